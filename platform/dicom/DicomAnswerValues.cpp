#include "DicomAnswerValues.h"

#include "DicomCalls.h"

#include <QStringList>

namespace tavren::dicom {

bool DicomIsValidUID(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  size_t start = 0;
  for (;;) {
    const size_t dot = text.find('.', start);
    const std::string_view component = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
    if (component.empty() || (component.size() > 1 && component.front() == '0')) return false;
    for (const char c : component)
      if (c < '0' || c > '9') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

std::string DicomDerivedUID(std::string_view branch, const std::string& seed) {
  std::string uid = DicomUIDRoot() + '.' + std::string(branch) + '.';
  if (uid.size() >= 64) return DicomNewUID();
  std::string digits = DicomDigestComponent(seed);
  if (uid.size() + digits.size() > 64) digits.resize(64 - uid.size());
  return uid + digits;
}

bool DicomIsFullUID(std::string_view text) {
  if (!DicomIsValidUID(text) || text.front() > '2') return false;
  if (text.size() > 1 && text[1] != '.') return false;
  size_t dots = 0;
  for (const char c : text) dots += c == '.';
  return dots >= 3;
}

std::string DicomOrderStudyUID(const std::string& accession, const std::string& patient, const std::string& orderSeed) {
  if (DicomIsFullUID(accession)) return accession;
  // Each branch keeps its seeds apart from the others'. Branch 11 held UIDs derived from the
  // accession number alone, which two patients could share: it is not used again.
  if (accession.find_first_not_of(' ') != std::string::npos)
    return DicomDerivedUID("13", accession + '\x1f' + patient);
  return DicomDerivedUID("12", orderSeed);
}

QString DicomAnswerName(const QString& name) {
  QStringList groups = name.split(QLatin1Char('='));
  for (QString& group : groups) {
    QStringList components = group.split(QLatin1Char('^'));
    while (!components.isEmpty() && components.constLast().trimmed().isEmpty()) components.removeLast();
    group = components.join(QLatin1Char('^'));
  }
  while (!groups.isEmpty() && groups.constLast().isEmpty()) groups.removeLast();
  return groups.join(QLatin1Char('='));
}

namespace {

QString blanked(const QString& text, bool nameComponent) {
  QString out = text;
  for (QChar& c : out) {
    const char16_t u = c.unicode();
    if (u == u'\\' || u < 0x20 || u == 0x7F || (nameComponent && (u == u'^' || u == u'='))) c = QLatin1Char(' ');
  }
  return out;
}

}  // namespace

QString DicomValueText(const QString& text) { return blanked(text, false); }

QString DicomNameComponent(const QString& text) { return blanked(text, true); }

}  // namespace tavren::dicom

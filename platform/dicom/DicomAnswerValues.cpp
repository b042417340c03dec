#include "DicomAnswerValues.h"

#include "DicomCalls.h"

#include <dcmtk/dcmdata/dctag.h>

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

int DicomMaxValueLength(DicomTag tag) {
  switch (DcmTag(DcmTagKey(tag.group, tag.element)).getEVR()) {
    case EVR_AS:
      return 4;
    case EVR_DA:
      return 8;
    case EVR_IS:
      return 12;
    case EVR_TM:
      return 14;
    case EVR_AE:
    case EVR_CS:
    case EVR_DS:
    case EVR_SH:
      return 16;
    case EVR_DT:
      return 26;
    case EVR_LO:
    case EVR_PN:
    case EVR_UI:
      return 64;
    case EVR_ST:
      return 1024;
    case EVR_LT:
      return 10240;
    default:
      return 0;
  }
}

namespace {

// Characters, not UTF-16 units: a character outside the basic plane counts once.
qsizetype characterCount(const QString& text) {
  qsizetype n = 0;
  for (qsizetype i = 0; i < text.size(); ++i)
    if (!(text.at(i).isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate())) ++n;
  return n;
}

// The first `limit` characters; a pair of surrogates stays whole or goes whole.
QString firstCharacters(const QString& text, qsizetype limit) {
  qsizetype units = 0;
  for (qsizetype n = 0; n < limit && units < text.size(); ++n)
    units += text.at(units).isHighSurrogate() && units + 1 < text.size() && text.at(units + 1).isLowSurrogate() ? 2 : 1;
  return text.left(units);
}

QString withoutTrailingBlanks(QString text) {
  while (text.endsWith(QLatin1Char(' '))) text.chop(1);
  return text;
}

}  // namespace

QString DicomFitValue(DicomTag tag, const QString& text, bool* cut) {
  if (cut) *cut = false;
  const int limit = DicomMaxValueLength(tag);
  if (limit == 0 || characterCount(text) <= limit) return text;
  const bool name = DcmTag(DcmTagKey(tag.group, tag.element)).getEVR() == EVR_PN;
  QStringList groups = name ? text.split(QLatin1Char('=')) : QStringList{text};
  bool dropped = false;
  for (QString& group : groups) {
    group = withoutTrailingBlanks(group);
    if (characterCount(group) <= limit) continue;
    group = firstCharacters(group, limit);
    dropped = true;
  }
  if (cut) *cut = dropped;
  const QString joined = groups.join(QLatin1Char('='));
  return name ? DicomAnswerName(joined) : joined;
}

QString DicomOrderIdentityProblem(const QString& accession, const QString& patientId) {
  const struct {
    const char* what;
    DicomTag tag;
    QString value;
  } numbers[] = {{"Accession Number", tags::AccessionNumber, accession.trimmed()},
                 {"Patient ID", tags::PatientID, patientId.trimmed()}};
  for (const auto& n : numbers) {
    const qsizetype length = characterCount(n.value);
    if (length > DicomMaxValueLength(n.tag))
      return QStringLiteral("its %1 \"%2\" has %3 characters, more than the %4 the attribute holds")
          .arg(QString::fromLatin1(n.what), n.value, QString::number(length), QString::number(DicomMaxValueLength(n.tag)));
  }
  return {};
}

}  // namespace tavren::dicom

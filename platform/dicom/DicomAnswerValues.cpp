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

std::string DicomOrderStudyUID(const std::string& accession, const std::string& orderSeed) {
  if (DicomIsValidUID(accession)) return accession;
  // The two branches keep an order's own seed from ever giving the UID of an accession number.
  if (accession.find_first_not_of(' ') != std::string::npos) return DicomDerivedUID("11", accession);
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

}  // namespace tavren::dicom

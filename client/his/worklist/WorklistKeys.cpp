/*
 * Decides whether one registration is selected by the keys of a worklist query.
 * RegistrationAnswersKeys first compares the text keys, then passes the result through dateMatches
 * and timeMatches for the request and for its step item. These helpers return whether the key
 * could be read and narrow the match through a reference, so an unreadable key stays distinct from
 * a key that does not match.
 */
#include "WorklistKeys.h"

#include "platform/dicom/DicomKeyMatch.h"
#include "platform/dicom/DicomTags.h"

#include <optional>

namespace tavren::client {

namespace tags = dicom::tags;
using dicom::DicomDataSet;

namespace worklistkeys {

QString fromStd(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

std::optional<QDate> dicomDate(const std::string& text) {
  const QDate d = QDate::fromString(fromStd(text).trimmed(), QStringLiteral("yyyyMMdd"));
  return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
}

// HH, HHMM or HHMMSS with an optional fraction; the high end of a range reaches to the last
// second of what it names.
std::optional<QTime> dicomTime(const std::string& text, bool high) {
  // The fraction is cut off and colons are dropped, so 10:30:15.25 is read as 103015.
  QString t = fromStd(text).trimmed().section(QLatin1Char('.'), 0, 0).remove(QLatin1Char(':'));
  if (t.isEmpty() || t.size() > 6 || t.size() % 2) return std::nullopt;
  // The missing digits come from the right end of the filler: as a high end, 10 becomes 105959 and
  // 1030 becomes 103059; as a low end they become 100000 and 103000.
  if (t.size() < 6) t += (high ? QStringLiteral("5959") : QStringLiteral("0000")).right(6 - t.size());
  const QTime v = QTime::fromString(t, QStringLiteral("HHmmss"));
  return v.isValid() ? std::optional<QTime>(v) : std::nullopt;
}

// A date key of `keys` against the day; false with the reason for a key that is no date.
bool dateMatches(const DicomDataSet& keys, dicom::DicomTag tag, const QDate& day, bool& matches, QString* error) {
  std::string low, high;
  // Without a range to test, the key restricts nothing and matches keeps its value.
  if (!keys.range(tag, low, high)) return true;
  const auto lo = low.empty() ? std::optional<QDate>(QDate(1, 1, 1)) : dicomDate(low);
  const auto hi = high.empty() ? std::optional<QDate>(QDate(9999, 12, 31)) : dicomDate(high);
  if (!lo || !hi) {
    if (error)
      *error = QStringLiteral("Invalid date in Scheduled Procedure Step Start Date: ") + fromStd(keys.getString(tag));
    return false;
  }
  // Joined with the earlier result, so a later key can never turn a failed match back into a
  // match.
  matches = matches && *lo <= day && day <= *hi;
  return true;
}

bool timeMatches(const DicomDataSet& keys, dicom::DicomTag tag, const QTime& time, bool& matches, QString* error) {
  std::string low, high;
  if (!keys.range(tag, low, high)) return true;
  const auto lo = low.empty() ? std::optional<QTime>(QTime(0, 0, 0)) : dicomTime(low, false);
  const auto hi = high.empty() ? std::optional<QTime>(QTime(23, 59, 59, 999)) : dicomTime(high, true);
  if (!lo || !hi) {
    if (error)
      *error = QStringLiteral("Invalid time in Scheduled Procedure Step Start Time: ") + fromStd(keys.getString(tag));
    return false;
  }
  // Milliseconds are dropped because a typed high end has none: 10:30:59.500 would otherwise fall
  // outside a range that ends at 10:30:59.
  const QTime second(time.hour(), time.minute(), time.second());
  matches = matches && *lo <= second && second <= *hi;
  return true;
}

}  // namespace worklistkeys

bool RegistrationAnswersKeys(const RegistrationRow& row, const QString& answeredName, const DicomDataSet& request,
                             const DicomDataSet& requestItem, const QDateTime& scheduled, QString* error) {
  // The result is kept, not returned at once, because the date and time keys still have to be
  // read.
  bool matches =
      dicom::DicomTextKeyMatches(worklistkeys::fromStd(request.getString(tags::PatientID)), row.PatientID) &&
      dicom::DicomNameKeyMatches(worklistkeys::fromStd(request.getString(tags::PatientName)), answeredName) &&
      dicom::DicomTextKeyMatches(worklistkeys::fromStd(request.getString(tags::AccessionNumber)), row.AccessionNumber);
  // A key that is no date or time fails the query whatever the other keys say.
  for (const DicomDataSet* asked : {&request, &requestItem}) {
    if (!worklistkeys::dateMatches(*asked, tags::ScheduledProcedureStepStartDate, scheduled.date(), matches, error))
      return false;
    if (!worklistkeys::timeMatches(*asked, tags::ScheduledProcedureStepStartTime, scheduled.time(), matches, error))
      return false;
  }
  // An empty error next to false tells the caller that the registration just does not match; a
  // text there means an unreadable key.
  if (error) error->clear();
  return matches;
}

}  // namespace tavren::client

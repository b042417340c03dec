/*
 * Reads the newest verified exam results, finds the HIS request's reference number for each and
 * collects those numbers into a ready list. RefreshResults replaces results_ and fills RefNum
 * through KioskTablesFor and readRefNum; UpdateReady then copies new numbers into ready_, so it
 * has nothing to add before a refresh has succeeded. Matching and EmptyReason only read that
 * shared state. GetRefNum offers the same lookup on its own, with failures logged.
 */
#include "KioskModel.h"

#include "client/core/ClientState.h"
#include "client/core/DbRoutines.h"
#include "client/core/LogRoutines.h"
#include "client/core/ResultPrint.h"
#include "client/core/ResultStatus.h"

#include <algorithm>
#include <exception>

namespace tavren::client {

namespace {

// The kiosk shows results of this many of the most recently updated verified studies.
constexpr int kKioskResultRows = 100;

struct KioskTables {
  const char* modality;
  const char* prefix;     // nullptr: the modality has no request table
  const char* examTable;
};

// A null prefix marks a modality that is known but has no request table, a different answer from
// one absent here. Several modalities may share a pair, as CR, DR and DX do.
const KioskTables kKioskTables[] = {
    {"CR", "XR", "XrayExam"}, {"DR", "XR", "XrayExam"},   {"DX", "XR", "XrayExam"},     {"US", "UL", "UltraExam"},
    {"CT", "CT", "CTExam"},   {"MR", "MRI", "OtherRevenue"}, {"PR", "MRI", "OtherRevenue"}, {"MG", "MM", "XrayExam"},
    {"XC", nullptr, nullptr}, {"NM", nullptr, nullptr},   {"SR", nullptr, nullptr}};

// Both names must come from the same row: XR with XrayExam passes, XR with CTExam does not.
bool knownTablePair(const QString& prefix, const QString& examTable) {
  for (const KioskTables& t : kKioskTables)
    if (t.prefix && prefix == QLatin1String(t.prefix) && examTable == QLatin1String(t.examTable)) return true;
  return false;
}

// GetRefNum without its own logging: the reference number, or the statement's error.
QString readRefNum(const QString& prefix, const QString& examTable, const QString& requestNum, QString* error) {
  // Both names become part of table and column names, which cannot be bound as values, so only
  // pairs from the fixed table reach the SQL text.
  if (!knownTablePair(prefix, examTable)) {
    *error = QStringLiteral("No request table %1 with exam table %2.").arg(prefix, examTable);
    return {};
  }
  db::Connection* connection = Client().DBConnection;
  if (!connection) {
    *error = QStringLiteral("No database connection.");
    return {};
  }
  const db::Dialect& d = connection->dialect();
  const QString requests = d.table(QStringLiteral("Radiology"), QStringLiteral("tb") + prefix + QStringLiteral("Request"));
  const QString exams = d.table(QStringLiteral("build_file"), QStringLiteral("tbCo") + examTable);
  const QString doctors = d.table(QStringLiteral("build_file"), QStringLiteral("tbCoDoctor"));
  db::Cursor c = RunOnClient(db::Statement(
      QStringLiteral("SELECT XRR.RefNum FROM %1 XRR LEFT OUTER JOIN %2 XrE ON XRR.Code = XrE.%3ID "
                     "LEFT OUTER JOIN %4 DOC ON XRR.RequestDoctorCode = DOC.DoctorID WHERE %5")
              .arg(requests, exams, examTable, doctors, d.textEquals(QStringLiteral("XRR.RequestNum"))) +
          d.limit(1),
      {db::Dialect::textValue(requestNum)}));
  if (!c.ok()) {
    *error = c.error();
    return {};
  }
  // No matching request gives empty text with error untouched, so callers tell it from a failure
  // by error alone.
  return c.next() ? c.text(QStringLiteral("RefNum")) : QString();
}

}  // namespace

// The outputs are written only for Request and may be null, as EmptyReason passes them. CR gives
// XR and XrayExam; NM gives NoReference and leaves both as they were.
KioskModality KioskTablesFor(const QString& modality, QString* prefix, QString* examTable) {
  for (const KioskTables& t : kKioskTables) {
    if (modality != QLatin1String(t.modality)) continue;
    if (!t.prefix) return KioskModality::NoReference;
    if (prefix) *prefix = QString::fromLatin1(t.prefix);
    if (examTable) *examTable = QString::fromLatin1(t.examTable);
    return KioskModality::Request;
  }
  return KioskModality::Incompatible;
}

QString GetRefNum(const QString& prefix, const QString& examTable, const QString& requestNum) {
  try {
    QString error;
    const QString refNum = readRefNum(prefix, examTable, requestNum, &error);
    if (!error.isEmpty()) LogToFile(error);
    return refNum;
  } catch (const std::exception& e) {
    LogToFile(QString::fromUtf8(e.what()));
    return {};
  }
}

bool KioskModel::RefreshResults(const std::function<void(const QString& modality)>& incompatible) {
  db::Connection* connection = Client().DBConnection;
  refreshError_.clear();
  if (!connection) {
    refreshError_ = QStringLiteral("The database is not connected.");
    return false;
  }
  const db::Dialect& d = connection->dialect();
  const QString results = d.table(QStringLiteral("DICOM"), QStringLiteral("tblExamResult"));
  // Each result is listed by its exam's own code: the study's where its row keeps none (a study of
  // one exam), the exam's own in a study of several.
  const QString code = ExamResultStatusSql(d, QStringLiteral("ER"), QStringLiteral("ST"));
  // Each textEquals takes one bound value; the two status texts bound at the end of the statement
  // fill them, so either status is accepted.
  const QString listed = QStringLiteral("(%1 OR %2)").arg(d.textEquals(code), d.textEquals(code));
  // Studies without a result date come last, as the original database sorted them.
  db::Cursor c = RunOnClient(db::Statement(
      QStringLiteral("SELECT ER.StudyUID AS StudUID, ER.Modality AS Modality, ST.AccessionNumber AS AccessionNumber, "
                     "%4 AS ResultStatus FROM %1 ER LEFT OUTER JOIN %2 ST ON ER.StudyUID = ST.StudyUID "
                     "WHERE ST.AccessionNumber IS NOT NULL AND RTRIM(ST.AccessionNumber) <> '' AND %3 "
                     "ORDER BY CASE WHEN ER.date_updated IS NULL THEN 1 ELSE 0 END, ER.date_updated DESC, "
                     "ER.examresult_id DESC")
              .arg(results, d.table(QStringLiteral("DICOM"), QStringLiteral("StudyTable")), listed, code) +
          d.limit(kKioskResultRows),
      {QStringLiteral("V"), QStringLiteral("V  PN")}));
  // Returning here leaves results_ and refreshed_ as the last successful refresh set them.
  if (!c.ok()) {
    refreshError_ = c.error();
    LogToFile(c.error());
    return false;
  }
  QVector<KioskResult> rows;
  while (c.next())
    rows.push_back({c.text(QStringLiteral("StudUID")), c.text(QStringLiteral("Modality")),
                    c.text(QStringLiteral("AccessionNumber")), c.text(QStringLiteral("ResultStatus")), QString()});
  // The cursor is given up before readRefNum runs more statements on the same connection.
  c = {};
  results_ = rows;
  refreshed_ = true;
  // An unreachable request database would fail every row alike: its reason is logged once.
  bool logged = false;
  for (int i = 0; i < results_.size(); ++i) {
    // A copy, so the modality text handed to the callback stays valid even if results_ changes
    // while it runs.
    const KioskResult row = results_[i];
    QString prefix, examTable;
    switch (KioskTablesFor(row.Modality, &prefix, &examTable)) {
      case KioskModality::Request: {
        QString error;
        const QString refNum = readRefNum(prefix, examTable, row.AccessionNumber, &error);
        if (!error.isEmpty() && !logged) {
          LogToFile(error);
          logged = true;
        }
        results_[i].RefNum = refNum;
        break;
      }
      case KioskModality::NoReference:
        break;
      case KioskModality::Incompatible:
        if (incompatible) incompatible(row.Modality);
        break;
    }
  }
  // True means the result table was read; a failed reference lookup only leaves RefNum empty in
  // its row.
  return true;
}

// Entries keep their place, which frmKiosk::showReady needs because it draws only those past the
// count already shown. With A listed and rows A, B, B the list becomes A, B.
void KioskModel::UpdateReady() {
  for (const KioskResult& row : results_)
    if (!ready_.contains(row.RefNum)) ready_ << row.RefNum;
}

QString KioskModel::EmptyReason() const {
  // ready_ can hold an empty entry from a row without a number, so the test is for non-empty text,
  // not for an empty list.
  const auto listed = [](const QString& n) { return !n.isEmpty(); };
  if (std::any_of(ready_.begin(), ready_.end(), listed)) return {};
  // Ninety seconds is the kiosk's 60-second refresh timer plus one more tick of its 30-second
  // ready timer.
  if (!refreshed_) return QStringLiteral("Results are read every minute: the first numbers show within 90 seconds.");
  // Numbers were found and wait for the next UpdateReady, so there is nothing to explain.
  if (std::any_of(results_.begin(), results_.end(), [&](const KioskResult& r) { return listed(r.RefNum); })) return {};
  if (results_.isEmpty())
    return QStringLiteral("No results ready: no study with an Accession Number has a verified result yet.");
  QStringList withoutTable;
  for (const KioskResult& r : results_)
    if (KioskTablesFor(r.Modality, nullptr, nullptr) != KioskModality::Request && !withoutTable.contains(r.Modality))
      withoutTable << r.Modality;
  QString why = QStringLiteral(
                    "No results ready: none of the %1 newest verified results has a request reference number. The "
                    "number is the RefNum of the HIS request (Radiology tbXRRequest, tbULRequest, tbCTRequest, "
                    "tbMRIRequest, tbMMRequest) whose RequestNum is the study's Accession Number.")
                    .arg(results_.size());
  if (!withoutTable.isEmpty())
    why += QStringLiteral(" %1 studies have no request table.").arg(withoutTable.join(QStringLiteral(", ")));
  return why;
}

// Returns copies, so a caller can work through them while a refresh replaces results_.
QVector<KioskResult> KioskModel::Matching(const QString& refNum) const {
  QVector<KioskResult> rows;
  // Rows without a number hold an empty RefNum, so empty input would otherwise match all of them.
  if (refNum.isEmpty()) return rows;
  for (const KioskResult& row : results_)
    if (row.RefNum == refNum) rows << row;
  return rows;
}

}  // namespace tavren::client

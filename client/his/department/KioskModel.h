#pragma once
// The results kiosk without its window: the result table of the newest verified results with the
// reference number of each one's HIS request, and the ready list that only ever grows. Every
// statement runs on the current user's connection with its values bound; the request and exam
// tables come from the fixed modality table, never from data.

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

namespace tavren::client {

// One row of the result table.
struct KioskResult {
  QString StudUID, Modality, AccessionNumber, ResultStatus, RefNum;
};

// How a modality finds its reference number.
enum class KioskModality {
  Request,       // through the request table prefix and exam table given back
  NoReference,   // a known modality without request table
  Incompatible,  // outside the table: no reference number, and the user is told
};
KioskModality KioskTablesFor(const QString& modality, QString* prefix, QString* examTable);

// The reference number of the HIS request with that request number; empty when there is none,
// the pair of tables is not one of the modality table's, or the statement fails (in the log file).
QString GetRefNum(const QString& prefix, const QString& examTable, const QString& requestNum);

class KioskModel {
 public:
  // Reads the newest 100 verified results again. Each row of a modality outside the table is
  // handed to `incompatible` in table order (the kiosk shows its message). A statement that fails
  // goes to the log file (LogToFile) and leaves the table as it was; false then.
  bool RefreshResults(const std::function<void(const QString& modality)>& incompatible);
  // Appends each reference number of the table that the ready list does not hold yet.
  void UpdateReady();
  // The rows whose reference number is exactly `refNum` (case counts), in table order; none for
  // empty text.
  QVector<KioskResult> Matching(const QString& refNum) const;

  const QVector<KioskResult>& Results() const { return results_; }
  const QStringList& Ready() const { return ready_; }
  // Why the ready list holds no number, said for whoever sets the kiosk up: what is missing and
  // where it comes from. Empty once a number is listed or the result table holds one.
  QString EmptyReason() const;
  // Why the last RefreshResults read nothing; empty when it read the table.
  const QString& RefreshError() const { return refreshError_; }

 private:
  QString refreshError_;
  QVector<KioskResult> results_;
  QStringList ready_;
  bool refreshed_ = false;
};

}  // namespace tavren::client

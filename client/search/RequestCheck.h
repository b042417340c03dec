#pragma once
// The request-number check of the listed studies: each row's request number is asked of the
// HIS link, its request cell marked (red: no number, or the HIS refuses it; blue: confirmed),
// and a confirmed one gets a turnaround report row (registration, images, result, and the
// minutes between them). Widget-free: the search window and pacstool run it over their rows.
//
// The HIS link lives in the result-entry library (clsCustomDB), which installs itself here;
// tests install a fake.

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace tavren::client::search {

// One request as the HIS link checks it: RequestNum, PatientID and Modality in, the rest out.
struct HisRequestCheck {
  QString RequestNum, PatientID, Modality;
  QString RequestWarnings, INOUTPatType, Regdate, ResultDate, Technologist, Radiologist;
};
// One link object, kept for every row of a run. Raises ClientError when the HIS cannot be read.
using RequestChecker = std::function<void(HisRequestCheck& request)>;
void SetRequestLink(std::function<RequestChecker()> make);
// A new link object; empty while no HIS link is installed.
RequestChecker MakeRequestChecker();

// The request cell's colours, kept under their own cell role, apart from the marks and the
// status colours, until the next load.
inline constexpr int kRequestColourRole = 0x0100 + 41;  // Qt::UserRole + 41
QColor RequestRed();
QColor RequestBlue();

inline constexpr int kReportColumns = 12;
using ReportCells = std::array<QString, kReportColumns>;
const ReportCells& ReportTitles();
const std::array<int, kReportColumns>& ReportWidths();

// A time as the HIS, the grid or the database give it; nothing when empty or unreadable.
std::optional<QDateTime> RequestTime(const QVariant& value);
// "08:45 am"; an unreadable time stays as given.
QString TimeOfDayText(const QVariant& value);
// The minute boundaries crossed from one time to the other (negative going back).
qint64 MinuteBoundaries(const QDateTime& from, const QDateTime& to);

// What a saved result of the study supplies.
struct LocalResult {
  bool found = false;
  QString technologist, radiologistId;
  QVariant dateUpdated;
};
// The saved result of the study's exam of this modality (one result per study and modality).
// Raises ClientError on a database error.
LocalResult ReadLocalResult(const QString& studyUID, const QString& modality);

// The cells of a listed study the check reads.
struct RequestRow {
  QString studyUID, requestNum, patientID, examDateTime, lastName, firstName, modality;
};
// A confirmed request's report row; `radiologistName` names a local result's radiologist.
ReportCells ReportRow(const RequestRow& row, const HisRequestCheck& his, const LocalResult& local,
                      const QString& radiologistName);

// Runs the check from the first row to the last while StopRequested stays clear, processing
// pending events after each row. `marked` gets each row's index and whether its request was
// confirmed, with its report row when it was. False, with the error logged, when the HIS or the
// database failed (the rows before it keep their marks).
bool RunRequestCheck(const std::vector<RequestRow>& rows, const RequestChecker& check,
                     const std::function<void(int index, bool confirmed, const ReportCells* report)>& marked);

}  // namespace tavren::client::search

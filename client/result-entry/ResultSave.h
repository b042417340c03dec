#pragma once
// Saving a study's result, without widgets: the status code each save button leaves, the codes
// of the tags and the significant findings, the plain-text result file, the result row with its
// history copy, the study's referring physician, and the neighbours a save reaches afterwards.

#include "client/core/ClientError.h"
#include "client/core/Exam.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace tavren::db {
class Connection;
}

namespace tavren::client::resultentry {

// The save buttons by their index in btnSave; "Save to RIS" (cmdSavetoRIS) runs as 6.
enum SaveButton : int {
  kSaveReported = 1,  // "&Save"
  kSaveDraft = 2,     // "Save &Draft"
  kSaveVerify = 3,    // "Save and &Verify"
  kSaveClose = 4,     // "S&ave and Close"
  kSaveDetails = 5,   // "Save Details only"
  kSaveToRIS = 6,     // "Save to RIS"
  kSaveToPACS = 7,    // "Save to PACS"
};

// The five-character status after a save with button `index` from the status held before it:
// position 1 the result state, 5 "N" when a verified result is saved again. "Save Details only"
// is not given a status. The printed mark stays as it was: only a print that happened sets it.
QString SavedResultStatus(const QString& before, int index);
// The status an exam without its own result row holds where other exams of its study have
// results: the study's quality and void marks, and no result state, printed or revised mark, as
// those are the other exams'.
QString NewExamStatus(const QString& studyStatus);
// The code an exam shows: its row's own (ExamResultStatus) where it has a row; without one, the
// study's, or NewExamStatus where other exams of the study have results.
QString ExamStatusShown(const QString& studyStatus, bool row, const std::optional<QString>& rowStatus, bool otherResults);
// Whether button `index` signs the result ("&Save", "Save and &Verify", "S&ave and Close"): only
// a doctor may.
bool SaveSignsResult(int index);
// Whether a result whose held status is `status` is reported or verified: every save over it,
// "Save Details only", "Save to RIS" and "Save to PACS" included, is a doctor's.
bool ResultIsSigned(const QString& status);
// Why a save with button `index` is refused on a result whose held status is `status`, beyond the
// doctor's right, or "" when it may run: a draft would take a reported or verified result back,
// and a result locked whole to its last editor takes no save at all. The window greys those
// buttons; the handler still asks, for any other caller.
QString SaveRefusal(int index, const QString& status, bool lockedWhole);
// Tags: 0 none, 1 "Repeat X-Ray", 2 "Additional View", 3 both.
int TagsCode(bool repeatXRay, bool additionalView);
// SignificantFindings: 2 "Yes", 1 "No", 0 "blank" or none.
int SignificantFindingsCode(bool yes, bool no);

// The plain-text result file.
struct ResultFileText {
  QString RequestNum, Interpretation, RadName, TechName;
  QDateTime StudyDate;
};
// The request number as a plain file name (no folder separators, no ".."), then ".hl7".
QString ResultFileName(const QString& requestNum);
// Five lines in Windows-1252, each ending in CR LF; the interpretation keeps its own line
// breaks (as CR LF).
QByteArray ResultFileBytes(const ResultFileText& text);
// The folder setting "txtTextFileResultsFolder"; when it is empty it becomes the data folder's
// "savedresults" and is kept in the settings window's value.
QString ResultFileFolder();
// Writes the file anew into the folder (created when missing, one level), by way of a temporary
// file renamed into place. Returns the file's path. Throws ClientError.
QString WriteResultFile(const ResultFileText& text);

// What a window read of a study's stored result when it opened it: the study's status code and
// the last save of the result row of its modality. A save compares the stored result with it.
struct ResultStamp {
  QString status;    // StudyTable.ResultStatus as stored
  QString exam;      // the exam's own code as stored (ExamStatusShown)
  bool row = false;  // the row was there
  QString byUpdated;
  std::optional<QDateTime> dateUpdated;
};
// Whether `stored` is another result than `loaded`: the exam's result state (position 1 of its
// code) or the row's last save differs; another exam's save changes neither. The marks beside the result (quality, void, printed) are no change of
// it.
bool ResultChangedSince(const ResultStamp& loaded, const ResultStamp& stored);
// The stamp of the study's result row of this modality and the study's status, as stored now.
// Throws ClientError.
ResultStamp ReadResultStamp(db::Connection& c, const QString& modality, const QString& studyUID);
// A save refused because another save or status change came after the window loaded the result.
class ResultChanged : public ClientError {
 public:
  ResultChanged(const ResultStamp& loaded, const ResultStamp& stored);
  ResultStamp loaded, stored;
};
// How every save that stopped without storing the result begins to say so, before its reason.
inline const QString kResultNotSaved = QStringLiteral("The result was not saved: ");
// What a refused save tells its user (kResultNotSaved first): who saved the result and when (`editorName` the name of
// stored.byUpdated, "" when unknown), what state it is in now, that nothing was written.
QString ResultChangedText(const ResultChanged& change, const QString& editorName);

// "Save and Verify" sets date_verified with date_updated; the saves that give the result another
// state ("&Save", "Save &Draft", "S&ave and Close") clear it, as the result they store is not the
// one verified; the others keep it.
enum class RowVerification { Kept, Verified, Unverified };
RowVerification SaveVerification(int index);

// The columns a save writes into tblExamResult. Without exam_result (Save Details only) the
// stored interpretation stays.
struct ResultRow {
  QString Modality, StudyUID;
  QString studyid, room_no, service_rate, refdoctor_id, attdoctor_id, Resident_ID, technologist, exam_diagnosis;
  std::optional<QString> exam_result, exam_result_RTF;
  QString radiologist_id, Findings, Conclusion;
  int SignificantFindings = 0, Tags = 0;
  // What the save does to date_verified, the row's own word that its result is verified (a study
  // of several exams holds one status code for all).
  RowVerification verification = RowVerification::Kept;
  // The exam's status code after the save, when the save sets one: its result state (position
  // 1) and revised mark (5) are written, the stored marks at 2 to 4 stay as they are now. In a
  // study of several exams they are the exam's own (kept in its row), and the study's code takes
  // the least advanced state of its exams.
  std::optional<QString> status;
  // What the saving window loaded: when the stored result is another one now, nothing is written
  // and ResultChanged is thrown.
  std::optional<ResultStamp> loaded;
};
// Writes the row and the study's status on the shared connection in one transaction, under the
// study's status lock: a new row is created with its modality, study and creator; an existing
// one is first copied into the history. Every value is bound, as typed. A failure rolls the
// whole back and throws ClientError. Returns the stamp the save left.
// Two first saves at once make one row, and the later one copies the earlier one's state into
// the history before it writes; two saves from windows that loaded the same result pass one
// after the other, and the second is refused.
ResultStamp SaveResultRow(const ResultRow& row, const QString& employeeCode);
namespace detail {
// SaveResultRow on a given connection; `beforeCommit` lets the test of two saves at once hold
// one save's transaction open. The program never sets it.
ResultStamp SaveResultRowOn(db::Connection& c, const ResultRow& row, const QString& employeeCode,
                            const std::function<void()>& beforeCommit = {});
}  // namespace detail

// The referring physician of the study, as typed.
struct ReferringNames {
  QString Last, First, Middle, Title;
};
// Writes the four names into StudyTable (reconnecting once on a failure); false when it failed
// (logged).
bool UpdateReferringPhysician(const QString& studyUID, const ReferringNames& names);

// The e-mail window as result entry reaches it through the window factory ("frmEMAIL").
class MailWindow {
 public:
  virtual ~MailWindow() = default;
  // Copies the exam into the window's own exam object and shows the window without blocking.
  virtual void ShowExamCopy(const clsExam& exam) = 0;
};

// What a save (and a re-print) reaches after it is done, besides the window itself. The
// defaults reach the search window (when it is loaded) and the e-mail window (logged as not
// available where the factory has none); tests replace them to record what was reached. The
// exam viewer's count of loaded exams is no neighbour here: the closing reads the client's own
// count (ClientState::ExamCount), which the viewer keeps.
struct SaveNeighbourhood {
  std::function<bool()> SearchVisible;
  std::function<void()> RefreshData;
  std::function<void()> OpenNextPatient;
  // Copies the exam into the mail window and shows it without blocking.
  std::function<void(const clsExam& exam)> ShowMail;
};
SaveNeighbourhood& SaveNeighbours();
void ResetSaveNeighbours();

}  // namespace tavren::client::resultentry

#pragma once
// The five-character result status code of a study (StudyTable.ResultStatus) and the result
// history. Positions: 1 the result's state (blank, R, F, D, T, S, O, V), 2 "Q" quality passed,
// 3 "V" void, 4 "P" printed, 5 "N" revised after verification.

#include <QColor>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace tavren::db {
class Connection;
class Dialect;
}

namespace tavren::client {

class clsExam;

// Changes one position (1 to 5) of the study's code, or the whole code (99). The read and the
// write run in one write transaction, so a mark another workstation sets in between is kept.
// Nothing is run in the no-database mode or for an empty StudyUID; a study without a row changes
// nothing. Throws ClientError when a statement fails.
void SetResultStatus(const QString& StudyUID, std::int16_t Position, const QString& Value);
// SetResultStatus from a list that showed the study's result state by its name (`Shown`, the
// name ResultStatusName gives, marks after "+" or " " aside): when another workstation changed
// the state since, nothing is written and ClientError says what it is now.
void SetResultStatusAsShown(const QString& StudyUID, std::int16_t Position, const QString& Value, const QString& Shown);
// The result state's name in a shown status name: "Verified" of "Verified+P REVISED".
QString ResultStateName(const QString& shownName);
// The study's code; "" for an empty StudyUID, a study without a row and NULL. Throws ClientError.
QString GetResultStatus(const QString& StudyUID);
// A study of several exams holds one code; each exam's result row keeps its own (its result state,
// printed and revised marks), which is what that exam shows. The code one exam shows: its row's
// own code with the study's quality and void marks; the study's code where the row keeps none (a
// study of one exam).
QString ExamResultStatus(const QString& StudyStatus, const std::optional<QString>& RowStatus);
// ExamResultStatus as an SQL expression over result row alias Row and study alias Study.
QString ExamResultStatusSql(const db::Dialect& Dialect, const QString& Row, const QString& Study);
// The study's result state from its exams' (a blank one for an exam without a result): the least
// advanced, in the order blank, R, F, D, T, S, O, V, so that a study is verified only when every
// exam of it is. A state outside that order counts as just above blank.
QString LeastAdvancedState(const QStringList& States);
// SetResultStatus, and the same position of the exam's own code where its result row keeps one,
// in one transaction.
void SetExamResultStatus(const QString& StudyUID, const QString& Modality, std::int16_t Position, const QString& Value);
// Under the quality-approved-only rule: why a study with result status `code` may not open
// ("Image not yet Quality Approved." or "Image VOID."), or empty when it may.
QString QualityRuleRefusal(const QString& code);
namespace detail {
// SetResultStatus on a given connection and table. The read takes the study's row lock
// (PostgreSQL; SQLite's write transaction locks the whole file), so two workstations changing
// different positions at once both keep their mark. The probe lets the test that proves the
// lock pause a writer between its read and its write and run once without the lock; the
// program never changes it.
struct StatusWriteProbe {
  bool lockRow = true;
  std::function<void()> afterRead;
};
// `checkStored` sees the stored code under the lock and may refuse the write by throwing.
void WriteResultStatus(db::Connection& c, const QString& table, const QString& StudyUID, std::int16_t Position,
                       const QString& Value, const StatusWriteProbe& probe = {},
                       const std::function<void(const QString& stored)>& checkStored = {});
}  // namespace detail

// Status padded to five positions with one position replaced (positions other than 1 to 5 change
// nothing but the padding); Status gets the new code, which is also returned.
QString SetStatusPosition(QString& Status, std::int16_t Position, const QString& Value);
// The display name of a code; Colour becomes its colour (button face for no result, left as it
// was for an unknown first character).
QString ResultStatusName(const QString& Status, QColor& Colour);
// Only a doctor (a user with a row in the doctor table) changes a study's result state or its
// signed result. Every handler that does asks here itself, whatever hid or greyed its control, so
// a script or any other caller meets the same rule. A refusal is logged with what was asked.
bool MayChangeResult(const QString& Action);
// Copies the exam's tblExamResult row (StudyUID and Modality) into tblExamResultHist as stored.
// Failures are shown in a message box; the caller goes on with its save.
void MakeResultHistory(const clsExam& Exam);
// The same on a given connection (a save's own transaction).
void MakeResultHistory(db::Connection& Connection, const clsExam& Exam);

}  // namespace tavren::client

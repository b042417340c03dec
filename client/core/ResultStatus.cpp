/*
 * Reads, changes and interprets the five-character result status code, and copies result rows into
 * the history table. The status setters all end in one helper that reads the stored code, patches
 * one position and writes it back, and they open the write transaction before that read.
 * SetStatusPosition does the padding that the merging code relies on to find marks at fixed
 * offsets. Failed status statements throw ClientError, while the history copy reports its failures
 * in a message box. None of the setters asks MayChangeResult, so a caller must do that first.
 */
#include "ResultStatus.h"

#include "ClientError.h"
#include "ClientState.h"
#include "DbRoutines.h"
#include "Exam.h"
#include "LogRoutines.h"

#include "platform/ui/PromptService.h"
#include "platform/ui/PackedColour.h"

#include <QGuiApplication>
#include <QPalette>

namespace tavren::client {

namespace {

// The columns a history row copies, in order (Resident_ID stays behind). date_verified goes with
// them: a result revised after its verification prints that first verification, which only the
// copy still holds once the revision has overwritten the row.
constexpr const char* kHistoryColumns =
    "Modality, studyid, StudyUID, SeriesUID, room_no, service_rate, refdoctor_id, attdoctor_id, technologist, "
    "radiologist_id, exam_diagnosis, exam_result, by_Created, by_updated, date_updated, Exam_Result_2nd, "
    "Radiologist_2nd, Exam_Result_RTF, Findings, SignificantFindings, Conclusion, Tags, date_verified, ResultStatus";

// &H00BBGGRR as the colour it stands for.
QColor vbColour(std::uint32_t bgr) { return ui::ColourOfPacked(bgr); }

// Returns a reference borrowed from the client state, so callers never own or close it. The preset
// text is what the user reads when there is no connection object at all.
db::Connection& openConnection() {
  db::Connection* c = Client().DBConnection;
  QString why = QStringLiteral("The database connection is not open.");
  if (!c || !c->ensureOpen(&why)) throw ClientError(why);
  return *c;
}

}  // namespace

// The mode and UID are tested before openConnection, which would otherwise throw in the
// no-database mode instead of quietly doing nothing.
void SetResultStatus(const QString& StudyUID, std::int16_t Position, const QString& Value) {
  if (Client().NoDatabaseMode == 1 || StudyUID.isEmpty()) return;
  detail::WriteResultStatus(openConnection(), ClientTable("DICOM", "StudyTable"), StudyUID, Position, Value);
}

// Cuts at "+" first and then at a space, since either mark may follow the name. A code with marks
// but no state, shown as "+P" or " REVISED", gives an empty name.
QString ResultStateName(const QString& shownName) {
  return shownName.section(QLatin1Char('+'), 0, 0).section(QLatin1Char(' '), 0, 0);
}

void SetResultStatusAsShown(const QString& StudyUID, std::int16_t Position, const QString& Value,
                            const QString& Shown) {
  if (Client().NoDatabaseMode == 1 || StudyUID.isEmpty()) return;
  detail::WriteResultStatus(
      openConnection(), ClientTable("DICOM", "StudyTable"), StudyUID, Position, Value, {}, [&](const QString& stored) {
        // Only needed to satisfy ResultStatusName; the colour is not used.
        QColor colour;
        const QString now = stored.isEmpty() ? QString() : ResultStatusName(stored, colour);
        // Only the state names are compared, so a printed or revised mark added since the list was
        // filled does not block the change: "Verified" still matches "Verified+P".
        if (ResultStateName(now) == ResultStateName(Shown)) return;
        throw ClientError(
            QStringLiteral("Not changed: the result of study %1 is %2 now, changed on "
                           "another workstation after the list showed it %3. Search "
                           "again to see it.")
                .arg(StudyUID, ResultStateName(now).isEmpty() ? QStringLiteral("pending") : ResultStateName(now),
                     ResultStateName(Shown).isEmpty() ? QStringLiteral("pending") : ResultStateName(Shown)));
      });
}

namespace {

// The study's code changed at one position (or whole) inside the caller's write transaction.
void writeStudyStatus(db::Connection& c, const QString& table, const QString& StudyUID, std::int16_t Position,
                      const QString& Value, const detail::StatusWriteProbe& probe,
                      const std::function<void(const QString& stored)>& checkStored) {
  // Stays empty when the study has no row. The UPDATE then matches nothing, which is not treated
  // as an error.
  QString status;
  {
    // The inner block ends the read cursor before the UPDATE runs on the same connection.
    db::Cursor r = c.exec(db::Statement(QStringLiteral("SELECT ResultStatus FROM %1 WHERE StudyUID = ?").arg(table) +
                                            (probe.lockRow ? c.dialect().forUpdate() : QString()),
                                        {StudyUID}));
    if (!r.ok()) throw ClientError(r.error());
    if (r.next()) status = r.text(QStringLiteral("ResultStatus"));
  }
  if (probe.afterRead) probe.afterRead();
  // Must stay between the locked read and the UPDATE: the check sees the value about to be
  // replaced, and its exception leaves before anything is written.
  if (checkStored) checkStored(status);
  // 99 stores Value exactly as given, without padding; other positions go through
  // SetStatusPosition.
  const QString code = Position == 99 ? Value : SetStatusPosition(status, Position, Value);
  db::Cursor w = c.exec(db::Statement(QStringLiteral("UPDATE %1 SET ResultStatus = ? WHERE StudyUID = ?").arg(table),
                                      {code, StudyUID}));
  if (!w.ok()) throw ClientError(w.error());
}

}  // namespace

void detail::WriteResultStatus(db::Connection& c, const QString& table, const QString& StudyUID, std::int16_t Position,
                               const QString& Value, const StatusWriteProbe& probe,
                               const std::function<void(const QString& stored)>& checkStored) {
  QString why;
  // Opened before the read so that the read, the check and the write belong together. An exception
  // from the helper skips the commit.
  db::Transaction transaction(c, c.writeTransaction(&why));
  if (!transaction.active()) throw ClientError(why);
  writeStudyStatus(c, table, StudyUID, Position, Value, probe, checkStored);
  if (!transaction.commit()) throw ClientError(QStringLiteral("The result status could not be committed."));
}

// A plain read without a lock, so the code may be out of date by the time the caller acts on it.
// The setters therefore read it again themselves.
QString GetResultStatus(const QString& StudyUID) {
  if (StudyUID.isEmpty()) return {};
  db::Connection& c = openConnection();
  db::Cursor r = c.exec(db::Statement(
      QStringLiteral("SELECT ResultStatus FROM %1 WHERE StudyUID = ?").arg(ClientTable("DICOM", "StudyTable")), {StudyUID}));
  if (!r.ok()) throw ClientError(r.error());
  return r.next() ? r.text(QStringLiteral("ResultStatus")) : QString();
}

// Splits the code into five slots, blank where it is short, and joins them again; characters past
// the fifth are dropped. "V" with "P" at position 4 becomes "V  P ". Value should be one
// character, because a longer or empty one shifts the positions after it.
QString SetStatusPosition(QString& Status, std::int16_t Position, const QString& Value) {
  QString parts[5];
  for (int i = 0; i < 5; ++i) parts[i] = i < Status.size() ? QString(Status.at(i)) : QStringLiteral(" ");
  if (Position >= 1 && Position <= 5) parts[Position - 1] = Value;
  Status.clear();
  for (const QString& p : parts) Status += p;
  return Status;
}

QString ResultStatusName(const QString& Status, QColor& Colour) {
  struct State {
    QChar code;
    const char* name;
    std::uint32_t colour;
  };
  // The colours are packed with blue in the high byte: Verified is blue F3, green C4, red AF.
  static const State states[] = {{'R', "Read", 0x0000C0C0},      {'F', "Draft", 0x0080FF80},
                                 {'D', "Dictated", 0x0080FF80},  {'T', "Transcribed", 0x00FFFF80},
                                 {'S', "Signed", 0x0080FFFF},    {'O', "Reported", 0x00FF80FF},
                                 {'V', "Verified", 0x00F3C4AF}};
  QString name;
  const QChar first = Status.isEmpty() ? QChar(' ') : Status.at(0);
  if (first == QLatin1Char(' ')) {
    Colour = QGuiApplication::palette().color(QPalette::Button);
  } else {
    // Stands unless the loop finds the code, in which case Colour also keeps the caller's value.
    name = QStringLiteral("?");
    for (const State& s : states)
      if (s.code == first) {
        name = QString::fromLatin1(s.name);
        Colour = vbColour(s.colour);
      }
  }
  // The size tests let short or empty codes through without reading past their end. The marks are
  // added even to a blank state, so "   P " is shown as "+P".
  if (Status.size() >= 4 && Status.at(3) == QLatin1Char('P')) name += QStringLiteral("+P");
  if (Status.size() >= 5 && Status.at(4) == QLatin1Char('N')) name += QStringLiteral(" REVISED");
  return name;
}

// Being a doctor means having a DoctorID that is not just spaces. The function only answers and
// logs; the caller has to stop on false.
bool MayChangeResult(const QString& Action) {
  const ClientState& s = Client();
  if (!s.DoctorID.trimmed().isEmpty()) return true;
  LogMessage(QStringLiteral("Refused: %1 by %2: only a doctor changes a result or its status.")
                 .arg(Action, s.EmployeeName.isEmpty() ? QStringLiteral("a user who is not a doctor") : s.EmployeeName));
  return false;
}

void MakeResultHistory(const clsExam& Exam) {
  db::Connection* c = Client().DBConnection;
  if (c && c->ensureOpen()) return MakeResultHistory(*c, Exam);
  ui::prompts().message("Create History Table under utilities. The database connection is not open.");
}

// Catches every standard exception and returns nothing, so the caller cannot tell from the call
// whether a copy was made. It has to run before the save overwrites the row, since it copies what
// is stored at that moment.
void MakeResultHistory(db::Connection& c, const clsExam& Exam) {
  try {
    const QString columns = QString::fromLatin1(kHistoryColumns);
    // Copied inside the database, so every value arrives as it is stored.
    db::Cursor r = c.exec(db::Statement(QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3 WHERE StudyUID = ? AND Modality = ?")
                                            .arg(ClientTable("DICOM", "tblExamResultHist"), columns,
                                                 ClientTable("DICOM", "tblExamResult")),
                                        {Exam.StudyUID, Exam.Modality}));
    if (!r.ok()) throw ClientError(r.error());
    // The statement succeeded but no result row matched the study and modality.
    if (r.rowsAffected() < 1) ui::prompts().message("Study data not found.  Cannot make history.");
  } catch (const std::exception& e) {
    ui::prompts().message(("Create History Table under utilities. " + ErrorDescription(e)).toStdString());
  }
}

// Takes positions 1, 4 and 5 from the row and 2 and 3 from the study: study "RQV  " with row "V
// PN" gives "VQVPN". An empty row code still counts as the row's own; only an absent one falls
// back to the study.
QString ExamResultStatus(const QString& StudyStatus, const std::optional<QString>& RowStatus) {
  if (!RowStatus) return StudyStatus;
  QString code = *RowStatus, study = StudyStatus;
  // Position 0 replaces nothing and only pads. Without it a short study code would supply fewer
  // than two characters, and the row's marks would slide left.
  SetStatusPosition(code, 0, QString());
  SetStatusPosition(study, 0, QString());
  code.replace(1, 2, study.mid(1, 2));
  return code;
}

QString ExamResultStatusSql(const db::Dialect& Dialect, const QString& Row, const QString& Study) {
  const QString own = Row + QStringLiteral(".ResultStatus");
  // COALESCE keeps a NULL study code from turning the whole concatenation NULL, and the five added
  // spaces guarantee two characters for positions 2 and 3.
  const QString study = Dialect.concat({Dialect.coalesce(Study + QStringLiteral(".ResultStatus"), QStringLiteral("''")),
                                        QStringLiteral("'     '")});
  return QStringLiteral("(CASE WHEN %1 IS NULL THEN %2.ResultStatus ELSE %3 END)")
      .arg(own, Study,
           Dialect.concat({QStringLiteral("SUBSTR(%1, 1, 1)").arg(own), QStringLiteral("SUBSTR(%1, 2, 2)").arg(study),
                           QStringLiteral("SUBSTR(%1, 4, 2)").arg(own)}));
}

// A state's rank is its index in the order string, blank 0 up to V 7. For V, R and S the ranks are
// 7, 1 and 5, so the answer is "R". An empty list gives a blank.
QString LeastAdvancedState(const QStringList& States) {
  static const QString order = QStringLiteral(" RFDTSOV");
  const auto rank = [](const QString& state) {
    const QChar c = state.isEmpty() ? QChar(' ') : state.at(0);
    const auto at = order.indexOf(c);
    // 0.5 puts an unknown letter between blank (0) and R (1), so it holds a study back from every
    // named state.
    return at < 0 ? 0.5 : static_cast<double>(at);
  };
  QString least;
  for (const QString& s : States) {
    // Never empty, which lets an empty `least` mean that nothing has been looked at yet.
    const QString state = s.isEmpty() ? QStringLiteral(" ") : s.left(1);
    if (least.isEmpty() || rank(state) < rank(least)) least = state;
  }
  return least.isEmpty() ? QStringLiteral(" ") : least;
}

void SetExamResultStatus(const QString& StudyUID, const QString& Modality, std::int16_t Position, const QString& Value) {
  if (Client().NoDatabaseMode == 1 || StudyUID.isEmpty()) return;
  db::Connection& c = openConnection();
  QString why;
  db::Transaction transaction(c, c.writeTransaction(&why));
  if (!transaction.active()) throw ClientError(why);
  // The default probe keeps the row lock on, and the empty function means no check of the stored
  // state.
  writeStudyStatus(c, ClientTable("DICOM", "StudyTable"), StudyUID, Position, Value, {}, {});
  const QString results = ClientTable("DICOM", "tblExamResult");
  QString own;
  bool kept = false;
  {
    db::Cursor r = c.exec(db::Statement(
        QStringLiteral("SELECT ResultStatus FROM %1 WHERE StudyUID = ? AND Modality = ?").arg(results) + c.dialect().forUpdate(),
        {StudyUID, Modality}));
    if (!r.ok()) throw ClientError(r.error());
    // A missing row or a NULL code is left alone, so that exam goes on showing the study's code
    // through ExamResultStatus.
    kept = r.next() && !r.isNull(QStringLiteral("ResultStatus"));
    if (kept) own = r.text(QStringLiteral("ResultStatus"));
  }
  if (kept) {
    SetStatusPosition(own, Position, Value);
    db::Cursor w = c.exec(db::Statement(
        QStringLiteral("UPDATE %1 SET ResultStatus = ? WHERE StudyUID = ? AND Modality = ?").arg(results), {own, StudyUID, Modality}));
    if (!w.ok()) throw ClientError(w.error());
  }
  // One commit covers both tables; a failure in either write leaves before it, so the study and
  // the exam's row do not drift apart.
  if (!transaction.commit()) throw ClientError(QStringLiteral("The result status could not be committed."));
}

// Quality is tested before void, so a void image that never passed is reported as not approved.
// Codes too short to hold position 2 are refused the same way: "V" is not approved, "VQV" is void,
// "VQ" may open.
QString QualityRuleRefusal(const QString& code) {
  if (code.mid(1, 1) != QLatin1String("Q")) return QStringLiteral("Image not yet Quality Approved.");
  if (code.mid(2, 1) == QLatin1String("V")) return QStringLiteral("Image VOID.");
  return {};
}

}  // namespace tavren::client

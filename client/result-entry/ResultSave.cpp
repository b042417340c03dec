/*
 * Stores a study's result and works out the status codes that go with it. A window takes a stamp
 * of the stored result when it opens and hands it back with the save, which compares it with the
 * rows under lock and refuses with ResultChanged when they differ. Within one transaction the save
 * then creates the row or copies the old one into the history, updates the columns, and derives
 * the study's code from those of its exams. Beside this stand the writer of the plain-text result
 * file and a replaceable set of callbacks into other windows.
 */
#include "ResultSave.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/DbRoutines.h"
#include "client/core/General.h"
#include "client/core/LogRoutines.h"
#include "client/core/ResultPrint.h"
#include "client/core/ResultStatus.h"
#include "client/search/frmSearchExamAdv.h"
#include "platform/db/ResultSchema.h"
#include "platform/files/SafeWrite.h"
#include "platform/text/CodePage.h"

#include <QDir>
#include <QFile>

namespace tavren::client::resultentry {

QString SavedResultStatus(const QString& before, int index) {
  QString status = before;
  // This test has to come before the switch, which overwrites position 1. "V    " saved with
  // kSaveReported becomes "O   N"; kSaveToRIS and kSaveToPACS return the code unchanged.
  if (status.startsWith(QLatin1Char('V')) && index != kSaveToRIS && index != kSaveToPACS)
    SetStatusPosition(status, 5, QStringLiteral("N"));
  switch (index) {
    case kSaveReported:
    case kSaveClose:
    case kSaveVerify:
      SetStatusPosition(status, 1, index == kSaveVerify ? QStringLiteral("V") : QStringLiteral("O"));
      break;
    case kSaveDraft: SetStatusPosition(status, 1, QStringLiteral("F")); break;
    default: break;
  }
  return status;
}

QString NewExamStatus(const QString& studyStatus) {
  QString status = studyStatus;
  // Positions count from 1, so the marks at 2 and 3 survive: "VabPN" becomes " ab  ".
  for (int position : {1, 4, 5}) SetStatusPosition(status, position, QStringLiteral(" "));
  return status;
}

QString ExamStatusShown(const QString& studyStatus, bool row, const std::optional<QString>& rowStatus, bool otherResults) {
  // With a row, otherResults plays no part. A row whose code is null passes an unset rowStatus,
  // which stays distinct from an empty text.
  if (row) return ExamResultStatus(studyStatus, rowStatus);
  return otherResults ? NewExamStatus(studyStatus) : studyStatus;
}

bool SaveSignsResult(int index) { return index == kSaveReported || index == kSaveVerify || index == kSaveClose; }

bool ResultIsSigned(const QString& status) {
  return status.startsWith(QLatin1Char('V')) || status.startsWith(QLatin1Char('O'));
}

QString SaveRefusal(int index, const QString& status, bool lockedWhole) {
  // The range test leans on the order of the enum: a further button needs an index between these
  // two to be refused as well. This reason comes first when a draft would be refused on both
  // grounds.
  if (lockedWhole && index >= kSaveReported && index <= kSaveToPACS)
    return QStringLiteral("the result can only be edited by its last editor");
  if (index == kSaveDraft && ResultIsSigned(status))
    return QStringLiteral("a draft would take back a reported or verified result");
  return {};
}

// Names the same four buttons for which SavedResultStatus sets a result state, so that
// date_verified and the state change together. A change to one switch belongs in the other too.
RowVerification SaveVerification(int index) {
  switch (index) {
    case kSaveVerify: return RowVerification::Verified;
    case kSaveReported:
    case kSaveDraft:
    case kSaveClose: return RowVerification::Unverified;
    default: return RowVerification::Kept;
  }
}

int TagsCode(bool repeatXRay, bool additionalView) { return (repeatXRay ? 1 : 0) + (additionalView ? 2 : 0); }

// Yes is asked first and wins when both flags are set.
int SignificantFindingsCode(bool yes, bool no) { return yes ? 2 : no ? 1 : 0; }

// ---- The result file ----

QString ResultFileName(const QString& requestNum) {
  // Separators go before the dots, because taking one out can bring two dots together: "./." turns
  // into ".." and is then cut. "A/../12" ends as "A12.hl7".
  QString name = requestNum;
  // The request number names the file, never a folder: separators and climbs go.
  name.remove(QLatin1Char('/')).remove(QLatin1Char('\\')).remove(QChar(0));
  while (name.contains(QStringLiteral(".."))) name.replace(QStringLiteral(".."), QString());
  return name + QStringLiteral(".hl7");
}

QByteArray ResultFileBytes(const ResultFileText& text) {
  QString interpretation = text.Interpretation;
  // The pair CR LF goes first; taken singly, its two characters would make two line breaks. All
  // kinds of break are brought to LF before the last step widens them, so no CR is doubled.
  interpretation.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
      .replace(QLatin1Char('\r'), QLatin1Char('\n'))
      .replace(QChar::ParagraphSeparator, QLatin1Char('\n'))
      .replace(QChar::LineSeparator, QLatin1Char('\n'))
      .replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  const QString lines[] = {text.RequestNum, interpretation, QStringLiteral("Radiologist: ") + text.RadName,
                           QStringLiteral("Technologist: ") + text.TechName,
                           QStringLiteral("Exam Date: ") + clsExam::DateText(text.StudyDate.date())};
  QString all;
  for (const QString& line : lines) all += line + QStringLiteral("\r\n");
  return QByteArray::fromStdString(text::Utf8ToSystem(all.toStdString()));
}

QString ResultFileFolder() {
  QString folder = Client().Options.text(QStringLiteral("txtTextFileResultsFolder"));
  if (folder.isEmpty()) {
    folder = QDir(Client().SystemDrive).filePath(QStringLiteral("savedresults"));
    // The setting is filled from here on, so a later call returns the same folder without asking
    // SystemDrive again.
    Client().Options.setText(QStringLiteral("txtTextFileResultsFolder"), folder);
  }
  return folder;
}

QString WriteResultFile(const ResultFileText& text) {
  const QString folder = ResultFileFolder();
  const QString native = NativeFolder(folder);
  if (native.isEmpty()) throw ClientError(QStringLiteral("Path not found: ") + folder);
  QDir dir(native);
  // mkdir makes the last folder of the path only; with its parent missing it fails, and the
  // writing stops here before any file is touched.
  if (!dir.exists() && !QDir().mkdir(native)) throw ClientError(QStringLiteral("Path not found: ") + folder);
  const QString path = dir.filePath(ResultFileName(text.RequestNum));
  std::string why;
  if (!files::writeFileSafely(QFile::encodeName(path).toStdString(), ResultFileBytes(text).toStdString(), &why))
    throw ClientError(QString::fromStdString(why));
  return path;
}

// ---- The result row ----

namespace {

// An empty code counts as a blank state, so "" and "     " are the same state to
// ResultChangedSince.
QString ResultState(const QString& status) { return status.isEmpty() ? QStringLiteral(" ") : status.left(1); }

// Positions count from 1, so the call at 0 sets no mark and serves to bring the code to its full
// width. The save relies on that when it reads position 5 and compares whole codes.
QString Padded(QString status) {
  SetStatusPosition(status, 0, QString());
  return status;
}

// The study's status, then the result row; with `lock` both rows are held to the end of the
// transaction (PostgreSQL; SQLite's write transaction holds the whole file). The study's row
// comes first, as every status change takes it.
ResultStamp ReadStampOn(db::Connection& c, const QString& modality, const QString& studyUID, bool lock) {
  const QString forUpdate = lock ? c.dialect().forUpdate() : QString();
  const QString results = ClientTable("DICOM", "tblExamResult");
  ResultStamp stamp;
  {
    // The inner scope destroys the cursor before the next query runs on the same connection.
    db::Cursor r = c.exec(db::Statement(
        QStringLiteral("SELECT ResultStatus FROM %1 WHERE StudyUID = ?").arg(ClientTable("DICOM", "StudyTable")) +
            forUpdate,
        {studyUID}));
    if (!r.ok()) throw ClientError(r.error());
    if (r.next()) stamp.status = r.text(QStringLiteral("ResultStatus"));
  }
  // Stays unset both without a row and with a null code; stamp.row tells the two apart for
  // ExamStatusShown.
  std::optional<QString> own;
  {
    db::Cursor r = c.exec(db::Statement(
        QStringLiteral("SELECT by_updated, date_updated, ResultStatus FROM %1 WHERE Modality = ? AND StudyUID = ?").arg(results) +
            forUpdate,
        {modality, studyUID}));
    if (!r.ok()) throw ClientError(r.error());
    if (r.next()) {
      stamp.row = true;
      stamp.byUpdated = r.text(QStringLiteral("by_updated"));
      stamp.dateUpdated = r.dateTime(QStringLiteral("date_updated"));
      if (!r.isNull(QStringLiteral("ResultStatus"))) own = r.text(QStringLiteral("ResultStatus"));
    }
  }
  bool otherResults = false;
  // The count of other exams' results matters only to an exam without a row, so the query is
  // spared otherwise.
  if (!stamp.row) {
    db::Cursor others = c.exec(db::Statement(
        QStringLiteral("SELECT COUNT(*) AS results FROM %1 WHERE StudyUID = ? AND Modality <> ?").arg(results),
        {studyUID, modality}));
    if (!others.ok()) throw ClientError(others.error());
    otherResults = others.next() && others.value(QStringLiteral("results")).toLongLong() > 0;
  }
  stamp.exam = ExamStatusShown(stamp.status, stamp.row, own, otherResults);
  return stamp;
}

// Series that only accompany an exam (a CT's dose report, presentation states, key-image notes,
// registrations) are no exam of their own: nobody reports them, so they would hold the study back
// from verified for ever. They count only once someone has saved a result for them.
bool AccompanyingModality(const QString& modality) {
  static const QStringList kinds{QStringLiteral("SR"),  QStringLiteral("PR"),  QStringLiteral("KO"),
                                 QStringLiteral("DOC"), QStringLiteral("REG"), QStringLiteral("SEG"),
                                 QStringLiteral("FID"), QStringLiteral("RWV"), QStringLiteral("PLAN")};
  return kinds.contains(modality.trimmed().toUpper());
}

// The study's exams: the modalities of its image series and of its results, the saved one among
// them.
QStringList StudyExams(db::Connection& c, const QString& modality, const QString& studyUID) {
  // A modality with both a series and a result comes back twice, once with reported 0 and once
  // with 1. That lets an "SR" with a saved result in through its second row though the first is
  // skipped; for a "CT" the second is dropped as a duplicate.
  db::Cursor r = c.exec(db::Statement(QStringLiteral("SELECT Modality, 0 AS reported FROM %1 WHERE StudyUID_FKey = ? UNION "
                                                     "SELECT Modality, 1 AS reported FROM %2 WHERE StudyUID = ?")
                                          .arg(ClientTable("DICOM", "SeriesTable"), ClientTable("DICOM", "tblExamResult")),
                                      {studyUID, studyUID}));
  if (!r.ok()) throw ClientError(r.error());
  // The saved modality is in the list from the start, so the list is never empty and a first save
  // counts its own exam before its row exists.
  QStringList exams{modality};
  while (r.next()) {
    const QString m = r.text(QStringLiteral("Modality"));
    if (m.trimmed().isEmpty() || exams.contains(m)) continue;
    if (r.value(QStringLiteral("reported")).toInt() == 0 && AccompanyingModality(m)) continue;
    exams << m;
  }
  return exams;
}

// The result states of the study's exams as their rows keep them (blank for an exam without one).
QStringList ExamStates(db::Connection& c, const QStringList& exams, const QString& studyUID) {
  db::Cursor r = c.exec(db::Statement(
      QStringLiteral("SELECT Modality, ResultStatus FROM %1 WHERE StudyUID = ?").arg(ClientTable("DICOM", "tblExamResult")),
      {studyUID}));
  if (!r.ok()) throw ClientError(r.error());
  QHash<QString, QString> kept;
  while (r.next()) kept.insert(r.text(QStringLiteral("Modality")), r.text(QStringLiteral("ResultStatus")));
  QStringList states;
  // One entry for each exam, in the order of `exams`: with "CT" verified and "MR" without a row
  // the states are "V" and "". The empty entry must stay, as it stands for an exam not yet
  // reported.
  for (const QString& exam : exams) states << kept.value(exam).left(1);
  return states;
}

}  // namespace

bool ResultChangedSince(const ResultStamp& loaded, const ResultStamp& stored) {
  // Codes are compared by their first character only: "V    " loaded and "V  P " stored are the
  // same result as long as the row's last save is the same too.
  return ResultState(loaded.exam) != ResultState(stored.exam) || loaded.row != stored.row ||
         loaded.byUpdated != stored.byUpdated || loaded.dateUpdated != stored.dateUpdated;
}

ResultStamp ReadResultStamp(db::Connection& c, const QString& modality, const QString& studyUID) {
  // Takes no lock, so the stamp may be out of date as soon as it is returned; the save reads again
  // under lock and compares.
  return ReadStampOn(c, modality, studyUID, false);
}

// The base message is a general one; both stamps travel with the exception so that
// ResultChangedText can tell what differs.
ResultChanged::ResultChanged(const ResultStamp& loadedStamp, const ResultStamp& storedStamp)
    : ClientError(QStringLiteral("The result was changed after this window opened it; nothing was saved.")),
      loaded(loadedStamp),
      stored(storedStamp) {}

QString ResultChangedText(const ResultChanged& change, const QString& editorName) {
  const ResultStamp& now = change.stored;
  // Filled by ResultStatusName along with the name; the text has no use for it.
  QColor colour;
  QString state = ResultStatusName(ResultState(now.exam), colour);
  if (state.isEmpty()) state = QStringLiteral("without a result state");
  QString text = kResultNotSaved + QStringLiteral("it was changed after this window opened it.");
  // These are the row's parts of the test in ResultChangedSince. When none of them differs, it was
  // the state that did, which is what the last branch below says.
  const bool rowChanged = now.row != change.loaded.row || now.byUpdated != change.loaded.byUpdated ||
                          now.dateUpdated != change.loaded.dateUpdated;
  if (rowChanged && now.row) {
    // With the name "Reader" and the code "12" the user sees "Reader (12)"; without a name the
    // code stands alone.
    const QString who = now.byUpdated.isEmpty() ? QStringLiteral("another user")
                        : editorName.isEmpty()  ? now.byUpdated
                                                : QStringLiteral("%1 (%2)").arg(editorName, now.byUpdated);
    text += QStringLiteral(" %1 saved it").arg(who);
    if (now.dateUpdated)
      text += QStringLiteral(" on ") + now.dateUpdated->toString(QStringLiteral("M/d/yyyy h:mm:ss AP"));
    text += QLatin1Char(';');
  } else if (rowChanged) {
    text += QStringLiteral(" Its row was removed;");
  } else {
    text += QStringLiteral(" Its status was changed;");
  }
  text += QStringLiteral(" it is now %1. Close this window and open the study again to see it.").arg(state);
  return text;
}

ResultStamp SaveResultRow(const ResultRow& row, const QString& employeeCode) {
  db::Connection* c = Client().DBConnection;
  QString why = QStringLiteral("The database connection is not open.");
  // Without a connection ensureOpen is not called and the text set above is the reason given;
  // otherwise ensureOpen can put its own there.
  if (!c || !c->ensureOpen(&why)) throw ClientError(why);
  return detail::SaveResultRowOn(*c, row, employeeCode);
}

ResultStamp detail::SaveResultRowOn(db::Connection& connection, const ResultRow& row, const QString& employeeCode,
                                    const std::function<void()>& beforeCommit) {
  db::Connection* c = &connection;
  QString why;
  // Each throw below leaves with the transaction uncommitted, which undoes the row, the history
  // copy and the status together. Nothing counts as saved before the commit at the end.
  db::Transaction transaction(*c, c->writeTransaction(&why));
  if (!transaction.active()) throw ClientError(why.isEmpty() ? QStringLiteral("The save could not begin.") : why);
  const QString table = ClientTable("DICOM", "tblExamResult");
  const QString where = QStringLiteral(" WHERE Modality = ? AND StudyUID = ?");
  // What is stored now, held until the commit: a save from a window that loaded another state
  // writes nothing.
  const auto lockAndCompare = [&] {
    ResultStamp stored = ReadStampOn(*c, row.Modality, row.StudyUID, true);
    // A save that carries no stamp skips the comparison and replaces whatever is stored.
    if (row.loaded && ResultChangedSince(*row.loaded, stored)) throw ResultChanged(*row.loaded, stored);
    return stored;
  };
  ResultStamp stored = lockAndCompare();
  // Tells whether a row stood before this save, not whether one exists now: it stays false after
  // the insert below creates one, and then there is no history to copy and no earlier code to
  // read.
  bool found = stored.row;
  // In a study of several exams each exam's row keeps its own code: a new one starts without a
  // result state, so that it takes none of the study's.
  const QStringList exams = StudyExams(*c, row.Modality, row.StudyUID);
  const bool severalExams = exams.size() > 1;
  if (!found) {
    // Another workstation's first save of the study may come first: the key keeps one row, and
    // the insert waits for that save to end. Then its row is the state this save replaces.
    db::Cursor i = c->exec(db::Statement(
        c->dialect().upsert(table, {QStringLiteral("StudyUID"), QStringLiteral("Modality")},
                            {QStringLiteral("Modality"), QStringLiteral("StudyUID"), QStringLiteral("by_Created"),
                             QStringLiteral("ResultStatus")},
                            {}),
        {row.Modality, row.StudyUID, employeeCode, severalExams ? Padded(QString()) : db::Statement::null()}));
    if (!i.ok()) throw ClientError(i.error());
    // The upsert is given no columns to update, so an existing row is left alone and no affected
    // row means that another save created it first.
    const bool created = i.rowsAffected() > 0;
    i = {};
    if (!created) {
      // A window that loaded no row now meets one, and the comparison refuses its save. A save
      // without a stamp goes on with `found` set, so the other save's result reaches the history
      // before it is replaced.
      stored = lockAndCompare();
      found = stored.row;
    }
  }
  // The rows written when the study's code was theirs too keep what it said of them, before this
  // save changes it.
  QString ownBefore;
  if (severalExams) {
    if (QString why; !db::keepExamResultStates(*c, table, ClientTable("DICOM", "StudyTable"), row.StudyUID, &why))
      throw ClientError(why);
    if (found) {
      // Read after keepExamResultStates, so that a code it has just kept in this row is the one
      // found.
      db::Cursor own = c->exec(db::Statement(QStringLiteral("SELECT ResultStatus FROM %1").arg(table) + where,
                                             {row.Modality, row.StudyUID}));
      if (!own.ok()) throw ClientError(own.error());
      if (own.next()) ownBefore = own.text(QStringLiteral("ResultStatus"));
    }
    ownBefore = Padded(ownBefore);
  }
  // The copy has to be made before the UPDATE below, while the row still holds the earlier result.
  if (found) {
    clsExam study;
    study.StudyUID = row.StudyUID;
    study.Modality = row.Modality;
    // A history copy that fails is reported by itself and the save goes on; the savepoint keeps
    // the transaction usable where a failed statement would spoil it (PostgreSQL).
    const auto run = [c](const char* sql) { return c->exec(db::Statement(QString::fromLatin1(sql))).ok(); };
    const bool savepoint = run("SAVEPOINT result_history");
    MakeResultHistory(*c, study);
    // After a good copy RELEASE succeeds and ROLLBACK is not run. Where a failed statement has
    // spoilt the transaction, RELEASE fails too and ROLLBACK TO makes it usable again; if both
    // fail, the save cannot go on.
    if (savepoint && !run("RELEASE SAVEPOINT result_history") && !run("ROLLBACK TO SAVEPOINT result_history"))
      throw ClientError(QStringLiteral("The result history could not be undone."));
  }
  QStringList sets;
  QVariantList values;
  // Adds the column and its value in one step, so that the placeholders and the bound values keep
  // the same order. The column name goes into the SQL as it is and must be a literal; the value is
  // bound.
  const auto set = [&](const char* column, const QVariant& value) {
    sets << QString::fromLatin1(column) + QStringLiteral(" = ?");
    values << value;
  };
  set("studyid", row.studyid);
  set("room_no", row.room_no);
  set("service_rate", row.service_rate);
  set("refdoctor_id", row.refdoctor_id);
  set("attdoctor_id", row.attdoctor_id);
  set("Resident_ID", row.Resident_ID);
  set("technologist", row.technologist);
  set("exam_diagnosis", row.exam_diagnosis);
  // An unset text leaves the column out of the UPDATE, whereas a set but empty one overwrites what
  // is stored.
  if (row.exam_result) set("exam_result", *row.exam_result);
  if (row.exam_result_RTF) set("Exam_Result_RTF", *row.exam_result_RTF);
  set("radiologist_id", row.radiologist_id);
  set("by_updated", employeeCode);
  // Taken once, so that date_updated and date_verified of a verifying save are equal.
  const QDateTime now = QDateTime::currentDateTime();
  set("date_updated", now);
  if (row.verification == RowVerification::Verified) set("date_verified", now);
  // The null date clears the column. RowVerification::Kept matches neither test and leaves
  // date_verified out of the UPDATE.
  if (row.verification == RowVerification::Unverified) set("date_verified", QDateTime());
  // The exam of a study of one exam shows the study's code.
  if (!severalExams) set("ResultStatus", db::Statement::null());
  set("Findings", row.Findings);
  set("SignificantFindings", row.SignificantFindings);
  set("Conclusion", row.Conclusion);
  set("Tags", row.Tags);
  // The key values come last because the placeholders of `where` follow those of the SET list.
  values << row.Modality << row.StudyUID;
  db::Cursor u = c->exec(db::Statement(QStringLiteral("UPDATE %1 SET ").arg(table) + sets.join(QStringLiteral(", ")) + where,
                                       values));
  if (!u.ok()) throw ClientError(u.error());
  // An UPDATE that matches no row is no database error, so it is caught here before the status is
  // touched.
  if (u.rowsAffected() < 1) throw ClientError(QStringLiteral("The result row was not written."));
  u = {};
  if (row.status) {
    // The marks another workstation set beside the result since this one loaded it stay.
    QString code = Padded(stored.status);
    const QString saved = Padded(*row.status);
    if (!severalExams) {
      // SetStatusPosition counts from 1 and mid from 0, so mid(4, 1) is position 5. A stored "O  P
      // " saved as "V    " becomes "V  P ". Position 5 is taken over even when blank, unlike in a
      // study of several exams.
      SetStatusPosition(code, 1, saved.mid(0, 1));
      SetStatusPosition(code, 5, saved.mid(4, 1));
    } else {
      // The exam's own state and revised mark: revised only where its own result was verified.
      QString own = ownBefore;
      // From here `own` holds the new state, so the test for an earlier "V" below has to ask
      // ownBefore.
      SetStatusPosition(own, 1, saved.mid(0, 1));
      if (saved.mid(4, 1) == QLatin1String("N") && ownBefore.startsWith(QLatin1Char('V')))
        SetStatusPosition(own, 5, QStringLiteral("N"));
      // Must be written before ExamStates reads the rows, or the study's state would be worked out
      // from this exam's earlier code.
      db::Cursor o = c->exec(db::Statement(QStringLiteral("UPDATE %1 SET ResultStatus = ?").arg(table) + where,
                                           {own, row.Modality, row.StudyUID}));
      if (!o.ok()) throw ClientError(o.error());
      o = {};
      // The study is as far as its least advanced exam; its revised mark is any exam's, and
      // another exam's save never takes it back.
      SetStatusPosition(code, 1, LeastAdvancedState(ExamStates(*c, exams, row.StudyUID)));
      if (own.mid(4, 1) == QLatin1String("N")) SetStatusPosition(code, 5, QStringLiteral("N"));
    }
    // Both sides are padded, so a stored "V" and a code of "V    " are equal and the study's row
    // is not written for a difference in length alone.
    if (code != Padded(stored.status)) {
      db::Cursor w = c->exec(db::Statement(
          QStringLiteral("UPDATE %1 SET ResultStatus = ? WHERE StudyUID = ?").arg(ClientTable("DICOM", "StudyTable")),
          {code, row.StudyUID}));
      if (!w.ok()) throw ClientError(w.error());
    }
  }
  // Read back within the transaction instead of being built from `row`, so dateUpdated is the
  // value the database returns. A later comparison tests it for equality and reads it the same
  // way.
  ResultStamp after = ReadStampOn(*c, row.Modality, row.StudyUID, false);
  if (beforeCommit) beforeCommit();
  if (!transaction.commit()) throw ClientError(QStringLiteral("The result could not be committed."));
  return after;
}

// Runs as a statement of its own, outside the transaction of SaveResultRow: a failure here leaves
// a saved result in place, and the caller learns of it by the return value.
bool UpdateReferringPhysician(const QString& studyUID, const ReferringNames& names) {
  bool failed = false;
  QueryWithReconnect(db::Statement(QStringLiteral("UPDATE %1 SET ReferringPhysician_First = ?, ReferringPhysician_Middle = ?, "
                                                  "ReferringPhysician_Last = ?, ReferringPhysician_Title = ? WHERE StudyUID = ?")
                                       .arg(ClientTable("DICOM", "StudyTable")),
                                   {names.First, names.Middle, names.Last, names.Title, studyUID}),
                     failed);
  return !failed;
}

// ---- Neighbours ----

namespace {

// Gives null when the window is not loaded or is of another class, so both callers test the
// pointer.
frmSearchExamAdv* LoadedSearchWindow() {
  return qobject_cast<frmSearchExamAdv*>(LoadedDefaultForm(QStringLiteral("frmSearchExamAdv")));
}

// Each callback looks its window up when it is called and holds no pointer, so a window closed or
// opened between two saves does no harm.
SaveNeighbourhood DefaultNeighbours() {
  SaveNeighbourhood n;
  n.SearchVisible = [] {
    frmSearchExamAdv* search = LoadedSearchWindow();
    return search && search->isVisible();
  };
  n.RefreshData = [] {
    if (frmSearchExamAdv* search = LoadedSearchWindow()) search->RefreshData();
  };
  n.OpenNextPatient = [] {
    if (auto* search = DefaultFormAs<frmSearchExamAdv>(QStringLiteral("frmSearchExamAdv"))) search->cmdOpenNextPatient_Click();
  };
  n.ShowMail = [](const clsExam& exam) {
    // MailWindow is a plain interface and no QObject, hence dynamic_cast where the search window
    // takes qobject_cast. A form that does not implement it is logged like a missing one.
    if (auto* mail = dynamic_cast<MailWindow*>(DefaultForm(QStringLiteral("frmEMAIL")))) mail->ShowExamCopy(exam);
    else LogMessage(QStringLiteral("The mail window is not available."));
  };
  return n;
}

}  // namespace

SaveNeighbourhood& SaveNeighbours() {
  // Built on first use and handed out by reference, so a callback replaced by a caller stays in
  // force for later saves until ResetSaveNeighbours.
  static SaveNeighbourhood neighbours = DefaultNeighbours();
  return neighbours;
}

// Assigns into the same object, so references taken earlier stay valid and see the defaults again.
void ResetSaveNeighbours() { SaveNeighbours() = DefaultNeighbours(); }

}  // namespace tavren::client::resultentry

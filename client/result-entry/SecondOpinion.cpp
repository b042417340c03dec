/*
 * Replaces the second opinion in a study's result row within one transaction: read the row,
 * compare it with what the caller loaded, copy it into the history, update it, commit. The
 * comparison uses the row read inside that transaction, not an earlier copy. A return for a
 * missing row or a changed text comes before the first write, and a failure is thrown, so the
 * commit near the end is the one way to Saved.
 */
#include "SecondOpinion.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/DbRoutines.h"
#include "client/core/Exam.h"
#include "client/core/ResultStatus.h"

namespace tavren::client::resultentry {

SecondOpinionSave SaveSecondOpinion(const QString& Modality, const QString& StudyUID, const QString& Writer,
                                    const QString& Text, const std::optional<SecondOpinionText>& Loaded,
                                    SecondOpinionText* Stored) {
  if (Client().NoDatabaseMode == 1) return SecondOpinionSave::NotRun;
  db::Connection* c = Client().DBConnection;
  if (!c || !c->ensureOpen()) throw ClientError(QStringLiteral("The database is not connected."));
  QString why;
  db::Transaction transaction(*c, c->writeTransaction(&why));
  if (!transaction.active()) throw ClientError(why.isEmpty() ? QStringLiteral("The save could not begin.") : why);
  const QString table = ClientTable("DICOM", "tblExamResult");
  // If a study has two rows of one modality, the order makes the lowest examresult_id the one that
  // is read and, through that id, updated.
  db::Cursor row =
      c->exec(db::Statement(QStringLiteral("SELECT examresult_id, Exam_Result_2nd, Radiologist_2nd FROM %1 WHERE "
                                           "Modality = ? AND StudyUID = ? ORDER BY examresult_id")
                                    .arg(table) +
                                c->dialect().forUpdate(),
                            {Modality, StudyUID}));
  if (!row.ok()) throw ClientError(row.error());
  if (!row.next()) return SecondOpinionSave::NoPrimary;
  const QVariant id = row.value(QStringLiteral("examresult_id"));
  const SecondOpinionText stored{row.text(QStringLiteral("Exam_Result_2nd")),
                                 row.text(QStringLiteral("Radiologist_2nd"))};
  // The read cursor is let go before further statements run on the connection; the id and both
  // texts are already held in locals.
  row = {};
  if (Stored) *Stored = stored;
  // Another doctor's second opinion saved since the window read the result is not replaced.
  if (Loaded && *Loaded != stored) return SecondOpinionSave::Changed;

  clsExam study;
  study.StudyUID = StudyUID;
  study.Modality = Modality;
  // A history copy that fails is reported by itself and the save goes on; the savepoint keeps the
  // transaction usable where a failed statement would spoil it (PostgreSQL).
  const auto run = [c](const char* sql) { return c->exec(db::Statement(QString::fromLatin1(sql))).ok(); };
  const bool savepoint = run("SAVEPOINT second_opinion_history");
  MakeResultHistory(*c, study);
  // RELEASE fails where a failed statement has spoiled the transaction. Rolling back to the
  // savepoint then undoes the history step alone, and the update can still run. Without a
  // savepoint both are skipped.
  if (savepoint && !run("RELEASE SAVEPOINT second_opinion_history") &&
      !run("ROLLBACK TO SAVEPOINT second_opinion_history"))
    throw ClientError(QStringLiteral("The result history could not be undone."));
  db::Cursor update = c->exec(db::Statement(
      QStringLiteral("UPDATE %1 SET Radiologist_2nd = ?, Exam_Result_2nd = ? WHERE examresult_id = ?").arg(table),
      {Writer, Text, id}));
  if (!update.ok()) throw ClientError(update.error());
  update = {};
  if (!transaction.commit()) throw ClientError(QStringLiteral("The second opinion could not be committed."));
  // Until the commit succeeds, Stored holds the opinion that was read, which is also what a caller
  // gets with Changed.
  if (Stored) *Stored = {Text, Writer};
  return SecondOpinionSave::Saved;
}

}  // namespace tavren::client::resultentry

#include "SecondOpinion.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/DbRoutines.h"
#include "client/core/Exam.h"
#include "client/core/ResultStatus.h"

namespace tavren::client::resultentry {

SecondOpinionSave SaveSecondOpinion(const QString& Modality, const QString& StudyUID, const QString& Writer,
                                    const QString& Text) {
  if (Client().NoDatabaseMode == 1) return SecondOpinionSave::NotRun;
  db::Connection* c = Client().DBConnection;
  if (!c || !c->isOpen()) throw ClientError(QStringLiteral("The database is not connected."));
  const QString table = ClientTable("DICOM", "tblExamResult");
  db::Cursor row = c->exec(db::Statement(
      QStringLiteral("SELECT examresult_id FROM %1 WHERE Modality = ? AND StudyUID = ? ORDER BY examresult_id").arg(table),
      {Modality, StudyUID}));
  if (!row.ok()) throw ClientError(row.error());
  if (!row.next()) return SecondOpinionSave::NoPrimary;
  const QVariant id = row.value(QStringLiteral("examresult_id"));
  row = {};

  clsExam study;
  study.StudyUID = StudyUID;
  study.Modality = Modality;
  MakeResultHistory(study);
  db::Cursor update = c->exec(db::Statement(
      QStringLiteral("UPDATE %1 SET Radiologist_2nd = ?, Exam_Result_2nd = ? WHERE examresult_id = ?").arg(table),
      {Writer, Text, id}));
  if (!update.ok()) throw ClientError(update.error());
  return SecondOpinionSave::Saved;
}

}  // namespace tavren::client::resultentry

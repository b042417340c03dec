#include "UtilitiesStore.h"

#include "client/core/ClientState.h"
#include "client/core/DbRoutines.h"

#include <vector>

namespace tavren::client {

namespace {

QString dicomTable(const char* table) { return ClientTable("DICOM", table); }

const QString kBlankStudyUid = QStringLiteral("(StudyUID IS NULL OR TRIM(StudyUID) = '')");

UtilitiesLookup lookUp(const db::Statement& s) {
  UtilitiesLookup result;
  db::Cursor c = RunOnClient(s);
  if (!c.ok()) {
    result.error = c.error();
    return result;
  }
  result.ok = true;
  result.found = c.next();
  if (result.found) result.value = c.value(0);
  return result;
}

// Looks a key up in one column of a DICOM table.
UtilitiesLookup lookUpKey(const char* table, const char* column, const QString& key) {
  return lookUp(db::Statement(
      QStringLiteral("SELECT %2 FROM %1 WHERE %2 = ?").arg(dicomTable(table), QLatin1String(column)), {key}));
}

QString runAll(const std::vector<db::Statement>& statements) {
  db::Connection* connection = Client().DBConnection;
  if (!connection || !connection->isOpen()) return QStringLiteral("The database connection is not open.");
  db::Transaction t(*connection);
  if (!t.active()) return QStringLiteral("Cannot start a transaction.");
  for (const db::Statement& s : statements) {
    db::Cursor c = connection->exec(s);
    if (!c.ok()) return c.error();
  }
  return t.commit() ? QString() : QStringLiteral("The change could not be committed.");
}

}  // namespace

UtilitiesLookup UtilitiesStore::FindPatient(const QString& patientId) {
  return lookUpKey("PatientTable", "PatientID", patientId);
}

UtilitiesLookup UtilitiesStore::FindStudy(const QString& studyUid) {
  return lookUpKey("StudyTable", "StudyUID", studyUid);
}

UtilitiesLookup UtilitiesStore::FindSeries(const QString& seriesUid) {
  return lookUpKey("SeriesTable", "SeriesUID", seriesUid);
}

UtilitiesLookup UtilitiesStore::FindImage(const QString& instanceUid) {
  return lookUpKey("ImageTable", "InstanceUID", instanceUid);
}

UtilitiesLookup UtilitiesStore::FindStudyOfPatient(const QString& patientId) {
  return lookUp(db::Statement(
      QStringLiteral("SELECT StudyUID FROM %1 WHERE PatientID_FKey = ?").arg(dicomTable("StudyTable")), {patientId}));
}

UtilitiesLookup UtilitiesStore::FindPatientIdInUse(const QString& patientId) {
  return lookUp(db::Statement(QStringLiteral("SELECT PatientID_FKey FROM %1 WHERE PatientID_FKey = ? "
                                             "UNION SELECT PatientID FROM %2 WHERE PatientID = ?")
                                  .arg(dicomTable("StudyTable"), dicomTable("PatientTable")),
                              {patientId, patientId}));
}

UtilitiesLookup UtilitiesStore::CountBlankStudyUids() {
  return lookUp(
      db::Statement(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(dicomTable("StudyTable"), kBlankStudyUid)));
}

QString UtilitiesStore::DeletePatient(const QString& patientId) {
  return runAll({db::Statement(QStringLiteral("DELETE FROM %1 WHERE PatientID = ?").arg(dicomTable("PatientTable")),
                               {patientId})});
}

QString UtilitiesStore::ChangePatientId(const QString& oldId, const QString& newId) {
  return runAll(
      {db::Statement(
           QStringLiteral("UPDATE %1 SET PatientID_FKey = ? WHERE PatientID_FKey = ?").arg(dicomTable("StudyTable")),
           {newId, oldId}),
       db::Statement(QStringLiteral("UPDATE %1 SET PatientID = ? WHERE PatientID = ?").arg(dicomTable("PatientTable")),
                     {newId, oldId})});
}

QString UtilitiesStore::RenamePatient(const QString& patientId, const QString& first, const QString& middle,
                                      const QString& last) {
  return runAll(
      {db::Statement(QStringLiteral("UPDATE %1 SET Name_First = ?, Name_Middle = ?, Name_Last = ? WHERE PatientID = ?")
                         .arg(dicomTable("PatientTable")),
                     {first, middle, last, patientId})});
}

QString UtilitiesStore::AddPatient(const QString& patientId, const QString& first, const QString& middle,
                                   const QString& last, const QVariant& birthDate, const QString& sex) {
  return runAll({db::Statement(
      QStringLiteral(
          "INSERT INTO %1 (PatientID, Name_First, Name_Middle, Name_Last, DateOfBirth, Sex) VALUES (?, ?, ?, ?, ?, ?)")
          .arg(dicomTable("PatientTable")),
      {patientId, first, middle, last, birthDate, sex})});
}

QString UtilitiesStore::DeleteStudy(const QString& studyUid) {
  return runAll(
      {db::Statement(
           QStringLiteral("DELETE FROM %1 WHERE SeriesUID_FKey IN (SELECT SeriesUID FROM %2 WHERE StudyUID_FKey = ?)")
               .arg(dicomTable("ImageTable"), dicomTable("SeriesTable")),
           {studyUid}),
       db::Statement(QStringLiteral("DELETE FROM %1 WHERE StudyUID_FKey = ?").arg(dicomTable("SeriesTable")),
                     {studyUid}),
       db::Statement(QStringLiteral("DELETE FROM %1 WHERE StudyUID = ?").arg(dicomTable("StudyTable")), {studyUid})});
}

QString UtilitiesStore::MoveStudy(const QString& studyUid, const QString& patientId) {
  return runAll({db::Statement(
      QStringLiteral("UPDATE %1 SET PatientID_FKey = ? WHERE StudyUID = ?").arg(dicomTable("StudyTable")),
      {patientId, studyUid})});
}

QString UtilitiesStore::NameBlankStudy(const QString& studyUid) {
  return runAll({db::Statement(
      QStringLiteral("UPDATE %1 SET StudyUID = ? WHERE %2").arg(dicomTable("StudyTable"), kBlankStudyUid),
      {studyUid})});
}

QString UtilitiesStore::AddStudy(const QString& studyUid, const QString& patientId, const QVariant& date,
                                 const QVariant& time, const QString& accessionNumber) {
  return runAll({db::Statement(
      QStringLiteral(
          "INSERT INTO %1 (StudyUID, PatientID_FKey, StudyDate, StudyTime, AccessionNumber) VALUES (?, ?, ?, ?, ?)")
          .arg(dicomTable("StudyTable")),
      {studyUid, patientId, date, time, accessionNumber})});
}

QString UtilitiesStore::AddSeries(const QString& seriesUid, const QString& studyUid, const QString& modality,
                                  const QString& seriesNumber, const QString& description) {
  return runAll({db::Statement(
      QStringLiteral(
          "INSERT INTO %1 (SeriesUID, StudyUID_FKey, Modality, SeriesNumber, SeriesDescription) VALUES (?, ?, ?, ?, ?)")
          .arg(dicomTable("SeriesTable")),
      {seriesUid, studyUid, modality, seriesNumber, description})});
}

QString UtilitiesStore::MoveImage(const QString& instanceUid, const QString& seriesUid) {
  return runAll({db::Statement(
      QStringLiteral("UPDATE %1 SET SeriesUID_FKey = ? WHERE InstanceUID = ?").arg(dicomTable("ImageTable")),
      {seriesUid, instanceUid})});
}

}  // namespace tavren::client

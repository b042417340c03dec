#include "UtilitiesStore.h"

#include "client/core/ClientState.h"
#include "client/core/DbRoutines.h"
#include "client/core/IdentityFiles.h"
#include "platform/dicom/IdentityEdit.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <tuple>
#include <utility>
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
  if (!connection || !connection->ensureOpen()) return QStringLiteral("The database connection is not open.");
  db::Transaction t(*connection);
  if (!t.active()) return QStringLiteral("Cannot start a transaction.");
  for (const db::Statement& s : statements) {
    db::Cursor c = connection->exec(s);
    if (!c.ok()) return c.error();
  }
  return t.commit() ? QString() : QStringLiteral("The change could not be committed.");
}

// Holds the archive lock while an edit reads the rows its files take values from, so that no other
// edit or receipt changes them before its commit; false (with the reason) when it cannot be had.
// Without a connection (a lost one is opened again first, as statements do) nothing is held:
// the edit says so.
bool lockArchive(std::unique_ptr<db::ArchiveLock>& lock, QString& error) {
  db::Connection* connection = Client().DBConnection;
  if (!connection || !connection->ensureOpen()) return true;
  lock = std::make_unique<db::ArchiveLock>(*connection);
  error = lock->error();
  return lock->held();
}

// A patient row's attributes as its files carry them; nothing (with the reason) without one.
std::optional<dicom::FileValues> patientValues(const QString& patientId, bool withId, QString& error) {
  db::Cursor c = RunOnClient(db::Statement(QStringLiteral("SELECT Name_Last, Name_First, Name_Middle, Name_Title, "
                                                          "DateOfBirth, Sex FROM %1 WHERE PatientID = ?")
                                               .arg(dicomTable("PatientTable")),
                                           {patientId}));
  if (!c.ok() || !c.next()) {
    error = c.ok() ? QStringLiteral("Patient not Found") : c.error();
    return std::nullopt;
  }
  return dicom::PatientFileValues(withId ? patientId : QString(), c.text(QStringLiteral("Name_Last")),
                                  c.text(QStringLiteral("Name_First")), c.text(QStringLiteral("Name_Middle")),
                                  c.text(QStringLiteral("Name_Title")), c.date(QStringLiteral("DateOfBirth")),
                                  c.text(QStringLiteral("Sex")));
}

// The values of `tags` as the first file of `images` this workstation reads holds them.
std::optional<dicom::FileValues> valuesInFiles(const db::Statement& images, const std::vector<dicom::DicomTag>& tags) {
  db::Connection* connection = Client().DBConnection;
  if (!connection || !connection->ensureOpen()) return std::nullopt;
  return dicom::ValuesInFiles(*connection, images, WorkstationImageFile, tags);
}

// The attributes a file moving to this patient takes: as the files of its studies carry them
// (the row splits the name into fewer components than a file holds), else as its row has them.
std::optional<dicom::FileValues> movedPatientValues(const QString& patientId, QString& error) {
  auto values = patientValues(patientId, true, error);
  if (!values) return values;
  namespace tags = dicom::tags;
  if (const auto held = valuesInFiles(IdentityImagesWhere(QStringLiteral("ST.PatientID_FKey = ?"), {patientId}),
                                      {tags::PatientName, tags::PatientBirthDate, tags::PatientSex})) {
    values = dicom::FileValues{{tags::PatientID, patientId.trimmed()}};
    values->insert(values->end(), held->begin(), held->end());
  }
  return values;
}

// A key's refusal when it is empty or `table` does not hold it (`what` names it); empty when held.
QString keyProblem(const char* what, const char* table, const char* column, const QString& key) {
  if (key.trimmed().isEmpty()) return dicom::EmptyKeyProblem(QString::fromLatin1(what));
  const UtilitiesLookup held = lookUpKey(table, column, key);
  if (!held.ok) return held.error;
  return held.found ? QString() : dicom::UnknownKeyProblem(QString::fromLatin1(what), key, QString::fromLatin1(table));
}

// The first value of the row a statement selects; empty text without one.
std::optional<QString> firstValue(const db::Statement& s, QString& error) {
  const UtilitiesLookup found = lookUp(s);
  if (!found.ok) {
    error = found.error;
    return std::nullopt;
  }
  return found.found ? found.value.toString() : QString();
}

}  // namespace

QString UtilitiesStore::PatientProblem(const QString& patientId) {
  return keyProblem("Patient ID", "PatientTable", "PatientID", patientId);
}

QString UtilitiesStore::StudyProblem(const QString& studyUid) {
  return keyProblem("Study UID", "StudyTable", "StudyUID", studyUid);
}

QString UtilitiesStore::SeriesProblem(const QString& seriesUid) {
  return keyProblem("Series UID", "SeriesTable", "SeriesUID", seriesUid);
}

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

QString UtilitiesStore::ChangePatientId(const QString& oldId, const QString& newId, QString* note) {
  return WorkstationIdentityEdit(
      IdentityImagesWhere(QStringLiteral("ST.PatientID_FKey = ?"), {oldId}), {{dicom::tags::PatientID, newId.trimmed()}},
      {db::Statement(
           QStringLiteral("UPDATE %1 SET PatientID_FKey = ? WHERE PatientID_FKey = ?").arg(dicomTable("StudyTable")),
           {newId, oldId}),
       db::Statement(QStringLiteral("UPDATE %1 SET PatientID = ? WHERE PatientID = ?").arg(dicomTable("PatientTable")),
                     {newId, oldId})},
      note);
}

QString UtilitiesStore::RenamePatient(const QString& patientId, const QString& first, const QString& middle,
                                      const QString& last, QString* note) {
  QString error;
  std::unique_ptr<db::ArchiveLock> lock;
  if (!lockArchive(lock, error)) return error;
  db::Cursor c = RunOnClient(db::Statement(
      QStringLiteral("SELECT Name_Last, Name_First, Name_Middle, Sex FROM %1 WHERE PatientID = ?").arg(dicomTable("PatientTable")),
      {patientId}));
  if (!c.ok() || !c.next()) return c.ok() ? QStringLiteral("Patient not Found") : c.error();
  const dicom::PatientBoxes row{c.text(QStringLiteral("Name_Last")), c.text(QStringLiteral("Name_First")),
                                c.text(QStringLiteral("Name_Middle")), c.text(QStringLiteral("Sex"))};
  c = db::Cursor();
  if (const QString problem = dicom::PatientBoxesProblem({last, first, middle, row.sex}, row); !problem.isEmpty())
    return problem;
  // The name alone, and in each file only the parts whose box changed: the birth date, the sex
  // and the components the row holds no column for stay in the files as they are.
  const dicom::NamePartsChange name{row.last, row.first, row.middle, last, first, middle};
  return WorkstationIdentityEdit(
      IdentityImagesWhere(QStringLiteral("ST.PatientID_FKey = ?"), {patientId}), {},
      {db::Statement(QStringLiteral("UPDATE %1 SET Name_First = ?, Name_Middle = ?, Name_Last = ? WHERE PatientID = ?")
                         .arg(dicomTable("PatientTable")),
                     {first, middle, last, patientId})},
      note, &name);
}

QString UtilitiesStore::AddPatient(const QString& patientId, const QString& first, const QString& middle,
                                   const QString& last, const QVariant& birthDate, const QString& sex) {
  // The row's values go into the files of the studies given to the patient.
  if (const QString problem = dicom::PatientBoxesProblem({last, first, middle, sex}); !problem.isEmpty()) return problem;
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

QString UtilitiesStore::MoveStudy(const QString& studyUid, const QString& patientId, QString* note) {
  QString error;
  std::unique_ptr<db::ArchiveLock> lock;
  if (!lockArchive(lock, error)) return error;
  const auto current = firstValue(
      db::Statement(QStringLiteral("SELECT PatientID_FKey FROM %1 WHERE StudyUID = ?").arg(dicomTable("StudyTable")),
                    {studyUid}),
      error);
  if (!current) return error;
  // The study's files take the patient's attributes when it changes hands.
  dicom::FileValues values;
  if (*current != patientId) {
    const auto patient = movedPatientValues(patientId, error);
    if (!patient) return error;
    values = *patient;
  }
  return WorkstationIdentityEdit(
      IdentityImagesWhere(QStringLiteral("ST.StudyUID = ?"), {studyUid}), values,
      {db::Statement(
          QStringLiteral("UPDATE %1 SET PatientID_FKey = ? WHERE StudyUID = ?").arg(dicomTable("StudyTable")),
          {patientId, studyUid})},
      note);
}

QString UtilitiesStore::NameBlankStudy(const QString& studyUid, QString* note) {
  // The series filed under the blank UID come along, and their files take the new one.
  const QString blankStudies =
      QStringLiteral("SELECT StudyUID FROM %1 WHERE %2").arg(dicomTable("StudyTable"), kBlankStudyUid);
  return WorkstationIdentityEdit(
      db::Statement(QStringLiteral("SELECT I.Filename FROM %1 I INNER JOIN %2 SE ON I.SeriesUID_FKey = SE.SeriesUID "
                                   "WHERE SE.StudyUID_FKey IN (%3)")
                        .arg(dicomTable("ImageTable"), dicomTable("SeriesTable"), blankStudies)),
      {{dicom::tags::StudyInstanceUID, studyUid}},
      {db::Statement(QStringLiteral("UPDATE %1 SET StudyUID_FKey = ? WHERE StudyUID_FKey IN (%2)")
                         .arg(dicomTable("SeriesTable"), blankStudies),
                     {studyUid}),
       db::Statement(
           QStringLiteral("UPDATE %1 SET StudyUID = ? WHERE %2").arg(dicomTable("StudyTable"), kBlankStudyUid),
           {studyUid})},
      note);
}

QString UtilitiesStore::AddStudy(const QString& studyUid, const QString& patientId, const QVariant& date,
                                 const QVariant& time, const QString& accessionNumber) {
  // The row's values go into the files of the images moved into the study.
  if (const QString problem =
          dicom::ValueProblem(QStringLiteral("Accession Number"), dicom::tags::AccessionNumber, accessionNumber);
      !problem.isEmpty())
    return problem;
  return runAll({db::Statement(
      QStringLiteral(
          "INSERT INTO %1 (StudyUID, PatientID_FKey, StudyDate, StudyTime, AccessionNumber) VALUES (?, ?, ?, ?, ?)")
          .arg(dicomTable("StudyTable")),
      {studyUid, patientId, date, time, accessionNumber})});
}

QString UtilitiesStore::AddSeries(const QString& seriesUid, const QString& studyUid, const QString& modality,
                                  const QString& seriesNumber, const QString& description) {
  // The row's values go into the files of the images moved into the series.
  namespace tags = dicom::tags;
  for (const auto& [what, tag, value] : {std::tuple{"Modality", tags::Modality, &modality},
                                         std::tuple{"Series Number", tags::SeriesNumber, &seriesNumber},
                                         std::tuple{"Series Description", tags::SeriesDescription, &description}})
    if (const QString problem = dicom::ValueProblem(QLatin1String(what), tag, *value); !problem.isEmpty()) return problem;
  return runAll({db::Statement(
      QStringLiteral(
          "INSERT INTO %1 (SeriesUID, StudyUID_FKey, Modality, SeriesNumber, SeriesDescription) VALUES (?, ?, ?, ?, ?)")
          .arg(dicomTable("SeriesTable")),
      {seriesUid, studyUid, modality, seriesNumber, description})});
}

QString UtilitiesStore::MoveImage(const QString& instanceUid, const QString& seriesUid, QString* note) {
  // The file takes the series' UID, and the study's and patient's where they change with it.
  QString error;
  std::unique_ptr<db::ArchiveLock> lock;
  if (!lockArchive(lock, error)) return error;
  const QString seriesOf =
      QStringLiteral("SELECT SeriesUID_FKey FROM %1 WHERE InstanceUID = ?").arg(dicomTable("ImageTable"));
  const QString studyOf =
      QStringLiteral("SELECT StudyUID_FKey FROM %1 WHERE SeriesUID = ?").arg(dicomTable("SeriesTable"));
  const QString patientOf =
      QStringLiteral("SELECT PatientID_FKey FROM %1 WHERE StudyUID = ?").arg(dicomTable("StudyTable"));
  const auto fromSeries = firstValue(db::Statement(seriesOf, {instanceUid}), error);
  const auto fromStudy = fromSeries ? firstValue(db::Statement(studyOf, {*fromSeries}), error) : std::nullopt;
  const auto toStudy = fromStudy ? firstValue(db::Statement(studyOf, {seriesUid}), error) : std::nullopt;
  const auto fromPatient = toStudy ? firstValue(db::Statement(patientOf, {*fromStudy}), error) : std::nullopt;
  const auto toPatient = fromPatient ? firstValue(db::Statement(patientOf, {*toStudy}), error) : std::nullopt;
  if (!toPatient) return error;
  namespace tags = dicom::tags;
  dicom::FileValues values;
  if (*fromSeries != seriesUid) {
    values.push_back({tags::SeriesInstanceUID, seriesUid});
    // One series holds one modality: the series' own values as its files hold them, else as its
    // row has them (an empty column leaves the file's own value).
    if (const auto held = valuesInFiles(IdentityImagesWhere(QStringLiteral("SE.SeriesUID = ?"), {seriesUid}),
                                        {tags::Modality, tags::SeriesNumber, tags::SeriesDescription})) {
      values.insert(values.end(), held->begin(), held->end());
    } else {
      db::Cursor c = RunOnClient(db::Statement(
          QStringLiteral("SELECT Modality, SeriesNumber, SeriesDescription FROM %1 WHERE SeriesUID = ?")
              .arg(dicomTable("SeriesTable")),
          {seriesUid}));
      if (!c.ok()) return c.error();
      if (c.next())
        for (const auto& [tag, column] :
             {std::pair{tags::Modality, "Modality"}, std::pair{tags::SeriesNumber, "SeriesNumber"},
              std::pair{tags::SeriesDescription, "SeriesDescription"}})
          if (const QString v = c.text(QLatin1String(column)).trimmed(); !v.isEmpty()) values.push_back({tag, v});
    }
    // A file that changes study takes that study's own values as its files hold them (the row's
    // date and time are its first image's content date and time), else as its row has them.
    const auto studyHeld =
        *fromStudy == *toStudy
            ? std::nullopt
            : valuesInFiles(IdentityImagesWhere(QStringLiteral("ST.StudyUID = ?"), {*toStudy}),
                            {tags::StudyDate, tags::StudyTime, tags::AccessionNumber, tags::StudyID,
                             tags::StudyDescription});
    if (studyHeld) {
      values.push_back({tags::StudyInstanceUID, *toStudy});
      values.insert(values.end(), studyHeld->begin(), studyHeld->end());
    } else if (*fromStudy != *toStudy) {
      values.push_back({tags::StudyInstanceUID, *toStudy});
      db::Cursor c = RunOnClient(db::Statement(QStringLiteral("SELECT StudyDate, StudyTime, AccessionNumber, StudyID, "
                                                              "StudyDescription FROM %1 WHERE StudyUID = ?")
                                                   .arg(dicomTable("StudyTable")),
                                               {*toStudy}));
      if (!c.ok()) return c.error();
      if (c.next()) {
        const dicom::FileValues study = dicom::StudyFileValues(
            c.date(QStringLiteral("StudyDate")), c.time(QStringLiteral("StudyTime")),
            c.text(QStringLiteral("AccessionNumber")), c.text(QStringLiteral("StudyID")),
            c.text(QStringLiteral("StudyDescription")));
        values.insert(values.end(), study.begin(), study.end());
      }
    }
    if (*fromPatient != *toPatient && !toPatient->isEmpty()) {
      QString missing;
      // A study whose patient row is gone gives its UIDs alone.
      if (const auto patient = movedPatientValues(*toPatient, missing))
        values.insert(values.end(), patient->begin(), patient->end());
      else if (missing != QLatin1String("Patient not Found"))
        return missing;
    }
  }
  return WorkstationIdentityEdit(
      db::Statement(QStringLiteral("SELECT Filename FROM %1 WHERE InstanceUID = ?").arg(dicomTable("ImageTable")),
                    {instanceUid}),
      values,
      {db::Statement(
          QStringLiteral("UPDATE %1 SET SeriesUID_FKey = ? WHERE InstanceUID = ?").arg(dicomTable("ImageTable")),
          {seriesUid, instanceUid})},
      note);
}

}  // namespace tavren::client

#pragma once
// The archive rows that "Database Utilities" looks up and repairs, without the window: each
// button's lookups and changes on the DICOM tables over the shared connection, values always
// bound. A change runs in one transaction, so a failing statement leaves every row as it was.

#include <QString>
#include <QVariant>

namespace tavren::client {

// What a lookup found: whether the statement ran (else the database's reason), whether a row
// matched, and the first value of that row.
struct UtilitiesLookup {
  bool ok = false;
  QString error;
  bool found = false;
  QVariant value;
};

class UtilitiesStore {
 public:
  static UtilitiesLookup FindPatient(const QString& patientId);
  static UtilitiesLookup FindStudy(const QString& studyUid);
  static UtilitiesLookup FindSeries(const QString& seriesUid);
  static UtilitiesLookup FindImage(const QString& instanceUid);
  // A study UID of the patient's studies.
  static UtilitiesLookup FindStudyOfPatient(const QString& patientId);
  // Whether a study or a patient row already carries the ID.
  static UtilitiesLookup FindPatientIdInUse(const QString& patientId);
  // The number of studies whose StudyUID is NULL or blank.
  static UtilitiesLookup CountBlankStudyUids();

  // Why a row may not point at this patient, study or series (empty, or not held: it would drop out
  // of every query); empty when it may.
  static QString PatientProblem(const QString& patientId);
  static QString StudyProblem(const QString& studyUid);
  static QString SeriesProblem(const QString& seriesUid);

  // Changes: the error text, or empty on success. Those of a patient's, study's or series' identity
  // rewrite the stored image files with the values the rows take (read where this workstation
  // reads the archive's files), so that what a retrieve sends agrees with what a query answers;
  // a file the workstation cannot reach or rewrite refuses the change and nothing changes. The
  // copies the archive servers keep in their own folders are left recorded for them to rewrite;
  // `note` then says so. A value no attribute of the files can hold refuses the change (one that
  // only makes rows too: their values go into files later).
  // Only the patient row goes (the caller refuses a patient that still has studies).
  static QString DeletePatient(const QString& patientId);
  // Every study of the patient follows the patient row; the files take the new Patient ID.
  static QString ChangePatientId(const QString& oldId, const QString& newId, QString* note = nullptr);
  // Each file takes only the name components whose box changed.
  static QString RenamePatient(const QString& patientId, const QString& first, const QString& middle,
                               const QString& last, QString* note = nullptr);
  static QString AddPatient(const QString& patientId, const QString& first, const QString& middle, const QString& last,
                            const QVariant& birthDate, const QString& sex);
  // Images before their series, series before the study; result rows and files stay.
  static QString DeleteStudy(const QString& studyUid);
  static QString MoveStudy(const QString& studyUid, const QString& patientId, QString* note = nullptr);
  // Gives the study with a blank StudyUID the new one (the caller makes sure there is one only); its
  // series come along.
  static QString NameBlankStudy(const QString& studyUid, QString* note = nullptr);
  static QString AddStudy(const QString& studyUid, const QString& patientId, const QVariant& date, const QVariant& time,
                          const QString& accessionNumber);
  static QString AddSeries(const QString& seriesUid, const QString& studyUid, const QString& modality,
                           const QString& seriesNumber, const QString& description);
  // The row moves to the other series; the image's file stays where it is and takes the series',
  // study's and patient's values.
  static QString MoveImage(const QString& instanceUid, const QString& seriesUid, QString* note = nullptr);
};

}  // namespace tavren::client

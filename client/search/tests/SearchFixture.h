/*
 * Fills the patient, study, series, doctor and exam-result tables for tests of the search forms.
 * SetUp registers the forms once the base fixture is ready; a test then adds rows of its own with
 * addPatient and addStudy, or takes the fixed set of addStandardStudies. Patients go in before the
 * studies that name them.
 */
#pragma once
// A logged-in client on a fresh database with a few studies to search.

#include "client/core/tests/ClientTestSupport.h"
#include "client/search/frmSearchExamAdv.h"

#include <QDate>
#include <QTime>

namespace tavren::test {

class SearchFixture : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    // A return inside the base SetUp does not end this one, so readiness is asked again before the
    // forms are registered.
    if (!ready()) return;
    client::RegisterSearchForms();
  }

  QString table(const char* name, const char* database = "DICOM") const {
    return conn_->dialect().table(QString::fromLatin1(database), QString::fromLatin1(name));
  }

  // Birth date and sex are the same for every patient added here, so only the ID and the names
  // tell them apart.
  void addPatient(const QString& id, const QString& last, const QString& first, const QString& middle = {}) {
    exec(db::Statement("INSERT INTO " + table("PatientTable") +
                           " (PatientID, Name_Last, Name_First, Name_Middle, DateOfBirth, Sex) VALUES (?, ?, ?, ?, ?, ?)",
                       {id, last, first, middle, QDate(1970, 5, 6), QString("M")}));
  }

  // Filled by position in the calls below, so the order of the fields matters.
  struct Study {
    QString accession, studyId, description, institution, status;
    QStringList referring;  // last, first, middle, title
  };
  void addStudy(const QString& uid, const QString& patient, const char* date, const char* time, const QStringList& modalities,
                const Study& s = {}) {
    // A null string is stored as SQL NULL, while an empty but non-null one stays empty text.
    const auto value = [](const QString& v) { return v.isNull() ? QVariant() : QVariant(v); };
    // Only a list of exactly four parts is used; with any other length all four referring columns
    // become NULL.
    const QStringList ref = s.referring.size() == 4 ? s.referring : QStringList{QString(), QString(), QString(), QString()};
    exec(db::Statement(
        "INSERT INTO " + table("StudyTable") +
            " (StudyUID, PatientID_FKey, StudyDate, StudyTime, AccessionNumber, StudyID, StudyDescription, InstitutionName, "
            "ResultStatus, ReferringPhysician_Last, ReferringPhysician_First, ReferringPhysician_Middle, "
            "ReferringPhysician_Title) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {uid, patient, QDate::fromString(date, Qt::ISODate), QTime::fromString(time, Qt::ISODate), value(s.accession),
         value(s.studyId), value(s.description), value(s.institution), value(s.status), value(ref[0]), value(ref[1]),
         value(ref[2]), value(ref[3])}));
    // The series UID is the study's plus the modality, S3.CT and S3.SR for S3, so a modality may
    // appear only once in the list.
    for (const QString& m : modalities)
      exec(db::Statement("INSERT INTO " + table("SeriesTable") + " (SeriesUID, StudyUID_FKey, Modality) VALUES (?, ?, ?)",
                         {uid + "." + m, uid, m}));
  }

  // S1..S6, newest S5; see the query test for what each is there for.
  void addStandardStudies() {
    addPatient("P1", "SMITH", "JOHN", "Q");
    addPatient("P2", "O'NEIL", "MARY");
    addPatient("P3", "smits", "anna");
    // AB*C and ABXC differ only at the star: a search that reads it as a wildcard finds both, a
    // literal one only P4.
    addPatient("P4", "AB*C", "STAR");
    addPatient("P6", "ABXC", "PLAIN");
    // Dates do not follow the order of insertion: newest first gives S5, S3, S2, S1, S4, S6.
    addStudy("S1", "P1", "2024-03-10", "10:00:00", {"CR"}, {"A1", "11", "CHEST PA", {}, {}, {}});
    addStudy("S2", "P2", "2024-03-11", "09:05:00", {"DX"},
             {"A2", "12", "KNEE", "NORTH WING", "V  P ", {"WHO", "ANNA", "B", "DR"}});
    // The statuses given are five characters wide, with spaces that count; S1 and S6 have NULL
    // instead.
    addStudy("S3", "P3", "2024-03-12", "08:00:00", {"CT", "SR"}, {"A3", "13", "HEAD", {}, "R    ", {}});
    addStudy("S4", "P4", "2024-03-09", "08:00:00", {"MR"}, {"A4", "14", "SPINE", {}, "O   N", {}});
    addStudy("S5", "P1", "2024-03-13", "08:00:00", {"US"}, {"A5", "15", "ABDOMEN", {}, "V    ", {}});
    addStudy("S6", "P6", "2024-03-08", "08:00:00", {"MR"}, {"A6", "16", "HIP", {}, {}, {}});
    exec(db::Statement("INSERT INTO " + table("tbCoDoctor", "build_file") + " (DoctorID, LastName, FirstName) VALUES (?, ?, ?)",
                       {QString("DR1"), QString("HOUSE"), QString("GREG")}));
    // S2 alone gets a result row, and its radiologist_id matches the DoctorID inserted above.
    exec(db::Statement("INSERT INTO " + table("tblExamResult") + " (StudyUID, Modality, radiologist_id) VALUES (?, ?, ?)",
                       {QString("S2"), QString("DX"), QString("DR1")}));
  }
};

}  // namespace tavren::test

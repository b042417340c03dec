// The rows "Database Utilities" looks up and changes, run without the window on both backends.
#include "client/admin/UtilitiesStore.h"

#include "client/core/ClientState.h"
#include "client/core/tests/ClientTestSupport.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QTime>

#include <functional>

using namespace tavren;
using namespace tavren::client;

namespace {

// Calls the UtilitiesStore functions directly and reads the tables afterwards to see what they
// did. Lookups return a UtilitiesLookup, in which ok tells whether the query ran and found whether
// it met a row; changes return an empty string on success and a message on failure. The store
// works through the connection in Client().DBConnection, which one test clears and another loses
// by stopping the server. This fixture seeds one complete chain of patient, study, series and
// image, plus a patient without studies, and the tests build on those rows.
class UtilitiesRows : public test::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    if (!ready()) return;
    // Patient P1 with study 1.1, its series and image; patient P2 without studies.
    exec(db::Statement("INSERT INTO DICOM.PatientTable (PatientID, Name_Last) VALUES ('P1', 'ONE'), ('P2', 'TWO')"));
    exec(db::Statement("INSERT INTO DICOM.StudyTable (StudyUID, PatientID_FKey) VALUES ('1.1', 'P1')"));
    exec(db::Statement("INSERT INTO DICOM.SeriesTable (SeriesUID, StudyUID_FKey) VALUES ('1.1.1', '1.1')"));
    exec(db::Statement("INSERT INTO DICOM.ImageTable (InstanceUID, SeriesUID_FKey) VALUES ('1.1.1.1', '1.1.1')"));
  }
};

TEST_P(UtilitiesRows, LookupsFindTheirKeysOnly) {
  // A key that matches nothing is no error: found is false and value empty, but ok must still be
  // true. The keys 1.1 and 1.1.1 are tried at the wrong level too, to show that a lookup stays in
  // its own table.
  const struct {
    const char* what;
    std::function<UtilitiesLookup(const QString&)> lookUp;
    const char* key;
    bool found;
    const char* value;
  } cases[] = {
      {"patient", UtilitiesStore::FindPatient, "P1", true, "P1"},
      {"no patient", UtilitiesStore::FindPatient, "P1' OR '1'='1", false, ""},
      {"study", UtilitiesStore::FindStudy, "1.1", true, "1.1"},
      {"no study", UtilitiesStore::FindStudy, "9.9", false, ""},
      {"series", UtilitiesStore::FindSeries, "1.1.1", true, "1.1.1"},
      {"no series", UtilitiesStore::FindSeries, "1.1", false, ""},
      {"image", UtilitiesStore::FindImage, "1.1.1.1", true, "1.1.1.1"},
      {"no image", UtilitiesStore::FindImage, "1.1.1", false, ""},
      {"study of a patient", UtilitiesStore::FindStudyOfPatient, "P1", true, "1.1"},
      {"patient without studies", UtilitiesStore::FindStudyOfPatient, "P2", false, ""},
      {"ID on a study", UtilitiesStore::FindPatientIdInUse, "P1", true, "P1"},
      {"ID on a patient row only", UtilitiesStore::FindPatientIdInUse, "P2", true, "P2"},
      {"ID nowhere", UtilitiesStore::FindPatientIdInUse, "P9", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const UtilitiesLookup found = c.lookUp(QString::fromLatin1(c.key));
    EXPECT_TRUE(found.ok) << found.error.toStdString();
    EXPECT_EQ(found.found, c.found);
    EXPECT_EQ(found.value.toString(), QString::fromLatin1(c.value));
  }

  EXPECT_EQ(UtilitiesStore::CountBlankStudyUids().value.toInt(), 0);
  // An empty UID and one of a single space both count as blank, which raises the count from 0 to
  // 2.
  exec(db::Statement("INSERT INTO DICOM.StudyTable (StudyUID, PatientID_FKey) VALUES ('', 'P2'), (' ', 'P2')"));
  const UtilitiesLookup blanks = UtilitiesStore::CountBlankStudyUids();
  EXPECT_TRUE(blanks.ok && blanks.found);
  EXPECT_EQ(blanks.value.toInt(), 2);
}

TEST_P(UtilitiesRows, ChangesWriteTheirRowsAndNoOthers) {
  // The changes in this test build on one another, so their order matters. The last name holds
  // quotes and SQL words and must be stored as plain text.
  EXPECT_EQ(UtilitiesStore::AddPatient("P3", "ANN", "B", "x' OR 'a' LIKE 'a", QDate(2000, 2, 29), "F"), QString());
  // The seeded patients have no birth date, so this condition picks out the added one.
  EXPECT_EQ(rows("SELECT PatientID, Name_First, Name_Middle, Name_Last, Sex FROM DICOM.PatientTable "
                 "WHERE DateOfBirth IS NOT NULL"),
            QStringList{"P3|ANN|B|x' OR 'a' LIKE 'a|F"});
  EXPECT_EQ(UtilitiesStore::RenamePatient("P3", "", "", "O'NEIL"), QString());
  EXPECT_EQ(rows("SELECT Name_Last FROM DICOM.PatientTable ORDER BY PatientID"), QStringList({"ONE", "TWO", "O'NEIL"}));

  EXPECT_EQ(UtilitiesStore::AddStudy("2.1", "P3", QDate(2026, 3, 5), QTime(9, 30), "ACC1"), QString());
  EXPECT_EQ(UtilitiesStore::AddSeries("2.1.1", "2.1", "CT", "4", "HEAD"), QString());
  // Takes the seeded image from series 1.1.1 to the new 2.1.1. The deletion of study 2.1 further
  // down relies on this move.
  EXPECT_EQ(UtilitiesStore::MoveImage("1.1.1.1", "2.1.1"), QString());
  EXPECT_EQ(UtilitiesStore::MoveStudy("2.1", "P2"), QString());
  EXPECT_EQ(rows("SELECT StudyUID, PatientID_FKey, AccessionNumber FROM DICOM.StudyTable "
                 "WHERE StudyDate IS NOT NULL AND StudyTime IS NOT NULL"),
            QStringList{"2.1|P2|ACC1"});
  EXPECT_EQ(rows("SELECT SeriesUID, StudyUID_FKey, Modality, SeriesNumber, SeriesDescription FROM DICOM.SeriesTable "
                 "ORDER BY SeriesUID"),
            QStringList({"1.1.1|1.1|||", "2.1.1|2.1|CT|4|HEAD"}));
  EXPECT_EQ(rows("SELECT InstanceUID, SeriesUID_FKey FROM DICOM.ImageTable"), QStringList{"1.1.1.1|2.1.1"});

  // The patient's studies follow a new ID.
  EXPECT_EQ(UtilitiesStore::ChangePatientId("P1", "P5"), QString());
  EXPECT_EQ(rows("SELECT StudyUID, PatientID_FKey FROM DICOM.StudyTable ORDER BY StudyUID"),
            QStringList({"1.1|P5", "2.1|P2"}));
  EXPECT_EQ(rows("SELECT PatientID FROM DICOM.PatientTable ORDER BY PatientID"), QStringList({"P2", "P3", "P5"}));

  // Adds the one blank study that NameBlankStudy is to name. The owner P3 then identifies the row
  // under its new UID.
  exec(db::Statement("INSERT INTO DICOM.StudyTable (StudyUID, PatientID_FKey) VALUES (' ', 'P3')"));
  EXPECT_EQ(UtilitiesStore::NameBlankStudy("3.1"), QString());
  EXPECT_EQ(rows("SELECT PatientID_FKey FROM DICOM.StudyTable WHERE StudyUID = '3.1'"), QStringList{"P3"});

  // A study goes with its series and their images; a patient goes alone.
  EXPECT_EQ(UtilitiesStore::DeleteStudy("2.1"), QString());
  EXPECT_EQ(rows("SELECT StudyUID FROM DICOM.StudyTable ORDER BY StudyUID"), QStringList({"1.1", "3.1"}));
  EXPECT_EQ(rows("SELECT SeriesUID FROM DICOM.SeriesTable"), QStringList{"1.1.1"});
  // The image had been moved into series 2.1.1, so it went with study 2.1, while series 1.1.1
  // remains without images.
  EXPECT_TRUE(rows("SELECT InstanceUID FROM DICOM.ImageTable").isEmpty());
  EXPECT_EQ(UtilitiesStore::DeletePatient("P5"), QString());
  EXPECT_EQ(rows("SELECT PatientID FROM DICOM.PatientTable ORDER BY PatientID"), QStringList({"P2", "P3"}));
  // Study 1.1 still names P5 although that patient row is gone.
  EXPECT_EQ(rows("SELECT PatientID_FKey FROM DICOM.StudyTable WHERE StudyUID = '1.1'"), QStringList{"P5"});
}

TEST_P(UtilitiesRows, WithoutAConnectionNothingRuns) {
  // Clears only the client's pointer. The fixture's conn_ keeps the connection, which is why it
  // can be put back below.
  Client().DBConnection = nullptr;
  const UtilitiesLookup lookup = UtilitiesStore::FindPatient("P1");
  EXPECT_FALSE(lookup.ok);
  EXPECT_FALSE(lookup.error.isEmpty());
  EXPECT_EQ(UtilitiesStore::DeletePatient("P1"), "The database connection is not open.");
  Client().DBConnection = conn_.get();
  // P1 is still there, so the refused delete changed nothing.
  EXPECT_EQ(rows("SELECT PatientID FROM DICOM.PatientTable ORDER BY PatientID"), QStringList({"P1", "P2"}));
}

INSTANTIATE_TEST_SUITE_P(Db, UtilitiesRows, test::allBackends(), test::backendName);

// A database restarted under the workstation: an identity edit while it is down fails saying so,
// and the first one once it is back runs.
class UtilitiesRestart : public UtilitiesRows {
 protected:
  // Set in the constructor because that runs before SetUp. This test stops its server, so it asks
  // for a cluster of its own.
  UtilitiesRestart() { ownCluster_ = true; }
};

TEST_P(UtilitiesRestart, AnIdentityEditRunsOnceTheDatabaseIsBack) {
  if (HasFatalFailure() || !ready()) return;
  ASSERT_TRUE(cluster_->stop());
  // Only a non-empty message is required, since its wording depends on how the connection failed.
  EXPECT_NE(UtilitiesStore::ChangePatientId("P1", "P5"), QString());
  ASSERT_TRUE(cluster_->start()) << cluster_->reason();
  // The same call is repeated without the test reopening anything, so recovering the connection is
  // left to the code under test.
  EXPECT_EQ(UtilitiesStore::ChangePatientId("P1", "P5"), QString());
  EXPECT_EQ(rows("SELECT PatientID_FKey FROM DICOM.StudyTable WHERE StudyUID = '1.1'"), QStringList{"P5"});
}

// SQLite runs inside the process and has no server to stop, so PostgreSQL is the backend used
// here.
INSTANTIATE_TEST_SUITE_P(Db, UtilitiesRestart, ::testing::Values(db::Backend::PostgreSQL), test::backendName);

}  // namespace

// Answering C-FIND end to end: the server runs headless on SQLite and on PostgreSQL with a
// seeded archive, and findscu asks at every level.
#include "QueryTestSupport.h"
#include "platform/db/testing/TestDatabases.h"
#include "server/query/QueryFields.h"
#include "server/query/RemoteAETs.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace tavren;
using namespace tavren::server;
using test::sorted;
using V = std::vector<std::string>;

namespace {

// Each test gets its own headless server on a free port, a database filled by seed(), and findscu
// run as a separate program, so a query travels the whole network path before its answers are
// compared. The helpers write rows through the server's own main connection. The class is
// parameterised by database backend, so every TEST_P below must hold on all of them.
class QueryTest : public test::BackendTest {
 protected:
  void SetUp() override {
    // The base goes first because ready() and settings_ are used right after it. When ready() is
    // false, core stays null and nothing is seeded.
    BackendTest::SetUp();
    if (!ready()) return;
    if (!test::haveTool(QStringLiteral("findscu"))) TAVREN_MISSING_TOOL() << "findscu is not installed";
    core = test::startServer(port, settings_);
    // A server that could not bind its port would make every later query fail with a misleading
    // message. The assertion stops here instead and prints the server's log.
    ASSERT_TRUE(core->isListening()) << core->log().logText().toStdString();
    seed();
  }
  // Resetting an empty pointer does nothing, so this also holds when SetUp returned before the
  // server was started.
  void TearDown() override { core.reset(); }

  // Dereferences core, so it can be called only once SetUp has started the server.
  db::Connection& db() { return *core->database().MainConnection(); }
  // Values go in as bound parameters, which is how a name such as O'NEIL gets in without escaping.
  // ASSERT_TRUE returns from this helper only: a failed insert marks the test as failed, but the
  // caller carries on with its next row.
  void exec(const QString& sql, const QVariantList& values) {
    db::Cursor c = db().exec(db::Statement(sql, values));
    ASSERT_TRUE(c.ok()) << c.error().toStdString();
  }
  void patient(const char* id, const char* last, const char* first, QDate birth, const char* sex) {
    exec("INSERT INTO PatientTable (PatientID, Name_Last, Name_First, DateOfBirth, Sex) VALUES (?, ?, ?, ?, ?)",
         {id, last, first, birth, sex});
  }
  // The modalities argument holds several values with a backslash between them, as DICOM does:
  // "MR\\CT" in the source is MR\CT in the column. The referring physician is left unset, and the
  // "star on empty values" case and the empty-name check depend on that.
  void study(const char* uid, const char* patient, QDate date, QTime time, const char* institution,
             const char* modalities) {
    // The accession number is made from the UID, so study 1.3 gets A1.3. The accession number case
    // at the series level asks for exactly that value.
    exec("INSERT INTO StudyTable (StudyUID, PatientID_FKey, StudyDate, StudyTime, AccessionNumber, InstitutionName, "
         "ModalitiesinStudy) VALUES (?, ?, ?, ?, ?, ?, ?)",
         {uid, patient, date, time, QStringLiteral("A") + uid, institution, modalities});
  }
  // The series number is passed as text, so a plain text sort would put "10" before "9".
  void series(const char* uid, const char* study, const char* modality, const char* number) {
    exec("INSERT INTO SeriesTable (SeriesUID, StudyUID_FKey, Modality, SeriesNumber) VALUES (?, ?, ?, ?)",
         {uid, study, modality, number});
  }
  // Every image row gets the same Filename. No test here compares it, so it need not name a file
  // that exists.
  void image(const char* uid, const char* series, const char* number) {
    exec("INSERT INTO ImageTable (InstanceUID, SeriesUID_FKey, InstanceNumber, Filename) VALUES (?, ?, ?, ?)",
         {uid, series, number, QStringLiteral("D:\\IMAGES\\none.dcm")});
  }

  // The expected lists of the tests are worked out from these rows: three patients, four studies,
  // six series and six images. P1 owns studies 1.1 and 1.2, P2 owns 1.3 and P3 owns 1.4. A row
  // added or changed here shifts the answers and counts of many cases at once.
  void seed() {
    // FINDSCU is the calling title find() uses by default. Without this row the queries would be
    // refused as coming from an unknown peer, as the STRANGER query further down shows.
    test::addRemoteAet(db(), QStringLiteral("FINDSCU"), 11112);
    patient("P1", "DOE", "JOHN", QDate(1970, 1, 1), "M");
    patient("P2", "O'NEIL", "MARY", QDate(1980, 5, 2), "F");
    patient("P3", "SMITH", "ANN", QDate(1990, 7, 3), "F");
    study("1.1", "P1", QDate(2022, 3, 7), QTime(10, 15), "General Hospital", "CT");
    study("1.2", "P1", QDate(2021, 6, 1), QTime(14, 0), "City Clinic", "MR\\CT");
    study("1.3", "P2", QDate(2023, 1, 10), QTime(8, 0), "City Clinic", "US");
    study("1.4", "P3", QDate(2022, 12, 31), QTime(11, 0), "General Hospital", "CR");
    series("1.1.1", "1.1", "CT", "1");
    series("1.1.2", "1.1", "CT", "2");
    // Series number 10 is inserted before number 9. Both insertion order and a text sort would
    // answer 1.2.2 first, so the "series in numeric order" case can tell them from a numeric sort.
    // Series 1.2.2 also has no images, so no image query returns a row for it.
    series("1.2.2", "1.2", "CT", "10");
    series("1.2.1", "1.2", "MR", "9");
    series("1.3.1", "1.3", "US", "1");
    series("1.4.1", "1.4", "CR", "1");
    // Instance 2 goes in before instance 1, so the ordered "images" case fails if the answers
    // merely follow insertion order.
    image("1.1.1.2", "1.1.1", "2");
    image("1.1.1.1", "1.1.1", "1");
    image("1.1.2.1", "1.1.2", "1");
    image("1.2.1.1", "1.2.1", "1");
    image("1.3.1.1", "1.3.1", "1");
    image("1.4.1.1", "1.4.1", "1");
  }

  // Runs findscu against this test's server. The model is findscu's own option: -S for the study
  // root and -P for the patient root. A key with "=" is matched on, and one without it is only
  // asked to be returned. The last argument lets a test call under another title.
  test::FindResult find(const QString& model, const QStringList& keys, const QString& ae = QStringLiteral("FINDSCU")) {
    return test::findscu(port, folders_.root(), model, keys, ae);
  }

  // Chosen while the fixture is being constructed, so the number is known before SetUp starts the
  // server with it.
  int port = test::freePort();
  std::unique_ptr<ServerCore> core;
};

// Covers the Fields table from three sides: its standard content, the survival of a site's edit,
// and the command that restores the rows.
TEST_P(QueryTest, TheStandardFieldsRowsAreSeeded) {
  db::Cursor c = db().exec(db::Statement("SELECT COUNT(*), MIN(FieldID), MAX(FieldID) FROM Fields"));
  ASSERT_TRUE(c.next());
  // The count and the highest ID are checked separately because the numbering has gaps: 31 rows,
  // yet IDs that reach 34.
  EXPECT_EQ(c.value(0).toInt(), 31);
  EXPECT_EQ(c.value(2).toInt(), 34);
  db::Cursor m = db().exec(db::Statement("SELECT FieldMatch, FieldName FROM Fields WHERE FieldID = 29"));
  ASSERT_TRUE(m.next());
  // The trailing space is part of the stored text here and in the field name below. The comparison
  // is exact, so trimming either one would fail the test.
  EXPECT_EQ(m.text(QStringLiteral("FieldMatch")), "select * from SeriesTable where StudyUID_fkey=StudyUID AND Modality= ");
  EXPECT_EQ(m.text(QStringLiteral("FieldName")), "ModalitiesInStudy ");
  // A site's own change survives a restart; the command puts the standard rows back.
  exec("DELETE FROM Fields WHERE FieldID = ?", {33});
  // EnsureFields is called on a table that has rows but lacks number 33. It must leave the table
  // at 30 rows, since filling the gap would undo the site's change.
  QueryFields::EnsureFields(core->database(), core->log());
  c = db().exec(db::Statement("SELECT COUNT(*) FROM Fields"));
  ASSERT_TRUE(c.next());
  EXPECT_EQ(c.value(0).toInt(), 30);
  // The command, unlike EnsureFields, brings the deleted row back, so the count returns from 30 to
  // 31. Its return value must also report success.
  EXPECT_TRUE(QueryFields::cmdUpdateFields_Click(core->database(), core->log()));
  c = db().exec(db::Statement("SELECT COUNT(*) FROM Fields"));
  ASSERT_TRUE(c.next());
  EXPECT_EQ(c.value(0).toInt(), 31);
}

TEST_P(QueryTest, MatchesAtEveryLevel) {
  // Each row is one findscu run. The "time range" row mixes precisions: 0900-120000 takes in 10:15
  // and 11:00 but neither 08:00 nor 14:00, hence 1.1 and 1.4. In the "injection" row the quotes
  // must stay part of the name looked for, so nothing matches. "Star on empty values" must return
  // all four studies although none has a referring physician.
  const struct {
    const char* name;
    QString model;
    QStringList keys;
    // The pair is the DICOM tag read from each answer: 0020,000D for the study UID, 0020,000E for
    // the series UID, 0008,0018 for the instance UID and 0010,0020 for the patient ID. It has to
    // be among the keys asked for, or no value can be relied on.
    uint16_t group, element;  // the answered key that is compared
    // List these in ascending order when the case is not marked ordered, because the answers are
    // sorted before they are compared.
    V expected;
    // Set only where the order of the answers is itself under test. Elsewhere the answers may
    // arrive in any order.
    bool ordered = false;
  } cases[] = {
      {"name prefix", "-S", {"QueryRetrieveLevel=STUDY", "PatientName=DOE*", "StudyInstanceUID"}, 0x20, 0x0D, {"1.1", "1.2"}},
      {"one-character wildcard", "-S", {"QueryRetrieveLevel=STUDY", "PatientName=D?E^JOHN", "StudyInstanceUID"}, 0x20, 0x0D, {"1.1", "1.2"}},
      {"name in lower case", "-S", {"QueryRetrieveLevel=STUDY", "PatientName=smith", "StudyInstanceUID"}, 0x20, 0x0D, {"1.4"}},
      {"name with a quote", "-S", {"QueryRetrieveLevel=STUDY", "PatientName=O'NEIL^MARY", "StudyInstanceUID"}, 0x20, 0x0D, {"1.3"}},
      {"injection", "-S", {"QueryRetrieveLevel=STUDY", "PatientName=x' OR '1'='1", "StudyInstanceUID"}, 0x20, 0x0D, {}},
      {"percent is no wildcard", "-S", {"QueryRetrieveLevel=STUDY", "PatientName=%", "StudyInstanceUID"}, 0x20, 0x0D, {}},
      {"date range", "-S", {"QueryRetrieveLevel=STUDY", "StudyDate=20220101-20221231", "StudyInstanceUID"}, 0x20, 0x0D, {"1.1", "1.4"}},
      {"open high end", "-S", {"QueryRetrieveLevel=STUDY", "StudyDate=20220101-", "StudyInstanceUID"}, 0x20, 0x0D, {"1.1", "1.3", "1.4"}},
      {"open low end", "-S", {"QueryRetrieveLevel=STUDY", "StudyDate=-20211231", "StudyInstanceUID"}, 0x20, 0x0D, {"1.2"}},
      {"single date", "-S", {"QueryRetrieveLevel=STUDY", "StudyDate=20221231", "StudyInstanceUID"}, 0x20, 0x0D, {"1.4"}},
      {"time range", "-S", {"QueryRetrieveLevel=STUDY", "StudyTime=0900-120000", "StudyInstanceUID"}, 0x20, 0x0D, {"1.1", "1.4"}},
      {"modalities in study", "-S", {"QueryRetrieveLevel=STUDY", "ModalitiesInStudy=MR\\US", "StudyInstanceUID"}, 0x20, 0x0D, {"1.2", "1.3"}},
      {"exact UID", "-S", {"QueryRetrieveLevel=STUDY", "StudyInstanceUID=1.3"}, 0x20, 0x0D, {"1.3"}},
      {"patient level", "-P", {"QueryRetrieveLevel=PATIENT", "PatientName=S*", "PatientID"}, 0x10, 0x20, {"P3"}},
      {"birth date", "-P", {"QueryRetrieveLevel=PATIENT", "PatientBirthDate=19750101-", "PatientID"}, 0x10, 0x20, {"P2", "P3"}},
      {"patient root study level", "-P", {"QueryRetrieveLevel=STUDY", "PatientID=P1", "StudyInstanceUID"}, 0x20, 0x0D, {"1.1", "1.2"}},
      {"series in numeric order", "-S", {"QueryRetrieveLevel=SERIES", "StudyInstanceUID=1.2", "Modality=CT\\MR", "SeriesInstanceUID"}, 0x20, 0x0E, {"1.2.1", "1.2.2"}, true},
      {"images", "-S", {"QueryRetrieveLevel=IMAGE", "SeriesInstanceUID=1.1.1", "SOPInstanceUID"}, 0x08, 0x18, {"1.1.1.1", "1.1.1.2"}, true},
      {"images of a patient", "-S", {"QueryRetrieveLevel=IMAGE", "PatientID=P2", "SOPInstanceUID"}, 0x08, 0x18, {"1.3.1.1"}},
      {"images of a study", "-P", {"QueryRetrieveLevel=IMAGE", "StudyInstanceUID=1.1", "SOPInstanceUID"}, 0x08, 0x18, {"1.1.1.1", "1.1.1.2", "1.1.2.1"}},
      {"series of a patient", "-P", {"QueryRetrieveLevel=SERIES", "PatientID=P1", "SeriesInstanceUID"}, 0x20, 0x0E, {"1.1.1", "1.1.2", "1.2.1", "1.2.2"}},
      {"prefix in lower case", "-S", {"QueryRetrieveLevel=STUDY", "PatientName=doe*", "StudyInstanceUID"}, 0x20, 0x0D, {"1.1", "1.2"}},
      {"prefix with a one-character wildcard", "-S", {"QueryRetrieveLevel=STUDY", "PatientName=O'N?IL*", "StudyInstanceUID"}, 0x20, 0x0D, {"1.3"}},
      {"prefix across the parts", "-S", {"QueryRetrieveLevel=STUDY", "PatientName=DOE*N", "StudyInstanceUID"}, 0x20, 0x0D, {"1.1", "1.2"}},
      {"prefix with a study UID", "-S", {"QueryRetrieveLevel=STUDY", "PatientName=DOE*", "StudyInstanceUID=1.2"}, 0x20, 0x0D, {"1.2"}},
      {"wildcard at the start", "-S", {"QueryRetrieveLevel=STUDY", "PatientName=*ARY", "StudyInstanceUID"}, 0x20, 0x0D, {"1.3"}},
      {"wildcard in the given name", "-S", {"QueryRetrieveLevel=STUDY", "PatientName=*oh*", "StudyInstanceUID"}, 0x20, 0x0D, {"1.1", "1.2"}},
      {"star alone", "-S", {"QueryRetrieveLevel=STUDY", "PatientName=*", "StudyInstanceUID"}, 0x20, 0x0D, {"1.1", "1.2", "1.3", "1.4"}},
      {"star on empty values", "-S", {"QueryRetrieveLevel=STUDY", "ReferringPhysicianName=*", "StudyInstanceUID"}, 0x20, 0x0D, {"1.1", "1.2", "1.3", "1.4"}},
      {"name parts in lower case", "-S", {"QueryRetrieveLevel=STUDY", "PatientName=doe^john", "StudyInstanceUID"}, 0x20, 0x0D, {"1.1", "1.2"}},
      {"last name prefix with a given name", "-S", {"QueryRetrieveLevel=STUDY", "PatientName=o'n*^mary", "StudyInstanceUID"}, 0x20, 0x0D, {"1.3"}},
      {"patient ID in lower case", "-S", {"QueryRetrieveLevel=STUDY", "PatientID=p1", "StudyInstanceUID"}, 0x20, 0x0D, {"1.1", "1.2"}},
      {"patient ID prefix", "-P", {"QueryRetrieveLevel=STUDY", "PatientID=p*", "StudyInstanceUID"}, 0x20, 0x0D, {"1.1", "1.2", "1.3", "1.4"}},
      {"patient ID of a series' study", "-S", {"QueryRetrieveLevel=SERIES", "PatientID=p3", "SeriesInstanceUID"}, 0x20, 0x0E, {"1.4.1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = find(c.model, c.keys);
    // A query that matches nothing still has to end normally, so the exit code is 0 for the cases
    // with an empty expected list too. That separates "no match" from a failed run, which would
    // also yield no values.
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output.toStdString();
    const V got = test::values(r.responses, c.group, c.element);
    EXPECT_EQ(c.ordered ? got : sorted(got), c.expected) << r.run.output.toStdString();
  }
}

// A key that a level above matches filters wherever it is asked: patient keys at the study,
// series and image levels, study keys at the series and image levels, series keys at the image
// level, alone and together.
TEST_P(QueryTest, KeysOfTheLevelsAboveFilterAtEveryLevel) {
  // In the case with keys of three levels, the birth date leaves P1, the study date leaves study
  // 1.1, and modality CT keeps both of its series, which gives three images. In the last case each
  // key matches images when used alone, but the women's studies are US and CR. Joining the keys
  // with OR, or dropping one of them, would therefore return rows where none are expected.
  const struct {
    const char* name;
    QString model;
    QStringList keys;
    uint16_t group, element;  // the answered key that is compared
    // Ascending order is required in every row here, since this test always sorts what it
    // received.
    V expected;
  } cases[] = {
      {"birth date, study root",
       "-S",
       {"QueryRetrieveLevel=STUDY", "PatientBirthDate=19700101", "StudyInstanceUID"},
       0x20,
       0x0D,
       {"1.1", "1.2"}},
      {"birth date range, study root",
       "-S",
       {"QueryRetrieveLevel=STUDY", "PatientBirthDate=19750101-", "StudyInstanceUID"},
       0x20,
       0x0D,
       {"1.3", "1.4"}},
      {"birth date, patient root",
       "-P",
       {"QueryRetrieveLevel=STUDY", "PatientBirthDate=19800502", "StudyInstanceUID"},
       0x20,
       0x0D,
       {"1.3"}},
      {"sex, study root",
       "-S",
       {"QueryRetrieveLevel=STUDY", "PatientSex=F", "StudyInstanceUID"},
       0x20,
       0x0D,
       {"1.3", "1.4"}},
      {"sex, patient root",
       "-P",
       {"QueryRetrieveLevel=STUDY", "PatientSex=M", "StudyInstanceUID"},
       0x20,
       0x0D,
       {"1.1", "1.2"}},
      {"name, patient root",
       "-P",
       {"QueryRetrieveLevel=STUDY", "PatientName=SMITH", "StudyInstanceUID"},
       0x20,
       0x0D,
       {"1.4"}},
      {"birth date at the series level",
       "-S",
       {"QueryRetrieveLevel=SERIES", "PatientBirthDate=19700101", "SeriesInstanceUID"},
       0x20,
       0x0E,
       {"1.1.1", "1.1.2", "1.2.1", "1.2.2"}},
      {"name prefix at the series level",
       "-S",
       {"QueryRetrieveLevel=SERIES", "PatientName=O'N*", "SeriesInstanceUID"},
       0x20,
       0x0E,
       {"1.3.1"}},
      {"study date at the series level",
       "-S",
       {"QueryRetrieveLevel=SERIES", "StudyDate=20221231", "SeriesInstanceUID"},
       0x20,
       0x0E,
       {"1.4.1"}},
      {"accession number at the series level",
       "-S",
       {"QueryRetrieveLevel=SERIES", "AccessionNumber=A1.3", "SeriesInstanceUID"},
       0x20,
       0x0E,
       {"1.3.1"}},
      {"modality at the image level",
       "-S",
       {"QueryRetrieveLevel=IMAGE", "Modality=MR", "SOPInstanceUID"},
       0x08,
       0x18,
       {"1.2.1.1"}},
      {"series number at the image level",
       "-S",
       {"QueryRetrieveLevel=IMAGE", "SeriesNumber=2", "SOPInstanceUID"},
       0x08,
       0x18,
       {"1.1.2.1"}},
      {"sex at the image level",
       "-S",
       {"QueryRetrieveLevel=IMAGE", "PatientSex=F", "SOPInstanceUID"},
       0x08,
       0x18,
       {"1.3.1.1", "1.4.1.1"}},
      {"keys of three levels at the image level",
       "-S",
       {"QueryRetrieveLevel=IMAGE", "PatientBirthDate=-19751231", "StudyDate=20220307", "Modality=CT",
        "SOPInstanceUID"},
       0x08,
       0x18,
       {"1.1.1.1", "1.1.1.2", "1.1.2.1"}},
      {"keys that exclude each other",
       "-S",
       {"QueryRetrieveLevel=IMAGE", "PatientSex=F", "Modality=CT", "SOPInstanceUID"},
       0x08,
       0x18,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = find(c.model, c.keys);
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output.toStdString();
    // Comparing the whole list, not just looking for the wanted UIDs, is what shows that the key
    // filtered: a key ignored at this level would bring back extra rows.
    EXPECT_EQ(sorted(test::values(r.responses, c.group, c.element)), c.expected) << r.run.output.toStdString();
  }
}

TEST_P(QueryTest, ResponsesCarryTheStoredValuesAndCounts) {
  // Study 1.1 is asked for by its UID, with the other keys sent empty, so the answer has to take
  // each value from the archive.
  auto r = find("-S", {"QueryRetrieveLevel=STUDY", "StudyInstanceUID=1.1", "PatientName", "PatientID", "StudyDate",
                       "StudyTime", "AccessionNumber", "InstitutionName", "ModalitiesInStudy",
                       "NumberOfStudyRelatedSeries", "NumberOfStudyRelatedInstances", "ReferringPhysicianName"});
  // A fatal check, because the next line indexes the first response and would read past the end of
  // an empty list.
  ASSERT_EQ(r.responses.size(), 1u) << r.run.output.toStdString();
  // This reference points into r, which is assigned again further down. Do not use s after that
  // assignment.
  const auto& s = r.responses[0];
  // Names without their empty trailing components; an empty name empty, not carets.
  EXPECT_EQ(s.getString(0x10, 0x10), "DOE^JOHN");
  // Presence and value are checked separately: the element must be in the answer, and with nothing
  // in it, since the seeded study has no referring physician.
  EXPECT_TRUE(s.exists(0x08, 0x90));
  EXPECT_EQ(s.getString(0x08, 0x90), "");
  EXPECT_EQ(s.getString(0x10, 0x20), "P1");
  EXPECT_EQ(s.getString(0x08, 0x20), "20220307");
  // The stored 10:15 has to come back as six digits with the seconds filled in, so 101500 and not
  // 1015.
  EXPECT_EQ(s.getString(0x08, 0x30), "101500");
  EXPECT_EQ(s.getString(0x08, 0x50), "A1.1");
  EXPECT_EQ(s.getString(0x08, 0x80), "General Hospital");
  EXPECT_EQ(s.getString(0x08, 0x61), "CT");
  // Modality (0008,0060) was not among the requested keys; only ModalitiesInStudy, checked one
  // line up, was.
  EXPECT_EQ(s.getString(0x08, 0x60), "CT");
  // Study 1.1 holds series 1.1.1 and 1.1.2, which makes 2. The first has two images and the second
  // one, which makes the 3 below.
  EXPECT_EQ(s.getString(0x20, 0x1206), "2");
  EXPECT_EQ(s.getString(0x20, 0x1208), "3");

  // Institution Name and Modality come with every study-root study answer, asked or not.
  r = find("-S", {"QueryRetrieveLevel=STUDY", "StudyInstanceUID=1.3"});
  ASSERT_EQ(r.responses.size(), 1u);
  EXPECT_EQ(r.responses[0].getString(0x08, 0x80), "City Clinic");

  r = find("-P", {"QueryRetrieveLevel=PATIENT", "PatientID=P2", "PatientName", "NumberOfPatientRelatedStudies",
                  "NumberOfPatientRelatedInstances"});
  ASSERT_EQ(r.responses.size(), 1u);
  EXPECT_EQ(r.responses[0].getString(0x10, 0x10), "O'NEIL^MARY");
  EXPECT_EQ(r.responses[0].getString(0x20, 0x1200), "1");
  EXPECT_EQ(r.responses[0].getString(0x20, 0x1204), "1");
}

// Below the study level an answer names the study and series it belongs to, and a requested key
// the archive does not hold comes back empty.
TEST_P(QueryTest, AnswersCarryTheUniqueKeysAboveAndEveryRequestedKey) {
  // Only the series UID is given and the study UID is not asked for at all, yet the answer must
  // name both.
  auto r = find("-S", {"QueryRetrieveLevel=IMAGE", "SeriesInstanceUID=1.1.2", "SOPInstanceUID", "SOPClassUID"});
  ASSERT_EQ(r.responses.size(), 1u) << r.run.output.toStdString();
  EXPECT_EQ(r.responses[0].getString(0x20, 0x0D), "1.1");
  EXPECT_EQ(r.responses[0].getString(0x20, 0x0E), "1.1.2");
  EXPECT_EQ(r.responses[0].getString(0x08, 0x18), "1.1.2.1");
  // Only presence is checked, because the seeded image rows set no SOP class.
  EXPECT_TRUE(r.responses[0].exists(0x08, 0x16));
  EXPECT_EQ(r.responses[0].getString(0x08, 0x52), "IMAGE");

  // The same rule from the patient root, where the patient ID is expected as well.
  // BodyPartExamined is the key with no seeded value.
  r = find("-P", {"QueryRetrieveLevel=SERIES", "PatientID=P2", "StudyInstanceUID=1.3", "SeriesInstanceUID",
                  "BodyPartExamined"});
  ASSERT_EQ(r.responses.size(), 1u) << r.run.output.toStdString();
  EXPECT_EQ(r.responses[0].getString(0x10, 0x20), "P2");
  EXPECT_EQ(r.responses[0].getString(0x20, 0x0D), "1.3");
  EXPECT_EQ(r.responses[0].getString(0x20, 0x0E), "1.3.1");
  EXPECT_TRUE(r.responses[0].exists(0x18, 0x15));
}

// Empty return keys sent as UN, OB or OW hold no value to misread: the identifier is answered, each
// of them with what the archive holds for it, as it would be sent plainly.
TEST_P(QueryTest, EmptyReturnKeysSentAsUNOrOBAreAnswered) {
  const QString file = QString::fromStdString((folders_.root() / "binary-keys.dcm").string());
  // The identifier is built with pydicom because keys typed on findscu's command line take their
  // VR from its dictionary. The file has to be Explicit VR, as an implicit one would not carry UN,
  // OB or OW at all. Python sees the file path as sys.argv[1]; the script text given after -c is
  // not counted.
  const auto made = test::runTool(
      QStringLiteral(TAVREN_TEST_PYTHON),
      {QStringLiteral("-c"), QStringLiteral("import sys\n"
                                            "import pydicom.config\n"
                                            "pydicom.config.replace_un_with_known_vr = False  # keep UN as UN\n"
                                            "from pydicom.dataset import Dataset, FileMetaDataset\n"
                                            "from pydicom.uid import ExplicitVRLittleEndian\n"
                                            "d = Dataset()\n"
                                            "d.QueryRetrieveLevel = 'STUDY'\n"
                                            "d.StudyInstanceUID = '1.1'\n"
                                            "d.add_new(0x00100030, 'UN', b'')\n"
                                            "d.add_new(0x00080020, 'OB', b'')\n"
                                            "d.add_new(0x00080050, 'OW', b'')\n"
                                            "m = FileMetaDataset()\n"
                                            "m.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.2.2.1'\n"
                                            "m.MediaStorageSOPInstanceUID = '1.2.3.4'\n"
                                            "m.TransferSyntaxUID = ExplicitVRLittleEndian\n"
                                            "d.file_meta = m\n"
                                            "d.is_little_endian = True\n"
                                            "d.is_implicit_VR = False\n"
                                            "d.save_as(sys.argv[1], write_like_original=False)"),
       file});
  ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
  for (const QString& model : {QStringLiteral("-S"), QStringLiteral("-P")}) {
    SCOPED_TRACE(model.toStdString());
    // No keys are passed on the command line, so the whole query comes from the file, including
    // its level and study UID.
    const auto r = test::findscu(port, folders_.root(), model, {}, QStringLiteral("FINDSCU"), {file});
    EXPECT_TRUE(r.run.output.contains(QStringLiteral("Final Find Response (Success)"))) << r.run.output.toStdString();
    ASSERT_EQ(r.responses.size(), 1u) << r.run.output.toStdString();
    const auto& s = r.responses[0];
    EXPECT_EQ(s.getString(0x20, 0x0D), "1.1");
    // Each row is a tag with the VR and value expected back. Birth date was sent as UN, study date
    // as OB and accession number as OW, and the answers must come as DA, DA and SH.
    for (const auto& [group, element, vr, value] :
         {std::tuple<uint16_t, uint16_t, std::string, std::string>{0x10, 0x30, "DA", "19700101"},
          {0x08, 0x20, "DA", "20220307"},
          {0x08, 0x50, "SH", "A1.1"}}) {
      EXPECT_EQ(s.vr(group, element), vr) << std::hex << group << "," << element;
      EXPECT_EQ(s.getString(group, element), value) << std::hex << group << "," << element;
    }
  }
}

// Names in ISO 2022 sets (Japanese with JIS X 0208, Korean) and UTF-8 Chinese are decoded on
// receipt, split from their first group only, answered in UTF-8 with that declared, and found
// by a UTF-8 query.
TEST_P(QueryTest, NamesInOtherCharacterSetsAreStoredAnsweredAndFound) {
  const std::filesystem::path samples = "/usr/lib/python3/dist-packages/pydicom/data/charset_files";
  // The samples belong to an installed pydicom package, so where they are absent the test reports
  // a missing tool before doing any work.
  if (!std::filesystem::exists(samples / "chrH31.dcm"))
    TAVREN_MISSING_TOOL() << "pydicom's character-set files are not installed";
  // The samples carry no study date, which the archive needs to file them: copies get one.
  QStringList files;
  for (const char* name : {"chrH31", "chrX1", "chrI2"}) {
    const QString out = QString::fromStdString((folders_.root() / (std::string(name) + ".dcm")).string());
    // The originals lie in a system folder, so each changed copy is written to the test's own
    // folder. The script receives the source as argv[1] and the copy as argv[2].
    const auto made = test::runTool(QStringLiteral(TAVREN_TEST_PYTHON),
                                    {QStringLiteral("-c"),
                                     QStringLiteral("import sys, pydicom\n"
                                                    "d = pydicom.dcmread(sys.argv[1])\n"
                                                    "d.StudyDate = '20200102'\n"
                                                    "d.save_as(sys.argv[2])"),
                                     QString::fromStdString((samples / (std::string(name) + ".dcm")).string()), out});
    ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
    files << out;
  }
  // The files are sent to the server over the network, not inserted as rows, because decoding on
  // receipt is part of what is tested.
  const auto stored = test::storeFiles(port, files);
  ASSERT_EQ(stored.exitCode, 0) << stored.output.toStdString();
  // The exit code alone is not relied on: an error reported for a single file in the output also
  // stops the test.
  ASSERT_FALSE(stored.output.contains(QStringLiteral("Error"))) << stored.output.toStdString();

  db::Cursor c = db().exec(db::Statement("SELECT Name_Last, Name_First FROM PatientTable WHERE PatientID = ?", {"H31EXAMPLE"}));
  ASSERT_TRUE(c.next());
  EXPECT_EQ(c.text(QStringLiteral("Name_Last")).trimmed(), QStringLiteral("Yamada"));
  // Only the first caret of the whole name divides it. "Yamada" becomes the last name, and
  // everything after that caret, including the ideographic and phonetic groups with their own "="
  // and "^", stays together in the first name.
  EXPECT_EQ(c.text(QStringLiteral("Name_First")).trimmed(),
            QString::fromUtf8("Tarou=\u5C71\u7530^\u592A\u90CE=\u3084\u307E\u3060^\u305F\u308D\u3046"));

  // Three of the keys look for characters that appear after the alphabetic group, so they match
  // only if the stored text was decoded correctly. The fourth searches the alphabetic form of a
  // name that is also found by its Chinese characters.
  const struct {
    const char* name;
    const char* id;
  } cases[] = {{"*\u5C71\u7530*", "H31EXAMPLE"}, {"*\u5C0F\u6771*", "X1EXAMPLE"}, {"Wang^XiaoDong*", "X1EXAMPLE"},
               {"*\uD64D*", "I2EXAMPLE"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The key is sent as UTF-8 bytes, and SpecificCharacterSet=ISO_IR 192 declares them as such.
    // The two must be changed together.
    const auto r = find("-S", {"QueryRetrieveLevel=STUDY", QStringLiteral("PatientName=") + QString::fromUtf8(k.name),
                               "SpecificCharacterSet=ISO_IR 192", "PatientID"});
    // Exactly one answer is required, which also shows that the key does not match the seeded
    // patients or the other samples.
    ASSERT_EQ(r.responses.size(), 1u) << r.run.output.toStdString();
    EXPECT_EQ(r.responses[0].getString(0x10, 0x20), k.id);
    EXPECT_EQ(r.responses[0].getString(0x08, 0x05), "ISO_IR 192");
  }
  // This query declares no character set. The name must still come back complete, with the two
  // stored parts joined by a caret again.
  const auto r = find("-S", {"QueryRetrieveLevel=STUDY", "PatientID=H31EXAMPLE", "PatientName"});
  ASSERT_EQ(r.responses.size(), 1u);
  EXPECT_EQ(r.responses[0].getString(0x10, 0x10),
            "Yamada^Tarou=\u5C71\u7530^\u592A\u90CE=\u3084\u307E\u3060^\u305F\u308D\u3046");
}

// A name key ignores case in every script, as in ASCII: "m\u00fcller" finds M\u00dcLLER.
TEST_P(QueryTest, NameKeysIgnoreCaseInEveryScript) {
  {
    // The block ends the transaction before findscu is started, so the query meets committed rows.
    db::Transaction t(db());
    patient("P8", "M\u00DCLLER", "ANNA", QDate(1960, 1, 1), "F");
    study("8.1", "P8", QDate(2020, 1, 1), QTime(9, 0), "General Hospital", "CT");
    ASSERT_TRUE(t.commit());
  }
  // The four keys cover different forms of name matching: a prefix, a last name alone, last and
  // given name together, and a wildcard at both ends. SQLite's built-in upper() folds ASCII
  // letters only, so relying on it would leave the two forms of the umlaut unequal and find
  // nothing.
  for (const char* key : {"m\u00fcller*", "m\u00fcller", "M\u00dcller^anna", "*\u00fcLLER*"}) {
    SCOPED_TRACE(key);
    const auto r = find("-S", {"QueryRetrieveLevel=STUDY", QStringLiteral("PatientName=") + QString::fromUtf8(key),
                               "SpecificCharacterSet=ISO_IR 192", "PatientID"});
    ASSERT_EQ(r.responses.size(), 1u) << r.run.output.toStdString();
    EXPECT_EQ(r.responses[0].getString(0x10, 0x20), "P8");
  }
}

TEST_P(QueryTest, AtMost800Responses) {
  {
    // One transaction around all 801 studies saves a commit for each insert and makes them visible
    // together.
    db::Transaction t(db());
    patient("P9", "MANY", "STUDIES", QDate(1960, 1, 1), "M");
    // One study more than the limit is the smallest number that shows the cut: 801 match and 800
    // are answered.
    for (int i = 0; i < 801; ++i) {
      // The UID is kept in a named variable because study() takes a bare pointer, which must stay
      // valid until the insert has run.
      const QByteArray uid = "9." + QByteArray::number(i);
      study(uid.constData(), "P9", QDate(2020, 1, 1), QTime(9, 0), "General Hospital", "CT");
    }
    ASSERT_TRUE(t.commit());
  }
  const auto r = find("-S", {"QueryRetrieveLevel=STUDY", "PatientID=P9", "StudyInstanceUID"});
  EXPECT_EQ(r.responses.size(), 800u);
  // The cut must leave a trace in the server's log.
  EXPECT_TRUE(core->log().logText().contains(QStringLiteral("only the first 800")));
}

TEST_P(QueryTest, RefusalsGetAFailureStatus) {
  // The level is not one the server knows. The query must end with a failure status and no
  // answers, not with a success that merely found nothing.
  auto r = find("-S", {"QueryRetrieveLevel=FOO", "StudyInstanceUID"});
  EXPECT_TRUE(r.responses.empty());
  EXPECT_TRUE(r.run.output.contains(QStringLiteral("Final Find Response (Failed"))) << r.run.output.toStdString();
  EXPECT_TRUE(core->log().logText().contains(QStringLiteral("Invalid LEVEL FOO")));

  // A condition that cannot be made: the failure line names the error, the Fields row being
  // handled and the step reached with it.
  r = find("-S", {"QueryRetrieveLevel=STUDY", "StudyDate=2024x0101", "StudyInstanceUID"});
  EXPECT_TRUE(r.responses.empty());
  EXPECT_TRUE(r.run.output.contains(QStringLiteral("Final Find Response (Failed"))) << r.run.output.toStdString();
  // The back-reference \1 requires the same word before and after "FieldName", so the line passes
  // only if the field named by the error is also the row reported as being handled. Which field it
  // is remains open.
  const QRegularExpression line(QStringLiteral(" Server_QueryRequest Invalid date in (\\w+) FieldName \\1  PART:2"));
  EXPECT_TRUE(line.match(core->log().logText()).hasMatch()) << core->log().logText().toStdString();

  // A caller that is not a known peer gets no answers.
  r = find("-S", {"QueryRetrieveLevel=STUDY", "StudyInstanceUID"}, QStringLiteral("STRANGER"));
  EXPECT_TRUE(r.responses.empty());
  // findscu has no text of its own for this status and prints the number, so the comparison is
  // made on that wording.
  EXPECT_TRUE(r.run.output.contains(QStringLiteral("Final Find Response (Unknown Status: 0x124)")))
      << r.run.output.toStdString();
}

// A known peer registered with an address is answered only from that address while the check
// is on (the caller here is always 127.0.0.1).
TEST_P(QueryTest, ARegisteredAddressMustBeTheCallers) {
  // The rows pair a registered address with the state of the check. A different address is refused
  // only while the check is on; the last row repeats the first with it off and is answered. A host
  // name counts if it resolves to the caller, and an empty address accepts the caller even with
  // the check on.
  const struct {
    const char* address;
    const char* check;
    bool answered;
  } cases[] = {
      {"127.0.0.2", "1", false},
      {"127.0.0.1", "1", true},
      {"localhost", "1", true},
      {"", "1", true},
      {"127.0.0.2", "0", true},
  };
  for (const auto& c : cases) {
    // The row and the setting are changed while the server is running, so each query has to act on
    // the current values and not on ones read at start-up.
    exec("UPDATE RemoteAETs SET IPAddress = ? WHERE RemoteAET = 'FINDSCU'", {QString::fromLatin1(c.address)});
    ASSERT_TRUE(saveServerKey(ServerKey::chkCheckPeerAddress, c.check));
    const auto r = find("-S", {"QueryRetrieveLevel=STUDY", "StudyInstanceUID"});
    // Four is the number of seeded studies, since the query sets no condition.
    EXPECT_EQ(r.responses.size(), c.answered ? 4u : 0u) << c.address << " check " << c.check;
    if (!c.answered) {
      EXPECT_TRUE(r.run.output.contains(QStringLiteral("0x124"))) << r.run.output.toStdString();
    }
  }
  // Looked for once after the loop. The refusal comes from the first case, so the line must still
  // be in the log after the later queries.
  EXPECT_TRUE(core->log().logText().contains(QStringLiteral("Refused FINDSCU: calling from 127.0.0.1, registered at 127.0.0.2")))
      << core->log().logText().toStdString();
}

// A search by a name's beginning reads the name index, and one by a Patient ID (or its
// beginning) the Patient ID index of the patients or of their studies, on either database.
TEST_P(QueryTest, TheKeyIndexesServeSearchesByNameAndPatientID) {
  const db::Dialect& d = db().dialect();
  const bool pg = db().backend() == db::Backend::PostgreSQL;
  // On tables of a few rows PostgreSQL's planner prefers to read the whole table, and the plan
  // would then not mention the index even though it is usable. Turning sequential scans off makes
  // it choose the index if it can serve the condition.
  if (pg) exec(QStringLiteral("SET enable_seqscan = off"), {});
  // A prefix search is turned into a half-open range. The text is put in upper case and the upper
  // bound is the same text with its last character raised by one, so "doe" gives DOE to DOF. Every
  // key that begins with DOE lies at or above the first and below the second.
  const auto range = db::Dialect::keyRange(QStringLiteral("doe"));
  // Fatal, because the lines below dereference the range.
  ASSERT_TRUE(range);
  EXPECT_EQ(range->first, QStringLiteral("DOE"));
  EXPECT_EQ(range->second, QStringLiteral("DOF"));
  // The key expressions come from the dialect and are not written out here. An index on an
  // expression serves a query only when the query uses the matching expression, so this also ties
  // the dialect's helpers to the indexes in the schema.
  const struct {
    QString select, key, condition, index;
    V expected;
  } cases[] = {
      {"PatientID FROM PatientTable", d.personNameKey(QStringLiteral("Name")), "%1 >= 'DOE' AND %1 < 'DOF'",
       "by_PatientNameKey", {"P1"}},
      {"PatientID FROM PatientTable", d.textKey(QStringLiteral("PatientID")), "%1 = 'P2'", "by_PatientIDKey", {"P2"}},
      {"StudyUID FROM StudyTable", d.textKey(QStringLiteral("PatientID_FKey")), "%1 >= 'P1' AND %1 < 'P2'",
       "by_StudyPatientIDKey", {"1.1", "1.2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index.toStdString());
    // The plan is asked for with the values written out: a statement with parameters cannot be
    // explained on every database.
    const QString statement = c.select + QStringLiteral(" WHERE ") + QString(c.condition).replace(QStringLiteral("%1"), c.key);
    // The two databases word the request differently. In SQLite a plain EXPLAIN would list its
    // internal instructions instead of the plan.
    db::Cursor plan = db().exec(db::Statement((pg ? QStringLiteral("EXPLAIN SELECT ") : QStringLiteral("EXPLAIN QUERY PLAN SELECT ")) + statement));
    ASSERT_TRUE(plan.ok()) << plan.error().toStdString();
    QString text;
    // SQLite gives its plan in four columns with the description in the last, while PostgreSQL
    // gives one text column per line. Joining the first four columns of all rows lets one search
    // serve both.
    while (plan.next())
      for (int i = 0; i < 4; ++i) text += plan.value(i).toString() + QLatin1Char(' ');
    // Case is ignored because PostgreSQL stores unquoted index names in lower case.
    EXPECT_TRUE(text.contains(c.index, Qt::CaseInsensitive)) << text.toStdString();
    // Runs the same statement for its rows, so an index that is used but leads to the wrong
    // answers is noticed too.
    db::Cursor found = db().exec(db::Statement(QStringLiteral("SELECT ") + statement));
    V got;
    while (found.next()) got.push_back(found.value(0).toString().toStdString());
    EXPECT_EQ(sorted(got), c.expected);
  }
  // The setting belongs to the session, and this is the server's main connection, so it is put
  // back after use.
  if (pg) exec(QStringLiteral("SET enable_seqscan = on"), {});
}

// Runs each QueryTest case once per backend, with backendName supplying the suffix that tells the
// runs apart in the test report.
INSTANTIATE_TEST_SUITE_P(Db, QueryTest, test::allBackends(), test::backendName);

}  // namespace

namespace {

// A peer registered by host name costs one look-up, not one per query.
TEST(RemoteAETsNames, AHostNameIsLookedUpOnceForManyQueries) {
  // No server is started and no archive is seeded. RemoteAETs is built directly, which is enough
  // to watch how it compares hosts.
  ServerLog log;
  DataBase database(log);
  RemoteAETs peers(QueryContext{database, log, {}, {}});
  int lookups = 0;
  peers.setResolver([&](const QString& host) {
    ++lookups;
    return host == QLatin1String("ct-room") ? QList<QHostAddress>{QHostAddress(QStringLiteral("10.0.0.7"))}
                                           : QList<QHostAddress>{};
  });
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(peers.SameHost(QStringLiteral("ct-room"), QStringLiteral("10.0.0.7")));
    // The same host in capitals with a trailing space must share the entry of the first spelling;
    // otherwise the count below would be more than 1. A mismatch of address must not start a new
    // look-up either.
    EXPECT_FALSE(peers.SameHost(QStringLiteral("CT-ROOM "), QStringLiteral("10.0.0.8")));
  }
  // Ten comparisons were made, two in each of five rounds, for one call to the resolver.
  EXPECT_EQ(lookups, 1);
  EXPECT_TRUE(peers.SameHost(QStringLiteral("10.0.0.9"), QStringLiteral("10.0.0.9")));  // no look-up for an address
  // This name resolves to nothing, so it matches no caller.
  EXPECT_FALSE(peers.SameHost(QStringLiteral("mr-room"), QStringLiteral("10.0.0.7")));
  // The second look-up is the one for the new name. Had the literal address compared above gone to
  // the resolver as well, the count would be 3.
  EXPECT_EQ(lookups, 2);
}

}  // namespace

// "Database Utilities" on both backends: each button's refusals and changes, the rows afterwards,
// the moves that must be all or nothing, hostile text stored as typed, and the browse grids.
#include "client/admin/AdminForms.h"
#include "client/admin/frmUtilities.h"

#include "client/core/ClientState.h"
#include "client/core/tests/ClientTestSupport.h"
#include "client/result-entry/CustomDBLink.h"
#include "platform/dicom/DicomDataSet.h"
#include "platform/files/DriveMap.h"
#include "platform/files/Folders.h"
#include "platform/settings/Settings.h"
#include "platform/shell/UserStore.h"
#include "platform/shell/testing/ShellFakes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QTabWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace tavren;
using namespace tavren::client;
using db::Statement;

namespace {

// Drives the real frmUtilities window against a test database and judges each button by the
// prompts it shows and the rows it leaves. SetUp opens the window and seeds a small patient,
// study, series and image tree. A test then puts text in the boxes with fill, presses a button
// with click and checks the tables with count. Some tests also put sample DICOM files behind the
// image rows, since an identity edit has to change rows and files together. HomisImport builds on
// the same fixture and adds a second link, to the HOMIS tables, for the import button.
// Confirmation answers have to be queued before the click that asks for them.
class Utilities : public test::ClientTest {
 protected:
  // Leaves w_ null when the base fixture is not ready, which is why TearDown tests the pointer
  // before it unloads the window.
  void SetUp() override {
    ClientTest::SetUp();
    if (!ready()) return;
    RegisterAdminForms();
    // NewForm finds the window by its name, so RegisterAdminForms has to run first.
    w_ = qobject_cast<frmUtilities*>(NewForm(QStringLiteral("frmUtilities")));
    ASSERT_TRUE(w_);
    // Patient P1 with three studies, each with a series and an image; patient P2 without studies.
    exec(Statement("INSERT INTO DICOM.PatientTable (PatientID, Name_Last) VALUES ('P1', 'ONE'), ('P2', 'TWO')"));
    // The UIDs show their own parentage: for i = 2 the study is 1.2, its series 1.2.1 and its
    // image 1.2.1.1. The image rows get no Filename here; tests about files fill it in themselves.
    for (int i = 1; i <= 3; ++i) {
      const QString n = QString::number(i);
      exec(Statement("INSERT INTO DICOM.StudyTable (StudyUID, PatientID_FKey) VALUES (?, 'P1')", {"1." + n}));
      exec(Statement("INSERT INTO DICOM.SeriesTable (SeriesUID, StudyUID_FKey) VALUES (?, ?)", {"1." + n + ".1", "1." + n}));
      exec(Statement("INSERT INTO DICOM.ImageTable (InstanceUID, SeriesUID_FKey) VALUES (?, ?)", {"1." + n + ".1.1", "1." + n + ".1"}));
    }
  }
  // The window goes before the base fixture is torn down. A test that reopens the window must
  // store the new pointer in w_, or this would unload the old one.
  void TearDown() override {
    if (w_) UnloadForm(w_);
    ClientTest::TearDown();
  }
  // Table name and condition go into the SQL as text, while values are bound to the question marks
  // of the condition. Hostile text therefore belongs in values, where a quote in it cannot change
  // the query.
  int count(const char* table, const QString& where = QStringLiteral("1=1"), const QVariantList& values = {}) {
    db::Cursor c = conn_->exec(Statement(QStringLiteral("SELECT COUNT(*) FROM DICOM.%1 WHERE %2").arg(QLatin1String(table), where), values));
    EXPECT_TRUE(c.next()) << c.error().toStdString();
    return c.value(0).toInt();
  }
  // Sets just the boxes it is given. The others keep their text from an earlier fill, so a test
  // that needs a box empty has to list it with "".
  void fill(std::initializer_list<std::pair<QLineEdit*, const char*>> boxes) {
    for (const auto& [box, text] : boxes) box->setText(QString::fromUtf8(text));
  }

  frmUtilities* w_ = nullptr;
};

// Runs the refusals first, from a table, and checks that together they changed nothing. It then
// makes a chain of accepted edits in which each step uses rows created by the one before. Because
// of that order, the row counts after the loop can be compared with the seeded numbers.
TEST_P(Utilities, EachButtonRefusesOrSaysDone) {
  const struct {
    // Names the case in a failure message, by way of SCOPED_TRACE, since all cases share the same
    // check.
    const char* what;
    std::function<void(frmUtilities*)> boxes;
    // A pointer to member instead of a button: the table names which button to press, and the loop
    // joins it to the open window with w_->*c.button.
    QPushButton* frmUtilities::*button;
    // The complete list of prompts, in order. An empty list means that the click must stay silent.
    QStringList shown;
  } cases[] = {
      {"empty required box", [](frmUtilities*) {}, &frmUtilities::cmdDeletePatient, {}},
      {"delete unknown patient", [](frmUtilities* w) { w->txtPatIDOld->setText("X"); }, &frmUtilities::cmdDeletePatient, {"Patient not Found"}},
      {"update id of a patient without studies", [](frmUtilities* w) { w->txtPatIDOld->setText("P2"), w->txtNewPatID->setText("P9"); },
       &frmUtilities::cmdUpdate, {"Patient not Found"}},
      {"update id onto a patient row without studies", [](frmUtilities* w) { w->txtPatIDOld->setText("P1"), w->txtNewPatID->setText("P2"); },
       &frmUtilities::cmdUpdate, {"PATIENT ID in use."}},
      {"rename unknown patient", [](frmUtilities* w) { w->txtPatIDOld->setText("X"); }, &frmUtilities::cmdUpdateName, {"Patient not Found"}},
      {"rename to an empty name", [](frmUtilities* w) { w->txtPatIDOld->setText("P1"), w->txtLast->setText("  "); },
       &frmUtilities::cmdUpdateName, {"The name boxes are empty: type the patient's new name. Nothing was changed."}},
      {"new patient that exists", [](frmUtilities* w) { w->txtIDNEW->setText("P1"); }, &frmUtilities::cmdNewPat, {"Patient exists already."}},
      {"new patient with a wrong date", [](frmUtilities* w) { w->txtIDNEW->setText("P7"), w->txtBDATE->setText("31/12/2001"); },
       &frmUtilities::cmdNewPat, {"BDATE: \"31/12/2001\" is not a date."}},
      {"delete unknown study", [](frmUtilities* w) { w->txtStudyUID->setText("9.9"); }, &frmUtilities::cmdDeleteSTUDYTABLE, {"Study UID not Found"}},
      {"move unknown study", [](frmUtilities* w) { w->txtStudyUID->setText("9.9"); }, &frmUtilities::cmdUpdateStudy, {"Study UID not Found"}},
      {"create existing study", [](frmUtilities* w) { w->txtNewStudyUID->setText("1.1"); }, &frmUtilities::cmdCreateStudyUID, {"Already Exists"}},
      {"create existing series", [](frmUtilities* w) { w->txtNewSeriesUID->setText("1.1.1"); }, &frmUtilities::cmdCreateSeries, {"Already Exists"}},
      {"move unknown image", [](frmUtilities* w) { w->txtUpdateImageUID->setText("9"); }, &frmUtilities::cmdUpdateImage, {"Does not exist."}},
      {"rename blank study without one", [](frmUtilities* w) { w->txtUpdateStudyUIDto->setText("2.1"); }, &frmUtilities::cmdUpdateStudyUIDto,
       {"Study UID not Found"}},
      // Edits whose rows no query could reach, or whose values no file can carry.
      {"move a study to an unknown patient", [](frmUtilities* w) { w->txtStudyUID->setText("1.1"), w->txtNewPATIDforSTUDY->setText("NOBODY"); },
       &frmUtilities::cmdUpdateStudy, {"Patient ID NOBODY not found in PatientTable. Nothing was changed."}},
      {"move a study to no patient", [](frmUtilities* w) { w->txtStudyUID->setText("1.1"); }, &frmUtilities::cmdUpdateStudy,
       {"Enter the Patient ID: a row without one drops out of every query. Nothing was changed."}},
      {"create a study whose UID is none", [](frmUtilities* w) { w->txtNewStudyUID->setText("hello world"), w->txtNewStudyPatientID->setText("P1"); },
       &frmUtilities::cmdCreateStudyUID, {"\"hello world\" is not a Study UID: digits and periods, at most 64 characters. Nothing was changed."}},
      {"create a study for an unknown patient", [](frmUtilities* w) { w->txtNewStudyUID->setText("2.2"), w->txtNewStudyPatientID->setText("NOBODY"); },
       &frmUtilities::cmdCreateStudyUID, {"Patient ID NOBODY not found in PatientTable. Nothing was changed."}},
      {"create a series under an unknown study", [](frmUtilities* w) { w->txtNewSeriesUID->setText("2.2.1"), w->txtNewSeriesStudyUID->setText("9.9"); },
       &frmUtilities::cmdCreateSeries, {"Study UID 9.9 not found in StudyTable. Nothing was changed."}},
      {"create a series whose UID is none", [](frmUtilities* w) { w->txtNewSeriesUID->setText(""), w->txtNewSeriesStudyUID->setText("1.1"); },
       &frmUtilities::cmdCreateSeries, {"\"\" is not a Series UID: digits and periods, at most 64 characters. Nothing was changed."}},
      {"move an image to an unknown series", [](frmUtilities* w) { w->txtUpdateImageUID->setText("1.1.1.1"), w->txtUpdateImageNewSeriesUID->setText("9.9"); },
       &frmUtilities::cmdUpdateImage, {"Series UID 9.9 not found in SeriesTable. Nothing was changed."}},
      {"update id to one no file can carry", [](frmUtilities* w) { w->txtPatIDOld->setText("P1"), w->txtNewPatID->setText("A\\B"); },
       &frmUtilities::cmdUpdate, {"\"A\\B\" cannot be a Patient ID: at most 64 characters, not blank, without \"\\\". Nothing was changed."}},
      {"update id to one holding a control character", [](frmUtilities* w) { w->txtPatIDOld->setText("P1"), w->txtNewPatID->setText("P\tQ"); },
       &frmUtilities::cmdUpdate, {"\"P\\x09Q\" cannot be a Patient ID: it holds a control character (\\x09), which the attribute cannot hold. Nothing was changed."}},
      {"new patient holding a control character", [](frmUtilities* w) { w->txtIDNEW->setText("P\x7fQ"); }, &frmUtilities::cmdNewPat,
       {"\"P\\x7fQ\" cannot be a Patient ID: it holds a control character (\\x7f), which the attribute cannot hold. Nothing was changed."}},
      {"new patient no file can carry", [](frmUtilities* w) { w->txtIDNEW->setText("   "); }, &frmUtilities::cmdNewPat,
       {"\"   \" cannot be a Patient ID: at most 64 characters, not blank, without \"\\\". Nothing was changed."}},
      {"delete a patient that has studies", [](frmUtilities* w) { w->txtPatIDOld->setText("P1"); }, &frmUtilities::cmdDeletePatient,
       {"Patient P1 still has studies: delete them or move them to another patient first. Nothing was changed."}},
      // Values no attribute of the files can hold, in the rows that files take their values from.
      {"rename with a second value", [](frmUtilities* w) { w->txtPatIDOld->setText("P1"), w->txtLast->setText("D\\OE"); },
       &frmUtilities::cmdUpdateName,
       {"\"D\\OE\" cannot be the Last name: it holds \"\\\", which would make it two values. Nothing was changed."}},
      {"rename adding a component", [](frmUtilities* w) { w->txtPatIDOld->setText("P1"), w->txtLast->setText("ONE"), w->txtFirst->setText("A^B"); },
       &frmUtilities::cmdUpdateName,
       {"\"A^B\" cannot be the First name: it holds \"^\" or \"=\", which would add name components or groups. Nothing was changed."}},
      {"new patient of no sex a file holds", [](frmUtilities* w) { w->txtIDNEW->setText("P7"), w->txtSEX->setText("XYZ"); },
       &frmUtilities::cmdNewPat, {"\"XYZ\" cannot be the Sex: it is M, F, O or empty. Nothing was changed."}},
      {"new study of a long accession number",
       [](frmUtilities* w) { w->txtNewStudyUID->setText("2.2"), w->txtNewStudyPatientID->setText("P1"), w->txtNewStudyAccessionNum->setText("12345678901234567"); },
       &frmUtilities::cmdCreateStudyUID,
       {"\"12345678901234567\" cannot be the Accession Number: it holds at most 16 characters, not 17. Nothing was changed."}},
      {"new series of a modality no file holds",
       [](frmUtilities* w) { w->txtNewSeriesUID->setText("2.2.1"), w->txtNewSeriesStudyUID->setText("1.1"), w->txtNewSeriesModality->setText("ct"); },
       &frmUtilities::cmdCreateSeries,
       {"\"ct\" cannot be the Modality: a code holds only upper-case letters A to Z, digits, blanks and \"_\". Nothing was changed."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Several buttons read the same boxes, for instance txtPatIDOld and txtLast, so text left by
    // the previous case could change which refusal comes up.
    for (QLineEdit* e : w_->findChildren<QLineEdit*>()) e->clear();
    c.boxes(w_);
    // Comparing the whole list also proves that a refused delete did not ask "Are you sure?"
    // first: the unknown patient gives "Patient not Found" and nothing else.
    EXPECT_EQ(click(w_->*c.button), c.shown);
  }
  // The seeded numbers have to be intact after every refusal. The counts by parent catch what
  // totals would miss, such as a study moved to P2 or an image moved out of 1.1.1, which leave the
  // totals at 3.
  EXPECT_EQ(count("PatientTable"), 2);
  EXPECT_EQ(count("StudyTable"), 3);
  EXPECT_EQ(count("SeriesTable"), 3);
  EXPECT_EQ(count("StudyTable", "PatientID_FKey = 'P1'"), 3);
  EXPECT_EQ(count("ImageTable", "SeriesUID_FKey = '1.1.1'"), 1);
  EXPECT_EQ(count("PatientTable", "PatientID = 'P1' AND Name_Last = 'ONE'"), 1);

  // Pasted into a statement, this last name would end the quoted text and add a condition of its
  // own; it must arrive in the row as typed. The date is read month first and 2000 is a leap year,
  // so 2/29/2000 is accepted, while 31/12/2001 was refused above.
  fill({{w_->txtIDNEW, "P3"}, {w_->txtLast, "x' OR 'a' LIKE 'a"}, {w_->txtBDATE, "2/29/2000"}, {w_->txtSEX, "F"}});
  EXPECT_EQ(click(w_->cmdNewPat), QStringList{"DONE."});
  EXPECT_EQ(count("PatientTable", "Name_Last = ? AND DateOfBirth IS NOT NULL", {"x' OR 'a' LIKE 'a"}), 1);
  // The two empty boxes are listed so that the rename works from the last name alone.
  fill({{w_->txtPatIDOld, "P3"}, {w_->txtLast, "O'NEIL"}, {w_->txtFirst, ""}, {w_->txtMiddle, ""}});
  EXPECT_EQ(click(w_->cmdUpdateName), QStringList{"DONE."});
  EXPECT_EQ(count("PatientTable", "Name_Last = ?", {"O'NEIL"}), 1);
  // P1 still has its own name, so the rename reached P3's row and no other.
  EXPECT_EQ(count("PatientTable", "Name_Last = 'ONE'"), 1);

  fill({{w_->txtNewStudyUID, "2.1"}, {w_->txtNewStudyPatientID, "P3"}, {w_->txtNewStudyDate, "3/5/2026"}, {w_->txtNewStudyTime, "9:30"}});
  EXPECT_EQ(click(w_->cmdCreateStudyUID), QStringList{"DONE."});
  fill({{w_->txtNewSeriesUID, "2.1.1"}, {w_->txtNewSeriesStudyUID, "2.1"}, {w_->txtNewSeriesModality, "CT"}});
  EXPECT_EQ(click(w_->cmdCreateSeries), QStringList{"DONE."});
  fill({{w_->txtUpdateImageUID, "1.1.1.1"}, {w_->txtUpdateImageNewSeriesUID, "2.1.1"}});
  EXPECT_EQ(click(w_->cmdUpdateImage), QStringList{"DONE."});
  EXPECT_EQ(count("ImageTable", "SeriesUID_FKey = '2.1.1'"), 1);
  // Moves the new study on from P3 to P2, the seeded patient who had no studies, which shows that
  // the target needs just a patient row.
  fill({{w_->txtStudyUID, "2.1"}, {w_->txtNewPATIDforSTUDY, "P2"}});
  EXPECT_EQ(click(w_->cmdUpdateStudy), QStringList{"DONE."});
  EXPECT_EQ(count("StudyTable", "StudyUID = '2.1' AND PatientID_FKey = 'P2'"), 1);
}

// P5 has no row beforehand, so the edit gives P1's identity a new ID: the three studies follow,
// one row appears under P5 and none stays under P1. Compare the refusal in the table above, where
// the new ID belonged to an existing patient.
TEST_P(Utilities, UpdateIdMovesEveryStudyWithThePatient) {
  fill({{w_->txtPatIDOld, "P1"}, {w_->txtNewPatID, "P5"}});
  EXPECT_EQ(click(w_->cmdUpdate), QStringList{"DONE."});
  EXPECT_EQ(count("StudyTable", "PatientID_FKey = 'P5'"), 3);
  EXPECT_EQ(count("PatientTable", "PatientID = 'P5'"), 1);
  EXPECT_EQ(count("PatientTable", "PatientID = 'P1'"), 0);
  // A study already under the new ID refuses the move.
  fill({{w_->txtPatIDOld, "P5"}, {w_->txtNewPatID, "P5"}});
  EXPECT_EQ(click(w_->cmdUpdate), QStringList{"PATIENT ID in use."});
}

// Makes the database refuse one part of the edit, then checks that the other part did not stay
// behind. Without a common transaction some studies could end up under P5 while the patient row
// still said P1.
TEST_P(Utilities, UpdateIdFailingHalfWayChangesNothing) {
  if (GetParam() != db::Backend::SQLite) GTEST_SKIP() << "the refusing trigger is written for SQLite";
  // RAISE(ABORT) makes any update of PatientTable fail with the text "refused", while updates of
  // StudyTable still work. SQLite takes the table name without a schema here; the trigger's own
  // schema decides where the table is.
  exec(Statement("CREATE TRIGGER DICOM.refuse_patient BEFORE UPDATE ON PatientTable BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  fill({{w_->txtPatIDOld, "P1"}, {w_->txtNewPatID, "P5"}});
  const QStringList shown = click(w_->cmdUpdate);
  ASSERT_EQ(shown.size(), 1);
  // The database's own error text has to reach the user, not just a general failure notice.
  EXPECT_TRUE(shown.front().contains("refused")) << shown.front().toStdString();
  // The message has to name a study as well. Any of the seeded UIDs will do, so the test does not
  // depend on the order in which the studies are handled.
  EXPECT_TRUE(shown.front().endsWith(" 1.1") || shown.front().contains(" 1.")) << shown.front().toStdString();
  EXPECT_EQ(count("StudyTable", "PatientID_FKey = 'P1'"), 3);
  EXPECT_EQ(count("PatientTable", "PatientID = 'P1'"), 1);
}

// Covers both answers to the confirmation, and the difference between a study, whose series and
// images go with it, and a patient, who is kept while studies refer to the row.
TEST_P(Utilities, DeletesAskFirstAndKeepWhatTheyShould) {
  fill({{w_->txtStudyUID, "1.1"}});
  // The answer is queued ahead because click returns only after the prompt has been dealt with.
  ui::prompts().queueAnswer("no");
  EXPECT_EQ(click(w_->cmdDeleteSTUDYTABLE), QStringList{"Are you sure?"});
  EXPECT_EQ(count("StudyTable"), 3);
  ui::prompts().queueAnswer("yes");
  EXPECT_EQ(click(w_->cmdDeleteSTUDYTABLE), QStringList({"Are you sure?", "DONE."}));
  EXPECT_EQ(count("StudyTable"), 2);
  EXPECT_EQ(count("SeriesTable", "StudyUID_FKey = '1.1'"), 0);
  EXPECT_EQ(count("ImageTable"), 2);

  // A patient with studies stays (they would drop out of every query); one without goes.
  fill({{w_->txtPatIDOld, "P1"}});
  // No answer is queued: the one prompt expected is the refusal, which comes before any question.
  EXPECT_EQ(click(w_->cmdDeletePatient).size(), 1);
  EXPECT_EQ(count("PatientTable", "PatientID = 'P1'"), 1);
  fill({{w_->txtPatIDOld, "P2"}});
  ui::prompts().queueAnswer("yes");
  EXPECT_EQ(click(w_->cmdDeletePatient), QStringList({"Are you sure?", "DONE."}));
  EXPECT_EQ(count("PatientTable", "PatientID = 'P2'"), 0);
  // The two studies left are 1.2 and 1.3, so deleting P2 did not touch P1's.
  EXPECT_EQ(count("StudyTable", "PatientID_FKey = 'P1'"), 2);
}

// The button finds its study by the blank UID alone, so it can work only while that picks out a
// single row. The table test covers no blank study; this one covers one blank study with a taken
// target, one with a free target, and two blank studies.
TEST_P(Utilities, RenameBlankStudyUidOnlyWhenExactlyOneIsBlank) {
  exec(Statement("INSERT INTO DICOM.StudyTable (StudyUID, PatientID_FKey) VALUES ('', 'P2')"));
  // UID 1.1 belongs to a seeded study, so renaming the blank one to it would give two studies the
  // same identity.
  fill({{w_->txtUpdateStudyUIDto, "1.1"}});
  EXPECT_EQ(click(w_->cmdUpdateStudyUIDto), QStringList{"Already Exists"});
  // The blank study's series come along.
  exec(Statement("INSERT INTO DICOM.SeriesTable (SeriesUID, StudyUID_FKey) VALUES ('2.0.1', '')"));
  fill({{w_->txtUpdateStudyUIDto, "2.9"}});
  EXPECT_EQ(click(w_->cmdUpdateStudyUIDto), QStringList{"DONE."});
  EXPECT_EQ(count("StudyTable", "StudyUID = '2.9' AND PatientID_FKey = 'P2'"), 1);
  // The series refers to its study by UID. Had it kept the blank key after the rename, it would no
  // longer belong to any study.
  EXPECT_EQ(count("SeriesTable", "SeriesUID = '2.0.1' AND StudyUID_FKey = '2.9'"), 1);
  // The earlier blank row is now 2.9, so two new ones are needed. A UID of a single space counts
  // as blank too, which is why the message speaks of 2 studies.
  exec(Statement("INSERT INTO DICOM.StudyTable (StudyUID, PatientID_FKey) VALUES ('', 'P2')"));
  exec(Statement("INSERT INTO DICOM.StudyTable (StudyUID, PatientID_FKey) VALUES (' ', 'P2')"));
  fill({{w_->txtUpdateStudyUIDto, "3.9"}});
  EXPECT_EQ(click(w_->cmdUpdateStudyUIDto), QStringList{"2 studies have a blank Study UID; none was renamed."});
  // Neither row was picked: with two candidates the new UID must not go to either.
  EXPECT_EQ(count("StudyTable", "StudyUID = '3.9'"), 0);
}

// Edits of a patient's, study's or series' identity take the archive's files along (read through
// the drive map, as this workstation reads them), so that what a retrieve sends agrees with what a
// query answers; a file the workstation cannot reach or rewrite refuses the edit, rows and files
// as they were.
TEST_P(Utilities, IdentityEditsRewriteTheArchivesFiles) {
  namespace fs = std::filesystem;
  const fs::path sample = "/usr/lib/python3/dist-packages/pydicom/data/test_files/CT_small.dcm";
  // The test needs a real DICOM file to rewrite, so a machine without the samples skips it instead
  // of failing.
  if (!fs::exists(sample)) GTEST_SKIP() << "pydicom's samples are not installed";
  // The rows name files by drive letter and the test writes them through the drive map:
  // D:\IMAGES\2026\1.dcm in a row is IMAGES/2026/1.dcm below the root of drive D.
  const fs::path folder = files::driveRoot('D') / "IMAGES" / "2026";
  fs::create_directories(folder);
  for (const char* n : {"1", "2", "3"}) {
    // Image 1.n.1.1 gets the file n.dcm. Without overwrite_existing, copy_file throws when a file
    // of that name is already in the folder.
    fs::copy_file(sample, folder / (std::string(n) + ".dcm"), fs::copy_options::overwrite_existing);
    exec(Statement("UPDATE DICOM.ImageTable SET Filename = ? WHERE InstanceUID = ?",
                   {QStringLiteral("D:\\IMAGES\\2026\\%1.dcm").arg(QLatin1String(n)), QStringLiteral("1.%1.1.1").arg(QLatin1String(n))}));
  }
  // Gives P2 values that neither the sample file nor P1's row would supply, so that a file moved
  // to P2 shows where its name and sex came from.
  exec(Statement("UPDATE DICOM.PatientTable SET Name_First = 'ANN', Sex = 'F' WHERE PatientID = 'P2'"));
  const auto file = [&](const char* n) { return (folder / (std::string(n) + ".dcm")).string(); };
  // Joins patient ID, name, sex, study UID and series UID as one text, read afresh from the disk.
  // Callers compare only the front part when the edit concerns the patient alone.
  const auto carried = [&](const char* n) {
    dicom::DicomDataSet ds;
    if (!ds.readFile(file(n))) return std::string("<unreadable>");
    return ds.getString(dicom::tags::PatientID) + "|" + ds.getString(dicom::tags::PatientName) + "|" +
           ds.getString(dicom::tags::PatientSex) + "|" + ds.getString(dicom::tags::StudyInstanceUID) + "|" +
           ds.getString(dicom::tags::SeriesInstanceUID);
  };
  // Counts names that contain ".tmp". An edit writes through temporary files beside the originals,
  // and none may remain once it has finished or been refused.
  const auto leftovers = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(folder)) n += e.path().filename().string().find(".tmp") != std::string::npos;
    return n;
  };

  fill({{w_->txtPatIDOld, "P1"}, {w_->txtNewPatID, "P5"}});
  EXPECT_EQ(click(w_->cmdUpdate), QStringList{"DONE."});
  // One edit of the ID has to reach the files of all three studies, not just the first.
  for (const char* n : {"1", "2", "3"}) EXPECT_EQ(carried(n).substr(0, 3), "P5|") << n;
  fill({{w_->txtPatIDOld, "P5"}, {w_->txtLast, "ROE"}, {w_->txtFirst, "MARY"}, {w_->txtMiddle, ""}});
  EXPECT_EQ(click(w_->cmdUpdateName), QStringList{"DONE."});
  EXPECT_EQ(carried("1").substr(0, 14), "P5|ROE^MARY|O|");  // the sex the row lacks stays as the file has it
  // From here on study 1.1 belongs to P2, and P5 keeps only 1.2 and 1.3. The later checks on P5
  // count on that.
  fill({{w_->txtStudyUID, "1.1"}, {w_->txtNewPATIDforSTUDY, "P2"}});
  EXPECT_EQ(click(w_->cmdUpdateStudy), QStringList{"DONE."});
  // All three patient values change at once: ID, name and sex now come from P2's row, so the name
  // ROE^MARY and the sex O are gone from the file.
  EXPECT_EQ(carried("1").substr(0, 13), "P2|TWO^ANN|F|");
  // A moved image takes its new study's own values as well, as that study's files hold them (the
  // row's date and time are its first image's content date and time).
  exec(Statement("UPDATE DICOM.StudyTable SET AccessionNumber = 'A11', StudyDescription = 'KNEE', StudyID = '11', "
                 "StudyDate = ? WHERE StudyUID = '1.1'",
                 {QDate(2024, 2, 29)}));
  // Reads the study's values from a file, so that two files can be compared with each other
  // instead of with the row.
  const auto studyValues = [&](const char* n) {
    dicom::DicomDataSet ds;
    if (!ds.readFile(file(n))) return std::string("<unreadable>");
    return ds.getString(dicom::tags::AccessionNumber) + "|" + ds.getString(dicom::tags::StudyDescription) + "|" +
           ds.getString(dicom::tags::StudyID) + "|" + ds.getString(dicom::tags::StudyDate) + "|" +
           ds.getString(dicom::tags::StudyTime);
  };
  // ... and its new series' modality, number and description, as that series' file holds them.
  const auto seriesValues = [&](const char* n) {
    dicom::DicomDataSet ds;
    if (!ds.readFile(file(n))) return std::string("<unreadable>");
    return ds.getString(dicom::tags::Modality) + "|" + ds.getString(dicom::tags::SeriesNumber) + "|" +
           ds.getString(dicom::tags::SeriesDescription);
  };
  {
    // Writes series values into 1.dcm, the one file of series 1.1.1, and leaves the series row
    // without them. If the moved image shows MR, 5 and AX T2 later, they can only have come from
    // this file.
    dicom::DicomDataSet ds;
    ASSERT_TRUE(ds.readFile(file("1")));
    ds.setString(dicom::tags::Modality, "MR");
    ds.setString(dicom::tags::SeriesNumber, "5");
    ds.setString(dicom::tags::SeriesDescription, "AX T2");
    ASSERT_TRUE(ds.writeFile(file("1"), ds.transferSyntax()));
  }
  fill({{w_->txtUpdateImageUID, "1.2.1.1"}, {w_->txtUpdateImageNewSeriesUID, "1.1.1"}});
  EXPECT_EQ(click(w_->cmdUpdateImage), QStringList{"DONE."});
  // Patient, study and series identity all follow the new place, so here the whole text is
  // compared.
  EXPECT_EQ(carried("2"), "P2|TWO^ANN|F|1.1|1.1.1");
  EXPECT_EQ(seriesValues("2"), "MR|5|AX T2");
  EXPECT_EQ(studyValues("2"), studyValues("1"));
  // The row says A11 but the files of study 1.1 do not. The moved image has to agree with its new
  // neighbours in the study, so the row's value must not appear.
  EXPECT_NE(studyValues("2").substr(0, 4), "A11|");
  EXPECT_EQ(leftovers(), 0);

  // An edit killed after its commit (its record at "C", a temporary not yet in place) is
  // finished when the window opens next.
  const std::string edited = carried("1");
  // Rebuilds the state on disk after an interrupted edit: the finished content waits in a
  // temporary whose suffix carries the edit's number, 41, and the next line puts old content in
  // the file itself.
  fs::copy_file(file("1"), folder / "1.dcm.tmp-edit41");
  { std::ofstream(folder / "1.dcm", std::ios::binary | std::ios::trunc) << "the file before the edit"; }
  // State 'C' marks the edit as committed, so the rows already hold the new values and finishing
  // the file is the only way to make both agree again.
  exec(Statement("INSERT INTO DICOM.PendingFileRewrites (EditID, Filename, State) VALUES (41, ?, 'C')",
                 {QStringLiteral("D:\\IMAGES\\2026\\1.dcm")}));
  // The archive's cached copy of it lies where this workstation does not see: it stays recorded
  // for the archive to finish.
  exec(Statement("INSERT INTO DICOM.PendingFileRewrites (EditID, Filename, State, Image) VALUES (41, ?, 'C', ?)",
                 {QStringLiteral("C:\\CACHE\\IMAGES\\2026\\1.dcm"), QStringLiteral("D:\\IMAGES\\2026\\1.dcm")}));
  // Opening the window is what starts the recovery, so it has to be unloaded and created anew.
  UnloadForm(w_);
  w_ = qobject_cast<frmUtilities*>(NewForm(QStringLiteral("frmUtilities")));
  ASSERT_NE(w_, nullptr);
  // The temporary has taken the place of the old content, and the leftover count shows that it was
  // moved and not copied.
  EXPECT_EQ(carried("1"), edited);
  EXPECT_EQ(leftovers(), 0);
  // Two records went in and one is left: the D: file was finished and its record removed, while
  // the C: one could not be reached.
  EXPECT_EQ(count("PendingFileRewrites", "EditID = 41"), 1);
  EXPECT_EQ(count("PendingFileRewrites", "EditID = 41 AND Filename LIKE 'C:%'"), 1);
  // Clears the record that was left on purpose, so that the refusals below start with no rewrite
  // pending.
  exec(Statement("DELETE FROM DICOM.PendingFileRewrites"));

  // A file this workstation cannot rewrite, or one it cannot find: nothing changes.
  const std::string before = carried("1");
  { std::ofstream(folder / "3.dcm", std::ios::binary | std::ios::trunc) << "not an image"; }
  // 3.dcm has just been overwritten with plain text, so it exists but cannot be read as an image.
  // The move has to be refused even though the target series is fine.
  fill({{w_->txtUpdateImageUID, "1.3.1.1"}, {w_->txtUpdateImageNewSeriesUID, "1.1.1"}});
  QStringList shown = click(w_->cmdUpdateImage);
  ASSERT_EQ(shown.size(), 1);
  EXPECT_TRUE(shown[0].startsWith("The file ") && shown[0].endsWith("Nothing was changed.")) << shown[0].toStdString();
  EXPECT_EQ(count("ImageTable", "InstanceUID = '1.3.1.1' AND SeriesUID_FKey = '1.3.1'"), 1);
  // P5 still has studies 1.2 and 1.3, but image 2 has moved away to study 1.1, so 3.dcm is the one
  // file this edit has to rewrite, and it alone is enough to refuse the whole edit.
  fill({{w_->txtPatIDOld, "P5"}, {w_->txtNewPatID, "P6"}});
  shown = click(w_->cmdUpdate);
  ASSERT_EQ(shown.size(), 1);
  EXPECT_TRUE(shown[0].contains("3.dcm") && shown[0].contains("Nothing was changed.")) << shown[0].toStdString();
  EXPECT_EQ(carried("1"), before);
  // The second kind of failure: the file is absent instead of unreadable, and the user is told
  // that it cannot be reached.
  fs::remove(folder / "3.dcm");
  fill({{w_->txtPatIDOld, "P5"}, {w_->txtNewPatID, "P6"}});
  shown = click(w_->cmdUpdate);
  ASSERT_EQ(shown.size(), 1);
  EXPECT_TRUE(shown[0].contains("cannot be reached from this workstation") && shown[0].contains("3.dcm")) << shown[0].toStdString();
  EXPECT_EQ(count("PatientTable", "PatientID = 'P5'"), 1);
  // Both remaining studies are still under P5, so neither refusal left a half-finished change in
  // the rows.
  EXPECT_EQ(count("StudyTable", "PatientID_FKey = 'P5'"), 2);
  EXPECT_EQ(leftovers(), 0);
}

// "Update Name" changes in each file the components whose box differs from the row (the row keeps
// the given and middle names in one column where there is a prefix, and no suffix); "Update ID"
// leaves each archive server that keeps copies of its own (its cache) a record of them to
// rewrite, and says so before "DONE.".
TEST_P(Utilities, EditsTakeTheEditedComponentAndLeaveTheServersCopiesToThem) {
  namespace fs = std::filesystem;
  const fs::path sample = "/usr/lib/python3/dist-packages/pydicom/data/test_files/CT_small.dcm";
  if (!fs::exists(sample)) GTEST_SKIP() << "pydicom's samples are not installed";
  const fs::path folder = files::driveRoot('D') / "IMAGES" / "2026";
  fs::create_directories(folder);
  for (const char* n : {"1", "2", "3"}) {
    dicom::DicomDataSet ds;
    ASSERT_TRUE(ds.readFile(sample.string()));
    // A DICOM person name runs family, given, middle, prefix, suffix, so this one has all five
    // components filled and the loss of any one of them would show.
    ds.setString(dicom::tags::PatientName, "DOE^JOHN^Q^DR^JR");
    ASSERT_TRUE(ds.writeFile((folder / (std::string(n) + ".dcm")).string(), ds.transferSyntax()));
    exec(Statement("UPDATE DICOM.ImageTable SET Filename = ? WHERE InstanceUID = ?",
                   {QStringLiteral("D:\\IMAGES\\2026\\%1.dcm").arg(QLatin1String(n)), QStringLiteral("1.%1.1.1").arg(QLatin1String(n))}));
  }
  // The same name as the row keeps it: "JOHN Q" holds given and middle name together, Name_Middle
  // holds the prefix DR, and the suffix JR appears nowhere.
  exec(Statement("UPDATE DICOM.PatientTable SET Name_Last = 'DOE', Name_First = 'JOHN Q', Name_Middle = 'DR' WHERE PatientID = 'P1'"));
  // Only the last name differs from the row. Building the file's name from the three boxes would
  // put "JOHN Q" into the given name and lose JR.
  fill({{w_->txtPatIDOld, "P1"}, {w_->txtLast, "SMITH"}, {w_->txtFirst, "JOHN Q"}, {w_->txtMiddle, "DR"}});
  EXPECT_EQ(click(w_->cmdUpdateName), QStringList{"DONE."});
  for (const char* n : {"1", "2", "3"}) {
    dicom::DicomDataSet ds;
    ASSERT_TRUE(ds.readFile((folder / (std::string(n) + ".dcm")).string()));
    // Just the family component has changed, from DOE to SMITH; the other four are as the file had
    // them.
    EXPECT_EQ(ds.getString(dicom::tags::PatientName), "SMITH^JOHN^Q^DR^JR") << n;
  }

  // Registered only now, after the rename, because a known archive server adds a message before
  // "DONE." and the rename above expects "DONE." alone.
  exec(Statement("INSERT INTO DICOM.ArchiveInstances (Instance, Folder, Host) VALUES ('srv-a', '/srv/a', 'hosta')"));
  fill({{w_->txtPatIDOld, "P1"}, {w_->txtNewPatID, "P5"}});
  const QStringList shown = click(w_->cmdUpdate);
  ASSERT_EQ(shown.size(), 2) << shown.join('|').toStdString();
  EXPECT_TRUE(shown[0].contains("the archive server of the data folder /srv/a on hosta: its own copies of 3 image(s)"))
      << shown[0].toStdString();
  EXPECT_EQ(shown[1], "DONE.");
  // One record for each of the three images, already committed and carrying the new ID, so that
  // the server has the values it needs to rewrite its copies later.
  EXPECT_EQ(count("PendingFileRewrites", "Kind = 'S' AND Instance = 'srv-a' AND State = 'C' AND FileValues LIKE '%P5%'"), 3);
  // Another program leaves them for that server.
  UnloadForm(w_);
  // Opening the window finishes pending rewrites, as the test before this one shows, but these
  // belong to srv-a and must still be there afterwards.
  w_ = qobject_cast<frmUtilities*>(NewForm(QStringLiteral("frmUtilities")));
  ASSERT_NE(w_, nullptr);
  EXPECT_EQ(count("PendingFileRewrites", "Kind = 'S'"), 3);
  // The workstation's own rewrites leave no record once they are done. COALESCE is needed because
  // a NULL Kind compared with <> is not true, and such a row would escape the count.
  EXPECT_EQ(count("PendingFileRewrites", "COALESCE(Kind, '') <> 'S'"), 0);
}

// Each tab shows its own page when chosen; the grabs go to TAVREN_SCREENSHOT_DIR where it is set.
TEST_P(Utilities, WindowGrabShowsEachTabsPage) {
  const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR");
  w_->show();
  // With a single tab there would be nothing to compare, and the loop would pass without proving
  // anything.
  ASSERT_GT(w_->SSTab1->count(), 1);
  QImage previous;
  for (int tab = 0; tab < w_->SSTab1->count(); ++tab) {
    w_->SSTab1->setCurrentIndex(tab);
    // Lets the page change be handled before the grab, which could otherwise show the page of the
    // tab before.
    QCoreApplication::processEvents();
    EXPECT_TRUE(w_->SSTab1->widget(tab)->isVisible()) << tab;
    const QImage shot = w_->grab().toImage();
    ASSERT_FALSE(shot.isNull()) << tab;
    // For the first tab previous is still a null image, so the comparison passes; from the second
    // on, each page has to differ from its predecessor.
    EXPECT_NE(shot, previous) << "tab " << tab << " looks like the one before";
    previous = shot;
    // Pictures are written only when the variable is set and not empty, as frmUtilities-0.png,
    // frmUtilities-1.png and so on.
    if (dir && *dir) shot.save(QStringLiteral("%1/frmUtilities-%2.png").arg(QString::fromLocal8Bit(dir)).arg(tab));
  }
}

// The lists are shown by the host program, so the test puts a recording host in its place and
// reads back the properties and calls that the buttons gave it.
TEST_P(Utilities, ListsOpenTheHostsBrowseGrid) {
  // Without a host the button must say so and go no further.
  EXPECT_EQ(click(w_->cmdPatient), QStringList{"The host program is not available."});
  shell::testing::RecordingHost host;
  Client().HostProgram = &host;
  Client().HostAvailable = true;
  EXPECT_TRUE(click(w_->cmdStudy).isEmpty());
  EXPECT_EQ(host.property("PropTable").toString(), "StudyTable");
  // The value is compared with its case, and its spelling differs from the column PatientID_FKey
  // used in the SQL of this test.
  EXPECT_EQ(host.property("PropFieldNameID").toString(), "PatientID_Fkey");
  EXPECT_EQ(host.property("propviewtoload").toString(), "MAIN");
  EXPECT_TRUE(host.calls.contains("newbrowse"));
  EXPECT_TRUE(click(w_->cmdPatient).isEmpty());
  EXPECT_EQ(host.property("PropTable").toString(), "PatientTable");
  EXPECT_EQ(host.property("PropFindField1").toString(), "Name");
  // The host lives on this test's stack while Client() keeps a bare pointer to it, so the pointer
  // has to be cleared before the test returns.
  Client().HostProgram = nullptr;
  Client().HostAvailable = false;
}

// Adds the HOMIS side to the fixture: a custom database link, the setting that turns HOMIS on, and
// old rows in the doctor and user lists for the import to keep or replace. It is a suite of its
// own so that the other tests run without that link.
class HomisImport : public Utilities {
 protected:
  void SetUp() override {
    Utilities::SetUp();
    if (!ready()) return;
    shell::setHashIterations(1000);
    // Drops any link left from before, so that the one opened below is built from this test's
    // settings and file.
    resultentry::ResetCustomDB();
    Client().CustomDBType = 2;
    SaveSetting("PACS", "Main", "chkHOMIS", "1");
    std::filesystem::create_directories(files::configDir());
    // The link points back to the test's own database with HOMIS as default, so provider can fill
    // the tables that the import reads. The stream is a temporary and closes at the end of this
    // statement, so the file is complete before the link is opened.
    std::ofstream(files::configDir() / "CUSTOMDB.txt") << test::connectionString(settings_) << ";Default Database=HOMIS\n";
    resultentry::CustomDB().OpenCustomDBConnection();
    // When the link fails to open, the prompts shown so far are printed, as they may tell why.
    ASSERT_NE(resultentry::CustomHisConnection(), nullptr) << prompted().join('|').toStdString();
    // Doctor 1 has to survive an import and OLD has to go, so the pair shows that the delete
    // clears old rows but spares that one.
    exec(Statement("INSERT INTO build_file.tbCoDoctor (DoctorID, LastName) VALUES ('1', 'KEPT'), ('OLD', 'GONE')"));
    exec(Statement("INSERT INTO Password.tbPasswordMain (EmployeeID, DepartmentID) VALUES ('8', 'IMG'), ('OLD', 'IMG')"));
  }
  void TearDown() override {
    // The link uses the test's database, so it is closed before the base fixtures take that down.
    resultentry::ResetCustomDB();
    Utilities::TearDown();
  }
  // A provider is spread over two tables joined by employeeid. The password is a QVariant so that
  // a test can pass an invalid one, which is stored as NULL.
  void provider(const char* emp, const char* lic, const QVariant& password, const char* cls, const char* last) {
    exec(Statement("INSERT INTO HOMIS.hprovider (employeeid, licno, provpassw, clscode) VALUES (?, ?, ?, ?)", {emp, lic, password, cls}));
    exec(Statement("INSERT INTO HOMIS.hpersonal (employeeid, lastname, firstname, middlename, empalias) VALUES (?, ?, 'ANN', 'B', 'AL')",
                   {emp, last}));
  }
  // Each row comes back as one text with its columns separated by "|", and the ORDER BY makes the
  // whole list comparable whatever order the rows were written in.
  QStringList doctors() { return rows("SELECT DoctorID, LastName, UserID, Radiologist, Sonologist, Status, License, Title FROM build_file.tbCoDoctor ORDER BY DoctorID"); }
  QStringList users() { return rows("SELECT EmployeeID, DepartmentID, OriginalDepartment, Right_Code1, DoctorID FROM Password.tbPasswordMain ORDER BY EmployeeID"); }
};

// Four providers cover the rules: E1 and E2 share the licence MD100, E3 has a licence that does
// not begin with MD, and 8 is already in the user list. The result is two new doctors and three
// users, with E3 in neither list.
TEST_P(HomisImport, RebuildsBothListsFromMdProvidersWithHashedPasswords) {
  provider("E1", "MD100", "secret-one", "RADIO", "FIRST");
  provider("E2", "MD100", "secret-two", "GEN", "O'NEIL");
  provider("E3", "RN5", "secret-three", "RADIO", "NURSE");
  provider("8", "MD8", "secret-eight", "GEN", "ADMIN");
  w_->cmdImportHOMISDoctors->click();
  EXPECT_TRUE(prompted().isEmpty()) << prompted().join('|').toStdString();
  const QString log = w_->txtLog->toPlainText();
  // The import logs its delete phase before it lists any provider, so the log also shows the order
  // of the work.
  EXPECT_TRUE(log.startsWith("\nSTART DELETE\nDONE DELETE\n")) << log.toStdString();
  EXPECT_TRUE(log.contains("E2: O'NEIL, ANN B : MD100"));
  // All the passwords begin with "secret", so one search of the log finds any of them.
  EXPECT_FALSE(log.contains("secret"));
  // One doctor row per licence: the second provider overwrites the first, keeping its "Y"s.
  const QStringList expectedDoctors{"1|KEPT||||||", "MD100|O'NEIL|E2|Y|Y|A|MD100|,MD AL", "MD8|ADMIN|8|||A|MD8|,MD AL"};
  // MD100 has the name and user ID of E2, who came last, but keeps the two Y marks that the RADIO
  // class of E1 had set.
  EXPECT_EQ(doctors(), expectedDoctors);
  const QStringList expectedUsers{"8|00|IMG|A|MD8", "E1|00|IMG|A|MD100", "E2|00|IMG|A|MD100"};
  // Users go by employee and not by licence, so E1 and E2 each have a row, both pointing to doctor
  // MD100.
  EXPECT_EQ(users(), expectedUsers);
  EXPECT_TRUE(rows("SELECT PasswordHash FROM Password.tbPasswordMain").filter("secret").isEmpty());
  // The imported employee logs in with the HOMIS password.
  QString why;
  EXPECT_TRUE(shell::checkUser(*conn_, "E2", "secret-two", &why).has_value()) << why.toStdString();
  // E1's password must not open E2's account although the two share a doctor row.
  EXPECT_FALSE(shell::checkUser(*conn_, "E2", "secret-one", &why).has_value());

  // A second import has to end with the same lists: the rows made by the first are replaced, not
  // doubled.
  w_->cmdImportHOMISDoctors->click();
  EXPECT_EQ(doctors(), expectedDoctors);
  EXPECT_EQ(users(), expectedUsers);
}

// E1 could be imported, but E2 has a NULL password and that refuses the whole run. The check has
// to come before the delete, or the old lists would be lost with nothing to replace them.
TEST_P(HomisImport, AProviderWithoutPasswordStopsBeforeAnyDelete) {
  provider("E1", "MD100", "secret-one", "RADIO", "FIRST");
  provider("E2", "MD200", QVariant(), "GEN", "SECOND");
  const QStringList before = doctors() + users();
  w_->cmdImportHOMISDoctors->click();
  EXPECT_EQ(prompted(), QStringList{"Provider E2 has no password; nothing was imported."});
  EXPECT_EQ(doctors() + users(), before);
  // An empty log shows that the run ended before "START DELETE" was written.
  EXPECT_TRUE(w_->txtLog->toPlainText().isEmpty());
  // Without the HOMIS link nothing is read and nothing changes.
  resultentry::ResetCustomDB();
  w_->cmdImportHOMISDoctors->click();
  // Only the latest prompt is looked at, since the refusal from the first click may still be in
  // the list.
  EXPECT_EQ(prompted().back(), "The HOMIS connection is not open.");
  EXPECT_EQ(doctors() + users(), before);
}

// Each fixture needs its own line: HomisImport inherits the helpers of Utilities but not its
// tests, so these do not run again with the HOMIS link open.
INSTANTIATE_TEST_SUITE_P(Db, HomisImport, test::allBackends(), test::backendName);
INSTANTIATE_TEST_SUITE_P(Db, Utilities, test::allBackends(), test::backendName);

}  // namespace

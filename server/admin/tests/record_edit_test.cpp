// The record edits of "Add/Update Data" and "Study Info" on both backends: the command table with
// its messages, the loaders, the patient ID change and the series and image moves.
#include "AdminTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tavren;
using namespace tavren::server;
using admin::Maintenance;

namespace {

// Drives the record edit commands by handler name, as a click or key press in the window would,
// and checks both the message that comes back and the rows left in the database. Each test starts
// from one chain made in SetUp: patient P1, study 1.1, series 1.1.1, image 1.1.1.1. A test puts
// text in the model's boxes, runs a command and then reads the tables with its own SQL, so the
// message alone never proves a write. The model keeps box texts between commands, so within a test
// the order of the edits matters.
class RecordEditTest : public test::AdminTest {
 protected:
  // The rows go in parent first, since each one names its parent's key. A plain return from here
  // does not keep the test body from running, which is why every test asks ready() again before it
  // touches the model or the database.
  void SetUp() override {
    AdminTest::SetUp();
    if (!ready()) return;
    // The quote in the name is deliberate: the name is loaded into a box, saved back and carried
    // along by an ID change, and SQL built by pasting it in unescaped would break on it.
    patient(QStringLiteral("P1"), QStringLiteral("O'NEIL"));
    study(QStringLiteral("1.1"), QStringLiteral("P1"), QDate(2026, 3, 1));
    series(QStringLiteral("1.1.1"), QStringLiteral("1.1"), QStringLiteral("CT"));
    image(QStringLiteral("1.1.1.1"), QStringLiteral("1.1.1"), QStringLiteral("1"), QStringLiteral("D:\\IMAGES\\a.dcm"));
  }
  QString value(const QString& sql, const QVariantList& values = {}) {
    db::Cursor c = db().exec(db::Statement(sql, values));
    return c.next() ? c.value(0).toString() : QStringLiteral("<none>");
  }
  // Fills only the boxes named in the list and leaves the others with what an earlier edit or
  // loader put there, then runs the handler. Later calls rely on this, for instance to create a
  // study under a UID that a generate command left in its box.
  admin::EditOutcome edit(const char* handler, std::initializer_list<std::pair<const char*, const char*>> boxes) {
    for (const auto& [name, text] : boxes) {
      QString* box = model->EditBox(QString::fromLatin1(name));
      // EXPECT and not ASSERT, because ASSERT needs a function that returns void. The test
      // therefore goes on after a wrong box name, and the pointer has to be checked again before
      // it is written through.
      EXPECT_NE(box, nullptr) << name;
      if (box) *box = QString::fromUtf8(text);
    }
    const auto out = model->RunEditCommand(QString::fromLatin1(handler));
    EXPECT_TRUE(out.has_value()) << handler;
    // An unknown handler has already failed the test above; the default outcome just lets the
    // caller finish its own comparisons without reading an empty optional.
    return out.value_or(admin::EditOutcome{});
  }
};

TEST_P(RecordEditTest, CommandsAnswerWithTheirMessages) {
  if (!ready()) return;
  struct Case {
    const char* handler;
    // An initializer_list does not own its pairs. Their arrays live as long as the table here
    // because brace initialization of the aggregate extends them, like a temporary bound to a
    // reference; a Case copied out of this scope would point at dead arrays.
    std::initializer_list<std::pair<const char*, const char*>> boxes;
    const char* message;  // "" shows nothing
    bool ok;
  };
  // The rows also fix the order of the checks. UID 2.1 is free, so that edit gets as far as the
  // date, and 31/31/2026 has no month 31. P1 exists, so cmdNewPat_Click answers before it reads
  // the birth date, and the next row, with an empty ID, is a quiet success although the unreadable
  // date is still in its box. The key handlers take no key here and act as if Enter had been
  // pressed.
  const Case cases[] = {
      {"cmdCreateStudyUID_Click", {{"txtNewStudyUID", "1.1"}}, "Already Exists", false},
      {"cmdCreateStudyUID_Click", {{"txtNewStudyUID", ""}}, "Enter the new Study UID first.", false},
      {"cmdCreateStudyUID_Click", {{"txtNewStudyUID", "2.1"}, {"txtNewStudyDate", "31/31/2026"}},
       "Not a date: 31/31/2026", false},
      {"cmdCreateSeries_Click", {{"txtNewSeriesUID", "1.1.1"}}, "Already Exists", false},
      {"cmdCreateSeries_Click", {{"txtNewSeriesUID", ""}}, "Enter the new Series UID first.", false},
      {"cmdNewPat_Click", {{"txtIDNEW", "P1"}, {"txtBDATE", "not even looked at"}}, "Patient exists already.", false},
      {"cmdNewPat_Click", {{"txtIDNEW", ""}}, "", true},
      {"cmdUpdatePatient_Click", {{"txtUpdatePatientID", "PX"}}, "Patient not found.", false},
      {"txtUpdatePatientID_KeyDown", {{"txtUpdatePatientID", "PX"}}, "Patient not found.", false},
      {"txtUpdatePatientID_KeyDown", {{"txtUpdatePatientID", ""}}, "", true},
      {"txtUpdateStudyUID_KeyDown", {{"txtUpdateStudyUID", "9.9"}}, "Study  not found.", false},
      {"cmdUpdateStudy2_Click", {{"txtUpdateStudyUID", "9.9"}}, "Study UID not Found", false},
      {"cmdUpdateStudy_Click", {{"txtStudyUID", "9.9"}}, "Study UID not Found", false},
      {"cmdUpdateSeries_Click", {{"txtSeriesUIDtoUpdate", "9.9"}}, "SeriesUID UID not Found", false},
      {"cmdUpdateSeriesStudyUID_Click", {{"txtSeriesUIDtoUpdate", "9.9"}}, "SeriesUID UID not Found", false},
      {"cmdUpdateImageSeriesUID_Click", {{"txtInstanceUID", "9.9"}}, "InstanceUID UID not Found", false},
      {"cmdChangeID_Click", {{"txtChangeOLDID", "PX"}, {"txtChangeNEWID", "P7"}}, "Patient not Found", false},
      {"cmdChangeID_Click", {{"txtChangeOLDID", "P1"}, {"txtChangeNEWID", ""}}, "", true},
  };
  // Taken after SetUp and before the first command, so the fixture's own rows are included and any
  // row a command adds or removes shows as a difference.
  const int patients = count(QStringLiteral("SELECT count(*) FROM PatientTable"));
  const int studies = count(QStringLiteral("SELECT count(*) FROM StudyTable"));
  const int seriesRows = count(QStringLiteral("SELECT count(*) FROM SeriesTable"));
  for (const Case& c : cases) {
    const admin::EditOutcome out = edit(c.handler, c.boxes);
    EXPECT_EQ(out.message.toStdString(), c.message) << c.handler;
    EXPECT_EQ(out.ok, c.ok) << c.handler;
  }
  // None of them wrote a row.
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM PatientTable")), patients);
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM StudyTable")), studies);
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM SeriesTable")), seriesRows);
  // Row counts would not notice a study moved to another patient. This catches the last case,
  // where an ID change from P1 to an empty ID must leave study 1.1 with P1.
  EXPECT_EQ(value(QStringLiteral("SELECT PatientID_FKey FROM StudyTable WHERE StudyUID = '1.1'")), "P1");
  // A name that is no command gives no outcome at all, which differs from a command that ran and
  // had nothing to say.
  EXPECT_EQ(model->RunEditCommand(QStringLiteral("cmdNoSuchCommand_Click")), std::nullopt);
}

// Every row of the four tables, to tell that a refused edit changed nothing.
QString tableRows(db::Connection& db) {
  QString out;
  // Each query sorts by its key because SQL promises no row order otherwise, and two snapshots of
  // the same data have to compare equal as text. Only the columns listed here are compared, so an
  // edit to another one, such as SeriesDescription, needs its own check.
  for (const char* sql :
       {"SELECT PatientID, Name_Last, Name_First, Name_Middle, DateOfBirth, Sex FROM PatientTable ORDER BY PatientID",
        "SELECT StudyUID, PatientID_FKey, StudyDate, StudyTime, AccessionNumber, StudyDescription FROM StudyTable "
        "ORDER BY StudyUID",
        "SELECT SeriesUID, StudyUID_FKey, Modality FROM SeriesTable ORDER BY SeriesUID",
        "SELECT InstanceUID, SeriesUID_FKey, Filename FROM ImageTable ORDER BY InstanceUID"}) {
    db::Cursor c = db.exec(db::Statement(QString::fromLatin1(sql)));
    while (c.next()) {
      QStringList row;
      for (int i = 0; i < c.columnCount(); ++i) row << c.value(i).toString();
      // One line for each row, its columns split by a bar: the fixture's series becomes
      // "1.1.1|1.1|CT".
      out += row.join(QLatin1Char('|')) + QLatin1Char('\n');
    }
  }
  return out;
}

// An edit whose result no query or retrieve could reach (a study without its patient, a series
// without its study, an image without its series, a row whose UID is no UID, a patient without a
// name) is refused with the reason and changes no row; the right value is done.
TEST_P(RecordEditTest, EditsThatWouldOrphanTheirRowsAreRefused) {
  if (!ready()) return;
  // Shared by both tables of this test: for the refused edits the message is matched as a prefix,
  // for the done ones as the whole text.
  struct Case {
    const char* handler;
    std::initializer_list<std::pair<const char*, const char*>> boxes;
    const char* message;  // the start of the refusal
  };
  // The edited row exists, or the UID to create is free, so that the refusal comes from the new
  // value and not from the lookup. An ID of two blanks is refused, while an empty one in
  // cmdNewPat_Click or cmdChangeID_Click is a quiet success, as the test above shows. Control
  // characters are shown by their code: the tab in "P<tab>Q" appears in the message as the four
  // characters \x09, and U+0085, two bytes in UTF-8 but one character in the box, as \x85.
  const Case refused[] = {
      {"cmdUpdateStudy2_Click",
       {{"txtUpdateStudyUID", "1.1"}, {"txtUpdateStudyPatientID", ""}},
       "Enter the Patient ID"},
      {"cmdUpdateStudy2_Click",
       {{"txtUpdateStudyUID", "1.1"}, {"txtUpdateStudyPatientID", "NOBODY"}},
       "Patient ID NOBODY not found in PatientTable. Nothing was changed."},
      {"cmdUpdateStudy_Click", {{"txtStudyUID", "1.1"}, {"txtNewPATIDforSTUDY", ""}}, "Enter the Patient ID"},
      {"cmdUpdateStudy_Click",
       {{"txtStudyUID", "1.1"}, {"txtNewPATIDforSTUDY", "NOBODY"}},
       "Patient ID NOBODY not found"},
      {"cmdUpdateSeriesStudyUID_Click",
       {{"txtSeriesUIDtoUpdate", "1.1.1"}, {"txtSeriesStudyUID", ""}},
       "Enter the Study UID"},
      {"cmdUpdateSeriesStudyUID_Click",
       {{"txtSeriesUIDtoUpdate", "1.1.1"}, {"txtSeriesStudyUID", "7.7"}},
       "Study UID 7.7 not found in StudyTable."},
      {"cmdUpdateImageSeriesUID_Click",
       {{"txtInstanceUID", "1.1.1.1"}, {"txtImageSeriesUID", "9.9"}},
       "Series UID 9.9 not found in SeriesTable."},
      {"cmdUpdateImageSeriesUID_Click",
       {{"txtInstanceUID", "1.1.1.1"}, {"txtImageSeriesUID", ""}},
       "Enter the Series UID"},
      {"cmdUpdateSeries_Click",
       {{"txtSeriesUIDtoUpdate", "1.1.1"}, {"txtUpdatesSeriesUID", ""}},
       "\"\" is not a Series UID"},
      {"cmdUpdateSeries_Click",
       {{"txtSeriesUIDtoUpdate", "1.1.1"}, {"txtUpdatesSeriesUID", "hello world"}},
       "\"hello world\" is not a Series UID: digits and periods, at most 64 characters. Nothing was changed."},
      {"cmdCreateStudyUID_Click",
       {{"txtNewStudyUID", "hello world"}, {"txtNewStudyPatientID", "P1"}},
       "\"hello world\" is not a Study UID"},
      {"cmdCreateStudyUID_Click",
       {{"txtNewStudyUID", "2.5"}, {"txtNewStudyPatientID", "NOBODY"}},
       "Patient ID NOBODY not found"},
      {"cmdCreateStudyUID_Click", {{"txtNewStudyUID", "2.5"}, {"txtNewStudyPatientID", ""}}, "Enter the Patient ID"},
      {"cmdCreateSeries_Click",
       {{"txtNewSeriesUID", "2.5.1"}, {"txtNewSeriesStudyUID", "7.7"}},
       "Study UID 7.7 not found"},
      {"cmdCreateSeries_Click", {{"txtNewSeriesUID", "2.5.1"}, {"txtNewSeriesStudyUID", ""}}, "Enter the Study UID"},
      {"cmdCreateSeries_Click",
       {{"txtNewSeriesUID", "2.5.x"}, {"txtNewSeriesStudyUID", "1.1"}},
       "\"2.5.x\" is not a Series UID"},
      {"cmdUpdatePatient_Click",
       {{"txtUpdatePatientID", "P1"},
        {"txtUpdateLastName", ""},
        {"txtUpdateFirstName", " "},
        {"txtUpdateMiddleName", ""}},
       "The name boxes are empty: type the patient's new name. Nothing was changed."},
      {"cmdChangeID_Click",
       {{"txtChangeOLDID", "P1"}, {"txtChangeNEWID", "P1\\X"}},
       "\"P1\\X\" cannot be a Patient ID"},
      {"cmdChangeID_Click", {{"txtChangeOLDID", "P1"}, {"txtChangeNEWID", "  "}}, "\"  \" cannot be a Patient ID"},
      {"cmdNewPat_Click", {{"txtIDNEW", "  "}}, "\"  \" cannot be a Patient ID"},
      {"cmdNewPat_Click", {{"txtIDNEW", "P\\9"}}, "\"P\\9\" cannot be a Patient ID"},
      {"cmdChangeID_Click",
       {{"txtChangeOLDID", "P1"}, {"txtChangeNEWID", "P\tQ"}},
       "\"P\\x09Q\" cannot be a Patient ID: it holds a control character (\\x09)"},
      {"cmdNewPat_Click", {{"txtIDNEW", "P\u0085Q"}}, "\"P\\x85Q\" cannot be a Patient ID: it holds a control character"},
      // A file drops the blanks: the ID would pass the in-use check as another patient's.
      {"cmdChangeID_Click",
       {{"txtChangeOLDID", "P1"}, {"txtChangeNEWID", "P2 "}},
       "\"P2 \" cannot be a Patient ID: it begins or ends with a blank"},
      {"cmdNewPat_Click", {{"txtIDNEW", " P1"}}, "\" P1\" cannot be a Patient ID: it begins or ends with a blank"},
  };
  const QString before = tableRows(db());
  for (const Case& c : refused) {
    const admin::EditOutcome out = edit(c.handler, c.boxes);
    EXPECT_FALSE(out.ok) << c.handler << " " << out.message.toStdString();
    EXPECT_TRUE(out.message.startsWith(QString::fromUtf8(c.message))) << c.handler << ": " << out.message.toStdString();
  }
  // Compared once after the whole table: a single write by any of the refused commands is enough
  // to make the snapshots differ.
  EXPECT_EQ(tableRows(db()), before);

  // The same commands with values the archive holds.
  patient(QStringLiteral("P2"), QStringLiteral("ROE"));
  // The order matters. Study 2.5 must exist before series 2.5.1 can be created in it, and both
  // before series 1.1.1 moves to 2.5 and the image to 2.5.1. Study 1.1 goes to P2 and back to P1,
  // once through each of the two study commands. That 2.5 and 2.5.1 can be created also shows that
  // the refused attempts above left no row, as a UID in use answers "Already Exists".
  const Case done[] = {
      {"cmdCreateStudyUID_Click", {{"txtNewStudyUID", "2.5"}, {"txtNewStudyPatientID", "P2"}}, "DONE."},
      {"cmdCreateSeries_Click", {{"txtNewSeriesUID", "2.5.1"}, {"txtNewSeriesStudyUID", "2.5"}}, "DONE."},
      {"cmdUpdateStudy2_Click", {{"txtUpdateStudyUID", "1.1"}, {"txtUpdateStudyPatientID", "P2"}}, "DONE."},
      {"cmdUpdateStudy_Click", {{"txtStudyUID", "1.1"}, {"txtNewPATIDforSTUDY", "P1"}}, "DONE."},
      {"cmdUpdateSeriesStudyUID_Click", {{"txtSeriesUIDtoUpdate", "1.1.1"}, {"txtSeriesStudyUID", "2.5"}}, "DONE."},
      {"cmdUpdateImageSeriesUID_Click", {{"txtInstanceUID", "1.1.1.1"}, {"txtImageSeriesUID", "2.5.1"}}, "DONE."},
      {"cmdUpdatePatient_Click", {{"txtUpdatePatientID", "P1"}, {"txtUpdateLastName", "ROE"}}, "DONE."},
  };
  for (const Case& c : done) EXPECT_EQ(edit(c.handler, c.boxes).message, c.message) << c.handler;
  EXPECT_EQ(value(QStringLiteral("SELECT SeriesUID_FKey FROM ImageTable WHERE InstanceUID = '1.1.1.1'")), "2.5.1");
  EXPECT_EQ(value(QStringLiteral("SELECT StudyUID_FKey FROM SeriesTable WHERE SeriesUID = '1.1.1'")), "2.5");
}

// A value no attribute of the files can hold (a second value after "\", one character over its
// length, a control character, a sex that is none, a name box adding components or groups) is
// refused in every command that writes it, into files or into rows whose values files take later,
// with the reason and no row changed; a value of the longest length is done.
TEST_P(RecordEditTest, ValuesNoAttributeCanHoldAreRefused) {
  if (!ready()) return;
  struct Case {
    const char* handler;
    std::initializer_list<std::pair<const char*, const char*>> boxes;
    const char* message;  // what the refusal says, "DONE." for a value taken
  };
  // These strings must outlive the table and the edits, because only their c_str() pointers are
  // stored. Seventy is over the description's limit of 64 characters, and sixty-four is exactly on
  // it.
  const std::string seventy(70, 'D'), sixtyFour(64, 'D');
  // In a DICOM file "\" separates values, "^" the components of a name and "=" its component
  // groups, so none of them can be part of a single name box. Boxes outside the loaders' reach
  // keep their text from row to row: the row with sex XYZ puts "A" back into txtFirst, which still
  // held the refused "A\B", and the row with "4a" replaces "mr" by "MR", so that the check under
  // test is the one that answers. Of several control characters the first is named: \x09, not
  // \x07.
  const Case cases[] = {
      {"cmdUpdatePatient_Click", {{"txtUpdatePatientID", "P1"}, {"txtUpdateLastName", "B\\AD"}},
       "\"B\\AD\" cannot be the Last name: it holds \"\\\", which would make it two values."},
      {"cmdUpdatePatient_Click", {{"txtUpdatePatientID", "P1"}, {"txtUpdateLastName", "A^B"}},
       "\"A^B\" cannot be the Last name: it holds \"^\" or \"=\""},
      {"cmdUpdatePatient_Click", {{"txtUpdatePatientID", "P1"}, {"txtUpdateFirstName", "ANN=X"}},
       "\"ANN=X\" cannot be the First name"},
      {"cmdUpdatePatient_Click", {{"txtUpdatePatientID", "P1"}, {"txtUpdateSex", "XYZ"}},
       "\"XYZ\" cannot be the Sex: it is M, F, O or empty."},
      {"cmdUpdateStudy2_Click", {{"txtUpdateStudyUID", "1.1"}, {"txtUpdateStudyDesc", "A\\B"}},
       "\"A\\B\" cannot be the Study Description"},
      {"cmdUpdateStudy2_Click", {{"txtUpdateStudyUID", "1.1"}, {"txtUpdateStudyAccessionNumber", "X\\Y"}},
       "\"X\\Y\" cannot be the Accession Number"},
      {"cmdUpdateStudy2_Click", {{"txtUpdateStudyUID", "1.1"}, {"txtUpdateStudyAccessionNumber", "12345678901234567"}},
       "\"12345678901234567\" cannot be the Accession Number: it holds at most 16 characters, not 17."},
      {"cmdUpdateStudy2_Click", {{"txtUpdateStudyUID", "1.1"}, {"txtUpdateStudyDesc", seventy.c_str()}},
       "cannot be the Study Description: it holds at most 64 characters, not 70."},
      {"cmdUpdateStudy2_Click", {{"txtUpdateStudyUID", "1.1"}, {"txtUpdateStudyDesc", "Tab\tBell\a"}},
       "\"Tab\\x09Bell\\x07\" cannot be the Study Description: it holds a control character (\\x09)"},
      {"cmdNewPat_Click", {{"txtIDNEW", "PNR"}, {"txtLast", "Zed"}, {"txtFirst", "A\\B"}}, "\"A\\B\" cannot be the First name"},
      {"cmdNewPat_Click", {{"txtIDNEW", "PNR"}, {"txtFirst", "A"}, {"txtSEX", "XYZ"}}, "\"XYZ\" cannot be the Sex"},
      {"cmdCreateStudyUID_Click",
       {{"txtNewStudyUID", "2.6"}, {"txtNewStudyPatientID", "P1"}, {"txtNewStudyAccessionNum", "12345678901234567"}},
       "\"12345678901234567\" cannot be the Accession Number"},
      {"cmdCreateSeries_Click", {{"txtNewSeriesUID", "2.6.1"}, {"txtNewSeriesStudyUID", "1.1"}, {"txtNewSeriesModality", "mr"}},
       "\"mr\" cannot be the Modality"},
      {"cmdCreateSeries_Click",
       {{"txtNewSeriesUID", "2.6.1"}, {"txtNewSeriesStudyUID", "1.1"}, {"txtNewSeriesModality", "MR"}, {"txtNewSeriesSeriesNo", "4a"}},
       "\"4a\" cannot be the Series Number"},
  };
  const QString before = tableRows(db());
  for (const Case& c : cases) {
    // Running both loaders before each case puts the stored values back into the update boxes.
    // Otherwise "B\AD" would still be in the last name box when "ANN=X" is tried as a first name,
    // and the refusal could be about the wrong box.
    model->txtUpdatePatientID = QStringLiteral("P1");
    model->txtUpdatePatientID_KeyDown(Maintenance::kEnterKey);
    model->txtUpdateStudyUID = QStringLiteral("1.1");
    model->txtUpdateStudyUID_KeyDown(Maintenance::kEnterKey);
    const admin::EditOutcome out = edit(c.handler, c.boxes);
    EXPECT_FALSE(out.ok) << c.handler << " " << out.message.toStdString();
    EXPECT_TRUE(out.message.contains(QString::fromUtf8(c.message))) << c.handler << ": " << out.message.toStdString();
    // The wording is checked for every case here, and the snapshot comparison after the loop
    // checks that the promise is true.
    EXPECT_TRUE(out.message.endsWith(QStringLiteral("Nothing was changed."))) << out.message.toStdString();
  }
  EXPECT_EQ(tableRows(db()), before);

  // The longest values the attributes hold; a sex the row holds already is left as it is.
  exec(QStringLiteral("UPDATE PatientTable SET Sex = 'U' WHERE PatientID = 'P1'"));
  // The box still holds P1 from the loop. Loading has to follow the UPDATE so that the sex box
  // holds "U", which is not among M, F, O or empty: a typed "U" would be a new value, but the one
  // already stored must not stop a correction of the name.
  model->txtUpdatePatientID_KeyDown(Maintenance::kEnterKey);
  EXPECT_EQ(edit("cmdUpdatePatient_Click", {{"txtUpdateLastName", "ROE"}}).message, "DONE.");
  model->txtUpdateStudyUID_KeyDown(Maintenance::kEnterKey);
  // Both values sit exactly on their limits, 16 and 64 characters; the table above shows 17
  // characters refused for the same accession number box.
  EXPECT_EQ(edit("cmdUpdateStudy2_Click",
                 {{"txtUpdateStudyAccessionNumber", "1234567890123456"}, {"txtUpdateStudyDesc", sixtyFour.c_str()}})
                .message,
            "DONE.");
}

// Follows typed values into their columns: first rows made by the create commands, then rows that
// are loaded, changed in one box and saved again.
TEST_P(RecordEditTest, CreatedAndUpdatedRowsHoldTheTypedValues) {
  if (!ready()) return;
  EXPECT_EQ(edit("cmdGenerateStudyUID_Click", {}).message, "");
  EXPECT_TRUE(model->txtNewStudyUID.startsWith(QStringLiteral("1.")));
  // The next edit does not list txtNewStudyUID, so it creates the study under this generated UID.
  // The copy is what the query below searches for, whatever the box holds by then.
  const QString generated = model->txtNewStudyUID;
  EXPECT_EQ(edit("cmdCreateStudyUID_Click",
                 {{"txtNewStudyPatientID", "P1"}, {"txtNewStudyDate", "3/5/2026"}, {"txtNewStudyTime", "14:05"},
                  {"txtNewStudyAccessionNum", "ACC'1"}})
                .message,
            "DONE.");
  db::Cursor c = db().exec(db::Statement(
      QStringLiteral("SELECT PatientID_FKey, StudyDate, StudyTime, AccessionNumber FROM StudyTable WHERE StudyUID = ?"),
      {generated}));
  // ASSERT, because the column checks below have no meaning without a row.
  ASSERT_TRUE(c.next());
  // "3/5/2026" is read month first, giving 5 March and not 3 May.
  EXPECT_EQ(c.date(QStringLiteral("StudyDate")), QDate(2026, 3, 5));
  EXPECT_EQ(c.time(QStringLiteral("StudyTime")), QTime(14, 5));
  EXPECT_EQ(c.text(QStringLiteral("AccessionNumber")), "ACC'1");
  // Lets go of the finished query before the next commands write to the database.
  c = db::Cursor();

  EXPECT_EQ(edit("cmdCreateSeries_Click", {{"txtNewSeriesUID", "2.1.1"}, {"txtNewSeriesStudyUID", "1.1"},
                                            {"txtNewSeriesModality", "MR"}, {"txtNewSeriesSeriesNo", "4"},
                                            {"txtNewSeriesSeriesDesc", "AX T1"}})
                .message,
            "DONE.");
  EXPECT_EQ(value(QStringLiteral("SELECT SeriesDescription FROM SeriesTable WHERE SeriesUID = '2.1.1'")), "AX T1");

  // The frame shows Last, First, Middle; each goes to its own column, the quote as typed.
  EXPECT_EQ(edit("cmdNewPat_Click", {{"txtIDNEW", "P9"}, {"txtLast", "O'NEIL"}, {"txtFirst", "MARY"},
                                      {"txtMiddle", "ANN"}, {"txtBDATE", ""}, {"txtSEX", "F"}})
                .message,
            "DONE.");
  EXPECT_EQ(value(QStringLiteral("SELECT Name_Last FROM PatientTable WHERE PatientID = 'P9'")), "O'NEIL");
  EXPECT_EQ(value(QStringLiteral("SELECT Name_Middle FROM PatientTable WHERE PatientID = 'P9'")), "ANN");
  // An empty birth date box is stored as NULL, and IS NULL tells that from an empty text or a
  // made-up date.
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM PatientTable WHERE PatientID = 'P9' AND DateOfBirth IS NULL")), 1);

  // The loaders: Enter only, and only with text in the box.
  model->txtUpdatePatientID = QStringLiteral("P1");
  // Any key but Enter reports that nothing was done. The last name box, which no loader has filled
  // so far in this test, must still be empty afterwards.
  EXPECT_TRUE(model->txtUpdatePatientID_KeyDown(Qt::Key_A).nothing);
  EXPECT_TRUE(model->txtUpdateLastName.isEmpty());
  EXPECT_EQ(model->txtUpdatePatientID_KeyDown(Maintenance::kEnterKey).message, "");
  EXPECT_EQ(model->txtUpdateLastName, "O'NEIL");
  // The loader writes dates year first. The save below reads this same text back, and the count by
  // QDate shows that it came through as 17 May 1970.
  EXPECT_EQ(model->txtUpdateBdate, "1970-05-17");
  model->txtUpdateFirstName = QStringLiteral("MARIE");
  EXPECT_EQ(model->cmdUpdatePatient_Click().message, "DONE.");
  EXPECT_EQ(value(QStringLiteral("SELECT Name_First FROM PatientTable WHERE PatientID = 'P1'")), "MARIE");
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM PatientTable WHERE DateOfBirth = ?"), {QDate(1970, 5, 17)}), 1);

  model->txtUpdateStudyUID = QStringLiteral("1.1");
  model->txtUpdateStudyUID_KeyDown(Maintenance::kEnterKey);
  EXPECT_EQ(model->txtUpdateStudyDate, "2026-03-01");
  EXPECT_EQ(model->txtUpdateStudyTime, "10:30:00");
  EXPECT_EQ(model->txtUpdateStudyDesc, "CHEST");
  // A third way to type a date, eight digits without separators: 20260402 is 2 April 2026.
  model->txtUpdateStudyDate = QStringLiteral("20260402");
  // The test never fills the patient box of this frame. An empty one would be refused with "Enter
  // the Patient ID", so DONE. also shows that the loader filled it, and the query below finds the
  // study still with P1.
  EXPECT_EQ(model->cmdUpdateStudy2_Click().message, "DONE.");
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM StudyTable WHERE StudyDate = ? AND PatientID_FKey = 'P1'"),
                  {QDate(2026, 4, 2)}),
            1);
  model->txtStudyUID = QStringLiteral("1.1");
  // P9 was created earlier in this test; a patient ID without a row in PatientTable would be
  // refused.
  model->txtNewPATIDforSTUDY = QStringLiteral("P9");
  EXPECT_EQ(model->cmdUpdateStudy_Click().message, "DONE.");
  EXPECT_EQ(value(QStringLiteral("SELECT PatientID_FKey FROM StudyTable WHERE StudyUID = '1.1'")), "P9");
}

TEST_P(RecordEditTest, ChangeMovesEveryStudyOrNothing) {
  if (!ready()) return;
  // With study 1.1 from SetUp this gives P1 three studies, so a move that stops partway would show
  // in the counts. P2 has one study and P3 none, which covers both ways a new ID can be taken.
  study(QStringLiteral("1.2"), QStringLiteral("P1"), QDate(2026, 3, 2));
  study(QStringLiteral("1.3"), QStringLiteral("P1"), QDate(2026, 3, 3));
  patient(QStringLiteral("P2"), QStringLiteral("ROE"));
  study(QStringLiteral("2.1"), QStringLiteral("P2"), QDate(2026, 3, 4));
  patient(QStringLiteral("P3"), QStringLiteral("LEE"));  // a patient row without studies

  EXPECT_EQ(edit("cmdChangeID_Click", {{"txtChangeOLDID", "P1"}, {"txtChangeNEWID", "P2"}}).message,
            "PATIENT ID in use.");
  // P3 has no studies, but its patient row holds the ID: refused in words, not with the
  // database's, and no study moves.
  const admin::EditOutcome clash = edit("cmdChangeID_Click", {{"txtChangeOLDID", "P1"}, {"txtChangeNEWID", "P3"}});
  EXPECT_FALSE(clash.ok);
  EXPECT_EQ(clash.message.toStdString(),
            "PATIENT ID in use: a patient without studies holds P3 (delete that patient or choose another ID). "
            "Nothing was changed.");
  // After both refusals P1 must still have its three studies and its patient row.
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM StudyTable WHERE PatientID_FKey = 'P1'")), 3);
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM PatientTable WHERE PatientID = 'P1'")), 1);

  // No row holds P5, so the change goes through: three studies under P5, none under P1, and the
  // patient's name found under the new ID. Study 2.1 stays with P2, which shows that only the old
  // ID's studies are touched.
  EXPECT_EQ(edit("cmdChangeID_Click", {{"txtChangeOLDID", "P1"}, {"txtChangeNEWID", "P5"}}).message, "DONE.");
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM StudyTable WHERE PatientID_FKey = 'P5'")), 3);
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM StudyTable WHERE PatientID_FKey = 'P1'")), 0);
  EXPECT_EQ(value(QStringLiteral("SELECT Name_Last FROM PatientTable WHERE PatientID = 'P5'")), "O'NEIL");
  EXPECT_EQ(value(QStringLiteral("SELECT PatientID_FKey FROM StudyTable WHERE StudyUID = '2.1'")), "P2");
}

// A series given another UID takes its images along: none is left on a UID no series holds.
TEST_P(RecordEditTest, SeriesUIDChangeTakesItsImagesAlong) {
  if (!ready()) return;
  // A second image in the series, so that the counts below tell a move of all its images from a
  // move of just one.
  image(QStringLiteral("1.1.1.2"), QStringLiteral("1.1.1"), QStringLiteral("2"), QStringLiteral("D:\\IMAGES\\b.dcm"));
  model->txtSeriesUIDtoUpdate = QStringLiteral("1.1.1");
  model->txtUpdatesSeriesUID = QStringLiteral("1.1.9");
  EXPECT_EQ(model->cmdUpdateSeries_Click().message, "DONE.");
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM SeriesTable WHERE SeriesUID = '1.1.9'")), 1);
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM ImageTable WHERE SeriesUID_FKey = '1.1.1'")), 0);
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM ImageTable WHERE SeriesUID_FKey = '1.1.9'")), 2);

  // "Update Image" into the series it is in changes nothing.
  model->txtImageSeriesUID = QStringLiteral("1.1.9");
  model->txtInstanceUID = QStringLiteral("1.1.1.2");
  // Moving an image to where it already is counts as success, and the count of 2 shows that the
  // image was neither lost nor doubled.
  EXPECT_EQ(model->cmdUpdateImageSeriesUID_Click().message, "DONE.");
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM ImageTable WHERE SeriesUID_FKey = '1.1.9'")), 2);

  // The series moves to another study.
  study(QStringLiteral("7.7"), QStringLiteral("P1"), QDate(2026, 3, 7));
  model->txtSeriesUIDtoUpdate = QStringLiteral("1.1.9");
  model->txtSeriesStudyUID = QStringLiteral("7.7");
  EXPECT_EQ(model->cmdUpdateSeriesStudyUID_Click().message, "DONE.");
  EXPECT_EQ(value(QStringLiteral("SELECT StudyUID_FKey FROM SeriesTable WHERE SeriesUID = '1.1.9'")), "7.7");
  // A new UID another series holds is refused, and neither series nor any image moves.
  series(QStringLiteral("3.3"), QStringLiteral("1.1"), QStringLiteral("CT"));
  // txtSeriesUIDtoUpdate still holds 1.1.9 from the move above, so this asks to rename 1.1.9 to
  // 3.3. Carried out, it would mix the images of two series under one UID.
  model->txtUpdatesSeriesUID = QStringLiteral("3.3");
  const admin::EditOutcome taken = model->cmdUpdateSeries_Click();
  EXPECT_FALSE(taken.ok);
  EXPECT_EQ(taken.message, "Already Exists");
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM ImageTable WHERE SeriesUID_FKey = '1.1.9'")), 2);
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM SeriesTable WHERE SeriesUID = '1.1.9'")), 1);
}

// Runs each TEST_P above once for every backend in the list and puts the backend's name into the
// test name. Without this line GoogleTest would have no parameter to run them with.
INSTANTIATE_TEST_SUITE_P(Db, RecordEditTest, test::allBackends(), test::backendName);

}  // namespace

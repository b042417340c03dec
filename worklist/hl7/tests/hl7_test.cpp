// HL7 order files: the reader's golden table, the date texts, the folder box, and the import,
// the Orders table, the test run and the cycle on both database backends.

#include "platform/db/testing/TestDatabases.h"
#include "platform/files/DriveMap.h"
#include "server/core/tests/ServerTestSupport.h"
#include "worklist/hl7/HL7Import.h"
#include "worklist/hl7/modHL7.h"
#include "worklist/hl7/modTavrenWorklist.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTimer>

#include <map>

using namespace tavren;
using namespace tavren::worklist;

namespace {

// ORC and OBR differ on purpose in number (A1, A2) and time (08:30, 09:00), so a test sees which
// segment the value came from. The OBR ends at its field 7, which leaves the modality empty.
const char kPrinted[] =
    "MSH|^~\\&|HIS|H|PACS|H|20240105080000||ORM^O01|1|P|2.3\r"
    "PID|1||P1||DOE^JOHN^Q||19800102|M\r"
    "ORC|NW|A1|||||||20240105083000\r"
    "OBR|1|A2||CHEST^Chest PA|||20240105090000\r";

// The message header every order file opens with.
const char kHeader[] = "MSH|^~\\&|HIS|H|PACS|H|20240105080000||ORM^O01|1|P|2.3\r";

// Looks a value up by its member's name, so a table row can list what it expects as plain text.
// at() throws for a name missing from the map, so a mistyped name fails the test instead of
// comparing an empty value. A member added to HL7Order has to be entered here before a row can
// name it.
QString field(const HL7Order& o, const std::string& name) {
  const std::map<std::string, const QString*> fields = {
      {"OrderDate", &o.OrderDate},     {"PatID", &o.PatID},
      {"PatNameL", &o.PatNameL},       {"PatNameF", &o.PatNameF},
      {"PatNameM", &o.PatNameM},       {"BirthDate", &o.BirthDate},
      {"PatSex", &o.PatSex},           {"ExaminationCode", &o.ExaminationCode},
      {"Examination", &o.Examination}, {"AccessionNum", &o.AccessionNum},
      {"Modality", &o.Modality},       {"RequestingPhysician", &o.RequestingPhysician},
      {"HL7Text", &o.HL7Text},         {"PatIDIssuer", &o.PatIDIssuer},
      {"StepID", &o.StepID},           {"PerformingPhysician", &o.PerformingPhysician}};
  return *fields.at(name);
}

// Runs ReadHL7Order over small texts and compares the values each row names. Most rows hold one or
// two segments and no MSH, because the reader fills in values whether or not the text is a
// complete order; NotAnOrder decides that elsewhere.
TEST(HL7Reader, GoldenTable) {
  // Field 7 plus 17 bars puts "CT" in field 24. The rows below count the same way: 13 bars after
  // field 7 reach field 20, four more reach 24 and ten more reach 34, while 30 bars after field 4
  // also end at 34.
  const std::string obr24 = "OBR|1|A2||C^E^X|||20240105090000" + std::string(17, '|') + "CT";
  // The rows with an OBR-4 that lacks "^" pin down how TakeWord shifts values. In
  // "CHEST|f5|f6|20240105090000|f8^f8b|f9|f10|f11" the code runs up to the first "^", the text
  // "f8b" up to the next bar, and f9, f10 and f11 are then taken for fields 5, 6 and 7, so the
  // order date becomes "f11". With no "^" at all the code swallows the rest of the line and
  // nothing is left for the later values.
  const struct {
    const char* name;
    std::string file;
    // Holds just the values the row is about; a field left out is not compared, so an unexpected
    // value there goes unnoticed.
    std::map<std::string, QString> expected;
  } cases[] = {
      {"the printed order, lines ending in CR",
       kPrinted,
       {{"AccessionNum", "A2"},
        {"OrderDate", "20240105090000"},
        {"PatID", "P1"},
        {"PatNameL", "DOE"},
        {"PatNameF", "JOHN"},
        {"PatNameM", "Q"},
        {"BirthDate", "19800102"},
        {"PatSex", "M"},
        {"ExaminationCode", "CHEST"},
        {"Examination", "Chest PA"},
        {"Modality", ""},
        {"HL7Text",
         "MSH|^~\\&|HIS|H|PACS|H|20240105080000||ORM^O01|1|P|2.3PID|1||P1||DOE^JOHN^Q||19800102|M"
         "ORC|NW|A1|||||||20240105083000OBR|1|A2||CHEST^Chest PA|||20240105090000"}}},
      {"CR LF reads the same",
       QString::fromLatin1(kPrinted).replace("\r", "\r\n").toStdString(),
       {{"AccessionNum", "A2"},
        {"PatNameL", "DOE"},
        {"Examination", "Chest PA"},
        {"HL7Text",
         "MSH|^~\\&|HIS|H|PACS|H|20240105080000||ORM^O01|1|P|2.3PID|1||P1||DOE^JOHN^Q||19800102|M"
         "ORC|NW|A1|||||||20240105083000OBR|1|A2||CHEST^Chest PA|||20240105090000"}}},
      {"a lone LF stays in its line (a blank in the value)", "PID|1||P1\nX||DOE\r",
       {{"PatID", "P1 X"}, {"PatNameL", "DOE"}}},
      {"OBR-24 is the modality; the examination is OBR-4's text without its coding system",
       obr24,
       {{"ExaminationCode", "C"},
        {"Examination", "E"},
        {"OrderDate", "20240105090000"},
        {"Modality", "CT"},
        {"StepID", ""},
        {"PerformingPhysician", ""}}},
      {"OBR-20 is the step ID and OBR-34 the technician, a name in subcomponents",
       "OBR|1|A2^HIS||C^E|||20240105090000" + std::string(13, '|') + "S7^X||||CT" + std::string(10, '|') +
           "T1&ROE&ANN&B^20240105",
       {{"AccessionNum", "A2"}, {"StepID", "S7"}, {"Modality", "CT"}, {"PerformingPhysician", "ROE^ANN^B"}}},
      {"a technician given as text",
       "OBR|1|A2||C^E" + std::string(30, '|') + "SMITH",
       {{"PerformingPhysician", "SMITH"}}},
      {"PID-3's ID is CX.1 and its assigning authority answers the issuer",
       "PID|1||PID1005^^^HOSP||DOE\\R\\\\T\\R^JOHN\r",
       {{"PatID", "PID1005"}, {"PatIDIssuer", "HOSP"}, {"PatNameL", "DOE~&R"}, {"PatNameF", "JOHN"}}},
      {"escapes are undone in each component; only the first repetition counts",
       "PID|1||A\\S\\B^^^&1.2.3&ISO~OTHER^^^X||MU\\XC391\\OZ^\\H\\ANA\\N\\|||\\F\\\rORC|NW|Q\\E\\1^PLACER\r",
       {{"PatID", "A^B"},
        {"PatIDIssuer", "1.2.3"},
        {"PatNameL", "MU\u00D1OZ"},
        {"PatNameF", "ANA"},
        {"PatSex", "|"},
        {"AccessionNum", "Q 1"}}},
      // A decoded character never splits the DICOM value: a backslash or a control character is a
      // blank in every value, and "^" and "=" also in a component of a name.
      {"decoded delimiters are blanks: the patient's name",
       "PID|1||A\\X3D\\B\\X00\\C||O\\S\\BRIEN\\F\\X^ANN\\T\\E\\E\\\\R\\Z^M\\X3D\\N\\X5E\\O\\X5C\\P||"
       "19800102|\\E\\\r",
       {{"PatID", "A=B C"}, {"PatNameL", "O BRIEN|X"}, {"PatNameF", "ANN&E ~Z"}, {"PatNameM", "M N O P"},
        {"PatSex", " "}}},
      {"decoded delimiters are blanks: the doctors' names and the order's values",
       "PV1|1|2|3|4|5|6|7|D01^HOUSE\\S\\JR^GREG\\X3D\\ORY\r"
       "OBR|1|A\\E\\2||C\\E\\1^Chest\\X5C\\PA^L|||20240105090000" +
           std::string(13, '|') + "S\\E\\7||||C\\E\\R" + std::string(10, '|') + "T1&ROE\\S\\X&ANN\\E\\B",
       {{"RequestingPhysician", "HOUSE JR^GREG ORY"},
        {"AccessionNum", "A 2"},
        {"ExaminationCode", "C 1"},
        {"Examination", "Chest PA"},
        {"StepID", "S 7"},
        {"Modality", "C R"},
        {"PerformingPhysician", "ROE X^ANN B"}}},
      {"a doctor given by code alone is one component", "PV1|1|2|3|4|5|6|7|D\\S\\01\r",
       {{"RequestingPhysician", "D 01"}}},
      {"PV1-8 is a person name without the doctor's ID",
       "PV1|1|2|3|4|5|6|7|D01^HOUSE^GREGORY^M~D02^X\r",
       {{"RequestingPhysician", "HOUSE^GREGORY^M"}}},
      {"PV1-8 with the ID alone keeps the ID", "PV1|1|2|3|4|5|6|7|D01^\r", {{"RequestingPhysician", "D01"}}},
      {"OBR-4 without ^ runs on to the next ^ and shifts the later fields",
       "OBR|1|A2||CHEST|f5|f6|20240105090000|f8^f8b|f9|f10|f11\r",
       {{"ExaminationCode", "CHEST|f5|f6|20240105090000|f8"},
        {"Examination", "f8b"},
        {"OrderDate", "f11"},
        {"Modality", ""}}},
      {"OBR without any ^ leaves every later value empty",
       "OBR|1|A2||CHEST|||20240105090000|x\r",
       {{"ExaminationCode", "CHEST|||20240105090000|x"}, {"Examination", ""}, {"OrderDate", ""}}},
      {"PV1-8 0^ is no physician", "PV1|1|2|3|4|5|6|7|0^|9\r", {{"RequestingPhysician", ""}}},
      {"PV1-8 beginning with 0^ names a doctor", "PV1|1|2|3|4|5|6|7|0^X\r", {{"RequestingPhysician", "X"}}},
      {"OBR after ORC wins with its empty fields",
       "ORC|NW|A1|||||||20240105083000\rOBR|1|||C^E\r",
       {{"AccessionNum", ""}, {"OrderDate", ""}, {"ExaminationCode", "C"}}},
      {"ORC after OBR wins",
       "OBR|1|A2||C^E|||20240105090000\rORC|NW|A1|||||||20240105083000\r",
       {{"AccessionNum", "A1"}, {"OrderDate", "20240105083000"}}},
      {"PID-5 of four components drops the fourth",
       "PID|1||P1||DOE^JOHN^Q^JR\r",
       {{"PatNameL", "DOE"}, {"PatNameF", "JOHN"}, {"PatNameM", "Q"}}},
      {"PID-5 without ^ is the surname; the last PID counts",
       "PID|1||P0||OLD^NAME\rPID|1||P1||DOE\r",
       {{"PatID", "P1"}, {"PatNameL", "DOE"}, {"PatNameF", ""}, {"PatNameM", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HL7Order o = ReadHL7Order(QString::fromStdString(c.file));
    for (const auto& [name, value] : c.expected) EXPECT_EQ(field(o, name), value) << name;
  }
}

// Checks the two halves of date handling together: cutting the HL7 text into pieces by position,
// and reading the resulting month-first text back. The table feeds the output of the first half
// into the second, as a stored date would go.
TEST(HL7Reader, DateTextsReadMonthFirst) {
  EXPECT_EQ(OrderDateText(QStringLiteral("20240105090000")), QStringLiteral("01/05/2024 09:00:00"));
  // Just the year piece is filled; month, day and time are empty between separators that stay.
  // Such a text is no date, as the "1980" row below shows for a birth date.
  EXPECT_EQ(OrderDateText(QStringLiteral("2024")), QStringLiteral("//2024 ::"));
  // Characters after the eighth are ignored, so a birth date sent with a time still reads as a
  // date.
  EXPECT_EQ(BirthDateText(QStringLiteral("19800102123000")), QStringLiteral("01/02/1980"));
  // Position, not punctuation, decides the pieces. "2024-01-05" is cut into year "2024", month
  // "-0", day "1-" and hour "05", which is no date. In "20240105093015.1234+0100" the first 14
  // characters are used, so the fraction and the zone offset have no effect. Month 13, hour 25 and
  // 30 February give nothing instead of rolling over into the next year, day or month.
  const struct {
    QString text;
    QDateTime expected;  // invalid: no date
  } cases[] = {
      {OrderDateText("20240105090000"), QDateTime(QDate(2024, 1, 5), QTime(9, 0))},
      {OrderDateText("20240105093015.1234+0100"), QDateTime(QDate(2024, 1, 5), QTime(9, 30, 15))},
      {OrderDateText("202401050930"), QDateTime(QDate(2024, 1, 5), QTime(9, 30))},
      {OrderDateText("20240105"), QDateTime(QDate(2024, 1, 5), QTime(0, 0))},
      {BirthDateText("19800102"), QDateTime(QDate(1980, 1, 2), QTime(0, 0))},
      {OrderDateText("2024-01-05"), {}},
      {OrderDateText("20241305120000"), {}},
      {OrderDateText("2024010525"), {}},
      {BirthDateText("1980"), {}},
      {BirthDateText("19800230"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    const auto dt = MonthFirstDateTime(c.text);
    EXPECT_EQ(dt.has_value(), c.expected.isValid());
    // EXPECT_EQ above does not stop the test, so an empty result must be kept from being
    // dereferenced here.
    if (dt && c.expected.isValid()) {
      EXPECT_EQ(*dt, c.expected);
    }
  }
}

// Checks that the box gives the same directory with or without a final separator. `dir` comes back
// without one, while `shown` gains one in the style of the path: "/" for a Linux path, also where
// the box ended in a backslash, and a backslash for a drive path, whose letter keeps the case it
// was typed in.
TEST(HL7Reader, FolderBoxWithOrWithoutItsSeparator) {
  test::TempSuiteFolders folders;
  // The expected directory is asked from the drive map instead of being written out, so the row
  // holds wherever drive D is mapped.
  const QString d = QString::fromStdString((files::driveRoot('D') / "HL7").string());
  const struct {
    const char* box;
    QString dir, shown;
  } cases[] = {{"/srv/hl7", "/srv/hl7", "/srv/hl7/"},
               {"/srv/hl7/", "/srv/hl7", "/srv/hl7/"},
               {"/srv/hl7\\", "/srv/hl7", "/srv/hl7/"},
               {"D:\\HL7", d, "D:\\HL7\\"},
               {"d:\\HL7\\", QString::fromStdString((files::driveRoot('d') / "HL7").string()), "d:\\HL7\\"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box);
    const HL7Folder f = ResolveHL7Folder(QString::fromLatin1(c.box));
    EXPECT_TRUE(f.ok()) << f.error.toStdString();
    EXPECT_EQ(f.dir, c.dir);
    EXPECT_EQ(f.shown, c.shown);
  }
  // A drive path that climbs with ".." is refused, so the box cannot name a directory outside the
  // drive's root.
  EXPECT_FALSE(ResolveHL7Folder(QStringLiteral("D:\\..\\..\\etc")).ok());
  // A box of blanks counts as no folder instead of resolving to the current directory.
  EXPECT_FALSE(ResolveHL7Folder(QStringLiteral("  ")).ok());
  EXPECT_EQ(DayFolder(QStringLiteral("/x"), QDate(2024, 3, 5)), QStringLiteral("/x/bak/202435"));
  EXPECT_EQ(DayFolder(QStringLiteral("/x"), QDate(2024, 11, 12)), QStringLiteral("/x/bak/20241112"));
}

// Runs the import against a real database of the backend under test. SetUp goes through
// ConnectHL7DB, so the migration that creates the Orders table is exercised by each of these
// tests. The helpers read the table and the folder directly, without the import code, so that they
// can contradict it. Log entries pile up in logged_ from the connection on; a test that counts
// them has to clear the list or find its starting point first.
class HL7Orders : public test::BackendTest {
 protected:
  void SetUp() override {
    test::app();
    BackendTest::SetUp();
    // A skip or failure in the base SetUp ends only that function, so this one has to stop by
    // itself.
    if (!ready()) return;
    // ConnectHL7DB reads its settings from the configuration folder, so the file has to be there
    // before the call.
    test::writeConnectionFile(folders_.config(), settings_);
    dir_ = QString::fromStdString((folders_.root() / "hl7").string());
    QDir().mkpath(dir_);
    folder_ = ResolveHL7Folder(dir_);
    module_.ConnectHL7DB(log_);
    // ConnectHL7DB returns nothing and reports through the log, so a null connection is the sign
    // of failure and the log holds the cause. A fatal failure in SetUp keeps the test body from
    // running, which lets c() dereference the pointer unchecked.
    ASSERT_TRUE(module_.HL7Connection) << logged_.join('\n').toStdString();
  }
  // The QFile closes when it goes out of scope, so the bytes are on disk before an import opens
  // the file. A failed ASSERT leaves this helper but not the test that called it.
  void write(const QString& name, const QByteArray& bytes) {
    QFile f(QDir(dir_).filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  db::Connection& c() { return *module_.HL7Connection; }
  // The dialect builds the qualified name, because the backends do not have to write database and
  // table the same way.
  QString orders() { return c().dialect().table(QStringLiteral("DICOM"), QStringLiteral("Orders")); }
  // Gives -1 when the count yields no row, so a failed query, for example on a missing table,
  // cannot pass for an empty table.
  int rows() {
    db::Cursor r = c().exec(db::Statement(QStringLiteral("SELECT COUNT(*) AS n FROM ") + orders()));
    return r.next() ? r.value(0).toInt() : -1;
  }
  // The context is bound to the DICOM database, where the table lives; the answer is false at the
  // first of the four indexes that is missing.
  bool indexes() {
    db::MigrationContext ctx(c(), QStringLiteral("DICOM"));
    for (const char* i : {"by_Modality_ExamDate", "by_ExamDate", "by_AccessionNum", "by_PatNameL"})
      if (!ctx.indexExists(QString::fromLatin1(i))) return false;
    return true;
  }
  // The files still in the HL7 folder, listed without ListHL7Files so that a fault there cannot
  // hide one. Qt matches the name filter regardless of case, so "*.HL7" finds "A.hl7" as well.
  QStringList waiting() { return QDir(dir_).entryList({QStringLiteral("*.HL7")}, QDir::Files | QDir::NoSymLinks); }
  // order_ is shared by all imports of a test and holds the first order of the latest file.
  ImportResult import(const QString& name) { return ImportHL7File(module_.HL7Connection.get(), folder_, name, order_, log_); }

  QStringList logged_;
  // Captures the fixture, so anything holding this function must not outlive the test.
  LogFunction log_ = [this](const QString& t) { logged_ << t; };
  modTavrenWorklist module_;
  QString dir_;
  HL7Folder folder_;
  HL7Order order_;
};

TEST_P(HL7Orders, OneRowPerFileAndTheFileMovesToItsDayFolder) {
  // Connecting alone has to create the indexes, as no import has run yet.
  EXPECT_TRUE(indexes());
  write(QStringLiteral("A.hl7"), kPrinted);
  // Windows-1252 text, a first name past its 50 characters, a birth date that is no date.
  write(QStringLiteral("B.HL7"), kHeader + QByteArray("PID|1||P2||MU\xD1OZ^") + QByteArray(60, 'X') +
                                     "^Q||1980XX02|F\rPV1|1|2|3|4|5|6|7|0^\rOBR|1|B2\r");
  // From here on come entries the listing must leave out: a file with another ending, a hidden
  // one, one in a subfolder and a symbolic link whose name would match.
  write(QStringLiteral("notes.txt"), kPrinted);
  write(QStringLiteral(".partial.HL7"), kPrinted);
  QDir(dir_).mkdir(QStringLiteral("sub"));
  write(QStringLiteral("sub/C.HL7"), kPrinted);
  QFile::link(QDir(dir_).filePath(QStringLiteral("notes.txt")), QDir(dir_).filePath(QStringLiteral("D.HL7")));

  QStringList listed = ListHL7Files(folder_);
  // The listing comes in whatever order the folder gives. Sorting makes it comparable and also has
  // A.hl7 imported first, which the reading by ID below depends on.
  listed.sort();
  ASSERT_EQ(listed, (QStringList{QStringLiteral("A.hl7"), QStringLiteral("B.HL7")}));
  for (const QString& name : listed) EXPECT_TRUE(import(name).imported()) << logged_.join('\n').toStdString();

  db::Cursor r = c().exec(db::Statement(QStringLiteral(
      "SELECT Modality, AccessionNum, ExamDate, PatID, PatNameL, PatNameF, PatNameM, PatBDate, PatSex, Agency, "
      "ExaminationCode, Examination, CompanyCode, RequestingPhysician, RecStatus, HL7Text FROM ") + orders() +
      QStringLiteral(" ORDER BY ID")));
  ASSERT_TRUE(r.next()) << r.error().toStdString();
  EXPECT_EQ(r.value("AccessionNum").toString(), QStringLiteral("A2"));
  EXPECT_EQ(r.dateTime("ExamDate"), QDateTime(QDate(2024, 1, 5), QTime(9, 0)));
  EXPECT_EQ(r.date("PatBDate"), QDate(1980, 1, 2));
  EXPECT_EQ(r.text("PatID"), QStringLiteral("P1"));
  EXPECT_EQ(r.text("PatNameL") + "|" + r.text("PatNameF") + "|" + r.text("PatNameM"), QStringLiteral("DOE|JOHN|Q"));
  EXPECT_EQ(r.text("ExaminationCode") + "|" + r.text("Examination"), QStringLiteral("CHEST|Chest PA"));
  // Empty values are empty text, which the worklist's modality condition matches; RecStatus stays NULL.
  for (const char* empty : {"Modality", "Agency", "CompanyCode", "RequestingPhysician"}) {
    // text() would not tell NULL from an empty value, so the null check has to stand beside it.
    EXPECT_FALSE(r.value(empty).isNull()) << empty;
    EXPECT_EQ(r.text(empty), QString()) << empty;
  }
  EXPECT_TRUE(r.value("RecStatus").isNull());
  // The stored message is the file without its CRs, since the lines are joined with nothing
  // between them.
  EXPECT_EQ(r.text("HL7Text"), QString::fromLatin1(kPrinted).remove(QLatin1Char('\r')));
  ASSERT_TRUE(r.next());
  // The file declares no character set, and byte D1 followed by "O" is not valid UTF-8, so the
  // system code page reads it.
  EXPECT_EQ(r.text("PatNameL"), QStringLiteral("MU\u00D1OZ"));
  EXPECT_EQ(r.text("PatNameF"), QString(50, QLatin1Char('X')));
  // A birth date that cannot be read is stored as NULL and logged; it does not keep the order out
  // of the table.
  EXPECT_TRUE(r.value("PatBDate").isNull());
  EXPECT_EQ(r.text("RequestingPhysician"), QString());
  EXPECT_FALSE(r.next());
  // Ends the SELECT before the imports below open transactions on the same connection.
  r = db::Cursor();
  const QString log = logged_.join('\n');
  EXPECT_TRUE(log.contains(QStringLiteral("B.HL7: PatNameF cut to 50 characters"))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("B.HL7: PatBDate \"1980XX02\" is no date"))) << log.toStdString();
  EXPECT_TRUE(log.contains(folder_.shown + QStringLiteral("A.hl7"))) << log.toStdString();

  // "bak" was made; the day folder holds both files.
  const QDir day(DayFolder(dir_, QDate::currentDate()));
  // The moved files keep their names, including the case of the ending.
  EXPECT_EQ(day.entryList(QDir::Files, QDir::Name), (QStringList{QStringLiteral("A.hl7"), QStringLiteral("B.HL7")}));
  EXPECT_TRUE(waiting().isEmpty());

  // The same name again: a suffixed backup; the same order number of the same patient replaces
  // its row rather than adding a second.
  write(QStringLiteral("A.hl7"), kPrinted);
  const ImportResult again = import(QStringLiteral("A.hl7"));
  EXPECT_TRUE(again.imported());
  // The suffix goes before the ending, so the copy is still recognised as an HL7 file and the
  // earlier backup is not overwritten.
  EXPECT_EQ(again.backup, day.filePath(QStringLiteral("A_1.hl7")));
  EXPECT_EQ(rows(), 2);

  // No day folder can be made: the row is undone and the file waits.
  QDir(dir_).rename(QStringLiteral("bak"), QStringLiteral("bak.old"));
  // A plain file named "bak" blocks the creation of the folder, which works even where the test
  // runs with rights that would ignore read-only folders.
  write(QStringLiteral("bak"), "not a folder");
  write(QStringLiteral("E.HL7"), kPrinted);
  const ImportResult stuck = import(QStringLiteral("E.HL7"));
  // The row is written before the move, so this outcome also means that the transaction was rolled
  // back; otherwise the next cycle would import a file whose order is already held.
  EXPECT_EQ(stuck.outcome, ImportResult::Outcome::NotMoved);
  EXPECT_TRUE(stuck.error.contains(QStringLiteral("E.HL7 not moved"))) << stuck.error.toStdString();
  EXPECT_EQ(rows(), 2);
  EXPECT_EQ(waiting(), QStringList{QStringLiteral("E.HL7")});
}

// A value cut to its column keeps its characters whole: a character outside the basic plane
// (two UTF-16 units) that straddles the width goes whole.
TEST_P(HL7Orders, AValueCutToItsColumnKeepsItsCharactersWhole) {
  // The four bytes F0 9F 98 80 are one character, U+1F600, which takes two UTF-16 units. After 49
  // X they are units 50 and 51, so a plain cut at 50 would keep half of the character.
  write(QStringLiteral("A.HL7"), kHeader + QByteArray("PID|1||P1||") + QByteArray(49, 'X') +
                                     "\xF0\x9F\x98\x80TAIL^ANN\rOBR|1|A1||C^E|||20240105090000\r");
  ASSERT_TRUE(import(QStringLiteral("A.HL7")).imported()) << logged_.join('\n').toStdString();
  db::Cursor r = c().exec(db::Statement(QStringLiteral("SELECT PatNameL FROM ") + orders()));
  ASSERT_TRUE(r.next()) << r.error().toStdString();
  // The result is 49 characters long, one short of the width, although the log speaks of a cut to
  // 50.
  EXPECT_EQ(r.text("PatNameL"), QString(49, 'X'));
  EXPECT_TRUE(logged_.join('\n').contains(QStringLiteral("A.HL7: PatNameL cut to 50 characters")));
}

TEST_P(HL7Orders, DropCreateEmptiesTheTableAndKeepsItsIndexes) {
  write(QStringLiteral("A.HL7"), kPrinted);
  ASSERT_TRUE(import(QStringLiteral("A.HL7")).imported());
  // The connection and the import have logged too; what is counted below must come from
  // CreateOrdersTable alone.
  logged_.clear();
  CreateOrdersTable(c(), log_);
  // An empty log is the proof of success, as the function returns nothing and logs the error of
  // any statement that fails.
  EXPECT_TRUE(logged_.isEmpty()) << logged_.join('\n').toStdString();
  EXPECT_EQ(rows(), 0);
  EXPECT_TRUE(indexes());

  // Without the table only the drop fails; the rest runs.
  ASSERT_TRUE(c().exec(db::Statement(QStringLiteral("DROP TABLE ") + orders())).ok());
  CreateOrdersTable(c(), log_);
  // The one entry is the failed drop. A second would mean that the table or one of its indexes was
  // not created after it.
  EXPECT_EQ(logged_.size(), 1) << logged_.join('\n').toStdString();
  EXPECT_EQ(rows(), 0);
  EXPECT_TRUE(indexes());
}

// Runs the event loop until the importer has finished `runs` runs.
void waitForRuns(HL7Import& hl7, int runs) {
  // The run must still be under way when this is called: a finished signal sent before the
  // connection below is made is not counted, and the wait would then run into its time limit.
  QEventLoop loop;
  int seen = 0;
  // The loop is the context object, so the connection ends with it and a later run cannot touch
  // `seen` after this function has returned.
  QObject::connect(&hl7, &HL7Import::finished, &loop, [&] {
    if (++seen >= runs) loop.quit();
  });
  // A run that does not finish ends the wait after 60 seconds, and the comparison below then fails
  // instead of the test hanging.
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(seen, runs);
}

// Checks that a test run stops at its limit of 19 files and that a timer tick during it is neither
// lost nor run alongside. With 25 files, 19 go to the test run and 6 to the cycle that follows it.
TEST_P(HL7Orders, TestRunTakes19FilesAndTheCycleAskedMeanwhileTheRest) {
  // The file number goes into the patient ID, the name and the order number of its file, so a
  // value that strays from one file into another shows up. The numbers also differ from file to
  // file, so no order replaces another and 25 rows must result.
  for (int i = 1; i <= 25; ++i)
    write(QStringLiteral("O%1.HL7").arg(i, 2, 10, QLatin1Char('0')),
          kHeader + QStringLiteral("PID|1||P%1||DOE%1\rOBR|1|A%1||C^E|||20240105090000\r").arg(i).toLatin1());
  QStringList told;
  // The last argument receives the messages meant for the user, apart from the log; a run that
  // goes well must leave `told` empty.
  HL7Import hl7(module_, [this] { return dir_; }, log_, [&told](const QString& t) { told << t; });
  hl7.TestHL7Files();
  hl7.tmrHL7_Timer();  // waits for the test run
  EXPECT_TRUE(hl7.running());
  // Two runs are awaited, the test run and the postponed cycle; waiting for one would check the
  // table too early.
  waitForRuns(hl7, 2);
  EXPECT_TRUE(told.isEmpty()) << told.join('\n').toStdString();
  EXPECT_EQ(hl7.Text1, QStringLiteral("starting\r\ndone"));
  EXPECT_EQ(rows(), 25);
  EXPECT_TRUE(waiting().isEmpty());
  // The cycle's opening line splits the log in two: what the test run wrote lies before it, what
  // the cycle wrote after it.
  const qsizetype cycle = logged_.indexOf(QStringLiteral("checking hl7 files..."));
  // indexOf gives -1 when the cycle did not log its start, and the counts below would then be
  // taken over the wrong parts.
  ASSERT_GT(cycle, 0) << logged_.join('\n').toStdString();
  // The test run writes a summary line with the values of each file, the cycle none, so counting
  // "Modality:" in both parts shows who took how many files.
  EXPECT_EQ(logged_.mid(0, cycle).filter(QStringLiteral("Modality:")).size(), 19);
  EXPECT_EQ(logged_.mid(cycle).filter(dir_ + QStringLiteral("/O")).size(), 6);
  EXPECT_EQ(logged_.mid(cycle).filter(QStringLiteral("Modality:")).size(), 0);
  EXPECT_EQ(logged_.last(), QStringLiteral("done checking hl7 files."));
  // The group (\d+) takes the file's number from PatID, and both \1 demand the same number in the
  // name and the accession number, so a summary mixing two files does not match. Birth date, sex
  // and physician are empty because the files do not carry them.
  static const QRegularExpression line(QStringLiteral(
      "^Modality:\tExamDate:20240105090000\tPatID: P(\\d+)\tPatName:DOE\\1\tPatBDate: \tPatSex:\t"
      "Examination:E\tAccessionNum: A\\1\tRequestingPhysician:$"));
  for (const QString& s : logged_.filter(QStringLiteral("Modality:")))
    EXPECT_TRUE(line.match(s).hasMatch()) << s.toStdString();

  // A row that cannot be stored ends the test run with a message; the files stay.
  ASSERT_TRUE(c().exec(db::Statement(QStringLiteral("DROP TABLE ") + orders())).ok());
  write(QStringLiteral("X1.HL7"), kPrinted);
  write(QStringLiteral("X2.HL7"), kPrinted);
  hl7.TestHL7Files();
  waitForRuns(hl7, 1);
  // Two files wait but one message comes: the run ends at the first row that cannot be stored and
  // does not repeat the error for the second file.
  EXPECT_EQ(told.size(), 1);
  EXPECT_EQ(waiting().size(), 2);
  // The text box keeps the lines of the earlier run, and the failed run adds "starting" without a
  // "done".
  EXPECT_EQ(hl7.Text1, QStringLiteral("starting\r\ndone\r\nstarting"));
}

// Each row decodes a file's bytes and reads the patient's surname from the result, so a wrong
// choice of character set shows as a wrong name. The rows cover sets declared in MSH-18, sets
// recognised from the bytes and escapes, whose bytes have to follow the set of their message.
TEST(HL7Reader, TextDecodedByItsDeclaredCharacterSetOrItsBytes) {
  const QString mueller = QStringLiteral("M\u00DCLLER");
  // MSH-1 is the bar after "MSH" itself, which makes "2.3" field 12; the six bars after it lead to
  // field 18, the declared set.
  const auto header = [](const char* charset) {
    return QByteArray("MSH|^~\\&|HIS|H|PACS|H|20240105080000||ORM^O01|1|P|2.3||||||") + charset + "\r";
  };
  // Text in UTF-16 or UTF-32, the message header included.
  const auto wide = [&header](QStringConverter::Encoding e, const char* charset, const QString& pid, bool bom) {
    QStringEncoder encode(e, bom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    // The header is widened along with the rest, so MSH-18 cannot be read until the encoding has
    // been recognised from the first bytes.
    return QByteArray(encode(QString::fromLatin1(header(charset)) + pid));
  };
  // In ISO 8859-7 this name is the bytes D0 C1 D0 C1 D3, which the Greek rows below use.
  const QString papas = QStringLiteral("\u03A0\u0391\u03A0\u0391\u03A3");  // ΠΑΠΑΣ
  const struct {
    const char* name;
    QByteArray bytes;
    QString expected;
  } cases[] = {
      {"UTF-8 without a declaration", header("") + "PID|1||P1||M\xC3\x9CLLER\r", mueller},
      {"UTF-8 declared", header("UNICODE UTF-8") + "PID|1||P1||M\xC3\x9CLLER\r", mueller},
      {"Latin-1 declared", header("8859/1") + "PID|1||P1||M\xDCLLER\r", mueller},
      // UTF-8 bytes (ZOLW with its marks) read as the Latin-1 they declare: the C1 controls
      // some of them make are blanks, as the other controls are.
      {"UTF-8 bytes declared Latin-1", header("8859/1") + "PID|1||P1||\xC5\xBB\xC3\x93\xC5\x81W\r",
       QStringLiteral("\u00C5\u00BB\u00C3 \u00C5 W")},
      {"Windows-1252 bytes without a declaration", "PID|1||P1||M\xDCLLER\r", mueller},
      // Each single-byte set HL7 names, read as that set, not as Latin-1 or Windows-1252.
      {"Latin-2", header("8859/2") + "PID|1||P1||\xA3UKASZ\r", QStringLiteral("\u0141UKASZ")},
      {"Latin-3",
       header("8859/3") + "PID|1||P1||\xA6"
                          "ASAN\r",
       QStringLiteral("\u0124ASAN")},
      {"Latin-4",
       header("8859/4") + "PID|1||P1||\xA9"
                          "ELKS\r",
       QStringLiteral("\u0160ELKS")},
      {"Cyrillic", header("8859/5") + "PID|1||P1||\xBF\xD5\xE2\xE0\xDE\xD2\r",
       QStringLiteral("\u041F\u0435\u0442\u0440\u043E\u0432")},
      {"Arabic", header("8859/6") + "PID|1||P1||\xC7\xC8\r", QStringLiteral("\u0627\u0628")},
      {"Greek", header("8859/7") + "PID|1||P1||\xD0\xC1\xD0\xC1\xD3\r", papas},
      {"Hebrew", header("8859/8") + "PID|1||P1||\xE0\xE1\r", QStringLiteral("\u05D0\u05D1")},
      {"Latin-5",
       header("8859/9") + "PID|1||P1||\xDE"
                          "AH\xDDN\r",
       QStringLiteral("\u015EAH\u0130N")},
      {"Latin-9", header("8859/15") + "PID|1||P1||\xA4\xBC\r", QStringLiteral("\u20AC\u0152")},
      {"one-byte Japanese, the escape character kept", header("ISO IR14") + "PID|1||P1||\xB1\xB2\\T\\A\r",
       QStringLiteral("\uFF71\uFF72&A")},
      // The ISO-IR and DICOM names of the same sets.
      {"ISO IR100", header("ISO IR100") + "PID|1||P1||M\xDCLLER\r", mueller},
      {"ISO_IR 126", header("ISO_IR 126") + "PID|1||P1||\xD0\xC1\xD0\xC1\xD3\r", papas},
      {"ISO IR6 with UTF-8 bytes", header("ISO IR6") + "PID|1||P1||M\xC3\x9CLLER\r", mueller},
      {"the first repetition names the set", header("8859/7~ISO IR87") + "PID|1||P1||\xD0\xC1\xD0\xC1\xD3\r", papas},
      // An escape's bytes are in the declared set too.
      {"Greek escape", header("8859/7") + "PID|1||P1||\\XD0C1\\\xD0\xC1\xD3\r", papas},
      {"Latin-1 escape", header("8859/1") + "PID|1||P1||M\\XDC\\LLER\r", mueller},
      {"UTF-8 escape", header("UNICODE UTF-8") + "PID|1||P1||M\\XC39C\\LLER\r", mueller},
      {"a UTF-8 character split across two escapes", header("UNICODE UTF-8") + "PID|1||P1||M\\XC3\\\\X9C\\LLER\r",
       mueller},
      {"three escapes in a row, two characters", header("UNICODE UTF-8") + "PID|1||P1||M\\XC3\\\\X9C\\\\X4C\\LER\r",
       mueller},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + header("UNICODE UTF-8") + "PID|1||P1||M\xC3\x9CLLER\r",
       mueller},
      {"UTF-16 LE with a byte-order mark",
       wide(QStringConverter::Utf16LE, "UNICODE UTF-16", QStringLiteral("PID|1||P1||") + papas + QStringLiteral("\r"),
            true),
       papas},
      {"UTF-16 BE without one",
       wide(QStringConverter::Utf16BE, "UNICODE UTF-16", QStringLiteral("PID|1||P1||") + papas + QStringLiteral("\r"),
            false),
       papas},
      {"UTF-32 LE",
       wide(QStringConverter::Utf32LE, "UNICODE UTF-32", QStringLiteral("PID|1||P1||") + mueller + QStringLiteral("\r"),
            false),
       mueller},
      {"a set this reader does not know: the system code page", header("X-UNKNOWN") + "PID|1||P1||M\xDCLLER\r",
       mueller},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray codePage;
    const QString text = DecodeHL7Bytes(c.bytes, &codePage);
    const HL7Order o = ReadHL7Order(text, codePage);
    EXPECT_EQ(o.PatNameL, c.expected);
    EXPECT_TRUE(o.HasPID);
    // One row is a bare PID segment without a header, so there is no MSH to expect in it.
    if (!c.bytes.startsWith("PID")) {
      EXPECT_TRUE(o.StartsWithMSH);
    }
  }
}

// Runs a whole cycle over bad and good files together, so it also shows that a bad file does not
// keep the good ones from being stored.
TEST_P(HL7Orders, FilesThatAreNoOrderGoToTheErrorFolderWithTheirReason) {
  QByteArray noise;
  // 7919 is odd, so 256 steps pass through all byte values once and 512 bytes hold each value
  // twice, zero, CR and LF among them. The sequence is the same on each run, so a failure can be
  // repeated.
  for (int i = 0; i < 512; ++i) noise += char((i * 7919 + 13) % 256);
  // `reason` is the beginning of the text in the log, not all of it. CUT.HL7 does open with "MSH|"
  // but breaks off before its message type in MSH-9 and so counts as having no MSH. In LF.HL7 no
  // CR ends a line, so the whole file is one MSH segment and the PID inside it is not seen.
  // LONGID.HL7, with 65 characters, is one over the limit that GOOD3.HL7 below exactly fills.
  const struct {
    const char* name;
    QByteArray bytes;
    const char* reason;
  } bad[] = {
      {"NOISE.HL7", noise, "no MSH segment"},
      {"TEXT.HL7", "just a line of plain text\n", "no MSH segment"},
      {"CUT.HL7", "MSH|^~\\&|HI", "no MSH segment"},
      {"NOORDER.HL7", kHeader + QByteArray("PID|1||P9||DOE^JANE\r"), "no ORC or OBR segment"},
      {"NOPATIENT.HL7", kHeader + QByteArray("OBR|1|A9||C^E|||20240105090000\r"), "no PID segment"},
      {"LF.HL7", QByteArray(kHeader).replace('\r', '\n') + "PID|1||P8||DOE^JIM\nOBR|1|A8\n",
       "no PID segment: its segments end with LF alone"},
      // Orders a modality cannot use: the archive refuses an image without a patient ID, and a
      // number cut to its attribute would name another order or patient.
      {"NOID.HL7", kHeader + QByteArray("PID|1||^^^HOSP||DOE^JANE\rOBR|1|A7||C^E|||20240105090000\r"),
       "no patient ID in PID-3"},
      {"NONAME.HL7", kHeader + QByteArray("PID|1||P7|| ^^\rOBR|1|A7||C^E|||20240105090000\r"),
       "no patient name in PID-5"},
      {"LONGACC.HL7",
       kHeader + QByteArray("PID|1||P6||DOE^JANE\rOBR|1|") + QByteArray(43, '7') + "||C^E|||20240105090000\r",
       "its Accession Number \"7777777777777777777777777777777777777777777\" takes 43 bytes, more than the 16"},
      {"LONGID.HL7",
       kHeader + QByteArray("PID|1||") + QByteArray(65, 'P') + "||DOE^JANE\rOBR|1|A6||C^E|||20240105090000\r",
       "its Patient ID"},
  };
  for (const auto& b : bad) write(QString::fromLatin1(b.name), b.bytes);
  write(QStringLiteral("GOOD1.HL7"), kPrinted);
  write(QStringLiteral("GOOD2.HL7"), kHeader + QByteArray("PID|1||P2||ROE^RITA\rOBR|1|B2||C^E|||20240105090000\r"));
  // Numbers as long as their attributes hold, and a name of a given name alone.
  write(QStringLiteral("GOOD3.HL7"), kHeader + QByteArray("PID|1||") + QByteArray(64, 'P') + "||^RITA\rOBR|1|" +
                                         QByteArray(16, '7') + "||C^E|||20240105090000\r");
  HL7Import hl7(module_, [this] { return dir_; }, log_, [](const QString&) {});
  // One tick starts one cycle, which has to work through all the files before it reports that it
  // is finished.
  hl7.tmrHL7_Timer();
  waitForRuns(hl7, 1);
  EXPECT_EQ(rows(), 3);
  // Bad files must leave the folder as well; left there, they would be read and logged again in
  // each cycle.
  EXPECT_TRUE(waiting().isEmpty());
  QStringList errors = QDir(ErrorFolder(dir_)).entryList(QDir::Files, QDir::Name);
  // The number of files in the error folder must match the table, so neither a missing bad file
  // nor a good one gone astray goes unnoticed.
  EXPECT_EQ(errors.size(), qsizetype(std::size(bad))) << errors.join(' ').toStdString();
  const QString log = logged_.join('\n');
  for (const auto& b : bad)
    EXPECT_TRUE(log.contains(QStringLiteral("%1 is no order (%2").arg(QString::fromLatin1(b.name), QString::fromLatin1(b.reason))))
        << b.name << "\n" << log.toStdString();
  // Nothing blank was stored.
  db::Cursor r = c().exec(db::Statement(QStringLiteral("SELECT COUNT(*) AS n FROM ") + orders() +
                                        QStringLiteral(" WHERE PatID = '' AND PatNameL = ''")));
  ASSERT_TRUE(r.next());
  EXPECT_EQ(r.value(0).toInt(), 0);
}

// Every message of a file is read in the set its own MSH-18 declares, and every ORC/OBR group of a
// message is an order of the message's patient; a file one of whose orders cannot be used
// stores none of them and goes to the error folder, saying which.
TEST_P(HL7Orders, EveryMessageAndEveryOrderGroupOfAFileIsImported) {
  // The set is put into MSH-18, as in the decoding test, so that the two messages of one file can
  // declare different ones.
  const auto header = [](const char* set) {
    return QByteArray("MSH|^~\\&|HIS|H|PACS|H|20240105080000||ORM^O01|1|P|2.3||||||") + set + "\r";
  };
  write(QStringLiteral("TWO.HL7"),
        header("8859/1") + "PID|1||TWO01||M\xDCLLER^ANN\rORC|NW|TWO01\rOBR|1|TWO01||C1^CT HEAD|||20240105090000\r" +
            header("8859/7") +
            "PID|1||TWO02||\xD0\xC1\xD0\xC1\xD3^ELENI\rORC|NW|TWO02\rOBR|1|TWO02||C2^CT|||20240105090000\r");
  write(QStringLiteral("MOBR.HL7"),
        kHeader + QByteArray("PID|1||MOBR1||MULTI^OBR\r"
                             "ORC|NW|MOBR1A\rOBR|1|MOBR1A||CT1^CT HEAD|||20240105090000\r"
                             "ORC|NW|MOBR1B\rOBR|2|MOBR1B||CT2^CT CHEST|||20240105100000\r"));
  // The first message is a good order and the second lacks its patient ID, so storing message by
  // message would leave the first one in the table.
  write(QStringLiteral("HALF.HL7"), kPrinted + QByteArray(kHeader) + "PID|1||||DOE^JANE\rOBR|1|H2\r");
  for (const char* name : {"TWO.HL7", "MOBR.HL7"}) EXPECT_TRUE(import(QString::fromLatin1(name)).imported()) << name;
  const ImportResult half = import(QStringLiteral("HALF.HL7"));
  EXPECT_EQ(half.outcome, ImportResult::Outcome::NotAnOrder);
  EXPECT_TRUE(half.error.contains(QStringLiteral("(message 2: no patient ID in PID-3)"))) << half.error.toStdString();
  // Both orders are handed back although neither was stored, so a caller can still show what was
  // read.
  EXPECT_EQ(half.orders.size(), 2u);

  // Keyed by accession number; the numbers in these files all differ, so no row can hide another
  // in the map.
  std::map<QString, QStringList> held;
  db::Cursor r =
      c().exec(db::Statement(QStringLiteral("SELECT AccessionNum, PatID, PatNameL, Examination FROM ") + orders()));
  while (r.next())
    held[r.text(QStringLiteral("AccessionNum"))] = {r.text(QStringLiteral("PatID")), r.text(QStringLiteral("PatNameL")),
                                                    r.text(QStringLiteral("Examination"))};
  const std::map<QString, QStringList> expected = {
      {QStringLiteral("TWO01"), {QStringLiteral("TWO01"), QStringLiteral("M\u00DCLLER"), QStringLiteral("CT HEAD")}},
      {QStringLiteral("TWO02"),
       {QStringLiteral("TWO02"), QStringLiteral("\u03A0\u0391\u03A0\u0391\u03A3"), QStringLiteral("CT")}},
      {QStringLiteral("MOBR1A"), {QStringLiteral("MOBR1"), QStringLiteral("MULTI"), QStringLiteral("CT HEAD")}},
      {QStringLiteral("MOBR1B"), {QStringLiteral("MOBR1"), QStringLiteral("MULTI"), QStringLiteral("CT CHEST")}}};
  // Comparing the whole map also proves that nothing of HALF.HL7 was stored, as its orders A2 and
  // H2 would be additional keys.
  EXPECT_EQ(held, expected);
}

// A cancel removes the order it names (its number and patient); a new order for a number the
// patient already holds replaces it; each is logged.
TEST_P(HL7Orders, ACancelRemovesItsOrderAndARepeatedNumberReplacesIt) {
  // The number is written into both ORC-2 and OBR-2. The OBR comes last and its value counts, so
  // an empty one there would leave a cancel without the number it has to name.
  const auto message = [](const char* control, const char* patient, const char* number, const char* exam) {
    return kHeader + QByteArray("PID|1||") + patient + "||DOE^JOHN\rORC|" + control + "|" + number + "\rOBR|1|" +
           number + "||C^" + exam + "|||20240105090000\r";
  };
  // The steps build on one another: `held` is the whole table after the step, including what
  // earlier steps left. The first cancel therefore finds A1 held for both P1 and P2 and must take
  // away just the row of P1. A step put in between changes what the later ones have to expect.
  const struct {
    const char* step;
    QByteArray file;
    QStringList held;  // number/patient/examination of every row afterwards
    // Null where the step has no log text to check.
    const char* logged;
  } steps[] = {
      {"a new order", message("NW", "P1", "A1", "FIRST"), {"A1/P1/FIRST"}, nullptr},
      {"the same order again replaces it",
       message("NW", "P1", "A1", "AGAIN"),
       {"A1/P1/AGAIN"},
       "order A1 of patient P1 (NW) replaces the one held"},
      {"a changed order replaces it", message("XO", "P1", "A1", "CHANGED"), {"A1/P1/CHANGED"}, "(XO) replaces"},
      {"another patient's order of the same number is its own",
       message("NW", "P2", "A1", "OTHER"),
       {"A1/P1/CHANGED", "A1/P2/OTHER"},
       nullptr},
      {"a cancel removes only its patient's",
       message("CA", "P1", "A1", ""),
       {"A1/P2/OTHER"},
       "order A1 of patient P1 cancelled (CA)"},
      {"a discontinue too", message("DC", "P2", "A1", ""), {}, "order A1 of patient P2 cancelled (DC)"},
      {"a cancel of an order not held changes nothing",
       message("OC", "P3", "A9", ""),
       {},
       "cancel (OC) of order A9 of patient P3, which the worklist does not hold"},
  };
  int n = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    const QString name = QStringLiteral("S%1.HL7").arg(++n);
    write(name, s.file);
    // Clearing here ties the text searched for below to this step, since "order A1 of patient P1"
    // occurs in the entries of several.
    logged_.clear();
    const ImportResult result = import(name);
    // Cancels count as imported too, also the one that finds no order to remove: the file has been
    // dealt with and moves to the day folder.
    EXPECT_TRUE(result.imported()) << result.error.toStdString();
    QStringList held;
    db::Cursor r = c().exec(db::Statement(QStringLiteral("SELECT AccessionNum, PatID, Examination FROM ") + orders()));
    while (r.next())
      held << QStringList{r.text(QStringLiteral("AccessionNum")), r.text(QStringLiteral("PatID")),
                          r.text(QStringLiteral("Examination"))}
                  .join(QLatin1Char('/'));
    // The SELECT gives no order, so the rows are sorted before they are compared with the sorted
    // list of the step.
    held.sort();
    EXPECT_EQ(held, s.held);
    if (s.logged)
      EXPECT_TRUE(logged_.join('\n').contains(QString::fromLatin1(s.logged))) << logged_.join('\n').toStdString();
  }
}

// Without this line the TEST_P tests above would not run; it creates them once for each backend
// and puts the backend's name into the test's name.
INSTANTIATE_TEST_SUITE_P(Db, HL7Orders, test::allBackends(), test::backendName);

}  // namespace

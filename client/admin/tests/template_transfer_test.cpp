// "Import/Export Templates" and "Reports" on both backends: a template table carried out and
// back in, the file's bytes, headers that are refused, and the studies report's options and
// content.
#include "client/admin/AdminForms.h"
#include "client/admin/StudiesReport.h"
#include "client/admin/TemplateTransfer.h"

#include "client/core/ClientState.h"
#include "client/core/DbRoutines.h"
#include "client/core/ResultPrint.h"
#include "platform/print/Print.h"
#include "platform/print/ReportViewer.h"
#include "platform/print/tests/PdfText.h"
#include "client/core/tests/ClientTestSupport.h"
#include "platform/testing/WriteFailure.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextDocument>
#include <QTimer>

#include <cstring>

using namespace tavren;
using namespace tavren::client;
using db::Statement;

namespace {

// Clicks the export and import buttons of frmExamExport against a database on each tested backend,
// then builds the studies report from a few seeded rows. This fixture makes the form and swaps its
// file opener for a recorder, so a test can compare the messages, the file's bytes, the log and
// the table after each click. The report tests pass an options string from
// StudiesReportOptionsText to BuildStudiesReport and look for names and counts in the resulting
// text. The last ones go through the frmReports window and the pacstool program to the same
// report.
class TemplateTransfer : public test::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    if (!ready()) return;
    // Set before the form is made, so that whatever goes under the system drive lands in the
    // test's own data folder.
    Client().SystemDrive = QString::fromStdString(folders_.data().string());
    RegisterAdminForms();
    frmExamExport::FileOpener() = [this](const QString& path) { opened_ << path; };
    w_ = qobject_cast<frmExamExport*>(NewForm(QStringLiteral("frmExamExport")));
    ASSERT_TRUE(w_);
  }
  void TearDown() override {
    // w_ stays null when SetUp returned early because ready() was false.
    if (w_) UnloadForm(w_);
    // The hook outlives the form and still holds a lambda that captured this fixture, so it is
    // replaced before the fixture goes away.
    frmExamExport::FileOpener() = [](const QString&) {};
    ClientTest::TearDown();
  }
  QString codes() const { return ClientTable("PACS", "tblExamCode"); }
  // Leaves examcode_id out so that the database numbers the row. The table name goes in by arg
  // because a name cannot be a bound parameter; the values are bound.
  void addTemplate(const char* exam, const QString& text, const QVariant& radiologist) {
    exec(Statement(QStringLiteral("INSERT INTO %1 (exam_id, examcode, radiologist_id, Gender, by_created) "
                                  "VALUES (?, ?, ?, 'M', 'U1')").arg(codes()),
                   {exam, text, radiologist}));
  }
  // examcode_id and examcode by exam_id.
  QList<QPair<qint64, QString>> rows() {
    QList<QPair<qint64, QString>> out;
    // Sorting by exam_id keeps the order the same when an import gives the rows new numbers.
    db::Cursor c = conn_->exec(Statement(QStringLiteral("SELECT examcode_id, examcode FROM %1 ORDER BY exam_id").arg(codes())));
    while (c.next()) out << qMakePair(c.value(0).toLongLong(), c.value(1).toString());
    return out;
  }
  // Makes the folder first, since a test may import without having exported. Truncating lets one
  // test write the same file several times.
  void writeFile(int index, const QByteArray& bytes) {
    QDir().mkpath(TransferFolder());
    QFile f(TransferFile(index));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }

  frmExamExport* w_ = nullptr;
  QStringList opened_;
};

TEST_P(TemplateTransfer, ExportedTableImportsOnceWithTheDatabasesOwnNumbers) {
  addTemplate("E1", QStringLiteral("Normal chest, Fémur"), "12");
  addTemplate("E2", QStringLiteral("O'NEIL's view"), QVariant());  // no radiologist: NULL
  const auto before = rows();

  const QString file = TransferFile(0);
  EXPECT_TRUE(file.endsWith("/TEMP/pacs.dbo.tblExamCode"));
  EXPECT_EQ(click(w_->cmdExport[0]), QStringList{"Saved to: " + file});
  EXPECT_EQ(opened_, QStringList{file});
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  const QList<QByteArray> lines = bytes.split('\n');
  ASSERT_EQ(lines.size(), 4);  // header, two rows, nothing after the last CR LF
  EXPECT_TRUE(lines[0].toLower().startsWith("\"examcode_id|exam_id|examcode|radiologist_id|gender|"));
  // A whole record is one quoted string with a bar after each field, the last included, and that
  // gives the ending of bar, quote and CR.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(lines[i].endsWith("|\"\r")) << lines[i].toStdString();
  // The é is the single byte E9, not the two bytes UTF-8 would use. The escape ends there because
  // the following m is not a hex digit.
  EXPECT_TRUE(bytes.contains("|E1|Normal chest, F\xE9mur|12|M|"));
  // A NULL radiologist is written as an empty field, hence the two bars together.
  EXPECT_TRUE(bytes.contains("|E2|O'NEIL's view||M|"));

  // Into the same table: everything is there, the row without a radiologist included.
  EXPECT_TRUE(click(w_->cmdImport[0]).isEmpty());
  EXPECT_EQ(rows(), before);
  // The log has its newest line first, so these two entries belong to the latest import and E1 was
  // handled before E2.
  EXPECT_EQ(logLines().mid(0, 2), (QStringList{"Found E2", "Found E1"}));

  // Into a table without them: both arrive, numbered by the database, and only once.
  exec(Statement(QStringLiteral("DELETE FROM %1").arg(codes())));
  EXPECT_TRUE(click(w_->cmdImport[0]).isEmpty());
  EXPECT_EQ(logLines().mid(0, 2), (QStringList{"Adding E2", "Adding E1"}));
  const auto after = rows();
  ASSERT_EQ(after.size(), 2);
  // Only the texts are compared with the originals here, as the numbers are new ones from the
  // database.
  EXPECT_EQ(after[0].second, "Normal chest, Fémur");
  EXPECT_EQ(after[1].second, "O'NEIL's view");
  EXPECT_TRUE(click(w_->cmdImport[0]).isEmpty());
  EXPECT_EQ(logLines().mid(0, 2), (QStringList{"Found E2", "Found E1"}));
  // The numbers are part of this comparison, so a repeated import neither adds a row nor renumbers
  // one.
  EXPECT_EQ(rows(), after);
}

// A record differing from a row only in the letter case of its match columns is that row.
TEST_P(TemplateTransfer, ImportMatchesWithoutRegardToCase) {
  addTemplate("E1", QStringLiteral("Normal chest"), "12");
  const auto before = rows();
  writeFile(0, "\"examcode_id|exam_id|examcode|radiologist_id|Gender|\"\r\n"
               "\"|e1|NORMAL CHEST|12|M|\"\r\n");
  EXPECT_TRUE(click(w_->cmdImport[0]).isEmpty());
  EXPECT_EQ(logLines().value(0), "Found e1");
  // The log shows the file's spelling, e1, but the row keeps its own text, "Normal chest", and is
  // not overwritten with the capitals.
  EXPECT_EQ(rows(), before);
}

TEST_P(TemplateTransfer, RefusedHeadersEmptyTablesAndMissingFiles) {
  // Nothing to export: no file, no word.
  EXPECT_TRUE(click(w_->cmdExport[0]).isEmpty());
  EXPECT_FALSE(QFile::exists(TransferFile(0)));
  EXPECT_TRUE(opened_.isEmpty());

  // Nothing has written the second table's file yet, and the message has to name the path that was
  // looked for.
  const QString missing = click(w_->cmdImport[1]).join("\n");
  EXPECT_TRUE(missing.contains(TransferFile(1))) << missing.toStdString();

  // An unknown name and one containing SQL quotes are refused alike: a single message repeats the
  // name unchanged, and the good record below the header is not added.
  for (const char* bad : {"nosuch", "x' OR '1'='1"}) {
    writeFile(0, TransferRecord({"examcode_id", "exam_id", QString::fromLatin1(bad), "radiologist_id"}) +
                     TransferRecord({"1", "E1", "text", "12"}));
    EXPECT_EQ(click(w_->cmdImport[0]),
              QStringList{QStringLiteral("\"%1\" is not a column of pacs.dbo.tblExamCode.").arg(QLatin1String(bad))});
    EXPECT_TRUE(rows().isEmpty());
  }

  // A record with empty trailing fields leaves those columns to the database, which numbers the
  // row itself.
  writeFile(0, TransferRecord({"examcode_id", "EXAM_ID", "examcode", "radiologist_id", "gender", "by_created"}) +
                   TransferRecord({"7", "E3", "short", "", "", ""}));
  EXPECT_TRUE(click(w_->cmdImport[0]).isEmpty());
  db::Cursor c = conn_->exec(Statement(QStringLiteral("SELECT examcode_id, radiologist_id, gender FROM %1").arg(codes())));
  ASSERT_TRUE(c.next());
  EXPECT_NE(c.value(0).toLongLong(), 7);
  EXPECT_EQ(c.text("radiologist_id"), "");
  // The empty field is stored as NULL, not as an empty string.
  EXPECT_TRUE(c.isNull("gender"));

  click(w_->cmdOpenFolder[1]);
  click(w_->cmdOpen[1]);
  // The second file does not exist in this test, yet its path is still handed to the opener. The
  // refused and failed clicks before added nothing to the list.
  EXPECT_EQ(opened_, (QStringList{TransferFolder(), TransferFile(1)}));
}

// Every character of a template and an area comes back as it left, the characters that end a
// field, a record or a line included; an area comes back under its own exam_id.
TEST_P(TemplateTransfer, EveryCharacterRoundTrips) {
  // These mix the characters a record is built from, its quotes, bars and CR LF, with a bare LF, a
  // bare CR, a text that is one quote, and letters beside quotes that could be taken for an
  // escape.
  const QStringList texts = {QStringLiteral("He said \"no\"."),
                             QStringLiteral("line 1\r\nline 2\nline 3\r"),
                             QStringLiteral("a|b||c|"),
                             QStringLiteral("\"|\"\"|"),
                             QStringLiteral("\""),
                             QStringLiteral("{\\rtf1\\ansi \\b bold\\b0\\par }"),
                             QStringLiteral("r\"n \"r Fémur 'x'")};
  // The ids run from E0 to E6, so rows() returns the texts in this order. The scheme has room for
  // ten texts, as the id takes a single digit.
  for (int i = 0; i < texts.size(); ++i) addTemplate(QByteArray("E").append(char('0' + i)).constData(), texts[i], "1");
  exec(Statement(QStringLiteral("INSERT INTO %1 (exam_id, exam_name, modality_code) VALUES (?, ?, 'CR')")
                     .arg(ClientTable("PACS", "tblExam")),
                 {QStringLiteral("CHEST|PA"), QStringLiteral("Chest \"PA\"\r\nand lateral")}));
  EXPECT_EQ(click(w_->cmdExport[0]), QStringList{"Saved to: " + TransferFile(0)});
  EXPECT_EQ(click(w_->cmdExport[1]), QStringList{"Saved to: " + TransferFile(1)});
  QFile f(TransferFile(0));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // Seven records and the header give eight line feeds. The second text has two of its own, which
  // therefore cannot stand in the file as they are.
  EXPECT_EQ(f.readAll().count('\n'), texts.size() + 1);  // one record a line

  // With both tables emptied, what is read back below can only have come from the files.
  exec(Statement(QStringLiteral("DELETE FROM %1").arg(codes())));
  exec(Statement(QStringLiteral("DELETE FROM %1").arg(ClientTable("PACS", "tblExam"))));
  EXPECT_TRUE(click(w_->cmdImport[0]).isEmpty());
  EXPECT_TRUE(click(w_->cmdImport[1]).isEmpty());
  QStringList back;
  for (const auto& row : rows()) back << row.second;
  EXPECT_EQ(back, texts);
  db::Cursor area = conn_->exec(
      Statement(QStringLiteral("SELECT exam_id, exam_name, modality_code FROM %1").arg(ClientTable("PACS", "tblExam"))));
  ASSERT_TRUE(area.next());
  EXPECT_EQ(area.text("exam_id"), "CHEST|PA");
  EXPECT_EQ(area.text("exam_name"), "Chest \"PA\"\r\nand lateral");
  EXPECT_EQ(area.text("modality_code"), "CR");
  EXPECT_FALSE(area.next());
  // Imported again, every record is found.
  EXPECT_TRUE(click(w_->cmdImport[0]).isEmpty());
  EXPECT_EQ(rows().size(), texts.size());
}

// An export that cannot be written whole keeps the last one and says why.
TEST_P(TemplateTransfer, AFailedExportKeepsTheLastFile) {
  addTemplate("E1", QStringLiteral("first"), "1");
  ASSERT_EQ(click(w_->cmdExport[0]), QStringList{"Saved to: " + TransferFile(0)});
  QFile f(TransferFile(0));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray last = f.readAll();
  f.close();
  // The 8000 characters cannot fit under the 4096 byte limit set below, so this export has to
  // fail.
  addTemplate("E2", QString(8000, QLatin1Char('x')), "1");
  // Forgets the opening caused by the first export, so that the list tells about the failed one
  // alone.
  opened_.clear();
  QStringList said;
  {
    // The block lifts the limit again before the checks. The message is expected to carry the
    // system's own text for EFBIG.
    test::FileSizeLimit full(4096);
    said = click(w_->cmdExport[0]);
  }
  EXPECT_EQ(said, QStringList{"Cannot write " + TransferFile(0) + ": " + QString::fromLocal8Bit(std::strerror(EFBIG))});
  EXPECT_TRUE(opened_.isEmpty());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), last);
  // No partial or temporary file may be left beside the kept one.
  EXPECT_EQ(QDir(TransferFolder()).entryList(QDir::Files), QStringList{"pacs.dbo.tblExamCode"});
}

INSTANTIATE_TEST_SUITE_P(Db, TemplateTransfer, test::allBackends(), test::backendName);

TEST(StudiesReportOptions, TextAsTheWindowBuildsIt) {
  // A null QString still writes OptionWithResult, with an empty value, whereas std::nullopt
  // further down leaves that variable out altogether.
  EXPECT_EQ(StudiesReportOptionsText("", "", false, QString()),
            "StringVar OptionStartDate:='';StringVar OptionEndDate:='';StringVar OptionShowDetails:='N';"
            "StringVar OptionWithResult:='';");
  EXPECT_TRUE(StudiesReportOptionsText("01/02/2024", "2024-01-31", true, QStringLiteral("N"))
                  .endsWith("StringVar OptionShowDetails:='Y';StringVar OptionWithResult:='N';"));
  EXPECT_TRUE(StudiesReportOptionsText("1/2/2024", "", false, std::nullopt).endsWith("OptionShowDetails:='N';"));
  const auto o = ReadStudiesReportOptions(StudiesReportOptionsText("1/2/2024", "", true, QStringLiteral("Y")));
  // The date comes back as it was typed, without padding to 01/02/2024.
  EXPECT_EQ(o.OptionStartDate, "1/2/2024");
  EXPECT_EQ(o.OptionEndDate, "");
  EXPECT_EQ(o.OptionShowDetails, "Y");
  EXPECT_EQ(o.OptionWithResult, "Y");
  // Both spellings, mm/dd/yyyy and yyyy-mm-dd, are read. 2024 is a leap year, so February 29
  // exists, while February 30 and month 13 are refused.
  EXPECT_EQ(StudiesReportDate("02/29/2024"), QDate(2024, 2, 29));
  EXPECT_EQ(StudiesReportDate("2024-02-29"), QDate(2024, 2, 29));
  for (const char* bad : {"13/45/2024", "02/30/2024", "today"}) EXPECT_FALSE(StudiesReportDate(bad)) << bad;
}

class StudiesReport : public test::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    if (!ready()) return;
    RegisterAdminForms();
    // S1 CT with a result and S2 MR without one inside January; S3 CT in March.
    const struct {
      const char *uid, *patient, *last, *modality;
      QDate date;
    } studies[] = {{"1.1", "P1", "ALPHA", "CT", {2024, 1, 10}},
                   {"1.2", "P2", "BRAVO", "MR", {2024, 1, 20}},
                   {"1.3", "P3", "CHARLIE", "CT", {2024, 3, 1}}};
    for (const auto& s : studies) {
      // Patient, study and series go in from parent to child, each child naming the key of the row
      // just before it. The series takes the study's UID with ".1" added, so 1.1 gets 1.1.1.
      exec(Statement("INSERT INTO DICOM.PatientTable (PatientID, Name_Last, Name_First) VALUES (?, ?, 'X')",
                     {s.patient, s.last}));
      exec(Statement("INSERT INTO DICOM.StudyTable (StudyUID, PatientID_FKey, StudyDate, StudyDescription) "
                     "VALUES (?, ?, ?, 'DESC')", {s.uid, s.patient, s.date}));
      exec(Statement("INSERT INTO DICOM.SeriesTable (SeriesUID, StudyUID_FKey, Modality) VALUES (?, ?, ?)",
                     {QString::fromLatin1(s.uid) + ".1", s.uid, s.modality}));
    }
    // This single row is what separates studies with a result from those without.
    exec(Statement("INSERT INTO DICOM.tblExamResult (StudyUID, Modality) VALUES ('1.1', 'CT')"));
  }
  QString report(const QString& options) {
    QTextDocument d;
    BuildStudiesReport(options, d);
    return d.toPlainText();
  }
};

TEST_P(StudiesReport, RangeResultChoiceAndSummary) {
  // January takes in the studies of the 10th and the 20th and leaves out the one of March 1. The
  // empty result choice lets both kinds through.
  const QString all = report(StudiesReportOptionsText("01/01/2024", "01/31/2024", true, QString()));
  EXPECT_TRUE(all.contains("ALPHA, X") && all.contains("BRAVO, X")) << all.toStdString();
  EXPECT_FALSE(all.contains("CHARLIE"));
  EXPECT_TRUE(all.contains("01/10/2024"));

  const QString without = report(StudiesReportOptionsText("01/01/2024", "01/31/2024", true, QStringLiteral("N")));
  EXPECT_FALSE(without.contains("ALPHA"));
  EXPECT_TRUE(without.contains("BRAVO"));
  const QString with = report(StudiesReportOptionsText("01/01/2024", "01/31/2024", true, QStringLiteral("Y")));
  EXPECT_TRUE(with.contains("ALPHA"));
  EXPECT_FALSE(with.contains("BRAVO"));

  // Open ends take every study; the summary counts them per modality.
  const QString summary = report(StudiesReportOptionsText("", "", false, QString()));
  EXPECT_FALSE(summary.contains("ALPHA"));
  // Studies 1.1 and 1.3 are CT and 1.2 is MR. Modality and count are separate blocks of the
  // document, so plain text puts a line break between them.
  EXPECT_TRUE(summary.contains("CT\n2")) << summary.toStdString();
  EXPECT_TRUE(summary.contains("MR\n1"));
}

TEST_P(StudiesReport, WindowRefusesBadDatesAndShowsTheReport) {
  auto* w = qobject_cast<frmReports*>(NewForm(QStringLiteral("frmReports")));
  ASSERT_TRUE(w);
  EXPECT_EQ(w->windowTitle(), "Reports");
  EXPECT_EQ(w->txtStartDate->text(), QDate::currentDate().toString("MM/dd/yyyy"));
  EXPECT_TRUE(w->optWithResult->isChecked());
  w->txtStartDate->setText("13/45/2024");
  w->cmdRun->click();
  // An empty date passes as an open end, so the second click gets as far as the end date and
  // reports that instead.
  w->txtStartDate->setText("");
  w->txtEndDate->setText("02/30/2024");
  w->cmdRun->click();
  EXPECT_EQ(prompted(), (QStringList{"Invalid Start Date. Format is mm/dd/yyyy.", "Invalid End Date. Format is mm/dd/yyyy."}));

  w->txtEndDate->setText("");
  w->chkShowDetails->setChecked(true);
  w->optWithoutResult->setChecked(true);
  EXPECT_TRUE(w->OptionsText().endsWith("StringVar OptionShowDetails:='Y';StringVar OptionWithResult:='N';"));
  QString caption;
  int pages = 0;
  // Running the report holds up click() until its window closes, so the visit is queued first. The
  // timer fires inside that window's event loop, notes the caption and page count, and rejects the
  // form to let click() return.
  QTimer::singleShot(0, [&] {
    for (QWidget* f : LoadedForms())
      if (auto* r = qobject_cast<frmReport*>(f)) {
        caption = r->windowTitle();
        pages = r->crvReport->pageCount();
        r->reject();
      }
  });
  w->cmdRun->click();
  EXPECT_EQ(caption, "Studies Report");
  EXPECT_GE(pages, 1);
  // Still the two messages from the bad dates, so the good run prompted nothing.
  EXPECT_EQ(prompted().size(), 2);
  UnloadForm(w);
}

TEST_P(StudiesReport, DeveloperToolPrintsIntoAPdf) {
  if (GetParam() != db::Backend::SQLite) GTEST_SKIP() << "the tool finds the SQLite database through the config folder";
  // QProcess::execute returns a negative value when the program cannot be started, which tells a
  // missing pdftotext from one that ran.
  if (QProcess::execute("pdftotext", {"-v"}) < 0) TAVREN_MISSING_TOOL() << "pdftotext missing";
  // The tool is a separate process and cannot use this test's connection, so it needs the settings
  // in a file.
  test::writeConnectionFile(folders_.config(), settings_);
  const QString pdf = QString::fromStdString((folders_.data() / "studies.pdf").string());
  QProcess tool;
  tool.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/pacstool"),
             {"studies-report", "--pdf", pdf, "--start", "01/01/2024", "--end", "01/31/2024", "--details",
              "--without-result"});
  ASSERT_TRUE(tool.waitForFinished(60000));
  ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
  // The tool prints the options text it used; its end shows that --without-result became N.
  EXPECT_TRUE(QString::fromUtf8(tool.readAllStandardOutput()).endsWith("StringVar OptionWithResult:='N';\n"));
  const QString text = print::test::PdfText(pdf);
  EXPECT_TRUE(text.contains("BRAVO, X")) << text.toStdString();
  EXPECT_FALSE(text.contains("ALPHA")) << "a study with a result";
  EXPECT_FALSE(text.contains("CHARLIE")) << "a study outside the range";
}

INSTANTIATE_TEST_SUITE_P(Db, StudiesReport, test::allBackends(), test::backendName);

}  // namespace

// Result printing: the page's content, direct printing into a PDF, the preview window, and the
// developer tool's print-result read back with pdftotext.
#include "client/core/ClientError.h"
#include "client/core/Exam.h"
#include "client/core/IniStore.h"
#include "client/core/ResultPrint.h"
#include "client/core/StartUp.h"
#include "client/core/tests/ClientTestSupport.h"
#include "platform/print/Print.h"
#include "platform/print/ReportViewer.h"
#include "platform/print/tests/PdfText.h"
#include "platform/shell/UserStore.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>

using namespace tavren;
using namespace tavren::client;
using db::Statement;

namespace {

class ResultPrint : public test::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    if (!ready()) return;
    exec(Statement("INSERT INTO DICOM.PatientTable (PatientID, Name_Last, Name_First, Name_Middle, DateOfBirth, Sex) "
                   "VALUES (?, ?, ?, ?, ?, ?)",
                   {"12345", "O'NEIL", "JOHN", "A", QDate(1970, 1, 2), "M"}));
    exec(Statement("INSERT INTO DICOM.StudyTable (StudyUID, PatientID_FKey, StudyDate, AccessionNumber, StudyDescription, "
                   "ReferringPhysician_Last, ReferringPhysician_First) VALUES (?, ?, ?, ?, ?, ?, ?)",
                   {"1.2.3", "12345", QDate(2016, 3, 7), "ACC1", "CHEST PA", "HOUSE", "GREG"}));
    exec(Statement("INSERT INTO DICOM.SeriesTable (SeriesUID, StudyUID_FKey, Modality, SeriesNumber) VALUES (?, ?, ?, ?)",
                   {"1.2.3.1", "1.2.3", "CR", "1"}));
    exec(Statement("INSERT INTO DICOM.tblExamResult (StudyUID, Modality, exam_result, Exam_Result_RTF, radiologist_id, "
                   "technologist) VALUES (?, ?, ?, ?, ?, ?)",
                   {"1.2.3", "CR", "plain text", "{\\rtf1\\ansi The patient's heart is normal \\'e9.\\par}", "D1",
                    "TECH O'HARA"}));
    exec(Statement("INSERT INTO build_file.tbCoDoctor (DoctorID, LastName, FirstName) VALUES (?, ?, ?)",
                   {"D1", "STRANGE", "STEPHEN"}));
    ASSERT_TRUE(pdfDir_.isValid());
  }
  void TearDown() override {
    print::SetPdfOutput({});
    ui::removeDialogAnswerer();
    ClientTest::TearDown();
  }
  static ResultPrintInputs inputs() {
    ResultPrintInputs in;
    in.STUDYUID = "1.2.3";
    in.MODALITY = "CR";
    in.TAVRENPACSGET = "5ACA58";
    in.DETAILS1 = "Request 77 <urgent>";
    in.CompanyName = "ST. MARY'S HOSPITAL";
    in.CopmanyInfo1 = "1 Main Street";
    in.CopmanyInfoMotto = "We care";
    in.CompanyInfoServices = "X-RAY & CT";
    in.PrintedBy = "Printed by: ADMIN";
    in.HMO = "PERSONAL";
    in.AdmissionNumber = "ADM-9";
    in.RadSon = "Radiologist, Specialties: CHEST";
    in.ISONum = "ISO 9001";
    return in;
  }
  void setStatus(const QString& status) {
    exec(Statement("UPDATE DICOM.StudyTable SET ResultStatus = ? WHERE StudyUID = ?", {status, "1.2.3"}));
  }
  QTemporaryDir pdfDir_;
};

TEST_P(ResultPrint, PageHoldsTheHeadingThePatientTheResultAndWhoPrintedIt) {
  setStatus("V  PN");
  ResultPrintInputs in = inputs();
  QTextDocument doc;
  BuildResultDocument(in, doc);
  const QString page = doc.toPlainText();
  for (const char* text : {"ST. MARY'S HOSPITAL", "1 Main Street", "We care", "X-RAY & CT", "ISO 9001", "O'NEIL, JOHN A",
                           "12345", "1/2/1970", "3/7/2016", "CHEST PA", "ACC1", "HOUSE, GREG", "PERSONAL", "ADM-9",
                           "The patient's heart is normal \u00e9.", "STRANGE, STEPHEN", "Radiologist, Specialties: CHEST",
                           "Request 77 <urgent>", "5ACA58", "Printed by: ADMIN"})
    EXPECT_TRUE(page.contains(QString::fromUtf8(text))) << text;
  EXPECT_FALSE(page.contains("plain text"));  // the RTF is the result when there is one
  EXPECT_FALSE(page.contains("TECH O'HARA"));
  EXPECT_FALSE(page.contains("_____"));

  in.ShowTechnologist = "1";
  in.PrintDigitalSignature = "1";
  exec(Statement("UPDATE DICOM.tblExamResult SET Exam_Result_RTF = NULL"));
  BuildResultDocument(in, doc);
  EXPECT_TRUE(doc.toPlainText().contains("Technologist: TECH O'HARA"));
  EXPECT_TRUE(doc.toPlainText().contains("_____"));
  EXPECT_TRUE(doc.toPlainText().contains("plain text"));

  // An exam without a result of its own under a status that says one was written (a study of two
  // modalities carries one status) prints no page that says so over an empty RESULT; only a
  // study without a result state prints its page without one.
  struct Empty {
    const char* modality;
    const char* rtf;   // the exam's row, when it has one
    const char* status;
    bool refused;
  } empties[] = {
      {"MR", nullptr, "V  PN", true}, {"MR", nullptr, "O    ", true}, {"MR", nullptr, "F", true},
      {"CR", "{\\rtf1\\ansi \\par}", "O    ", true}, {"MR", nullptr, "", false}, {"MR", nullptr, " Q", false},
  };
  for (const Empty& e : empties) {
    SCOPED_TRACE(std::string(e.modality) + " status '" + e.status + "'");
    setStatus(e.status);
    if (e.rtf) exec(Statement("UPDATE DICOM.tblExamResult SET exam_result = '', Exam_Result_RTF = ?", {e.rtf}));
    in.MODALITY = e.modality;
    try {
      BuildResultDocument(in, doc);
      EXPECT_FALSE(e.refused) << doc.toPlainText().toStdString();
      EXPECT_FALSE(doc.toPlainText().contains("plain text"));
      EXPECT_TRUE(doc.toPlainText().contains("Status: Pending"));
    } catch (const ClientError& error) {
      EXPECT_TRUE(e.refused) << error.what();
      EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith("no result for this exam: the " + QString(e.modality) +
                                                              " result of the study is empty"))
          << error.what();
    }
  }
}

// Only a verified result is printed signed; every other state says plainly that it is not verified.
TEST_P(ResultPrint, ADraftPrintsAsNotVerifiedAndOnlyAVerifiedResultIsSigned) {
  if (QProcess::execute("pdftotext", {"-v"}) < 0) TAVREN_MISSING_TOOL() << "pdftotext missing";
  const QString pdf = pdfDir_.filePath("state.pdf");
  print::SetPdfOutput(pdf);
  Client().EmployeeName = "ADMIN";
  Client().Options.setValue("chkAutoPrintResult", 1);
  clsExam exam;
  exam.StudyUID = "1.2.3";
  exam.GetExamInfo();
  exec(Statement("UPDATE DICOM.tblExamResult SET date_updated = ?, date_verified = ?",
                 {QDateTime(QDate(2016, 3, 9), QTime(16, 5)), QDateTime(QDate(2016, 3, 8), QTime(9, 30))}));
  struct Case {
    const char* status;
    const char* state;  // what the page says of it
    bool signedBy;
  } cases[] = {
      {"F    ", "DRAFT - NOT VERIFIED Status: Draft", false},
      {"", "DRAFT - NOT VERIFIED Status: Pending", false},
      {"O  P ", "DRAFT - NOT VERIFIED Status: Reported", false},
      {"V  P ", "Status: Verified Verified on: 3/8/2016 9:30 AM", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    setStatus(c.status);
    QFile::remove(pdf);
    std::int16_t copies = 1;
    PrintResult("1.2.3", "", "", exam, 1, "", "Radiologist, Specialties: CHEST", copies, false);
    const QString page = print::test::PdfText(pdf).simplified();
    EXPECT_TRUE(page.contains(c.state)) << page.toStdString();
    EXPECT_EQ(page.contains("DRAFT - NOT VERIFIED"), !c.signedBy);
    for (const char* signer : {"STRANGE, STEPHEN", "_____", "Radiologist, Specialties: CHEST"})
      EXPECT_EQ(page.contains(signer), c.signedBy) << signer << "\n" << page.toStdString();
    EXPECT_TRUE(page.contains("The patient's heart is normal")) << page.toStdString();
  }
  // A result verified before its date was kept shows its last save's.
  exec(Statement("UPDATE DICOM.tblExamResult SET date_verified = NULL"));
  QTextDocument doc;
  ResultPrintInputs in = inputs();
  BuildResultDocument(in, doc);
  EXPECT_TRUE(doc.toPlainText().contains("Verified on: 3/9/2016 4:05 PM")) << doc.toPlainText().toStdString();
}

// A result revised after its verification says so, with both doctors and both dates: the first
// verification from the earliest verified copy in the history, the revision from the row.
TEST_P(ResultPrint, ARevisedResultNamesItsFirstVerificationAndItsRevision) {
  if (QProcess::execute("pdftotext", {"-v"}) < 0) TAVREN_MISSING_TOOL() << "pdftotext missing";
  exec(Statement("INSERT INTO build_file.tbCoDoctor (DoctorID, LastName, FirstName) VALUES (?, ?, ?)",
                 {"D2", "QUINN", "MARA"}));
  const QString history =
      "INSERT INTO DICOM.tblExamResultHist (StudyUID, Modality, radiologist_id, date_updated, "
      "date_verified) VALUES ('1.2.3', 'CR', ?, ?, ?)";
  const QDateTime draft(QDate(2016, 3, 7), QTime(8, 0)), first(QDate(2016, 3, 8), QTime(9, 30)),
      earlierRevision(QDate(2016, 3, 9), QTime(10, 0)), revision(QDate(2016, 3, 10), QTime(16, 5));
  exec(Statement(history, {"D2", draft, QVariant()}));
  exec(Statement(history, {"D2", earlierRevision, earlierRevision}));
  exec(Statement(history, {"D1", first, first}));
  exec(Statement("UPDATE DICOM.tblExamResult SET radiologist_id = 'D2', date_updated = ?, date_verified = ?",
                 {revision, revision}));
  setStatus("V  PN");
  const QString pdf = pdfDir_.filePath("revised.pdf");
  print::SetPdfOutput(pdf);
  Client().Options.setValue("chkAutoPrintResult", 1);
  clsExam exam;
  exam.StudyUID = "1.2.3";
  exam.GetExamInfo();
  std::int16_t copies = 1;
  PrintResult("1.2.3", "", "", exam, 0, "", "", copies, false);
  const QString page = print::test::PdfText(pdf).simplified();
  for (const char* line : {"Status: Verified REVISED", "Verified on: 3/8/2016 9:30 AM by STRANGE, STEPHEN",
                           "Revised on: 3/10/2016 4:05 PM by QUINN, MARA"})
    EXPECT_TRUE(page.contains(line)) << line << "\n" << page.toStdString();
  EXPECT_FALSE(page.contains("DRAFT")) << page.toStdString();
  // A revision whose first verification no copy recorded still says it was revised.
  EXPECT_EQ(PrintedRevisionState(std::nullopt, {"QUINN, MARA", revision}),
            (QStringList{"Status: Verified REVISED", "Revised on: 3/10/2016 4:05 PM by QUINN, MARA"}));
}

// A study of two exams holds one status code, its least advanced exam's: each exam's page takes
// its state from the exam's own code in its row and its date from its own row, so neither says
// verified, nor names a date, that is the other's. Rows that keep no code (a study of one exam)
// go by the study's.
TEST_P(ResultPrint, EachExamOfAStudyPrintsItsOwnVerification) {
  exec(
      Statement("INSERT INTO DICOM.tblExamResult (StudyUID, Modality, exam_result, radiologist_id) VALUES (?, ?, ?, ?)",
                {"1.2.3", "MR", "MR text", "D1"}));
  const QDateTime crSaved(QDate(2016, 3, 8), QTime(9, 30)), mrVerified(QDate(2016, 3, 9), QTime(10, 0)),
      mrFirst(QDate(2016, 3, 8), QTime(11, 0));
  exec(Statement("UPDATE DICOM.tblExamResult SET date_updated = ?", {crSaved}));
  const auto page = [&](const char* modality) {
    ResultPrintInputs in = inputs();
    in.MODALITY = modality;
    QTextDocument doc;
    BuildResultDocument(in, doc);
    return doc.toPlainText().simplified();
  };
  const auto code = [](const char* own) { return own ? QVariant(QString::fromLatin1(own)) : QVariant(); };
  struct Case {
    const char* what;
    const char* status;
    const char* crOwn;      // each row's own code, none where it keeps none
    const char* mrOwn;
    const QVariant mrDate;  // the MR row's date_verified; the CR row keeps none
    bool mrVerifiedBefore;  // a copy of the MR result verified before is in the history
    const char* cr;         // what each page says of its state
    const char* mr;
  } cases[] = {
      {"CR draft, then MR verified", "F    ", "F    ", "V    ", mrVerified, false, "DRAFT - NOT VERIFIED Status: Draft",
       "Status: Verified Verified on: 3/9/2016 10:00 AM"},
      {"MR verified, then CR saved", "O    ", "O    ", "V    ", mrVerified, false,
       "DRAFT - NOT VERIFIED Status: Reported", "Status: Verified Verified on: 3/9/2016 10:00 AM"},
      {"MR verified again", "F   N", "F    ", "V   N", mrVerified, true, "DRAFT - NOT VERIFIED Status: Draft",
       "Status: Verified REVISED"},
      // Rows that keep no code of their own: the study's code stands for both.
      {"both without a code of their own", "V    ", nullptr, nullptr, QVariant(), false,
       "Status: Verified Verified on: 3/8/2016 9:30 AM", "Status: Verified Verified on: 3/8/2016 9:30 AM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setStatus(c.status);
    exec(Statement("UPDATE DICOM.tblExamResult SET date_verified = ? WHERE Modality = 'MR'", {c.mrDate}));
    exec(Statement("UPDATE DICOM.tblExamResult SET ResultStatus = ? WHERE Modality = 'CR'", {code(c.crOwn)}));
    exec(Statement("UPDATE DICOM.tblExamResult SET ResultStatus = ? WHERE Modality = 'MR'", {code(c.mrOwn)}));
    exec(Statement("DELETE FROM DICOM.tblExamResultHist"));
    if (c.mrVerifiedBefore)
      exec(
          Statement("INSERT INTO DICOM.tblExamResultHist (StudyUID, Modality, radiologist_id, date_verified) VALUES "
                    "('1.2.3', 'MR', 'D1', ?)",
                    {mrFirst}));
    const QString cr = page("CR"), mr = page("MR");
    EXPECT_TRUE(cr.contains(c.cr)) << cr.toStdString();
    EXPECT_TRUE(mr.contains(c.mr)) << mr.toStdString();
    // Only a verified page is signed.
    EXPECT_EQ(cr.contains("STRANGE, STEPHEN"), !cr.contains("NOT VERIFIED")) << cr.toStdString();
    EXPECT_TRUE(mr.contains("STRANGE, STEPHEN")) << mr.toStdString();
    if (c.mrVerifiedBefore) {
      EXPECT_TRUE(mr.contains("Verified on: 3/8/2016 11:00 AM by STRANGE, STEPHEN")) << mr.toStdString();
      EXPECT_TRUE(mr.contains("Revised on: 3/9/2016 10:00 AM")) << mr.toStdString();
    } else {
      EXPECT_FALSE(mr.contains("REVISED")) << mr.toStdString();
    }
  }
}

// What the site or the patient's record left unset prints nothing: no stand-in ISO line, no comma
// for a name without parts.
TEST_P(ResultPrint, UnsetLetterheadLineAndNamePrintNothing) {
  for (const auto& [iso, printed] :
       {std::pair{"ISO", false}, {" iso ", false}, {"0", false}, {"", false}, {"ISO 9001:2015", true}}) {
    ResultPrintInputs in = inputs();
    in.ISONum = iso;
    QTextDocument doc;
    BuildResultDocument(in, doc);
    const QString letterhead = doc.toPlainText().section("Patient Name:", 0, 0);
    EXPECT_EQ(letterhead.contains("ISO", Qt::CaseInsensitive) || letterhead.contains('0'), printed)
        << iso << "\n"
        << letterhead.toStdString();
  }
  exec(Statement("UPDATE DICOM.PatientTable SET Name_Last = NULL, Name_First = '', Name_Middle = NULL"));
  QTextDocument doc;
  BuildResultDocument(inputs(), doc);
  for (const QString& line : doc.toPlainText().split('\n'))
    EXPECT_NE(line.trimmed(), ",") << doc.toPlainText().toStdString();
}

TEST_P(ResultPrint, DirectPrintOrPreview) {
  if (QProcess::execute("pdftotext", {"-v"}) < 0) TAVREN_MISSING_TOOL() << "pdftotext missing";
  const QString pdf = pdfDir_.filePath("result.pdf");
  print::SetPdfOutput(pdf);
  Client().EmployeeName = "ADMIN";
  Client().CompanyTexts["CompanyName"] = "ST. MARY'S HOSPITAL";
  clsExam exam;
  exam.StudyUID = "1.2.3";
  exam.GetExamInfo();
  exam.HMO = "PERSONAL";

  // Direct print: copies 0 prints once and goes back as 1.
  Client().Options.setValue("chkAutoPrintResult", 1);
  std::int16_t copies = 0;
  PrintResult("1.2.3", "", "", exam, 0, "", "", copies, false);
  EXPECT_EQ(copies, 1);
  const QString text = print::test::PdfText(pdf);
  EXPECT_EQ(text.count("Printed by: ADMIN"), 1);
  EXPECT_TRUE(text.contains("ST. MARY'S HOSPITAL"));
  EXPECT_TRUE(text.contains("The patient's heart is normal"));

  // Forced, or with direct printing off, the result is previewed and nothing printed.
  ui::installDialogAnswerer(true);
  for (int autoPrint : {1, 0}) {
    QFile::remove(pdf);
    Client().Options.setValue("chkAutoPrintResult", autoPrint);
    QString caption;
    int pages = 0;
    QTimer::singleShot(0, [&] {
      for (QWidget* w : LoadedForms())
        if (auto* form = qobject_cast<frmReport*>(w)) {
          caption = form->windowTitle();
          pages = form->crvReport->pageCount();
          EXPECT_EQ(form->crvReport->geometry(), form->rect());
        }
    });
    ui::prompts().queueAnswer("cancel");
    copies = 0;
    PrintResult("1.2.3", "", "", exam, 0, "", "", copies, autoPrint == 1);
    EXPECT_EQ(caption, "Result: O'NEIL, JOHN A");
    EXPECT_GE(pages, 1);
    EXPECT_EQ(copies, 0);
    EXPECT_FALSE(QFile::exists(pdf));
  }
  for (QWidget* w : LoadedForms()) EXPECT_FALSE(qobject_cast<frmReport*>(w)) << "the preview stays loaded";
}

TEST_P(ResultPrint, DeveloperToolPrintsIntoAPdf) {
  if (QProcess::execute("pdftotext", {"-v"}) < 0) TAVREN_MISSING_TOOL() << "pdftotext missing";
  shell::setHashIterations(1000);
  QString error;
  ASSERT_TRUE(shell::addUser(*conn_, {.code = "ADM", .name = "ADMIN^^"}, "pw-1", &error)) << error.toStdString();
  std::filesystem::create_directories(folders_.config() / "TavrenPacs");
  test::writeConnectionFile(folders_.config(), settings_);
  std::ofstream(folders_.config() / "TavrenPacs" / "tavrenpacscomp.ini")
      << "CompanyName = ST. MARY'S HOSPITAL\r\nCopmanyInfo1 = 1 Main Street\r\n"
         // Written empty; a key left out of the file would read, and print, as 0.
         "CompanyName2 =\r\nCopmanyInfo2 =\r\nCopmanyInfo3 =\r\nCopmanyInfoMotto =\r\nCompanyInfoServices =\r\n";
  const QString pdf = pdfDir_.filePath("tool.pdf");
  const auto run = [&](QStringList args) {
    QProcess tool;
    tool.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/pacstool"), QStringList{"--user", "ADM", "print-result", "1.2.3"}
                                                                      << args << QStringList{"--pdf", pdf});
    tool.write("pw-1\n");
    tool.closeWriteChannel();
    tool.waitForFinished(120000);
    const QString problems = QString::fromUtf8(tool.readAllStandardError());
    if (tool.exitCode() != 0) ADD_FAILURE() << problems.toStdString();
    return QString::fromUtf8(tool.readAllStandardOutput());
  };
  EXPECT_EQ(run({"--copies", "0", "--hmo", "PERSONAL", "--admission", "ADM-9"}), "Copies: 1\n");
  const QString text = print::test::PdfText(pdf);
  for (const char* t : {"ST. MARY'S HOSPITAL", "1 Main Street", "Printed by: ADMIN", "PERSONAL", "ADM-9",
                        "The patient's heart is normal"})
    EXPECT_TRUE(text.contains(t)) << t << "\n" << text.toStdString();
  EXPECT_EQ(text.count("Printed by: ADMIN"), 1);
  // Top to bottom: the letterhead lines the site set (the five it left unset print nothing), the
  // patient, the result, the code result entry prints, who printed it.
  QStringList lines;
  for (const QString& line : text.split('\n'))
    if (!line.trimmed().isEmpty()) lines << line.trimmed();
  const auto at = [&](const QString& part) {
    for (int i = 0; i < lines.size(); ++i)
      if (lines[i].contains(part)) return i;
    return -1;
  };
  const int patient = at("Patient Name:"), result = at("The patient's heart is normal"),
            code = at("Image Get Code: " + ImageGetCode("12345", "1.2.3")), printed = at("Printed by: ADMIN");
  ASSERT_GT(patient, 0) << text.toStdString();
  EXPECT_EQ(lines.mid(0, patient).join(" | ").toStdString(), "ST. MARY'S HOSPITAL | 1 Main Street");
  EXPECT_TRUE(patient < result && result < code && code < printed) << text.toStdString();
  const QString preview = run({"--preview"});
  EXPECT_TRUE(preview.startsWith("Preview: Result: O'NEIL, JOHN A\nPages: 1\n")) << preview.toStdString();

  // A study the archive does not hold prints no blank page.
  const QString none = pdfDir_.filePath("none.pdf");
  QProcess unknown;
  unknown.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/pacstool"),
                {"--user", "ADM", "print-result", "9.9.9", "--pdf", none});
  unknown.write("pw-1\n");
  unknown.closeWriteChannel();
  unknown.waitForFinished(120000);
  EXPECT_EQ(unknown.exitCode(), 1);
  EXPECT_TRUE(unknown.readAllStandardError().endsWith("No such study in the archive: 9.9.9\n"));
  EXPECT_FALSE(QFile::exists(none));

  // A reported study whose exam has no text of its own prints nothing and says why.
  setStatus("O    ");
  exec(Statement("DELETE FROM DICOM.tblExamResult"));
  QFile::remove(pdf);
  QProcess empty;
  empty.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/pacstool"), {"--user", "ADM", "print-result", "1.2.3", "--pdf", pdf});
  empty.write("pw-1\n");
  empty.closeWriteChannel();
  empty.waitForFinished(120000);
  EXPECT_EQ(empty.exitCode(), 1);
  const QString said = QString::fromUtf8(empty.readAllStandardError());
  EXPECT_TRUE(said.contains("no result for this exam: the CR result of the study is empty")) << said.toStdString();
  EXPECT_FALSE(QFile::exists(pdf));
}

INSTANTIATE_TEST_SUITE_P(Client, ResultPrint, test::allBackends(), test::backendName);

}  // namespace

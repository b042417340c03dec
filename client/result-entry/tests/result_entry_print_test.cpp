// Result entry's printing, re-printing and copies box, the HIS result window and the second
// opinion, in the window and through the developer tool.

#include "ResultEntryFixture.h"

#include "client/core/ClientError.h"
#include "client/core/HisResultWindow.h"
#include "client/core/ResultPrint.h"
#include "client/core/ResultStatus.h"
#include "client/core/tests/RecordingHisWindow.h"
#include "client/result-entry/ResultEntryPrint.h"
#include "client/result-entry/ResultSave.h"
#include "platform/com/Components.h"
#include "platform/print/Print.h"
#include "platform/print/tests/PdfText.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPrinterInfo>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

namespace tavren::test {
namespace {

using client::frmResultEntry;
using namespace client::resultentry;

// Checks how result entry turns its copies box, addresses and stored text into printed pages, and
// when a study gets its printed mark. Two plain tests call the rule functions directly; the rest
// drive a real window against a test database. They store a result and a status, open the window,
// press its buttons, then read back the PDF, the messages and the database. Messages, print
// output, options and the library folder are shared state, so a result must be stored before the
// window opens and dialog answers must be queued before the click that needs them.
TEST(ResultEntryPrintRules, CopiesBox) {
  // Halves round to the even neighbour, so "2.5" prints 2 and "3.5" prints 4. The buttons step the
  // number itself and keep its fraction: "2.5" goes to "1.5" or "3.5". Text counts by its leading
  // number: "2 copies" is 2, "abc" is 0. Minus and leaving the box bring anything below 1 up to
  // "1", but plus has no such floor: "-2" becomes "-1".
  const struct {
    const char* box;
    int copies;
    const char* minus;
    const char* plus;
    const char* left;
  } cases[] = {{"1", 1, "1", "2", "1"},       {"3", 3, "2", "4", "3"},     {"2.5", 2, "1.5", "3.5", "2.5"},
               {"3.5", 4, "2.5", "4.5", "3.5"}, {"abc", 0, "1", "1", "1"}, {"0", 0, "1", "1", "1"},
               {"-2", -2, "1", "-1", "1"},    {"2 copies", 2, "1", "3", "2 copies"}};
  for (const auto& c : cases) {
    EXPECT_EQ(PrintCopies(c.box), c.copies) << c.box;
    EXPECT_EQ(CopiesMinus(c.box), c.minus) << c.box;
    EXPECT_EQ(CopiesPlus(c.box), c.plus) << c.box;
    EXPECT_EQ(CopiesLeft(c.box), c.left) << c.box;
  }
  // A count that is too large is an error for the caller to handle; it is neither cut down to a
  // limit nor wrapped.
  EXPECT_THROW(PrintCopies("99999"), client::ClientError);
}

// The address is split at its commas and the first two pieces become the details; a third, such as
// " IL", is dropped. The second piece keeps its leading space. The alert stands in only when the
// first piece is empty, so ", Springfield" with "LATEX" gives "LATEX" and " Springfield".
TEST(ResultEntryPrintRules, DetailsFromAddressElseMedicalAlert) {
  const struct {
    const char* address;
    const char* alert;
    const char* details1;
    const char* details2;
  } cases[] = {{"1 Main St, Springfield, IL", "LATEX", "1 Main St", " Springfield"},
               {"1 Main St", "LATEX", "1 Main St", ""},
               {"", "PENICILLIN", "PENICILLIN", ""},
               {", Springfield", "LATEX", "LATEX", " Springfield"},
               {"", "", "", ""}};
  for (const auto& c : cases)
    EXPECT_EQ(ReportDetails(c.address, c.alert), std::make_pair(QString(c.details1), QString(c.details2))) << c.address;
  // Null input gives two empty details instead of failing. QString compares null and empty as
  // equal, so this does not tell the two apart.
  EXPECT_EQ(ReportDetails(nullptr), std::make_pair(QString(), QString()));
}

// Sends printing to a PDF in a temporary folder and turns the preview off, so a test can press a
// print button and read the page straight away. Tests that need a preview or no output at all
// change these settings themselves.
class ResultEntryPrintTest : public ResultEntryFixture {
 protected:
  void SetUp() override {
    ResultEntryFixture::SetUp();
    // If the base fixture is not ready, the options and the user below must not be touched.
    if (!ready()) return;
    ASSERT_TRUE(pdfDir_.isValid());
    pdf_ = pdfDir_.filePath("result.pdf");
    print::SetPdfOutput(pdf_);
    client::RegisterReportForm();
    // 1 prints directly and 0 opens the preview first. With 0, a print waits for an answer before
    // the click returns.
    client::Client().Options.setValue(QStringLiteral("chkAutoPrintResult"), 1);
    // The HIS window test expects this value back as its UserID.
    user_.userID = QStringLiteral("U-E01");
  }
  // GoogleTest calls this even when SetUp returned early, so each reset must also work when
  // nothing was set. The resets matter because the settings outlive the fixture object and would
  // reach the next test.
  void TearDown() override {
    print::SetPdfOutput({});
    RecordingHisWindow::uninstall();
    com::setLibraryFolder({});
    ResultEntryFixture::TearDown();
  }
  // QProcess::execute gives a negative value when the program cannot start or crashes. Any exit
  // code from 0 up shows that the tool is there, whatever it thinks of "-v".
  static bool havePdfText() { return QProcess::execute("pdftotext", {"-v"}) >= 0; }
  // Stores the primary result for modality CR, signed by D01. Call it before open(), since a
  // window that is already open does not pick the row up.
  void storedResult(const QString& text) {
    addResult("CR", {{"exam_result", text}, {"radiologist_id", "D01"}, {"technologist", "T01"}});
  }
  // Counts the history rows of the entry study. The -1 keeps a query without a row from passing as
  // an empty history.
  int historyRows() {
    auto c = conn_->exec(db::Statement(QStringLiteral("SELECT COUNT(*) AS n FROM %1 WHERE StudyUID = ?")
                                           .arg(table("DICOM", "tblExamResultHist")),
                                       {kEntryStudy}));
    return c.next() ? c.value(QStringLiteral("n")).toInt() : -1;
  }
  // A column name cannot be a bound parameter, so it goes into the SQL text, while the study is
  // bound. "<no row>" keeps a missing row apart from an empty column: a test that expects "" fails
  // if the result is gone.
  QString resultColumn(const char* column) {
    auto c = conn_->exec(db::Statement(
        QStringLiteral("SELECT %1 FROM %2 WHERE StudyUID = ?").arg(QString::fromLatin1(column), table("DICOM", "tblExamResult")),
        {kEntryStudy}));
    return c.next() ? c.text(QString::fromLatin1(column)) : QStringLiteral("<no row>");
  }
  // Goes through the button, so a disabled button does nothing, as for a user. The name must exist
  // in the window, because the pointer is not checked.
  static void click(frmResultEntry* w, const char* name) {
    w->findChild<QAbstractButton*>(QString::fromLatin1(name))->click();
  }

  QTemporaryDir pdfDir_;
  QString pdf_;
};

TEST_P(ResultEntryPrintTest, PrintsTheResultWithDetailsAndCopies) {
  if (!havePdfText()) TAVREN_MISSING_TOOL() << "pdftotext missing";
  storedResult(QStringLiteral("The patient's heart is normal."));
  setStatus(QStringLiteral("V    "));
  // With no address, the details fall back to the medical alerts. Only the first alert is used, so
  // "PENICILLIN" prints and "LATEX" must not.
  frmResultEntry* w = open(makeImage({{"PatientAddress", ""}, {"MedicalAlerts", QJsonArray{"PENICILLIN", "LATEX"}}}));
  ASSERT_TRUE(w->Loaded()) << messages().join(" / ").toStdString();
  // The rounding rule seen on paper: 2.5 gives 2 pages and 3.5 gives 4. "abc" counts as 0 copies
  // by the rule, yet one page still prints.
  for (const auto& [box, prints] : {std::pair{"2.5", 2}, {"3.5", 4}, {"abc", 1}}) {
    // Without this, a print that wrote nothing would be checked against the page of the round
    // before.
    QFile::remove(pdf_);
    w->SetText("txtCopies", box);
    ASSERT_TRUE(w->PrintCurrentResult(false)) << messages().join(" / ").toStdString();
    const QString page = print::test::PdfText(pdf_);
    // The text appears once per copy, so the number of times it is found is the number of copies.
    EXPECT_EQ(page.count("The patient's heart is normal."), prints) << box;
    EXPECT_EQ(page.count("PENICILLIN"), prints) << box;
    EXPECT_FALSE(page.contains("LATEX"));
    EXPECT_TRUE(page.contains("Rossi, Anna B")) << page.toStdString();
    EXPECT_TRUE(page.contains("Status: Verified")) << page.toStdString();
    EXPECT_TRUE(page.contains(text(w, "txtPACSImageGetCode"))) << page.toStdString();
  }
  EXPECT_EQ(text(w, "txtCopies"), "abc");  // the box is left as typed
  // Preview writes nothing and leaves the status alone.
  QFile::remove(pdf_);
  // The preview is modal: click() returns only once it is closed, so the answer has to be waiting
  // beforehand.
  ui::prompts().queueAnswer("cancel");
  QString caption;
  // Fires inside the preview's own event loop, the only time the report form is open, and takes
  // its caption then. After the click the form is gone.
  QTimer::singleShot(0, [&] {
    for (QWidget* f : client::LoadedForms())
      if (qobject_cast<client::frmReport*>(f)) caption = f->windowTitle();
  });
  click(w, "cmdPrintPreview");
  EXPECT_EQ(caption, "Result: DOE, JOHN Q");
  EXPECT_FALSE(QFile::exists(pdf_));
  EXPECT_EQ(client::GetResultStatus(kEntryStudy), "V    ");
}

TEST_P(ResultEntryPrintTest, ReprintMarksPrintedOnlyWithText) {
  storedResult(QStringLiteral("Normal."));
  setStatus(QStringLiteral("V    "));
  frmResultEntry* w = open(makeImage({{"PatientAddress", "1 Main St, Oakwood, IL"}}));
  ASSERT_TRUE(w->Loaded()) << messages().join(" / ").toStdString();
  ASSERT_TRUE(visible(w, "cmdPrintOnly"));
  w->SetText("txtCopies", "4");
  click(w, "cmdPrintOnly");
  // The re-print puts the box back to 1 and prints one copy, although 4 was typed; the page count
  // below confirms it.
  EXPECT_EQ(text(w, "txtCopies"), "1");
  // The status has fixed positions: the first letter is the state of the result and a P in the
  // fourth marks it printed. Printing fills only that place, so "V    " becomes "V  P ".
  EXPECT_EQ(client::GetResultStatus(kEntryStudy), "V  P ");
  if (!havePdfText()) TAVREN_MISSING_TOOL() << "pdftotext missing";
  const QString page = print::test::PdfText(pdf_);
  EXPECT_EQ(page.count("Normal."), 1);
  EXPECT_TRUE(page.contains("1 Main St")) << page.toStdString();
  EXPECT_TRUE(page.contains("Oakwood")) << page.toStdString();
  EXPECT_FALSE(page.contains(", IL")) << page.toStdString();

  // An empty interpretation prints, says so and keeps the status.
  setStatus(QStringLiteral("V    "));
  w->txtInterpretBox->clear();
  click(w, "cmdPrintOnly");
  EXPECT_EQ(messages(), QStringList{"Status will be maked as printed only if there is data."});
  EXPECT_EQ(client::GetResultStatus(kEntryStudy), "V    ");

  // A print that fails is reported, marks nothing, and the window stays.
  print::SetPdfOutput(pdfDir_.filePath("no/such/folder/result.pdf"));
  // The text is put back so that only the failed print, not an empty interpretation, can be what
  // keeps the mark away.
  w->txtInterpretBox->setPlainText("Normal.");
  click(w, "cmdPrintOnly");
  // Messages add up over the whole test: the first is the one about the empty interpretation, the
  // second belongs to this print.
  ASSERT_EQ(messages().size(), 2);
  EXPECT_TRUE(messages()[1].startsWith("Print Result - ")) << messages()[1].toStdString();
  EXPECT_EQ(client::GetResultStatus(kEntryStudy), "V    ");
  EXPECT_TRUE(client::LoadedForms().contains(w));
}

// Only a page that went to a printer or a file marks the study printed: a preview closed
// unprinted leaves the mark as it was, for the re-print and for a closing save's Auto Print.
TEST_P(ResultEntryPrintTest, OnlyAPrintedPageMarksTheStudyPrinted) {
  client::Client().DoctorID = QStringLiteral("D01");
  client::Client().Options.setText(QStringLiteral("txtTextFileResultsFolder"), pdfDir_.path());
  storedResult(QStringLiteral("Normal."));
  setStatus(QStringLiteral("V    "));
  client::Client().Options.setValue(QStringLiteral("chkAutoPrintResult"), 0);  // every print previews
  frmResultEntry* w = open();
  ASSERT_TRUE(w->Loaded()) << messages().join(" / ").toStdString();
  click(w, "cmdPrintOnly");  // the fixture closes the preview unanswered
  EXPECT_EQ(dialogs().filter("Result: ").size(), 1) << dialogs().join(" / ").toStdString();
  EXPECT_FALSE(QFile::exists(pdf_));
  EXPECT_EQ(client::GetResultStatus(kEntryStudy), "V    ");
  // Printed from the preview: its print dialog confirmed, then the preview closed.
  for (const char* answer : {"cmdPrint", "ok", "cancel"}) ui::prompts().queueAnswer(answer);
  click(w, "cmdPrintOnly");
  EXPECT_TRUE(QFile::exists(pdf_)) << dialogs().join(" / ").toStdString();
  EXPECT_EQ(client::GetResultStatus(kEntryStudy), "V  P ");
  client::UnloadForm(w);

  // "&Save" and "Save and Verify" with Auto Print: the preview closed unprinted, then printed
  // directly. "&Save" keeps the window open.
  const struct {
    int index;
    const char* unprinted;
    const char* printed;
  } saves[] = {{kSaveReported, "O    ", "O  P "}, {kSaveVerify, "V    ", "V  P "}};
  // Both saves run with the preview and with direct printing. Only the direct rounds may leave a
  // file and a P.
  for (const auto& save : saves)
    for (const int direct : {0, 1}) {
      SCOPED_TRACE(std::to_string(save.index) + (direct ? " direct" : " preview"));
      // File and status are reset each round; a P or a PDF left from an earlier round would hide a
      // save that did not print.
      QFile::remove(pdf_);
      setStatus(QStringLiteral("O    "));
      client::Client().Options.setValue(QStringLiteral("chkAutoPrintResult"), direct);
      // A closing save may delete the window, and QPointer then turns null instead of dangling.
      QPointer<frmResultEntry> saved = open();
      ASSERT_TRUE(saved->Loaded()) << messages().join(" / ").toStdString();
      saved->SetChecked(QStringLiteral("chkPrint"), true);
      saved->btnSave_Click(save.index);
      EXPECT_EQ(QFile::exists(pdf_), direct == 1);
      EXPECT_EQ(client::GetResultStatus(kEntryStudy), direct ? save.printed : save.unprinted);
      // This save leaves its window open, so the test has to unload it before the next round opens
      // another.
      if (save.index == kSaveReported) {
        ASSERT_TRUE(saved);
        // Closing the preview without printing is a choice and not a failure, so the text is empty
        // in both rounds.
        EXPECT_EQ(saved->LastPrintFailure(), "");
        client::UnloadForm(saved);
      }
    }
}

// A save under Auto Print with no printer at all: it says that nothing was printed, shows no
// preview that could only fail to print, and marks nothing; the result is saved all the same.
TEST_P(ResultEntryPrintTest, AutoPrintWithoutAPrinterSaysNothingWasPrinted) {
  // Takes away the PDF output set by the fixture, so that a print would need a real printer.
  print::SetPdfOutput({});
  // With a printer installed the pages would really be sent to it, and the expected message would
  // not come.
  if (!QPrinterInfo::defaultPrinter().isNull()) GTEST_SKIP() << "this machine has a printer";
  client::Client().DoctorID = QStringLiteral("D01");
  client::Client().Options.setText(QStringLiteral("txtTextFileResultsFolder"), pdfDir_.path());
  // Every save that prints under Auto Print; a closing save, whose print failed, closes as after
  // any such save, the result saved.
  const struct {
    int index;
    const char* status;
    bool closes;
  } saves[] = {{kSaveReported, "O    ", false}, {kSaveVerify, "V    ", true}, {kSaveClose, "O    ", true}};
  for (const auto& save : saves)
    for (const int direct : {0, 1}) {
      SCOPED_TRACE(std::to_string(save.index) + (direct ? " direct" : " preview"));
      // The message list keeps growing over the six rounds; mid(said) below looks only at what
      // this round added.
      const qsizetype said = messages().size();
      // The save of the round before left a result. Removing it makes each round begin with a new,
      // unsaved one.
      exec(db::Statement(QStringLiteral("DELETE FROM %1").arg(table("DICOM", "tblExamResult"))));
      setStatus(QStringLiteral("F    "));
      client::Client().Options.setValue(QStringLiteral("chkAutoPrintResult"), direct);
      QPointer<frmResultEntry> w = open();
      ASSERT_TRUE(w->Loaded()) << messages().join(" / ").toStdString();
      w->txtInterpretBox->setPlainText(QStringLiteral("Normal."));
      w->SetChecked(QStringLiteral("chkPrint"), true);
      w->btnSave_Click(save.index);
      EXPECT_EQ(messages().mid(said), QStringList{"Auto Print - nothing was printed: No printer is installed."});
      EXPECT_TRUE(dialogs().filter("Result: ").isEmpty()) << dialogs().join(" / ").toStdString();
      // A closing save takes the window off the list of loaded forms at once but deletes it later,
      // so the window can still be asked for its print failure here.
      ASSERT_TRUE(w);
      EXPECT_EQ(w->LastPrintFailure(), "No printer is installed.");
      EXPECT_EQ(client::GetResultStatus(kEntryStudy), save.status);
      EXPECT_EQ(client::LoadedForms().contains(w.data()), !save.closes);
      if (!save.closes) client::UnloadForm(w);
      // Carries out the postponed deletion now, so that closed windows do not pile up from round
      // to round.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_P(ResultEntryPrintTest, CopiesButtonsAndLeavingTheBox) {
  frmResultEntry* w = open();
  ASSERT_TRUE(w->Loaded());
  w->SetText("txtCopies", "1");
  click(w, "cmdCopiesMinus");
  // Minus stops at 1.
  EXPECT_EQ(text(w, "txtCopies"), "1");
  click(w, "cmdCopiesPlus");
  click(w, "cmdCopiesPlus");
  EXPECT_EQ(text(w, "txtCopies"), "3");
  w->SetText("txtCopies", "x");
  // "x" counts as 0, so plus gives 1.
  click(w, "cmdCopiesPlus");
  EXPECT_EQ(text(w, "txtCopies"), "1");
  // Leaving the box with nothing printable puts 1 back.
  QWidget* box = w->findChild<QWidget*>("txtCopies");
  w->SetText("txtCopies", "-4");
  // The box must hold the focus first; otherwise moving on to the interpretation would not count
  // as leaving it.
  box->setFocus();
  w->txtInterpret()->setFocus();
  EXPECT_EQ(text(w, "txtCopies"), "1");
  screenshot(w, "result_entry_copies");
  w->cmdAdditionalInfo_Click();
  screenshot(w, "result_entry_his_result");
}

TEST_P(ResultEntryPrintTest, HisResultWindowGetsRevenueAndRequest) {
  QTemporaryDir emptyLibrary;
  // An empty folder holds no plug-in, which gives the "not installed" case on any machine.
  com::setLibraryFolder(emptyLibrary.path());
  // The study's modality is CR. The match ignores case and accepts one entry of a list, so "cr/dx"
  // fits, and R-CR1 is expected although R-CR2 fits as well.
  for (const auto& [id, modality] : {std::pair{"R-MR", "MR"}, {"R-CR1", "cr/dx"}, {"R-CR2", "CR"}})
    exec(db::Statement(QStringLiteral("INSERT INTO %1 (RevenueID, Revenue, DICOMModality) VALUES (?, 'x', ?)")
                           .arg(table("Radiology", "tbRadiologyRevenues")),
                       {id, modality}));
  frmResultEntry* w = open();
  ASSERT_TRUE(w->Loaded());

  // Not installed: one message, nothing else.
  click(w, "cmdVendrel");
  ASSERT_EQ(messages().size(), 1);
  EXPECT_TRUE(messages()[0].contains("Vendrel.clsSaveResult")) << messages()[0].toStdString();
  EXPECT_TRUE(messages()[0].contains("not installed")) << messages()[0].toStdString();

  // Installed as a plug-in of the library folder.
  com::setLibraryFolder(QStringLiteral(TAVREN_BINARY_DIR "/bin/his-result-test"));
  // The plug-in reports its calls through a property of the application object, which both sides
  // can reach. It is emptied so that only the next click is recorded.
  qApp->setProperty("HisResultCalls", QStringList());
  click(w, "cmdVendrel");
  // The order counts: the connection comes first, then the user, revenue and request, and the
  // window is shown only when it has them all.
  EXPECT_EQ(qApp->property("HisResultCalls").toStringList(),
            (QStringList{"InitDLLConnection", "UserID=U-E01", "RevenueID=R-CR1", "RequestNum=ACC1", "Show"}))
      << messages().join(" / ").toStdString();
  // The plug-in is handed the address of the very connection the window uses, so that connection
  // must outlive it.
  EXPECT_EQ(qApp->property("HisResultConnection").value<quintptr>(), reinterpret_cast<quintptr>(conn_.get()));
  EXPECT_EQ(messages().size(), 1);

  // A registered factory comes first.
  RecordingHisWindow::install();

  // No revenue of the modality: an empty one.
  RecordingHisWindow::calls.clear();
  // None of the three revenues covers US. The list check below compares whole entries, so
  // "RevenueID=" matches only an empty revenue.
  w->SetText("txtModality", "US");
  click(w, "cmdVendrel");
  EXPECT_TRUE(RecordingHisWindow::calls.contains("RevenueID=")) << RecordingHisWindow::calls.join(",").toStdString();
}

TEST_P(ResultEntryPrintTest, SecondOpinion) {
  // A doctor code is what enables saving a second opinion; D02 is also not the doctor who signs
  // the primary result.
  client::Client().DoctorID = QStringLiteral("D02");
  frmResultEntry* w = open();
  ASSERT_TRUE(w->Loaded());
  ASSERT_TRUE(enabled(w, "cmdSaveSecondOpinion"));
  w->txtSecondOpinion->setPlainText("I agree.");
  click(w, "cmdSaveSecondOpinion");
  // A second opinion belongs to an existing result row. Without one the save is refused and no
  // history is written.
  EXPECT_EQ(messages(), QStringList{"No primary result yet."});
  EXPECT_EQ(historyRows(), 0);
  client::UnloadForm(w);

  storedResult(QStringLiteral("Primary."));
  w = open();
  ASSERT_TRUE(w->Loaded());
  EXPECT_FALSE(checked(w, "chkSecondOpinion"));
  // The apostrophes must reach the database unchanged. Saving twice shows that the later opinion
  // replaces the earlier one in the result.
  for (const char* opinion : {"Patient's lungs: clear.", "O'Brien's second look: agreed."}) {
    w->txtSecondOpinion->setPlainText(opinion);
    click(w, "cmdSaveSecondOpinion");
    EXPECT_EQ(text(w, "lblInfoMsg"), "Second Opinion Saved.");
    EXPECT_EQ(text(w, "lblRadSecondOpinion"), "ONE, EMP(E01)");
  }
  // Each save adds a history row, so two saves give 2, while the result row holds only the last
  // text and its primary text is untouched.
  EXPECT_EQ(historyRows(), 2);
  EXPECT_EQ(resultColumn("Exam_Result_2nd"), "O'Brien's second look: agreed.");
  EXPECT_EQ(resultColumn("Radiologist_2nd"), "ONE, EMP(E01)");
  EXPECT_EQ(resultColumn("exam_result"), "Primary.");
  client::UnloadForm(w);

  // Stored: shown, ticked for good, in every later window.
  w = open();
  ASSERT_TRUE(w->Loaded());
  EXPECT_EQ(w->txtSecondOpinion->toPlainText(), "O'Brien's second look: agreed.");
  EXPECT_EQ(text(w, "lblRadSecondOpinion"), "ONE, EMP(E01)");
  EXPECT_TRUE(checked(w, "chkSecondOpinion") && visible(w, "fraSecondOpinion"));
  // A click cannot untick the box once an opinion is stored.
  click(w, "chkSecondOpinion");
  EXPECT_TRUE(checked(w, "chkSecondOpinion"));

  // Another doctor's second opinion saved on another workstation after this window opened the
  // result stays: this window's is refused, with the writer.
  exec(db::Statement(QStringLiteral("UPDATE %1 SET Exam_Result_2nd = 'Disagree.', Radiologist_2nd = 'TAN, LEE(E02)'")
                         .arg(conn_->dialect().table("DICOM", "tblExamResult"))));
  // The window still holds the opinion it loaded, while the database now has "Disagree.", so this
  // save would overwrite a text its user has not seen.
  w->txtSecondOpinion->setPlainText("Stale view.");
  click(w, "cmdSaveSecondOpinion");
  EXPECT_EQ(messages().last(),
            "Not saved: TAN, LEE(E02) saved a second opinion after this window opened the result. Close this window "
            "and open the study again to see it.");
  EXPECT_EQ(resultColumn("Exam_Result_2nd"), "Disagree.");
  // The refused save leaves no trace in the history either: still the 2 rows from before.
  EXPECT_EQ(historyRows(), 2);

  // A lost connection: the error, then the connection is opened again.
  conn_->close();
  click(w, "cmdSaveSecondOpinion");
  const QStringList said = messages();
  // Guards the index below, which reaches for the second message from the end.
  ASSERT_GE(said.size(), 2);
  const QString error = said[said.size() - 2];  // then the reconnection says how it went
  EXPECT_TRUE(error.startsWith("Error Saving -")) << error.toStdString();
  EXPECT_TRUE(error.endsWith(". Verify connection.  Reconnecting to DB...")) << error.toStdString();
  EXPECT_EQ(said.last(), "DB Connected. Try saving again. ");
  // The same connection object is open again, so the user can press save once more without
  // reopening the window.
  EXPECT_TRUE(conn_->isOpen());
}

TEST_P(ResultEntryPrintTest, TechnologistCannotSaveASecondOpinion) {
  storedResult(QStringLiteral("Primary."));
  frmResultEntry* w = open();
  ASSERT_TRUE(w->Loaded());
  EXPECT_FALSE(enabled(w, "cmdSaveSecondOpinion"));
  w->txtSecondOpinion->setPlainText("My view.");
  // Calls the handler itself, since a click on the disabled button would do nothing. The handler
  // has to refuse on its own as well.
  w->cmdSaveSecondOpinion_Click();
  EXPECT_EQ(resultColumn("Exam_Result_2nd"), "");
  EXPECT_EQ(historyRows(), 0);
}

TEST_P(ResultEntryPrintTest, DeveloperToolReprintsIntoAPdf) {
  if (!havePdfText()) TAVREN_MISSING_TOOL() << "pdftotext missing";
  storedResult(QStringLiteral("The patient's heart is normal."));
  // The tool is a separate process and finds the test database through this file.
  writeConnectionFile(folders_.config(), settings_);
  const QString pdf = pdfDir_.filePath("tool.pdf");
  // The re-print marks the study printed: it takes a login, here a technologist's.
  shell::setHashIterations(1000);
  QString error;
  ASSERT_TRUE(shell::addUser(*conn_, {QStringLiteral("E01"), QStringLiteral("ONE^EMP")}, QStringLiteral("pw1"), &error))
      << error.toStdString();
  // Runs the tool once on the entry study and returns its exit code and standard output; the error
  // output goes to problems. Passing an empty login drops "--user" and so runs it without a user.
  const auto run = [&](const QStringList& actions, QString* problems, const QStringList& login = {"--user", "E01"}) {
    QProcess tool;
    tool.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/pacstool"),
               login + QStringList{"result-entry", "--study", kEntryStudy, "--image", QString::fromStdString(image_->Path())}
                   << actions);
    // The password goes in through standard input. Closing the channel afterwards keeps the tool
    // from waiting for more.
    tool.write("pw1\n");
    tool.closeWriteChannel();
    tool.waitForFinished(120000);
    *problems = QString::fromUtf8(tool.readAllStandardError());
    return std::make_pair(tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput()));
  };
  QString problems;
  // No printer and no file: the preview is all there is, and closing it prints nothing.
  EXPECT_EQ(run({"--reprint"}, &problems).first, 0) << problems.toStdString();
  EXPECT_EQ(client::GetResultStatus(kEntryStudy), "");
  EXPECT_FALSE(QFile::exists(pdf));
  // "Direct Print (no preview)" without a printer: nothing went out, and the tool fails saying so.
  if (QPrinterInfo::defaultPrinter().isNull()) {
    // Options set in this process do not reach the tool, so the choice has to go through the
    // stored settings. It is set back to "0" below for the runs that follow.
    ASSERT_TRUE(SaveSetting("PACS", "Main", "chkAutoPrintResult", "1"));
    EXPECT_EQ(run({"--reprint"}, &problems).first, 1);
    EXPECT_TRUE(problems.contains("the result was not printed: No printer is installed.")) << problems.toStdString();
    EXPECT_EQ(client::GetResultStatus(kEntryStudy), "");
    ASSERT_TRUE(SaveSetting("PACS", "Main", "chkAutoPrintResult", "0"));
  }
  // Without a login the tool refuses even though a PDF could be written, because the re-print
  // changes the study's status.
  EXPECT_EQ(run({"--reprint", "--pdf", pdf}, &problems, {}).first, 1);
  EXPECT_TRUE(problems.contains("--reprint needs a logged-in user")) << problems.toStdString();
  EXPECT_EQ(client::GetResultStatus(kEntryStudy), "");
  const auto [rc, printed] = run({"--reprint", "--pdf", pdf}, &problems);
  ASSERT_EQ(rc, 0) << printed.toStdString() << problems.toStdString();
  const QStringList lines = printed.split('\n');
  EXPECT_TRUE(lines.contains("txtCopies=1")) << printed.toStdString();
  // The study had no status, so the places before the mark are filled with blanks to keep P in the
  // fourth.
  EXPECT_EQ(client::GetResultStatus(kEntryStudy), "   P ");
  QString code;
  // The prefix is 20 characters long, so mid(20) is the bare code, which must also be on the
  // printed page.
  for (const QString& line : lines)
    if (line.startsWith("txtPACSImageGetCode=")) code = line.mid(20);
  ASSERT_FALSE(code.isEmpty()) << printed.toStdString();
  const QString page = print::test::PdfText(pdf);
  // Never verified: the page says so and names no signer.
  for (const QString& want : {QString("The patient's heart is normal."), QString("DRAFT - NOT VERIFIED"), code})
    EXPECT_TRUE(page.contains(want)) << want.toStdString() << "\n" << page.toStdString();
  // The stored result does name this radiologist, but her name goes on the page only once the
  // result is verified, as in the first print test.
  EXPECT_FALSE(page.contains("Rossi")) << page.toStdString();

  // The tool's user is no doctor: the second opinion cannot be saved.
  EXPECT_EQ(run({"--second-opinion", "Agreed."}, &problems).first, 1);
  EXPECT_TRUE(problems.contains("the button Save Second Opinion is hidden or disabled")) << problems.toStdString();
  EXPECT_EQ(resultColumn("Exam_Result_2nd"), "");
}

// Runs the window tests once per database backend. The two rule tests at the top need no database
// and run once.
INSTANTIATE_TEST_SUITE_P(Db, ResultEntryPrintTest, allBackends(), backendName);

}  // namespace
}  // namespace tavren::test

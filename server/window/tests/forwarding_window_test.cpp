// The forwarding side of the service window and the windows "Tools" opens: the "Sync Status"
// report over the browse list, the listed marks' refusal without dates, the Reports window with
// its login, date checks, printed report and "&Stop", the name check's "Stop", and "Send &Highlighted"
// with "Mark Listed:Sent" on the browse list.
#include "platform/com/Components.h"
#include "platform/db/Connection.h"
#include "platform/print/Print.h"
#include "platform/print/ReportViewer.h"
#include "platform/print/tests/PdfText.h"
#include "platform/shell/testing/ShellFakes.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/PromptService.h"
#include "server/core/ServerCore.h"
#include "server/core/tests/ServerTestSupport.h"
#include "server/forward/SendQueue.h"
#include "server/settings/ServerSettings.h"
#include "server/window/ServerForm.h"
#include "server/window/tests/ShownServerForm.h"
#include "server/window/frmCheckMismatch.h"
#include "server/window/frmConvert.h"
#include "server/window/frmReports.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <filesystem>

using namespace tavren;
using namespace tavren::server;
namespace fs = std::filesystem;

namespace {

// The service window with its messages recorded and every question answered yes.
struct ToolsShown : windowtest::ShownServerForm {
  QStringList told;
  ToolsShown() {
    form.tell = [this](const QString& t) { told << t; };
    form.ask = [](const QString&) { return true; };
  }
  void exec(const char* sql, const QVariantList& values = {}) {
    db::Cursor c = core.database().MainConnection()->exec(db::Statement(QString::fromLatin1(sql), values));
    ASSERT_TRUE(c.ok()) << c.error().toStdString() << " " << sql;
  }
};

TEST(ForwardingWindow, SyncStatusReportPaintsTheListAndFillsItsTab) {
  ToolsShown shown;
  ServerForm& form = shown.form;
  const QDate today = QDate::currentDate();
  shown.exec("INSERT INTO PatientTable (PatientID, Name_Last, Name_First) VALUES ('P1', 'DOE', 'ANN')");
  shown.exec("INSERT INTO StudyTable (StudyUID, PatientID_FKey, StudyDate, StudyTime) VALUES ('1.7', 'P1', ?, ?)",
             {today, QTime(9, 0)});
  shown.exec("INSERT INTO StudyTable (StudyUID, PatientID_FKey, StudyDate, StudyTime) VALUES ('1.8', 'P1', ?, ?)",
             {today, QTime(8, 0)});
  shown.exec("INSERT INTO SeriesTable (SeriesUID, StudyUID_FKey, Modality) VALUES ('1.7.1', '1.7', 'CT')");
  shown.exec("INSERT INTO ImageTable (InstanceUID, SeriesUID_FKey, InstanceNumber, SyncStatus) "
             "VALUES ('1.7.1.1', '1.7.1', '1', '1')");
  shown.exec("INSERT INTO ImageTable (InstanceUID, SeriesUID_FKey, InstanceNumber, SyncStatus) "
             "VALUES ('1.7.1.2', '1.7.1', '2', NULL)");

  form.SSTab1->setCurrentIndex(1);
  form.btnFilter->click();
  ASSERT_EQ(form.fgridPacs->rowCount(), 2);
  form.cmdSyncStatusReport->click();
  EXPECT_EQ(form.txtSyncStatus->toPlainText().count(QStringLiteral("P1 DOE, ANN")), 1);
  EXPECT_TRUE(form.txtSyncStatus->toPlainText().contains(QStringLiteral("Total Images: 1/2")));
  for (int r = 0; r < 2; ++r) {
    const bool first = form.fgridPacs->item(r, 3)->text() == "1.7";
    EXPECT_EQ(form.fgridPacs->item(r, 20)->text(), first ? "1/2" : "0/0");
    EXPECT_EQ(form.fgridPacs->item(r, 19)->background().color(), first ? QColor(255, 128, 255) : QColor(Qt::white));
  }
  EXPECT_FALSE(form.cmdStop->isVisible());
  if (const char* shot = std::getenv("TAVREN_SCREENSHOT_DIR")) {
    for (const auto& [tab, name] : {std::pair{5, "ServerForm-Tools"}, std::pair{6, "ServerForm-SyncStatus"}}) {
      form.SSTab1->setCurrentIndex(tab);
      QCoreApplication::processEvents();
      form.grab().save(QString::fromLocal8Bit(shot) + QLatin1Char('/') + QString::fromLatin1(name) +
                       QStringLiteral(".png"));
    }
  }
  // The colours last until the list is filled again.
  form.btnFilter->click();
  EXPECT_EQ(form.fgridPacs->item(0, 19)->background(), QBrush());

  // "Reset Sync." with an empty box does nothing; the listed marks need a date range.
  form.txtInstanceUID->clear();
  form.cmdResetSyncStatus->click();
  EXPECT_TRUE(shown.told.isEmpty());
  form.optAll->setChecked(true);
  form.cmdUpdatetoSent[0]->click();
  EXPECT_EQ(shown.told, QStringList{QStringLiteral("Select a date range in Browse.")});
  form.optSpecified->setChecked(true);
  form.cmdUpdatetoSent[1]->click();
  EXPECT_EQ(shown.told.back(), "DONE.");

  // The windows of "Tools" open once each and come forward after that.
  form.cmdReports->click();
  frmReports* reports = form.reportsWindow();
  ASSERT_NE(reports, nullptr);
  EXPECT_TRUE(reports->isVisible());
  EXPECT_EQ(reports->windowTitle(), "Reports");
  form.cmdReports->click();
  EXPECT_EQ(form.reportsWindow(), reports);
  form.cmdCheckMismatch->click();
  ASSERT_NE(form.checkMismatchWindow(), nullptr);
  EXPECT_EQ(form.checkMismatchWindow()->windowTitle(), "Check Mismatched names");
  form.cmdBMPtoDCM->click();
  ASSERT_NE(form.convertWindow(), nullptr);
  EXPECT_EQ(form.convertWindow()->windowTitle(), "Form1");
  if (const char* shot = std::getenv("TAVREN_SCREENSHOT_DIR")) {
    for (QWidget* w : std::initializer_list<QWidget*>{reports, form.checkMismatchWindow(), form.convertWindow()}) {
      QCoreApplication::processEvents();
      w->grab().save(QString::fromLocal8Bit(shot) + QLatin1Char('/') + w->objectName() + QStringLiteral(".png"));
    }
  }
}

// "Send &Highlighted" queues the highlighted range top to bottom, whichever way it was dragged;
// "Mark Listed:Sent" marks every listed study and its images, highlighted or not.
TEST(ForwardingWindow, SendHighlightedAndMarkListedSent) {
  ToolsShown shown;
  ServerForm& form = shown.form;
  forward::SendQueue queue(shown.core);
  QList<QStringList> transmitted;
  shown.core.transmitStudies = [&](const QStringList& uids) { transmitted << uids; };
  const QDate today = QDate::currentDate();
  shown.exec("INSERT INTO PatientTable (PatientID, Name_Last, Name_First) VALUES ('P1', 'DOE', 'ANN')");
  for (int i = 1; i <= 3; ++i) {
    const QString study = QStringLiteral("1.%1").arg(i);
    shown.exec("INSERT INTO StudyTable (StudyUID, PatientID_FKey, StudyDate, StudyTime) VALUES (?, 'P1', ?, ?)",
               {study, today, QTime(12 - i, 0)});
    shown.exec("INSERT INTO SeriesTable (SeriesUID, StudyUID_FKey, Modality) VALUES (?, ?, 'CT')",
               {study + QStringLiteral(".1"), study});
    shown.exec("INSERT INTO ImageTable (InstanceUID, SeriesUID_FKey, InstanceNumber) VALUES (?, ?, '1')",
               {study + QStringLiteral(".1.1"), study + QStringLiteral(".1")});
  }
  form.SSTab1->setCurrentIndex(1);
  form.btnFilter->click();
  ASSERT_EQ(form.fgridPacs->rowCount(), 3);
  ASSERT_EQ(form.fgridPacs->item(0, 3)->text(), "1.1");

  // No current study: neither command does anything.
  form.fgridPacs->setCurrentCell(-1, -1);
  form.cmdTransmit->click();
  form.cmdMarkListtedAsSent->click();
  EXPECT_TRUE(transmitted.isEmpty());
  const auto marked = [&](const char* sql) {
    db::Cursor c = shown.core.database().MainConnection()->exec(db::Statement(QString::fromLatin1(sql)));
    return c.next() ? c.value(0).toInt() : -1;
  };
  EXPECT_EQ(marked("SELECT COUNT(*) FROM StudyTable WHERE SendStatus = '1'"), 0);

  // The last row current, the highlight dragged up to the second: nothing goes while "transmit
  // to" names no node, and the operator is told where to set it.
  form.fgridPacs->setCurrentCell(2, 0);
  form.fgridPacs->setRangeSelected(QTableWidgetSelectionRange(1, 0, 2, form.fgridPacs->columnCount() - 1), true);
  form.cmdTransmit->click();
  EXPECT_TRUE(transmitted.isEmpty());
  ASSERT_FALSE(shown.told.isEmpty());
  EXPECT_TRUE(shown.told.back().contains(QStringLiteral("\"transmit to\""))) << shown.told.back().toStdString();
  form.txtSendTO->setText(QStringLiteral("127.0.0.1"));
  form.txtSendTO_Change();
  form.cmdTransmit->click();
  ASSERT_EQ(transmitted.size(), 1);
  EXPECT_EQ(transmitted[0], (QStringList{QStringLiteral("1.2"), QStringLiteral("1.3")}));

  // One row highlighted: every listed study is marked, with its images.
  form.fgridPacs->clearSelection();
  form.fgridPacs->setCurrentCell(0, 0);
  form.cmdMarkListtedAsSent->click();
  EXPECT_EQ(marked("SELECT COUNT(*) FROM StudyTable WHERE SendStatus = '1'"), 3);
  EXPECT_EQ(marked("SELECT COUNT(*) FROM ImageTable WHERE SyncStatus = '1'"), 3);
  EXPECT_TRUE(queue.Incoming.isEmpty());  // marked, not sent
}

TEST(ForwardingWindow, ReportsLoginDatesPrintedReportAndStop) {
  ToolsShown shown;
  shown.exec("INSERT INTO PatientTable (PatientID, Name_Last, Name_First) VALUES ('P1', 'DOE', 'ANN')");
  for (int day : {3, 4})
    shown.exec("INSERT INTO StudyTable (StudyUID, PatientID_FKey, StudyDate, InstitutionName) VALUES (?, 'P1', ?, 'North')",
               {QStringLiteral("1.%1").arg(day), QDate(2026, 5, day)});
  frmReports window(shown.core.database(), shown.core.log());
  QStringList told;
  window.tell = [&](const QString& t) { told << t; };
  window.txtStartDate->setText(QStringLiteral("05/01/2026"));
  window.txtEndDate->setText(QStringLiteral("05/31/2026"));

  // "&Stop" pressed while the report runs (after its first row): the first day's subtotals and
  // nothing after them.
  int turns = 0;
  const auto doEvents = window.model().DoEvents;
  window.model().DoEvents = [&] {
    if (++turns == 2) window.cmdStop->click();
    doEvents();
  };
  window.cmdStudyCount->click();
  window.model().DoEvents = doEvents;
  EXPECT_EQ(window.txtRep->toPlainText().count(QStringLiteral("total for 05/")), 1)
      << window.txtRep->toPlainText().toStdString();
  // The box hidden while the run builds it is shown again after the stop (the window itself
  // is never shown here, so the box's own state is what counts).
  EXPECT_FALSE(window.txtRep->isHidden());
  window.cmdStudyCount->click();
  EXPECT_EQ(window.txtRep->toPlainText().count(QStringLiteral("total for 05/")), 2);

  ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
  admin::CountReports::ResetReportObjects();
  com::registerFactory(QStringLiteral("TAVREN_User.clsCurrentUser"), {});
  window.cmdRunReport->click();
  EXPECT_EQ(told, QStringList{QStringLiteral("Setup TavrenUser.dll")});

  // No login: nothing opens, and the next "Run Report" asks again.
  auto user = std::make_shared<shell::testing::RecordingUser>();
  user->connected = false;
  com::registerFactory(QStringLiteral("TAVREN_User.clsCurrentUser"), [user] { return user; });
  window.cmdRunReport->click();
  EXPECT_EQ(told.size(), 1);
  EXPECT_EQ(window.reportViewer(), nullptr);
  user->connected = true;
  window.txtEndDate->setText(QStringLiteral("13/01/2026"));
  window.cmdRunReport->click();
  EXPECT_EQ(user->calls.count(QStringLiteral("ShowMain")), 2);
  EXPECT_EQ(told.back(), "Invalid End Date. Format is mm/dd/yyyy.");
  window.txtEndDate->setText(QStringLiteral("05/31/2026"));
  window.cmdRunReport->click();
  EXPECT_EQ(user->calls.count(QStringLiteral("ShowMain")), 2);  // asked once per run
  ASSERT_NE(window.reportViewer(), nullptr);
  EXPECT_GE(window.reportViewer()->pageCount(), 1);

  // Printed instead of previewed, into a PDF.
  const QString pdf = QString::fromStdString((shown.folders.root() / "count.pdf").string());
  window.model().ShowReport = {};
  print::SetPdfOutput(pdf);
  window.cmdRunReport->click();
  print::SetPdfOutput(QString());
  ASSERT_TRUE(QFileInfo::exists(pdf));
  if (!test::haveTool(QStringLiteral("pdftotext"))) TAVREN_MISSING_TOOL() << "pdftotext is not installed";
  const QString text = print::test::PdfText(pdf).simplified();
  EXPECT_TRUE(text.contains(QStringLiteral("Start Date: 05/01/2026"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("End Date: 05/31/2026"))) << text.toStdString();
  // Studies without images count no images.
  EXPECT_TRUE(text.contains(QStringLiteral("Total: 0"))) << text.toStdString();
  com::registerFactory(QStringLiteral("TAVREN_User.clsCurrentUser"), {});
  admin::CountReports::ResetReportObjects();
}

TEST(ForwardingWindow, CheckMismatchStopsBetweenFiles) {
  ToolsShown shown;
  const fs::path tree = shown.folders.root() / "tree";
  fs::create_directories(tree);
  std::vector<test::ImageRecipe> recipes;
  for (const char* f : {"a.dcm", "b.dcm", "c.dcm"}) {
    test::ImageRecipe r;
    r.file = tree / f;
    r.pixels = false;
    recipes.push_back(r);
  }
  if (!test::makeImages(recipes, shown.folders.root())) TAVREN_MISSING_TOOL() << "pydicom is not available";
  shown.form.cmdCheckMismatch->click();
  frmCheckMismatch* check = shown.form.checkMismatchWindow();
  ASSERT_NE(check, nullptr);
  check->txtCheckDir->setText(QString::fromStdString(tree.string()));
  check->cmdRead->click();
  EXPECT_EQ(check->txtCheck->toPlainText().count(QStringLiteral("Patient not Found. P1 DOE^JOHN")), 3);
  // "Stop" is taken while the first file is read: the run ends with "DONE." under the lines so far.
  QTimer::singleShot(0, check->cmdStopCheck, &QPushButton::click);
  check->cmdRead->click();
  const QString text = check->txtCheck->toPlainText();
  EXPECT_EQ(text.count(QStringLiteral("Patient not Found. P1 DOE^JOHN")), 4) << text.toStdString();
  EXPECT_EQ(text.count(QStringLiteral("DONE.")), 2);
}

}  // namespace

// The search window offscreen: the start list, the filter shortcuts, the load cycle's guards,
// sorting, remembered settings and the row tools.
#include "SearchFixture.h"

#include "client/core/Exam.h"
#include "client/core/FlexGrid.h"
#include "client/core/FrmMain.h"
#include "client/core/LogRoutines.h"
#include "client/core/OptionsBox.h"
#include "platform/settings/Settings.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>

namespace {

using namespace tavren;
using namespace tavren::client;
using namespace tavren::client::search;

class SearchWindow : public test::SearchFixture {
 protected:
  void SetUp() override {
    SearchFixture::SetUp();
    if (!ready()) return;
    const QDate today = QDate::currentDate();
    const auto day = [&](int back) { return today.addDays(-back).toString(Qt::ISODate).toStdString(); };
    addPatient("T1", "TODAY", "ONE");
    addPatient("T2", "EARLIER", "TWO");
    days_ = {day(0), day(1), day(3), day(10)};
    addStudy("D0", "T1", days_[0].c_str(), "08:00:00", {"CT"}, {"X0", {}, {}, {}, {}, {}});
    addStudy("D0V", "T1", days_[0].c_str(), "09:00:00", {"CR"}, {"X1", {}, {}, {}, "V    ", {}});
    addStudy("D1", "T2", days_[1].c_str(), "08:00:00", {"MR"}, {"X2", {}, {}, {}, "R    ", {}});
    addStudy("D3", "T2", days_[2].c_str(), "08:00:00", {"US"}, {"X3", {}, {}, {}, {}, {}});
    addStudy("D10", "T2", days_[3].c_str(), "08:00:00", {"US"}, {"X4", {}, {}, {}, {}, {}});
  }

  frmSearchExamAdv* open(bool doctor = false) {
    if (doctor) Client().DoctorID = "DR1";
    auto* w = qobject_cast<frmSearchExamAdv*>(NewForm("frmSearchExamAdv"));
    w->show();
    return w;
  }
  static std::vector<std::string> listed(frmSearchExamAdv* w) {
    std::vector<std::string> out;
    for (int r = 1; r < w->fgridPacs->Rows(); ++r) out.push_back(w->fgridPacs->TextMatrix(r, colStudyUID).toStdString());
    return out;
  }
  std::vector<std::string> days_;
};

using V = std::vector<std::string>;

TEST_P(SearchWindow, StartListAndShortcuts) {
  if (!ready()) return;
  // A doctor starts with the pending list of the last seven days, the boxes put back after it.
  frmSearchExamAdv* w = open(true);
  EXPECT_EQ(listed(w), (V{"D3", "D1", "D0"}));  // by date, oldest first
  EXPECT_FALSE(w->chkPendingResult->isChecked());
  EXPECT_FALSE(w->chkSortByDate->isChecked());
  EXPECT_FALSE(w->chkRange->isChecked());  // unchecked after the start search
  EXPECT_EQ(w->lblCount->text(), "3");
  EXPECT_FALSE(w->fraLegend->isHidden());
  UnloadForm(w);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // Anyone else starts with today's studies, newest first.
  Client().DoctorID.clear();
  w = open();
  EXPECT_EQ(listed(w), (V{"D0V", "D0"}));
  w->cmdYesterDay->click();
  EXPECT_EQ(listed(w), (V{"D0V", "D0", "D1"}));
  EXPECT_EQ(w->dtPickerStart->date(), QDate::currentDate().addDays(-1));
  w->txtHospNum->setText("T2");
  w->cmdToday->click();
  EXPECT_TRUE(listed(w).empty());
  EXPECT_FALSE(w->fgridPacs->isEnabled());  // no study rows
  w->cmdListPending->click();
  EXPECT_EQ(listed(w), (V{"D3", "D1", "D0"}));
  EXPECT_TRUE(w->txtHospNum->text().isEmpty());
  w->chkPendingResult->setChecked(true);
  w->lblClearEntries_Click();
  EXPECT_FALSE(w->chkPendingResult->isChecked());
  EXPECT_EQ(listed(w), (V{"D0V", "D0"}));
}

// From alone is that one day, whatever the greyed To box holds, which it keeps; a day without
// studies says so beside the user's name.
TEST_P(SearchWindow, FromAloneSearchesOneDayAndAnEmptyListSaysWhichDays) {
  if (!ready()) return;
  Client().EmployeeName = "CLERK ONE";
  frmSearchExamAdv* w = open();
  const QDate today = QDate::currentDate();
  const auto shown = [](const QDate& d) { return d.toString("M/d/yyyy"); };
  w->dtPickerStart->setDate(today.addDays(-3));
  EXPECT_FALSE(w->dtPicker->isEnabled());
  EXPECT_EQ(w->dtPicker->date(), today);
  w->btnFilter->click();
  EXPECT_EQ(listed(w), V{"D3"});
  EXPECT_EQ(w->StatusPanel1->text(), "CLERK ONE");
  EXPECT_EQ(w->StatusPanel2->text(), "");

  w->dtPickerStart->setDate(today.addDays(-2));
  w->btnFilter->click();
  EXPECT_TRUE(listed(w).empty());
  EXPECT_EQ(w->StatusPanel1->text(), "CLERK ONE");
  EXPECT_EQ(w->StatusPanel2->text(), "No studies found on " + shown(today.addDays(-2)) + ".");
  if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR")) w->grab().save(QString(dir) + "/frmSearchExamAdv-none.png");

  // Ticking To makes a range up to the To day it held; the message names both ends.
  w->chkRange->click();
  EXPECT_EQ(w->dtPicker->date(), today);
  w->dtPickerStart->setDate(today.addDays(-9));
  w->dtPicker->setDate(today.addDays(-4));
  w->btnFilter->click();
  EXPECT_TRUE(listed(w).empty());
  EXPECT_EQ(w->StatusPanel2->text(),
            "No studies found from " + shown(today.addDays(-9)) + " to " + shown(today.addDays(-4)) + ".");
  // Unticked again, the To box keeps its day and plays no part.
  w->chkRange->click();
  EXPECT_EQ(w->dtPicker->date(), today.addDays(-4));
  w->btnFilter->click();
  EXPECT_EQ(w->StatusPanel2->text(), "No studies found on " + shown(today.addDays(-9)) + ".");
}

TEST_P(SearchWindow, OneLoadAtATimeAndStop) {
  if (!ready()) return;
  frmSearchExamAdv* w = open();
  w->chkForm->setChecked(false);
  int loads = 0, rows = 0;
  QObject::connect(w, &frmSearchExamAdv::LoadStarted, [&] { ++loads; });
  // A header click, a timer tick and RefreshData during a load start nothing.
  w->chkAutoRefresh->setChecked(true);
  auto once = QObject::connect(w, &frmSearchExamAdv::RowAdded, [&](int row) {
    if (row != 1) return;
    emit w->fgridPacs->horizontalHeader()->sectionClicked(colLastName);
    w->Timer1_Timer();
    w->RefreshData();
  });
  w->btnFilter->click();
  QObject::disconnect(once);
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(listed(w).size(), 5u);
  EXPECT_EQ(w->model.sortKey, "<Last Name");  // the marker still changed

  // Stop ends the fill after the current row.
  auto stop = QObject::connect(w, &frmSearchExamAdv::RowAdded, [&](int row) {
    rows = row;
    if (row == 2) w->cmdStop->click();
  });
  w->btnFilter->click();
  QObject::disconnect(stop);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(listed(w).size(), 2u);
  EXPECT_FALSE(Client().SearchBusy);

  // While the shared progress window's task runs, neither a timer tick nor a refresh reloads the
  // list under it; once it is hidden they do.
  loads = 0;
  ShowProgress(0);
  w->Timer1_Timer();
  w->RefreshData();
  EXPECT_EQ(loads, 0);
  EXPECT_EQ(listed(w).size(), 2u);
  HideProgress();
  w->RefreshData();
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(listed(w).size(), 5u);
}

TEST_P(SearchWindow, HeaderSortingAndRememberedSettings) {
  if (!ready()) return;
  ASSERT_TRUE(SaveSetting("PACS", "Main", "chkEn", "1"));
  ASSERT_TRUE(SaveSetting("PACS", "WindowSize", "ColWidthSearchExam", "1300,0,0,0,1100"));
  frmSearchExamAdv* w = open();
  EXPECT_TRUE(w->chkEN->isChecked());  // "chkEn" is read
  EXPECT_EQ(w->fgridPacs->ColWidth(4), 1095);  // pixels at 15 twips
  EXPECT_EQ(w->fgridPacs->ColWidth(5), 0);     // the list ended before column 5
  w->mResetColWidth_Click();
  EXPECT_EQ(w->fgridPacs->ColWidth(5), 1245);
  EXPECT_EQ(GetSetting("PACS", "WindowSize", "ColWidthSearchExam", "absent"), "");
  w->chkEN->setChecked(false);
  w->cmdYesterDay->click();
  const auto header = [&](int col) { emit w->fgridPacs->horizontalHeader()->sectionClicked(col); };
  header(colLastName);
  EXPECT_EQ(w->fgridPacs->TextMatrix(0, colLastName), "<Last Name");
  EXPECT_EQ(listed(w), (V{"D1", "D0", "D0V"}));  // EARLIER before TODAY
  header(colLastName);
  EXPECT_EQ(w->fgridPacs->TextMatrix(0, colLastName), ">Last Name");
  EXPECT_EQ(listed(w).front(), "D0");
  header(colLastName);
  EXPECT_EQ(w->fgridPacs->TextMatrix(0, colLastName), " Last Name");
  EXPECT_TRUE(w->model.sortKey.isEmpty());
  header(colRoom);  // a column without a query name keeps the list
  EXPECT_EQ(w->model.sortKey, "<Room");
  EXPECT_EQ(listed(w).size(), 3u);

  w->cmdSaveWinSettings_Click();
  EXPECT_EQ(GetSetting("PACS", "Main", "chkEN"), "0");  // and so "chkEn": one key
  EXPECT_EQ(GetSetting("PACS", "Main", "chkEn"), "0");
  EXPECT_EQ(GetSetting("TAVRENPACS", "Searching", "OrderByField"), "<Room");
  EXPECT_FALSE(GetSetting("PACS", "WindowSize", "Search Patient Exam Width").empty());
  EXPECT_FALSE(GetSetting("PACS", "WindowSize", "ColWidthSearchExam").empty());

  // A past-exam instance keeps its own size and leaves the boxes alone.
  ASSERT_TRUE(DeleteSetting("PACS", "Main"));
  auto* past = qobject_cast<frmSearchExamAdv*>(NewForm("frmSearchExamAdv"));
  past->SearchByHospNum("T2", true);
  EXPECT_EQ(past->windowTitle(), "Search Patient Exam - Past Exams");
  EXPECT_EQ(listed(past), (V{"D1", "D3", "D10"}));  // every date, the sort key read back
  past->cmdSaveWinSettings_Click();
  EXPECT_FALSE(GetSetting("PACS", "WindowSize", "Search Patient Exam - Past Exams Width").empty());
  EXPECT_FALSE(QuerySetting("PACS", "Main", "chkct").has_value());
}

// Without a database the grid sorts its own rows: "<" descending, ">" ascending, and the third
// click, which empties the sort key, ascending again.
TEST_P(SearchWindow, WithoutADatabaseTheHeaderSortsTheRowsItHolds) {
  if (!ready()) return;
  Client().NoDatabaseMode = 1;
  frmSearchExamAdv* w = open();
  const auto add = [&](const char* name) {
    QStringList cells;
    for (int c = 0; c < kColumns; ++c) cells << QString();
    cells[colLastName] = QLatin1String(name);
    w->fgridPacs->AddItem(cells.join('\t'));
  };
  for (const char* name : {"MILLER", "ADAMS", "WARD"}) add(name);
  const auto names = [&] {
    V out;
    for (int r = 1; r < w->fgridPacs->Rows(); ++r) out.push_back(w->fgridPacs->TextMatrix(r, colLastName).toStdString());
    return out;
  };
  const auto header = [&](int col) { emit w->fgridPacs->horizontalHeader()->sectionClicked(col); };
  header(colLastName);
  EXPECT_EQ(w->fgridPacs->TextMatrix(0, colLastName), "<Last Name");
  EXPECT_EQ(names(), (V{"WARD", "MILLER", "ADAMS"}));
  header(colLastName);
  EXPECT_EQ(w->fgridPacs->TextMatrix(0, colLastName), ">Last Name");
  EXPECT_EQ(names(), (V{"ADAMS", "MILLER", "WARD"}));
  add("BAKER");
  header(colLastName);
  EXPECT_EQ(w->fgridPacs->TextMatrix(0, colLastName), " Last Name");
  EXPECT_EQ(names(), (V{"ADAMS", "BAKER", "MILLER", "WARD"}));
  Client().NoDatabaseMode = 0;
}

// The settings button shows the one settings window, however often it is pressed.
TEST_P(SearchWindow, TheSettingsButtonShowsTheOneSettingsWindow) {
  if (!ready()) return;
  RegisterCoreForms();
  frmSearchExamAdv* w = open();
  ASSERT_TRUE(w->cmdSettings->isEnabled());
  w->cmdSettings->click();
  w->cmdSettings->click();
  QList<QWidget*> boxes;
  for (QWidget* f : LoadedForms())
    if (qobject_cast<OptionsBox*>(f)) boxes << f;
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0], LoadedDefaultForm("OptionsBox"));
  EXPECT_TRUE(boxes[0]->isVisible());
  UnloadForm(boxes[0]);
}

TEST_P(SearchWindow, RowTools) {
  if (!ready()) return;
  frmSearchExamAdv* w = open();
  w->chkForm->setChecked(false);
  w->btnFilter->click();
  ASSERT_EQ(listed(w).size(), 5u);  // D0V D0 D1 D3 D10

  // Reget Selected: one exam object, each row fetched again with overwriting.
  RecordingPeers peers;
  peers.Install();
  w->fgridPacs->setCurrentCell(2, 0);
  w->fgridPacs->setRowSel(5);
  w->cmdRegetSelected_Click();
  EXPECT_EQ(peers.calls, (QStringList{"GetStudy D1 True", "GetStudy D3 True", "GetStudy D10 True"}));

  // Open Next Patient on the last row says so.
  w->fgridPacs->setCurrentCell(4, 0);
  w->cmdOpenNextPatient_Click();
  EXPECT_EQ(prompted().last(), "End of patient list reached.");

  clsExam e;
  FillExamFromCells(e, w->RowCells(3));
  EXPECT_EQ(e.StudyUID, "D1");
  EXPECT_EQ(e.Name_Last, "EARLIER");
  EXPECT_EQ(e.Institution, "DefInstitution");
  EXPECT_EQ(e.StudyDate.date(), QDate::fromString(QString::fromStdString(days_[1]), Qt::ISODate));

  // Enter in the last-name box searches (typed letters in capitals), Escape closes the window.
  w->txtLastname->clear();
  for (const char* k : {"e", "a"}) {
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, k);
    QCoreApplication::sendEvent(w->txtLastname, &key);
  }
  EXPECT_EQ(w->txtLastname->text(), "EA");
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(w->txtLastname, &enter);
  EXPECT_EQ(listed(w), (V{"D1", "D3", "D10"}));  // EARLIER
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(w->txtLastname, &escape);
  EXPECT_FALSE(w->isVisible());
  EXPECT_FALSE(w->valOk());
  EXPECT_TRUE(Client().StopRequested);
}

INSTANTIATE_TEST_SUITE_P(Search, SearchWindow, ::testing::Values(db::Backend::SQLite), test::backendName);

// On PostgreSQL over TCP, the database restarted under the open window: the next search lists
// the studies; while it is down the search says it could not search, never that none were found.
class SearchWindowRestart : public SearchWindow {
 protected:
  SearchWindowRestart() { ownCluster_ = true; }
};

TEST_P(SearchWindowRestart, SearchesOnceTheDatabaseIsBackAndSaysItCannotWhileItIsDown) {
  if (!ready()) return;
  Client().EmployeeName = "CLERK ONE";
  frmSearchExamAdv* w = open();
  w->dtPickerStart->setDate(QDate::currentDate().addDays(-3));
  w->btnFilter->click();
  ASSERT_EQ(listed(w), V{"D3"});

  ASSERT_TRUE(cluster_->stop());
  ASSERT_TRUE(cluster_->start()) << cluster_->reason();
  w->btnFilter->click();
  EXPECT_EQ(listed(w), V{"D3"}) << w->StatusPanel2->text().toStdString();
  EXPECT_EQ(w->StatusPanel2->text(), "");
  EXPECT_FALSE(w->LastSearchFailed());

  ASSERT_TRUE(cluster_->stop());
  w->btnFilter->click();
  EXPECT_TRUE(listed(w).empty());
  EXPECT_TRUE(w->StatusPanel2->text().startsWith("Cannot search ")) << w->StatusPanel2->text().toStdString();
  EXPECT_FALSE(w->StatusPanel2->text().contains("No studies found"));
  EXPECT_EQ(w->StatusPanel1->text(), "CLERK ONE");
  EXPECT_TRUE(w->LastSearchFailed());

  ASSERT_TRUE(cluster_->start()) << cluster_->reason();
  w->btnFilter->click();
  EXPECT_EQ(listed(w), V{"D3"}) << w->StatusPanel2->text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Search, SearchWindowRestart, ::testing::Values(db::Backend::PostgreSQL), test::backendName);

}  // namespace

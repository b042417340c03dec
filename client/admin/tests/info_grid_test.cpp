// The Info grid: "Output" lines at the end of the log, the title-row sort with numbers as
// numbers, and closing the window ending the loop that fills it.
#include "client/admin/AdminForms.h"
#include "client/admin/frmTempGrid.h"

#include "client/core/FlexGrid.h"
#include "client/core/tests/ClientTestSupport.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QPushButton>

using namespace tavren;
using namespace tavren::client;

namespace {

// Drives the default frmTempGrid inside the test process: fill() puts a title row and data into
// Grid1, the test then presses a button, emits a header signal or queues a close, and column(),
// the log text or Client().StopRequested shows the result. The forms are registered before
// DefaultForm is asked for the window. Log, loaded forms and the stop flag belong to the shared
// client state, so the client is reset before and after each test.
class InfoGrid : public ::testing::Test {
 protected:
  void SetUp() override {
    test::scriptedPrompts();
    test::ClientTest::resetClient();
    RegisterCoreForms();
    RegisterAdminForms();
    grid_ = qobject_cast<frmTempGrid*>(DefaultForm(QStringLiteral("frmTempGrid")));
    ASSERT_TRUE(grid_);
    grid_->show();
  }
  void TearDown() override { test::ClientTest::resetClient(); }
  // Rows of one column, the title row first.
  void fill(const QStringList& titles, const QList<QStringList>& rows) {
    grid_->Grid1->setCols(titles.size());
    grid_->Grid1->setRows(1);
    for (int c = 0; c < titles.size(); ++c) grid_->Grid1->setTextMatrix(0, c, titles[c]);
    for (const QStringList& row : rows) grid_->Grid1->AddItem(row.join('\t'));
  }
  QStringList column(int col) const {
    QStringList cells;
    for (int r = 1; r < grid_->Grid1->Rows(); ++r) cells << grid_->Grid1->TextMatrix(r, col);
    return cells;
  }
  frmTempGrid* grid_ = nullptr;
};

TEST_F(InfoGrid, OutputWritesEachRowAtTheEndOfTheLog) {
  LogMessage("before");
  fill({" Request ", "Status", ""}, {});
  grid_->cmdOutput->click();
  // Each cell is trimmed and followed by a comma, the last one too, so an empty third title shows
  // as the second of the two closing commas.
  EXPECT_EQ(LogWindowText(), "before\n\nRequest,Status,,");
  fill({"A", "B"}, {{" 1 ", "x"}, {"2", ""}});
  grid_->cmdOutput->click();
  EXPECT_TRUE(LogWindowText().endsWith("Request,Status,,\nA,B,\n1,x,\n2,,")) << LogWindowText().toStdString();
  EXPECT_TRUE(LoadedDefaultForm("frmLog")->isVisible());
}

TEST_F(InfoGrid, TitleClickSortsHighestFirstAndDataClicksDoNot) {
  fill({"Num", "Name"}, {{"9", "c"}, {"10", "a"}, {"2", "b"}, {"100", "d"}});
  // The signal counts data rows from 0 below the header, while TextMatrix counts the title row as
  // 0.
  emit grid_->Grid1->cellClicked(0, 0);  // a data row
  EXPECT_EQ(column(0), (QStringList{"9", "10", "2", "100"}));
  // Sorted as text, highest first, the column would read 9, 2, 100, 10.
  emit grid_->Grid1->horizontalHeader()->sectionClicked(0);
  EXPECT_EQ(column(0), (QStringList{"100", "10", "9", "2"}));
  EXPECT_EQ(column(1), (QStringList{"d", "a", "c", "b"}));  // rows move whole
  grid_->Grid1_Click(0, 1);
  EXPECT_EQ(column(1), (QStringList{"d", "c", "b", "a"}));
  EXPECT_EQ(grid_->Grid1->Col(), 1);
}

TEST_F(InfoGrid, ClosingTheWindowEndsTheFillingLoop) {
  fill({"Row"}, {});
  Client().StopRequested = false;
  // Queued, so the close runs inside processEvents while the loop is already filling.
  QMetaObject::invokeMethod(grid_, "close", Qt::QueuedConnection);
  int added = 0;
  while (!Client().StopRequested && added < 1000) {
    // Once the close has unloaded the form, grid_ may point to nothing, so membership is tested
    // before each use.
    if (LoadedForms().contains(grid_)) grid_->Grid1->AddItem(QString::number(++added));
    QCoreApplication::processEvents();
  }
  EXPECT_TRUE(Client().StopRequested);
  EXPECT_LT(added, 5);
}

}  // namespace

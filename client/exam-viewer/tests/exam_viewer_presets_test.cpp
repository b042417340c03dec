// The exam viewer's window presets, its choice of the mouse tools and their remembering, and the
// mouse tools driven on its panes by a script.
#include "client/exam-viewer/tests/ExamViewerFixture.h"

#include "client/core/FlexGrid.h"
#include "client/viewer-control/LabelForm.h"

#include <QGroupBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace tavren;
using namespace tavren::client;
using test::ExamViewerTest;

namespace {

QStringList column(const FlexGrid& grid, int col) {
  QStringList cells;
  for (int r = 1; r < grid.Rows(); ++r) cells << grid.TextMatrix(r, col);
  return cells;
}

const QStringList kBuiltIn = {"Head", "Abdomen", "Mediastinum", "Lung", "Spine", "Vertebrae"};

TEST_F(ExamViewerTest, PresetGridListsTheBuiltInThenTheStoredPresetsAndAppliesARow) {
  ClientState& s = Client();
  s.WLPresets = {{1, "Head", "CT", 80, 40, 1}, {7, "Knee", "MR", 600, 300, 2}};
  s.WLPresetCount = 2;
  frmDicomViewerAdv* w = window();
  w->show();
  EXPECT_EQ(column(*w->GridWL, 1), kBuiltIn + QStringList({"Head", "Knee"}));  // the same name twice
  EXPECT_EQ(w->GridWL->TextMatrix(0, 1), "Predef");
  EXPECT_EQ(w->GridWL->ColWidth(0), 0);
  EXPECT_NEAR(w->GridWL->ColWidth(1), 1000, 15);  // whole pixels
  QStringList lung;
  for (int c = 0; c < 6; ++c) lung << w->GridWL->TextMatrix(4, c);
  EXPECT_EQ(lung, (QStringList{"4", "Lung", "CT", "1000", "-700", "4"}));
  EXPECT_EQ(w->GridWL->TextMatrix(8, 2), "MR");
  EXPECT_EQ(w->level1->text(), "20");
  EXPECT_EQ(w->width1->text(), "256");

  // "Lung" gives every image of the selected pane its window and closes the menus.
  w->LoadData("1.2.471");
  DViewer* pane = w->ViewerH[1];
  ASSERT_EQ(pane->ViewerM()->Images().Count(), 2);
  w->fraTools[1]->show();
  w->GridWL->setRow(4);
  w->GridWL_Click();
  for (int i = 1; i <= 2; ++i) {
    EXPECT_EQ(pane->ViewerM()->Images().Item(i)->WindowWidth(), 1000);
    EXPECT_EQ(pane->ViewerM()->Images().Item(i)->WindowLevel(), -700);
  }
  EXPECT_TRUE(w->fraTools[1]->isHidden());
  // A cell that is not a number changes nothing, and the menus stay.
  w->GridWL->setTextMatrix(4, 3, "wide");
  w->fraTools[1]->show();
  w->GridWL->setRow(4);
  w->GridWL_Click();
  for (int i = 1; i <= 2; ++i) EXPECT_EQ(pane->ViewerM()->Images().Item(i)->WindowWidth(), 1000);
  EXPECT_FALSE(w->fraTools[1]->isHidden());
  w->GridWL->setTextMatrix(4, 3, "1000");
  // The header row does nothing.
  w->GridWL->setRow(0);
  w->fraTools[1]->show();
  w->GridWL_Click();
  EXPECT_FALSE(w->fraTools[1]->isHidden());
  // "Default W/L": the images' own window again, on all of them with ChangeAll.
  int level = 0, width = 0;
  pane->CurrentImage()->DefaultWindow(level, width);
  pane->ChangeAll = 1;
  w->cmdDefaultWL->click();
  EXPECT_EQ(pane->ViewerM()->Images().Item(2)->WindowWidth(), width);
  EXPECT_EQ(pane->ViewerM()->Images().Item(2)->WindowLevel(), level);
  EXPECT_TRUE(w->fraTools[1]->isHidden());

  // Without the database only the six; a count beyond the list stops with its message.
  s.NoDatabaseMode = 1;
  frmDicomViewerAdv* bare = window();
  bare->show();
  EXPECT_EQ(column(*bare->GridWL, 1), kBuiltIn);
  s.NoDatabaseMode = 0;
  s.WLPresetCount = 3;
  frmDicomViewerAdv* broken = window();
  broken->show();
  EXPECT_EQ(broken->GridWL->Rows(), 9);
  EXPECT_TRUE(prompted().contains("Subscript out of range"));
}

TEST_F(ExamViewerTest, StartMouseFunctionStoresEachToolForItsButtonAndSetsUpTheLabelWindow) {
  frmDicomViewerAdv* w = window();
  w->show();
  for (int i : {0, 2, 4, 6, 7, 8, 9, 10, 11, 12, 13, 22, 23, 51, 52}) {
    w->StartMouseFunction(1);
    w->StartMouseFunction(static_cast<std::int16_t>(i));
    EXPECT_EQ(w->MouseFunctionR(), i);
    EXPECT_EQ(w->MouseFunctionL(), 1) << i;  // the other button keeps its tool
    EXPECT_TRUE(w->Mouse.at(i)->isChecked()) << i;
  }
  for (int i : {1, 3, 5, 14, 15, 16, 17}) {
    w->StartMouseFunction(2);
    w->StartMouseFunction(static_cast<std::int16_t>(i));
    EXPECT_EQ(w->MouseFunctionL(), i);
    EXPECT_EQ(w->MouseFunctionR(), 2) << i;
  }
  // No tool and no option button: nothing stored, the menus still close.
  w->fraContextA->show();
  w->StartMouseFunction(99);
  w->StartMouseFunction(20);
  EXPECT_EQ(w->MouseFunctionL(), 17);
  EXPECT_EQ(w->MouseFunctionR(), 2);
  EXPECT_TRUE(w->fraContextA->isHidden());

  // The label tool shows the label window with "Text" and "Tied To"; Measure switches "Text"
  // to "Line" and ties to the image; Ratio hides both and does not show the window.
  LabelForm& form = LabelForm::Default();
  form.hide();
  w->StartMouseFunction(4);
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.LabelType.at(0)->isHidden());
  EXPECT_FALSE(form.Tied->isHidden());
  form.LabelType.at(0)->click();
  form.Control->click();
  w->StartMouseFunction(22);
  EXPECT_TRUE(form.LabelType.at(3)->isChecked());
  EXPECT_EQ(form.LabelTypeBoxTag(), "3");
  EXPECT_TRUE(form.ImageScale->isChecked());
  EXPECT_TRUE(form.LabelType.at(0)->isHidden());
  EXPECT_TRUE(form.Tied->isHidden());
  form.hide();
  w->StartMouseFunction(52);
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(form.Tied->isHidden());

  // The option buttons: the panel's on mouse down, the command bar's marks both rows.
  QTest::mousePress(w->Mouse.at(14), Qt::LeftButton);
  EXPECT_EQ(w->MouseFunctionL(), 14);
  w->MouseB_MouseDown(6);
  EXPECT_EQ(w->MouseFunctionR(), 6);
  EXPECT_TRUE(w->Mouse.at(6)->isChecked());
  EXPECT_TRUE(w->MouseB.at(6)->isChecked());
  // The magnifier comes to the front.
  w->StartMouseFunction(13);
  EXPECT_EQ(w->children().last(), w->ViewerMagnify());
  if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR")) {
    w->fraContextA->show();
    w->fraTools[1]->show();
    w->grab().save(QString::fromLocal8Bit(dir) + "/frmDicomViewerAdv-tools.png");
  }
}

TEST_F(ExamViewerTest, RememberedToolsComeBackWithTheNextExamOfTheModality) {
  frmDicomViewerAdv* w = window();
  w->LoadData("1.2.482");
  ASSERT_EQ(w->ViewerH[1]->MyobjExam->Modality, "MR");
  w->StartMouseFunction(14);
  w->StartMouseFunction(8);
  w->fraContextA->show();
  w->cmdRememberMouseSettings->click();
  EXPECT_TRUE(w->fraContextA->isHidden());
  EXPECT_EQ(GetSetting("PACS", "VIEWER", "MouseFunctionL MR RAD ONE"), "14");
  EXPECT_EQ(GetSetting("PACS", "VIEWER", "MouseFunctionR MR RAD ONE"), "8");

  frmDicomViewerAdv* next = window();
  next->LoadData("1.2.482");
  EXPECT_EQ(next->MouseFunctionL(), 14);
  EXPECT_EQ(next->MouseFunctionR(), 8);
  frmDicomViewerAdv* ct = window();
  ct->LoadData("1.2.471");
  EXPECT_EQ(ct->MouseFunctionR(), 2);  // CT without remembered tools: scroll, then window
}

TEST_F(ExamViewerTest, AScriptDrivesTheMouseToolsOnAPane) {
  frmDicomViewerAdv* w = window();
  w->LoadData("1.2.471");
  DViewer* pane = w->ViewerH[1];
  const auto image = pane->CurrentImage();
  ASSERT_TRUE(image);
  const int width = image->WindowWidth(), level = image->WindowLevel();
  w->StartMouseFunction(2);
  const double modi = pane->Modi;
  ui::ScriptRunner runner;
  ASSERT_TRUE(runner.runText("mouse frmDicomViewerAdv.ViewerH(1).MyViewerM down right 100 100\n"
                             "mouse frmDicomViewerAdv.ViewerH(1).MyViewerM move right 110 96\n"
                             "mouse frmDicomViewerAdv.ViewerH(1).MyViewerM up right 110 96\n"))
      << runner.error();
  const tools::Window expected = tools::DraggedWindow(width, level, 100, 100, 110, 96, modi);
  EXPECT_EQ(image->WindowWidth(), expected.width);
  EXPECT_EQ(image->WindowLevel(), expected.level);
  const QJsonObject dump = w->scriptState();
  EXPECT_EQ(dump["MouseFunctionR"].toInt(), 2);
  EXPECT_EQ(dump["level1"].toString(), QString::number(expected.level));
  EXPECT_EQ(dump["width1"].toString(), QString::number(expected.width));
  EXPECT_EQ(dump["presets"].toArray().size(), 6 + Client().WLPresetCount);
  const QJsonArray states = dump["ViewerH1"].toObject()["imageStates"].toArray();
  ASSERT_EQ(states.size(), 2);
  EXPECT_EQ(states[1].toObject()["width"].toInt(), expected.width);  // a CT drag sets every image

  // The magnifier shows beside the pointer.
  w->StartMouseFunction(13);
  ASSERT_TRUE(runner.runText("mouse frmDicomViewerAdv.ViewerH(1).MyViewerM down right 100 100\n")) << runner.error();
  EXPECT_TRUE(w->IsMagnifyingImage());
  EXPECT_FALSE(w->ViewerMagnify()->isHidden());
  EXPECT_EQ(w->ViewerMagnify()->x(), pane->x() + 100 + panes::ToPixels(500));
  ASSERT_TRUE(runner.runText("mouse frmDicomViewerAdv.ViewerH(1).MyViewerM up right 100 100\n")) << runner.error();
}

}  // namespace

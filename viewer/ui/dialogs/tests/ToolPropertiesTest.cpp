// The tool properties pane: its pages show and edit the shared selection-tool state, the twin
// rectangle and ellipse pages follow each other, and a fixed size reaches the rectangle tool.
#include "viewer/app/CMainFrame.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/app/tests/DocumentFixture.h"
#include "viewer/app/tests/ProgramFixture.h"
#include "viewer/app/tests/ViewFixture.h"
#include "viewer/ui/controls/SpinButton.h"
#include "viewer/ui/dialogs/MCDlgToolProperties.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDockWidget>
#include <QFocusEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTabWidget>

#include <cstdlib>

namespace tavren::ui {
namespace {

using viewer::AppState;

// Leaving a box as the keyboard does: the focus is elsewhere when it hears of it.
void LeaveBox(QLineEdit* edit) {
  edit->clearFocus();
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(edit, &out);
}

class ToolProperties : public viewer::ProgramTest {
 protected:
  // A 512 x 400 frame: maxima 512 and 400, radius 722.
  std::unique_ptr<viewer::CZeltoDICOMDoc> Open() {
    return test::OpenGeneratedDocument(folders_.root() / "wide.dcm", {"--rows", "400", "--cols", "512", "--bits", "8"});
  }
};

TEST_F(ToolProperties, PagesStartFromTheSharedStateWithTheirValuesOff) {
  MCDlgToolProperties pane;
  ASSERT_EQ(pane.m_wndTab->count(), 3);
  EXPECT_EQ(pane.m_wndTab->tabText(0), "Rectangle");
  EXPECT_EQ(pane.m_wndTab->tabText(1), "Circle");
  EXPECT_EQ(pane.m_wndTab->tabText(2), "Ellipse");
  EXPECT_EQ(pane.m_wndTab->currentIndex(), 0);
  for (MCDlgPropertiesEllipse* page :
       {static_cast<MCDlgPropertiesEllipse*>(pane.m_pageRectangle), pane.m_pageEllipse}) {
    EXPECT_EQ(page->m_editWidth->text(), "0");
    EXPECT_EQ(page->m_editHeight->text(), "0");
    EXPECT_FALSE(page->m_chkFixedSize->isChecked());
    EXPECT_FALSE(page->m_editWidth->isEnabled());
    EXPECT_FALSE(page->m_lblHeight->isEnabled());
    EXPECT_TRUE(page->m_chkFixedSize->isEnabled());
    EXPECT_EQ(page->m_nMaxWidth, 64);
  }
  EXPECT_EQ(pane.m_pageCircle->m_editRadius->text(), "0");
  EXPECT_FALSE(pane.m_pageCircle->m_spinRadius->isEnabled());
  pane.resize(pane.sizeHint());
  if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"); dir && *dir)
    pane.grab().save(QString::fromLocal8Bit(dir) + "/MCDlgToolProperties.png");
}

TEST_F(ToolProperties, TheTwinPagesShareTheirRecordAndTheCircleKeepsItsOwn) {
  OPEN_OR_SKIP(doc, );
  MCDlgToolProperties pane;
  pane.SetDocument(doc.get());
  EXPECT_EQ(pane.m_pageRectangle->m_nMaxWidth, 512);
  EXPECT_EQ(pane.m_pageEllipse->m_nMaxHeight, 400);
  EXPECT_EQ(pane.m_pageCircle->m_nMaxRadius, 722);

  pane.m_pageRectangle->m_chkFixedSize->click();
  EXPECT_TRUE(AppState().fixedRectangle);
  for (MCDlgPropertiesEllipse* page :
       {static_cast<MCDlgPropertiesEllipse*>(pane.m_pageRectangle), pane.m_pageEllipse}) {
    EXPECT_TRUE(page->m_chkFixedSize->isChecked());
    EXPECT_TRUE(page->m_editWidth->isEnabled());
    EXPECT_TRUE(page->m_spinHeight->isEnabled());
  }
  EXPECT_FALSE(pane.m_pageCircle->m_editRadius->isEnabled());

  pane.m_pageRectangle->m_editWidth->setText("120");
  EXPECT_EQ(AppState().fixedWidth, 120);
  EXPECT_EQ(pane.m_pageEllipse->m_editWidth->text(), "120");
  EXPECT_EQ(pane.m_pageCircle->m_editRadius->text(), "0");
  EXPECT_EQ(AppState().fixedRadius, 0);
  // The ellipse page's arrows write the record for both.
  pane.m_pageEllipse->m_spinHeight->Step(1);
  EXPECT_EQ(AppState().fixedHeight, 1);
  EXPECT_EQ(pane.m_pageRectangle->m_editHeight->text(), "1");
  // Over the frame's width the typed value stops at it.
  pane.m_pageRectangle->m_editWidth->setText("600");
  EXPECT_EQ(pane.m_pageRectangle->m_editWidth->text(), "512");
  EXPECT_EQ(AppState().fixedWidth, 512);

  // "Fixed size" off disables the values of the page and of its twin.
  pane.m_pageEllipse->m_chkFixedSize->click();
  EXPECT_FALSE(AppState().fixedRectangle);
  for (MCDlgPropertiesEllipse* page :
       {static_cast<MCDlgPropertiesEllipse*>(pane.m_pageRectangle), pane.m_pageEllipse}) {
    EXPECT_FALSE(page->m_chkFixedSize->isChecked());
    EXPECT_FALSE(page->m_editWidth->isEnabled());
    EXPECT_FALSE(page->m_editHeight->isEnabled());
    EXPECT_FALSE(page->m_spinWidth->isEnabled());
    EXPECT_FALSE(page->m_lblWidth->isEnabled());
  }
}

TEST_F(ToolProperties, TheRadiusArrowsStopAtTheMaximumWhileATypedRadiusPassesIt) {
  OPEN_OR_SKIP(doc, );
  MCDlgToolProperties pane;
  pane.SetDocument(doc.get());
  MCDlgPropertiesCircle* circle = pane.m_pageCircle;
  circle->m_editRadius->setText("720");
  for (int i = 0; i < 4; ++i) circle->m_spinRadius->Step(1);
  EXPECT_EQ(circle->m_editRadius->text(), "722");
  EXPECT_EQ(AppState().fixedRadius, 722);
  circle->m_editRadius->setText("900");
  EXPECT_EQ(AppState().fixedRadius, 900);
  EXPECT_EQ(circle->m_editRadius->text(), "900");
  circle->m_spinRadius->Step(-1);
  EXPECT_EQ(AppState().fixedRadius, 722);
  // The rectangle record is not the circle's.
  EXPECT_EQ(AppState().fixedWidth, 0);
}

TEST_F(ToolProperties, PartialInputWaitsAndAnEmptiedBoxGetsItsValueBack) {
  OPEN_OR_SKIP(doc, );
  MCDlgToolProperties pane;
  pane.SetDocument(doc.get());
  QLineEdit* width = pane.m_pageRectangle->m_editWidth;
  width->setText("40");
  ASSERT_EQ(AppState().fixedWidth, 40);
  struct Case {
    const char* text;
    std::int32_t record;
    const char* shown;
  };
  for (const Case& c :
       {Case{"-", 40, "-"}, Case{"", 40, ""}, Case{"+", 40, "+"}, Case{"7", 7, "7"}, Case{"-5", 0, "0"}}) {
    SCOPED_TRACE(c.text);
    width->setText(c.text);
    EXPECT_EQ(AppState().fixedWidth, c.record);
    EXPECT_EQ(width->text(), c.shown);
  }
  // -5 came back as 0, selected for the next digit.
  EXPECT_EQ(width->selectedText(), "0");
  EXPECT_TRUE(prompts().transcript().empty());

  width->setText("33");
  width->setText("");
  LeaveBox(width);
  EXPECT_EQ(width->text(), "33");
  QLineEdit* radius = pane.m_pageCircle->m_editRadius;
  radius->setText("12");
  radius->setText("");
  LeaveBox(radius);
  EXPECT_EQ(radius->text(), "12");
  EXPECT_EQ(AppState().fixedRadius, 12);

  // Not a number: the number-entry message, the record unchanged.
  width->setText("3x");
  ASSERT_FALSE(prompts().transcript().empty());
  EXPECT_EQ(prompts().transcript().back().text, "Please enter an integer.");
  EXPECT_EQ(AppState().fixedWidth, 33);
}

TEST_F(ToolProperties, TheShapeToolsChooseTheirTabAndOtherToolsLeaveIt) {
  MCDlgToolProperties pane;
  struct Case {
    std::int32_t tool;
    int tab;
  };
  for (const Case& c :
       {Case{viewer::kToolSelEllipse, 2}, Case{viewer::kToolSelMagicWand, 2}, Case{viewer::kToolSelCircle, 1},
        Case{viewer::kToolPanHand, 1}, Case{viewer::kToolSelRectangle, 0}}) {
    AppState().currentTool = c.tool;
    pane.ShowToolPage();
    EXPECT_EQ(pane.m_wndTab->currentIndex(), c.tab) << c.tool;
  }
}

// In the program a selection tool brings the pane up at its page, bound to the active document.
class ToolPropertiesProgram : public viewer::ViewTest {};

TEST_F(ToolPropertiesProgram, ASelectionToolShowsThePaneAtItsPage) {
  Start({"--rows", "40", "--cols", "90"});
  viewer::CMainFrame* frame = app_->MainFrame();
  // The pane stands in the frame's layout from the start; a closed pane comes up again.
  frame->Pane(viewer::ID_PANE_TOOL_PROPERTIES)->close();
  ASSERT_TRUE(app_->Router().execute(viewer::ID_TOOL_SEL_ELLIPSE));
  MCDlgToolProperties* pane = frame->ToolPropertiesPane();
  ASSERT_NE(pane, nullptr);
  EXPECT_TRUE(frame->Pane(viewer::ID_PANE_TOOL_PROPERTIES)->isVisible());
  EXPECT_EQ(pane->m_wndTab->currentIndex(), 2);
  EXPECT_EQ(pane->GetDocument(), Doc());
  EXPECT_EQ(pane->m_pageEllipse->m_nMaxWidth, 90);
  EXPECT_EQ(pane->m_pageCircle->m_nMaxRadius, 127);
  ASSERT_TRUE(app_->Router().execute(viewer::ID_TOOL_SEL_CIRCLE));
  EXPECT_EQ(pane->m_wndTab->currentIndex(), 1);
  ASSERT_TRUE(app_->Router().execute(viewer::ID_TOOL_MAGIC_WAND));
  EXPECT_EQ(pane->m_wndTab->currentIndex(), 1);
  // A fixed radius set on the page reaches the circle tool.
  pane->m_pageCircle->m_chkFixedSize->click();
  pane->m_pageCircle->m_editRadius->setText("9");
  EXPECT_TRUE(AppState().fixedCircle);
  EXPECT_EQ(AppState().fixedRadius, 9);
}

// The program: the rectangle tool brings the pane up at its page, and a fixed 64 x 32 set on it
// makes the next press select 64 x 32.
TEST_F(ToolProperties, ToolFixesTheNextRectangle) {
  const auto file = test::MakeImage(folders_.root() / "img.dcm", {"--rows", "128", "--cols", "128"});
  if (file.empty()) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
  test::TempDir shots;
  QProcess tool;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TAVREN_SCREENSHOT_DIR", QString::fromStdString(shots.path().string()));
  tool.setProcessEnvironment(env);
  tool.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/zvtool"),
             {"run", QString::fromStdString(file.string()), "--cmd", "32959", "--dialog", "toolproperties", "--answer",
              "1323=1;1171=64;1172=32", "--drag", "left", "10,10", "20,20", "--state"});
  ASSERT_TRUE(tool.waitForFinished(120000));
  ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
  const QJsonObject state = QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
  const QJsonObject selection = state["documents"].toArray().at(0).toObject()["selection"].toObject();
  EXPECT_EQ(selection["count"].toInt(), 64 * 32);
  EXPECT_EQ(selection["box"].toArray(), (QJsonArray{10, 10, 73, 41}));
  const QJsonObject controls = state["dialog"].toObject()["controls"].toObject();
  EXPECT_EQ(controls["1171"].toObject()["value"].toString(), "64");
  EXPECT_TRUE(std::filesystem::exists(shots.path() / "toolproperties.png"));
}

}  // namespace
}  // namespace tavren::ui

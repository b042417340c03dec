#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/MCAnnotationDefaults.h"
#include "viewer/app/MCAppState.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/app/tests/DocumentFixture.h"
#include "viewer/imaging/MCBitmap.h"
#include "viewer/ui/annotations/MCColorButton.h"
#include "viewer/ui/annotations/MCColorDialog.h"
#include "viewer/ui/annotations/MCDlgAddAnnotation.h"
#include "viewer/ui/annotations/MCDlgFont.h"
#include "viewer/ui/annotations/MCFontCombo.h"
#include "viewer/ui/controls/tests/ControlsTestSupport.h"

#include "platform/settings/Settings.h"
#include "platform/ui/HelpService.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace tavren::viewer {
namespace {

class AnnotationDialogsTest : public ::testing::Test {
 protected:
  // Widgets need the application object, so it is fetched before a test creates one.
  void SetUp() override { ui::test::app(); }
  void TearDown() override {
    // Hooks set by the tests capture locals by reference, so they must not outlive the test that
    // set them.
    AnnotationUi() = {};
    AnnotationDefaults() = {};
    AppState().currentTool = kToolPanHand;
    SetTagPicker(nullptr);
    MCColorDialog::ForgetCustomColors();
  }
  std::unique_ptr<CZeltoDICOMDoc> Open(std::vector<std::string> options) {
    // The counter gives each generated image its own file name, so a test can hold two documents
    // open together.
    return test::OpenGeneratedDocument(folders_.root() / ("img" + std::to_string(count_++) + ".dcm"), std::move(options));
  }

  test::TempSuiteFolders folders_;
  int count_ = 0;
};

// Answers the header tag list as the user would: one element and its value.
class FakePicker : public MCTagPicker {
 public:
  // Set by the test before the click; PickTag hands it back as if the user had pressed OK.
  Choice answer;
  bool PickTag(QWidget*, CZeltoDICOMDoc&, const std::string&, std::uint16_t, std::uint16_t, Choice& choice) override {
    choice = answer;
    return true;
  }
};

TEST_F(AnnotationDialogsTest, AddAnnotationControls) {
  OPEN_OR_SKIP(single, {"--name", "DOE^JANE"});
  MCDlgAddAnnotation none(nullptr, nullptr);
  EXPECT_EQ(none.DoModal(), -1);

  // With a single frame the box is disabled yet still shows the document's flag, so the two are
  // checked apart.
  single->m_bApplyAnnotationsToAll = true;
  MCDlgAddAnnotation dlg(nullptr, single.get());
  ASSERT_TRUE(dlg.OnInitDialog());
  EXPECT_EQ(dlg.windowTitle(), "Add Annotation");
  EXPECT_FALSE(dlg.chkApplyToAll->isEnabled());
  EXPECT_TRUE(dlg.chkApplyToAll->isChecked());
  EXPECT_FALSE(dlg.btnFromHeader->isEnabled());  // no header tag list yet

  // Typing stops at 64 characters.
  QTest::keyClicks(dlg.edtAnnotation, QString(70, QLatin1Char('a')));
  EXPECT_EQ(dlg.edtAnnotation->text().size(), 64);
  ui::test::SaveScreenshot(dlg, "MCDlgAddAnnotation");

  OPEN_OR_SKIP(multi, {"--frames", "3"});
  MCDlgAddAnnotation many(nullptr, multi.get());
  many.SetCaption("Edit Annotation");
  ASSERT_TRUE(many.OnInitDialog());
  EXPECT_TRUE(many.chkApplyToAll->isEnabled());
  EXPECT_EQ(many.windowTitle(), "Edit Annotation");

  // Help opens the page of context 0x20000 + 149.
  test::TempDir pages;
  std::vector<std::filesystem::path> opened;
  ui::help().setFolder(pages.path());
  ui::help().setOpener([&](const std::filesystem::path& page) {
    opened.push_back(page);
    return true;
  });
  // The name is the help context in decimal: 0x20000 + 149 = 131072 + 149 = 131221.
  std::ofstream(pages.path() / "131221.html") << "help";
  many.OnHelp();
  ui::help().setFolder({});
  // The opener captures `opened` by reference and the help service outlives this test, so it is
  // removed before the checks, where a failed ASSERT would leave early.
  ui::help().setOpener(nullptr);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].filename(), "131221.html");
}

TEST_F(AnnotationDialogsTest, FromHeaderKeepsAnElementOnlyForAnnotationTags) {
  OPEN_OR_SKIP(doc, {"--name", "DOE^JANE"});
  FakePicker picker;
  SetTagPicker(&picker);

  // A document built from a bitmap is not DICOM, so the button stays disabled although a picker is
  // set.
  CZeltoDICOMDoc picture;
  ASSERT_TRUE(picture.m_ImageList.LoadFromBitmap(new MCBitmap(MCBitmap::CreateFromPixels(nullptr, 24, 8, 8, false, 0, 0))));
  MCDlgAddAnnotation onPicture(nullptr, &picture);
  ASSERT_TRUE(onPicture.OnInitDialog());
  EXPECT_FALSE(onPicture.btnFromHeader->isEnabled());

  MCDlgAddAnnotation dlg(nullptr, doc.get());
  ASSERT_TRUE(dlg.OnInitDialog());
  // A click on a disabled button does nothing, so this has to hold before the clicks below mean
  // anything.
  ASSERT_TRUE(dlg.btnFromHeader->isEnabled());
  picker.answer = {0x0010, 0x0010, "DOE^JANE"};
  dlg.btnFromHeader->click();
  EXPECT_EQ(dlg.edtAnnotation->text(), "DOE^JANE");
  EXPECT_EQ(dlg.Record().Text(), "DOE^JANE");
  ASSERT_TRUE(dlg.Record().m_pHeaderTag);
  EXPECT_EQ(dlg.Record().m_pHeaderTag->group, 0x0010);
  EXPECT_EQ(dlg.Record().m_pHeaderTag->element, 0x0010);

  MCDlgAddAnnotation rows(nullptr, doc.get());
  ASSERT_TRUE(rows.OnInitDialog());
  // Rows (0028,0010) is not an annotation tag, unlike the patient's name above: its value becomes
  // the text, but the record keeps no link to the element.
  picker.answer = {0x0028, 0x0010, "16"};
  rows.btnFromHeader->click();
  EXPECT_EQ(rows.Record().Text(), "16");
  EXPECT_FALSE(rows.Record().m_pHeaderTag);
}

TEST_F(AnnotationDialogsTest, FontSizesArePointsAndLogHeights) {
  // A point is 1/72 inch, so 12 points at 96 dpi are 12 * 96 / 72 = 16 pixels; the height is
  // negative, as log fonts count character height.
  EXPECT_EQ(PointsToLogHeight(12, 96), -16);
  EXPECT_EQ(LogHeightToPoints(-16, 96), 12);
  EXPECT_EQ(LogHeightToPoints(PointsToLogHeight(18, 96), 96), 18);

  OPEN_OR_SKIP(doc, {});
  // Set before the dialog is built, because its constructor copies the size into the record.
  AnnotationDefaults().annotation.size = 12;
  MCDlgAddAnnotation dlg(nullptr, doc.get());
  ASSERT_TRUE(dlg.OnInitDialog());
  std::int32_t shown = 0, heightAtOpen = 0;
  AnnotationUi().chooseFont = [&](MCFontChoice& font) {
    shown = font.pointSize;
    // Read inside the hook, the one moment the member holds a log height; before and after the
    // font dialog it holds points.
    heightAtOpen = dlg.LogFontHeight();
    font.pointSize = 18;
    font.weight = 700;
    return true;
  };
  dlg.btnFont->click();
  EXPECT_EQ(shown, 12);
  EXPECT_EQ(heightAtOpen, PointsToLogHeight(12, dlg.Dpi()));
  EXPECT_EQ(dlg.Record().m_nFontSize, 18);
  EXPECT_EQ(dlg.Record().m_pFont->m_nWeight, 700);

  // Cancel starts the next font dialog from the record's size again.
  AnnotationUi().chooseFont = [](MCFontChoice&) { return false; };
  dlg.btnFont->click();
  // The 18 is in points: the cancelled call converted it to a height and then restored it from the
  // record.
  EXPECT_EQ(dlg.LogFontHeight(), 18);
}

TEST_F(AnnotationDialogsTest, CustomColoursInTheProfile) {
  MCColorDialog::LoadCustomColors();
  auto& custom = MCColorDialog::CustomColors();
  EXPECT_EQ(custom[0], 0xFFFFFFu);  // nothing stored yet is white
  custom[2] = 0x123456;
  MCColorDialog::SaveCustomColors();
  // Values are stored as decimal text: 0x123456 is 1193046.
  EXPECT_EQ(QuerySetting(kProfileApp, "Custom Colors", "2"), std::optional<std::string>("1193046"));
  // White is the value assumed for a missing entry, so saving it removes the entry instead of
  // storing it.
  custom[2] = 0xFFFFFF;
  MCColorDialog::SaveCustomColors();
  EXPECT_FALSE(QuerySetting(kProfileApp, "Custom Colors", "2"));

  // A dialog closed with Cancel still saves what the user changed among the custom colours.
  MCColorDialog dialog(0x0000FF, nullptr);
  // The timer fires once DoModal runs its event loop, which lets the test act while the dialog is
  // open.
  QTimer::singleShot(0, [&] {
    QColorDialog::setCustomColor(5, QColor(1, 2, 3));
    dialog.Dialog()->reject();
  });
  EXPECT_FALSE(dialog.DoModal());
  EXPECT_EQ(dialog.GetColor(), 0x0000FFu);
  // QColor(1, 2, 3) has red in the low byte as a COLORREF, giving 0x030201.
  EXPECT_EQ(QuerySetting(kProfileApp, "Custom Colors", "5"), std::optional<std::string>(std::to_string(0x030201)));
}

TEST_F(AnnotationDialogsTest, FontPaneFollowsTheToolAndItsCommands) {
  MCAnnotationDefaults& d = AnnotationDefaults();
  // The two sets differ in size and in each flag, so a pane showing the wrong one is caught.
  d.annotation = {"", 24, true, false, true};
  d.measurement = {"", 10, false, true, false};
  d.annoColor = 0x0000FF;
  d.distColor = 0x00FF00;
  d.angleColor = 0xFF0000;
  // No router is given, so the sink below is the one way commands leave the pane.
  MCDlgFont pane(nullptr);
  std::vector<int> sent;
  pane.SetCommandSink([&](int id) { sent.push_back(id); });

  AppState().currentTool = kToolMeasureAngle;
  pane.LoadToolFont();
  EXPECT_EQ(pane.cboSize->currentText(), "10");
  EXPECT_FALSE(pane.chkBold->isChecked());
  EXPECT_TRUE(pane.chkItalic->isChecked());
  EXPECT_EQ(pane.btnColor->GetColor(), 0xFF0000u);
  ui::test::SaveScreenshot(pane, "MCDlgFont");

  // Without a document the swatch edits the tool's colour only.
  AnnotationUi().chooseColor = [](std::uint32_t& c) { return c = 0x445566, true; };
  // With the angle tool current, angleColor alone may change; the other two colours are checked to
  // be as before.
  pane.OnColor();
  EXPECT_EQ(d.angleColor, 0x445566u);
  EXPECT_EQ(d.distColor, 0x00FF00u);
  EXPECT_EQ(d.annoColor, 0x0000FFu);
  EXPECT_EQ(pane.btnColor->GetColor(), 0x445566u);
  EXPECT_TRUE(sent.empty());

  // A tool without its own set: the bold button sets both sets; a size sets both sizes.
  AppState().currentTool = kToolPanHand;
  pane.LoadToolFont();
  EXPECT_TRUE(pane.chkBold->isChecked());
  // The pane shows the annotation set for this tool, so bold starts checked and the click switches
  // it off.
  pane.chkBold->click();
  EXPECT_FALSE(d.annotation.bold);
  EXPECT_FALSE(d.measurement.bold);
  pane.cboSize->setCurrentText("36");
  // Setting the text from code does not emit activated, so the slot is called directly, as if
  // editing had finished.
  pane.OnSizeChanged();
  EXPECT_EQ(d.annotation.size, 36);
  EXPECT_EQ(d.measurement.size, 36);

  // With a document the buttons go to the document's commands.
  OPEN_OR_SKIP(doc, {});
  pane.SetDocument(doc.get());
  pane.chkItalic->click();
  pane.OnColor();
  // One command for each action, in order: italic is 33006 and colour 33004.
  EXPECT_EQ(sent, (std::vector<int>{33006, 33004}));
}

}  // namespace
}  // namespace tavren::viewer

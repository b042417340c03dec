// The document window's information bar: its line from a data set, its frame slider in the
// viewer program offscreen, and what `zvtool run --state` says of the panes.
#include "viewer/app/CChildFrame.h"
#include "viewer/app/CMainFrame.h"
#include "viewer/app/CZeltoDICOMView.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/app/tests/ProgramFixture.h"
#include "viewer/ui/panes/MCInfoBar.h"

#include "MCDicom.h"

#include <gtest/gtest.h>

#include <QSlider>

#include <cstdlib>

namespace tavren::ui {
namespace {

// Adds to the program fixture the making of an image under its folder, the start of the viewer on
// a file, and access to the active window's bar.
class InfoBar : public viewer::ProgramTest {
 protected:
  std::filesystem::path Make(const std::string& name, std::vector<std::string> options) {
    return test::MakeImage(folders_.root() / name, options);
  }
  // Returns void because the ASSERT macros leave the function without a value.
  void Start(const std::filesystem::path& file) {
    app_ = std::make_unique<viewer::CZeltoDICOMApp>();
    ASSERT_TRUE(app_->InitInstance({"ZeltoViewer", file.string()}));
    // Handles the events still queued after the start, so that the checks see a window that has
    // settled.
    QApplication::processEvents();
  }
  // Valid only after Start has opened a document, since it goes through the active child window.
  MCInfoBar* Bar() const { return app_->MainFrame()->ActiveChild()->GetInfoBar(); }
};

// One-letter values have an odd length, which DICOM pads to an even one, so they also check that
// the pad is dropped. "B" and "D" are no real dates: the line shows dates as stored, without
// parsing them.
const std::vector<std::string> kExample = {"--name", "TEST^PATIENT", "--set", "0010,0040,CS,F", "--set",
                                           "0010,0030,DA,B", "--set", "0010,0020,LO,P", "--set",
                                           "0020,0010,SH,S", "--set", "0008,0020,DA,D"};
const char* const kExampleLine = "TEST PATIENT, F, B, ID: P   Study ID: S, D, Frames: 40";

// Values that no option sets, such as 19700101 or S1, come from MakeImage. An empty name becomes
// "Anonymous" and an empty ID "--", while an empty sex or date drops out together with its comma.
// The name "^^" turns into two blanks, is trimmed to nothing and counts as empty.
TEST_F(InfoBar, TheLineNamesPatientAndStudyWithDefaultsForWhatIsMissing) {
  struct Case {
    std::vector<std::string> options;
    int frames;
    std::string line;
  } cases[] = {
      {kExample, 40, kExampleLine},
      {{"--name", "", "--set", "0010,0020,LO,"}, 1, "Anonymous, F, 19700101, ID: --   Study ID: S1, 20240102, Frames: 1"},
      {{"--name", "^^", "--set", "0020,0010,SH,", "--set", "0008,0020,DA,", "--set", "0010,0040,CS,", "--set",
        "0010,0030,DA,"},
       3,
       "Anonymous, ID: 123   Study ID: --, Frames: 3"},
      {{"--name", "  DOE^JANE^ "}, 2, "DOE JANE, F, 19700101, ID: 123   Study ID: S1, 20240102, Frames: 2"},
      // Only the name is trimmed: the other values keep their blanks (not their padding).
      {{"--name", " ROE^R ", "--set", "0010,0020,LO, P 1", "--set", "0020,0010,SH,S 2"}, 2,
       "ROE R, F, 19700101, ID:  P 1   Study ID: S 2, 20240102, Frames: 2"},
  };
  // The frame count is passed in by hand, not read from the file: the first row expects 40 though
  // its options ask for no frames.
  for (const Case& c : cases) {
    const auto file = Make("case.dcm", c.options);
    REQUIRE_IMAGE(file);
    dicom::MCDicom ds;
    ASSERT_TRUE(ds.OpenDirect(file.string()));
    EXPECT_EQ(MCInfoBar::BuildInfoText(&ds, c.frames), c.line);
  }
  // Without a data set the count of 5 is ignored.
  EXPECT_EQ(MCInfoBar::BuildInfoText(nullptr, 5), "no series loaded");
}

TEST_F(InfoBar, ShowsTheDocumentAndItsSliderMovesThroughTheFrames) {
  std::vector<std::string> options = kExample;
  options.insert(options.end(), {"--frames", "40"});
  const auto file = Make("forty.dcm", options);
  REQUIRE_IMAGE(file);
  Start(file);
  EXPECT_EQ(Bar()->Text().toStdString(), kExampleLine);
  QSlider* slider = Bar()->FrameSlider();
  EXPECT_TRUE(slider->isEnabled());
  // Positions count from 0, so 40 frames end at 39.
  EXPECT_EQ(slider->maximum(), 39);
  EXPECT_EQ(slider->value(), 0);
  // The bar sits at the top of the window, above the rulers and the view.
  viewer::CChildFrame* child = app_->MainFrame()->ActiveChild();
  EXPECT_LT(Bar()->mapTo(child, QPoint(0, 0)).y(), child->GetView()->mapTo(child, QPoint(0, 0)).y());
  // Setting the value emits valueChanged as a user's drag would, so this runs OnHScroll and,
  // through it, the document's frame change.
  slider->setValue(39);
  viewer::CZeltoDICOMDoc* doc = app_->MainFrame()->ActiveDocument();
  EXPECT_EQ(doc->GetCurrentFrameIndex(), 39);
  // The view's side of the same move: its first tile's frame plus the current tile's index must
  // come to the document's frame.
  EXPECT_EQ(child->GetView()->GetFirstTileFrame() + child->GetView()->GetCurrentTileIndex(), 39);
  EXPECT_EQ(slider->value(), 39);
  // Frame commands move the slider with them.
  ASSERT_TRUE(app_->Router().execute(viewer::ID_FIRST_FRAME));
  // Here the change runs the other way, from the command through the document to the slider.
  EXPECT_EQ(slider->value(), 0);
  // A narrow window wraps the line and the bar grows.
  EXPECT_GT(Bar()->HeightForWidth(260), Bar()->HeightForWidth(2000));
}

TEST_F(InfoBar, AOneFrameDocumentDisablesTheSlider) {
  const auto file = Make("one.dcm", {});
  REQUIRE_IMAGE(file);
  Start(file);
  EXPECT_FALSE(Bar()->FrameSlider()->isEnabled());
  // A disabled slider keeps the range 0 to 1, not 0 to 0, so the maximum is 1 even though there is
  // only one frame.
  EXPECT_EQ(Bar()->FrameSlider()->maximum(), 1);
  EXPECT_EQ(Bar()->FrameSlider()->value(), 0);
  EXPECT_TRUE(Bar()->Text().endsWith("Frames: 1"));
  // A bar on its own, with no program behind it, starts with the default text, and binding it to
  // no document must leave the slider disabled.
  MCInfoBar empty;
  EXPECT_EQ(empty.Text(), "no series loaded");
  empty.SetDocument(nullptr);
  EXPECT_FALSE(empty.FrameSlider()->isEnabled());
}

TEST_F(InfoBar, TheMainWindowWithItsPanesAndTheStateOfTheDeveloperTool) {
  std::vector<std::string> options = kExample;
  options.insert(options.end(), {"--frames", "40", "--rows", "96", "--cols", "96"});
  const auto file = Make("forty.dcm", options);
  REQUIRE_IMAGE(file);
  Start(file);
  viewer::CMainFrame* frame = app_->MainFrame();
  ASSERT_TRUE(app_->Router().execute(viewer::ID_PANE_LEVEL_WINDOW));
  ASSERT_TRUE(app_->Router().execute(viewer::ID_PANE_NAVIGATION));
  QApplication::processEvents();
  // The picture is saved only when the variable names a folder; an unset or empty one skips this
  // step.
  if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"); dir && *dir) {
    EXPECT_TRUE(frame->grab().save(QString::fromLocal8Bit(dir) + "/CMainFrame.png"));
  }

  // The last command goes to the last frame, which is why the position below is 39 and not 0.
  const QJsonObject state =
      test::ZvtoolDocumentState(file, {"--cmd", "653", "--cmd", "649", "--cmd", std::to_string(viewer::ID_LAST_FRAME)});
  const QJsonObject bar = state["infoBar"].toObject();
  EXPECT_EQ(bar["text"].toString().toStdString(), kExampleLine);
  EXPECT_EQ(bar["minimum"].toInt(), 0);
  EXPECT_EQ(bar["maximum"].toInt(), 39);
  EXPECT_EQ(bar["position"].toInt(), 39);
  EXPECT_TRUE(bar["enabled"].toBool());
  const QJsonObject level = state["levelPane"].toObject();
  EXPECT_TRUE(level["enabled"].toBool());
  // The pane is compared with the window values in the same state, so the test holds no fixed
  // figures for them.
  EXPECT_EQ(level["centre"].toInt(), state["windowCenter"].toInt());
  EXPECT_EQ(level["width"].toInt(), state["windowWidth"].toInt());
  EXPECT_FALSE(level["voiLut"].toObject()["enabled"].toBool());
  // The same rounding as MCDlgNavigation::ZoomPercent: a zoom of 1.256 gives 126.1 and is cut to
  // 126.
  EXPECT_EQ(state["navigatorZoom"].toInt(), static_cast<int>(state["zoom"].toDouble() * 100 + 0.5));
}

}  // namespace
}  // namespace tavren::ui

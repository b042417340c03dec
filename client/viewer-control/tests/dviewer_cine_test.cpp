// The viewer control's cine bar on a 40-frame image and pydicom's two-frame RLE file: when the bar
// shows, the play modes under a test clock, the single steps at the ends, and the "Scroll" box.
#include "client/core/ClientState.h"
#include "client/core/Forms.h"
#include "client/imaging/tests/ImagingFixtures.h"
#include "client/viewer-control/DViewer.h"
#include "client/viewer-control/DViewerHost.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/tests/UiTestApp.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <filesystem>

using namespace tavren;
using namespace tavren::client;

namespace {

// Runs a DViewer pane inside a small host window and checks its cine bar without real waiting. The
// fixture loads images with one, forty and, where the sample file is installed, two frames, and
// gives the inner viewer a clock that reads the fixture's own counter. Tests press the bar's
// buttons or move its slider, and playback advances when tick() moves that counter and calls
// CineTick. Results are read back from the image's current frame, the bar's widgets and the "cine"
// part of scriptState, while the host records the mouse tools asked of it.
class CineHost : public QWidget, public DViewerHost {
 public:
  void StartMouseFunction(std::int16_t Index) override { chosen << Index; }
  std::int16_t MouseFunctionL() const override { return 0; }
  std::int16_t MouseFunctionR() const override { return 0; }
  QList<int> chosen;
};

// Each frame fills 16 * 16 = 256 pixels with one grey value, ten times its zero-based index: the
// block at offset 512 holds 20 and is shown as frame 3. The frame time of 40 has to match the step
// in tick().
client::test::Fixture Frames(int frames, const std::string& uid) {
  client::test::Fixture f;
  f.width = f.height = 16;
  f.frames = frames;
  f.frameTime = 40;
  f.pixels.resize(static_cast<std::size_t>(16 * 16 * frames));
  for (int k = 0; k < frames; ++k)
    std::fill_n(f.pixels.begin() + k * 256, 256, static_cast<std::int16_t>(k * 10));
  f.sopInstanceUid = uid;
  return f;
}

class DViewerCineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tavren::test::ensureApplication();
    for (QWidget* f : LoadedForms()) UnloadForm(f);
    ResetClientState();
    host = std::make_unique<CineHost>();
    host->resize(700, 450);
    // The host is the pane's Qt parent and deletes it, so the pane is held as a plain pointer.
    pane = new DViewer(host.get());
    pane->setGeometry(0, 0, 700, 450);
    pane->SetShowFrame(true);  // as the exam viewer shows its panes
    host->show();
    v = pane->MyViewerM;
    // The lambda reads the counter at each call, so raising it is enough to move playback time.
    v->SetCineClock([this] { return now; });
  }
  // Destroying the host here takes the pane and viewer with it while the counter their clock reads
  // still exists; pane and v must not be used afterwards.
  void TearDown() override { host.reset(); }

  // Image 1 has one frame, image 2 forty, image 3 two (pydicom's RLE file).
  void load() {
    // The order of adding fixes the one-based numbers the tests use: forty() relies on the second
    // image being the 40-frame one.
    v->Images().Add(client::test::OpenFixture(dir, Frames(1, "1.2.826.0.1.3680043.2.1143.105.1"), "one.dcm"));
    v->Images().Add(client::test::OpenFixture(dir, Frames(40, "1.2.826.0.1.3680043.2.1143.105.2"), "forty.dcm"));
    const std::filesystem::path rle = "/usr/lib/python3/dist-packages/pydicom/data/test_files/SC_rgb_rle_2frame.dcm";
    if (!std::filesystem::exists(rle)) {
      // A missing sample file fails the test only where missing tools count as failures; otherwise
      // the collection ends at two images, so a test must check the count before using image 3.
      if (tavren::test::missingToolsFail()) ADD_FAILURE() << "pydicom's test files are not installed: " << rle;
    } else {
      EXPECT_TRUE(v->Images().ReadFile(rle.string()));
    }
    pane->IntImg = 0;
    pane->ChangeImage(1, 0, true);
  }
  std::shared_ptr<DicomImage> forty() const { return v->Images().Item(2); }
  QJsonObject cine() const { return pane->scriptState()["cine"].toObject(); }
  // One tick of the clock by one frame interval; the frame shown after it.
  int tick() {
    now += 40;
    v->CineTick();
    return forty()->Frame();
  }

  tavren::test::TempDir dir;
  std::unique_ptr<CineHost> host;
  DViewer* pane = nullptr;
  DicomViewer* v = nullptr;
  qint64 now = 0;
};

TEST_F(DViewerCineTest, TheBarShowsForMultiFrameImagesAtTheirFrame) {
  load();
  EXPECT_TRUE(pane->fraCINE->isHidden());
  EXPECT_FALSE(cine()["visible"].toBool());
  // Set before the image is shown, so a bar that started again at frame 1 would be noticed.
  forty()->SetFrame(5);
  pane->ChangeImage(2, 0, true);
  EXPECT_FALSE(pane->fraCINE->isHidden());
  EXPECT_EQ(pane->SliderCine->maximum(), 40);
  EXPECT_EQ(pane->SliderCine->value(), 5);
  EXPECT_EQ(pane->lblFrameCount->text(), "5 / 40");
  EXPECT_EQ(forty()->Frame(), 5);  // showing the bar moves no frame
  // The bar stands under the header bar, the inner viewer under the bar.
  EXPECT_EQ(pane->fraCINE->y(), Twips(376));
  EXPECT_GE(v->y(), pane->fraCINE->geometry().bottom());
  EXPECT_EQ(pane->SliderCine->x(), Twips(5280));
  // For checking the bar by eye: TAVREN_SCREENSHOT_DIR=/tmp writes /tmp/dviewer_cine_bar.png.
  if (const char* shots = std::getenv("TAVREN_SCREENSHOT_DIR"))
    pane->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/dviewer_cine_bar.png"));

  if (v->Images().Count() == 3) {
    pane->ChangeImage(3, 0, true);
    EXPECT_EQ(cine()["caption"].toString(), "1 / 2");
    EXPECT_EQ(cine()["maximum"].toInt(), 2);
    pane->cmdCineNext_Click();
    EXPECT_EQ(v->Images().Item(3)->Frame(), 2);
    EXPECT_EQ(cine()["caption"].toString(), "2 / 2");
  }
  pane->ChangeImage(1, 0, true);
  EXPECT_TRUE(pane->fraCINE->isHidden());
}

TEST_F(DViewerCineTest, PlayModesStepUnderTheClockAndTheBarFollows) {
  load();
  pane->ChangeImage(2, 0, true);
  struct Case {
    const char* mode;
    int start;
    int playMode;
    QList<int> frames;
  };
  // Each start lies close enough to an end for four ticks to cross it. Forward from 38 gives 39,
  // 40 and wraps to 1; Oscillate turns at 40 and shows it once before going back to 39.
  const Case cases[] = {{"Forward", 38, 3, {39, 40, 1, 2}},
                        {"Reverse", 3, 2, {2, 1, 40, 39}},
                        {"Oscillate", 38, 4, {39, 40, 39, 38}},
                        {"DS", 39, 6, {40, 1, 2, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Playback of the previous case is stopped and ticked before the start frame is set, so it
    // cannot move that frame.
    pane->CineStop_Click();
    v->CineTick();
    forty()->SetFrame(c.start);
    const QString mode = QLatin1String(c.mode);
    if (mode == "Forward") pane->CineForward->click();
    else if (mode == "Reverse") pane->CineReverse->click();
    else if (mode == "Oscillate") pane->CineOscillate->click();
    else pane->cmdDS->click();
    EXPECT_EQ(cine()["mode"].toInt(), c.playMode);
    // The counter has not moved since the click, so this call must not step: Forward's first frame
    // seen has to be 39, not 40.
    v->CineTick();  // playback starts counting
    QList<int> seen;
    for (int i = 0; i < c.frames.size(); ++i) {
      seen << tick();
      EXPECT_EQ(pane->SliderCine->value(), seen.last());
      EXPECT_EQ(pane->lblFrameCount->text(), QStringLiteral("%1 / 40").arg(seen.last()));
    }
    EXPECT_EQ(seen, c.frames);
  }
  pane->CineStop->click();
  const int stopped = forty()->Frame();
  // A full frame interval passes here, enough for a step if playback were still running; DS ended
  // on 3, so 3 must stay.
  EXPECT_EQ(tick(), stopped);
  EXPECT_EQ(cine()["mode"].toInt(), 0);
}

TEST_F(DViewerCineTest, SingleStepsAndTheSliderStayWithinTheFrames) {
  load();
  pane->ChangeImage(2, 0, true);
  forty()->SetFrame(40);
  // Leaving the image and coming back makes the bar take up frame 40, which was set on the image
  // directly.
  pane->ChangeImage(1, 0, true);
  pane->ChangeImage(2, 0, true);
  pane->cmdCineNext->click();
  // Unlike Forward playback, a single step does not wrap from 40 to 1.
  EXPECT_EQ(forty()->Frame(), 40);
  EXPECT_EQ(pane->lblFrameCount->text(), "40 / 40");
  pane->cmdCINEPrevious->click();
  EXPECT_EQ(forty()->Frame(), 39);
  pane->SliderCine->setValue(1);
  EXPECT_EQ(forty()->Frame(), 1);
  pane->cmdCINEPrevious->click();
  EXPECT_EQ(forty()->Frame(), 1);
  // Frames count from 1, so a position of 0 must leave the image on its first frame.
  pane->SliderCine->setValue(0);
  EXPECT_EQ(forty()->Frame(), 1);
  pane->SliderCine->setValue(12);
  EXPECT_EQ(forty()->Frame(), 12);
  EXPECT_EQ(pane->lblFrameCount->text(), "12 / 40");
}

TEST_F(DViewerCineTest, ScrollChoosesTheCineToolForTheRightButton) {
  load();
  pane->ChangeImage(2, 0, true);
  pane->mCineScroll->click();
  // Comparing the whole list checks the tool number and also that the host was asked just once.
  EXPECT_EQ(host->chosen, QList<int>{51});
  pane->mCineScroll->click();  // clearing it changes no tool
  EXPECT_EQ(host->chosen, QList<int>{51});
  EXPECT_EQ(pane->mCineScroll->text(), "Scroll");
}

}  // namespace

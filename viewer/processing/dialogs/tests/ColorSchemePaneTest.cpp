// The colour-scheme pane offscreen: binding documents, the list, the strip and its command.
#include "platform/ui/CommandRouter.h"
#include "viewer/app/tests/DocumentFixture.h"
#include "viewer/app/tests/ProgramFixture.h"
#include "viewer/imaging/MCBitmap.h"
#include "viewer/imaging/MCColorMaps.h"
#include "viewer/processing/dialogs/MCDlgColorScheme.h"
#include "viewer/processing/dialogs/MCDlgPalettes.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>

#include <cstdlib>
#include <cstring>

namespace tavren::processing {
namespace {

namespace fs = std::filesystem;

// Runs the pane without the main program's window: a command target stands in for the receiver of
// 33658 and counts its calls, and the applier records each index instead of recolouring a
// document. The tests therefore read applied_ and applyToAll_ to see what the pane asked for.
class ColorSchemePane : public viewer::ProgramTest {
 protected:
  void SetUp() override {
    viewer::ProgramTest::SetUp();
    target_.onCommand(33658, [this] { ++applyToAll_; });
    router_.setRoute([this] { return std::vector<const ui::CommandTarget*>{&target_}; });
    // The custom list is filled before the pane is built from it. Red falls while green rises, so
    // an entry read in the wrong order or with its channels exchanged shows up.
    customs_.resize(1);
    std::strcpy(customs_[0].name, "Mine");
    for (int i = 0; i < 256; ++i) {
      customs_[0].red[i] = 255 - i;
      customs_[0].green[i] = i;
      customs_[0].blue[i] = 3;
    }
    pane_ = std::make_unique<MCDlgColorScheme>(&router_, &customs_, nullptr);
    pane_->SetApplier([this](viewer::CZeltoDICOMDoc*, std::int32_t index) { applied_.push_back(index); });
    pane_->show();
  }
  void TearDown() override {
    // The pane goes first, while the program state that the base fixture tears down still exists.
    pane_.reset();
    viewer::ProgramTest::TearDown();
  }

  ui::CommandRouter router_;
  ui::CommandTarget target_;
  int applyToAll_ = 0;
  std::vector<imaging::MCCustomPalette> customs_;
  std::vector<std::int32_t> applied_;
  std::unique_ptr<MCDlgColorScheme> pane_;
};

TEST_F(ColorSchemePane, BindingShowsAndAppliesTheFramesPaletteAndRgbFallsBackToGrayscale) {
  auto grey = test::OpenGeneratedDocument(folders_.root() / "grey.dcm", {"--bits", "8", "--ramp", "0,255"});
  ASSERT_NE(grey, nullptr);
  // The map is set on the frame before binding, so the selected row below can only come from the
  // document.
  grey->GetCurrentBitmap()->SetColorMap(8);
  pane_->SetDocument(grey.get());
  if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"); dir && *dir)
    pane_->grab().save(QString::fromLocal8Bit(dir) + "/MCDlgColorScheme.png");
  EXPECT_EQ(pane_->m_lstPalettes->currentItem()->text(), "Hotiron");
  EXPECT_TRUE(pane_->m_lstPalettes->isEnabled());
  EXPECT_TRUE(pane_->m_btnGrayscale->isEnabled());
  ASSERT_FALSE(applied_.empty());
  // Binding by itself calls the applier with the frame's index, without a click in the list.
  EXPECT_EQ(applied_.back(), 8);
  // Showing an index applies nothing.
  const std::size_t applications = applied_.size();
  // SelectPalette moves the selection only; the unchanged count of applications proves it.
  pane_->SelectPalette(0);
  EXPECT_EQ(pane_->m_lstPalettes->currentItem()->text(), "Blackbody");
  EXPECT_EQ(applied_.size(), applications);
  pane_->m_btnGrayscale->click();
  EXPECT_EQ(applied_.back(), 7);
  // Once grayscale, index 7, is the current palette, its button has nothing left to do and is
  // disabled.
  EXPECT_FALSE(pane_->m_btnGrayscale->isEnabled());

  const fs::path rgb = "/usr/lib/python3/dist-packages/pydicom/data/test_files/SC_rgb_small_odd.dcm";
  if (!fs::exists(rgb)) TAVREN_MISSING_TOOL() << "no RGB fixture";
  auto colour = std::make_unique<viewer::CZeltoDICOMDoc>();
  ASSERT_TRUE(colour->OnOpenDocument(rgb.string()));
  // Moves the list off Grayscale first, so that finding it there afterwards is the work of binding
  // the RGB document.
  pane_->SelectPalette(3);
  pane_->SetDocument(colour.get());
  EXPECT_EQ(pane_->m_lstPalettes->currentItem()->text(), "Grayscale");
  EXPECT_FALSE(pane_->m_lstPalettes->isEnabled());
  // The documents are locals and die before TearDown destroys the pane, so the pane is unbound
  // here.
  pane_->SetDocument(nullptr);
}

TEST_F(ColorSchemePane, ACustomPaletteIsIndexTwelveDrawnFromItsOwnValues) {
  auto grey = test::OpenGeneratedDocument(folders_.root() / "grey.dcm", {"--bits", "8", "--ramp", "0,255"});
  ASSERT_NE(grey, nullptr);
  pane_->SetDocument(grey.get());
  // Rows 0 to 11 are the built-in palettes; the single custom one follows as row 12.
  ASSERT_EQ(pane_->m_lstPalettes->count(), 13);
  EXPECT_EQ(pane_->m_lstPalettes->item(12)->text(), "Mine");
  pane_->m_lstPalettes->setCurrentRow(12);
  EXPECT_EQ(pane_->m_nPalette, 12);
  EXPECT_EQ(applied_.back(), 12);
  // An entry packs red in the low byte, then green, then blue: entry 40 has red 255 - 40 = 215,
  // green 40 and blue 3.
  EXPECT_EQ(pane_->m_wndStrip->Entry(40), 215u | (40u << 8) | (3u << 16));
  // The strip draws entry i at the row bottom - 1 - i.
  pane_->m_wndStrip->resize(24, 300);
  const QImage strip = pane_->m_wndStrip->grab().toImage();
  EXPECT_EQ(strip.pixelColor(10, strip.height() - 1 - 40), QColor(215, 40, 3));
  pane_->SetDocument(nullptr);
}

// The click travels through router_, whose route holds only target_, and must arrive exactly once.
TEST_F(ColorSchemePane, ApplyToAllFramesSendsItsCommandToTheMainWindow) {
  pane_->m_chkApplyToAll->click();
  EXPECT_EQ(applyToAll_, 1);
}

}  // namespace
}  // namespace tavren::processing

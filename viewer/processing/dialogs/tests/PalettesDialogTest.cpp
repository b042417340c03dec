// The "Palettes" dialog offscreen: the list, the strip and what "Select" returns.
#include "viewer/imaging/MCColorMaps.h"
#include "viewer/processing/dialogs/MCDlgPalettes.h"
#include "viewer/app/tests/ProgramFixture.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>

#include <cstdlib>
#include <cstring>

namespace tavren::processing {
namespace {

// Drives the palette dialog through its list and buttons and checks the row it preselects, the
// colours its strip draws and the number it hands back. Built-in palettes take rows 0 to 11 and
// custom ones follow, so the single integer m_nPalette covers both kinds.
class PalettesDialog : public viewer::ProgramTest {};

// Packs entry i of a table with four bytes per entry, red in the lowest byte, then green, then
// blue; the fourth byte is not read.
std::uint32_t BuiltInEntry(int palette, int i) {
  const std::uint8_t* t = imaging::MCColorMaps::BuiltIn(palette);
  return t[i * 4] | (t[i * 4 + 1] << 8) | (t[i * 4 + 2] << 16);
}

TEST_F(PalettesDialog, PreselectsTheFramesPaletteAndRedrawsTheStripWithoutApplying) {
  MCDlgPalettes d(nullptr);
  d.m_nPalette = 8;
  d.show();
  if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"); dir && *dir)
    d.grab().save(QString::fromLocal8Bit(dir) + "/MCDlgPalettes.png");
  ASSERT_EQ(d.m_lstPalettes->count(), 12);
  EXPECT_EQ(d.m_lstPalettes->currentItem()->text(), "Hotiron");
  EXPECT_EQ(d.m_wndStrip->Entry(200), BuiltInEntry(8, 200));
  d.m_lstPalettes->setCurrentRow(0);
  EXPECT_EQ(d.m_lstPalettes->currentItem()->text(), "Blackbody");
  EXPECT_EQ(d.m_wndStrip->Entry(200), BuiltInEntry(0, 200));
  // The strip shows entry i as the vertical line x0 + i.
  const QImage strip = d.m_wndStrip->grab().toImage();
  // The 256 entries are centred: a strip 300 pixels wide would start at 22, putting entry 128 at x
  // = 150.
  const int x0 = (d.m_wndStrip->width() - 256) / 2;
  const std::uint32_t e = BuiltInEntry(0, 128);
  EXPECT_EQ(strip.pixelColor(x0 + 128, strip.height() / 2), QColor(e & 0xFF, (e >> 8) & 0xFF, (e >> 16) & 0xFF));
  d.reject();
  EXPECT_EQ(d.result(), QDialog::Rejected);

  MCDlgPalettes unset(nullptr);
  // With no palette set (-1), the list still needs a current row and takes "Grayscale".
  unset.m_nPalette = -1;
  unset.show();
  EXPECT_EQ(unset.m_lstPalettes->currentItem()->text(), "Grayscale");
}

TEST_F(PalettesDialog, ACustomPaletteIsTwelvePlusItsPositionAndDrawnFromItsOwnValues) {
  std::vector<imaging::MCCustomPalette> customs(2);
  std::strcpy(customs[0].name, "Mine");
  std::strcpy(customs[1].name, "Other");
  for (int i = 0; i < 256; ++i) {
    customs[1].red[i] = i;
    customs[1].green[i] = 255 - i;
    customs[1].blue[i] = 7;
  }
  MCDlgPalettes d(&customs);
  d.m_nPalette = 7;
  d.show();
  ASSERT_EQ(d.m_lstPalettes->count(), 14);
  EXPECT_EQ(d.m_lstPalettes->item(12)->text(), "Mine");
  d.m_lstPalettes->setCurrentRow(13);
  // Entry 10 of the second palette is red 10, green 255 - 10 = 245, blue 7.
  EXPECT_EQ(d.m_wndStrip->Entry(10), 10u | (245u << 8) | (7u << 16));
  d.findChild<QPushButton*>("1")->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  // Row 13 is 12 built-in palettes plus position 1 in customs.
  EXPECT_EQ(d.m_nPalette, 13);
}

}  // namespace
}  // namespace tavren::processing

/*
 * Fills a palette list on the first show and mirrors the selected row into the chosen index and a
 * colour strip. List rows and palette indices are the same numbers, because the built-in names are
 * added first and the custom ones after them in order. A selection change runs through
 * OnSelChangePalette to SetPalette, which copies the colours into the strip's own table before it
 * repaints. The custom list is only borrowed, so it must outlive the dialog.
 */
#include "viewer/processing/dialogs/MCDlgPalettes.h"

#include "platform/ui/HelpService.h"
#include "viewer/imaging/MCColorMaps.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstring>

namespace tavren::processing {

MCPaletteStrip::MCPaletteStrip(bool vertical, QWidget* parent) : QWidget(parent), vertical_(vertical) {
  setObjectName(QStringLiteral("1236"));
  // The flag gives the direction of the lines, not of the widget: vertical lines make a wide
  // strip, 256 columns plus a margin of 4 on either side.
  if (vertical_)
    setMinimumSize(264, 32);
  else
    setMinimumSize(24, 256);
}

// An index that names no palette leaves the previous entries in place. With 12 built-in tables,
// index 14 reads custom palette 2.
void MCPaletteStrip::SetPalette(std::int32_t index, const std::vector<imaging::MCCustomPalette>* customs) {
  if (index >= imaging::MCColorMaps::kBuiltInCount) {
    const std::size_t k = static_cast<std::size_t>(index - imaging::MCColorMaps::kBuiltInCount);
    if (customs && k < customs->size()) {
      const imaging::MCCustomPalette& p = (*customs)[k];
      // The mask keeps a component from spilling into its neighbour's byte; red 255, green 128,
      // blue 0 pack to 0x0080FF.
      for (int i = 0; i < 256; ++i)
        entries_[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(p.red[i] & 0xFF) |
                                                (static_cast<std::uint32_t>(p.green[i] & 0xFF) << 8) |
                                                (static_cast<std::uint32_t>(p.blue[i] & 0xFF) << 16);
    }
  } else if (const std::uint8_t* table = imaging::MCColorMaps::BuiltIn(index)) {
    // Built-in tables hold four bytes per entry, and the fourth is not read.
    for (int i = 0; i < 256; ++i)
      entries_[static_cast<std::size_t>(i)] = table[i * 4] | (table[i * 4 + 1] << 8) | (table[i * 4 + 2] << 16);
  }
  update();
}

void MCPaletteStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  for (int i = 0; i < 256; ++i) {
    const std::uint32_t c = entries_[static_cast<std::size_t>(i)];
    p.setPen(QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
    if (vertical_) {
      const int x = (width() - 256) / 2 + i;
      p.drawLine(x, 0, x, height() - 1);
    } else {
      const int y = height() - 1 - i;
      // A strip lower than 256 pixels loses its highest entries; later rows would lie still
      // further above the edge, so the loop can end.
      if (y < 0) break;
      p.drawLine(0, y, width() - 1, y);
    }
  }
}

QString PaletteName(std::int32_t index, const std::vector<imaging::MCCustomPalette>* customs) {
  if (index >= 0 && index < imaging::MCColorMaps::kBuiltInCount)
    return QString::fromLatin1(imaging::MCColorMaps::BuiltInName(index));
  // A negative index wraps to a huge value here, so the next line tests the index itself before k
  // is used.
  const std::size_t k = static_cast<std::size_t>(index - imaging::MCColorMaps::kBuiltInCount);
  if (index < 0 || !customs || k >= customs->size()) return {};
  const char* name = (*customs)[k].name;
  // The length is bounded by the array, so a name that fills it without a terminator is still read
  // correctly.
  return QString::fromLatin1(name, static_cast<int>(strnlen(name, sizeof((*customs)[k].name))));
}

MCDlgPalettes::MCDlgPalettes(const std::vector<imaging::MCCustomPalette>* customs, QWidget* parent)
    : QDialog(parent), customs_(customs) {
  setObjectName(QStringLiteral("MCDlgPalettes"));
  setWindowTitle(QStringLiteral("Palettes"));
  auto* top = new QVBoxLayout(this);
  m_lstPalettes = new QListWidget(this);
  m_lstPalettes->setObjectName(QStringLiteral("1235"));
  top->addWidget(m_lstPalettes);
  m_wndStrip = new MCPaletteStrip(true, this);
  top->addWidget(m_wndStrip);
  auto* buttons = new QDialogButtonBox(this);
  auto* select = buttons->addButton(QStringLiteral("Select"), QDialogButtonBox::AcceptRole);
  select->setObjectName(QStringLiteral("1"));
  select->setDefault(true);
  buttons->addButton(QDialogButtonBox::Cancel);
  auto* help = buttons->addButton(QStringLiteral("Help..."), QDialogButtonBox::HelpRole);
  help->setObjectName(QStringLiteral("1367"));
  top->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &MCDlgPalettes::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &MCDlgPalettes::reject);
  connect(help, &QPushButton::clicked, this, &MCDlgPalettes::OnHelp);
  connect(m_lstPalettes, &QListWidget::currentRowChanged, this, &MCDlgPalettes::OnSelChangePalette);
}

void MCDlgPalettes::showEvent(QShowEvent* event) {
  if (!initialised_) {
    initialised_ = true;
    // Filling the list must not report row changes; the call after this block updates the strip
    // once instead.
    const QSignalBlocker block(m_lstPalettes);
    for (std::int32_t i = 0; i < imaging::MCColorMaps::kBuiltInCount; ++i) m_lstPalettes->addItem(PaletteName(i, nullptr));
    if (customs_)
      for (std::size_t k = 0; k < customs_->size(); ++k)
        m_lstPalettes->addItem(PaletteName(imaging::MCColorMaps::kBuiltInCount + static_cast<std::int32_t>(k), customs_));
    if (m_nPalette == -1) m_nPalette = imaging::MCColorMaps::kGrayscale;
    m_lstPalettes->setCurrentRow(m_nPalette);
  }
  OnSelChangePalette();
  QDialog::showEvent(event);
}

void MCDlgPalettes::OnSelChangePalette() {
  const int row = m_lstPalettes->currentRow();
  if (row < 0) return;
  // The index follows the selection even if the dialog is then cancelled, so it counts only after
  // acceptance.
  m_nPalette = row;
  m_wndStrip->SetPalette(m_nPalette, customs_);
}

void MCDlgPalettes::OnHelp() { ui::help().show(std::to_string(0x20000 + 235), this); }

void MCDlgPalettes::accept() {
  if (m_lstPalettes->currentRow() >= 0) m_nPalette = m_lstPalettes->currentRow();
  QDialog::accept();
}

}  // namespace tavren::processing

/*
 * Shows and edits the active document's two colours and the radius and statistic for sampling
 * pixel values. The document is asked for through a callback on each use, and colour choices are
 * written straight into its members before the swatches are redrawn. Radius and statistic live
 * both here and in the application state: the controls write them there, and Refresh takes them
 * back when the state differs. showing_ is raised while code moves the statistic list, so that its
 * change handler does not treat this as a choice by the user.
 */
#include "viewer/processing/dialogs/MCDlgColors.h"

#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/MCAppState.h"
#include "viewer/imaging/MCBitmap.h"
#include "viewer/ui/annotations/MCColorDialog.h"
#include "viewer/ui/controls/SpinButton.h"
#include "viewer/ui/dialogs/MCDlgSelectColor.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

namespace tavren::processing {

namespace {

constexpr std::int32_t kLargestRadius = 5;

// A swatch button filled with one colour.
class SwatchButton : public QPushButton {
 public:
  using QPushButton::QPushButton;
  QColor fill = Qt::white;

 protected:
  // The button paints itself first and the fill goes on top, inset by 4 pixels on each side so
  // that the border stays visible: a 40 by 40 button gets a 32 by 32 swatch.
  void paintEvent(QPaintEvent* event) override {
    QPushButton::paintEvent(event);
    QPainter p(this);
    p.fillRect(rect().adjusted(4, 4, -4, -4), fill);
  }
};

// Red is in the low byte, green in the second and blue in the third, so 0xFF8000 gives red 0,
// green 128, blue 255. Higher bits are ignored.
QColor ColourOfRef(std::uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

}  // namespace

MCDlgColors::MCDlgColors(std::function<viewer::CZeltoDICOMDoc*()> activeDocument, QWidget* mainWindow,
                         QWidget* parent)
    : QWidget(parent), activeDocument_(std::move(activeDocument)), mainWindow_(mainWindow) {
  setObjectName(QStringLiteral("MCDlgColors"));
  auto* grid = new QGridLayout(this);
  auto* fg = new SwatchButton(this);
  auto* bg = new SwatchButton(this);
  bg->fill = Qt::black;
  m_btnForeground = fg;
  m_btnBackground = bg;
  m_btnForeground->setObjectName(QStringLiteral("1119"));
  m_btnBackground->setObjectName(QStringLiteral("1120"));
  m_btnForeground->setFixedSize(40, 40);
  m_btnBackground->setFixedSize(40, 40);
  m_btnForeground->setToolTip(QStringLiteral("Foreground"));
  m_btnBackground->setToolTip(QStringLiteral("Background"));
  m_btnSwap = new QPushButton(QStringLiteral("\u21c4"), this);
  m_btnSwap->setObjectName(QStringLiteral("1424"));
  m_btnSwap->setFixedSize(24, 24);
  grid->addWidget(m_btnForeground, 0, 0);
  grid->addWidget(m_btnSwap, 0, 1);
  grid->addWidget(m_btnBackground, 0, 2);
  m_lblRadius = new QLabel(QStringLiteral("Radius"), this);
  m_lblRadius->setObjectName(QStringLiteral("1172"));
  m_editRadius = new QLineEdit(QStringLiteral("0"), this);
  m_editRadius->setObjectName(QStringLiteral("1088"));
  m_editRadius->setReadOnly(true);
  m_editRadius->setMaximumWidth(40);
  m_spinRadius = new ui::SpinButton(this);
  m_spinRadius->setObjectName(QStringLiteral("1089"));
  grid->addWidget(m_lblRadius, 1, 0);
  grid->addWidget(m_editRadius, 1, 1);
  grid->addWidget(m_spinRadius, 1, 2);
  m_lblStatistic = new QLabel(QStringLiteral("Value"), this);
  m_lblStatistic->setObjectName(QStringLiteral("1174"));
  m_cmbStatistic = new QComboBox(this);
  m_cmbStatistic->setObjectName(QStringLiteral("1130"));
  m_cmbStatistic->addItems({QStringLiteral("Actual"), QStringLiteral("Min"), QStringLiteral("Mean"),
                            QStringLiteral("Median"), QStringLiteral("Max")});
  grid->addWidget(m_lblStatistic, 2, 0);
  grid->addWidget(m_cmbStatistic, 2, 1, 1, 2);
  grid->setRowStretch(3, 1);

  connect(m_btnForeground, &QPushButton::clicked, this, &MCDlgColors::OnForeground);
  connect(m_btnBackground, &QPushButton::clicked, this, &MCDlgColors::OnBackground);
  connect(m_btnSwap, &QPushButton::clicked, this, &MCDlgColors::OnSwap);
  connect(m_spinRadius, &ui::SpinButton::stepped, this, &MCDlgColors::OnDeltaPosRadius);
  // Connected only after the list was filled, because adding the first items changes the current
  // index and would otherwise run the handler during construction.
  connect(m_cmbStatistic, qOverload<int>(&QComboBox::currentIndexChanged), this, &MCDlgColors::OnSelChangeStatistic);
  // A script types the radius into the box the arrows otherwise write.
  connect(m_editRadius, &QLineEdit::textEdited, this, [this] {
    if (const auto typed = ui::ReadInteger(m_editRadius)) SetRadius(*typed);
  });
  m_cmbStatistic->setEnabled(m_nRadius != 0);
  // This already calls activeDocument_, so a callback passed in must be ready to run during
  // construction.
  Refresh();
}

// For an 8-bit grey frame 300 keeps its low byte 44 and becomes 0x2C2C2C. Converting that result
// again gives the same value, so a colour can pass through here repeatedly without drifting.
std::int32_t MCDlgColors::GrayLevelToColorRef(viewer::CZeltoDICOMDoc* doc, std::int32_t value) {
  const imaging::MCBitmap* b = doc ? doc->GetCurrentBitmap() : nullptr;
  if (!b) return 0;
  if (b->GetBlock() && b->GetHeader().bitsPerPixel == 8 && b->IsGray()) {
    const std::int32_t v = value & 0xFF;
    return v | (v << 8) | (v << 16);
  }
  return value;
}

// Clamps first, so a step down from 0 stays 0 and a typed 9 becomes 5. Radius 0 also forces the
// statistic back to entry 0 and disables its list. Both values must reach the application state
// before Refresh runs, or Refresh would see a difference and restore the old ones.
void MCDlgColors::SetRadius(std::int32_t radius) {
  m_nRadius = std::clamp(radius, 0, kLargestRadius);
  // setText does not emit textEdited, so writing the box does not call this method again.
  m_editRadius->setText(QString::number(m_nRadius));
  if (m_nRadius == 0) {
    m_nStatistic = 0;
    showing_ = true;
    m_cmbStatistic->setCurrentIndex(0);
    showing_ = false;
  }
  m_cmbStatistic->setEnabled(m_nRadius != 0);
  viewer::AppState().probeSampleSize = m_nRadius;
  viewer::AppState().probeSampleKind = m_nStatistic;
  Refresh();
}

void MCDlgColors::OnDeltaPosRadius(int delta) { SetRadius(m_nRadius + delta); }

void MCDlgColors::OnSelChangeStatistic() {
  if (showing_) return;
  // The combo box reports -1 when nothing is selected; that counts as entry 0.
  m_nStatistic = std::max(0, m_cmbStatistic->currentIndex());
  viewer::AppState().probeSampleKind = m_nStatistic;
  Refresh();
  if (mainWindow_) mainWindow_->setFocus();
}

void MCDlgColors::Refresh() {
  const viewer::MCAppState& state = viewer::AppState();
  // A difference means the state was changed elsewhere, so the pane adopts it, clamped to the
  // radius limits and the five list entries. The guard flag keeps the list from writing the value
  // back and moving the focus.
  if (state.probeSampleSize != m_nRadius || state.probeSampleKind != m_nStatistic) {
    m_nRadius = std::clamp(state.probeSampleSize, 0, kLargestRadius);
    m_nStatistic = std::clamp(state.probeSampleKind, 0, 4);
    showing_ = true;
    m_editRadius->setText(QString::number(m_nRadius));
    m_cmbStatistic->setCurrentIndex(m_nStatistic);
    showing_ = false;
  }
  viewer::CZeltoDICOMDoc* doc = activeDocument_ ? activeDocument_() : nullptr;
  const bool active = doc && doc->GetCurrentBitmap();
  for (QWidget* w : std::initializer_list<QWidget*>{m_lblRadius, m_editRadius, m_spinRadius, m_lblStatistic})
    w->setEnabled(active);
  // The statistic needs both a current bitmap and a radius above 0, while the swatches below need
  // only a document.
  m_cmbStatistic->setEnabled(active && m_nRadius != 0);
  m_btnForeground->setEnabled(doc != nullptr);
  m_btnBackground->setEnabled(doc != nullptr);
  RedrawSwatches();
}

void MCDlgColors::RedrawSwatches() {
  viewer::CZeltoDICOMDoc* doc = activeDocument_ ? activeDocument_() : nullptr;
  const bool active = doc && doc->GetCurrentBitmap();
  // These casts hold because the constructor creates both buttons as SwatchButton; a different
  // button type there would break them.
  auto* fg = static_cast<SwatchButton*>(m_btnForeground);
  auto* bg = static_cast<SwatchButton*>(m_btnBackground);
  fg->fill = active ? ColourOfRef(doc->ValueToDisplayColor(doc->GetForegroundColor())) : QColor(Qt::white);
  bg->fill = active ? ColourOfRef(doc->ValueToDisplayColor(doc->GetBackgroundColor())) : QColor(Qt::black);
  fg->update();
  bg->update();
}

void MCDlgColors::OnForeground() { ChooseColour(true); }
void MCDlgColors::OnBackground() { ChooseColour(false); }

// Picks the dialog from the current frame: a value dialog for 8-bit grey and 16-bit frames, the
// colour dialog for everything else.
void MCDlgColors::ChooseColour(bool foreground) {
  viewer::CZeltoDICOMDoc* doc = activeDocument_ ? activeDocument_() : nullptr;
  if (!doc) return;
  // A reference into the document, so accepting a dialog writes the colour there directly and
  // cancelling leaves it untouched.
  std::int32_t& colour = foreground ? doc->m_nForegroundColor : doc->m_nBackgroundColor;
  const std::int32_t current = foreground ? doc->GetForegroundColor() : doc->GetBackgroundColor();
  const imaging::MCBitmap* b = doc->GetCurrentBitmap();
  // Stays 0 without a bitmap or pixel block, which leads to the colour dialog. A value of 8 or 16
  // therefore also proves that b is not null in the branches below.
  const int bits = b && b->GetBlock() ? b->GetHeader().bitsPerPixel : 0;
  auto askValue = [&](std::int32_t value, std::int32_t lowest, std::int32_t highest) {
    ui::MCDlgSelectColor dlg([doc](std::int32_t v) { return doc->ValueToDisplayColor(v); }, mainWindow_);
    dlg.m_nValue = value;
    dlg.m_nMin = lowest;
    dlg.m_nMax = highest;
    if (dlg.exec() == QDialog::Accepted) colour = dlg.m_nValue;
  };
  if (bits == 8 && b->IsGray()) {
    std::int32_t lowest = doc->GetMinPixelValue(), highest = doc->GetMaxPixelValue(), value = current;
    // When the frame's values fit into a byte, the whole range 0 to 255 is offered instead of just
    // the values present. The colour may be held as an expanded grey, as OnSwap stores it, so
    // 0x808080 is cut back to 128. A range reaching outside a byte is used as it is.
    if (lowest >= 0 && highest <= 255) {
      lowest = 0;
      highest = 255;
      value = current & 0xFF;
    }
    askValue(value, lowest, highest);
  } else if (bits == 16) {
    // Palette frames choose a table index: 256 entries give 0 to 255, and an empty table gives 0
    // to 0 instead of an upper limit of -1.
    if (b->IsPaletteColor())
      askValue(current, 0, std::max(0, b->GetHeader().tableCount - 1));
    else
      askValue(current, doc->GetMinPixelValue(), doc->GetMaxPixelValue());
  } else {
    viewer::MCColorDialog dlg(static_cast<std::uint32_t>(GrayLevelToColorRef(doc, current)), mainWindow_);
    if (dlg.DoModal()) colour = static_cast<std::int32_t>(dlg.GetColor());
  }
  RedrawSwatches();
}

void MCDlgColors::OnSwap() {
  viewer::CZeltoDICOMDoc* doc = activeDocument_ ? activeDocument_() : nullptr;
  if (!doc) return;
  // Both colours are read before either is written; otherwise the second assignment would pick up
  // the colour just stored.
  const std::int32_t oldForeground = doc->GetForegroundColor(), oldBackground = doc->GetBackgroundColor();
  doc->m_nForegroundColor = GrayLevelToColorRef(doc, oldBackground);
  doc->m_nBackgroundColor = GrayLevelToColorRef(doc, oldForeground);
  RedrawSwatches();
  setFocus();
}

}  // namespace tavren::processing

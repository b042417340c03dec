/*
 * Lists the palettes beside a colour strip and hands the chosen one to the applier for the bound
 * document. List changes and the Grayscale button end in OnSelChangePalette, which updates the
 * strip and calls the applier, while SelectPalette shows an index without applying it. m_nPalette
 * holds the choice, and filling_ is raised around list changes made in code so that they are not
 * taken for the user's. The router, custom palettes, main window and document are held as plain
 * pointers, so they must stay alive while the pane uses them.
 */
#include "viewer/processing/dialogs/MCDlgColorScheme.h"

#include "platform/ui/CommandRouter.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/imaging/MCBitmap.h"
#include "viewer/imaging/MCColorMaps.h"
#include "viewer/processing/dialogs/MCDlgPalettes.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QListWidget>
#include <QPushButton>

namespace tavren::processing {

namespace {
constexpr int kApplyPalettesToAllFrames = 33658;
}

MCDlgColorScheme::MCDlgColorScheme(ui::CommandRouter* router, const std::vector<imaging::MCCustomPalette>* customs,
                                   QWidget* mainWindow, QWidget* parent)
    : QWidget(parent), router_(router), customs_(customs), mainWindow_(mainWindow) {
  setObjectName(QStringLiteral("MCDlgColorScheme"));
  auto* grid = new QGridLayout(this);
  m_lstPalettes = new QListWidget(this);
  m_lstPalettes->setObjectName(QStringLiteral("1235"));
  m_btnGrayscale = new QPushButton(QStringLiteral("Grayscale"), this);
  m_btnGrayscale->setObjectName(QStringLiteral("1512"));
  m_chkApplyToAll = new QCheckBox(QStringLiteral("Apply to all frames"), this);
  m_chkApplyToAll->setObjectName(QStringLiteral("1703"));
  m_wndStrip = new MCPaletteStrip(false, this);
  grid->addWidget(m_lstPalettes, 0, 0);
  grid->addWidget(m_btnGrayscale, 1, 0);
  grid->addWidget(m_chkApplyToAll, 2, 0);
  grid->addWidget(m_wndStrip, 0, 1, 3, 1);
  connect(m_lstPalettes, &QListWidget::currentRowChanged, this, [this] {
    if (!filling_) OnSelChangePalette();
  });
  connect(m_btnGrayscale, &QPushButton::clicked, this, &MCDlgColorScheme::OnGrayscale);
  // Qt emits clicked for a user's click but not for setChecked, so SetApplyToAll can show the
  // setting without sending the command.
  connect(m_chkApplyToAll, &QCheckBox::clicked, this, &MCDlgColorScheme::OnApplyToAll);
  SetApplyToAll(viewer::CurrentOptions().applyPalettesToAll != 0);
  FillPaletteList();
}

// False without a document, a current bitmap or its pixel block, and for colour frames; the list
// is disabled in those cases.
bool MCDlgColorScheme::ListUsable() const {
  const imaging::MCBitmap* b = document_ ? document_->GetCurrentBitmap() : nullptr;
  return b && b->GetBlock() && !imaging::MCBitmap::IsColor(b->GetBlock());
}

void MCDlgColorScheme::SetApplyToAll(bool on) { m_chkApplyToAll->setChecked(on); }

// A row number is the palette index, so custom palette k must sit at kBuiltInCount + k. The flag
// keeps the row signals of clearing and refilling from overwriting m_nPalette; the closing call
// then updates the pane once, and applies the palette if a document and an applier are set.
void MCDlgColorScheme::FillPaletteList() {
  filling_ = true;
  m_lstPalettes->clear();
  for (std::int32_t i = 0; i < imaging::MCColorMaps::kBuiltInCount; ++i) m_lstPalettes->addItem(PaletteName(i, nullptr));
  if (customs_)
    for (std::size_t k = 0; k < customs_->size(); ++k)
      m_lstPalettes->addItem(PaletteName(imaging::MCColorMaps::kBuiltInCount + static_cast<std::int32_t>(k), customs_));
  m_lstPalettes->setCurrentRow(m_nPalette);
  filling_ = false;
  OnSelChangePalette();
}

void MCDlgColorScheme::OnSelChangePalette() {
  // Without a current row (-1) the previous index stays in force.
  if (m_lstPalettes->currentRow() >= 0) m_nPalette = m_lstPalettes->currentRow();
  m_wndStrip->SetPalette(m_nPalette, customs_);
  m_btnGrayscale->setEnabled(m_nPalette != imaging::MCColorMaps::kGrayscale);
  if (document_ && applier_) applier_(document_, m_nPalette);
  if (mainWindow_) mainWindow_->setFocus();
}

void MCDlgColorScheme::SelectPalette(std::int32_t index) {
  // The list's enabled state is renewed before the early return, because the current frame can
  // change while the index stays the same.
  const bool usable = ListUsable();
  m_lstPalettes->setEnabled(usable);
  if (index == m_nPalette) return;
  m_nPalette = index;
  filling_ = true;
  m_lstPalettes->setCurrentRow(index);
  filling_ = false;
  m_btnGrayscale->setEnabled(usable && index != imaging::MCColorMaps::kGrayscale);
  m_wndStrip->SetPalette(index, customs_);
  if (mainWindow_) mainWindow_->setFocus();
}

void MCDlgColorScheme::OnGrayscale() {
  m_nPalette = imaging::MCColorMaps::kGrayscale;
  filling_ = true;
  m_lstPalettes->setCurrentRow(m_nPalette);
  filling_ = false;
  OnSelChangePalette();
}

void MCDlgColorScheme::SetDocument(viewer::CZeltoDICOMDoc* doc) {
  document_ = doc;
  m_lstPalettes->setEnabled(ListUsable());
  const imaging::MCBitmap* b = doc ? doc->GetCurrentBitmap() : nullptr;
  if (b && b->GetBlock() && !imaging::MCBitmap::IsColor(b->GetBlock())) {
    // A negative colour map has no row in the list, so it is shown as Grayscale.
    m_nPalette = b->GetColorMap() < 0 ? imaging::MCColorMaps::kGrayscale : b->GetColorMap();
    filling_ = true;
    m_lstPalettes->setCurrentRow(m_nPalette);
    filling_ = false;
    OnSelChangePalette();
  } else {
    OnGrayscale();
  }
}

void MCDlgColorScheme::OnApplyToAll() {
  if (router_) router_->execute(kApplyPalettesToAllFrames);
  if (mainWindow_) mainWindow_->setFocus();
}

}  // namespace tavren::processing

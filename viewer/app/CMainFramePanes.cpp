// The main frame's level-window, navigation, colour, palette and tiles layout panes, the custom palettes, the
// window presets dialog and the preset commands, and the information bars of the document windows.
#include "viewer/app/CMainFrame.h"

#include "viewer/app/CChildFrame.h"
#include "viewer/app/CZeltoDICOMView.h"
#include "viewer/app/CustomPalettes.h"
#include "viewer/app/MCAppState.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/processing/WindowPresets.h"
#include "viewer/processing/dialogs/MCDlgCustomWindows.h"
#include "viewer/processing/dialogs/MCDlgLevelWindow.h"
#include "viewer/processing/dialogs/MCDlgColors.h"
#include "viewer/processing/dialogs/MCDlgColorScheme.h"
#include "viewer/ui/dialogs/MCDlgROIInfo.h"
#include "viewer/ui/dialogs/MCDlgTilesLayout.h"
#include "viewer/ui/dialogs/MCDlgToolProperties.h"
#include "viewer/ui/panes/MCBtnNavigator.h"
#include "viewer/ui/panes/MCDlgNavigation.h"
#include "viewer/ui/panes/MCInfoBar.h"

#include <QCheckBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>

namespace tavren::viewer {

namespace {

// The tall form panes share the right-hand column: on a short screen they scroll inside their dock
// instead of holding the frame taller than the screen or drawing over the pane below.
QWidget* ScrollingPane(QWidget* form, QWidget* parent) {
  auto* area = new QScrollArea(parent);
  area->setObjectName(form->objectName() + QStringLiteral("Scroll"));
  area->setFrameShape(QFrame::NoFrame);
  // The form fills the area while there is room and scrolls once the height falls below its
  // minimum.
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setWidget(form);
  // With the horizontal bar off, a pane narrower than the form would cut off its right side, so
  // the vertical bar's width is added: a form of 200 pixels and a bar of 15 give 215.
  area->setMinimumWidth(form->minimumSizeHint().width() + area->verticalScrollBar()->sizeHint().width());
  area->setFocusProxy(form);
  return area;
}

}  // namespace

// The factories run later, when a pane's window is made, and all but the one for the tiles layout
// record their form in a frame member. The methods below test that member before using it, since
// the pane may not exist yet.
void CMainFrame::BuildPaneCommands() {
  // A factory registered before the frame (a test's) stays.
  if (!HasPaneFactory(ID_PANE_LEVEL_WINDOW))
    RegisterPaneFactory(ID_PANE_LEVEL_WINDOW, [](CMainFrame* frame) -> QWidget* {
    auto* pane = new processing::MCDlgLevelWindow(frame->router_);
    frame->levelPane_ = pane;
    // BindPanes passes over a pane that is not made yet, so a new one has to take the active
    // document here or it would stay unbound until the next BindPanes.
    pane->SetDocument(frame->ActiveDocument());
    return pane;
  });
  if (!HasPaneFactory(ID_PANE_NAVIGATION))
    RegisterPaneFactory(ID_PANE_NAVIGATION, [](CMainFrame* frame) -> QWidget* {
    auto* pane = new ui::MCDlgNavigation;
    frame->navigationPane_ = pane;
    pane->SetZoomDisplay([frame](double zoom) { frame->ShowZoom(zoom); });
    pane->SetDocument(frame->ActiveDocument());
    return pane;
  });
  if (!HasPaneFactory(ID_PANE_COLORS))
    RegisterPaneFactory(ID_PANE_COLORS, [](CMainFrame* frame) -> QWidget* {
      // This pane is given a function instead of a document, so it can ask for the active one when
      // it needs it. That is why OnDocumentClosing has no binding to undo for it.
      auto* pane = new processing::MCDlgColors([frame] { return frame->ActiveDocument(); }, frame);
      frame->colorsPane_ = pane;
      return pane;
    });
  if (!HasPaneFactory(ID_PANE_COLOR_SCHEME))
    RegisterPaneFactory(ID_PANE_COLOR_SCHEME, [](CMainFrame* frame) -> QWidget* {
      // The pane gets the address of the palette list itself. LoadCustomPalettes and
      // AddCustomPalette change that same vector in place, so the address stays good, and they
      // call FillPaletteList afterwards to bring the shown list up to date.
      auto* pane = new processing::MCDlgColorScheme(frame->router_, &AppState().customPalettes, frame);
      pane->SetApplier([](CZeltoDICOMDoc* doc, std::int32_t number) { doc->ApplyPalette(number); });
      frame->colorSchemePane_ = pane;
      pane->SetDocument(frame->ActiveDocument());
      return pane;
    });
  if (!HasPaneFactory(ID_PANE_TILES_LAYOUT))
    RegisterPaneFactory(ID_PANE_TILES_LAYOUT, [](CMainFrame* frame) -> QWidget* {
      ui::MCDlgTilesLayout::Frame calls;
      calls.setTilesLayout = [frame](std::int32_t rows, std::int32_t columns, std::int32_t size) {
        frame->SetTilesLayout(rows, columns, size);
      };
      calls.switchToTilesLayout = [frame] { frame->SwitchToTilesLayout(); };
      calls.focusMainWindow = [frame] { frame->setFocus(); };
      return ScrollingPane(new ui::MCDlgTilesLayout(std::move(calls)), frame);
    });
  if (!HasPaneFactory(ID_PANE_TOOL_PROPERTIES))
    RegisterPaneFactory(ID_PANE_TOOL_PROPERTIES, [](CMainFrame* frame) -> QWidget* {
      auto* pane = new ui::MCDlgToolProperties;
      // The member holds the form, not the scroll area handed to the dock, so SetDocument and the
      // refresh calls reach the form directly.
      frame->toolPropertiesPane_ = pane;
      pane->SetDocument(frame->ActiveDocument());
      return ScrollingPane(pane, frame);
    });
  // The dialogs that change a document from outside its view repaint it through the frame.
  ui::SetRedrawActiveView([this] {
    if (!isVisible()) return;
    if (CZeltoDICOMView* v = ActiveView()) v->Repaint();
  });
  ui::SetRefreshToolState([this] { RefreshToolState(); });
  commands_.onCommand(ID_WINDOW_PRESETS, [this] { OnWindowPresets(); });
  // One handler serves the whole id range and works out the preset from the id it is passed.
  commands_.onCommandRange(processing::kFirstPresetCommand, processing::kLastPresetCommand,
                           [this](int id) { OnApplyWindowPreset(id); });
  // The answer is the same for every id in the range; whether a preset exists for the id is
  // checked only when the command runs.
  commands_.onUpdateRange(processing::kFirstPresetCommand, processing::kLastPresetCommand,
                          [this](ui::CommandUI& ui) { ui.Enable(OnUpdateApplyWindowPreset()); });
}

processing::MCDlgLevelWindow* CMainFrame::LevelWindowPane() const { return levelPane_; }
ui::MCDlgNavigation* CMainFrame::NavigationPane() const { return navigationPane_; }
processing::MCDlgColors* CMainFrame::ColorsPane() const { return colorsPane_; }
processing::MCDlgColorScheme* CMainFrame::ColorSchemePane() const { return colorSchemePane_; }
ui::MCDlgToolProperties* CMainFrame::ToolPropertiesPane() const { return toolPropertiesPane_; }

void CMainFrame::RefreshSelectionPropertyPanes() {
  if (toolPropertiesPane_) toolPropertiesPane_->RefreshSelectionPropertyPanes();
}

// Without an active view only the frame's controls are refreshed.
void CMainFrame::RefreshToolState() {
  if (CZeltoDICOMView* v = ActiveView()) {
    v->UpdateSelectionAnimation();
    v->Repaint();
  }
  RefreshFrameControls();
}

// The folder name is appended to dataFolder as it stands, so dataFolder must end with a separator.
// With no data folder the list keeps what it held. The Custom Palettes submenu is not refilled
// here.
void CMainFrame::LoadCustomPalettes() {
  // Without a data folder there is no palettes folder to read (or to make beside the process).
  if (!AppState().dataFolder.empty())
    AppState().customPalettes = ReadCustomPaletteFolder(AppState().dataFolder + "Palettes");
  imaging::MCColorMaps::SetCustomPaletteStore(&AppState().customPalettes);
  if (colorSchemePane_) colorSchemePane_->FillPaletteList();
}

// The palette goes at the end because the submenu numbers its commands by position: entry n has
// the id ID_CUSTOM_PALETTE_FIRST + n, so a third palette gets + 2 and the first two keep theirs.
// RebuildMenus comes after the push so that the submenu includes it.
void CMainFrame::AddCustomPalette(const imaging::MCCustomPalette& palette) {
  AppState().customPalettes.push_back(palette);
  if (colorSchemePane_) colorSchemePane_->FillPaletteList();
  RebuildMenus();
}

void CMainFrame::ShowFramePalette(std::int32_t number) {
  if (colorSchemePane_) colorSchemePane_->SelectPalette(number);
}

void CMainFrame::RefreshColorsPane() {
  if (colorsPane_) colorsPane_->RedrawSwatches();
}

void CMainFrame::OnWindowPresets() {
  processing::MCDlgCustomWindows dialog([this] { return ActiveDocument(); }, AppState().dataFolder, this);
  dialog.exec();
}

void CMainFrame::OnApplyWindowPreset(int id) {
  const auto& presets = processing::WindowPresets();
  // The id's distance from the first preset command is the index: kFirstPresetCommand + 2 picks
  // presets[2], the third. The id range may be longer than the list, so an index past the end does
  // nothing.
  const int i = id - processing::kFirstPresetCommand;
  CZeltoDICOMDoc* doc = ActiveDocument();
  if (!doc || i < 0 || i >= static_cast<int>(presets.size())) return;
  doc->SetWindowLevel(presets[static_cast<std::size_t>(i)].centre, presets[static_cast<std::size_t>(i)].width);
}

bool CMainFrame::OnUpdateApplyWindowPreset() const {
  const CZeltoDICOMDoc* doc = ActiveDocument();
  return doc && doc->GetCurrentBitmap();
}

// The values are not checked against the document the pane shows, so the caller must pass those of
// that document.
void CMainFrame::RefreshLevelWindowPane(std::int32_t centre, std::int32_t width) {
  if (levelPane_) levelPane_->SetLevelWindow(centre, width);
  RefreshNavigator(false);
}

// With no active document the panes are given null, which unbinds them. Only the active child's
// information bar is bound here; UpdateFrameSlider reaches those of the other windows.
void CMainFrame::BindPanes() {
  CZeltoDICOMDoc* doc = ActiveDocument();
  if (levelPane_) levelPane_->SetDocument(doc);
  if (navigationPane_) navigationPane_->SetDocument(doc);
  if (colorsPane_) colorsPane_->Refresh();
  if (colorSchemePane_) colorSchemePane_->SetDocument(doc);
  if (toolPropertiesPane_) toolPropertiesPane_->SetDocument(doc);
  if (CChildFrame* child = ActiveChild()) child->GetInfoBar()->SetDocument(doc);
}

void CMainFrame::OnDocumentClosing(CZeltoDICOMDoc* doc) {
  ReleaseDocumentPanes(doc);
  // Only a pane showing the closing document is unbound, as it would otherwise go on holding a
  // pointer to it. Closing a document in the background leaves the panes on the active one.
  if (levelPane_ && levelPane_->GetDocument() == doc) levelPane_->SetDocument(nullptr);
  if (navigationPane_ && navigationPane_->GetDocument() == doc) navigationPane_->SetDocument(nullptr);
  if (colorSchemePane_ && colorSchemePane_->GetDocument() == doc) colorSchemePane_->SetDocument(nullptr);
  if (toolPropertiesPane_ && toolPropertiesPane_->GetDocument() == doc) toolPropertiesPane_->SetDocument(nullptr);
}

void CMainFrame::UpdateFrameSlider(const CZeltoDICOMDoc* doc) {
  // A document may have several windows, and each one's bar is set again. The pointer is taken
  // from the child because doc is const and SetDocument is given a mutable one.
  for (CChildFrame* c : Children())
    if (c->GetDocument() == doc) c->GetInfoBar()->SetDocument(c->GetDocument());
  // The level and navigation panes follow the active document, so a change in another one must not
  // touch them.
  if (doc && doc == ActiveDocument()) {
    if (levelPane_) levelPane_->SetDocument(ActiveDocument());
    RefreshNavigator(false);
  }
}

void CMainFrame::RefreshNavigator(bool /*erase*/) {
  // update() only queues a repaint, so several calls in a row cost one drawing.
  if (navigationPane_) navigationPane_->m_btnNavigator->update();
}

QJsonObject CMainFrame::PaneState(CChildFrame* child) const {
  QJsonObject state;
  CZeltoDICOMDoc* doc = child->GetDocument();
  // The levelPane entry is left out when the pane is not made or shows another document, so a
  // reader must allow for its absence.
  if (levelPane_ && levelPane_->GetDocument() == doc) {
    const QCheckBox* voi = levelPane_->m_chkVoiLut;
    state["levelPane"] = QJsonObject{
        {"centre", levelPane_->m_nCenter},
        {"width", levelPane_->m_nWidth},
        {"enabled", levelPane_->IsBound()},
        {"voiLut", QJsonObject{{"enabled", voi->isEnabled()}, {"checked", voi->isChecked()}, {"text", voi->text()}}}};
  }
  // What the navigator shows for this document: its slider when it shows it, else the view's zoom.
  state["navigatorZoom"] = navigationPane_ && navigationPane_->GetDocument() == doc
                               ? navigationPane_->m_nZoom
                               : ui::MCDlgNavigation::ZoomPercent(child->GetView()->GetZoom());
  // The bar belongs to the child window, so this part is filled in for a window in the background
  // too.
  const ui::MCInfoBar* bar = child->GetInfoBar();
  const QSlider* slider = bar->FrameSlider();
  state["infoBar"] = QJsonObject{{"text", bar->Text()},
                                 {"minimum", slider->minimum()},
                                 {"maximum", slider->maximum()},
                                 {"position", slider->value()},
                                 {"enabled", slider->isEnabled()}};
  return state;
}

}  // namespace tavren::viewer

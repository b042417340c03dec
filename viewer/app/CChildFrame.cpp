/*
 * An MDI child window that owns one document and shows it through a view in a folder frame, below
 * an info bar. The constructor builds the widgets and fills two command tables: one whose handlers
 * go to the document, one for what the window does itself. Ruler and grid flags are kept here and
 * copied to the folder and the view, followed by a layout or a repaint. ActivateFrame ties the
 * info bar to the document and picks the edit or tile layout; the destructor undoes the tie before
 * the document goes.
 */
#include "viewer/app/CChildFrame.h"
#include "viewer/app/ModelNavigation.h"
#include "viewer/app/DocumentDialogCommands.h"
#include "viewer/app/PixelSpacingCommand.h"

#include "viewer/app/FileCommands.h"

#include "platform/ui/HelpService.h"
#include "viewer/app/AnnotationCommands.h"
#include "viewer/app/CZeltoDICOMView.h"
#include "viewer/app/ImageCommands.h"
#include "viewer/app/MCFolderFrame.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/ui/panes/MCInfoBar.h"

#include <QApplication>
#include <QVBoxLayout>

namespace tavren::viewer {

CChildFrame::CChildFrame(std::unique_ptr<CZeltoDICOMDoc> doc, QWidget* parent)
    : QMdiSubWindow(parent), doc_(std::move(doc)) {
  // Closing deletes the window instead of hiding it, and the document goes with it through doc_.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("childFrame");
  auto* body = new QWidget(this);
  body->setObjectName("childBody");
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  m_wndInfoBar = new ui::MCInfoBar(body);
  layout->addWidget(m_wndInfoBar);
  folder_ = new MCFolderFrame(this);
  // The view gets a plain pointer; doc_ stays the owner. It also takes the folder as an argument,
  // so the folder is made first and receives the view afterwards through Create.
  view_ = new CZeltoDICOMView(doc_.get(), folder_);
  folder_->Create(view_);
  layout->addWidget(folder_, 1);
  setWidget(body);
  setWindowTitle(QString::fromStdString(doc_->GetTitle()));
  BuildDocumentCommands();
  BuildFrameCommands();
}

// doc_ is destroyed after this body but before the base class deletes the child widgets, so a view
// left to Qt would outlive its document.
CChildFrame::~CChildFrame() {
  // Sent while the document, the view and the info bar are all still whole, so a directly
  // connected listener can let go of the document.
  emit documentClosing(doc_.get());
  m_wndInfoBar->SetDocument(nullptr);
  // The view reads its document while it goes, so it goes first.
  delete view_;
  view_ = nullptr;
}

// The handlers capture the bare document pointer, so they may run only while this window holds the
// document.
void CChildFrame::BuildDocumentCommands() {
  CZeltoDICOMDoc* d = doc_.get();
  docCommands_.onCommand(ID_FIRST_FRAME, [d] { d->OnFirstFrame(); });
  docCommands_.onCommand(ID_PREVIOUS_FRAME, [d] { d->OnPreviousFrame(); });
  docCommands_.onCommand(ID_NEXT_FRAME, [d] { d->OnNextFrame(); });
  docCommands_.onCommand(ID_LAST_FRAME, [d] { d->OnLastFrame(); });
  for (int id : {ID_FIRST_FRAME, ID_PREVIOUS_FRAME})
    docCommands_.onUpdate(id, [d](ui::CommandUI& ui) { ui.Enable(d->OnUpdateFirstPreviousFrame()); });
  for (int id : {ID_NEXT_FRAME, ID_LAST_FRAME})
    docCommands_.onUpdate(id, [d](ui::CommandUI& ui) { ui.Enable(d->OnUpdateNextLastFrame()); });
  docCommands_.onCommand(ID_CINE_PLAY, [d] { d->OnCinePlay(); });
  docCommands_.onCommand(ID_CINE_REVERSE, [d] { d->OnCineReverse(); });
  docCommands_.onCommand(ID_CINE_LOOP, [d] { d->OnCineLoop(); });
  docCommands_.onCommand(ID_CINE_SWEEP, [d] { d->OnCineSweep(); });
  docCommands_.onCommand(ID_CINE_FAST_FORWARD, [d] { d->OnCineFastForward(); });
  docCommands_.onCommand(ID_CINE_REWIND, [d] { d->OnCineRewind(); });
  docCommands_.onUpdate(ID_CINE_REWIND, [d](ui::CommandUI& ui) { ui.Enable(d->OnUpdateCineRewind()); });
  for (int id : {ID_CINE_PLAY, ID_CINE_REVERSE, ID_CINE_LOOP, ID_CINE_SWEEP, ID_CINE_FAST_FORWARD}) {
    // The mode is the id's distance from ID_CINE_PLAY plus 1: play itself is 1, an id two above it
    // is 3. The numeric order of these ids must therefore match the document's mode numbers.
    docCommands_.onUpdate(id, [d, mode = id - ID_CINE_PLAY + 1](ui::CommandUI& ui) {
      bool checked = false;
      ui.Enable(d->OnUpdateCineMode(mode, checked));
      ui.SetCheck(checked);
    });
  }
  docCommands_.onCommand(ID_WINDOW_DEFAULT, [d] { d->OnApplyDefaultWindow(); });
  docCommands_.onUpdate(ID_WINDOW_DEFAULT, [d](ui::CommandUI& ui) { ui.Enable(d->OnUpdateApplyDefaultWindow()); });
  docCommands_.onCommand(ID_WINDOW_UNDO, [d] { d->OnUndoWindow(); });
  docCommands_.onUpdate(ID_WINDOW_UNDO, [d](ui::CommandUI& ui) { ui.Enable(d->CanUndoWindowLevel()); });
  docCommands_.onCommand(ID_WINDOW_REDO, [d] { d->OnRedoWindow(); });
  docCommands_.onUpdate(ID_WINDOW_REDO, [d](ui::CommandUI& ui) { ui.Enable(d->CanRedoWindowLevel()); });
  AddAnnotationDocumentCommands(docCommands_, d);
  AddImageDocumentCommands(docCommands_, d);
  AddColourDocumentCommands(docCommands_, d);
  AddRegionDocumentCommands(docCommands_, d);
  AddFileDocumentCommands(docCommands_, d, this);
  AddNavigationDocumentCommands(docCommands_, d);
  AddPixelSpacingCommand(docCommands_, d, this);
  AddDocumentDialogCommands(docCommands_, d, this);
  frameCommands_.onCommand(ID_FILE_CLOSE, [this] { close(); });
}

void CChildFrame::BuildFrameCommands() {
  frameCommands_.onCommand(ID_VIEW_HORIZONTAL_RULER, [this] { OnViewHorizontalRuler(); });
  frameCommands_.onCommand(ID_VIEW_VERTICAL_RULER, [this] { OnViewVerticalRuler(); });
  frameCommands_.onCommand(ID_VIEW_RULERS, [this] { OnViewRulers(); });
  frameCommands_.onCommand(ID_VIEW_GRID, [this] { OnViewGrid(); });
  // Makes an update handler for one given check state. The rows below call it inside their own
  // lambdas, so the flag is read at each update; handing update(m_bShowGrid) straight to onUpdate
  // would freeze the mark at its value from construction. It is captured by copy because this
  // local ends with the function.
  auto update = [this](bool check) {
    return [this, check](ui::CommandUI& ui) {
      ui.Enable(!ViewInTileDisplay());
      ui.SetCheck(check);
    };
  };
  frameCommands_.onUpdate(ID_VIEW_HORIZONTAL_RULER, [this, update](ui::CommandUI& ui) { update(m_bShowHRuler)(ui); });
  frameCommands_.onUpdate(ID_VIEW_VERTICAL_RULER, [this, update](ui::CommandUI& ui) { update(m_bShowVRuler)(ui); });
  frameCommands_.onUpdate(ID_VIEW_RULERS,
                          [this, update](ui::CommandUI& ui) { update(m_bShowHRuler && m_bShowVRuler)(ui); });
  frameCommands_.onUpdate(ID_VIEW_GRID, [this, update](ui::CommandUI& ui) { update(m_bShowGrid)(ui); });
  // Ctrl+G is the Grayscale palette's key.
  frameCommands_.onCommand(ID_GRAYSCALE_KEY, [this] { emit commandRequested(ID_PALETTE_GRAYSCALE); });
  frameCommands_.onCommand(ID_LEVEL_WINDOW_HELP, [this] { ui::help().show("98489", this); });
  for (int id : {ID_GRAYSCALE_KEY, ID_LEVEL_WINDOW_HELP})
    frameCommands_.onUpdate(id, [this](ui::CommandUI& ui) { ui.Enable(!ViewInTileDisplay()); });
}

// Display mode 1 is the tile display and 0 the edit display, as the two Show methods set them.
bool CChildFrame::ViewInTileDisplay() const { return view_ && view_->GetDisplayMode() == 1; }

// Gives -1 without a view and 0 in the edit display, else the view's own tile mode.
std::int32_t CChildFrame::GetViewTileMode() const {
  if (!view_) return -1;
  return view_->GetDisplayMode() == 1 ? view_->GetTileMode() : 0;
}

// Override cursors stack, so a return added between the set and the restore would leave the wait
// cursor on.
void CChildFrame::ActivateFrame(bool tileWindow) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  m_wndInfoBar->SetDocument(doc_.get());
  showMaximized();
  if (tileWindow) ShowTileLayout();
  else ShowEditLayout();
  QApplication::restoreOverrideCursor();
}

// Hands the folder the ruler flags kept here, which brings back the rulers that the tile layout
// had put away.
void CChildFrame::ShowEditLayout() {
  m_nLayoutMode = 0;
  if (view_) view_->SetDisplayMode(0);
  folder_->m_bTopRuler = m_bShowHRuler;
  folder_->m_bLeftRuler = m_bShowVRuler;
  folder_->RecalcLayout();
  if (view_) view_->Relayout(true);
}

void CChildFrame::ShowTileLayout() {
  m_nLayoutMode = 1;
  if (view_) {
    view_->SetDisplayMode(1);
    // The display mode has to be set before this, because GetViewTileMode answers 0 outside the
    // tile display.
    view_->SetTileMode(GetViewTileMode());
  }
  ApplyTilesLayout();
  // The folder's flags are saved before they are cleared. With the top ruler on and the left one
  // off, both are hidden for the tiles, and ShowEditLayout later restores just the top one.
  m_bShowHRuler = folder_->m_bTopRuler;
  m_bShowVRuler = folder_->m_bLeftRuler;
  folder_->m_bTopRuler = folder_->m_bLeftRuler = false;
  folder_->RecalcLayout();
  if (view_) view_->Relayout(true);
}

// Applies the stored tile choice, with layout 3, 4 rows, 4 columns and size 3 where nothing is
// stored. When no choice results, the view keeps the tiles it has.
void CChildFrame::ApplyTilesLayout() {
  if (!view_) return;
  const auto choice = TilesLayoutFor(GetProfileInt("Tiles Layout", "Layout", 3), GetProfileInt("Tiles Layout", "Rows", 4),
                                     GetProfileInt("Tiles Layout", "Columns", 4), GetProfileInt("Tiles Layout", "Size", 3));
  if (!choice) return;
  if (choice->allFrames) {
    // All frames is tile mode 2 and takes no grid, so the grid and the fit below are skipped.
    view_->SetTileMode(2);
    return;
  }
  if (view_->GetTileMode() != 1) view_->SetTileMode(1);
  view_->SetTileGrid(choice->grid.rows, choice->grid.columns, choice->grid.span);
  // Comes last, so the fit works with the new grid.
  view_->OnFitOnScreen();
}

// Either way the folder is laid out before the view, which then follows the space left to it.
void CChildFrame::RelayoutAfterRulers(bool bothOff) {
  if (bothOff) folder_->RecalcLayout();
  else folder_->LayoutChildren(0, 0, folder_->width(), folder_->height());
  if (view_) view_->Relayout(true);
}

// The window's flag and the folder's change together, since ShowTileLayout copies the folder's
// back.
void CChildFrame::OnViewHorizontalRuler() {
  m_bShowHRuler = !m_bShowHRuler;
  folder_->m_bTopRuler = m_bShowHRuler;
  RelayoutAfterRulers(false);
}

void CChildFrame::OnViewVerticalRuler() {
  m_bShowVRuler = !m_bShowVRuler;
  folder_->m_bLeftRuler = m_bShowVRuler;
  RelayoutAfterRulers(false);
}

void CChildFrame::OnViewRulers() {
  // Switches off only when both are on: with one ruler showing, the command turns on the other,
  // and the next call hides both.
  const bool on = !(m_bShowHRuler && m_bShowVRuler);
  m_bShowHRuler = m_bShowVRuler = folder_->m_bTopRuler = folder_->m_bLeftRuler = on;
  RelayoutAfterRulers(!on);
}

// The flag is kept even without a view. A repaint is enough here, where the rulers need a new
// layout.
void CChildFrame::OnViewGrid() {
  m_bShowGrid = !m_bShowGrid;
  if (view_) {
    view_->SetShowGrid(m_bShowGrid);
    view_->Repaint();
  }
}

}  // namespace tavren::viewer

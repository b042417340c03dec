// The view's commands beside zoom: the whole-selection operations, Window From Selection, the
// selection information, the measurement units and Crop; its keys and its timers.
#include "viewer/app/CZeltoDICOMView.h"

#include "viewer/app/MCAppState.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/processing/dialogs/MCDlgAmount.h"
#include "viewer/ui/dialogs/MCDlgROIInfo.h"
#include "viewer/ui/dialogs/MCDlgUSRegions.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <algorithm>
#include <climits>
#include <cmath>

namespace tavren::viewer {

namespace {
// OnTimer tells its two timers apart by these ids: the first moves the pattern on the selection
// outlines, the second the one on the zoom-window band. Both advance the same m_nAnimationPhase.
constexpr int kSelectionTimer = 31101, kBandTimer = 31100;
// The phase runs from 0 to 11. DrawSelectionOutlines repeats its pattern every 12 pixels, so the
// step from 11 back to 0 shows no jump; the two numbers have to change together.
constexpr std::int32_t kPhases = 12;
}  // namespace

// Each command gets two callbacks: one that runs the handler and one that decides, whenever the
// command's state is updated, whether it is enabled. Nothing about the state is stored here, so
// menus follow the document without being told of changes.
void CZeltoDICOMView::AddViewCommands() {
  using Handler = void (CZeltoDICOMView::*)();
  auto add = [this](int id, Handler handler, std::function<bool()> enabled) {
    commands_.onCommand(id, [this, handler] { (this->*handler)(); });
    commands_.onUpdate(id, [enabled = std::move(enabled)](ui::CommandUI& ui) { ui.Enable(enabled()); });
  };
  // The enabling tests below copy this pointer, while the handlers read m_pDocument when they run.
  // The document therefore has to be set before this method is called; with a null pointer these
  // tests answer false.
  CZeltoDICOMDoc* d = m_pDocument;
  auto hasSelection = [d] { return d && d->HasSelection(); };
  add(ID_SELECT_ALL, &CZeltoDICOMView::OnSelectAll, [this] { return HasBitmap(); });
  add(ID_DESELECT, &CZeltoDICOMView::OnDeselect, hasSelection);
  add(ID_INVERT_SELECTION, &CZeltoDICOMView::OnInvertSelection, [d] { return d && d->CanInvertSelection(); });
  add(ID_PREVIOUS_SELECTION, &CZeltoDICOMView::OnPreviousSelection, [d] { return d && d->CanUndoSelection(); });
  add(ID_NEXT_SELECTION, &CZeltoDICOMView::OnNextSelection, [d] { return d && d->CanRedoSelection(); });
  // These commands share one condition, a selection in the document. A command with a condition of
  // its own needs its own add call instead of a row here.
  const std::pair<int, Handler> shared[] = {
      {ID_FEATHER, &CZeltoDICOMView::OnFeather},
      {ID_SIMILAR, &CZeltoDICOMView::OnSimilar},
      {ID_SMART_SIMILAR, &CZeltoDICOMView::OnSmartSimilar},
      {ID_GROW, &CZeltoDICOMView::OnGrow},
      {ID_SMART_GROW, &CZeltoDICOMView::OnSmartGrow},
      {ID_EXPAND, &CZeltoDICOMView::OnExpand},
      {ID_CONTRACT, &CZeltoDICOMView::OnContract},
      {ID_TRACE_CONTOUR, &CZeltoDICOMView::OnTraceContour},
      {ID_ADD_INTERIOR, &CZeltoDICOMView::OnAddInterior},
      {ID_WINDOW_FROM_SELECTION, &CZeltoDICOMView::OnWindowFromSelection},
      {ID_WINDOW_FROM_SELECTION_X15, &CZeltoDICOMView::OnWindowFromSelectionX15},
      {ID_WINDOW_FROM_SELECTION_X2, &CZeltoDICOMView::OnWindowFromSelectionX2},
      {ID_WINDOW_FROM_SELECTION_CUSTOM, &CZeltoDICOMView::OnWindowFromSelectionCustom}};
  for (const auto& [id, handler] : shared) add(id, handler, hasSelection);
  // Surround changes nothing, but stands enabled with the others.
  add(ID_SURROUND, &CZeltoDICOMView::OnSurround, hasSelection);
  // This one asks for stored ROIs, not for a selection, so it can be enabled while nothing is
  // selected.
  add(ID_SELECTION_INFO, &CZeltoDICOMView::OnSelectionInfo, [d] { return d && d->GetRoiCount() != 0; });
  // A selection on any frame is enough, even when the current frame has none.
  add(ID_CURRENT_SELECTION_INFO, &CZeltoDICOMView::OnCurrentSelectionInfo,
      [d] { return d && d->AnyFrameHasSelection(); });

  // The order is part of the meaning: a row's index is the unit value kept in m_nUnits, 0 for
  // millimetres, 1 for centimetres, 2 for pixels and 3 for region units. The loop below and the
  // numbers passed to SetMeasurementUnits rely on it.
  const std::pair<int, Handler> units[] = {{ID_UNITS_MILLIMETERS, &CZeltoDICOMView::OnUnitsMillimeters},
                                           {ID_UNITS_CENTIMETERS, &CZeltoDICOMView::OnUnitsCentimeters},
                                           {ID_UNITS_PIXELS, &CZeltoDICOMView::OnUnitsPixels},
                                           {ID_UNITS_REGION, &CZeltoDICOMView::OnUnitsRegion}};
  for (std::int32_t value = 0; value < 4; ++value) {
    const auto& [id, handler] = units[value];
    // The init-capture copies the handler into the lambda. A structured binding can't be captured
    // by plain name before C++20, and a reference into the local table would dangle once this
    // method returns.
    commands_.onCommand(id, [this, handler = handler] { (this->*handler)(); });
    commands_.onUpdate(id, [this, value](ui::CommandUI& ui) {
      const bool ultrasound = m_pDocument && m_pDocument->IsUltrasound();
      // Pixels are offered in every case, region units only when the current ultrasound file has
      // regions, and millimetres and centimetres only when the document is not ultrasound. Without
      // a document the last test passes, so the two metric units stay enabled.
      ui.Enable(value == 2 || (value == 3 ? HasUltrasoundRegions() : !ultrasound));
      ui.SetCheck(m_nUnits == value);
    });
  }

  // Crop applies a crop rectangle shown; it stands enabled with a selection too, which it leaves.
  commands_.onCommand(ID_CROP, [this] { OnCrop(); });
  commands_.onUpdate(ID_CROP, [this, hasSelection](ui::CommandUI& ui) { ui.Enable(m_bCropShown || hasSelection()); });
}

// ---- Selection commands

void CZeltoDICOMView::OnSelectAll() {
  if (!m_pDocument) return;
  if (const MCBitmap* b = m_pDocument->GetCurrentBitmap()) {
    // The corners are inclusive, hence the - 1: a 512 by 512 image is selected from 0,0 to
    // 511,511.
    m_pDocument->SelectRectangle(0, 0, b->GetWidth() - 1, b->GetHeight() - 1);
    RefreshAfterSelection();
  }
}

void CZeltoDICOMView::OnDeselect() {
  if (!m_pDocument) return;
  m_pDocument->Deselect();
  RefreshAfterSelection();
}

void CZeltoDICOMView::OnInvertSelection() {
  if (!m_pDocument) return;
  m_pDocument->InvertSelection();
  RefreshAfterSelection();
}

// Feather, Expand, Contract, Trace Contour and Add Interior end in a plain Repaint, whereas the
// commands that select anew, invert, deselect or step through the history end in
// RefreshAfterSelection.
void CZeltoDICOMView::OnFeather() {
  if (!m_pDocument) return;
  m_pDocument->FeatherSelection();
  Repaint();
}

void CZeltoDICOMView::OnSimilar() {
  if (!m_pDocument) return;
  m_pDocument->SelectSimilar();
  RefreshAfterSelection();
}

void CZeltoDICOMView::OnSmartSimilar() {
  if (!m_pDocument) return;
  m_pDocument->SelectSmartSimilar();
  RefreshAfterSelection();
}

void CZeltoDICOMView::OnGrow() {
  if (!m_pDocument) return;
  m_pDocument->GrowSelection();
  RefreshAfterSelection();
}

void CZeltoDICOMView::OnSmartGrow() {
  if (!m_pDocument) return;
  m_pDocument->SmartGrowSelection();
  RefreshAfterSelection();
}

void CZeltoDICOMView::OnExpand() {
  if (!m_pDocument) return;
  m_pDocument->ExpandSelection();
  Repaint();
}

void CZeltoDICOMView::OnContract() {
  if (!m_pDocument) return;
  m_pDocument->ContractSelection();
  Repaint();
}

void CZeltoDICOMView::OnTraceContour() {
  if (!m_pDocument) return;
  m_pDocument->TraceContour();
  Repaint();
}

void CZeltoDICOMView::OnSurround() {
  if (m_pDocument) Repaint();
}

void CZeltoDICOMView::OnAddInterior() {
  if (!m_pDocument) return;
  m_pDocument->AddInteriorToSelection();
  Repaint();
}

// Previous and Next Selection are the document's selection undo and redo; they are enabled by
// CanUndoSelection and CanRedoSelection, not by the presence of a selection, so a deselect can be
// stepped back over.
void CZeltoDICOMView::OnPreviousSelection() {
  if (!m_pDocument) return;
  m_pDocument->UndoSelection();
  RefreshAfterSelection();
}

void CZeltoDICOMView::OnNextSelection() {
  if (!m_pDocument) return;
  m_pDocument->RedoSelection();
  RefreshAfterSelection();
}

// ---- Window From Selection

void CZeltoDICOMView::WindowFromSelection(double factor) {
  if (!m_pDocument) return;
  const std::int32_t position = m_pDocument->GetCurrentFrameIndex();
  MCImageItem* item = m_pDocument->GetCurrentFrameItem();
  if (!item) return;
  // The extremes are held in 64 bits so that hi - lo + 1 can't overflow, even with values near
  // both ends of the 32-bit range.
  const std::int64_t lo = m_pDocument->GetFrameSelectionMin(position, &item->selection);
  const std::int64_t hi = m_pDocument->GetFrameSelectionMax(position, &item->selection);
  // The division rounds the centre down: values from 100 to 199 give 100 + 99 / 2 = 149.
  const auto centre = static_cast<std::int32_t>(lo + (hi - lo) / 2);
  // Both extremes count, so 100 to 199 spans 100 values and a single value spans 1, never 0.
  const std::int64_t span = hi - lo + 1;
  // A large custom factor stops at the largest width a number can hold.
  const double scaled = std::trunc(static_cast<double>(span) * factor);
  // Factor 1 keeps the span as it is. Other factors are truncated, so a span of 101 at 1.5 gives
  // 151, and clamped before the cast, because converting a double outside the range of the integer
  // type is undefined.
  const auto width = factor == 1.0 ? static_cast<std::int32_t>(span)
                                   : static_cast<std::int32_t>(std::clamp(scaled, double{INT_MIN}, double{INT_MAX}));
  // The document takes the new window first; the frame, if there is one, is then given the same
  // two numbers to show.
  m_pDocument->SetWindowLevel(centre, width);
  if (CZeltoDICOMDoc::FrameLink* frame = CZeltoDICOMDoc::GetFrameLink()) frame->ShowWindowLevel(centre, width);
}

void CZeltoDICOMView::OnWindowFromSelectionCustom() {
  if (!m_pDocument) return;
  processing::MCDlgFactor dialog(this);
  // A cancelled dialog changes nothing. The finite test must stay ahead of the arithmetic:
  // std::clamp would hand a NaN through unchanged, and it has no valid conversion to an integer.
  if (dialog.exec() == QDialog::Accepted && std::isfinite(dialog.m_dFactor)) WindowFromSelection(dialog.m_dFactor);
}

// ---- Selection information

void CZeltoDICOMView::LeavePickingTool() {
  const std::int32_t tool = AppState().currentTool;
  // Only the magic wand and the eyedropper are left; with any other tool the information dialogs
  // open without a change of tool.
  if (tool != kToolSelMagicWand && tool != kToolSelEyeDropper) return;
  emit commandRequested(ID_TOOL_PAN);
  // Events already queued, such as repaints, are handled here, before the caller opens its modal
  // dialog.
  QCoreApplication::processEvents();
}

// The statistics dialogs; an ultrasound document's show its regions' deltas beside them.
void CZeltoDICOMView::OnSelectionInfo() {
  if (!m_pDocument) return;
  LeavePickingTool();
  if (m_pDocument->IsUltrasound()) {
    ui::MCDlgUSROIInfo dialog(m_pDocument, this);
    dialog.exec();
  } else {
    ui::MCDlgROIInfo dialog(m_pDocument, this);
    dialog.exec();
  }
}

void CZeltoDICOMView::OnCurrentSelectionInfo() {
  if (!m_pDocument) return;
  LeavePickingTool();
  if (m_pDocument->IsUltrasound()) {
    ui::MCDlgUSSelectionInfo dialog(m_pDocument, this);
    dialog.exec();
  } else {
    ui::MCDlgSelectionInfo dialog(m_pDocument, this);
    dialog.exec();
  }
}

// ---- Units

bool CZeltoDICOMView::HasUltrasoundRegions() {
  if (!m_pDocument || !m_pDocument->IsUltrasound()) return false;
  const MCDicomFile* file = m_pDocument->GetCurrentFile();
  return file && !file->usRegions.empty();
}

void CZeltoDICOMView::OnUnitsMillimeters() {
  // The rule that greys the menu item is repeated here, so the command has no effect on an
  // ultrasound document even if it arrives by a path that skips the update callback.
  if (!m_pDocument || !m_pDocument->IsUltrasound()) SetMeasurementUnits(0);
}

void CZeltoDICOMView::OnUnitsCentimeters() {
  if (!m_pDocument || !m_pDocument->IsUltrasound()) SetMeasurementUnits(1);
}

void CZeltoDICOMView::OnUnitsPixels() { SetMeasurementUnits(2); }

void CZeltoDICOMView::OnUnitsRegion() {
  if (HasUltrasoundRegions()) SetMeasurementUnits(3);
}

// ---- Keys

void CZeltoDICOMView::keyPressEvent(QKeyEvent* e) {
  if (!m_pDocument) return;
  OnKeyDown(e->key());
  // The base class leaves the key unaccepted, so it also travels on to the parent widget after the
  // view has acted on it.
  QWidget::keyPressEvent(e);
}

void CZeltoDICOMView::keyReleaseEvent(QKeyEvent* e) {
  // A held key repeats its press, never its release.
  if (e->isAutoRepeat()) return;
  // No document is needed here: a space bar released after the document has gone still clears
  // m_bSpaceDown.
  OnKeyUp(e->key());
  QWidget::keyReleaseEvent(e);
}

void CZeltoDICOMView::OnKeyDown(int key) {
  if (!m_pDocument) return;
  switch (key) {
    case Qt::Key_Control: SetToolCursor(); break;
    case Qt::Key_Space:
      // The readout stays away from cine and from a drag in progress.
      if (AppState().currentTool == kToolCine || m_bLeftDown || m_bMiddleDown || m_bRightDown) break;
      // The flag lets ProbeReadout show its text with any tool; OnKeyUp clears it.
      SetSpaceDown(true);
      break;
    // The three tests are independent, so one Escape can drop an unfinished polygon, a crop
    // rectangle and a half-placed measurement together.
    case Qt::Key_Escape:
      if (m_bPolygonSel) {
        m_bPolygonSel = false;
        m_selDraw.Clear();
        Repaint();
      }
      if (m_bCropShown) {
        // The rectangle goes without cropping. Tile -1 stands for no tile, which DrawCropRectangle
        // checks before it draws.
        m_bCropShown = false;
        m_nCropTile = -1;
        Repaint();
      }
      // Only a mark begun but not finished is dropped: an arrow or a distance with its first point
      // set, or an angle with one or two of its three. With no point set there is nothing to end.
      if ((m_bArrowDrag && m_nMeasurePoints == 1) || (m_bMeasuringDistance && m_nMeasurePoints == 1) ||
          (m_bMeasuringAngle && (m_nMeasurePoints == 1 || m_nMeasurePoints == 2)))
        EndPlacing();
      break;
    default: break;
  }
}

// The release of any key ends the readout, not just that of the space bar, and the cursor is
// chosen anew each time.
void CZeltoDICOMView::OnKeyUp(int) {
  SetToolCursor();
  if (m_bSpaceDown) {
    m_bSpaceDown = false;
    Repaint();
  }
}

// ---- Timers

void CZeltoDICOMView::OnTimer(int id) {
  // Ticks are dropped, not saved up, while the view is hidden or a zoom or window drag is on, so
  // the pattern resumes from the phase it had.
  if (!isVisible() || m_bDynamicZoomDrag || m_bLevelWindowDrag) return;
  if (id == kSelectionTimer) {
    if (!m_bAnimateSelection || !AppState().showSelections) return;
    m_nAnimationPhase = (m_nAnimationPhase + 1) % kPhases;
    Repaint();
  } else if (id == kBandTimer) {
    if (!m_bZoomWindowDrag) return;
    m_nAnimationPhase = (m_nAnimationPhase + 1) % kPhases;
    Repaint();
  }
}

}  // namespace tavren::viewer

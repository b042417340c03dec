// The view's mouse input: presses, moves, releases and the wheel turned into the work of the
// current tool (the right and middle buttons mapped through the user's settings), the tool's
// cursor, the hit tests, the reset of every drag, and the viewing tools pan, level-window, zoom
// and probe.
#include "viewer/app/CZeltoDICOMView.h"

#include "viewer/app/MCAnnotationViewCommands.h"
#include "viewer/app/MCAppState.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/imaging/MCBitmapHeader.h"
#include "platform/ui/PackedColour.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>
#include <cstdlib>
#include <utility>

namespace tavren::viewer {

namespace {
// The result indexes m_nButtonTool and m_nButtonSubMode, and selects the matching down flag in the
// press and release handlers. Any other button gives -1, on which both handlers return before they
// change any button or tool state.
int ButtonIndex(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton: return 0;
    case Qt::MiddleButton: return 1;
    case Qt::RightButton: return 2;
    default: return -1;
  }
}

// These must be the same three tools that MapButton gives a set number. A tool added only here
// would have its right and middle presses refused, because MapButton would still answer false for
// it.
bool MapsThroughSettings(std::int32_t tool) {
  return tool == kToolPanHand || tool == kToolLevelWindow || tool == kToolZoom;
}

}  // namespace

// ---- Press, move, release

bool CZeltoDICOMView::MapButton(Qt::MouseButton button, std::int32_t& tool, std::int32_t& subMode) const {
  const std::int32_t current = AppState().currentTool;
  // Only the zoom tool has a sub-mode, so every other tool reports 0.
  subMode = current == kToolZoom ? AppState().zoomToolMode : 0;
  tool = current;
  if (button == Qt::LeftButton) return true;
  // The set number picks the row of the user's settings for the current tool: 0 for pan, 1 for
  // level-window, 2 for zoom. With any other tool the right and middle buttons are not mapped.
  const int set = current == kToolPanHand ? 0 : current == kToolLevelWindow ? 1 : current == kToolZoom ? 2 : -1;
  if (set < 0) return false;
  const MCUserOptions& o = CurrentOptions();
  const std::int32_t action = button == Qt::RightButton ? o.rightTool[set] : o.middleTool[set];
  // A negative setting means the button does nothing. By now the tool argument already holds the
  // current tool, so callers must check the result before using it.
  if (action < 0) return false;
  // The two tables are read side by side with the same action number. Action 3, for example, gives
  // kToolZoom with sub-mode 1, the zoom window, while 2 is click zoom and 4 is dynamic zoom.
  static const std::int32_t tools[5] = {kToolPanHand, kToolLevelWindow, kToolZoom, kToolZoom, kToolZoom};
  static const std::int32_t modes[5] = {0, 0, 0, 1, 2};
  // Numbers above 4 lie outside the five-entry tables and are taken as tool ids themselves. This
  // test must come before the lookups, or they would read past the end.
  if (action > 4) {
    tool = action;
    subMode = 0;
  } else {
    tool = tools[action];
    subMode = modes[action];
  }
  return true;
}

// Decides whether a press may reach a tool. The down argument refers to the caller's own flag and
// is set only on success, which lets the release handler ignore a button whose press was turned
// away here.
bool CZeltoDICOMView::PressPrologue(QPoint p, bool& down) {
  if (!HasBitmap()) return false;
  const std::int32_t t = GetTileIndexAt(p);
  // A press outside all tiles (-1) is let through, and it is left to the tool to deal with it. For
  // another tile the index counts from the first tile on show: with first frame 8, tile 3 makes
  // frame 11 current.
  if (t != -1 && t != GetCurrentTileIndex()) {
    // A press on another tile only makes its frame current.
    m_pDocument->GoToFrame(GetFirstTileFrame() + t);
    // With space held the left flag stays up although no tool starts. Otherwise the next move
    // would see space without the left button and end the space mode.
    m_bLeftDown = m_bSpaceDown;
    return false;
  }
  m_pDocument->SetPickPoint(false, 0, 0, 0);
  down = true;
  return true;
}

void CZeltoDICOMView::mousePressEvent(QMouseEvent* e) {
  const QPoint p = ToClient(e->position().toPoint());
  m_ptCursor = p;
  m_mouseModifiers = e->modifiers();
  const int b = ButtonIndex(e->button());
  if (b < 0) return;
  // A reference, so PressPrologue raises the flag of exactly the button that was pressed.
  bool& down = b == 0 ? m_bLeftDown : b == 1 ? m_bMiddleDown : m_bRightDown;
  if (!PressPrologue(p, down)) return;
  const std::int32_t current = AppState().currentTool;
  std::int32_t tool = 0, sub = 0;
  const bool mapped = MapButton(e->button(), tool, sub);
  // The tool and sub-mode are remembered at the press, so the release finishes what this button
  // started even if the current tool has changed in between. 0 stands for no tool.
  m_nButtonTool[b] = mapped ? tool : 0;
  m_nButtonSubMode[b] = sub;
  if (b == 0) {
    // While space is held a left press starts no tool. The moves that follow only repaint, and the
    // release ends the space mode.
    if (m_bSpaceDown) return;
    ToolDown(tool, sub, e->modifiers(), p);
    SetToolCursor();
    return;
  }
  // With a viewing tool, the right and middle buttons run whatever the settings gave them. An
  // unmapped button stops here and does not fall into the right-button cases below.
  if (MapsThroughSettings(current)) {
    if (!mapped) return;
    ToolDown(tool, sub, e->modifiers(), p);
    SetToolCursor();
    return;
  }
  if (b == 1) return;  // the middle button works only for the viewing tools
  // From here on only the right button is left, and the current tool is one that does not map
  // through the settings.
  switch (current) {
    case kToolSelPolygon:
      if (m_bPolygonSel) ClosePolygonSelection();
      break;
    case kToolColorPicker: ProbeToolRight(0, p); break;
    case kToolCrop:
      // The right button can only move a crop that is already shown, and only when the hit code is
      // 1. Other codes leave the crop alone.
      if (m_bCropShown && HitTestCrop(p) == 1) CropMoveTool(0, p);
      break;
    case kToolMeasureDistance:
    case kToolMeasureAngle:
    case kToolAnnotationText:
    case kToolAnnotationArrow:
    case kToolMoveAnnotation:
    case kToolEraseAnnotation: ShowAnnotationMenu(p); break;
    default: break;
  }
}

void CZeltoDICOMView::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint p = ToClient(e->position().toPoint());
  m_ptCursor = p;
  m_mouseModifiers = e->modifiers();
  const int b = ButtonIndex(e->button());
  if (b < 0) return;
  bool& down = b == 0 ? m_bLeftDown : b == 1 ? m_bMiddleDown : m_bRightDown;
  // Skips releases whose press was not accepted, such as one that only switched tiles, so no tool
  // gets an end without a start.
  if (!down) return;
  down = false;
  const std::int32_t current = AppState().currentTool;
  if (b == 0) {
    // A left press under space started no tool, so its release clears the mode and must not reach
    // ToolUp.
    if (m_bSpaceDown) {
      m_bSpaceDown = false;
      SetToolCursor();
      Repaint();
      return;
    }
    ToolUp(m_nButtonSubMode[b], e->modifiers(), m_nButtonTool[b], p);
    SetToolCursor();
    return;
  }
  // The second test covers a tool change during a drag: the button still holds the tool from its
  // press, and that tool must get its release. A viewing tool with an unmapped button has nothing
  // to end.
  if (MapsThroughSettings(current) || m_nButtonTool[b]) {
    if (!m_nButtonTool[b]) return;
    ToolUp(m_nButtonSubMode[b], e->modifiers(), m_nButtonTool[b], p);
    SetToolCursor();
    return;
  }
  // Reached only when the press stored no tool, so these are the ends of what the right-button
  // cases of the press handler began.
  if (b == 2 && current == kToolColorPicker) {
    ProbeToolRight(2, p);
  } else if (b == 2 && current == kToolCrop && m_pDocument && m_bCropRightDrag) {
    m_bCropRightDrag = false;
    SetCursorId(198);
  }
}

void CZeltoDICOMView::mouseMoveEvent(QMouseEvent* e) {
  const QPoint p = ToClient(e->position().toPoint());
  m_ptCursor = p;
  m_mouseModifiers = e->modifiers();
  if (!m_pDocument) return;
  // A move without the left button ends the space mode, so it lasts only while the two are held
  // together.
  if (m_bSpaceDown && !m_bLeftDown) {
    m_bSpaceDown = false;
    SetToolCursor();
    Repaint();
  }
  // The probe readout follows the cursor.
  if (AppState().currentTool == kToolColorPicker) Repaint();
  // Returns before the drag chain, so no tool receives moves while space and the left button are
  // down.
  if (m_bSpaceDown && m_bLeftDown) {
    Repaint();
    return;
  }
  // The chain hands each move to the first active drag it finds, so its order is the priority
  // between them. A drag flag left set by mistake would swallow the moves meant for everything
  // below it.
  if (m_bPanning) {
    const double z = GetLayoutTileZoom(GetLayoutIndex(), CurrentOrFirstTile());
    const QPoint d = p - m_ptLast;
    // The last point moves along with the cursor, so each event passes only its own small
    // distance. The step that comes back can be zero in both directions, and then nothing is
    // scrolled.
    m_ptLast = p;
    const MCPoint step = m_pan.Move(d.x(), d.y(), z);
    if (step.x || step.y) ScrollCurrentTile(step.x, step.y);
  } else if (m_bLevelWindowDrag) {
    LevelWindowTool(1, p);
  } else if (m_bZoomWindowDrag) {
    ZoomWindowTool(1, p);
  } else if (m_bDynamicZoomDrag) {
    DynamicZoomTool(1, p);
  } else if (m_bRectSelDrag) {
    RectangleSelectionTool(1, e->modifiers(), p);
  } else if (m_bCircleSelDrag) {
    CircleSelectionTool(1, e->modifiers(), p);
  } else if (m_bEllipseSelDrag) {
    EllipseSelectionTool(1, e->modifiers(), p);
  } else if (m_bHandDrawnSelDrag) {
    HandDrawnSelectionTool(1, e->modifiers(), p);
  } else if (m_bPolygonSel) {
    // A polygon is built from several clicks, so its flag stays up between them and moves arrive
    // here with no button held. ToolUp has no case for it.
    PolygonSelectionTool(1, e->modifiers(), p);
  } else if (m_bProbeDrag) {
    ProbeTool(1, p);
  } else if (m_bProbeRightDrag) {
    ProbeToolRight(1, p);
  } else if (m_bCropDragging || m_bCropShown || m_bCropMoving) {
    // Any of the three crop flags sends the move to both crop tools, the drag first and then the
    // move.
    CropTool(1, e->modifiers(), p);
    CropMoveTool(1, p);
  } else if (m_bMovingAnnotation) {
    MoveAnnotationTool(1, p);
  } else if (m_bArrowDrag) {
    ArrowAnnotationTool(1, p);
  } else if (!m_bSuppressHover) {
    if (m_bMeasuringDistance) {
      const MCDicomFile* f = m_pDocument->GetCurrentFile();
      if (m_pDocument->IsUltrasound() && f && f->GetCurrentUSRegion()) RegionDistanceTool(1, p);
      else DistanceTool(1, p);
    } else if (m_bMeasuringAngle) {
      AngleTool(1, p);
    } else if (!DragArrowPoint(1, p) && !DragDistancePoint(1, p)) {
      DragAnglePoint(1, p);
    }
  }
  SetToolCursor();
}

void CZeltoDICOMView::leaveEvent(QEvent*) {
  // The point (-1, -1) stands for a cursor outside the view. The repaint is needed only where the
  // drawing depends on the cursor.
  m_ptCursor = QPoint(-1, -1);
  if (m_bSpaceDown || AppState().currentTool == kToolColorPicker) Repaint();
}

// Starts a tool by calling it with phase 0. Phase 1 comes from mouseMoveEvent and phase 2 from
// ToolUp, and most tools carry a drag flag between these calls. The sub-mode matters only to zoom.
void CZeltoDICOMView::ToolDown(std::int32_t tool, std::int32_t subMode, Qt::KeyboardModifiers mods, QPoint p) {
  switch (tool) {
    case kToolPanHand:
      if (!m_pDocument) return;
      m_bPanning = true;
      m_ptLast = p;
      m_pan.Reset();
      break;
    case kToolLevelWindow: LevelWindowTool(0, p); break;
    case kToolSelRectangle: RectangleSelectionTool(0, mods, p); break;
    case kToolSelPolygon: PolygonSelectionTool(0, mods, p); break;
    case kToolSelCircle: CircleSelectionTool(0, mods, p); break;
    case kToolSelEllipse: EllipseSelectionTool(0, mods, p); break;
    case kToolSelFreeHand: HandDrawnSelectionTool(0, mods, p); break;
    case kToolSelMagicWand: MagicWandTool(0, mods, p); break;
    case kToolSelEyeDropper: EyeDropperTool(0, mods, p); break;
    case kToolCrop: CropTool(0, mods, p); break;
    case kToolColorPicker: ProbeTool(0, p); break;
    case kToolMeasureDistance: {
      if (!m_pDocument) return;
      const MCDicomFile* f = m_pDocument->GetCurrentFile();
      // Ultrasound frames with a current region measure through the region tool and the rest
      // through the plain one. The move handler makes the same choice, and the two must agree or a
      // measurement would change tools halfway.
      if (m_pDocument->IsUltrasound() && f && f->GetCurrentUSRegion()) RegionDistanceTool(0, p);
      else DistanceTool(0, p);
      break;
    }
    case kToolMeasureAngle: AngleTool(0, p); break;
    case kToolCine:
      // A press stops playing and gives Pan Hand back.
      AppState().currentTool = kToolPanHand;
      AppState().cinePlayMode = 0;
      // The new tool and play mode are stored before the frame is told, so it finds the final
      // state. The link can be null, and then only the state changes.
      if (CZeltoDICOMDoc::FrameLink* frame = CZeltoDICOMDoc::GetFrameLink()) frame->ApplyToolChange();
      break;
    case kToolAnnotationText: TextAnnotationTool(0, p); break;
    case kToolAnnotationArrow: ArrowAnnotationTool(0, p); break;
    case kToolMoveAnnotation:
      // The point drags are tried first, so a press on an end point reshapes the annotation. Only
      // when none of them takes the press is the whole annotation moved.
      if (!DragArrowPoint(0, p) && !DragDistancePoint(0, p) && !DragAnglePoint(0, p)) MoveAnnotationTool(0, p);
      break;
    case kToolEraseAnnotation: EraseAnnotationTool(0, p); break;
    case kToolZoom:
      // Click zoom is finished at the press. The other two sub-modes begin a drag that ToolUp has
      // to end.
      if (subMode == 0) ZoomClickTool(mods, p);
      else if (subMode == 1) ZoomWindowTool(0, p);
      else if (subMode == 2) DynamicZoomTool(0, p);
      break;
    default: break;
  }
}

void CZeltoDICOMView::ToolUp(std::int32_t subMode, Qt::KeyboardModifiers, std::int32_t tool, QPoint p) {
  // Pan and level-window are ended by their flags before the tool is looked at, so these drags
  // stop whatever tool number is passed in.
  if (m_bPanning) {
    if (!m_pDocument) return;
    m_bPanning = false;
    Repaint();
    return;
  }
  if (m_bLevelWindowDrag) {
    LevelWindowTool(2, p);
    return;
  }
  // Set when the tool had no drag of its own to finish. The release is then offered to the point
  // drags at the end.
  bool chain = false;
  switch (tool) {
    case kToolSelRectangle:
      if (m_bRectSelDrag) RectangleSelectionTool(2, {}, p);
      else chain = true;
      break;
    case kToolSelCircle:
      if (m_bCircleSelDrag) CircleSelectionTool(2, {}, p);
      else chain = true;
      break;
    case kToolSelEllipse:
      if (m_bEllipseSelDrag) EllipseSelectionTool(2, {}, p);
      else chain = true;
      break;
    case kToolSelFreeHand:
      if (m_bHandDrawnSelDrag) HandDrawnSelectionTool(2, {}, p);
      else chain = true;
      break;
    case kToolCrop: CropTool(2, {}, p); break;
    case kToolColorPicker: ProbeTool(2, p); break;
    // A placing tool's points come from its clicks alone: a release places nothing.
    case kToolMeasureDistance:
    case kToolMeasureAngle: break;
    case kToolAnnotationArrow:
      // While an arrow is still being dragged the release is not passed on, so it cannot also end
      // a point drag.
      chain = !m_bArrowDrag;
      break;
    case kToolMoveAnnotation:
      if (m_bMovingAnnotation) MoveAnnotationTool(2, p);
      else chain = true;
      break;
    case kToolEraseAnnotation:
      // Erasing lifts the hover block on release, so moves reach the measuring and point-drag
      // branches again.
      if (m_pDocument) m_bSuppressHover = false;
      break;
    case kToolZoom:
      if (subMode == 1) {
        if (m_bZoomWindowDrag && m_pDocument) ZoomWindowTool(2, p);
      } else if (subMode == 2) {
        if (m_bDynamicZoomDrag && m_pDocument) DynamicZoomTool(2, p);
      }
      break;
    default: chain = true; break;
  }
  if (chain && !DragArrowPoint(2, p) && !DragDistancePoint(2, p)) DragAnglePoint(2, p);
}

void CZeltoDICOMView::wheelEvent(QWheelEvent* e) {
  if (!m_pDocument) return;
  const std::int32_t tool = AppState().currentTool;
  const MCUserOptions& o = CurrentOptions();
  // The set numbers are those of MapButton. Tools outside the three sets use the one general wheel
  // setting.
  const int set = tool == kToolPanHand ? 0 : tool == kToolLevelWindow ? 1 : tool == kToolZoom ? 2 : -1;
  const std::int32_t action = set < 0 ? o.middleScroll : o.middleScrollSet[set];
  if (action != 1 && action != 2) {
    // Ignoring the event lets Qt offer it to the parent widget.
    e->ignore();
    return;
  }
  // One action for each wheel event, by the sign of its own delta.
  const bool forward = e->angleDelta().y() > 0;
  if (action == 2) {
    if (m_pDocument->GetFrameCount() > 0) emit commandRequested(forward ? ID_PREVIOUS_FRAME : ID_NEXT_FRAME);
  } else {
    // Turning forward zooms out and turning back zooms in: from a zoom of 1.0, forward asks for
    // 0.8 and back for 1.2, before the clamp.
    ZoomAt(ToClient(e->position().toPoint()), forward ? -0.2 : 0.2);
  }
}

// ---- Viewing tools

void CZeltoDICOMView::LevelWindowTool(int phase, QPoint p) {
  if (!m_pDocument) return;
  if (phase == 0) {
    m_ptLast = p;
    m_bLevelWindowDrag = true;
    // The start values and the press point stay fixed for the whole drag. Each move is worked out
    // afresh from them and the full distance, so rounding does not build up from event to event.
    m_nLevelWindowStart = {m_pDocument->GetWindowCenter(), m_pDocument->GetWindowWidth()};
    return;
  }
  // Lowered before the frame check, so the drag ends even when there is no current frame item.
  if (phase == 2) m_bLevelWindowDrag = false;
  if (!m_pDocument->GetCurrentFrameItem()) return;
  const WindowLevel w = LevelWindowDrag(m_nLevelWindowStart, p.x() - m_ptLast.x(), p.y() - m_ptLast.y(),
                                        m_pDocument->GetMaxWindowWidth(), CurrentOptions().mouseSensitivity,
                                        m_pDocument->GetMinValue(), m_pDocument->GetMaxValue());
  if (phase == 1) {
    // Moves change the current frame alone and repaint at once, so the image keeps up with the
    // mouse. The final values go through SetWindowLevel on release.
    m_pDocument->SetCurrentFrameWindowLevel(w.centre, w.width);
    repaint();
  } else {
    m_pDocument->SetWindowLevel(w.centre, w.width);
  }
}

void CZeltoDICOMView::ZoomClickTool(Qt::KeyboardModifiers mods, QPoint p) {
  ZoomAt(p, (mods & Qt::ControlModifier) ? -0.2 : 0.2);
}

void CZeltoDICOMView::ZoomAt(QPoint p, double step) {
  const std::int32_t t = GetTileIndexAt(p);
  MCPoint image;
  // The image point must be read before the zoom changes, because the same client point would map
  // to another pixel afterwards. That pixel is then brought to the centre. A point off the tiles
  // or off the image changes nothing.
  if (t == -1 || !ClientToImage(p, t, image)) return;
  SetTileZoom(false, ClampZoom(GetZoom() + step));
  CentreTileOn(image.x, image.y);
  Repaint();
}

void CZeltoDICOMView::ZoomWindowTool(int phase, QPoint p) {
  if (!m_pDocument) return;
  if (phase == 0) {
    // GetTileAt counts from 1 and uses 0 for no tile, while GetTileIndexAt counts from 0 and uses
    // -1.
    if (GetTileAt(p) == 0) return;
    m_rcZoomWindow = QRect(p, p);
    m_ptLast = p;
    m_nAnimationPhase = 0;
    m_bZoomWindowDrag = true;
    m_bandTimer.start();
  } else if (phase == 1) {
    const TileRecord* tile = CurrentTile();
    if (!tile) return;
    // The band is clipped to the tile, with one added to its size so the far edge stays reachable:
    // a left of 10 and a width of 100 allow columns 10 to 110.
    const MCRect& d = tile->rcDest;
    // The band spans the press point and the cursor whichever way the cursor went.
    m_rcZoomWindow = QRect(QPoint(std::min(m_ptLast.x(), p.x()), std::min(m_ptLast.y(), p.y())),
                           QPoint(std::max(m_ptLast.x(), p.x()), std::max(m_ptLast.y(), p.y())))
                         .intersected(QRect(d.left, d.top, d.Width() + 1, d.Height() + 1));
    m_ptAnchor = p;
    Repaint();
  } else {
    // The flag and timer are cleared first, so the drag is over even if the band turns out to be
    // unusable.
    m_bZoomWindowDrag = false;
    m_bandTimer.stop();
    m_nAnimationPhase = 0;
    ApplyZoomWindow();
  }
}

void CZeltoDICOMView::DynamicZoomTool(int phase, QPoint p) {
  if (!m_pDocument) return;
  if (phase == 0) {
    const std::int32_t t = GetTileIndexAt(p);
    MCPoint image;
    if (t == -1 || !ClientToImage(p, t, image)) return;
    // The image point under the press is kept for the whole drag, and each step centres the tile
    // on it again.
    m_ptMeasure = image;
    m_bDynamicZoomDrag = true;
    m_ptLast = p;
  } else if (phase == 1) {
    // Each pixel upwards adds 0.02, so 10 pixels up raise the zoom by 0.2. The last point then
    // follows the cursor, unlike in the level-window drag, so each event adds only its own
    // distance to the current zoom.
    SetTileZoom(false, ClampZoom(GetZoom() + (m_ptLast.y() - p.y()) * 0.02));
    CentreTileOn(m_ptMeasure.x, m_ptMeasure.y);
    m_ptLast = p;
    Repaint();
  } else {
    m_bDynamicZoomDrag = false;
    Repaint();
  }
}

void CZeltoDICOMView::ApplyZoomWindow() {
  const QRect band = m_rcZoomWindow;
  // The band is copied and then cleared at once, so it is gone from the view on every path out,
  // including the one where no zoom results.
  m_rcZoomWindow = QRect();
  const TileRecord* tile = CurrentTile();
  const auto z = tile ? ZoomWindowFactor(band.width(), band.height(), tile->rcDest.Width(), tile->rcDest.Height(),
                                         tile->GetZoom())
                      : std::nullopt;
  if (!z) {
    Repaint();
    return;
  }
  // The middle of the band: a left of 100 and a width of 50 give 125.
  const QPoint c(static_cast<int>(band.left() + band.width() * 0.5), static_cast<int>(band.top() + band.height() * 0.5));
  // Both the test and the image point are taken at the old zoom. After SetTileZoom the same client
  // point would stand for a different pixel. A centre outside the tiles still zooms but does not
  // recentre.
  const bool inside = GetTileIndexAt(c) != -1;
  const MCPoint image = TileImagePoint(c);
  SetTileZoom(false, *z);
  if (inside) CentreTileOn(image.x, image.y);
  Repaint();
}

void CZeltoDICOMView::CentreTileOn(std::int32_t x, std::int32_t y) {
  TileRecord* tile = CurrentTile();
  if (!tile || !HasBitmap()) return;
  // The viewer:: prefix selects the free function. Without it the name would find this method,
  // which hides it.
  viewer::CentreTileOn(*tile, {x, y});
  // Moving the image inside the tile shifts what the rulers refer to, so they are updated before
  // the repaint.
  UpdateRulerGeometry();
  Repaint();
}

void CZeltoDICOMView::SampleProbe(QPoint p, bool foreground) {
  const std::int32_t t = GetTileAt(p);
  MCPoint image;
  MCBitmap* b = m_pDocument->GetCurrentBitmap();
  // The tile number counts from 1 here, hence the subtraction for ClientToImage. If any test
  // fails, the stored colours stay as they were.
  if (t == 0 || !ClientToImage(p, t - 1, image) || !b || !b->GetBlock()) return;
  std::int32_t value = 0;
  std::uint8_t c0 = 0, c1 = 0, c2 = 0;
  m_pDocument->SamplePixelArea(image.x, image.y, AppState().probeSampleSize, AppState().probeSampleKind, value, c0,
                               c1, c2);
  // Grey and palette frames keep the value itself; colour frames a Windows colour value.
  const bool byValue = b->GetHeader().bitsPerPixel == 8 || b->IsPaletteColor();
  const std::int32_t colour = byValue ? value : static_cast<std::int32_t>(ui::PackedColour(c0, c1, c2));
  (foreground ? m_pDocument->m_nForegroundColor : m_pDocument->m_nBackgroundColor) = colour;
  // The colour is stored first, so the pane refreshes with the new value.
  if (CZeltoDICOMDoc::FrameLink* frame = CZeltoDICOMDoc::GetFrameLink()) frame->RefreshColorsPane();
}

// The left button writes the background colour and ProbeToolRight the foreground. Every phase
// takes a sample, so the colour left behind is that of the last valid point, release included.
void CZeltoDICOMView::ProbeTool(int phase, QPoint p) {
  if (!m_pDocument) return;
  if (phase == 0) m_bProbeDrag = true;
  SampleProbe(p, false);
  if (phase == 2) m_bProbeDrag = false;
}

void CZeltoDICOMView::ProbeToolRight(int phase, QPoint p) {
  if (!m_pDocument) return;
  if (phase == 0) m_bProbeRightDrag = true;
  SampleProbe(p, true);
  if (phase == 2) m_bProbeRightDrag = false;
}

// ---- Reset

void CZeltoDICOMView::OnResetView() {
  // Every flag that mouseMoveEvent tests has to be cleared here. One that stayed set would make
  // the next plain move continue a drag that no longer exists. A new tool flag belongs in this
  // list too.
  m_bLeftDown = m_bMiddleDown = m_bRightDown = false;
  m_bPanning = m_bLevelWindowDrag = m_bZoomWindowDrag = m_bDynamicZoomDrag = false;
  m_bRectSelDrag = m_bCircleSelDrag = m_bEllipseSelDrag = m_bHandDrawnSelDrag = m_bPolygonSel = false;
  m_bProbeDrag = m_bProbeRightDrag = false;
  m_bCropDragging = m_bCropShown = m_bCropMoving = m_bCropRightDrag = false;
  m_bMovingAnnotation = m_bArrowDrag = m_bMeasuringDistance = m_bMeasuringAngle = false;
  m_bSuppressHover = m_bSpaceDown = false;
  m_bDragArrowPoint = m_bDragDistancePoint = m_bDragAnglePoint = false;
  m_nDragPoint = -1;
  UpdateSelectionAnimation();
  m_nSelectionCombine = 0;
  m_bandTimer.stop();
  // The mouse is released only if this view holds the grab, so a grab held by another widget is
  // left alone.
  if (QWidget::mouseGrabber() == this) releaseMouse();
  m_nAnimationPhase = 0;
  m_rcLastDrawn = {-1, -1, -1, -1};
  // The edited annotation is only forgotten, not deleted, while the placed one is let go through
  // its smart pointer.
  m_pEditAnnotation = nullptr;
  m_pPlacedAnnotation.reset();
  m_nMeasurePoints = 0;
  m_nCropHit = 0;
  m_nCropTile = -1;
  m_rcZoomWindow = QRect();
  m_selDraw.Clear();
  m_pan.Reset();
  if (AppState().currentTool == kToolCine) SetCursorId(138);
  // A kind of 0 means the current tool has no annotation kind, and then the selection is not
  // touched.
  if (const std::int32_t kind = AnnotationKindForTool(AppState().currentTool); kind && m_pDocument)
    m_pDocument->SelectFirstAnnotationOfKind(kind);
  Repaint();
}

void CZeltoDICOMView::SetSpaceDown(bool down) {
  m_bSpaceDown = down;
  SetToolCursor();
  Repaint();
}

// ---- Hit tests

std::int32_t CZeltoDICOMView::HitTestCrop(QPoint client) const {
  if (!GetTileAt(client) || !m_bCropShown) return 0;
  MCPoint image;
  // The test runs in image coordinates, like the crop rectangle itself, so the result does not
  // depend on comparing screen positions. 0 means no hit, and also covers a crop that is not
  // shown.
  if (!ClientToImage(client, CurrentOrFirstTile(), image)) return 0;
  return CropHitCode(m_rcCrop, image);
}

bool CZeltoDICOMView::IsInCurrentRegion(std::int32_t x, std::int32_t y) {
  if (!m_pDocument || !m_pDocument->IsUltrasound()) return false;
  MakeCurrentFrameVisible();
  const MCDicomFile* f = m_pDocument->GetCurrentFile();
  const imaging::MCUSRegion* r = f ? f->GetCurrentUSRegion() : nullptr;
  std::int32_t l = 0, t = 0, rr = 0, b = 0;
  if (!r || !r->GetRect(l, t, rr, b)) return false;
  // All four edges count as inside: with l = 10 and rr = 20, both 10 and 20 match.
  return x >= l && x <= rr && y >= t && y <= b;
}

bool CZeltoDICOMView::IsCursorInCurrentRegion() {
  const std::int32_t t = GetTileUnderCursor();
  // With no tile under the cursor the raw client position is passed on unconverted.
  MCPoint image{m_ptCursor.x(), m_ptCursor.y()};
  if (t) ClientToImage(m_ptCursor, t - 1, image);
  return IsInCurrentRegion(image.x, image.y);
}

std::int32_t CZeltoDICOMView::AnnotationKindAt(std::int32_t x, std::int32_t y) {
  if (!m_pDocument || m_pDocument->GetFrameCount() == 0) return 0;
  MakeCurrentFrameVisible();
  MCImageItem* item = m_pDocument->GetCurrentFrameItem();
  if (!item) return 0;
  // The kind of the first annotation there (0 for none).
  return item->annotations.FindMeasurementAt(x, y);
}

// Runs any of the position tests that take image coordinates at the cursor, through a pointer to
// the method, so the conversion is written once for all of them.
bool CZeltoDICOMView::UnderCursor(bool (CZeltoDICOMView::*at)(std::int32_t, std::int32_t)) {
  const std::int32_t t = GetTileUnderCursor();
  MCPoint image{m_ptCursor.x(), m_ptCursor.y()};
  if (t) ClientToImage(m_ptCursor, t - 1, image);
  return (this->*at)(image.x, image.y);
}

bool CZeltoDICOMView::AnnotationPointAt(QPoint client, std::int32_t kind) {
  if (!m_pDocument) return false;
  MCPoint image;
  if (!ClientToImage(client, GetCurrentTileIndex(), image)) return false;
  MakeCurrentFrameVisible();
  MCImageItem* item = m_pDocument->GetCurrentFrameItem();
  if (!item) return false;
  // The reach is 3 image pixels each way, edges included: for a point at 100, 97 to 103 hit and
  // 104 does not. On screen the target grows with the zoom.
  auto near = [&](std::int32_t px, std::int32_t py) { return std::abs(image.x - px) <= 3 && std::abs(image.y - py) <= 3; };
  for (std::int32_t i = 0; i < item->annotations.GetCount(); ++i) {
    const view::MCAnnotation* a = item->annotations.GetAt(i);
    if (!a || a->m_nKind != kind) continue;
    // Angle points are compared as stored, in image coordinates. Other kinds store theirs relative
    // to m_ptPos: a position of (50, 40) and a point of (10, 5) are tested at (60, 45). The limits
    // of three and two never go past the points that exist.
    if (kind == view::kAnnotationAngle) {
      for (std::int32_t k = 0; k < std::min(a->PointCount(), 3); ++k)
        if (near(a->m_pPoints[static_cast<std::size_t>(k)].x, a->m_pPoints[static_cast<std::size_t>(k)].y)) return true;
    } else {
      for (std::int32_t k = 0; k < std::min(a->PointCount(), 2); ++k) {
        const view::MCPoint& q = a->m_pPoints[static_cast<std::size_t>(k)];
        if (near(a->m_ptPos.x + q.x, a->m_ptPos.y + q.y)) return true;
      }
    }
  }
  return false;
}

}  // namespace tavren::viewer

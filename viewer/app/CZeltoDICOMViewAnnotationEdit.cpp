// The view's annotation editing tools: moving a whole annotation, dragging one point of an arrow,
// a distance or an angle, erasing, and the context menus of the annotation tools. A drag changes
// the live record; the release commits the change as a new state through the document and puts
// the live record back, so the state before keeps the old geometry.
#include "viewer/app/CZeltoDICOMView.h"

#include "viewer/app/AnnotationCommands.h"
#include "viewer/app/MCAnnotationDefaults.h"
#include "viewer/app/MCAppState.h"
#include "viewer/view/MCAnnotationList.h"

#include <cmath>
#include <cstdlib>

namespace tavren::viewer {

using view::MCAnnotation;

namespace {

// The reach is a square, not a circle: up to 3 image pixels on each axis, the limit included. A
// press at (13, 7) hits a point at (10, 10), one at (14, 10) misses it.
bool Near(view::MCPoint a, view::MCPoint b) { return std::abs(a.x - b.x) <= 3 && std::abs(a.y - b.y) <= 3; }
}  // namespace

// Phase 0 is the press, 1 a move with the button down, 2 the release. The press picks and selects
// the record, the moves shift it in place, and the release gives the document its final position.
void CZeltoDICOMView::MoveAnnotationTool(int phase, QPoint p) {
  if (!m_pDocument || !GetCurrentFrameItem()) return;
  if (phase == 0) {
    const MCPoint at = ThroughTileUnder(p);
    if (IsTextAt(at.x, at.y) || IsArrowAt(at.x, at.y) || IsDistanceAt(at.x, at.y) || IsAngleAt(at.x, at.y)) {
      // Here m_ptLast is an image point, while the point drags below keep a client point in the
      // same member.
      m_ptLast = QPoint(at.x, at.y);
      m_pEditAnnotation = GetAnnotationAt(at.x, at.y);
      m_bMovingAnnotation = m_pEditAnnotation != nullptr;
      if (m_pEditAnnotation) {
        m_pDocument->SelectAnnotation(GetCurrentFrameItem(), m_pEditAnnotation);
        m_ptMovedFrom = m_pEditAnnotation->m_ptPos;
      }
    } else {
      m_pDocument->SelectAnnotation(GetCurrentFrameItem(), nullptr);
    }
    Repaint();
  } else if (phase == 1 && m_bMovingAnnotation && m_pEditAnnotation) {
    // Off the image the cursor counts at the image's edge, so the annotation cannot jump.
    const MCPoint at = TileImagePoint(p);
    // A step that would leave the image is refused: the annotation stays at the border while
    // the mouse goes on.
    m_pEditAnnotation->MoveBy(at.x - m_ptLast.x(), at.y - m_ptLast.y());
    // MoveBy takes a step, not a distance from the press, so the last point follows each move: a
    // cursor at x 100, 104, then 107 gives steps of 4 and 3.
    m_ptLast = QPoint(at.x, at.y);
    Repaint();
  } else if (phase == 2 && m_pEditAnnotation) {
    const view::MCPoint to = m_pEditAnnotation->m_ptPos;
    // The document receives an absolute position and applies it to the selection made at the
    // press. Only after that does the live record get its press position back; the edit pointer is
    // dropped last because the restore still needs it.
    m_pDocument->MoveSelectedAnnotations(to.x, to.y);
    m_pEditAnnotation->m_ptPos = m_ptMovedFrom;
    m_pEditAnnotation = nullptr;
    m_bMovingAnnotation = false;
    Repaint();
  }
}

// Two tests must agree: a point of this kind lies near the client position, and the record found
// at the image position is of the same kind. Where annotations overlap, the second test can fail
// and the press is then not taken.
MCAnnotation* CZeltoDICOMView::PointPressRecord(QPoint p, std::int32_t kind, MCPoint& at) {
  const bool near = kind == view::kAnnotationArrow      ? IsArrowPointAt(p)
                    : kind == view::kAnnotationDistance ? IsDistancePointAt(p)
                                                        : IsAnglePointAt(p);
  if (!near) return nullptr;
  // The client position is only a fallback; it stays in `at` when there is no tile under the press
  // to convert through.
  at = {p.x(), p.y()};
  ClientToImageAtPoint(p, at);
  MCAnnotation* r = GetAnnotationAt(at.x, at.y);
  return r && r->m_nKind == kind ? r : nullptr;
}

// Keeps what the release must restore and what the moves measure from. The text is saved before
// the first move can rewrite it, and p stays in client coordinates. The result is true so that a
// press handler can return it directly.
bool CZeltoDICOMView::BeginPointDrag(MCAnnotation* r, QPoint p, bool& dragging) {
  m_strDragText = r->Text();
  m_pEditAnnotation = r;
  m_ptLast = p;
  dragging = true;
  return true;
}

// Shared by arrows and distances, with `dragging` being the flag of the calling kind. False means
// that the press grabbed no end or that no drag is running.
bool CZeltoDICOMView::DragLinePoint(int phase, QPoint p, std::int32_t kind, bool& dragging) {
  if (!m_pDocument) return false;
  if (phase == 0) {
    MCPoint at;
    MCAnnotation* r = PointPressRecord(p, kind, at);
    if (!r) return false;
    const view::MCPoint press{at.x, at.y};
    const view::MCPoint p0 = r->Point(0), p1 = r->Point(1);
    const view::MCPoint pos = r->m_ptPos;
    // Line points are stored relative to m_ptPos, so the position is added before comparing: with
    // the position at (50, 20), a point (5, 5) lies at (55, 25). When both ends are within reach,
    // point 0 wins.
    if (Near(press, {p0.x + pos.x, p0.y + pos.y})) m_nDragPoint = 0;
    else if (Near(press, {p1.x + pos.x, p1.y + pos.y})) m_nDragPoint = 1;
    else return false;
    // Slot 0 holds the fixed end and slot 1 the dragged one, whichever point numbers they have.
    // The moves and the restore below rely on this order.
    m_ptDragFrom[0] = r->Point(1 - m_nDragPoint);
    m_ptDragFrom[1] = r->Point(m_nDragPoint);
    return BeginPointDrag(r, p, dragging);
  }
  if (!dragging || !m_pEditAnnotation) return false;
  MCAnnotation& r = *m_pEditAnnotation;
  if (phase == 1) {
    const double z = GetTileZoom(CurrentOrFirstTile());
    const view::MCPoint pos = r.m_ptPos;
    // Client distance to image pixels, with a half added before the cast cuts the fraction: at
    // zoom 2, 5 client pixels give 3, and -5 give -2.
    auto pixels = [z](int client) { return static_cast<std::int32_t>(client / z + 0.5); };
    // Each move starts again from the end's place at the press and the whole mouse distance since
    // then, so rounding and clipping do not add up from move to move.
    view::MCPoint to{m_ptDragFrom[1].x + pixels(p.x() - m_ptLast.x()) + pos.x,
                     m_ptDragFrom[1].y + pixels(p.y() - m_ptLast.y()) + pos.y};
    // Clipping works in image coordinates, so both ends carry the position here and the next line
    // takes it off again.
    ClipLineEndToImage(to, {m_ptDragFrom[0].x + pos.x, m_ptDragFrom[0].y + pos.y});
    r.SetPoint(m_nDragPoint, to.x - pos.x, to.y - pos.y);
    if (kind == view::kAnnotationDistance) {
      const view::MCPoint a = r.Point(0), b = r.Point(1);
      r.SetText(view::FormatTwoDecimals(view::PixelDistance(a.x, a.y, b.x, b.y)));
    }
    Repaint();
    return true;
  }
  const view::MCPoint a = r.Point(0), b = r.Point(1);
  // The new state takes copies of the records as they are now, the dragged one with its new
  // points; every selected annotation is given the same two points.
  m_pDocument->MoveSelectedAnnotation(a.x, a.y, b.x, b.y);
  // Undoes the drag on the live record once the document has its new state. The slots go back to
  // their own point numbers, and a distance also gets its old label.
  r.SetPoint(m_nDragPoint, m_ptDragFrom[1].x, m_ptDragFrom[1].y);
  r.SetPoint(1 - m_nDragPoint, m_ptDragFrom[0].x, m_ptDragFrom[0].y);
  if (kind == view::kAnnotationDistance) r.SetText(m_strDragText);
  m_pEditAnnotation = nullptr;
  dragging = false;
  Repaint();
  return true;
}

bool CZeltoDICOMView::DragArrowPoint(int phase, QPoint p) {
  return DragLinePoint(phase, p, view::kAnnotationArrow, m_bDragArrowPoint);
}

bool CZeltoDICOMView::DragDistancePoint(int phase, QPoint p) {
  return DragLinePoint(phase, p, view::kAnnotationDistance, m_bDragDistancePoint);
}

// Unlike a line's points, the three points of an angle are image points already, so m_ptPos is not
// added; for an angle it places the label.
bool CZeltoDICOMView::DragAnglePoint(int phase, QPoint p) {
  if (!m_pDocument) return false;
  if (phase == 0) {
    MCPoint at;
    MCAnnotation* r = PointPressRecord(p, view::kAnnotationAngle, at);
    if (!r) return false;
    m_nDragPoint = -1;
    // The loop stops at the first point within reach, so where points lie close together the
    // lowest number wins, point 0 being the vertex.
    for (std::int32_t i = 0; i < 3 && m_nDragPoint < 0; ++i)
      if (Near({at.x, at.y}, r->Point(i))) m_nDragPoint = i;
    if (m_nDragPoint < 0) return false;
    // The slots follow the point numbers here, unlike in DragLinePoint, so the whole array can be
    // written back as it is.
    for (std::int32_t i = 0; i < 3; ++i) m_ptDragFrom[i] = r->Point(i);
    return BeginPointDrag(r, p, m_bDragAnglePoint);
  }
  if (!m_bDragAnglePoint || !m_pEditAnnotation) return false;
  MCAnnotation& r = *m_pEditAnnotation;
  auto setPoints = [&r](const view::MCPoint (&points)[3]) {
    for (std::int32_t i = 0; i < 3; ++i) r.SetPoint(i, points[i].x, points[i].y);
  };
  if (phase == 1) {
    MCPoint at;
    // A move that cannot be converted, as with no tile under the cursor, still counts as handled:
    // the points stay where they were and the drag goes on.
    if (!ClientToImageAtPoint(p, at)) return true;
    // Starts from the points at the press and puts the dragged one at the cursor itself; the other
    // two keep their places.
    view::MCPoint points[3] = {m_ptDragFrom[0], m_ptDragFrom[1], m_ptDragFrom[2]};
    points[m_nDragPoint] = {at.x, at.y};
    setPoints(points);
    Repaint();
    return true;
  }
  const view::MCPoint a = r.Point(0), b = r.Point(1), c = r.Point(2);
  m_pDocument->MoveSelectedAngle(a.x, a.y, b.x, b.y, c.x, c.y);
  setPoints(m_ptDragFrom);
  r.SetText(m_strDragText);
  m_pEditAnnotation = nullptr;
  m_bDragAnglePoint = false;
  Repaint();
  return true;
}

// The press erases and the release only lets hovering work again; moves do nothing.
void CZeltoDICOMView::EraseAnnotationTool(int phase, QPoint) {
  if (!m_pDocument) return;
  if (phase == 2) {
    m_bSuppressHover = false;
    return;
  }
  if (phase != 0) return;
  m_bSuppressHover = true;
  if (!(IsTextUnderCursor() || IsArrowUnderCursor() || IsDistanceUnderCursor() || IsAngleUnderCursor())) return;
  // The record is named to the document by its serial number, not by its pointer.
  if (MCAnnotation* a = GetAnnotationUnderCursor()) m_pDocument->DeleteAnnotationById(a->m_nSerial);
  // Ends the press at once, so later moves are not taken as a drag with the button held.
  if (QWidget::mouseGrabber() == this) releaseMouse();
  m_bLeftDown = false;
  Repaint();
}

void CZeltoDICOMView::ShowAnnotationMenu(QPoint p) {
  if (!m_pDocument || !m_pDocument->GetCurrentBitmap()) return;
  const MCPoint at = ThroughTileUnder(p);
  // A press on an annotation selects it before the menu opens; a press beside all of them leaves
  // the selection as it was.
  SelectAnnotationAt(at.x, at.y);
  const std::int32_t tool = AppState().currentTool;
  const bool text = IsTextAt(at.x, at.y), arrow = IsArrowAt(at.x, at.y);
  const bool measurement = IsDistanceAt(at.x, at.y) || IsAngleAt(at.x, at.y);
  int menu = 0;
  if (tool == kToolMeasureDistance || tool == kToolMeasureAngle) {
    // The hit tests can find several annotations, but only one record is returned. Its kind is
    // checked so that a text or arrow lying over a measurement still gets its own menu.
    const MCAnnotation* a = measurement ? GetAnnotationAt(at.x, at.y) : nullptr;
    if (a && (a->m_nKind == view::kAnnotationDistance || a->m_nKind == view::kAnnotationAngle))
      menu = IDR_MEASUREMENT_MENU;
    else if (!measurement && tool == kToolMeasureDistance && m_pDocument->IsUltrasound())
      menu = IDR_US_REGIONS_MENU;
    else if (text || arrow)
      menu = text ? IDR_TEXT_ANNOTATION_MENU : IDR_ARROW_MENU;
  } else if (tool == kToolAnnotationText || tool == kToolAnnotationArrow || tool == kToolMoveAnnotation ||
             tool == kToolEraseAnnotation) {
    // With the annotation tools the order is turned round: where an arrow crosses a distance, the
    // arrow menu wins.
    if (text || arrow) menu = text ? IDR_TEXT_ANNOTATION_MENU : IDR_ARROW_MENU;
    else if (measurement) menu = IDR_MEASUREMENT_MENU;
  }
  const auto& track = AnnotationUi().trackMenu;
  if (!menu || !track) return;
  // p counts from the tile area, which ends at the widget's right edge. With a widget 1000 wide
  // and a tile area of 800, x 50 becomes 250.
  const QPoint widget = p + QPoint(width() - TileArea().width(), 0);
  track(menu, AnnotationContextMenu(menu), mapToGlobal(widget));
}

}  // namespace tavren::viewer

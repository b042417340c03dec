// The view's selection tools: rectangle, polygon, circle, ellipse, free hand, magic wand and eye
// dropper. Each turns mouse input into a shape in image pixels and hands it to the document in
// the combine mode the keys chose at the press; the shape being drawn is painted with the view.
#include "viewer/app/CZeltoDICOMView.h"

#include "viewer/app/MCAppState.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tavren::viewer {

namespace {

// Shift and Ctrl intersect, Shift adds, Ctrl subtracts, neither makes a new selection.
std::int32_t CombineMode(Qt::KeyboardModifiers mods) {
  const bool shift = mods & Qt::ShiftModifier, ctrl = mods & Qt::ControlModifier;
  // The switch in each shape tool's `apply` and in ApplyPolygon reads these codes, and 0 falls to
  // its `default` branch. SeedSelectionTool turns them into an array index instead, so a new code
  // has to be added in all of these places.
  return shift && ctrl ? 2 : shift ? 1 : ctrl ? -1 : 0;
}

// Puts two corners in order, so a drag in any direction gives left <= right and top <= bottom.
// (40, 10) and (15, 30) give {15, 10, 40, 30}.
MCRect Span(QPoint a, QPoint b) {
  return {std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()), std::max(a.y(), b.y())};
}

// Only all four edges at -1 mean that there is no band. A drag past the window's corner can put
// one edge at -1, and that band is still painted.
bool Drawn(const MCRect& r) { return !(r.left == -1 && r.top == -1 && r.right == -1 && r.bottom == -1); }

constexpr MCRect kNothingDrawn{-1, -1, -1, -1};

}  // namespace

// Called at the first press of a shape. The combine mode is stored here because the later phases
// read the member and not their own `mods`, so letting go of Shift or Ctrl during the drag changes
// nothing.
void CZeltoDICOMView::BeginSelectionShape(Qt::KeyboardModifiers mods) {
  m_nSelectionCombine = CombineMode(mods);
  m_selDraw.Clear();
  m_bAnimateSelection = false;
}

// Run after the document has taken the new shape, so that the animation, the frame's controls and
// the picture all follow the changed selection. The frame link may be null, and then only the view
// is updated.
void CZeltoDICOMView::RefreshAfterSelection() {
  UpdateSelectionAnimation();
  if (CZeltoDICOMDoc::FrameLink* frame = CZeltoDICOMDoc::GetFrameLink()) frame->RefreshFrameControls();
  Repaint();
}

// ---- Rectangle

void CZeltoDICOMView::RectangleSelectionTool(int phase, Qt::KeyboardModifiers mods, QPoint p) {
  if (!m_pDocument || !HasBitmap()) return;
  auto apply = [this](const MCRect& r) {
    switch (m_nSelectionCombine) {
      case 1: m_pDocument->AddRectangleToSelection(r.left, r.top, r.right, r.bottom); break;
      case 2: m_pDocument->IntersectSelectionWithRectangle(r.left, r.top, r.right, r.bottom); break;
      case -1: m_pDocument->SubtractRectangleFromSelection(r.left, r.top, r.right, r.bottom); break;
      default: m_pDocument->SelectRectangle(r.left, r.top, r.right, r.bottom); break;
    }
  };
  // Phase 0 is the press, 1 a move and any other value the release. The other drag tools count the
  // same way.
  if (phase == 0) {
    BeginSelectionShape(mods);
    if (m_nSelectionCombine == 0) Repaint();
    m_ptLast = p;
    m_nAnimationPhase = 0;
    m_bRectSelDrag = true;
    if (AppState().fixedRectangle) {
      // A fixed rectangle is placed by the press alone; its release is not waited for.
      m_bRectSelDrag = false;
      m_bLeftDown = false;
      MCPoint image;
      if (!ClientToImage(p, CurrentOrFirstTile(), image)) return;
      // The right and bottom edges belong to the rectangle, hence the - 1: a width of 100 placed
      // at x = 20 covers 20 .. 119.
      apply({image.x, image.y, image.x + AppState().fixedWidth - 1, image.y + AppState().fixedHeight - 1});
      m_rcLastDrawn = kNothingDrawn;
      RefreshAfterSelection();
    } else {
      m_rcRubberBand = {p.x(), p.y(), p.x(), p.y()};
    }
  } else if (phase == 1) {
    // m_ptLast keeps the press point for the whole drag, so the band always runs from there to the
    // cursor. DrawSelectionFeedback paints the copy in m_rcLastDrawn, which is why both are set
    // before the repaint.
    m_rcRubberBand = Span(m_ptLast, p);
    m_rcLastDrawn = m_rcRubberBand;
    Repaint();
  } else {
    m_bRectSelDrag = false;
    m_rcLastDrawn = kNothingDrawn;
    // The band is taken again from the release point, so a release that no move came before still
    // gives the right rectangle.
    m_rcRubberBand = Span(m_ptLast, p);
    MCPoint a, b;
    // Both corners must convert to image pixels; if either does not, the document's selection is
    // left as it was.
    if (!ClientToImage({m_rcRubberBand.left, m_rcRubberBand.top}, CurrentOrFirstTile(), a) ||
        !ClientToImage({m_rcRubberBand.right, m_rcRubberBand.bottom}, CurrentOrFirstTile(), b))
      return;
    apply({a.x, a.y, b.x, b.y});
    RefreshAfterSelection();
  }
}

// ---- Circle and ellipse

void CZeltoDICOMView::CircleSelectionTool(int phase, Qt::KeyboardModifiers mods, QPoint p) {
  if (!m_pDocument || !HasBitmap()) return;
  auto apply = [this](MCPoint c, std::int32_t r) {
    switch (m_nSelectionCombine) {
      case 1: m_pDocument->AddCircleToSelection(c.x, c.y, r); break;
      case 2: m_pDocument->IntersectSelectionWithCircle(c.x, c.y, r); break;
      case -1: m_pDocument->SubtractCircleFromSelection(c.x, c.y, r); break;
      default: m_pDocument->SelectCircle(c.x, c.y, r); break;
    }
  };
  // Distance from the press point in client pixels, rounded to the nearest whole number: 3 across
  // and 4 down give 5, while 5 and 5 give 7.07 and so 7.
  auto radius = [this](QPoint q) {
    const double dx = q.x() - m_ptLast.x(), dy = q.y() - m_ptLast.y();
    return static_cast<std::int32_t>(std::trunc(std::sqrt(dx * dx + dy * dy) + 0.5));
  };
  if (phase == 0) {
    BeginSelectionShape(mods);
    m_ptLast = p;
    if (AppState().fixedCircle) {
      m_bLeftDown = false;
      // Converted through the tile under the press; outside every tile the point stays as it is.
      MCPoint centre{p.x(), p.y()};
      // GetTileAt counts tiles from 1 and gives 0 for none, while ClientToImage takes an index
      // from 0, hence the t - 1.
      if (const std::int32_t t = GetTileAt(p)) ClientToImage(p, t - 1, centre);
      apply(centre, AppState().fixedRadius);
      RefreshAfterSelection();
      return;
    }
    m_bCircleSelDrag = true;
    m_rcRubberBand = {p.x(), p.y(), p.x(), p.y()};
  } else if (phase == 1) {
    const std::int32_t r = radius(p);
    // The press point is the centre, so the band is a square around it with the cursor's distance
    // as half its side.
    m_rcRubberBand = {m_ptLast.x() - r, m_ptLast.y() - r, m_ptLast.x() + r, m_ptLast.y() + r};
    m_rcLastDrawn = m_rcRubberBand;
    Repaint();
  } else {
    m_bCircleSelDrag = false;
    m_rcLastDrawn = kNothingDrawn;
    const double zoom = GetZoom();
    // The radius is measured on the screen and divided by the zoom to get image pixels, then
    // rounded: 75 client pixels at zoom 2 give 37.5 and so 38.
    m_nShapeRadius = static_cast<std::int32_t>(std::trunc(radius(p) / zoom + 0.5));
    const MCPoint centre = viewer::ClientToImageUnclamped(Tile(), {m_ptLast.x(), m_ptLast.y()});
    apply(centre, m_nShapeRadius);
    RefreshAfterSelection();
  }
}

// Unlike the circle, a drawn ellipse is spanned from corner to corner: the press point is one
// corner of its band and not its centre. With the fixed size the press point is the centre.
void CZeltoDICOMView::EllipseSelectionTool(int phase, Qt::KeyboardModifiers mods, QPoint p) {
  if (!m_pDocument || !HasBitmap()) return;
  auto apply = [this](MCPoint c, std::int32_t rx, std::int32_t ry) {
    switch (m_nSelectionCombine) {
      case 1: m_pDocument->AddEllipseToSelection(c.x, c.y, rx, ry); break;
      case 2: m_pDocument->IntersectSelectionWithEllipse(c.x, c.y, rx, ry); break;
      case -1: m_pDocument->SubtractEllipseFromSelection(c.x, c.y, rx, ry); break;
      default: m_pDocument->SelectEllipse(c.x, c.y, rx, ry); break;
    }
  };
  if (phase == 0) {
    BeginSelectionShape(mods);
    m_ptLast = p;
    if (AppState().fixedRectangle) {
      m_bLeftDown = false;
      MCPoint centre{p.x(), p.y()};
      if (const std::int32_t t = GetTileAt(p)) ClientToImage(p, t - 1, centre);
      // The document takes half axes, so the fixed size is halved as whole numbers: a width of 101
      // gives 50.
      apply(centre, AppState().fixedWidth / 2, AppState().fixedHeight / 2);
      RefreshAfterSelection();
      return;
    }
    m_bEllipseSelDrag = true;
    // The empty band matters for a release without a move: the release reads this band, and one
    // left over from an earlier drag would give a wrong ellipse.
    m_rcRubberBand = {p.x(), p.y(), p.x(), p.y()};
  } else if (phase == 1) {
    m_rcRubberBand = Span(m_ptLast, p);
    m_rcLastDrawn = m_rcRubberBand;
    Repaint();
  } else {
    // The last band drawn gives the ellipse; the release point itself is not used.
    m_bEllipseSelDrag = false;
    m_rcLastDrawn = kNothingDrawn;
    const MCRect& b = m_rcRubberBand;
    // Halved in client pixels first and scaled afterwards. A band from 10 to 51 has a half width
    // of 20 and its centre at 30; at zoom 0.5 the half axis becomes 40 image pixels.
    const std::int32_t hw = (b.right - b.left) / 2, hh = (b.bottom - b.top) / 2;
    const double zoom = GetZoom();
    const MCPoint centre = viewer::ClientToImageUnclamped(Tile(), {b.left + hw, b.top + hh});
    m_nShapeRadius = static_cast<std::int32_t>(std::trunc(hw / zoom + 0.5));
    m_nShapeRadiusY = static_cast<std::int32_t>(std::trunc(hh / zoom + 0.5));
    apply(centre, m_nShapeRadius, m_nShapeRadiusY);
    RefreshAfterSelection();
  }
}

// ---- Polygon and free hand

namespace {
// Shared by the polygon and free hand tools. The points must already be in image pixels, with the
// outline closed.
void ApplyPolygon(CZeltoDICOMDoc* doc, std::int32_t mode, const view::MCPointList& points) {
  switch (mode) {
    case 1: doc->AddPolygonToSelection(points); break;
    case 2: doc->IntersectSelectionWithPolygon(points); break;
    case -1: doc->SubtractPolygonFromSelection(points); break;
    default: doc->SelectPolygon(points); break;
  }
}
}  // namespace

// Each press adds a vertex in client pixels, and m_bPolygonSel stays set between presses. Only the
// first press starts a new shape and reads the keys; the release does nothing, and
// ClosePolygonSelection ends the shape.
void CZeltoDICOMView::PolygonSelectionTool(int phase, Qt::KeyboardModifiers mods, QPoint p) {
  if (!m_pDocument || !HasBitmap()) return;
  if (phase == 0) {
    const bool first = !m_bPolygonSel;
    if (first) {
      BeginSelectionShape(mods);
      if (m_nSelectionCombine == 0) Repaint();
    }
    m_selDraw.m_pPoints.push_back({p.x(), p.y()});
    m_bPolygonSel = true;
    m_ptLast = p;
    // (-1, -1) stands for no cursor position yet, so no rubber line is painted until the mouse
    // first moves.
    if (first) m_ptAnchor = QPoint(-1, -1);
    Repaint();
  } else if (phase == 1) {
    // The rubber line from the last vertex follows the cursor.
    m_ptAnchor = p;
    Repaint();
  }
}

void CZeltoDICOMView::ClosePolygonSelection() {
  m_bPolygonSel = false;
  m_ptAnchor = QPoint(-1, -1);
  // Two points or fewer enclose no area, so the shape is dropped and the document's selection
  // stays as it is.
  if (m_selDraw.PointCount() <= 2 || !m_pDocument) {
    m_selDraw.Clear();
    Repaint();
    return;
  }
  // The vertices are copied out first because m_selDraw itself is emptied and refilled with the
  // outline in image pixels; `chain` is only another name for it.
  const std::vector<view::MCPoint> vertices = m_selDraw.m_pPoints;
  m_selDraw.Clear();
  view::MCPointList& chain = m_selDraw;
  for (const view::MCPoint& v : vertices) {
    MCPoint image;
    ClientToImage({v.x, v.y}, CurrentOrFirstTile(), image);
    chain.m_pPoints.push_back({image.x, image.y});
    // The points between two vertices are filled in after the conversion, on the image's own grid.
    // The indexes are counted from the end each time, as the chain grows with every side.
    if (chain.PointCount() >= 2)
      view::MCSelection::InsertSegmentPoints(chain, chain.PointCount() - 2, chain.PointCount() - 1);
  }
  // The last side, joining the final vertex to the first, which the loop does not cover.
  view::MCSelection::InsertSegmentPoints(chain, 0, chain.PointCount() - 1);
  ApplyPolygon(m_pDocument, m_nSelectionCombine, chain);
  m_selDraw.ClearShape();
  RefreshAfterSelection();
}

void CZeltoDICOMView::HandDrawnSelectionTool(int phase, Qt::KeyboardModifiers mods, QPoint p) {
  if (!m_pDocument || !HasBitmap()) return;
  if (phase == 0) {
    const bool first = !m_bHandDrawnSelDrag;
    if (first) BeginSelectionShape(mods);
    m_ptLast = p;
    m_selDraw.m_pPoints.push_back({p.x(), p.y()});
    m_bHandDrawnSelDrag = true;
    if (first) m_ptAnchor = QPoint(-1, -1);
  } else if (phase == 1) {
    m_selDraw.m_pPoints.push_back({p.x(), p.y()});
    // Mouse moves can arrive far apart, so the gap between the previous point and the new one is
    // filled in at once, still in client pixels.
    view::MCSelection::InsertSegmentPoints(m_selDraw, m_selDraw.PointCount() - 2, m_selDraw.PointCount() - 1);
    Repaint();
  } else {
    m_bHandDrawnSelDrag = false;
    // The whole trace is turned from client to image pixels in place. This must come before
    // ClosePath, so that the closing side is made in the same coordinates as the rest.
    for (view::MCPoint& v : m_selDraw.m_pPoints) {
      MCPoint image;
      ClientToImage({v.x, v.y}, CurrentOrFirstTile(), image);
      v = {image.x, image.y};
    }
    m_selDraw.ClosePath();
    ApplyPolygon(m_pDocument, m_nSelectionCombine, m_selDraw);
    m_selDraw.ClearShape();
    RefreshAfterSelection();
  }
}

// ---- Magic wand and eye dropper

void CZeltoDICOMView::SeedSelectionTool(Qt::KeyboardModifiers mods, QPoint p, std::int32_t tool,
                                        const SeedOperation (&ops)[4]) {
  if (!m_pDocument || !HasBitmap()) return;
  const std::int32_t t = GetTileIndexAt(p);
  MCPoint image;
  // Checked before BeginSelectionShape, so a click outside the tiles leaves the combine mode and
  // the drawing state untouched.
  if (t == -1 || !ClientToImage(p, t, image)) return;
  BeginSelectionShape(mods);
  // Only a new selection remembers where it was picked.
  m_pDocument->SetPickPoint(m_nSelectionCombine == 0, image.x, image.y, tool);
  // Index into `ops`, whose order is new, add, intersect, subtract. Both tables below must keep
  // that order; mode -1 becomes 3.
  const int which = m_nSelectionCombine == 1 ? 1 : m_nSelectionCombine == 2 ? 2 : m_nSelectionCombine == -1 ? 3 : 0;
  (m_pDocument->*ops[which])(image.x, image.y);
  RefreshAfterSelection();
}

void CZeltoDICOMView::MagicWandTool(int phase, Qt::KeyboardModifiers mods, QPoint p) {
  static const SeedOperation ops[4] = {
      &CZeltoDICOMDoc::SelectMagicWand, &CZeltoDICOMDoc::AddMagicWandToSelection,
      &CZeltoDICOMDoc::IntersectSelectionWithMagicWand, &CZeltoDICOMDoc::SubtractMagicWandFromSelection};
  // The press does all the work; moves and the release are ignored.
  if (phase == 0) SeedSelectionTool(mods, p, kToolSelMagicWand, ops);
}

void CZeltoDICOMView::EyeDropperTool(int phase, Qt::KeyboardModifiers mods, QPoint p) {
  static const SeedOperation ops[4] = {
      &CZeltoDICOMDoc::SelectSameColor, &CZeltoDICOMDoc::AddSameColorToSelection,
      &CZeltoDICOMDoc::IntersectSelectionWithSameColor, &CZeltoDICOMDoc::SubtractSameColorFromSelection};
  if (phase == 0) SeedSelectionTool(mods, p, kToolSelEyeDropper, ops);
}

// ---- What is being drawn

void CZeltoDICOMView::DrawSelectionFeedback(QPainter& painter) {
  painter.save();
  // Inverted, as the feedback drawn straight on the window was.
  painter.setCompositionMode(QPainter::RasterOp_NotDestination);
  // The raster operation ignores the source colour and flips the pixels beneath, so the white pen
  // only sets the line's width.
  painter.setPen(QPen(Qt::white, 1));
  painter.setBrush(Qt::NoBrush);
  const MCRect& b = m_rcLastDrawn;
  if (m_bRectSelDrag && Drawn(b)) {
    painter.drawPolygon(QPolygon({QPoint(b.left, b.top), QPoint(b.right, b.top), QPoint(b.right, b.bottom),
                                  QPoint(b.left, b.bottom)}));
  } else if ((m_bCircleSelDrag || m_bEllipseSelDrag) && Drawn(b)) {
    painter.drawEllipse(QRect(QPoint(b.left, b.top), QPoint(b.right, b.bottom)));
    // A tick is at most 10 pixels and never more than half a side, so ticks from two corners do
    // not run over each other. An ellipse band of 60 by 8 gets ticks of 4; a circle's band is
    // square, so its width is enough.
    const int tick = m_bCircleSelDrag ? std::min((b.right - b.left) / 2, 10)
                                      : std::min({(b.right - b.left) / 2, (b.bottom - b.top) / 2, 10});
    // Two ticks at each corner of the band, along its sides.
    painter.drawLine(b.left, b.top, b.left + tick, b.top);
    painter.drawLine(b.left, b.top, b.left, b.top + tick);
    painter.drawLine(b.right, b.top, b.right - tick, b.top);
    painter.drawLine(b.right, b.top, b.right, b.top + tick);
    painter.drawLine(b.left, b.bottom, b.left + tick, b.bottom);
    painter.drawLine(b.left, b.bottom, b.left, b.bottom - tick);
    painter.drawLine(b.right, b.bottom, b.right - tick, b.bottom);
    painter.drawLine(b.right, b.bottom, b.right, b.bottom - tick);
  } else if (m_bPolygonSel && m_ptAnchor != QPoint(-1, -1) && !m_selDraw.m_pPoints.empty()) {
    // The vertices are still in client pixels here, as ClosePolygonSelection converts them only
    // after clearing m_bPolygonSel.
    const view::MCPoint& last = m_selDraw.m_pPoints.back();
    painter.drawLine(QPoint(last.x, last.y), m_ptAnchor);
  }
  painter.restore();
  // Painted after the restore, so the trace is plain black and not inverted. The loop leaves out
  // the newest point, which is why at least two are needed.
  if (m_bHandDrawnSelDrag && m_selDraw.PointCount() >= 2) {
    QPolygon trace;
    for (std::size_t i = 0; i + 1 < m_selDraw.m_pPoints.size(); ++i)
      trace << QPoint(m_selDraw.m_pPoints[i].x, m_selDraw.m_pPoints[i].y);
    painter.save();
    painter.setPen(QPen(Qt::black, 1));
    painter.drawPoints(trace);
    painter.restore();
  }
}

}  // namespace tavren::viewer

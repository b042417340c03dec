// The view's annotations and measurements: their drawing in each tile through the annotation
// painter, the services that find, make and select records, and the placing tools (distance,
// ultrasound region distance, angle, text, arrow). A record being placed is the view's own until
// the last click hands a copy to the document.
#include "viewer/app/CZeltoDICOMView.h"

#include "viewer/app/AnnotationPainter.h"
#include "viewer/app/MCAnnotationDefaults.h"
#include "viewer/app/MCAnnotationViewCommands.h"
#include "viewer/app/MCAppState.h"
#include "viewer/imaging/MCUSRegion.h"
#include "viewer/view/MCAnnotationList.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tavren::viewer {

using view::MCAnnotation;

namespace {

// V and T only change the point type between the viewer's and the view namespace's; the
// coordinates stay the same.
view::MCPoint V(MCPoint p) { return {p.x, p.y}; }
MCPoint T(view::MCPoint p) { return {p.x, p.y}; }

}  // namespace

// ---- Drawing

void CZeltoDICOMView::PaintTileAnnotations(QPainter& painter, std::int32_t f, std::int32_t n, std::int32_t kind) {
  // Paints one kind of annotation of frame f into tile n. Both are indexes from zero.
  if (!m_pDocument) return;
  const TileRecord* tile = GetTile(GetLayoutIndex(), n);
  // A layout can have more tiles than frames are left: with 10 frames and four tiles from frame 8
  // on, tiles 2 and 3 ask for frames 10 and 11 and paint nothing.
  MCImageItem* item = f >= 0 && f < m_pDocument->GetFrameCount() ? m_pDocument->GetFrameItem(f) : nullptr;
  if (!tile || !item) return;
  std::vector<const MCAnnotation*> records;
  // The record in work is drawn in the current tile only. While it is being placed it is not yet
  // in the frame's list, so it has to be added here.
  const bool current = GetFrameTileIndex(GetLayoutIndex()) == n;
  if (current && m_pEditAnnotation && m_pEditAnnotation->m_nKind == kind) records.push_back(m_pEditAnnotation);
  // An existing record being dragged is in the list as well; leaving it out here keeps it from
  // being painted twice.
  for (const auto& a : item->annotations.Current())
    if (a && a->m_nKind == kind && a.get() != m_pEditAnnotation) records.push_back(a.get());
  if (records.empty()) return;
  AnnotationPaintStyle style = ScreenAnnotationStyle(tile->GetZoom(), AnnotationKindForTool(AppState().currentTool));
  // The painter works in image points and calls this for the device position. It looks up the same
  // tile that was found above, so the layout must not change while painting.
  style.toDevice = [this, n](view::MCPoint p) { return V(viewer::ImageToClient(*GetTile(GetLayoutIndex(), n), T(p))); };
  PaintAnnotations(painter, records, FrameAnnotationContext(*m_pDocument, f, m_nUnits), style);
}

void CZeltoDICOMView::DrawTextAnnotations(QPainter& painter, std::int32_t f, std::int32_t n) {
  PaintTileAnnotations(painter, f, n, view::kAnnotationText);
}
void CZeltoDICOMView::DrawArrows(QPainter& painter, std::int32_t f, std::int32_t n) {
  PaintTileAnnotations(painter, f, n, view::kAnnotationArrow);
}
void CZeltoDICOMView::DrawDistances(QPainter& painter, std::int32_t f, std::int32_t n) {
  PaintTileAnnotations(painter, f, n, view::kAnnotationDistance);
}
void CZeltoDICOMView::DrawAngles(QPainter& painter, std::int32_t f, std::int32_t n) {
  PaintTileAnnotations(painter, f, n, view::kAnnotationAngle);
}

namespace {
// Calls draw(frame, tile) for each tile of the current layout, frames counting up from the grid's
// first. The clip keeps a mark from running into the neighbouring tile; it is intersected with the
// painter's own clip and undone by the restore after each tile.
template <typename Draw>
void EachTile(CZeltoDICOMView& v, QPainter& painter, Draw draw) {
  const TileGrid* g = v.GetTileList(v.GetLayoutIndex());
  if (!g) return;
  for (std::size_t i = 0; i < g->tiles.size(); ++i) {
    const MCRect& t = g->tiles[i].rcTile;
    painter.save();
    painter.setClipRect(QRect(t.left, t.top, t.Width(), t.Height()), Qt::IntersectClip);
    draw(g->nFirstFrame + static_cast<std::int32_t>(i), static_cast<std::int32_t>(i));
    painter.restore();
  }
}
}  // namespace

void CZeltoDICOMView::DrawAllTextAnnotations(QPainter& painter) {
  EachTile(*this, painter, [&](std::int32_t f, std::int32_t n) { DrawTextAnnotations(painter, f, n); });
}
void CZeltoDICOMView::DrawAllArrows(QPainter& painter) {
  EachTile(*this, painter, [&](std::int32_t f, std::int32_t n) { DrawArrows(painter, f, n); });
}
void CZeltoDICOMView::DrawAllDistances(QPainter& painter) {
  EachTile(*this, painter, [&](std::int32_t f, std::int32_t n) { DrawDistances(painter, f, n); });
}
void CZeltoDICOMView::DrawAllAngles(QPainter& painter) {
  EachTile(*this, painter, [&](std::int32_t f, std::int32_t n) { DrawAngles(painter, f, n); });
}

// Each kind goes through all tiles before the next begins, so where marks overlap, arrows lie over
// texts, distances over arrows and angles on top.
void CZeltoDICOMView::DrawAllAnnotations(QPainter& painter) {
  DrawAllTextAnnotations(painter);
  DrawAllArrows(painter);
  DrawAllDistances(painter);
  DrawAllAngles(painter);
}

// ---- Services

MCImageItem* CZeltoDICOMView::GetCurrentFrameItem() const {
  return m_pDocument ? m_pDocument->GetCurrentFrameItem() : nullptr;
}

MCAnnotation* CZeltoDICOMView::GetAnnotationAt(std::int32_t x, std::int32_t y) {
  MCImageItem* item = GetCurrentFrameItem();
  return item ? item->annotations.FindAnnotationAt(x, y) : nullptr;
}

// Uses the stored cursor position, not the point of a mouse event.
MCAnnotation* CZeltoDICOMView::GetAnnotationUnderCursor() {
  const MCPoint p = ThroughTileUnder(m_ptCursor);
  return GetAnnotationAt(p.x, p.y);
}

// A miss leaves the selection alone, while a press of the move tool beside the annotations clears
// it. The document needs no test here: a record is found only through its current frame.
void CZeltoDICOMView::SelectAnnotationAt(std::int32_t x, std::int32_t y) {
  if (MCAnnotation* a = GetAnnotationAt(x, y)) {
    m_pDocument->SelectAnnotation(GetCurrentFrameItem(), a);
    Repaint();
  }
}

// With several annotations selected, the first in the list's order is returned.
MCAnnotation* CZeltoDICOMView::GetSelectedAnnotation() const {
  const MCImageItem* item = GetCurrentFrameItem();
  if (!item) return nullptr;
  for (const auto& a : item->annotations.Current())
    if (a && a->m_bSelected) return a.get();
  return nullptr;
}

// With no tile under the point, the client coordinates come back unchanged. Callers that need a
// real image point ask GetTileAt first, as the distance, angle and arrow tools do at their first
// click.
MCPoint CZeltoDICOMView::ThroughTileUnder(QPoint client) const {
  MCPoint image{client.x(), client.y()};
  // GetTileAt counts from 1 and gives 0 for no tile, while ClientToImage takes an index from 0.
  if (const std::int32_t t = GetTileAt(client)) ClientToImage(client, t - 1, image);
  return image;
}

// The result may lie outside the image, even below zero. The placing tools need it so: they cut
// the line at the border afterwards, which keeps its direction.
bool CZeltoDICOMView::ClientToImageUnclamped(std::int32_t n, QPoint client, MCPoint& image) const {
  const TileRecord* t = GetTile(GetLayoutIndex(), n);
  if (!m_pDocument || !t) return false;
  image = viewer::ClientToImageUnclamped(*t, {client.x(), client.y()});
  return true;
}

// Unlike ThroughTileUnder, this reports a point with no tile under it, and leaves `image`
// untouched then.
bool CZeltoDICOMView::ClientToImageAtPoint(QPoint client, MCPoint& image) const {
  const std::int32_t t = GetTileAt(client);
  if (!t) return false;
  return ClientToImage(client, t - 1, image);
}

// True means that the point already lay inside the current ultrasound region. False covers both a
// failure and a point outside; in the second case `image` still holds the nearest point of the
// region.
bool CZeltoDICOMView::ClientToRegionPoint(QPoint client, std::int32_t n, MCPoint& image) {
  if (!m_pDocument || !m_pDocument->IsUltrasound()) return false;
  const MCDicomFile* file = m_pDocument->GetCurrentFile();
  if (!file || !ClientToImageUnclamped(n, client, image)) return false;
  const imaging::MCUSRegion* region = file->GetCurrentUSRegion();
  std::int32_t l = 0, t = 0, r = 0, b = 0;
  if (!region || !region->GetRect(l, t, r, b)) return false;
  // Each axis is limited on its own: in a region from (100, 50) to (300, 200), the point (320,
  // 120) becomes (300, 120). std::clamp needs l <= r and t <= b.
  const MCPoint clamped{std::clamp(image.x, l, r), std::clamp(image.y, t, b)};
  const bool inside = clamped == image;
  image = clamped;
  return inside;
}

// Pulls `end` back along the line to `fixed` until it lies on the image, so the line keeps its
// direction apart from rounding. `fixed` must be inside the image: an end beyond an edge then
// differs from it on that axis and no division is by zero. False, with `end` unchanged, means
// there is no bitmap.
bool CZeltoDICOMView::ClipLineEndToImage(view::MCPoint& end, view::MCPoint fixed) {
  const MCBitmap* b = m_pDocument ? m_pDocument->GetCurrentBitmap() : nullptr;
  if (!b) return false;
  const double w = b->GetWidth(), h = b->GetHeight();
  const double fx = fixed.x, fy = fixed.y;
  double x = end.x, y = end.y;
  // The height where the line crosses the left edge: from (40, 20) to (-40, 60) the slope is -0.5,
  // so the end becomes (0, 40).
  if (x < 0) {
    y = std::trunc(fy - (y - fy) / (x - fx) * fx);
    x = 0;
  }
  // The last column is w - 1. In an image 100 wide, a line from (50, 50) to (150, 70) ends at x 99
  // with y = 50 + 0.2 * 49, cut to 59.
  if (x > w - 1) {
    y = std::trunc(fy + (y - fy) / (x - fx) * (w - 1 - fx));
    x = w - 1;
  }
  // The vertical edges come second and start from the end as already cut, so a line leaving past a
  // corner is shortened twice.
  if (y < 0) {
    x = std::trunc(fx - fy * (x - fx) / (y - fy));
    y = 0;
  }
  if (y > h - 1) {
    x = std::trunc(fx + (x - fx) / (y - fy) * (h - 1 - fy));
    y = h - 1;
  }
  end = {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
  return true;
}

namespace {
// A record of `kind` bounded by the current bitmap with its points set in order; measurements take
// the frame's default font size first. None without a frame item or bitmap.
std::unique_ptr<MCAnnotation> NewBoundedRecord(CZeltoDICOMDoc* doc, std::int32_t kind,
                                               std::initializer_list<view::MCPoint> points) {
  const MCBitmap* b = doc ? doc->GetCurrentBitmap() : nullptr;
  MCImageItem* item = doc ? doc->GetCurrentFrameItem() : nullptr;
  if (!item || !b) return nullptr;
  auto r = std::make_unique<MCAnnotation>(kind);
  // Only a first value for a measurement placed with the mouse: ApplyMeasurementStyle replaces it
  // with the size from the defaults.
  if (kind != view::kAnnotationArrow) r->m_nFontSize = item->annotations.m_nDefaultFontSize;
  r->SetImageRect({0, 0, b->GetWidth(), b->GetHeight()});
  std::int32_t i = 0;
  for (const view::MCPoint& p : points) r->SetPoint(i++, p.x, p.y);
  return r;
}
}  // namespace

std::unique_ptr<MCAnnotation> CZeltoDICOMView::CreateArrowRecord(std::int32_t x1, std::int32_t y1, std::int32_t x2,
                                                                 std::int32_t y2) {
  return NewBoundedRecord(m_pDocument, view::kAnnotationArrow, {{x1, y1}, {x2, y2}});
}

// `region` is 0 for a plain distance. The region tool passes the region's index plus one, so the
// first region is 1 and 0 stays free.
std::unique_ptr<MCAnnotation> CZeltoDICOMView::CreateDistanceRecord(std::int32_t region, std::int32_t x1,
                                                                    std::int32_t y1, std::int32_t x2,
                                                                    std::int32_t y2) {
  auto r = NewBoundedRecord(m_pDocument, view::kAnnotationDistance, {{x1, y1}, {x2, y2}});
  if (!r) return nullptr;
  r->m_nUSRegion = region;
  r->SetText(view::FormatTwoDecimals(view::PixelDistance(x1, y1, x2, y2)));
  return r;
}

// Point 0 is the vertex, points 1 and 2 are the ends of the arms. No text is set here; AngleTool
// writes it once the second arm is being drawn.
std::unique_ptr<MCAnnotation> CZeltoDICOMView::CreateAngleRecord(std::int32_t x0, std::int32_t y0, std::int32_t x1,
                                                                 std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  return NewBoundedRecord(m_pDocument, view::kAnnotationAngle, {{x0, y0}, {x1, y1}, {x2, y2}});
}

void CZeltoDICOMView::ApplyMeasurementStyle(MCAnnotation& r, bool angle) const {
  const MCAnnotationDefaults& d = AnnotationDefaults();
  r.SetFontFace(GetMeasurementFontFace());
  r.m_nFontSize = d.measurement.size;
  // The record keeps its colour with red and blue the other way round from the defaults; the arrow
  // tool swaps its colour in the same way.
  r.m_nColor = view::SwapRedBlue(angle ? d.angleColor : d.distColor);
  r.SetBold(d.measurement.bold);
  // The font object may be absent, and then italic and underline are left out.
  if (r.m_pFont) {
    r.m_pFont->m_bItalic = d.measurement.italic;
    r.m_pFont->m_bUnderline = d.measurement.underline;
  }
}

// Puts all placing tools back to waiting for a first click. The edit pointer only borrows the
// placed record, so it is cleared before the record is freed; anything to be kept must have gone
// to the document by then.
void CZeltoDICOMView::EndPlacing() {
  m_pEditAnnotation = nullptr;
  m_pPlacedAnnotation.reset();
  m_bMeasuringDistance = m_bMeasuringAngle = m_bArrowDrag = false;
  m_nMeasurePoints = 0;
  Repaint();
}

// ---- Placing tools

bool CZeltoDICOMView::StartDistance(QPoint p, std::int32_t region) {
  // The first click puts both ends on the same point. If no record can be made, the point count
  // stays 0 and the next click is again a first one.
  const MCPoint start = ThroughTileUnder(p);
  m_pPlacedAnnotation = CreateDistanceRecord(region, start.x, start.y, start.x, start.y);
  if (!m_pPlacedAnnotation) return false;
  ApplyMeasurementStyle(*m_pPlacedAnnotation, false);
  // The view owns the record through m_pPlacedAnnotation; the edit pointer makes
  // PaintTileAnnotations draw it and the moves change it.
  m_pEditAnnotation = m_pPlacedAnnotation.get();
  m_bMeasuringDistance = true;
  m_nMeasurePoints = 1;
  return true;
}

// Callers must have a record in m_pEditAnnotation; it is not tested here.
void CZeltoDICOMView::SetDistancePoints(view::MCPoint a, view::MCPoint b) {
  MCAnnotation& r = *m_pEditAnnotation;
  r.SetPoint(0, a.x, a.y);
  r.SetPoint(1, b.x, b.y);
  // The label follows the points, so the record handed over says its own length.
  r.SetText(view::FormatTwoDecimals(view::PixelDistance(a.x, a.y, b.x, b.y)));
  Repaint();
}

// Works by click, move, click, with no button held: m_nMeasurePoints goes from 0 to 1 at the first
// click and back to 0 in EndPlacing. The release does nothing.
void CZeltoDICOMView::DistanceTool(int phase, QPoint p) {
  if (!m_pDocument) return;
  if (phase == 0 && m_nMeasurePoints == 0) {
    if (!GetTileAt(p)) return;
    // The start is kept as an image point, and each move draws the whole line from it again.
    if (StartDistance(p, 0)) m_ptMeasure = ThroughTileUnder(p);
  } else if (phase == 1 && m_bMeasuringDistance && m_pEditAnnotation &&
             m_pEditAnnotation->m_nKind == view::kAnnotationDistance) {
    MCPoint end;
    if (!ClientToImageUnclamped(CurrentOrFirstTile(), p, end)) return;
    view::MCPoint e = V(end);
    const view::MCPoint start = V(m_ptMeasure);
    ClipLineEndToImage(e, start);
    SetDistancePoints(start, e);
  } else if (phase == 0 && m_nMeasurePoints == 1 && m_pEditAnnotation) {
    const view::MCPoint a = m_pEditAnnotation->Point(0), b = m_pEditAnnotation->Point(1);
    // A length below 10 image pixels makes no measurement and only clears the selection, so a
    // second click on the same spot cancels. Exactly 10 is kept.
    if (view::PixelDistance(a.x, a.y, b.x, b.y) >= 10)
      m_pDocument->AddDistanceMeasurement(*m_pEditAnnotation);
    else
      m_pDocument->SelectAnnotation(GetCurrentFrameItem(), nullptr);
    EndPlacing();
  }
}

// Like DistanceTool, but both ends stay inside the current ultrasound region, and the first click
// must fall in it.
void CZeltoDICOMView::RegionDistanceTool(int phase, QPoint p) {
  if (!m_pDocument) return;
  const MCDicomFile* file = m_pDocument->GetCurrentFile();
  if (phase == 0 && m_nMeasurePoints == 0) {
    if (!file || !IsCursorInCurrentRegion()) return;
    // The press is kept in client coordinates, since the cutting and the Ctrl rule below work on
    // the screen.
    if (StartDistance(p, file->currentUSRegion + 1)) m_ptLast = p;
  } else if (phase == 1 && m_bMeasuringDistance && m_pEditAnnotation &&
             m_pEditAnnotation->m_nKind == view::kAnnotationDistance) {
    const TileRecord* tile = CurrentTile();
    const imaging::MCUSRegion* region = file ? file->GetCurrentUSRegion() : nullptr;
    if (!tile || !region) return;
    // The cursor end is kept inside the tile's image along the line from the press.
    const double px = m_ptLast.x(), py = m_ptLast.y();
    double cx = p.x(), cy = p.y();
    const MCRect& d = tile->rcDest;
    // Pressed at (200, 100) with the cursor at (500, 160) and a right edge at 400, the end becomes
    // (400, 140). The tests against px and py prevent a division by zero when the line runs along
    // an edge.
    if (cx < d.left && cx != px) {
      cy = std::trunc(py + (cy - py) / (cx - px) * (d.left - px));
      cx = d.left;
    }
    if (cx > d.right && cx != px) {
      cy = std::trunc(py + (cy - py) / (cx - px) * (d.right - px));
      cx = d.right;
    }
    if (cy < d.top && cy != py) {
      cx = std::trunc(px + (cx - px) / (cy - py) * (d.top - py));
      cy = d.top;
    }
    if (cy > d.bottom && cy != py) {
      cx = std::trunc(px + (cx - px) / (cy - py) * (d.bottom - py));
      cy = d.bottom;
    }
    QPoint c(static_cast<int>(cx), static_cast<int>(cy));
    // Ctrl makes a line across units of two kinds purely horizontal or vertical.
    if (m_mouseModifiers.testFlag(Qt::ControlModifier) && region->physicalUnitsX != region->physicalUnitsY) {
      // The smaller offset is dropped: from (100, 100) to (160, 130) the end becomes (160, 100).
      // Equal offsets give a vertical line.
      if (std::abs(m_ptLast.y() - c.y()) < std::abs(m_ptLast.x() - c.x())) c.setY(m_ptLast.y());
      else c.setX(m_ptLast.x());
    }
    MCPoint a, b;
    // The results are not tested because a point outside the region still comes back moved to its
    // border, which is what the line needs.
    ClientToRegionPoint(m_ptLast, CurrentOrFirstTile(), a);
    ClientToRegionPoint(c, CurrentOrFirstTile(), b);
    // The ends may trade places here, so point 0 of the record need not be the press. That is why
    // each move starts from m_ptLast and not from the record.
    if (const double angle = view::LineAngle(a.x, a.y, b.x, b.y); angle < -90 || angle > 90) std::swap(a, b);
    SetDistancePoints(V(a), V(b));
  } else if (phase == 0 && m_nMeasurePoints == 1) {
    // With the count at 1 this reaches the closing branch of DistanceTool, so the same minimum
    // length decides whether the line is kept.
    DistanceTool(0, p);
  }
}

// Three clicks: the vertex, the end of the first arm, the end of the second. m_nMeasurePoints
// counts them and tells the moves which arm follows the cursor.
void CZeltoDICOMView::AngleTool(int phase, QPoint p) {
  if (!m_pDocument) return;
  if (phase == 0 && m_nMeasurePoints == 0) {
    if (!GetTileAt(p)) return;
    // The vertex is kept in client coordinates and converted again at each move, as is the end of
    // the first arm.
    m_ptLast = p;
    const MCPoint v = ThroughTileUnder(p);
    m_pPlacedAnnotation = CreateAngleRecord(v.x, v.y, v.x, v.y, v.x, v.y);
    if (!m_pPlacedAnnotation) return;
    ApplyMeasurementStyle(*m_pPlacedAnnotation, true);
    m_pEditAnnotation = m_pPlacedAnnotation.get();
    m_bMeasuringAngle = true;
    m_nMeasurePoints = 1;
  } else if (phase == 0 && m_nMeasurePoints == 1) {
    // The record is not changed by this click: point 1 stays where the last move put it, and from
    // now on the moves set only point 2.
    m_ptAngleArm = p;
    m_nMeasurePoints = 2;
  } else if (phase == 0 && m_nMeasurePoints == 2) {
    if (m_pEditAnnotation) m_pDocument->AddAngleMeasurement(*m_pEditAnnotation);
    EndPlacing();
  } else if (phase == 1 && m_bMeasuringAngle && m_pEditAnnotation) {
    const std::int32_t n = CurrentOrFirstTile();
    MCPoint vertex, arm;
    if (!ClientToImageUnclamped(n, m_ptLast, vertex) ||
        !ClientToImageUnclamped(n, m_nMeasurePoints == 1 ? p : m_ptAngleArm, arm))
      return;
    const view::MCPoint v = V(vertex);
    view::MCPoint a = V(arm);
    // Each arm is cut at the image border along its own line from the vertex, so the angle stays
    // the same apart from rounding.
    ClipLineEndToImage(a, v);
    MCAnnotation& r = *m_pEditAnnotation;
    if (m_nMeasurePoints == 1) {
      // While the first arm is drawn both ends go together, so the two arms lie on each other and
      // look like one line.
      r.SetPoint(1, a.x, a.y);
      r.SetPoint(2, a.x, a.y);
    }
    if (m_nMeasurePoints == 2) {
      MCPoint cursor;
      ClientToImageUnclamped(n, p, cursor);
      view::MCPoint b = V(cursor);
      ClipLineEndToImage(b, v);
      r.SetPoint(2, b.x, b.y);
      // The text in the frame's calibration, as the painter labels the mark.
      r.SetText(
          AngleLabel(v, a, b,
                     FrameAnnotationContext(
                         *m_pDocument, static_cast<std::int32_t>(m_pDocument->m_ImageList.currentFrame), m_nUnits)));
      // The text must be set before it is measured, as both its box and the label's position
      // depend on its size. The box starts at (0, 0); m_ptPos places the label and does not shift
      // the three points.
      const view::MCTextSize size = r.MeasureText();
      r.m_rcText = {0, 0, size.width, size.height};
      r.m_ptPos = AngleLabelPosition(v, a, b, size);
    }
    Repaint();
  }
}

// The whole placing happens in one press: the dialog fills a local record, and the document gets
// it only if the dialog is accepted.
void CZeltoDICOMView::TextAnnotationTool(int phase, QPoint p) {
  if (!m_pDocument || phase != 0 || !GetTileUnderCursor()) return;
  const MCBitmap* b = m_pDocument->GetCurrentBitmap();
  const auto& edit = AnnotationUi().editText;
  if (b && edit) {
    auto record = NewStyledAnnotation(view::kAnnotationText);
    record->SetImageRect({0, 0, b->GetWidth(), b->GetHeight()});
    // A copy, so that a cancelled dialog leaves the document's setting as it was.
    bool applyAll = m_pDocument->m_bApplyAnnotationsToAll;
    if (edit(*m_pDocument, *record, applyAll, "Add Annotation")) {
      // The text goes where the press was, even if the mouse has moved while the dialog was open.
      record->m_ptPos = V(ThroughTileUnder(p));
      // The dialog's choice is the document's from now on, for every annotation command.
      m_pDocument->m_bApplyAnnotationsToAll = applyAll;
      m_pDocument->AddTextAnnotation(*record, applyAll);
    }
  }
  // Also done after a cancel: the dialog may have taken the button's release, so the view drops
  // the grab and the pressed state itself.
  if (QWidget::mouseGrabber() == this) releaseMouse();
  m_bLeftDown = false;
}

// Click, move, click, like DistanceTool. m_bArrowDrag is the arrow's own flag beside the shared
// point count, so a count of 1 left by another tool is not taken for an arrow.
void CZeltoDICOMView::ArrowAnnotationTool(int phase, QPoint p) {
  if (!m_pDocument) return;
  if (phase == 0 && m_nMeasurePoints == 0) {
    // Only over an image: a first click elsewhere would leave the tool waiting for nothing.
    if (!GetTileAt(p)) return;
    m_bArrowDrag = true;
    const MCPoint start = ThroughTileUnder(p);
    m_pPlacedAnnotation = CreateArrowRecord(start.x, start.y, start.x, start.y);
    if (!m_pPlacedAnnotation) {
      m_bArrowDrag = false;
      return;
    }
    // An arrow takes only its colour from the defaults; the measurement font is not applied.
    m_pPlacedAnnotation->m_nColor = view::SwapRedBlue(AnnotationDefaults().annoColor);
    m_pEditAnnotation = m_pPlacedAnnotation.get();
    m_nMeasurePoints = 1;
  } else if (phase == 1 && m_bArrowDrag && m_pEditAnnotation && m_pEditAnnotation->m_nKind == view::kAnnotationArrow) {
    MCPoint cursor;
    if (!ClientToImageUnclamped(CurrentOrFirstTile(), p, cursor)) return;
    view::MCPoint end = V(cursor);
    // The end is cut along the line from the arrow's first point, so it keeps pointing the same
    // way when the cursor leaves the image.
    ClipLineEndToImage(end, m_pEditAnnotation->Point(0));
    m_pEditAnnotation->SetPoint(1, end.x, end.y);
    Repaint();
  } else if (phase == 0 && m_nMeasurePoints == 1 && m_bArrowDrag) {
    // There is no minimum length here, unlike for a distance. The document must have the record
    // before EndPlacing frees it.
    if (m_pEditAnnotation) m_pDocument->AddArrowAnnotation(*m_pEditAnnotation);
    EndPlacing();
  }
}

}  // namespace tavren::viewer

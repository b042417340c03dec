// The view's painting: each tile's image with its marks, the probe readout, the grid, the
// selection outlines, the zoom-window band and the crop rectangle.
#include "viewer/app/CZeltoDICOMView.h"

#include "viewer/app/FrameRendering.h"
#include "viewer/app/MCAppState.h"
#include "viewer/app/MCFolderFrame.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/app/ViewerMessages.h"
#include "viewer/imaging/MCBitmapHeader.h"
#include "viewer/imaging/qt/FrameNote.h"
#include "platform/ui/PackedColour.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>

namespace tavren::viewer {

namespace {
QColor FromColorRef(std::uint32_t c) { return ui::ColourOfPacked(c); }

// The client point of an outline point of a copy scaled by the tile's zoom.
QPoint ScaledOutlinePoint(const TileRecord& t, double z, const view::MCPoint& p) {
  // Outline points are in the scaled whole image, so the scaled origin of the visible part is
  // taken off: at zoom 2, with source left 100 and destination left 10, a point at 250 lands on 10
  // + 250 - 200 = 60. The shift is truncated once for the tile's origin, not for each point, so
  // the outline keeps its shape.
  return {t.rcDest.left + p.x - static_cast<int>(std::trunc(z * t.rcSource.left)),
          t.rcDest.top + p.y - static_cast<int>(std::trunc(z * t.rcSource.top))};
}

// A Windows FrameRect: the rectangle's right and bottom are outside it.
void FrameRect(QPainter& p, int l, int t, int r, int b) {
  // Empty or reversed rectangles draw nothing. Qt's drawRect covers one pixel more than the
  // QRect's width, hence the - 1: left 10 and right 20 mark columns 10 to 19.
  if (r <= l || b <= t) return;
  p.drawRect(QRect(l, t, r - l - 1, b - t - 1));
}
}  // namespace

// Every visible change of the view goes through here. update() only queues a paint event, so
// several calls within one handler cost a single paint.
void CZeltoDICOMView::Repaint() {
  update();
  // The navigator pictures the active document's view.
  CZeltoDICOMDoc::FrameLink* frame = CZeltoDICOMDoc::GetFrameLink();
  if (frame && m_pDocument && frame->IsActiveDocument(m_pDocument)) frame->RefreshNavigator(false);
}

// The result counts from 1, and 0 means no tile, while the other tile methods here count from 0.
// Callers have to convert, as ProbeReadout does with n + 1.
std::int32_t CZeltoDICOMView::GetTileAt(QPoint p) const {
  const TileGrid* g = GetTileList(GetLayoutIndex());
  if (!m_pDocument || !g) return 0;
  for (std::size_t i = 0; i < g->tiles.size(); ++i) {
    const MCRect& d = g->tiles[i].rcDest;
    // The test uses the area where the image is drawn, not the whole tile, so the margin around an
    // image hits nothing.
    if (p.x() >= d.left && p.x() <= d.right && p.y() >= d.top && p.y() <= d.bottom)
      // A tile past the last frame shows nothing, so nothing is hit there.
      return g->nFirstFrame + static_cast<std::int32_t>(i) < m_pDocument->GetFrameCount()
                 ? static_cast<std::int32_t>(i) + 1
                 : 0;
  }
  return 0;
}

bool CZeltoDICOMView::ClientToImage(QPoint client, std::int32_t n, MCPoint& image) const {
  const TileRecord* t = GetTile(GetLayoutIndex(), n);
  // On false the caller's point is left as it was, so it must not be used without checking the
  // result.
  if (!t) return false;
  // The viewer:: prefix is needed: without it the name finds this member function instead of the
  // free one that does the arithmetic.
  image = viewer::ClientToImage(*t, {client.x(), client.y()});
  return true;
}

QPoint CZeltoDICOMView::ImageToClient(MCPoint image, std::int32_t n) const {
  const TileRecord* t = GetTile(GetLayoutIndex(), n);
  // With no such tile the image point comes back unchanged, as if at zoom 1 from the corner.
  if (!t) return {image.x, image.y};
  const MCPoint c = viewer::ImageToClient(*t, image);
  return {c.x, c.y};
}

// The order is the stacking order: background, tiles, then whatever must lie over all tiles,
// namely moved annotations, selection outlines, selection feedback and the zoom band.
void CZeltoDICOMView::paintEvent(QPaintEvent*) {
  // The widget's back buffer is the double buffer: nothing reaches the screen half drawn.
  QPainter painter(this);
  // Filled before the translation below, so the strip beside the tile area gets the background
  // colour too.
  painter.fillRect(rect(), FromColorRef(CurrentOptions().docBgColor));
  // Client coordinates start right of the frame scroll bar.
  painter.translate(width() - TileArea().width(), 0);
  DrawLayout(painter, GetLayoutIndex());
  // A whole annotation being moved is drawn over the layout, which leaves the marks out meanwhile.
  if (m_bMovingAnnotation) DrawAllAnnotations(painter);
  if (m_bAnimateSelection && AppState().showSelections) DrawSelectionOutlines(painter);
  DrawSelectionFeedback(painter);
  // QRect::right() and bottom() name the last pixel inside, while DrawMarchingRect takes exclusive
  // edges, hence the + 1 on each.
  if (m_bZoomWindowDrag && !m_rcZoomWindow.isEmpty())
    DrawMarchingRect(painter, m_nAnimationPhase, m_rcZoomWindow.left(), m_rcZoomWindow.top(),
                     m_rcZoomWindow.right() + 1, m_rcZoomWindow.bottom() + 1);
}

void CZeltoDICOMView::resizeEvent(QResizeEvent*) {
  PlaceFrameScrollBar();
  if (m_bRefreshPending) RefreshLayout(true);
  else Relayout(true);
}

void CZeltoDICOMView::DrawLayout(QPainter& painter, std::int32_t layout) {
  const TileGrid* g = GetTileList(layout);
  if (!g) return;
  // The painter already starts at the tile area's corner, so the area is moved back to 0,0 before
  // it is filled.
  painter.fillRect(TileArea().translated(-TileArea().topLeft()), FromColorRef(CurrentOptions().docBgColor));
  if (!m_pDocument) return;
  // This runs before the loop reads the first frame and the tiles, so the loop draws the grid as
  // it stands after the call.
  MakeCurrentFrameVisible();
  const std::int32_t current = m_pDocument->GetCurrentFrameIndex();
  const double firstFit = g->tiles.empty() ? 1.0 : viewer::GetFitZoom(g->tiles.front());
  const QRect client(QPoint(0, 0), TileArea().size());
  for (std::size_t i = 0; i < g->tiles.size(); ++i) {
    const TileRecord& tile = g->tiles[i];
    const auto n = static_cast<std::int32_t>(i);
    const std::int32_t f = g->nFirstFrame + n;
    // A grid may have more tiles than frames are left; the spare ones keep the background.
    if (f >= m_pDocument->GetFrameCount()) continue;
    const MCRect& t = tile.rcTile;
    const QRect tileRect(t.left, t.top, t.Width(), t.Height());
    // Frames are drawn only when there is more than one tile to tell apart; the current frame's is
    // red.
    if (g->tiles.size() >= 2) {
      painter.setPen(f == current ? QColor(192, 0, 0) : palette().color(QPalette::Dark));
      painter.setBrush(Qt::NoBrush);
      // Two one-pixel frames just outside the tile.
      painter.drawRect(tileRect.adjusted(-2, -2, 1, 1));
      // drawRect reaches one pixel past the QRect, so for tile columns 10 to 109 this frame's
      // upright lines fall on 9 and 110 and cover none of the image.
      painter.drawRect(tileRect.adjusted(-1, -1, 0, 0));
    }
    // The saved state is put back before the probe readout, so the image and its marks are cut at
    // the tile's edge while the readout's text may run past it.
    painter.save();
    painter.setClipRect(tileRect, Qt::IntersectClip);
    // The zoom passed on is capped at the first tile's fit zoom: a tile at 3 with a fit of 1.5
    // passes 1.5. The image's own size comes from the tile's rectangles and is not affected by the
    // cap.
    DrawTileImage(painter, f, tile, std::min(tile.GetZoom(), firstFit));
    DrawFrameDamageNote(painter, f, tileRect);
    DrawFrameRois(n, painter, f);
    DrawRegionFrames(painter, n);
    if (!m_bMovingAnnotation) {
      DrawTextAnnotations(painter, f, n);
      DrawArrows(painter, f, n);
      DrawDistances(painter, f, n);
      DrawAngles(painter, f, n);
    }
    painter.restore();
    DrawProbeReadout(painter, n, f);
    // The grid spans the whole client area and is drawn again after each tile, because the next
    // tile's image paints over the lines already there.
    DrawGrid(painter, client);
  }
}

std::optional<QString> CZeltoDICOMView::FrameDamageNote(std::int32_t f) const {
  const MCImageItem* item = m_pDocument ? m_pDocument->GetFrameItem(f) : nullptr;
  // A frame without an item or source file can't be examined, so it gets no note, the same answer
  // as for a sound frame.
  if (!item || !item->sourceFile) return std::nullopt;
  const auto problem = imaging::FindFrameProblem(*item->sourceFile, item->frameIndex);
  if (!problem) return std::nullopt;
  const auto index = static_cast<std::uint32_t>(item->frameIndex);
  if (problem->undecoded) LogUndecodedFrame(item->sourceFile->fullPath, index, problem->reason);
  else LogFrameDamage(item->sourceFile->fullPath, index, problem->reason);
  return imaging::FrameProblemNote(*problem, item->frameIndex);
}

void CZeltoDICOMView::DrawFrameDamageNote(QPainter& painter, std::int32_t f, const QRect& tile) {
  // What decoded stays on show, the note beside it.
  if (const auto note = FrameDamageNote(f)) imaging::DrawFrameNote(painter, *note, tile);
}

// The image takes one of two paths: painted straight from the layer when nothing needs scaling or
// stamping, otherwise through a display bitmap. The polygon and crop marks follow in both cases,
// but not when there is no layer or no bitmap.
void CZeltoDICOMView::DrawTileImage(QPainter& painter, std::int32_t f, const TileRecord& tile, double zoom) {
  MCImageItem* item = m_pDocument->GetFrameItem(f);
  imaging::MCLayer* layer = item ? item->GetLayer() : nullptr;
  if (!layer) return;
  const MCRect& d = tile.rcDest;
  const DrawnSource s = GetDrawnSource(tile);
  const QRect dest(d.left, d.top, d.Width(), d.Height());
  const QRectF drawn(s.left, s.top, s.width, s.height);
  // Rounded to whole pixels. Comparing it with the unrounded rectangle below shows whether the
  // source has fractions; if it has, the direct path is not taken.
  const QRect source = drawn.toRect();
  const std::int32_t centre = m_pDocument->GetFrameWindowCenter(f), width = m_pDocument->GetFrameWindowWidth(f);
  imaging::MCDicomFile* file = m_pDocument->m_ImageList.FileOfFrame(static_cast<std::uint32_t>(f));
  // Shown 1:1 with no overlay planes to stamp in, a frame whose window just changed is converted straight
  // into the window: a drag on a large frame then writes each shown pixel once, with no frame-sized copy.
  if (QRectF(source) == drawn && dest.size() == source.size() && !item->HasOverlayPlanes(AppState().showOverlays) &&
      layer->PaintFrame(painter, dest.topLeft(), source)) {
    // The direct path has to add the text itself; the other one hands showAnnotations to
    // DrawGdiplusBitmap.
    if (AppState().showAnnotations && file) DrawImageInfoOverlay(&painter, f, file, centre, width, dest, zoom);
  } else {
    // Overlay planes are stamped only when the bitmap has just been made. They stay in it for
    // later paints, so a bitmap that already exists is not stamped again.
    if (layer->displayBitmap.isNull() && layer->GetDisplayBitmap())
      item->DrawOverlayPlanes(item->frameIndex, AppState().showOverlays);
    if (layer->displayBitmap.isNull()) return;
    DrawGdiplusBitmap(&painter, f, centre, width, dest, drawn, layer->displayBitmap, AppState().showAnnotations, zoom,
                      file);
  }
  // One point makes no line, so drawing starts with the second.
  if (m_bPolygonSel && m_selDraw.PointCount() >= 2) {
    // The polygon being drawn inverts what lies under it.
    painter.save();
    painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    painter.setPen(QPen(Qt::white, 1));
    QPolygon line;
    // The points are used as they are, without ImageToClient: a polygon in progress is held in
    // client coordinates.
    for (const view::MCPoint& p : m_selDraw.m_pPoints) line << QPoint(p.x, p.y);
    painter.drawPolyline(line);
    painter.restore();
  }
  // This runs for each tile drawn, but the rectangle is placed by m_nCropTile; the clip set in
  // DrawLayout cuts away what falls outside the tile being painted.
  if (m_bCropShown || m_bCropDragging) DrawCropRectangle(painter);
}

void CZeltoDICOMView::DrawCropRectangle(QPainter& painter) {
  if (m_nCropTile < 0) return;
  // The frame runs over the outer client pixels of the pixels kept: the right and bottom edges over
  // the last client pixel of the last column and row, which a zoom draws larger than one.
  const QPoint a = ImageToClient({m_rcCrop.left, m_rcCrop.top}, m_nCropTile);
  const QPoint c = ImageToClient({m_rcCrop.right, m_rcCrop.bottom}, m_nCropTile);
  // At zoom 4, with the image's corner at 0 and right at 9, column 9 starts at client pixel 36 and
  // column 10 at 40, so the edge is drawn at 39. Below zoom 1 neighbouring columns can share a
  // client pixel and this value falls one short; the std::max below then takes the start of the
  // last column.
  const QPoint past = ImageToClient({m_rcCrop.right + 1, m_rcCrop.bottom + 1}, m_nCropTile) - QPoint(1, 1);
  const int l = a.x(), t = a.y(), r = std::max(c.x(), past.x()), b = std::max(c.y(), past.y());
  const QColor yellow(255, 255, 0);
  painter.save();
  painter.setPen(QPen(yellow, 1));
  painter.drawLine(l, t, r, t);
  painter.drawLine(r, t, r, b);
  painter.drawLine(r, b, l, b);
  painter.drawLine(l, b, l, t);
  // Handles as Windows rectangles: right and bottom exclusive.
  auto handle = [&](int x0, int y0, int x1, int y1) { painter.fillRect(QRect(x0, y0, x1 - x0, y1 - y0), yellow); };
  // The corner handles are 5 pixels square and lie just inside the yellow line.
  handle(l + 1, t + 1, l + 6, t + 6);
  handle(r - 5, t + 1, r, t + 6);
  handle(l + 1, b - 5, l + 6, b);
  handle(r - 5, b - 5, r, b);
  // Middle handles are 6 pixels long, so 3 are taken off to centre them: with l at 0 and r at 100
  // the top one covers columns 47 to 52.
  const int mx = l + (r - l) / 2 - 3, my = t + (b - t) / 2 - 3;
  handle(mx, t + 1, mx + 6, t + 6);
  handle(mx, b - 5, mx + 6, b);
  handle(l + 1, my, l + 6, my + 6);
  handle(r - 5, my, r, my + 6);
  painter.restore();
}

void CZeltoDICOMView::DrawFrameRois(std::int32_t n, QPainter& painter, std::int32_t f) {
  // ROIs are left out during a viewing drag, which spares scaling each outline on every step of
  // it.
  if (!AppState().showRois || !NoViewingDrag()) return;
  const TileRecord* tile = GetTile(GetLayoutIndex(), n);
  if (!tile) return;
  const double z = tile->GetZoom();
  for (std::int32_t k = 0; k < m_pDocument->GetFrameRoiCount(f); ++k) {
    const view::MCSelection* roi = m_pDocument->GetFrameRoi(f, k);
    if (!roi) continue;
    // The scaling is done on a copy, so the document's ROI keeps its image coordinates.
    view::MCSelection scaled(*roi);
    scaled.Scale(z);
    QPolygon points;
    points.reserve(scaled.PointCount());
    for (const view::MCPoint& p : scaled.m_pPoints) points << ScaledOutlinePoint(*tile, z, p);
    painter.setPen(QPen(FromColorRef(roi->m_crColor), 1));
    painter.drawPoints(points);
  }
}

// Draws over the finished layout, for every tile whose frame has a selection. Points are sorted
// into two lists by their place in the pattern, so the pen is set only twice a tile.
void CZeltoDICOMView::DrawSelectionOutlines(QPainter& painter) {
  if (!m_pDocument || !NoViewingDrag()) return;
  const TileGrid* g = GetTileList(GetLayoutIndex());
  if (!g) return;
  for (std::size_t i = 0; i < g->tiles.size(); ++i) {
    const TileRecord& tile = g->tiles[i];
    const std::int32_t f = g->nFirstFrame + static_cast<std::int32_t>(i);
    MCImageItem* item = f < m_pDocument->GetFrameCount() ? m_pDocument->GetFrameItem(f) : nullptr;
    if (!item) continue;
    const double z = tile.GetZoom();
    const view::MCSelection* scaled = item->GetScaledSelection(z);
    if (!scaled) continue;
    QPolygon white, black;
    for (const view::MCPoint& p : scaled->m_pPoints) {
      const QPoint c = ScaledOutlinePoint(tile, z, p);
      // The pattern is diagonal stripes, 6 pixels of each colour along x + y. At x + y = 100,
      // phase 0 gives 106 % 12 = 10, black, and phase 5 gives 101 % 12 = 5, white. A negative
      // remainder counts as black.
      const int r = (c.x() + c.y() - m_nAnimationPhase + 6) % 12;  // signed, as the pattern was made
      (r >= 0 && r <= 5 ? white : black) << c;
    }
    painter.setPen(QPen(Qt::white, 1));
    painter.drawPoints(white);
    painter.setPen(QPen(Qt::black, 1));
    painter.drawPoints(black);
  }
}

// The right and bottom edges are exclusive, and an empty or reversed rectangle draws nothing.
void CZeltoDICOMView::DrawMarchingRect(QPainter& painter, std::int32_t phase, std::int32_t l, std::int32_t t,
                                       std::int32_t r, std::int32_t b) {
  if (r <= l || b <= t) return;
  QPolygon white, black;
  auto put = [&](int x, int y, int k) { (MarchingWhite(k - phase + 6) ? white : black) << QPoint(x, y); };
  // These are the offsets of the last column and row. The pattern runs from the top left corner
  // both ways round, and k carries on at each turn, so corner pixels drawn by two edges get one
  // colour. With w 99 and h 49 both ways reach the bottom right corner at k = 148.
  const int w = r - 1 - l, h = b - 1 - t;
  for (int k = 0; k <= w; ++k) put(l + k, t, k);          // top, left to right
  for (int k = 0; k <= h; ++k) put(r - 1, t + k, w + k);  // right, on from the top edge
  for (int k = 0; k <= h; ++k) put(l, t + k, k);          // left, top to bottom
  for (int k = 0; k <= w; ++k) put(l + k, b - 1, h + k);  // bottom, on from the left edge
  painter.save();
  painter.setPen(QPen(Qt::white, 1));
  painter.drawPoints(white);
  painter.setPen(QPen(Qt::black, 1));
  painter.drawPoints(black);
  painter.restore();
}

void CZeltoDICOMView::DrawGrid(QPainter& painter, QRect area) {
  if (m_nDisplayMode == 1 || !m_bShowGrid || !m_pDocument) return;
  // One grid serves the whole view; its zoom and origin come from the first tile.
  const TileRecord* first = GetTile(GetLayoutIndex(), 0);
  if (!first) return;
  const double z = first->GetZoom();
  std::int32_t ox = first->rcDest.left, oy = first->rcDest.top;
  // In a folder frame the origin follows the rulers instead: the frame's origin less the ruler's
  // width. An origin of 130 with the left ruler ending at 29 gives 130 - 29 - 1 = 100.
  if (m_pFolderFrame) {
    ox = m_pFolderFrame->m_nHOrigin - m_pFolderFrame->LeftRulerRect().right - 1;
    oy = m_pFolderFrame->m_nVOrigin - m_pFolderFrame->TopRulerRect().bottom - 1;
  }
  double sx = 1.0, sy = 1.0;
  // Only millimetres and centimetres use the pixel spacing; with pixels or region units one step
  // counts as one pixel.
  if (m_nUnits == 0 || m_nUnits == 1) {
    // Pixels of no known size are counted as pixels, whatever the units.
    if (!m_pDocument->GetPixelSpacing(sx, sy)) sx = sy = 1.0;
    // One zero spacing resets both axes, so the grid never mixes a measured axis with a counted
    // one.
    if (sx == 0 || sy == 0) sx = sy = 1.0;
  }
  const QPen major(QColor(160, 160, 160), 1), minor(QColor(192, 192, 192), 1);
  painter.save();
  // Horizontal lines use the vertical zoom and spacing, falling back to the horizontal zoom when
  // the tile has no positive zoomY.
  for (const GridLine& line : GridLines(first->zoomY > 0 ? first->zoomY : z, sy, oy, area.top() + area.height())) {
    painter.setPen(line.major ? major : minor);
    painter.drawLine(area.left(), line.at, area.right(), line.at);
  }
  for (const GridLine& line : GridLines(z, sx, ox, area.left() + area.width())) {
    painter.setPen(line.major ? major : minor);
    painter.drawLine(line.at, area.top(), line.at, area.bottom());
  }
  painter.restore();
}

void CZeltoDICOMView::DrawRegionFrames(QPainter& painter, std::int32_t n) {
  // The document is used without a null test because DrawLayout returns earlier when there is
  // none.
  if (AppState().currentTool != kToolMeasureDistance || !m_pDocument->IsUltrasound()) return;
  const MCDicomFile* file = m_pDocument->GetCurrentFile();
  if (!file) return;
  painter.save();
  painter.setBrush(Qt::NoBrush);
  for (std::size_t k = 0; k < file->usRegions.size(); ++k) {
    const bool current = static_cast<std::int32_t>(k) == file->currentUSRegion;
    // The current region is framed in every case, the others only when the file's allRegions is
    // set.
    if (!current && !file->allRegions) continue;
    std::int32_t l = 0, t = 0, r = 0, b = 0;
    if (!file->usRegions[k] || !file->usRegions[k]->GetRect(l, t, r, b)) continue;
    const QPoint a = ImageToClient({l, t}, n), c = ImageToClient({r, b}, n);
    // Green marks the current region, red the rest.
    painter.setPen(QPen(current ? QColor(0, 192, 0) : QColor(255, 0, 0), 1));
    FrameRect(painter, a.x(), a.y(), c.x(), c.y());
    FrameRect(painter, a.x(), a.y(), c.x(), c.y());
  }
  painter.restore();
}

// Gives the two lines of the readout, or nothing when neither the space bar nor the colour picker
// asks for it or the cursor is not over this tile's image.
std::optional<std::pair<QString, QString>> CZeltoDICOMView::ProbeReadout(std::int32_t n, std::int32_t f) {
  if (!m_bSpaceDown && AppState().currentTool != kToolColorPicker) return std::nullopt;
  if (GetTileAt(m_ptCursor) != n + 1) return std::nullopt;
  MCPoint image;
  if (!ClientToImage(m_ptCursor, n, image)) return std::nullopt;
  std::pair<QString, QString> lines;
  lines.first = QString::asprintf("x:%d y:%d", image.x, image.y);
  MCBitmap* b = m_pDocument->GetFrameBitmap(f);
  // Without pixel data the position is still reported; the second line stays empty and
  // ProbeReadoutTexts leaves it out.
  if (!b || !b->GetBlock()) return lines;
  std::int32_t value = 0;
  std::uint8_t red = 0, green = 0, blue = 0;
  m_pDocument->GetFramePixelValue(f, image.x, image.y, value, red, green, blue);
  // A colour image shows its three channels, any other its single value.
  lines.second = MCBitmap::IsColor(b->GetBlock()) ? QString::asprintf("r:%d g:%d b:%d", red, green, blue)
                                                  : QString::asprintf("value:%d", value);
  return lines;
}

std::vector<CZeltoDICOMView::DrawnText> CZeltoDICOMView::ProbeReadoutTexts(std::int32_t n, std::int32_t f) {
  std::vector<DrawnText> texts;
  const auto lines = ProbeReadout(n, f);
  if (!lines) return texts;
  const int x = m_ptCursor.x(), y = m_ptCursor.y();
  const int cy = QFontMetrics(m_fontProbe).height();
  // Yellow over a black copy one pixel right and down, readable on any image.
  auto add = [&](int tx, int ty, const QString& s) {
    // The black copy goes into the list first, because DrawProbeReadout paints in list order and
    // the yellow text must end up on top. The width of 1000 is simply ample, so the text needs no
    // measuring.
    texts.push_back({QRect(tx + 1, ty + 1, 1000, cy + 2), s, Qt::black});
    texts.push_back({QRect(tx, ty, 1000, cy + 2), s, QColor(255, 255, 0)});
  };
  // With the cursor at (100, 200) and a text height of 16, the first line starts at (110, 205) and
  // the second at (110, 224).
  add(x + 10, y + 5, lines->first);
  if (!lines->second.isEmpty()) add(x + 10, y + cy + 8, lines->second);
  return texts;
}

void CZeltoDICOMView::DrawProbeReadout(QPainter& painter, std::int32_t n, std::int32_t f) {
  const std::vector<DrawnText> texts = ProbeReadoutTexts(n, f);
  if (texts.empty()) return;
  painter.save();
  // This must be the font whose height ProbeReadoutTexts measured, or the two lines would overlap
  // or drift apart.
  painter.setFont(m_fontProbe);
  for (const DrawnText& t : texts) {
    painter.setPen(t.colour);
    painter.drawText(t.rect, Qt::AlignLeft | Qt::AlignTop, t.text);
  }
  painter.restore();
}

// Brings the animation flag in line with the selection. With tile layout 1 a selection on any
// frame counts, otherwise the document's HasSelection decides.
void CZeltoDICOMView::UpdateSelectionAnimation() {
  // A whole-image selection (Select All) has an outline and is animated too.
  const bool on = m_pDocument && (m_nTileLayout == 1 ? m_pDocument->AnyFrameHasSelection() : m_pDocument->HasSelection());
  if (!on) {
    m_bAnimateSelection = false;
    m_nAnimationPhase = 0;
  } else if (!m_bAnimateSelection) {
    // Only a start resets the phase; an animation already running keeps its own, so changing a
    // selection doesn't make the pattern jump.
    m_bAnimateSelection = true;
    m_nAnimationPhase = 0;
  }
  // Repainted in either case, so an outline that has just gone is wiped from the screen.
  Repaint();
}

}  // namespace tavren::viewer

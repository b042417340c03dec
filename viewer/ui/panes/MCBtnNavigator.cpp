/*
 * Draws a thumbnail of the current frame with a yellow frame round the part the tile shows, and
 * turns drags of that frame into scrolling of the view. Figures flow one way: TileFigures reads
 * them from the document, the static ComputeRects turns them into control pixels, and the member
 * ComputeRects keeps the result in m_rects. Painting, presses and hover moves refresh m_rects
 * first, as the cursor and the hit test read it. A drag runs the scale backwards, from control
 * pixels to image pixels, and asks the view to scroll.
 */
#include "viewer/ui/panes/MCBtnNavigator.h"

#include "viewer/app/CZeltoDICOMDoc.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace tavren::ui {

using viewer::MCPoint;
using viewer::MCRect;

namespace {
// The figures of the attached document's current tile, zeros without one.
void TileFigures(viewer::CZeltoDICOMDoc* doc, MCRect& tile, MCRect& image, MCPoint& scroll, double& zoom) {
  tile = image = MCRect{};
  scroll = MCPoint{};
  zoom = 0;
  // The zeros set above make NavigatorScale return 0, so callers need no case of their own for a
  // missing document.
  if (!doc) return;
  QRect t, i;
  QPoint s;
  doc->GetCurrentTileSize(t);
  doc->GetCurrentTileImageRect(i);
  doc->GetCurrentTileScrollAndZoom(s, zoom);
  tile = {0, 0, t.width(), t.height()};
  image = {0, 0, i.width(), i.height()};
  scroll = {s.x(), s.y()};
}

// Fits the longer of tile and image on each axis, so both rectangles stay inside the area. A 600
// tile and a 512 image in 200 x 150 give min(150 / 600, 200 / 600) = 0.25. Empty figures give 0,
// which a caller must test before dividing.
double NavigatorScale(std::int32_t width, std::int32_t height, const MCRect& tile, const MCRect& image) {
  const std::int32_t maxW = std::max(tile.Width(), image.Width()), maxH = std::max(tile.Height(), image.Height());
  if (maxW <= 0 || maxH <= 0) return 0;
  return std::min(static_cast<double>(height) / maxH, static_cast<double>(width) / maxW);
}
}  // namespace

MCBtnNavigator::Rects MCBtnNavigator::ComputeRects(const MCRect& tile, const MCRect& image, MCPoint scroll,
                                                   double zoom, std::int32_t clientWidth, std::int32_t clientHeight) {
  // The scroll is in image pixels but the image rectangle is already zoomed, so the scroll is
  // zoomed before it is scaled.
  const auto zsx = static_cast<std::int32_t>(scroll.x * zoom), zsy = static_cast<std::int32_t>(scroll.y * zoom);
  // One pixel on each side is left for the border; the + 1 in the axis code steps over it.
  const std::int32_t width = clientWidth - 2, height = clientHeight - 2;
  const std::int32_t wt = tile.Width(), ht = tile.Height(), wi = image.Width(), hi = image.Height();
  const double s = NavigatorScale(width, height, tile, image);
  auto scaled = [s](std::int32_t length) { return static_cast<std::int32_t>(s * length); };
  const std::int32_t nsx = scaled(zsx), nsy = scaled(zsy);
  Rects r;
  // One axis: the image centred, the view centred round it or offset by the scroll inside it.
  auto axis = [&](std::int32_t avail, std::int32_t lt, std::int32_t li, std::int32_t ns, std::int32_t& iLo,
                  std::int32_t& iHi, std::int32_t& vLo, std::int32_t& vHi) {
    iLo = (avail - scaled(li)) / 2 + 1;
    iHi = iLo + scaled(li);
    // A tile at least as long as the image shows all of it on this axis, so the scroll plays no
    // part.
    if (lt >= li) {
      vLo = (avail - scaled(lt)) / 2 + 1;
    } else {
      vLo = iLo + ns;
    }
    vHi = vLo + scaled(lt);
  };
  axis(width, wt, wi, nsx, r.image.left, r.image.right, r.view.left, r.view.right);
  axis(height, ht, hi, nsy, r.image.top, r.image.bottom, r.view.top, r.view.bottom);
  // With equal widths and a taller image, the axis code has centred the view and left out the
  // scroll; here it is placed from the image's left edge again. An image wider than the tile but
  // lower does not come here and keeps its full scaled width.
  if ((wi > wt && hi >= ht) || (wi == wt && hi > ht)) {
    r.image.right = r.image.left - 1 + scaled(wi);
    r.view.left = r.image.left + nsx;
    r.view.right = r.view.left + scaled(wt);
  }
  return r;
}

bool MCBtnNavigator::IsPannable(const Rects& r) {
  return r.view.Width() < r.image.Width() || r.view.Height() < r.image.Height();
}

MCBtnNavigator::MCBtnNavigator(QWidget* parent) : QWidget(parent) {
  setObjectName("1059");
  setMouseTracking(true);
}

// Without a document both rectangles shrink to one empty spot: 101, 76 in a 202 x 152 control.
MCBtnNavigator::Rects MCBtnNavigator::ComputeRects() {
  MCRect tile, image;
  MCPoint scroll;
  double zoom = 0;
  TileFigures(m_pDocument, tile, image, scroll, zoom);
  m_rects = ComputeRects(tile, image, scroll, zoom, width(), height());
  return m_rects;
}

void MCBtnNavigator::Paint(QPainter& target) {
  QPixmap off(size());
  const QColor shadow = palette().color(QPalette::Dark);
  off.fill(shadow);
  {
    // This painter must end before the pixmap is drawn on the target, hence the inner block.
    QPainter p(&off);
    p.setPen(QPen(shadow, 1));
    p.drawRect(QRect(0, 0, width() - 1, height() - 1));
    if (m_pDocument) {
      const Rects r = ComputeRects();
      if (const QImage* picture = m_pDocument->GetCurrentGdiplusBitmap()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(r.image.left, r.image.top, r.image.Width(), r.image.Height()), *picture);
      }
      // The frame shows even when there is no picture.
      p.setPen(QPen(QColor(255, 255, 64), 1));
      p.setBrush(Qt::NoBrush);
      const QRect frame(r.view.left, r.view.top, r.view.Width(), r.view.Height());
      // A one-pixel pen covers one pixel more than the rectangle's width, so a view 87 wide is
      // drawn as 86. The second outline lies one pixel further in and needs at least 3 pixels each
      // way.
      if (frame.width() > 0 && frame.height() > 0) p.drawRect(frame.adjusted(0, 0, -1, -1));
      if (frame.width() > 2 && frame.height() > 2) p.drawRect(frame.adjusted(1, 1, -2, -2));
    }
  }
  target.drawPixmap(0, 0, off);
}

void MCBtnNavigator::paintEvent(QPaintEvent*) {
  QPainter p(this);
  Paint(p);
}

void MCBtnNavigator::UpdateCursor() {
  if (IsPannable(m_rects)) setCursor(Qt::SizeAllCursor);
  else unsetCursor();
}

void MCBtnNavigator::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
  // The view may have scrolled or zoomed since the last paint, so the hit test works on fresh
  // rectangles.
  ComputeRects();
  const QPoint p = e->position().toPoint();
  const MCRect& v = m_rects.view;
  if (IsPannable(m_rects) && p.x() >= v.left && p.x() <= v.right && p.y() >= v.top && p.y() <= v.bottom) {
    m_bDragging = true;
    m_ptLast = p;
  }
  UpdateCursor();
  e->accept();
}

void MCBtnNavigator::mouseMoveEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  viewer::CZeltoDICOMDoc::ViewLink* view = m_pDocument ? m_pDocument->GetView() : nullptr;
  if (!m_bDragging || !view) {
    if (!m_bDragging) {
      ComputeRects();
      UpdateCursor();
    }
    return;
  }
  MCRect tile, image;
  MCPoint scroll;
  double zoom = 0;
  TileFigures(m_pDocument, tile, image, scroll, zoom);
  const double s = NavigatorScale(width() - 2, height() - 2, tile, image);
  const double z = view->GetZoom();
  // The way moved is divided by the scale, then by the zoom. At s = 0.1465 and zoom 2, a drag 10
  // pixels to the right gives -68 zoomed and -34 image pixels. The test also keeps both divisors
  // from being zero.
  if (s > 0 && z > 0) {
    const auto dzx = static_cast<std::int32_t>((m_ptLast.x() - p.x()) / s);
    const auto dzy = static_cast<std::int32_t>((m_ptLast.y() - p.y()) / s);
    view->ScrollCurrentTile(static_cast<std::int32_t>(dzx / z), static_cast<std::int32_t>(dzy / z));
  }
  repaint();
  // Moving the reference point makes each event pan by its own step, not by the whole way since
  // the press.
  m_ptLast = p;
}

void MCBtnNavigator::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
  if (m_bDragging) {
    update();
    m_bDragging = false;
  }
}

// Accepting the event keeps the wheel from going on to the parent widget.
void MCBtnNavigator::wheelEvent(QWheelEvent* e) { e->accept(); }

}  // namespace tavren::ui

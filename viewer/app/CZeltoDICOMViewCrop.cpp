// The crop tool: a rectangle drawn over the current frame with the left button, resized by its
// eight handles, moved with the right button, and applied by a click inside it or command 33033.
#include "viewer/app/CZeltoDICOMView.h"

#include "viewer/app/MCAppState.h"

#include <algorithm>

namespace tavren::viewer {

namespace {
// Opposite edges never come closer than this.
constexpr std::int32_t kMinCropSide = 10;
// CropMoveTool sets the first cursor while the right button drags the rectangle and the second
// when that button is released.
constexpr std::int32_t kCursorCropMove = 218, kCursorCrop = 198;

// The two corners may come in any order: (50, 20) and (10, 60) give left 10, top 20, right 50,
// bottom 60. The same point twice gives a rectangle of one pixel, since the edges are inclusive.
MCRect Spanned(MCPoint a, MCPoint b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}
}  // namespace

// Phase 0 is the press, 1 a move and any other value the release. A press with no rectangle shown
// starts a new one (m_bCropDragging); a press on a shown one either resizes it by a handle
// (m_bCropMoving), applies it or dismisses it. At most one of the two flags is set by a press, and
// later phases go by them.
void CZeltoDICOMView::CropTool(int phase, Qt::KeyboardModifiers, QPoint p) {
  const MCBitmap* bitmap = m_pDocument ? m_pDocument->GetCurrentBitmap() : nullptr;
  const std::int32_t tile = GetCurrentTileIndex();
  if (phase == 0 && !m_bCropShown) {
    m_selDraw.Clear();
    m_bAnimateSelection = false;
    m_nAnimationPhase = 0;
    MCPoint image;
    if (!ClientToImage(p, tile, image)) return;
    m_ptCropPress = image;
    m_rcCrop = m_rcCropStart = Spanned(image, image);
    m_ptLast = p;
    m_nCropTile = tile;
    m_bCropDragging = true;
    // The nested call clears m_bCropDragging, so the moves and the release that follow from the
    // real button find no drag and leave the fixed rectangle as it is.
    if (AppState().cropFixedSize) {
      // The press ends at once: the point becomes the rectangle's corner and the fixed size,
      // never below the smallest side, spans from it as far as the image reaches.
      CropTool(2, {}, p);
      if (bitmap) {
        // With inclusive edges, a left of 100 and a width of 200 put the right edge at 299, or at
        // 255 in an image 256 pixels wide.
        m_rcCrop.right = std::min(m_rcCrop.left + std::max(AppState().cropFixedWidth, kMinCropSide) - 1,
                                  bitmap->GetWidth() - 1);
        m_rcCrop.bottom = std::min(m_rcCrop.top + std::max(AppState().cropFixedHeight, kMinCropSide) - 1,
                                   bitmap->GetHeight() - 1);
      }
      m_rcCropStart = {-1, -1, -1, -1};
      Repaint();
    }
    return;
  }
  if (phase == 0) {
    // The hit is 0 outside, 1 inside and 2 to 9 on a handle: 2, 3, 4 along the top, 5 and 6 at the
    // left and right middles, 7, 8, 9 along the bottom.
    m_nCropHit = HitTestCrop(p);
    m_bCropShown = false;
    if (m_nCropHit <= 1) {
      m_nCropTile = -1;
      // The press is finished with here, so the left button no longer counts as held, for instance
      // in the space-bar test of OnKeyDown.
      m_bLeftDown = false;
      // A rectangle over the whole image would cut nothing away, so it is only taken off the
      // screen.
      const bool whole = bitmap && m_rcCrop.left == 0 && m_rcCrop.top == 0 &&
                         m_rcCrop.right == bitmap->GetWidth() - 1 && m_rcCrop.bottom == bitmap->GetHeight() - 1;
      if (m_nCropHit == 1 && bitmap && !whole)
        m_pDocument->CropToRect(m_rcCrop.left, m_rcCrop.top, m_rcCrop.right, m_rcCrop.bottom);
      Repaint();
      return;
    }
    // The rectangle and cursor position of the press stay fixed during the drag. Each move is
    // worked out from them, so rounding does not build up from one move to the next.
    m_rcCropStart = m_rcCrop;
    m_ptLast = p;
    m_bCropMoving = true;
    m_bCropShown = true;
    Repaint();
    return;
  }
  if (phase == 1) {
    if (m_bCropMoving && m_nCropHit != 0 && bitmap) {
      const std::int32_t w = bitmap->GetWidth(), h = bitmap->GetHeight();
      const double zoom = GetTileZoom(m_nCropTile < 0 ? tile : m_nCropTile);
      if (zoom <= 0) return;
      // The offset is press minus cursor, in image pixels: at zoom 2, a drag of 20 client pixels
      // to the right gives -10, and subtracting that moves an edge 10 columns right.
      const auto dx = static_cast<std::int32_t>((m_ptLast.x() - p.x()) / zoom);
      const auto dy = static_cast<std::int32_t>((m_ptLast.y() - p.y()) / zoom);
      MCRect r = m_rcCropStart;
      const std::int32_t hit = m_nCropHit;
      const bool left = hit == 2 || hit == 5 || hit == 7, right = hit == 4 || hit == 6 || hit == 9;
      const bool top = hit == 2 || hit == 3 || hit == 4, bottom = hit == 7 || hit == 8 || hit == 9;
      // A moving edge is first held inside the image and then kept kMinCropSide from its opposite:
      // with right at 150, left stops at 140. A corner handle moves two edges, a middle handle
      // one.
      if (left) r.left = std::min(std::max(r.left - dx, 0), r.right - kMinCropSide);
      if (right) r.right = std::max(std::min(r.right - dx, w - 1), r.left + kMinCropSide);
      if (top) r.top = std::min(std::max(r.top - dy, 0), r.bottom - kMinCropSide);
      if (bottom) r.bottom = std::max(std::min(r.bottom - dy, h - 1), r.top + kMinCropSide);
      m_rcCrop = r;
      Repaint();
    } else if (m_bCropDragging) {
      MCPoint image;
      // The point is measured on the tile where the press fell, even when the cursor has moved
      // over another.
      if (ClientToImage(p, m_nCropTile, image)) m_rcCrop = m_rcCropStart = Spanned(m_ptCropPress, image);
      Repaint();
    }
    return;
  }
  // Release.
  if (m_bCropMoving) {
    // Letting go of a handle keeps the rectangle on show; cropping needs a further click inside it
    // or the command.
    m_bCropMoving = false;
    m_rcCropStart = {-1, -1, -1, -1};
    m_nCropHit = 0;
  } else if (m_bCropDragging) {
    m_bCropDragging = false;
    MCPoint image;
    if (ClientToImage(p, m_nCropTile, image)) m_rcCrop = Spanned(m_ptCropPress, image);
    m_rcCropStart = {-1, -1, -1, -1};
    m_bCropShown = true;
    m_nCropTile = tile;
    Repaint();
  }
}

void CZeltoDICOMView::CropMoveTool(int phase, QPoint p) {
  if (phase == 0) {
    m_bCropRightDrag = true;
    SetCursorId(kCursorCropMove);
    m_rcCropStart = m_rcCrop;
    m_ptLast = p;
    m_bCropShown = true;
    Repaint();
    return;
  }
  if (phase == 2) {
    if (!m_bCropRightDrag) return;
    m_bCropRightDrag = false;
    SetCursorId(kCursorCrop);
    return;
  }
  const MCBitmap* bitmap = m_pDocument ? m_pDocument->GetCurrentBitmap() : nullptr;
  if (!m_bCropRightDrag || !bitmap) return;
  if (HitTestCrop(p) == 0) {
    // The cursor left the rectangle: the move ends where it is.
    m_bCropRightDrag = false;
    return;
  }
  const std::int32_t w = bitmap->GetWidth(), h = bitmap->GetHeight();
  const double zoom = GetTileZoom(m_nCropTile);
  if (zoom <= 0) return;
  const auto dx = static_cast<std::int32_t>((m_ptLast.x() - p.x()) / zoom);
  const auto dy = static_cast<std::int32_t>((m_ptLast.y() - p.y()) / zoom);
  // The rectangle keeps its size and stays inside the image, along each axis.
  auto slide = [](std::int32_t low, std::int32_t high, std::int32_t delta, std::int32_t limit, std::int32_t& newLow,
                  std::int32_t& newHigh) {
    // For a span of 20 to 119, a delta of 50 would give -30, so it becomes 0 to 99. For 400 to 499
    // with limit 511, a delta of -50 would end at 549, so it becomes 412 to 511. The length is
    // kept in both cases.
    newLow = low - delta;
    if (newLow < 0) {
      newLow = 0;
      newHigh = high - low;
    } else {
      newHigh = high - delta;
      if (newHigh > limit) {
        newHigh = limit;
        newLow = low + limit - high;
      }
    }
  };
  const MCRect& s = m_rcCropStart;
  MCRect r = s;
  slide(s.left, s.right, dx, w - 1, r.left, r.right);
  slide(s.top, s.bottom, dy, h - 1, r.top, r.bottom);
  m_rcCrop = r;
  Repaint();
}

// This does what a click inside the rectangle does. Without a rectangle it returns at once, which
// leaves alone a selection that had enabled the command.
void CZeltoDICOMView::OnCrop() {
  const MCBitmap* bitmap = m_pDocument ? m_pDocument->GetCurrentBitmap() : nullptr;
  if (!bitmap || !m_bCropShown) return;
  // The rectangle is hidden before the image changes, so a repaint during the crop can't draw the
  // old edges over the new image.
  m_bCropShown = false;
  m_nCropTile = -1;
  const bool whole = m_rcCrop.left == 0 && m_rcCrop.top == 0 && m_rcCrop.right == bitmap->GetWidth() - 1 &&
                     m_rcCrop.bottom == bitmap->GetHeight() - 1;
  if (!whole) m_pDocument->CropToRect(m_rcCrop.left, m_rcCrop.top, m_rcCrop.right, m_rcCrop.bottom);
  Repaint();
}

}  // namespace tavren::viewer

// What the main frame's panes read of the document: the figures of the current frame's tile for
// the navigator, the current display picture, and the VOI LUT switch of the level-window pane.
#include "viewer/app/CZeltoDICOMDoc.h"

#include "viewer/app/MCAppState.h"

namespace tavren::viewer {

namespace {
// The tile of the current position in the view's grid; false when the position lies outside it.
bool CurrentTileFigures(const CZeltoDICOMDoc& doc, QRect& client, QRect& image, QPoint& scroll, double& zoom) {
  const CZeltoDICOMDoc::ViewLink* view = doc.GetView();
  if (!view) return false;
  const auto tile = static_cast<std::int32_t>(doc.m_ImageList.currentFrame) - view->GetFirstTileFrame();
  if (tile < 0 || tile >= view->GetTileCount()) return false;
  return view->GetTileFigures(tile, client, image, scroll, zoom);
}
}  // namespace

void CZeltoDICOMDoc::GetCurrentTileSize(QRect& rect) const {
  QRect client, image;
  QPoint scroll;
  double zoom = 1.0;
  if (CurrentTileFigures(*this, client, image, scroll, zoom)) rect = client;
}

void CZeltoDICOMDoc::GetCurrentTileImageRect(QRect& rect) const {
  QRect client, image;
  QPoint scroll;
  double zoom = 1.0;
  if (CurrentTileFigures(*this, client, image, scroll, zoom)) rect = image;
}

void CZeltoDICOMDoc::GetCurrentTileScrollAndZoom(QPoint& scroll, double& zoom) const {
  QRect client, image;
  QPoint s;
  double z = 1.0;
  if (!CurrentTileFigures(*this, client, image, s, z)) return;
  scroll = s;
  zoom = z;
}

const QImage* CZeltoDICOMDoc::GetCurrentGdiplusBitmap() {
  MCImageItem* item = GetCurrentFrameItem();
  imaging::MCLayer* layer = item ? item->GetLayer() : nullptr;
  if (!layer) return nullptr;
  if (layer->displayBitmap.isNull() && layer->GetDisplayBitmap())
    item->DrawOverlayPlanes(item->frameIndex, AppState().showOverlays);
  return layer->displayBitmap.isNull() ? nullptr : &layer->displayBitmap;
}

void CZeltoDICOMDoc::EnableVoiLut(bool on) {
  if (GetFrameLink()) GetFrameLink()->BeginWaitCursor();
  if (!on || m_ImageList.AllFramesHaveVoiLut()) {
    m_ImageList.useVoiLut = on;
    for (auto& item : m_ImageList.items)
      if (item && item->GetLayer()) item->GetLayer()->useVoiLut = on;
  }
  DropDisplayBitmaps();
  if (GetFrameLink()) GetFrameLink()->EndWaitCursor();
}

void CZeltoDICOMDoc::DropDisplayBitmaps() {
  for (auto& item : m_ImageList.items)
    if (item) item->DropDisplayBitmap();
  if (m_pView) m_pView->Repaint();
}

}  // namespace tavren::viewer

// Frames rendered off screen for everything that leaves the program: saves as pictures, exports,
// the HTML report and printing.
#include "viewer/app/CZeltoDICOMDoc.h"

#include "viewer/app/AnnotationPainter.h"
#include "viewer/app/FrameRendering.h"
#include "viewer/app/MCAppState.h"
#include "viewer/imaging/qt/MCDisplayBitmap.h"
#include "platform/ui/PackedColour.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tavren::viewer {

QImage CZeltoDICOMDoc::RenderFrame(std::int32_t position) {
  MCImageItem* item = GetFrameItem(position);
  imaging::MCLayer* layer = item ? item->GetLayer() : nullptr;
  if (!layer) return {};
  if (layer->displayBitmap.isNull() && layer->GetDisplayBitmap())
    item->DrawOverlayPlanes(item->frameIndex, AppState().showOverlays);
  if (layer->displayBitmap.isNull()) return {};
  const QSize stored = layer->displayBitmap.size();
  // Pixels that are not square leave the program in their true shape, as the view shows them.
  QImage picture = imaging::ShownWithPixelAspect(layer->displayBitmap.convertToFormat(QImage::Format_RGB888),
                                                 GetPixelAspect(position));
  if (picture.isNull()) return {};
  const double sx = static_cast<double>(picture.width()) / std::max(stored.width(), 1);
  const double sy = static_cast<double>(picture.height()) / std::max(stored.height(), 1);
  const auto toPicture = [sx, sy](view::MCPoint p) {
    return view::MCPoint{static_cast<std::int32_t>(std::floor(p.x * sx)),
                         static_cast<std::int32_t>(std::floor(p.y * sy))};
  };
  // Rendering a long on-demand series one frame after another keeps no decoded frame but the
  // current one.
  if (m_ImageList.framesOnDemand && static_cast<std::uint32_t>(position) != m_ImageList.currentFrame) {
    item->DropDisplayBitmap();
    item->ReleaseLayerBitmap();
  }

  // Frame N is made current while its texts and marks are drawn (hidden frames are rendered too,
  // so nothing below moves off a hidden current frame).
  if (CurrentIsHidden()) ValidateCurrent();
  const std::int64_t remembered = m_ImageList.currentFrame;
  const auto count = static_cast<std::int32_t>(m_ImageList.GetFrameCount());
  m_ImageList.currentFrame = static_cast<std::uint32_t>(std::clamp(position, 0, std::max(0, count - 1)));
  m_ImageList.UpdateCurrentFile();

  const MCAppState& app = AppState();
  MCDicomFile* file = m_ImageList.FileOfFrame(static_cast<std::uint32_t>(position));
  {
    QPainter painter(&picture);
    if (IsDicom() && app.showAnnotations && file)
      DrawImageInfoOverlay(&painter, position, file, GetFrameWindowCenter(position), GetFrameWindowWidth(position),
                           QRect(0, 0, picture.width(), picture.height()), 1.0);
  }

  if (app.showRois) {
    const std::int64_t whole = std::int64_t(stored.width()) * stored.height();
    for (std::int32_t k = 0; k < item->GetKeptSelectionCount(); ++k) {
      const view::MCSelection* kept = item->GetKeptSelection(k);
      if (!kept || kept->m_pPoints.empty() || kept->m_nSelected == whole) continue;
      view::MCSelection copy(*kept);
      copy.Scale(1.0);
      const std::uint32_t c = copy.m_crColor;
      const QRgb color = ui::ColourOfPacked(c).rgb();
      for (const view::MCPoint& stored : copy.m_pPoints) {
        const view::MCPoint p = toPicture(stored);
        if (p.x >= 0 && p.y >= 0 && p.x < picture.width() && p.y < picture.height()) picture.setPixel(p.x, p.y, color);
      }
    }
  }

  {
    QPainter painter(&picture);
    const AnnotationPaintContext context =
        FrameAnnotationContext(*this, position, m_pView ? m_pView->GetMeasurementUnits() : 0);
    std::vector<const view::MCAnnotation*> records;
    for (const auto& r : item->annotations.Current()) records.push_back(r.get());
    AnnotationPaintStyle style = ExportAnnotationStyle();
    if (sx != 1.0 || sy != 1.0) style.toDevice = toPicture;
    PaintAnnotations(painter, records, context, style);
  }

  m_ImageList.currentFrame = static_cast<std::uint32_t>(std::max<std::int64_t>(remembered, 0));
  m_ImageList.UpdateCurrentFile();
  return picture;
}

AnnotationPaintContext FrameAnnotationContext(CZeltoDICOMDoc& doc, std::int32_t position, std::int32_t units) {
  const MCAppState& app = AppState();
  AnnotationPaintContext context;
  context.showTextsAndArrows = app.showTextsAndArrows;
  context.showMeasurements = app.showMeasurements;
  context.units = units;
  // Read from frame N itself: a frame must not label its marks with another frame's file.
  MCDicomFile* file = doc.m_ImageList.FileOfFrame(static_cast<std::uint32_t>(std::max(position, 0)));
  context.ultrasound = doc.m_ImageList.isDicom && file && file->dicom.IsModalityUS();
  context.file = file;
  context.spacingKnown = doc.GetFramePixelSpacing(position, context.spacingX, context.spacingY);
  // Lengths in pixels keep counting the Pixel Aspect Ratio alone, whatever shape a spacing draws.
  context.pixelAspect = doc.m_ImageList.isDicom && file && file->dicom.pixelAspectRatio > 0 ? file->dicom.pixelAspectRatio : 1.0;
  return context;
}

std::unique_ptr<imaging::MCDib> CZeltoDICOMDoc::RenderFrameToBitmap(std::int32_t position) {
  const QImage picture = RenderFrame(position);
  if (picture.isNull()) return nullptr;
  auto holder = std::make_unique<imaging::MCDib>();
  try {
    holder->Reset(imaging::NewDib24(picture.width(), picture.height()));
  } catch (const MCBitmap::MCError&) {
    return nullptr;
  }
  if (!holder->dib || holder->size == 0) return nullptr;
  bool noColorTable = false;
  std::uint8_t* bits = imaging::GetDibBits(holder->dib, noColorTable);
  const std::int32_t rowBytes = imaging::GetDibRowBytes(holder->dib);
  const int h = picture.height(), w = picture.width();
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* from = picture.constScanLine(y);
    std::uint8_t* to = bits + std::size_t(h - 1 - y) * std::size_t(rowBytes);
    for (int x = 0; x < w; ++x) {
      to[3 * x] = from[3 * x + 2];
      to[3 * x + 1] = from[3 * x + 1];
      to[3 * x + 2] = from[3 * x];
    }
  }
  return holder;
}

}  // namespace tavren::viewer

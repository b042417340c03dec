// The document's geometry commands: Image Size, Canvas Size, the rotations, the flips and the crop.
// Besides the pixels they keep what the data sets say about the image in step (overlay planes,
// orientation, pixel spacing, Rows and Columns) and carry each frame's annotations with its
// pixels; each changed frame's history entry carries the changed elements and the annotations
// so that Undo and Redo restore pixels, elements and annotations together.
//
// A run works in two steps: every frame's new image is made first; only when all of them were
// made do the data sets, frames and histories change. An operation error leaves everything as
// it was and is shown to the user.
#include "viewer/app/CZeltoDICOMDoc.h"

#include "viewer/app/FrameLoop.h"
#include "viewer/app/MCDocumentDialogs.h"
#include "viewer/app/ViewerMessages.h"
#include "viewer/imaging/MCGeometryUpdates.h"
#include "viewer/processing/MCImageProc.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavren::viewer {

namespace {

enum class Geometry { ImageSize, CanvasSize, Left, Right, Half, FlipH, FlipV, Custom, Crop };

}  // namespace

const char* const kAnnotationsLeftOut =
    "Annotations and measurements outside the new image were removed; Undo brings them back    ";
const char* const kRegionsLeftOut =
    "Ultrasound regions that cannot follow the new image were removed; Undo brings them back    ";

namespace {

std::function<void(std::int32_t)>& FrameCheck() {
  static std::function<void(std::int32_t)> check;
  return check;
}

}  // namespace

struct CZeltoDICOMDoc::GeometryRun {
  Geometry kind;
  std::int32_t width = 0, height = 0;  // Image Size, Canvas Size
  std::int32_t method = 0;             // Image Size, Custom
  std::int32_t anchor = 4;             // Canvas Size
  std::int32_t direction = 0;          // Custom
  double angle = 0;                    // Custom
  // Custom on pixels that are not square: the resample that makes them square, before the turn.
  std::optional<imaging::PixelGridChange> square{};
  std::uint32_t fill = 0xFF000000u;    // Canvas Size, Custom
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;  // Crop
};

void CZeltoDICOMDoc::SetGeometryFrameCheck(std::function<void(std::int32_t)> check) {
  FrameCheck() = std::move(check);
}

void RunFrameCheck(std::int32_t position) {
  if (FrameCheck()) FrameCheck()(position);
}

bool CZeltoDICOMDoc::HistoriesInStep() const {
  std::int32_t index = -1;
  for (std::int32_t p = 0; p < GetFrameCount(); ++p) {
    const MCImageItem* item = GetFrameItem(p);
    if (!item || item->GetHistoryCount() == 0) continue;  // a frame without an image has no steps
    if (index < 0)
      index = item->GetHistoryIndex();
    else if (item->GetHistoryIndex() != index)
      return false;
  }
  return true;
}

bool CZeltoDICOMDoc::OnUpdateGeometry() const {
  return !m_ImageList.framesOnDemand && GetCurrentBitmap() != nullptr;
}

namespace {

std::unique_ptr<MCBitmap> Operate(const processing::MCImageProc& proc, const CZeltoDICOMDoc::GeometryRun& run) {
  const MCBitmap& bitmap = *proc.Source();
  switch (run.kind) {
    case Geometry::ImageSize: return proc.ImageSize(run.width, run.height, run.method);
    case Geometry::CanvasSize: return proc.CanvasSize(run.width, run.height, run.anchor, run.fill);
    case Geometry::Left: return proc.Rotate90(0);
    case Geometry::Right: return proc.Rotate90(1);
    case Geometry::Half: return proc.Rotate180();
    case Geometry::FlipH: return proc.FlipHorizontal();
    case Geometry::FlipV: return proc.FlipVertical();
    case Geometry::Custom: {
      if (!run.square) return proc.RotateCustom(run.direction, run.method, run.fill, run.angle);
      std::unique_ptr<MCBitmap> square = proc.ImageSize(run.square->newColumns, run.square->newRows, run.method);
      if (!square || !square->GetBlock()) return square;
      return processing::MCImageProc(square.get()).RotateCustom(run.direction, run.method, run.fill, run.angle);
    }
    case Geometry::Crop: {
      // Cut at the image's edges; nothing is left of a rectangle outside the image.
      const std::int32_t l = std::max(run.left, 0), t = std::max(run.top, 0);
      const std::int32_t r = std::min(run.right, bitmap.GetWidth() - 1);
      const std::int32_t b = std::min(run.bottom, bitmap.GetHeight() - 1);
      if (r < l || b < t) return nullptr;
      return proc.Crop(l, t, r, b);
    }
  }
  return nullptr;
}

// How the new grid lies on the old one (`columns` x `rows`, the size the document's files share).
imaging::PixelGridChange GridOf(const CZeltoDICOMDoc::GeometryRun& run, std::int32_t columns, std::int32_t rows) {
  using Grid = imaging::PixelGridChange;
  switch (run.kind) {
    case Geometry::ImageSize: return Grid::Resample(columns, rows, run.width, run.height);
    case Geometry::CanvasSize: return Grid::Canvas(columns, rows, run.width, run.height, run.anchor);
    case Geometry::Crop: {
      const std::int32_t left = std::max(run.left, 0), top = std::max(run.top, 0);
      const std::int32_t right = std::min(run.right, columns - 1), bottom = std::min(run.bottom, rows - 1);
      return Grid::Crop(columns, rows, left, top, right - left + 1, bottom - top + 1);
    }
    case Geometry::Left: return Grid::TurnLeft(columns, rows);
    case Geometry::Right: return Grid::TurnRight(columns, rows);
    case Geometry::Half: return Grid::TurnHalf(columns, rows);
    case Geometry::FlipH: return Grid::FlipHorizontal(columns, rows);
    case Geometry::FlipV: return Grid::FlipVertical(columns, rows);
    case Geometry::Custom:
      if (run.square)
        return run.square->Then(
            Grid::Rotate(run.square->newColumns, run.square->newRows, run.direction, run.angle, run.method));
      return Grid::Rotate(columns, rows, run.direction, run.angle, run.method);
  }
  return Grid::Crop(columns, rows, 0, 0, columns, rows);
}

// A turn by an angle on pixels that are not square would leave a grid no spacing, position or
// orientation describes: the frames are made square first, of the smaller spacing. The data sets
// must agree on the spacing, and the result must fit a file's Rows and Columns; else the message
// says why nothing happens.
bool PlanSquarePixels(CZeltoDICOMDoc::GeometryRun& run, const std::vector<dicom::MCDicom*>& sets, std::int32_t columns,
                      std::int32_t rows, std::string& message) {
  if (run.kind != Geometry::Custom || !(run.angle > 0) || run.angle >= 90 || columns <= 0 || rows <= 0) return true;
  imaging::GridSpacing spacing;
  for (const dicom::MCDicom* ds : sets) {
    imaging::GridSpacing found = imaging::FindGridSpacing(*ds);
    // Without a spacing, a Pixel Aspect Ratio gives the pixels' shape.
    if (!found.given && ds->pixelAspectRatio > 0 && ds->pixelAspectRatio != 1)
      found = {true, true, ds->pixelAspectRatio, 1.0};
    if (!found.given) continue;
    const auto differs = [](double a, double b) { return std::abs(a - b) > 1e-9 * std::max(a, b); };
    if (!found.uniform || (spacing.given && (differs(found.row, spacing.row) || differs(found.column, spacing.column)))) {
      message = "The frames have pixels of different spacings and cannot be turned together    ";
      return false;
    }
    spacing = found;
  }
  if (!spacing.given || std::abs(spacing.row - spacing.column) <= 1e-9 * std::max(spacing.row, spacing.column))
    return true;
  const imaging::PixelGridChange square =
      imaging::PixelGridChange::SquarePixels(columns, rows, spacing.row, spacing.column);
  const imaging::MCBitmap::RotationPlacement turned =
      imaging::MCBitmap::PlaceRotation(square.newColumns, square.newRows, run.direction == 0 ? 0 : 1, run.angle);
  constexpr std::int32_t kLargest = 65535;  // Rows and Columns are unsigned shorts
  if (square.newColumns > kLargest || square.newRows > kLargest || turned.newWidth > kLargest ||
      turned.newHeight > kLargest) {
    message = "The turned image would be larger than a DICOM file can hold    ";
    return false;
  }
  run.square = square;
  return true;
}

}  // namespace

void CZeltoDICOMDoc::RunGeometry(const GeometryRun& request) {
  GeometryRun run = request;
  MCImageList& l = m_ImageList;
  if (l.framesOnDemand) return;
  FrameLoop busy(GetFrameLink());
  const std::int32_t n = GetFrameCount();
  const bool allFrames = n != 1;
  if (n < 1) return;

  std::vector<std::int32_t> positions;
  if (allFrames) {
    m_bApplyProcessingToAll = true;
    if (m_pView) m_pView->SendCommand(ViewLink::kDeselectCommand);
    for (std::int32_t p = 0; p < n; ++p) positions.push_back(p);
  } else {
    if (CurrentIsHidden()) ValidateCurrent();
    if (run.kind == Geometry::Crop && m_pView) m_pView->SendCommand(ViewLink::kDeselectCommand);
    positions.push_back(static_cast<std::int32_t>(l.currentFrame));
  }

  MCBitmap* current = GetCurrentBitmap();
  const std::int32_t oldWidth = current ? current->GetWidth() : 0;
  const std::int32_t oldHeight = current ? current->GetHeight() : 0;

  // The data sets concerned: the files of the frames and the working data set, which the save writes.
  std::vector<dicom::MCDicom*> sets;
  if (l.isDicom) {
    if (allFrames) {
      for (const auto& f : l.files)
        if (f) sets.push_back(&f->dicom);
    } else if (MCDicomFile* f = l.FileOfFrame(l.currentFrame)) {
      sets.push_back(&f->dicom);
    }
    if (l.workDataset) sets.push_back(&l.workDataset->dicom);
  }
  if (std::string message; !PlanSquarePixels(run, sets, oldWidth, oldHeight, message)) {
    ShowErrorBox(message);
    return;
  }
  bool resetHistories = false;
  if (allFrames) {
    switch (run.kind) {
      case Geometry::FlipH:
      case Geometry::FlipV: break;
      case Geometry::Left:
      case Geometry::Right: {
        MCImageItem* item = GetCurrentFrameItem();
        imaging::MCLayer* layer = item ? item->GetLayer() : nullptr;
        if (layer && layer->displayBitmap.isNull() && layer->GetDisplayBitmap())
          item->DrawOverlayPlanes(item->frameIndex);
        resetHistories = layer && !layer->displayBitmap.isNull() &&
                         layer->displayBitmap.width() != layer->displayBitmap.height();
        break;
      }
      default: resetHistories = true;
    }
    // The frames step back and forth together from now on (processing applies to all); a frame
    // edited on its own before stands at another step than the others, and stepping them
    // together would leave frames of different geometry in one file: such histories start again.
    if (!resetHistories) resetHistories = !HistoriesInStep();
    busy.CreateProgress(n);
  }

  // Every frame's new image first.
  std::vector<std::unique_ptr<MCBitmap>> results(positions.size());
  try {
    for (std::size_t i = 0; i < positions.size(); ++i) {
      if (FrameCheck()) FrameCheck()(positions[i]);
      MCImageItem* item = GetFrameItem(positions[i]);
      const MCBitmap* bitmap = item && item->GetLayer() ? item->GetLayer()->GetBitmap() : nullptr;
      if (bitmap) {
        // A frame without a result is left out; an operation error stops the run.
        // Each frame's new pixels take the stored value that shows the background in that frame.
        GeometryRun frameRun = run;
        if (run.kind == Geometry::CanvasSize || run.kind == Geometry::Custom) frameRun.fill = GetFillValue(positions[i]);
        std::string error;
        results[i] = OperateOnFrame(
            *bitmap, nullptr, [&frameRun](const processing::MCImageProc& proc) { return Operate(proc, frameRun); },
            &error);
        if (!error.empty()) {
          ShowErrorBox(error);
          return;
        }
      }
      busy.SetProgress(positions[i] + 1);
    }
  } catch (const std::bad_alloc&) {
    ShowErrorBox("There is not enough memory    ");
    return;
  } catch (const std::exception& e) {
    ShowErrorBox(e.what());
    return;
  }

  // Then the data sets.
  // (Palette colour frames are always turned by nearest neighbour.)
  GeometryRun gridRun = run;
  if (current && current->IsPaletteColor()) gridRun.method = 0;
  const imaging::PixelGridChange grid = GridOf(gridRun, oldWidth, oldHeight);
  const auto regionCount = [](const dicom::MCDicom& ds) {
    const dicom::MCDicomTag* regions = ds.FindTag(0x0018, 0x6011);
    return regions ? regions->children.size() : std::size_t{0};
  };
  bool regionsLeftOut = false;
  for (dicom::MCDicom* ds : sets) {
    const std::size_t regionsBefore = regionCount(*ds);
    switch (run.kind) {
      case Geometry::ImageSize: imaging::ResizeOverlays(*ds, run.width, run.height); break;
      case Geometry::CanvasSize: imaging::ResizeOverlayCanvas(*ds, run.width, run.height, run.anchor); break;
      case Geometry::Crop:
        imaging::CropOverlays(*ds, static_cast<std::int32_t>(grid.originX), static_cast<std::int32_t>(grid.originY),
                              static_cast<std::int32_t>(grid.originX) + grid.newColumns - 1,
                              static_cast<std::int32_t>(grid.originY) + grid.newRows - 1);
        break;
      case Geometry::Left: imaging::RotateOverlaysLeft(*ds); break;
      case Geometry::Right: imaging::RotateOverlaysRight(*ds); break;
      case Geometry::Half: imaging::RotateOverlays180(*ds); break;
      case Geometry::FlipH: imaging::FlipOverlaysHorizontal(*ds); break;
      case Geometry::FlipV: imaging::FlipOverlaysVertical(*ds); break;
      case Geometry::Custom:
        if (run.square) imaging::ResizeOverlays(*ds, run.square->newColumns, run.square->newRows);
        imaging::RotateOverlaysByAngle(*ds, run.direction, run.angle);
        break;
    }
    imaging::FollowPixelGrid(*ds, grid);
    regionsLeftOut = regionsLeftOut || regionCount(*ds) < regionsBefore;
  }

  // Then the frames and their histories; the annotations go with the pixels.
  bool leftOut = false;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    MCImageItem* item = GetFrameItem(positions[i]);
    if (!item) continue;
    if (resetHistories) item->ResetHistory();
    if (!results[i]) continue;  // no image, no entry
    std::unique_ptr<dicom::MCDicom> snapshot;
    if (l.isDicom)
      if (MCDicomFile* f = l.FileOfFrame(static_cast<std::uint32_t>(positions[i])))
        snapshot = imaging::GeometrySnapshot(f->dicom);
    MCBitmap* bitmap = results[i].release();
    if (!item->SetGeometryBitmap(bitmap, std::move(snapshot), grid)) {
      delete bitmap;
      continue;
    }
    leftOut = leftOut || item->GetAnnotationsLeftOut() > 0;
  }
  FollowUSRegions();
  WriteImageSizeToFiles();
  RelabelAngles();
  SetModifiedFlag();
  RefreshThumbnails(positions);
  if (m_pView) m_pView->Relayout(true);
  if (leftOut) ShowErrorBox(kAnnotationsLeftOut);
  if (regionsLeftOut) ShowErrorBox(kRegionsLeftOut);
}

void CZeltoDICOMDoc::FollowUSRegions() {
  MCImageList& l = m_ImageList;
  if (!l.isDicom) return;
  bool counted = false;  // a file has another number of regions than before
  const auto rebuild = [&counted](MCDicomFile* f) {
    if (!f) return;
    const std::size_t before = f->usRegions.size();
    imaging::BuildUSRegions(f->usRegions, &f->dicom);
    const auto n = static_cast<std::int32_t>(f->usRegions.size());
    f->currentUSRegion = std::clamp(f->currentUSRegion, 0, std::max(n - 1, 0));
    counted = counted || f->usRegions.size() != before;
  };
  for (const auto& f : l.files) rebuild(f.get());
  rebuild(l.workDataset.get());
  if (!counted) return;
  // A distance's region is named by its place in the list: the region holding both its ends.
  for (std::int32_t p = 0; p < GetFrameCount(); ++p) {
    MCImageItem* item = GetFrameItem(p);
    const MCDicomFile* file = l.FileOfFrame(static_cast<std::uint32_t>(p));
    if (!item || !file) continue;
    for (const auto& snapshot : item->annotations.m_ppSnapshots) {
      if (!snapshot) continue;
      for (const auto& a : snapshot->m_ppItems) {
        if (!a || a->m_nKind != view::kAnnotationDistance || a->m_nUSRegion <= 0) continue;
        const view::MCPoint p0 = a->Point(0), p1 = a->Point(1);
        const std::int32_t x0 = p0.x + a->m_ptPos.x, y0 = p0.y + a->m_ptPos.y;
        const std::int32_t x1 = p1.x + a->m_ptPos.x, y1 = p1.y + a->m_ptPos.y;
        a->m_nUSRegion = 0;
        for (std::size_t k = 0; k < file->usRegions.size(); ++k) {
          std::int32_t left, top, right, bottom;
          const imaging::MCUSRegion* r = file->usRegions[k].get();
          if (r && r->GetRect(left, top, right, bottom) && std::min(x0, x1) >= left && std::max(x0, x1) <= right &&
              std::min(y0, y1) >= top && std::max(y0, y1) <= bottom) {
            a->m_nUSRegion = static_cast<std::int32_t>(k) + 1;
            break;
          }
        }
      }
    }
  }
}

void CZeltoDICOMDoc::OnImageSize() {
  if (m_ImageList.framesOnDemand) return;
  MCDocumentDialogs* d = DocumentDialogs();
  const MCBitmap* b = GetCurrentBitmap();
  const std::int32_t w = b ? b->GetWidth() : 0, h = b ? b->GetHeight() : 0;
  const double bytes = b ? b->GetHeader().bitsPerPixel / 8.0 : 0;
  const auto values = d ? d->ImageSize(w, h, bytes) : std::nullopt;
  // The starting size counts as Cancel: nothing changes.
  if (!values || (values->width == w && values->height == h) || values->width <= 0 || values->height <= 0) return;
  GeometryRun run{Geometry::ImageSize};
  run.width = values->width;
  run.height = values->height;
  run.method = values->method;
  RunGeometry(run);
}

void CZeltoDICOMDoc::OnCanvasSize() {
  if (m_ImageList.framesOnDemand) return;
  MCDocumentDialogs* d = DocumentDialogs();
  const MCBitmap* b = GetCurrentBitmap();
  const auto values = d ? d->CanvasSize(b ? b->GetWidth() : 0, b ? b->GetHeight() : 0, GetFrameCount(),
                                       b ? b->GetHeader().bitsPerPixel : 32)
                        : std::nullopt;
  if (!values || values->width <= 0 || values->height <= 0) return;
  GeometryRun run{Geometry::CanvasSize};
  run.width = values->width;
  run.height = values->height;
  run.anchor = std::clamp(values->anchor, 0, 8);
  run.fill = b ? static_cast<std::uint32_t>(GetBackgroundColor()) : 0xFF000000u;
  RunGeometry(run);
}

void CZeltoDICOMDoc::OnRotateCustom() {
  if (m_ImageList.framesOnDemand) return;
  MCDocumentDialogs* d = DocumentDialogs();
  const auto values = d ? d->RotateCustom() : std::nullopt;
  if (!values) return;
  GeometryRun run{Geometry::Custom};
  run.direction = values->direction == 1 ? 1 : 0;
  run.method = std::clamp(values->method, 0, 2);
  run.angle = std::clamp(values->angle, 0.0, 90.0);
  run.fill = GetCurrentBitmap() ? static_cast<std::uint32_t>(GetBackgroundColor()) : 0xFF000000u;
  RunGeometry(run);
}

void CZeltoDICOMDoc::OnRotateLeft() { RunGeometry({Geometry::Left}); }
void CZeltoDICOMDoc::OnRotateRight() { RunGeometry({Geometry::Right}); }
void CZeltoDICOMDoc::OnRotate180() { RunGeometry({Geometry::Half}); }
void CZeltoDICOMDoc::OnFlipHorizontal() { RunGeometry({Geometry::FlipH}); }
void CZeltoDICOMDoc::OnFlipVertical() { RunGeometry({Geometry::FlipV}); }

void CZeltoDICOMDoc::CropToRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  GeometryRun run{Geometry::Crop};
  run.left = left;
  run.top = top;
  run.right = right;
  run.bottom = bottom;
  RunGeometry(run);
}

}  // namespace tavren::viewer

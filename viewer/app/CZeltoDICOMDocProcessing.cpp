// The document's side of a parameter dialog's OK: the previewed result of the current frame goes
// into that frame's history and, with processing applied to all, every other frame gets the same
// operation within its own selection, each with one history entry.
#include "viewer/app/CZeltoDICOMDoc.h"

#include "viewer/app/FrameLoop.h"
#include "viewer/app/ViewerMessages.h"
#include "viewer/processing/MCConvolutionMask.h"
#include "viewer/processing/MCImageProc.h"

#include <algorithm>
#include <exception>
#include <new>
#include <string>
#include <vector>

namespace tavren::viewer {

namespace {
constexpr const char* kNoMemory = "There is not enough memory    ";

// The frames an operation gave no image for, though it raised nothing: their kind of image is not
// one it works on (a grey frame under a colour channel's threshold), so they stay as they were.
std::string UnhandledFramesText(const std::vector<std::int32_t>& positions) {
  std::string list;
  for (std::size_t i = 0; i < positions.size(); ++i)
    list += (i == 0 ? "" : i + 1 == positions.size() ? " and " : ", ") + std::to_string(positions[i] + 1);
  return positions.size() == 1
             ? "Frame " + list + " is of a kind of image this operation does not work on: it stayed as it was."
             : "Frames " + list + " are of a kind of image this operation does not work on: they stayed as they were.";
}
}  // namespace

std::string UnhandledFrameText() { return "This operation does not work on this kind of image."; }

FrameLoop::FrameLoop(CZeltoDICOMDoc::FrameLink* frame) : frame_(frame) {
  if (frame_) frame_->BeginWaitCursor();
}

FrameLoop::~FrameLoop() {
  if (!frame_) return;
  if (progress_) frame_->EndProgress();
  frame_->EndWaitCursor();
}

void FrameLoop::CreateProgress(std::int32_t count) {
  if (!frame_ || progress_) return;
  frame_->BeginProgress(1, count);
  progress_ = true;
}

void FrameLoop::SetProgress(std::int32_t position) {
  if (frame_ && progress_) frame_->SetProgress(position);
}

std::unique_ptr<MCBitmap> OperateOnFrame(const MCBitmap& bitmap, const view::MCSelection* selection,
                                         const FrameOperation& operation, std::string* error) {
  try {
    const processing::MCImageProc proc(&bitmap, selection);
    std::unique_ptr<MCBitmap> result = operation ? operation(proc) : nullptr;
    // No image and nothing raised: the operation could not copy the frame (memory), or does not
    // work on its kind of image. Room for one more copy tells which.
    if (!result && operation && error) {
      const std::size_t bytes = std::size_t(std::max(bitmap.GetRowBytes(), 0)) * std::size_t(std::max(bitmap.GetHeight(), 0));
      std::unique_ptr<std::uint8_t[]> room(new (std::nothrow) std::uint8_t[bytes + 4096]);
      if (!room) *error = kNoMemory;
    }
    return result;
  } catch (const std::bad_alloc&) {
    if (error) *error = kNoMemory;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
  } catch (...) {
    if (error) *error = kNoMemory;
  }
  return nullptr;
}

bool CZeltoDICOMDoc::ApplyProcessing(MCBitmap* previewed, const FrameOperation& operation) {
  if (m_ImageList.framesOnDemand) return false;
  MCImageItem* current = GetCurrentFrameItem();
  // Without a result on the current frame the operation did not run there; the others are left
  // alone as well, so that the frames never disagree about what was done.
  if (!current || !previewed || !current->GetLayer() || current->GetLayer()->GetBitmap() != previewed) return false;
  const std::int32_t n = GetFrameCount();
  const auto currentPosition = static_cast<std::int32_t>(m_ImageList.currentFrame);
  if (!m_bApplyProcessingToAll || n <= 1) {
    current->PushHistory(previewed, nullptr);
    SetModifiedFlag();
    RepaintView();
    RefreshThumbnails({currentPosition});
    return true;
  }
  std::string firstError;
  std::vector<std::int32_t> unhandled;
  {
    FrameLoop loop(GetFrameLink());
    loop.CreateProgress(n);
    for (std::int32_t p = 0; p < n; ++p) {
      MCImageItem* item = GetFrameItem(p);
      imaging::MCLayer* layer = item ? item->GetLayer() : nullptr;
      MCBitmap* shown = layer ? layer->GetBitmap() : nullptr;
      if (shown && p != currentPosition) {
        std::string error;
        std::unique_ptr<MCBitmap> result = OperateOnFrame(*shown, &item->selection, operation, &error);
        if (result && item->SetBitmap(result.get())) {
          shown = result.release();
        } else {
          // The frame keeps its bitmap and its history; the reason is said once for the run.
          if (!error.empty()) {
            if (firstError.empty()) firstError = error;
          } else if (!result) {
            unhandled.push_back(p);
          } else if (firstError.empty()) {
            firstError = kNoMemory;
          }
          shown = nullptr;
        }
      } else if (shown != previewed) {
        shown = nullptr;  // the current frame is entered only with its previewed result
      }
      loop.SetProgress(p + 1);
      if (shown) item->PushHistory(shown, nullptr);
    }
  }
  SetModifiedFlag();
  RepaintView();
  RefreshThumbnails();
  std::string said = firstError;
  if (!unhandled.empty()) said += (said.empty() ? "" : "\n") + UnhandledFramesText(unhandled);
  if (!said.empty()) ShowErrorBox(said);
  return true;
}

void CZeltoDICOMDoc::RunDirectProcessing(const FrameOperation& operation) {
  if (m_ImageList.framesOnDemand) return;
  const std::int32_t n = GetFrameCount();
  const bool allFrames = m_bApplyProcessingToAll && n > 1;
  std::string failure;
  bool changed = false;
  {
    FrameLoop loop(GetFrameLink());
    if (allFrames) loop.CreateProgress(n);
    const std::int32_t first = allFrames ? 0 : static_cast<std::int32_t>(m_ImageList.currentFrame);
    const std::int32_t last = allFrames ? n - 1 : first;
    for (std::int32_t p = first; p <= last; ++p) {
      MCImageItem* item = GetFrameItem(p);
      imaging::MCLayer* layer = item ? item->GetLayer() : nullptr;
      MCBitmap* shown = layer ? layer->GetBitmap() : nullptr;
      if (shown) {
        std::string error;
        std::unique_ptr<MCBitmap> result = OperateOnFrame(*shown, &item->selection, operation, &error);
        // A raised error ends the run here, as it would leave the loop; a frame without a result
        // only keeps its image (entering it again would hold one image twice in the history).
        if (!error.empty()) {
          failure = error;
          break;
        }
        if (result && item->SetBitmap(result.get())) {
          item->PushHistory(result.release(), nullptr);
          changed = true;
        }
      }
      if (allFrames) loop.SetProgress(p + 1);
    }
  }
  if (changed) {
    SetModifiedFlag();
    if (allFrames)
      RefreshThumbnails();
    else
      RefreshThumbnails({static_cast<std::int32_t>(m_ImageList.currentFrame)});
  }
  RepaintView();
  if (!failure.empty()) ShowErrorBox(failure);
}

bool CZeltoDICOMDoc::OnUpdateImageProcessing() const {
  if (m_ImageList.framesOnDemand) return false;
  const MCBitmap* bitmap = GetCurrentBitmap();
  if (!bitmap) return false;
  if (!bitmap->GetBlock()) return true;
  const imaging::MCBitmapHeader h = bitmap->GetHeader();
  if (h.bitsPerPixel == 8) return !MCBitmap::IsColor(bitmap->GetBlock());
  return !h.HasColorTable();
}

bool CZeltoDICOMDoc::OnUpdateEqualizePerChannel() const {
  if (m_ImageList.framesOnDemand) return false;
  const MCBitmap* bitmap = GetCurrentBitmap();
  return bitmap && bitmap->GetBlock() && bitmap->GetHeader().bitsPerPixel > 16;
}

bool CZeltoDICOMDoc::OnUpdateHueSaturationValue() const {
  return OnUpdateImageProcessing() && GetCurrentBitmap()->GetHeader().bitsPerPixel != 16;
}

bool CZeltoDICOMDoc::OnUpdateSubtraction() const {
  if (m_ImageList.framesOnDemand) return false;
  const MCBitmap* bitmap = GetCurrentBitmap();
  return bitmap && bitmap->GetBlock() && !MCBitmap::IsColor(bitmap->GetBlock());
}

namespace {
using Proc = processing::MCImageProc;
}

void CZeltoDICOMDoc::OnEqualize() { RunDirectProcessing(&Proc::Equalize); }
void CZeltoDICOMDoc::OnEqualizePerChannel() { RunDirectProcessing(&Proc::EqualizePerChannel); }
void CZeltoDICOMDoc::OnInvert() { RunDirectProcessing(&Proc::Invert); }
void CZeltoDICOMDoc::OnAutoLevels() { RunDirectProcessing(&Proc::AutoLevels); }
void CZeltoDICOMDoc::OnAutoContrast() { RunDirectProcessing(&Proc::AutoContrast); }
void CZeltoDICOMDoc::OnBlur() {
  RunDirectProcessing([](const Proc& p) { return p.Blur(1); });
}
void CZeltoDICOMDoc::OnBlurMore() {
  RunDirectProcessing([](const Proc& p) { return p.Blur(2); });
}
void CZeltoDICOMDoc::OnGaussianBlur() {
  RunDirectProcessing([](const Proc& p) { return p.GaussianBlur(1.0); });
}
// The fixed masks are made anew for each run and live only as long as it.
void CZeltoDICOMDoc::OnSharpen() {
  const processing::MCConvolutionMask mask = processing::SharpenMask();
  RunDirectProcessing([&mask](const Proc& p) { return p.Convolve(mask); });
}
void CZeltoDICOMDoc::OnSharpenMore() { RunDirectProcessing(&Proc::SharpenMore); }
void CZeltoDICOMDoc::OnEnhanceFocus() {
  const processing::MCConvolutionMask mask = processing::EnhanceFocusMask();
  RunDirectProcessing([&mask](const Proc& p) { return p.Convolve(mask); });
}
void CZeltoDICOMDoc::OnLaplacian() { RunDirectProcessing(&Proc::Laplacian); }
void CZeltoDICOMDoc::OnLaplacianOfGaussian() {
  RunDirectProcessing([](const Proc& p) -> std::unique_ptr<MCBitmap> {
    // The blurred image is this frame's alone and goes as soon as its Laplacian is made.
    const std::unique_ptr<MCBitmap> blurred = p.GaussianBlur(1.0);
    if (!blurred) return nullptr;
    const Proc second(blurred.get(), p.Selection());
    return second.Laplacian();
  });
}
void CZeltoDICOMDoc::OnPrewitt() { RunDirectProcessing(&Proc::Prewitt); }
void CZeltoDICOMDoc::OnSobel() { RunDirectProcessing(&Proc::Sobel); }
void CZeltoDICOMDoc::OnKirsch() { RunDirectProcessing(&Proc::Kirsch); }
void CZeltoDICOMDoc::OnEnhanceEdgesLaplacian() { RunDirectProcessing(&Proc::EnhanceEdgesLaplacian); }
void CZeltoDICOMDoc::OnEnhanceEdgesPrewitt() { RunDirectProcessing(&Proc::EnhanceEdgesPrewitt); }
void CZeltoDICOMDoc::OnEnhanceEdgesSobel() { RunDirectProcessing(&Proc::EnhanceEdgesSobel); }
void CZeltoDICOMDoc::OnEnhanceEdgesKirsch() { RunDirectProcessing(&Proc::EnhanceEdgesKirsch); }

}  // namespace tavren::viewer

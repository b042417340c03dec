// The document's side of a parameter dialog's OK: the previewed result of the current frame goes
// into that frame's history and, with processing applied to all, every other frame gets the same
// operation within its own selection, each with one history entry.
#include "viewer/app/CZeltoDICOMDoc.h"

#include "viewer/app/FrameLoop.h"
#include "viewer/app/ViewerMessages.h"
#include "viewer/processing/MCImageProc.h"

#include <exception>
#include <new>

namespace tavren::viewer {

namespace {
constexpr const char* kNoMemory = "There is not enough memory    ";
}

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
    return operation ? operation(proc) : nullptr;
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
    return true;
  }
  std::string firstError;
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
          if (firstError.empty()) firstError = error.empty() ? kNoMemory : error;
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
  if (!firstError.empty()) ShowErrorBox(firstError);
  return true;
}

}  // namespace tavren::viewer

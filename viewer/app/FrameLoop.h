#pragma once
// What a command that changes the pixels of several frames runs under: the wait cursor for the
// whole run and, over more than one frame, the "Please wait..." progress window. Both come down
// however the run ends (a return, an operation error), so no cursor or window is left behind.

#include "viewer/app/CZeltoDICOMDoc.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tavren::processing {
class MCImageProc;
}

namespace tavren::viewer {

class FrameLoop {
 public:
  explicit FrameLoop(CZeltoDICOMDoc::FrameLink* frame);
  ~FrameLoop();
  FrameLoop(const FrameLoop&) = delete;
  FrameLoop& operator=(const FrameLoop&) = delete;

  // The progress window with the range 1 .. count.
  void CreateProgress(std::int32_t count);
  void SetProgress(std::int32_t position);

 private:
  CZeltoDICOMDoc::FrameLink* frame_;
  bool progress_ = false;
};

// The check set by CZeltoDICOMDoc::SetGeometryFrameCheck, run for `position` (it may throw).
void RunFrameCheck(std::int32_t position);

// One image operation over one frame's bitmap, given the image operation object.
using FrameOperation = std::function<std::unique_ptr<MCBitmap>(const processing::MCImageProc&)>;

// Runs `operation` over `bitmap` within `selection` (none: the whole image). The result, or none:
// with the operation's message (or the memory message, also when it made no result for want of
// memory) in `error` when it failed, with `error` left empty when it made no result for a frame of
// a kind it does not work on. Nothing escapes.
std::unique_ptr<MCBitmap> OperateOnFrame(const MCBitmap& bitmap, const view::MCSelection* selection,
                                         const FrameOperation& operation, std::string* error);
// What a preview says when the operation does not work on the current frame's kind of image.
std::string UnhandledFrameText();

}  // namespace tavren::viewer

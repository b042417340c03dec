#pragma once
// The workstation's default camera as a frame source (Qt Multimedia).

#include "webcam/WebCam.h"

#include <memory>

namespace tavren::webcam {

// The default camera where camera support is built in; otherwise a source whose start says so.
std::unique_ptr<FrameSource> makeCameraSource();

}  // namespace tavren::webcam

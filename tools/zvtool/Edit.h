#pragma once

namespace tavren::zvtool {

// zvtool edit IN OUT [--rotate 90|180|270] [--flip h|v] [--resize WxH] [--invert]
// 0 when saved, 1 on a file error, 2 for bad options.
int Edit(int argc, char** argv);

}  // namespace tavren::zvtool

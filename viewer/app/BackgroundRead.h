#pragma once
// Reading a large file or disc without freezing the windows: the read runs on a worker thread
// (the DICOM and image cores it uses are plain C++ and touch no window), while the calling thread
// keeps letting events through, moves the wait window's bar as the read reports and passes its
// Cancel on. The work must touch nothing that events may change meanwhile: it fills its own
// objects, which the caller takes over once it returns.

#include "viewer/app/MCImageList.h"

#include <functional>
#include <memory>
#include <string>

namespace tavren::viewer {

// Runs `work` on a worker thread under `progress` (none: on the calling thread, as any read).
// Events run on the calling thread only once the read has taken longer than a moment, so a small
// file opens as it always did. False when the user pressed Cancel: the read was stopped and what
// the work built is incomplete. The work traps its own errors. Without `moveBar` the window's bar
// stays the caller's (a series load counting its files reads each one this way).
bool RunReadInBackground(const std::function<void()>& work, MCSeriesProgress* progress, bool moveBar = true);

// Runs `work` on a worker under the program's read wait window (made when the read takes longer
// than a moment), whose line says `text`; on the calling thread when the program installed none.
// False when the user pressed Cancel.
bool ReadInBackground(const std::string& text, const std::function<void()>& work);

// The wait window a read of one file or disc runs under, with a bar and Cancel; the program
// installs what makes one over its main window. Without a route reads run on the calling thread.
void SetReadProgressRoute(MCSeriesProgressFactory factory);
std::unique_ptr<MCSeriesProgress> MakeReadProgress();

// Runs on the worker before each read: tests hold a read there to see what the window does
// meanwhile.
void SetBackgroundReadHook(std::function<void()> hook);

}  // namespace tavren::viewer

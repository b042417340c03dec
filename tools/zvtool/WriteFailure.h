#pragma once
// What a verb says when its input cannot be opened or has not the frame asked for, or its output
// cannot be written: the file and, as far as can be told, why, so that a script's log names the
// cause and not only the file.

#include <string>

namespace tavren::viewer {
class CZeltoDICOMDoc;
}
namespace tavren::dicom {
class MCDicom;
}

namespace tavren::zvtool {

// Why nothing can be written at `path` (through its links, at the file they name): its folder is
// missing, is no folder or refuses a new file where there is none yet, or the file may not be
// written; "" when nothing stands in the way.
std::string WriteProblem(const std::string& path);

// Writes "zvtool: cannot write PATH: REASON" to standard error, the reason being WriteProblem's,
// else `fallback` (what the writer itself said), else none; returns 1.
int CannotWrite(const std::string& path, const std::string& fallback = {});

// Writes why `path` has not the frame asked for: how many it has, or for a file with none, that it
// cannot be opened and why; returns 1.
int NoSuchFrame(const std::string& path, int frameCount);

// Why a DICOM file without frames cannot be opened, in the viewer's words
// ("Unknown file format (it has no pixel data: it may be truncated)").
std::string NoFrameReason(const std::string& path);

// For a file whose pixels, held once as read, the memory available cannot hold: writes "zvtool:
// cannot open PATH: it needs N MB of memory, and M MB are available" and false, before anything
// of it is read; true for any other.
bool FitsInMemory(const std::string& path);

// For a data set read whole that ends without its pixels: writes "zvtool: cannot open PATH: REASON"
// as the viewer says it, and true; false (nothing written) for any other.
bool SaysCutShort(const std::string& path, const dicom::MCDicom& ds);

// Opens `path` as the viewer opens a document. When it does not open, writes one line: "zvtool:
// cannot open PATH: " with the box the viewer shows for it, if any, and why; false.
bool OpenViewerDocument(viewer::CZeltoDICOMDoc& doc, const std::string& path);

}  // namespace tavren::zvtool

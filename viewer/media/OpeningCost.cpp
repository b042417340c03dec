// What opening files and series as documents holds in memory, beside the pixels that a file's
// memory estimate counts. The figures were measured on the viewer (an optimised build, the
// system's allocator) with bench/viewer_app/opening_estimate_bench.sh, on series of small images
// and of large ones: a frame of an 8 x 8 image holds about 15 KB, a hundred times its pixels.
#include "viewer/media/MCStudyList.h"

#include <algorithm>

namespace tavren::media {

namespace {

// An element held in a data set: its object, its place among the data set's elements and what
// the allocator adds, beside its value.
constexpr uint64_t kElementBytes = 160;
// The copies of its elements a file opened in a document holds: the file and the copy its frames'
// items share.
constexpr uint64_t kElementCopies = 2;
// A frame's item, layer, bitmap object and first history entry beside its pixels, with what the
// allocator keeps of a series' reads.
constexpr uint64_t kFrameBytes = 4 * 1024;
// A frame's thumbnail: 96 x 96 pixels of 4 bytes each, with its image's own bytes. Only the
// document the thumbnails pane shows holds them.
constexpr uint64_t kThumbnailBytes = 96 * 96 * 4 + 512;
// A document's windows, view and working data sets.
constexpr uint64_t kDocumentBytes = 256 * 1024;
// The elements counted for a file whose header was not read.
constexpr uint64_t kUnreadElements = 40;

// A value's bytes as the allocator hands them out.
uint64_t Allocated(std::size_t bytes) { return bytes == 0 ? 0 : (uint64_t(bytes) + 8 + 15) / 16 * 16; }

uint64_t HeldBytes(const MCDicomTag& element)
{
    uint64_t bytes = kElementBytes + Allocated(element.value.size());
    for (const auto& child : element.children)
        if (child)
            bytes += HeldBytes(*child);
    return bytes;
}

uint64_t FramesOverhead(uint64_t frames) { return frames * kFrameBytes; }

}  // namespace

uint64_t OpenedFileBytes(const MCDicom& header)
{
    uint64_t elements = 0;
    for (const auto& tag : header.Tags())
        if (tag)
            elements += HeldBytes(*tag);
    const int32_t frames = header.GetFrameCount();
    // The pixels as the memory estimate holds them, less the frame converted for display it adds
    // for each file: a document converts the one frame it shows.
    const uint64_t display = uint64_t(std::max(header.rows, 0)) * uint64_t(std::max(header.columns, 0)) * 4;
    const uint64_t estimate = uint64_t(std::max<int64_t>(header.memoryEstimate, 0));
    const uint64_t pixels = estimate > display ? estimate - display : estimate;
    return pixels + kElementCopies * elements + FramesOverhead(uint64_t(frames > 0 ? frames : 1));
}

uint64_t UnreadFileOverhead() { return kElementCopies * kUnreadElements * kElementBytes + FramesOverhead(1); }

uint64_t DocumentOverhead() { return kDocumentBytes; }

uint64_t ShownThumbnailsBytes(std::size_t frames) { return uint64_t(frames) * kThumbnailBytes; }

}  // namespace tavren::media

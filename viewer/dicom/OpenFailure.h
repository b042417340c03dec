#pragma once
// Why a file could not be opened, in words a user can act on: it is missing, a folder, unreadable,
// empty, not DICOM, nested deeper or holding more elements than any real data set, deflated past
// what is inflated, damaged or truncated, or its pixels are in a form the viewer cannot decode.
// Worked out after the open failed, by looking at the file again.

#include <cstddef>
#include <string>
#include <vector>

namespace tavren::dicom {

class MCDicom;

// The reason, starting in lower case so that it follows "cannot open FILE: ". A DICOM file that
// reads whole but has no frames to show is "Unknown file format (REASON)", as the viewer's box
// calls it.
std::string DescribeOpenFailure(const std::string& path);
// The one line the viewer and its tool give for a file that does not open: "cannot open PATH:
// REASON" (the viewer's boxes start it with a capital, the tool puts "zvtool: " before it).
std::string CannotOpenMessage(const std::string& path);
// The same line with a capital, for a box.
std::string CannotOpenBoxLine(const std::string& path);
// Both lines for a reason already worked out where the file was read (empty: worked out now).
std::string CannotOpenMessage(const std::string& path, const std::string& reason);
std::string CannotOpenBoxLine(const std::string& path, const std::string& reason);
// A line each of the files that could not be read, with why: the first `limit`, then how many more.
std::string UnreadableFilesText(const std::vector<std::string>& paths, std::size_t limit = 20);
// The same with the reasons worked out where the files were read, one a path (an empty or missing
// one is worked out now).
std::string UnreadableFilesText(const std::vector<std::string>& paths, const std::vector<std::string>& reasons,
                                std::size_t limit = 20);
// "it has no pixel data: it may be truncated" for an image data set that ends without its Pixel
// Data: a file cut where an element ends reads as such a whole one, so a cut is not claimed;
// empty otherwise.
std::string DescribeCutShort(const MCDicom& ds);
// "its Number of Frames (N) needs more pixels than the file holds" for a data set whose Number of
// Frames counts more frames than its Pixel Data holds even in part (native pixels by their length;
// encapsulated ones by their fragments, each frame taking one at the least, where the value's bytes
// could not hold an item for each frame); empty otherwise. A
// reader asks before it reserves anything per frame: the count is the file's word, its pixels are
// what it holds.
std::string DescribeFramesPastPixels(const MCDicom& ds);
// True when the file carries the DICOM preamble ("DICM" after 128 bytes).
bool HasDicomPreamble(const std::string& path);
// What keeps a data set's pixels from being decoded as far as its attributes tell ("JPEG-LS
// Lossless", "32 bits allocated", "transfer syntax UID"); empty when they tell nothing.
std::string DescribePixelForm(const MCDicom& ds);

}  // namespace tavren::dicom

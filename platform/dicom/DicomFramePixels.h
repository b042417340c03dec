#pragma once

// Compressed pixels read as native ones a frame at a time, for a peer that takes an image only
// uncompressed when its pixels are too large to be decoded in memory whole. Included only by the
// layer's sources.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>

#include <string>

namespace tavren::dicom {

// Makes the compressed Pixel Data of `ds`, read from the file at `path`, native pixels that are
// decoded from that file a frame at a time as they are read (when the data set is written or
// sent), so that no more than a frame is ever held. The Photometric Interpretation becomes that
// of the decoded pixels. Grey pixels of any codec are taken, colour ones of the lossless JPEG
// codec (whose frames keep the data set's Planar Configuration). False, with `ds` as it was and
// why, for others.
bool decodePixelsAsRead(DcmDataset& ds, const std::string& path, std::string& why);

}  // namespace tavren::dicom

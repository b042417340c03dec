#pragma once

// Pixels read a frame at a time: compressed pixels read as native ones for a peer that takes an
// image only uncompressed when its pixels are too large to be decoded in memory whole, and the
// reader of frames in strips of rows that conversions and comparisons go through. Included only
// by the layer's sources.

#include "DicomCodecSupport.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcfcache.h>
#include <dcmtk/dcmdata/dcpixel.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavren::jpeg2000 {
struct Planes;
}

namespace tavren::dicom {

// Makes the compressed Pixel Data of `ds`, read from the file at `path`, native pixels that are
// decoded from that file a frame at a time as they are read (when the data set is written or
// sent), so that no more than a frame is ever held. The Photometric Interpretation becomes that
// of the decoded pixels. Grey pixels of any codec are taken, colour ones of the lossless JPEG
// codec (whose frames keep the data set's Planar Configuration). False, with `ds` as it was and
// why, for others.
bool decodePixelsAsRead(DcmDataset& ds, const std::string& path, std::string& why);

// The pixels of a data set (or item), a frame at a time, each handed out in strips of rows with
// the samples of a pixel together whatever the Planar Configuration. Native pixels are read a
// strip at a time (from their file where the toolkit left them there); a compressed frame is
// decoded whole when it is begun, unless it is an RLE frame larger than `wholeFrameBytes`: that
// is decoded a strip at a time from its fragment (its segments read a piece at a time). Frames
// of the codecs that decode only whole frames (JPEG-LS, JPEG 2000) are refused past the larger
// of `wholeFrameBytes` and what a conversion in memory may hold (kMaxConvertedPixelBytes); a
// JPEG 2000 frame larger than `wholeFrameBytes` is handed out from the decoder's own planes,
// never copied into a frame of samples beside them.
class FrameReader {
 public:
  // `info` describes the pixels (readInfo of `holder`); `native`: the pixels are not
  // encapsulated.
  FrameReader(DcmItem& holder, DcmPixelData& pixels, const ImageInfo& info, bool native,
              std::size_t wholeFrameBytes = std::size_t(64) << 20);
  ~FrameReader();

  std::size_t rowBytes() const { return rowBytes_; }
  // Rows a strip holds (about a megabyte of them), however the frame is decoded.
  int stripRows() const;

  // Brings frame `f` in where it is read whole (a compressed one is decoded).
  bool begin(Sint32 f, std::string& why);
  // The frame `begin` decoded, laid out as the decoder leaves it (colour by plane where the
  // Planar Configuration says so); none where it is handed out from a decoder's planes.
  const uint8_t* frame() const { return frame_.data(); }
  // Rows y .. y + n - 1 of frame f into `out`, the samples of a pixel together. A frame decoded
  // in strips gives its rows in order, from the first again when asked for row 0.
  bool rows(Sint32 f, int y, int n, uint8_t* out, std::string& why);

 private:
  struct Segment;
  DcmPixelSequence* fragments();
  bool beginSegments(Sint32 f, std::string& why);

  DcmItem& holder_;
  DcmPixelData& pixels_;
  const ImageInfo& info_;
  const bool native_;
  bool inStrips_ = false;  // RLE frames decoded a strip at a time
  bool inPlanes_ = false;  // JPEG 2000 frames handed out from the decoder's planes
  std::size_t wholeFrameBytes_;
  std::size_t rowBytes_ = 0;
  DcmFileCache cache_;
  Uint32 startFragment_ = 0;
  Sint32 nextFrame_ = 0;
  int nextRow_ = 0;
  std::vector<uint8_t> frame_, plane_;
  std::vector<Segment> segments_;
  std::unique_ptr<jpeg2000::Planes> planes_;  // the frame decoded in planes
};

}  // namespace tavren::dicom

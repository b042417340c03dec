#pragma once
// JPEG streams of DICOM frames to and from raw sample buffers, in memory.
//
// The lossy processes go through the library's 8-bit (baseline) and 12-bit (extended) builds,
// chosen from the stream's own frame header; the lossless process through our own codec, which
// takes any precision from 2 to 16 bits, so a frame whose Bits Stored is 10, 11, 13 or 15
// decodes like any other.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavren::imaging {

// The frame header (SOFn) of a JPEG stream.
struct JpegStreamInfo {
  int marker = 0;      // 0xC0 ... 0xCF
  int precision = 0;   // sample precision in bits
  int width = 0;
  int height = 0;
  int components = 0;
  bool lossless = false;
  // What the stream itself says of its colour: a JFIF marker, an Adobe marker's transform flag
  // (-1 without one), the first three component identifiers.
  bool jfif = false;
  int adobeTransform = -1;
  uint8_t componentIds[3] = {};
};

// Reads the markers from SOI up to the first frame header, and the application markers on to
// the first scan. False for anything that is not a JPEG stream with a frame header before its
// first scan, or whose height is left to a DNL marker.
bool ReadJpegStreamInfo(const uint8_t* stream, size_t length, JpegStreamInfo& info);

// Decodes a whole stream into `out` (capacity `outSize` bytes), rows top first, samples of a
// pixel interleaved. `bits` is the depth the caller keeps its frames in: 8, 24 or 32 for one
// byte a sample, 9 to 16 for little-endian 16-bit words (a stream of 8 bits or less is widened).
// Refused (false, nothing or only the rows decoded so far written): other depths, a stream of
// more than 8 bits for byte output, a stream whose image does not fit `outSize`, and any
// library error, with the reason in `error`. Lossless colour comes out as stored; lossy YCbCr
// is turned into RGB. Whether three lossy components are YCbCr is the stream's to say by an
// Adobe marker's transform flag or a JFIF marker; a stream with neither is read as
// `labelledYbr` gives it, from the data set's Photometric Interpretation (YBR_* or RGB).
bool JpegDecodeMemory(const uint8_t* stream, size_t length, int bits, uint8_t* out,
                      size_t outSize, std::string* error = nullptr, bool labelledYbr = false);

// Encodes width x height pixels into a new stream. `bits` 8 (grey bytes), 24 (R, G, B bytes),
// 12, 14 or 16 (16-bit words in host order; 12 keeps the low 12 bits, 14 codes 16). Quality 0
// codes losslessly (first-order prediction, no point transform), 1 to 100 lossy at that
// quality through the 8-bit build (8, 24) or the 12-bit build (12); wider samples are lossless
// only. False, with `out`
// emptied, for anything the builds cannot code.
bool JpegEncodeMemory(const uint8_t* pixels, int width, int height, int bits, int quality,
                      std::vector<uint8_t>& out);

}  // namespace tavren::imaging

#pragma once
// JPEG 2000 codestreams of DICOM frames to and from raw sample buffers, in memory.
//
// Frames carry the bare codestream; a fragment that is a whole JP2 file is read from the
// codestream inside it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavren::imaging {

// The image and component sizes of a codestream's SIZ marker.
struct Jpeg2000StreamInfo {
  int width = 0;        // image area, Xsiz - XOsiz
  int height = 0;
  int components = 0;
  int precision = 0;    // of component 0
  bool isSigned = false;
  // Every component covers the whole image at one sample a pixel with component 0's precision
  // and signedness.
  bool uniform = false;
};

// Reads SOC and SIZ at the start of a codestream. False for anything else (a JP2 file too).
bool ReadJpeg2000StreamInfo(const uint8_t* stream, size_t length, Jpeg2000StreamInfo& info);

// Decodes a codestream into `out` (capacity `outSize` bytes), rows top first. One sample a
// pixel: `bitsAllocated` 8 keeps the low byte of each sample of component 0, anything else its
// low 16 bits as a little-endian word (signed or not). Three samples a pixel (8 bits only): the
// low bytes of components 0, 1 and 2 as R, G, B triples. A JP2 file is decoded from its
// codestream box. Refused before anything is decoded: subsampled or mixed components, too few
// components, an image larger than `outSize`.
// `pixelRepresentation` 1 (signed data) reads an unsigned grey stream of fewer than 16 bits as
// signed samples of its precision: the data set's word wins over the stream's. A refusal or a
// damaged stream leaves `out` as it was and says why in `error`.
bool Jpeg2000DecodeMemory(const uint8_t* stream, size_t length, int samplesPerPixel,
                          int bitsAllocated, uint8_t* out, size_t outSize, int pixelRepresentation = 0,
                          std::string* error = nullptr);

// Encodes width x height pixels into a codestream: `bitsPerPixel` 8 (grey bytes), 16 (grey
// host-order words, signed when `isSigned`) or 24 (R, G, B bytes, coded with the reversible
// colour transform). `rate` is the layer's compression ratio over the reversible wavelet;
// 0 codes losslessly. `precision` (2 to 15) is the sample precision written for 16-bit grey when
// every sample fits it; otherwise, and for 0, 16. False, with `out` emptied, on any failure.
bool Jpeg2000EncodeMemory(const uint8_t* pixels, int width, int height, int bitsPerPixel,
                          bool isSigned, float rate, std::vector<uint8_t>& out, int precision = 0);

// The compression ratio a lossy encoding quality asks for: 10 - (quality + 1) / 10, so 96
// gives 0.3 and 75 gives 2.4; from 99 up, 0 (lossless).
float Jpeg2000RateForQuality(int quality);

}  // namespace tavren::imaging

#pragma once

// Lossless JPEG: the sequential lossless process with Huffman coding (frame header SOF3).
// Decoding takes every predictor (1 to 7), point transform, restart intervals, 2 to 16 bits and
// one to four components in one interleaved scan or one scan each. Encoding writes one scan
// with a chosen predictor and Huffman tables made for the image itself.
//
// Samples are laid out rows top first, the components of a pixel next to each other. The
// decoder never reads outside the stream nor writes outside the caller's buffer; every damaged
// stream ends in false with a reason.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavren::jpeglossless {

struct FrameHeader {
  int precision = 0;  // bits of a sample, 2..16
  int width = 0;
  int height = 0;
  int components = 0;
};

// The frame header of a lossless stream: false for any other kind of JPEG stream.
bool ReadFrameHeader(const uint8_t* stream, size_t length, FrameHeader& header, std::string* error = nullptr);

// The selection value (predictor) of a lossless stream coded in one scan that holds every
// component of its frame, read from the stream's start up to that scan's header (the coded data
// after it is not needed). False for any other stream, and for one whose components are coded
// in scans of their own, whose later scan headers lie past the first scan's data.
bool ReadSingleScanSelection(const uint8_t* stream, size_t length, int& selection);

// Decodes into `out`, which holds `outSamples` samples; false when the image does not fit.
// Samples come back shifted up by the point transform, as they were before coding. The byte
// form takes streams of 8 bits or less only.
bool Decode(const uint8_t* stream, size_t length, uint16_t* out, size_t outSamples, FrameHeader* header = nullptr,
            std::string* error = nullptr);
bool Decode(const uint8_t* stream, size_t length, uint8_t* out, size_t outSamples, FrameHeader* header = nullptr,
            std::string* error = nullptr);

struct EncodeOptions {
  int precision = 16;      // sample bits written in the frame header; bits above it are dropped
  int predictor = 1;       // selection value 1..7
  int pointTransform = 0;  // low bits dropped before coding, 0..precision-1
};

// Encodes width x height pixels of `components` (1..4) samples into `out` (replaced).
bool Encode(const uint16_t* samples, int width, int height, int components, const EncodeOptions& options,
            std::vector<uint8_t>& out, std::string* error = nullptr);
bool Encode(const uint8_t* samples, int width, int height, int components, const EncodeOptions& options,
            std::vector<uint8_t>& out, std::string* error = nullptr);

// The same stream as Encode's, for an image handed over a strip of rows at a time, so that an
// image too large to be held whole (with the differences the coding keeps for each sample) costs
// a strip: the rows go by twice, once to count what the Huffman tables are made of, once to be
// coded. Each strip is any number of rows, top first; each pass takes every row.
class StripEncoder {
 public:
  StripEncoder();
  ~StripEncoder();
  StripEncoder(const StripEncoder&) = delete;
  StripEncoder& operator=(const StripEncoder&) = delete;

  // Begins an image of samples of `sampleBits` (8 or 16); false, with why, for what Encode
  // refuses.
  bool Start(int width, int height, int components, int sampleBits, const EncodeOptions& options,
             std::string* error = nullptr);
  // The first pass.
  void Count(const uint16_t* rows, int count);
  void Count(const uint8_t* rows, int count);
  // The second pass: the coded bytes of the rows are appended to `out`, the stream's header
  // before those of the first strip.
  void Code(const uint16_t* rows, int count, std::vector<uint8_t>& out);
  void Code(const uint8_t* rows, int count, std::vector<uint8_t>& out);
  // After the last row: the rest of the stream.
  void Finish(std::vector<uint8_t>& out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tavren::jpeglossless

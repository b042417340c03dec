#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A thin memory-to-memory JPEG 2000 codec over OpenJPEG, shared by the viewer
// and the DICOM layer's transfer-syntax codec. Samples travel as one plane per
// component in 32-bit integers so that 8- and 16-bit, signed and unsigned
// images use one path.
namespace tavren::jpeg2000 {

struct Image {
  int width = 0;
  int height = 0;
  int components = 0;
  int precision = 0;     // bits per sample as stored in the stream
  bool isSigned = false;
  // components * width * height samples, component planes one after another.
  std::vector<int32_t> samples;

  int32_t* plane(int component) { return samples.data() + std::size_t(component) * width * height; }
  const int32_t* plane(int component) const {
    return samples.data() + std::size_t(component) * width * height;
  }
};

enum class Format {
  Codestream,  // raw J2K codestream, as DICOM carries it
  Jp2          // JP2 file with its boxes
};

struct EncodeOptions {
  // 0 or 100 and above: reversible (lossless) 5/3 wavelet; 1..99: irreversible
  // 9/7 wavelet at a compression ratio that falls as the quality rises.
  int quality = 0;
  Format format = Format::Codestream;
  // Colour transform for three-component images (RGB -> YCC); DICOM marks
  // such streams YBR_RCT / YBR_ICT, so callers that keep RGB leave it off.
  bool colourTransform = false;
  // Above 0: the layer's compression ratio over the reversible wavelet, in place of the
  // quality's setting (a ratio of 1 or less leaves room for every byte). The viewer's frame
  // encoder gives its rates this way.
  float reversibleRate = 0;
};

bool isLossless(const EncodeOptions& options);

// Compression ratio used for a lossy quality of 1..99.
float compressionRatioForQuality(int quality);

// Decodes a codestream or a JP2 file (told apart by their signatures).
// Returns false with a reason in error for damaged or unsupported input.
bool decode(const uint8_t* data, std::size_t size, Image& out, std::string& error);

// Where a stream is read from a piece at a time, rather than held whole: `read` puts the `n`
// bytes from `at` on into `out`, false when they cannot be read.
struct Source {
  std::size_t size = 0;
  std::function<bool(std::size_t at, uint8_t* out, std::size_t n)> read;
};

// A decoded image as the decoder leaves it, one plane of 32-bit samples per component: what
// `decode` copies into an Image, without the copy (a large frame's planes are twice or four
// times its samples' bytes).
struct Planes {
  int width = 0;
  int height = 0;
  int components = 0;
  int precision = 0;
  bool isSigned = false;
  std::vector<const int32_t*> planes;  // held by `held`
  std::shared_ptr<void> held;
};

// Decodes as `decode` does, the stream read from `source` as the decoder asks for it.
bool decode(const Source& source, Planes& out, std::string& error);

bool encode(const Image& image, const EncodeOptions& options, std::vector<uint8_t>& out,
            std::string& error);

}  // namespace tavren::jpeg2000

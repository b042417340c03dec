/*
 * Converts between raw frame buffers and JPEG 2000 codestreams around a library that works on
 * planes of 32-bit samples. Decoding strips a JP2 wrapper, checks the SIZ header against the
 * caller's frame, lets the library decode, compares the result with that header and only then
 * writes to the output. Encoding goes the other way: it spreads the pixels into planes, settles
 * the precision and asks for a bare codestream. Both report running out of memory as an ordinary
 * failure.
 */
#include "viewer/imaging/codecs/Jpeg2000Codec.h"

#include <cstring>
#include <new>
#include <string>

#include "platform/jpeg2000/Jpeg2000.h"

namespace tavren::imaging {

namespace {

uint32_t Read32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Rounds up, so 5 over 2 gives 3. The sum is taken in 64 bits because a near the 32-bit limit
// would wrap; b must not be 0.
uint32_t CeilDiv(uint32_t a, uint32_t b) { return uint32_t((uint64_t(a) + b - 1) / b); }

// More components than a colour frame has only cost memory for planes nobody reads.
constexpr int kMaxComponents = 4;

// A frame stored as a whole JP2 file (some writers wrap the codestream so) is read from its
// contiguous codestream box; anything else is taken as a codestream as it is.
void SkipJp2Wrapper(const uint8_t*& stream, size_t& length) {
  // The signature box that opens a JP2 file: its length of 12, its type and four fixed bytes.
  static const uint8_t kSignature[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  if (!stream || length < sizeof kSignature || std::memcmp(stream, kSignature, sizeof kSignature) != 0) return;
  size_t pos = 0;
  // Walks the top-level boxes. The size check below keeps pos within length, so the subtraction
  // cannot wrap. If no codestream box turns up, stream and length stay unchanged and the header
  // check in the caller refuses the data.
  while (length - pos >= 8) {
    const uint8_t* box = stream + pos;
    uint64_t size = Read32(box);
    size_t header = 8;
    // A size of 1 means that the real size follows the type as 64 bits, which makes the header 16
    // bytes long.
    if (size == 1) {
      if (length - pos < 16) return;
      size = (uint64_t(Read32(box + 8)) << 32) | Read32(box + 12);
      header = 16;
    } else if (size == 0) {
      size = length - pos;  // the last box runs to the end
    }
    // A box smaller than its own header would stall the walk or misplace the next box, and one
    // larger than the rest would run past the buffer.
    if (size < header || size > length - pos) return;
    if (std::memcmp(box + 4, "jp2c", 4) == 0) {
      stream = box + header;
      length = size_t(size) - header;
      return;
    }
    pos += size_t(size);
  }
}

}  // namespace

bool ReadJpeg2000StreamInfo(const uint8_t* stream, size_t length, Jpeg2000StreamInfo& info) {
  info = Jpeg2000StreamInfo{};
  // SOC, then SIZ: Lsiz, Rsiz, Xsiz, Ysiz, XOsiz, YOsiz, XTsiz, YTsiz, XTOsiz, YTOsiz, Csiz,
  // and Ssiz, XRsiz, YRsiz per component.
  constexpr size_t kFixed = 4 + 38;
  if (!stream || length < kFixed || stream[0] != 0xFF || stream[1] != 0x4F || stream[2] != 0xFF ||
      stream[3] != 0x51)
    return false;
  const uint8_t* siz = stream + 4;
  const size_t lsiz = (size_t(siz[0]) << 8) | siz[1];
  const size_t csiz = (size_t(siz[36]) << 8) | siz[37];
  // Lsiz counts its own two bytes but not the marker: 41 for one component, 47 for three. The last
  // test ensures that the component entries read below lie inside the buffer.
  if (csiz == 0 || lsiz != 38 + 3 * csiz || length - 4 < lsiz) return false;
  const uint32_t xsiz = Read32(siz + 4), ysiz = Read32(siz + 8);
  const uint32_t xo = Read32(siz + 12), yo = Read32(siz + 16);
  // The limits keep width and height positive and within int.
  if (xo >= xsiz || yo >= ysiz || xsiz - xo > 0x7FFFFFFF || ysiz - yo > 0x7FFFFFFF) return false;
  info.width = int(xsiz - xo);
  info.height = int(ysiz - yo);
  info.components = int(csiz);
  const uint8_t* comp = siz + 38;
  // The low seven bits hold the precision less one and the top bit the sign: 0x07 is 8 bits
  // unsigned, 0x8B is 12 bits signed.
  info.precision = (comp[0] & 0x7F) + 1;
  info.isSigned = (comp[0] & 0x80) != 0;
  info.uniform = true;
  for (size_t c = 0; c < csiz; ++c, comp += 3) {
    const uint8_t dx = comp[1], dy = comp[2];
    // A zero step would divide by zero in CeilDiv. By now info is partly filled, so its fields
    // count only when the result is true.
    if (dx == 0 || dy == 0) return false;
    // Compares sample counts, not steps: a step of 2 over 512 columns from 0 gives 256 and fails,
    // while over a single column it still gives 1 and passes.
    const bool whole = CeilDiv(xsiz, dx) - CeilDiv(xo, dx) == xsiz - xo &&
                       CeilDiv(ysiz, dy) - CeilDiv(yo, dy) == ysiz - yo;
    if (!whole || comp[0] != siz[38]) info.uniform = false;
  }
  return true;
}

bool Jpeg2000DecodeMemory(const uint8_t* stream, size_t length, int samplesPerPixel,
                          int bitsAllocated, uint8_t* out, size_t outSize, int pixelRepresentation,
                          std::string* error) {
  const auto fail = [error](std::string reason) {
    if (error) *error = std::move(reason);
    return false;
  };
  try {
    if (!out) return fail("no frame to decode into");
    SkipJp2Wrapper(stream, length);
    Jpeg2000StreamInfo info;
    if (!ReadJpeg2000StreamInfo(stream, length, info)) return fail("no JPEG 2000 codestream header");
    if (!info.uniform || info.components > kMaxComponents)
      return fail("JPEG 2000 components of mixed sizes or too many of them");
    const bool colour = samplesPerPixel > 1;
    // Colour frames are 8-bit triples; a 16-bit colour frame has no layout here.
    if (colour && (info.components < 3 || bitsAllocated != 8))
      return fail("a JPEG 2000 colour frame other than three 8-bit samples");
    const size_t pixels = size_t(info.width) * size_t(info.height);
    const size_t perPixel = colour ? 3 : (bitsAllocated == 8 ? 1 : 2);
    // Dividing the capacity avoids a product that could overflow. A 512 x 512 frame of 16-bit
    // words has 262144 pixels and so needs 524288 bytes.
    if (pixels > outSize / perPixel) return fail("the stream's image is larger than the frame");

    jpeg2000::Image image;
    std::string why;
    if (!jpeg2000::decode(stream, length, image, why))
      return fail(why.empty() ? "the JPEG 2000 stream is damaged" : why);
    // The loops below index the planes by the header's sizes, so a result of another shape would
    // be read out of bounds.
    if (image.width != info.width || image.height != info.height ||
        image.components != info.components ||
        image.samples.size() != pixels * size_t(info.components))
      return fail("the decoded image does not match the codestream header");

    if (colour) {
      const int32_t* r = image.plane(0);
      const int32_t* g = image.plane(1);
      const int32_t* b = image.plane(2);
      for (size_t i = 0; i < pixels; ++i) {
        out[3 * i] = uint8_t(r[i]);
        out[3 * i + 1] = uint8_t(g[i]);
        out[3 * i + 2] = uint8_t(b[i]);
      }
    } else if (perPixel == 1) {
      const int32_t* grey = image.plane(0);
      for (size_t i = 0; i < pixels; ++i) out[i] = uint8_t(grey[i]);
    } else {
      int32_t* grey = image.plane(0);
      // Values from half the range up stand for negatives: at 12 bits 4095 becomes -1 and is
      // written as 0xFFFF instead of 0x0FFF, while 2047 stays. At 16 bits the low word is the same
      // either way.
      if (pixelRepresentation == 1 && !image.isSigned && image.precision < 16) {
        const int32_t half = 1 << (image.precision - 1);
        for (size_t i = 0; i < pixels; ++i)
          if (grey[i] >= half) grey[i] -= 2 * half;
      }
      for (size_t i = 0; i < pixels; ++i) {
        const uint32_t v = uint32_t(grey[i]);
        out[2 * i] = uint8_t(v);
        out[2 * i + 1] = uint8_t(v >> 8);
      }
    }
    return true;
  } catch (const std::bad_alloc&) {
    return fail("not enough memory to decode");
  }
}

bool Jpeg2000EncodeMemory(const uint8_t* pixels, int width, int height, int bitsPerPixel,
                          bool isSigned, float rate, std::vector<uint8_t>& out, int precision) {
  out.clear();
  if (!pixels || width <= 0 || height <= 0 || rate < 0 ||
      (bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 24))
    return false;
  try {
    jpeg2000::Image image;
    image.width = width;
    image.height = height;
    image.components = bitsPerPixel == 24 ? 3 : 1;
    image.precision = bitsPerPixel == 16 ? 16 : 8;
    image.isSigned = bitsPerPixel == 16 && isSigned;
    const size_t count = size_t(width) * size_t(height);
    image.samples.resize(count * size_t(image.components));
    if (bitsPerPixel == 24) {
      for (int c = 0; c < 3; ++c) {
        int32_t* plane = image.plane(c);
        for (size_t i = 0; i < count; ++i) plane[i] = pixels[3 * i + size_t(c)];
      }
    } else if (bitsPerPixel == 8) {
      for (size_t i = 0; i < count; ++i) image.samples[i] = pixels[i];
    } else {
      for (size_t i = 0; i < count; ++i) {
        // The low byte comes first. For signed data the cast through int16_t extends the sign, so
        // 0xFFFF becomes -1.
        const uint16_t v = uint16_t(pixels[2 * i] | (pixels[2 * i + 1] << 8));
        image.samples[i] = image.isSigned ? int32_t(int16_t(v)) : int32_t(v);
      }
      // The stream says the precision the data set stores, as long as every sample fits it.
      if (precision >= 2 && precision < 16) {
        // At 12 bits the range is -2048 to 2047 signed or 0 to 4095 unsigned. A single sample
        // outside it keeps the whole frame at 16 bits, since a narrower stream could not hold that
        // sample.
        const int32_t low = image.isSigned ? -(1 << (precision - 1)) : 0;
        const int32_t high = image.isSigned ? (1 << (precision - 1)) - 1 : (1 << precision) - 1;
        bool fits = true;
        for (size_t i = 0; i < count && fits; ++i) fits = image.samples[i] >= low && image.samples[i] <= high;
        if (fits) image.precision = precision;
      }
    }
    jpeg2000::EncodeOptions options;
    options.format = jpeg2000::Format::Codestream;
    options.colourTransform = image.components == 3;
    options.quality = 0;
    options.reversibleRate = rate;
    std::string error;
    if (!jpeg2000::encode(image, options, out, error)) {
      // Drops whatever the encoder had written before it failed; its error text is not passed on.
      out.clear();
      return false;
    }
    return true;
  } catch (const std::bad_alloc&) {
    out.clear();
    return false;
  }
}

float Jpeg2000RateForQuality(int quality) {
  // Without this cut a quality of 100 would give -0.1, a rate that Jpeg2000EncodeMemory refuses.
  // The lowest lossy rate is 0.1, at 98.
  if (quality >= 99) return 0.0f;
  return 10.0f - float(quality + 1) / 10.0f;
}

}  // namespace tavren::imaging

#include "viewer/imaging/codecs/JpegCodec.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>

#include "JpegLossless.h"
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmjpeg/djcparam.h"
#include "dcmtk/dcmjpeg/djdijg12.h"
#include "dcmtk/dcmjpeg/djdijg8.h"
#include "dcmtk/dcmjpeg/djeijg12.h"
#include "dcmtk/dcmjpeg/djeijg8.h"
#include "dcmtk/dcmjpeg/djutils.h"
#include "dcmtk/oflog/appender.h"
#include "dcmtk/oflog/spi/logevent.h"

namespace tavren::imaging {

namespace {

enum class Build { Bits8, Bits12 };

// What the library says of the stream being decoded on this thread; null when nothing listens.
thread_local std::string* libraryWarnings = nullptr;

// The library reports what it recovered from (damaged entropy data, bytes it skipped, a scan cut
// short) as warnings through the toolkit's logger, and then decodes on: the picture it gives is
// not the stream's. The warnings are caught for the frame being decoded, which they make damaged;
// nothing reaches the console of whatever program decodes.
class LibraryWarningCatcher : public dcmtk::log4cplus::Appender {
 public:
  ~LibraryWarningCatcher() override { destructorImpl(); }
  void close() override {}

 protected:
  void append(const dcmtk::log4cplus::spi::InternalLoggingEvent& event) override {
    if (!libraryWarnings || event.getLogLevel() < OFLogger::WARN_LOG_LEVEL) return;
    if (!libraryWarnings->empty()) return;  // the first says where the damage starts
    // Only what says the data was damaged: the library also warns of streams it reads whole
    // (scan parameters of another process, markers it does not know).
    const std::string message = event.getMessage().c_str();
    for (const char* damage : {"Corrupt JPEG data", "Premature end of JPEG file", "extraneous bytes"})
      if (message.find(damage) != std::string::npos) {
        *libraryWarnings = message;
        return;
      }
  }
};

void ListenToJpegLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    DCM_dcmjpegLogger.setLogLevel(OFLogger::WARN_LOG_LEVEL);
    DCM_dcmjpegLogger.setAdditivity(false);
    DCM_dcmjpegLogger.removeAllAppenders();
    DCM_dcmjpegLogger.addAppender(dcmtk::log4cplus::SharedAppenderPtr(new LibraryWarningCatcher));
  });
}

bool IsFrameHeader(uint8_t marker) {
  // C4 (Huffman tables), C8 (reserved) and CC (arithmetic conditioning) share the range.
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Lossy colour is coded as YCbCr. On decoding, the caller decides whether the components are
// YCbCr (turned into RGB) or kept as they were coded, which is also what a lossless frame
// must give back.
DJCodecParameter CodecParameters() {
  return DJCodecParameter(ECC_lossyYCbCr, EDC_photometricInterpretation, EUC_never, EPC_default,
                          OFFalse, OFFalse, OFFalse, OFFalse, 0, 0, 0, OFTrue, ESS_411);
}

// Only an Adobe marker's flag and a JFIF marker are the stream's own word on its colour; anything
// else goes by the data set's label. Component numbers say nothing: JFIF's 1, 2, 3 are also what
// encoders give RGB coded as it is, and a YCbCr reading of that turns every pixel wrong.
bool LossyComponentsAreYbr(const JpegStreamInfo& info, bool labelledYbr) {
  if (info.components != 3) return false;
  if (info.adobeTransform >= 0) return info.adobeTransform != 0;
  if (info.jfif) return true;
  return labelledYbr;
}

template <class Decoder>
bool RunDecoder(const uint8_t* stream, size_t length, uint8_t* out, size_t outSize, bool ybr,
                std::string& warning) {
  ListenToJpegLibrary();
  warning.clear();
  struct Listening {
    explicit Listening(std::string& to) { libraryWarnings = &to; }
    ~Listening() { libraryWarnings = nullptr; }
  } listening(warning);
  DJCodecParameter cp = CodecParameters();
  Decoder decoder(cp, ybr ? OFTrue : OFFalse);
  if (decoder.init().bad()) return false;
  // The decoder only reads its input; its interface predates const.
  OFCondition result =
      decoder.decode(const_cast<Uint8*>(stream), static_cast<Uint32>(length), out,
                     static_cast<Uint32>(outSize), OFFalse);
  // A stream that runs out before its end is reported as suspended: that is a refusal here, and
  // so is a stream the library had to repair on the way.
  return result.good() && warning.empty();
}

bool DecodeWithBuild(Build build, const uint8_t* stream, size_t length, uint8_t* out,
                     size_t outSize, bool ybr, std::string* error) {
  std::string warning;
  bool ok = false;
  switch (build) {
    case Build::Bits8: ok = RunDecoder<DJDecompressIJG8Bit>(stream, length, out, outSize, ybr, warning); break;
    case Build::Bits12: ok = RunDecoder<DJDecompressIJG12Bit>(stream, length, out, outSize, ybr, warning); break;
  }
  if (!ok && error) *error = warning.empty() ? "the JPEG stream is damaged or ends early" : "the JPEG stream is damaged: " + warning;
  return ok;
}

// The lossy processes: the library build follows the stream's precision.
bool ChooseBuild(const JpegStreamInfo& info, Build& build) {
  if (info.precision == 8) build = Build::Bits8;
  else if (info.precision == 12) build = Build::Bits12;
  else return false;
  return true;
}

bool TakeStream(OFCondition result, Uint8* to, Uint32 length, std::vector<uint8_t>& out) {
  std::unique_ptr<Uint8[]> owned(to);
  if (result.bad() || !to || length == 0) return false;
  out.assign(to, to + length);
  return true;
}

bool Encode8(const uint8_t* pixels, int width, int height, int bits, int quality,
             std::vector<uint8_t>& out) {
  DJCodecParameter cp = CodecParameters();
  const Uint16 samples = bits == 24 ? 3 : 1;
  const EP_Interpretation model = bits == 24 ? EPI_RGB : EPI_Monochrome2;
  auto encoder = std::make_unique<DJCompressIJG8Bit>(cp, EJM_baseline, static_cast<Uint8>(quality));
  Uint8* to = nullptr;
  Uint32 length = 0;
  OFCondition result = encoder->encode(static_cast<Uint16>(width), static_cast<Uint16>(height),
                                       model, samples, const_cast<Uint8*>(pixels), to, length);
  return TakeStream(result, to, length, out);
}

// The wider builds take aligned 16-bit samples; the 12-bit build also needs every sample
// inside its range, so a sample keeps its low 12 bits (the stored bits of a 12-bit frame).
std::vector<Uint16> WideSamples(const uint8_t* pixels, size_t count, uint16_t mask) {
  std::vector<Uint16> samples(count);
  std::memcpy(samples.data(), pixels, count * sizeof(Uint16));
  if (mask != 0xFFFF) {
    for (Uint16& s : samples) s &= mask;
  }
  return samples;
}

bool Encode12(const uint8_t* pixels, int width, int height, int quality,
              std::vector<uint8_t>& out) {
  DJCodecParameter cp = CodecParameters();
  std::vector<Uint16> samples = WideSamples(pixels, size_t(width) * size_t(height), 0x0FFF);
  auto encoder = std::make_unique<DJCompressIJG12Bit>(cp, EJM_sequential, static_cast<Uint8>(quality));
  Uint8* to = nullptr;
  Uint32 length = 0;
  OFCondition result = encoder->encode(static_cast<Uint16>(width), static_cast<Uint16>(height),
                                       EPI_Monochrome2, 1, samples.data(), to, length);
  return TakeStream(result, to, length, out);
}

// Lossless coding goes to the codec of our own: first-order prediction, tables made for the
// frame.
bool EncodeLossless(const uint8_t* pixels, int width, int height, int bits, std::vector<uint8_t>& out) {
  jpeglossless::EncodeOptions options;
  switch (bits) {
    case 8:
    case 24:
      options.precision = 8;
      return jpeglossless::Encode(pixels, width, height, bits / 8, options, out);
    case 12:
    case 14:
    case 16: {
      options.precision = bits == 12 ? 12 : 16;
      const size_t count = size_t(width) * size_t(height);
      if (reinterpret_cast<uintptr_t>(pixels) % alignof(uint16_t) == 0)
        return jpeglossless::Encode(reinterpret_cast<const uint16_t*>(pixels), width, height, 1, options, out);
      std::vector<uint16_t> samples(count);
      std::memcpy(samples.data(), pixels, count * sizeof(uint16_t));
      return jpeglossless::Encode(samples.data(), width, height, 1, options, out);
    }
    default:
      return false;
  }
}

}  // namespace

bool ReadJpegStreamInfo(const uint8_t* stream, size_t length, JpegStreamInfo& info) {
  info = JpegStreamInfo{};
  if (!stream || length < 4 || stream[0] != 0xFF || stream[1] != 0xD8) return false;
  bool frameFound = false;
  size_t pos = 2;
  while (pos < length) {
    // Bytes between segments are tolerated the way the library tolerates them.
    while (pos < length && stream[pos] != 0xFF) ++pos;
    while (pos < length && stream[pos] == 0xFF) ++pos;
    if (pos >= length) return frameFound;
    const uint8_t marker = stream[pos++];
    if (marker == 0x00 || marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7))
      continue;  // no length field
    // The markers after the frame header only add to what it said.
    if (marker == 0xD9 || marker == 0xDA) return frameFound;
    if (length - pos < 2) return frameFound;
    const size_t segment = (size_t(stream[pos]) << 8) | stream[pos + 1];
    if (segment < 2 || segment > length - pos) return frameFound;
    const uint8_t* p = stream + pos + 2;
    const size_t body = segment - 2;
    if (marker == 0xE0 && body >= 5 && std::memcmp(p, "JFIF\0", 5) == 0) {
      info.jfif = true;
    } else if (marker == 0xEE && body >= 12 && std::memcmp(p, "Adobe", 5) == 0) {
      info.adobeTransform = p[11];
    } else if (IsFrameHeader(marker) && !frameFound) {
      if (segment < 8) return false;
      info.marker = marker;
      info.precision = p[0];
      info.height = (p[1] << 8) | p[2];
      info.width = (p[3] << 8) | p[4];
      info.components = p[5];
      info.lossless = marker == 0xC3 || marker == 0xC7 || marker == 0xCB || marker == 0xCF;
      if (info.height <= 0 || info.width <= 0 || info.components <= 0 ||
          segment < 8 + 3 * size_t(info.components))
        return false;
      for (int c = 0; c < std::min(info.components, 3); ++c) info.componentIds[c] = p[6 + 3 * c];
      frameFound = true;
    }
    pos += segment;
  }
  return frameFound;
}

bool JpegDecodeMemory(const uint8_t* stream, size_t length, int bits, uint8_t* out,
                      size_t outSize, std::string* error, bool labelledYbr) {
  const auto fail = [error](const char* reason) {
    if (error) *error = reason;
    return false;
  };
  try {
    const bool byteOutput = bits == 8 || bits == 24 || bits == 32;
    const bool wordOutput = bits >= 9 && bits <= 16;
    if (!out || (!byteOutput && !wordOutput)) return fail("no frame to decode into");
    if (length > std::numeric_limits<Uint32>::max()) return fail("the stream is too long");
    JpegStreamInfo info;
    if (!ReadJpegStreamInfo(stream, length, info)) return fail("no JPEG frame header before the first scan");
    const uint64_t samples = uint64_t(info.width) * uint64_t(info.height) * uint64_t(info.components);
    const uint64_t needed = samples * (wordOutput ? 2 : 1);
    if (needed > outSize || needed > std::numeric_limits<Uint32>::max())
      return fail("the stream's image is larger than the frame");

    const bool aligned = reinterpret_cast<uintptr_t>(out) % alignof(Uint16) == 0;
    if (info.lossless) {
      // The lossless process has its own decoder, which delivers bytes or words from any precision.
      if (byteOutput) return jpeglossless::Decode(stream, length, out, size_t(samples), nullptr, error);
      if (aligned)
        return jpeglossless::Decode(stream, length, reinterpret_cast<uint16_t*>(out), size_t(samples), nullptr, error);
      std::vector<uint16_t> staging(static_cast<size_t>(samples));
      const bool ok = jpeglossless::Decode(stream, length, staging.data(), staging.size(), nullptr, error);
      std::memcpy(out, staging.data(), size_t(needed));
      return ok;
    }

    Build build;
    if (!ChooseBuild(info, build)) return fail("a lossy JPEG precision other than 8 or 12 bits");
    if (byteOutput && build != Build::Bits8) return fail("a 12-bit stream cannot fill an 8-bit frame");
    // Bytes of a narrow stream widen into the caller's words; the 12-bit build writes host-order
    // words, which want an aligned target.
    const bool widen = wordOutput && build == Build::Bits8;
    const bool ybr = LossyComponentsAreYbr(info, labelledYbr);
    if (!widen && (byteOutput || aligned))
      return DecodeWithBuild(build, stream, length, out, size_t(needed), ybr, error);

    std::vector<uint8_t> staging(widen ? size_t(samples) : size_t(needed));
    const bool ok = DecodeWithBuild(build, stream, length, staging.data(), staging.size(), ybr, error);
    if (widen) {
      for (size_t i = 0; i < staging.size(); ++i) {
        out[2 * i] = staging[i];
        out[2 * i + 1] = 0;
      }
    } else {
      std::memcpy(out, staging.data(), staging.size());
    }
    return ok;
  } catch (const std::bad_alloc&) {
    return fail("not enough memory to decode");
  }
}

bool JpegEncodeMemory(const uint8_t* pixels, int width, int height, int bits, int quality,
                      std::vector<uint8_t>& out) {
  out.clear();
  if (!pixels || width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF || quality < 0 ||
      quality > 100)
    return false;
  try {
    if (quality == 0) return EncodeLossless(pixels, width, height, bits, out);
    switch (bits) {
      case 8:
      case 24: return Encode8(pixels, width, height, bits, quality, out);
      case 12: return Encode12(pixels, width, height, quality, out);
      case 14:
      case 16: return false;  // no lossy process codes more than 12 bits
      default: return false;
    }
  } catch (const std::bad_alloc&) {
    out.clear();
    return false;
  }
}

}  // namespace tavren::imaging

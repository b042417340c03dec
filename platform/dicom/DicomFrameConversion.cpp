#include "DicomFrameConversion.h"
#include "DicomFramePixels.h"

#include "DicomCodecSupport.h"
#include "DicomCodecs.h"
#include "DicomDataSet.h"
#include "DicomNetUtil.h"
#include "Jpeg2000Codec.h"
#include "JpegLossless.h"
#include "platform/dicomcore/DataSetScan.h"
#include "platform/files/SafeWrite.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfcache.h>
#include <dcmtk/dcmdata/dcistrma.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace tavren::dicom {

namespace {

// Samples coded at a time: a strip of rows of about this many bytes.
constexpr std::size_t kStripBytes = std::size_t(1) << 20;

const DcmTagKey kPixelDataGroupLength(0x7FE0, 0x0000);
// Where the fragments of the pixels the file came with lie: not where the new ones do.
const DcmTagKey kExtendedOffsetTable(0x7FE0, 0x0001);
const DcmTagKey kExtendedOffsetTableLengths(0x7FE0, 0x0002);

void putLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// The output file, written forward, with a few bytes put back in place once known (the lengths
// of the fragments and the offset table).
class Output {
 public:
  explicit Output(int fd) : fd_(fd) {}
  bool write(const void* data, std::size_t n) {
    if (!files::writeAll(fd_, std::string_view(static_cast<const char*>(data), n))) return false;
    at_ += n;
    return true;
  }
  bool write(const std::vector<uint8_t>& bytes) { return write(bytes.data(), bytes.size()); }
  bool patch(uint64_t offset, const uint8_t* data, std::size_t n) {
    while (n > 0) {
      const ssize_t done = ::pwrite(fd_, data, n, off_t(offset));
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) return false;
      data += done;
      offset += uint64_t(done);
      n -= std::size_t(done);
    }
    return true;
  }
  uint64_t at() const { return at_; }

 private:
  int fd_;
  uint64_t at_ = 0;
};

// Codes one frame, a strip at a time, into one fragment at the end of `out`. The sample
// precision is Bits Stored, unless a sample of the frame has bits above it set (signed samples
// carry their sign there), which the whole allocated word then keeps: as the codec does.
FrameConversion codeFrame(FrameReader& reader, const ImageInfo& info, Sint32 f, Output& out, std::string& why) {
  if (!reader.begin(f, why)) return FrameConversion::NotConvertible;
  const int stripRows = reader.stripRows();
  std::vector<uint8_t> strip(std::size_t(stripRows) * reader.rowBytes());
  const bool wide = info.bitsAllocated == 16;
  const uint32_t high =
      info.bitsStored >= info.bitsAllocated ? 0 : ~((1u << info.bitsStored) - 1) & ((1u << info.bitsAllocated) - 1);
  jpeglossless::EncodeOptions options;
  options.predictor = 1;
  options.pointTransform = 0;
  jpeglossless::StripEncoder encoder;
  std::vector<uint8_t> coded;
  // Each strip once per pass; `each` gets the rows and how many.
  const auto pass = [&](const auto& each) {
    for (int y = 0; y < info.rows; y += stripRows) {
      const int n = std::min(stripRows, info.rows - y);
      if (!reader.rows(f, y, n, strip.data(), why)) return false;
      const std::size_t samples = std::size_t(n) * info.columns * info.samples;
      if (wide)
        each(reinterpret_cast<const uint16_t*>(strip.data()), samples, n);
      else
        each(strip.data(), samples, n);
      if (!coded.empty() && !out.write(coded)) return false;
      coded.clear();
    }
    return true;
  };
  bool highBitsSet = false;
  int precision = high ? std::max<int>(info.bitsStored, 2) : info.bitsAllocated;
  for (;;) {
    options.precision = precision;
    if (!encoder.Start(info.columns, info.rows, info.samples, info.bitsAllocated, options, &why))
      return FrameConversion::NotConvertible;
    const bool read = pass([&](const auto* rows, std::size_t samples, int n) {
      if (high && !highBitsSet)
        for (std::size_t i = 0; i < samples; ++i) highBitsSet |= (uint32_t(rows[i]) & high) != 0;
      encoder.Count(rows, n);
    });
    if (!read) return FrameConversion::NotConvertible;
    if (!highBitsSet || precision == info.bitsAllocated) break;
    precision = info.bitsAllocated;
  }

  // The fragment's item, its length put in once the frame is coded.
  const uint64_t item = out.at();
  uint8_t header[8] = {0xFE, 0xFF, 0x00, 0xE0, 0, 0, 0, 0};
  if (!out.write(header, sizeof header)) return FrameConversion::WriteFailed;
  const bool sent = pass([&](const auto* rows, std::size_t, int n) { encoder.Code(rows, n, coded); });
  if (!sent) return why.empty() ? FrameConversion::WriteFailed : FrameConversion::NotConvertible;
  encoder.Finish(coded);
  if ((out.at() + coded.size()) % 2) coded.push_back(0);
  if (!out.write(coded)) return FrameConversion::WriteFailed;
  const uint64_t length = out.at() - item - sizeof header;
  if (length >= 0xFFFFFFFEu) {
    why = "frame " + std::to_string(f + 1) + " codes to more than a fragment holds";
    return FrameConversion::NotConvertible;
  }
  putLe32(header + 4, uint32_t(length));
  return out.patch(item + 4, header + 4, 4) ? FrameConversion::Converted : FrameConversion::WriteFailed;
}

// The pixels of a file's compressed Pixel Data as native bytes, frame after frame (then a pad
// byte to even length), decoded as they are asked for: one frame is held at a time.
struct DecodedPixels {
  DcmFileFormat file;
  ImageInfo info;
  std::unique_ptr<FrameReader> reader;
  Sint32 held = -1;
  uint64_t length = 0;
  std::size_t frameBytes = 0;
  bool failed = false;

  // Bytes from `at` on into `out`; fewer where a frame cannot be decoded.
  std::size_t read(uint64_t at, uint8_t* out, std::size_t n) {
    std::size_t done = 0;
    while (done < n && at < length && !failed) {
      const auto f = Sint32(at / frameBytes);
      if (f >= info.frames) {
        out[done++] = 0;
        ++at;
        continue;
      }
      std::string why;
      if (held != f) {
        if (!reader->begin(f, why)) {
          failed = true;
          break;
        }
        held = f;
      }
      const std::size_t within = std::size_t(at % frameBytes);
      const std::size_t take = std::min(n - done, frameBytes - within);
      std::memcpy(out + done, reader->frame() + within, take);
      done += take;
      at += take;
    }
    return done;
  }
};

class DecodedProducer : public DcmProducer {
 public:
  DecodedProducer(std::shared_ptr<DecodedPixels> pixels, uint64_t at) : pixels_(std::move(pixels)), at_(at) {}
  OFBool good() const override { return !pixels_->failed; }
  OFCondition status() const override { return pixels_->failed ? EC_InvalidStream : EC_Normal; }
  OFBool eos() override { return at_ >= pixels_->length; }
  offile_off_t avail() override { return offile_off_t(pixels_->length - at_); }
  offile_off_t read(void* buf, offile_off_t buflen) override {
    const std::size_t n = pixels_->read(at_, static_cast<uint8_t*>(buf), std::size_t(buflen));
    at_ += n;
    return offile_off_t(n);
  }
  offile_off_t skip(offile_off_t skiplen) override {
    const uint64_t n = std::min<uint64_t>(uint64_t(skiplen), pixels_->length - at_);
    at_ += n;
    return offile_off_t(n);
  }
  void putback(offile_off_t num) override { at_ -= std::min<uint64_t>(uint64_t(num), at_); }

 private:
  std::shared_ptr<DecodedPixels> pixels_;
  uint64_t at_;
};

struct DecodedProducerHolder {
  DecodedProducerHolder(std::shared_ptr<DecodedPixels> pixels, uint64_t at) : producer(std::move(pixels), at) {}
  DecodedProducer producer;
};

class DecodedStream : private DecodedProducerHolder, public DcmInputStream {
 public:
  DecodedStream(std::shared_ptr<DecodedPixels> pixels, uint64_t at)
      : DecodedProducerHolder(std::move(pixels), at), DcmInputStream(&producer) {}
  DcmInputStreamFactory* newFactory() const override { return nullptr; }
};

// Where the toolkit reads the value from, as from a temporary file.
class DecodedFactory : public DcmInputStreamFactory {
 public:
  explicit DecodedFactory(std::shared_ptr<DecodedPixels> pixels) : pixels_(std::move(pixels)) {}
  DcmInputStream* create() const override { return new DecodedStream(pixels_, 0); }
  DcmInputStreamFactory* clone() const override { return new DecodedFactory(pixels_); }
  DcmInputStreamFactoryType ident() const override { return DFT_DcmInputTempFileStreamFactory; }

 private:
  std::shared_ptr<DecodedPixels> pixels_;
};

}  // namespace

// One segment of an RLE frame (one byte of one sample of every pixel, PackBits), read a piece
// at a time from its fragment and decoded as far as it is asked for.
struct FrameReader::Segment {
  static constexpr Uint32 kPiece = Uint32(64) << 10;
  DcmPixelItem* item = nullptr;
  DcmFileCache* cache = nullptr;
  Uint32 at = 0, end = 0;  // the next byte to read and the end of the segment, in the fragment
  std::vector<uint8_t> piece;
  std::size_t pieceAt = 0;
  int literal = 0, repeat = 0;  // bytes of the run under way still to give
  uint8_t value = 0;

  bool next(uint8_t& b) {
    if (pieceAt == piece.size()) {
      const Uint32 n = std::min(kPiece, end - at);
      if (n == 0) return false;
      piece.resize(n);
      if (item->getPartialValue(piece.data(), at, n, cache).bad()) return false;
      at += n;
      pieceAt = 0;
    }
    b = piece[pieceAt++];
    return true;
  }
  // The next `n` bytes the segment decodes to, every `stride` bytes of `out`; false when the
  // segment ends (or does not read) before.
  bool take(std::size_t n, uint8_t* out, std::size_t stride) {
    while (n > 0) {
      if (literal > 0) {
        if (!next(*out)) return false;
        --literal;
      } else if (repeat > 0) {
        *out = value;
        --repeat;
      } else {
        uint8_t header = 0;
        if (!next(header)) return false;
        const auto h = static_cast<int8_t>(header);
        if (h >= 0) literal = h + 1;
        else if (h != -128 && next(value)) repeat = 1 - h;
        else if (h != -128) return false;
        continue;
      }
      out += stride;
      --n;
    }
    return true;
  }
};

FrameReader::FrameReader(DcmItem& holder, DcmPixelData& pixels, const ImageInfo& info, bool native,
                         std::size_t wholeFrameBytes)
    : holder_(holder), pixels_(pixels), info_(info), native_(native), wholeFrameBytes_(wholeFrameBytes) {
  rowBytes_ = std::size_t(info.columns) * info.samples * (info.bitsAllocated / 8);
  E_TransferSyntax syntax = EXS_Unknown;
  const DcmRepresentationParameter* parameter = nullptr;
  pixels_.getOriginalRepresentationKey(syntax, parameter);
  inStrips_ = !native && syntax == EXS_RLELossless && info.frameBytes() > wholeFrameBytes;
  inPlanes_ = !native && (syntax == EXS_JPEG2000LosslessOnly || syntax == EXS_JPEG2000) &&
              info.frameBytes() > wholeFrameBytes;
}

FrameReader::~FrameReader() = default;

int FrameReader::stripRows() const {
  // A frame decoded whole is handed out in strips too: its reader's copy of it, and what the
  // coder makes of one strip, are a strip's size, not a frame's.
  return int(std::clamp<std::size_t>(kStripBytes / rowBytes_, 1, info_.rows));
}

bool FrameReader::begin(Sint32 f, std::string& why) {
  if (native_) return true;
  if (inStrips_) return beginSegments(f, why);
  const std::size_t most = std::max<std::size_t>(wholeFrameBytes_, kMaxConvertedPixelBytes);
  if (info_.frameBytes() > most) {
    why = "its frames are compressed and of more than " + ByteCountText(most);
    return false;
  }
  // Frames taken in order follow one another's fragments; another one is looked for.
  if (f != nextFrame_) startFragment_ = 0;
  nextFrame_ = f + 1;
  if (inPlanes_) {
    // The planes of the frame before go first: one frame's are held at a time.
    planes_ = std::make_unique<jpeg2000::Planes>();
    DcmPixelSequence* seq = fragments();
    const OFCondition cond =
        seq ? decodeJpeg2000Frame(info_, seq, Uint32(f), startFragment_, *planes_) : OFCondition(EC_CorruptedData);
    if (cond.bad()) why = "frame " + std::to_string(f + 1) + " cannot be decoded: " + cond.text();
    return cond.good();
  }
  frame_.resize(info_.frameBytes() + 1);
  OFString model;
  const OFCondition cond = pixels_.getUncompressedFrame(&holder_, Uint32(f), startFragment_, frame_.data(),
                                                        Uint32(frame_.size()), model, &cache_);
  // Its fragments were read into memory to be decoded; they stay in the file.
  if (DcmPixelSequence* seq = fragments())
    for (unsigned long i = 0; i < seq->card(); ++i) {
      DcmPixelItem* item = nullptr;
      if (seq->getItem(item, i).good() && item) item->compact();
    }
  if (cond.bad()) why = "frame " + std::to_string(f + 1) + " cannot be decoded: " + cond.text();
  return cond.good();
}

bool FrameReader::beginSegments(Sint32 f, std::string& why) {
  const std::string frame = "frame " + std::to_string(f + 1);
  DcmPixelSequence* seq = fragments();
  DcmPixelItem* item = nullptr;
  // One fragment a frame, as RLE has them, after the offset table.
  if (!seq || seq->card() != static_cast<unsigned long>(info_.frames) + 1 || seq->getItem(item, Uint32(f) + 1).bad() || !item) {
    why = "its RLE frames are not one fragment each";
    return false;
  }
  const Uint32 length = item->getLength();
  uint32_t header[16] = {};
  if (length < sizeof header || item->getPartialValue(header, 0, sizeof header, &cache_, EBO_LittleEndian).bad()) {
    why = frame + " has no RLE header";
    return false;
  }
  const std::size_t planes = std::size_t(info_.samples) * (info_.bitsAllocated / 8);
  if (header[0] != planes) {
    why = frame + " has " + std::to_string(header[0]) + " RLE segments, not one for each byte of a sample";
    return false;
  }
  segments_.assign(planes, Segment{});
  for (std::size_t s = 0; s < planes; ++s) {
    const uint32_t from = header[s + 1], to = s + 1 < planes ? header[s + 2] : length;
    if (from < sizeof header || from > to || to > length) {
      why = frame + ": its RLE segments lie outside their fragment";
      return false;
    }
    segments_[s].item = item;
    segments_[s].cache = &cache_;
    segments_[s].at = from;
    segments_[s].end = to;
  }
  nextFrame_ = f;
  nextRow_ = 0;
  return true;
}

bool FrameReader::rows(Sint32 f, int y, int n, uint8_t* out, std::string& why) {
  const bool byPlane = info_.samples == 3 && info_.planar == 1;
  const std::size_t unit = info_.bitsAllocated / 8;
  const std::size_t planeRow = std::size_t(info_.columns) * unit;
  const std::size_t planeBytes = planeRow * info_.rows;
  if (inStrips_) {
    if (y == 0 && (nextRow_ != 0 || nextFrame_ != f) && !beginSegments(f, why)) return false;
    if (y != nextRow_ || nextFrame_ != f) {
      why = "frame " + std::to_string(f + 1) + " is decoded in order, row " + std::to_string(nextRow_) + " next";
      return false;
    }
    // Segment after segment: the most significant byte of the first sample first; samples are
    // written little-endian.
    const std::size_t pixels = std::size_t(info_.columns) * n;
    for (std::size_t s = 0; s < segments_.size(); ++s) {
      const std::size_t sample = s / unit, byte = unit - 1 - s % unit;
      if (!segments_[s].take(pixels, out + sample * unit + byte, info_.samples * unit)) {
        why = "frame " + std::to_string(f + 1) + ": an RLE segment ends before its rows";
        return false;
      }
    }
    nextRow_ = y + n;
    return true;
  }
  if (inPlanes_) {
    if (nextFrame_ != f + 1 || !planes_ || planes_->planes.empty()) {
      why = "frame " + std::to_string(f + 1) + " is not the frame decoded";
      return false;
    }
    jpeg2000Samples(info_, *planes_, y, n, false, out);
    return true;
  }
  if (!native_) {
    if (!byPlane) {
      std::memcpy(out, frame_.data() + std::size_t(y) * rowBytes_, std::size_t(n) * rowBytes_);
      return true;
    }
    // Decoded by plane, as the Planar Configuration says: the planes' rows side by side.
    for (std::size_t c = 0; c < 3; ++c) {
      const uint8_t* plane = frame_.data() + c * planeBytes + std::size_t(y) * planeRow;
      for (std::size_t i = 0; i < std::size_t(info_.columns) * n; ++i)
        std::memcpy(out + (i * 3 + c) * unit, plane + i * unit, unit);
    }
    return true;
  }
  const std::size_t frameBytes = info_.frameBytes();
  const uint64_t frameStart = uint64_t(f) * frameBytes;
  OFCondition cond;
  if (byPlane) {
    // Colour by plane: each plane's rows, then their samples side by side.
    plane_.resize(planeRow * std::size_t(n));
    for (std::size_t c = 0; c < 3 && cond.good(); ++c) {
      cond = pixels_.getPartialValue(plane_.data(), Uint32(frameStart + c * planeBytes + std::size_t(y) * planeRow),
                                     Uint32(plane_.size()), &cache_);
      for (std::size_t i = 0; cond.good() && i < std::size_t(info_.columns) * n; ++i)
        std::memcpy(out + (i * 3 + c) * unit, plane_.data() + i * unit, unit);
    }
  } else {
    cond = pixels_.getPartialValue(out, Uint32(frameStart + std::size_t(y) * rowBytes_),
                                   Uint32(std::size_t(n) * rowBytes_), &cache_);
  }
  if (cond.bad()) why = "frame " + std::to_string(f + 1) + " cannot be read: " + cond.text();
  return cond.good();
}

DcmPixelSequence* FrameReader::fragments() {
  E_TransferSyntax syntax = EXS_Unknown;
  const DcmRepresentationParameter* parameter = nullptr;
  pixels_.getOriginalRepresentationKey(syntax, parameter);
  DcmPixelSequence* seq = nullptr;
  return pixels_.getEncapsulatedRepresentation(syntax, parameter, seq).good() ? seq : nullptr;
}

namespace {

// The parts of a file written around its Pixel Data: everything before the pixels as the file
// has it (`head`, whose attributes the caller may change), and what follows them (`tail`). The
// Extended Offset Table goes with `dropOffsets`: it tells where the fragments the file came with
// lie.
struct AroundPixels {
  DcmFileFormat head;
  DcmDataset tail;

  AroundPixels(DcmFileFormat& file, bool dropOffsets) {
    *head.getMetaInfo() = *file.getMetaInfo();
    DcmDataset& ds = *file.getDataset();
    for (unsigned long i = 0; i < ds.card(); ++i) {
      DcmElement* e = ds.getElement(i);
      const DcmTagKey key = e->getTag();
      if (key == DCM_PixelData || key == kPixelDataGroupLength ||
          (dropOffsets && (key == kExtendedOffsetTable || key == kExtendedOffsetTableLengths)))
        continue;
      (key < DCM_PixelData ? static_cast<DcmItem&>(*head.getDataset()) : tail)
          .insert(static_cast<DcmElement*>(e->clone()));
    }
  }
  // The head in `target`, then the start of an encapsulated Pixel Data.
  FrameConversion writeHead(E_TransferSyntax target, Output& out, std::string& why) {
    bool written = true;
    const auto sink = [&](const char* data, std::size_t n) { return written = out.write(data, n); };
    if (!writeFileBytes(head, target, sink, &why))
      return written ? FrameConversion::NotConvertible : FrameConversion::WriteFailed;
    static const uint8_t pixelHeader[] = {0xE0, 0x7F, 0x10, 0x00, 'O', 'B', 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    return out.write(pixelHeader, sizeof pixelHeader) ? FrameConversion::Converted : FrameConversion::WriteFailed;
  }
  // The end of the Pixel Data's items, then the tail as the file's data set writes it.
  FrameConversion writeTail(E_TransferSyntax target, Output& out, std::string& why) {
    static const uint8_t sequenceEnd[] = {0xFE, 0xFF, 0xDD, 0xE0, 0, 0, 0, 0};
    if (!out.write(sequenceEnd, sizeof sequenceEnd)) return FrameConversion::WriteFailed;
    if (tail.card() == 0) return FrameConversion::Converted;
    bool written = true;
    const auto sink = [&](const char* data, std::size_t n) { return written = out.write(data, n); };
    const auto write = [&](DcmOutputStream& stream, DcmWriteCache* cache) {
      return tail.write(stream, target, EET_ExplicitLength, cache, EGL_recalcGL, EPD_noChange);
    };
    if (!writeObjectBytes(tail, write, sink, &why))
      return written ? FrameConversion::NotConvertible : FrameConversion::WriteFailed;
    return FrameConversion::Converted;
  }
};

// The file with its Pixel Data's items (the offset table and the fragments) written as they
// are, a piece at a time, under another syntax whose streams they already are.
FrameConversion copyStreams(DcmFileFormat& file, DcmPixelData& pixels, E_TransferSyntax from, E_TransferSyntax target,
                            int fd, std::string& why) {
  DcmPixelSequence* seq = nullptr;
  if (pixels.getEncapsulatedRepresentation(from, nullptr, seq).bad() || !seq) {
    why = "its fragments cannot be read";
    return FrameConversion::NotConvertible;
  }
  // The streams stay as they are, and so do the attributes that describe them.
  AroundPixels parts(file, false);
  Output out(fd);
  if (const FrameConversion begun = parts.writeHead(target, out, why); begun != FrameConversion::Converted)
    return begun;
  DcmFileCache cache;
  std::vector<uint8_t> piece(kStripBytes);
  for (unsigned long i = 0; i < seq->card(); ++i) {
    DcmPixelItem* item = nullptr;
    if (seq->getItem(item, i).bad() || !item) {
      why = "fragment " + std::to_string(i) + " cannot be read";
      return FrameConversion::NotConvertible;
    }
    const Uint32 length = item->getLength();
    uint8_t header[8] = {0xFE, 0xFF, 0x00, 0xE0, 0, 0, 0, 0};
    putLe32(header + 4, length + length % 2);
    if (!out.write(header, sizeof header)) return FrameConversion::WriteFailed;
    for (Uint32 at = 0; at < length;) {
      const Uint32 n = std::min<Uint32>(Uint32(piece.size()), length - at);
      if (item->getPartialValue(piece.data(), at, n, &cache).bad()) {
        why = "fragment " + std::to_string(i) + " cannot be read";
        return FrameConversion::NotConvertible;
      }
      if (!out.write(piece.data(), n)) return FrameConversion::WriteFailed;
      at += n;
    }
    if (length % 2 && !out.write("\0", 1)) return FrameConversion::WriteFailed;
    item->compact();
  }
  return parts.writeTail(target, out, why);
}

}  // namespace

FrameConversion convertFileByFrames(const std::string& source, const std::string& syntax, int fd, std::string& why,
                                    std::size_t maxDecodedFrameBytes) {
  why.clear();
  registerDicomCodecs();
  const E_TransferSyntax target = DcmXfer(syntax.c_str()).getXfer();
  if (target != EXS_JPEGProcess14 && target != EXS_JPEGProcess14SV1) {
    why = "not a lossless JPEG syntax: " + syntax;
    return FrameConversion::NotConvertible;
  }
  // Values of more than a few kilobytes, the pixels among them, stay in the file.
  DcmFileFormat file;
  OFCondition cond = file.loadFile(source.c_str(), EXS_Unknown, EGL_noChange, DCM_MaxReadLength, ERM_autoDetect);
  if (cond.bad()) {
    why = std::string("cannot read ") + source + ": " + cond.text();
    return FrameConversion::NotConvertible;
  }
  DcmDataset& ds = *file.getDataset();
  const E_TransferSyntax from = ds.getOriginalXfer();
  DcmElement* element = nullptr;
  ImageInfo info;
  if (ds.findAndGetElement(DCM_PixelData, element).bad() || element == nullptr || !readInfo(&ds, info)) {
    why = "its pixels are not an image the lossless coder takes";
    return FrameConversion::NotConvertible;
  }
  auto& pixels = static_cast<DcmPixelData&>(*element);
  const bool native = !DcmXfer(from).isEncapsulated();
  if (info.photometric.find("422") != OFString_npos || info.photometric.find("420") != OFString_npos) {
    why = "subsampled colour (" + std::string(info.photometric.c_str()) + ") has no lossless JPEG form";
    return FrameConversion::NotConvertible;
  }
  const uint64_t pixelBytes = uint64_t(info.frameBytes()) * uint64_t(info.frames);
  OFString model = info.photometric;
  if (native) {
    if (pixels.getLength() < pixelBytes) {
      why = "its Pixel Data holds " + std::to_string(pixels.getLength()) + " bytes where its frames need " +
            std::to_string(pixelBytes);
      return FrameConversion::NotConvertible;
    }
  } else {
    if (info.frameBytes() > maxDecodedFrameBytes) {
      // A lossless JPEG stream of the first predictor is already one of the archive's syntax.
      if (from == EXS_JPEGProcess14SV1 && target == EXS_JPEGProcess14)
        return copyStreams(file, pixels, from, target, fd, why);
      // Other codecs (JPEG-LS, JPEG 2000) decode a frame only whole: one frame and its stream
      // are held at a time, not the object, up to what a conversion in memory may hold.
      if (from != EXS_RLELossless && info.frameBytes() > kMaxConvertedPixelBytes) {
        const bool wholeOnly = from == EXS_JPEGLSLossless || from == EXS_JPEGLSLossy || from == EXS_JPEG2000LosslessOnly ||
                               from == EXS_JPEG2000;
        why = wholeOnly ? "a JPEG-LS or JPEG 2000 frame of more than " + ByteCountText(kMaxConvertedPixelBytes) +
                              " is not decoded: its frames are of " + ByteCountText(info.frameBytes())
                        : "its frames are compressed and of more than " + ByteCountText(kMaxConvertedPixelBytes);
        return FrameConversion::NotConvertible;
      }
    }
    if (pixels.getDecompressedColorModel(&ds, model).bad()) model = info.photometric;
  }

  // Everything before the pixels, as the file has it but for the codec's attributes, then the
  // fragments, then what follows the pixels.
  AroundPixels parts(file, true);
  DcmDataset& headSet = *parts.head.getDataset();
  if (info.samples == 3 && info.planar == 1) headSet.putAndInsertUint16(DCM_PlanarConfiguration, 0);
  if (model != info.photometric) headSet.putAndInsertString(DCM_PhotometricInterpretation, model.c_str());

  Output out(fd);
  if (const FrameConversion begun = parts.writeHead(target, out, why); begun != FrameConversion::Converted)
    return begun;
  // The offset table has room for every frame where the coded frames can be told apart by
  // 32-bit offsets (coded lossless frames hardly outgrow their samples); else it stays empty.
  const bool withOffsets = pixelBytes + pixelBytes / 2 < 0xF0000000u;
  std::vector<uint8_t> offsets(withOffsets ? std::size_t(info.frames) * 4 : 0);
  uint8_t tableHeader[8] = {0xFE, 0xFF, 0x00, 0xE0, 0, 0, 0, 0};
  putLe32(tableHeader + 4, uint32_t(offsets.size()));
  const uint64_t table = out.at() + sizeof tableHeader;
  if (!out.write(tableHeader, sizeof tableHeader) || !out.write(offsets)) return FrameConversion::WriteFailed;
  const uint64_t firstFragment = out.at();

  FrameReader reader(ds, pixels, info, native, maxDecodedFrameBytes);
  for (Sint32 f = 0; f < info.frames; ++f) {
    const uint64_t offset = out.at() - firstFragment;
    if (withOffsets) {
      if (offset > 0xFFFFFFFFu) {
        why = "its coded frames reach past what the offset table can tell";
        return FrameConversion::NotConvertible;
      }
      putLe32(offsets.data() + std::size_t(f) * 4, uint32_t(offset));
    }
    const FrameConversion frame = codeFrame(reader, info, f, out, why);
    if (frame != FrameConversion::Converted) return frame;
  }
  if (withOffsets && !out.patch(table, offsets.data(), offsets.size())) return FrameConversion::WriteFailed;
  return parts.writeTail(target, out, why);
}

bool decodePixelsAsRead(DcmDataset& ds, const std::string& path, std::string& why) {
  registerDicomCodecs();
  auto pixels = std::make_shared<DecodedPixels>();
  DcmElement* target = nullptr;
  DcmElement* source = nullptr;
  if (ds.findAndGetElement(DCM_PixelData, target).bad() || !target || !DcmXfer(ds.getCurrentXfer()).isEncapsulated() ||
      pixels->file.loadFile(path.c_str(), EXS_Unknown, EGL_noChange, DCM_MaxReadLength, ERM_autoDetect).bad()) {
    why = "its pixels are not compressed pixels of a readable file";
    return false;
  }
  DcmDataset& from = *pixels->file.getDataset();
  const E_TransferSyntax syntax = from.getOriginalXfer();
  if (from.findAndGetElement(DCM_PixelData, source).bad() || !source || !readInfo(&from, pixels->info) ||
      (pixels->info.samples != 1 && syntax != EXS_JPEGProcess14 && syntax != EXS_JPEGProcess14SV1)) {
    why = "its pixels cannot be decoded a frame at a time";
    return false;
  }
  pixels->frameBytes = pixels->info.frameBytes();
  pixels->length = uint64_t(pixels->frameBytes) * uint64_t(pixels->info.frames);
  pixels->length += pixels->length % 2;
  if (pixels->length >= 0xFFFFFFFEu) {
    why = "its decoded pixels are more than one value holds";
    return false;
  }
  OFString model = pixels->info.photometric;
  if (static_cast<DcmPixelData*>(source)->getDecompressedColorModel(&from, model).bad())
    model = pixels->info.photometric;
  // Frames are read whole from here (frame()), whatever their size.
  pixels->reader = std::make_unique<FrameReader>(from, *static_cast<DcmPixelData*>(source), pixels->info, false,
                                                 std::numeric_limits<std::size_t>::max());
  const OFCondition cond = static_cast<DcmPixelData*>(target)->createValueFromTempFile(
      new DecodedFactory(pixels), Uint32(pixels->length), EBO_LittleEndian);
  if (cond.bad()) {
    why = cond.text();
    return false;
  }
  // The element came as the compressed pixels' OB; decoded pixels are words, as the toolkit's own
  // decoding leaves them (samples of more than 8 bits must be).
  static_cast<DcmPixelData*>(target)->setVR(EVR_OW);
  if (model != pixels->info.photometric) ds.putAndInsertString(DCM_PhotometricInterpretation, model.c_str());
  return true;
}

}  // namespace tavren::dicom

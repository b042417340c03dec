#include "RleLosslessCodec.h"

#include "DicomCodecSupport.h"
#include "ParallelFor.h"
#include "viewer/imaging/RleCodec.h"

#include <dcmtk/dcmdata/dcerror.h>
#include <dcmtk/dcmdata/dcistrma.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcrlecp.h>
#include <dcmtk/dcmdata/dcrlerp.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace tavren::dicom {

namespace {

const OFConditionConst RleTooLarge(OFM_dcmdata, 0x7F21, OF_error, "RLE frames too large to decode");
const OFConditionConst RleDamaged(OFM_dcmdata, 0x7F22, OF_error, "RLE segment offsets outside their fragment");

// The decoded frames of one image, made when the uncompressed Pixel Data is read (as the file is
// written, or when the pixels are asked for), a few frames at a time side by side. The image
// is never held zero-filled and whole first, which on its own costs as much as the decoding.
class RleFrames {
 public:
  RleFrames(const ImageInfo& info, std::vector<std::vector<uint8_t>> fragments)
      : info_(info), fragments_(std::move(fragments)), frameSize_(info.frameBytes()),
        batchFrames_(threads::ParallelThreads(fragments_.size())) {}

  // Pixel Data's length: every frame, padded to even length.
  std::size_t length() const {
    const std::size_t bytes = frameSize_ * fragments_.size();
    return bytes + (bytes & 1);
  }

  // Copies up to n bytes from position pos; the count copied.
  std::size_t copy(std::size_t pos, uint8_t* to, std::size_t n) {
    const std::size_t end = frameSize_ * fragments_.size();
    if (pos >= end) {  // the pad byte
      n = std::min(n, length() - pos);
      std::memset(to, 0, n);
      return n;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t frame = pos / frameSize_;
    if (frame < first_ || frame >= first_ + count_) decodeFrom(frame);
    const std::size_t offset = pos - first_ * frameSize_;
    n = std::min(n, count_ * frameSize_ - offset);
    std::memcpy(to, batch_.data() + offset, n);
    return n;
  }

 private:
  void decodeFrom(std::size_t frame) {
    first_ = frame;
    count_ = std::min(batchFrames_, fragments_.size() - frame);
    batch_.resize(count_ * frameSize_);
    // Colour comes out as its Planar Configuration says, as the toolkit's decoder leaves it.
    const bool byPlane = info_.samples > 1 && info_.planar == 1;
    threads::ParallelFor(count_, [&](std::size_t i) {
      const auto& f = fragments_[first_ + i];
      uint8_t* out = batch_.data() + i * frameSize_;
      // Bytes a short segment leaves are zero, as the toolkit leaves them.
      std::memset(out, 0, frameSize_);
      imaging::RleDecodeFrame(f.data(), f.size(), info_.samples, info_.bitsAllocated / 8, byPlane, out, frameSize_);
    });
  }

  const ImageInfo info_;
  const std::vector<std::vector<uint8_t>> fragments_;
  const std::size_t frameSize_, batchFrames_;
  std::mutex mutex_;
  std::size_t first_ = 0, count_ = 0;
  std::vector<uint8_t> batch_;
};

class RleFramesProducer : public DcmProducer {
 public:
  explicit RleFramesProducer(std::shared_ptr<RleFrames> frames) : frames_(std::move(frames)) {}
  OFBool good() const override { return OFTrue; }
  OFCondition status() const override { return EC_Normal; }
  OFBool eos() override { return pos_ >= frames_->length(); }
  offile_off_t avail() override { return offile_off_t(frames_->length() - pos_); }
  offile_off_t read(void* buf, offile_off_t buflen) override {
    auto* to = static_cast<uint8_t*>(buf);
    std::size_t want = std::min<std::size_t>(std::size_t(buflen), frames_->length() - pos_), done = 0;
    while (done < want) {
      const std::size_t n = frames_->copy(pos_, to + done, want - done);
      done += n;
      pos_ += n;
    }
    return offile_off_t(done);
  }
  offile_off_t skip(offile_off_t skiplen) override {
    const std::size_t n = std::min<std::size_t>(std::size_t(skiplen), frames_->length() - pos_);
    pos_ += n;
    return offile_off_t(n);
  }
  void putback(offile_off_t num) override { pos_ -= std::min<std::size_t>(std::size_t(num), pos_); }

 private:
  std::shared_ptr<RleFrames> frames_;
  std::size_t pos_ = 0;
};

struct RleFramesProducerHolder {
  explicit RleFramesProducerHolder(std::shared_ptr<RleFrames> frames) : producer(std::move(frames)) {}
  RleFramesProducer producer;
};

class RleFramesStream : private RleFramesProducerHolder, public DcmInputStream {
 public:
  explicit RleFramesStream(std::shared_ptr<RleFrames> frames)
      : RleFramesProducerHolder(frames), DcmInputStream(&producer), frames_(std::move(frames)) {}
  DcmInputStreamFactory* newFactory() const override;

 private:
  std::shared_ptr<RleFrames> frames_;
};

// Where the toolkit reads the uncompressed Pixel Data from, as from a temporary file.
class RleFramesFactory : public DcmInputStreamFactory {
 public:
  explicit RleFramesFactory(std::shared_ptr<RleFrames> frames) : frames_(std::move(frames)) {}
  DcmInputStream* create() const override { return new RleFramesStream(frames_); }
  DcmInputStreamFactory* clone() const override { return new RleFramesFactory(frames_); }
  DcmInputStreamFactoryType ident() const override { return DFT_DcmInputTempFileStreamFactory; }

 private:
  std::shared_ptr<RleFrames> frames_;
};

// A stream read from its start; the toolkit asks for one only to defer a value it reads.
DcmInputStreamFactory* RleFramesStream::newFactory() const {
  return tell() == 0 ? new RleFramesFactory(frames_) : nullptr;
}

}  // namespace

void RleLosslessCodec::registerCodec() {
  static RleLosslessCodec codec;
  static DcmRLERepresentationParameter defaultRep;
  static DcmRLECodecParameter parameter;
  DcmCodecList::registerCodec(&codec, &defaultRep, &parameter);
}

OFCondition RleLosslessCodec::decode(const DcmRepresentationParameter* fromRepParam, DcmPixelSequence* pixSeq,
                                     DcmPolymorphOBOW& uncompressedPixelData, const DcmCodecParameter* cp,
                                     const DcmStack& objStack, OFBool& removeOldRep) const {
  DcmItem* ds = datasetOf(objStack);
  ImageInfo info;
  const bool known = pixSeq != nullptr && readInfo(ds, info);
  if (known && info.frameBytes() * std::size_t(info.frames) > 0xFFFFFFF0u) return RleTooLarge;
  // The decoder writes samples little-endian: on another byte order the toolkit decodes.
  std::vector<std::vector<uint8_t>> fragments;
  if (known && std::endian::native == std::endian::little &&
      pixSeq->card() == 1 + static_cast<unsigned long>(info.frames)) {
    const int planes = info.samples * (info.bitsAllocated / 8);
    for (Sint32 f = 0; f < info.frames; ++f) {
      DcmPixelItem* item = nullptr;
      Uint8* bytes = nullptr;
      if (pixSeq->getItem(item, Uint32(f) + 1).bad() || item == nullptr) break;
      const Uint32 length = item->getLength();
      if (length > 0 && (item->getUint8Array(bytes).bad() || bytes == nullptr)) break;
      // Another segment layout is the toolkit's to read or refuse; offsets that do not fit their
      // fragment are refused.
      if (length < 64 || Uint32(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24) != Uint32(planes)) break;
      if (imaging::RleSegmentCount(bytes, length) != planes) return RleDamaged;
      // Copied: the compressed fragments may be let go before the pixels are read.
      fragments.emplace_back(bytes, bytes + length);
    }
    if (fragments.size() != std::size_t(info.frames)) fragments.clear();
  }
  if (fragments.empty())
    return DcmRLECodecDecoder::decode(fromRepParam, pixSeq, uncompressedPixelData, cp, objStack, removeOldRep);

  removeOldRep = OFFalse;
  auto frames = std::make_shared<RleFrames>(info, std::move(fragments));
  const Uint32 length = static_cast<Uint32>(frames->length());
  return uncompressedPixelData.createValueFromTempFile(new RleFramesFactory(std::move(frames)), length,
                                                       EBO_LittleEndian);
}

}  // namespace tavren::dicom

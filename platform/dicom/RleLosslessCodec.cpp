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
#include <new>
#include <vector>

namespace tavren::dicom {

namespace {

const OFConditionConst RleTooLarge(OFM_dcmdata, 0x7F21, OF_error, "RLE frames too large to decode");
const OFConditionConst RleDamaged(OFM_dcmdata, 0x7F22, OF_error, "RLE segment offsets outside their fragment");

// The decoded frames of one image, read by the toolkit as the uncompressed Pixel Data (as the
// file is written, or when the pixels are asked for). They are decoded side by side into memory
// that each frame's thread touches first: the toolkit's own array would be zero-filled whole,
// page by page on one thread, before any decoding, which on its own costs as much as decoding.
class RleFrames {
 public:
  // Decodes every fragment (one a frame, headers checked); false when memory runs out.
  bool decode(const ImageInfo& info, const std::vector<std::pair<const uint8_t*, Uint32>>& fragments) {
    const std::size_t frameSize = info.frameBytes();
    length_ = frameSize * fragments.size();
    length_ += length_ & 1;
    pixels_.reset(new (std::nothrow) uint8_t[length_]);
    if (!pixels_) return false;
    pixels_[length_ - 1] = 0;
    // Colour comes out as its Planar Configuration says, as the toolkit's decoder leaves it.
    const bool byPlane = info.samples > 1 && info.planar == 1;
    threads::ParallelFor(fragments.size(), [&](std::size_t f) {
      uint8_t* out = pixels_.get() + f * frameSize;
      // Bytes a short segment leaves are zero, as the toolkit leaves them.
      std::memset(out, 0, frameSize);
      imaging::RleDecodeFrame(fragments[f].first, fragments[f].second, info.samples, info.bitsAllocated / 8, byPlane,
                              out, frameSize);
    });
    return true;
  }
  std::size_t length() const { return length_; }
  const uint8_t* pixels() const { return pixels_.get(); }

 private:
  std::unique_ptr<uint8_t[]> pixels_;
  std::size_t length_ = 0;
};

class RleFramesProducer : public DcmProducer {
 public:
  explicit RleFramesProducer(std::shared_ptr<RleFrames> frames) : frames_(std::move(frames)) {}
  OFBool good() const override { return OFTrue; }
  OFCondition status() const override { return EC_Normal; }
  OFBool eos() override { return pos_ >= frames_->length(); }
  offile_off_t avail() override { return offile_off_t(frames_->length() - pos_); }
  offile_off_t read(void* buf, offile_off_t buflen) override {
    const std::size_t n = std::min<std::size_t>(std::size_t(buflen), frames_->length() - pos_);
    std::memcpy(buf, frames_->pixels() + pos_, n);
    pos_ += n;
    return offile_off_t(n);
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
  std::vector<std::pair<const uint8_t*, Uint32>> fragments;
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
      fragments.emplace_back(bytes, length);
    }
    if (fragments.size() != std::size_t(info.frames)) fragments.clear();
  }
  if (fragments.empty())
    return DcmRLECodecDecoder::decode(fromRepParam, pixSeq, uncompressedPixelData, cp, objStack, removeOldRep);

  removeOldRep = OFFalse;
  auto frames = std::make_shared<RleFrames>();
  if (!frames->decode(info, fragments)) return EC_MemoryExhausted;
  const Uint32 length = static_cast<Uint32>(frames->length());
  return uncompressedPixelData.createValueFromTempFile(new RleFramesFactory(std::move(frames)), length,
                                                       EBO_LittleEndian);
}

}  // namespace tavren::dicom

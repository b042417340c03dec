#include "DicomCodecSupport.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcistrma.h>
#include <dcmtk/dcmdata/dcpxitem.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace tavren::dicom {

namespace {

bool endsWithEoc(const uint8_t* data, std::size_t n) {
  while (n > 0 && data[n - 1] == 0) --n;  // fragments are padded to even length
  return n >= 2 && data[n - 2] == 0xFF && data[n - 1] == 0xD9;
}

class PixelsProducer : public DcmProducer {
 public:
  explicit PixelsProducer(std::shared_ptr<const DecodedPixels> pixels) : pixels_(std::move(pixels)) {}
  OFBool good() const override { return OFTrue; }
  OFCondition status() const override { return EC_Normal; }
  OFBool eos() override { return pos_ >= pixels_->length(); }
  offile_off_t avail() override { return offile_off_t(pixels_->length() - pos_); }
  offile_off_t read(void* buf, offile_off_t buflen) override {
    const std::size_t n = std::min<std::size_t>(std::size_t(buflen), pixels_->length() - pos_);
    std::memcpy(buf, pixels_->data() + pos_, n);
    pos_ += n;
    return offile_off_t(n);
  }
  offile_off_t skip(offile_off_t skiplen) override {
    const std::size_t n = std::min<std::size_t>(std::size_t(skiplen), pixels_->length() - pos_);
    pos_ += n;
    return offile_off_t(n);
  }
  void putback(offile_off_t num) override { pos_ -= std::min<std::size_t>(std::size_t(num), pos_); }

 private:
  std::shared_ptr<const DecodedPixels> pixels_;
  std::size_t pos_ = 0;
};

struct PixelsProducerHolder {
  explicit PixelsProducerHolder(std::shared_ptr<const DecodedPixels> pixels) : producer(std::move(pixels)) {}
  PixelsProducer producer;
};

class PixelsStream : private PixelsProducerHolder, public DcmInputStream {
 public:
  explicit PixelsStream(std::shared_ptr<const DecodedPixels> pixels)
      : PixelsProducerHolder(pixels), DcmInputStream(&producer), pixels_(std::move(pixels)) {}
  DcmInputStreamFactory* newFactory() const override;

 private:
  std::shared_ptr<const DecodedPixels> pixels_;
};

// Where the toolkit reads the uncompressed Pixel Data from, as from a temporary file.
class PixelsFactory : public DcmInputStreamFactory {
 public:
  explicit PixelsFactory(std::shared_ptr<const DecodedPixels> pixels) : pixels_(std::move(pixels)) {}
  DcmInputStream* create() const override { return new PixelsStream(pixels_); }
  DcmInputStreamFactory* clone() const override { return new PixelsFactory(pixels_); }
  DcmInputStreamFactoryType ident() const override { return DFT_DcmInputTempFileStreamFactory; }

 private:
  std::shared_ptr<const DecodedPixels> pixels_;
};

// A stream read from its start; the toolkit asks for one only to defer a value it reads.
DcmInputStreamFactory* PixelsStream::newFactory() const {
  return tell() == 0 ? new PixelsFactory(pixels_) : nullptr;
}

}  // namespace

bool readInfo(DcmItem* ds, ImageInfo& info) {
  if (ds == nullptr) return false;
  if (ds->findAndGetUint16(DCM_Rows, info.rows).bad() || ds->findAndGetUint16(DCM_Columns, info.columns).bad() ||
      ds->findAndGetUint16(DCM_BitsAllocated, info.bitsAllocated).bad())
    return false;
  ds->findAndGetUint16(DCM_SamplesPerPixel, info.samples);
  if (ds->findAndGetUint16(DCM_BitsStored, info.bitsStored).bad()) info.bitsStored = info.bitsAllocated;
  ds->findAndGetUint16(DCM_PixelRepresentation, info.pixelRepresentation);
  ds->findAndGetUint16(DCM_PlanarConfiguration, info.planar);
  ds->findAndGetSint32(DCM_NumberOfFrames, info.frames);
  if (info.frames < 1) info.frames = 1;
  ds->findAndGetOFString(DCM_PhotometricInterpretation, info.photometric);
  return info.rows > 0 && info.columns > 0 && (info.samples == 1 || info.samples == 3) &&
         (info.bitsAllocated == 8 || info.bitsAllocated == 16) && info.bitsStored > 0 &&
         info.bitsStored <= info.bitsAllocated;
}

DcmItem* datasetOf(const DcmStack& objStack) {
  DcmStack stack(objStack);
  (void)stack.pop();  // the pixel data element itself
  while (stack.card() > 0) {
    DcmObject* o = stack.pop();
    if (o && (o->ident() == EVR_dataset || o->ident() == EVR_item)) return static_cast<DcmItem*>(o);
  }
  return nullptr;
}

OFCondition frameBytes(DcmPixelSequence* seq, Uint32 frameNo, Sint32 frames, Uint32& startFragment,
                       FrameBytes& out, const OFConditionConst& failure) {
  out = FrameBytes{};
  const unsigned long items = seq->card();
  if (items < 2) return failure;
  if (frames == 1) startFragment = 1;
  if (startFragment == 0) {
    OFCondition c = DcmCodec::determineStartFragment(frameNo, frames, seq, startFragment);
    if (c.bad()) return c;
  }
  while (startFragment < items) {
    DcmPixelItem* item = nullptr;
    if (seq->getItem(item, startFragment).bad() || item == nullptr) return failure;
    ++startFragment;
    Uint8* bytes = nullptr;
    const Uint32 len = item->getLength();
    if (len > 0) {
      if (item->getUint8Array(bytes).bad() || bytes == nullptr) return failure;
      if (out.size == 0) {
        out.data = bytes;
      } else {
        if (out.joined.empty()) out.joined.assign(out.data, out.data + out.size);
        out.joined.insert(out.joined.end(), bytes, bytes + len);
        out.data = out.joined.data();
      }
      out.size += len;
    }
    if (frames > 1 && endsWithEoc(out.data, out.size)) break;
  }
  return out.size == 0 ? failure : EC_Normal;
}

OFCondition gatherFrame(DcmPixelSequence* seq, Uint32 frameNo, Sint32 frames, Uint32& startFragment,
                        std::vector<uint8_t>& out, const OFConditionConst& failure) {
  FrameBytes bytes;
  OFCondition cond = frameBytes(seq, frameNo, frames, startFragment, bytes, failure);
  if (!bytes.joined.empty())
    out = std::move(bytes.joined);
  else
    out.assign(bytes.data, bytes.data + bytes.size);
  return cond;
}

OFCondition allocateFrames(DcmPolymorphOBOW& pixels, const ImageInfo& info, uint8_t*& dest,
                           const OFConditionConst& tooLarge) {
  dest = nullptr;
  const std::size_t bytes = info.frameBytes() * std::size_t(info.frames);
  if (bytes > 0xFFFFFFF0u) return tooLarge;
  const std::size_t total = bytes + (bytes & 1);
  OFCondition cond;
  if (info.bitsAllocated == 8) {
    Uint8* p = nullptr;
    cond = pixels.createUint8Array(static_cast<Uint32>(total), p);
    dest = p;
  } else {
    Uint16* p = nullptr;
    cond = pixels.createUint16Array(static_cast<Uint32>(total / 2), p);
    dest = reinterpret_cast<uint8_t*>(p);
  }
  if (cond.bad()) return cond;
  if (total != bytes) dest[total - 1] = 0;
  return EC_Normal;
}

bool DecodedPixels::allocate(std::size_t bytes) {
  length_ = bytes + (bytes & 1);
  data_.reset(length_ ? new (std::nothrow) uint8_t[length_] : nullptr);
  if (!data_) return false;
  data_[length_ - 1] = 0;
  return true;
}

OFCondition adoptDecodedPixels(DcmPolymorphOBOW& element, std::shared_ptr<const DecodedPixels> pixels) {
  const auto length = static_cast<Uint32>(pixels->length());
  return element.createValueFromTempFile(new PixelsFactory(std::move(pixels)), length, EBO_LittleEndian);
}

}  // namespace tavren::dicom

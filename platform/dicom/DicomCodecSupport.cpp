/*
 * Gives the codecs access to compressed frames and room for decoded ones while copying as little
 * as possible. readWholeFile loads a file into one MemoryBlock, and parseFileBytes lets the
 * toolkit parse it with pixel values deferred to positions in that block. frameBytes and
 * FrameStream then gather the fragments of a frame, the first as contiguous memory, the second by
 * reading pieces on demand. Decoded pixels go into an element's own buffer or, through
 * adoptDecodedPixels, stay in a block. Streams and factories share ownership of the block, so it
 * lives as long as a deferred value refers to it.
 */
#include "DicomCodecSupport.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcistrma.h>
#include <dcmtk/dcmdata/dcpxitem.h>

#include "LargePages.h"
#include "platform/files/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace tavren::dicom {

namespace {

// FF D9 is the end marker of JPEG family streams; a fragment ending FF D9 00 counts as ended too.
bool endsWithEoc(const uint8_t* data, std::size_t n) {
  while (n > 0 && data[n - 1] == 0) --n;  // fragments are padded to even length
  return n >= 2 && data[n - 2] == 0xFF && data[n - 1] == 0xD9;
}

// Reads a memory block from a position on, as a file producer reads a file.
class BlockProducer : public DcmProducer {
 public:
  // A start beyond the block becomes its end, so the length minus pos_ can't wrap. block_ must be
  // declared before pos_, whose initializer uses it.
  BlockProducer(std::shared_ptr<const MemoryBlock> block, std::size_t start)
      : block_(std::move(block)), pos_(std::min(start, block_->length())) {}
  OFBool good() const override { return OFTrue; }
  OFCondition status() const override { return EC_Normal; }
  OFBool eos() override { return pos_ >= block_->length(); }
  offile_off_t avail() override { return offile_off_t(block_->length() - pos_); }
  offile_off_t read(void* buf, offile_off_t buflen) override {
    const std::size_t n = std::min<std::size_t>(std::size_t(buflen), block_->length() - pos_);
    if (n > 0) std::memcpy(buf, block_->data() + pos_, n);
    pos_ += n;
    return offile_off_t(n);
  }
  offile_off_t skip(offile_off_t skiplen) override {
    const std::size_t n = std::min<std::size_t>(std::size_t(skiplen), block_->length() - pos_);
    pos_ += n;
    return offile_off_t(n);
  }
  // Going back further than was read stops at the start of the block.
  void putback(offile_off_t num) override { pos_ -= std::min<std::size_t>(std::size_t(num), pos_); }

  std::size_t position() const { return pos_; }

 private:
  std::shared_ptr<const MemoryBlock> block_;
  std::size_t pos_;
};

// A base class of its own, so that the producer is constructed before DcmInputStream is given its
// address.
struct BlockProducerHolder {
  BlockProducerHolder(std::shared_ptr<const MemoryBlock> block, std::size_t start) : producer(std::move(block), start) {}
  BlockProducer producer;
};

class BlockStream : private BlockProducerHolder, public DcmInputStream {
 public:
  // The holder gets a copy of the pointer because block_ takes the original afterwards; bases are
  // initialized before members.
  BlockStream(std::shared_ptr<const MemoryBlock> block, std::size_t start)
      : BlockProducerHolder(block, start), DcmInputStream(&producer), block_(std::move(block)) {}
  DcmInputStreamFactory* newFactory() const override;

 private:
  std::shared_ptr<const MemoryBlock> block_;
};

// Where the toolkit reads a value it deferred from: a position in a block, as in a temporary
// file.
class BlockFactory : public DcmInputStreamFactory {
 public:
  BlockFactory(std::shared_ptr<const MemoryBlock> block, std::size_t offset)
      : block_(std::move(block)), offset_(offset) {}
  // A new stream starts at the same offset each time, so a deferred value can be read more than
  // once. Clones share the block and copy no bytes.
  DcmInputStream* create() const override { return new BlockStream(block_, offset_); }
  DcmInputStreamFactory* clone() const override { return new BlockFactory(block_, offset_); }
  DcmInputStreamFactoryType ident() const override { return DFT_DcmInputTempFileStreamFactory; }

  const MemoryBlock& block() const { return *block_; }
  std::size_t offset() const { return offset_; }

 private:
  std::shared_ptr<const MemoryBlock> block_;
  std::size_t offset_;
};

// A value can be deferred to the block where it lies, unless the bytes pass through a filter
// (a deflated data set) first.
DcmInputStreamFactory* BlockStream::newFactory() const {
  // Behind a filter the position counts deflated bytes and says nothing about where the value
  // lies. With null the toolkit loads the value at once instead.
  return currentProducer() == &producer ? new BlockFactory(block_, producer.position()) : nullptr;
}

}  // namespace

// Fills info and answers whether the codecs can handle the layout. Rows, Columns and Bits
// Allocated must be present; Bits Stored falls back to Bits Allocated, and a frame count below 1
// becomes 1. 12 bits stored in 16 pass, 12 bits allocated do not.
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

// Finds the nearest enclosing item or data set, so pixel data inside a sequence is described by
// its own item and not by the main image. Works on a copy, leaving the caller's stack as it is;
// null when nothing encloses the element.
DcmItem* datasetOf(const DcmStack& objStack) {
  DcmStack stack(objStack);
  (void)stack.pop();  // the pixel data element itself
  while (stack.card() > 0) {
    DcmObject* o = stack.pop();
    if (o && (o->ident() == EVR_dataset || o->ident() == EVR_item)) return static_cast<DcmItem*>(o);
  }
  return nullptr;
}

namespace {

// Walks the fragments of frame `frameNo` from startFragment on (item index; item 0 is the
// offset table), moving startFragment past each one `take` is given: it answers whether the
// frame ends there (1), goes on (0), or cannot be read (-1).
template <class Take>
OFCondition eachFragment(DcmPixelSequence* seq, Uint32 frameNo, Sint32 frames, Uint32& startFragment,
                         const OFConditionConst& failure, Take take) {
  const unsigned long items = seq->card();
  // With the offset table alone there is no fragment to read.
  if (items < 2) return failure;
  if (frames == 1) startFragment = 1;
  // Zero means the position is unknown and must be looked up. A caller going through frames in
  // order passes back the value left by the previous one and skips the search.
  if (startFragment == 0) {
    OFCondition c = DcmCodec::determineStartFragment(frameNo, frames, seq, startFragment);
    if (c.bad()) return c;
  }
  while (startFragment < items) {
    DcmPixelItem* item = nullptr;
    if (seq->getItem(item, startFragment).bad() || item == nullptr) return failure;
    // Moved on before the fragment is judged, so after the last one of a frame it already points
    // at the next frame's first.
    ++startFragment;
    const int taken = take(item);
    if (taken < 0) return failure;
    if (taken > 0) break;
  }
  return EC_Normal;
}

}  // namespace

// A frame in one fragment is returned as a pointer to that fragment, without a copy. With
// fragments of 100 and 50 bytes, the second moves the first 100 into `joined` and appends its own,
// giving 150.
OFCondition frameBytes(DcmPixelSequence* seq, Uint32 frameNo, Sint32 frames, Uint32& startFragment,
                       FrameBytes& out, const OFConditionConst& failure) {
  out = FrameBytes{};
  const OFCondition cond = eachFragment(seq, frameNo, frames, startFragment, failure, [&](DcmPixelItem* item) {
    const uint8_t* bytes = nullptr;
    Uint32 len = 0;
    if (!fragmentBytes(item, bytes, len)) return -1;
    if (len > 0) {
      if (out.size == 0) {
        out.data = bytes;
      } else {
        if (out.joined.empty()) out.joined.assign(out.data, out.data + out.size);
        out.joined.insert(out.joined.end(), bytes, bytes + len);
        // Set again after each insert, since growing the vector can move its bytes.
        out.data = out.joined.data();
      }
      out.size += len;
    }
    // A single frame owns all fragments, so no marker is looked for. With several, the frame ends
    // at the fragment whose bytes close with the end marker.
    return frames > 1 && endsWithEoc(out.data, out.size) ? 1 : 0;
  });
  if (cond.bad()) return cond;
  return out.size == 0 ? failure : EC_Normal;
}

// Records where the fragments lie without gathering their bytes. Each piece starts where the
// previous one ended, so lengths 100 and 50 give starts 0 and 100; read relies on this order for
// its binary search.
OFCondition FrameStream::find(DcmPixelSequence* seq, Uint32 frameNo, Sint32 frames, Uint32& startFragment,
                              const OFConditionConst& failure) {
  pieces_.clear();
  size_ = 0;
  const OFCondition cond = eachFragment(seq, frameNo, frames, startFragment, failure, [&](DcmPixelItem* item) {
    const Uint32 length = item->getLength();
    // An undefined length would make the starts of all later pieces meaningless.
    if (length == DCM_UndefinedLength) return -1;
    if (length > 0) {
      pieces_.push_back({item, size_, length});
      size_ += length;
    }
    return frames > 1 && endsWithEoc() ? 1 : 0;
  });
  if (cond.bad()) return cond;
  return size_ == 0 ? failure : EC_Normal;
}

bool FrameStream::read(std::size_t at, uint8_t* out, std::size_t n) {
  // Testing `at` first keeps the subtraction from wrapping, and at + n is never formed, so it
  // can't overflow.
  if (at > size_ || size_ - at < n) return false;
  // The first piece that reaches past `at`.
  auto piece = std::upper_bound(pieces_.begin(), pieces_.end(), at,
                                [](std::size_t offset, const Piece& p) { return offset < p.start + p.length; });
  for (; n > 0 && piece != pieces_.end(); ++piece) {
    // Reading 20 bytes at 90 from pieces of 100 and 50 takes 10 at offset 90 of the first, then 10
    // at offset 0 of the second.
    const std::size_t within = at - piece->start;
    const std::size_t take = std::min<std::size_t>(n, piece->length - within);
    if (piece->item->getPartialValue(out, Uint32(within), Uint32(take), &cache_).bad()) return false;
    out += take;
    at += take;
    n -= take;
  }
  return n == 0;
}

// endsWithEoc over the bytes found so far, read from their end back past the padding.
bool FrameStream::endsWithEoc() {
  uint8_t tail[64];
  for (std::size_t end = size_; end > 0;) {
    const std::size_t n = std::min(end, sizeof tail);
    if (!read(end - n, tail, n)) return false;
    std::size_t k = n;
    while (k > 0 && tail[k - 1] == 0) --k;
    // Nothing but padding in this chunk; look at the one before it.
    if (k == 0) {
      end -= n;
      continue;
    }
    if (k >= 2) return tail[k - 2] == 0xFF && tail[k - 1] == 0xD9;
    // One byte is left at the front of the chunk, so the marker may straddle the boundary. In 65
    // bytes FF D9 followed by 63 zeros, the chunk starts at D9 and the FF has to be read
    // separately.
    uint8_t before = 0;
    return end - n >= 1 && read(end - n - 1, &before, 1) && before == 0xFF && tail[0] == 0xD9;
  }
  return false;
}

// Creates the element's value for all frames and points dest at it; the element owns the memory.
OFCondition allocateFrames(DcmPolymorphOBOW& pixels, const ImageInfo& info, uint8_t*& dest,
                           const OFConditionConst& tooLarge) {
  dest = nullptr;
  const std::size_t bytes = info.frameBytes() * std::size_t(info.frames);
  // The limit is even, so the padded total still fits the 32-bit length and stays below the value
  // reserved for undefined length.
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
  // The pad byte lies past the decoded frames, so no decoder fills it.
  if (total != bytes) dest[total - 1] = 0;
  return EC_Normal;
}

MemoryBlock::~MemoryBlock() { release(); }

// A nonzero mapped_ tells that data_ came from MapLargePages and not from new[], and it must go
// back the same way. The block is left empty, so releasing twice does no harm.
void MemoryBlock::release() {
  if (mapped_ > 0)
    memory::UnmapLargePages(data_, mapped_);
  else
    delete[] data_;
  data_ = nullptr;
  length_ = mapped_ = 0;
}

// Drops what the block held, then gets new memory, from the heap when the block is small or no
// large pages come. The contents are not cleared, except for the pad byte. Zero bytes succeed with
// null data.
bool MemoryBlock::allocate(std::size_t bytes, bool evenLength) {
  release();
  const std::size_t length = bytes + (evenLength ? (bytes & 1) : 0);
  if (length == 0) return true;
  if (length >= memory::kLargePage) data_ = memory::MapLargePages(length, mapped_);
  if (data_ == nullptr) data_ = new (std::nothrow) uint8_t[length];
  if (data_ == nullptr) return false;
  length_ = length;
  if (length != bytes) data_[length - 1] = 0;
  return true;
}

// Orders frames so that neighbours in the order lie about a large page apart. With two frames to a
// page, five frames come as 0, 2, 4, 1, 3. Frames as large as a page or larger keep their natural
// order, and the zero test avoids a division by zero.
std::vector<std::size_t> spreadFrameOrder(std::size_t count, std::size_t frameSize) {
  const std::size_t stride = frameSize == 0 ? 1 : std::max<std::size_t>(1, memory::kLargePage / frameSize);
  std::vector<std::size_t> order;
  order.reserve(count);
  for (std::size_t first = 0; first < std::min(stride, count); ++first)
    for (std::size_t f = first; f < count; f += stride) order.push_back(f);
  return order;
}

OFCondition adoptDecodedPixels(DcmPolymorphOBOW& element, std::shared_ptr<const MemoryBlock> pixels) {
  // Taken before the call, because the pointer is moved away among its arguments.
  const auto length = static_cast<Uint32>(pixels->length());
  // The element takes over the factory and reads from the block when the value is needed. The
  // toolkit refuses an odd length here, so the block should be allocated with evenLength.
  return element.createValueFromTempFile(new BlockFactory(std::move(pixels), 0), length, EBO_LittleEndian);
}

bool readWholeFile(const char* path, MemoryBlock& bytes, std::string& error) {
  const int fd = files::openRegularFile(path, &error);
  if (fd < 0) return false;
  struct stat st {};
  // Holds the first error and makes the later steps skip, so there is one way out, through close.
  // errno is saved here because close may change it.
  int failure = ::fstat(fd, &st) != 0 ? errno : 0;
  if (failure == 0 && !bytes.allocate(std::size_t(st.st_size), false))
    failure = ENOMEM;
  // A read may return less than asked and is continued from there; one interrupted by a signal is
  // repeated. An empty file never enters the loop and succeeds.
  for (std::size_t done = 0; failure == 0 && done < bytes.length();) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.length() - done);
    if (n > 0)
      done += std::size_t(n);
    else if (n == 0)
      failure = EIO;  // the file shrank while it was read
    else if (errno != EINTR)
      failure = errno;
  }
  ::close(fd);
  if (failure != 0) error = std::strerror(failure);
  return failure == 0;
}

// The stream is local, yet values deferred from it stay readable, since their factories hold the
// block themselves.
OFCondition parseFileBytes(DcmFileFormat& file, std::shared_ptr<const MemoryBlock> bytes) {
  BlockStream stream(std::move(bytes), 0);
  OFCondition cond = file.clear();
  if (cond.bad()) return cond;
  file.transferInit();
  cond = file.read(stream, EXS_Unknown, EGL_noChange, DCM_MaxReadLength);
  file.transferEnd();
  if (cond.bad()) return cond;
  DcmStack stack;
  // Walks into sequences and loads deferred values other than pixel data. Pixel data and its
  // fragments are left in the block, where fragmentBytes can point straight at them.
  while (file.nextObject(stack, OFTrue).good()) {
    DcmObject* object = stack.top();
    if (object->ident() == EVR_PixelData || object->ident() == EVR_pixelItem || !object->isLeaf()) continue;
    cond = object->loadAllDataIntoMemory();
    if (cond.bad()) return cond;
  }
  return EC_Normal;
}

// Yields a fragment's bytes without copying where they still lie in a block; otherwise the toolkit
// loads them and the pointer belongs to the item. An empty fragment is a success with null data,
// so callers must check the length.
bool fragmentBytes(DcmPixelItem* item, const uint8_t*& data, Uint32& length) {
  data = nullptr;
  length = item->getLength();
  if (length == 0) return true;
  const auto* held = dynamic_cast<const BlockFactory*>(item->getInputStream());
  if (held != nullptr && !item->valueLoaded()) {
    const std::size_t size = held->block().length();
    // A file cut off inside its last fragment ends here: at offset 90 of a 100-byte block, a
    // length of 20 exceeds the 10 bytes left. Comparing offset and size first keeps the
    // subtraction from wrapping.
    if (held->offset() > size || size - held->offset() < length) return false;
    data = held->block().data() + held->offset();
    return true;
  }
  Uint8* bytes = nullptr;
  if (item->getUint8Array(bytes).bad() || bytes == nullptr) return false;
  data = bytes;
  return true;
}

}  // namespace tavren::dicom

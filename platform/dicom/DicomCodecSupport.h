#pragma once

// What the layer's own toolkit codecs (JPEG 2000, lossless JPEG) share: the image attributes
// they code by, the data set a codec call works on, and the bytes of one frame gathered from
// its fragments. Included only by the layer's sources.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dccodec.h>
#include <dcmtk/dcmdata/dcfcache.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcstack.h>
#include <dcmtk/dcmdata/dcvrpobw.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavren::dicom {

struct ImageInfo {
  Uint16 rows = 0, columns = 0, samples = 1, bitsAllocated = 0, bitsStored = 0, pixelRepresentation = 0,
         planar = 0;
  Sint32 frames = 1;
  OFString photometric;

  std::size_t frameBytes() const { return std::size_t(rows) * columns * samples * (bitsAllocated / 8); }
};

// False when the attributes are missing or describe an image the codecs do not take (other
// than 1 or 3 samples, 8 or 16 bits allocated).
bool readInfo(DcmItem* ds, ImageInfo& info);

// The data set (or item) whose Pixel Data is on top of the stack.
DcmItem* datasetOf(const DcmStack& objStack);

// One frame's bytes: the fragment itself when the frame is one fragment (most are), else the
// fragments joined. `data` stays valid while the sequence and this object do.
struct FrameBytes {
  const uint8_t* data = nullptr;
  std::size_t size = 0;
  std::vector<uint8_t> joined;
};

// Collects the bytes of one frame, starting at fragment startFragment (item index; item 0 is
// the offset table), and moves startFragment past it. `failure` is returned for damaged items.
OFCondition frameBytes(DcmPixelSequence* seq, Uint32 frameNo, Sint32 frames, Uint32& startFragment,
                       FrameBytes& out, const OFConditionConst& failure);

// One frame's bytes read a piece at a time from its fragments where they lie (their file, the
// memory their file was read into, their loaded values), none of them loaded for it: a decoder
// that reads its stream as it goes then holds the stream once, not also in the fragments.
class FrameStream {
 public:
  // The fragments frameBytes would take, moving startFragment past them as it does.
  OFCondition find(DcmPixelSequence* seq, Uint32 frameNo, Sint32 frames, Uint32& startFragment,
                   const OFConditionConst& failure);
  std::size_t size() const { return size_; }
  // The `n` bytes from `at` on into `out`; false when they cannot be read.
  bool read(std::size_t at, uint8_t* out, std::size_t n);

 private:
  bool endsWithEoc();
  struct Piece {
    DcmPixelItem* item;
    std::size_t start;
    Uint32 length;
  };
  std::vector<Piece> pieces_;
  std::size_t size_ = 0;
  DcmFileCache cache_;
};

// Makes the uncompressed Pixel Data of every frame (padded to even length) and points dest at
// it; `tooLarge` when it cannot be held in one element.
OFCondition allocateFrames(DcmPolymorphOBOW& pixels, const ImageInfo& info, uint8_t*& dest,
                           const OFConditionConst& tooLarge);

// Bytes held in memory that the toolkit reads element values from as from a file: the pixels a
// codec decoded, or a whole file read in one go. Not zero-filled: a codec's frame threads each
// touch their own part first (the toolkit's own array would be zero-filled whole, page by page
// on one thread, before any decoding, which costs as much as decoding a series). Large blocks
// ask for large pages: one first touch for 2 MB in place of 512.
class MemoryBlock {
 public:
  MemoryBlock() = default;
  ~MemoryBlock();
  MemoryBlock(const MemoryBlock&) = delete;
  MemoryBlock& operator=(const MemoryBlock&) = delete;

  // Room for `bytes` (with evenLength, padded to even length, the pad byte zero); false when
  // memory runs out.
  bool allocate(std::size_t bytes, bool evenLength = true);
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  std::size_t length() const { return length_; }

 private:
  void release();
  uint8_t* data_ = nullptr;
  std::size_t length_ = 0;
  std::size_t mapped_ = 0;  // bytes mapped for the block; 0 when it came from new[]
};

// The order in which a parallel decode takes `count` frames of `frameSize` bytes laid out one
// after the other in a MemoryBlock: frames a large page apart first, so that the threads that
// start together each fault in (and clear) a page of their own rather than wait on one.
std::vector<std::size_t> spreadFrameOrder(std::size_t count, std::size_t frameSize);

// Makes the pixels, samples little-endian, the value of the uncompressed Pixel Data.
OFCondition adoptDecodedPixels(DcmPolymorphOBOW& element, std::shared_ptr<const MemoryBlock> pixels);

// Reads a whole file into memory (one read, short of a signal). False with the system's reason,
// or "not a regular file" for anything else (a pipe, a device, a folder), which is never opened.
bool readWholeFile(const char* path, MemoryBlock& bytes, std::string& error);

// Parses a Part 10 file (or a bare data set) held in memory, as loadFile reads one from disk.
// Pixel Data and its fragments stay where they lie in the block (they are read from it when
// needed); every other value is loaded, so that the data set reads as one loaded whole does.
OFCondition parseFileBytes(DcmFileFormat& file, std::shared_ptr<const MemoryBlock> bytes);

// A fragment's bytes: where they lie in the memory its file was read into, else the item's
// loaded value. False when the item cannot give them.
bool fragmentBytes(DcmPixelItem* item, const uint8_t*& data, Uint32& length);

}  // namespace tavren::dicom

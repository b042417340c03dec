/*
 * Converts Pixel Data between its uncompressed form and lossless JPEG, one codec instance for each
 * transfer syntax. Decoding reads the image's shape from the data set, locates the frames' streams
 * in order, decodes them in parallel into one block and hands that block to the toolkit's element.
 * Encoding takes the frames one at a time, picks a sample precision for each and stores each
 * stream as an item behind an offset table. A third path turns .57 into .70 by cloning the items,
 * once the start of each frame has shown that its stream qualifies. Results are handed to the
 * caller at the very end, so an error on the way leaves no half-built sequence behind.
 */
#include "JpegLosslessCodec.h"

#include "DicomCodecSupport.h"
#include "JpegLossless.h"
#include "ParallelFor.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcerror.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcvrpobw.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmjpeg/djrplol.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tavren::dicom {

namespace {

// Codes within OFM_dcmdata must stay distinct: 0x7F14 is used by frameDecodeError, and 0x7F21 to
// 0x7F23 by the RLE codec.
const OFConditionConst LjDecodeError(OFM_dcmdata, 0x7F11, OF_error, "lossless JPEG decoding failed");
const OFConditionConst LjEncodeError(OFM_dcmdata, 0x7F12, OF_error, "lossless JPEG encoding failed");
const OFConditionConst LjUnsupported(OFM_dcmdata, 0x7F13, OF_error, "image not supported by the lossless JPEG codec");

// The error of the first frame that failed, naming it and the decoder's reason.
OFCondition frameDecodeError(const std::vector<std::string>& errors) {
  // Frames finish in no fixed order, so the search goes by index: with frames 3 and 7 both failed,
  // frame 3 is named. Indices start at 0, the numbers in the message at 1.
  for (std::size_t f = 0; f < errors.size(); ++f)
    if (!errors[f].empty())
      return makeOFCondition(OFM_dcmdata, 0x7F14, OF_error,
                             ("lossless JPEG frame " + std::to_string(f + 1) + " is damaged: " + errors[f]).c_str());
  // Reached when a frame failed but the decoder left no text.
  return LjDecodeError;
}

// Decodes one frame into dest (frameBytes of it), laid out as the data set describes: colour
// by plane when its Planar Configuration says so, as the toolkit's decoder leaves it.
bool decodeInto(const ImageInfo& info, const FrameBytes& stream, uint8_t* dest, std::string& error) {
  // Widened before multiplying: 50000 x 50000 is 2,500,000,000, more than a 32-bit int holds.
  const std::size_t pixels = std::size_t(info.rows) * info.columns;
  const std::size_t samples = pixels * info.samples;
  jpeglossless::FrameHeader header;
  const bool planar = info.samples == 3 && info.planar == 1;
  std::vector<uint8_t> staging;
  uint8_t* target = dest;
  // The decoder's output has each pixel's samples together, and sorting it into planes cannot be
  // done in place by a plain copy, so it goes through a second buffer.
  if (planar) {
    staging.resize(info.frameBytes());
    target = staging.data();
  }
  bool ok;
  // The size passed here counts samples, not bytes, so it is the same for both widths.
  if (info.bitsAllocated == 8)
    ok = jpeglossless::Decode(stream.data, stream.size, target, samples, &header, &error);
  else
    ok = jpeglossless::Decode(stream.data, stream.size, reinterpret_cast<uint16_t*>(target), samples, &header, &error);
  if (!ok) return false;
  // The sample count alone cannot tell a 256x512 stream from a 512x256 image, as both have 131072
  // samples, so the shape is compared field by field. By then dest may already have been written
  // to, and the caller must not use it after a false return.
  if (header.width != info.columns || header.height != info.rows || header.components != info.samples) {
    error = "the stream's image is " + std::to_string(header.width) + "x" + std::to_string(header.height) + " with " +
            std::to_string(header.components) + " components, not the data set's";
    return false;
  }
  if (planar) {
    // With 16-bit samples and 4 pixels, sample c = 2 of pixel i = 1 moves from byte (1 * 3 + 2) *
    // 2 = 10 to byte (2 * 4 + 1) * 2 = 18.
    const std::size_t unit = info.bitsAllocated / 8;
    for (std::size_t i = 0; i < pixels; ++i)
      for (std::size_t c = 0; c < 3; ++c)
        std::memcpy(dest + (c * pixels + i) * unit, target + (i * 3 + c) * unit, unit);
  }
  return true;
}

// The frames' streams, found one after the other (the fragments say where a frame ends; a
// frame in one fragment is read where it lies), then decoded side by side.
OFCondition decodeFrames(DcmPixelSequence* seq, const ImageInfo& info, uint8_t* dest) {
  std::vector<FrameBytes> streams(std::size_t(info.frames));
  // Starts at 1 because item 0 is the offset table. The same variable is passed by reference for
  // each frame, so this loop has to run in frame order.
  Uint32 fragment = 1;
  for (Sint32 f = 0; f < info.frames; ++f) {
    OFCondition cond = frameBytes(seq, Uint32(f), info.frames, fragment, streams[std::size_t(f)], LjDecodeError);
    if (cond.bad()) return cond;
  }
  // The one thing the workers share for writing. Each frame has its own slot in errors and its own
  // frameSize bytes of dest, so neither needs a lock.
  std::atomic<bool> failed{false};
  std::vector<std::string> errors(streams.size());
  const std::size_t frameSize = info.frameBytes();
  const std::vector<std::size_t> order = spreadFrameOrder(streams.size(), frameSize);
  threads::ParallelFor(order.size(), [&](std::size_t i) {
    const std::size_t f = order[i];
    // After a failure the remaining frames are skipped. Their error strings stay empty, which
    // frameDecodeError passes over.
    if (failed) return;
    if (!decodeInto(info, streams[f], dest + f * frameSize, errors[f])) failed = true;
    // Lets go of what the entry holds as soon as its frame is done, rather than after the last
    // one.
    streams[f] = FrameBytes{};
  });
  if (!failed) return EC_Normal;
  return frameDecodeError(errors);
}

// The sample precision to code with: Bits Stored, unless bits above it are set (signed samples
// carry their sign there), which the whole allocated word then keeps.
int codingPrecision(const ImageInfo& info, const uint8_t* frame, std::size_t samples) {
  if (info.bitsStored >= info.bitsAllocated) return info.bitsAllocated;
  // The bits between Bits Stored and Bits Allocated: 12 in 16 gives 0xF000. A signed -2 stored as
  // 0xFFFE hits that mask and the frame is coded with 16 bits, while samples up to 0x0FFF are
  // coded with 12.
  const uint32_t high = ~((1u << info.bitsStored) - 1) & ((1u << info.bitsAllocated) - 1);
  uint32_t any = 0;
  if (info.bitsAllocated == 8) {
    for (std::size_t i = 0; i < samples; ++i) any |= frame[i];
  } else {
    const auto* words = reinterpret_cast<const Uint16*>(frame);
    for (std::size_t i = 0; i < samples; ++i) any |= words[i];
  }
  // Lossless JPEG has no precision below 2, so a Bits Stored of 1 is raised to it.
  return (any & high) ? info.bitsAllocated : std::max<int>(info.bitsStored, 2);
}

}  // namespace

void JpegLosslessCodec::registerCodec() {
  // Static because the toolkit keeps the pointers it is given, so these objects must outlive the
  // registration.
  static JpegLosslessCodec process14(EXS_JPEGProcess14), selectionValue1(EXS_JPEGProcess14SV1);
  static DJ_RPLossless defaultRep;
  static JpegLosslessCodecParameter parameter;
  DcmCodecList::registerCodec(&process14, &defaultRep, &parameter);
  DcmCodecList::registerCodec(&selectionValue1, &defaultRep, &parameter);
}

bool JpegLosslessCodec::firstPredictorOnly(DcmPixelSequence* seq) {
  if (seq == nullptr) return false;
  // Item 0 is the offset table; a frame starts where a fragment starts with SOI (inside coded
  // data 0xFF is followed by 0x00 or a restart marker, never by 0xD8).
  std::size_t frames = 0;
  for (unsigned long i = 1; i < seq->card(); ++i) {
    DcmPixelItem* item = nullptr;
    if (seq->getItem(item, i).bad() || item == nullptr) return false;
    const Uint32 length = item->getLength();
    // Too short to hold SOI, so it cannot start a frame.
    if (length < 2) continue;
    uint8_t head[4096];
    const Uint32 want = std::min<Uint32>(length, sizeof head);
    if (item->getPartialValue(head, 0, want).bad()) return false;
    if (head[0] != 0xFF || head[1] != 0xD8) continue;
    int selection = 0;
    // One frame with another predictor, or whose start cannot be read as a single scan, settles
    // the answer for the whole sequence.
    if (!jpeglossless::ReadSingleScanSelection(head, want, selection) || selection != 1) return false;
    ++frames;
  }
  // A sequence in which no frame start was found does not qualify either.
  return frames > 0;
}

// An instance converts between uncompressed data and its own syntax, in both directions. On top of
// that the .70 instance accepts .57 as a source, but not the reverse. A yes to that last case is
// provisional: encode still returns EC_IllegalCall when the streams use another predictor.
OFBool JpegLosslessCodec::canChangeCoding(const E_TransferSyntax oldRepType, const E_TransferSyntax newRepType) const {
  const bool oldPlain = !DcmXfer(oldRepType).isEncapsulated();
  const bool newPlain = !DcmXfer(newRepType).isEncapsulated();
  const bool relabel = syntax_ == EXS_JPEGProcess14SV1 && oldRepType == EXS_JPEGProcess14 && newRepType == syntax_;
  return (oldPlain && newRepType == syntax_) || (oldRepType == syntax_ && newPlain) || relabel;
}

OFCondition JpegLosslessCodec::decode(const DcmRepresentationParameter*, DcmPixelSequence* pixSeq,
                                      DcmPolymorphOBOW& uncompressedPixelData, const DcmCodecParameter*,
                                      const DcmStack& objStack, OFBool& removeOldRep) const {
  // The compressed form stays beside the decoded one.
  removeOldRep = OFFalse;
  DcmItem* ds = datasetOf(objStack);
  ImageInfo info;
  if (pixSeq == nullptr || !readInfo(ds, info)) return LjUnsupported;
  const std::size_t bytes = info.frameBytes() * std::size_t(info.frames);
  // The value's length has to fit a 32-bit field. Frames of 512x512 with 16 bits take 524288 bytes
  // each, so 8191 of them pass and 8192, exactly 4 GiB, are refused.
  if (bytes > 0xFFFFFFF0u) return LjUnsupported;
  auto pixels = std::make_shared<MemoryBlock>();
  if (!pixels->allocate(bytes)) return EC_MemoryExhausted;
  OFCondition cond = decodeFrames(pixSeq, info, pixels->data());
  // The block is handed over after every frame has decoded; on an error it is freed here and the
  // element is left untouched.
  return cond.good() ? adoptDecodedPixels(uncompressedPixelData, std::move(pixels)) : cond;
}

OFCondition JpegLosslessCodec::decodeFrame(const DcmRepresentationParameter*, DcmPixelSequence* fromPixSeq,
                                           const DcmCodecParameter*, DcmItem* dataset, Uint32 frameNo,
                                           Uint32& startFragment, void* buffer, Uint32 bufSize,
                                           OFString& decompressedColorModel) const {
  ImageInfo info;
  // frameNo counts from 0. This check also bounds the size of the errors vector below.
  if (fromPixSeq == nullptr || !readInfo(dataset, info) || frameNo >= Uint32(info.frames) ||
      bufSize < info.frameBytes())
    return LjUnsupported;
  FrameBytes stream;
  // startFragment belongs to the caller and is passed through by reference, so that its position
  // can carry over from one call to the next.
  OFCondition cond = frameBytes(fromPixSeq, frameNo, info.frames, startFragment, stream, LjDecodeError);
  if (cond.bad()) return cond;
  // Sized so that the failed frame sits at its own index, which gives frameDecodeError the right
  // number: frameNo 4 is reported as frame 5.
  std::vector<std::string> errors(frameNo + 1);
  if (!decodeInto(info, stream, static_cast<uint8_t*>(buffer), errors[frameNo])) return frameDecodeError(errors);
  decompressedColorModel = info.photometric;
  return EC_Normal;
}

OFCondition JpegLosslessCodec::encode(const Uint16* pixelData, const Uint32 length,
                                      const DcmRepresentationParameter* toRepParam, DcmPixelSequence*& pixSeq,
                                      const DcmCodecParameter*, DcmStack& objStack, OFBool& removeOldRep) const {
  removeOldRep = OFFalse;
  pixSeq = nullptr;
  DcmItem* ds = datasetOf(objStack);
  ImageInfo info;
  if (pixelData == nullptr || !readInfo(ds, info)) return LjUnsupported;
  // Subsampled colour has no place in a lossless stream's single sample size.
  if (info.photometric.find("422") != OFString_npos || info.photometric.find("420") != OFString_npos)
    return LjUnsupported;
  const std::size_t frameBytes = info.frameBytes();
  // length counts bytes, although pixelData points to 16-bit words. A longer buffer, such as one
  // with a padding byte, is accepted.
  if (std::size_t(length) < frameBytes * std::size_t(info.frames)) return LjUnsupported;

  jpeglossless::EncodeOptions options;
  // The class name is checked before the cast; parameters of another class leave the encoder's
  // default options in place.
  if (toRepParam && std::strcmp(toRepParam->className(), "DJ_RPLossless") == 0) {
    const auto* lossless = static_cast<const DJ_RPLossless*>(toRepParam);
    // Selection value 1 is what .70 names; .57 codes with the predictor asked for.
    if (syntax_ == EXS_JPEGProcess14) options.predictor = lossless->getPrediction();
    options.pointTransform = lossless->getPointTransformation();
  }

  const std::size_t pixels = std::size_t(info.rows) * info.columns;
  const std::size_t samples = pixels * info.samples;
  const auto* bytes = reinterpret_cast<const uint8_t*>(pixelData);
  auto seq = std::make_unique<DcmPixelSequence>(DcmTag(DCM_PixelData, EVR_OB));
  // Inserted first because the offset table must be item 0, and filled in after the loop. The
  // sequence owns it from the insert on, so an early return frees it too.
  auto* offsetTable = new DcmPixelItem(DcmTag(DCM_Item, EVR_OB));
  seq->insert(offsetTable);
  DcmOffsetList offsets;
  std::vector<uint8_t> interleaved, stream;
  const std::size_t unit = info.bitsAllocated / 8;
  for (Sint32 f = 0; f < info.frames; ++f) {
    const uint8_t* frame = bytes + std::size_t(f) * frameBytes;
    // The reverse of the reordering in decodeInto: the encoder takes each pixel's samples
    // together.
    if (info.samples == 3 && info.planar == 1) {
      interleaved.resize(frameBytes);
      for (std::size_t i = 0; i < pixels; ++i)
        for (std::size_t c = 0; c < 3; ++c)
          std::memcpy(&interleaved[(i * 3 + c) * unit], frame + (c * pixels + i) * unit, unit);
      frame = interleaved.data();
    }
    // Chosen for each frame, so frames of one image may be coded with different precisions.
    options.precision = codingPrecision(info, frame, samples);
    // Checked inside the loop because the limit depends on the precision just found: a point
    // transform of 12 is refused for a 12-bit frame but passes for a 16-bit one.
    if (options.pointTransform >= options.precision) return LjUnsupported;
    const bool ok = info.bitsAllocated == 8
                        ? jpeglossless::Encode(frame, info.columns, info.rows, info.samples, options, stream)
                        : jpeglossless::Encode(reinterpret_cast<const uint16_t*>(frame), info.columns, info.rows,
                                               info.samples, options, stream);
    if (!ok) return LjEncodeError;
    // Items must have an even length: a stream of 4097 bytes gets a zero byte after its end and is
    // stored as 4098.
    if (stream.size() & 1) stream.push_back(0);
    // The final 0 sets no limit on fragment size, so each frame becomes one fragment.
    OFCondition cond = seq->storeCompressedFrame(offsets, stream.data(), static_cast<Uint32>(stream.size()), 0);
    if (cond.bad()) return cond;
  }
  // The offsets are complete only after the last frame. Planar Configuration is also changed after
  // this point, so an error return leaves the data set as it was.
  OFCondition cond = offsetTable->createOffsetTable(offsets);
  if (cond.bad()) return cond;
  // The stream holds each pixel's samples together.
  if (info.samples == 3 && info.planar == 1) ds->putAndInsertUint16(DCM_PlanarConfiguration, 0);
  pixSeq = seq.release();
  return EC_Normal;
}

OFCondition JpegLosslessCodec::encode(const E_TransferSyntax fromRepType, const DcmRepresentationParameter*,
                                      DcmPixelSequence* fromPixSeq, const DcmRepresentationParameter*,
                                      DcmPixelSequence*& toPixSeq, const DcmCodecParameter*, DcmStack&,
                                      OFBool& removeOldRep) const {
  removeOldRep = OFFalse;
  toPixSeq = nullptr;
  // .57 streams of the first predictor are .70 streams: they keep their bytes (a value left in
  // its file stays there). Any other compressed-to-compressed goes through the uncompressed form.
  if (syntax_ != EXS_JPEGProcess14SV1 || fromRepType != EXS_JPEGProcess14 || !firstPredictorOnly(fromPixSeq))
    return EC_IllegalCall;
  // Each item cloned (the sequence's own copy does not make pixel items of them).
  auto seq = std::make_unique<DcmPixelSequence>(DcmTag(DCM_PixelData, EVR_OB));
  // Starts at 0 to take the offset table along; its offsets still hold because the items after it
  // keep their order and lengths. fromPixSeq cannot be null here, as firstPredictorOnly answers
  // false for null.
  for (unsigned long i = 0; i < fromPixSeq->card(); ++i) {
    DcmPixelItem* item = nullptr;
    if (fromPixSeq->getItem(item, i).bad() || item == nullptr) return EC_IllegalCall;
    OFCondition cond = seq->insert(static_cast<DcmPixelItem*>(item->clone()));
    if (cond.bad()) return cond;
  }
  toPixSeq = seq.release();
  return EC_Normal;
}

OFCondition JpegLosslessCodec::determineDecompressedColorModel(const DcmRepresentationParameter*, DcmPixelSequence*,
                                                               const DcmCodecParameter*, DcmItem* dataset,
                                                               OFString& decompressedColorModel) const {
  // The data set's own value is the answer, with no look at the stream; if the element is missing,
  // the toolkit's error status is passed on.
  if (dataset == nullptr) return EC_IllegalParameter;
  return dataset->findAndGetOFString(DCM_PhotometricInterpretation, decompressedColorModel);
}

}  // namespace tavren::dicom

/*
 * Converts DICOM pixel data between uncompressed samples and JPEG 2000 code streams, as a codec
 * that DCMTK calls once registerCodec has put it in the toolkit's list. Decoding runs frame by
 * frame: the compressed fragments are read as a stream, decoded into 32-bit planes, checked
 * against the data set's dimensions, then narrowed into the sample layout the data set describes.
 * Encoding goes the other way, unpacking samples into planes and storing one padded stream per
 * frame behind an offset table. ImageInfo, read from the data set, governs both directions. The
 * data set's own attributes change only after all frames have succeeded.
 */
#include "Jpeg2000Codec.h"

#include "DicomCodecSupport.h"
#include "Jpeg2000.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcerror.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcstack.h>
#include <dcmtk/dcmdata/dcvrpobw.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace tavren::dicom {

namespace {

// Fixed conditions for failures that need no detail; code 0x7F04 of the same module is built at
// run time in decodeJpeg2000Frame, because its text names the frame and the reason.
const OFConditionConst J2kDecodeError(OFM_dcmdata, 0x7F01, OF_error, "JPEG 2000 decoding failed");
const OFConditionConst J2kEncodeError(OFM_dcmdata, 0x7F02, OF_error, "JPEG 2000 encoding failed");
const OFConditionConst J2kUnsupported(OFM_dcmdata, 0x7F03, OF_error, "image not supported by the JPEG 2000 codec");

bool isJ2k(E_TransferSyntax x) { return x == EXS_JPEG2000LosslessOnly || x == EXS_JPEG2000; }

// Decodes one frame into dest, laid out as the data set describes: the decoder's planes are
// the only other copy of the frame held.
OFCondition decodeInto(const ImageInfo& info, DcmPixelSequence* seq, Uint32 frameNo, Uint32& startFragment,
                       uint8_t* dest, std::size_t destSize) {
  // Checked before any decoding, since jpeg2000Samples is given no buffer size and writes a whole
  // frame. On every failure here `dest` is left untouched.
  if (destSize < info.frameBytes()) return J2kUnsupported;
  jpeg2000::Planes img;
  const OFCondition cond = decodeJpeg2000Frame(info, seq, frameNo, startFragment, img);
  if (cond.good()) jpeg2000Samples(info, img, 0, info.rows, info.planar == 1, dest);
  return cond;
}

// ICT and RCT name colour transforms that exist only inside the compressed stream, so they cannot
// describe decoded pixels. Other values, such as MONOCHROME2, pass through unchanged.
OFString decodedColourModel(const OFString& photometric) {
  if (photometric == "YBR_ICT" || photometric == "YBR_RCT") return "RGB";
  return photometric;
}

}  // namespace

OFCondition decodeJpeg2000Frame(const ImageInfo& info, DcmPixelSequence* seq, Uint32 frameNo, Uint32& startFragment,
                                jpeg2000::Planes& out) {
  FrameStream stream;
  OFCondition cond = stream.find(seq, frameNo, info.frames, startFragment, J2kDecodeError);
  if (cond.bad()) return cond;
  // Frames are numbered from zero in the code but from one in the message, so frameNo 0 is
  // reported as frame 1.
  const auto damaged = [frameNo](const std::string& reason) {
    return makeOFCondition(OFM_dcmdata, 0x7F04, OF_error,
                           ("JPEG 2000 frame " + std::to_string(frameNo + 1) + " is damaged: " + reason).c_str());
  };
  // The source reads through a reference to `stream`, so `stream` has to outlive the decode call.
  const jpeg2000::Source source{
      stream.size(), [&stream](std::size_t at, uint8_t* into, std::size_t n) { return stream.read(at, into, n); }};
  std::string error;
  if (!jpeg2000::decode(source, out, error)) return damaged(error.empty() ? "no image" : error);
  // jpeg2000Samples relies on this match: it steps through the planes by the data set's columns
  // and rows but loops over the stream's components, so a mismatch would index outside the planes
  // or the destination.
  if (out.width != info.columns || out.height != info.rows || out.components != info.samples)
    return damaged("the stream's image is " + std::to_string(out.width) + "x" + std::to_string(out.height) + " with " +
                   std::to_string(out.components) + " components, not the data set's");
  return EC_Normal;
}

// `dest` receives row y first, not the start of the frame, and by plane each component takes n
// rows, not the full height. With 4 columns and n = 2, component 1 starts at sample 8; with three
// interleaved samples, component 1 of pixel 3 goes to index 3 * 3 + 1 = 10.
void jpeg2000Samples(const ImageInfo& info, const jpeg2000::Planes& img, int y, int n, bool byPlane, uint8_t* dest) {
  const std::size_t first = std::size_t(y) * info.columns, pixels = std::size_t(n) * info.columns;
  // An unsigned stream under a data set of signed samples is read as signed (the data set wins).
  const bool readSigned = info.pixelRepresentation == 1 && !img.isSigned && img.precision < 16 && img.components == 1;
  // Values from `half` up stand for negatives. At 12 bits half is 2048, so 4095 becomes 4095 -
  // 4096 = -1 and 2047 stays. A 16-bit stream needs no such step, as the cast to Uint16 below
  // gives the same bits either way.
  const int32_t half = readSigned ? 1 << (img.precision - 1) : 0;
  for (int c = 0; c < img.components; ++c) {
    const int32_t* plane = img.planes[std::size_t(c)] + first;
    for (std::size_t i = 0; i < pixels; ++i) {
      int32_t v = plane[i];
      if (readSigned && v >= half) v -= 2 * half;
      const std::size_t index = byPlane ? std::size_t(c) * pixels + i : i * info.samples + c;
      if (info.bitsAllocated == 8)
        dest[index] = static_cast<uint8_t>(v);
      else
        reinterpret_cast<Uint16*>(dest)[index] = static_cast<Uint16>(v);
    }
  }
}

OFBool Jpeg2000RepresentationParameter::operator==(const DcmRepresentationParameter& arg) const {
  // The class name is compared first because the cast below is valid only for an object of this
  // same class.
  if (std::strcmp(arg.className(), className()) != 0) return OFFalse;
  return static_cast<const Jpeg2000RepresentationParameter&>(arg).quality_ == quality_;
}

void Jpeg2000Codec::registerCodec() {
  // The toolkit's list keeps these pointers rather than copies, so the objects are static and stay
  // alive after this call returns.
  static Jpeg2000Codec codec;
  static Jpeg2000RepresentationParameter defaultRep;
  static Jpeg2000CodecParameter parameter;
  DcmCodecList::registerCodec(&codec, &defaultRep, &parameter);
}

// One side has to be uncompressed. JPEG 2000 to JPEG 2000 is refused here, in line with the
// compressed-to-compressed encode, which returns EC_IllegalCall.
OFBool Jpeg2000Codec::canChangeCoding(const E_TransferSyntax oldRepType, const E_TransferSyntax newRepType) const {
  const bool oldPlain = !DcmXfer(oldRepType).isEncapsulated();
  const bool newPlain = !DcmXfer(newRepType).isEncapsulated();
  return (oldPlain && isJ2k(newRepType)) || (isJ2k(oldRepType) && newPlain);
}

OFCondition Jpeg2000Codec::decode(const DcmRepresentationParameter*, DcmPixelSequence* pixSeq,
                                  DcmPolymorphOBOW& uncompressedPixelData, const DcmCodecParameter*,
                                  const DcmStack& objStack, OFBool& removeOldRep) const {
  // The compressed representation stays in the element beside the decoded one.
  removeOldRep = OFFalse;
  DcmItem* ds = datasetOf(objStack);
  ImageInfo info;
  if (pixSeq == nullptr || !readInfo(ds, info)) return J2kUnsupported;
  uint8_t* dest = nullptr;
  OFCondition cond = allocateFrames(uncompressedPixelData, info, dest, J2kUnsupported);
  if (cond.bad()) return cond;
  const std::size_t frameBytes = info.frameBytes();
  std::memset(dest, 0, frameBytes * std::size_t(info.frames));

  // Item 0 of an encapsulated sequence is the offset table, so frame data begins at item 1. The
  // same variable is handed from frame to frame, which lets each search go on from where the last
  // one left it.
  Uint32 fragment = 1;
  for (Sint32 f = 0; f < info.frames; ++f) {
    cond = decodeInto(info, pixSeq, Uint32(f), fragment, dest + std::size_t(f) * frameBytes, frameBytes);
    if (cond.bad()) return cond;
  }
  // The wavelet decoder undoes the colour transform, so such pixels are RGB now.
  const OFString model = decodedColourModel(info.photometric);
  // Comes after the loop, so a frame that fails leaves the attribute still describing the
  // compressed data.
  if (model != info.photometric) ds->putAndInsertString(DCM_PhotometricInterpretation, model.c_str());
  return EC_Normal;
}

// Decodes a single frame without touching the data set: the resulting colour model goes back
// through the last parameter, set only on success.
OFCondition Jpeg2000Codec::decodeFrame(const DcmRepresentationParameter*, DcmPixelSequence* fromPixSeq,
                                       const DcmCodecParameter*, DcmItem* dataset, Uint32 frameNo,
                                       Uint32& startFragment, void* buffer, Uint32 bufSize,
                                       OFString& decompressedColorModel) const {
  ImageInfo info;
  if (fromPixSeq == nullptr || !readInfo(dataset, info) || frameNo >= Uint32(info.frames)) return J2kUnsupported;
  const OFCondition cond = decodeInto(info, fromPixSeq, frameNo, startFragment, static_cast<uint8_t*>(buffer), bufSize);
  if (cond.good()) decompressedColorModel = decodedColourModel(info.photometric);
  return cond;
}

OFCondition Jpeg2000Codec::encode(const Uint16* pixelData, const Uint32 length,
                                  const DcmRepresentationParameter* toRepParam, DcmPixelSequence*& pixSeq,
                                  const DcmCodecParameter*, DcmStack& objStack, OFBool& removeOldRep) const {
  removeOldRep = OFFalse;
  // Cleared first, so the caller finds a sequence here only when encoding succeeded.
  pixSeq = nullptr;
  DcmItem* ds = datasetOf(objStack);
  ImageInfo info;
  if (pixelData == nullptr || !readInfo(ds, info)) return J2kUnsupported;
  // Subsampled chroma has fewer samples than one per pixel and component, which the indexing below
  // assumes.
  if (info.photometric.find("422") != OFString_npos || info.photometric.find("420") != OFString_npos)
    return J2kUnsupported;
  const std::size_t frameBytes = info.frameBytes();
  if (std::size_t(length) < frameBytes * std::size_t(info.frames)) return J2kUnsupported;

  // Without a parameter of this codec's own class, quality stays 0, which means lossless.
  int quality = 0;
  if (toRepParam && std::strcmp(toRepParam->className(), "Jpeg2000RepresentationParameter") == 0)
    quality = static_cast<const Jpeg2000RepresentationParameter*>(toRepParam)->quality();
  jpeg2000::EncodeOptions options;
  options.quality = quality;
  const bool lossy = !jpeg2000::isLossless(options);

  const bool isSigned = info.pixelRepresentation == 1;
  // For 12 bits stored the mask is 0xFFF. The full width is a case of its own because shifting a
  // 32-bit value by 32 is undefined.
  const uint32_t mask = info.bitsStored >= 32 ? 0xFFFFFFFFu : ((1u << info.bitsStored) - 1);
  const std::size_t pixels = std::size_t(info.rows) * info.columns;
  const auto* bytes = reinterpret_cast<const uint8_t*>(pixelData);

  auto seq = std::make_unique<DcmPixelSequence>(DcmTag(DCM_PixelData, EVR_OB));
  // The offset table must be the first item, so it is inserted empty now and filled after the
  // loop, when the frame offsets are known. The sequence owns it from the insert on, and the
  // unique_ptr frees both on an early return.
  auto* offsetTable = new DcmPixelItem(DcmTag(DCM_Item, EVR_OB));
  seq->insert(offsetTable);
  DcmOffsetList offsets;
  std::size_t compressedTotal = 0;

  jpeg2000::Image img;
  img.width = info.columns;
  img.height = info.rows;
  img.components = info.samples;
  img.precision = info.bitsStored;
  img.isSigned = isSigned;
  img.samples.resize(pixels * info.samples);
  std::vector<uint8_t> stream;
  std::string error;
  for (Sint32 f = 0; f < info.frames; ++f) {
    const uint8_t* frame = bytes + std::size_t(f) * frameBytes;
    for (int c = 0; c < info.samples; ++c) {
      int32_t* plane = img.plane(c);
      for (std::size_t i = 0; i < pixels; ++i) {
        const std::size_t index = info.planar == 1 ? std::size_t(c) * pixels + i : i * info.samples + c;
        uint32_t raw = info.bitsAllocated == 8 ? frame[index] : reinterpret_cast<const Uint16*>(frame)[index];
        raw &= mask;  // bits above Bits Stored are not part of the sample
        int32_t v = static_cast<int32_t>(raw);
        // Extends the sign from the highest stored bit: with 12 bits stored, 0xF38 is 3896, its
        // bit 11 is set, and 3896 - 4096 gives -200.
        if (isSigned && (raw & (1u << (info.bitsStored - 1)))) v -= static_cast<int32_t>(mask) + 1;
        plane[i] = v;
      }
    }
    if (!jpeg2000::encode(img, options, stream, error)) return J2kEncodeError;
    // DICOM items must have an even length. The padding byte counts towards the compressed total.
    if (stream.size() & 1) stream.push_back(0);
    compressedTotal += stream.size();
    OFCondition cond =
        seq->storeCompressedFrame(offsets, stream.data(), static_cast<Uint32>(stream.size()), 0);
    if (cond.bad()) return cond;
  }
  OFCondition cond = offsetTable->createOffsetTable(offsets);
  if (cond.bad()) return cond;

  if (lossy) {
    ds->putAndInsertString(DCM_LossyImageCompression, "01");
    char ratio[32];
    // Uncompressed over compressed bytes for all frames together: two frames of 500000 bytes
    // stored in 100000 give "10.00".
    std::snprintf(ratio, sizeof ratio, "%.2f",
                  compressedTotal ? double(frameBytes) * info.frames / double(compressedTotal) : 1.0);
    // Earlier lossy steps are kept and this one is appended as a further value: an existing ratio
    // "5.00" becomes "5.00\10.00", and the method list grows alongside it.
    OFString oldRatio, oldMethod;
    ds->findAndGetOFStringArray(DCM_LossyImageCompressionRatio, oldRatio);
    ds->findAndGetOFStringArray(DCM_LossyImageCompressionMethod, oldMethod);
    ds->putAndInsertString(DCM_LossyImageCompressionRatio,
                           (oldRatio.empty() ? OFString(ratio) : oldRatio + "\\" + ratio).c_str());
    ds->putAndInsertString(DCM_LossyImageCompressionMethod,
                           (oldMethod.empty() ? OFString("ISO_15444_1") : oldMethod + "\\ISO_15444_1").c_str());
  }
  // Ownership passes to the caller.
  pixSeq = seq.release();
  return EC_Normal;
}

OFCondition Jpeg2000Codec::encode(const E_TransferSyntax, const DcmRepresentationParameter*, DcmPixelSequence*,
                                  const DcmRepresentationParameter*, DcmPixelSequence*&, const DcmCodecParameter*,
                                  DcmStack&, OFBool&) const {
  // Compressed-to-compressed goes through the uncompressed form.
  return EC_IllegalCall;
}

// Answers from the attribute alone, without decoding. If the attribute cannot be read, its error
// is returned and the output is not set.
OFCondition Jpeg2000Codec::determineDecompressedColorModel(const DcmRepresentationParameter*, DcmPixelSequence*,
                                                           const DcmCodecParameter*, DcmItem* dataset,
                                                           OFString& decompressedColorModel) const {
  if (dataset == nullptr) return EC_IllegalParameter;
  OFString photometric;
  OFCondition cond = dataset->findAndGetOFString(DCM_PhotometricInterpretation, photometric);
  if (cond.good()) decompressedColorModel = decodedColourModel(photometric);
  return cond;
}

}  // namespace tavren::dicom

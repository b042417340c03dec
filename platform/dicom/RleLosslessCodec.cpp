#include "RleLosslessCodec.h"

#include "DicomCodecSupport.h"
#include "ParallelFor.h"
#include "viewer/imaging/RleCodec.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcerror.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcrlecp.h>
#include <dcmtk/dcmdata/dcrlerp.h>

#include <atomic>
#include <bit>
#include <vector>

namespace tavren::dicom {

namespace {

const OFConditionConst RleDecodeError(OFM_dcmdata, 0x7F21, OF_error, "RLE decoding failed");

// The segment count a fragment's header declares; 0 for a fragment too short to hold one.
Uint32 segmentCount(const uint8_t* fragment, Uint32 length) {
  if (length < 64) return 0;
  return Uint32(fragment[0]) | Uint32(fragment[1]) << 8 | Uint32(fragment[2]) << 16 | Uint32(fragment[3]) << 24;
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
  // The decoder writes samples little-endian: on another byte order the toolkit decodes.
  const bool ours = std::endian::native == std::endian::little && pixSeq != nullptr && readInfo(ds, info) &&
                    pixSeq->card() == 1 + static_cast<unsigned long>(info.frames);
  std::vector<std::pair<const uint8_t*, Uint32>> fragments;
  if (ours) {
    const Uint32 planes = Uint32(info.samples) * (info.bitsAllocated / 8);
    for (Sint32 f = 0; f < info.frames; ++f) {
      DcmPixelItem* item = nullptr;
      Uint8* bytes = nullptr;
      if (pixSeq->getItem(item, Uint32(f) + 1).bad() || item == nullptr) return RleDecodeError;
      const Uint32 length = item->getLength();
      if (length > 0 && (item->getUint8Array(bytes).bad() || bytes == nullptr)) return RleDecodeError;
      // Another segment layout is the toolkit's to read (or refuse).
      if (segmentCount(bytes, length) != planes) {
        fragments.clear();
        break;
      }
      fragments.emplace_back(bytes, length);
    }
  }
  if (fragments.empty())
    return DcmRLECodecDecoder::decode(fromRepParam, pixSeq, uncompressedPixelData, cp, objStack, removeOldRep);

  removeOldRep = OFFalse;
  uint8_t* dest = nullptr;
  OFCondition cond = allocateFrames(uncompressedPixelData, info, dest, RleDecodeError);
  if (cond.bad()) return cond;
  const std::size_t frameSize = info.frameBytes();
  // Colour comes out as its Planar Configuration says, as the toolkit's decoder leaves it.
  const bool byPlane = info.samples > 1 && info.planar == 1;
  std::atomic<bool> failed{false};
  threads::ParallelFor(fragments.size(), [&](std::size_t f) {
    if (failed) return;
    if (!imaging::RleDecodeFrame(fragments[f].first, fragments[f].second, info.samples, info.bitsAllocated / 8,
                                 byPlane, dest + f * frameSize, frameSize))
      failed = true;
  });
  return failed ? OFCondition(RleDecodeError) : EC_Normal;
}

}  // namespace tavren::dicom

#include "RleLosslessCodec.h"

#include "DicomCodecSupport.h"
#include "ParallelFor.h"
#include "platform/rle/RleCodec.h"

#include <dcmtk/dcmdata/dcerror.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcrlecp.h>
#include <dcmtk/dcmdata/dcrlerp.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

namespace tavren::dicom {

namespace {

const OFConditionConst RleTooLarge(OFM_dcmdata, 0x7F21, OF_error, "RLE frames too large to decode");
const OFConditionConst RleDamaged(OFM_dcmdata, 0x7F22, OF_error, "RLE segment offsets outside their fragment");

// Decodes every fragment (one a frame, headers checked) side by side. A damaged frame is an
// error naming the first such frame: pixels partly made up must not pass for the image.
OFCondition decodeRleFrames(const ImageInfo& info, const std::vector<std::pair<const uint8_t*, Uint32>>& fragments,
                            uint8_t* dest) {
  const std::size_t frameSize = info.frameBytes();
  // Colour comes out as its Planar Configuration says, as the toolkit's decoder leaves it.
  const bool byPlane = info.samples > 1 && info.planar == 1;
  const std::vector<std::size_t> order = spreadFrameOrder(fragments.size(), frameSize);
  std::vector<std::string> damage(fragments.size());
  threads::ParallelFor(order.size(), [&](std::size_t i) {
    const std::size_t f = order[i];
    uint8_t* out = dest + f * frameSize;
    std::memset(out, 0, frameSize);
    if (!rle::RleDecodeFrame(fragments[f].first, fragments[f].second, info.samples, info.bitsAllocated / 8, byPlane,
                             out, frameSize, &damage[f]) &&
        damage[f].empty())
      damage[f] = "damaged";
  });
  for (std::size_t f = 0; f < damage.size(); ++f)
    if (!damage[f].empty())
      return makeOFCondition(OFM_dcmdata, 0x7F23, OF_error,
                             ("RLE frame " + std::to_string(f + 1) + " is damaged: " + damage[f]).c_str());
  return EC_Normal;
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
      const uint8_t* bytes = nullptr;
      Uint32 length = 0;
      if (pixSeq->getItem(item, Uint32(f) + 1).bad() || item == nullptr) break;
      if (!fragmentBytes(item, bytes, length)) break;
      // Another segment layout is the toolkit's to read or refuse; offsets that do not fit their
      // fragment are refused.
      if (length < 64 || Uint32(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24) != Uint32(planes)) break;
      if (rle::RleSegmentCount(bytes, length) != planes) return RleDamaged;
      fragments.emplace_back(bytes, length);
    }
    if (fragments.size() != std::size_t(info.frames)) fragments.clear();
  }
  if (fragments.empty())
    return DcmRLECodecDecoder::decode(fromRepParam, pixSeq, uncompressedPixelData, cp, objStack, removeOldRep);

  removeOldRep = OFFalse;
  auto pixels = std::make_shared<MemoryBlock>();
  if (!pixels->allocate(info.frameBytes() * fragments.size())) return EC_MemoryExhausted;
  const OFCondition decoded = decodeRleFrames(info, fragments, pixels->data());
  if (decoded.bad()) return decoded;
  return adoptDecodedPixels(uncompressedPixelData, std::move(pixels));
}

}  // namespace tavren::dicom

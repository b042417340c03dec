#pragma once

// RLE Lossless decoding registered with the toolkit ahead of its own RLE decoder: frames of one
// fragment each, 8 or 16 bits, one or three samples, are decoded by the viewer's RLE decoder
// over the cores; any other layout goes to the toolkit's decoder this class extends. The
// output is the toolkit's: colour by plane, with the Planar Configuration saying so.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcrleccd.h>

namespace tavren::dicom {

class RleLosslessCodec : public DcmRLECodecDecoder {
 public:
  static void registerCodec();

  OFCondition decode(const DcmRepresentationParameter* fromRepParam, DcmPixelSequence* pixSeq,
                     DcmPolymorphOBOW& uncompressedPixelData, const DcmCodecParameter* cp,
                     const DcmStack& objStack, OFBool& removeOldRep) const override;
};

}  // namespace tavren::dicom

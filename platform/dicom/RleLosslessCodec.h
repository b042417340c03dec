#pragma once

// RLE Lossless decoding registered with the toolkit ahead of its own RLE decoder: frames of one
// fragment each, 8 or 16 bits, one or three samples, are decoded by the viewer's RLE decoder
// side by side, into memory the toolkit then reads the uncompressed Pixel Data from. Any other
// segment layout goes to the toolkit's decoder this class extends; segment offsets that do not
// fit their fragment are refused. Colour is laid out as the data set's Planar Configuration
// says, as the toolkit does.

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

#pragma once

// JPEG 2000 pixel data codec registered with the toolkit (decodes .90/.91,
// encodes from uncompressed pixels) over the shared OpenJPEG wrapper.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dccodec.h>
#include <dcmtk/dcmdata/dcpixel.h>

#include "DicomCodecSupport.h"
#include "Jpeg2000.h"

namespace tavren::dicom {

class Jpeg2000RepresentationParameter : public DcmRepresentationParameter {
 public:
  // quality 0: lossless; 1..99 lossy; 100 and above lossless.
  explicit Jpeg2000RepresentationParameter(int quality = 0) : quality_(quality) {}
  DcmRepresentationParameter* clone() const override { return new Jpeg2000RepresentationParameter(*this); }
  const char* className() const override { return "Jpeg2000RepresentationParameter"; }
  OFBool operator==(const DcmRepresentationParameter& arg) const override;
  int quality() const { return quality_; }

 private:
  int quality_;
};

class Jpeg2000CodecParameter : public DcmCodecParameter {
 public:
  DcmCodecParameter* clone() const override { return new Jpeg2000CodecParameter(*this); }
  const char* className() const override { return "Jpeg2000CodecParameter"; }
};

class Jpeg2000Codec : public DcmCodec {
 public:
  static void registerCodec();

  OFCondition decode(const DcmRepresentationParameter* fromRepParam, DcmPixelSequence* pixSeq,
                     DcmPolymorphOBOW& uncompressedPixelData, const DcmCodecParameter* cp,
                     const DcmStack& objStack, OFBool& removeOldRep) const override;
  OFCondition decodeFrame(const DcmRepresentationParameter* fromParam, DcmPixelSequence* fromPixSeq,
                          const DcmCodecParameter* cp, DcmItem* dataset, Uint32 frameNo, Uint32& startFragment,
                          void* buffer, Uint32 bufSize, OFString& decompressedColorModel) const override;
  OFCondition encode(const Uint16* pixelData, const Uint32 length, const DcmRepresentationParameter* toRepParam,
                     DcmPixelSequence*& pixSeq, const DcmCodecParameter* cp, DcmStack& objStack,
                     OFBool& removeOldRep) const override;
  OFCondition encode(const E_TransferSyntax fromRepType, const DcmRepresentationParameter* fromRepParam,
                     DcmPixelSequence* fromPixSeq, const DcmRepresentationParameter* toRepParam,
                     DcmPixelSequence*& toPixSeq, const DcmCodecParameter* cp, DcmStack& objStack,
                     OFBool& removeOldRep) const override;
  OFBool canChangeCoding(const E_TransferSyntax oldRepType, const E_TransferSyntax newRepType) const override;
  OFCondition determineDecompressedColorModel(const DcmRepresentationParameter* fromParam,
                                              DcmPixelSequence* fromPixSeq, const DcmCodecParameter* cp,
                                              DcmItem* dataset, OFString& decompressedColorModel) const override;
};

// Frame `frameNo` of a JPEG 2000 pixel sequence decoded into the decoder's planes, its stream
// read from the fragments as the decoder goes (`startFragment` as frameBytes takes it), and
// checked against the data set's image (`info`).
OFCondition decodeJpeg2000Frame(const ImageInfo& info, DcmPixelSequence* seq, Uint32 frameNo, Uint32& startFragment,
                                jpeg2000::Planes& out);

// Rows y .. y + n - 1 of decoded planes as the data set's samples into `dest`: by plane where
// `byPlane` (each plane's rows in turn), else the samples of a pixel together.
void jpeg2000Samples(const ImageInfo& info, const jpeg2000::Planes& img, int y, int n, bool byPlane, uint8_t* dest);

}  // namespace tavren::dicom

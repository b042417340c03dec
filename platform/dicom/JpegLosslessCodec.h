#pragma once

// Lossless JPEG pixel data codec registered with the toolkit ahead of its own JPEG codecs, so
// that .57 and .70 are decoded and encoded by our lossless codec (the toolkit's builds keep
// the lossy processes). Multi-frame images are decoded over the cores.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dccodec.h>
#include <dcmtk/dcmdata/dcxfer.h>

namespace tavren::dicom {

class JpegLosslessCodecParameter : public DcmCodecParameter {
 public:
  DcmCodecParameter* clone() const override { return new JpegLosslessCodecParameter(*this); }
  const char* className() const override { return "JpegLosslessCodecParameter"; }
};

// One instance for each of the two lossless syntaxes (.57 and .70).
class JpegLosslessCodec : public DcmCodec {
 public:
  static void registerCodec();
  // Whether every frame of a .57 pixel sequence is coded with the first predictor in one scan,
  // which makes its streams .70 ones as they stand. Only the start of each frame is read, from
  // its file where the value was left there.
  static bool firstPredictorOnly(DcmPixelSequence* seq);
  explicit JpegLosslessCodec(E_TransferSyntax syntax) : syntax_(syntax) {}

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

 private:
  E_TransferSyntax syntax_;
};

}  // namespace tavren::dicom

#include "DicomValueCompare.h"

#include "DicomCodecSupport.h"
#include "DicomCodecs.h"
#include "DicomDataSetImpl.h"
#include "DicomFrameConversion.h"
#include "DicomFramePixels.h"
#include "DicomNetUtil.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfcache.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tavren::dicom {

namespace {

constexpr Uint32 kPiece = Uint32(1) << 20;

Uint16 planarOf(DcmItem& holder) {
  Uint16 planar = 0;
  holder.findAndGetUint16(DCM_PlanarConfiguration, planar);
  return planar;
}

// Group lengths and the trailing padding are written as each file's syntax has them. The Planar
// Configuration of colour pixels is the order their samples are laid out in, which a codec may
// change: the pixels are compared in one order (samePixels).
std::vector<DcmElement*> significant(DcmItem& item) {
  Uint16 samples = 1;
  const bool colourPixels =
      item.tagExists(DCM_PixelData) && item.findAndGetUint16(DCM_SamplesPerPixel, samples).good() && samples > 1;
  std::vector<DcmElement*> out;
  for (unsigned long i = 0; i < item.card(); ++i) {
    DcmElement* e = item.getElement(i);
    if (!e) continue;
    const DcmTagKey key = e->getTag();
    if (key.getElement() == 0x0000 || key == DCM_DataSetTrailingPadding) continue;
    if (colourPixels && key == DCM_PlanarConfiguration) continue;
    out.push_back(e);
  }
  return out;
}

// Both values' bytes, little endian, a piece at a time: a value left in its file stays there.
bool sameBytes(DcmElement& a, DcmElement& b) {
  const Uint32 length = a.getLength();
  if (length != b.getLength() || length == DCM_UndefinedLength) return false;
  std::vector<char> x(std::min(length, kPiece)), y(x.size());
  DcmFileCache aCache, bCache;
  for (Uint32 offset = 0; offset < length; offset += kPiece) {
    const Uint32 n = std::min(kPiece, length - offset);
    if (a.getPartialValue(x.data(), offset, n, &aCache, EBO_LittleEndian).bad() ||
        b.getPartialValue(y.data(), offset, n, &bCache, EBO_LittleEndian).bad() ||
        std::memcmp(x.data(), y.data(), n) != 0)
      return false;
  }
  return true;
}

// A text value as it stands, or the bytes of a value a syntax without value representations
// left unnamed (UN); the trailing padding either may carry is dropped.
bool textOf(DcmElement& e, std::string& out) {
  if (e.isaString()) {
    OFString s;
    if (e.getOFStringArray(s, OFFalse).bad()) return false;
    out.assign(s.c_str(), s.length());
  } else {
    const Uint32 length = e.getLength();
    if (length == DCM_UndefinedLength) return false;
    out.resize(length);
    if (length > 0 && e.getPartialValue(out.data(), 0, length, nullptr, EBO_LittleEndian).bad()) return false;
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '\0')) out.pop_back();
  return true;
}

// The pixels decoded, in a data set of their own that holds the attributes they are decoded by;
// null when they cannot be decoded, or not within the memory a conversion may take.
std::unique_ptr<DcmDataset> decoded(DcmItem& holder, DcmPixelData& pixels) {
  auto ds = std::make_unique<DcmDataset>();
  for (const DcmTagKey& key : {DCM_SamplesPerPixel, DCM_PhotometricInterpretation, DCM_PlanarConfiguration,
                               DCM_NumberOfFrames, DCM_Rows, DCM_Columns, DCM_BitsAllocated, DCM_BitsStored,
                               DCM_HighBit, DCM_PixelRepresentation}) {
    DcmElement* e = nullptr;
    if (holder.findAndGetElement(key, e, OFFalse).good() && e && ds->insert(static_cast<DcmElement*>(e->clone())).bad())
      return nullptr;
  }
  if (ds->insert(static_cast<DcmElement*>(pixels.clone())).bad()) return nullptr;
  if (!tooLargeToConvert(pixelBytesInMemory(ds.get())).empty()) return nullptr;
  registerDicomCodecs();
  if (ds->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad()) return nullptr;
  return ds;
}

// Whether streams of one syntax are streams of the other too: lossless JPEG of the first
// predictor is lossless JPEG (the archive keeps such streams as they came under the latter).
bool sameStreams(E_TransferSyntax a, E_TransferSyntax b) {
  const auto lossless = [](E_TransferSyntax s) { return s == EXS_JPEGProcess14 || s == EXS_JPEGProcess14SV1; };
  return a == b || (lossless(a) && lossless(b));
}

bool sameFragments(DcmPixelData& a, E_TransferSyntax aSyntax, DcmPixelData& b, E_TransferSyntax bSyntax) {
  DcmPixelSequence *x = nullptr, *y = nullptr;
  if (a.getEncapsulatedRepresentation(aSyntax, nullptr, x).bad() ||
      b.getEncapsulatedRepresentation(bSyntax, nullptr, y).bad() || !x || !y || x->card() != y->card())
    return false;
  for (unsigned long i = 0; i < x->card(); ++i) {
    DcmPixelItem *p = nullptr, *q = nullptr;
    if (x->getItem(p, i).bad() || y->getItem(q, i).bad() || !p || !q || !sameBytes(*p, *q)) return false;
  }
  return true;
}

// Both copies' frames, one after the other, compared a strip of rows at a time with the samples
// of a pixel together: the pixels are never in memory whole, only a decoded frame of each
// compressed copy is. False when they differ, and when a frame cannot be read or decoded, or is
// too large to be decoded in memory.
bool sameFrames(DcmItem& aHolder, DcmPixelData& a, bool aCoded, const ImageInfo& aInfo, DcmItem& bHolder,
                DcmPixelData& b, bool bCoded, const ImageInfo& bInfo) {
  if (aInfo.rows != bInfo.rows || aInfo.columns != bInfo.columns || aInfo.samples != bInfo.samples ||
      aInfo.bitsAllocated != bInfo.bitsAllocated || aInfo.frames != bInfo.frames || aInfo.frames < 1 ||
      aInfo.frameBytes() == 0)
    return false;
  const uint64_t pixelBytes = uint64_t(aInfo.frameBytes()) * uint64_t(aInfo.frames);
  if ((!aCoded && a.getLength() < pixelBytes) || (!bCoded && b.getLength() < pixelBytes)) return false;
  registerDicomCodecs();
  // Compressed frames are read as a conversion reads them: decoded whole up to what a frame
  // decoded whole may be, larger RLE ones a strip at a time and larger JPEG 2000 ones from the
  // decoder's planes, so that the two copies of a large frame cost no more than needed.
  FrameReader x(aHolder, a, aInfo, !aCoded, kMaxDecodedFrameBytes), y(bHolder, b, bInfo, !bCoded, kMaxDecodedFrameBytes);
  const int strip = std::min(x.stripRows(), y.stripRows());
  std::vector<uint8_t> xRows(std::size_t(strip) * x.rowBytes()), yRows(xRows.size());
  std::string why;
  for (Sint32 f = 0; f < aInfo.frames; ++f) {
    if (!x.begin(f, why) || !y.begin(f, why)) return false;
    for (int row = 0; row < aInfo.rows; row += strip) {
      const int n = std::min(strip, aInfo.rows - row);
      if (!x.rows(f, row, n, xRows.data(), why) || !y.rows(f, row, n, yRows.data(), why) ||
          std::memcmp(xRows.data(), yRows.data(), std::size_t(n) * x.rowBytes()) != 0)
        return false;
    }
  }
  return true;
}

bool samePixels(DcmItem& aHolder, DcmPixelData& a, DcmItem& bHolder, DcmPixelData& b) {
  E_TransferSyntax aSyntax = EXS_Unknown, bSyntax = EXS_Unknown;
  const DcmRepresentationParameter* parameter = nullptr;
  a.getCurrentRepresentationKey(aSyntax, parameter);
  b.getCurrentRepresentationKey(bSyntax, parameter);
  const bool aCoded = DcmXfer(aSyntax).isEncapsulated(), bCoded = DcmXfer(bSyntax).isEncapsulated();
  const bool onePlanarOrder = planarOf(aHolder) == planarOf(bHolder);
  if (!aCoded && !bCoded && onePlanarOrder) return sameBytes(a, b);
  // The same stream is the same pixels; another stream may still decode to them.
  if (aCoded && bCoded && sameStreams(aSyntax, bSyntax) && onePlanarOrder && sameFragments(a, aSyntax, b, bSyntax))
    return true;
  ImageInfo aInfo, bInfo;
  if (readInfo(&aHolder, aInfo) && readInfo(&bHolder, bInfo))
    return sameFrames(aHolder, a, aCoded, aInfo, bHolder, b, bCoded, bInfo);
  // Pixels the frame reader does not take (other sample sizes and counts) are decoded whole,
  // where that is within bounds.
  if (!onePlanarOrder) return false;
  std::unique_ptr<DcmDataset> aDecoded, bDecoded;
  DcmElement* x = &a;
  DcmElement* y = &b;
  if (aCoded && (!(aDecoded = decoded(aHolder, a)) || aDecoded->findAndGetElement(DCM_PixelData, x).bad()))
    return false;
  if (bCoded && (!(bDecoded = decoded(bHolder, b)) || bDecoded->findAndGetElement(DCM_PixelData, y).bad()))
    return false;
  return sameBytes(*x, *y);
}

bool sameItems(DcmItem& a, DcmItem& b);

bool sameElements(DcmItem& aHolder, DcmElement& a, DcmItem& bHolder, DcmElement& b) {
  if (a.getTag() != b.getTag()) return false;
  const DcmEVR aKind = a.ident(), bKind = b.ident();
  if (aKind == EVR_PixelData || bKind == EVR_PixelData)
    return aKind == bKind && samePixels(aHolder, static_cast<DcmPixelData&>(a), bHolder, static_cast<DcmPixelData&>(b));
  if (aKind == EVR_SQ || bKind == EVR_SQ) {
    if (aKind != bKind) return false;
    auto& x = static_cast<DcmSequenceOfItems&>(a);
    auto& y = static_cast<DcmSequenceOfItems&>(b);
    if (x.card() != y.card()) return false;
    for (unsigned long i = 0; i < x.card(); ++i)
      if (!x.getItem(i) || !y.getItem(i) || !sameItems(*x.getItem(i), *y.getItem(i))) return false;
    return true;
  }
  if (a.isaString() || b.isaString()) {
    std::string x, y;
    return textOf(a, x) && textOf(b, y) && x == y;
  }
  return sameBytes(a, b);
}

bool sameItems(DcmItem& a, DcmItem& b) {
  const std::vector<DcmElement*> x = significant(a), y = significant(b);
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (!sameElements(a, *x[i], b, *y[i])) return false;
  return true;
}

}  // namespace

bool sameValuesAsFile(const DicomDataSet& image, const std::string& path) {
  try {
    DicomDataSet stored;
    if (!stored.readFileAttributes(path)) return false;
    DcmDataset* received = image.impl().dataset();
    return received && sameItems(*received, *stored.impl().dataset());
  } catch (...) {
    return false;
  }
}

}  // namespace tavren::dicom

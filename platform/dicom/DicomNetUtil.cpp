/*
 * Gives the DICOM layer its lists of transfer syntaxes and storage classes, converts pixel data
 * between syntaxes, encodes toolkit objects into bytes and answers C-STORE requests.
 * recodesPixels, pixelBytesInMemory and tooLargeToConvert let a caller judge a conversion
 * beforehand; convertDataSet itself does not consult them. fileBytes runs through writeFileBytes,
 * and that through writeObjectBytes, which holds the one write loop, so a change there reaches all
 * three. The lists are built on first use and then shared by reference; no other state is kept
 * between calls.
 */
#include "DicomNetUtil.h"

#include <dcmtk/dcmdata/dcostrmb.h>
#include <dcmtk/dcmdata/dcwcache.h>

#include "DicomDataSet.h"
#include "Jpeg2000Codec.h"
#include "platform/dicomcore/DataSetScan.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <cstring>
#include <dcmtk/dcmjpeg/djrplol.h>
#include <dcmtk/dcmjpeg/djrploss.h>
#include <dcmtk/dcmjpls/djrparam.h>

#include <algorithm>

namespace tavren::dicom {

// Built once, on the first call, which the language guards when several threads arrive together;
// the reference stays valid until the program ends. A new entry's place matters as much as its
// presence, because the order is the preference.
const std::vector<std::string>& storageTransferSyntaxes() {
  static const std::vector<std::string> list = {
      UID_LittleEndianExplicitTransferSyntax,
      UID_LittleEndianImplicitTransferSyntax,
      UID_BigEndianExplicitTransferSyntax,
      UID_DeflatedExplicitVRLittleEndianTransferSyntax,
      UID_JPEGProcess1TransferSyntax,
      UID_JPEGProcess2_4TransferSyntax,
      UID_JPEGProcess14TransferSyntax,
      UID_JPEGProcess14SV1TransferSyntax,
      UID_JPEGLSLosslessTransferSyntax,
      UID_JPEGLSLossyTransferSyntax,
      UID_RLELosslessTransferSyntax,
      UID_JPEG2000LosslessOnlyTransferSyntax,
      UID_JPEG2000TransferSyntax,
  };
  return list;
}

// Holds Big Endian Explicit as well, unlike the two-entry list from which the outgoing connection
// builds its contexts.
const std::vector<std::string>& uncompressedTransferSyntaxes() {
  static const std::vector<std::string> list = {
      UID_LittleEndianExplicitTransferSyntax,
      UID_LittleEndianImplicitTransferSyntax,
      UID_BigEndianExplicitTransferSyntax,
  };
  return list;
}

// The outgoing connection turns each entry into one presentation context, or into two when a
// syntax outside its uncompressed pair is preferred. An association has room for 128, and these 30
// classes can already take 60 of them.
const std::vector<std::string>& commonStorageSopClasses() {
  static const std::vector<std::string> list = {
    UID_CTImageStorage,
    UID_EnhancedCTImageStorage,
    UID_MRImageStorage,
    UID_EnhancedMRImageStorage,
    UID_ComputedRadiographyImageStorage,
    UID_DigitalXRayImageStorageForPresentation,
    UID_DigitalXRayImageStorageForProcessing,
    UID_DigitalMammographyXRayImageStorageForPresentation,
    UID_DigitalMammographyXRayImageStorageForProcessing,
    UID_UltrasoundImageStorage,
    UID_UltrasoundMultiframeImageStorage,
    UID_SecondaryCaptureImageStorage,
    UID_MultiframeGrayscaleByteSecondaryCaptureImageStorage,
    UID_MultiframeGrayscaleWordSecondaryCaptureImageStorage,
    UID_MultiframeTrueColorSecondaryCaptureImageStorage,
    UID_NuclearMedicineImageStorage,
    UID_PositronEmissionTomographyImageStorage,
    UID_XRayAngiographicImageStorage,
    UID_XRayRadiofluoroscopicImageStorage,
    UID_RTImageStorage,
    UID_RTDoseStorage,
    UID_RTStructureSetStorage,
    UID_RTPlanStorage,
    UID_BasicTextSRStorage,
    UID_EnhancedSRStorage,
    UID_ComprehensiveSRStorage,
    UID_KeyObjectSelectionDocumentStorage,
    UID_GrayscaleSoftcopyPresentationStateStorage,
    UID_EncapsulatedPDFStorage,
    UID_VLPhotographicImageStorage,
  };
  return list;
}

// Joins the common classes, the named ones below and the toolkit's two tables, in that order, and
// keeps each class at its first place. A caller that runs out of contexts part-way down the list
// therefore loses the entries that matter least.
const std::vector<std::string>& retrievableStorageSopClasses() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> ordered = commonStorageSopClasses();
    const auto add = [&](const char* uid) {
      // The null test comes first because comparing a string with a null pointer is undefined. The
      // search walks the whole list for each candidate, a cost paid once since the result is
      // static.
      if (uid && std::find(ordered.begin(), ordered.end(), uid) == ordered.end()) ordered.emplace_back(uid);
    };
    for (const char* uid : {UID_XRayRadiationDoseSRStorage,
                            UID_RadiopharmaceuticalRadiationDoseSRStorage,
                            UID_EnhancedXRayRadiationDoseSRStorage,
                            UID_PatientRadiationDoseSRStorage,
                            UID_AcquisitionContextSRStorage,
                            UID_EnhancedXAImageStorage,
                            UID_EnhancedXRFImageStorage,
                            UID_XRay3DAngiographicImageStorage,
                            UID_BreastTomosynthesisImageStorage,
                            UID_BreastProjectionXRayImageStorageForPresentation,
                            UID_EnhancedPETImageStorage,
                            UID_LegacyConvertedEnhancedCTImageStorage,
                            UID_LegacyConvertedEnhancedMRImageStorage,
                            UID_LegacyConvertedEnhancedPETImageStorage,
                            UID_EnhancedUSVolumeStorage,
                            UID_SegmentationStorage,
                            UID_SpatialRegistrationStorage,
                            UID_MammographyCADSRStorage,
                            UID_ChestCADSRStorage,
                            UID_Comprehensive3DSRStorage,
                            UID_ColorSoftcopyPresentationStateStorage,
                            UID_XAXRFGrayscaleSoftcopyPresentationStateStorage,
                            UID_MultiframeSingleBitSecondaryCaptureImageStorage,
                            UID_EncapsulatedCDAStorage})
      add(uid);
    for (int i = 0; i < numberOfDcmLongSCUStorageSOPClassUIDs; ++i) add(dcmLongSCUStorageSOPClassUIDs[i]);
    for (int i = 0; i < numberOfDcmAllStorageSOPClassUIDs; ++i) add(dcmAllStorageSOPClassUIDs[i]);
    return ordered;
  }();
  return list;
}

namespace {

// Null means that the toolkit's own defaults apply, as for RLE and the uncompressed syntaxes.
// Quality counts only for the lossy JPEG syntaxes and EXS_JPEG2000: 75 is used as given and 0
// becomes 90, while 250 is cut to 100 for JPEG alone.
std::unique_ptr<DcmRepresentationParameter> parameterFor(E_TransferSyntax xfer, int quality) {
  switch (xfer) {
    case EXS_JPEGProcess1:
    case EXS_JPEGProcess2_4:
      return std::make_unique<DJ_RPLossy>(quality > 0 ? std::min(quality, 100) : 90);
    case EXS_JPEGProcess14:
    case EXS_JPEGProcess14SV1:
      // Predictor 1 is the one that Process 14 SV1 prescribes, and a point transform of 0 drops no
      // low bits, without which the result would not be lossless.
      return std::make_unique<DJ_RPLossless>(1, 0);
    case EXS_JPEGLSLossless:
      return std::make_unique<DJLSRepresentationParameter>(0, OFTrue);
    case EXS_JPEGLSLossy:
      // Near-lossless coding: a decoded sample may differ from the original by up to 2.
      return std::make_unique<DJLSRepresentationParameter>(2, OFFalse);
    case EXS_JPEG2000LosslessOnly:
      return std::make_unique<Jpeg2000RepresentationParameter>(0);
    case EXS_JPEG2000:
      return std::make_unique<Jpeg2000RepresentationParameter>(quality > 0 ? quality : 90);
    default:
      return nullptr;
  }
}

}  // namespace

// Works in place on the data set. Without pixel data at its top level there is nothing to recode
// and the answer is true. JPEG to JPEG 2000 takes two steps, first to Explicit Little Endian and
// then to the target; if the second fails, the data set may be left switched to the uncompressed
// form. A null data set or an unknown target gives false and leaves `why` untouched.
bool convertDataSet(DcmDataset* ds, E_TransferSyntax target, int quality, std::string* why) {
  if (ds == nullptr || target == EXS_Unknown) return false;
  if (!ds->tagExists(DCM_PixelData)) return true;
  const E_TransferSyntax current = ds->getCurrentXfer();
  // Two things must hold: the pixel representation was switched, and the data set as a whole can
  // be written in the target. `why` tells which of them failed.
  const auto done = [&](OFCondition cond) {
    if (cond.good() && ds->canWriteXfer(target)) return true;
    if (why) *why = cond.bad() ? cond.text() : std::string("the pixels cannot be written in ") + DcmXfer(target).getXferName();
    return false;
  };
  // Pixels already in the target syntax keep their stream as it came: with coding parameters
  // the toolkit would decode and code them again unless they match the stream's own.
  if (DcmXfer(target).isEncapsulated() && (current == target || ds->hasRepresentation(target, nullptr)))
    return done(ds->chooseRepresentation(target, nullptr));
  auto param = parameterFor(target, quality);
  OFCondition cond = EC_Normal;
  // Between two compressed syntaxes the pixels pass through their
  // uncompressed form; the toolkit does not transcode directly.
  if (DcmXfer(target).isEncapsulated() && DcmXfer(current).isEncapsulated() && current != target)
    cond = ds->chooseRepresentation(EXS_LittleEndianExplicit, nullptr);
  if (cond.good()) cond = ds->chooseRepresentation(target, param.get());
  return done(cond);
}

bool writeFileBytes(DcmFileFormat& file, E_TransferSyntax xfer, const std::function<bool(const char*, std::size_t)>& sink,
                    std::string* error) {
  // The same writing as saveFile's, a chunk at a time.
  return writeObjectBytes(
      file,
      [&](DcmOutputStream& out, DcmWriteCache* cache) {
        // Group lengths are worked out afresh, since another syntax or length encoding changes the
        // sizes they state.
        return file.write(out, xfer, EET_ExplicitLength, cache, EGL_recalcGL, EPD_noChange, 0, 0, 0, EWM_createNewMeta);
      },
      sink, error);
}

// The toolkit writes until `chunk` is full and returns EC_StreamNotifyClient; the piece is handed
// on and the same write is called again, resuming where it stopped. `write` must therefore pass
// the same arguments each time and leave transferInit and transferEnd to this function. An object
// of 150,000 bytes reaches the sink in at least three pieces, none above 65,536 bytes.
bool writeObjectBytes(DcmObject& object, const std::function<OFCondition(DcmOutputStream&, DcmWriteCache*)>& write,
                      const std::function<bool(const char*, std::size_t)>& sink, std::string* error) {
  char chunk[65536];
  DcmOutputBufferStream out(chunk, sizeof chunk);
  // One cache spans all the calls, because it carries the part of a file-backed value that was
  // read but not yet written when the buffer filled up.
  DcmWriteCache cache;
  bool sunk = true;
  // The pointer leads into `chunk`, which the next write overwrites, so a sink has to copy what it
  // wants to keep. Once the sink has failed it is not called again.
  const auto take = [&] {
    void* data = nullptr;
    offile_off_t length = 0;
    out.flushBuffer(data, length);
    if (length > 0 && sunk) sunk = sink(static_cast<const char*>(data), static_cast<std::size_t>(length));
  };
  object.transferInit();
  OFCondition cond;
  do {
    cond = write(out, &cache);
    take();
  } while (cond == EC_StreamNotifyClient && sunk);
  // Reached after a failed sink or a bad condition too, so the object does not stay in the middle
  // of a transfer.
  object.transferEnd();
  if (cond.good() && sunk) {
    // Bytes that the stream still holds back, as a compressing one does for the deflated syntax,
    // come out only here and need one more take.
    out.flush();
    take();
  }
  if (!sunk) return false;
  if (cond.bad()) {
    if (error) *error = std::string("cannot encode the file: ") + cond.text();
    return false;
  }
  return true;
}

bool fileBytes(DcmFileFormat& file, E_TransferSyntax xfer, std::string& bytes, std::string* error) {
  bytes.clear();
  const bool ok = writeFileBytes(
      file, xfer,
      [&](const char* data, std::size_t length) {
        bytes.append(data, length);
        return true;
      },
      error);
  // Pieces appended before a failure are discarded, so a caller does not find half a file.
  if (!ok) bytes.clear();
  return ok;
}

// Compressed pixels may report an undefined length, so their fragments are added up instead. For
// 512 x 512 pixels of one 16-bit sample and 100 frames the decoded size is 52,428,800 bytes, which
// outweighs 9,000,000 bytes stored. With rows or columns missing the decoded size is 0 and the
// stored length stands; without pixel data the result is 0.
uint64_t pixelBytesInMemory(DcmDataset* ds) {
  DcmElement* element = nullptr;
  if (ds == nullptr || ds->findAndGetElement(DCM_PixelData, element).bad() || element == nullptr) return 0;
  uint64_t stored = element->getLength();
  if (stored == DCM_UndefinedLength) {
    stored = 0;
    DcmPixelSequence* fragments = nullptr;
    auto* pixels = static_cast<DcmPixelData*>(element);
    if (pixels->getEncapsulatedRepresentation(ds->getCurrentXfer(), nullptr, fragments).good() && fragments)
      for (unsigned long i = 0; i < fragments->card(); ++i) {
        DcmPixelItem* item = nullptr;
        if (fragments->getItem(item, i).good() && item) stored += item->getLength();
      }
  }
  Uint16 rows = 0, columns = 0, samples = 1, bits = 8;
  ds->findAndGetUint16(DCM_Rows, rows);
  ds->findAndGetUint16(DCM_Columns, columns);
  ds->findAndGetUint16(DCM_SamplesPerPixel, samples);
  ds->findAndGetUint16(DCM_BitsAllocated, bits);
  Sint32 frames = 1;
  // A missing or unreadable count, or one below 1, is taken as a single frame; a negative one
  // would turn into a huge number in the unsigned product below.
  if (ds->findAndGetSint32(DCM_NumberOfFrames, frames).bad() || frames < 1) frames = 1;
  // The first factor is widened to 64 bits so that the product is not worked out in int. Bits are
  // rounded up to whole bytes, so 12 allocated bits count as 2 bytes.
  const uint64_t decoded = uint64_t(rows) * columns * std::max<Uint16>(samples, 1) * ((bits + 7u) / 8u) * uint64_t(frames);
  return std::max(stored, decoded);
}

// Explicit to Implicit Little Endian gives false; Big to Little Endian gives true because the
// samples are swapped, and so does JPEG to RLE. An unknown source gives false.
bool recodesPixels(E_TransferSyntax from, E_TransferSyntax to) {
  if (from == to || from == EXS_Unknown) return false;
  const DcmXfer a(from), b(to);
  return a.isEncapsulated() || b.isEncapsulated() || a.getByteOrder() != b.getByteOrder();
}

// The limit is inclusive: pixels of exactly kMaxConvertedPixelBytes still pass.
std::string tooLargeToConvert(uint64_t pixelBytes) {
  if (pixelBytes <= kMaxConvertedPixelBytes) return {};
  return "too large to convert in memory: " + ByteCountText(pixelBytes) + " of pixel data (the most is " +
         ByteCountText(kMaxConvertedPixelBytes) + ")";
}

std::unique_ptr<DcmDataset> makeStatusDetail(const std::string& errorComment) {
  if (errorComment.empty()) return nullptr;
  // Error Comment is one LO value of the command set, whose repertoire is the default one: a
  // backslash would part it into two values, and other characters are not in it; at most 64.
  std::string comment;
  // The limit counts characters put out, not bytes read. A two-byte UTF-8 letter followed by a
  // backslash and an x becomes a question mark, a slash and an x; a control character becomes a
  // space.
  for (size_t i = 0; i < errorComment.size() && comment.size() < 64; ++i) {
    const auto c = static_cast<unsigned char>(errorComment[i]);
    if (c >= 0x80) {
      while (i + 1 < errorComment.size() && (static_cast<unsigned char>(errorComment[i + 1]) & 0xC0) == 0x80) ++i;
      comment += '?';
    } else {
      comment += c == '\\' ? '/' : c < 0x20 || c == 0x7f ? ' ' : char(c);
    }
  }
  auto detail = std::make_unique<DcmDataset>();
  detail->putAndInsertString(DCM_ErrorComment, comment.c_str());
  return detail;
}

// The message ID and both UIDs are copied from the request, since the peer matches the answer to
// its request by them.
OFCondition sendStoreAnswer(T_ASC_Association* assoc, T_ASC_PresentationContextID presId, const T_DIMSE_C_StoreRQ& req,
                            unsigned short status, const std::string& errorComment) {
  T_DIMSE_C_StoreRSP rsp;
  std::memset(&rsp, 0, sizeof rsp);
  rsp.MessageIDBeingRespondedTo = req.MessageID;
  OFStandard::strlcpy(rsp.AffectedSOPClassUID, req.AffectedSOPClassUID, sizeof rsp.AffectedSOPClassUID);
  OFStandard::strlcpy(rsp.AffectedSOPInstanceUID, req.AffectedSOPInstanceUID, sizeof rsp.AffectedSOPInstanceUID);
  // These flags mark the two optional UIDs as present; the toolkit leaves out of the response
  // those whose flag is not set.
  rsp.opts = O_STORE_AFFECTEDSOPCLASSUID | O_STORE_AFFECTEDSOPINSTANCEUID;
  rsp.DataSetType = DIMSE_DATASET_NULL;
  rsp.DimseStatus = status;
  const std::unique_ptr<DcmDataset> detail = makeStatusDetail(errorComment);
  T_DIMSE_C_StoreRQ request = req;
  return DIMSE_sendStoreResponse(assoc, presId, &request, &rsp, detail.get());
}

// The text pointer is tested because building a string from a null one is undefined.
std::string conditionText(const OFCondition& cond) { return cond.text() ? cond.text() : "unknown error"; }

}  // namespace tavren::dicom

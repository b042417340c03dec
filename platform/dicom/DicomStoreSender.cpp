#include "DicomStoreSender.h"

#include "DicomDataSet.h"
#include "DicomFramePixels.h"
#include "DicomMessageReceive.h"
#include "DicomNetUtil.h"
#include "platform/dicomcore/DataSetScan.h"
#include "platform/files/RegularFile.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmnet/dcmtrans.h>
#include <dcmtk/dcmnet/dimse.h>

#include <unistd.h>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace tavren::dicom {

namespace {

std::atomic<uint64_t> frameAtATimeSendBytes{kFrameAtATimeSendBytes};
std::atomic<int> codedInMemory{0};
// The turn of a large object's coding in memory (see kFrameAtATimeSendBytes).
std::mutex largeCodingTurn;

// Why the toolkit, which opens a file by its name, may not be given it: it cannot be opened, or
// it is no regular file (the open of a pipe waits for a writer for good). Empty when it may.
std::string unopenable(const std::string& path) {
  std::string why;
  const int fd = files::openRegularFile(path, &why);
  if (fd < 0) return why;
  ::close(fd);
  return {};
}

}  // namespace

DicomFileInfo inspectDicomFile(const std::string& path) {
  DicomFileInfo info;
  info.path = path;
  if (path.empty()) return info;
  if (info.problem = unopenable(path); !info.problem.empty()) return info;
  // The toolkit's read follows the nesting on the stack, inflates a deflated data set whole and
  // keeps an object for every element and item.
  const DataSetScan scan = ScanFile(path, maxInflatedSize());
  if (scan.pastBounds()) {
    info.problem = scan.problem;
    return info;
  }
  OFString sop, instance, syntax;
  // The meta header names class, instance and syntax; only files without
  // one are read whole.
  DcmMetaInfo meta;
  if (meta.loadFile(path.c_str()).good()) {
    meta.findAndGetOFString(DCM_MediaStorageSOPClassUID, sop);
    meta.findAndGetOFString(DCM_MediaStorageSOPInstanceUID, instance);
    meta.findAndGetOFString(DCM_TransferSyntaxUID, syntax);
  }
  if (sop.empty() || instance.empty() || syntax.empty()) {
    DcmFileFormat file;
    if (file.loadFile(path.c_str()).bad()) return info;
    DcmDataset* ds = file.getDataset();
    ds->findAndGetOFString(DCM_SOPClassUID, sop);
    ds->findAndGetOFString(DCM_SOPInstanceUID, instance);
    E_TransferSyntax x = ds->getOriginalXfer();
    syntax = DcmXfer(x == EXS_Unknown ? EXS_LittleEndianExplicit : x).getXferID();
  }
  info.sopClass = sop.c_str();
  info.sopInstance = instance.c_str();
  info.transferSyntax = syntax.c_str();
  info.readable = !info.sopClass.empty() && !info.sopInstance.empty();
  return info;
}

DicomFileInfo inspectStoredImage(const std::string& path, const std::string& listedInstance) {
  DicomFileInfo info = inspectDicomFile(path);
  if (!info.readable) return info;
  if (std::string problem = storedImageProblem(path, listedInstance); !problem.empty()) {
    info.readable = false;
    info.notWhole = true;
    info.problem = std::move(problem);
  }
  return info;
}

OFCondition addStorageContexts(T_ASC_Parameters* params, const std::vector<DicomFileInfo>& files,
                               const std::string& preferredSyntax) {
  // One context per (SOP class, syntax list); at most 128 contexts fit.
  std::set<std::pair<std::string, std::string>> single;
  std::set<std::string> classes;
  for (const auto& f : files) {
    if (!f.readable) continue;
    classes.insert(f.sopClass);
    single.insert({f.sopClass, f.transferSyntax});
    if (!preferredSyntax.empty()) single.insert({f.sopClass, preferredSyntax});
  }
  static const char* uncompressed[] = {UID_LittleEndianExplicitTransferSyntax,
                                       UID_LittleEndianImplicitTransferSyntax};
  int id = 1;
  for (const auto& sop : classes) {
    if (id > 255) break;
    OFCondition c = ASC_addPresentationContext(params, static_cast<T_ASC_PresentationContextID>(id), sop.c_str(),
                                               uncompressed, 2);
    if (c.bad()) return c;
    id += 2;
  }
  for (const auto& [sop, ts] : single) {
    if (id > 255) break;
    if (ts == UID_LittleEndianExplicitTransferSyntax || ts == UID_LittleEndianImplicitTransferSyntax) continue;
    const char* list[] = {ts.c_str()};
    OFCondition c =
        ASC_addPresentationContext(params, static_cast<T_ASC_PresentationContextID>(id), sop.c_str(), list, 1);
    if (c.bad()) return c;
    id += 2;
  }
  return EC_Normal;
}

namespace {

// The accepted context for exactly this class and syntax (the toolkit's own
// lookup also returns uncompressed contexts for lossless syntaxes).
T_ASC_PresentationContextID findExactContext(T_ASC_Association* assoc, const std::string& sop, const std::string& ts) {
  for (int id = 1; id <= 255; id += 2) {
    T_ASC_PresentationContext pc;
    if (ASC_findAcceptedPresentationContext(assoc->params, static_cast<T_ASC_PresentationContextID>(id), &pc)
            .good() &&
        pc.resultReason == ASC_P_ACCEPTANCE && sop == pc.abstractSyntax && ts == pc.acceptedTransferSyntax)
      return pc.presentationContextID;
  }
  return 0;
}

// The syntaxes of the accepted contexts of a class, in the order of their contexts.
std::vector<std::string> acceptedSyntaxes(T_ASC_Association* assoc, const std::string& sop) {
  std::vector<std::string> syntaxes;
  for (int id = 1; id <= 255; id += 2) {
    T_ASC_PresentationContext pc;
    if (ASC_findAcceptedPresentationContext(assoc->params, static_cast<T_ASC_PresentationContextID>(id), &pc)
            .good() &&
        pc.resultReason == ASC_P_ACCEPTANCE && sop == pc.abstractSyntax)
      syntaxes.emplace_back(pc.acceptedTransferSyntax);
  }
  return syntaxes;
}

}  // namespace

void setFrameAtATimeSendBytes(uint64_t bytes) { frameAtATimeSendBytes = bytes; }

int pixelsCodedInMemoryForSending() { return codedInMemory; }

DicomSendResult sendDicomFile(T_ASC_Association* assoc, const DicomFileInfo& info, const std::string& preferredSyntax,
                              int quality, int timeoutSeconds, const DicomMoveOriginator* originator,
                              DicomCancelWatch* cancel) {
  DicomSendResult result;
  if (info.notWhole) {
    result.error = "cannot send " + info.path + " as the image listed: " + info.problem;
    result.reason = "the stored file is not the whole image";
    result.unreadable = true;
    return result;
  }
  // Looked at again as it is sent, which may be a while after it was inspected.
  const std::string problem = info.readable ? unopenable(info.path) : info.problem;
  if (!info.readable || !problem.empty()) {
    result.error = info.path.empty() ? std::string("cannot read an image: its file is not known")
                                     : "cannot read " + info.path + (problem.empty() ? std::string() : ": " + problem);
    result.reason = "the file cannot be read";
    result.unreadable = true;
    return result;
  }
  DcmFileFormat file;
  OFCondition cond = file.loadFile(info.path.c_str());
  if (cond.bad()) {
    result.error = "cannot read " + info.path + ": " + conditionText(cond);
    result.reason = "the file cannot be read";
    result.unreadable = true;
    return result;
  }
  return sendDicomDataSet(assoc, file.getDataset(), info, preferredSyntax, quality, timeoutSeconds, originator, cancel);
}

DicomSendResult sendDicomDataSet(T_ASC_Association* assoc, DcmDataset* ds, const DicomFileInfo& info,
                                 const std::string& preferredSyntax, int quality, int timeoutSeconds,
                                 const DicomMoveOriginator* originator, DicomCancelWatch* cancel) {
  DicomSendResult result;
  E_TransferSyntax stored = ds->getOriginalXfer();
  if (stored == EXS_Unknown) stored = EXS_LittleEndianExplicit;
  OFCondition cond;

  T_ASC_PresentationContextID presId = 0;
  // Pixels too large to be coded again in memory go in the syntax they are in (or one that only
  // writes them otherwise), read from their file a piece at a time; to a peer that takes them
  // only uncompressed, decoded from their file a frame at a time as they go. So do large ones
  // where they can, or else take their turn at a coding in memory (kFrameAtATimeSendBytes).
  const uint64_t pixelBytes = ds->tagExists(DCM_PixelData) ? pixelBytesInMemory(ds) : 0;
  const bool tooLarge = !tooLargeToConvert(pixelBytes).empty();
  const bool large = pixelBytes > frameAtATimeSendBytes;
  std::unique_lock<std::mutex> turn(largeCodingTurn, std::defer_lock);
  // A large object's coding is let go of before its turn passes to the next sender's.
  struct DropCoding {
    DcmDataset* ds;
    const std::unique_lock<std::mutex>& turn;
    ~DropCoding() {
      if (turn.owns_lock()) ds->removeAllButOriginalRepresentations();
    }
  } dropCoding{ds, turn};
  auto tryContext = [&](const std::string& ts, int q) {
    if (presId != 0 || ts.empty()) return;
    T_ASC_PresentationContextID id = findExactContext(assoc, info.sopClass, ts);
    if (id == 0) return;
    bool inMemory = false;
    const E_TransferSyntax target = DcmXfer(ts.c_str()).getXfer();
    if (recodesPixels(ds->getCurrentXfer(), target) && pixelBytes > 0 && !streamsServeAs(ds, target)) {
      const bool uncompressed =
          ts == UID_LittleEndianExplicitTransferSyntax || ts == UID_LittleEndianImplicitTransferSyntax;
      std::string why;
      const bool byFrames = (large || tooLarge) && uncompressed && decodePixelsAsRead(*ds, info.path, why);
      if (!byFrames && tooLarge) return;
      inMemory = !byFrames;
      if (inMemory && large && !turn.owns_lock()) turn.lock();
    }
    if (inMemory) ++codedInMemory;
    if (convertDataSet(ds, DcmXfer(ts.c_str()).getXfer(), q)) {
      presId = id;
      result.sentSyntax = ts;
    }
  };
  tryContext(preferredSyntax, quality);
  tryContext(DcmXfer(stored).getXferID(), 0);
  tryContext(UID_LittleEndianExplicitTransferSyntax, 0);
  tryContext(UID_LittleEndianImplicitTransferSyntax, 0);
  // A get's requester chose the syntax of each context it offered: the image goes in it where
  // its streams serve as they stand or where the archive's own lossless JPEG codes it (the one
  // coder whose output is checked against its input here); no other coder is trusted to keep
  // every pixel of a lossless syntax.
  for (const std::string& ts : acceptedSyntaxes(assoc, info.sopClass)) {
    const E_TransferSyntax target = DcmXfer(ts.c_str()).getXfer();
    if (target == EXS_JPEGProcess14SV1 || target == EXS_JPEGProcess14 || streamsServeAs(ds, target))
      tryContext(ts, quality);
  }
  if (presId == 0) {
    result.error = "no accepted presentation context for " + info.sopClass + " in " + info.transferSyntax;
    result.reason = "no accepted presentation context for the image's class";
    return result;
  }

  T_DIMSE_C_StoreRQ req;
  std::memset(&req, 0, sizeof req);
  req.MessageID = assoc->nextMsgID++;
  OFStandard::strlcpy(req.AffectedSOPClassUID, info.sopClass.c_str(), sizeof req.AffectedSOPClassUID);
  OFStandard::strlcpy(req.AffectedSOPInstanceUID, info.sopInstance.c_str(), sizeof req.AffectedSOPInstanceUID);
  req.DataSetType = DIMSE_DATASET_PRESENT;
  req.Priority = DIMSE_PRIORITY_MEDIUM;
  if (originator) {
    OFStandard::strlcpy(req.MoveOriginatorApplicationEntityTitle, originator->aeTitle.c_str(),
                        sizeof req.MoveOriginatorApplicationEntityTitle);
    req.MoveOriginatorID = originator->messageId;
    req.opts = O_STORE_MOVEORIGINATORAETITLE | O_STORE_MOVEORIGINATORID;
  }
  T_DIMSE_Message request;
  std::memset(&request, 0, sizeof request);
  request.CommandField = DIMSE_C_STORE_RQ;
  request.msg.CStoreRQ = req;
  cond = DIMSE_sendMessageUsingMemoryData(assoc, presId, &request, nullptr, ds, nullptr, nullptr);
  // Sent: the coding goes, and the turn passes on while the peer's answer is awaited.
  if (turn.owns_lock()) {
    ds->removeAllButOriginalRepresentations();
    turn.unlock();
  }
  T_DIMSE_Message response;
  std::unique_ptr<DcmDataset> detail;
  // Each image waits for its answer: a peer's answer held back by its Nagle's algorithm would
  // set the pace of a whole batch.
  if (cond.good()) acknowledgeAtOnce(assoc);
  if (cond.good())
    cond = receiveCheckedResponse(assoc, timeoutSeconds, DIMSE_C_STORE_RSP, req.MessageID, response, detail, cancel);
  if (cond.bad()) {
    result.networkError = true;
    result.error = "C-STORE of " + info.sopInstance + " failed: " + conditionText(cond);
    result.reason = "C-STORE failed: " + conditionText(cond);
    return result;
  }
  result.sent = true;
  result.status = response.msg.CStoreRSP.DimseStatus;
  if (detail) {
    OFString comment;
    if (detail->findAndGetOFString(DCM_ErrorComment, comment).good()) result.error = comment.c_str();
  }
  result.reason = result.error;
  return result;
}

OFCondition prepareRequestParameters(T_ASC_Parameters*& params, const DicomNode& node, const std::string& callingAe,
                                     unsigned maxPdu) {
  OFCondition cond = ASC_createAssociationParameters(&params, maxPdu);
  if (cond.bad()) return cond;
  ASC_setAPTitles(params, callingAe.c_str(), node.aeTitle.c_str(), nullptr);
  char local[256];
  ::gethostname(local, sizeof local - 1);
  local[sizeof local - 1] = 0;
  const std::string peer = node.host + ":" + std::to_string(node.port);
  return ASC_setPresentationAddresses(params, local, peer.c_str());
}

T_ASC_Association* openDicomAssociation(T_ASC_Network* net, T_ASC_Parameters* params, int connectTimeoutSeconds,
                                        std::string& error) {
  T_ASC_Association* assoc = nullptr;
  // Without a bound the connect to an unreachable host waits on the system.
  dcmConnectionTimeout.set(connectTimeoutSeconds);
  OFCondition cond = ASC_requestAssociation(net, params, &assoc);
  if (cond.bad()) {
    if (cond == DUL_ASSOCIATIONREJECTED) {
      T_ASC_RejectParameters rej;
      ASC_getRejectParameters(params, &rej);
      OFString text;
      error = std::string("association rejected: ") + ASC_printRejectParameters(text, &rej).c_str();
    } else {
      error = "association request failed: " + conditionText(cond);
    }
    if (assoc) {
      ASC_dropAssociation(assoc);
      ASC_destroyAssociation(&assoc);
    } else {
      ASC_destroyAssociationParameters(&params);
    }
    return nullptr;
  }
  disableNagle(assoc);
  if (ASC_countAcceptedPresentationContexts(params) == 0) {
    error = "the peer accepted no presentation context";
    ASC_releaseAssociation(assoc);
    ASC_destroyAssociation(&assoc);
    return nullptr;
  }
  return assoc;
}

}  // namespace tavren::dicom

#include "DicomAssociationWorker.h"

#include "DicomDataSetImpl.h"
#include "DicomMessageReceive.h"
#include "DicomNetUtil.h"
#include "DicomReceivedFile.h"
#include "DicomStoreSender.h"
#include "platform/dicomcore/DataSetScan.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <type_traits>

namespace tavren::dicom {

namespace {

enum class ContextKind { Unsupported, Verification, Query, Storage };

const char* const kQuerySopClasses[] = {
    UID_FINDPatientRootQueryRetrieveInformationModel,
    UID_MOVEPatientRootQueryRetrieveInformationModel,
    UID_GETPatientRootQueryRetrieveInformationModel,
    UID_FINDStudyRootQueryRetrieveInformationModel,
    UID_MOVEStudyRootQueryRetrieveInformationModel,
    UID_GETStudyRootQueryRetrieveInformationModel,
    UID_RETIRED_FINDPatientStudyOnlyQueryRetrieveInformationModel,
    UID_RETIRED_MOVEPatientStudyOnlyQueryRetrieveInformationModel,
    UID_RETIRED_GETPatientStudyOnlyQueryRetrieveInformationModel,
    UID_FINDModalityWorklistInformationModel,
};

ContextKind kindOf(const char* abstractSyntax) {
  if (std::strcmp(abstractSyntax, UID_VerificationSOPClass) == 0) return ContextKind::Verification;
  for (const char* uid : kQuerySopClasses)
    if (std::strcmp(abstractSyntax, uid) == 0) return ContextKind::Query;
  if (dcmIsaStorageSOPClassUID(abstractSyntax, ESSC_All)) return ContextKind::Storage;
  return ContextKind::Unsupported;
}

DicomService serviceOf(const char* abstractSyntax) {
  const std::string s = abstractSyntax;
  if (s == UID_VerificationSOPClass) return DicomService::Echo;
  if (s == UID_FINDModalityWorklistInformationModel) return DicomService::Worklist;
  if (s == UID_MOVEPatientRootQueryRetrieveInformationModel || s == UID_MOVEStudyRootQueryRetrieveInformationModel ||
      s == UID_RETIRED_MOVEPatientStudyOnlyQueryRetrieveInformationModel)
    return DicomService::Move;
  if (s == UID_GETPatientRootQueryRetrieveInformationModel || s == UID_GETStudyRootQueryRetrieveInformationModel ||
      s == UID_RETIRED_GETPatientStudyOnlyQueryRetrieveInformationModel)
    return DicomService::Get;
  for (const char* uid : kQuerySopClasses)
    if (s == uid) return DicomService::Find;
  return DicomService::Store;
}

T_ASC_P_ResultReason refusalReason(DicomPresentationContext::Refusal r) {
  switch (r) {
    case DicomPresentationContext::Refusal::AbstractSyntaxNotSupported: return ASC_P_ABSTRACTSYNTAXNOTSUPPORTED;
    case DicomPresentationContext::Refusal::TransferSyntaxesNotSupported: return ASC_P_TRANSFERSYNTAXESNOTSUPPORTED;
    default: return ASC_P_NOREASON;
  }
}

std::string chooseSyntax(ContextKind kind, const std::vector<std::string>& offered) {
  const auto& acceptable =
      kind == ContextKind::Storage ? storageTransferSyntaxes() : uncompressedTransferSyntaxes();
  if (kind == ContextKind::Unsupported) return {};
  // The peer's own order: an image offered compressed first stays as sent.
  for (const auto& ts : offered)
    if (std::find(acceptable.begin(), acceptable.end(), ts) != acceptable.end()) return ts;
  return {};
}

std::string trimmed(const char* s) {
  std::string t = s ? s : "";
  while (!t.empty() && t.back() == ' ') t.pop_back();
  while (!t.empty() && t.front() == ' ') t.erase(t.begin());
  return t;
}

std::string stringOf(DcmDataset* ds, const DcmTagKey& key) {
  OFString v;
  if (ds && ds->findAndGetOFString(key, v).good()) return trimmed(v.c_str());
  return {};
}

// Whether the toolkit keeps an element's value as bytes where a key is looked for: a VR code it
// does not know, a known attribute sent as UN, or a text attribute sent as another binary VR (OB,
// OW, ...).
bool keptAsBytes(DcmElement& e) {
  const DcmEVR vr = e.getTag().getEVR();
  if (vr == EVR_UNKNOWN || vr == EVR_UNKNOWN2B) return true;
  if (e.getTag().isPrivate()) return false;
  const DcmEVR known = DcmTag(e.getTag().getXTag()).getEVR();
  if (vr == EVR_UN && known != EVR_UNKNOWN && known != EVR_UN) return true;
  const bool bytes = vr == EVR_OB || vr == EVR_OW || vr == EVR_OF || vr == EVR_OD || vr == EVR_OL;
  return bytes && DcmVR(known).isaString();
}

// An empty key is an empty return key whatever VR it came in: it takes the VR its attribute has,
// so that the owner answers it as it would the same key sent plainly.
void retypeEmptyKeys(DcmItem* item) {
  for (unsigned long i = 0; i < item->card(); ++i) {
    DcmElement* e = item->getElement(i);
    if (e == nullptr) continue;
    if (e->getLength() == 0 && keptAsBytes(*e)) {
      const DcmTag plain(e->getTag().getXTag());
      if (plain.getEVR() != EVR_UNKNOWN && plain.getEVR() != EVR_UN) item->insertEmptyElement(plain, OFTrue);
      continue;
    }
    if (e->ident() != EVR_SQ) continue;
    auto* sequence = static_cast<DcmSequenceOfItems*>(e);
    for (unsigned long k = 0; k < sequence->card(); ++k)
      if (DcmItem* nested = sequence->getItem(k)) retypeEmptyKeys(nested);
  }
}

// The first element, at any level, kept as bytes and holding a value: no key can be read from
// it, and a query or retrieve that leaves one of its keys out of the match would answer with
// what the caller never asked for (another patient's entries).
DcmElement* unknownVRElement(DcmItem* item) {
  for (unsigned long i = 0; i < item->card(); ++i) {
    DcmElement* e = item->getElement(i);
    if (e == nullptr) continue;
    if (e->getLength() > 0 && keptAsBytes(*e)) return e;
    if (e->ident() != EVR_SQ) continue;
    auto* sequence = static_cast<DcmSequenceOfItems*>(e);
    for (unsigned long k = 0; k < sequence->card(); ++k)
      if (DcmItem* nested = sequence->getItem(k))
        if (DcmElement* found = unknownVRElement(nested)) return found;
  }
  return nullptr;
}

// An identifier holding such an element is unreadable as a whole: it is dropped, with the reason.
void dropIdentifierOfUnknownVR(DcmDataset*& identifier, DicomUnreadable& unreadable) {
  if (identifier == nullptr) return;
  retypeEmptyKeys(identifier);
  const DcmElement* e = unknownVRElement(identifier);
  if (e == nullptr) return;
  char tag[16];
  std::snprintf(tag, sizeof tag, "(%04X,%04X)", e->getGTag(), e->getETag());
  unreadable = {std::string("element ") + tag + " has a value representation this reader does not know",
                std::string("Element ") + tag + " has an unknown VR"};
  delete identifier;
  identifier = nullptr;
}

// Answers carry UTF-8 text; say so wherever they hold more than ASCII.
void declareCharacterSet(DcmDataset* ds) {
  if (!ds->tagExists(DCM_SpecificCharacterSet) && hasNonAsciiText(ds))
    ds->putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
}

}  // namespace

DicomAssociationWorker::DicomAssociationWorker(DicomServer::Core& core, T_ASC_Association* assoc,
                                               DicomAssociationSlots::Slot slot)
    : core_(core), assoc_(assoc), slot_(slot) {
  char calling[65] = {0}, called[65] = {0};
  ASC_getAPTitles(assoc_->params, calling, sizeof calling, called, sizeof called, nullptr, 0);
  info_.callingAe = trimmed(calling);
  info_.calledAe = trimmed(called);
  info_.peerAddress = trimmed(assoc_->params->DULparams.callingPresentationAddress);
  info_.id = core_.nextAssociationId++;
}

DicomAssociationWorker::~DicomAssociationWorker() {
  releaseSlot();
  moveTarget_.close(core_.stopping);
  if (assoc_) {
    ASC_dropSCPAssociation(assoc_);
    ASC_destroyAssociation(&assoc_);
  }
}

void DicomAssociationWorker::run() {
  disableNagle(assoc_);
  setReceiveTimeout(assoc_, core_.config.dimseTimeoutSeconds);
  if (negotiate()) {
    commandLoop();
    releaseSlot();
    moveTarget_.close(core_.stopping);
  }
  releaseSlot();
  // The owner counted the association as open once it said yes, however it ends.
  if (ownerAccepted_) core_.reportClosed(info_);
}

bool DicomAssociationWorker::negotiate() {
  T_ASC_Parameters* params = assoc_->params;
  std::vector<DicomPresentationContext> contexts;
  std::vector<ContextKind> kinds;
  std::vector<T_ASC_SC_ROLE> roles;
  const int count = ASC_countPresentationContexts(params);
  for (int i = 0; i < count; ++i) {
    T_ASC_PresentationContext pc;
    if (ASC_getPresentationContext(params, i, &pc).bad()) continue;
    DicomPresentationContext ctx;
    ctx.id = pc.presentationContextID;
    ctx.abstractSyntax = pc.abstractSyntax;
    for (int k = 0; k < pc.transferSyntaxCount; ++k) ctx.offeredTransferSyntaxes.emplace_back(pc.proposedTransferSyntaxes[k]);
    ContextKind kind = kindOf(pc.abstractSyntax);
    if (kind != ContextKind::Unsupported && !core_.offers(serviceOf(pc.abstractSyntax))) kind = ContextKind::Unsupported;
    ctx.acceptedTransferSyntax = chooseSyntax(kind, ctx.offeredTransferSyntaxes);
    contexts.push_back(std::move(ctx));
    kinds.push_back(kind);
    roles.push_back(pc.proposedRole);
  }

  bool accept = true;
  if (core_.associationHandler) {
    auto* handler = core_.associationHandler;
    bool answered = core_.runOnOwner([&] { accept = handler->onAssociationRequest(info_, contexts); });
    if (!answered) accept = false;
    ownerAccepted_ = accept;
  }
  if (!accept || core_.stopping) {
    T_ASC_RejectParameters rej = {ASC_RESULT_REJECTEDPERMANENT, ASC_SOURCE_SERVICEUSER, ASC_REASON_SU_NOREASON};
    ASC_rejectAssociation(assoc_, &rej);
    core_.logLine(DicomLogLevel::Warning, "Association from " + info_.callingAe + " (IP:" + info_.peerAddress +
                                              ") to " + info_.calledAe + " rejected");
    return false;
  }

  for (std::size_t i = 0; i < contexts.size(); ++i) {
    const auto& ctx = contexts[i];
    const auto& offered = ctx.offeredTransferSyntaxes;
    const T_ASC_PresentationContextID id = static_cast<T_ASC_PresentationContextID>(ctx.id);
    const bool offeredTs = !ctx.acceptedTransferSyntax.empty() &&
                           std::find(offered.begin(), offered.end(), ctx.acceptedTransferSyntax) != offered.end();
    if (ctx.refusal != DicomPresentationContext::Refusal::None) {
      ASC_refusePresentationContext(params, id, refusalReason(ctx.refusal));
    } else if (kinds[i] == ContextKind::Unsupported) {
      ASC_refusePresentationContext(params, id, ASC_P_ABSTRACTSYNTAXNOTSUPPORTED);
    } else if (!offeredTs) {
      ASC_refusePresentationContext(params, id, ASC_P_TRANSFERSYNTAXESNOTSUPPORTED);
    } else {
      // A retrieving peer that asks to play the storage provider (C-GET) gets that role.
      T_ASC_SC_ROLE role = ASC_SC_ROLE_DEFAULT;
      if (roles[i] == ASC_SC_ROLE_SCP || roles[i] == ASC_SC_ROLE_SCUSCP) role = roles[i];
      ASC_acceptPresentationContext(params, id, ctx.acceptedTransferSyntax.c_str(), role);
    }
  }
  ASC_setAPTitles(params, nullptr, nullptr, info_.calledAe.c_str());
  // Idle from the moment the peer may send its first request.
  core_.slots.setIdle(slot_, true);
  OFCondition cond = ASC_acknowledgeAssociation(assoc_);
  if (cond.bad()) {
    core_.logLine(DicomLogLevel::Error, "Cannot acknowledge the association from " + info_.callingAe + ": " +
                                            conditionText(cond));
    return false;
  }
  return true;
}

void DicomAssociationWorker::commandLoop() {
  int idle = 0;
  while (true) {
    if (core_.stopping) {
      abort();
      return;
    }
    if (core_.slots.yielded(slot_)) {
      core_.logLine(DicomLogLevel::Warning, "Association from " + info_.callingAe + " idle for " +
                                                std::to_string(idle) + " s; aborted to let a new caller in, all " +
                                                std::to_string(core_.config.maxAssociations) +
                                                " associations being taken");
      abort();
      return;
    }
    T_ASC_PresentationContextID presId = 0;
    T_DIMSE_Message msg;
    std::memset(&msg, 0, sizeof msg);
    std::string unreadable;
    OFCondition cond = receiveCheckedCommand(assoc_, DIMSE_NONBLOCKING, 1, &presId, &msg, nullptr, &unreadable);
    if (cond == DIMSE_NODATAAVAILABLE) {
      // Moves that come one after another share the destination's association; a pause ends it.
      moveTarget_.close();
      if (++idle >= core_.config.idleTimeoutSeconds) {
        core_.logLine(DicomLogLevel::Warning, "Association from " + info_.callingAe + " idle too long; aborted");
        abort();
        return;
      }
      continue;
    }
    idle = 0;
    if (cond == DUL_PEERREQUESTEDRELEASE) {
      ASC_acknowledgeRelease(assoc_);
      return;
    }
    if (cond == DUL_PEERABORTEDASSOCIATION) return;
    if (!unreadable.empty()) {
      // Nothing after it can be told apart from the rest of it.
      core_.logLine(DicomLogLevel::Error, "Association from " + info_.callingAe +
                                              " aborted: its command cannot be read: " + unreadable);
      abort();
      return;
    }
    if (cond.bad()) {
      core_.logLine(DicomLogLevel::Error,
                    "Association from " + info_.callingAe + " failed: " + conditionText(cond));
      abort();
      return;
    }
    core_.slots.setIdle(slot_, false);
    switch (msg.CommandField) {
      case DIMSE_C_ECHO_RQ: handleEcho(presId, msg.msg.CEchoRQ); break;
      case DIMSE_C_STORE_RQ: handleStore(presId, msg.msg.CStoreRQ); break;
      case DIMSE_C_FIND_RQ: handleFind(presId, msg.msg.CFindRQ); break;
      case DIMSE_C_MOVE_RQ: handleMove(presId, msg.msg.CMoveRQ); break;
      case DIMSE_C_GET_RQ: handleGet(presId, msg.msg.CGetRQ); break;
      case DIMSE_C_CANCEL_RQ: break;  // nothing of ours is running any more
      default:
        core_.logLine(DicomLogLevel::Error, "Unsupported DIMSE command from " + info_.callingAe + "; aborted");
        abort();
        return;
    }
    if (aborted_) return;
    core_.slots.setIdle(slot_, true);
  }
}

void DicomAssociationWorker::abort() {
  abortAssociationNow(assoc_);
  aborted_ = true;
}

void DicomAssociationWorker::releaseSlot() {
  if (!slotHeld_) return;
  slotHeld_ = false;
  core_.slots.release(slot_);
}

bool DicomAssociationWorker::notReceived(const OFCondition& cond, int readError) {
  if (core_.slots.yielded(slot_)) {
    core_.logLine(DicomLogLevel::Warning,
                  "Association from " + info_.callingAe + " sent nothing for " +
                      std::to_string(core_.config.giveWayAfterIdleSeconds) +
                      " s or more in the middle of a data set; aborted to let a new caller in, all " +
                      std::to_string(core_.config.maxAssociations) + " associations being taken");
    abort();
    return false;
  }
  // A read that ran out of time reads in the toolkit's words as the peer's abort; say which
  // side ended it.
  const bool timedOut = readError == EAGAIN || readError == EWOULDBLOCK;
  const std::string why = timedOut
                              ? "nothing arrived for " + std::to_string(core_.config.dimseTimeoutSeconds) +
                                    " s; this server ends the association"
                              : conditionText(cond);
  core_.logLine(DicomLogLevel::Error, "Cannot receive a data set from " + info_.callingAe + ": " + why);
  abort();
  return false;
}

bool DicomAssociationWorker::receiveDataSet(T_ASC_PresentationContextID& presId, DcmDataset*& ds, std::string& bytes,
                                            std::string& transferSyntax, DicomUnreadable& unreadable) {
  ds = nullptr;
  unreadable = {};
  const auto stream = appendingStream(bytes);
  // The data set follows its command at once: blocking reads spare a poll before each read,
  // and the socket's receive timeout still ends a peer that stops half-way.
  errno = 0;
  core_.slots.setPhase(slot_, DicomAssociationSlots::Phase::InDataSet);
  OFCondition cond = DIMSE_receiveDataSetInFile(assoc_, DIMSE_BLOCKING, core_.config.dimseTimeoutSeconds, &presId,
                                                stream.get(), nullptr, nullptr);
  const int readError = errno;
  core_.slots.setPhase(slot_, DicomAssociationSlots::Phase::Serving);
  // Given to a new caller while it was read: the association ends, the data set is not used.
  if (cond.good() && core_.slots.yielded(slot_)) cond = DUL_NETWORKCLOSED;
  T_ASC_PresentationContext pc;
  if (cond.good()) cond = ASC_findAcceptedPresentationContext(assoc_->params, presId, &pc);
  if (cond.bad()) return notReceived(cond, readError);
  transferSyntax = pc.acceptedTransferSyntax;
  std::unique_ptr<DcmDataset> parsed = parseCheckedDataSet(bytes, transferSyntax, unreadable);
  if (!parsed) {
    std::string().swap(bytes);
    return true;
  }
  ds = parsed.release();
  return true;
}

template <typename Request>
void DicomAssociationWorker::fillRequest(Request& request, const char* sopClass, DcmDataset* received) const {
  request.association = info_;
  request.sopClass = sopClass;
  request.root = rootOf(sopClass);
  request.level = stringOf(received, DCM_QueryRetrieveLevel);
  if (received) request.identifier.impl().adopt(received);
}

std::string DicomAssociationWorker::rootOf(const char* sop) const {
  const std::string s = sop;
  if (s == UID_FINDPatientRootQueryRetrieveInformationModel || s == UID_MOVEPatientRootQueryRetrieveInformationModel ||
      s == UID_GETPatientRootQueryRetrieveInformationModel)
    return "PATIENT";
  if (s == UID_FINDStudyRootQueryRetrieveInformationModel || s == UID_MOVEStudyRootQueryRetrieveInformationModel ||
      s == UID_GETStudyRootQueryRetrieveInformationModel)
    return "STUDY";
  if (s == UID_FINDModalityWorklistInformationModel) return "WORKLIST";
  return "PATIENTSTUDYONLY";
}

void DicomAssociationWorker::handleEcho(T_ASC_PresentationContextID presId, T_DIMSE_C_EchoRQ& req) {
  uint16_t status = Status::Success;
  if (const PeerLookup peer = core_.peerAllowed(DicomService::Echo, info_); peer != PeerLookup::Known) {
    status = peer == PeerLookup::Failed ? Status::UnableToProcess : Status::NotAuthorized;
  } else if (core_.echoHandler) {
    status = Status::UnableToProcess;
    auto* handler = core_.echoHandler;
    core_.runOnOwner([&] { status = handler->onVerify(info_); });
  }
  OFCondition cond = DIMSE_sendEchoResponse(assoc_, presId, &req, status, nullptr);
  if (cond.bad()) core_.logLine(DicomLogLevel::Error, "Cannot answer C-ECHO: " + conditionText(cond));
}

bool DicomAssociationWorker::receiveIntoFile(T_ASC_PresentationContextID& presId, const T_DIMSE_C_StoreRQ& req,
                                             std::shared_ptr<DicomReceivedFile>& file, std::string& keepError) {
  // The data set comes on its command's context, in that context's syntax.
  T_ASC_PresentationContext pc;
  const bool known = ASC_findAcceptedPresentationContext(assoc_->params, presId, &pc).good();
  file = DicomReceivedFile::create(core_.config.receiveFolder, trimmed(req.AffectedSOPClassUID),
                                   trimmed(req.AffectedSOPInstanceUID),
                                   known ? pc.acceptedTransferSyntax : UID_LittleEndianExplicitTransferSyntax,
                                   core_.config.maxDataSetBytes);
  // As receiveDataSet: blocking reads, bounded by the socket's receive timeout.
  errno = 0;
  core_.slots.setPhase(slot_, DicomAssociationSlots::Phase::InDataSet);
  OFCondition cond = DIMSE_receiveDataSetInFile(assoc_, DIMSE_BLOCKING, core_.config.dimseTimeoutSeconds, &presId,
                                                &file->stream(), nullptr, nullptr);
  const int readError = errno;
  core_.slots.setPhase(slot_, DicomAssociationSlots::Phase::Serving);
  if (cond.good() && core_.slots.yielded(slot_)) cond = DUL_NETWORKCLOSED;
  if (cond.good()) cond = ASC_findAcceptedPresentationContext(assoc_->params, presId, &pc);
  if (cond.bad()) return notReceived(cond, readError);
  file->finish(pc.acceptedTransferSyntax, keepError);
  return true;
}

void DicomAssociationWorker::handleStore(T_ASC_PresentationContextID presId, T_DIMSE_C_StoreRQ& req) {
  T_ASC_PresentationContextID dataPresId = presId;
  std::shared_ptr<DicomReceivedFile> file;
  std::string keepError;
  if (!receiveIntoFile(dataPresId, req, file, keepError)) return;

  DicomDataSet image;
  DicomUnreadable unreadable;
  std::unique_ptr<DcmFileFormat> parsed;
  const std::string commandUid = trimmed(req.AffectedSOPInstanceUID);
  DicomStatus answer{Status::UnableToProcess, "No storage handler"};
  if (file->overLimit()) {
    // Whatever the sender does, the same object is as large the next time: not a retry's matter.
    const std::string limit = ByteCountText(core_.config.maxDataSetBytes);
    answer = {Status::UnableToProcess, "Data set larger than the " + limit + " this archive takes"};
    core_.logLine(DicomLogLevel::Warning, "C-STORE from " + info_.callingAe + " of " + commandUid.substr(0, 64) +
                                              " refused: its data set of " + ByteCountText(file->dataSetBytes()) +
                                              " is larger than the " + limit + " this archive takes; nothing of it was kept");
  } else if (!keepError.empty()) {
    // A full or failing disc: the same image may be taken once it has room again.
    answer = {Status::OutOfResources, "The data set could not be kept"};
    core_.logLine(DicomLogLevel::Error, "C-STORE from " + info_.callingAe + " of " + commandUid.substr(0, 64) +
                                            " not stored: " + keepError);
  } else if (!(parsed = parseReceivedFile(*file, unreadable))) {
    // Nothing of it reaches the owner, so nothing of it is written.
    answer = {Status::UnableToProcess, unreadable.comment};
    core_.logLine(DicomLogLevel::Warning, "C-STORE from " + info_.callingAe + " of " + commandUid.substr(0, 64) +
                                              " refused: the data set cannot be read: " + unreadable.problem);
  }
  if (parsed) {
    image.impl().file = std::move(parsed);
    image.impl().received = file;
    if (!file->inMemory()) image.impl().backing = file;
  }
  // Freed after the answer went out.
  std::shared_ptr<DicomPixelJob> pixels;
  std::string peerFailure;
  const std::string dataUid = stringOf(image.impl().dataset(), DCM_SOPInstanceUID);
  if (!image.impl().received) {
    // Refused above.
  } else if (const PeerLookup peer = core_.peerAllowed(DicomService::Store, info_, &peerFailure);
             peer != PeerLookup::Known) {
    answer = peer == PeerLookup::Failed ? DicomServer::Core::peersUnreadable(peerFailure)
                                        : DicomStatus{Status::NotAuthorized, "Storage not allowed for " + info_.callingAe};
  } else if (commandUid != dataUid) {
    // Which of the two is the image's own is not known: nothing is stored under either.
    answer = {Status::DataSetDoesNotMatch, "SOP Instance UID of the command differs from the data set's"};
    core_.logLine(DicomLogLevel::Warning, "C-STORE from " + info_.callingAe + " refused: command UID " +
                                              commandUid.substr(0, 64) + ", data set UID " + dataUid.substr(0, 64));
  } else if (core_.storeHandler) {
    auto* handler = core_.storeHandler;
    const std::string ts = image.transferSyntax();
    answer = {Status::UnableToProcess, "The image was not stored"};
    if (!core_.config.storePixelSyntax.empty() && !isLossyTransferSyntax(ts) &&
        !core_.storedInstances.contains(dataUid))
      pixels = image.impl().pixelJob =
          DicomPixelJob::start(*image.impl().dataset(), DcmXfer(core_.config.storePixelSyntax.c_str()).getXfer());
    image.impl().changesAtJob = image.impl().changes;
    if (!core_.runOnOwner([&] { answer = handler->onImageReceived(info_, image, ts); },
                          [&] {
                            if (pixels) pixels->runIfIdle();
                          }))
      answer = {Status::UnableToProcess, "The image was not stored"};
    if (answer.code == Status::Success) core_.storedInstances.add(dataUid);
  }
  // The received file goes before the sender hears: what it finds then is what stays.
  image = DicomDataSet();
  file.reset();

  OFCondition cond = sendStoreAnswer(assoc_, presId, req, answer.code, answer.errorComment);
  if (cond.bad()) core_.logLine(DicomLogLevel::Error, "Cannot answer C-STORE: " + conditionText(cond));
}

void DicomAssociationWorker::handleFind(T_ASC_PresentationContextID presId, T_DIMSE_C_FindRQ& req) {
  DcmDataset* received = nullptr;
  T_ASC_PresentationContextID dataPresId = presId;
  std::string bytes, syntax;
  DicomUnreadable unreadable;
  if (!receiveDataSet(dataPresId, received, bytes, syntax, unreadable)) return;
  std::string().swap(bytes);
  dropIdentifierOfUnknownVR(received, unreadable);

  DicomQueryRequest request;
  fillRequest(request, req.AffectedSOPClassUID, received);

  std::string peerFailure;
  DicomFindAnswer answer;
  answer.status = {Status::UnableToProcess, "No query handler"};
  if (!received) {
    // An identifier that cannot be read matches nothing: no owner answers it.
    answer.status = {Status::UnableToProcess, unreadable.comment};
    core_.logLine(DicomLogLevel::Warning, "C-FIND from " + info_.callingAe +
                                              " refused: the identifier cannot be read: " + unreadable.problem);
  } else if (const PeerLookup peer = core_.peerAllowed(DicomService::Find, info_, &peerFailure);
             peer != PeerLookup::Known) {
    answer.status = peer == PeerLookup::Failed
                        ? DicomServer::Core::peersUnreadable(peerFailure)
                        : DicomStatus{core_.config.queryRefusalStatus, "Queries not allowed for " + info_.callingAe};
  } else if (core_.findHandler) {
    auto* handler = core_.findHandler;
    answer.status = {Status::UnableToProcess, "The query was not answered"};
    if (!core_.runOnOwner([&] { answer = handler->onQuery(request); })) {
      answer.matches.clear();
      answer.status = {Status::UnableToProcess, "The query was not answered"};
    }
  }

  T_DIMSE_C_FindRSP rsp;
  std::memset(&rsp, 0, sizeof rsp);
  rsp.MessageIDBeingRespondedTo = req.MessageID;
  OFStandard::strlcpy(rsp.AffectedSOPClassUID, req.AffectedSOPClassUID, sizeof rsp.AffectedSOPClassUID);
  rsp.opts = O_FIND_AFFECTEDSOPCLASSUID;
  bool cancelled = false;
  const uint16_t pending =
      answer.pendingStatus != 0 ? answer.pendingStatus
                                : request.root == "WORKLIST" ? Status::PendingWarning : Status::Pending;
  if (isFailureStatus(answer.status.code) && !answer.matchesBeforeFailure) answer.matches.clear();
  // Nothing goes out before the owner has every match: a peer whose wait ran out meanwhile has
  // ended the association, and the log says so rather than the toolkit's words for a failed send.
  const auto peerGone = [&](size_t sent, const OFCondition& cond) {
    core_.logLine(DicomLogLevel::Error, "C-FIND from " + info_.callingAe + " (IP:" + info_.peerAddress +
                                            "): the association ended before the answer went out (" +
                                            std::to_string(sent) + " of " + std::to_string(answer.matches.size()) +
                                            " matches sent): " + conditionText(cond));
    abort();
  };
  size_t sent = 0;
  for (auto& match : answer.matches) {
    const OFCondition cancel = checkedCancel(assoc_, presId, req.MessageID);
    if (cancel.good()) {
      cancelled = true;
      break;
    }
    if (cancel == DUL_PEERABORTEDASSOCIATION || cancel == DUL_NETWORKCLOSED) {
      peerGone(sent, cancel);
      return;
    }
    DcmDataset* ds = match.impl().dataset();
    declareCharacterSet(ds);
    rsp.DimseStatus = pending;
    rsp.DataSetType = DIMSE_DATASET_PRESENT;
    OFCondition cond = DIMSE_sendFindResponse(assoc_, presId, &req, &rsp, ds, nullptr);
    if (cond.bad()) {
      peerGone(sent, cond);
      return;
    }
    ++sent;
  }
  rsp.DimseStatus = cancelled ? Status::Cancel : answer.status.code;
  if (rsp.DimseStatus == Status::Pending || rsp.DimseStatus == Status::PendingWarning)
    rsp.DimseStatus = Status::Success;
  rsp.DataSetType = DIMSE_DATASET_NULL;
  auto detail = makeStatusDetail(cancelled ? std::string() : answer.status.errorComment);
  OFCondition cond = DIMSE_sendFindResponse(assoc_, presId, &req, &rsp, nullptr, detail.get());
  if (cond.bad()) core_.logLine(DicomLogLevel::Error, "Cannot answer C-FIND: " + conditionText(cond));
}

namespace {

// Sends a C-MOVE or C-GET response with the sub-operation counts.
template <typename Rsp, typename Req>
OFCondition sendRetrieveResponse(T_ASC_Association* assoc, T_ASC_PresentationContextID presId, Req& req,
                                 uint16_t status, const DicomSubOperationCounts& counts, bool withCounts,
                                 DcmDataset* identifier, DcmDataset* detail) {
  Rsp rsp;
  std::memset(&rsp, 0, sizeof rsp);
  rsp.MessageIDBeingRespondedTo = req.MessageID;
  OFStandard::strlcpy(rsp.AffectedSOPClassUID, req.AffectedSOPClassUID, sizeof rsp.AffectedSOPClassUID);
  rsp.DimseStatus = status;
  rsp.DataSetType = identifier ? DIMSE_DATASET_PRESENT : DIMSE_DATASET_NULL;
  rsp.opts = O_MOVE_AFFECTEDSOPCLASSUID;  // same bit values for C-GET
  if (withCounts) {
    rsp.NumberOfRemainingSubOperations = static_cast<Uint16>(counts.remaining);
    rsp.NumberOfCompletedSubOperations = static_cast<Uint16>(counts.completed);
    rsp.NumberOfFailedSubOperations = static_cast<Uint16>(counts.failed);
    rsp.NumberOfWarningSubOperations = static_cast<Uint16>(counts.warning);
    rsp.opts |= O_MOVE_NUMBEROFREMAININGSUBOPERATIONS | O_MOVE_NUMBEROFCOMPLETEDSUBOPERATIONS |
                O_MOVE_NUMBEROFFAILEDSUBOPERATIONS | O_MOVE_NUMBEROFWARNINGSUBOPERATIONS;
  }
  if constexpr (std::is_same_v<Rsp, T_DIMSE_C_MoveRSP>)
    return DIMSE_sendMoveResponse(assoc, presId, &req, &rsp, identifier, detail);
  else
    return DIMSE_sendGetResponse(assoc, presId, &req, &rsp, identifier, detail);
}

static_assert(O_MOVE_AFFECTEDSOPCLASSUID == O_GET_AFFECTEDSOPCLASSUID &&
              O_MOVE_NUMBEROFREMAININGSUBOPERATIONS == O_GET_NUMBEROFREMAININGSUBOPERATIONS &&
              O_MOVE_NUMBEROFWARNINGSUBOPERATIONS == O_GET_NUMBEROFWARNINGSUBOPERATIONS);

}  // namespace

void DicomMoveTarget::close(bool abort) {
  if (assoc) {
    if (abort)
      ASC_abortAssociation(assoc);
    else
      ASC_releaseAssociation(assoc);
    ASC_destroyAssociation(&assoc);
  }
  if (net) ASC_dropNetwork(&net);
  assoc = nullptr;
  net = nullptr;
  proposed.clear();
}

namespace {

// The contexts a move's files need: each class uncompressed, in its file's syntax and in the
// preferred one (as addStorageContexts proposes them).
std::set<std::pair<std::string, std::string>> neededContexts(const std::vector<DicomFileInfo>& files,
                                                             const std::string& preferred) {
  std::set<std::pair<std::string, std::string>> needed;
  for (const auto& f : files) {
    if (!f.readable) continue;
    needed.insert({f.sopClass, UID_LittleEndianExplicitTransferSyntax});
    needed.insert({f.sopClass, UID_LittleEndianImplicitTransferSyntax});
    needed.insert({f.sopClass, f.transferSyntax});
    if (!preferred.empty()) needed.insert({f.sopClass, preferred});
  }
  return needed;
}

// Makes target an association to the answer's destination that serves the files: the kept one
// when it still does (same destination and syntax, its contexts cover the files, and the
// destination has said nothing since, such as a release or an abort), else a new one. False
// with the reason in error.
bool openMoveTarget(DicomServer::Core& core, DicomMoveTarget& target, const DicomRetrieveAnswer& answer,
                    const std::vector<DicomFileInfo>& files, std::string& error) {
  auto needed = neededContexts(files, answer.transferSyntax);
  const auto& d = answer.destination;
  if (target.assoc && target.node.host == d.host && target.node.port == d.port && target.node.aeTitle == d.aeTitle &&
      target.preferredSyntax == answer.transferSyntax &&
      std::includes(target.proposed.begin(), target.proposed.end(), needed.begin(), needed.end()) &&
      !ASC_dataWaiting(target.assoc, 0))
    return true;
  target.close(target.assoc && ASC_dataWaiting(target.assoc, 0));
  T_ASC_Parameters* params = nullptr;
  OFCondition cond = ASC_initializeNetwork(NET_REQUESTOR, 0, core.config.acseTimeoutSeconds, &target.net);
  if (cond.good()) cond = prepareRequestParameters(params, d, core.config.aeTitle, core.config.maxPduSize);
  if (cond.good()) cond = addStorageContexts(params, files, answer.transferSyntax);
  if (cond.good()) {
    // Only an association that proposed every context the files need serves later moves.
    if (ASC_countPresentationContexts(params) < 128) target.proposed = std::move(needed);
    target.assoc = openDicomAssociation(target.net, params, core.config.acseTimeoutSeconds, error);
    params = nullptr;
  } else {
    error = conditionText(cond);
    if (params) ASC_destroyAssociationParameters(&params);
  }
  if (!target.assoc) {
    target.close();
    return false;
  }
  target.node = d;
  target.preferredSyntax = answer.transferSyntax;
  return true;
}

}  // namespace

template <typename Rsp, typename Req>
static std::optional<DicomRetrieveOutcome> runRetrieve(DicomServer::Core& core, T_ASC_Association* assoc, T_ASC_PresentationContextID presId,
                        Req& req, DicomService service, const DicomAssociationInfo& info,
                        DicomRetrieveAnswer& answer, T_ASC_Association* subAssoc, DicomMoveTarget& target,
                        bool& aborted) {
  DicomSubOperationCounts counts;
  auto respond = [&](uint16_t status, bool withCounts, DcmDataset* identifier, const std::string& comment) {
    auto detail = makeStatusDetail(comment);
    OFCondition cond = sendRetrieveResponse<Rsp>(assoc, presId, req, status, counts, withCounts, identifier,
                                                 detail.get());
    if (cond.bad()) {
      core.logLine(DicomLogLevel::Error,
                   std::string("Cannot answer ") + serviceName(service) + ": " + conditionText(cond));
      abortAssociationNow(assoc);
      aborted = true;
    }
    return cond.good();
  };

  DicomRetrieveOutcome outcome;
  outcome.association = info;
  outcome.service = service;
  if (isFailureStatus(answer.status.code)) {
    respond(answer.status.code, false, nullptr, answer.status.errorComment);
    return std::nullopt;
  }

  std::vector<DicomFileInfo> files;
  files.reserve(answer.files.size());
  // Only a stored file that is the whole image listed goes: a requester takes what arrives as
  // the image, and a cut one would stand in its archive as if whole.
  const auto listed = [&](std::size_t i) { return i < answer.instanceUids.size() ? answer.instanceUids[i] : std::string(); };
  for (std::size_t i = 0; i < answer.files.size(); ++i) files.push_back(inspectStoredImage(answer.files[i], listed(i)));
  counts.remaining = static_cast<unsigned>(files.size());
  // The instance of a file as it names itself, else (or when it is not the image listed) as the
  // owner listed it.
  const auto instanceOf = [&](std::size_t i) {
    if (!files[i].sopInstance.empty() && (!files[i].notWhole || listed(i).empty())) return files[i].sopInstance;
    return listed(i);
  };
  std::string failedUids;
  const auto listFailed = [&](std::size_t i) {
    const std::string uid = instanceOf(i);
    if (!uid.empty()) failedUids += (failedUids.empty() ? "" : "\\") + uid;
  };
  // A move's Failed SOP Instance UID List, for its final response.
  const auto failedList = [&]() -> std::unique_ptr<DcmDataset> {
    if (failedUids.empty() || service != DicomService::Move) return nullptr;
    auto identifier = std::make_unique<DcmDataset>();
    identifier->putAndInsertString(DCM_FailedSOPInstanceUIDList, failedUids.c_str());
    return identifier;
  };
  bool cancelled = false;
  // Why the destination took none of it, when it failed a sub-operation itself; whether a file
  // of the archive's own could not be read.
  std::string destinationError;
  bool destinationLasting = false;
  bool archiveUnreadable = false, archiveNotWhole = false;

  // Files that cannot be read are failed sub-operations, each logged with its path; when no
  // file can be read there is nothing to propose to the destination and no association to open.
  const bool anyReadable = std::any_of(files.begin(), files.end(), [](const DicomFileInfo& f) { return f.readable; });
  if (service == DicomService::Move && anyReadable) {
    std::string error;
    if (!openMoveTarget(core, target, answer, files, error)) {
      core.logLine(DicomLogLevel::Error, "Cannot open the association to " + answer.destination.aeTitle + " (" +
                                             answer.destination.host + ":" +
                                             std::to_string(answer.destination.port) + "): " + error);
      for (std::size_t i = 0; i < files.size(); ++i) listFailed(i);
      counts.failed = counts.remaining;
      counts.remaining = 0;
      outcome.counts = counts;
      outcome.finalStatus = {Status::SubOperationsRefused, "Cannot reach " + answer.destination.aeTitle};
      const auto identifier = failedList();
      respond(outcome.finalStatus.code, true, identifier.get(), outcome.finalStatus.errorComment);
      return outcome;
    }
    subAssoc = target.assoc;
  }

  const DicomMoveOriginator originator{info.callingAe, req.MessageID};
  // A get's requester may send its C-CANCEL while it answers one of the C-STOREs.
  DicomCancelWatch getCancel{req.MessageID, false};
  std::size_t next = 0;
  for (; next < files.size(); ++next) {
    const DicomFileInfo& file = files[next];
    if (core.stopping) break;
    if (checkedCancel(assoc, presId, req.MessageID).good()) {
      cancelled = true;
      break;
    }
    DicomSendResult result = sendDicomFile(subAssoc, file, answer.transferSyntax, answer.quality,
                                           core.config.dimseTimeoutSeconds,
                                           service == DicomService::Move ? &originator : nullptr,
                                           service == DicomService::Get ? &getCancel : nullptr);
    --counts.remaining;
    if (result.sent && result.status == Status::Success) {
      ++counts.completed;
    } else if (result.sent && (result.status & 0xF000) == 0xB000) {
      ++counts.warning;
    } else {
      ++counts.failed;
      listFailed(next);
      // A file that could be read and was not taken: the destination's part.
      if (result.unreadable) {
        archiveUnreadable = true;
        archiveNotWhole = archiveNotWhole || file.notWhole;
      } else if (destinationError.empty()) {
        destinationError = result.reason.empty() ? "status " + std::to_string(result.status) : result.reason;
        // Out of resources, a dropped association or an unreachable peer may pass; an image the
        // destination cannot be given or refuses outright will not go another time either.
        const bool resources = (result.status & 0xFF00) == 0xA700 || result.status == 0x0213;
        destinationLasting = !result.networkError && (!result.sent || !resources);
      }
      core.logLine(DicomLogLevel::Warning, std::string(serviceName(service)) + " sub-operation failed: " +
                                               (result.error.empty() ? file.path : result.error));
    }
    if (result.networkError && service == DicomService::Move) target.close(true);
    if (getCancel.seen) {
      cancelled = true;
      ++next;
      break;
    }
    if (counts.remaining > 0 && !respond(Status::Pending, true, nullptr, {})) break;
    if (result.networkError) {
      ++next;
      break;
    }
  }

  // A cancelled move, a requester gone and a server stopping keep nothing for later.
  if (service == DicomService::Move && (cancelled || aborted || core.stopping)) target.close();
  if (aborted) return std::nullopt;

  uint16_t status = Status::Success;
  std::string comment;
  if (cancelled) {
    // What was not begun stays remaining, as a cancel tells it.
    status = Status::Cancel;
  } else if (counts.failed > 0 || counts.warning > 0 || counts.remaining > 0) {
    for (std::size_t i = next; i < files.size(); ++i) listFailed(i);
    counts.failed += counts.remaining;
    counts.remaining = 0;
    if (counts.completed == 0 && counts.warning == 0 && !destinationError.empty()) {
      // Nothing went because the destination took nothing: a failure, as when it cannot be
      // reached; "out of resources" only where trying again later may do.
      status = destinationLasting ? Status::UnableToProcess : Status::SubOperationsRefused;
      comment = (service == DicomService::Move ? answer.destination.aeTitle : std::string("The requester")) +
                " took none of " + std::to_string(files.size()) + " images: " + destinationError;
      // An Error Comment holds 64 characters: the reason is cut between words (the log has it whole).
      if (comment.size() > 64) {
        const std::size_t space = comment.rfind(' ', 64);
        comment.resize(space == std::string::npos ? 64 : space);
        while (!comment.empty() && (comment.back() == ':' || comment.back() == ',')) comment.pop_back();
      }
    } else if (counts.completed == 0 && counts.warning == 0 && archiveUnreadable) {
      // Nothing went because the archive could not read what it holds: not a warning, which
      // would tell the requester that the retrieve was carried out.
      status = Status::UnableToProcess;
      comment = "None of " + std::to_string(files.size()) + " images sent: " +
                (archiveNotWhole ? "their stored files are not whole" : "the archive cannot read their files");
    } else {
      status = Status::Warning;
      comment = std::to_string(counts.failed) + " of " + std::to_string(files.size()) + " images not sent" +
                (archiveNotWhole ? ": stored files are not whole" : "");
    }
  }
  // A get's requester may read the final response's command and no data set with it (the
  // toolkit's get tool does so): an identifier left unread then breaks its release. The counts
  // and the Error Comment tell it of the failures; a move's requester reads the failed list.
  const auto identifier = failedList();
  outcome.counts = counts;
  outcome.finalStatus = {status, comment};
  respond(status, true, identifier.get(), comment);
  return outcome;
}

void DicomAssociationWorker::handleMove(T_ASC_PresentationContextID presId, T_DIMSE_C_MoveRQ& req) {
  handleRetrieve<T_DIMSE_C_MoveRSP>(presId, req, DicomService::Move, trimmed(req.MoveDestination));
}

void DicomAssociationWorker::handleGet(T_ASC_PresentationContextID presId, T_DIMSE_C_GetRQ& req) {
  handleRetrieve<T_DIMSE_C_GetRSP>(presId, req, DicomService::Get, {});
}

template <typename Rsp, typename Req>
void DicomAssociationWorker::handleRetrieve(T_ASC_PresentationContextID presId, Req& req, DicomService service,
                                            const std::string& moveDestination) {
  DcmDataset* received = nullptr;
  T_ASC_PresentationContextID dataPresId = presId;
  std::string bytes, syntax;
  DicomUnreadable unreadable;
  if (!receiveDataSet(dataPresId, received, bytes, syntax, unreadable)) return;
  std::string().swap(bytes);
  dropIdentifierOfUnknownVR(received, unreadable);

  DicomRetrieveRequest request;
  fillRequest(request, req.AffectedSOPClassUID, received);
  request.moveDestination = moveDestination;

  const bool move = service == DicomService::Move;
  DicomMoveHandler* moveHandler = move ? core_.moveHandler : nullptr;
  DicomGetHandler* getHandler = move ? nullptr : core_.getHandler;
  std::string peerFailure;
  DicomRetrieveAnswer answer;
  answer.status = {Status::UnableToProcess, "No retrieve handler"};
  if (!received) {
    answer.status = {Status::UnableToProcess, unreadable.comment};
    core_.logLine(DicomLogLevel::Warning, std::string(serviceName(service)) + " from " + info_.callingAe +
                                              " refused: the identifier cannot be read: " + unreadable.problem);
    moveHandler = nullptr;
    getHandler = nullptr;
  } else if (const PeerLookup peer = core_.peerAllowed(service, info_, &peerFailure); peer != PeerLookup::Known) {
    answer.status = peer == PeerLookup::Failed
                        ? DicomServer::Core::peersUnreadable(peerFailure)
                        : DicomStatus{Status::NotAuthorized, "Retrieve not allowed for " + info_.callingAe};
  } else if (moveHandler || getHandler) {
    // The owner's list holds while its hold is taken here, away from the owner's thread; a list
    // that changed before that is made again, a few times at most.
    for (int attempt = 1;; ++attempt) {
      if (!core_.runOnOwner([&] { answer = moveHandler ? moveHandler->onMove(request) : getHandler->onGet(request); })) {
        answer = DicomRetrieveAnswer{{Status::UnableToProcess, "The retrieve was not answered"}, {}, {}, {}, 0};
        break;
      }
      if (!answer.hold || isFailureStatus(answer.status.code)) break;
      DicomStatus refusal{Status::UnableToProcess, "The images to send cannot be held"};
      const auto taken = answer.hold->take([this] { return core_.stopping.load(); }, refusal);
      if (taken == DicomRetrieveHold::Taken::Held) break;
      answer.hold.reset();
      if (taken == DicomRetrieveHold::Taken::Changed && attempt < 3) continue;
      if (taken == DicomRetrieveHold::Taken::Changed)
        refusal = {Status::UnableToProcess, "The images were edited while listed; retrieve again"};
      core_.logLine(DicomLogLevel::Warning, std::string(serviceName(service)) + " from " + info_.callingAe +
                                                " not sent: " + refusal.errorComment);
      answer = DicomRetrieveAnswer{refusal, {}, {}, {}, 0};
      break;
    }
  }
  if (move && isFailureStatus(answer.status.code))
    core_.logLine(DicomLogLevel::Warning,
                  "C-MOVE to " + moveDestination + " refused: " + answer.status.errorComment);
  auto outcome = runRetrieve<Rsp>(core_, assoc_, presId, req, service, info_, answer, move ? nullptr : assoc_,
                                  moveTarget_, aborted_);
  // Let go here, on this thread, before the owner hears of the end.
  answer.hold.reset();
  if (outcome && (moveHandler || getHandler))
    core_.runOnOwner([&] {
      if (moveHandler)
        moveHandler->onRetrieveComplete(*outcome);
      else
        getHandler->onRetrieveComplete(*outcome);
    });
}

}  // namespace tavren::dicom

/*
 * Runs the requesting side of a DICOM print association: it opens the connection to a printer,
 * sends N-service requests one at a time and blocks the caller until each is answered. Each
 * request method fills a message with the association's next message ID and passes it to one
 * shared exchange, which picks the presentation context, sends, acknowledges event reports that
 * come first and turns the matching response into a DicomNAnswer. Contexts must be added before
 * open(), which proposes them. A failed send or receive tears the association and network down, so
 * later requests are refused until open() succeeds again. The state has no lock, so calls must not
 * overlap.
 */
#include "DicomPrintConnection.h"

#include "DicomCalls.h"
#include "DicomCodecs.h"
#include "DicomDataSetImpl.h"
#include "DicomMessageReceive.h"
#include "DicomNetUtil.h"
#include "DicomStoreSender.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcvrat.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmnet/dimse.h>

#include <algorithm>
#include <cstring>

namespace tavren::dicom {

namespace {

constexpr unsigned kPrintMaxPdu = 65536;

// Holds the syntaxes as strings that own their text, because open() passes raw pointers into them
// to the toolkit.
struct ProposedContext {
  std::string abstractSyntax;
  std::vector<std::string> transferSyntaxes;
};

// The target is a reference to the array, so sizeof gives the field's full size and not that of a
// pointer. A UID longer than the field is cut to fit and still terminated.
void copyUid(DIC_UI& target, const std::string& uid) { OFStandard::strlcpy(target, uid.c_str(), sizeof target); }

// Sets only the comment and leaves the other fields at their defaults. Returned directly, it
// leaves the association as it is; failures that make the association unusable go through broken()
// instead.
DicomNAnswer noAnswer(const std::string& why) {
  DicomNAnswer answer;
  answer.errorComment = why;
  return answer;
}

// The attributes a response's status detail names (Offending Element, Attribute Identifier List).
std::vector<uint32_t> namedAttributes(DcmDataset& detail) {
  std::vector<uint32_t> out;
  for (const DcmTagKey& list : {DCM_OffendingElement, DCM_AttributeIdentifierList}) {
    DcmElement* element = nullptr;
    // The VR check has to come before the cast below: only an element of type AT may be treated as
    // a DcmAttributeTag. A missing or differently typed element is skipped, not reported.
    if (detail.findAndGetElement(list, element).bad() || element == nullptr || element->ident() != EVR_AT) continue;
    auto* tags = static_cast<DcmAttributeTag*>(element);
    for (unsigned long i = 0; i < tags->getVM(); ++i) {
      DcmTagKey key;
      if (tags->getTagVal(key, i).good()) {
        // Group in the high half, element in the low half: (2010,0010) becomes 0x20100010, the
        // same packing nGet() takes apart.
        const uint32_t value = static_cast<uint32_t>(key.getGroup()) << 16 | key.getElement();
        // A tag named in both elements, or twice in one, is reported once, at its first position.
        if (std::find(out.begin(), out.end(), value) == out.end()) out.push_back(value);
      }
    }
  }
  return out;
}

// The fields every N-response carries, whatever its kind.
struct ResponseFields {
  DIC_US messageId = 0;
  DIC_US status = 0;
  T_DIMSE_DataSetType dataSetType = DIMSE_DATASET_NULL;
  // Stays empty when the response did not carry the optional UID; exchange() then falls back to
  // the instance of the request.
  std::string affectedInstance;
};

// Returns false and leaves `out` untouched when the message is not the expected response, so
// exchange() then reports it as answering message 0.
bool responseFields(T_DIMSE_Message& msg, T_DIMSE_Command expected, ResponseFields& out) {
  if (msg.CommandField != expected) return false;
  // The response structures are unrelated types that share these field names, so a generic lambda
  // reads them all. The instance UID is copied only when its option bit says it was received.
  const auto take = [&](const auto& rsp, bool hasInstance) {
    out.messageId = rsp.MessageIDBeingRespondedTo;
    out.status = rsp.DimseStatus;
    out.dataSetType = rsp.DataSetType;
    if (hasInstance) out.affectedInstance = rsp.AffectedSOPInstanceUID;
  };
  // The message bodies share a union, so only the member that belongs to the command checked above
  // may be read.
  switch (expected) {
    case DIMSE_N_GET_RSP: take(msg.msg.NGetRSP, msg.msg.NGetRSP.opts & O_NGET_AFFECTEDSOPINSTANCEUID); break;
    case DIMSE_N_SET_RSP: take(msg.msg.NSetRSP, msg.msg.NSetRSP.opts & O_NSET_AFFECTEDSOPINSTANCEUID); break;
    case DIMSE_N_ACTION_RSP:
      take(msg.msg.NActionRSP, msg.msg.NActionRSP.opts & O_NACTION_AFFECTEDSOPINSTANCEUID);
      break;
    case DIMSE_N_CREATE_RSP:
      take(msg.msg.NCreateRSP, msg.msg.NCreateRSP.opts & O_NCREATE_AFFECTEDSOPINSTANCEUID);
      break;
    case DIMSE_N_DELETE_RSP:
      take(msg.msg.NDeleteRSP, msg.msg.NDeleteRSP.opts & O_NDELETE_AFFECTEDSOPINSTANCEUID);
      break;
    default: return false;
  }
  return true;
}

}  // namespace

// Owns the toolkit's network and association. Both pointers are null while closed, and `assoc`
// alone decides whether requests are accepted.
struct DicomPrintConnection::Impl {
  // In seconds; used for setting up the network, for opening the association and for each single
  // receive.
  int timeout = 30;
  std::vector<ProposedContext> contexts;
  T_ASC_Network* net = nullptr;
  T_ASC_Association* assoc = nullptr;

  // Ends whatever is open and can be called in any state, since the toolkit's calls reset both
  // pointers to null. The association goes first because it runs over the network.
  void drop(bool orderly) {
    if (assoc) {
      // An orderly end asks the printer for a release and aborts if that fails; otherwise the
      // release is not tried at all.
      if (!orderly || ASC_releaseAssociation(assoc).bad()) ASC_abortAssociation(assoc);
      ASC_destroyAssociation(&assoc);
    }
    if (net) ASC_dropNetwork(&net);
  }

  // The accepted context for the class: its own, else the meta class that covers the print
  // classes.
  T_ASC_PresentationContextID contextFor(const std::string& sopClass) const {
    // Zero means that no context was accepted for the class, as valid IDs start at 1. The
    // association must exist here; exchange() checks that first.
    T_ASC_PresentationContextID id = ASC_findAcceptedPresentationContextID(assoc, sopClass.c_str());
    if (id == 0) id = ASC_findAcceptedPresentationContextID(assoc, PrintSopClass::GrayscaleMeta);
    return id;
  }

  // A printer may report events (printer status, print job done) before its answer; each is
  // acknowledged and the wait goes on.
  bool acknowledgeEvent(T_ASC_PresentationContextID presId, T_DIMSE_Message& event, std::string& error) {
    // The event's data set follows its command on the wire and must be read even though its
    // content is dropped, or the next receive would meet it where a command is expected.
    if (event.msg.NEventReportRQ.DataSetType != DIMSE_DATASET_NULL) {
      std::unique_ptr<DcmDataset> info;
      DicomUnreadable unreadable;
      const OFCondition cond = receiveCheckedDataSet(assoc, DIMSE_NONBLOCKING, timeout, &presId, info, unreadable);
      if (cond.bad()) {
        error = "event report lost: " + conditionText(cond);
        return false;
      }
      if (unreadable.any()) {
        error = "the printer's event report cannot be read: " + unreadable.problem;
        return false;
      }
    }
    T_DIMSE_Message rsp{};
    rsp.CommandField = DIMSE_N_EVENT_REPORT_RSP;
    auto& r = rsp.msg.NEventReportRSP;
    r.MessageIDBeingRespondedTo = event.msg.NEventReportRQ.MessageID;
    // Success is reported whatever the event type; the event itself is not passed on to the
    // caller.
    r.DimseStatus = Status::Success;
    r.DataSetType = DIMSE_DATASET_NULL;
    r.EventTypeID = event.msg.NEventReportRQ.EventTypeID;
    copyUid(r.AffectedSOPClassUID, event.msg.NEventReportRQ.AffectedSOPClassUID);
    copyUid(r.AffectedSOPInstanceUID, event.msg.NEventReportRQ.AffectedSOPInstanceUID);
    // These bits mark the optional fields as filled in; without them the toolkit leaves the fields
    // out of the response.
    r.opts = O_NEVENTREPORT_AFFECTEDSOPCLASSUID | O_NEVENTREPORT_AFFECTEDSOPINSTANCEUID | O_NEVENTREPORT_EVENTTYPEID;
    OFCondition cond = DIMSE_sendMessageUsingMemoryData(assoc, presId, &rsp, nullptr, nullptr, nullptr, nullptr);
    if (cond.bad()) error = "cannot answer the printer's event report: " + conditionText(cond);
    return cond.good();
  }

  // Sends the request and waits for its answer. A failure to send or to hear back leaves the
  // association unusable, so it is aborted.
  DicomNAnswer exchange(const std::string& sopClass, T_DIMSE_Message& request, DIC_US messageId, DcmDataset* data,
                        T_DIMSE_Command expected, const std::string& instance) {
    if (assoc == nullptr) return noAnswer("no association to the printer");
    const T_ASC_PresentationContextID presId = contextFor(sopClass);
    if (presId == 0) return noAnswer("the printer accepted no context for " + sopClass);
    // An image box may hold pixels read compressed; the printer takes them in the context's syntax.
    T_ASC_PresentationContext context{};
    // Done before anything is sent, so a data set that cannot be converted ends in noAnswer() and
    // the association stays usable.
    if (data != nullptr && ASC_findAcceptedPresentationContext(assoc->params, presId, &context).good()) {
      const E_TransferSyntax xfer = DcmXfer(context.acceptedTransferSyntax).getXfer();
      if (!data->canWriteXfer(xfer)) {
        const OFCondition converted = data->chooseRepresentation(xfer, nullptr);
        // Asked again after the conversion, since a good result alone is not taken as proof that
        // the pixels can be written in this syntax.
        if (converted.bad() || !data->canWriteXfer(xfer))
          return noAnswer("the data set cannot be sent in " + std::string(context.acceptedTransferSyntax) + ": " +
                          (converted.bad() ? conditionText(converted) : "its pixels cannot be decoded"));
      }
    }
    OFCondition cond = DIMSE_sendMessageUsingMemoryData(assoc, presId, &request, nullptr, data, nullptr, nullptr);
    if (cond.bad()) return broken("cannot send the request: " + conditionText(cond));
    // Each pass waits with the full timeout again: with 30 seconds and an event report after 20,
    // the answer may still come up to 50 seconds after the request.
    for (;;) {
      T_DIMSE_Message rsp{};
      T_ASC_PresentationContextID rspId = 0;
      DcmDataset* detail = nullptr;
      std::string unreadable;
      cond = receiveCheckedCommand(assoc, DIMSE_NONBLOCKING, timeout, &rspId, &rsp, &detail, &unreadable);
      // Takes ownership right after the receive, so the status detail is freed on every return
      // below and before the next pass.
      std::unique_ptr<DcmDataset> statusDetail(detail);
      // The timeout is told apart first and unreadable content next, so that the general message
      // below does not hide the more exact reason.
      if (cond == DIMSE_NODATAAVAILABLE)
        return broken("no answer from the printer within " + std::to_string(timeout) + " seconds");
      if (!unreadable.empty()) return broken("the printer's answer cannot be read: " + unreadable);
      if (cond.bad()) return broken("no answer from the printer: " + conditionText(cond));
      if (rsp.CommandField == DIMSE_N_EVENT_REPORT_RQ) {
        std::string error;
        if (!acknowledgeEvent(rspId, rsp, error)) return broken(error);
        continue;
      }
      ResponseFields fields;
      // Both the command and the message ID must match. An N-SET response to message 6 while 7 is
      // awaited ends the association, because requests and answers are then out of step.
      if (!responseFields(rsp, expected, fields) || fields.messageId != messageId)
        return broken("unexpected message from the printer (command " + std::to_string(rsp.CommandField) +
                      ", answering message " + std::to_string(fields.messageId) + ")");
      DicomNAnswer answer;
      // Means only that a response arrived. The printer may still have refused the request, which
      // the caller learns from `status`.
      answer.answered = true;
      answer.status = fields.status;
      answer.affectedInstanceUid = fields.affectedInstance.empty() ? instance : fields.affectedInstance;
      OFString comment;
      if (statusDetail && statusDetail->findAndGetOFString(DCM_ErrorComment, comment).good())
        answer.errorComment = comment.c_str();
      if (statusDetail) answer.attributeIdentifiers = namedAttributes(*statusDetail);
      // The response announces whether a data set follows; one that does has to be read now,
      // before the association can carry the next request.
      if (fields.dataSetType != DIMSE_DATASET_NULL) {
        std::unique_ptr<DcmDataset> received;
        DicomUnreadable unreadable;
        cond = receiveCheckedDataSet(assoc, DIMSE_NONBLOCKING, timeout, &rspId, received, unreadable);
        if (cond.bad()) return broken("the answer's data set did not arrive: " + conditionText(cond));
        // Refused whole, and the association with it, as an answer that never came.
        if (unreadable.any()) return broken("the printer's answer cannot be read: " + unreadable.problem);
        // The unique_ptr gives up the data set here, so adopt() has to take over its ownership.
        answer.dataSet.impl().adopt(received.release());
      }
      return answer;
    }
  }

  // Aborts without a release. From here on isOpen() is false and requests are refused until the
  // next open().
  DicomNAnswer broken(const std::string& why) {
    drop(false);
    return noAnswer(why);
  }
};

DicomPrintConnection::DicomPrintConnection(int timeoutSeconds) : d_(std::make_unique<Impl>()) {
  // Zero and negative values fall back to 30 seconds, so the timeout in use is at least 1.
  d_->timeout = timeoutSeconds > 0 ? timeoutSeconds : 30;
}

DicomPrintConnection::~DicomPrintConnection() {
  try {
    // Aborts instead of releasing; call release() first for an orderly end. Exceptions stop here
    // because one leaving a destructor would terminate the program.
    d_->drop(false);
  } catch (...) {
  }
}

void DicomPrintConnection::addPresentationContext(const std::string& abstractSyntax,
                                                  const std::vector<std::string>& transferSyntaxes) {
  // Read by the next open() and kept for later ones; an association already open is not affected.
  // Once one context is added, the default proposal in open() no longer applies.
  d_->contexts.push_back({abstractSyntax, transferSyntaxes});
}

// Tells only what this side knows: a printer that has hung up is noticed by the next request, not
// here.
bool DicomPrintConnection::isOpen() const { return d_->assoc != nullptr; }

DicomStatus DicomPrintConnection::open(const DicomNode& printer, const std::string& callingAe) {
  try {
    // An association still open from before is released first, so reopening never leaves two.
    d_->drop(true);
    // exchange() may have to decode compressed pixels before sending, which needs the codecs
    // registered.
    registerDicomCodecs();
    // A working copy: the default added below does not stay in `d_->contexts`, and the syntax
    // pointers taken in the loop remain valid as long as it lives.
    std::vector<ProposedContext> contexts = d_->contexts;
    if (contexts.empty())
      contexts.push_back({PrintSopClass::GrayscaleMeta,
                          {TransferSyntax::ImplicitLittleEndian, TransferSyntax::ExplicitLittleEndian,
                           TransferSyntax::ExplicitBigEndian}});
    T_ASC_Parameters* params = nullptr;
    OFCondition cond = ASC_initializeNetwork(NET_REQUESTOR, 0, d_->timeout, &d_->net);
    if (cond.good()) cond = prepareRequestParameters(params, printer, callingAe, kPrintMaxPdu);
    // Presentation context IDs must be odd, so three contexts get 1, 3 and 5.
    T_ASC_PresentationContextID id = 1;
    for (const auto& context : contexts) {
      // Also catches a failure from before the loop, so nothing is added to parameters that were
      // never prepared.
      if (cond.bad()) break;
      std::vector<const char*> syntaxes;
      for (const auto& s : context.transferSyntaxes) syntaxes.push_back(s.c_str());
      // A context added without syntaxes is proposed with Implicit Little Endian, the default
      // syntax of DICOM.
      if (syntaxes.empty()) syntaxes.push_back(TransferSyntax::ImplicitLittleEndian);
      cond = ASC_addPresentationContext(params, id, context.abstractSyntax.c_str(), syntaxes.data(),
                                        static_cast<int>(syntaxes.size()));
      id += 2;
    }
    if (cond.bad()) {
      // Freed here because the association that would use the parameters was not requested yet.
      if (params) ASC_destroyAssociationParameters(&params);
      d_->drop(false);
      return {Status::UnableToProcess, "cannot prepare the association: " + conditionText(cond)};
    }
    std::string error;
    d_->assoc = openDicomAssociation(d_->net, params, d_->timeout, error);
    if (d_->assoc == nullptr) {
      // There is no association at this point; this closes the network that was set up for it.
      d_->drop(false);
      return {Status::UnableToProcess, error};
    }
    setReceiveTimeout(d_->assoc, d_->timeout);
    return {Status::Success, {}};
  } catch (const std::exception& e) {
    d_->drop(false);
    return {Status::UnableToProcess, e.what()};
  }
}

DicomNAnswer DicomPrintConnection::nGet(const std::string& sopClass, const std::string& sopInstance,
                                        const std::vector<uint32_t>& attributes) {
  try {
    if (!d_->assoc) return noAnswer("no association to the printer");
    std::vector<DIC_US> list;
    // Each tag becomes two 16-bit values, group then element: 0x20100010 gives 0x2010, 0x0010.
    // ListCount below therefore counts two per tag.
    for (uint32_t tag : attributes) {
      list.push_back(static_cast<DIC_US>(tag >> 16));
      list.push_back(static_cast<DIC_US>(tag & 0xFFFF));
    }
    T_DIMSE_Message rq{};
    rq.CommandField = DIMSE_N_GET_RQ;
    auto& r = rq.msg.NGetRQ;
    r.MessageID = d_->assoc->nextMsgID++;
    copyUid(r.RequestedSOPClassUID, sopClass);
    copyUid(r.RequestedSOPInstanceUID, sopInstance);
    r.DataSetType = DIMSE_DATASET_NULL;
    r.ListCount = static_cast<int>(list.size());
    // An empty list is sent as none, which in N-GET asks for all attributes. The message only
    // points into `list`, which has to outlive the exchange.
    r.AttributeIdentifierList = list.empty() ? nullptr : list.data();
    return d_->exchange(sopClass, rq, r.MessageID, nullptr, DIMSE_N_GET_RSP, sopInstance);
  } catch (const std::exception& e) {
    return noAnswer(e.what());
  }
}

DicomNAnswer DicomPrintConnection::nCreate(const std::string& sopClass, const std::string& sopInstance,
                                           const DicomDataSet& attributes) {
  try {
    if (!d_->assoc) return noAnswer("no association to the printer");
    // Without a UID from the caller one is made here, so the answer can name the new instance even
    // if the printer does not repeat it.
    const std::string instance = sopInstance.empty() ? DicomNewUID() : sopInstance;
    // The request is built from a separate object, as exchange() may change the representation of
    // the pixels.
    DicomDataSet copy(attributes);
    DcmDataset* ds = copy.impl().dataset();
    T_DIMSE_Message rq{};
    rq.CommandField = DIMSE_N_CREATE_RQ;
    auto& r = rq.msg.NCreateRQ;
    r.MessageID = d_->assoc->nextMsgID++;
    copyUid(r.AffectedSOPClassUID, sopClass);
    copyUid(r.AffectedSOPInstanceUID, instance);
    // The instance UID is optional in N-CREATE, so this bit is needed for it to be sent.
    r.opts = O_NCREATE_AFFECTEDSOPINSTANCEUID;
    // Must agree with the pointer passed below: the type tells the printer whether a data set
    // follows the command.
    r.DataSetType = ds->card() ? DIMSE_DATASET_PRESENT : DIMSE_DATASET_NULL;
    return d_->exchange(sopClass, rq, r.MessageID, ds->card() ? ds : nullptr, DIMSE_N_CREATE_RSP, instance);
  } catch (const std::exception& e) {
    return noAnswer(e.what());
  }
}

DicomNAnswer DicomPrintConnection::nSet(const std::string& sopClass, const std::string& sopInstance,
                                        const DicomDataSet& modifications) {
  try {
    if (!d_->assoc) return noAnswer("no association to the printer");
    DicomDataSet copy(modifications);
    T_DIMSE_Message rq{};
    rq.CommandField = DIMSE_N_SET_RQ;
    auto& r = rq.msg.NSetRQ;
    r.MessageID = d_->assoc->nextMsgID++;
    // An existing instance is addressed, so the requested UIDs are filled here, not the affected
    // ones as in nCreate().
    copyUid(r.RequestedSOPClassUID, sopClass);
    copyUid(r.RequestedSOPInstanceUID, sopInstance);
    r.DataSetType = DIMSE_DATASET_PRESENT;
    return d_->exchange(sopClass, rq, r.MessageID, copy.impl().dataset(), DIMSE_N_SET_RSP, sopInstance);
  } catch (const std::exception& e) {
    return noAnswer(e.what());
  }
}

DicomNAnswer DicomPrintConnection::nAction(const std::string& sopClass, const std::string& sopInstance,
                                           uint16_t actionTypeId, const DicomDataSet& actionInformation) {
  try {
    if (!d_->assoc) return noAnswer("no association to the printer");
    DicomDataSet copy(actionInformation);
    DcmDataset* ds = copy.impl().dataset();
    T_DIMSE_Message rq{};
    rq.CommandField = DIMSE_N_ACTION_RQ;
    auto& r = rq.msg.NActionRQ;
    r.MessageID = d_->assoc->nextMsgID++;
    copyUid(r.RequestedSOPClassUID, sopClass);
    copyUid(r.RequestedSOPInstanceUID, sopInstance);
    // What the number stands for is defined by the SOP class the action is sent to.
    r.ActionTypeID = actionTypeId;
    // Action information is optional: an empty data set is neither announced nor passed to
    // exchange().
    r.DataSetType = ds->card() ? DIMSE_DATASET_PRESENT : DIMSE_DATASET_NULL;
    return d_->exchange(sopClass, rq, r.MessageID, ds->card() ? ds : nullptr, DIMSE_N_ACTION_RSP, sopInstance);
  } catch (const std::exception& e) {
    return noAnswer(e.what());
  }
}

DicomNAnswer DicomPrintConnection::nDelete(const std::string& sopClass, const std::string& sopInstance) {
  try {
    if (!d_->assoc) return noAnswer("no association to the printer");
    T_DIMSE_Message rq{};
    rq.CommandField = DIMSE_N_DELETE_RQ;
    auto& r = rq.msg.NDeleteRQ;
    r.MessageID = d_->assoc->nextMsgID++;
    copyUid(r.RequestedSOPClassUID, sopClass);
    copyUid(r.RequestedSOPInstanceUID, sopInstance);
    r.DataSetType = DIMSE_DATASET_NULL;
    return d_->exchange(sopClass, rq, r.MessageID, nullptr, DIMSE_N_DELETE_RSP, sopInstance);
  } catch (const std::exception& e) {
    return noAnswer(e.what());
  }
}

DicomStatus DicomPrintConnection::release() {
  try {
    if (!d_->assoc) return {Status::UnableToProcess, "no association to the printer"};
    const OFCondition cond = ASC_releaseAssociation(d_->assoc);
    // When the release fails the association is aborted, so the connection is closed either way
    // and the status only tells how it ended.
    if (cond.bad()) ASC_abortAssociation(d_->assoc);
    ASC_destroyAssociation(&d_->assoc);
    // The association is already gone and its pointer null, so this closes just the network.
    d_->drop(false);
    if (cond.bad()) return {Status::UnableToProcess, "release failed: " + conditionText(cond)};
    return {Status::Success, {}};
  } catch (const std::exception& e) {
    d_->drop(false);
    return {Status::UnableToProcess, e.what()};
  }
}

void DicomPrintConnection::abort() {
  try {
    // Does nothing when no association or network is open. The added contexts are kept, so open()
    // can be called again.
    d_->drop(false);
  } catch (...) {
  }
}

}  // namespace tavren::dicom

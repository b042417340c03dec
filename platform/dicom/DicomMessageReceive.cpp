/*
 * Receives DIMSE messages and checks their bytes before the toolkit parses them. The fragments of
 * a command or data set are gathered in memory, scanned against limits on nesting, element count
 * and inflated size, and only then parsed. A command is next turned into the toolkit's message
 * structure, on which the response, echo and cancel functions build. A data set must be read right
 * after the command that announces it, since both come in order over the one association. Data
 * sets received earlier, in memory or in a file, go through the same scan before their parse.
 */
#include "DicomMessageReceive.h"

#include "DicomDataSet.h"
#include "DicomNetUtil.h"
#include "DicomReceivedFile.h"
#include "platform/dicomcore/DataSetScan.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcistrmb.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmnet/cond.h>
#include <dcmtk/dcmnet/dul.h>

#include <cctype>
#include <functional>
#include <cstring>
#include <optional>

namespace tavren::dicom {

namespace {

// Ends a toolkit output stream in a callback. It buffers nothing, so it can report itself good and
// flushed at any time, and flush has no work to do.
class SinkConsumer : public DcmConsumer {
 public:
  explicit SinkConsumer(std::function<void(const char*, std::size_t)> sink) : sink_(std::move(sink)) {}
  OFBool good() const override { return OFTrue; }
  OFCondition status() const override { return EC_Normal; }
  OFBool isFlushed() const override { return OFTrue; }
  // The stream asks how much room is left before it writes. A large constant keeps it from ever
  // finding the consumer full and suspending the write.
  offile_off_t avail() const override { return 0x7fffffff; }
  offile_off_t write(const void* buf, offile_off_t length) override {
    sink_(static_cast<const char*>(buf), static_cast<std::size_t>(length));
    // Claiming the whole length tells the stream that no bytes remain to be offered again.
    return length;
  }
  void flush() override {}

 private:
  std::function<void(const char*, std::size_t)> sink_;
};

// Holds the consumer in a base class because bases are built in the order they are listed, and
// before members. SinkStream lists this one first, so the consumer exists when DcmOutputStream is
// given its address, and it is destroyed only after that stream. As a plain member it would be
// built too late.
struct SinkConsumerHolder {
  explicit SinkConsumerHolder(std::function<void(const char*, std::size_t)> sink) : consumer(std::move(sink)) {}
  SinkConsumer consumer;
};

class SinkStream : private SinkConsumerHolder, public DcmOutputStream {
 public:
  explicit SinkStream(std::function<void(const char*, std::size_t)> sink)
      : SinkConsumerHolder(std::move(sink)), DcmOutputStream(&consumer) {}
};

// The Error Comment of a data set that cannot be read, short enough for its 64 characters.
std::string unreadableComment(const DataSetScan& scan) {
  // The limits get fixed wording that names the limit. The other verdicts fall through to the
  // scan's own problem text, cut at the first colon for an overrun: "a runs past b: 10 of 8"
  // becomes "A runs past b".
  switch (scan.verdict) {
    case DataSetScan::Verdict::TooDeep:
      return "Sequences nested deeper than " + std::to_string(kMaxSequenceDepth) + " levels";
    case DataSetScan::Verdict::TooLarge: return "Deflated data set inflates past " + ByteCountText(maxInflatedSize());
    case DataSetScan::Verdict::TooMany:
      return "More than " + std::to_string(kMaxDataSetElements) + " elements and items in the data set";
    default: break;
  }
  // What runs past what, without the counts after the colon.
  std::string comment = scan.verdict == DataSetScan::Verdict::Overrun ? scan.problem.substr(0, scan.problem.find(':'))
                                                                       : scan.problem;
  // toupper is defined only for values of an unsigned char, and a plain char may be negative,
  // hence the cast.
  if (!comment.empty()) comment[0] = char(std::toupper(static_cast<unsigned char>(comment[0])));
  return comment;
}

OFCondition parseFailure(const std::string& why) {
  return makeDcmnetCondition(DIMSEC_PARSEFAILED, OF_error, why.c_str());
}

// The next PDV of the association, reading the next PDU where the last one is spent.
OFCondition nextPdv(T_ASC_Association* assoc, T_DIMSE_BlockingMode blocking, int timeoutSeconds, DUL_PDV& pdv) {
  // One PDU can carry several PDVs, so those already read are used up before the network is
  // touched again.
  if (DUL_NextPDV(&assoc->DULassociation, &pdv).good()) return EC_Normal;
  OFCondition cond = DUL_ReadPDVs(&assoc->DULassociation, nullptr, blocking == DIMSE_BLOCKING ? DUL_BLOCK : DUL_NOBLOCK,
                                  timeoutSeconds);
  // A timeout becomes the condition that the toolkit's DIMSE functions give for it, and a release
  // or abort is passed on unchanged. Callers can so tell silence and a peer that left from a
  // failed read, which is wrapped below.
  if (cond == DUL_READTIMEOUT) return DIMSE_NODATAAVAILABLE;
  if (cond == DUL_PEERREQUESTEDRELEASE || cond == DUL_PEERABORTEDASSOCIATION) return cond;
  // The read's success reads as a condition of its own.
  if (cond == DUL_PDATAPDUARRIVED) cond = DUL_NextPDV(&assoc->DULassociation, &pdv);
  if (cond.bad()) return makeDcmnetSubCondition(DIMSEC_READPDVFAILED, OF_error, "DIMSE Read PDV failed", cond);
  return EC_Normal;
}

// The values of a command set, read by tag.
class CommandValues {
 public:
  explicit CommandValues(DcmDataset& command) : command_(command) {}
  // An absent element gives nullopt rather than 0, because 0 is a value in its own right, as in a
  // Status of success.
  std::optional<Uint16> us(const DcmTagKey& tag) const {
    Uint16 v = 0;
    if (command_.findAndGetUint16(tag, v).good()) return v;
    return std::nullopt;
  }
  // Reads an optional field: the flag is set in `opts` only when the command holds the element, so
  // a 0 that was sent can be told from the 0 that stands for an absent value.
  Uint16 us(const DcmTagKey& tag, unsigned& opts, unsigned flag) const {
    const auto v = us(tag);
    if (v) opts |= flag;
    return v.value_or(0);
  }
  // A UID or title with its padding taken off; false when the command does not hold it.
  bool text(const DcmTagKey& tag, char* out, std::size_t size) const {
    OFString v;
    if (command_.findAndGetOFString(tag, v).bad()) return false;
    std::string s = v.c_str();
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    s.erase(0, s.find_first_not_of(' '));
    // Copies at most size - 1 characters and always ends them with a null, so an overlong value is
    // cut to the field rather than written past it.
    OFStandard::strlcpy(out, s.c_str(), size);
    return true;
  }
  template <std::size_t N>
  bool text(const DcmTagKey& tag, char (&out)[N]) const {
    return text(tag, out, N);
  }
  template <std::size_t N>
  void text(const DcmTagKey& tag, char (&out)[N], unsigned& opts, unsigned flag) const {
    if (text(tag, out, N)) opts |= flag;
  }

 private:
  DcmDataset& command_;
};

// The message a command set holds, as the toolkit's own parse gives it for the kinds this layer
// takes in; another kind carries its command field alone. False, with why, where a value every
// message of its kind must hold is missing.
bool commandMessage(DcmDataset& command, T_DIMSE_Message& msg, std::string& why) {
  // Zeroing comes first because the cases below fill only what the command holds. Text that is
  // absent stays an empty string, and the `opts` flags, which are only ever added to, start from
  // none.
  std::memset(&msg, 0, sizeof msg);
  const CommandValues c(command);
  const auto field = c.us(DCM_CommandField);
  const auto dataSetType = c.us(DCM_CommandDataSetType);
  if (!field || !dataSetType) {
    why = !field ? "it has no Command Field" : "it has no Command Data Set Type";
    return false;
  }
  msg.CommandField = static_cast<T_DIMSE_Command>(*field);
  // The high bit marks a response: 0x0001 is a C-STORE request and 0x8001 its response.
  const bool response = (*field & 0x8000) != 0;
  // A C-CANCEL names the request it cancels and has no message ID of its own.
  const bool respondsTo = response || msg.CommandField == DIMSE_C_CANCEL_RQ;
  const auto id = c.us(respondsTo ? DCM_MessageIDBeingRespondedTo : DCM_MessageID);
  const auto status = c.us(DCM_Status);
  // Status is demanded of responses only. Each response case below dereferences `status` without a
  // test and relies on this check, just as all cases rely on it for `id`; a new response case may
  // do the same as long as its command value has the high bit.
  if (!id || (response && !status)) {
    why = !id ? "it has no message ID" : "it has no Status";
    return false;
  }
  // Only the one null value means that no data set follows. Every other value is folded into
  // DIMSE_DATASET_PRESENT, so later code needs to compare against two values only.
  const T_DIMSE_DataSetType type = *dataSetType == DIMSE_DATASET_NULL ? DIMSE_DATASET_NULL : DIMSE_DATASET_PRESENT;
  // An absent or unknown priority is taken as medium instead of refusing the message. It also
  // keeps a number outside the enumeration from being cast into it.
  const auto priority = [&] {
    const Uint16 p = c.us(DCM_Priority).value_or(DIMSE_PRIORITY_MEDIUM);
    return p == DIMSE_PRIORITY_LOW || p == DIMSE_PRIORITY_HIGH ? static_cast<T_DIMSE_Priority>(p)
                                                               : DIMSE_PRIORITY_MEDIUM;
  };
  auto& m = msg.msg;
  switch (msg.CommandField) {
    case DIMSE_C_ECHO_RQ:
      m.CEchoRQ.MessageID = *id;
      m.CEchoRQ.DataSetType = type;
      c.text(DCM_AffectedSOPClassUID, m.CEchoRQ.AffectedSOPClassUID);
      break;
    case DIMSE_C_STORE_RQ: {
      auto& r = m.CStoreRQ;
      r.MessageID = *id;
      r.DataSetType = type;
      r.Priority = priority();
      c.text(DCM_AffectedSOPClassUID, r.AffectedSOPClassUID);
      c.text(DCM_AffectedSOPInstanceUID, r.AffectedSOPInstanceUID);
      // The move originator is present only when the store is part of a C-MOVE, so both its fields
      // are read with their flags.
      c.text(DCM_MoveOriginatorApplicationEntityTitle, r.MoveOriginatorApplicationEntityTitle, r.opts,
             O_STORE_MOVEORIGINATORAETITLE);
      r.MoveOriginatorID = c.us(DCM_MoveOriginatorMessageID, r.opts, O_STORE_MOVEORIGINATORID);
      break;
    }
    case DIMSE_C_FIND_RQ:
    case DIMSE_C_GET_RQ:
    case DIMSE_C_MOVE_RQ: {
      // The three requests share their first fields.
      auto& r = m.CMoveRQ;
      r.MessageID = *id;
      r.DataSetType = type;
      r.Priority = priority();
      c.text(DCM_AffectedSOPClassUID, r.AffectedSOPClassUID);
      // Only C-MOVE names a destination. The write is kept to that command because this member of
      // the union also stands in for the C-FIND and C-GET requests.
      if (msg.CommandField == DIMSE_C_MOVE_RQ) c.text(DCM_MoveDestination, r.MoveDestination);
      break;
    }
    case DIMSE_C_CANCEL_RQ:
      m.CCancelRQ.MessageIDBeingRespondedTo = *id;
      m.CCancelRQ.DataSetType = type;
      break;
    case DIMSE_N_EVENT_REPORT_RQ: {
      auto& r = m.NEventReportRQ;
      r.MessageID = *id;
      r.DataSetType = type;
      c.text(DCM_AffectedSOPClassUID, r.AffectedSOPClassUID);
      c.text(DCM_AffectedSOPInstanceUID, r.AffectedSOPInstanceUID);
      // A missing Event Type ID reads as 0 here, with no flag to show its absence, unlike the same
      // field of the response.
      r.EventTypeID = c.us(DCM_EventTypeID).value_or(0);
      break;
    }
    case DIMSE_C_ECHO_RSP: {
      auto& r = m.CEchoRSP;
      r.MessageIDBeingRespondedTo = *id;
      r.DimseStatus = *status;
      r.DataSetType = type;
      c.text(DCM_AffectedSOPClassUID, r.AffectedSOPClassUID, r.opts, O_ECHO_AFFECTEDSOPCLASSUID);
      break;
    }
    case DIMSE_C_STORE_RSP: {
      auto& r = m.CStoreRSP;
      r.MessageIDBeingRespondedTo = *id;
      r.DimseStatus = *status;
      r.DataSetType = type;
      c.text(DCM_AffectedSOPClassUID, r.AffectedSOPClassUID, r.opts, O_STORE_AFFECTEDSOPCLASSUID);
      c.text(DCM_AffectedSOPInstanceUID, r.AffectedSOPInstanceUID, r.opts, O_STORE_AFFECTEDSOPINSTANCEUID);
      break;
    }
    case DIMSE_C_FIND_RSP: {
      auto& r = m.CFindRSP;
      r.MessageIDBeingRespondedTo = *id;
      r.DimseStatus = *status;
      r.DataSetType = type;
      c.text(DCM_AffectedSOPClassUID, r.AffectedSOPClassUID, r.opts, O_FIND_AFFECTEDSOPCLASSUID);
      break;
    }
    case DIMSE_C_GET_RSP:
    case DIMSE_C_MOVE_RSP: {
      // The two responses share their fields and flags.
      auto& r = m.CMoveRSP;
      r.MessageIDBeingRespondedTo = *id;
      r.DimseStatus = *status;
      r.DataSetType = type;
      c.text(DCM_AffectedSOPClassUID, r.AffectedSOPClassUID, r.opts, O_MOVE_AFFECTEDSOPCLASSUID);
      r.NumberOfRemainingSubOperations =
          c.us(DCM_NumberOfRemainingSuboperations, r.opts, O_MOVE_NUMBEROFREMAININGSUBOPERATIONS);
      r.NumberOfCompletedSubOperations =
          c.us(DCM_NumberOfCompletedSuboperations, r.opts, O_MOVE_NUMBEROFCOMPLETEDSUBOPERATIONS);
      r.NumberOfFailedSubOperations = c.us(DCM_NumberOfFailedSuboperations, r.opts, O_MOVE_NUMBEROFFAILEDSUBOPERATIONS);
      r.NumberOfWarningSubOperations =
          c.us(DCM_NumberOfWarningSuboperations, r.opts, O_MOVE_NUMBEROFWARNINGSUBOPERATIONS);
      break;
    }
    case DIMSE_N_EVENT_REPORT_RSP:
    case DIMSE_N_GET_RSP:
    case DIMSE_N_SET_RSP:
    case DIMSE_N_ACTION_RSP:
    case DIMSE_N_CREATE_RSP:
    case DIMSE_N_DELETE_RSP: {
      // Every N-response begins with the same four fields, in the same order, flagged alike.
      const auto fill = [&](auto& r) {
        r.MessageIDBeingRespondedTo = *id;
        r.DimseStatus = *status;
        r.DataSetType = type;
        c.text(DCM_AffectedSOPClassUID, r.AffectedSOPClassUID, r.opts, 0x0001);
        c.text(DCM_AffectedSOPInstanceUID, r.AffectedSOPInstanceUID, r.opts, 0x0002);
      };
      switch (msg.CommandField) {
        case DIMSE_N_EVENT_REPORT_RSP:
          fill(m.NEventReportRSP);
          m.NEventReportRSP.EventTypeID =
              c.us(DCM_EventTypeID, m.NEventReportRSP.opts, O_NEVENTREPORT_EVENTTYPEID);
          break;
        case DIMSE_N_GET_RSP: fill(m.NGetRSP); break;
        case DIMSE_N_SET_RSP: fill(m.NSetRSP); break;
        case DIMSE_N_ACTION_RSP:
          fill(m.NActionRSP);
          m.NActionRSP.ActionTypeID = c.us(DCM_ActionTypeID, m.NActionRSP.opts, O_NACTION_ACTIONTYPEID);
          break;
        case DIMSE_N_CREATE_RSP: fill(m.NCreateRSP); break;
        default: fill(m.NDeleteRSP); break;
      }
      break;
    }
    default: break;
  }
  return true;
}

// The status detail elements a response carries, or null.
std::unique_ptr<DcmDataset> statusDetailOf(DcmDataset& command) {
  // Created only when the first of the elements is found, so a response without any gives null and
  // not an empty data set.
  std::unique_ptr<DcmDataset> detail;
  for (const DcmTagKey& tag : {DCM_OffendingElement, DCM_ErrorComment, DCM_ErrorID, DCM_AttributeIdentifierList}) {
    DcmElement* element = nullptr;
    if (command.findAndGetElement(tag, element).bad() || element == nullptr) continue;
    if (!detail) detail = std::make_unique<DcmDataset>();
    // The element is cloned because the command set still owns the original and is destroyed when
    // the receiving function returns. The detail owns its copy.
    detail->insert(static_cast<DcmElement*>(element->clone()), OFTrue);
  }
  return detail;
}

// The response fields every kind shares.
struct ResponseHeader {
  DIC_US respondedTo = 0;
  T_DIMSE_DataSetType dataSetType = DIMSE_DATASET_NULL;
};

// Finds the shared fields in whichever member of the union the command selects. A request or an
// unknown command gives nullopt, which the caller takes as an unexpected message. C-GET responses
// are read through their own member though commandMessage fills them through that of C-MOVE, so
// the two layouts must agree in these fields.
std::optional<ResponseHeader> responseHeader(const T_DIMSE_Message& m) {
  const auto of = [](const auto& r) { return ResponseHeader{r.MessageIDBeingRespondedTo, r.DataSetType}; };
  switch (m.CommandField) {
    case DIMSE_C_ECHO_RSP: return of(m.msg.CEchoRSP);
    case DIMSE_C_STORE_RSP: return of(m.msg.CStoreRSP);
    case DIMSE_C_FIND_RSP: return of(m.msg.CFindRSP);
    case DIMSE_C_GET_RSP: return of(m.msg.CGetRSP);
    case DIMSE_C_MOVE_RSP: return of(m.msg.CMoveRSP);
    case DIMSE_N_EVENT_REPORT_RSP: return of(m.msg.NEventReportRSP);
    case DIMSE_N_GET_RSP: return of(m.msg.NGetRSP);
    case DIMSE_N_SET_RSP: return of(m.msg.NSetRSP);
    case DIMSE_N_ACTION_RSP: return of(m.msg.NActionRSP);
    case DIMSE_N_CREATE_RSP: return of(m.msg.NCreateRSP);
    case DIMSE_N_DELETE_RSP: return of(m.msg.NDeleteRSP);
    default: return std::nullopt;
  }
}

}  // namespace

std::unique_ptr<DcmOutputStream> sinkStream(std::function<void(const char*, std::size_t)> sink) {
  return std::make_unique<SinkStream>(std::move(sink));
}

std::unique_ptr<DcmOutputStream> appendingStream(std::string& out) {
  // The sink keeps a reference to `out`, so the string must outlive the stream. Existing content
  // is kept and added to.
  return sinkStream([&out](const char* data, std::size_t length) { out.append(data, length); });
}

std::unique_ptr<DcmDataset> parseCheckedDataSet(const std::string& bytes, const std::string& transferSyntax,
                                                DicomUnreadable& unreadable) {
  unreadable = {};
  // The scan comes before the parse so that the toolkit never works on bytes that break the limits
  // or do not add up. On failure `unreadable` gets the full problem for the caller and a short
  // form for the Error Comment.
  const DataSetScan scan = ScanDataSetBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                            transferSyntax, maxInflatedSize());
  if (!scan.readable()) {
    unreadable = {scan.problem, unreadableComment(scan)};
    return nullptr;
  }
  // A deflated data set is inflated by the data set's own read, which installs the filter.
  const DcmXfer xfer(transferSyntax.c_str());
  DcmInputBufferStream in;
  in.setBuffer(bytes.data(), static_cast<offile_off_t>(bytes.size()));
  // Declares the buffer complete. Without it, the parser would treat the end of the bytes as a
  // pause and ask for more instead of finishing.
  in.setEos();
  auto parsed = std::make_unique<DcmDataset>();
  parsed->transferInit();
  const OFCondition cond = parsed->read(in, xfer.getXfer(), EGL_noChange);
  parsed->transferEnd();
  in.releaseBuffer();
  if (cond.bad()) {
    unreadable = {"it cannot be parsed (" + conditionText(cond) + ")", "Data set cannot be parsed"};
    return nullptr;
  }
  return parsed;
}

std::unique_ptr<DcmFileFormat> parseReceivedFile(const DicomReceivedFile& file, DicomUnreadable& unreadable) {
  unreadable = {};
  if (file.inMemory()) {
    std::unique_ptr<DcmDataset> parsed = parseCheckedDataSet(file.bytes(), file.transferSyntax(), unreadable);
    // With OFFalse the file format adopts the data set instead of copying it, which is why the
    // unique_ptr must release it here.
    return parsed ? std::make_unique<DcmFileFormat>(parsed.release(), OFFalse) : nullptr;
  }
  const DataSetScan scan =
      ScanDataSetFile(file.path(), file.dataSetOffset(), file.transferSyntax(), maxInflatedSize());
  if (!scan.readable()) {
    unreadable = {scan.problem, unreadableComment(scan)};
    return nullptr;
  }
  auto parsed = std::make_unique<DcmFileFormat>();
  // The transfer syntax is taken from the file's own meta header, and ERM_fileOnly refuses a file
  // without one. Values longer than DCM_MaxReadLength stay in the file and are loaded when first
  // asked for, so the file must remain in place while the result is used.
  const OFCondition cond =
      parsed->loadFile(file.path().c_str(), EXS_Unknown, EGL_noChange, DCM_MaxReadLength, ERM_fileOnly);
  if (cond.bad()) {
    unreadable = {"it cannot be parsed (" + conditionText(cond) + ")", "Data set cannot be parsed"};
    return nullptr;
  }
  return parsed;
}

OFCondition receiveCheckedCommand(T_ASC_Association* assoc, T_DIMSE_BlockingMode blocking, int timeoutSeconds,
                                  T_ASC_PresentationContextID* presId, T_DIMSE_Message* msg,
                                  DcmDataset** statusDetail, std::string* problem) {
  // The outputs are cleared before the first return, so that a caller never finds the detail or
  // problem of an earlier message after a failure.
  if (statusDetail) *statusDetail = nullptr;
  if (problem) problem->clear();
  if (assoc == nullptr || assoc->DULassociation == nullptr) return DIMSE_ILLEGALASSOCIATION;
  std::string bytes;
  T_ASC_PresentationContextID id = 0;
  // Gathers fragments until one is marked last. The first sets the presentation context and the
  // others must match it: three fragments on context 1 are joined in order, while a second one on
  // context 3 ends the call with an error. A fragment of a data set is refused likewise.
  for (bool first = true, last = false; !last; first = false) {
    DUL_PDV pdv{};
    const OFCondition cond = nextPdv(assoc, blocking, timeoutSeconds, pdv);
    if (cond.bad()) return cond;
    if (pdv.pdvType != DUL_COMMANDPDV)
      return makeDcmnetCondition(DIMSEC_UNEXPECTEDPDVTYPE, OF_error, "DIMSE: a data set came where a command was due");
    if (first) id = pdv.presentationContextID;
    if (pdv.presentationContextID != id)
      return makeDcmnetCondition(DIMSEC_INVALIDPRESENTATIONCONTEXTID, OF_error,
                                 "DIMSE: a command's fragments came on two presentation contexts");
    if (pdv.fragmentLength > 0) bytes.append(static_cast<const char*>(pdv.data), pdv.fragmentLength);
    last = pdv.lastPDV;
  }
  // The context ID is whatever the peer sent, so it is checked against the accepted ones before it
  // is handed to the caller.
  T_ASC_PresentationContext pc;
  if (ASC_findAcceptedPresentationContext(assoc->params, id, &pc).bad())
    return makeDcmnetCondition(DIMSEC_INVALIDPRESENTATIONCONTEXTID, OF_error,
                               "DIMSE: a command came on a presentation context that was not accepted");
  if (presId) *presId = id;

  // Command sets are always implicit VR little endian.
  DicomUnreadable unreadable;
  std::unique_ptr<DcmDataset> command = parseCheckedDataSet(bytes, UID_LittleEndianImplicitTransferSyntax, unreadable);
  std::string why = unreadable.problem;
  T_DIMSE_Message parsed;
  if (command && !commandMessage(*command, parsed, why)) command.reset();
  if (!command) {
    // `problem` is filled only when a command arrived whole but could not be read. After a network
    // or protocol failure it stays empty, which lets a caller tell the two apart.
    if (problem) *problem = why;
    return parseFailure("the command cannot be read: " + why);
  }
  if (msg) *msg = parsed;
  // Ownership passes to the caller, who must delete the detail. For requests the pointer stays
  // null.
  if (statusDetail && (parsed.CommandField & 0x8000)) *statusDetail = statusDetailOf(*command).release();
  return EC_Normal;
}

OFCondition receiveCheckedDataSet(T_ASC_Association* assoc, T_DIMSE_BlockingMode blocking, int timeoutSeconds,
                                  T_ASC_PresentationContextID* presId, std::unique_ptr<DcmDataset>& dataSet,
                                  DicomUnreadable& unreadable, std::string* bytes, std::string* transferSyntax) {
  dataSet.reset();
  unreadable = {};
  std::string local;
  // Collects into the caller's string when one is given, so that the bytes can be kept as they
  // arrived, and otherwise into a local one dropped on return.
  std::string& out = bytes ? *bytes : local;
  out.clear();
  const auto stream = appendingStream(out);
  OFCondition cond = DIMSE_receiveDataSetInFile(assoc, blocking, timeoutSeconds, presId, stream.get(), nullptr, nullptr);
  T_ASC_PresentationContext pc;
  // `presId` is dereferenced here, so unlike `bytes` and `transferSyntax` it may not be null. The
  // context decides the transfer syntax by which the bytes are parsed.
  if (cond.good()) cond = ASC_findAcceptedPresentationContext(assoc->params, *presId, &pc);
  if (cond.bad()) return cond;
  if (transferSyntax) *transferSyntax = pc.acceptedTransferSyntax;
  dataSet = parseCheckedDataSet(out, pc.acceptedTransferSyntax, unreadable);
  // A good condition means that the data set arrived, not that it could be read. If the parse
  // failed, `dataSet` is null and `unreadable` says why, and the association can still carry an
  // answer to the peer because all the fragments were taken off it. Callers must check both.
  return EC_Normal;
}

OFCondition receiveCheckedResponse(T_ASC_Association* assoc, int timeoutSeconds, T_DIMSE_Command expected,
                                   DIC_US messageId, T_DIMSE_Message& response,
                                   std::unique_ptr<DcmDataset>& statusDetail, DicomCancelWatch* cancel) {
  T_ASC_PresentationContextID presId = 0;
  OFCondition cond = EC_Normal;
  for (;;) {
    statusDetail.reset();
    DcmDataset* detail = nullptr;
    // Each turn waits up to the full timeout again, so a cancel that is noted below starts the
    // wait for the response afresh.
    cond = receiveCheckedCommand(assoc, DIMSE_NONBLOCKING, timeoutSeconds, &presId, &response, &detail);
    statusDetail.reset(detail);
    if (cond.bad()) return cond;
    // The cancel of the watched request, sent while this response was on its way: noted, and
    // the response still awaited.
    if (!cancel || response.CommandField != DIMSE_C_CANCEL_RQ ||
        response.msg.CCancelRQ.MessageIDBeingRespondedTo != cancel->messageId ||
        response.msg.CCancelRQ.DataSetType != DIMSE_DATASET_NULL)
      break;
    cancel->seen = true;
  }
  const auto header = responseHeader(response);
  // The response must be of the expected kind and answer this very message ID. A request has no
  // header here, and the text then gives 0 as the message answered.
  if (response.CommandField != expected || !header || header->respondedTo != messageId)
    return makeDcmnetCondition(DIMSEC_UNEXPECTEDRESPONSE, OF_error,
                               ("DIMSE: an unexpected message came back (command " +
                                std::to_string(unsigned(response.CommandField)) + ", answering message " +
                                std::to_string(header ? header->respondedTo : 0) + ")")
                                   .c_str());
  // A data set that comes with the response is read and discarded, since its fragments would
  // otherwise stand where the next command is due. One that cannot be read fails the call even
  // though its content is not wanted.
  if (header->dataSetType == DIMSE_DATASET_NULL) return EC_Normal;
  std::unique_ptr<DcmDataset> dropped;
  DicomUnreadable unreadable;
  cond = receiveCheckedDataSet(assoc, DIMSE_NONBLOCKING, timeoutSeconds, &presId, dropped, unreadable);
  if (cond.good() && unreadable.any()) return parseFailure("the response's data set cannot be read: " + unreadable.problem);
  return cond;
}

OFCondition checkedEcho(T_ASC_Association* assoc, int timeoutSeconds, DIC_US& status, std::string& errorComment) {
  errorComment.clear();
  const T_ASC_PresentationContextID presId = ASC_findAcceptedPresentationContextID(assoc, UID_VerificationSOPClass);
  if (presId == 0) return DIMSE_NOVALIDPRESENTATIONCONTEXTID;
  T_DIMSE_Message request;
  std::memset(&request, 0, sizeof request);
  request.CommandField = DIMSE_C_ECHO_RQ;
  auto& r = request.msg.CEchoRQ;
  // Taking the ID from the association's counter gives each request its own number, by which the
  // response is matched below.
  r.MessageID = assoc->nextMsgID++;
  OFStandard::strlcpy(r.AffectedSOPClassUID, UID_VerificationSOPClass, sizeof r.AffectedSOPClassUID);
  r.DataSetType = DIMSE_DATASET_NULL;
  OFCondition cond = DIMSE_sendMessageUsingMemoryData(assoc, presId, &request, nullptr, nullptr, nullptr, nullptr);
  if (cond.bad()) return cond;
  T_DIMSE_Message response;
  std::unique_ptr<DcmDataset> detail;
  cond = receiveCheckedResponse(assoc, timeoutSeconds, DIMSE_C_ECHO_RSP, r.MessageID, response, detail);
  if (cond.bad()) return cond;
  // `status` is written only once a matching response is in. After a bad condition it still holds
  // what the caller put there, so the condition must be looked at first.
  status = response.msg.CEchoRSP.DimseStatus;
  OFString comment;
  if (detail && detail->findAndGetOFString(DCM_ErrorComment, comment).good()) errorComment = comment.c_str();
  return EC_Normal;
}

OFCondition checkedCancel(T_ASC_Association* assoc, T_ASC_PresentationContextID presId, DIC_US messageId) {
  T_DIMSE_Message msg;
  T_ASC_PresentationContextID commandId = 0;
  // A timeout of 0 makes this a poll: with nothing waiting it returns DIMSE_NODATAAVAILABLE at
  // once, which means no cancel yet. It can therefore be called between the responses of a running
  // operation.
  const OFCondition cond = receiveCheckedCommand(assoc, DIMSE_NONBLOCKING, 0, &commandId, &msg);
  if (cond.bad()) return cond;
  if (msg.CommandField != DIMSE_C_CANCEL_RQ)
    return makeDcmnetCondition(DIMSEC_UNEXPECTEDREQUEST, OF_error, "DIMSE: a request came where only a C-CANCEL may");
  // The cancel must come on the operation's own presentation context and name its message ID;
  // EC_Normal thus means that this operation is to stop. The command has been taken off the
  // association whatever the result.
  if (commandId != presId || msg.msg.CCancelRQ.MessageIDBeingRespondedTo != messageId) return DIMSE_BADMESSAGE;
  return EC_Normal;
}

}  // namespace tavren::dicom

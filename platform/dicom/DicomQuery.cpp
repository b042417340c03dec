#include "DicomQuery.h"

#include "DicomCodecs.h"
#include "DicomDataSetImpl.h"
#include "DicomMessageReceive.h"
#include "DicomNetUtil.h"
#include "DicomServer.h"
#include "DicomStoreSender.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/cond.h>
#include <dcmtk/dcmnet/dimse.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>

namespace tavren::dicom {

// What a query object keeps open between calls (and what one call opens for
// itself when it keeps nothing).
struct DicomQuery::Kept {
  enum class Operation { Find, Move, Get };

  // An association to the query object's peer. What the peer sends back is taken in by the
  // layer's checked receive, never by the toolkit's parser straight from the network.
  class Requester {
   public:
    explicit Requester(const DicomQuery& q)
        : node_{q.Node, q.Port, q.CalledAE}, callingAe_(q.CallingAE), timeout_(q.TimeoutSeconds) {}
    ~Requester() {
      if (assoc_ && ASC_releaseAssociation(assoc_).bad()) ASC_abortAssociation(assoc_);
      close();
    }
    Requester(const Requester&) = delete;
    Requester& operator=(const Requester&) = delete;

    void addPresentationContext(const char* abstractSyntax, std::vector<std::string> syntaxes,
                                T_ASC_SC_ROLE role = ASC_SC_ROLE_DEFAULT) {
      contexts_.push_back({abstractSyntax, std::move(syntaxes), role});
    }
    // An association carries at most this many contexts (odd identifiers 1 to 255).
    static constexpr std::size_t kMaxContexts = 128;
    std::size_t contextCount() const { return contexts_.size(); }
    // Opens the association; false with the reason in status.
    bool open(DicomStatus* status) {
      std::string error;
      OFCondition cond = ASC_initializeNetwork(NET_REQUESTOR, 0, timeout_, &net_);
      T_ASC_Parameters* params = nullptr;
      if (cond.good()) cond = prepareRequestParameters(params, node_, callingAe_, ASC_DEFAULTMAXPDU);
      int id = 1;
      for (const auto& c : contexts_) {
        if (cond.bad() || id > 255) break;
        std::vector<const char*> syntaxes;
        for (const auto& ts : c.syntaxes) syntaxes.push_back(ts.c_str());
        cond = ASC_addPresentationContext(params, static_cast<T_ASC_PresentationContextID>(id),
                                          c.abstractSyntax.c_str(), syntaxes.data(),
                                          static_cast<int>(syntaxes.size()), c.role);
        id += 2;
      }
      if (cond.bad()) {
        error = conditionText(cond);
        if (params) ASC_destroyAssociationParameters(&params);
      } else {
        assoc_ = openDicomAssociation(net_, params, timeout_, error);
      }
      if (!assoc_) {
        close();
        if (status) *status = {Status::UnableToProcess, "association failed: " + error};
        return false;
      }
      return true;
    }
    bool isConnected() const { return assoc_ != nullptr; }
    void abortAssociation() {
      if (assoc_) ASC_abortAssociation(assoc_);
      close();
    }
    T_ASC_PresentationContextID findPresentationContextID(const char* abstractSyntax) const {
      return assoc_ ? ASC_findAcceptedPresentationContextID(assoc_, abstractSyntax) : 0;
    }
    T_ASC_Association* association() const { return assoc_; }
    int timeout() const { return timeout_; }

   private:
    struct Context {
      std::string abstractSyntax;
      std::vector<std::string> syntaxes;
      T_ASC_SC_ROLE role;
    };
    void close() {
      if (assoc_) ASC_destroyAssociation(&assoc_);
      assoc_ = nullptr;
      if (net_) ASC_dropNetwork(&net_);
      net_ = nullptr;
    }

    DicomNode node_;
    std::string callingAe_;
    int timeout_;
    std::vector<Context> contexts_;
    T_ASC_Network* net_ = nullptr;
    T_ASC_Association* assoc_ = nullptr;
  };

  // Writes the images of a C-MOVE into the folder of the call under way.
  struct Receiver : DicomStoreHandler, DicomAssociationHandler {
    std::string syntax;
    std::mutex mutex;
    std::string folder;  // empty between calls: nobody waits for images then
    std::vector<std::string> files;
    // The syntax asked for is the only one a SOP class gets where the sender offers it: the sender
    // then has to send in it. A class whose contexts do not offer it keeps the layer's choice, so
    // its images still come.
    bool onAssociationRequest(const DicomAssociationInfo&, std::vector<DicomPresentationContext>& contexts) override {
      if (syntax.empty()) return true;
      const auto offers = [&](const DicomPresentationContext& c) {
        return std::find(c.offeredTransferSyntaxes.begin(), c.offeredTransferSyntaxes.end(), syntax) !=
               c.offeredTransferSyntaxes.end();
      };
      std::set<std::string> offering, served;
      for (const auto& c : contexts)
        if (offers(c)) offering.insert(c.abstractSyntax);
      for (auto& c : contexts) {
        if (!offering.count(c.abstractSyntax)) continue;
        if (offers(c) && served.insert(c.abstractSyntax).second)
          c.acceptedTransferSyntax = syntax;
        else
          c.refusal = DicomPresentationContext::Refusal::TransferSyntaxesNotSupported;
      }
      return true;
    }
    DicomStatus onImageReceived(const DicomAssociationInfo&, DicomDataSet& image, const std::string& ts) override;
  };

  void dropAssociation() {
    if (association && association->isConnected()) association->abortAssociation();
    association.reset();
  }

  // The listener's parts come first, so that the association is released
  // before the listener stops; the receiver outlives the listener.
  std::string listenerKey;
  std::unique_ptr<Receiver> receiver;
  std::unique_ptr<DicomSerialDispatcher> dispatcher;
  std::unique_ptr<DicomServer> listener;
  std::string peerKey;
  Operation mode = Operation::Find;
  std::unique_ptr<Requester> association;
};

namespace {

using Operation = DicomQuery::Kept::Operation;
using Requester = DicomQuery::Kept::Requester;

const char* sopClassFor(const std::string& root, Operation op) {
  const bool patient = root == "PATIENT";
  switch (op) {
    case Operation::Find:
      if (root == "WORKLIST") return UID_FINDModalityWorklistInformationModel;
      return patient ? UID_FINDPatientRootQueryRetrieveInformationModel
                     : UID_FINDStudyRootQueryRetrieveInformationModel;
    case Operation::Move:
      return patient ? UID_MOVEPatientRootQueryRetrieveInformationModel
                     : UID_MOVEStudyRootQueryRetrieveInformationModel;
    case Operation::Get:
      return patient ? UID_GETPatientRootQueryRetrieveInformationModel
                     : UID_GETStudyRootQueryRetrieveInformationModel;
  }
  return "";
}

const std::vector<std::string> kUncompressed = {UID_LittleEndianExplicitTransferSyntax,
                                                UID_LittleEndianImplicitTransferSyntax};

std::string commentOf(const DcmDataset* detail) {
  OFString comment;
  if (detail && const_cast<DcmDataset*>(detail)->findAndGetOFString(DCM_ErrorComment, comment).good())
    return comment.c_str();
  return {};
}

// File names made from UIDs keep to digits, letters, dots and dashes.
std::string safeName(const std::string& uid) {
  std::string name = uid.empty() ? "image" : uid;
  for (char& c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-')) c = '_';
  if (name.front() == '.') name.front() = '_';
  return name;
}

// The contexts an association for `op` proposes. One kept for later calls
// proposes the query beside the retrieve, so the same association serves
// both.
void propose(Requester& r, const DicomQuery& q, Operation op, bool kept) {
  if (op == Operation::Find || kept) r.addPresentationContext(sopClassFor(q.Root, Operation::Find), kUncompressed);
  if (op == Operation::Move) r.addPresentationContext(sopClassFor(q.Root, Operation::Move), kUncompressed);
  if (op != Operation::Get) return;
  r.addPresentationContext(sopClassFor(q.Root, Operation::Get), kUncompressed);
  // The archive sends each object on a context of its class and fails the objects of a class not
  // proposed, so the C-GET proposes every class an association has room for: the common ones (in
  // the asked-for syntax too), then the others uncompressed.
  const auto& common = commonStorageSopClasses();
  for (const auto& storage : common) {
    r.addPresentationContext(storage.c_str(), kUncompressed, ASC_SC_ROLE_SCP);
    if (!q.TransferSyntax.empty()) r.addPresentationContext(storage.c_str(), {q.TransferSyntax}, ASC_SC_ROLE_SCP);
  }
  for (const auto& storage : retrievableStorageSopClasses()) {
    if (r.contextCount() >= Requester::kMaxContexts) break;
    if (std::find(common.begin(), common.end(), storage) == common.end())
      r.addPresentationContext(storage.c_str(), kUncompressed, ASC_SC_ROLE_SCP);
  }
}

// The association a call runs on: the one kept where it still serves, else a
// new one (reused tells which). Null with the reason in status.
Requester* associate(DicomQuery::Kept& k, const DicomQuery& q, Operation op, DicomStatus* status, bool& reused) {
  const std::string key = q.Node + '\n' + std::to_string(q.Port) + '\n' + q.CallingAE + '\n' + q.CalledAE + '\n' +
                          q.Root + '\n' + std::to_string(q.TimeoutSeconds) + '\n' + q.TransferSyntax;
  reused = k.association && k.association->isConnected() && k.peerKey == key &&
           (op == Operation::Find || k.mode == op);
  if (reused) return k.association.get();
  k.dropAssociation();
  // A query that opens a kept association opens it for the retrieves that usually follow.
  k.mode = op == Operation::Find && q.KeepOpen && q.Root != "WORKLIST" ? Operation::Move : op;
  k.peerKey = key;
  k.association = std::make_unique<Requester>(q);
  propose(*k.association, q, k.mode, q.KeepOpen);
  if (!k.association->open(status)) {
    k.association.reset();
    return nullptr;
  }
  return k.association.get();
}

// Sends one request on the association for op: send(requester, cond) sends it and
// tells whether anything came back. A kept association that the peer has ended
// since the last call (its idle release, an abort) fails before any answer; the
// request then goes once more on a new one. An association that failed on the
// network is aborted. False when none could be opened (status says why).
template <typename Send>
bool sendRequest(DicomQuery::Kept& k, const DicomQuery& q, Operation op, DicomStatus* status, OFCondition& cond,
                 Send send) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool reused = false;
    Requester* r = associate(k, q, op, status, reused);
    if (!r) return false;
    const bool answered = send(*r, cond);
    // A context the peer did not accept (the call's own failure) leaves the association sound.
    if (cond.good() || cond == EC_IllegalCall) return true;
    k.dropAssociation();
    if (!reused || answered) break;
  }
  return true;
}

// The store listener of a C-MOVE: the one kept where it still serves, else a
// new one. False with the reason in status.
bool listenFor(DicomQuery::Kept& k, const DicomQuery& q, const std::string& ownAe, int ownPort, DicomStatus* status) {
  const std::string key =
      ownAe + '\n' + std::to_string(ownPort) + '\n' + q.TransferSyntax + '\n' + std::to_string(q.TimeoutSeconds);
  if (k.listener && k.listenerKey == key && k.listener->isListening()) return true;
  k.listener.reset();
  k.listenerKey = key;
  if (!k.receiver) k.receiver = std::make_unique<DicomQuery::Kept::Receiver>();
  if (!k.dispatcher) k.dispatcher = std::make_unique<DicomSerialDispatcher>();
  k.receiver->syntax = q.TransferSyntax;
  DicomServerConfig config;
  config.port = ownPort;
  config.aeTitle = ownAe;
  config.maxAssociations = 4;
  config.dimseTimeoutSeconds = q.TimeoutSeconds;
  k.listener = std::make_unique<DicomServer>(config, *k.dispatcher);
  k.listener->setStoreHandler(k.receiver.get());
  k.listener->setAssociationHandler(k.receiver.get());
  std::string error;
  if (!k.listener->listen(&error)) {
    k.listener.reset();
    if (status) *status = {Status::UnableToProcess, error};
    return false;
  }
  return true;
}

// One response of a query or retrieve.
struct Answer {
  uint16_t status = Status::UnableToProcess;
  std::unique_ptr<DcmDataset> dataSet;
  std::string comment;
  DicomSubOperationCounts counts;
};

// A C-STORE request of a C-GET on the given context, to be taken in and answered.
using StoreRequestHandler = std::function<OFCondition(T_ASC_PresentationContextID, const T_DIMSE_C_StoreRQ&)>;

// Sends a C-FIND, C-MOVE or C-GET request with its identifier and takes its responses, up to the
// final one, into `answers`; C-STORE requests on the way go to `store`. An answer that fails the
// check ends the wait with DIMSE_PARSEFAILED and why in `unreadable`.
OFCondition exchange(Requester& r, T_ASC_PresentationContextID presId, T_DIMSE_Message& request, DcmDataset* identifier,
                     std::vector<Answer>& answers, std::string& unreadable, const StoreRequestHandler& store = {}) {
  T_ASC_Association* assoc = r.association();
  const auto expected = static_cast<T_DIMSE_Command>(request.CommandField | 0x8000);
  const DIC_US messageId = request.CommandField == DIMSE_C_FIND_RQ  ? request.msg.CFindRQ.MessageID
                           : request.CommandField == DIMSE_C_GET_RQ ? request.msg.CGetRQ.MessageID
                                                                    : request.msg.CMoveRQ.MessageID;
  OFCondition cond = DIMSE_sendMessageUsingMemoryData(assoc, presId, &request, nullptr, identifier, nullptr, nullptr);
  while (cond.good()) {
    T_DIMSE_Message rsp;
    T_ASC_PresentationContextID rspId = 0;
    DcmDataset* detail = nullptr;
    cond = receiveCheckedCommand(assoc, DIMSE_NONBLOCKING, r.timeout(), &rspId, &rsp, &detail, &unreadable);
    const std::unique_ptr<DcmDataset> statusDetail(detail);
    if (cond.bad()) break;
    if (rsp.CommandField == DIMSE_C_STORE_RQ && store) {
      cond = store(rspId, rsp.msg.CStoreRQ);
      continue;
    }
    Answer answer;
    DIC_US respondedTo = 0;
    T_DIMSE_DataSetType dataSetType = DIMSE_DATASET_NULL;
    if (rsp.CommandField == DIMSE_C_FIND_RSP) {
      respondedTo = rsp.msg.CFindRSP.MessageIDBeingRespondedTo;
      dataSetType = rsp.msg.CFindRSP.DataSetType;
      answer.status = rsp.msg.CFindRSP.DimseStatus;
    } else if (rsp.CommandField == DIMSE_C_GET_RSP || rsp.CommandField == DIMSE_C_MOVE_RSP) {
      const auto take = [&](const auto& m) {
        respondedTo = m.MessageIDBeingRespondedTo;
        dataSetType = m.DataSetType;
        answer.status = m.DimseStatus;
        answer.counts = {m.NumberOfRemainingSubOperations, m.NumberOfCompletedSubOperations,
                         m.NumberOfFailedSubOperations, m.NumberOfWarningSubOperations};
      };
      if (rsp.CommandField == DIMSE_C_GET_RSP)
        take(rsp.msg.CGetRSP);
      else
        take(rsp.msg.CMoveRSP);
    }
    if (rsp.CommandField != expected || respondedTo != messageId) {
      cond = makeDcmnetCondition(DIMSEC_UNEXPECTEDRESPONSE, OF_error,
                                 ("DIMSE: an unexpected message came (command " +
                                  std::to_string(unsigned(rsp.CommandField)) + ", answering message " +
                                  std::to_string(respondedTo) + ")")
                                     .c_str());
      break;
    }
    answer.comment = commentOf(statusDetail.get());
    if (dataSetType != DIMSE_DATASET_NULL) {
      DicomUnreadable why;
      cond = receiveCheckedDataSet(assoc, DIMSE_NONBLOCKING, r.timeout(), &rspId, answer.dataSet, why);
      if (cond.good() && why.any()) {
        unreadable = why.problem;
        cond = DIMSE_PARSEFAILED;
      }
      if (cond.bad()) break;
    }
    const bool pending = answer.status == Status::Pending || answer.status == Status::PendingWarning;
    answers.push_back(std::move(answer));
    if (!pending) break;
  }
  return cond;
}

// The words of a request that failed: the peer named where its answer could not be read.
std::string failureText(const char* request, const DicomQuery& q, const OFCondition& cond,
                        const std::string& unreadable) {
  if (!unreadable.empty())
    return std::string(request) + " failed: the answer of " + q.CalledAE + " at " + q.Node + ":" +
           std::to_string(q.Port) + " cannot be read: " + unreadable;
  return std::string(request) + " failed: " + conditionText(cond);
}

T_DIMSE_Message retrieveRequest(T_DIMSE_Command command, Requester& r, const char* sopClass) {
  T_DIMSE_Message request;
  std::memset(&request, 0, sizeof request);
  request.CommandField = command;
  // The three requests share their fields but for the move's destination.
  T_DIMSE_C_MoveRQ& q = request.msg.CMoveRQ;
  q.MessageID = r.association()->nextMsgID++;
  OFStandard::strlcpy(q.AffectedSOPClassUID, sopClass, sizeof q.AffectedSOPClassUID);
  q.Priority = DIMSE_PRIORITY_MEDIUM;
  q.DataSetType = DIMSE_DATASET_PRESENT;
  return request;
}

// Writes a retrieved image into the folder under a name made from its UID; the path lands in `path`.
DicomStatus storeRetrieved(const std::string& folder, DicomDataSet& image, const std::string& ts, std::string& path) {
  path = folder + "/" + safeName(image.getString(0x0008, 0x0018)) + ".dcm";
  std::string error;
  if (!image.writeFile(path, ts, 0, &error)) return {Status::OutOfResources, "cannot store: " + error};
  return {Status::Success, {}};
}

}  // namespace

DicomStatus DicomQuery::Kept::Receiver::onImageReceived(const DicomAssociationInfo&, DicomDataSet& image,
                                                         const std::string& ts) {
  std::lock_guard<std::mutex> lock(mutex);
  if (folder.empty()) return {Status::OutOfResources, "no retrieve is waiting for images"};
  std::string path;
  const DicomStatus stored = storeRetrieved(folder, image, ts, path);
  if (stored.code == Status::Success) files.push_back(path);
  return stored;
}

DicomQuery::KeptSlot::KeptSlot() = default;
DicomQuery::KeptSlot::KeptSlot(const KeptSlot&) {}
DicomQuery::KeptSlot& DicomQuery::KeptSlot::operator=(const KeptSlot& other) {
  if (this != &other) kept.reset();
  return *this;
}
DicomQuery::KeptSlot::~KeptSlot() = default;

void DicomQuery::Close() { kept_.kept.reset(); }

static DcmDataset* buildIdentifier(const DicomQuery& q) {
  auto* id = new DcmDataset(*q.Keys.impl().dataset());
  // A worklist request carries its keys as they are, sequence items included; it has no level.
  if (q.Root == "WORKLIST") {
    if (!q.PatientID.empty()) id->putAndInsertString(DCM_PatientID, q.PatientID.c_str());
    if (!q.StudyUID.empty()) id->putAndInsertString(DCM_StudyInstanceUID, q.StudyUID.c_str());
    return id;
  }
  id->putAndInsertString(DCM_QueryRetrieveLevel, q.Level.c_str());
  id->putAndInsertString(DCM_PatientID, q.PatientID.c_str());
  if (q.Level != "PATIENT" || !q.StudyUID.empty()) id->putAndInsertString(DCM_StudyInstanceUID, q.StudyUID.c_str());
  if (q.Level == "SERIES" || q.Level == "IMAGE" || !q.SeriesUID.empty())
    id->putAndInsertString(DCM_SeriesInstanceUID, q.SeriesUID.c_str());
  if (q.Level == "IMAGE" || !q.InstanceUID.empty()) id->putAndInsertString(DCM_SOPInstanceUID, q.InstanceUID.c_str());
  return id;
}

std::vector<DicomDataSet> DicomQuery::DoQuery(DicomStatus* status) {
  registerDicomCodecs();
  std::vector<DicomDataSet> matches;
  if (status) *status = {Status::UnableToProcess, {}};
  Kept own;
  if (KeepOpen && !kept_.kept) kept_.kept = std::make_unique<Kept>();
  Kept& k = KeepOpen ? *kept_.kept : own;
  const char* sop = sopClassFor(Root, Operation::Find);
  std::unique_ptr<DcmDataset> identifier(buildIdentifier(*this));
  std::vector<Answer> answers;
  std::string unreadable;
  bool noContext = false;
  OFCondition cond;
  if (!sendRequest(k, *this, Operation::Find, status, cond, [&](Requester& r, OFCondition& c) {
        const T_ASC_PresentationContextID presId = r.findPresentationContextID(sop);
        noContext = presId == 0;
        if (noContext) {
          c = EC_Normal;
          return false;
        }
        T_DIMSE_Message request = retrieveRequest(DIMSE_C_FIND_RQ, r, sop);
        c = exchange(r, presId, request, identifier.get(), answers, unreadable);
        return !answers.empty() || !unreadable.empty();
      }))
    return matches;
  if (noContext) {
    if (status) *status = {Status::UnableToProcess, "the archive does not answer queries at this root"};
    return matches;
  }
  DicomStatus final{Status::UnableToProcess, cond.bad() ? failureText("C-FIND", *this, cond, unreadable) : std::string()};
  for (Answer& answer : answers) {
    if ((answer.status == Status::Pending || answer.status == Status::PendingWarning) && answer.dataSet) {
      DicomDataSet match;
      match.impl().adopt(answer.dataSet.release());
      matches.push_back(std::move(match));
    } else if (answer.status != Status::Pending && answer.status != Status::PendingWarning && cond.good()) {
      final = {answer.status, answer.comment};
    }
  }
  if (status) *status = final;
  return matches;
}

std::vector<std::string> DicomQuery::RetrieveByMove(const std::string& ownAe, int ownPort, const std::string& folder,
                                                    DicomStatus* status) {
  registerDicomCodecs();
  if (status) *status = {Status::UnableToProcess, {}};
  Counts = {};
  Kept own;
  if (KeepOpen && !kept_.kept) kept_.kept = std::make_unique<Kept>();
  Kept& k = KeepOpen ? *kept_.kept : own;
  if (!listenFor(k, *this, ownAe, ownPort, status)) return {};
  Kept::Receiver& receiver = *k.receiver;
  {
    std::lock_guard<std::mutex> lock(receiver.mutex);
    receiver.folder = folder;
    receiver.files.clear();
  }
  const char* sop = sopClassFor(Root, Operation::Move);
  std::unique_ptr<DcmDataset> identifier(buildIdentifier(*this));
  std::vector<Answer> answers;
  std::string unreadable;
  OFCondition cond;
  const bool sent = sendRequest(k, *this, Operation::Move, status, cond, [&](Requester& r, OFCondition& c) {
    const T_ASC_PresentationContextID presId = r.findPresentationContextID(sop);
    if (presId == 0) {
      c = EC_IllegalCall;
    } else {
      T_DIMSE_Message request = retrieveRequest(DIMSE_C_MOVE_RQ, r, sop);
      OFStandard::strlcpy(request.msg.CMoveRQ.MoveDestination, ownAe.c_str(), sizeof request.msg.CMoveRQ.MoveDestination);
      c = exchange(r, presId, request, identifier.get(), answers, unreadable);
    }
    std::lock_guard<std::mutex> lock(receiver.mutex);
    return presId == 0 || !answers.empty() || !unreadable.empty() || !receiver.files.empty();
  });
  if (sent) {
    DicomStatus final{Status::UnableToProcess, cond.bad() ? failureText("C-MOVE", *this, cond, unreadable) : std::string()};
    for (const Answer& answer : answers)
      if (answer.status != Status::Pending && cond.good()) {
        final = {answer.status, answer.comment};
        Counts = answer.counts;
      }
    if (status) *status = final;
  }
  // The archive has had every image answered before its final response.
  std::vector<std::string> files;
  {
    std::lock_guard<std::mutex> lock(receiver.mutex);
    receiver.folder.clear();
    files.swap(receiver.files);
  }
  return files;
}

std::vector<std::string> DicomQuery::RetrieveByGet(const std::string& folder, DicomStatus* status) {
  registerDicomCodecs();
  if (status) *status = {Status::UnableToProcess, {}};
  Counts = {};
  namespace fs = std::filesystem;
  std::set<std::string> before;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) before.insert(e.path().string());

  Kept own;
  if (KeepOpen && !kept_.kept) kept_.kept = std::make_unique<Kept>();
  Kept& k = KeepOpen ? *kept_.kept : own;
  const char* sop = sopClassFor(Root, Operation::Get);
  std::unique_ptr<DcmDataset> identifier(buildIdentifier(*this));
  std::vector<Answer> answers;
  std::string unreadable;
  // Images refused here, each with why: the archive may count them as sent.
  std::vector<std::string> refused;
  OFCondition cond;
  if (!sendRequest(k, *this, Operation::Get, status, cond, [&](Requester& r, OFCondition& c) {
        const T_ASC_PresentationContextID presId = r.findPresentationContextID(sop);
        if (presId == 0) {
          c = EC_IllegalCall;
          return true;
        }
        bool stored = false;
        const auto store = [&](T_ASC_PresentationContextID storeId, const T_DIMSE_C_StoreRQ& req) {
          stored = true;
          std::unique_ptr<DcmDataset> received;
          DicomUnreadable why;
          std::string ts;
          T_ASC_PresentationContextID dataId = storeId;
          OFCondition got = receiveCheckedDataSet(r.association(), DIMSE_NONBLOCKING, r.timeout(), &dataId, received,
                                                  why, nullptr, &ts);
          if (got.bad()) return got;
          DicomStatus answer;
          if (!received) {
            // Answered with a failure and not stored: its bytes are not kept anywhere.
            answer = {Status::UnableToProcess, why.comment};
            refused.push_back(std::string(req.AffectedSOPInstanceUID) + ": the data set cannot be read: " + why.problem);
          } else {
            DicomDataSet image;
            image.impl().adopt(received.release());
            std::string path;
            answer = storeRetrieved(folder, image, ts, path);
          }
          return sendStoreAnswer(r.association(), storeId, req, answer.code, answer.errorComment);
        };
        T_DIMSE_Message request = retrieveRequest(DIMSE_C_GET_RQ, r, sop);
        c = exchange(r, presId, request, identifier.get(), answers, unreadable, store);
        return stored || !answers.empty() || !unreadable.empty();
      }))
    return {};
  DicomStatus final{Status::UnableToProcess, cond.bad() ? failureText("C-GET", *this, cond, unreadable) : std::string()};
  for (const Answer& answer : answers)
    if (answer.status != Status::Pending && cond.good()) {
      final = {answer.status, answer.comment};
      Counts = answer.counts;
    }
  if (!refused.empty()) {
    // An archive that counts a refused image as sent does not make the retrieve whole.
    if (final.code == Status::Success) final.code = Status::Warning;
    std::string why = "refused here: " + refused.front();
    if (refused.size() > 1) why += " (and " + std::to_string(refused.size() - 1) + " more)";
    final.errorComment += (final.errorComment.empty() ? "" : "; ") + why;
  }
  if (status) *status = final;
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.is_regular_file() && !before.count(e.path().string())) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace tavren::dicom

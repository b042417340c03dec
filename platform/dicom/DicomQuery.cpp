#include "DicomQuery.h"

#include "DicomCodecs.h"
#include "DicomDataSetImpl.h"
#include "DicomNetUtil.h"
#include "DicomServer.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/scu.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <set>

namespace tavren::dicom {

// What a query object keeps open between calls (and what one call opens for
// itself when it keeps nothing).
struct DicomQuery::Kept {
  enum class Operation { Find, Move, Get };

  // A toolkit requester for the query object's peer.
  class Requester : public DcmSCU {
   public:
    explicit Requester(const DicomQuery& q) {
      setAETitle(q.CallingAE.c_str());
      setPeerHostName(q.Node.c_str());
      setPeerPort(static_cast<Uint16>(q.Port));
      setPeerAETitle(q.CalledAE.c_str());
      setACSETimeout(static_cast<Uint32>(q.TimeoutSeconds));
      setDIMSETimeout(static_cast<Uint32>(q.TimeoutSeconds));
      setDIMSEBlockingMode(DIMSE_NONBLOCKING);
      setConnectionTimeout(q.TimeoutSeconds);
      setVerbosePCMode(OFFalse);
    }
    ~Requester() override {
      if (isConnected()) releaseAssociation();
    }
    // Opens the association; false with the reason in status.
    bool open(DicomStatus* status) {
      OFCondition cond = initNetwork();
      if (cond.good()) cond = negotiateAssociation();
      if (cond.bad()) {
        if (status) *status = {Status::UnableToProcess, "association failed: " + conditionText(cond)};
        return false;
      }
      return true;
    }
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

OFList<OFString> uncompressed() {
  OFList<OFString> list;
  list.push_back(UID_LittleEndianExplicitTransferSyntax);
  list.push_back(UID_LittleEndianImplicitTransferSyntax);
  return list;
}

std::string commentOf(DcmDataset* detail) {
  OFString comment;
  if (detail && detail->findAndGetOFString(DCM_ErrorComment, comment).good()) return comment.c_str();
  return {};
}

DicomSubOperationCounts countsOf(const RetrieveResponse& rsp) {
  return {rsp.m_numberOfRemainingSubops, rsp.m_numberOfCompletedSubops, rsp.m_numberOfFailedSubops,
          rsp.m_numberOfWarningSubops};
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
  if (op == Operation::Find || kept) r.addPresentationContext(sopClassFor(q.Root, Operation::Find), uncompressed());
  if (op == Operation::Move) r.addPresentationContext(sopClassFor(q.Root, Operation::Move), uncompressed());
  if (op != Operation::Get) return;
  r.addPresentationContext(sopClassFor(q.Root, Operation::Get), uncompressed());
  for (const auto& storage : commonStorageSopClasses()) {
    r.addPresentationContext(storage.c_str(), uncompressed(), ASC_SC_ROLE_SCP);
    if (!q.TransferSyntax.empty()) {
      OFList<OFString> one;
      one.push_back(q.TransferSyntax.c_str());
      r.addPresentationContext(storage.c_str(), one, ASC_SC_ROLE_SCP);
    }
  }
  r.setStorageMode(DCMSCU_STORAGE_DISK);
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

}  // namespace

DicomStatus DicomQuery::Kept::Receiver::onImageReceived(const DicomAssociationInfo&, DicomDataSet& image,
                                                         const std::string& ts) {
  std::lock_guard<std::mutex> lock(mutex);
  if (folder.empty()) return {Status::OutOfResources, "no retrieve is waiting for images"};
  const std::string path = folder + "/" + safeName(image.getString(0x0008, 0x0018)) + ".dcm";
  std::string error;
  if (!image.writeFile(path, ts, 0, &error)) return {Status::OutOfResources, "cannot store: " + error};
  files.push_back(path);
  return {Status::Success, {}};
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
  OFList<QRResponse*> responses;
  bool noContext = false;
  OFCondition cond;
  if (!sendRequest(k, *this, Operation::Find, status, cond, [&](Requester& r, OFCondition& c) {
        const T_ASC_PresentationContextID presId = r.findPresentationContextID(sop, "");
        noContext = presId == 0;
        c = noContext ? EC_Normal : r.sendFINDRequest(presId, identifier.get(), &responses);
        return !responses.empty();
      }))
    return matches;
  if (noContext) {
    if (status) *status = {Status::UnableToProcess, "the archive does not answer queries at this root"};
    return matches;
  }
  DicomStatus final{Status::UnableToProcess, cond.bad() ? "C-FIND failed: " + conditionText(cond) : std::string()};
  for (QRResponse* rsp : responses) {
    if ((rsp->m_status == Status::Pending || rsp->m_status == 0xFF01) && rsp->m_dataset) {
      DicomDataSet match;
      match.impl().adopt(rsp->m_dataset);
      rsp->m_dataset = nullptr;
      matches.push_back(std::move(match));
    } else if (rsp->m_status != Status::Pending && rsp->m_status != 0xFF01 && cond.good()) {
      final = {rsp->m_status, commentOf(rsp->m_statusDetail)};
    }
    delete rsp;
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
  OFList<RetrieveResponse*> responses;
  OFCondition cond;
  const bool sent = sendRequest(k, *this, Operation::Move, status, cond, [&](Requester& r, OFCondition& c) {
    const T_ASC_PresentationContextID presId = r.findPresentationContextID(sop, "");
    c = presId == 0 ? EC_IllegalCall : r.sendMOVERequest(presId, ownAe.c_str(), identifier.get(), &responses);
    std::lock_guard<std::mutex> lock(receiver.mutex);
    return presId == 0 || !responses.empty() || !receiver.files.empty();
  });
  if (sent) {
    DicomStatus final{Status::UnableToProcess, cond.bad() ? "C-MOVE failed: " + conditionText(cond) : std::string()};
    for (RetrieveResponse* rsp : responses)
      if (rsp->m_status != Status::Pending && cond.good()) {
        final = {rsp->m_status, commentOf(rsp->m_statusDetail)};
        Counts = countsOf(*rsp);
      }
    if (status) *status = final;
  }
  for (RetrieveResponse* rsp : responses) delete rsp;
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
  OFList<RetrieveResponse*> responses;
  OFCondition cond;
  if (!sendRequest(k, *this, Operation::Get, status, cond, [&](Requester& r, OFCondition& c) {
        r.setStorageDir(folder.c_str());
        const T_ASC_PresentationContextID presId = r.findPresentationContextID(sop, "");
        c = presId == 0 ? EC_IllegalCall : r.sendCGETRequest(presId, identifier.get(), &responses);
        return presId == 0 || !responses.empty();
      }))
    return {};
  DicomStatus final{Status::UnableToProcess, cond.bad() ? "C-GET failed: " + conditionText(cond) : std::string()};
  for (RetrieveResponse* rsp : responses) {
    if (rsp->m_status != Status::Pending && cond.good()) {
      final = {rsp->m_status, commentOf(rsp->m_statusDetail)};
      Counts = countsOf(*rsp);
    }
    delete rsp;
  }
  if (status) *status = final;
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.is_regular_file() && !before.count(e.path().string())) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace tavren::dicom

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

namespace {

enum class Operation { Find, Move, Get };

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

// File names made from UIDs keep to digits, letters, dots and dashes.
std::string safeName(const std::string& uid) {
  std::string name = uid.empty() ? "image" : uid;
  for (char& c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-')) c = '_';
  if (name.front() == '.') name.front() = '_';
  return name;
}

}  // namespace

namespace {

// Sets up a toolkit requester for the query object's peer.
class Requester {
 public:
  explicit Requester(const DicomQuery& q) {
    scu.setAETitle(q.CallingAE.c_str());
    scu.setPeerHostName(q.Node.c_str());
    scu.setPeerPort(static_cast<Uint16>(q.Port));
    scu.setPeerAETitle(q.CalledAE.c_str());
    scu.setACSETimeout(static_cast<Uint32>(q.TimeoutSeconds));
    scu.setDIMSETimeout(static_cast<Uint32>(q.TimeoutSeconds));
    scu.setDIMSEBlockingMode(DIMSE_NONBLOCKING);
    scu.setConnectionTimeout(q.TimeoutSeconds);
    scu.setVerbosePCMode(OFFalse);
  }
  ~Requester() {
    if (scu.isConnected()) scu.releaseAssociation();
  }
  // Opens the association; false with the reason in status.
  bool open(DicomStatus* status) {
    OFCondition cond = scu.initNetwork();
    if (cond.good()) cond = scu.negotiateAssociation();
    if (cond.bad()) {
      if (status) *status = {Status::UnableToProcess, "association failed: " + conditionText(cond)};
      return false;
    }
    return true;
  }
  DcmSCU scu;
};

}  // namespace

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
  Requester r(*this);
  const char* sop = sopClassFor(Root, Operation::Find);
  r.scu.addPresentationContext(sop, uncompressed());
  if (!r.open(status)) return matches;
  const T_ASC_PresentationContextID presId = r.scu.findPresentationContextID(sop, "");
  if (presId == 0) {
    if (status) *status = {Status::UnableToProcess, "the archive does not answer queries at this root"};
    return matches;
  }
  std::unique_ptr<DcmDataset> identifier(buildIdentifier(*this));
  OFList<QRResponse*> responses;
  OFCondition cond = r.scu.sendFINDRequest(presId, identifier.get(), &responses);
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

  // The store listener for the images the archive sends back.
  struct Receiver : DicomStoreHandler, DicomAssociationHandler {
    std::string folder, syntax;
    std::mutex mutex;
    std::vector<std::string> files;
    bool onAssociationRequest(const DicomAssociationInfo&, std::vector<DicomPresentationContext>& contexts) override {
      if (syntax.empty()) return true;
      for (auto& c : contexts)
        if (std::find(c.offeredTransferSyntaxes.begin(), c.offeredTransferSyntaxes.end(), syntax) !=
            c.offeredTransferSyntaxes.end())
          c.acceptedTransferSyntax = syntax;
      return true;
    }
    DicomStatus onImageReceived(const DicomAssociationInfo&, DicomDataSet& image, const std::string& ts) override {
      const std::string path = folder + "/" + safeName(image.getString(0x0008, 0x0018)) + ".dcm";
      std::string error;
      if (!image.writeFile(path, ts, 0, &error)) return {Status::OutOfResources, "cannot store: " + error};
      std::lock_guard<std::mutex> lock(mutex);
      files.push_back(path);
      return {Status::Success, {}};
    }
  } receiver;
  receiver.folder = folder;
  receiver.syntax = TransferSyntax;
  DicomSerialDispatcher dispatcher;
  DicomServerConfig config;
  config.port = ownPort;
  config.aeTitle = ownAe;
  config.maxAssociations = 4;
  config.dimseTimeoutSeconds = TimeoutSeconds;
  DicomServer listener(config, dispatcher);
  listener.setStoreHandler(&receiver);
  listener.setAssociationHandler(&receiver);
  std::string error;
  if (!listener.listen(&error)) {
    if (status) *status = {Status::UnableToProcess, error};
    return {};
  }

  {
    Requester r(*this);
    const char* sop = sopClassFor(Root, Operation::Move);
    r.scu.addPresentationContext(sop, uncompressed());
    if (!r.open(status)) return {};
    const T_ASC_PresentationContextID presId = r.scu.findPresentationContextID(sop, "");
    std::unique_ptr<DcmDataset> identifier(buildIdentifier(*this));
    OFList<RetrieveResponse*> responses;
    OFCondition cond = presId == 0 ? EC_IllegalCall
                                   : r.scu.sendMOVERequest(presId, ownAe.c_str(), identifier.get(), &responses);
    DicomStatus final{Status::UnableToProcess, cond.bad() ? "C-MOVE failed: " + conditionText(cond) : std::string()};
    for (RetrieveResponse* rsp : responses) {
      if (rsp->m_status != Status::Pending && cond.good()) final = {rsp->m_status, commentOf(rsp->m_statusDetail)};
      delete rsp;
    }
    if (status) *status = final;
  }
  listener.stop();
  std::lock_guard<std::mutex> lock(receiver.mutex);
  return receiver.files;
}

std::vector<std::string> DicomQuery::RetrieveByGet(const std::string& folder, DicomStatus* status) {
  registerDicomCodecs();
  if (status) *status = {Status::UnableToProcess, {}};
  namespace fs = std::filesystem;
  std::set<std::string> before;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) before.insert(e.path().string());

  Requester r(*this);
  const char* sop = sopClassFor(Root, Operation::Get);
  r.scu.addPresentationContext(sop, uncompressed());
  for (const auto& storage : commonStorageSopClasses()) {
    r.scu.addPresentationContext(storage.c_str(), uncompressed(), ASC_SC_ROLE_SCP);
    if (!TransferSyntax.empty()) {
      OFList<OFString> one;
      one.push_back(TransferSyntax.c_str());
      r.scu.addPresentationContext(storage.c_str(), one, ASC_SC_ROLE_SCP);
    }
  }
  r.scu.setStorageMode(DCMSCU_STORAGE_DISK);
  r.scu.setStorageDir(folder.c_str());
  if (!r.open(status)) return {};
  const T_ASC_PresentationContextID presId = r.scu.findPresentationContextID(sop, "");
  std::unique_ptr<DcmDataset> identifier(buildIdentifier(*this));
  OFList<RetrieveResponse*> responses;
  OFCondition cond = presId == 0 ? EC_IllegalCall : r.scu.sendCGETRequest(presId, identifier.get(), &responses);
  DicomStatus final{Status::UnableToProcess, cond.bad() ? "C-GET failed: " + conditionText(cond) : std::string()};
  for (RetrieveResponse* rsp : responses) {
    if (rsp->m_status != Status::Pending && cond.good()) final = {rsp->m_status, commentOf(rsp->m_statusDetail)};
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

/*
 * Runs single DICOM requests, each on an association of its own, and derives UIDs. The verify and
 * send calls supply callbacks to withAssociation, which proposes their contexts, runs the request
 * and tears everything down on each return path. Exceptions caught in these calls become an
 * UnableToProcess status, so callers look at one result. Both send calls meet in send, which needs
 * a SOP Class and Instance UID before it connects.
 */
#include "DicomCalls.h"

#include "DicomCodecs.h"
#include "DicomDataSetImpl.h"
#include "DicomMessageReceive.h"
#include "DicomNetUtil.h"
#include "DicomStoreSender.h"
#include "platform/dicomcore/Uid.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmnet/dimse.h>

#include <functional>

namespace tavren::dicom {

namespace {

constexpr unsigned kMaxPdu = 116794;

// Opens an association proposing what addContexts adds, runs `use` on it and
// releases it (aborts it when `use` left it unusable).
DicomStatus withAssociation(const DicomNode& node, const std::string& callingAe, int timeoutSeconds,
                            const std::function<OFCondition(T_ASC_Parameters*)>& addContexts,
                            const std::function<DicomStatus(T_ASC_Association*, bool& broken)>& use) {
  registerDicomCodecs();
  T_ASC_Network* net = nullptr;
  T_ASC_Parameters* params = nullptr;
  OFCondition cond = ASC_initializeNetwork(NET_REQUESTOR, 0, timeoutSeconds, &net);
  if (cond.good()) cond = prepareRequestParameters(params, node, callingAe, kMaxPdu);
  if (cond.good()) cond = addContexts(params);
  // Whichever step failed, these two pointers are still owned here, and either may be null because
  // the later steps are skipped.
  if (cond.bad()) {
    if (params) ASC_destroyAssociationParameters(&params);
    if (net) ASC_dropNetwork(&net);
    return {Status::UnableToProcess, "cannot prepare the association: " + conditionText(cond)};
  }
  std::string error;
  // The parameters are handed over with this call: the failure branch below drops the network
  // alone.
  T_ASC_Association* assoc = openDicomAssociation(net, params, timeoutSeconds, error);
  if (assoc == nullptr) {
    ASC_dropNetwork(&net);
    return {Status::UnableToProcess, error};
  }
  setReceiveTimeout(assoc, timeoutSeconds);
  bool broken = false;
  DicomStatus status = use(assoc, broken);
  // A broken association is aborted without trying a release, and a release that fails ends in an
  // abort too. The status from `use` stands either way. The association must be destroyed before
  // the network it runs on.
  if (broken || ASC_releaseAssociation(assoc).bad()) ASC_abortAssociation(assoc);
  ASC_destroyAssociation(&assoc);
  ASC_dropNetwork(&net);
  return status;
}

DicomStatus send(const DicomNode& node, const std::string& callingAe, DcmDataset* ds, const DicomFileInfo& info,
                 int timeoutSeconds) {
  if (!info.readable) return {Status::UnableToProcess, "no SOP Class or Instance UID in " + info.path};
  return withAssociation(
      node, callingAe, timeoutSeconds,
      [&](T_ASC_Parameters* params) { return addStorageContexts(params, {info}, {}); },
      [&](T_ASC_Association* assoc, bool& broken) -> DicomStatus {
        const DicomSendResult r = sendDicomDataSet(assoc, ds, info, {}, 0, timeoutSeconds);
        // A network error makes withAssociation abort; a data set that could not be sent for
        // another reason still gets an orderly release.
        broken = r.networkError;
        if (!r.sent) return {Status::UnableToProcess, r.error};
        return {r.status, r.error};
      });
}

}  // namespace

DicomStatus DicomVerify(const DicomNode& node, const std::string& callingAe, int timeoutSeconds) {
  try {
    return withAssociation(
        node, callingAe, timeoutSeconds,
        [](T_ASC_Parameters* params) {
          const char* syntaxes[] = {UID_LittleEndianExplicitTransferSyntax, UID_LittleEndianImplicitTransferSyntax};
          return ASC_addPresentationContext(params, 1, UID_VerificationSOPClass, syntaxes, 2);
        },
        [&](T_ASC_Association* assoc, bool& broken) -> DicomStatus {
          DIC_US status = 0;
          std::string comment;
          const OFCondition cond = checkedEcho(assoc, timeoutSeconds, status, comment);
          if (cond.bad()) {
            // After a failed echo the two sides may be out of step, so the association is aborted
            // instead of released.
            broken = true;
            return {Status::UnableToProcess, "C-ECHO failed: " + conditionText(cond)};
          }
          return {status, comment};
        });
  } catch (const std::exception& e) {
    return {Status::UnableToProcess, e.what()};
  }
}

DicomStatus DicomSendFile(const DicomNode& node, const std::string& callingAe, const std::string& path,
                          int timeoutSeconds) {
  try {
    DicomDataSet file;
    std::string error;
    // The file is read before anything connects, so an unreadable one costs no association.
    if (!file.readFile(path, &error)) return {Status::UnableToProcess, error};
    DicomFileInfo info = inspectDicomFile(path);
    // Here readable means no more than that both UIDs needed for a C-STORE are present, replacing
    // what inspectDicomFile set.
    info.readable = !info.sopClass.empty() && !info.sopInstance.empty();
    return send(node, callingAe, file.impl().dataset(), info, timeoutSeconds);
  } catch (const std::exception& e) {
    return {Status::UnableToProcess, e.what()};
  }
}

DicomStatus DicomSendDataSet(const DicomNode& node, const std::string& callingAe, const DicomDataSet& dataSet,
                             int timeoutSeconds) {
  try {
    DicomDataSet copy(dataSet);
    DcmDataset* ds = copy.impl().dataset();
    DicomFileInfo info;
    info.path = "the data set";
    info.sopClass = copy.getString(0x0008, 0x0016);
    info.sopInstance = copy.getString(0x0008, 0x0018);
    // A data set built in memory was never read in any transfer syntax and reports EXS_Unknown; it
    // is offered as Explicit VR Little Endian. One that was read keeps the syntax it came in.
    E_TransferSyntax held = ds->getOriginalXfer();
    if (held == EXS_Unknown) held = EXS_LittleEndianExplicit;
    info.transferSyntax = DcmXfer(held).getXferID();
    info.readable = !info.sopClass.empty() && !info.sopInstance.empty();
    return send(node, callingAe, ds, info, timeoutSeconds);
  } catch (const std::exception& e) {
    return {Status::UnableToProcess, e.what()};
  }
}

std::string DicomUidName(const std::string& uid) { return dcmFindNameOfUID(uid.c_str(), uid.c_str()); }

std::string DicomNewUID() { return GenerateUID(); }

std::string DicomUIDRoot() { return GetUIDRoot(); }

// Reads the first 12 digest bytes as one big-endian number and writes it in decimal, at most 29
// digits. The same seed gives the same digits, so changing the byte count or order would change
// UIDs derived earlier.
std::string DicomDigestComponent(const std::string& seed) {
  const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(seed), QCryptographicHash::Sha256);
  unsigned __int128 n = 0;
  // Without the cast a byte such as 0xFF could be sign-extended and set all the higher bits of n.
  for (int i = 0; i < 12; ++i) n = (n << 8) | static_cast<unsigned char>(digest.at(i));
  std::string digits;
  // Digits come out lowest first and go in at the front: 258 yields 8, 5, 2 and becomes "258".
  // There is no leading zero, which a UID component may not have, and testing at the end gives "0"
  // for zero.
  do {
    digits.insert(digits.begin(), char('0' + int(n % 10)));
    n /= 10;
  } while (n > 0);
  return digits;
}

}  // namespace tavren::dicom

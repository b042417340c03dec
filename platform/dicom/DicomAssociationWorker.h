#pragma once

// Runs one accepted association: negotiation with the owner, then its
// commands until release, abort or shutdown.

#include "DicomMessageReceive.h"
#include "DicomReceivedFile.h"
#include "DicomServerCore.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dimse.h>

#include <memory>
#include <set>
#include <string>
#include <utility>

namespace tavren::dicom {

// A move destination's association, kept from one C-MOVE of an association to
// the next while they go to the same destination and its proposed contexts
// cover their files: a peer that retrieves a study image by image gets one
// association for its images instead of one per image.
struct DicomMoveTarget {
  T_ASC_Network* net = nullptr;
  T_ASC_Association* assoc = nullptr;
  DicomNode node;
  std::string preferredSyntax;
  std::set<std::pair<std::string, std::string>> proposed;  // (SOP class, transfer syntax)
  // Releases it (aborts it when abort is set).
  void close(bool abort = false);
};

class DicomAssociationWorker {
 public:
  // The worker gives the slot back as soon as the association has ended.
  DicomAssociationWorker(DicomServer::Core& core, T_ASC_Association* assoc, DicomAssociationSlots::Slot slot);
  ~DicomAssociationWorker();
  void run();

 private:
  bool negotiate();
  void commandLoop();
  void handleEcho(T_ASC_PresentationContextID presId, T_DIMSE_C_EchoRQ& req);
  void handleStore(T_ASC_PresentationContextID presId, T_DIMSE_C_StoreRQ& req);
  void handleFind(T_ASC_PresentationContextID presId, T_DIMSE_C_FindRQ& req);
  void handleMove(T_ASC_PresentationContextID presId, T_DIMSE_C_MoveRQ& req);
  void handleGet(T_ASC_PresentationContextID presId, T_DIMSE_C_GetRQ& req);
  template <typename Rsp, typename Req>
  void handleRetrieve(T_ASC_PresentationContextID presId, Req& req, DicomService service,
                      const std::string& moveDestination);
  // The data set that follows a command: its bytes kept as they came (bytes, in transferSyntax),
  // looked at before anything parses them, then read from them. False when it did not arrive
  // whole (the association is aborted, and logged). True with ds set once read; true with ds
  // null and `unreadable` filled when it arrived but cannot be read: nested past the bound,
  // deflated past the limit, an element running past its end, or bytes the toolkit cannot
  // parse. Such a request gets a failure status, and the association goes on.
  bool receiveDataSet(T_ASC_PresentationContextID& presId, DcmDataset*& ds, std::string& bytes,
                      std::string& transferSyntax, DicomUnreadable& unreadable);
  // The data set of a C-STORE, written to a file of the receive folder as it comes (see
  // DicomReceivedFile), never gathered in memory. False when it did not arrive whole (the
  // association is aborted, and logged). True with `file` holding what arrived; `keepError` says
  // why the file could not be written, where it could not (its data set was read off all the
  // same, so the association stays in step).
  bool receiveIntoFile(T_ASC_PresentationContextID& presId, const T_DIMSE_C_StoreRQ& req,
                       std::shared_ptr<DicomReceivedFile>& file, std::string& keepError);
  // Logs why a data set did not arrive and aborts the association; false.
  // readError: errno as the failed read left it (a receive timeout leaves EAGAIN).
  bool notReceived(const OFCondition& cond, int readError);
  template <typename Request>
  void fillRequest(Request& request, const char* sopClass, DcmDataset* received) const;
  std::string rootOf(const char* sopClass) const;
  // Aborts the association and remembers it.
  void abort();
  void releaseSlot();

  DicomServer::Core& core_;
  T_ASC_Association* assoc_;
  DicomAssociationInfo info_;
  DicomMoveTarget moveTarget_;
  DicomAssociationSlots::Slot slot_;
  bool slotHeld_ = true;
  bool aborted_ = false;
  bool ownerAccepted_ = false;  // the owner's association handler said yes
};

}  // namespace tavren::dicom

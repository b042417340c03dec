#pragma once

// Runs one accepted association: negotiation with the owner, then its
// commands until release, abort or shutdown.

#include "DicomServerCore.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dimse.h>

namespace tavren::dicom {

class DicomAssociationWorker {
 public:
  DicomAssociationWorker(DicomServer::Core& core, T_ASC_Association* assoc);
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
  bool receiveDataSet(T_ASC_PresentationContextID& presId, DcmDataset*& ds);
  template <typename Request>
  void fillRequest(Request& request, const char* sopClass, DcmDataset* received) const;
  std::string rootOf(const char* sopClass) const;

  DicomServer::Core& core_;
  T_ASC_Association* assoc_;
  DicomAssociationInfo info_;
  bool aborted_ = false;
};

}  // namespace tavren::dicom

#pragma once

#include "DicomTypes.h"

#include <memory>
#include <string>
#include <vector>

namespace tavren::dicom {

// The client's query object: C-FIND against one archive, and retrieve by
// C-MOVE into a temporary store listener of its own or by C-GET. Each call
// opens and closes its own association and blocks until it ends (every wait
// is bounded by TimeoutSeconds), unless KeepOpen asks to keep them.
class DicomQuery {
 public:
  std::string Node;
  int Port = 104;
  std::string CallingAE;
  std::string CalledAE;
  std::string Root = "STUDY";   // "PATIENT", "STUDY" or "WORKLIST" (modality worklist)
  std::string Level = "STUDY";  // PATIENT, STUDY, SERIES or IMAGE
  std::string PatientID;
  std::string StudyUID;
  std::string SeriesUID;
  std::string InstanceUID;
  // Further matching and return keys (an empty value asks for the value); a
  // worklist request puts its Scheduled Procedure Step item here.
  DicomDataSet Keys;
  // Syntax the retrieved images are asked for in; empty: as the archive has them.
  std::string TransferSyntax;
  int TimeoutSeconds = 30;
  // The sub-operation counts of the last retrieve's final response, as the archive gave them
  // (all 0 when it gave none).
  DicomSubOperationCounts Counts;
  // Keeps the association, and the store listener of a C-MOVE, open after a
  // call for the next calls of this object (an image-by-image retrieve of a
  // whole study). They are opened again when the peer, the listener's title,
  // port or syntax change, or the peer has ended the association meanwhile;
  // a call that fails on the network, Close() and the object's end close
  // them. Calls of one object must not overlap; a copy opens its own.
  bool KeepOpen = false;
  void Close();

  // The matches; status gets the final status (and why a failure failed).
  std::vector<DicomDataSet> DoQuery(DicomStatus* status = nullptr);

  // Retrieves what the keys select into folder, by C-MOVE to a store listener
  // opened for the call on ownPort under ownAe (the archive must know that AE).
  // Returns the files written.
  std::vector<std::string> RetrieveByMove(const std::string& ownAe, int ownPort, const std::string& folder,
                                          DicomStatus* status = nullptr);
  // Retrieves by C-GET on the same association.
  std::vector<std::string> RetrieveByGet(const std::string& folder, DicomStatus* status = nullptr);

  struct Kept;

 private:
  struct KeptSlot {
    KeptSlot();
    KeptSlot(const KeptSlot&);
    KeptSlot& operator=(const KeptSlot&);
    ~KeptSlot();
    std::unique_ptr<Kept> kept;
  };
  KeptSlot kept_;
};

}  // namespace tavren::dicom

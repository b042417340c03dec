#pragma once

// Sends image files as C-STORE requests on an association on which the peer
// plays the storage provider: a sub-association of a move, the requesting
// association of a get, or an outgoing connection.

#include "DicomTypes.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmnet/assoc.h>

#include <string>
#include <vector>

namespace tavren::dicom {

struct DicomFileInfo {
  std::string path;
  std::string sopClass;
  std::string sopInstance;
  std::string transferSyntax;
  bool readable = false;
  std::string problem;  // why it cannot be read, where that is known before the toolkit reads it
  bool notWhole = false;  // it reads, but is not the whole image listed (see inspectStoredImage)
};

// Reads the header of each file (not its pixels). A file nested deeper than any real data set,
// holding more elements and items than any real one, or deflated past maxInflatedSize(), is not
// readable, with the problem said; so is anything but a regular file (a pipe, a device, a
// socket), which is never opened: the open of a pipe waits for a writer for good.
DicomFileInfo inspectDicomFile(const std::string& path);

// The same for a file sent as the archive's image `listedInstance` (its SOP Instance UID as the
// archive lists it; any when empty): a file that is not that image whole (storedImageProblem: cut
// short, even where an element ends, or another image) is not readable either, with notWhole set.
DicomFileInfo inspectStoredImage(const std::string& path, const std::string& listedInstance);

// Proposes presentation contexts for the files: each SOP class in the file's
// own syntax, in the preferred syntax when one is given, and uncompressed.
OFCondition addStorageContexts(T_ASC_Parameters* params, const std::vector<DicomFileInfo>& files,
                               const std::string& preferredSyntax);

struct DicomSendResult {
  bool sent = false;         // a response came back
  uint16_t status = Status::UnableToProcess;
  std::string error;         // why it was not sent, or the peer's Error Comment
  // The same without the file's path or instance UID, for an Error Comment (which holds 64
  // characters); the log takes `error`.
  std::string reason;
  std::string sentSyntax;
  bool networkError = false;  // the association is no longer usable
  bool unreadable = false;    // the file to send could not be read: nothing was offered
};

struct DicomMoveOriginator {
  std::string aeTitle;
  uint16_t messageId = 0;
};

struct DicomCancelWatch;

// Sends one file in the preferred syntax when the peer accepted it (quality
// for the lossy ones), else as stored, else uncompressed. `cancel`: the C-GET
// whose requester receives it, whose C-CANCEL may come before the C-STORE's
// response (see receiveCheckedResponse).
DicomSendResult sendDicomFile(T_ASC_Association* assoc, const DicomFileInfo& file,
                              const std::string& preferredSyntax, int quality, int timeoutSeconds,
                              const DicomMoveOriginator* originator = nullptr, DicomCancelWatch* cancel = nullptr);

// Pixels larger than this (stored or decoded, whichever is larger) are not coded again in memory
// on their way to a peer where that can be helped: to a peer that takes them only uncompressed
// they are decoded from their file a frame at a time as they go; what must still be coded in
// memory (another compressed syntax, pixels the frame reader does not take) is coded one object
// at a time across all senders, the others waiting their turn. A coding in memory holds the
// file's pixels and their decoding at once, so that several retrieves of such objects at once
// would cost the sum of them.
inline constexpr uint64_t kFrameAtATimeSendBytes = uint64_t(32) << 20;
void setFrameAtATimeSendBytes(uint64_t bytes);  // tests
// Data sets whose pixels a send coded again in memory, since the program started (tests).
int pixelsCodedInMemoryForSending();

// Sends a data set held in memory, described by info (class, instance and the
// syntax it is held in); its pixels may be converted on the way.
DicomSendResult sendDicomDataSet(T_ASC_Association* assoc, DcmDataset* ds, const DicomFileInfo& info,
                                 const std::string& preferredSyntax, int quality, int timeoutSeconds,
                                 const DicomMoveOriginator* originator = nullptr, DicomCancelWatch* cancel = nullptr);

// Opens an association from callingAe to the node with the given parameters
// prepared by the caller (contexts added). On failure the association is
// freed and error says why.
// The TCP connect is bounded by connectTimeoutSeconds.
T_ASC_Association* openDicomAssociation(T_ASC_Network* net, T_ASC_Parameters* params, int connectTimeoutSeconds,
                                        std::string& error);

// Fills in the titles and addresses of a request.
OFCondition prepareRequestParameters(T_ASC_Parameters*& params, const DicomNode& node, const std::string& callingAe,
                                     unsigned maxPdu);

}  // namespace tavren::dicom

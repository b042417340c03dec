#pragma once

#include "DicomDataSet.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavren::dicom {

// Response statuses the layer and its owners use.
namespace Status {
inline constexpr uint16_t Success = 0x0000;
inline constexpr uint16_t Pending = 0xFF00;
// Pending, optional keys not supported: what the worklist answers carry.
inline constexpr uint16_t PendingWarning = 0xFF01;
inline constexpr uint16_t Cancel = 0xFE00;
inline constexpr uint16_t Warning = 0xB000;  // sub-operations complete, one or more failed
inline constexpr uint16_t NotAuthorized = 0x0124;
inline constexpr uint16_t OutOfResources = 0xA700;
inline constexpr uint16_t DataSetDoesNotMatch = 0xA900;
inline constexpr uint16_t SubOperationsRefused = 0xA702;
inline constexpr uint16_t MoveDestinationUnknown = 0xA801;
inline constexpr uint16_t UnableToProcess = 0xC000;
}  // namespace Status

inline bool isFailureStatus(uint16_t s) {
  return s != Status::Success && s != Status::Pending && s != 0xFF01 && (s & 0xF000) != 0xB000 &&
         s != Status::Cancel;
}

// Worklist: C-FIND on the modality worklist model, offered apart from the archive queries.
enum class DicomService { Echo, Store, Find, Move, Get, Worklist };
const char* serviceName(DicomService service);

struct DicomAssociationInfo {
  std::string callingAe;
  std::string calledAe;
  std::string peerAddress;
  uint64_t id = 0;  // unique per association in this process
};

struct DicomPresentationContext {
  int id = 0;
  std::string abstractSyntax;
  std::vector<std::string> offeredTransferSyntaxes;
  // The layer fills in its choice (empty: the context will be refused); an
  // association handler may pick another of the offered syntaxes.
  std::string acceptedTransferSyntax;
  // Set by an association handler to refuse the context with this reason,
  // whatever syntax was chosen.
  enum class Refusal { None, NoReason, AbstractSyntaxNotSupported, TransferSyntaxesNotSupported };
  Refusal refusal = Refusal::None;
};

// A remote application entity.
struct DicomNode {
  std::string host;
  int port = 0;
  std::string aeTitle;
};

// A final status with its optional Error Comment (0000,0902).
struct DicomStatus {
  uint16_t code = Status::UnableToProcess;
  std::string errorComment;
};

struct DicomQueryRequest {
  DicomAssociationInfo association;
  std::string sopClass;
  std::string level;  // (0008,0052): PATIENT, STUDY, SERIES, IMAGE ...
  std::string root;   // "PATIENT", "STUDY", "PATIENTSTUDYONLY" or "WORKLIST"
  DicomDataSet identifier;
};

// The matches go out, each with the pending status, before the final status.
struct DicomFindAnswer {
  DicomStatus status;  // final status after the matches
  std::vector<DicomDataSet> matches;
  // Status of each match; 0: FF01H for worklist queries, FF00H for the others.
  uint16_t pendingStatus = 0;
  // With a failure status the matches are dropped, unless the owner failed
  // half-way and sends what it had before its failure.
  bool matchesBeforeFailure = false;
};

struct DicomRetrieveRequest {
  DicomAssociationInfo association;
  std::string sopClass;
  std::string level;
  std::string root;
  std::string moveDestination;  // C-MOVE only
  DicomDataSet identifier;
};

// What a retrieve's files are sent under, so that what changes them waits for the send (the
// archive server: its archive lock, held shared). The owner makes it, not yet held, with the
// answer that lists the files; the association's own thread takes it before the first file
// goes and lets it go (destroys it) after the last, before onRetrieveComplete. Neither step
// may wait for the owner's thread: whatever waits there for the hold would never get it.
class DicomRetrieveHold {
 public:
  virtual ~DicomRetrieveHold() = default;
  enum class Taken {
    Held,     // the files go as listed
    Changed,  // they may have changed since they were listed: the owner lists them again
    Refused,  // not to be had (`refusal` says why): the retrieve is answered with it
  };
  // Waits for what holds it off, asking `giveUp` now and then (the listener is stopping).
  virtual Taken take(const std::function<bool()>& giveUp, DicomStatus& refusal) = 0;
};

// Files to send for a retrieve. A failure status (for example A801H with
// "Unknown Move Destination: X") is sent as the final answer and nothing goes.
struct DicomRetrieveAnswer {
  DicomStatus status{Status::Success, {}};
  DicomNode destination;  // C-MOVE: where the sub-association goes
  std::vector<std::string> files;
  // Outgoing syntax for the sent images (empty: as stored) and its quality.
  std::string transferSyntax;
  int quality = 0;
  // The SOP Instance UID of each file, where the owner knows it: a file that cannot be read is
  // still named in the Failed SOP Instance UID List. Shorter than `files` or empty: unknown.
  std::vector<std::string> instanceUids;
  // Taken before the files are sent (see DicomRetrieveHold); null: nothing to hold.
  std::shared_ptr<DicomRetrieveHold> hold;
};

struct DicomSubOperationCounts {
  unsigned remaining = 0, completed = 0, failed = 0, warning = 0;
};

struct DicomRetrieveOutcome {
  DicomAssociationInfo association;
  DicomService service = DicomService::Move;
  DicomSubOperationCounts counts;
  DicomStatus finalStatus;
};

enum class DicomLogLevel { Info, Warning, Error, Trace };

}  // namespace tavren::dicom

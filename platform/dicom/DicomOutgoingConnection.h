#pragma once

#include "DicomDispatcher.h"
#include "DicomServer.h"
#include "DicomTypes.h"

#include <memory>
#include <string>
#include <vector>

namespace tavren::dicom {

// Action names carried by the completion events.
namespace DicomAction {
inline constexpr const char* SetDestination = "SetDestination";
inline constexpr const char* SendImages = "SendImages";
inline constexpr const char* Sendverify = "Sendverify";
inline constexpr const char* Close = "Close";
}  // namespace DicomAction

struct DicomActionResult {
  std::string action;
  std::string tag;
  bool success = false;
  std::string errorText;
  uint16_t status = Status::UnableToProcess;  // the peer's status, or a failure of ours
  // What a caller that tries again needs to tell apart: the peer answered with `status`; no
  // association could be opened (the peer is down or refused it); the peer did not accept the
  // file's class on an association that proposed it for that file.
  bool answered = false;
  bool unreachable = false;
  bool notAccepted = false;
};

// Events of an outgoing connection, raised on the owner's logic thread.
class DicomOutgoingEvents {
 public:
  virtual ~DicomOutgoingEvents() = default;
  virtual void onActionUpdate(const std::string& /*action*/, const std::string& /*tag*/) {}
  // Every action ends in exactly one completion, also on refusal, timeout or
  // a dropped association.
  virtual void onActionComplete(const DicomActionResult& result) = 0;
  virtual void onAssociationClosed() {}
};

struct DicomOutgoingConfig {
  int acseTimeoutSeconds = 30;
  int dimseTimeoutSeconds = 60;
  unsigned maxPduSize = 116794;
};

// The outgoing side: one association to one peer, opened and used by
// asynchronous actions that run one after another on the connection's own
// thread. Create, use and destroy it on the owner's thread.
class DicomOutgoingConnection {
 public:
  DicomOutgoingConnection(DicomDispatcher& dispatcher, DicomOutgoingEvents* events, DicomOutgoingConfig config = {});
  ~DicomOutgoingConnection();
  DicomOutgoingConnection(const DicomOutgoingConnection&) = delete;
  DicomOutgoingConnection& operator=(const DicomOutgoingConnection&) = delete;

  void setLog(DicomLogFunction log);

  // Idle: no action queued or running.
  bool ready() const;
  bool isOpen() const;

  // Extra presentation context proposed with the next association.
  void addPresentationContext(const std::string& abstractSyntax, const std::vector<std::string>& transferSyntaxes);
  // The contexts the next association proposes.
  std::vector<DicomPresentationContext> presentationContexts() const;
  // Syntax (and quality for the lossy ones) the images are sent in when the
  // peer accepts it; empty: as stored.
  void setTransferSyntax(const std::string& uid, int quality = 0);

  // Asynchronous actions.
  void setDestination(const DicomNode& node, const std::string& callingAe);
  // `listedInstances`, where given: the files are the archive's stored images, each listed under
  // that SOP Instance UID, and one that is not that image whole is not sent (inspectStoredImage).
  void sendFiles(const std::vector<std::string>& files, const std::string& tag,
                 const std::vector<std::string>& listedInstances = {});
  void verify();
  void close();
  // Drops the association at once; a running action ends in failure.
  void abort();

  struct Impl;

 private:
  std::shared_ptr<Impl> d_;
};

}  // namespace tavren::dicom

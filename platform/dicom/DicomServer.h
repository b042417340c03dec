#pragma once

#include "DicomDispatcher.h"
#include "DicomHandlers.h"
#include "DicomTypes.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavren::dicom {

struct DicomServerConfig {
  int port = 104;
  std::string aeTitle = "TAVREN";  // also the calling AE of move sub-associations
  int maxAssociations = 50;
  // At most this many of them from one calling AE title, so that one peer (a modality that
  // leaves its associations open) cannot take every slot; 0: no share is kept.
  int maxAssociationsPerPeer = 0;
  // When every slot is taken, the association idle longest is aborted to let a new caller in,
  // if it has been idle at least this long (a peer between two requests keeps its slot).
  int giveWayAfterIdleSeconds = 5;
  // Peer rule: query, move and get only for known peers unless the site opens
  // them to all; storage and echo from any peer unless the site closes them.
  bool acceptQueriesFromAnyPeer = false;
  bool acceptStoreFromAnyPeer = true;
  bool acceptEchoFromAnyPeer = true;
  int acseTimeoutSeconds = 30;
  int dimseTimeoutSeconds = 60;
  int idleTimeoutSeconds = 600;  // an association silent this long is aborted
  unsigned maxPduSize = 116794;
  // How long the owner's thread waits actively for the next request after one,
  // and a worker for its answer, before sleeping. For owners whose thread may
  // spend that much processor time while requests stream in; 0 sleeps at once.
  int handOffSpinMicroseconds = 0;
  // The transfer syntax the owner will store received images in, if it converts their pixels:
  // the worker converts them while the owner handles the image, and the image's first write
  // in that syntax takes the result. Empty: the owner converts by itself.
  std::string storePixelSyntax;
  // Where each received image's data set is written as its bytes arrive, never gathered in
  // memory: a folder on the file system the owner files its images on, so that a file stored as
  // received (or kept as a refused one's copy) is another name of it rather than a copy. The
  // system's temporary folder when empty.
  std::string receiveFolder;
  // An image whose data set is larger than this many bytes is refused as it arrives: the rest is
  // read off and dropped, nothing of it is kept, and the sender is answered C000 with an Error
  // Comment naming the limit (never "out of resources", which asks it to send again). 0: no limit.
  uint64_t maxDataSetBytes = 0;
  // The services this listener offers; contexts of the others are refused at
  // negotiation. Empty: all of them.
  std::vector<DicomService> services;
  // The status a query from a peer that may not query gets, with an Error Comment naming it.
  uint16_t queryRefusalStatus = Status::NotAuthorized;

  // A listener that answers queries (worklist and the other roots, so that a wrong root gets the
  // owner's own failure status) for known peers only, and echo from any peer.
  static DicomServerConfig queryResponder(int port, std::string aeTitle) {
    DicomServerConfig config;
    config.port = port;
    config.aeTitle = std::move(aeTitle);
    config.services = {DicomService::Find, DicomService::Worklist, DicomService::Echo};
    config.acceptQueriesFromAnyPeer = false;
    config.acceptEchoFromAnyPeer = true;
    // Modalities read the failure statuses C-FIND defines; "not authorized" is none of them.
    config.queryRefusalStatus = Status::UnableToProcess;
    return config;
  }
};

using DicomLogFunction = std::function<void(DicomLogLevel, const std::string&)>;

// The provider side: listens on a port, runs each connection on its own
// worker thread (from reading its association request, bounded by the ACSE
// timeout, so a silent peer holds up no one else), and hands every request to the owner's handlers on the logic
// thread through the dispatcher. Handlers, the peer check and the log must be
// set before listen(). The log function may be called from any thread.
class DicomServer {
 public:
  DicomServer(DicomServerConfig config, DicomDispatcher& dispatcher);
  ~DicomServer();
  DicomServer(const DicomServer&) = delete;
  DicomServer& operator=(const DicomServer&) = delete;

  void setAssociationHandler(DicomAssociationHandler* handler);
  void setStoreHandler(DicomStoreHandler* handler);
  void setFindHandler(DicomFindHandler* handler);
  void setMoveHandler(DicomMoveHandler* handler);
  void setGetHandler(DicomGetHandler* handler);
  void setEchoHandler(DicomEchoHandler* handler);
  void setPeerCheck(DicomPeerCheck* check);
  void setLog(DicomLogFunction log);

  // Binds the port and starts accepting. False (with the reason, also logged)
  // when the port cannot be bound.
  bool listen(std::string* error = nullptr);
  // Stops accepting, aborts open associations and waits for their workers.
  // Requests still waiting for the owner are answered with a failure. The owner
  // hears of every association it accepted that ended on the way, from this
  // call (on the thread that makes it, normally the owner's) where its workers
  // could no longer reach the owner's thread.
  void stop();
  bool isListening() const;
  int activeAssociations() const;
  const DicomServerConfig& config() const;

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace tavren::dicom

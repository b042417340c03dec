#pragma once

#include "DicomTypes.h"

#include <vector>

namespace tavren::dicom {

// One interface per service. The listener calls them on the owner's logic
// thread (through its DicomDispatcher), one at a time, and waits for the
// answer. An implementation must not throw; a throw is answered as a failure.

class DicomAssociationHandler {
 public:
  virtual ~DicomAssociationHandler() = default;
  // Return false to reject the association. The contexts arrive with the
  // layer's choice of transfer syntax filled in and may be changed.
  virtual bool onAssociationRequest(const DicomAssociationInfo& association,
                                    std::vector<DicomPresentationContext>& contexts) = 0;
  // Once for every association the handler accepted, however it ended; for one
  // that DicomServer::stop() ended, on the thread that called stop().
  virtual void onAssociationClosed(const DicomAssociationInfo&) {}
};

class DicomStoreHandler {
 public:
  virtual ~DicomStoreHandler() = default;
  // The received image, in the transfer syntax it arrived in. The returned
  // status goes to the storing peer.
  virtual DicomStatus onImageReceived(const DicomAssociationInfo& association, DicomDataSet& image,
                                      const std::string& transferSyntax) = 0;
};

class DicomFindHandler {
 public:
  virtual ~DicomFindHandler() = default;
  virtual DicomFindAnswer onQuery(const DicomQueryRequest& request) = 0;
};

class DicomMoveHandler {
 public:
  virtual ~DicomMoveHandler() = default;
  virtual DicomRetrieveAnswer onMove(const DicomRetrieveRequest& request) = 0;
  // After the files were sent and the final status went to the requester.
  virtual void onRetrieveComplete(const DicomRetrieveOutcome&) {}
};

class DicomGetHandler {
 public:
  virtual ~DicomGetHandler() = default;
  virtual DicomRetrieveAnswer onGet(const DicomRetrieveRequest& request) = 0;
  virtual void onRetrieveComplete(const DicomRetrieveOutcome&) {}
};

class DicomEchoHandler {
 public:
  virtual ~DicomEchoHandler() = default;
  virtual uint16_t onVerify(const DicomAssociationInfo& association) = 0;
};

// What the owner's records say of a calling AE: known, unknown, or nothing because they could not
// be read (its database is down), which refuses the request as one that cannot be processed now
// rather than as one from a stranger.
enum class PeerLookup { Known, Unknown, Failed };

// Tells whether a calling AE (at an address) is one of the site's known
// peers; the owner answers it from its own records.
class DicomPeerCheck {
 public:
  virtual ~DicomPeerCheck() = default;
  virtual bool isKnownPeer(const std::string& callingAe, const std::string& peerAddress) = 0;
  // The same, telling records that could not be read from an unknown peer; an owner whose
  // records are always at hand keeps this default.
  virtual PeerLookup lookUpPeer(const std::string& callingAe, const std::string& peerAddress) {
    return isKnownPeer(callingAe, peerAddress) ? PeerLookup::Known : PeerLookup::Unknown;
  }
  // What records could not be read, for the answer (an Error Comment, 64 characters at most),
  // asked right after a lookUpPeer that answered Failed; empty gives the layer's own words.
  virtual std::string lookupFailure() const { return {}; }
};

}  // namespace tavren::dicom

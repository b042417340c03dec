#pragma once

// State shared by the listener and its association workers.

#include "DicomAssociationSlots.h"
#include "DicomOwnerLane.h"
#include "DicomServer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

struct T_ASC_Network;

namespace tavren::dicom {

// The instances a listener answered a store of with success lately, the oldest forgotten
// first. A copy of one arriving again is most likely a duplicate the owner files nothing of, so
// its pixels are not converted ahead of the owner; the owner still decides, and converts an
// image it files after all itself. Used from every worker.
class RecentInstances {
 public:
  explicit RecentInstances(std::size_t capacity = 20000) : capacity_(capacity) {}
  bool contains(const std::string& uid) {
    std::lock_guard<std::mutex> lock(mutex_);
    return known_.count(uid) != 0;
  }
  void add(const std::string& uid) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (uid.empty() || !known_.insert(uid).second) return;
    order_.push_back(uid);
    if (order_.size() > capacity_) {
      known_.erase(order_.front());
      order_.pop_front();
    }
  }

 private:
  std::mutex mutex_;
  std::size_t capacity_;
  std::unordered_set<std::string> known_;
  std::deque<std::string> order_;
};

struct DicomServer::Core {
  Core(DicomServerConfig c, DicomDispatcher& d)
      : config(std::move(c)),
        dispatcher(d),
        lane(std::make_shared<DicomOwnerLane>(d, laneTuning(config))),
        slots(slotLimits(config)) {}

  DicomServerConfig config;
  DicomDispatcher& dispatcher;
  DicomAssociationHandler* associationHandler = nullptr;
  DicomStoreHandler* storeHandler = nullptr;
  DicomFindHandler* findHandler = nullptr;
  DicomMoveHandler* moveHandler = nullptr;
  DicomGetHandler* getHandler = nullptr;
  DicomEchoHandler* echoHandler = nullptr;
  DicomPeerCheck* peerCheck = nullptr;
  DicomLogFunction log;
  std::shared_ptr<DicomOwnerLane> lane;
  RecentInstances storedInstances;

  DicomAssociationSlots slots;

  std::atomic<bool> stopping{false};
  std::atomic<uint64_t> nextAssociationId{1};

  // Listener state.
  T_ASC_Network* network = nullptr;
  std::thread acceptThread;
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex workersMutex;
  std::list<Worker> workers;

  // Connections accepted whose association request is still being read, so
  // that a read past the ACSE timeout (a peer trickling its request) and
  // stop() can cut them short. fd is -1 once the read is over.
  struct RequestRead {
    std::mutex mutex;
    int fd = -1;
    bool accepted = false;  // the connection is off the listening socket
    std::chrono::steady_clock::time_point acceptedAt;
    bool finished = false;  // the request was read, or could not be
    // The connection's reads and socket for the whole association, past the request.
    std::shared_ptr<DicomConnectionActivity> activity = std::make_shared<DicomConnectionActivity>();
  };
  std::mutex readsMutex;
  std::condition_variable readsChanged;
  std::list<std::shared_ptr<RequestRead>> reads;
  int readers = 0;  // workers still taking their connection or reading its request

  std::mutex closuresMutex;
  std::vector<DicomAssociationInfo> keptClosures;  // ended while stopping, not yet reported

  // Runs fn on the owner's logic thread and waits for it. False when the
  // server stops before the owner got to it, or when fn threw.
  // `meanwhile` runs on the calling thread while the owner is at it.
  bool runOnOwner(const std::function<void()>& fn, const std::function<void()>& meanwhile = {});
  void cancelPendingCalls();
  void reopenCalls() { lane->open(); }

  // Tells the owner that an association it accepted has ended. Once stop() has begun, the
  // owner's thread may be the one waiting in stop() for this worker, so the report is kept
  // and stop() gives it when every worker has ended.
  void reportClosed(const DicomAssociationInfo& info);
  void reportKeptClosures();

  void logLine(DicomLogLevel level, const std::string& text) const;
  // Applies the peer rule to one request (Known: allowed); refusals are logged.
  // `failure` gets what the peer check says could not be read, where it says.
  PeerLookup peerAllowed(DicomService service, const DicomAssociationInfo& info, std::string* failure = nullptr);
  // The answer to a request refused because the known peers could not be read.
  static constexpr const char* kPeersUnreadable = "The known peers cannot be read: the request cannot be processed";
  static DicomStatus peersUnreadable(const std::string& failure) {
    return {Status::UnableToProcess, failure.empty() ? std::string(kPeersUnreadable) : failure};
  }
  // Whether this listener offers the service at all.
  bool offers(DicomService service) const {
    return config.services.empty() ||
           std::find(config.services.begin(), config.services.end(), service) != config.services.end();
  }

 private:
  static DicomOwnerLane::Tuning laneTuning(const DicomServerConfig& c) {
    DicomOwnerLane::Tuning t;
    t.spin = std::chrono::microseconds(c.handOffSpinMicroseconds);
    return t;
  }
  static DicomAssociationSlots::Limits slotLimits(const DicomServerConfig& c) {
    DicomAssociationSlots::Limits l;
    l.total = c.maxAssociations;
    l.perPeer = c.maxAssociationsPerPeer;
    l.yieldAfter = std::chrono::seconds(c.giveWayAfterIdleSeconds);
    return l;
  }
};

}  // namespace tavren::dicom

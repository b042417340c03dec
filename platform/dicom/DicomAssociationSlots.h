#pragma once

// The slots a listener keeps for open associations, taken and given back by its workers.
// A peer that leaves its associations open must not lock the others out: one calling AE title
// holds at most its share, and when every slot is taken the association that has sent nothing
// for longest gives its slot to the new caller, whether it waits between requests or stopped in
// the middle of a data set.

#include <chrono>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tavren::dicom {

// What the listener knows of one connection: when bytes last came from its peer, and its
// socket, so that a worker blocked in a read can be cut off. Shared by the connection (which
// reports its reads and its close) and the association's slot.
class DicomConnectionActivity {
 public:
  using Clock = std::chrono::steady_clock;
  DicomConnectionActivity() : lastReceived_(Clock::now()) {}
  void opened(int fd);
  void received();
  void closed();
  Clock::time_point lastReceived() const;
  // Shuts the socket down, which ends any read or write on it; nothing once it is closed.
  void cut();

 private:
  mutable std::mutex mutex_;
  int fd_ = -1;
  Clock::time_point lastReceived_;
};

class DicomAssociationSlots {
 public:
  // What the association's worker is doing: only a worker waiting for its peer may give way.
  enum class Phase {
    Serving,          // working on a request; the peer waits for it
    BetweenRequests,  // waiting for the peer's next request
    InDataSet,        // reading a request's data set from the peer
  };

 private:
  struct Entry {
    std::string peer;
    std::shared_ptr<DicomConnectionActivity> activity;
    Phase phase = Phase::Serving;
    std::chrono::steady_clock::time_point phaseSince;
    bool yielded = false;  // given to a new caller: the association is to end, and counts no more
  };

 public:
  using Slot = std::list<Entry>::iterator;

  struct Limits {
    int total = 50;
    int perPeer = 0;  // 0: no share is kept
    // Only an association whose peer has sent nothing for at least this long gives its slot up:
    // a peer between two requests of one exchange keeps its own.
    std::chrono::steady_clock::duration yieldAfter = std::chrono::seconds(5);
  };

  struct Taken {
    bool ok = false;
    Slot slot;
    std::string refusal;  // why not, for the log
  };

  explicit DicomAssociationSlots(Limits limits) : limits_(limits) {}

  // A slot for a new association of `peer`, or the reason there is none. `activity` tells when
  // the association's peer last sent anything (none: from the phase changes alone).
  Taken take(const std::string& peer, std::shared_ptr<DicomConnectionActivity> activity = nullptr);
  void setPhase(Slot slot, Phase phase);
  // The worker is waiting for its peer's next request (true) or serving one (false).
  void setIdle(Slot slot, bool idle) { setPhase(slot, idle ? Phase::BetweenRequests : Phase::Serving); }
  // True once the association gave its slot to a new caller: it ends at once.
  bool yielded(Slot slot);
  // The association has ended; its slot is free (unless it was given up before).
  void release(Slot slot);
  // Associations holding a slot.
  int open() const;

 private:
  // The waiting association whose peer has been silent longest, past yieldAfter;
  // entries_.end() when none is.
  Slot longestSilent();
  void uncount(const Entry& entry);

  const Limits limits_;
  mutable std::mutex mutex_;
  std::list<Entry> entries_;
  int counted_ = 0;
  std::map<std::string, int> byPeer_;
};

}  // namespace tavren::dicom

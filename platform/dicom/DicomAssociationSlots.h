#pragma once

// The slots a listener keeps for open associations, taken and given back by its workers.
// A peer that leaves its associations open must not lock the others out: one calling AE title
// holds at most its share, and when every slot is taken the association idle longest gives
// its slot to the new caller.

#include <chrono>
#include <list>
#include <map>
#include <mutex>
#include <string>

namespace tavren::dicom {

class DicomAssociationSlots {
  struct Entry {
    std::string peer;
    bool idle = false;  // waiting for its peer's next request
    std::chrono::steady_clock::time_point idleSince;
    bool yielded = false;  // given to a new caller: the association is to end, and counts no more
  };

 public:
  using Slot = std::list<Entry>::iterator;

  struct Limits {
    int total = 50;
    int perPeer = 0;  // 0: no share is kept
    // Only an association idle at least this long gives its slot up: a peer between two
    // requests of one exchange keeps its own.
    std::chrono::steady_clock::duration yieldAfter = std::chrono::seconds(5);
  };

  struct Taken {
    bool ok = false;
    Slot slot;
    std::string refusal;  // why not, for the log
  };

  explicit DicomAssociationSlots(Limits limits) : limits_(limits) {}

  // A slot for a new association of `peer`, or the reason there is none.
  Taken take(const std::string& peer);
  // The worker is waiting for its peer's next request (true) or serving one (false).
  void setIdle(Slot slot, bool idle);
  // True once the association gave its slot to a new caller: it ends at once.
  bool yielded(Slot slot);
  // The association has ended; its slot is free (unless it was given up before).
  void release(Slot slot);
  // Associations holding a slot.
  int open() const;

 private:
  // The association idle longest, past yieldAfter; entries_.end() when none is.
  Slot longestIdle();
  void uncount(const Entry& entry);

  const Limits limits_;
  mutable std::mutex mutex_;
  std::list<Entry> entries_;
  int counted_ = 0;
  std::map<std::string, int> byPeer_;
};

}  // namespace tavren::dicom

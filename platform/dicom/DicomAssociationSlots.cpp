/*
 * Keeps the count of open associations within a total and a share per peer, behind one mutex. A
 * worker takes a slot, reports its phase as it waits or serves, asks whether the slot was yielded,
 * and releases it once at the end. When all slots are taken, take marks the longest silent
 * association as yielded and passes its place on, while the entry stays listed until its own
 * worker releases it. Locks nest in one direction, from the slots to a connection's activity, and
 * that order has to stay.
 */
#include "DicomAssociationSlots.h"

#include <algorithm>

#include <sys/socket.h>

namespace tavren::dicom {

void DicomConnectionActivity::opened(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  fd_ = fd;
  lastReceived_ = Clock::now();
}

void DicomConnectionActivity::received() {
  std::lock_guard<std::mutex> lock(mutex_);
  lastReceived_ = Clock::now();
}

// Has to run before the descriptor itself is closed; otherwise cut could shut down another
// connection that got the same number.
void DicomConnectionActivity::closed() {
  std::lock_guard<std::mutex> lock(mutex_);
  fd_ = -1;
}

DicomConnectionActivity::Clock::time_point DicomConnectionActivity::lastReceived() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastReceived_;
}

void DicomConnectionActivity::cut() {
  // Under the lock: the socket cannot be closed, and its number reused, meanwhile.
  std::lock_guard<std::mutex> lock(mutex_);
  // Shutdown wakes a blocked read but leaves the descriptor open, so closing it remains the
  // connection's task.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

DicomAssociationSlots::Taken DicomAssociationSlots::take(const std::string& peer,
                                                         std::shared_ptr<DicomConnectionActivity> activity) {
  Taken taken;
  std::lock_guard<std::mutex> lock(mutex_);
  // The share is checked before the total, so a peer already at its limit is refused without
  // pushing anyone else out.
  if (limits_.perPeer > 0) {
    const auto held = byPeer_.find(peer);
    if (held != byPeer_.end() && held->second >= limits_.perPeer) {
      taken.refusal = "Association from " + peer + " refused: it already holds " + std::to_string(held->second) +
                      " associations, the most one peer may";
      return taken;
    }
  }
  if (counted_ >= limits_.total) {
    const Slot silent = longestSilent();
    if (silent == entries_.end()) {
      taken.refusal = "Association refused: " + std::to_string(limits_.total) + " associations are already open";
      return taken;
    }
    // With a total of 50 the count goes to 49 here and back to 50 below, while the list holds 51
    // entries until the yielded worker releases its own.
    uncount(*silent);
    silent->yielded = true;
    // A worker waiting between requests sees the mark at its next poll; one blocked in the
    // read of a data set is woken by its socket's shutdown.
    if (silent->phase == Phase::InDataSet && silent->activity) silent->activity->cut();
  }
  ++counted_;
  ++byPeer_[peer];
  // A list keeps iterators valid while other entries come and go, which lets workers hold theirs
  // as slots.
  taken.slot = entries_.insert(
      entries_.end(), Entry{peer, std::move(activity), Phase::Serving, std::chrono::steady_clock::now(), false});
  taken.ok = true;
  return taken;
}

void DicomAssociationSlots::setPhase(Slot slot, Phase phase) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Reporting the same phase again does not restart the wait.
  if (phase != slot->phase) slot->phaseSince = std::chrono::steady_clock::now();
  slot->phase = phase;
}

bool DicomAssociationSlots::yielded(Slot slot) {
  std::lock_guard<std::mutex> lock(mutex_);
  return slot->yielded;
}

void DicomAssociationSlots::release(Slot slot) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A yielded slot was already uncounted in take; doing it again would free a place that is in
  // use. The iterator is invalid after the erase.
  if (!slot->yielded) uncount(*slot);
  entries_.erase(slot);
}

int DicomAssociationSlots::open() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return counted_;
}

// The caller holds mutex_, which must not be locked again here.
DicomAssociationSlots::Slot DicomAssociationSlots::longestSilent() {
  const auto now = std::chrono::steady_clock::now();
  Slot silent = entries_.end();
  std::chrono::steady_clock::time_point silentSince;
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->phase == Phase::Serving || it->yielded) continue;
    // Silent since the later of the wait's start and the peer's last bytes.
    auto since = it->phaseSince;
    // A wait begun at second 10 with bytes at second 14 counts from 14: at second 18 that is 4 s,
    // too short for a yieldAfter of 5 s.
    if (it->activity) since = std::max(since, it->activity->lastReceived());
    if (now - since < limits_.yieldAfter) continue;
    if (silent == entries_.end() || since < silentSince) {
      silent = it;
      silentSince = since;
    }
  }
  return silent;
}

// Needs mutex_ held. A peer's entry goes when its count reaches zero, so the map does not grow
// with callers long gone.
void DicomAssociationSlots::uncount(const Entry& entry) {
  --counted_;
  const auto held = byPeer_.find(entry.peer);
  if (held != byPeer_.end() && --held->second <= 0) byPeer_.erase(held);
}

}  // namespace tavren::dicom

#include "DicomAssociationSlots.h"

namespace tavren::dicom {

DicomAssociationSlots::Taken DicomAssociationSlots::take(const std::string& peer) {
  Taken taken;
  std::lock_guard<std::mutex> lock(mutex_);
  if (limits_.perPeer > 0) {
    const auto held = byPeer_.find(peer);
    if (held != byPeer_.end() && held->second >= limits_.perPeer) {
      taken.refusal = "Association from " + peer + " refused: it already holds " + std::to_string(held->second) +
                      " associations, the most one peer may";
      return taken;
    }
  }
  if (counted_ >= limits_.total) {
    const Slot idlest = longestIdle();
    if (idlest == entries_.end()) {
      taken.refusal = "Association refused: " + std::to_string(limits_.total) + " associations are already open";
      return taken;
    }
    uncount(*idlest);
    idlest->yielded = true;
  }
  ++counted_;
  ++byPeer_[peer];
  taken.slot = entries_.insert(entries_.end(), Entry{peer, false, {}, false});
  taken.ok = true;
  return taken;
}

void DicomAssociationSlots::setIdle(Slot slot, bool idle) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (idle && !slot->idle) slot->idleSince = std::chrono::steady_clock::now();
  slot->idle = idle;
}

bool DicomAssociationSlots::yielded(Slot slot) {
  std::lock_guard<std::mutex> lock(mutex_);
  return slot->yielded;
}

void DicomAssociationSlots::release(Slot slot) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!slot->yielded) uncount(*slot);
  entries_.erase(slot);
}

int DicomAssociationSlots::open() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return counted_;
}

DicomAssociationSlots::Slot DicomAssociationSlots::longestIdle() {
  const auto now = std::chrono::steady_clock::now();
  Slot idlest = entries_.end();
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (!it->idle || it->yielded || now - it->idleSince < limits_.yieldAfter) continue;
    if (idlest == entries_.end() || it->idleSince < idlest->idleSince) idlest = it;
  }
  return idlest;
}

void DicomAssociationSlots::uncount(const Entry& entry) {
  --counted_;
  const auto held = byPeer_.find(entry.peer);
  if (held != byPeer_.end() && --held->second <= 0) byPeer_.erase(held);
}

}  // namespace tavren::dicom

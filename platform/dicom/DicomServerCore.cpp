/*
 * Carries what association workers need from the owner over to the owner's thread, and decides
 * which peers a service is open to. Peer lookups and reports of ended associations go through the
 * lane, and the calling worker waits there for the outcome. Once stopping is set no new call
 * enters the lane: lookups fail, and ended associations gather in keptClosures until
 * reportKeptClosures hands them over on its caller's thread.
 */
#include "DicomServerCore.h"

namespace tavren::dicom {

const char* serviceName(DicomService service) {
  switch (service) {
    case DicomService::Echo: return "C-ECHO";
    case DicomService::Store: return "C-STORE";
    case DicomService::Find: return "C-FIND";
    case DicomService::Move: return "C-MOVE";
    case DicomService::Get: return "C-GET";
    case DicomService::Worklist: return "C-FIND (worklist)";
  }
  return "?";
}

bool DicomServer::Core::runOnOwner(const std::function<void()>& fn, const std::function<void()>& meanwhile) {
  // A stop that begins after this check still gives false, because a cancelled call does not end
  // as Done.
  if (stopping) return false;
  const auto end = lane->run(fn, meanwhile);
  if (end == DicomOwnerLane::Outcome::Failed)
    logLine(DicomLogLevel::Error, "A DICOM event handler failed with an exception.");
  return end == DicomOwnerLane::Outcome::Done;
}

// A call already running on the owner's thread is left to finish: its worker's
// stack is still in use.
void DicomServer::Core::cancelPendingCalls() { lane->close(); }

void DicomServer::Core::reportClosed(const DicomAssociationInfo& info) {
  DicomAssociationHandler* handler = associationHandler;
  if (!handler) return;
  if (!stopping) {
    const auto end = lane->run([&] { handler->onAssociationClosed(info); });
    if (end == DicomOwnerLane::Outcome::Failed)
      logLine(DicomLogLevel::Error, "A DICOM event handler failed with an exception.");
    // Done and Failed both mean the handler was already called, so keeping the association as well
    // would report it twice.
    if (end != DicomOwnerLane::Outcome::Cancelled) return;
  }
  std::lock_guard<std::mutex> lock(closuresMutex);
  keptClosures.push_back(info);
}

void DicomServer::Core::reportKeptClosures() {
  std::vector<DicomAssociationInfo> kept;
  {
    std::lock_guard<std::mutex> lock(closuresMutex);
    // Swapped out so that handlers run without the lock, and a second call finds nothing to
    // repeat.
    kept.swap(keptClosures);
  }
  DicomAssociationHandler* handler = associationHandler;
  if (!handler) return;
  for (const auto& info : kept) {
    // Caught for each association, so that one throwing handler does not cost the others their
    // report.
    try {
      handler->onAssociationClosed(info);
    } catch (...) {
      logLine(DicomLogLevel::Error, "A DICOM event handler failed with an exception.");
    }
  }
}

void DicomServer::Core::logLine(DicomLogLevel level, const std::string& text) const {
  if (!log) return;
  try {
    log(level, text);
  } catch (...) {
  }
}

PeerLookup DicomServer::Core::peerAllowed(DicomService service, const DicomAssociationInfo& info,
                                          std::string* failure) {
  bool open = false;
  switch (service) {
    case DicomService::Store: open = config.acceptStoreFromAnyPeer; break;
    case DicomService::Echo: open = config.acceptEchoFromAnyPeer; break;
    default: open = config.acceptQueriesFromAnyPeer; break;
  }
  if (open) return PeerLookup::Known;
  PeerLookup found = PeerLookup::Unknown;
  std::string why;
  // With no peer check set, found stays Unknown and a service that is not open refuses everyone. A
  // call that was cancelled or threw counts as Failed, not as an unknown peer.
  if (peerCheck && !runOnOwner([&] {
        found = peerCheck->lookUpPeer(info.callingAe, info.peerAddress);
        if (found == PeerLookup::Failed) why = peerCheck->lookupFailure();
      }))
    found = PeerLookup::Failed;
  if (failure) *failure = why;
  if (found != PeerLookup::Known)
    logLine(DicomLogLevel::Warning, std::string(serviceName(service)) + " refused for " + info.callingAe +
                                        " (IP:" + info.peerAddress + "): " +
                                        (found == PeerLookup::Failed ? (why.empty() ? "the known peers could not be read" : why)
                                                                     : "not a known peer"));
  return found;
}

}  // namespace tavren::dicom

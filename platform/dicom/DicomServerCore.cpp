#include "DicomServerCore.h"

namespace tavren::dicom {

const char* serviceName(DicomService service) {
  switch (service) {
    case DicomService::Echo: return "C-ECHO";
    case DicomService::Store: return "C-STORE";
    case DicomService::Find: return "C-FIND";
    case DicomService::Move: return "C-MOVE";
    case DicomService::Get: return "C-GET";
  }
  return "?";
}

bool DicomServer::Core::runOnOwner(const std::function<void()>& fn) {
  auto call = std::make_shared<Call>();
  call->fn = fn;
  {
    std::lock_guard<std::mutex> lock(callsMutex_);
    if (stopping) return false;
    calls_.insert(call);
  }
  dispatcher.post([call] {
    {
      std::lock_guard<std::mutex> lock(call->mutex);
      if (call->state != Call::State::Pending) return;
      call->state = Call::State::Running;
    }
    Call::State end = Call::State::Done;
    try {
      call->fn();
    } catch (...) {
      end = Call::State::Failed;
    }
    {
      std::lock_guard<std::mutex> lock(call->mutex);
      call->state = end;
    }
    call->cv.notify_all();
  });
  Call::State end;
  {
    std::unique_lock<std::mutex> lock(call->mutex);
    call->cv.wait(lock, [&] {
      return call->state == Call::State::Done || call->state == Call::State::Failed ||
             call->state == Call::State::Cancelled;
    });
    end = call->state;
  }
  {
    std::lock_guard<std::mutex> lock(callsMutex_);
    calls_.erase(call);
  }
  if (end == Call::State::Failed) logLine(DicomLogLevel::Error, "A DICOM event handler failed with an exception.");
  return end == Call::State::Done;
}

void DicomServer::Core::cancelPendingCalls() {
  std::lock_guard<std::mutex> lock(callsMutex_);
  for (const auto& call : calls_) {
    {
      std::lock_guard<std::mutex> callLock(call->mutex);
      // A call already running on the owner's thread is left to finish: its
      // worker's stack is still in use.
      if (call->state == Call::State::Pending) call->state = Call::State::Cancelled;
    }
    call->cv.notify_all();
  }
}

void DicomServer::Core::logLine(DicomLogLevel level, const std::string& text) const {
  if (!log) return;
  try {
    log(level, text);
  } catch (...) {
  }
}

bool DicomServer::Core::peerAllowed(DicomService service, const DicomAssociationInfo& info) {
  bool open = false;
  switch (service) {
    case DicomService::Store: open = config.acceptStoreFromAnyPeer; break;
    case DicomService::Echo: open = config.acceptEchoFromAnyPeer; break;
    default: open = config.acceptQueriesFromAnyPeer; break;
  }
  if (open) return true;
  bool known = false;
  if (peerCheck) runOnOwner([&] { known = peerCheck->isKnownPeer(info.callingAe, info.peerAddress); });
  if (!known)
    logLine(DicomLogLevel::Warning, std::string(serviceName(service)) + " refused for " + info.callingAe +
                                        " (IP:" + info.peerAddress + "): not a known peer");
  return known;
}

}  // namespace tavren::dicom

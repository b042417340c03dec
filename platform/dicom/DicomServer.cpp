#include "DicomServer.h"

#include "DicomAssociationWorker.h"
#include "DicomCodecs.h"
#include "DicomNetUtil.h"
#include "DicomServerCore.h"

#include <dcmtk/dcmnet/assoc.h>

#include <exception>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavren::dicom {

namespace {

void joinFinished(DicomServer::Core& core, bool all) {
  std::list<DicomServer::Core::Worker> finished;
  {
    std::lock_guard<std::mutex> lock(core.workersMutex);
    for (auto it = core.workers.begin(); it != core.workers.end();) {
      if (all || *it->done) {
        finished.splice(finished.end(), core.workers, it++);
      } else {
        ++it;
      }
    }
  }
  for (auto& w : finished)
    if (w.thread.joinable()) w.thread.join();
}

// Wakes the accept loop out of its wait for a connection.
void pokeListener(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::close(fd);
}

// Turns an association away for lack of room and frees it.
void refuse(T_ASC_Association*& assoc) {
  T_ASC_RejectParameters rej = {ASC_RESULT_REJECTEDTRANSIENT, ASC_SOURCE_SERVICEPROVIDER_PRESENTATION_RELATED,
                                ASC_REASON_SP_PRES_LOCALLIMITEXCEEDED};
  ASC_rejectAssociation(assoc, &rej);
  ASC_dropAssociation(assoc);
  ASC_destroyAssociation(&assoc);
}

void acceptLoop(std::shared_ptr<DicomServer::Core> core) {
  while (!core->stopping) {
    joinFinished(*core, false);
    T_ASC_Association* assoc = nullptr;
    OFCondition cond = ASC_receiveAssociation(core->network, &assoc, static_cast<long>(core->config.maxPduSize),
                                              nullptr, nullptr, OFFalse, DUL_NOBLOCK, 1);
    if (cond == DUL_NOASSOCIATIONREQUEST) {
      if (assoc) ASC_destroyAssociation(&assoc);
      continue;
    }
    if (cond.bad() || core->stopping) {
      if (assoc && cond.good()) {
        refuse(assoc);
      } else if (assoc) {
        ASC_dropAssociation(assoc);
        ASC_destroyAssociation(&assoc);
      }
      continue;
    }
    if (core->active >= core->config.maxAssociations) {
      core->logLine(DicomLogLevel::Warning, "Association refused: " + std::to_string(core->config.maxAssociations) +
                                                " associations are already open");
      refuse(assoc);
      continue;
    }
    ++core->active;
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard<std::mutex> lock(core->workersMutex);
    core->workers.push_back({std::thread([core, assoc, done] {
                               try {
                                 DicomAssociationWorker worker(*core, assoc);
                                 worker.run();
                               } catch (const std::exception& e) {
                                 core->logLine(DicomLogLevel::Error, std::string("Association worker: ") + e.what());
                               } catch (...) {
                                 core->logLine(DicomLogLevel::Error, "Association worker failed");
                               }
                               --core->active;
                               *done = true;
                             }),
                             done});
  }
}

}  // namespace

DicomServer::DicomServer(DicomServerConfig config, DicomDispatcher& dispatcher)
    : core_(std::make_shared<Core>(std::move(config), dispatcher)) {
  registerDicomCodecs();
}

DicomServer::~DicomServer() { stop(); }

void DicomServer::setAssociationHandler(DicomAssociationHandler* h) { core_->associationHandler = h; }
void DicomServer::setStoreHandler(DicomStoreHandler* h) { core_->storeHandler = h; }
void DicomServer::setFindHandler(DicomFindHandler* h) { core_->findHandler = h; }
void DicomServer::setMoveHandler(DicomMoveHandler* h) { core_->moveHandler = h; }
void DicomServer::setGetHandler(DicomGetHandler* h) { core_->getHandler = h; }
void DicomServer::setEchoHandler(DicomEchoHandler* h) { core_->echoHandler = h; }
void DicomServer::setPeerCheck(DicomPeerCheck* c) { core_->peerCheck = c; }
void DicomServer::setLog(DicomLogFunction log) { core_->log = std::move(log); }

bool DicomServer::listen(std::string* error) {
  if (core_->acceptThread.joinable()) return true;
  core_->stopping = false;
  core_->reopenCalls();
  T_ASC_Network* net = nullptr;
  OFCondition cond = ASC_initializeNetwork(NET_ACCEPTOR, core_->config.port, core_->config.acseTimeoutSeconds, &net);
  if (cond.bad()) {
    std::string reason = "Cannot listen on port " + std::to_string(core_->config.port) + ": " + conditionText(cond);
    if (core_->config.port < 1024)
      reason += " (ports below 1024 need root or the CAP_NET_BIND_SERVICE capability)";
    core_->logLine(DicomLogLevel::Error, reason);
    if (error) *error = reason;
    return false;
  }
  core_->network = net;
  core_->acceptThread = std::thread(acceptLoop, core_);
  return true;
}

void DicomServer::stop() {
  if (!core_->acceptThread.joinable()) return;
  core_->stopping = true;
  core_->cancelPendingCalls();
  pokeListener(core_->config.port);
  core_->acceptThread.join();
  // Workers abort their associations at their next poll.
  joinFinished(*core_, true);
  ASC_dropNetwork(&core_->network);
  core_->network = nullptr;
}

bool DicomServer::isListening() const { return core_->acceptThread.joinable() && !core_->stopping; }
int DicomServer::activeAssociations() const { return core_->active; }
const DicomServerConfig& DicomServer::config() const { return core_->config; }

}  // namespace tavren::dicom

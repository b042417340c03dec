#include "DicomServer.h"

#include "DicomAssociationWorker.h"
#include "DicomCodecs.h"
#include "DicomNetUtil.h"
#include "DicomReceivedFile.h"
#include "DicomServerCore.h"

#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dcmlayer.h>
#include <dcmtk/dcmnet/dcmtrans.h>
#include <dcmtk/dcmnet/dul.h>

#include <algorithm>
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

using RequestRead = DicomServer::Core::RequestRead;

// The read a worker is doing while it takes a connection and reads its
// association request; the toolkit calls the transport layer on that thread.
thread_local std::shared_ptr<RequestRead> currentRead;
thread_local DicomServer::Core* currentCore = nullptr;

// A plain TCP connection that tells its read when its socket goes away, so
// stop() never shuts down a socket number that has been reused.
class WatchedConnection : public DcmTCPConnection {
 public:
  WatchedConnection(DcmNativeSocketType socket, std::shared_ptr<RequestRead> read)
      : DcmTCPConnection(socket), read_(std::move(read)) {
    if (read_) read_->activity->opened(socket);
  }
  ~WatchedConnection() override { forget(); }
  void close() override {
    forget();
    DcmTCPConnection::close();
  }
  void closeTransportConnection() override {
    forget();
    DcmTCPConnection::closeTransportConnection();
  }
  // Every read that brings bytes counts as a sign of life of the peer.
  ssize_t read(void* buf, size_t nbyte) override {
    const ssize_t got = DcmTCPConnection::read(buf, nbyte);
    if (got > 0 && read_) read_->activity->received();
    return got;
  }

 private:
  void forget() {
    if (!read_) return;
    read_->activity->closed();
    std::lock_guard<std::mutex> lock(read_->mutex);
    read_->fd = -1;
  }
  std::shared_ptr<RequestRead> read_;
};

// Learns the moment a worker has taken its connection off the listening
// socket, which frees the accept loop to wait for the next one.
class AcceptReportingLayer : public DcmTransportLayer {
 public:
  DcmTransportConnection* createConnection(DcmNativeSocketType socket, OFBool useSecureLayer) override {
    if (useSecureLayer) return nullptr;
    auto read = currentRead;
    if (read) {
      std::lock_guard<std::mutex> lock(read->mutex);
      read->fd = socket;
      read->accepted = true;
      read->acceptedAt = std::chrono::steady_clock::now();
    }
    if (currentCore) currentCore->readsChanged.notify_all();
    return new WatchedConnection(socket, read);
  }
};

std::string callingAeTitle(T_ASC_Association* assoc) {
  char calling[65] = {0};
  ASC_getAPTitles(assoc->params, calling, sizeof calling, nullptr, 0, nullptr, 0);
  std::string title = calling;
  title.erase(0, title.find_first_not_of(' '));
  title.erase(title.find_last_not_of(' ') + 1);
  return title;
}

void runAssociation(DicomServer::Core& core, T_ASC_Association* assoc,
                    std::shared_ptr<DicomConnectionActivity> activity) {
  const auto taken = core.slots.take(callingAeTitle(assoc), std::move(activity));
  if (!taken.ok) {
    core.logLine(DicomLogLevel::Warning, taken.refusal);
    refuse(assoc);
    return;
  }
  DicomAssociationWorker worker(core, assoc, taken.slot);
  worker.run();
}

// A worker's whole life: take the waiting connection, read its association
// request under the ACSE timeout, then run the association. A peer that says
// nothing holds up only this worker.
void serveConnection(std::shared_ptr<DicomServer::Core> core, std::shared_ptr<RequestRead> read) {
  currentRead = read;
  currentCore = core.get();
  T_ASC_Association* assoc = nullptr;
  OFCondition cond = ASC_receiveAssociation(core->network, &assoc, static_cast<long>(core->config.maxPduSize),
                                            nullptr, nullptr, OFFalse, DUL_NOBLOCK, 1);
  currentRead.reset();
  currentCore = nullptr;
  {
    std::lock_guard<std::mutex> lock(read->mutex);
    read->fd = -1;
    read->finished = true;
  }
  {
    std::lock_guard<std::mutex> lock(core->readsMutex);
    --core->readers;
    core->reads.remove(read);
  }
  core->readsChanged.notify_all();

  if (cond == DUL_NOASSOCIATIONREQUEST) {
    if (assoc) ASC_destroyAssociation(&assoc);
    return;
  }
  if (cond.bad() || core->stopping) {
    if (cond.bad() && !core->stopping) {
      std::string from = assoc ? std::string(assoc->params->DULparams.callingPresentationAddress) : std::string();
      core->logLine(DicomLogLevel::Warning, "Association request not received" +
                                                (from.empty() ? std::string() : " from " + from) + ": " +
                                                conditionText(cond));
    }
    if (assoc && cond.good()) {
      refuse(assoc);
    } else if (assoc) {
      ASC_dropAssociation(assoc);
      ASC_destroyAssociation(&assoc);
    }
    return;
  }
  runAssociation(*core, assoc, read->activity);
}

void shutDownReads(DicomServer::Core& core, bool onlyOverdue);

int maxReads(const DicomServerConfig& config) { return std::max(config.maxAssociations, 16); }

// Shuts down the connection read longest; the caller holds readsMutex.
void cutOldestRead(DicomServer::Core& core) {
  std::shared_ptr<RequestRead> oldest;
  std::chrono::steady_clock::time_point since;
  for (auto& read : core.reads) {
    std::lock_guard<std::mutex> readLock(read->mutex);
    if (read->fd >= 0 && (!oldest || read->acceptedAt < since)) {
      oldest = read;
      since = read->acceptedAt;
    }
  }
  if (!oldest) return;
  std::lock_guard<std::mutex> readLock(oldest->mutex);
  if (oldest->fd >= 0) ::shutdown(oldest->fd, SHUT_RDWR);
}

void acceptLoop(std::shared_ptr<DicomServer::Core> core) {
  while (!core->stopping) {
    joinFinished(*core, false);
    shutDownReads(*core, true);
    {
      // Connections that have not sent their association request yet never keep a new peer
      // out: when too many are being read, the one waiting longest is cut off.
      std::unique_lock<std::mutex> lock(core->readsMutex);
      if (core->readers >= maxReads(core->config)) {
        cutOldestRead(*core);
        core->readsChanged.wait_for(lock, std::chrono::milliseconds(100));
        continue;
      }
    }
    if (!DUL_associationWaiting(core->network->network, 1) || core->stopping) continue;
    auto read = std::make_shared<RequestRead>();
    {
      std::lock_guard<std::mutex> lock(core->readsMutex);
      ++core->readers;
      core->reads.push_back(read);
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    {
      std::lock_guard<std::mutex> lock(core->workersMutex);
      core->workers.push_back({std::thread([core, read, done] {
                                 try {
                                   serveConnection(core, read);
                                 } catch (const std::exception& e) {
                                   core->logLine(DicomLogLevel::Error, std::string("Association worker: ") + e.what());
                                 } catch (...) {
                                   core->logLine(DicomLogLevel::Error, "Association worker failed");
                                 }
                                 *done = true;
                               }),
                               done});
    }
    // The connection stays readable on the listening socket until the worker
    // has taken it; looking again before would start a second worker for it.
    std::unique_lock<std::mutex> lock(core->readsMutex);
    core->readsChanged.wait_for(lock, std::chrono::seconds(2), [&] {
      std::lock_guard<std::mutex> readLock(read->mutex);
      return read->accepted || read->finished || core->stopping;
    });
  }
}

// Cuts short the association requests still being read: all of them, or
// those that have taken longer than the ACSE timeout (the toolkit bounds each
// read, not the whole request, so a trickling peer would go on for ever).
void shutDownReads(DicomServer::Core& core, bool onlyOverdue) {
  const auto now = std::chrono::steady_clock::now();
  const auto limit = std::chrono::seconds(core.config.acseTimeoutSeconds);
  std::lock_guard<std::mutex> lock(core.readsMutex);
  for (auto& read : core.reads) {
    std::lock_guard<std::mutex> readLock(read->mutex);
    if (read->fd >= 0 && (!onlyOverdue || now - read->acceptedAt >= limit)) ::shutdown(read->fd, SHUT_RDWR);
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
  // What receipts of a run that was killed left in the receive folder.
  if (!core_->config.receiveFolder.empty())
    if (const auto left = DicomReceivedFile::removeLeftovers(core_->config.receiveFolder); !left.empty()) {
      std::string names;
      for (const std::string& f : left) names += (names.empty() ? "" : ", ") + f;
      core_->logLine(DicomLogLevel::Info, "Removed " + std::to_string(left.size()) +
                                              " part-received file(s) a stopped run left in the receive folder: " + names);
    }
  // Peers are known by their address (logs, the known-peer check): no reverse look-up.
  dcmDisableGethostbyaddr.set(OFTrue);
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
  DUL_setTransportLayer(net->network, new AcceptReportingLayer, 1);
  core_->acceptThread = std::thread(acceptLoop, core_);
  return true;
}

void DicomServer::stop() {
  if (!core_->acceptThread.joinable()) return;
  core_->stopping = true;
  core_->cancelPendingCalls();
  pokeListener(core_->config.port);
  core_->acceptThread.join();
  shutDownReads(*core_, false);
  // Workers abort their associations at their next poll.
  joinFinished(*core_, true);
  ASC_dropNetwork(&core_->network);
  core_->network = nullptr;
  core_->reportKeptClosures();
}

bool DicomServer::isListening() const { return core_->acceptThread.joinable() && !core_->stopping; }
int DicomServer::activeAssociations() const { return core_->slots.open(); }
const DicomServerConfig& DicomServer::config() const { return core_->config; }

}  // namespace tavren::dicom

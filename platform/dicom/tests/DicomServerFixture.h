/*
 * Runs a real DicomServer inside the test process on a loopback port, so that command-line tools
 * or hand-built associations can talk to it. A test sets the answers in the TestOwner's fields,
 * calls startServer, runs a peer, and then compares what the handlers recorded and what was
 * logged. One owner object fills each handler role, so requests of different kinds land in the
 * same records. Those records are written under the owner's mutex and the log lines under a second
 * one. Set the answer fields before startServer, because the handlers read them while serving.
 */
#pragma once

// The listener under test with an owner that records what reaches it, shared by the tests of
// the server's answers and of its retrieves.

#include "DicomNetUtil.h"
#include "DicomOutgoingConnection.h"
#include "DicomQuery.h"
#include "DicomServer.h"
#include "DicomTestSupport.h"
#include "platform/dicomcore/DataSetScan.h"
#include "platform/testing/HostileDataSets.h"
#include "platform/testing/RawDicomPeer.h"
#include "platform/testing/TestSupport.h"
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcostrmb.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dimse.h>
#include <dcmtk/dcmnet/scu.h>
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavren::dicom;
using namespace tavren::dicom::test;

namespace {

// True when a line of the tool's output holds both texts, the second at its end.
[[maybe_unused]] bool hasLine(const std::string& out, const std::string& start, const std::string& end) {
  std::size_t pos = 0;
  while (pos < out.size()) {
    std::size_t eol = out.find('\n', pos);
    // A last line without a newline ends at the text's end; pos then becomes size + 1 and the loop
    // stops.
    if (eol == std::string::npos) eol = out.size();
    const std::string line = out.substr(pos, eol - pos);
    // The size test keeps line.size() - end.size() from wrapping below zero when the line is
    // shorter than the ending. The two texts are matched independently, so they may overlap.
    if (line.find(start) != std::string::npos && line.size() >= end.size() &&
        line.compare(line.size() - end.size(), end.size(), end) == 0)
      return true;
    pos = eol + 1;
  }
  return false;
}

// An owner with no server logic: records what reaches it and answers as told.
class TestOwner : public DicomAssociationHandler,
                  public DicomStoreHandler,
                  public DicomFindHandler,
                  public DicomMoveHandler,
                  public DicomGetHandler,
                  public DicomEchoHandler,
                  public DicomPeerCheck {
 public:
  bool acceptAssociations = true;
  bool acceptSecondOffered = false;  // the site's "accept context transfer syntax" choice
  std::set<std::string> knownPeers = {"KNOWN"};
  DicomStatus storeAnswer{Status::Success, {}};
  std::string writeDir;  // when set, each image is written there as .57 and .91
  DicomFindAnswer findAnswer;
  DicomNode moveDestination;
  std::vector<std::string> retrieveFiles;
  std::vector<std::string> retrieveUids;  // the instances of retrieveFiles as the owner lists them

  // Guards the records below. It is not recursive and the handlers hold it for their whole body,
  // so copyOf must not be called with it already held.
  std::mutex mutex;
  std::vector<std::string> storedUids;
  std::vector<std::string> storedSyntaxes;
  std::vector<std::string> writeErrors;
  std::vector<DicomQueryRequest> queries;
  std::vector<DicomRetrieveOutcome> outcomes;
  int associations = 0, closed = 0, echoes = 0;
  std::set<std::thread::id> threads;

  // The caller must hold the mutex. Repeated ids collapse in the set, so a single entry means that
  // the noting handlers all ran on one thread. onAssociationClosed, onRetrieveComplete and the
  // peer checks do not note theirs.
  void note() { threads.insert(std::this_thread::get_id()); }

  // Handlers run on the server's threads: the test reads what they recorded under the lock.
  template <typename T>
  T copyOf(const T& field) {
    // The return value is copied before the guard is released, so the caller gets a snapshot that
    // later requests cannot change.
    std::lock_guard<std::mutex> lock(mutex);
    return field;
  }
  // A retrieve's outcome is recorded after its last answer went out, so the peer may exit first.
  std::vector<DicomRetrieveOutcome> waitForOutcomes(size_t count) {
    // The lock is taken anew for each check, not held across the wait, so onRetrieveComplete can
    // still record. Running out of time is not reported here: the caller must check the size of
    // what it gets.
    tavren::test::waitUntil([&] { return copyOf(outcomes).size() >= count; }, 5000);
    return copyOf(outcomes);
  }

  bool onAssociationRequest(const DicomAssociationInfo&, std::vector<DicomPresentationContext>& contexts) override {
    std::lock_guard<std::mutex> lock(mutex);
    note();
    // Counted before the decision, so a rejected association is included.
    ++associations;
    // Contexts with a single offered syntax stay as the server prepared them. For an offer of
    // explicit little endian, explicit big endian and implicit, index 1 selects big endian.
    if (acceptSecondOffered)
      for (auto& c : contexts)
        if (c.offeredTransferSyntaxes.size() > 1) c.acceptedTransferSyntax = c.offeredTransferSyntaxes[1];
    return acceptAssociations;
  }
  void onAssociationClosed(const DicomAssociationInfo&) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++closed;
  }
  DicomStatus onImageReceived(const DicomAssociationInfo&, DicomDataSet& image, const std::string& ts) override {
    std::lock_guard<std::mutex> lock(mutex);
    note();
    const std::string uid = image.getString(0x0008, 0x0018);
    storedUids.push_back(uid);
    storedSyntaxes.push_back(ts);
    if (!writeDir.empty()) {
      for (const char* target : {TransferSyntax::JpegLossless, TransferSyntax::Jpeg2000}) {
        std::string error, written;
        // The name holds both the instance UID and the syntax, so the two targets do not overwrite
        // each other: two images give four files.
        const std::string path = writeDir + "/" + uid + "-" + target + ".dcm";
        // A write that succeeds in another syntax than the one asked for also counts as an error.
        // Errors are only collected for the test to check; the peer still gets storeAnswer.
        if (!image.writeFile(path, target, 90, &error, &written) || written != target)
          writeErrors.push_back(path + ": " + error + " " + written);
      }
    }
    return storeAnswer;
  }
  DicomFindAnswer onQuery(const DicomQueryRequest& request) override {
    std::lock_guard<std::mutex> lock(mutex);
    note();
    queries.push_back(request);
    return findAnswer;
  }
  DicomRetrieveAnswer onMove(const DicomRetrieveRequest& request) override {
    std::lock_guard<std::mutex> lock(mutex);
    note();
    DicomRetrieveAnswer answer;
    // Any other destination gets the failure status alone, with neither files nor a destination
    // node.
    if (request.moveDestination != moveDestination.aeTitle) {
      answer.status = {Status::MoveDestinationUnknown, "Unknown Move Destination: " + request.moveDestination};
      return answer;
    }
    answer.destination = moveDestination;
    answer.files = retrieveFiles;
    answer.instanceUids = retrieveUids;
    return answer;
  }
  DicomRetrieveAnswer onGet(const DicomRetrieveRequest&) override {
    std::lock_guard<std::mutex> lock(mutex);
    note();
    DicomRetrieveAnswer answer;
    answer.files = retrieveFiles;
    answer.instanceUids = retrieveUids;
    return answer;
  }
  void onRetrieveComplete(const DicomRetrieveOutcome& outcome) override {
    std::lock_guard<std::mutex> lock(mutex);
    outcomes.push_back(outcome);
  }
  uint16_t onVerify(const DicomAssociationInfo&) override {
    std::lock_guard<std::mutex> lock(mutex);
    note();
    ++echoes;
    return Status::Success;
  }
  bool isKnownPeer(const std::string& callingAe, const std::string&) override {
    // Read without the lock, so knownPeers must not change while the server runs.
    return knownPeers.count(callingAe) > 0;
  }
  bool peersUnreadable = false;  // the records of known peers cannot be read (a database down)
  PeerLookup lookUpPeer(const std::string& callingAe, const std::string& address) override {
    // Failed is distinct from an unknown peer: the tests expect status 0xc000 for it, where a
    // stranger's query gets 0x0124.
    if (peersUnreadable) return PeerLookup::Failed;
    return DicomPeerCheck::lookUpPeer(callingAe, address);
  }
};

class DicomServerTest : public ::testing::Test {
 protected:
  void startServer(DicomServerConfig config = {}, DicomDispatcher* dispatcher = nullptr) {
    // Each call takes a new port and overwrites the one in the given config, so a test may start a
    // second server after stopping the first.
    port = freePort();
    config.port = port;
    config.aeTitle = "TAVREN";
    server = std::make_unique<DicomServer>(config, dispatcher ? *dispatcher : serial);
    // The handlers are in place before listen(), so the first connection already finds them.
    server->setAssociationHandler(&owner);
    server->setStoreHandler(&owner);
    server->setFindHandler(&owner);
    server->setMoveHandler(&owner);
    server->setGetHandler(&owner);
    server->setEchoHandler(&owner);
    server->setPeerCheck(&owner);
    server->setLog([this](DicomLogLevel, const std::string& line) {
      std::lock_guard<std::mutex> lock(logMutex);
      log.push_back(line);
    });
    std::string error;
    // A failed ASSERT_TRUE returns from this function only, which is why it must return void.
    ASSERT_TRUE(server->listen(&error)) << error;
  }

  std::vector<std::string> peer(const char* tool, const std::string& callingAe = "KNOWN") {
    return {tool, "-aet", callingAe, "-aec", "TAVREN"};
  }
  // Call it after startServer, since port is 0 until then.
  std::vector<std::string> address() { return {"127.0.0.1", std::to_string(port)}; }
  static std::vector<std::string> cat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }

  // Instance UIDs are the prefix and a number from 1: a count of 2 gives 1.2.3.4.1 and 1.2.3.4.2.
  // Peers storing side by side need different prefixes to keep their images distinct.
  std::vector<std::string> makeImages(const std::string& dir, int count, const std::string& prefix = "1.2.3.4") {
    return writeTestImages(dir, count, prefix);
  }

  // Looks once and does not wait; for a line that may still be on its way, wrap the call in
  // waitUntil.
  bool logHas(const std::string& text) {
    std::lock_guard<std::mutex> lock(logMutex);
    for (const auto& l : log)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  // A CT storage association of our own to the server, its one context accepted; nullptr if not.
  T_ASC_Association* requestCtAssociation(const char* syntax, T_ASC_Network*& net) {
    // The network goes back through net even when a later step fails, so the caller drops it, and
    // destroys the association it receives.
    if (ASC_initializeNetwork(NET_REQUESTOR, 0, 10, &net).bad()) return nullptr;
    T_ASC_Parameters* params = nullptr;
    if (ASC_createAssociationParameters(&params, ASC_DEFAULTMAXPDU).bad()) return nullptr;
    ASC_setAPTitles(params, "KNOWN", "TAVREN", nullptr);
    ASC_setPresentationAddresses(params, "localhost", ("127.0.0.1:" + std::to_string(port)).c_str());
    const char* syntaxes[] = {syntax};
    // Tests that write their own PDUs or call DIMSE_storeUser on this association name context 1,
    // so the ID must stay the same.
    ASC_addPresentationContext(params, 1, UID_CTImageStorage, syntaxes, 1);
    T_ASC_Association* assoc = nullptr;
    // A server can accept the association yet refuse its context, so the accepted contexts are
    // counted as well.
    if (ASC_requestAssociation(net, params, &assoc).bad() || ASC_countAcceptedPresentationContexts(params) != 1) {
      if (assoc) ASC_destroyAssociation(&assoc);
      return nullptr;
    }
    return assoc;
  }

  void TearDown() override {
    // log and logMutex are declared after server and so destroyed before it; stopping here happens
    // while the log callback's targets still exist. It also runs after tests that called stop()
    // themselves.
    if (server) server->stop();
  }

  TestOwner owner;
  DicomSerialDispatcher serial;
  std::unique_ptr<DicomServer> server;
  int port = 0;
  std::mutex logMutex;
  std::vector<std::string> log;
  TempDir dir;
};

}  // namespace

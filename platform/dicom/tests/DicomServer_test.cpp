#include "DicomServerFixture.h"

namespace {

TEST_F(DicomServerTest, EchoIsAnsweredAndTheAssociationReported) {
  startServer();
  std::string out;
  EXPECT_EQ(runTool(cat(peer("echoscu", "ANYONE"), address()), &out), 0) << out;
  server->stop();
  EXPECT_EQ(owner.echoes, 1);
  EXPECT_EQ(owner.associations, 1);
  EXPECT_EQ(owner.closed, 1);
}

TEST_F(DicomServerTest, OwnerCanRejectTheAssociation) {
  owner.acceptAssociations = false;
  startServer();
  std::string out;
  EXPECT_NE(runTool(cat(peer("echoscu"), address()), &out), 0);
  EXPECT_EQ(owner.copyOf(owner.echoes), 0);
  EXPECT_TRUE(logHas("rejected"));
}

TEST_F(DicomServerTest, AssociationsBeyondTheBoundAreTurnedAway) {
  DicomServerConfig config;
  config.maxAssociations = 1;
  startServer(config);
  DicomSerialDispatcher callerDispatcher;
  struct Quiet : DicomOutgoingEvents {
    std::atomic<int> completed{0};
    void onActionComplete(const DicomActionResult&) override { ++completed; }
  } quiet;
  {
    DicomOutgoingConnection holder(callerDispatcher, &quiet);
    holder.setDestination({"127.0.0.1", port, "TAVREN"}, "KNOWN");
    tavren::test::waitUntil([&] { return quiet.completed != 0; }, 5000);
    ASSERT_TRUE(holder.isOpen());
    std::string out;
    EXPECT_NE(runTool(cat(peer("echoscu"), address()), &out), 0) << out;
    EXPECT_TRUE(logHas("associations are already open"));
  }
  tavren::test::waitUntil([&] { return server->activeAssociations() == 0; }, 3000);
  std::string out;
  EXPECT_EQ(runTool(cat(peer("echoscu"), address()), &out), 0) << out;
}

// One calling AE holds at most its share of the slots; the others still get in, and a slot it
// gives back is its own again.
TEST_F(DicomServerTest, OnePeerHoldsOnlyItsShareOfTheAssociations) {
  DicomServerConfig config;
  config.maxAssociations = 4;
  config.maxAssociationsPerPeer = 2;
  startServer(config);
  DicomSerialDispatcher callerDispatcher;
  struct Quiet : DicomOutgoingEvents {
    std::atomic<int> completed{0};
    void onActionComplete(const DicomActionResult&) override { ++completed; }
  };
  std::vector<std::unique_ptr<Quiet>> events;
  std::vector<std::unique_ptr<DicomOutgoingConnection>> held;
  for (int i = 0; i < 3; ++i) {
    events.push_back(std::make_unique<Quiet>());
    held.push_back(std::make_unique<DicomOutgoingConnection>(callerDispatcher, events.back().get()));
    held.back()->setDestination({"127.0.0.1", port, "TAVREN"}, "HOG");
    ASSERT_TRUE(tavren::test::waitUntil([&] { return events.back()->completed != 0; }, 5000));
  }
  EXPECT_TRUE(held[0]->isOpen());
  EXPECT_TRUE(held[1]->isOpen());
  EXPECT_FALSE(held[2]->isOpen());
  EXPECT_TRUE(logHas("Association from HOG refused"));
  std::string out;
  EXPECT_EQ(runTool(cat(peer("echoscu", "OTHER"), address()), &out), 0) << out;
  EXPECT_EQ(runTool(cat(peer("echoscu", "THIRD"), address()), &out), 0) << out;

  held[0].reset();
  ASSERT_TRUE(tavren::test::waitUntil([&] { return server->activeAssociations() == 1; }, 5000));
  EXPECT_EQ(runTool(cat(peer("echoscu", "HOG"), address()), &out), 0) << out;
}

TEST_F(DicomServerTest, FiftyStoredImagesReachTheOwnerWithItsStatus) {
  startServer();
  auto files = makeImages(dir.path(), 50);
  std::string out;
  EXPECT_EQ(runTool(cat(cat(peer("storescu", "MODALITY"), address()), files), &out), 0) << out;
  std::lock_guard<std::mutex> lock(owner.mutex);
  ASSERT_EQ(owner.storedUids.size(), 50u);
  std::set<std::string> uids(owner.storedUids.begin(), owner.storedUids.end());
  EXPECT_EQ(uids.size(), 50u);
  EXPECT_TRUE(uids.count("1.2.3.4.50"));
  EXPECT_EQ(owner.storedSyntaxes.front(), TransferSyntax::ExplicitLittleEndian);
}

TEST_F(DicomServerTest, OwnerCanPickTheAcceptedTransferSyntax) {
  owner.acceptSecondOffered = true;
  owner.findAnswer.status = {Status::Success, {}};
  startServer();
  std::string out;
  // findscu offers explicit little endian, explicit big endian, implicit.
  runTool(cat(cat(peer("findscu"), {"-S", "-k", "0008,0052=STUDY"}), address()), &out);
  const auto queries = owner.copyOf(owner.queries);
  ASSERT_EQ(queries.size(), 1u) << out;
  EXPECT_EQ(queries[0].identifier.transferSyntax(), TransferSyntax::ExplicitBigEndian);
}

TEST_F(DicomServerTest, StoreFailureCarriesTheOwnersErrorComment) {
  owner.storeAnswer = {0xC123, "No Patient ID."};
  startServer();
  auto files = makeImages(dir.path(), 1);
  std::string out;
  runTool(cat(cat(peer("storescu"), {"-d"}), cat(address(), files)), &out);
  EXPECT_NE(out.find("0xc123"), std::string::npos) << out;
  EXPECT_NE(out.find("No Patient ID."), std::string::npos) << out;
}

// An Error Comment is one LO value of the command set's default repertoire: a backslash would
// make two values of it, other characters are not in it, and it holds 64 characters.
TEST_F(DicomServerTest, AnErrorCommentIsOneValueOfTheDefaultRepertoire) {
  owner.storeAnswer = {0xC000, "Patient ID A\\B of M\xC3\x9CLLER\tis refused: " + std::string(60, 'x')};
  startServer();
  auto files = makeImages(dir.path(), 1);
  std::string out;
  runTool(cat(cat(peer("storescu"), {"-d"}), cat(address(), files)), &out);
  EXPECT_NE(out.find("[Patient ID A/B of M?LLER is refused: " + std::string(27, 'x') + "]"), std::string::npos) << out;
  EXPECT_NE(out.find("64, 1 ErrorComment"), std::string::npos) << out;
}

// Known peers that cannot be read (the owner's database is down) make a request one that cannot
// be processed now, not one from a stranger.
TEST_F(DicomServerTest, RequestsWhileThePeersCannotBeReadCannotBeProcessed) {
  owner.peersUnreadable = true;
  owner.findAnswer.status = {Status::Success, {}};
  DicomServerConfig config;
  config.acceptStoreFromAnyPeer = false;
  startServer(config);
  std::string out;
  runTool(cat(cat(peer("findscu", "KNOWN"), {"-S", "-d", "-k", "0008,0052=STUDY"}), address()), &out);
  EXPECT_NE(out.find("0xc000"), std::string::npos) << out;
  EXPECT_EQ(out.find("0x0124"), std::string::npos) << out;
  runTool(cat(cat(peer("movescu", "KNOWN"), {"-S", "-d", "-aem", "STORESCP", "-k", "0008,0052=STUDY"}), address()), &out);
  EXPECT_NE(out.find("0xc000"), std::string::npos) << out;
  EXPECT_EQ(out.find("0x0124"), std::string::npos) << out;
  auto files = makeImages(dir.path(), 1);
  runTool(cat(cat(peer("storescu", "KNOWN"), {"-d"}), cat(address(), files)), &out);
  EXPECT_NE(out.find("0xc000"), std::string::npos) << out;
  EXPECT_TRUE(owner.copyOf(owner.queries).empty());
  EXPECT_TRUE(owner.copyOf(owner.storedUids).empty());
  EXPECT_TRUE(logHas("C-FIND refused for KNOWN"));
  EXPECT_TRUE(logHas("the known peers could not be read"));
}

TEST_F(DicomServerTest, FindReturnsTheOwnersMatchesThenItsFinalStatus) {
  for (int i = 0; i < 3; ++i) {
    DicomDataSet match;
    match.setString(0x0008, 0x0052, "STUDY");
    match.setString(0x0010, 0x0010, i == 0 ? "M\xC3\xBCller^Hans" : "DOE^JOHN");
    match.setString(0x0020, 0x000D, "1.2.3." + std::to_string(i));
    owner.findAnswer.matches.push_back(match);
  }
  owner.findAnswer.status = {Status::Success, {}};
  startServer();
  const std::string rsp = dir.path() + "/rsp";
  std::filesystem::create_directory(rsp);
  std::string out;
  EXPECT_EQ(runTool(cat(cat(peer("findscu"), {"-S", "-v", "-X", "-od", rsp, "-k", "0008,0052=STUDY", "-k",
                                              "0010,0010=M*", "-k", "0020,000D"}),
                        address()),
                    &out),
            0)
      << out;
  EXPECT_EQ(filesIn(rsp).size(), 3u) << out;
  EXPECT_NE(out.find("Success"), std::string::npos) << out;
  const auto queries = owner.copyOf(owner.queries);
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_EQ(queries[0].level, "STUDY");
  EXPECT_EQ(queries[0].root, "STUDY");
  EXPECT_EQ(queries[0].identifier.getString(0x0010, 0x0010), "M*");
  // The answer with non-ASCII text declares its character set.
  DicomDataSet first;
  ASSERT_TRUE(first.readFile(filesIn(rsp).front()));
  EXPECT_EQ(first.getString(0x0008, 0x0005), "ISO_IR 192");
  EXPECT_EQ(first.getString(0x0010, 0x0010), "M\xC3\xBCller^Hans");
}

TEST_F(DicomServerTest, FindFailureOfTheOwnerReachesThePeer) {
  owner.findAnswer.status = {0xC001, "Invalid LEVEL STUDYX"};
  DicomDataSet match;
  match.setString(0x0010, 0x0020, "P1");
  owner.findAnswer.matches.push_back(match);  // never sent with a failure
  startServer();
  std::string out;
  runTool(cat(cat(peer("findscu"), {"-P", "-v", "-d", "-k", "0008,0052=STUDYX"}), address()), &out);
  EXPECT_NE(out.find("0xc001"), std::string::npos) << out;
  EXPECT_NE(out.find("Invalid LEVEL STUDYX"), std::string::npos) << out;
  EXPECT_EQ(out.find("(Pending)"), std::string::npos) << out;
}

struct PeerCase {
  const char* name;
  const char* callingAe;
  bool openQueries;
  bool answered;
};

class PeerRule : public DicomServerTest, public ::testing::WithParamInterface<PeerCase> {};

TEST_P(PeerRule, QueriesOnlyFromKnownPeersUnlessOpened) {
  const PeerCase& c = GetParam();
  owner.findAnswer.status = {Status::Success, {}};
  DicomServerConfig config;
  config.acceptQueriesFromAnyPeer = c.openQueries;
  startServer(config);
  std::string out;
  runTool(cat(cat(peer("findscu", c.callingAe), {"-S", "-v", "-d", "-k", "0008,0052=STUDY"}), address()), &out);
  const auto queries = owner.copyOf(owner.queries);
  EXPECT_EQ(queries.size(), c.answered ? 1u : 0u);
  if (!c.answered) {
    EXPECT_NE(out.find("0x0124"), std::string::npos) << out;
    EXPECT_TRUE(logHas(std::string("C-FIND refused for ") + c.callingAe));
  }
}

INSTANTIATE_TEST_SUITE_P(Peers, PeerRule,
                         ::testing::Values(PeerCase{"Known", "KNOWN", false, true},
                                           PeerCase{"Unknown", "STRANGER", false, false},
                                           PeerCase{"UnknownButOpen", "STRANGER", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DicomServerTest, StoreAndEchoCanBeClosedToUnknownPeers) {
  DicomServerConfig config;
  config.acceptStoreFromAnyPeer = false;
  config.acceptEchoFromAnyPeer = false;
  startServer(config);
  auto files = makeImages(dir.path(), 1);
  std::string out;
  runTool(cat(cat(peer("echoscu", "STRANGER"), {"-v"}), address()), &out);
  EXPECT_EQ(out.find("(Success)"), std::string::npos) << out;
  EXPECT_EQ(owner.copyOf(owner.echoes), 0);
  runTool(cat(cat(peer("storescu", "STRANGER"), address()), files), &out);
  EXPECT_TRUE(owner.copyOf(owner.storedUids).empty());
  EXPECT_EQ(runTool(cat(cat(peer("storescu", "KNOWN"), address()), files), &out), 0) << out;
  EXPECT_EQ(owner.copyOf(owner.storedUids).size(), 1u);
  EXPECT_TRUE(logHas("C-STORE refused for STRANGER"));
  EXPECT_TRUE(logHas("C-ECHO refused for STRANGER"));
}

TEST_F(DicomServerTest, TenStoringPeersAtOnceAllSucceedAndEachImageArrivesOnce) {
  startServer();
  std::vector<std::unique_ptr<ChildProcess>> peers;
  for (int p = 0; p < 10; ++p) {
    const std::string sub = dir.path() + "/p" + std::to_string(p);
    std::filesystem::create_directory(sub);
    auto files = makeImages(sub, 5, "1.2.3." + std::to_string(p));
    peers.push_back(std::make_unique<ChildProcess>(
        cat(cat(peer("storescu", "MOD" + std::to_string(p)), address()), files), sub + ".log"));
  }
  for (auto& p : peers) EXPECT_EQ(p->wait(60000), 0) << p->output();
  std::lock_guard<std::mutex> lock(owner.mutex);
  EXPECT_EQ(owner.storedUids.size(), 50u);
  EXPECT_EQ(std::set<std::string>(owner.storedUids.begin(), owner.storedUids.end()).size(), 50u);
}

TEST_F(DicomServerTest, ReceivedJpeg2000AndExplicitImagesAreWrittenAs57And91) {
  const std::string written = dir.path() + "/written";
  std::filesystem::create_directory(written);
  owner.writeDir = written;
  startServer();
  auto files = makeImages(dir.path(), 2);
  {
    DicomDataSet ds;
    ASSERT_TRUE(ds.readFile(files[1]));
    ASSERT_TRUE(ds.writeFile(files[1], TransferSyntax::Jpeg2000Lossless));
  }
  std::string out;
  EXPECT_EQ(runTool(cat(cat(peer("storescu"), {"-xv"}), cat(address(), files)), &out), 0) << out;
  std::lock_guard<std::mutex> lock(owner.mutex);
  ASSERT_EQ(owner.storedSyntaxes.size(), 2u);
  EXPECT_EQ(owner.storedSyntaxes[0], TransferSyntax::ExplicitLittleEndian);
  EXPECT_EQ(owner.storedSyntaxes[1], TransferSyntax::Jpeg2000Lossless);
  EXPECT_TRUE(owner.writeErrors.empty()) << owner.writeErrors.front();
  auto out4 = filesIn(written);
  ASSERT_EQ(out4.size(), 4u);
  for (const auto& f : out4) {
    std::string log;
    EXPECT_EQ(runTool({"dcmdump", "+dc", f}, &log), 0) << log;
    EXPECT_EQ(runTool({"gdcmconv", "--raw", f, dir.path() + "/check.dcm"}, &log), 0) << f << log;
  }
}

// A data set sent deflated is inflated on receipt; the association goes on with the next image.
TEST_F(DicomServerTest, DeflatedImagesAreReceivedOnOneAssociation) {
  const std::string written = dir.path() + "/written";
  std::filesystem::create_directory(written);
  owner.writeDir = written;
  startServer();
  auto files = makeImages(dir.path(), 2);
  std::string out;
  EXPECT_EQ(runTool(cat(cat(peer("storescu"), {"-xd"}), cat(address(), files)), &out), 0) << out;
  std::lock_guard<std::mutex> lock(owner.mutex);
  EXPECT_EQ(owner.storedUids, (std::vector<std::string>{"1.2.3.4.1", "1.2.3.4.2"})) << out;
  EXPECT_EQ(owner.storedSyntaxes, (std::vector<std::string>(2, TransferSyntax::DeflatedExplicitLittleEndian)));
  EXPECT_TRUE(owner.writeErrors.empty()) << owner.writeErrors.front();
  EXPECT_EQ(owner.associations, 1);
}

// The owner's handlers run on its own thread through a Qt event loop.
TEST_F(DicomServerTest, QtDispatcherRunsHandlersOnTheOwnersThread) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  DicomQtDispatcher dispatcher(&app);
  startServer({}, &dispatcher);
  std::atomic<int> code{-2};
  std::thread client([&] { code = runTool(cat(peer("echoscu"), address())); });
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (code != -2) app.quit();
  });
  poll.start(10);
  app.exec();
  client.join();
  server->stop();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(owner.echoes, 1);
  EXPECT_EQ(owner.threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

// A request whose owner never gets to it is answered with a failure at stop.
TEST_F(DicomServerTest, StopAnswersRequestsStillWaitingForTheOwner) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  DicomQtDispatcher dispatcher(&app);  // its event loop never runs here
  startServer({}, &dispatcher);
  ChildProcess echo(cat(peer("echoscu"), address()), dir.path() + "/echo.log");
  // Wait until the association is in, waiting for the owner.
  tavren::test::waitUntil([&] { return server->activeAssociations() != 0; }, 10000);
  ASSERT_EQ(server->activeAssociations(), 1);
  server->stop();
  EXPECT_EQ(server->activeAssociations(), 0);
  EXPECT_NE(echo.wait(30000), -1) << "the peer hung";
  EXPECT_EQ(owner.associations, 0);
}

// An association still open when the server stops is ended by stop(), and its owner hears that
// it closed: with a Qt owner, whose thread is the one waiting in stop(), as with any other.
TEST_F(DicomServerTest, StopReportsTheAssociationsItEnds) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  DicomQtDispatcher qt(&app);
  for (DicomDispatcher* dispatcher : {static_cast<DicomDispatcher*>(&serial), static_cast<DicomDispatcher*>(&qt)}) {
    SCOPED_TRACE(dispatcher == &qt ? "Qt owner" : "serial owner");
    const int closedBefore = owner.copyOf(owner.closed);
    startServer({}, dispatcher);
    std::atomic<bool> requested{false}, accepted{false};
    // The peer waits for what comes next, the abort of the stop, and then hangs up.
    std::thread peerThread([&] {
      T_ASC_Network* net = nullptr;
      T_ASC_Association* assoc = requestCtAssociation(UID_LittleEndianExplicitTransferSyntax, net);
      accepted = assoc != nullptr;
      requested = true;
      if (assoc) {
        T_ASC_PresentationContextID presId = 0;
        T_DIMSE_Message msg;
        std::memset(&msg, 0, sizeof msg);
        DIMSE_receiveCommand(assoc, DIMSE_BLOCKING, 0, &presId, &msg, nullptr);
        ASC_destroyAssociation(&assoc);
      }
      if (net) ASC_dropNetwork(&net);
    });
    tavren::test::waitUntil([&] {
      QCoreApplication::processEvents();
      return requested.load();
    });
    const int open = server->activeAssociations();
    server->stop();
    peerThread.join();
    ASSERT_TRUE(accepted);
    ASSERT_EQ(open, 1);
    EXPECT_EQ(owner.copyOf(owner.closed), closedBefore + 1);
  }
}

// A peer that sends a C-STORE command and then goes silent before its data set is cut off
// after the receive timeout; the server goes on serving others.
TEST_F(DicomServerTest, APeerSilentBeforeItsDataSetIsAbortedAfterTheTimeout) {
  DicomServerConfig config;
  config.dimseTimeoutSeconds = 1;
  startServer(config);

  T_ASC_Network* net = nullptr;
  T_ASC_Association* assoc = requestCtAssociation(UID_LittleEndianImplicitTransferSyntax, net);
  ASSERT_NE(assoc, nullptr);

  // The command alone, as one P-DATA PDU; the data set it announces never comes.
  DcmDataset command;
  command.putAndInsertUint16(DCM_CommandGroupLength, 0);
  command.putAndInsertString(DCM_AffectedSOPClassUID, UID_CTImageStorage);
  command.putAndInsertUint16(DCM_CommandField, 0x0001);
  command.putAndInsertUint16(DCM_MessageID, 1);
  command.putAndInsertUint16(DCM_Priority, 0);
  command.putAndInsertUint16(DCM_CommandDataSetType, 0x0001);
  command.putAndInsertString(DCM_AffectedSOPInstanceUID, "1.2.3.4.5");
  char encoded[1024];
  DcmOutputBufferStream stream(encoded, sizeof encoded);
  command.transferInit();
  ASSERT_TRUE(command.write(stream, EXS_LittleEndianImplicit, EET_ExplicitLength, nullptr, EGL_recalcGL).good());
  command.transferEnd();
  void* written = nullptr;
  offile_off_t length = 0;
  stream.flushBuffer(written, length);
  std::string pdu;
  const auto put32 = [&pdu](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) pdu += static_cast<char>((v >> shift) & 0xFF);
  };
  pdu += '\x04';
  pdu += '\0';
  put32(static_cast<uint32_t>(length) + 6);
  put32(static_cast<uint32_t>(length) + 2);
  pdu += '\x01';  // presentation context
  pdu += '\x03';  // command, last fragment
  pdu.append(static_cast<const char*>(written), static_cast<std::size_t>(length));
  const int fd = associationSocket(assoc);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, pdu.data(), pdu.size()), static_cast<ssize_t>(pdu.size()));

  // The server aborts: the socket reads an A-ABORT or its end well before the default minute.
  const auto start = std::chrono::steady_clock::now();
  pollfd wait{fd, POLLIN, 0};
  EXPECT_EQ(::poll(&wait, 1, 15000), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  ASC_dropNetwork(&net);
  ASC_destroyAssociation(&assoc);
  tavren::test::waitUntil([&] { return server->activeAssociations() == 0; }, 3000);
  EXPECT_EQ(server->activeAssociations(), 0);
  EXPECT_TRUE(logHas("Cannot receive a data set from KNOWN: nothing arrived for 1 s; this server ends the association"));
  EXPECT_TRUE(owner.copyOf(owner.storedUids).empty());

  std::string out;
  const auto files = makeImages(dir.path(), 1);
  EXPECT_EQ(runTool(cat(cat(peer("storescu"), address()), files), &out), 0) << out;
  EXPECT_EQ(owner.copyOf(owner.storedUids).size(), 1u);
}

// Connects to the port on loopback and sends the given bytes; the socket stays open.
int rawConnection(int port, const std::string& bytes) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  if (!bytes.empty() && ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// True once the server has closed the connection (its end reads as end of file or an error).
bool closedByServer(int fd, int timeoutMs) {
  pollfd wait{fd, POLLIN, 0};
  if (::poll(&wait, 1, timeoutMs) != 1) return false;
  char byte;
  return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

// A peer that connects and says nothing, or sends only part of its association request,
// holds up only its own worker: other peers are served meanwhile, and the silent ones are
// dropped after the ACSE timeout.
TEST_F(DicomServerTest, SilentAndTricklingPeersDoNotHoldUpOthers) {
  DicomServerConfig config;
  // Long enough that a loaded machine still finishes the store inside it.
  config.acseTimeoutSeconds = 8;
  startServer(config);
  const auto opened = std::chrono::steady_clock::now();
  const int silent = rawConnection(port, {});
  // The head of an A-ASSOCIATE-RQ announcing 205 bytes, then the protocol version only.
  const int half = rawConnection(port, std::string("\x01\x00\x00\x00\x00\xCD\x00\x01", 8));
  ASSERT_GE(silent, 0);
  ASSERT_GE(half, 0);

  const auto files = makeImages(dir.path(), 5);
  std::string out;
  EXPECT_EQ(runTool(cat(cat(peer("storescu", "MODALITY"), address()), files), &out), 0) << out;
  EXPECT_EQ(owner.copyOf(owner.storedUids).size(), 5u);
  // The store was done before the timeout let go of the two silent connections. On a machine
  // so loaded that the store itself outlasted the timeout, the order cannot be told.
  if (std::chrono::steady_clock::now() - opened < std::chrono::seconds(config.acseTimeoutSeconds - 1)) {
    EXPECT_FALSE(closedByServer(silent, 0));
    EXPECT_FALSE(closedByServer(half, 0));
  }

  EXPECT_TRUE(closedByServer(silent, 30000));
  EXPECT_TRUE(closedByServer(half, 30000));
  EXPECT_TRUE(logHas("Association request not received"));
  ::close(silent);
  ::close(half);
}

// Stopping does not wait for a peer that is still to send its association request.
TEST_F(DicomServerTest, StopCutsShortAnAssociationRequestStillBeingRead) {
  startServer();  // ACSE timeout 30 s
  const int silent = rawConnection(port, {});
  ASSERT_GE(silent, 0);
  std::string out;
  EXPECT_EQ(runTool(cat(peer("echoscu"), address()), &out), 0) << out;  // the silent one is being read by now
  const auto start = std::chrono::steady_clock::now();
  server->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(closedByServer(silent, 5000));
  ::close(silent);
}

}  // namespace

namespace {

// Sixty connections that say nothing, or stop in the middle of their association request,
// never keep other peers out; each is dropped after the ACSE timeout.
TEST_F(DicomServerTest, SixtyIdleConnectionsNeverKeepOtherPeersOut) {
  DicomServerConfig config;  // 50 associations at most
  // Long enough that the peers below are served well inside it on a loaded machine: what the
  // test shows is that they did not wait for it.
  config.acseTimeoutSeconds = 20;
  startServer(config);
  std::vector<int> idle;
  for (int i = 0; i < 60; ++i) {
    const int fd = i % 6 == 0 ? rawConnection(port, std::string("\x01\x00\x00\x00\x00\xCD\x00\x01", 8))
                              : rawConnection(port, {});
    ASSERT_GE(fd, 0);
    idle.push_back(fd);
  }
  const auto opened = std::chrono::steady_clock::now();
  std::string out;
  const int limit = tavren::test::scaledLimitMs(60000);
  EXPECT_EQ(runTool(cat(peer("echoscu"), address()), &out, limit), 0) << out;
  const auto files = makeImages(dir.path(), 3);
  EXPECT_EQ(runTool(cat(cat(peer("storescu", "MODALITY"), address()), files), &out, limit), 0) << out;
  EXPECT_EQ(runTool(cat(peer("echoscu"), address()), &out, limit), 0) << out;
  EXPECT_EQ(owner.copyOf(owner.storedUids).size(), 3u);
  // Some of them were still waiting when the peers were served: none of that waited for the
  // timeout. (Only a machine that took longer than the timeout to run three tools cannot tell.)
  int open = 0;
  for (int fd : idle) open += closedByServer(fd, 0) ? 0 : 1;
  if (std::chrono::steady_clock::now() - opened < std::chrono::seconds(config.acseTimeoutSeconds - 2)) {
    EXPECT_GT(open, 0);
  }
  for (int fd : idle) {
    EXPECT_TRUE(closedByServer(fd, limit));
    ::close(fd);
  }
}

// An A-ASSOCIATE-RQ from `callingAe` to TAVREN proposing verification, as its first PDU.
std::string associateRequest(const std::string& callingAe) {
  const auto item = [](char type, const std::string& data) {
    return std::string{type, '\0', static_cast<char>(data.size() >> 8), static_cast<char>(data.size() & 0xFF)} + data;
  };
  const auto title = [](std::string ae) {
    ae.resize(16, ' ');
    return ae;
  };
  const std::string context = item('\x20', std::string("\x01\0\0\0", 4) + item('\x30', UID_VerificationSOPClass) +
                                                item('\x40', UID_LittleEndianImplicitTransferSyntax));
  const std::string user = item('\x50', item('\x51', std::string("\0\0\x40\0", 4)) + item('\x52', "1.2.3.4"));
  const std::string body = std::string("\0\x01\0\0", 4) + title("TAVREN") + title(callingAe) + std::string(32, '\0') +
                           item('\x10', UID_StandardApplicationContext) + context + user;
  std::string pdu{'\x01', '\0'};
  for (int shift = 24; shift >= 0; shift -= 8) pdu += static_cast<char>((body.size() >> shift) & 0xFF);
  return pdu + body;
}

// The type of the next PDU on the connection (its body read and dropped); 0 when the
// connection ends, -1 when nothing comes within the time.
int nextPduType(int fd, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string pdu;
  std::size_t length = 6;
  while (pdu.size() < length) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(std::max<long long>(left, 0))) != 1) return -1;
    char buffer[4096];
    const ssize_t got = ::recv(fd, buffer, std::min(sizeof buffer, length - pdu.size()), 0);
    if (got <= 0) return 0;
    pdu.append(buffer, static_cast<std::size_t>(got));
    if (length == 6 && pdu.size() == 6) {
      std::size_t body = 0;
      for (int i = 2; i < 6; ++i) body = body << 8 | static_cast<unsigned char>(pdu[i]);
      length += body;
    }
  }
  return static_cast<unsigned char>(pdu[0]);
}

// An association from `callingAe` that was accepted and then says nothing more, as a modality
// that keeps its association open would; the socket, or -1 when it was not accepted.
int idleAssociation(int port, const std::string& callingAe) {
  const int fd = rawConnection(port, associateRequest(callingAe));
  if (fd >= 0 && nextPduType(fd, 10000) == 0x02) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// An association aborted for idling gives its slot back at once, though its peer, silent,
// never closes its end.
TEST_F(DicomServerTest, AnAssociationAbortedForIdlingFreesItsSlotAtOnce) {
  DicomServerConfig config;
  config.maxAssociations = 1;
  config.idleTimeoutSeconds = 1;
  config.acseTimeoutSeconds = 20;  // what the toolkit would wait for the peer to close
  startServer(config);
  const int fd = idleAssociation(port, "SILENT");
  ASSERT_GE(fd, 0);
  EXPECT_EQ(nextPduType(fd, 10000), 0x07);
  EXPECT_TRUE(tavren::test::waitUntil([&] { return server->activeAssociations() == 0; }, 5000));
  std::string out;
  EXPECT_EQ(runTool(cat(peer("echoscu", "OTHER"), address()), &out), 0) << out;
  ::close(fd);
}

// Idle peers of three AE titles, each within its share, take every slot: a fourth AE title
// still stores, and the association idle longest is the one aborted for it.
TEST_F(DicomServerTest, WhenEverySlotIsTakenTheAssociationIdleLongestGivesWay) {
  DicomServerConfig config;
  config.maxAssociations = 6;
  config.maxAssociationsPerPeer = 2;
  config.giveWayAfterIdleSeconds = 0;
  startServer(config);
  std::vector<int> idle;
  for (int i = 0; i < 6; ++i) {
    idle.push_back(idleAssociation(port, "IDLE" + std::to_string(i % 3)));
    ASSERT_GE(idle.back(), 0) << i;
  }
  EXPECT_EQ(server->activeAssociations(), 6);
  const auto files = makeImages(dir.path(), 2);
  std::string out;
  EXPECT_EQ(runTool(cat(cat(peer("storescu", "FOURTH"), address()), files), &out), 0) << out;
  EXPECT_EQ(owner.copyOf(owner.storedUids).size(), 2u);
  EXPECT_EQ(nextPduType(idle[0], 5000), 0x07);
  for (std::size_t i = 1; i < idle.size(); ++i) EXPECT_EQ(nextPduType(idle[i], 0), -1) << i;
  EXPECT_TRUE(logHas("Association from IDLE0 idle for"));
  for (int fd : idle) ::close(fd);
}

// A modality that stops in the middle of a C-STORE data set: its first fragment is sent, then
// it waits until released (its association may be cut meanwhile).
class StalledStore {
 public:
  StalledStore(int port, const std::string& callingAe, const std::string& instance) {
    thread_ = std::thread([this, port, callingAe, instance] { run(port, callingAe, instance); });
  }
  ~StalledStore() {
    release();
    thread_.join();
  }
  // True once the first fragment of the data set went out.
  bool waitStalled(int limitMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return stalled_ || ended_; }) &&
           stalled_;
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  static void progress(void* self, T_DIMSE_StoreProgress* state, T_DIMSE_C_StoreRQ*) {
    auto* me = static_cast<StalledStore*>(self);
    if (state->state != DIMSE_StoreProgressing || state->progressBytes == 0) return;
    std::unique_lock<std::mutex> lock(me->mutex_);
    me->stalled_ = true;
    me->changed_.notify_all();
    me->changed_.wait(lock, [me] { return me->released_; });
  }
  void run(int port, const std::string& callingAe, const std::string& instance) {
    T_ASC_Network* net = nullptr;
    T_ASC_Parameters* params = nullptr;
    T_ASC_Association* assoc = nullptr;
    if (ASC_initializeNetwork(NET_REQUESTOR, 0, 10, &net).good() &&
        ASC_createAssociationParameters(&params, 16384).good()) {
      ASC_setAPTitles(params, callingAe.c_str(), "TAVREN", nullptr);
      ASC_setPresentationAddresses(params, "localhost", ("127.0.0.1:" + std::to_string(port)).c_str());
      const char* syntaxes[] = {UID_LittleEndianExplicitTransferSyntax};
      ASC_addPresentationContext(params, 1, UID_CTImageStorage, syntaxes, 1);
      if (ASC_requestAssociation(net, params, &assoc).good() && ASC_countAcceptedPresentationContexts(params) == 1) {
        // Pixels far larger than one PDU, so that the data set goes in many fragments.
        DcmDataset ds;
        ds.putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
        ds.putAndInsertString(DCM_SOPInstanceUID, instance.c_str());
        ds.putAndInsertString(DCM_PatientID, "STALLED");
        ds.putAndInsertUint16(DCM_Rows, 512);
        ds.putAndInsertUint16(DCM_Columns, 512);
        ds.putAndInsertUint16(DCM_BitsAllocated, 16);
        ds.putAndInsertUint16(DCM_BitsStored, 16);
        ds.putAndInsertUint16(DCM_HighBit, 15);
        ds.putAndInsertUint16(DCM_SamplesPerPixel, 1);
        ds.putAndInsertUint16(DCM_PixelRepresentation, 0);
        ds.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
        std::vector<Uint16> pixels(512 * 512, 7);
        ds.putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
        T_DIMSE_C_StoreRQ req;
        std::memset(&req, 0, sizeof req);
        req.MessageID = 1;
        OFStandard::strlcpy(req.AffectedSOPClassUID, UID_CTImageStorage, sizeof req.AffectedSOPClassUID);
        OFStandard::strlcpy(req.AffectedSOPInstanceUID, instance.c_str(), sizeof req.AffectedSOPInstanceUID);
        req.DataSetType = DIMSE_DATASET_PRESENT;
        T_DIMSE_C_StoreRSP rsp;
        std::memset(&rsp, 0, sizeof rsp);
        DcmDataset* detail = nullptr;
        DIMSE_storeUser(assoc, 1, &req, nullptr, &ds, progress, this, DIMSE_BLOCKING, 0, &rsp, &detail);
        delete detail;
        ASC_abortAssociation(assoc);
      }
    }
    if (assoc)
      ASC_destroyAssociation(&assoc);
    else if (params)
      ASC_destroyAssociationParameters(&params);
    if (net) ASC_dropNetwork(&net);
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool stalled_ = false, released_ = false, ended_ = false;
  std::thread thread_;
};

// Peers of three AE titles that each stopped in the middle of a data set take every slot: a
// fourth AE title still stores, and the one silent longest is cut off for it.
TEST_F(DicomServerTest, AssociationsStalledInADataSetGiveWayToANewCaller) {
  DicomServerConfig config;
  config.maxAssociations = 6;
  config.maxAssociationsPerPeer = 2;
  config.giveWayAfterIdleSeconds = 0;
  startServer(config);
  std::vector<std::unique_ptr<StalledStore>> stalled;
  for (int i = 0; i < 6; ++i) {
    stalled.push_back(
        std::make_unique<StalledStore>(port, "STALL" + std::to_string(i % 3), "1.2.9." + std::to_string(i)));
    ASSERT_TRUE(stalled.back()->waitStalled(tavren::test::scaledLimitMs(10000))) << i;
  }
  EXPECT_EQ(server->activeAssociations(), 6);
  const auto files = makeImages(dir.path(), 2);
  std::string out;
  EXPECT_EQ(runTool(cat(cat(peer("storescu", "FOURTH"), address()), files), &out), 0) << out;
  EXPECT_EQ(owner.copyOf(owner.storedUids).size(), 2u);
  EXPECT_TRUE(logHas("Association from STALL0 sent nothing for 0 s or more in the middle of a data set"));
  stalled.clear();
}

// A C-STORE whose command names another instance than its data set is refused, and the
// owner never sees the image.
TEST_F(DicomServerTest, StoreWithAMismatchedCommandUidIsRefusedWithA900) {
  startServer();
  const auto files = makeImages(dir.path(), 1);
  DcmFileFormat file;
  ASSERT_TRUE(file.loadFile(files.front().c_str()).good());

  T_ASC_Network* net = nullptr;
  T_ASC_Association* assoc = requestCtAssociation(UID_LittleEndianExplicitTransferSyntax, net);
  ASSERT_NE(assoc, nullptr);
  T_DIMSE_C_StoreRQ req;
  std::memset(&req, 0, sizeof req);
  req.MessageID = 1;
  OFStandard::strlcpy(req.AffectedSOPClassUID, UID_CTImageStorage, sizeof req.AffectedSOPClassUID);
  OFStandard::strlcpy(req.AffectedSOPInstanceUID, "1.2.3.999", sizeof req.AffectedSOPInstanceUID);
  req.DataSetType = DIMSE_DATASET_PRESENT;
  T_DIMSE_C_StoreRSP rsp;
  std::memset(&rsp, 0, sizeof rsp);
  DcmDataset* detail = nullptr;
  ASSERT_TRUE(DIMSE_storeUser(assoc, 1, &req, nullptr, file.getDataset(), nullptr, nullptr, DIMSE_BLOCKING, 0, &rsp,
                              &detail)
                  .good());
  delete detail;
  EXPECT_EQ(rsp.DimseStatus, 0xA900);
  ASC_releaseAssociation(assoc);
  ASC_destroyAssociation(&assoc);
  ASC_dropNetwork(&net);
  EXPECT_TRUE(owner.copyOf(owner.storedUids).empty());
}

// A listener that offers the archive services turns a worklist query's context away.
TEST_F(DicomServerTest, WorklistIsRefusedUnlessOffered) {
  DicomServerConfig config;
  config.services = {DicomService::Echo, DicomService::Store, DicomService::Find, DicomService::Move,
                     DicomService::Get};
  startServer(config);
  std::string out;
  EXPECT_NE(runTool(cat(cat(peer("findscu"), {"-W", "-k", "0010,0010"}), address()), &out), 0) << out;
  EXPECT_EQ(runTool(cat(cat(peer("findscu"), {"-S", "-k", "0008,0052=STUDY"}), address()), &out), 0) << out;
}

// A data set nested far deeper than any real one is refused by name, whatever request carries
// it, before the toolkit's parser would follow it down the worker's stack; the server goes on.
TEST_F(DicomServerTest, ADataSetNestedPastTheBoundIsRefusedAndTheServerGoesOn) {
  using tavren::test::RawCommand;
  startServer();
  tavren::test::RawRequest request;
  request.port = port;
  request.callingAe = "KNOWN";
  request.dataSet = tavren::test::DataSetBytes()
                        .imageIdentity("1.2.3.77")
                        .raw(tavren::test::nestedSequences(100000, tavren::test::Nesting::ExplicitUndefined))
                        .bytes();
  request.sopInstance = "1.2.3.77";
  request.moveDestination = "KNOWN";
  const struct {
    RawCommand command;
    const char* sopClass;
  } requests[] = {{RawCommand::Store, UID_SecondaryCaptureImageStorage},
                  {RawCommand::Find, UID_FINDStudyRootQueryRetrieveInformationModel},
                  {RawCommand::Find, UID_FINDModalityWorklistInformationModel},
                  {RawCommand::Move, UID_MOVEStudyRootQueryRetrieveInformationModel},
                  {RawCommand::Get, UID_GETStudyRootQueryRetrieveInformationModel}};
  for (const auto& r : requests) {
    request.command = r.command;
    request.abstractSyntax = r.sopClass;
    const auto answer = tavren::test::sendRawRequest(request);
    EXPECT_TRUE(answer.answered) << r.sopClass;
    EXPECT_EQ(answer.status, Status::UnableToProcess) << r.sopClass;
    EXPECT_EQ(answer.errorComment, "Sequences nested deeper than 64 levels") << r.sopClass;
    EXPECT_EQ(answer.pending, 0) << r.sopClass;
  }
  EXPECT_TRUE(owner.copyOf(owner.storedUids).empty());
  EXPECT_TRUE(owner.copyOf(owner.queries).empty());
  EXPECT_TRUE(owner.copyOf(owner.outcomes).empty());
  EXPECT_TRUE(logHas("C-STORE from KNOWN of 1.2.3.77 refused: the data set cannot be read: its sequences are nested "
                     "deeper than 64 levels"));
  EXPECT_TRUE(logHas("C-FIND from KNOWN refused: the identifier cannot be read"));

  std::string out;
  EXPECT_EQ(runTool(cat(peer("echoscu"), address()), &out), 0) << out;
  EXPECT_EQ(runTool(cat(cat(peer("storescu"), address()), makeImages(dir.path(), 1)), &out), 0) << out;
  EXPECT_EQ(owner.copyOf(owner.storedUids).size(), 1u);
}

// A data set of more elements and items than the bound (millions of empty items, a few
// megabytes) is refused by name before the toolkit would keep an object for each of them; the
// process's memory stays far below what that would take.
TEST_F(DicomServerTest, ADataSetOfMoreElementsThanTheBoundIsRefusedInBoundedMemory) {
  startServer();
  tavren::test::RawRequest request;
  request.port = port;
  request.callingAe = "KNOWN";
  request.command = tavren::test::RawCommand::Store;
  request.abstractSyntax = UID_SecondaryCaptureImageStorage;
  request.dataSet = tavren::test::DataSetBytes()
                        .imageIdentity("1.2.3.78")
                        .raw(tavren::test::wideItems(kMaxDataSetElements))
                        .bytes();
  request.sopInstance = "1.2.3.78";
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  const auto answer = tavren::test::sendRawRequest(request);
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  EXPECT_TRUE(answer.answered);
  EXPECT_EQ(answer.status, Status::UnableToProcess);
  EXPECT_EQ(answer.errorComment, "More than 2000000 elements and items in the data set");
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256L * 1024) << "kilobytes";
  EXPECT_TRUE(owner.copyOf(owner.storedUids).empty());
  EXPECT_TRUE(logHas("C-STORE from KNOWN of 1.2.3.78 refused: the data set cannot be read: it holds more than 2000000 "
                     "elements and items"));
  std::string out;
  EXPECT_EQ(runTool(cat(peer("echoscu"), address()), &out), 0) << out;
}

// An item that claims more bytes than its sequence holds would be read on into the Pixel Data
// after it, and the image filed so restructured: it is refused by name, and the server goes on.
TEST_F(DicomServerTest, AStoredItemRunningPastItsSequenceIsRefusedByName) {
  startServer();
  tavren::test::RawRequest request;
  request.port = port;
  request.callingAe = "KNOWN";
  request.command = tavren::test::RawCommand::Store;
  request.abstractSyntax = UID_SecondaryCaptureImageStorage;
  request.sopInstance = "1.2.3.79";
  request.dataSet = tavren::test::DataSetBytes()
                        .imageIdentity("1.2.3.79")
                        .header(0x0040, 0xA730, "SQ", 18)
                        .item(1000)
                        .text(0x0040, 0xA160, "UT", "x")
                        .header(0x7FE0, 0x0010, "OW", 4)
                        .raw("abcd")
                        .bytes();
  const auto answer = tavren::test::sendRawRequest(request);
  EXPECT_TRUE(answer.answered);
  EXPECT_EQ(answer.status, Status::UnableToProcess);
  EXPECT_EQ(answer.errorComment, "An item of sequence (0040,A730) runs past sequence (0040,A730)");
  EXPECT_TRUE(owner.copyOf(owner.storedUids).empty());
  EXPECT_TRUE(logHas("C-STORE from KNOWN of 1.2.3.79 refused: the data set cannot be read: an item of sequence "
                     "(0040,A730) runs past sequence (0040,A730): it claims 1000 bytes where 10 remain"));
  std::string out;
  EXPECT_EQ(runTool(cat(cat(peer("storescu"), address()), makeImages(dir.path(), 1)), &out), 0) << out;
  EXPECT_EQ(owner.copyOf(owner.storedUids).size(), 1u);
}

// A command set nested as deep is refused before it is parsed: the association is aborted with
// the reason logged, and the server goes on.
TEST_F(DicomServerTest, ACommandNestedPastTheBoundAbortsTheAssociationAndTheServerGoesOn) {
  startServer();
  tavren::test::RawRequest request;
  request.port = port;
  request.callingAe = "KNOWN";
  request.command = tavren::test::RawCommand::Find;
  request.abstractSyntax = UID_FINDStudyRootQueryRetrieveInformationModel;
  request.dataSet = tavren::test::DataSetBytes().text(0x0008, 0x0052, "CS", "STUDY").bytes();
  request.commandExtra = tavren::test::nestedSequences(100000, tavren::test::Nesting::ImplicitDefined);
  const auto answer = tavren::test::sendRawRequest(request);
  EXPECT_TRUE(answer.aborted);
  EXPECT_FALSE(answer.answered);
  EXPECT_TRUE(tavren::test::waitUntil(
      [&] {
        return logHas("Association from KNOWN aborted: its command cannot be read: its sequences are nested deeper "
                      "than 64 levels");
      },
      10000));
  EXPECT_TRUE(owner.copyOf(owner.queries).empty());
  std::string out;
  EXPECT_EQ(runTool(cat(peer("echoscu"), address()), &out), 0) << out;
}

// An identifier the server cannot read (an element claiming more bytes than follow) matches
// nothing: the query gets a failure status and no entry, and its owner never sees it; the same
// keys readable get their match.
TEST_F(DicomServerTest, AnIdentifierThatCannotBeReadGetsAFailureAndNoEntry) {
  DicomDataSet match;
  match.setString(0x0010, 0x0020, "P1");
  owner.findAnswer.status = {Status::Success, {}};
  owner.findAnswer.matches = {match};
  startServer();
  const struct {
    const char* sopClass;
    bool explicitVR;
    std::string trailing;
    const char* comment;
  } cases[] = {
      {UID_FINDModalityWorklistInformationModel, true, "", "Element (0010,4000) claims 2147483647 bytes where 0 remain"},
      {UID_FINDStudyRootQueryRetrieveInformationModel, false, "abcd",
       "Element (0010,4000) claims 2147483647 bytes where 4 remain"},
  };
  for (const auto& c : cases) {
    tavren::test::RawRequest request;
    request.port = port;
    request.callingAe = "KNOWN";
    request.command = tavren::test::RawCommand::Find;
    request.abstractSyntax = c.sopClass;
    request.transferSyntax = c.explicitVR ? UID_LittleEndianExplicitTransferSyntax : UID_LittleEndianImplicitTransferSyntax;
    tavren::test::DataSetBytes keys(c.explicitVR);
    keys.text(0x0008, 0x0052, "CS", "STUDY").text(0x0010, 0x0010, "PN", "").text(0x0010, 0x0020, "LO", "");
    request.dataSet = keys.bytes();
    const auto readable = tavren::test::sendRawRequest(request);
    EXPECT_EQ(readable.status, Status::Success) << c.sopClass;
    EXPECT_EQ(readable.pending, 1) << c.sopClass;

    request.dataSet = keys.header(0x0010, 0x4000, "UT", 0x7FFFFFFF).raw(c.trailing).bytes();
    const auto refused = tavren::test::sendRawRequest(request);
    EXPECT_TRUE(refused.answered) << c.sopClass;
    EXPECT_EQ(refused.status, Status::UnableToProcess) << c.sopClass;
    EXPECT_EQ(refused.pending, 0) << c.sopClass;
    EXPECT_EQ(refused.errorComment, c.comment) << c.sopClass;
  }
  EXPECT_EQ(owner.copyOf(owner.queries).size(), 2u);  // the readable ones
}

// A key whose VR code the toolkit does not know holds bytes, not text: read as text it would
// become hexadecimal digits ("48\\30\\30") that match some other patient; a known key sent as UN
// reads as no value, which matches every patient. The whole identifier is refused by name, at the
// top level or in an item, for every query and retrieve; its owner never sees it.
TEST_F(DicomServerTest, AnIdentifierWithAKeyOfAnUnknownVRIsRefusedByName) {
  using tavren::test::RawCommand;
  DicomDataSet match;
  match.setString(0x0010, 0x0020, "48");
  owner.findAnswer.status = {Status::Success, {}};
  owner.findAnswer.matches = {match};
  startServer();
  const struct {
    RawCommand command;
    const char* sopClass;
  } requests[] = {{RawCommand::Find, UID_FINDStudyRootQueryRetrieveInformationModel},
                  {RawCommand::Find, UID_FINDModalityWorklistInformationModel},
                  {RawCommand::Move, UID_MOVEStudyRootQueryRetrieveInformationModel},
                  {RawCommand::Get, UID_GETStudyRootQueryRetrieveInformationModel}};
  const std::string step = tavren::test::DataSetBytes().header(0x0040, 0x0001, "\0\0", 4).raw("MOD1").bytes();
  const std::string keys[] = {
      tavren::test::DataSetBytes().header(0x0010, 0x0020, "\0\0", 6).raw("H00001").bytes(),
      tavren::test::DataSetBytes().header(0x0010, 0x0020, "lo", 6).raw("H00001").bytes(),
      tavren::test::DataSetBytes().header(0x0010, 0x0020, "UN", 6).raw("H00001").bytes(),
      tavren::test::DataSetBytes().header(0x0010, 0x0020, "OB", 6).raw("H00001").bytes(),
      tavren::test::DataSetBytes().header(0x0008, 0x0050, "OW", 6).raw("R00001").bytes(),
      tavren::test::DataSetBytes()
          .text(0x0010, 0x0020, "LO", "H00001")
          .header(0x0040, 0x0100, "SQ", 0xFFFFFFFFu)
          .item(uint32_t(step.size()))
          .raw(step)
          .sequenceEnd()
          .bytes(),
  };
  const char* const comments[] = {"Element (0010,0020) has an unknown VR", "Element (0010,0020) has an unknown VR",
                                  "Element (0010,0020) has an unknown VR", "Element (0010,0020) has an unknown VR",
                                  "Element (0008,0050) has an unknown VR", "Element (0040,0001) has an unknown VR"};
  static_assert(std::size(keys) == std::size(comments));
  for (const auto& r : requests) {
    for (std::size_t k = 0; k < std::size(keys); ++k) {
      tavren::test::RawRequest request;
      request.port = port;
      request.callingAe = "KNOWN";
      request.command = r.command;
      request.abstractSyntax = r.sopClass;
      request.moveDestination = "KNOWN";
      request.dataSet = tavren::test::DataSetBytes().text(0x0008, 0x0052, "CS", "STUDY").raw(keys[k]).bytes();
      const auto answer = tavren::test::sendRawRequest(request);
      EXPECT_TRUE(answer.answered) << r.sopClass << " " << k;
      EXPECT_EQ(answer.status, Status::UnableToProcess) << r.sopClass << " " << k;
      EXPECT_EQ(answer.pending, 0) << r.sopClass << " " << k;
      EXPECT_EQ(answer.errorComment, comments[k]) << r.sopClass << " " << k;
    }
  }
  EXPECT_TRUE(owner.copyOf(owner.queries).empty());
  EXPECT_TRUE(owner.copyOf(owner.outcomes).empty());
  EXPECT_TRUE(logHas("C-FIND from KNOWN refused: the identifier cannot be read: element (0010,0020) has a value "
                     "representation this reader does not know"));
}

// An empty key holds no bytes to misread: sent as UN, as OB or OW, or with a VR code the toolkit
// does not know, at the top level or in an item, it reaches the owner as the empty return key of
// its attribute's own VR. Only a key with a value that cannot be read is refused.
TEST_F(DicomServerTest, AnEmptyKeyInAnyVRIsAnEmptyReturnKey) {
  owner.findAnswer.status = {Status::Success, {}};
  startServer();
  const std::string step = tavren::test::DataSetBytes().header(0x0040, 0x0001, "UN", 0).bytes();
  const struct {
    const char* name;
    std::string keys;
    uint16_t group, element;
    const char* vr;
    int depth;
  } cases[] = {
      {"birth date as UN", tavren::test::DataSetBytes().header(0x0010, 0x0030, "UN", 0).bytes(), 0x0010, 0x0030, "DA", 0},
      {"study date as OB", tavren::test::DataSetBytes().header(0x0008, 0x0020, "OB", 0).bytes(), 0x0008, 0x0020, "DA", 0},
      {"accession number as OW", tavren::test::DataSetBytes().header(0x0008, 0x0050, "OW", 0).bytes(), 0x0008, 0x0050,
       "SH", 0},
      {"patient ID in an unknown VR", tavren::test::DataSetBytes().header(0x0010, 0x0020, "lo", 0).bytes(), 0x0010,
       0x0020, "LO", 0},
      {"station AE as UN in an item",
       tavren::test::DataSetBytes()
           .header(0x0040, 0x0100, "SQ", 0xFFFFFFFFu)
           .item(uint32_t(step.size()))
           .raw(step)
           .sequenceEnd()
           .bytes(),
       0x0040, 0x0001, "AE", 1},
  };
  const auto find = [&](const char* sopClass, const std::string& keys) {
    tavren::test::RawRequest request;
    request.port = port;
    request.callingAe = "KNOWN";
    request.command = tavren::test::RawCommand::Find;
    request.abstractSyntax = sopClass;
    request.dataSet = tavren::test::DataSetBytes().text(0x0008, 0x0052, "CS", "STUDY").raw(keys).bytes();
    return tavren::test::sendRawRequest(request);
  };
  for (const char* sopClass : {UID_FINDStudyRootQueryRetrieveInformationModel, UID_FINDModalityWorklistInformationModel}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(sopClass) + " " + c.name);
      const auto before = owner.copyOf(owner.queries).size();
      const auto answer = find(sopClass, c.keys);
      EXPECT_TRUE(answer.answered);
      EXPECT_EQ(answer.status, Status::Success) << answer.errorComment;
      const auto queries = owner.copyOf(owner.queries);
      ASSERT_EQ(queries.size(), before + 1);
      bool found = false;
      for (const auto& e : queries.back().identifier.elements()) {
        if (e.group != c.group || e.element != c.element) continue;
        found = true;
        EXPECT_EQ(e.vr, c.vr);
        EXPECT_EQ(e.depth, c.depth);
        EXPECT_EQ(e.value, "");
      }
      EXPECT_TRUE(found);
    }
  }
  // Beside an empty one, a key whose value cannot be read still refuses the identifier.
  const auto refused = find(UID_FINDStudyRootQueryRetrieveInformationModel,
                            tavren::test::DataSetBytes()
                                .header(0x0010, 0x0020, "UN", 6)
                                .raw("H00001")
                                .header(0x0010, 0x0030, "UN", 0)
                                .bytes());
  EXPECT_EQ(refused.status, Status::UnableToProcess);
  EXPECT_EQ(refused.errorComment, "Element (0010,0020) has an unknown VR");
}

// A small deflated data set that would inflate to a gigabyte is refused at receive without
// being inflated: the process's memory stays far below the inflated size and nothing reaches
// the owner. One within the limit is received as before.
TEST_F(DicomServerTest, ADeflatedDataSetPastTheLimitIsRefusedInBoundedMemory) {
  startServer();
  tavren::test::RawRequest request;
  request.port = port;
  request.abstractSyntax = UID_SecondaryCaptureImageStorage;
  request.transferSyntax = UID_DeflatedExplicitVRLittleEndianTransferSyntax;
  request.dataSet = tavren::test::deflatedZeros("1.2.3.99", uint64_t(1) << 30);
  ASSERT_LT(request.dataSet.size(), std::size_t(2) << 20);
  request.sopInstance = "1.2.3.99";
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  const auto refused = tavren::test::sendRawRequest(request);
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  EXPECT_TRUE(refused.answered);
  EXPECT_EQ(refused.status, Status::UnableToProcess);
  EXPECT_EQ(refused.errorComment, "Deflated data set inflates past 512 MB");
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256L * 1024) << "kilobytes";
  EXPECT_TRUE(owner.copyOf(owner.storedUids).empty());

  request.dataSet = tavren::test::deflatedZeros("1.2.3.98", uint64_t(1) << 20);
  request.sopInstance = "1.2.3.98";
  const auto stored = tavren::test::sendRawRequest(request);
  EXPECT_EQ(stored.status, Status::Success) << stored.errorComment;
  EXPECT_EQ(owner.copyOf(owner.storedUids), std::vector<std::string>{"1.2.3.98"});
}

}  // namespace

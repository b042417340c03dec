/*
 * Sends generated images to storescp and fetches others from dcmqrscp, both run as child processes
 * on this machine, so the outgoing code is tried against real peers. A DicomOutgoingConnection is
 * given an action, such as setDestination or sendFiles, and reports its end to the Recorder, where
 * the test picks it up with next(). Results are taken in the order they arrive, so a test that
 * skips one would check the wrong action afterwards. The archive tests mostly use DicomQuery
 * instead, which returns its answers or files directly and fills in a DicomStatus.
 */
#include "DicomDataSet.h"
#include "DicomOutgoingConnection.h"
#include "DicomQuery.h"
#include "DicomStoreSender.h"
#include "DicomTestSupport.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

using namespace tavren::dicom;
using namespace tavren::dicom::test;

namespace {

// Collects the events of a connection and lets the test wait for them.
class Recorder : public DicomOutgoingEvents {
 public:
  void onActionUpdate(const std::string& action, const std::string&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    updates.push_back(action);
  }
  // The lock ends with the inner block, before the notify, so the woken test does not run straight
  // into a mutex that is still held.
  void onActionComplete(const DicomActionResult& result) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The callback runs under mutex_, which is not recursive: it may start another action but
      // must not call next(). It comes before push_back so that whatever it starts or records is
      // in place when the test sees this completion.
      if (then) then(result);
      completions.push_back(result);
    }
    cv_.notify_all();
  }
  void onAssociationClosed() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++closed;
  }
  // The next completion, or a failed "timeout" result after the wait.
  DicomActionResult next(int seconds = 30) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate looks at results not yet taken, so a completion that came before the call is
    // returned at once. The made-up result carries the action name "timeout", which lets a check
    // of the name tell a hang from a failure the connection reported.
    if (!cv_.wait_for(lock, std::chrono::seconds(seconds), [&] { return completions.size() > taken_; }))
      return {"timeout", {}, false, "no completion", 0};
    return completions[taken_++];
  }

  // What the owner does on each completion, before the test sees it.
  std::function<void(const DicomActionResult&)> then;
  // Results already taken stay in here, so the size is the total number of completions so far.
  std::vector<DicomActionResult> completions;
  std::vector<std::string> updates;
  int closed = 0;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  // Index of the first completion not yet handed out.
  std::size_t taken_ = 0;
};

class OutgoingTest : public ::testing::Test {
 protected:
  // The extra options go in before the port, because storescp expects its port as the last
  // argument.
  void startStorescp(std::vector<std::string> extra = {}) {
    scpPort = freePort();
    received = dir.path() + "/received";
    std::filesystem::create_directories(received);
    std::vector<std::string> argv = {"storescp", "-aet", "STORESCP", "-od", received};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(std::to_string(scpPort));
    storescp = std::make_unique<ChildProcess>(argv, dir.path() + "/storescp.log",
                                              std::vector<std::string>{"TCP_NODELAY=1"});
    // The child starts in its own time; waiting for the port keeps the first association from
    // finding nobody there.
    ASSERT_TRUE(waitForPort(scpPort));
  }
  std::vector<std::string> makeImages(int count) {
    return writeTestImages(dir.path() + "/out", count, "1.2.826.0.1.3680043.2.1143.7");
  }
  DicomNode scp() const { return {"127.0.0.1", scpPort, "STORESCP"}; }
  void TearDown() override {
    if (storescp) storescp->kill();
  }

  // Members are destroyed in reverse order, so the folder outlives the child that writes its log
  // and images into it. The dispatcher and the events likewise outlive the connection, which each
  // test makes as a local.
  TempDir dir;
  DicomSerialDispatcher dispatcher;
  Recorder events;
  int scpPort = 0;
  std::string received;
  std::unique_ptr<ChildProcess> storescp;
};

TEST_F(OutgoingTest, HundredFilesEachEndInOneCompletionCarryingTheirTag) {
  startStorescp();
  auto files = makeImages(100);
  DicomOutgoingConnection connection(dispatcher, &events);
  std::vector<std::string> log;
  connection.setLog([&](DicomLogLevel, const std::string& line) { log.push_back(line); });
  EXPECT_TRUE(connection.ready());
  connection.setDestination(scp(), "TAVREN");
  DicomActionResult set = events.next();
  ASSERT_TRUE(set.success) << set.errorText;
  EXPECT_EQ(set.action, "SetDestination");
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log[0].find("TAVREN -> STORESCP (127.0.0.1:" + std::to_string(scpPort) + ")"), std::string::npos);
  for (int i = 0; i < 100; ++i) {
    const std::string uid = "1.2.826.0.1.3680043.2.1143.7." + std::to_string(i + 1);
    // Each send is awaited before the next one starts, so a tag can be checked against its own
    // file: file 0 carries the uid ending in .1 and file 99 the one ending in .100.
    connection.sendFiles({files[i]}, uid);
    DicomActionResult sent = events.next();
    ASSERT_EQ(sent.action, "SendImages");
    EXPECT_TRUE(sent.success) << sent.errorText;
    EXPECT_EQ(sent.tag, uid);
    EXPECT_EQ(sent.status, Status::Success);
  }
  connection.close();
  EXPECT_EQ(events.next().action, "Close");
  EXPECT_EQ(filesIn(received).size(), 100u);
  EXPECT_EQ(events.closed, 1);
  // One completion for SetDestination, 100 for the files and one for Close.
  EXPECT_EQ(events.completions.size(), 102u);
}

// An owner that sends the next file when it is told of the last one (a send queue) finds the
// connection ready then, so files go one after another without waiting for a later look.
TEST_F(OutgoingTest, EachCompletionFindsTheConnectionReadyForTheNextAction) {
  startStorescp();
  const auto files = makeImages(5);
  DicomOutgoingConnection connection(dispatcher, &events);
  std::vector<bool> ready;
  std::size_t next = 0;
  // Called once for SetDestination and once for each of the five files. The first five calls each
  // send a file; at the sixth, next is 5 and nothing more is sent, so the chain ends by itself.
  events.then = [&](const DicomActionResult&) {
    ready.push_back(connection.ready());
    if (ready.back() && next < files.size()) {
      connection.sendFiles({files[next]}, std::to_string(next));
      ++next;
    }
  };
  connection.setDestination(scp(), "TAVREN");
  // One pass more than there are files, for the completion of SetDestination that starts the
  // chain.
  for (std::size_t i = 0; i <= files.size(); ++i) {
    const DicomActionResult r = events.next(10);
    ASSERT_TRUE(r.success) << r.action << ": " << r.errorText;
  }
  EXPECT_EQ(ready, std::vector<bool>(files.size() + 1, true));
  EXPECT_EQ(filesIn(received).size(), files.size());
}

TEST_F(OutgoingTest, RefusedOrUnreachablePeersEndInFailure) {
  // With --refuse the peer is there but rejects the association, which gives another error than
  // the port further down, where nobody listens.
  startStorescp({"--refuse"});
  DicomOutgoingConnection connection(dispatcher, &events);
  connection.setDestination(scp(), "TAVREN");
  DicomActionResult refused = events.next();
  EXPECT_EQ(refused.action, "SetDestination");
  EXPECT_FALSE(refused.success);
  EXPECT_NE(refused.errorText.find("rejected"), std::string::npos) << refused.errorText;

  // The same connection object takes a new destination after a failed attempt.
  connection.setDestination({"127.0.0.1", freePort(), "NOBODY"}, "TAVREN");
  DicomActionResult unreachable = events.next();
  EXPECT_FALSE(unreachable.success);
  EXPECT_FALSE(unreachable.errorText.empty());

  // No association is open by now, yet the send still ends in a completion with its tag, so an
  // owner can tell which of its jobs failed.
  connection.sendFiles(makeImages(1), "T1");
  DicomActionResult noAssociation = events.next();
  EXPECT_FALSE(noAssociation.success);
  EXPECT_EQ(noAssociation.tag, "T1");
}

TEST_F(OutgoingTest, PeerKilledInTheMiddleEndsInFailureNotAHang) {
  startStorescp();
  auto files = makeImages(3);
  DicomOutgoingConfig config;
  // Kept well under the 20 seconds that next() waits below, so a peer that only went silent would
  // be reported before the test gives up.
  config.dimseTimeoutSeconds = 5;
  DicomOutgoingConnection connection(dispatcher, &events, config);
  connection.setDestination(scp(), "TAVREN");
  ASSERT_TRUE(events.next().success);
  // Shows that files get through on this association, so the later failure is due to the kill.
  connection.sendFiles({files[0]}, "A");
  ASSERT_TRUE(events.next().success);
  storescp->kill();
  // Two files under one tag are one action, and so end in one completion even when it breaks off.
  connection.sendFiles({files[1], files[2]}, "B");
  DicomActionResult broken = events.next(20);
  EXPECT_EQ(broken.action, "SendImages");
  EXPECT_FALSE(broken.success);
  EXPECT_EQ(broken.tag, "B");
  EXPECT_FALSE(connection.isOpen());
  EXPECT_EQ(events.closed, 1);
}

TEST_F(OutgoingTest, AbortDropsTheAssociationAndLaterSendsFail) {
  startStorescp();
  DicomOutgoingConnection connection(dispatcher, &events);
  connection.setDestination(scp(), "TAVREN");
  ASSERT_TRUE(events.next().success);
  ASSERT_TRUE(connection.isOpen());
  connection.abort();
  // The abort adds no completion of its own: the next one taken is that of this send, which fails
  // for want of an association.
  connection.sendFiles(makeImages(1), "after");
  DicomActionResult sent = events.next();
  EXPECT_FALSE(sent.success);
  EXPECT_EQ(sent.tag, "after");
  EXPECT_FALSE(connection.isOpen());
  EXPECT_EQ(events.closed, 1);
  EXPECT_TRUE(filesIn(received).empty());
}

struct SyntaxCase {
  // Becomes the last part of the test's name, where googletest takes only letters, digits and
  // underscores.
  const char* name;
  const char* syntax;
  // Handed to setTransferSyntax along with the syntax; the lossless and uncompressed cases give 0.
  int quality;
};

class OutgoingSyntax : public OutgoingTest, public ::testing::WithParamInterface<SyntaxCase> {};

TEST_P(OutgoingSyntax, ImagesArriveInTheChosenSyntax) {
  const SyntaxCase& c = GetParam();
  // With +xa storescp accepts all the transfer syntaxes it supports; without it the compressed
  // cases would be turned down.
  startStorescp({"+xa"});
  auto files = makeImages(1);
  DicomOutgoingConnection connection(dispatcher, &events);
  // Has to come before setDestination, because the syntaxes are agreed while the association is
  // being opened.
  connection.setTransferSyntax(c.syntax, c.quality);
  connection.setDestination(scp(), "TAVREN");
  ASSERT_TRUE(events.next().success);
  connection.sendFiles(files, "X");
  DicomActionResult sent = events.next();
  ASSERT_TRUE(sent.success) << sent.errorText;
  auto got = filesIn(received);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(fileTransferSyntax(got[0]), c.syntax);
}

INSTANTIATE_TEST_SUITE_P(Syntaxes, OutgoingSyntax,
                         ::testing::Values(SyntaxCase{"Jpeg2000Q90", TransferSyntax::Jpeg2000, 90},
                                           SyntaxCase{"JpegLossless", TransferSyntax::JpegLosslessSV1, 0},
                                           SyntaxCase{"ExplicitLittleEndian", TransferSyntax::ExplicitLittleEndian, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OutgoingTest, StoredSyntaxIsKeptWhenThePeerRefusesTheChosenOne) {
  startStorescp();  // uncompressed only
  auto files = makeImages(1);
  DicomOutgoingConnection connection(dispatcher, &events);
  // The peer does not agree to this syntax. The image then goes in explicit little endian, and the
  // send still counts as a success.
  connection.setTransferSyntax(TransferSyntax::Jpeg2000, 90);
  connection.setDestination(scp(), "TAVREN");
  ASSERT_TRUE(events.next().success);
  connection.sendFiles(files, "X");
  ASSERT_TRUE(events.next().success);
  auto got = filesIn(received);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(fileTransferSyntax(got[0]), TransferSyntax::ExplicitLittleEndian);
}

// Large compressed objects go to a peer that takes them only uncompressed decoded from their file
// a frame at a time where the frame reader takes them (grey pixels, colour ones of lossless JPEG),
// and are coded in memory only otherwise; the peer gets the whole image's decoding either way.
TEST_F(OutgoingTest, LargeObjectsGoUncompressedAFrameAtATimeWhereThatCanBeDone) {
  startStorescp();  // uncompressed only
  const struct {
    const char* name;
    ImageShape shape;
    const char* syntax;
    // Size in bytes from which an object counts as large. 1 makes the small test images large;
    // kFrameAtATimeSendBytes leaves the usual limit in force for the last row.
    uint64_t largeFrom;
    // How far one send should raise the in-memory counter: 0 when the frames were decoded from the
    // file, 1 when the image was coded in memory. Colour RLE gives 1 even when large, since the
    // frame reader does not take it.
    int codedInMemory;
  } cases[] = {{"grey lossless JPEG, large", kImageShapes[1], TransferSyntax::JpegLossless, 1, 0},
               {"colour lossless JPEG, large", kImageShapes[3], TransferSyntax::JpegLossless, 1, 0},
               {"grey RLE, large", kImageShapes[1], TransferSyntax::Rle, 1, 0},
               {"colour RLE, large", kImageShapes[3], TransferSyntax::Rle, 1, 1},
               {"grey lossless JPEG, small", kImageShapes[1], TransferSyntax::JpegLossless, kFrameAtATimeSendBytes, 1}};
  DicomOutgoingConnection connection(dispatcher, &events);
  connection.setDestination(scp(), "TAVREN");
  ASSERT_TRUE(events.next().success);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestImage image = shapedImage(c.shape);
    // The uids end in .1 to .5, one for each case, because the received files pile up in one
    // folder and are picked out by this ending.
    image.sopInstanceUid += "." + std::to_string(++n);
    const std::string source = dir.file("source.dcm"), coded = dir.file("coded.dcm"), whole = dir.file("whole.dcm");
    writeTestImage(source, image);
    DicomDataSet plain, compressed;
    ASSERT_TRUE(plain.readFile(source));
    ASSERT_TRUE(plain.writeFile(coded, c.syntax));
    ASSERT_TRUE(compressed.readFile(coded));
    // The pixels to compare with come from decoding the compressed file as a whole, so the check
    // sets two decodings of the same data against each other.
    ASSERT_TRUE(compressed.writeFile(whole, TransferSyntax::ExplicitLittleEndian));
    setFrameAtATimeSendBytes(c.largeFrom);
    // The counter runs on from case to case, so only the difference says anything about this send.
    const int before = pixelsCodedInMemoryForSending();
    connection.sendFiles({coded}, c.name);
    const DicomActionResult sent = events.next();
    // The limit is not part of the connection and would stay in force for later tests. It is put
    // back after next(), when the send is done with it, and before the first check that could
    // leave the test early.
    setFrameAtATimeSendBytes(kFrameAtATimeSendBytes);
    ASSERT_TRUE(sent.success) << sent.errorText;
    EXPECT_EQ(pixelsCodedInMemoryForSending() - before, c.codedInMemory);
    // Stays empty when no received name ends in a dot and this uid, which the check after the loop
    // catches.
    std::string got;
    for (const std::string& f : filesIn(received))
      if (f.ends_with("." + image.sopInstanceUid)) got = f;
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(fileTransferSyntax(got), TransferSyntax::ExplicitLittleEndian);
    EXPECT_EQ(plainPixels(got), plainPixels(whole));
  }
  connection.close();
  EXPECT_EQ(events.next().action, "Close");
}

// An archive made of dcmqrscp, filled with three images of one study.
class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    archivePort = freePort();
    ownPort = freePort();
    const std::string storage = dir.path() + "/storage";
    std::filesystem::create_directories(storage);
    const std::string cfg = dir.path() + "/dcmqrscp.cfg";
    // HostTable ties the name QUERIER to ownPort, so that is where the archive sends a move to
    // QUERIER. ANY opens the archive to callers the table does not list, such as STORER. The
    // stream is a temporary and closes at the end of the statement, so the file is complete before
    // dcmqrscp reads it.
    std::ofstream(cfg) << "NetworkTCPPort = " << archivePort << "\nMaxPDUSize = 16384\nMaxAssociations = 16\n"
                       << "HostTable BEGIN\nquerier = (QUERIER, 127.0.0.1, " << ownPort << ")\nHostTable END\n"
                       << "VendorTable BEGIN\nVendorTable END\n"
                       << "AETable BEGIN\nARCHIVE " << storage << " RW (10, 64mb) ANY\nAETable END\n";
    archive = std::make_unique<ChildProcess>(std::vector<std::string>{"dcmqrscp", "-c", cfg},
                                             dir.path() + "/dcmqrscp.log");
    // Probed with a real association: a bare connection makes it log an error.
    const bool up = tavren::test::waitUntil(
        [&] {
          return runTool({"echoscu", "-aet", "STORER", "-aec", "ARCHIVE", "127.0.0.1", std::to_string(archivePort)}) == 0;
        },
        5000, 50);
    ASSERT_TRUE(up) << archive->output();
    std::filesystem::create_directories(dir.path() + "/in");
    std::vector<std::string> argv = {"storescu", "-aet", "STORER", "-aec", "ARCHIVE", "127.0.0.1",
                                     std::to_string(archivePort)};
    // The paths are added to one storescu command, so a single run sends all three. The uids end
    // in .1 to .3, which is the set storedUids() gives.
    for (int i = 0; i < 3; ++i) {
      TestImage image;
      image.patientName = "ROE^JANE";
      image.sopInstanceUid = "1.2.826.0.1.3680043.2.1143.5." + std::to_string(i + 1);
      argv.push_back(dir.path() + "/in/img" + std::to_string(i) + ".dcm");
      writeTestImage(argv.back(), image);
    }
    std::string out;
    ASSERT_EQ(runTool(argv, &out), 0) << out;
    query.Node = "127.0.0.1";
    query.Port = archivePort;
    query.CallingAE = "QUERIER";
    query.CalledAE = "ARCHIVE";
    query.TimeoutSeconds = 10;
  }
  void TearDown() override {
    if (archive) archive->kill();
  }
  static std::set<std::string> uidsOf(const std::vector<std::string>& files) {
    std::set<std::string> uids;
    for (const auto& f : files) {
      DicomDataSet ds;
      // A file that cannot be read is left out and so shows up as a missing uid in the comparison.
      // The set also makes the order of arrival irrelevant.
      if (ds.readFile(f)) uids.insert(ds.getString(0x0008, 0x0018));
    }
    return uids;
  }
  static std::set<std::string> storedUids() {
    return {"1.2.826.0.1.3680043.2.1143.5.1", "1.2.826.0.1.3680043.2.1143.5.2", "1.2.826.0.1.3680043.2.1143.5.3"};
  }
  TempDir dir;
  int archivePort = 0, ownPort = 0;
  std::unique_ptr<ChildProcess> archive;
  DicomQuery query;
};

TEST_F(ArchiveTest, EchoAndQueryWithReturnKeys) {
  // Declared before the connection that refers to them, so that they outlive it.
  DicomSerialDispatcher dispatcher;
  Recorder events;
  DicomOutgoingConnection connection(dispatcher, &events);
  connection.setDestination({"127.0.0.1", archivePort, "ARCHIVE"}, "QUERIER");
  DicomActionResult set = events.next();
  ASSERT_TRUE(set.success) << set.errorText << archive->output();
  connection.verify();
  DicomActionResult echo = events.next();
  EXPECT_EQ(echo.action, "Sendverify");
  EXPECT_TRUE(echo.success) << echo.errorText;

  query.Level = "STUDY";
  query.Keys.setString(0x0010, 0x0010, "");  // return key
  DicomStatus status;
  auto studies = query.DoQuery(&status);
  EXPECT_EQ(status.code, Status::Success) << status.errorComment;
  // Three images are stored, but they share one study, so a study query has one answer.
  ASSERT_EQ(studies.size(), 1u);
  EXPECT_EQ(studies[0].getString(0x0010, 0x0010), "ROE^JANE");
  EXPECT_EQ(studies[0].getString(0x0020, 0x000D), "1.2.826.0.1.3680043.2.1143.1");

  // At this level the query has to name the study and the series above the images, and gets one
  // answer for each stored image.
  query.Level = "IMAGE";
  query.StudyUID = "1.2.826.0.1.3680043.2.1143.1";
  query.SeriesUID = "1.2.826.0.1.3680043.2.1143.1.1";
  // Drops the patient name key that the study query used.
  query.Keys = DicomDataSet();
  EXPECT_EQ(query.DoQuery(&status).size(), 3u);
}

TEST_F(ArchiveTest, RetrieveByMoveIntoOurOwnListener) {
  query.Level = "STUDY";
  query.StudyUID = "1.2.826.0.1.3680043.2.1143.1";
  const std::string folder = dir.path() + "/moved";
  std::filesystem::create_directories(folder);
  DicomStatus status;
  // Name and port have to agree with HostTable: the archive looks up QUERIER there and connects to
  // ownPort, where this call listens.
  auto files = query.RetrieveByMove("QUERIER", ownPort, folder, &status);
  EXPECT_EQ(status.code, Status::Success) << status.errorComment;
  EXPECT_EQ(uidsOf(files), storedUids());
  EXPECT_EQ(filesIn(folder).size(), 3u);
}

TEST_F(ArchiveTest, RetrieveByGet) {
  query.Level = "STUDY";
  query.StudyUID = "1.2.826.0.1.3680043.2.1143.1";
  const std::string folder = dir.path() + "/got";
  std::filesystem::create_directories(folder);
  DicomStatus status;
  auto files = query.RetrieveByGet(folder, &status);
  EXPECT_EQ(status.code, Status::Success) << status.errorComment;
  EXPECT_EQ(uidsOf(files), storedUids());
}

// The archive chooses what it sends: a report of a class the common list leaves out (a dose
// report) comes beside the images, in the asked-for syntax or none.
TEST_F(ArchiveTest, RetrieveByGetTakesEveryStoredClass) {
  const std::vector<std::pair<std::string, std::string>> reports = {
      {"1.2.826.0.1.3680043.2.1143.5.7", "1.2.840.10008.5.1.4.1.1.88.67"},
      {"1.2.826.0.1.3680043.2.1143.5.8", "1.2.840.10008.5.1.4.1.1.88.68"}};
  // With -R storescu proposes only the contexts its files need, so both report classes are offered
  // to the archive.
  std::vector<std::string> argv = {"storescu", "-R", "-aet", "STORER", "-aec", "ARCHIVE", "127.0.0.1",
                                   std::to_string(archivePort)};
  std::set<std::string> expected = storedUids();
  for (const auto& [uid, sopClass] : reports) {
    TestImage report;
    // A series of its own beside the images' one; a fetch of the whole study has to bring it too.
    report.seriesUid = "1.2.826.0.1.3680043.2.1143.1.9";
    report.sopInstanceUid = uid;
    argv.push_back(dir.path() + "/in/" + uid + ".dcm");
    writeTestReport(argv.back(), report, sopClass);
    expected.insert(uid);
  }
  std::string out;
  ASSERT_EQ(runTool(argv, &out), 0) << out;
  for (const std::string syntax : {"", TransferSyntax::JpegLosslessSV1}) {
    SCOPED_TRACE(syntax);
    query.Level = "STUDY";
    query.StudyUID = "1.2.826.0.1.3680043.2.1143.1";
    query.TransferSyntax = syntax;
    // The two syntaxes differ in length, so each pass gets its own folder and leaves the files of
    // the other alone.
    const std::string folder = dir.path() + "/got" + std::to_string(syntax.size());
    std::filesystem::create_directories(folder);
    DicomStatus status;
    auto files = query.RetrieveByGet(folder, &status);
    EXPECT_EQ(status.code, Status::Success) << status.errorComment;
    EXPECT_EQ(uidsOf(files), expected);
  }
}

TEST_F(ArchiveTest, QueryOfAnUnreachableArchiveFailsWithReason) {
  // The other settings still fit the running archive, so the failure comes from the port alone.
  query.Port = freePort();
  DicomStatus status;
  EXPECT_TRUE(query.DoQuery(&status).empty());
  EXPECT_NE(status.code, Status::Success);
  EXPECT_FALSE(status.errorComment.empty());
}

}  // namespace

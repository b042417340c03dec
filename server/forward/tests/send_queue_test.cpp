// Forwarding end to end: the headless service core on a loopback port with the embedded
// database, and a storescp started here as the storage node.
#include "ForwardTestSupport.h"
#include "platform/testing/HostileDataSets.h"
#include "server/core/ServerCore.h"
#include "server/forward/SendQueue.h"
#include "server/service/TextHelpers.h"
#include "server/settings/ServerSettings.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <filesystem>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavren;
using namespace tavren::server;
using forward::SendQueue;
namespace fs = std::filesystem;

namespace {

using test::listenAsNode;
using test::RefusingNode;
using test::StorageNode;
using test::waitFor;

class ForwardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::app();
    if (!test::haveTool(QStringLiteral("storescp")) || !test::haveTool(QStringLiteral("storescu")))
      TAVREN_MISSING_TOOL() << "the DCMTK tools are not installed";
    serverSettings().load();
    serverSettings().changeText(Setting::Port, std::to_string(port));
    serverSettings().changeText(Setting::StoragePort, std::to_string(nodePort));
    serverSettings().changeText(Setting::StorageAE, "NODE");
    serverSettings().click(Setting::chkAuotEcho, 0);
    ServerCore::Options o;
    o.headless = true;
    core = std::make_unique<ServerCore>(o);
    core->setSendTo(QStringLiteral("127.0.0.1"));
    core->Form_Load();
    ASSERT_TRUE(core->isListening());
    queue = std::make_unique<SendQueue>(*core);
    queue->tmrQueue().setInterval(50);
    // A node that is down is asked again within moments here, not seconds.
    queue->RetryFirstMs = 200;
    queue->RetryMostMs = 2000;
    node = std::make_unique<StorageNode>(nodePort, folders.root() / "node");
  }
  void TearDown() override {
    queue.reset();
    core.reset();
    node.reset();
  }

  db::Connection& db() { return *core->database().MainConnection(); }
  QVariant value(const QString& sql, const QVariantList& values = {}) {
    db::Cursor c = db().exec(db::Statement(sql, values));
    return c.next() ? c.value(0) : QVariant();
  }
  int count(const QString& sql, const QVariantList& values = {}) { return value(sql, values).toInt(); }
  int sent() { return count(QStringLiteral("SELECT COUNT(*) FROM ImageTable WHERE SyncStatus='1'")); }

  // Image rows with their files, in one study and series, as the store road leaves them.
  QStringList addImages(int n, const QString& study = QStringLiteral("9.1"), const QString& sopClass = {}) {
    return test::addForwardImages(db(), folders, next, n, study, sopClass);
  }

  // A node on the node's port that answers "out of resources" while `node.refusing` holds, and the
  // three images offered to it, asked again at short intervals.
  struct RefusingForNow {
    RefusingNode node{{dicom::Status::OutOfResources, "the disk is full"}};
    dicom::DicomSerialDispatcher lane;
    std::unique_ptr<dicom::DicomServer> peer;
    QStringList uids;
  };
  std::unique_ptr<RefusingForNow> offerToANodeRefusingForNow() {
    auto r = std::make_unique<RefusingForNow>();
    r->peer = listenAsNode(nodePort, r->lane, &r->node);
    queue->RetryFirstMs = 50;
    queue->RetryMostMs = 400;
    r->uids = addImages(3);
    for (const QString& uid : r->uids) queue->QueueImageForSending(uid);
    return r;
  }

  test::TempSuiteFolders folders;
  int port = test::freePort();
  int nodePort = test::freePort();
  int next = 0;
  std::unique_ptr<ServerCore> core;
  std::unique_ptr<SendQueue> queue;
  std::unique_ptr<StorageNode> node;
};

TEST_F(ForwardTest, AStoredImageIsForwardedWhenAutoForwardingIsOn) {
  ASSERT_TRUE(node->start());
  serverSettings().click(Setting::chkAuotEcho, 1);
  const fs::path file = folders.root() / "in.dcm";
  ASSERT_TRUE(test::makeImages({{file, QJsonObject{{QStringLiteral("SOPInstanceUID"), QStringLiteral("1.2.3.77")}}, {}, true}},
                               folders.root()));
  const auto r = test::storeFiles(port, {QString::fromStdString(file.string())});
  ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
  ASSERT_TRUE(waitFor([&] { return node->has(QStringLiteral("1.2.3.77")) && sent() == 1; }, 20000))
      << queue->LogText.toStdString();
  EXPECT_EQ(value(QStringLiteral("SELECT SyncStatus FROM ImageTable WHERE InstanceUID='1.2.3.77'")).toString(), "1");
  EXPECT_TRUE(queue->Images.isEmpty());
  EXPECT_TRUE(queue->CompletedText.startsWith(QStringLiteral("1.2.3.77\r\n")));
}

// Every stored class is forwarded, in an uncompressed syntax where the node takes nothing else
// (the Enhanced CT and the CT are archived as JPEG Lossless).
TEST_F(ForwardTest, EveryStoredClassReachesANodeThatTakesOnlyUncompressedSyntaxes) {
  ASSERT_TRUE(node->start());
  serverSettings().click(Setting::chkAuotEcho, 1);
  const struct {
    const char* uid;
    const char* sopClass;
    bool pixels;
  } objects[] = {{"1.2.3.81", "1.2.840.10008.5.1.4.1.1.2.1", true},
                 {"1.2.3.82", "1.2.840.10008.5.1.4.1.1.104.1", false},
                 {"1.2.3.83", "1.2.840.10008.5.1.4.1.1.2", true}};
  std::vector<test::ImageRecipe> recipes;
  QStringList paths;
  for (const auto& o : objects) {
    QJsonObject attrs{{QStringLiteral("SOPInstanceUID"), QString::fromLatin1(o.uid)},
                      {QStringLiteral("SOPClassUID"), QString::fromLatin1(o.sopClass)}};
    if (!o.pixels)
      attrs[QStringLiteral("EncapsulatedDocument")] =
          QJsonObject{{QStringLiteral("bytes"), QStringLiteral("%PDF-1.4\n%%EOF\n")}};
    recipes.push_back({folders.root() / (std::string(o.uid) + ".dcm"), attrs, {}, o.pixels});
    paths << QString::fromStdString(recipes.back().file.string());
  }
  ASSERT_TRUE(test::makeImages(recipes, folders.root()));
  const auto r = test::storeFiles(port, paths);
  ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
  ASSERT_TRUE(waitFor([&] { return sent() == 3; }, 30000)) << queue->LogText.toStdString();
  for (const auto& o : objects) EXPECT_TRUE(node->has(QString::fromLatin1(o.uid))) << o.uid;
}

// The maintenance screen's "Send Image" and "Outbox" reach the queue through the core.
TEST_F(ForwardTest, SendImageAndOutboxEntryPoints) {
  ASSERT_TRUE(node->start());
  int shown = 0;
  queue->show = [&] { ++shown; };
  core->ShowOutbox();
  EXPECT_EQ(shown, 1);
  const QStringList uids = addImages(2);
  core->SendImage(uids[1]);
  ASSERT_TRUE(waitFor([&] { return sent() == 1; }, 20000)) << queue->LogText.toStdString();
  EXPECT_TRUE(node->has(uids[1]));
  EXPECT_FALSE(node->has(uids[0]));
  core->SendImage(QString());  // an empty box queues nothing that is sent
  EXPECT_TRUE(waitFor([&] { return queue->Incoming.isEmpty(); }, 10000));
  EXPECT_EQ(sent(), 1);
}

// srvtool's "Send Image" beside the running server: without a "transmit to" node it is refused
// and names the setting (the StorageNode of folder transmit is not the queue's); with one the
// image reaches the node and is marked sent; an image the archive does not hold is refused.
TEST_F(ForwardTest, SrvtoolSendsOneImageWhileTheServerRuns) {
  const QString tool = QStringLiteral(TAVREN_BINARY_DIR "/bin/srvtool");
  if (!QFileInfo::exists(tool)) TAVREN_MISSING_TOOL() << "srvtool is not built";
  ASSERT_TRUE(node->start());
  // The node's boxes left, as the Options window stores them, so that the tool reads them too.
  serverSettings().changeText(Setting::StorageNode, "127.0.0.1");
  for (Setting s : {Setting::StorageNode, Setting::StoragePort, Setting::StorageAE}) serverSettings().leaveText(s);
  const QStringList uids = addImages(2);
  core->setSendTo(QString());
  auto r = test::runTool(tool, {QStringLiteral("send-image"), uids[1]});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(
      r.output.contains(QStringLiteral("set txtSendTO (\"transmit to\" of the service window, now \"\") and "
                                       "StoragePort (now \"")))
      << r.output.toStdString();
  EXPECT_EQ(node->received(), 0);
  r = test::runTool(tool, {QStringLiteral("send-image"), QStringLiteral("--help")});
  EXPECT_TRUE(r.output.contains(QStringLiteral("txtSendTO"))) << r.output.toStdString();
  core->setSendTo(QStringLiteral("127.0.0.1"));
  r = test::runTool(tool, {QStringLiteral("send-image"), uids[1]}, 90000);
  EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
  EXPECT_TRUE(r.output.contains(QStringLiteral("SyncStatus 1"))) << r.output.toStdString();
  EXPECT_TRUE(node->has(uids[1]));
  EXPECT_FALSE(node->has(uids[0]));
  EXPECT_EQ(sent(), 1);
  EXPECT_TRUE(core->isListening());
  // Sent again though its mark says sent: the run waits for the node's answer to this send.
  node->forget(uids[1]);
  r = test::runTool(tool, {QStringLiteral("send-image"), uids[1]}, 90000);
  EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
  EXPECT_TRUE(waitFor([&] { return node->has(uids[1]); }, 10000));

  r = test::runTool(tool, {QStringLiteral("send-image"), QStringLiteral("9.9.9")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.output.contains(QStringLiteral("no image 9.9.9"))) << r.output.toStdString();
}

// A node that is down: srvtool's "Send Image" says so at its first failed attempt, with the
// reason in full, where it waited a minute and printed a log cut mid-word.
TEST_F(ForwardTest, SrvtoolTellsAtOnceWhyANodeThatIsDownWasNotReached) {
  const QString tool = QStringLiteral(TAVREN_BINARY_DIR "/bin/srvtool");
  if (!QFileInfo::exists(tool)) TAVREN_MISSING_TOOL() << "srvtool is not built";
  for (Setting s : {Setting::StorageNode, Setting::StoragePort, Setting::StorageAE}) serverSettings().leaveText(s);
  const QStringList uids = addImages(2);
  core->setSendTo(QStringLiteral("127.0.0.1"));  // nothing listens at the node's port
  // An image marked sent already (by hand, or sent before) is not sent by its mark either.
  db().exec(db::Statement(QStringLiteral("UPDATE ImageTable SET SyncStatus='1' WHERE InstanceUID=?"), {uids[1]}));
  for (const QString& uid : uids) {
    SCOPED_TRACE(uid.toStdString());
    QElapsedTimer took;
    took.start();
    const auto r = test::runTool(tool, {QStringLiteral("send-image"), uid}, 90000);
    EXPECT_EQ(r.exitCode, 1) << r.output.toStdString();
    EXPECT_LT(took.elapsed(), test::scaledLimitMs(30000)) << r.output.toStdString();
    const QRegularExpression reason(
        QStringLiteral("srvtool: %1 was not sent: SetDestination: [^\n]*Connection refused\n").arg(uid));
    EXPECT_TRUE(r.output.contains(reason)) << r.output.toStdString();
  }
  EXPECT_EQ(sent(), 1);
}

TEST_F(ForwardTest, TheBatchSendsUnsentImagesAHundredAtATime) {
  ASSERT_TRUE(node->start());
  const QStringList uids = addImages(250);
  int most = 0;
  QObject::connect(queue.get(), &SendQueue::changed, [&] {
    most = std::max(most, static_cast<int>(queue->Incoming.size() + queue->Images.size()));
  });
  core->TimerSend().setInterval(100);
  // Unticked, the timer's tick does nothing.
  core->TimerSend_Timer();
  EXPECT_TRUE(queue->Incoming.isEmpty());
  core->chkSendEveryMin_Click(true);
  ASSERT_TRUE(waitFor([&] { return sent() == 250; }, 60000)) << sent() << "\n" << queue->LogText.toStdString();
  EXPECT_EQ(most, SendQueue::kBatchSize);
  EXPECT_TRUE(waitFor([&] { return node->received() == 250; }, 5000)) << node->received();
  // Nothing left: the batch finds nothing and the timer runs again (once the last batch has
  // finished, which a loaded machine may still be doing).
  core->TimerSend_Timer();
  EXPECT_TRUE(queue->Incoming.isEmpty());
  EXPECT_TRUE(waitFor([&] { return core->TimerSend().isActive(); }, 10000));
}

TEST_F(ForwardTest, ImagesWaitForANodeThatIsDownAndARefusedOneIsParked) {
  const QStringList good = addImages(3);
  // A class the node does not take.
  const QStringList refused = addImages(1, QStringLiteral("9.2"), QStringLiteral("1.2.826.0.1.3680043.2.1143.99"));
  queue->QueueImageForSending(good[0]);
  queue->QueueImageForSending(refused[0]);
  queue->QueueImageForSending(good[1]);
  queue->QueueImageForSending(good[2]);
  // The node is down: the destination is requested again and again, nothing is marked.
  ASSERT_TRUE(waitFor([&] { return queue->LogText.count(QStringLiteral("Err. on SetDestination")) >= 2; }, 20000))
      << queue->LogText.toStdString();
  EXPECT_EQ(sent(), 0);
  EXPECT_EQ(queue->Images.size() + queue->Incoming.size(), 4);
  EXPECT_TRUE(queue->Parked.isEmpty());
  // Every attempt fails: the window's "Is Ready" light stays off.
  queue->tmrReady_Timer();
  EXPECT_FALSE(queue->Ready);

  ASSERT_TRUE(node->start());
  ASSERT_TRUE(waitFor([&] { return sent() == 3 && queue->Parked.size() == 1; }, 30000))
      << queue->LogText.toStdString();
  EXPECT_TRUE(queue->Parked.contains(refused[0]));
  // Parked for good, across a restart too, until it is put back.
  EXPECT_EQ(value(QStringLiteral("SELECT SyncStatus FROM ImageTable WHERE InstanceUID=?"), {refused[0]}).toString(),
            SendQueue::kParkedMark);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Events WHERE Description LIKE ?"),
                  {QStringLiteral("%parked%") + Utilities::SafeFileName(refused[0]) + QStringLiteral("%")}),
            1);
  EXPECT_TRUE(queue->Images.isEmpty());
  // The batch leaves a parked image alone.
  core->chkSendEveryMin_Click(true);
  core->TimerSend_Timer();
  EXPECT_TRUE(queue->Incoming.isEmpty());
}

// A refusal the node would give again parks the image at once: its log line and Events row
// (stored as every Events row is: blanks, ".", ":" made "_") say what the node answered and
// name the file as the rows do, not where it lies on this machine.
TEST_F(ForwardTest, ARefusalForGoodParksTheImageAndNamesThePeersStatus) {
  RefusingNode refusing({dicom::Status::DataSetDoesNotMatch, "not a CT"});
  dicom::DicomSerialDispatcher lane;
  auto peer = listenAsNode(nodePort, lane, &refusing);
  ASSERT_TRUE(peer);
  const QStringList uids = addImages(1);
  queue->QueueImageForSending(uids[0]);
  ASSERT_TRUE(waitFor([&] { return queue->Parked.contains(uids[0]); }, 30000)) << queue->LogText.toStdString();
  EXPECT_EQ(refusing.offered(), 1);
  const QString said = QStringLiteral("the peer answered status A900 (Error: DataSetDoesNotMatchSOPClass): not a CT");
  const QString line = QStringLiteral("Forwarding parked: ") + uids[0] + QStringLiteral(" D:\\IMAGES\\fwd\\") +
                       uids[0] + QStringLiteral(".dcm: ") + said;
  EXPECT_TRUE(queue->LogText.contains(line)) << queue->LogText.toStdString();
  EXPECT_FALSE(queue->LogText.contains(QString::fromStdString(folders.data().string()))) << queue->LogText.toStdString();
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Events WHERE Description LIKE ?"),
                  {QStringLiteral("%") + Utilities::SafeFileName(line) + QStringLiteral("%")}),
            1);
  EXPECT_EQ(value(QStringLiteral("SELECT SyncStatus FROM ImageTable WHERE InstanceUID=?"), {uids[0]}).toString(),
            SendQueue::kParkedMark);
  EXPECT_EQ(sent(), 0);

  // One this server owes that another server's node confirmed (its mark says sent): parked too,
  // not offered again and again.
  serverSettings().click(Setting::chkAuotEcho, 1);
  const QString confirmedElsewhere = addImages(1).value(0);
  db().exec(db::Statement(QStringLiteral("UPDATE ImageTable SET SyncStatus='1' WHERE InstanceUID=?"), {confirmedElsewhere}));
  db().exec(db::Statement(QStringLiteral("INSERT INTO ForwardingOwed (InstanceUID, Server, Owed) VALUES (?, ?, 1)"),
                          {confirmedElsewhere, core->aeTitle()}));
  queue->ResumeOwed();
  ASSERT_TRUE(waitFor([&] { return queue->Parked.contains(confirmedElsewhere); }, 30000)) << queue->LogText.toStdString();
  EXPECT_EQ(value(QStringLiteral("SELECT SyncStatus FROM ImageTable WHERE InstanceUID=?"), {confirmedElsewhere}).toString(),
            SendQueue::kParkedMark);
  EXPECT_EQ(refusing.offered(), 2);
  peer->stop();
}

// A stored file cut where an element ends (before its Study Instance UID), or a named pipe in a
// stored file's place, is never offered to the node nor marked sent: after the attempts a file
// that cannot be read gets, it is parked with its reason; the whole image beside it goes.
TEST_F(ForwardTest, AStoredFileCutShortOrReplacedByAPipeIsNeverConfirmed) {
  RefusingNode taking({});
  taking.refusing = false;
  dicom::DicomSerialDispatcher lane;
  auto peer = listenAsNode(nodePort, lane, &taking);
  ASSERT_TRUE(peer);
  queue->RetryFirstMs = 50;
  queue->RetryMostMs = 400;
  const QStringList uids = addImages(3);
  const fs::path dir = folders.data() / "drives" / "D" / "IMAGES" / "fwd";
  const std::string cut = (dir / (uids[0].toStdString() + ".dcm")).string();
  const std::string pipe = (dir / (uids[1].toStdString() + ".dcm")).string();
  ASSERT_TRUE(test::cutBeforeElement(cut, cut, 0x0020, 0x000D));
  ASSERT_TRUE(fs::remove(pipe));
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  for (const QString& uid : uids) queue->QueueImageForSending(uid);
  const bool ended = waitFor([&] { return queue->Parked.size() == 2 && sent() == 1; }, 30000);
  if (!ended) {
    const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  }
  ASSERT_TRUE(ended) << queue->LogText.toStdString();
  EXPECT_TRUE(queue->Parked.contains(uids[0]) && queue->Parked.contains(uids[1]));
  EXPECT_EQ(taking.offered(), 1);
  EXPECT_EQ(taking.stored().keys(), QStringList{uids[2]});
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ImageTable WHERE SyncStatus='1' AND InstanceUID=?"), {uids[2]}), 1);
  const QString file = QStringLiteral("D:\\IMAGES\\fwd\\") + uids[0] + QStringLiteral(".dcm");
  EXPECT_TRUE(queue->LogText.contains(QStringLiteral("Forwarding parked: ") + uids[0] + QLatin1Char(' ') + file +
                                      QStringLiteral(": 3 failed attempts: cannot send ") + file +
                                      QStringLiteral(" as the image listed: it has no Study Instance UID")))
      << queue->LogText.toStdString();
  EXPECT_TRUE(queue->LogText.contains(QStringLiteral("not a regular file"))) << queue->LogText.toStdString();
  peer->stop();
}

// A node that answers "out of resources" for a while: every image waits, is offered again at
// growing intervals and arrives once when the node takes images again; none is parked, and the
// log says once that the node refuses and once that it takes images again.
TEST_F(ForwardTest, ANodeRefusingForNowGetsEveryImageOnceAndNoneIsParked) {
  const auto offered = offerToANodeRefusingForNow();
  ASSERT_TRUE(offered->peer);
  RefusingNode& refusing = offered->node;
  const QStringList& uids = offered->uids;
  // Well past the three attempts that used to park an image.
  ASSERT_TRUE(waitFor([&] { return refusing.offered() >= 8; }, 30000)) << queue->LogText.toStdString();
  EXPECT_TRUE(queue->Parked.isEmpty());
  EXPECT_EQ(queue->RetryDelayMs, 400);
  refusing.refusing = false;
  ASSERT_TRUE(waitFor([&] { return sent() == 3; }, 30000)) << queue->LogText.toStdString();
  const auto stored = refusing.stored();
  for (const QString& uid : uids) EXPECT_EQ(stored.value(uid), 1) << uid.toStdString();
  EXPECT_EQ(stored.size(), 3);
  EXPECT_TRUE(queue->Parked.isEmpty());
  EXPECT_EQ(queue->LogText.count(QStringLiteral("refuses images for now (")), 1) << queue->LogText.toStdString();
  EXPECT_TRUE(queue->LogText.contains(QStringLiteral("A700 (Refused: OutOfResources): the disk is full")));
  EXPECT_EQ(queue->LogText.count(QStringLiteral("takes images again.")), 1) << queue->LogText.toStdString();
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ImageTable WHERE SyncStatus=?"), {SendQueue::kParkedMark}), 0);
  offered->peer->stop();
}

// A node that answered "out of resources" for a while and is then restarted: the association
// kept from before is found dead at the next image and replaced at once, not held against the
// node (which by then would be waited for a long interval); every image arrives.
TEST_F(ForwardTest, ANodeRestartedAfterRefusingForNowGetsItsImagesOnANewAssociationAtOnce) {
  const auto offered = offerToANodeRefusingForNow();
  ASSERT_TRUE(offered->peer);
  RefusingNode& refusing = offered->node;
  const QStringList& uids = offered->uids;
  ASSERT_TRUE(waitFor([&] { return refusing.offered() >= 4; }, 30000)) << queue->LogText.toStdString();
  // Held while the node restarts, so that no image is offered while nothing listens.
  queue->chkPause_Click(true);
  ASSERT_TRUE(waitFor([&] { return !queue->Waiting; }, 30000));
  offered->peer->stop();
  offered->peer.reset();
  // The node has refused for long: a failure counted against it now waits an hour.
  queue->RetryDelayMs = 1800000;
  queue->RetryMostMs = 3600000;
  ASSERT_TRUE(node->start());
  queue->chkPause_Click(false);
  ASSERT_TRUE(waitFor([&] { return sent() == 3; }, 60000)) << queue->LogText.toStdString();
  for (const QString& uid : uids) EXPECT_TRUE(node->has(uid)) << uid.toStdString();
  EXPECT_TRUE(queue->LogText.contains(QStringLiteral("The association kept from before is gone"))) << queue->LogText.toStdString();
  EXPECT_FALSE(core->log().logText().contains(QStringLiteral("dropped the association"))) << core->log().logText().toStdString();
}

// A node that refuses the connection is asked again at growing intervals up to the bound, with
// one log line when it stops answering and one when it answers again; then the images go.
TEST_F(ForwardTest, ANodeRefusingTheConnectionIsTriedAtGrowingIntervalsAndLoggedOnce) {
  queue->RetryFirstMs = 100;
  queue->RetryMostMs = 800;
  const QStringList uids = addImages(2);
  for (const QString& uid : uids) queue->QueueImageForSending(uid);
  QElapsedTimer clock;
  clock.start();
  std::vector<qint64> attempts;
  const QString attempt = QStringLiteral("Err. on SetDestination");
  QObject::connect(queue.get(), &SendQueue::changed, [&] {
    const auto seen = static_cast<std::size_t>(queue->LogText.count(attempt));
    while (attempts.size() < seen) attempts.push_back(clock.elapsed());
  });
  ASSERT_TRUE(waitFor([&] { return attempts.size() >= 7; }, 60000)) << queue->LogText.toStdString();
  // 100, 200, 400, 800, 800 ms between attempts (a little more for the tick and the refusal).
  std::vector<qint64> gaps;
  for (std::size_t i = 1; i < attempts.size(); ++i) gaps.push_back(attempts[i] - attempts[i - 1]);
  EXPECT_GE(gaps[1], 190);
  EXPECT_GE(gaps[2], 390);
  EXPECT_GE(gaps[3], 790);
  EXPECT_GE(gaps[4], 790);
  EXPECT_GT(gaps[3], gaps[0] * 3);
  EXPECT_TRUE(queue->NodeDown);
  EXPECT_EQ(queue->LogText.count(QStringLiteral("does not answer")), 1) << queue->LogText.toStdString();
  EXPECT_TRUE(queue->LogText.contains(QStringLiteral("Forwarding: the storage node 127.0.0.1 %1 TAVREN NODE does not "
                                                     "answer (")
                                          .arg(nodePort)))
      << queue->LogText.toStdString();
  EXPECT_EQ(sent(), 0);

  ASSERT_TRUE(node->start());
  ASSERT_TRUE(waitFor([&] { return sent() == 2; }, 30000)) << queue->LogText.toStdString();
  EXPECT_FALSE(queue->NodeDown);
  EXPECT_EQ(queue->LogText.count(QStringLiteral("answers again.")), 1) << queue->LogText.toStdString();
  EXPECT_EQ(queue->LogText.count(QStringLiteral("does not answer")), 1);
  EXPECT_TRUE(queue->Parked.isEmpty());
}

// A node that aborts the association at every image: the archive log says so once, the image
// waits, and it goes once the node keeps its association again.
TEST_F(ForwardTest, ANodeAbortingEachImageIsLoggedOnceAndGetsItLater) {
  queue->RetryFirstMs = 50;
  queue->RetryMostMs = 400;
  ASSERT_TRUE(node->start({QStringLiteral("--abort-during")}));
  const QStringList uids = addImages(1);
  queue->QueueImageForSending(uids[0]);
  const QString dropped = QStringLiteral("storage node 127.0.0.1 %1 TAVREN NODE dropped the association").arg(nodePort);
  ASSERT_TRUE(waitFor([&] { return queue->LogText.count(QStringLiteral("Err. on SendImages")) >= 3; }, 30000))
      << queue->LogText.toStdString();
  EXPECT_EQ(core->log().logText().count(dropped), 1) << core->log().logText().toStdString();
  EXPECT_EQ(sent(), 0);
  node->stop();
  ASSERT_TRUE(node->start());
  ASSERT_TRUE(waitFor([&] { return sent() == 1; }, 30000)) << queue->LogText.toStdString();
  EXPECT_TRUE(core->log().logText().contains(QStringLiteral("keeps the association again")));
  EXPECT_TRUE(queue->Parked.isEmpty());
}

// A node that took the association without the images' class and was then stopped: the
// image it did not take is parked (a node asked for that very class refused it), and a new
// association is opened for the later images once a node answers on that port again.
TEST_F(ForwardTest, LaterImagesGoOnANewAssociationAfterANodeWithoutTheirClassWasStopped) {
  queue->RetryFirstMs = 50;
  queue->RetryMostMs = 400;
  dicom::DicomSerialDispatcher lane;
  auto peer = listenAsNode(nodePort, lane, nullptr, {dicom::DicomService::Echo});
  ASSERT_TRUE(peer);
  const QStringList uids = addImages(3);
  queue->QueueImageForSending(uids[0]);
  ASSERT_TRUE(waitFor([&] { return queue->Parked.contains(uids[0]); }, 30000)) << queue->LogText.toStdString();
  EXPECT_TRUE(queue->LogText.contains(QStringLiteral("no accepted presentation context"))) << queue->LogText.toStdString();
  peer->stop();
  peer.reset();
  queue->QueueImageForSending(uids[1]);
  queue->QueueImageForSending(uids[2]);
  ASSERT_TRUE(waitFor([&] { return queue->NodeDown; }, 30000)) << queue->LogText.toStdString();
  ASSERT_TRUE(node->start());
  ASSERT_TRUE(waitFor([&] { return sent() == 2; }, 30000)) << queue->LogText.toStdString();
  EXPECT_TRUE(node->has(uids[1]) && node->has(uids[2]));
  EXPECT_EQ(queue->Parked.size(), 1);
}

// At start every image recorded as owed is queued again, in auto-forwarding mode alone too, a
// batch at a time; a parked one, or one its node confirmed, is left alone, and so is every unsent
// image auto-forwarding never recorded (received while forwarding was off: the "Echo Server"
// batch's).
TEST_F(ForwardTest, AtStartEveryOwedImageIsQueuedAgainInAutoForwardingModeAlone) {
  ASSERT_TRUE(node->start());
  serverSettings().click(Setting::chkAuotEcho, 1);
  const QStringList uids = addImages(SendQueue::kBatchSize + 20);
  const QStringList notOwed = addImages(3, QStringLiteral("9.5"));
  for (const QString& uid : uids)
    db().exec(db::Statement(QStringLiteral("INSERT INTO ForwardingOwed (InstanceUID, Server, Owed) VALUES (?, ?, ?)"),
                            {uid, core->aeTitle(), uid == uids[0] ? 0 : 1}));
  db().exec(db::Statement(QStringLiteral("UPDATE ImageTable SET SyncStatus='1' WHERE InstanceUID=?"), {uids[0]}));
  db().exec(db::Statement(QStringLiteral("UPDATE ImageTable SET SyncStatus=? WHERE InstanceUID=?"),
                          {SendQueue::kParkedMark, uids[1]}));
  EXPECT_FALSE(core->SendEveryMin);
  queue->ResumeOwed();
  ASSERT_TRUE(waitFor([&] { return sent() == SendQueue::kBatchSize + 19; }, 90000))
      << sent() << "\n" << queue->LogText.toStdString();
  EXPECT_TRUE(waitFor([&] { return node->received() == SendQueue::kBatchSize + 18; }, 10000)) << node->received();
  EXPECT_FALSE(node->has(uids[0]));
  EXPECT_FALSE(node->has(uids[1]));
  for (const QString& uid : notOwed) EXPECT_FALSE(node->has(uid)) << uid.toStdString();
  // What the node confirmed is owed no more; the parked one stays recorded until it is put back.
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ForwardingOwed WHERE Owed = 1")), 1);
  // Nothing owed is forwarded where neither mode is on.
  serverSettings().click(Setting::chkAuotEcho, 0);
  const QStringList later = addImages(1);
  db().exec(db::Statement(QStringLiteral("INSERT INTO ForwardingOwed (InstanceUID, Server, Owed) VALUES (?, ?, 1)"),
                          {later[0], core->aeTitle()}));
  queue->ResumeOwed();
  for (int i = 0; i < 20; ++i) queue->tmrQueue_Timer();
  EXPECT_TRUE(queue->Incoming.isEmpty());
  EXPECT_TRUE(queue->Images.isEmpty());
}

// The Patient ID of a study some of whose images the node already has is changed (by srvtool
// beside the server): the node gets every image again, all with the new ID.
TEST_F(ForwardTest, AnEditOfAForwardedStudySendsItsImagesAgainWithTheNewValues) {
  const QString tool = QStringLiteral(TAVREN_BINARY_DIR "/bin/srvtool");
  if (!QFileInfo::exists(tool)) TAVREN_MISSING_TOOL() << "srvtool is not built";
  ASSERT_TRUE(node->start());
  serverSettings().click(Setting::chkAuotEcho, 1);
  std::vector<test::ImageRecipe> recipes;
  QStringList files, uids;
  for (int i = 1; i <= 4; ++i) {
    uids << QStringLiteral("1.2.3.80.%1").arg(i);
    recipes.push_back({folders.root() / ("edit" + std::to_string(i) + ".dcm"),
                       QJsonObject{{QStringLiteral("SOPInstanceUID"), uids.back()},
                                   {QStringLiteral("StudyInstanceUID"), QStringLiteral("1.2.3.80")},
                                   {QStringLiteral("SeriesInstanceUID"), QStringLiteral("1.2.3.80.0")},
                                   {QStringLiteral("PatientID"), QStringLiteral("P80")}},
                       {},
                       true});
    files << QString::fromStdString(recipes.back().file.string());
  }
  ASSERT_TRUE(test::makeImages(recipes, folders.root()));
  const auto stored = test::storeFiles(port, files);
  ASSERT_EQ(stored.exitCode, 0) << stored.output.toStdString();
  ASSERT_TRUE(waitFor([&] { return sent() == 4 && node->received() == 4; }, 30000)) << queue->LogText.toStdString();
  const auto idsAtNode = [&] {
    QStringList ids;
    for (const QString& uid : uids)
      for (const auto& e : fs::directory_iterator(folders.root() / "node"))
        if (QString::fromStdString(e.path().filename().string()).endsWith(uid)) {
          dicom::DicomDataSet ds;
          ids << (ds.readFile(e.path().string()) ? QString::fromStdString(ds.getString(dicom::tags::PatientID))
                                                 : QStringLiteral("<unread>"));
        }
    return ids;
  };
  EXPECT_EQ(idsAtNode(), QStringList(4, QStringLiteral("P80")));
  const auto edited = test::runTool(tool,
                                    {QStringLiteral("edit"), QStringLiteral("cmdChangeID_Click"),
                                     QStringLiteral("txtChangeOLDID=P80"), QStringLiteral("txtChangeNEWID=P81")},
                                    90000);
  ASSERT_EQ(edited.exitCode, 0) << edited.output.toStdString();
  // The look for owed images (the server's own queue looks from its start on) finds them.
  queue->ResumeOwed();
  EXPECT_TRUE(waitFor([&] { return sent() == 4 && idsAtNode() == QStringList(4, QStringLiteral("P81")); }, 30000))
      << idsAtNode().join(QLatin1Char(' ')).toStdString() << "\n"
      << queue->LogText.toStdString();
}

// "Mark Listed:Sent" also ends what auto-forwarding owed of the listed studies, this server's and
// another's: neither sends them after.
TEST_F(ForwardTest, MarkListedMarksWithoutSendingAndHighlightedSendsStudies) {
  ASSERT_TRUE(node->start());
  serverSettings().click(Setting::chkAuotEcho, 1);
  const QStringList a = addImages(2, QStringLiteral("9.3"));
  const QStringList b = addImages(2, QStringLiteral("9.4"));
  for (const QString& server : {core->aeTitle(), QStringLiteral("OTHER")})
    for (const QString& uid : a)
      db().exec(db::Statement(QStringLiteral("INSERT INTO ForwardingOwed (InstanceUID, Server, Owed) VALUES (?, ?, 1)"),
                              {uid, server}));
  queue->cmdMarkListtedAsSent_Click({QStringLiteral("9.3")});
  EXPECT_EQ(sent(), 2);
  EXPECT_EQ(value(QStringLiteral("SELECT SendStatus FROM StudyTable WHERE StudyUID='9.3'")).toString(), "1");
  EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM ForwardingOwed WHERE Owed = 1")).toInt(), 0);
  EXPECT_TRUE(queue->Incoming.isEmpty());
  EXPECT_TRUE(queue->Images.isEmpty());
  EXPECT_EQ(node->received(), 0);

  // What is owed goes before the highlighted study.
  queue->ResumeOwed();
  queue->cmdTransmit_Click({QStringLiteral("9.4")});
  ASSERT_TRUE(waitFor([&] { return sent() == 4; }, 20000)) << queue->LogText.toStdString();
  EXPECT_TRUE(node->has(b[0]) && node->has(b[1]));
  EXPECT_FALSE(node->has(a[0]));
}

TEST_F(ForwardTest, QueueRowsAndSkips) {
  const QStringList uids = addImages(2);
  // An empty UID and an unknown study are taken from the queue and add nothing.
  queue->Incoming.append({QStringLiteral("IMAGE"), QStringLiteral(" ")});
  queue->Incoming.append({QStringLiteral("STUDY"), QStringLiteral(" 7.7.7")});
  queue->tmrQueue_Timer();
  queue->tmrQueue_Timer();
  EXPECT_TRUE(queue->Incoming.isEmpty());
  EXPECT_TRUE(queue->Images.isEmpty());
  // A waiting image is not queued twice by the batch.
  queue->Incoming.append({QStringLiteral("IMAGE"), QStringLiteral(" ") + uids[0]});
  core->chkSendEveryMin_Click(true);
  core->TimerSend_Timer();
  QStringList waiting;
  for (const auto& r : queue->Incoming) waiting << r.uid.trimmed();
  for (const auto& r : queue->Images) waiting << r.uid;
  waiting.sort();
  EXPECT_EQ(waiting, uids);
  queue->tmrQueue().stop();
  queue->Incoming.clear();
  queue->Images.clear();
  queue->QImages(QStringLiteral("IMAGE"), uids[0]);
  queue->QImages(QStringLiteral("IMAGE"), uids[1]);
  // Skip current removes the first image unmarked; skip-and-mark marks it.
  queue->CurrentUID = uids[0];
  queue->cmdSkipOnly_Click();
  ASSERT_EQ(queue->Images.size(), 1);
  EXPECT_EQ(queue->Images[0].uid, uids[1]);
  EXPECT_EQ(sent(), 0);
  queue->CurrentUID = uids[1];
  queue->cmdSkip_Click();
  EXPECT_TRUE(queue->Images.isEmpty());
  EXPECT_EQ(sent(), 1);
  // Double-clicking the only incoming row empties the list.
  queue->Incoming = {{QStringLiteral("IMAGE"), QStringLiteral(" x")}};
  queue->grdOutGoing_DblClick(0);
  EXPECT_TRUE(queue->Incoming.isEmpty());
}

}  // namespace

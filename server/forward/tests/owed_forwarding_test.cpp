// What forwarding owes the storage node, on both databases, with the other programs that change
// it running beside the server (srvtool): an identity or header edit while a study is being
// forwarded, images received again, parked images put back, and auto-forwarding across a restart
// of the server.
#include "ForwardTestSupport.h"
#include "platform/db/testing/TestDatabases.h"
#include "server/core/ServerCore.h"
#include "server/forward/SendQueue.h"
#include "server/settings/ServerSettingKeys.h"
#include "server/settings/ServerSettings.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <condition_variable>
#include <memory>
#include <mutex>

using namespace tavren;
using namespace tavren::server;
using forward::SendQueue;
using test::waitFor;

namespace {

const QString kTool = QStringLiteral(TAVREN_BINARY_DIR "/bin/srvtool");

// A node that takes `passing` images, then holds the next one unanswered until it is let go;
// it keeps the value of `recorded` each image came with last, by SOP Instance UID.
class GatedNode : public dicom::DicomStoreHandler {
 public:
  explicit GatedNode(int passing, dicom::DicomTag recorded = dicom::tags::PatientID)
      : passing_(passing), recorded_(recorded) {}
  dicom::DicomStatus onImageReceived(const dicom::DicomAssociationInfo&, dicom::DicomDataSet& image,
                                     const std::string&) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (taken_ >= passing_) {
      holding_ = true;
      letGo_.wait(lock, [&] { return open_; });
      holding_ = false;
    }
    ++taken_;
    const QString uid = QString::fromStdString(image.getString(dicom::tags::SOPInstanceUID));
    values_[uid] = QString::fromStdString(image.getString(recorded_));
    ++times_[uid];
    return {dicom::Status::Success, {}};
  }
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    letGo_.notify_all();
  }
  bool holding() {
    std::lock_guard<std::mutex> lock(mutex_);
    return holding_;
  }
  // The values recorded of `uids`, in their order ("(none)" for an image not taken).
  QStringList values(const QStringList& uids) {
    std::lock_guard<std::mutex> lock(mutex_);
    QStringList out;
    for (const QString& uid : uids) out << values_.value(uid, QStringLiteral("(none)"));
    return out;
  }
  // How often each of `uids` was taken.
  QList<int> times(const QStringList& uids) {
    std::lock_guard<std::mutex> lock(mutex_);
    QList<int> out;
    for (const QString& uid : uids) out << times_.value(uid);
    return out;
  }

 private:
  const int passing_;
  const dicom::DicomTag recorded_;
  std::mutex mutex_;
  std::condition_variable letGo_;
  bool open_ = false, holding_ = false;
  int taken_ = 0;
  QHash<QString, QString> values_;
  QHash<QString, int> times_;
};

// Lets the node go before it is stopped: a held image would hold its listener's stop.
struct LetGoAtEnd {
  GatedNode& node;
  ~LetGoAtEnd() { node.open(); }
};

class OwedForwardingTest : public test::BackendTest {
 protected:
  void SetUp() override {
    test::app();
    BackendTest::SetUp();
    if (!ready()) return;
    if (!test::haveTool(QStringLiteral("storescp")) || !test::haveTool(QStringLiteral("storescu")))
      TAVREN_MISSING_TOOL() << "the DCMTK tools are not installed";
    if (!QFileInfo::exists(kTool)) TAVREN_MISSING_TOOL() << "srvtool is not built";
    // srvtool reaches the same database and settings.
    test::writeConnectionFile(folders_.config(), settings_);
    serverSettings().load();
    serverSettings().changeText(Setting::Port, std::to_string(port));
    serverSettings().changeText(Setting::StoragePort, std::to_string(nodePort));
    serverSettings().changeText(Setting::StorageAE, "NODE");
    serverSettings().click(Setting::chkAuotEcho, 1);
    ASSERT_TRUE(saveServerKey(ServerKey::txtSendTO, "127.0.0.1"));
  }
  void TearDown() override { stop(); }

  // The server as its program starts it: the send queue is there before the start-up ends.
  void start() {
    ServerCore::Options o;
    o.headless = true;
    o.database = settings_;
    core = std::make_unique<ServerCore>(o);
    queue = std::make_unique<SendQueue>(*core);
    queue->tmrQueue().setInterval(50);
    queue->RetryFirstMs = 200;
    queue->RetryMostMs = 2000;
    core->Form_Load();
    ASSERT_TRUE(core->isListening()) << core->ListenError.toStdString();
  }
  void stop() {
    queue.reset();
    core.reset();
  }
  // An image received again is stored over its copy rather than answered as a duplicate; the
  // "Echo Server" batch, when on, runs at once.
  void startStoringAgain() {
    serverSettings().click(Setting::chkDisregardDuplicates, 0);
    start();
    core->TimerSend().setInterval(100);
  }
  // One forwarding mode on, the other off.
  void forwardBy(bool autoEcho) {
    serverSettings().click(Setting::chkAuotEcho, autoEcho ? 1 : 0);
    core->chkSendEveryMin_Click(!autoEcho);
  }

  db::Connection& db() { return *core->database().MainConnection(); }
  int count(const QString& sql, const QVariantList& values = {}) {
    db::Cursor c = db().exec(db::Statement(sql, values));
    return c.next() ? c.value(0).toInt() : -1;
  }
  int sent() { return count(QStringLiteral("SELECT COUNT(*) FROM ImageTable WHERE SyncStatus='1'")); }
  QString mark(const QString& uid) {
    db::Cursor c = db().exec(db::Statement(QStringLiteral("SELECT SyncStatus FROM ImageTable WHERE InstanceUID=?"), {uid}));
    return c.next() ? (c.value(0).isNull() ? QStringLiteral("(none)") : c.text(QStringLiteral("SyncStatus")))
                    : QStringLiteral("(no row)");
  }
  bool idle() { return queue->Images.isEmpty() && queue->Incoming.isEmpty() && !queue->Waiting; }

  // Images of one study of `patientID` (numbered from `first`), received by the server through
  // storescu, uncompressed or (`compressed`) in lossless JPEG; their UIDs.
  QStringList receive(const QString& study, const QString& patientID, int n, const QString& name = QStringLiteral("DOE^ANN"),
                      int first = 1, bool compressed = false) {
    std::vector<test::ImageRecipe> recipes;
    QStringList files, uids;
    for (int i = first; i < first + n; ++i) {
      uids << study + QStringLiteral(".1.") + QString::number(i);
      recipes.push_back({folders_.root() / (uids.back().toStdString() + ".dcm"),
                         QJsonObject{{QStringLiteral("SOPInstanceUID"), uids.back()},
                                     {QStringLiteral("StudyInstanceUID"), study},
                                     {QStringLiteral("SeriesInstanceUID"), study + QStringLiteral(".1")},
                                     {QStringLiteral("InstanceNumber"), QString::number(i)},
                                     {QStringLiteral("PatientID"), patientID},
                                     {QStringLiteral("PatientName"), name}},
                         {},
                         true});
      files << QString::fromStdString(recipes.back().file.string());
    }
    EXPECT_TRUE(test::makeImages(recipes, folders_.root())) << "pydicom is not available";
    // dcmcjpeg notes the compression in Derivation Description: taken out again, so that only
    // the syntax differs.
    if (compressed)
      for (QString& file : files) {
        auto r = test::runTool(QStringLiteral("dcmcjpeg"), {file, file + QStringLiteral(".jpeg")});
        EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
        file += QStringLiteral(".jpeg");
        r = test::runTool(QStringLiteral("dcmodify"), {QStringLiteral("-nb"), QStringLiteral("-e"),
                                                      QStringLiteral("(0008,2111)"), file});
        EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
      }
    const auto r = compressed ? test::runTool(QStringLiteral("storescu"), QStringList{QStringLiteral("-xs"),
                                                                                     QStringLiteral("-aec"),
                                                                                     QStringLiteral("TAVREN"),
                                                                                     QStringLiteral("127.0.0.1"),
                                                                                     QString::number(port)} +
                                                                             files)
                              : test::storeFiles(port, files);
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
    return uids;
  }

  // Two servers on one database, run by turns: the second one's node listens here.
  void useOtherNode() {
    // Free now, as the server's and the first node's ports are until they listen.
    do otherNodePort = test::freePort();
    while (otherNodePort == port || otherNodePort == nodePort);
  }
  // The server as another one on the same database: its own AE title, node and port, as a server
  // on another host would have.
  void runAs(const char* aeTitle, int storagePort) {
    stop();
    do port = test::freePort();
    while (port == nodePort || port == otherNodePort);
    serverSettings().changeText(Setting::Port, std::to_string(port));
    serverSettings().changeText(Setting::AEName, aeTitle);
    serverSettings().changeText(Setting::StoragePort, std::to_string(storagePort));
    start();
  }

  // As runAs, forwarding by the "Echo Server" batch (run at once) or by "Auto Echo Image when
  // received" alone.
  void runAs(const char* aeTitle, int storagePort, bool batch) {
    serverSettings().click(Setting::chkAuotEcho, batch ? 0 : 1);
    ASSERT_TRUE(saveServerKey(ServerKey::chkSendEveryMin, batch ? "1" : "0"));
    runAs(aeTitle, storagePort);
    core->TimerSend().setInterval(100);
  }
  // srvtool's change of a Patient ID, killed right after its commit (no file in place yet).
  void changeIdKilledAfterCommit(const QString& from, const QString& to) {
    qputenv("TAVREN_TEST_KILL_EDIT", "committed:0");
    const auto killed =
        test::runTool(kTool,
                      {QStringLiteral("edit"), QStringLiteral("cmdChangeID_Click"),
                       QStringLiteral("txtChangeOLDID=") + from, QStringLiteral("txtChangeNEWID=") + to},
                      90000);
    qunsetenv("TAVREN_TEST_KILL_EDIT");
    ASSERT_EQ(killed.exitCode, -1) << killed.output.toStdString();
  }

  int port = test::freePort();
  int nodePort = test::freePort();
  int otherNodePort = 0;
  int next = 0;
  std::unique_ptr<ServerCore> core;
  std::unique_ptr<SendQueue> queue;
};

// The Patient ID of a study is changed (by srvtool) while its images are being forwarded, one of
// them held unanswered by the node meanwhile: the node ends with every image under the new ID,
// the one it held included, and soon (the images forwarded before the edit go again at once).
TEST_P(OwedForwardingTest, AnEditWhileAStudyIsForwardedLeavesTheNodeEveryImageUnderTheNewIdentity) {
  if (!ready()) return;
  GatedNode gated(5);
  dicom::DicomSerialDispatcher lane;
  auto peer = test::listenAsNode(nodePort, lane, &gated);
  ASSERT_TRUE(peer);
  LetGoAtEnd letGo{gated};
  start();
  const QStringList uids = receive(QStringLiteral("1.2.3.90"), QStringLiteral("P90"), 20);
  ASSERT_TRUE(waitFor([&] { return gated.holding(); }, 60000)) << queue->LogText.toStdString();
  EXPECT_EQ(sent(), 5);
  const auto edited = test::runTool(kTool,
                                    {QStringLiteral("edit"), QStringLiteral("cmdChangeID_Click"),
                                     QStringLiteral("txtChangeOLDID=P90"), QStringLiteral("txtChangeNEWID=P91")},
                                    90000);
  ASSERT_EQ(edited.exitCode, 0) << edited.output.toStdString();
  gated.open();
  EXPECT_TRUE(waitFor([&] { return sent() == 20 && idle() && gated.values(uids) == QStringList(20, QStringLiteral("P91")); },
                      60000))
      << gated.values(uids).join(QLatin1Char(' ')).toStdString() << "\n"
      << queue->LogText.toStdString();
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ForwardingOwed WHERE Owed = 1")), 0);
}

// "Auto-update Study and Patient data": an image with another first name of the patient rewrites
// the files of the images forwarded before it, which go again, so that the node too holds the
// patient under one name.
TEST_P(OwedForwardingTest, AnAutoUpdatedNameReachesTheImagesForwardedBefore) {
  if (!ready()) return;
  GatedNode node(1000, dicom::tags::PatientName);
  dicom::DicomSerialDispatcher lane;
  auto peer = test::listenAsNode(nodePort, lane, &node);
  ASSERT_TRUE(peer);
  start();
  core->UpdateImageData = true;
  QStringList uids = receive(QStringLiteral("1.2.3.93"), QStringLiteral("P94"), 2);
  ASSERT_TRUE(waitFor([&] { return sent() == 2 && idle(); }, 30000)) << queue->LogText.toStdString();
  uids += receive(QStringLiteral("1.2.3.93"), QStringLiteral("P94"), 1, QStringLiteral("DOE^ANNE"), 3);
  EXPECT_TRUE(waitFor([&] { return sent() == 3 && idle() && node.values(uids) == QStringList(3, QStringLiteral("DOE^ANNE")); },
                      30000))
      << node.values(uids).join(QLatin1Char(' ')).toStdString() << "\n"
      << queue->LogText.toStdString();
}

// The image header edit (srvtool edit-header) of an image the node has, and of the one the node
// holds unanswered meanwhile: each edited image reaches the node again with the edited values;
// the one held goes once more only when it was edited itself.
TEST_P(OwedForwardingTest, AHeaderEditReachesTheNodeForImagesSentAndBeingSent) {
  if (!ready()) return;
  start();
  const QString old = QStringLiteral("DOE^ANN"), edited = QStringLiteral("ROE^RAY");
  const struct {
    const char* edits;
    QString study;
    int editedImages;  // the first ones: the image sent, then the one held
    QStringList values;
    QList<int> times;
  } rounds[] = {{"the image sent and the one being sent", QStringLiteral("1.2.3.94"), 2, {edited, edited}, {2, 2}},
                {"the image sent alone", QStringLiteral("1.2.3.97"), 1, {edited, old}, {2, 1}}};
  for (const auto& round : rounds) {
    SCOPED_TRACE(round.edits);
    GatedNode gated(1, dicom::tags::PatientName);
    dicom::DicomSerialDispatcher lane;
    auto peer = test::listenAsNode(nodePort, lane, &gated);
    ASSERT_TRUE(peer);
    LetGoAtEnd letGo{gated};
    const QStringList uids = receive(round.study, QStringLiteral("P96"), 2, old);
    ASSERT_TRUE(waitFor([&] { return gated.holding(); }, 30000)) << queue->LogText.toStdString();
    ASSERT_EQ(mark(uids[0]), "1");
    for (const QString& uid : uids.mid(0, round.editedImages)) {
      const auto r =
          test::runTool(kTool, {QStringLiteral("edit-header"), uid, QStringLiteral("txtPatName=") + edited}, 90000);
      ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    }
    gated.open();
    EXPECT_TRUE(waitFor(
        [&] { return sent() == 2 * (&round - rounds + 1) && idle() && gated.values(uids) == round.values; }, 30000))
        << gated.values(uids).join(QLatin1Char(' ')).toStdString() << "\n"
        << queue->LogText.toStdString();
    EXPECT_EQ(gated.times(uids), round.times);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ForwardingOwed WHERE Owed = 1")), 0);
  }
}

// The same images received again with another value, one of them sent already and one held
// unanswered by the node meanwhile: in either forwarding mode the node ends with the copies
// received last.
TEST_P(OwedForwardingTest, AnImageReceivedAgainReachesTheNodeAsReceivedLast) {
  if (!ready()) return;
  startStoringAgain();
  const struct {
    const char* mode;
    bool autoEcho;
    QString study;
  } rounds[] = {{"Auto Echo Image when received", true, QStringLiteral("1.2.3.95")},
                {"Echo Server", false, QStringLiteral("1.2.3.96")}};
  for (const auto& round : rounds) {
    SCOPED_TRACE(round.mode);
    forwardBy(round.autoEcho);
    GatedNode gated(1, dicom::tags::PatientName);
    dicom::DicomSerialDispatcher lane;
    auto peer = test::listenAsNode(nodePort, lane, &gated);
    ASSERT_TRUE(peer);
    LetGoAtEnd letGo{gated};
    const QStringList uids = receive(round.study, QStringLiteral("P97"), 2);
    ASSERT_TRUE(waitFor([&] { return gated.holding(); }, 30000)) << queue->LogText.toStdString();
    ASSERT_EQ(mark(uids[0]), "1");
    receive(round.study, QStringLiteral("P97"), 2, QStringLiteral("DOE^ANNE"));
    gated.open();
    EXPECT_TRUE(waitFor(
        [&] {
          return mark(uids[0]) == "1" && mark(uids[1]) == "1" && idle() &&
                 gated.values(uids) == QStringList(2, QStringLiteral("DOE^ANNE"));
        },
        30000))
        << gated.values(uids).join(QLatin1Char(' ')).toStdString() << "\n"
        << queue->LogText.toStdString();
  }
}

// Images the node refused for good, parked, then put back with srvtool while the node (mended
// meanwhile) is up: they go at once, without the node going down and coming back first. The
// report without filters names them, though their study is not of today.
TEST_P(OwedForwardingTest, ParkedImagesPutBackGoAtOnceWhileTheNodeIsUp) {
  if (!ready()) return;
  test::RefusingNode refusing({dicom::Status::DataSetDoesNotMatch, "not a CT"});
  dicom::DicomSerialDispatcher lane;
  auto peer = test::listenAsNode(nodePort, lane, &refusing);
  ASSERT_TRUE(peer);
  start();
  const QStringList uids = test::addForwardImages(db(), folders_, next, 2);
  for (const QString& uid : uids) queue->QueueImageForSending(uid);
  ASSERT_TRUE(waitFor([&] { return queue->Parked.size() == 2 && idle(); }, 30000)) << queue->LogText.toStdString();
  refusing.refusing = false;

  auto r = test::runTool(kTool, {QStringLiteral("sync-report")});
  EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
  EXPECT_TRUE(r.output.contains(QStringLiteral("Images Parked: 2\n%1 P9 , \n%2 P9 , ").arg(uids[0], uids[1])))
      << r.output.toStdString();
  r = test::runTool(kTool, {QStringLiteral("resend-parked")});
  EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
  EXPECT_EQ(r.output.trimmed(), "2 parked image(s) wait to be forwarded again.");
  ASSERT_TRUE(waitFor([&] { return sent() == 2 && idle(); }, 60000)) << queue->LogText.toStdString();
  const auto stored = refusing.stored();
  for (const QString& uid : uids) EXPECT_EQ(stored.value(uid), 1) << uid.toStdString();
  EXPECT_FALSE(queue->NodeDown);
  r = test::runTool(kTool, {QStringLiteral("sync-report")});
  EXPECT_FALSE(r.output.contains(QStringLiteral("Parked"))) << r.output.toStdString();
}

// Auto-forwarding turned on over an archive whose images came while forwarding was off: none of
// those is sent, nor one set back to unsent ("Reset Sync."), which are the "Echo Server" batch's;
// the images received afterwards are, also when the server was stopped before they went.
TEST_P(OwedForwardingTest, AutoForwardingSendsWhatItReceivedAcrossARestartAndNothingElse) {
  if (!ready()) return;
  serverSettings().click(Setting::chkAuotEcho, 0);
  start();
  const QStringList before = receive(QStringLiteral("1.2.3.91"), QStringLiteral("P92"), 2);
  const QString reset = test::addForwardImages(db(), folders_, next, 1).value(0);
  db().exec(db::Statement(QStringLiteral("UPDATE ImageTable SET SyncStatus='1' WHERE InstanceUID=?"), {reset}));
  db().exec(db::Statement(QStringLiteral("UPDATE ImageTable SET SyncStatus='0' WHERE InstanceUID=?"), {reset}));

  // Received with auto-forwarding on while the node is down: they wait, and the server stops.
  serverSettings().click(Setting::chkAuotEcho, 1);
  const QStringList after = receive(QStringLiteral("1.2.3.92"), QStringLiteral("P93"), 2);
  ASSERT_TRUE(waitFor([&] { return queue->NodeDown; }, 30000)) << queue->LogText.toStdString();
  stop();

  test::StorageNode node(nodePort, folders_.root() / "node");
  ASSERT_TRUE(node.start());
  start();
  ASSERT_TRUE(waitFor([&] { return sent() == 2 && idle(); }, 60000)) << sent() << "\n" << queue->LogText.toStdString();
  for (const QString& uid : after) EXPECT_TRUE(node.has(uid)) << uid.toStdString();
  for (const QString& uid : before) {
    EXPECT_FALSE(node.has(uid)) << uid.toStdString();
    EXPECT_EQ(mark(uid), "(none)");
  }
  EXPECT_FALSE(node.has(reset));
  EXPECT_EQ(mark(reset), "0");
}

// Images received with auto-forwarding on while the node is down, then marked sent by hand
// (srvtool mark-sent 1): owed by no server, they are not sent once the node is back, while those
// of another patient, not marked, are; "Send Image" sends one marked sent all the same.
TEST_P(OwedForwardingTest, ImagesMarkedSentByHandWhileTheNodeIsDownAreNotSent) {
  if (!ready()) return;
  start();
  const QStringList marked = receive(QStringLiteral("1.2.3.95"), QStringLiteral("P95"), 4);
  const QStringList owed = receive(QStringLiteral("1.2.3.96"), QStringLiteral("P96"), 2);
  ASSERT_TRUE(waitFor([&] { return queue->NodeDown; }, 30000)) << queue->LogText.toStdString();
  db::Cursor c = db().exec(db::Statement(QStringLiteral("SELECT StudyDate FROM StudyTable WHERE StudyUID = '1.2.3.95'")));
  ASSERT_TRUE(c.next());
  const auto date = c.date(QStringLiteral("StudyDate"));
  ASSERT_TRUE(date);
  c = db::Cursor();
  const auto r = test::runTool(kTool,
                               {QStringLiteral("mark-sent"), QStringLiteral("1"), QStringLiteral("--date"),
                                date->toString(Qt::ISODate), QStringLiteral("--id"), QStringLiteral("P95")},
                               90000);
  ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();

  test::StorageNode node(nodePort, folders_.root() / "node");
  ASSERT_TRUE(node.start());
  ASSERT_TRUE(waitFor([&] { return node.received() >= 2 && idle(); }, 60000)) << queue->LogText.toStdString();
  for (const QString& uid : owed) EXPECT_TRUE(node.has(uid)) << uid.toStdString();
  for (const QString& uid : marked) {
    EXPECT_FALSE(node.has(uid)) << uid.toStdString();
    EXPECT_EQ(mark(uid), "1");
  }
  core->SendImage(marked[0]);
  EXPECT_TRUE(waitFor([&] { return node.has(marked[0]) && idle(); }, 30000)) << queue->LogText.toStdString();
}

// Two servers on one database, each forwarding what it receives to its own node, run by turns:
// what the first received while its node was down goes to that node alone, though the second ran
// meanwhile with its node up; an edit made by srvtool sends them again by the first server alone.
TEST_P(OwedForwardingTest, EachServerOnOneDatabaseForwardsOnlyWhatItOwes) {
  if (!ready()) return;
  useOtherNode();
  test::StorageNode node(nodePort, folders_.root() / "node"), otherNode(otherNodePort, folders_.root() / "node2");
  ASSERT_TRUE(otherNode.start());
  // The second server has had its look at what is owed once its own image reached its node.
  const auto secondServerForwardsItsOwn = [&](const QString& study) {
    runAs("TAVREN2", otherNodePort);
    const QString own = receive(study, QStringLiteral("P2"), 1).value(0);
    return waitFor([&] { return otherNode.has(own) && idle(); }, 30000);
  };
  const auto owedBy = [&] {
    db::Cursor c = db().exec(db::Statement(QStringLiteral("SELECT Server, COUNT(*) FROM ForwardingOwed WHERE Owed = 1 "
                                                          "GROUP BY Server ORDER BY Server")));
    QStringList out;
    while (c.next()) out << c.value(0).toString() + QLatin1Char(':') + c.value(1).toString();
    return out.join(QLatin1Char(' '));
  };

  runAs("TAVREN", nodePort);
  const QStringList uids = receive(QStringLiteral("1.2.3.98"), QStringLiteral("P98"), 5);
  ASSERT_TRUE(waitFor([&] { return queue->NodeDown; }, 30000)) << queue->LogText.toStdString();
  ASSERT_TRUE(secondServerForwardsItsOwn(QStringLiteral("1.2.3.99.1"))) << queue->LogText.toStdString();
  ASSERT_TRUE(node.start());
  runAs("TAVREN", nodePort);
  ASSERT_TRUE(waitFor([&] { return sent() == 6 && idle(); }, 60000)) << sent() << "\n" << queue->LogText.toStdString();
  for (const QString& uid : uids) {
    EXPECT_TRUE(node.has(uid)) << uid.toStdString();
    EXPECT_FALSE(otherNode.has(uid)) << uid.toStdString();
  }

  // Edited while no server runs: owed again by the server that forwarded them, and by no other.
  stop();
  const auto edited = test::runTool(kTool,
                                    {QStringLiteral("edit"), QStringLiteral("cmdChangeID_Click"),
                                     QStringLiteral("txtChangeOLDID=P98"), QStringLiteral("txtChangeNEWID=P99")},
                                    90000);
  ASSERT_EQ(edited.exitCode, 0) << edited.output.toStdString();
  ASSERT_TRUE(secondServerForwardsItsOwn(QStringLiteral("1.2.3.99.2"))) << queue->LogText.toStdString();
  for (const QString& uid : uids) EXPECT_FALSE(otherNode.has(uid)) << uid.toStdString();
  EXPECT_EQ(owedBy(), "TAVREN:5");
  runAs("TAVREN", nodePort);
  EXPECT_TRUE(waitFor([&] { return sent() == 7 && idle() && owedBy().isEmpty(); }, 60000))
      << owedBy().toStdString() << "\n" << queue->LogText.toStdString();
}

// An image forwarded and received again: changed, it reaches the node again as received last;
// unchanged (in lossless JPEG now), auto-forwarding sends what it received as ever, while the
// "Echo Server" batch, whose mark of it says sent, does not send it again.
TEST_P(OwedForwardingTest, AnImageReceivedAgainGoesAgainByTheBatchOnlyWhenChanged) {
  if (!ready()) return;
  GatedNode node(1000, dicom::tags::PatientName);
  dicom::DicomSerialDispatcher lane;
  auto peer = test::listenAsNode(nodePort, lane, &node);
  ASSERT_TRUE(peer);
  startStoringAgain();
  const struct {
    const char* mode;
    bool autoEcho;
    QString study;
    int unchangedGoes;  // times the image went once received again unchanged
  } rounds[] = {{"Echo Server", false, QStringLiteral("1.2.3.86"), 1},
                {"Auto Echo Image when received", true, QStringLiteral("1.2.3.87"), 2}};
  for (const auto& round : rounds) {
    SCOPED_TRACE(round.mode);
    forwardBy(round.autoEcho);
    const QString image = receive(round.study, QStringLiteral("P86"), 1).value(0);
    ASSERT_TRUE(waitFor([&] { return mark(image) == "1" && idle(); }, 30000)) << queue->LogText.toStdString();
    receive(round.study, QStringLiteral("P86"), 1, QStringLiteral("DOE^ANN"), 1, true);
    // The batch, or the receipt, sends what it owes before an image received after it.
    const QString after = receive(round.study, QStringLiteral("P86"), 1, QStringLiteral("DOE^ANN"), 2).value(0);
    ASSERT_TRUE(waitFor([&] { return mark(after) == "1" && idle(); }, 30000)) << queue->LogText.toStdString();
    EXPECT_EQ(node.times({image}), QList<int>{round.unchangedGoes});
    EXPECT_EQ(mark(image), "1");

    receive(round.study, QStringLiteral("P86"), 1, QStringLiteral("DOE^ANNE"));
    EXPECT_TRUE(waitFor(
        [&] { return node.times({image}) == QList<int>{round.unchangedGoes + 1} && mark(image) == "1" && idle(); },
        30000))
        << queue->LogText.toStdString();
    EXPECT_EQ(node.values({image}), QStringList{QStringLiteral("DOE^ANNE")});
  }
}

// Two servers on one database, each forwarding what it receives to its own node: an image the
// second one forwarded, received again changed by the first, reaches the second's node changed,
// though the first one's node confirmed it before the second ran again; received again unchanged
// (in lossless JPEG now) by the first, it goes to the first's node alone.
TEST_P(OwedForwardingTest, AnImageChangedOnAnotherServerReachesEachServersNode) {
  if (!ready()) return;
  serverSettings().click(Setting::chkDisregardDuplicates, 0);
  useOtherNode();
  GatedNode first(1000, dicom::tags::PatientName), second(1000, dicom::tags::PatientName);
  dicom::DicomSerialDispatcher firstLane, secondLane;
  auto firstPeer = test::listenAsNode(nodePort, firstLane, &first);
  auto secondPeer = test::listenAsNode(otherNodePort, secondLane, &second);
  ASSERT_TRUE(firstPeer && secondPeer);
  const QString study = QStringLiteral("1.2.3.88");
  const auto received = [&](const QString& name, bool compressed = false) {
    return receive(study, QStringLiteral("P88"), 1, name, 1, compressed).value(0);
  };

  runAs("TAVREN2", otherNodePort);
  const QString image = received(QStringLiteral("DOE^ANN"));
  ASSERT_TRUE(waitFor([&] { return second.times({image}) == QList<int>{1} && idle(); }, 30000))
      << queue->LogText.toStdString();
  runAs("TAVREN", nodePort);
  received(QStringLiteral("DOE^ANNE"));
  ASSERT_TRUE(waitFor([&] { return first.times({image}) == QList<int>{1} && mark(image) == "1" && idle(); }, 30000))
      << queue->LogText.toStdString();
  runAs("TAVREN2", otherNodePort);
  EXPECT_TRUE(waitFor([&] { return second.values({image}) == QStringList{QStringLiteral("DOE^ANNE")} && idle(); },
                      30000))
      << queue->LogText.toStdString();
  EXPECT_EQ(second.times({image}), QList<int>{2});

  runAs("TAVREN", nodePort);
  received(QStringLiteral("DOE^ANNE"), true);
  ASSERT_TRUE(waitFor([&] { return first.times({image}) == QList<int>{2} && idle(); }, 30000))
      << queue->LogText.toStdString();
  // The second server has had its look at what it owes once an image of its own went.
  runAs("TAVREN2", otherNodePort);
  const QString own = receive(QStringLiteral("1.2.3.89"), QStringLiteral("P89"), 1).value(0);
  ASSERT_TRUE(waitFor([&] { return second.times({own}) == QList<int>{1} && idle(); }, 30000))
      << queue->LogText.toStdString();
  EXPECT_EQ(second.times({image}), QList<int>{2});
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ForwardingOwed WHERE Owed = 1")), 0);
}

// Two servers on one database: the first forwards by the "Echo Server" batch, the second what it
// receives. What the second received reaches the first one's node whether the second one's node
// took it (which marks it sent) or was down; after two edits of the patient killed on their way,
// each node holds every image it got under the last Patient ID.
TEST_P(OwedForwardingTest, ABatchForwardsWhatAnotherServerReceivedWhateverThatServersNodeDid) {
  if (!ready()) return;
  useOtherNode();
  GatedNode batchNode(1000000), ownNode(1000000);
  dicom::DicomSerialDispatcher batchLane, ownLane;
  auto batchPeer = test::listenAsNode(nodePort, batchLane, &batchNode);
  ASSERT_TRUE(batchPeer);
  std::unique_ptr<dicom::DicomServer> ownPeer;
  // The batch's server has run once: the other one knows its batch is on.
  runAs("TAVREN", nodePort, true);
  QStringList all;
  for (const bool ownNodeUp : {true, false}) {
    SCOPED_TRACE(ownNodeUp ? "the receiving server's node up" : "the receiving server's node down");
    ownPeer = ownNodeUp ? test::listenAsNode(otherNodePort, ownLane, &ownNode) : nullptr;
    ASSERT_EQ(ownPeer != nullptr, ownNodeUp);
    runAs("TAVREN2", otherNodePort, false);
    const QStringList uids =
        receive(ownNodeUp ? QStringLiteral("1.2.3.84") : QStringLiteral("1.2.3.85"), QStringLiteral("P84"), 3);
    all += uids;
    ASSERT_TRUE(waitFor(
        [&] {
          return ownNodeUp ? ownNode.times(uids) == QList<int>{1, 1, 1} && idle() : queue->NodeDown;
        },
        30000))
        << queue->LogText.toStdString();
    runAs("TAVREN", nodePort, true);
    EXPECT_TRUE(waitFor(
        [&] {
          return batchNode.times(uids) == QList<int>{1, 1, 1} && idle();
        },
        30000))
        << queue->LogText.toStdString();
  }
  stop();
  ownPeer = test::listenAsNode(otherNodePort, ownLane, &ownNode);
  ASSERT_TRUE(ownPeer);
  changeIdKilledAfterCommit(QStringLiteral("P84"), QStringLiteral("P85"));
  changeIdKilledAfterCommit(QStringLiteral("P85"), QStringLiteral("P86"));
  const QStringList last(all.size(), QStringLiteral("P86"));
  runAs("TAVREN2", otherNodePort, false);
  EXPECT_TRUE(waitFor([&] { return ownNode.values(all) == last && idle(); }, 60000))
      << ownNode.values(all).join(QLatin1Char(' ')).toStdString() << "\n"
      << queue->LogText.toStdString();
  runAs("TAVREN", nodePort, true);
  EXPECT_TRUE(waitFor([&] { return batchNode.values(all) == last && idle(); }, 60000))
      << batchNode.values(all).join(QLatin1Char(' ')).toStdString() << "\n"
      << queue->LogText.toStdString();
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ForwardingOwed WHERE Owed = 1")), 0);
}

// An image the node got, set back to unsent by hand ("Reset Sync.", which forwarding by what is
// received leaves to the batch) and then edited: the node gets it again as edited, as it gets the
// image that kept its mark.
TEST_P(OwedForwardingTest, AnImageSetBackToUnsentReachesTheNodeAgainWhenEdited) {
  if (!ready()) return;
  GatedNode node(1000000);
  dicom::DicomSerialDispatcher lane;
  auto peer = test::listenAsNode(nodePort, lane, &node);
  ASSERT_TRUE(peer);
  start();
  const QStringList uids = receive(QStringLiteral("1.2.3.83"), QStringLiteral("P83"), 2);
  ASSERT_TRUE(waitFor([&] { return sent() == 2 && idle(); }, 30000)) << queue->LogText.toStdString();
  auto r = test::runTool(kTool, {QStringLiteral("reset-sync"), uids[0]});
  ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
  r = test::runTool(kTool,
                    {QStringLiteral("edit"), QStringLiteral("cmdChangeID_Click"), QStringLiteral("txtChangeOLDID=P83"),
                     QStringLiteral("txtChangeNEWID=P87")},
                    90000);
  ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
  EXPECT_TRUE(waitFor([&] { return node.values(uids) == QStringList(2, QStringLiteral("P87")) && idle(); }, 30000))
      << node.values(uids).join(QLatin1Char(' ')).toStdString() << "\n"
      << queue->LogText.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Db, OwedForwardingTest, test::allBackends(), test::backendName);

}  // namespace

// The archive lock's order seen from outside, on SQLite and PostgreSQL: an edit waiting for a long
// move keeps neither receipts nor echoes waiting, and a retrieve asked for after the edit began
// waiting goes after it.
#include "QueryTestSupport.h"
#include "platform/db/testing/TestDatabases.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>

#include <atomic>
#include <thread>

using namespace tavren;
using namespace tavren::server;
namespace fs = std::filesystem;

namespace {

// Runs against a server started on the backend under test. The tests open their own connections
// from the same settings_, so they compete with the server for the same archive lock.
class LockOrderTest : public test::BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    if (!ready()) return;
    for (const char* tool : {"storescu", "storescp", "movescu", "getscu", "echoscu"})
      if (!test::haveTool(QString::fromLatin1(tool))) TAVREN_MISSING_TOOL() << tool << " is not installed";
    core = test::startServer(port, settings_);
    ASSERT_TRUE(core->isListening()) << core->log().logText().toStdString();
    // The tools call under these titles, and only registered callers are answered. Port 1 is never
    // dialled, because neither title is used as a move destination.
    test::addRemoteAet(db(), QStringLiteral("MOVESCU"), 1);
    test::addRemoteAet(db(), QStringLiteral("GETSCU"), 1);
  }
  void TearDown() override { core.reset(); }
  db::Connection& db() { return *core->database().MainConnection(); }

  // `count` images of `study`, as files to send.
  QStringList images(const char* study, int count) {
    const QStringList paths =
        test::makeStudyImages(folders_.root() / study, study, count, {{QStringLiteral("PatientID"), QStringLiteral("P7")}});
    EXPECT_FALSE(paths.isEmpty()) << "pydicom is not available";
    return paths;
  }
  static int filesIn(const fs::path& dir) {
    return static_cast<int>(QDir(QString::fromStdString(dir.string())).entryList(QDir::Files).size());
  }
  // Shared by movescu and getscu. The host and port close the list, so a tool's own options go in
  // front of it.
  QStringList retrieveArgs(const char* study) const {
    return {QStringLiteral("-v"),        QStringLiteral("-S"),
            QStringLiteral("-aec"),      QStringLiteral("TAVREN"),
            QStringLiteral("-k"),        QStringLiteral("QueryRetrieveLevel=STUDY"),
            QStringLiteral("-k"),        QStringLiteral("StudyInstanceUID=") + QLatin1String(study),
            QStringLiteral("127.0.0.1"), QString::number(port)};
  }

  int port = test::freePort();
  std::unique_ptr<ServerCore> core;
};

// The move holds the lock shared, the edit queues behind it, a receipt and an echo pass meanwhile,
// and a get queues last. With 12 images at about a second each, some ten seconds remain for the
// middle steps once the first image has arrived.
TEST_P(LockOrderTest, AnEditWaitingForAMoveHoldsUpNoReceiptAndGoesBeforeALaterGet) {
  constexpr int kMoved = 12;
  auto stored = test::storeFiles(port, images("1.20", kMoved));
  ASSERT_EQ(stored.exitCode, 0) << stored.output.toStdString();
  stored = test::storeFiles(port, images("1.21", 3));
  ASSERT_EQ(stored.exitCode, 0) << stored.output.toStdString();
  const QStringList late = images("1.22", 1);
  ASSERT_TRUE(test::settleConversions(*core));

  // A destination that takes an image a second: the move holds the lock for as long.
  const fs::path movedTo = folders_.root() / "moved", gotTo = folders_.root() / "got";
  fs::create_directories(movedTo);
  fs::create_directories(gotTo);
  QProcess peer;
  const int peerPort = test::freePort();
  peer.start(QStringLiteral("storescp"),
             {QStringLiteral("--sleep-after"), QStringLiteral("1"), QStringLiteral("-aet"), QStringLiteral("STORESCP"),
              QStringLiteral("-od"), QString::fromStdString(movedTo.string()), QString::number(peerPort)});
  ASSERT_TRUE(peer.waitForStarted(5000));
  ASSERT_TRUE(test::waitForPort(peerPort, 15000));
  test::addRemoteAet(db(), QStringLiteral("STORESCP"), peerPort);
  QProcess move;
  move.setProcessChannelMode(QProcess::MergedChannels);
  move.start(QStringLiteral("movescu"),
             QStringList{QStringLiteral("-aem"), QStringLiteral("STORESCP")} + retrieveArgs("1.20"));
  // The server's work depends on this thread's event loop, so each wait has to process events; a
  // plain blocking wait would keep the server from serving the tools being waited for.
  const auto serving = [&](const std::function<bool()>& done, int ms = 60000) {
    return test::waitUntil(
        [&] {
          QCoreApplication::processEvents();
          return done();
        },
        ms);
  };
  // Files are sent under the lock, so a first file at the destination shows that the move already
  // holds it when the edit asks.
  ASSERT_TRUE(serving([&] { return filesIn(movedTo) >= 1; }));

  // An edit from another program: it waits for the move, as long as that takes.
  std::atomic<bool> editHeld = false;
  // The start value -1 differs from the expected 0, so an edit that never reached the lock cannot
  // pass for one that came before the get.
  std::atomic<int> gotBeforeEdit = -1;
  std::thread edit([&] {
    auto connection = db::Connection::open(settings_);
    if (!connection) return;
    // This blocks until the move lets go, hence the separate thread and connection. The get's
    // files are counted while the lock is held and before editHeld is set, so whoever sees
    // editHeld true also sees the count. The lock is released when the lambda returns.
    db::ArchiveLock lock(*connection);
    gotBeforeEdit = filesIn(gotTo);
    editHeld = lock.held();
  });
  auto probe = db::Connection::open(settings_);
  ASSERT_TRUE(probe);
  // A shared request of this mode fits beside the move's shared hold but yields to a waiting edit,
  // so the first refusal shows that the edit is queued. Each probe is a temporary that gives a
  // granted lock back at once; keeping it would hold up the edit as well.
  EXPECT_TRUE(
      serving([&] { return !db::ArchiveLock(*probe, 0, db::Connection::LockMode::SharedAfterEdits).held(); }, 10000))
      << "the edit never announced itself";

  // A receipt and an echo meanwhile are answered while the edit still waits.
  const auto received = test::storeFiles(port, late);
  EXPECT_EQ(received.exitCode, 0) << received.output.toStdString();
  db::Cursor c = db().exec(db::Statement("SELECT count(*) FROM ImageTable WHERE InstanceUID = '1.22.1.1'"));
  ASSERT_TRUE(c.next());
  EXPECT_EQ(c.value(0).toInt(), 1) << received.output.toStdString();
  // Dropping the cursor ends the read on the server's own connection before the server is put to
  // work again.
  c = db::Cursor();
  const auto echo = test::runTool(QStringLiteral("echoscu"), {QStringLiteral("-aec"), QStringLiteral("TAVREN"),
                                                              QStringLiteral("127.0.0.1"), QString::number(port)});
  EXPECT_EQ(echo.exitCode, 0) << echo.output.toStdString();
  // Only while the edit is still waiting do the two answers above prove that it held up neither of
  // them.
  EXPECT_FALSE(editHeld.load()) << "the move ended before the receipt and the echo were answered";

  // A get asked for now sends nothing before the edit had its turn.
  QProcess get;
  get.setProcessChannelMode(QProcess::MergedChannels);
  get.start(QStringLiteral("getscu"),
            QStringList{QStringLiteral("-od"), QString::fromStdString(gotTo.string())} + retrieveArgs("1.21"));
  QString getOutput;
  // The verbose output tells when the request goes out. Reading empties the process buffer, so the
  // text is collected here for the failure message at the end.
  EXPECT_TRUE(serving([&] {
    getOutput += QString::fromLocal8Bit(get.readAll());
    return getOutput.contains(QStringLiteral("Sending C-GET Request"));
  }));
  EXPECT_TRUE(serving([&] { return editHeld.load(); }));
  edit.join();
  // Zero means that no image of the get had arrived when the edit's turn came.
  EXPECT_EQ(gotBeforeEdit.load(), 0);
  // Both tools must have ended before the files are counted. The full 12 and 3 show that the
  // waiting edit cut the move short by nothing and only delayed the get.
  EXPECT_TRUE(serving([&] { return move.state() == QProcess::NotRunning && get.state() == QProcess::NotRunning; }));
  EXPECT_EQ(filesIn(movedTo), kMoved) << move.readAll().toStdString();
  EXPECT_EQ(filesIn(gotTo), 3) << (getOutput + QString::fromLocal8Bit(get.readAll())).toStdString();
  // storescp goes on listening until it is stopped.
  peer.kill();
  peer.waitForFinished(5000);
}

INSTANTIATE_TEST_SUITE_P(Db, LockOrderTest, test::allBackends(), test::backendName);

}  // namespace

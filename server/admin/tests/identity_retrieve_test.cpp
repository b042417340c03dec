// End to end: after "Change" gives a patient another ID, what a move or a get sends carries the ID
// a query answers, for images already converted and for images still waiting for their
// conversion.
#include "platform/files/DriveMap.h"
#include "server/admin/Maintenance.h"
#include "server/core/ArchiveConversions.h"
#include "server/query/tests/QueryTestSupport.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QProcess>

#include <functional>

using namespace tavren;
using namespace tavren::server;
namespace fs = std::filesystem;

namespace {

class IdentityRetrieveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"storescu", "storescp", "movescu", "getscu", "findscu"})
      if (!test::haveTool(QString::fromLatin1(tool))) TAVREN_MISSING_TOOL() << tool << " is not installed";
    core = test::startServer(port);
    ASSERT_TRUE(core->isListening());
    test::addRemoteAet(db(), QStringLiteral("MOVESCU"), 1);
    test::addRemoteAet(db(), QStringLiteral("GETSCU"), 1);
  }
  void TearDown() override { core.reset(); }
  db::Connection& db() { return *core->database().MainConnection(); }

  // `count` images of `study` for patient P103, stored through the server.
  test::ToolRun store(const char* study, int count = 3) {
    const QStringList paths = test::makeStudyImages(
        folders.root() / study, study, count,
        {{QStringLiteral("PatientID"), QStringLiteral("P103")}, {QStringLiteral("PatientName"), QStringLiteral("ROE^ANN")}});
    if (paths.isEmpty()) return {};
    return test::storeFiles(port, paths);
  }
  // The Patient IDs of the files in `dir`, sorted.
  static QStringList patientIDs(const fs::path& dir) {
    QStringList ids;
    QDirIterator it(QString::fromStdString(dir.string()), QDir::Files);
    while (it.hasNext()) {
      dicom::DicomDataSet ds;
      ids << (ds.readFile(it.next().toStdString()) ? QString::fromStdString(ds.getString(dicom::tags::PatientID))
                                                   : QStringLiteral("<unreadable>"));
    }
    ids.sort();
    return ids;
  }
  QStringList moved(const char* study) {
    const fs::path dir = folders.root() / (std::string("moved-") + study);
    fs::create_directories(dir);
    QProcess peer;
    const int peerPort = test::freePort();
    peer.start(QStringLiteral("storescp"),
               {QStringLiteral("+xa"), QStringLiteral("-aet"), QStringLiteral("STORESCP"), QStringLiteral("-od"),
                QString::fromStdString(dir.string()), QString::number(peerPort)});
    peer.waitForStarted(5000);
    test::waitForPort(peerPort, 15000);
    db().exec(db::Statement("DELETE FROM RemoteAETs WHERE RemoteAET = 'STORESCP'"));
    test::addRemoteAet(db(), QStringLiteral("STORESCP"), peerPort);
    const auto r =
        test::runTool(QStringLiteral("movescu"),
                      {QStringLiteral("-S"), QStringLiteral("-aec"), QStringLiteral("TAVREN"), QStringLiteral("-aem"),
                       QStringLiteral("STORESCP"), QStringLiteral("-k"), QStringLiteral("QueryRetrieveLevel=STUDY"),
                       QStringLiteral("-k"), QStringLiteral("StudyInstanceUID=") + QLatin1String(study),
                       QStringLiteral("127.0.0.1"), QString::number(port)});
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
    peer.kill();
    peer.waitForFinished(5000);
    return patientIDs(dir);
  }
  QStringList got(const char* study) {
    const fs::path dir = folders.root() / (std::string("got-") + study);
    fs::create_directories(dir);
    const auto r = test::runTool(
        QStringLiteral("getscu"),
        {QStringLiteral("-S"), QStringLiteral("-aec"), QStringLiteral("TAVREN"), QStringLiteral("-od"),
         QString::fromStdString(dir.string()), QStringLiteral("-k"), QStringLiteral("QueryRetrieveLevel=STUDY"),
         QStringLiteral("-k"), QStringLiteral("StudyInstanceUID=") + QLatin1String(study), QStringLiteral("127.0.0.1"),
         QString::number(port)});
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
    return patientIDs(dir);
  }
  admin::EditOutcome change(const char* from, const char* to) {
    admin::Maintenance m(core->database(), core->log());
    m.txtChangeOLDID = QString::fromLatin1(from);
    m.txtChangeNEWID = QString::fromLatin1(to);
    return m.cmdChangeID_Click();
  }

  test::TempSuiteFolders folders;
  int port = test::freePort();
  std::unique_ptr<ServerCore> core;
};

TEST_F(IdentityRetrieveTest, AfterChangeMovesAndGetsSendTheNewPatientID) {
  const QStringList changed(3, QStringLiteral("P103X"));
  const auto stored = store("1.8");
  ASSERT_EQ(stored.exitCode, 0) << stored.output.toStdString();
  ASSERT_TRUE(test::settleConversions(*core));
  EXPECT_EQ(change("P103", "P103X").message, "DONE.");
  const auto found = test::findscu(
      port, folders.root(), QStringLiteral("-S"),
      {QStringLiteral("QueryRetrieveLevel=STUDY"), QStringLiteral("StudyInstanceUID=1.8"), QStringLiteral("PatientID")},
      QStringLiteral("MOVESCU"));
  EXPECT_EQ(test::values(found.responses, 0x0010, 0x0020), std::vector<std::string>{"P103X"});
  EXPECT_EQ(moved("1.8"), changed);
  EXPECT_EQ(got("1.8"), changed);
}

// "Change" started while a move or a get of a study is sending (by srvtool beside the server, and
// in the server itself): the edit waits for the send, so every image sent carries one Patient ID
// and name, and then changes them all.
TEST_F(IdentityRetrieveTest, AChangeWhileAStudyIsSentWaitsForTheSend) {
  const QString tool = QStringLiteral(TAVREN_BINARY_DIR "/bin/srvtool");
  if (!QFileInfo::exists(tool)) TAVREN_MISSING_TOOL() << "srvtool is not built";
  // A small study for a destination that takes an image a second, a larger one for a get.
  auto stored = store("1.10", 6);
  ASSERT_EQ(stored.exitCode, 0) << stored.output.toStdString();
  stored = store("1.11", 300);
  ASSERT_EQ(stored.exitCode, 0) << stored.output.toStdString();
  ASSERT_TRUE(test::settleConversions(*core));
  const auto filesIn = [](const fs::path& dir) {
    return static_cast<int>(QDir(QString::fromStdString(dir.string())).entryList(QDir::Files).size());
  };
  const auto names = [](const fs::path& dir) {
    QStringList out;
    QDirIterator it(QString::fromStdString(dir.string()), QDir::Files);
    while (it.hasNext()) {
      dicom::DicomDataSet ds;
      if (ds.readFile(it.next().toStdString())) out << QString::fromStdString(ds.getString(dicom::tags::PatientName));
    }
    out.removeDuplicates();
    return out;
  };
  // Runs the retrieve until `dir` holds a few of its `count` images, then the edit; what the
  // images received carry.
  const auto editWhileSent = [&](const QStringList& retrieve, const char* study, const fs::path& dir, int count,
                                 const std::function<void()>& edit) {
    QProcess requester;
    requester.setProcessChannelMode(QProcess::MergedChannels);
    requester.start(retrieve.first(),
                    retrieve.mid(1) + QStringList{QStringLiteral("-S"), QStringLiteral("-aec"), QStringLiteral("TAVREN"),
                                                  QStringLiteral("-k"), QStringLiteral("QueryRetrieveLevel=STUDY"),
                                                  QStringLiteral("-k"), QStringLiteral("StudyInstanceUID=") + QLatin1String(study),
                                                  QStringLiteral("127.0.0.1"), QString::number(port)});
    EXPECT_TRUE(test::waitUntil([&] {
      QCoreApplication::processEvents();
      return filesIn(dir) >= 2;
    }, 30000));
    EXPECT_LT(filesIn(dir), count);
    edit();
    EXPECT_TRUE(requester.state() == QProcess::NotRunning || requester.waitForFinished(120000));
    EXPECT_EQ(filesIn(dir), count) << requester.readAll().toStdString();
    QStringList ids = patientIDs(dir);
    ids.removeDuplicates();
    return ids;
  };

  const fs::path movedTo = folders.root() / "moved-1.10";
  fs::create_directories(movedTo);
  QProcess peer;
  const int peerPort = test::freePort();
  peer.start(QStringLiteral("storescp"), {QStringLiteral("--sleep-after"), QStringLiteral("1"), QStringLiteral("-aet"),
                                          QStringLiteral("STORESCP"), QStringLiteral("-od"),
                                          QString::fromStdString(movedTo.string()), QString::number(peerPort)});
  peer.waitForStarted(5000);
  test::waitForPort(peerPort, 15000);
  test::addRemoteAet(db(), QStringLiteral("STORESCP"), peerPort);
  test::ToolRun edited;
  EXPECT_EQ(editWhileSent({QStringLiteral("movescu"), QStringLiteral("-aem"), QStringLiteral("STORESCP")}, "1.10",
                          movedTo, 6,
                          [&] {
                            // The server goes on meanwhile: it rewrites its own copies of what
                            // the edit changed.
                            QProcess edit;
                            edit.setProcessChannelMode(QProcess::MergedChannels);
                            edit.start(tool, {QStringLiteral("edit"), QStringLiteral("cmdChangeID_Click"),
                                              QStringLiteral("txtChangeOLDID=P103"), QStringLiteral("txtChangeNEWID=P104")});
                            test::waitUntil([&] {
                              QCoreApplication::processEvents();
                              return edit.state() == QProcess::NotRunning;
                            }, 120000);
                            edited.exitCode = edit.exitCode();
                            edited.output = QString::fromLocal8Bit(edit.readAll());
                          }),
            QStringList{QStringLiteral("P103")});
  EXPECT_EQ(edited.exitCode, 0) << edited.output.toStdString();
  EXPECT_EQ(names(movedTo).size(), 1);
  peer.kill();
  peer.waitForFinished(5000);

  // The server's own "Change" runs on its logic thread, which the get does not wait for.
  const fs::path gotTo = folders.root() / "got-1.11";
  fs::create_directories(gotTo);
  const auto ids = editWhileSent({QStringLiteral("getscu"), QStringLiteral("-od"), QString::fromStdString(gotTo.string())},
                                 "1.11", gotTo, 300, [&] { EXPECT_EQ(change("P104", "P105").message, "DONE."); });
  EXPECT_EQ(ids.size(), 1) << ids.join(QLatin1Char(' ')).toStdString();
  EXPECT_EQ(names(gotTo).size(), 1);
  EXPECT_EQ(moved("1.11"), QStringList(300, QStringLiteral("P105")));
}

// Images still in their received form when the ID changes: the conversion that follows takes the
// rewritten file, not the one it would have read before.
TEST_F(IdentityRetrieveTest, ImagesWaitingForTheirConversionKeepTheNewPatientID) {
  ASSERT_TRUE(test::settleConversions(*core));
  ArchiveConversions* conversions = core->conversions();
  if (!conversions) GTEST_SKIP() << "this archive converts before it answers";
  conversions->hold(true);
  conversions->setBeforeAnswerBytes(0);  // the small images wait for the conversions too
  const auto stored = store("1.9");
  ASSERT_EQ(stored.exitCode, 0) << stored.output.toStdString();
  EXPECT_EQ(change("P103", "P103X").message, "DONE.");
  conversions->hold(false);
  ASSERT_TRUE(test::settleConversions(*core));
  db::Cursor c = db().exec(db::Statement("SELECT count(*) FROM PendingConversions"));
  ASSERT_TRUE(c.next());
  EXPECT_EQ(c.value(0).toInt(), 0);
  c = db::Cursor();
  const QStringList changed(3, QStringLiteral("P103X"));
  EXPECT_EQ(moved("1.9"), changed);
  EXPECT_EQ(got("1.9"), changed);
}

}  // namespace

// The headless archive server as a program: started with a temporary configuration on a free
// loopback port, it answers echoscu and storescu, and ends on SIGTERM with status 0.
#include "server/core/tests/ServerTestSupport.h"
#include "platform/db/Connection.h"
#include "platform/db/testing/TestDatabases.h"
#include "platform/settings/Settings.h"
#include "server/core/InstanceLock.h"
#include "platform/dicom/DicomDataSet.h"
#include "platform/dicomcore/DataSetScan.h"
#include "platform/testing/HostileDataSets.h"
#include "platform/testing/RawDicomPeer.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>

#include <QTcpServer>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>

using namespace tavren;

namespace {

// Starts the headless server on the folders' configuration, its output and errors read as one;
// true once it listens, `out` holding what it printed by then.
bool startHeadless(QProcess& server, const test::TempSuiteFolders& folders, QString& out) {
  server.setProcessChannelMode(QProcess::MergedChannels);
  server.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/TavrenServer"),
               {QStringLiteral("--headless"), QStringLiteral("--config"), QString::fromStdString(folders.config().string())});
  return test::waitForOutput(server, out, QStringLiteral("listening"), 30000);
}

// The image rows of the folders' archive (those matching `where`, when given), read as another
// program reads them; -1 when they cannot be.
int imageRows(const test::TempSuiteFolders& folders, const QString& where = {}) {
  const auto r = test::runTool(
      QStringLiteral(TAVREN_TEST_PYTHON),
      {QStringLiteral("-c"),
       QStringLiteral("import os, sqlite3, sys\n"
                      "print(sqlite3.connect(os.path.join(sys.argv[1], 'db', 'DICOM.sqlite')).execute(\n"
                      "    'select count(*) from ImageTable ' + sys.argv[2]).fetchone()[0])\n"),
       QString::fromStdString(folders.data().string()), where});
  return r.exitCode == 0 ? r.output.trimmed().toInt() : -1;
}

}  // namespace

namespace {


TEST(HeadlessServer, AnswersEchoAndStoreAndStopsOnSigterm) {
  test::app();
  if (!test::haveTool(QStringLiteral("storescu")) || !test::haveTool(QStringLiteral("echoscu")))
    TAVREN_MISSING_TOOL() << "the DCMTK tools are not installed";
  test::TempSuiteFolders folders;
  const int port = test::freePort();
  SaveSetting("PACS", "SERVER", "PORT", std::to_string(port));
  const auto image = folders.root() / "ct.dcm";
  if (!test::makeImages({{image, {}, {}, true}}, folders.root())) TAVREN_MISSING_TOOL() << "pydicom is not available";

  QProcess server;
  server.setProcessChannelMode(QProcess::SeparateChannels);
  server.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/TavrenServer"),
               {QStringLiteral("--headless"), QStringLiteral("--config"), QString::fromStdString(folders.config().string())});
  QString out;
  ASSERT_TRUE(test::waitForOutput(server, out, QStringLiteral("listening"), 30000))
      << out.toStdString() << server.readAllStandardError().toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("AE title TAVREN, port %1, listening").arg(port))) << out.toStdString();

  const auto echo = test::runTool(QStringLiteral("echoscu"),
                                  {QStringLiteral("-aec"), QStringLiteral("TAVREN"), QStringLiteral("127.0.0.1"),
                                   QString::number(port)});
  EXPECT_EQ(echo.exitCode, 0) << echo.output.toStdString();
  const auto store = test::storeFiles(port, {QString::fromStdString(image.string())});
  EXPECT_EQ(store.exitCode, 0) << store.output.toStdString();
  EXPECT_FALSE(store.output.contains(QStringLiteral("Error"))) << store.output.toStdString();

  // Generous: a loaded machine can take seconds to schedule the shutdown and the sanitizers'
  // exit scan; only a hang misses it.
  ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
  ASSERT_TRUE(server.waitForFinished(test::scaledLimitMs(60000))) << "still running a minute after SIGTERM";
  EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(server.exitCode(), 0);
  out += QString::fromUtf8(server.readAllStandardOutput());
  EXPECT_TRUE(out.contains(QStringLiteral("Stopped listening."))) << out.toStdString();

  // The image went under the data folder's drive root.
  int files = 0;
  QDirIterator it(QString::fromStdString((folders.data() / "drives").string()), {QStringLiteral("*.dcm")},
                  QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    ++files;
  }
  EXPECT_EQ(files, 1);
}

TEST(HeadlessServer, ForwardsAStoredImageToTheStorageNode) {
  test::app();
  if (!test::haveTool(QStringLiteral("storescu")) || !test::haveTool(QStringLiteral("storescp")))
    TAVREN_MISSING_TOOL() << "the DCMTK tools are not installed";
  test::TempSuiteFolders folders;
  const int port = test::freePort();
  const int nodePort = test::freePort();
  SaveSetting("PACS", "SERVER", "PORT", std::to_string(port));
  SaveSetting("PACS", "SERVER", "StoragePort", std::to_string(nodePort));
  SaveSetting("PACS", "SERVER", "StorageAE", "NODE");
  SaveSetting("PACS", "SERVER", "txtSendTO", "127.0.0.1");
  SaveSetting("PACS", "SERVER", "chkAuotEcho", "1");
  const auto image = folders.root() / "ct.dcm";
  if (!test::makeImages({{image, {{QStringLiteral("SOPInstanceUID"), QStringLiteral("1.2.3.55")}}, {}, true}},
                        folders.root()))
    TAVREN_MISSING_TOOL() << "pydicom is not available";
  const auto received = folders.root() / "node";
  std::filesystem::create_directories(received);

  QProcess node;
  node.start(QStringLiteral("storescp"), {QStringLiteral("-aet"), QStringLiteral("NODE"), QStringLiteral("-od"),
                                          QString::fromStdString(received.string()), QString::number(nodePort)});
  ASSERT_TRUE(node.waitForStarted(5000));
  QProcess server;
  server.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/TavrenServer"),
               {QStringLiteral("--headless"), QStringLiteral("--config"), QString::fromStdString(folders.config().string())});
  QString out;
  ASSERT_TRUE(test::waitForOutput(server, out, QStringLiteral("listening"), 30000)) << out.toStdString();
  const auto store = test::storeFiles(port, {QString::fromStdString(image.string())});
  EXPECT_EQ(store.exitCode, 0) << store.output.toStdString();

  bool arrived = false;
  QElapsedTimer t;
  t.start();
  while (!arrived && t.elapsed() < 20000) {
    server.waitForReadyRead(100);
    out += QString::fromUtf8(server.readAllStandardOutput());
    for (const auto& e : std::filesystem::directory_iterator(received))
      arrived = arrived || e.path().filename().string().find("1.2.3.55") != std::string::npos;
  }
  ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
  server.waitForFinished(5000);
  node.terminate();
  node.waitForFinished(3000);
  EXPECT_TRUE(arrived) << out.toStdString();
}

// Images queued for a node that is down, in auto-forwarding mode alone, survive the archive's
// end, whether it is stopped (SIGTERM) or killed (SIGKILL): after the restart and the node's
// return every image reaches the node exactly once and is marked sent.
TEST(HeadlessServer, ImagesQueuedForADownNodeReachItOnceAfterTheArchiveIsStoppedOrKilled) {
  test::app();
  if (!test::haveTool(QStringLiteral("storescu")) || !test::haveTool(QStringLiteral("storescp")))
    TAVREN_MISSING_TOOL() << "the DCMTK tools are not installed";
  constexpr int kImages = 20;
  for (const int signal : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGKILL");
    test::TempSuiteFolders folders;
    const int port = test::freePort();
    const int nodePort = test::freePort();
    SaveSetting("PACS", "SERVER", "PORT", std::to_string(port));
    SaveSetting("PACS", "SERVER", "StoragePort", std::to_string(nodePort));
    SaveSetting("PACS", "SERVER", "StorageAE", "NODE");
    SaveSetting("PACS", "SERVER", "txtSendTO", "127.0.0.1");
    SaveSetting("PACS", "SERVER", "chkAuotEcho", "1");
    SaveSetting("PACS", "SERVER", "chkSendEveryMin", "0");
    std::vector<test::ImageRecipe> recipes;
    QStringList files;
    for (int i = 0; i < kImages; ++i) {
      recipes.push_back({folders.root() / "in" / (std::to_string(i) + ".dcm"),
                         QJsonObject{{QStringLiteral("SOPInstanceUID"), QStringLiteral("1.2.3.9.%1").arg(i)},
                                     {QStringLiteral("InstanceNumber"), QString::number(i + 1)}},
                         {},
                         false});
      files << QString::fromStdString(recipes.back().file.string());
    }
    std::filesystem::create_directories(folders.root() / "in");
    if (!test::makeImages(recipes, folders.root())) TAVREN_MISSING_TOOL() << "pydicom is not available";
    const auto received = folders.root() / "node";
    std::filesystem::create_directories(received);

    const auto start = [&](QProcess& server, QString& out) { return startHeadless(server, folders, out); };
    {
      QProcess server;
      QString out;
      ASSERT_TRUE(start(server, out)) << out.toStdString();
      const auto store = test::storeFiles(port, files);
      ASSERT_EQ(store.exitCode, 0) << store.output.toStdString();
      // The node is down: the archive says so once and the images wait in its queue.
      ASSERT_TRUE(test::waitForOutput(server, out, QStringLiteral("does not answer"), 30000)) << out.toStdString();
      ::kill(static_cast<pid_t>(server.processId()), signal);
      ASSERT_TRUE(server.waitForFinished(test::scaledLimitMs(60000)));
    }
    QProcess server;
    QString out;
    ASSERT_TRUE(start(server, out)) << out.toStdString();
    QProcess node;
    node.start(QStringLiteral("storescp"), {QStringLiteral("-aet"), QStringLiteral("NODE"), QStringLiteral("+uf"),
                                            QStringLiteral("-od"), QString::fromStdString(received.string()),
                                            QString::number(nodePort)});
    ASSERT_TRUE(node.waitForStarted(5000));
    const auto sent = [&] {
      std::error_code ec;
      int n = 0;
      for (const auto& e : std::filesystem::directory_iterator(received, ec)) n += e.is_regular_file() ? 1 : 0;
      return n;
    };
    const auto marked = [&] { return imageRows(folders, QStringLiteral("where SyncStatus = '1'")); };
    EXPECT_TRUE(test::waitUntil([&] { return marked() == kImages; }, test::scaledLimitMs(120000), 500))
        << marked() << " marked, " << sent() << " received\n" << out.toStdString()
        << server.readAllStandardOutput().toStdString();
    // Each file the node wrote is another reception (unique names): one per image.
    const auto uids = test::runTool(
        QStringLiteral(TAVREN_TEST_PYTHON),
        {QStringLiteral("-c"),
         QStringLiteral("import glob, os, sys, pydicom\n"
                        "print(' '.join(sorted(pydicom.dcmread(f).SOPInstanceUID for f in glob.glob(os.path.join(sys.argv[1], '*')))))\n"),
         QString::fromStdString(received.string())});
    QStringList expected;
    for (int i = 0; i < kImages; ++i) expected << QStringLiteral("1.2.3.9.%1").arg(i);
    expected.sort();
    EXPECT_EQ(uids.output.trimmed().toStdString(), expected.join(QLatin1Char(' ')).toStdString());
    ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
    server.waitForFinished(test::scaledLimitMs(60000));
    node.terminate();
    node.waitForFinished(3000);
  }
}

}  // namespace

namespace {

// A start that cannot serve ends at once with status 1 and its reason, so a service manager
// sees it fail: the port taken, another copy on the same data folder, a connection file that
// cannot be read, a stored AE title the server cannot go by (never replaced by a default).
TEST(HeadlessServer, EndsWithStatusOneAndTheReasonWhenItCannotServe) {
  test::app();
  enum class Fault { PortTaken, SecondCopy, MalformedConnectionFile, EmptyAETitle, LongAETitle };
  const struct {
    Fault fault;
    const char* reason;
  } cases[] = {
      {Fault::PortTaken, "Failed to Listen on Port"},
      {Fault::SecondCopy, "systemctl stop tavrenserver"},
      {Fault::MalformedConnectionFile, "Connection string port is not a number: abc"},
      {Fault::EmptyAETitle, "Invalid AE title: This Application Entity Title: \"\" is not allowed"},
      {Fault::LongAETitle, "AEName under [SERVER] in PACS.ini"},
  };
  for (const auto& c : cases) {
    test::TempSuiteFolders folders;
    const int port = test::freePort();
    SaveSetting("PACS", "SERVER", "PORT", std::to_string(port));
    QTcpServer holder;
    std::optional<server::InstanceLock> first;
    switch (c.fault) {
      case Fault::PortTaken: ASSERT_TRUE(holder.listen(QHostAddress::Any, static_cast<quint16>(port))); break;
      case Fault::SecondCopy:
        first.emplace();
        ASSERT_TRUE(first->acquired());
        break;
      case Fault::MalformedConnectionFile:
        std::filesystem::create_directories(folders.config());
        std::ofstream(folders.config() / "DBServer.txt") << "Provider=QPSQL;Server=127.0.0.1;uid=u;pwd=;Port=abc\n";
        break;
      case Fault::EmptyAETitle: SaveSetting("PACS", "SERVER", "AEName", ""); break;
      case Fault::LongAETitle: SaveSetting("PACS", "SERVER", "AEName", "ARCHIVE_OF_RADIOLOGY"); break;
    }
    QProcess server;
    QElapsedTimer t;
    t.start();
    server.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/TavrenServer"),
                 {QStringLiteral("--headless"), QStringLiteral("--config"),
                  QString::fromStdString(folders.config().string())});
    ASSERT_TRUE(server.waitForFinished(15000)) << c.reason << ": still running";
    EXPECT_LT(t.elapsed(), 15000);
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit) << c.reason;
    EXPECT_EQ(server.exitCode(), 1) << c.reason;
    const QString err = QString::fromUtf8(server.readAllStandardError());
    EXPECT_TRUE(err.contains(QLatin1String(c.reason))) << c.reason << "\n" << err.toStdString();
    EXPECT_FALSE(QString::fromUtf8(server.readAllStandardOutput()).contains(QStringLiteral(", listening")));
  }
}

// Two servers started at the same moment on one empty PostgreSQL database: one creates the
// schema while the other waits for it; neither logs a failed step, and the version row is
// written once.
TEST(HeadlessServer, TwoServersStartedTogetherOnOneEmptyDatabaseTakeTurns) {
  test::app();
  constexpr int kRounds = 5;
  for (int round = 0; round < kRounds; ++round) {
    test::TempSuiteFolders folders;
    std::string skip;
    const auto database = test::freshDatabase(db::Backend::PostgreSQL, folders.root(), &skip);
    if (!database && ::testing::Test::HasFailure()) FAIL() << skip;
    if (!database) TAVREN_MISSING_TOOL() << skip;
    QProcess servers[2];
    QString out[2];
    for (int i = 0; i < 2; ++i) {
      const auto mine = folders.root() / ("server" + std::to_string(i));
      test::writeConnectionFile(mine / "config", *database);
      std::ofstream(mine / "config" / "PACS.ini") << "[SERVER]\nPORT=" << test::freePort() << "\n";
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert(QStringLiteral("TAVREN_DATA_DIR"), QString::fromStdString((mine / "data").string()));
      env.insert(QStringLiteral("TAVREN_CACHE_DIR"), QString::fromStdString((mine / "cache").string()));
      servers[i].setProcessEnvironment(env);
    }
    for (int i = 0; i < 2; ++i)
      servers[i].start(QStringLiteral(TAVREN_BINARY_DIR "/bin/TavrenServer"),
                       {QStringLiteral("--headless"), QStringLiteral("--config"),
                        QString::fromStdString((folders.root() / ("server" + std::to_string(i)) / "config").string())});
    for (int i = 0; i < 2; ++i) {
      EXPECT_TRUE(test::waitForOutput(servers[i], out[i], QStringLiteral(", listening"), 60000))
          << out[i].toStdString() << servers[i].readAllStandardError().toStdString();
      ::kill(static_cast<pid_t>(servers[i].processId()), SIGTERM);
    }
    for (int i = 0; i < 2; ++i) {
      servers[i].waitForFinished(20000);
      out[i] += QString::fromUtf8(servers[i].readAllStandardOutput());
      for (const char* bad : {"fail", "duplicate key", "already exists", "Configuration:", "Cannot"})
        EXPECT_FALSE(out[i].contains(QLatin1String(bad), Qt::CaseInsensitive))
            << "round " << round << ", server " << i << ": " << bad << "\n" << out[i].toStdString();
    }
    QString error;
    auto c = db::Connection::open(*database, &error);
    ASSERT_TRUE(c) << error.toStdString();
    db::Cursor rows = c->exec(db::Statement("SELECT DBVersion FROM Configuration"));
    ASSERT_TRUE(rows.next()) << "round " << round << ": no version row " << rows.error().toStdString();
    EXPECT_EQ(rows.text(QStringLiteral("DBVersion")), "9");
    EXPECT_FALSE(rows.next()) << "round " << round << ": two Configuration rows";
  }
}

// "--help" needs no display: it prints the options and exits before any window system is asked for.
TEST(HeadlessServer, HelpPrintsTheOptionsWithoutADisplay) {
  test::app();
  QProcess server;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
  server.setProcessEnvironment(env);
  server.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/TavrenServer"), {QStringLiteral("--help")});
  ASSERT_TRUE(server.waitForFinished(10000));
  EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(server.exitCode(), 0);
  const QString out = QString::fromUtf8(server.readAllStandardOutput());
  for (const char* option : {"--headless", "--config DIR", "--help"})
    EXPECT_TRUE(out.contains(QLatin1String(option))) << out.toStdString();
}

// Killed outright while it converts what it received, the server leaves every image row naming
// a whole readable file; started again it takes the conversions up, and every file ends in the
// archive's syntax with the pixels sent.
TEST(HeadlessServer, KilledWhileConvertingItFinishesTheConversionsAtTheNextStart) {
  test::app();
  if (!test::haveTool(QStringLiteral("storescu"))) TAVREN_MISSING_TOOL() << "storescu is not installed";
  test::TempSuiteFolders folders;
  const int port = test::freePort();
  SaveSetting("PACS", "SERVER", "PORT", std::to_string(port));
  const auto sent = folders.root() / "sent";
  std::filesystem::create_directories(sent);
  // Full-size slices, so that the conversions are still running when the store is answered.
  const auto made = test::runTool(
      QStringLiteral(TAVREN_TEST_PYTHON),
      {QStringLiteral("-c"),
       QStringLiteral("import sys, numpy as np\n"
                      "from pydicom.dataset import Dataset, FileMetaDataset\n"
                      "from pydicom.uid import ExplicitVRLittleEndian, generate_uid\n"
                      "rng = np.random.default_rng(3)\n"
                      "study, series = generate_uid(), generate_uid()\n"
                      "for i in range(24):\n"
                      "    ds = Dataset()\n"
                      "    ds.SOPClassUID, ds.SOPInstanceUID = '1.2.840.10008.5.1.4.1.1.2', generate_uid()\n"
                      "    ds.PatientName, ds.PatientID, ds.PatientSex, ds.PatientBirthDate = 'KILL^NINE', 'K9', 'F', '19700101'\n"
                      "    ds.StudyInstanceUID, ds.SeriesInstanceUID, ds.StudyDate, ds.StudyTime = study, series, '20240102', '101500'\n"
                      "    ds.Modality, ds.SeriesNumber, ds.InstanceNumber, ds.StudyDescription = 'CT', '1', str(i + 1), 'HEAD'\n"
                      "    ds.Rows = ds.Columns = 512\n"
                      "    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 12, 11, 0\n"
                      "    ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, 'MONOCHROME2'\n"
                      "    ds.PixelData = rng.integers(0, 4096, (512, 512), dtype=np.uint16).tobytes()\n"
                      "    meta = FileMetaDataset()\n"
                      "    meta.MediaStorageSOPClassUID, meta.MediaStorageSOPInstanceUID = ds.SOPClassUID, ds.SOPInstanceUID\n"
                      "    meta.TransferSyntaxUID = ExplicitVRLittleEndian\n"
                      "    ds.file_meta = meta\n"
                      "    ds.is_little_endian, ds.is_implicit_VR = True, False\n"
                      "    ds.save_as(f'{sys.argv[1]}/{i:03d}.dcm', write_like_original=False)\n"),
       QString::fromStdString(sent.string())});
  if (made.exitCode != 0) TAVREN_MISSING_TOOL() << "pydicom or numpy is not available: " << made.output.toStdString();
  QStringList files;
  for (const auto& e : std::filesystem::directory_iterator(sent)) files << QString::fromStdString(e.path().string());

  // Every image row names a readable file with the pixels sent; with "final", in JPEG Lossless.
  const auto check = [&](bool final) {
    return test::runTool(
        QStringLiteral(TAVREN_TEST_PYTHON),
        {QStringLiteral("-c"),
         QStringLiteral("import glob, os, sqlite3, sys, numpy, pydicom\n"
                        "data, sent, final = sys.argv[1], sys.argv[2], sys.argv[3] == '1'\n"
                        "pixels = {}\n"
                        "for f in glob.glob(os.path.join(sent, '*.dcm')):\n"
                        "    d = pydicom.dcmread(f); pixels[d.SOPInstanceUID] = d.pixel_array\n"
                        "rows = sqlite3.connect(os.path.join(data, 'db', 'DICOM.sqlite')).execute(\n"
                        "    'select InstanceUID, Filename from ImageTable').fetchall()\n"
                        "bad = []\n"
                        "for uid, name in rows:\n"
                        "    path = os.path.join(data, 'drives', name[0], *name[3:].split(chr(92)))\n"
                        "    try:\n"
                        "        d = pydicom.dcmread(path)\n"
                        "        ok = numpy.array_equal(d.pixel_array, pixels[uid]) and (\n"
                        "            not final or d.file_meta.TransferSyntaxUID == '1.2.840.10008.1.2.4.57')\n"
                        "    except Exception as e:\n"
                        "        ok = False\n"
                        "    if not ok: bad.append(name)\n"
                        "print(len(rows), 'rows', 'bad:', bad)\n"
                        "sys.exit(0 if len(rows) == len(pixels) and not bad else 1)\n"),
         QString::fromStdString(folders.data().string()), QString::fromStdString(sent.string()),
         final ? QStringLiteral("1") : QStringLiteral("0")});
  };

  const auto start = [&](QProcess& server) {
    QString out;
    return startHeadless(server, folders, out);
  };
  {
    QProcess server;
    ASSERT_TRUE(start(server));
    const auto store = test::storeFiles(port, files);
    EXPECT_EQ(store.exitCode, 0) << store.output.toStdString();
    ::kill(static_cast<pid_t>(server.processId()), SIGKILL);
    server.waitForFinished(10000);
  }
  const auto afterKill = check(false);
  EXPECT_EQ(afterKill.exitCode, 0) << afterKill.output.toStdString();

  QProcess server;
  ASSERT_TRUE(start(server));
  test::ToolRun last;
  EXPECT_TRUE(test::waitUntil([&] { return (last = check(true)).exitCode == 0; }, 120000)) << last.output.toStdString();
  ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
  server.waitForFinished(test::scaledLimitMs(60000));
}

// A server killed after a receipt put its file (and its cache copy) in place and before the
// image's rows committed leaves whole files that no row names: the next start removes them and
// says so, and the image sent again is stored.
TEST(HeadlessServer, FilesAKilledReceiptPutInPlaceWithoutRowsGoAtTheNextStart) {
  test::app();
  if (!test::haveTool(QStringLiteral("storescu"))) TAVREN_MISSING_TOOL() << "the DCMTK tools are not installed";
  for (const char* release : {"", "2014"}) {
    SCOPED_TRACE(std::string("release \"") + release + "\"");
    test::TempSuiteFolders folders;
    const int port = test::freePort();
    SaveSetting("PACS", "SERVER", "PORT", std::to_string(port));
    SaveSetting("PACS", "SERVER", "Release", release);
    const auto image = folders.root() / "ct.dcm";
    if (!test::makeImages({{image, {{QStringLiteral("SOPInstanceUID"), QStringLiteral("1.2.3.57")}}, {}, true}},
                          folders.root()))
      TAVREN_MISSING_TOOL() << "pydicom is not available";
    const auto stored = [&] {
      QStringList found;
      QDirIterator it(QString::fromStdString((folders.data() / "drives").string()), QDir::Files,
                      QDirIterator::Subdirectories);
      while (it.hasNext()) found << it.next();
      return found;
    };
    const auto rows = [&] { return imageRows(folders); };
    {
      qputenv("TAVREN_TEST_KILL_RECEIPT", "placed");
      QProcess server;
      QString out;
      const bool listening = startHeadless(server, folders, out);
      qunsetenv("TAVREN_TEST_KILL_RECEIPT");
      ASSERT_TRUE(listening) << out.toStdString();
      const auto store = test::storeFiles(port, {QString::fromStdString(image.string())});
      EXPECT_NE(store.exitCode, 0) << store.output.toStdString();
      if (server.state() != QProcess::NotRunning) ASSERT_TRUE(server.waitForFinished(test::scaledLimitMs(30000)));
      ASSERT_EQ(server.exitStatus(), QProcess::CrashExit);
    }
    const QStringList left = stored();
    ASSERT_FALSE(left.isEmpty());
    EXPECT_EQ(rows(), 0);

    QProcess server;
    QString out;
    ASSERT_TRUE(startHeadless(server, folders, out)) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Removed %1 file(s) a stopped run put in place without committing their "
                                            "image rows: ")
                                 .arg(left.size())))
        << out.toStdString();
    EXPECT_TRUE(stored().isEmpty()) << stored().join(QLatin1Char(' ')).toStdString();
    const auto store = test::storeFiles(port, {QString::fromStdString(image.string())});
    EXPECT_EQ(store.exitCode, 0) << store.output.toStdString();
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(stored().size(), 1);
    ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
    server.waitForFinished(test::scaledLimitMs(60000));
  }
}

// The largest the program's memory has been, in kilobytes (0 when it cannot be told).
long peakMemoryKb(qint64 pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// A C-STORE nested a hundred thousand levels deep, one of more elements and items than the bound
// (millions of empty items in a few megabytes), and a megabyte deflated from a gigabyte of zeros,
// are refused with a failure status by every release, which writes nothing of them, keeps its
// memory far below what parsing them would take and goes on answering and storing; the inflate
// limit is the site's to set.
TEST(HeadlessServer, HostileDataSetsAreRefusedInEveryReleaseAndTheServerGoesOn) {
  test::app();
  if (!test::haveTool(QStringLiteral("storescu")) || !test::haveTool(QStringLiteral("echoscu")))
    TAVREN_MISSING_TOOL() << "the DCMTK tools are not installed";
  const struct {
    const char* release;
    const char* maxInflatedMB;  // nullptr: the default
    uint64_t zeros;
    const char* refusal;
  } releases[] = {
      {"", nullptr, uint64_t(1) << 30, "Deflated data set inflates past 512 MB"},
      {"2014", "1", uint64_t(2) << 20, "Deflated data set inflates past 1 MB"},
      {"2016", nullptr, uint64_t(1) << 30, "Deflated data set inflates past 512 MB"},
      {"2021", nullptr, uint64_t(1) << 30, "Deflated data set inflates past 512 MB"},
  };
  const std::string deep = test::DataSetBytes()
                               .imageIdentity("1.2.3.77")
                               .raw(test::nestedSequences(100000, test::Nesting::ExplicitUndefined))
                               .bytes();
  const std::string wide =
      test::DataSetBytes().imageIdentity("1.2.3.78").raw(test::wideItems(dicom::kMaxDataSetElements)).bytes();
  for (const auto& r : releases) {
    SCOPED_TRACE(std::string("release \"") + r.release + "\"");
    test::TempSuiteFolders folders;
    const int port = test::freePort();
    SaveSetting("PACS", "SERVER", "PORT", std::to_string(port));
    SaveSetting("PACS", "SERVER", "Release", r.release);
    if (r.maxInflatedMB) SaveSetting("PACS", "SERVER", "MaxInflatedMB", r.maxInflatedMB);
    const auto image = folders.root() / "ct.dcm";
    if (!test::makeImages({{image, {}, {}, true}}, folders.root())) TAVREN_MISSING_TOOL() << "pydicom is not available";

    QProcess server;
    QString out;
    ASSERT_TRUE(startHeadless(server, folders, out)) << out.toStdString();

    test::RawRequest store;
    store.port = port;
    store.abstractSyntax = "1.2.840.10008.5.1.4.1.1.7";
    store.dataSet = deep;
    store.sopInstance = "1.2.3.77";
    const auto nested = test::sendRawRequest(store);
    EXPECT_TRUE(nested.answered);
    EXPECT_EQ(nested.status, 0xC000);
    EXPECT_EQ(nested.errorComment, "Sequences nested deeper than 64 levels");

    store.dataSet = wide;
    store.sopInstance = "1.2.3.78";
    const auto many = test::sendRawRequest(store);
    EXPECT_TRUE(many.answered);
    EXPECT_EQ(many.status, 0xC000);
    EXPECT_EQ(many.errorComment, "More than 2000000 elements and items in the data set");

    store.transferSyntax = test::kDeflatedSyntax;
    store.dataSet = test::deflatedZeros("1.2.3.99", r.zeros);
    store.sopInstance = "1.2.3.99";
    const auto bomb = test::sendRawRequest(store);
    EXPECT_TRUE(bomb.answered);
    EXPECT_EQ(bomb.status, 0xC000);
    EXPECT_EQ(bomb.errorComment, r.refusal);
    const long peak = peakMemoryKb(server.processId());
    EXPECT_LT(peak, 400L * 1024) << "kilobytes at the peak";

    const auto echo = test::runTool(QStringLiteral("echoscu"), {QStringLiteral("-aec"), QStringLiteral("TAVREN"),
                                                                 QStringLiteral("127.0.0.1"), QString::number(port)});
    EXPECT_EQ(echo.exitCode, 0) << echo.output.toStdString();
    const auto stored = test::storeFiles(port, {QString::fromStdString(image.string())});
    EXPECT_EQ(stored.exitCode, 0) << stored.output.toStdString();
    EXPECT_FALSE(stored.output.contains(QStringLiteral("Error"))) << stored.output.toStdString();

    ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
    EXPECT_TRUE(server.waitForFinished(test::scaledLimitMs(60000)));
    out += QString::fromUtf8(server.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral("refused: the data set cannot be read: its sequences are nested deeper "
                                            "than 64 levels")))
        << out.toStdString();
    // Of everything sent, only the readable image became a file under the data folder.
    int files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folders.data()))
      if (e.is_regular_file() && e.path().extension() == ".dcm") ++files;
    EXPECT_EQ(files, 1);
  }
}

// The .dcm files under a folder, wherever they lie (archive, quarantine, receive folder).
std::vector<std::filesystem::path> dicomFilesUnder(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file() && it->path().extension() == ".dcm") found.push_back(it->path());
  return found;
}

// A received object of some hundred megabytes (a tomosynthesis, a long loop, a slide) goes to
// disc as it arrives, is filed as it came and converted to the archive's syntax after the answer
// from its file to the new one, a strip of rows at a time, even where it is one frame: the
// server's memory grows by a small part of the object's size, never by the object.
TEST(HeadlessServer, ALargeDataSetIsStoredAndConvertedWithoutBeingHeldInMemory) {
  test::app();
  if (!test::haveTool(QStringLiteral("storescu"))) TAVREN_MISSING_TOOL() << "the DCMTK tools are not installed";
  test::TempSuiteFolders folders;
  const int port = test::freePort();
  SaveSetting("PACS", "SERVER", "PORT", std::to_string(port));
  // A 16-bit image of 8500 x 8500 pixels, 144 MB in one frame: a sparse file, so making it costs
  // no disc.
  constexpr uint16_t kSide = 8500;
  constexpr uint32_t kPixelBytes = uint32_t(kSide) * kSide * 2;
  test::DataSetBytes header;
  header.imageIdentity("1.2.3.500", "BIG1")
      .text(0x0008, 0x0020, "DA", "20240101")
      .text(0x0028, 0x0002, "US", std::string("\1\0", 2))
      .text(0x0028, 0x0004, "CS", "MONOCHROME2")
      .text(0x0028, 0x0010, "US", std::string{char(kSide & 0xFF), char(kSide >> 8)})
      .text(0x0028, 0x0011, "US", std::string{char(kSide & 0xFF), char(kSide >> 8)})
      .text(0x0028, 0x0100, "US", std::string("\20\0", 2))
      .text(0x0028, 0x0101, "US", std::string("\14\0", 2))
      .text(0x0028, 0x0102, "US", std::string("\13\0", 2))
      .text(0x0028, 0x0103, "US", std::string("\0\0", 2))
      .header(0x7FE0, 0x0010, "OW", kPixelBytes);
  const auto image = folders.root() / "big.dcm";
  ASSERT_TRUE(test::writeBytes(image.string(), test::part10File(header.bytes(), "1.2.840.10008.1.2.1", "1.2.3.500")));
  std::filesystem::resize_file(image, std::filesystem::file_size(image) + kPixelBytes);

  QProcess server;
  // A sanitized build keeps freed blocks aside (256 MB unless told), which the peak would count.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("ASAN_OPTIONS"),
             env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":quarantine_size_mb=8"));
  server.setProcessEnvironment(env);
  QString out;
  ASSERT_TRUE(startHeadless(server, folders, out)) << out.toStdString();
  const long before = peakMemoryKb(server.processId());
  const auto store = test::storeFiles(port, {QString::fromStdString(image.string())});
  EXPECT_EQ(store.exitCode, 0) << store.output.toStdString();
  EXPECT_FALSE(store.output.contains(QStringLiteral("Error"))) << store.output.toStdString();
  // Filed whole; no other copy of it stays once it is in JPEG Lossless.
  std::vector<std::filesystem::path> files;
  const auto converted = [&] {
    files = dicomFilesUnder(folders.data());
    dicom::DicomDataSet stored;
    return files.size() == 1 && stored.readFileAttributes(files[0].string()) &&
           stored.transferSyntax() == dicom::TransferSyntax::JpegLossless;
  };
  EXPECT_TRUE(test::waitUntil(converted, 120000)) << out.toStdString();
  const long growth = peakMemoryKb(server.processId()) - before;
  EXPECT_LT(growth, long(kPixelBytes / 1024 / 4)) << "kilobytes the peak grew by";

  ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
  EXPECT_TRUE(server.waitForFinished(test::scaledLimitMs(60000)));
  ASSERT_EQ(files.size(), 1u) << out.toStdString();
  EXPECT_NE(files[0].string().find("IMAGES"), std::string::npos) << files[0];
  EXPECT_EQ(dicom::imageFileProblem(files[0].string()), "");
}

// A data set larger than MaxDataSetMB is refused as it arrives, with a failure that names the
// limit (not "out of resources", which asks for it again), and nothing of it is kept: no file,
// no quarantine copy. The association goes on: the next image is stored.
TEST(HeadlessServer, ADataSetPastTheLimitIsRefusedAndNothingOfItIsKept) {
  test::app();
  if (!test::haveTool(QStringLiteral("storescu"))) TAVREN_MISSING_TOOL() << "the DCMTK tools are not installed";
  test::TempSuiteFolders folders;
  const int port = test::freePort();
  SaveSetting("PACS", "SERVER", "PORT", std::to_string(port));
  SaveSetting("PACS", "SERVER", "MaxDataSetMB", "1");
  const auto small = folders.root() / "ct.dcm";
  if (!test::makeImages({{small, {}, {}, true}}, folders.root())) TAVREN_MISSING_TOOL() << "pydicom is not available";

  QProcess server;
  QString out;
  ASSERT_TRUE(startHeadless(server, folders, out)) << out.toStdString();

  test::RawRequest store;
  store.port = port;
  store.abstractSyntax = "1.2.840.10008.5.1.4.1.1.7";
  store.sopInstance = "1.2.3.600";
  store.dataSet = test::DataSetBytes()
                      .imageIdentity("1.2.3.600")
                      .header(0x7FE0, 0x0010, "OB", 2u << 20)
                      .raw(std::string(std::size_t(2) << 20, '\x55'))
                      .bytes();
  const auto refused = test::sendRawRequest(store);
  EXPECT_TRUE(refused.answered);
  EXPECT_EQ(refused.status, 0xC000);
  EXPECT_EQ(refused.errorComment, "Data set larger than the 1 MB this archive takes");
  const auto stored = test::storeFiles(port, {QString::fromStdString(small.string())});
  EXPECT_EQ(stored.exitCode, 0) << stored.output.toStdString();
  EXPECT_FALSE(stored.output.contains(QStringLiteral("Error"))) << stored.output.toStdString();

  ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
  EXPECT_TRUE(server.waitForFinished(test::scaledLimitMs(60000)));
  out += QString::fromUtf8(server.readAllStandardOutput());
  EXPECT_TRUE(out.contains(QStringLiteral("refused: its data set of %1 bytes is larger than the 1 MB this archive "
                                          "takes; nothing of it was kept")
                               .arg(store.dataSet.size())))
      << out.toStdString();
  const auto files = dicomFilesUnder(folders.data());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename().string().find("1_2_3_600"), std::string::npos) << files[0];
}

}  // namespace

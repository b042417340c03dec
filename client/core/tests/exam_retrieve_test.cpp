// The exam's whole-study fetch against the archive server as a program on loopback: by file copy
// (through pacstool, as a workstation would run it) and by C-MOVE and C-GET into the same cache
// tree; and a server killed in the middle of a retrieve.
#include "client/core/ClientState.h"
#include "client/core/Exam.h"
#include "client/core/LogRoutines.h"
#include "platform/db/Connection.h"
#include "platform/settings/Settings.h"
#include "platform/shell/StandInUser.h"
#include "platform/testing/TestSupport.h"
#include "server/core/tests/ServerTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>

#include <csignal>

using namespace tavren;
using namespace tavren::client;

namespace {

const QString kBin = QStringLiteral(TAVREN_BINARY_DIR "/bin/");

void ensureApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "client_retrieve_test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

// Every file under a folder, by its path below it.
QStringList tree(const QString& folder) {
  QStringList files;
  QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) files << QDir(folder).relativeFilePath(it.next());
  files.sort();
  return files;
}

// The first file of each pair whose pixels differ from the second's. The archive keeps its images
// JPEG lossless; a C-GET that offers only uncompressed syntaxes gets them decoded, so all are
// decoded before comparing, and one python run compares every pair.
QStringList differingPixels(const QList<std::pair<QString, QString>>& pairs, const QString& scratch) {
  QStringList arguments{QStringLiteral("-c"),
                        QStringLiteral("import sys, pydicom\n"
                                       "files = sys.argv[1:]\n"
                                       "for i in range(0, len(files), 2):\n"
                                       "    try:\n"
                                       "        a, b = (pydicom.dcmread(f).PixelData for f in files[i:i + 2])\n"
                                       "    except Exception:\n"
                                       "        a, b = 0, 1\n"
                                       "    if a != b:\n"
                                       "        print(i // 2)\n")};
  for (const auto& [a, b] : pairs)
    for (const QString& file : {a, b}) {
      arguments << scratch + QStringLiteral("/decoded%1.dcm").arg(arguments.size() - 1);
      QFile::remove(arguments.last());
      test::runTool(QStringLiteral("dcmdjpeg"), {file, arguments.last()});  // a failure shows as a difference
    }
  QProcess p;
  p.start(QStringLiteral(TAVREN_TEST_PYTHON), arguments);
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    return {QStringLiteral("the comparison did not run: ") + QString::fromUtf8(p.readAllStandardError())};
  QStringList differing;
  for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
    if (!line.trimmed().isEmpty()) differing << pairs.value(line.trimmed().toInt()).first;
  return differing;
}

TEST(ExamRetrieve, CopyMoveAndGetFillTheSameTreeAndADeadServerEndsTheRetrieve) {
  ensureApplication();
  if (!test::haveTool("storescu") || !test::haveTool("dcmdjpeg"))
    TAVREN_MISSING_TOOL() << "the DCMTK tools are not installed";
  test::TempSuiteFolders folders;
  const auto at = [&](const QString& name) { return QString::fromStdString(folders.root().string()) + "/" + name; };
  const int port = test::freePort(), movePort = test::freePort();
  SaveSetting("PACS", "SERVER", "PORT", std::to_string(port));

  // A study of two series, two images each.
  std::vector<test::ImageRecipe> recipes;
  QStringList inputs;
  for (const auto& [series, number] : {std::pair{"1.2.45.9", "9"}, {"1.2.45.10", "10"}})
    for (int i = 1; i <= 2; ++i) {
      const QString file = at(QStringLiteral("in%1_%2.dcm").arg(number).arg(i));
      inputs << file;
      recipes.push_back({file.toStdString(),
                         QJsonObject{{"PatientName", "DOE^JOHN^A"}, {"PatientID", "P45"}, {"StudyInstanceUID", "1.2.45"},
                                     {"SeriesInstanceUID", series}, {"SeriesNumber", number},
                                     {"InstanceNumber", QString::number(i)},
                                     {"SOPInstanceUID", QStringLiteral("%1.%2").arg(series).arg(i)},
                                     {"StudyDate", "20160307"}, {"InstitutionName", "CITY HOSPITAL"}},
                         {}});
    }
  if (!test::makeImages(recipes, folders.root())) TAVREN_MISSING_TOOL() << "pydicom is not available";

  QProcess server;
  struct Stop {
    QProcess& p;
    ~Stop() {
      if (p.state() == QProcess::NotRunning) return;
      ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
      p.waitForFinished(10000);
    }
  } stop{server};
  server.start(kBin + "TavrenServer", {"--headless", "--config", QString::fromStdString(folders.config().string())});
  QString out;
  ASSERT_TRUE(test::waitForOutput(server, out, "listening", 60000)) << out.toStdString();
  const auto store = test::storeFiles(port, inputs);
  ASSERT_EQ(store.exitCode, 0) << store.output.toStdString();

  // By file copy, through the developer tool on the same folders.
  SaveSetting("PACS", "Main", "txtLocalFolder", at("local").toStdString());
  SaveSetting("PACS", "Main", "txtLocalCacheFolder", at("cacheCopy").toStdString());
  const auto pacstool = [&](QStringList args) {
    args << "--config" << QString::fromStdString(folders.config().string());
    QProcess p;
    p.start(kBin + "pacstool", args);
    p.waitForFinished(120000);
    return std::pair{p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
  };
  auto [rc, log] = pacstool({"get-study", "1.2.45"});
  ASSERT_EQ(rc, 0) << log.toStdString();
  const QString study = "PAT DOE^JOHN^A_-_P45/STU 1_2_45/";
  EXPECT_EQ(tree(at("local")), (QStringList{study + "SER 1_2_45_10/0001.dcm", study + "SER 1_2_45_10/0002.dcm",
                                            study + "SER 1_2_45_9/0001.dcm", study + "SER 1_2_45_9/0002.dcm",
                                            study + "result.txt"}));
  std::tie(rc, log) = pacstool({"get-study", "1.2.45"});
  EXPECT_EQ(rc, 1);
  EXPECT_TRUE(log.contains("ErrCode: Folder Exists")) << log.toStdString();
  // A study the archive does not hold gets no folder named from its empty members.
  for (const char* verb : {"get-study", "cache-study"}) {
    std::tie(rc, log) = pacstool({verb, "9.9.9"});
    EXPECT_EQ(rc, 1) << verb;
    EXPECT_TRUE(log.endsWith("No such study in the archive: 9.9.9\n")) << verb << log.toStdString();
  }
  EXPECT_EQ(QDir(at("local")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"PAT DOE^JOHN^A_-_P45"});
  for (QDirIterator it(QString::fromStdString(folders.root().string()), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories); it.hasNext();)
    EXPECT_FALSE(it.next().contains("9_9_9"));
  std::tie(rc, log) = pacstool({"cache-study", "1.2.45"});
  ASSERT_EQ(rc, 0) << log.toStdString();
  const QString cached = "IMAGES/2016/CITY_HOSPITAL/CT/3_7_2016/P45/1_2_45/";
  const QStringList cacheTree{cached + "10/0001_1_2_45_10_1.dcm", cached + "10/0002_1_2_45_10_2.dcm",
                              cached + "9/0001_1_2_45_9_1.dcm", cached + "9/0002_1_2_45_9_2.dcm"};
  EXPECT_EQ(tree(at("cacheCopy")), cacheTree);

  // One thumbnail per series, labelled with its image count after the copy.
  std::tie(rc, log) = pacstool({"show-series", "1.2.45", "1.2.45.9", "--thumbs", "--grab", at("thumbs.png")});
  ASSERT_EQ(rc, 0) << log.toStdString();
  EXPECT_FALSE(QImage(at("thumbs.png")).isNull());

  // By retrieve, in-process: the workstation's AE titles are known peers of the archive.
  QString why;
  auto connection = shell::openShellConnection(&why);
  ASSERT_TRUE(connection) << why.toStdString();
  for (const auto& [title, peerPort] : {std::pair{"WS45", QVariant()}, {"WS45R", QVariant(movePort)}})
    ASSERT_TRUE(connection->exec(db::Statement("INSERT INTO DICOM.RemoteAETs (RemoteAET, IPAddress, Port) VALUES (?, ?, ?)",
                                               {title, "127.0.0.1", peerPort}))
                    .ok());
  ResetClientState();
  ClientState& s = Client();
  s.DBConnection = connection.get();
  s.ActiveDicomRetrieve = 1;
  s.ActiveRemoteNode = "127.0.0.1";
  s.ActiveRemotePort = QString::number(port);
  s.ActiveCallingAE = "WS45";
  s.ActiveRemoteAE = "TAVREN";
  s.Options.setText("AEName", "WS45R");
  s.Options.setText("Port", QString::number(movePort));
  QStringList lines;
  std::function<void(const QString&)> onLine;
  SetLogSink([&](const QString& line) {
    lines << line;
    if (onLine) onLine(line);
  });
  const auto fetch = [&](int retrieveMode, const QString& cache) {
    s.Settings.RetrieveMode = retrieveMode;
    s.CacheFolderUsed = at(cache);
    clsExam exam;
    exam.StudyUID = "1.2.45";
    exam.GetExamInfo();
    exam.CacheStudy(false);
    return exam.ErrCode;
  };
  QList<std::pair<QString, QString>> copies;
  for (const auto& [mode, cache] : {std::pair{1, QString("cacheMove")}, {0, QString("cacheGet")}}) {
    SCOPED_TRACE(mode == 1 ? "C-MOVE" : "C-GET");
    EXPECT_EQ(fetch(mode, cache), "") << lines.join('|').toStdString();
    ASSERT_EQ(tree(at(cache)), cacheTree) << lines.join('|').toStdString();
    for (const QString& file : cacheTree) copies.append({at(cache + "/" + file), at("cacheCopy/" + file)});
  }
  EXPECT_EQ(differingPixels(copies, at("")), QStringList());

  // Get mode by retrieve: the images under their instance numbers, no result text.
  s.Settings.RetrieveMode = 1;
  s.Settings.txtLocalFolder = at("localMove");
  {
    clsExam exam;
    exam.StudyUID = "1.2.45";
    exam.GetExamInfo();
    exam.GetStudy(false);
    EXPECT_EQ(exam.ErrCode, "");
  }
  EXPECT_EQ(tree(at("localMove")), (QStringList{study + "SER 1_2_45_10/0001 1.2.45.10.1.dcm",
                                                study + "SER 1_2_45_10/0002 1.2.45.10.2.dcm",
                                                study + "SER 1_2_45_9/0001 1.2.45.9.1.dcm",
                                                study + "SER 1_2_45_9/0002 1.2.45.9.2.dcm"}));

  // The archive dies after the first image: the error is logged and the study ends.
  s.Settings.chkTraceMode = 1;
  lines.clear();
  onLine = [&](const QString& line) {
    if (line.endsWith(".dcm") && line.contains("cacheKill") && server.state() != QProcess::NotRunning) {
      ::kill(static_cast<pid_t>(server.processId()), SIGKILL);
      server.waitForFinished(10000);
    }
  };
  QElapsedTimer t;
  t.start();
  const QString error = fetch(1, "cacheKill");
  EXPECT_LT(t.elapsed(), 60000);
  EXPECT_NE(error, "");
  EXPECT_EQ(tree(at("cacheKill")), QStringList{cached + "9/0001_1_2_45_9_1.dcm"});
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& l) { return l.startsWith("ImageRetrieveDICOMFIle "); }))
      << lines.join('|').toStdString();
  SetLogSink({});

  // The archive's image folder gone: a get that read none of the images fails, saying once which
  // folder is missing and how many images were not read.
  const QString images = test::moveArchiveImagesAway(folders.data());
  ASSERT_FALSE(images.isEmpty());
  std::tie(rc, log) = pacstool({"get-study", "1.2.45", "--overwrite"});
  EXPECT_EQ(rc, 1) << log.toStdString();
  EXPECT_TRUE(log.contains(QRegularExpression("\nThe folder " + QRegularExpression::escape(images) +
                                              " is missing \\(drive D: is mapped to [^\n]*\\)\\.\n4 images could not be read\\.\n")))
      << log.toStdString();
}

}  // namespace

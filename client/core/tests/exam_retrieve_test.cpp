// The exam's whole-study fetch against the archive server as a program on loopback: by file copy
// (through pacstool, as a workstation would run it) and by C-MOVE and C-GET into the same cache
// tree; and a server killed in the middle of a retrieve.
#include "client/core/ClientState.h"
#include "client/core/Exam.h"
#include "client/core/LogRoutines.h"
#include "platform/db/Connection.h"
#include "platform/dicom/DicomDataSet.h"
#include "platform/dicom/DicomServer.h"
#include "platform/dicom/DicomTags.h"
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
#include <map>
#include <tuple>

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

// The images of one study, generated: each series by its UID, number and image count; the
// instance UIDs are the series UID followed by the image number.
QStringList makeStudy(const test::TempSuiteFolders& folders, const QString& study, const QString& patientId,
                      const std::vector<std::tuple<QString, QString, int>>& series) {
  std::vector<test::ImageRecipe> recipes;
  QStringList inputs;
  for (const auto& [uid, number, count] : series)
    for (int i = 1; i <= count; ++i) {
      const QString file = QString::fromStdString(folders.root().string()) + QStringLiteral("/in%1_%2.dcm").arg(uid).arg(i);
      inputs << file;
      recipes.push_back({file.toStdString(),
                         QJsonObject{{"PatientName", "DOE^JOHN^A"}, {"PatientID", patientId}, {"StudyInstanceUID", study},
                                     {"SeriesInstanceUID", uid}, {"SeriesNumber", number},
                                     {"InstanceNumber", QString::number(i)},
                                     {"SOPInstanceUID", QStringLiteral("%1.%2").arg(uid).arg(i)},
                                     {"StudyDate", "20160307"}, {"InstitutionName", "CITY HOSPITAL"}},
                         {}});
    }
  return test::makeImages(recipes, folders.root()) ? inputs : QStringList();
}

// The archive server as a program on the folders' configuration, ended with the test.
struct ArchiveProgram {
  QProcess server;
  ~ArchiveProgram() {
    if (server.state() == QProcess::NotRunning) return;
    ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
    server.waitForFinished(10000);
  }
  bool start(const test::TempSuiteFolders& folders, QString& out) {
    server.start(kBin + "TavrenServer", {"--headless", "--config", QString::fromStdString(folders.config().string())});
    return test::waitForOutput(server, out, "listening", 60000);
  }
};

// pacstool on the folders' configuration: its exit code and what it wrote to standard error.
std::pair<int, QString> runPacstool(const test::TempSuiteFolders& folders, QStringList args) {
  args << "--config" << QString::fromStdString(folders.config().string());
  QProcess p;
  p.start(kBin + "pacstool", args);
  p.waitForFinished(120000);
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
}

// The workstation retrieves in-process from the archive on loopback: its calling AE and its move
// AE are known peers there.
std::unique_ptr<db::Connection> retrieveFromArchive(int port, int movePort, const QString& callingAe) {
  QString why;
  auto connection = shell::openShellConnection(&why);
  if (!connection) return nullptr;
  for (const auto& [title, peerPort] : {std::pair{callingAe, QVariant()}, {callingAe + "R", QVariant(movePort)}})
    if (!connection->exec(db::Statement("INSERT INTO DICOM.RemoteAETs (RemoteAET, IPAddress, Port) VALUES (?, ?, ?)",
                                        {title, "127.0.0.1", peerPort}))
             .ok())
      return nullptr;
  ResetClientState();
  ClientState& s = Client();
  s.DBConnection = connection.get();
  s.ActiveDicomRetrieve = 1;
  s.ActiveRemoteNode = "127.0.0.1";
  s.ActiveRemotePort = QString::number(port);
  s.ActiveCallingAE = callingAe;
  s.ActiveRemoteAE = "TAVREN";
  s.Options.setText("AEName", callingAe + "R");
  s.Options.setText("Port", QString::number(movePort));
  return connection;
}

// The archive as a program on loopback holding one generated study (makeStudy's series).
struct StoredStudy {
  test::TempSuiteFolders folders;
  const int port = test::freePort(), movePort = test::freePort();
  ArchiveProgram archive;
  QString at(const QString& name) const { return QString::fromStdString(folders.root().string()) + "/" + name; }
  // Empty once stored, else what went wrong; kNoImages when the images could not be made.
  static constexpr const char* kNoImages = "pydicom is not available";
  QString store(const QString& study, const QString& patientId, const std::vector<std::tuple<QString, QString, int>>& series) {
    SaveSetting("PACS", "SERVER", "PORT", std::to_string(port));
    const QStringList inputs = makeStudy(folders, study, patientId, series);
    if (inputs.isEmpty()) return kNoImages;
    QString out;
    if (!archive.start(folders, out)) return out;
    const auto stored = test::storeFiles(port, inputs);
    return stored.exitCode == 0 ? QString() : stored.output;
  }
  // pacstool fetches by retrieve (C-MOVE for mode 1, C-GET for 0) from this archive into the
  // folders "local" and "cache".
  void retrieveWithPacstool(const QString& callingAe, int mode) const {
    for (const auto& [key, value] : {std::pair{"RemoteNode", QString("127.0.0.1")}, {"RemotePort", QString::number(port)},
                                     {"RemoteAE", QString("TAVREN")}, {"CallingAE", callingAe},
                                     {"AEName", callingAe + "R"}, {"Port", QString::number(movePort)}})
      SaveSetting("TAVRENPACS", "MAIN", key, value.toStdString());
    SaveSetting("PACS", "Main", "UseDicomRetrieve", "1");
    SaveSetting("PACS", "MAIN", "RetrieveMode", std::to_string(mode));
    SaveSetting("PACS", "Main", "txtLocalFolder", at("local").toStdString());
    SaveSetting("PACS", "Main", "txtLocalCacheFolder", at("cache").toStdString());
  }
  // The archive's files of the given images.
  QStringList filesOf(const QStringList& instanceUids) const {
    QStringList files;
    for (QDirIterator it(QString::fromStdString(folders.data().string()), {"*.dcm"}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();) {
      const QString file = it.next();
      dicom::DicomDataSet ds;
      if (ds.readFile(file.toStdString()) &&
          instanceUids.contains(QString::fromStdString(ds.getString(dicom::tags::SOPInstanceUID))))
        files << file;
    }
    return files;
  }
};

TEST(ExamRetrieve, CopyMoveAndGetFillTheSameTreeAndADeadServerEndsTheRetrieve) {
  ensureApplication();
  if (!test::haveTool("storescu") || !test::haveTool("dcmdjpeg"))
    TAVREN_MISSING_TOOL() << "the DCMTK tools are not installed";
  test::TempSuiteFolders folders;
  const auto at = [&](const QString& name) { return QString::fromStdString(folders.root().string()) + "/" + name; };
  const int port = test::freePort(), movePort = test::freePort();
  SaveSetting("PACS", "SERVER", "PORT", std::to_string(port));

  // A study of two series, two images each.
  const QStringList inputs = makeStudy(folders, "1.2.45", "P45", {{"1.2.45.9", "9", 2}, {"1.2.45.10", "10", 2}});
  if (inputs.isEmpty()) TAVREN_MISSING_TOOL() << "pydicom is not available";

  ArchiveProgram archive;
  QProcess& server = archive.server;
  QString out;
  ASSERT_TRUE(archive.start(folders, out)) << out.toStdString();
  const auto store = test::storeFiles(port, inputs);
  ASSERT_EQ(store.exitCode, 0) << store.output.toStdString();

  // By file copy, through the developer tool on the same folders.
  SaveSetting("PACS", "Main", "txtLocalFolder", at("local").toStdString());
  SaveSetting("PACS", "Main", "txtLocalCacheFolder", at("cacheCopy").toStdString());
  const auto pacstool = [&](const QStringList& args) { return runPacstool(folders, args); };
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
  auto connection = retrieveFromArchive(port, movePort, "WS45");
  ASSERT_TRUE(connection);
  ClientState& s = Client();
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
  const auto getStudy = [&](const QString& into, bool overwrite) {
    s.Settings.txtLocalFolder = at(into);
    clsExam exam;
    exam.StudyUID = "1.2.45";
    exam.GetExamInfo();
    exam.GetStudy(overwrite);
    return exam.ErrCode;
  };
  EXPECT_EQ(getStudy("localMove", false), "");
  EXPECT_EQ(tree(at("localMove")), (QStringList{study + "SER 1_2_45_10/0001 1.2.45.10.1.dcm",
                                                study + "SER 1_2_45_10/0002 1.2.45.10.2.dcm",
                                                study + "SER 1_2_45_9/0001 1.2.45.9.1.dcm",
                                                study + "SER 1_2_45_9/0002 1.2.45.9.2.dcm"}));
  // Over the copy's get folder ("0001.dcm"...): each image once, under the retrieve's name; the
  // result text, which the retrieve does not bring, stays.
  EXPECT_EQ(getStudy("local", true), "");
  EXPECT_EQ(tree(at("local")), (QStringList{study + "SER 1_2_45_10/0001 1.2.45.10.1.dcm",
                                            study + "SER 1_2_45_10/0002 1.2.45.10.2.dcm",
                                            study + "SER 1_2_45_9/0001 1.2.45.9.1.dcm",
                                            study + "SER 1_2_45_9/0002 1.2.45.9.2.dcm", study + "result.txt"}));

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
  // What arrived stays in the cache, marked as short of the list, and the count says it: of the
  // study's whole count, the series never reached counted as the series list gave it.
  EXPECT_EQ(tree(at("cacheKill")), (QStringList{cached + "9/0001_1_2_45_9_1.dcm", cached + "9/FETCH NOT WHOLE.txt"}));
  EXPECT_TRUE(error.startsWith("Not whole: 1 of 4 images arrived, 1 missing, 2 not tried. ")) << error.toStdString();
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

// A C-MOVE fetch that brings fewer images than the archive listed (their files gone from the
// archive, or the study deleted while it runs) says how many of how many arrived, fails, and leaves
// no short copy that a reader would take for the study: the cache marks the series, which the
// opening road fetches again, and the get folder loses what the fetch wrote. A repeat that brings
// them all succeeds and clears the mark.
TEST(ExamRetrieve, AFetchShortOfTheListSaysHowManyArrivedAndLeavesNoCopyTakenForWhole) {
  ensureApplication();
  if (!test::haveTool("storescu")) TAVREN_MISSING_TOOL() << "the DCMTK tools are not installed";
  StoredStudy stored;
  const QString why = stored.store("1.2.46", "P46", {{"1.2.46.1", "1", 4}, {"1.2.46.2", "2", 2}});
  if (why == StoredStudy::kNoImages) TAVREN_MISSING_TOOL() << why.toStdString();
  ASSERT_EQ(why, "");
  const auto& folders = stored.folders;
  const int port = stored.port, movePort = stored.movePort;
  const auto at = [&](const QString& name) { return stored.at(name); };
  auto connection = retrieveFromArchive(port, movePort, "WS46");
  ASSERT_TRUE(connection);

  // pacstool fetches by C-MOVE from the same archive.
  stored.retrieveWithPacstool("WS46", 1);

  // The archive's DICOM port closed (its database still read): the series cannot be listed, which
  // fails the fetch, and no study folder is left to refuse the next get.
  SaveSetting("TAVRENPACS", "MAIN", "RemotePort", std::to_string(test::freePort()));
  for (const char* verb : {"get-study", "cache-study"}) {
    SCOPED_TRACE(verb);
    const auto [rc, err] = runPacstool(folders, {verb, "1.2.46"});
    EXPECT_EQ(rc, 1) << err.toStdString();
    EXPECT_TRUE(err.contains("ErrCode: The series of the study could not be listed: ")) << err.toStdString();
    EXPECT_FALSE(err.contains("Finished")) << err.toStdString();
  }
  EXPECT_EQ(QDir(at("local")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
  EXPECT_FALSE(QFileInfo::exists(at("cache/IMAGES")));
  SaveSetting("TAVRENPACS", "MAIN", "RemotePort", std::to_string(port));

  // The archive lists images 3 and 4 of series 1 but holds no file for them any more.
  const QStringList away = stored.filesOf({"1.2.46.1.3", "1.2.46.1.4"});
  ASSERT_EQ(away.size(), 2);
  for (const QString& file : away) ASSERT_TRUE(QFile::rename(file, file + ".away"));

  const QString cachedStudy = at("cache/IMAGES/2016/CITY_HOSPITAL/CT/3_7_2016/P46/1_2_46/");
  const QString localStudy = at("local/PAT DOE^JOHN^A_-_P46/STU 1_2_46");
  for (const char* verb : {"cache-study", "get-study"}) {
    SCOPED_TRACE(verb);
    const auto [rc, err] = runPacstool(folders, {verb, "1.2.46"});
    EXPECT_EQ(rc, 1) << err.toStdString();
    // The archive fails the move of image 3, which ends the fetch there: image 4 and series 2 are
    // not tried, and count in the study's whole.
    for (const char* said : {"ErrCode: Not whole: 2 of 6 images arrived, 1 missing, 3 not tried. None of 1 "
                             "images sent: the archive cannot read their files. ",
                             "\nSeries 1: 2 of 4 images arrived, 1 missing, 1 not tried.\nSeries 2: 0 of 2 images "
                             "arrived, 2 not tried.\n1 image could not be read:\n1.2.46.1.3: None of 1 images sent: the "
                             "archive cannot read their files\n3 images were not tried: the fetch ended first.\n"})
      EXPECT_TRUE(err.contains(said)) << said << "\n" << err.toStdString();
  }
  // Series 2, of which nothing came, leaves no folder holding only the note.
  EXPECT_EQ(tree(cachedStudy), (QStringList{"1/0001_1_2_46_1_1.dcm", "1/0002_1_2_46_1_2.dcm", "1/FETCH NOT WHOLE.txt"}));
  EXPECT_FALSE(QFileInfo::exists(cachedStudy + "2"));
  EXPECT_FALSE(QFileInfo::exists(localStudy));

  // Opening the marked series fetches it again rather than reading the short copy as the series.
  ClientState& s = Client();
  s.Settings.RetrieveMode = 1;
  s.Settings.chkGetUseCache = 1;
  s.Settings.chkAutoGet = 1;
  s.CacheFolderUsed = at("cache");
  QStringList lines;
  SetLogSink([&](const QString& line) { lines << line; });
  const auto open = [&](DicomViewer& viewer) {
    clsExam exam;
    exam.StudyUID = "1.2.46";
    exam.GetExamInfo();
    exam.LoadSeries("1.2.46.1", "1", "CT", &viewer, false);
    return exam.MissingFolders;
  };
  {
    DicomViewer viewer;
    EXPECT_EQ(open(viewer), QStringList{"Series 1: 2 of 4 images arrived, 1 missing, 1 not tried."});
    EXPECT_EQ(viewer.Images().Count(), 2);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& l) { return l.contains("is not whole (2 of 4"); }))
        << lines.join('|').toStdString();
    EXPECT_TRUE(QFileInfo::exists(cachedStudy + "1/FETCH NOT WHOLE.txt"));
  }

  // The files back: a repeat brings all, succeeds and clears the mark; the series opens from the cache.
  for (const QString& file : away) ASSERT_TRUE(QFile::rename(file + ".away", file));
  for (const char* verb : {"cache-study", "get-study"}) {
    const auto [rc, err] = runPacstool(folders, {verb, "1.2.46"});
    EXPECT_EQ(rc, 0) << verb << err.toStdString();
  }
  EXPECT_EQ(tree(cachedStudy).size(), 6);
  EXPECT_EQ(tree(localStudy).size(), 6);

  // An overwrite that comes short leaves the earlier copy as it was; a whole one replaces it,
  // keeping its files the fetch did not bring.
  const QStringList earlier = tree(localStudy);
  for (const QString& file : earlier) {
    QFile f(localStudy + "/" + file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write("earlier") == 7);
  }
  {
    QFile extra(localStudy + "/extra.txt");
    ASSERT_TRUE(extra.open(QIODevice::WriteOnly) && extra.write("kept") == 4);
  }
  for (const QString& file : away) ASSERT_TRUE(QFile::rename(file, file + ".away"));
  {
    const auto [rc, err] = runPacstool(folders, {"get-study", "1.2.46", "--overwrite"});
    EXPECT_EQ(rc, 1) << err.toStdString();
    EXPECT_TRUE(err.contains("The copy that stood there before is left as it was.")) << err.toStdString();
  }
  EXPECT_EQ(tree(localStudy), QStringList(earlier) << "extra.txt");
  for (const QString& file : earlier) {
    QFile f(localStudy + "/" + file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly) && f.readAll() == "earlier") << file.toStdString();
  }
  for (const QString& file : away) ASSERT_TRUE(QFile::rename(file + ".away", file));
  {
    const auto [rc, err] = runPacstool(folders, {"get-study", "1.2.46", "--overwrite"});
    EXPECT_EQ(rc, 0) << err.toStdString();
  }
  EXPECT_EQ(tree(localStudy), QStringList(earlier) << "extra.txt");
  for (const QString& file : earlier) {
    dicom::DicomDataSet ds;
    EXPECT_TRUE(ds.readFile((localStudy + "/" + file).toStdString())) << file.toStdString();
  }
  EXPECT_EQ(QDir(at("local/PAT DOE^JOHN^A_-_P46")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"STU 1_2_46"});
  {
    lines.clear();
    DicomViewer viewer;
    EXPECT_EQ(open(viewer), QStringList());
    EXPECT_EQ(viewer.Images().Count(), 4);
    EXPECT_TRUE(lines.filter("not whole").isEmpty()) << lines.join('|').toStdString();
  }

  // The study deleted while the fetch runs: the moves after it bring nothing and the second series
  // lists none, with no failure status; the fetch is still not taken for done.
  s.Settings.chkTraceMode = 1;
  s.CacheFolderUsed = at("cacheDeleted");
  int images = 0;
  SetLogSink([&](const QString& line) {
    lines << line;
    if (line.endsWith(".dcm") && line.contains("cacheDeleted") && ++images == 2) {
      for (const char* table : {"ImageTable WHERE SeriesUID_FKey IN (SELECT SeriesUID FROM DICOM.SeriesTable WHERE StudyUID_FKey = ?)",
                                "SeriesTable WHERE StudyUID_FKey = ?", "StudyTable WHERE StudyUID = ?"}) {
        EXPECT_TRUE(connection->exec(db::Statement(QStringLiteral("DELETE FROM DICOM.") + table, {"1.2.46"})).ok()) << table;
      }
    }
  });
  clsExam exam;
  exam.StudyUID = "1.2.46";
  exam.GetExamInfo();
  exam.CacheStudy(false);
  SetLogSink({});
  EXPECT_TRUE(exam.ErrCode.startsWith("Not whole: 2 of 6 images arrived, and 1 more series was not fetched. "))
      << exam.ErrCode.toStdString();
  EXPECT_EQ(exam.MissingFolders, (QStringList{"Series 1: 2 of 4 images arrived.", "Series 2: the archive listed no image of it."}))
      << lines.join('|').toStdString();
  EXPECT_TRUE(QFileInfo::exists(at("cacheDeleted/IMAGES/2016/CITY_HOSPITAL/CT/3_7_2016/P46/1_2_46/1/FETCH NOT WHOLE.txt")));
}

// A retrieve peer other than this archive, scripted: it lists the one series of the images Files
// names and answers C-MOVE and C-GET of an image with the file Files names for it, sent as the file
// says (so another image may go in its place).
struct ScriptedRetrievePeer : dicom::DicomAssociationHandler, dicom::DicomFindHandler, dicom::DicomMoveHandler,
                              dicom::DicomGetHandler, dicom::DicomPeerCheck {
  std::map<std::string, std::string> files;  // SOP Instance UID asked for: the file sent
  dicom::DicomNode moveDestination;
  bool onAssociationRequest(const dicom::DicomAssociationInfo&, std::vector<dicom::DicomPresentationContext>&) override {
    return true;
  }
  bool isKnownPeer(const std::string&, const std::string&) override { return true; }
  // Each image as listed (its own file's keys, whatever is sent for it); the series once.
  dicom::DicomFindAnswer onQuery(const dicom::DicomQueryRequest& request) override {
    dicom::DicomFindAnswer answer{{dicom::Status::Success, {}}, {}};
    const bool series = request.level == "SERIES";
    for (const auto& [uid, file] : files) {
      dicom::DicomDataSet image, match;
      if (!image.readFileAttributes(stored(uid))) continue;
      match.setString(0x0008, 0x0052, request.level);
      for (const dicom::DicomTag tag : {dicom::tags::PatientID, dicom::tags::StudyInstanceUID, dicom::tags::SeriesInstanceUID,
                                        dicom::DicomTag{0x0008, 0x0060}, dicom::DicomTag{0x0020, 0x0011},
                                        dicom::DicomTag{0x0008, 0x0016}, dicom::tags::SOPInstanceUID,
                                        dicom::DicomTag{0x0020, 0x0013}})
        if (!series || tag.group != 0x0008 || (tag.element != 0x0016 && tag.element != 0x0018))
          match.setString(tag, image.getString(tag));
      if (series) match.setString(0x0020, 0x1209, std::to_string(files.size()));
      answer.matches.push_back(std::move(match));
      if (series) break;
    }
    return answer;
  }
  // The file that holds the image itself.
  std::function<std::string(const std::string&)> stored;
  dicom::DicomRetrieveAnswer onGet(const dicom::DicomRetrieveRequest& request) override {
    dicom::DicomRetrieveAnswer answer;
    if (const auto it = files.find(request.identifier.getString(dicom::tags::SOPInstanceUID)); it != files.end())
      answer.files = {it->second};
    return answer;
  }
  dicom::DicomRetrieveAnswer onMove(const dicom::DicomRetrieveRequest& request) override {
    dicom::DicomRetrieveAnswer answer = onGet(request);
    answer.destination = moveDestination;
    return answer;
  }
};

// An image a peer sends in place of the one asked for has not arrived: by C-MOVE and by C-GET,
// into the cache and the get folder, the fetch names it and is not whole, and the stranger is saved
// nowhere. The archive lists the study; the images come from a scripted peer that sends image 3
// when asked for image 2 (the archive itself never sends a file that is not its row's image).
TEST(ExamRetrieve, AnotherImageSentInPlaceOfTheOneAskedForHasNotArrived) {
  ensureApplication();
  if (!test::haveTool("storescu")) TAVREN_MISSING_TOOL() << "the DCMTK tools are not installed";
  StoredStudy stored;
  const QString why = stored.store("1.2.48", "P48", {{"1.2.48.1", "1", 3}});
  if (why == StoredStudy::kNoImages) TAVREN_MISSING_TOOL() << why.toStdString();
  ASSERT_EQ(why, "");
  ScriptedRetrievePeer owner;
  const auto input = [&](int image) { return stored.at(QStringLiteral("in1.2.48.1_%1.dcm").arg(image)).toStdString(); };
  owner.files = {{"1.2.48.1.1", input(1)}, {"1.2.48.1.2", input(3)}, {"1.2.48.1.3", input(3)}};
  owner.stored = [&](const std::string& uid) { return input(std::stoi(uid.substr(uid.rfind('.') + 1))); };
  owner.moveDestination = {"127.0.0.1", stored.movePort, "WS48R"};
  dicom::DicomSerialDispatcher dispatcher;
  dicom::DicomServerConfig config;
  config.port = test::freePort();
  config.aeTitle = "TAVREN";
  dicom::DicomServer peer(config, dispatcher);
  peer.setAssociationHandler(&owner);
  peer.setFindHandler(&owner);
  peer.setMoveHandler(&owner);
  peer.setGetHandler(&owner);
  peer.setPeerCheck(&owner);
  std::string error;
  ASSERT_TRUE(peer.listen(&error)) << error;
  const QString cached = stored.at("cache/IMAGES/2016/CITY_HOSPITAL/CT/3_7_2016/P48/1_2_48/1");
  for (const int mode : {1, 0}) {
    stored.retrieveWithPacstool("WS48", mode);
    SaveSetting("TAVRENPACS", "MAIN", "RemotePort", std::to_string(config.port));
    for (const char* verb : {"cache-study", "get-study"}) {
      SCOPED_TRACE(std::string(verb) + (mode == 1 ? " C-MOVE" : " C-GET"));
      const auto [rc, err] = runPacstool(stored.folders, {verb, "1.2.48"});
      EXPECT_EQ(rc, 1) << err.toStdString();
      for (const char* said : {"ErrCode: Not whole: 2 of 3 images arrived. ", "\n1.2.48.1.2: the archive sent 1.2.48.1.3 in its place\n"})
        EXPECT_TRUE(err.contains(said)) << said << "\n" << err.toStdString();
    }
    EXPECT_EQ(tree(cached), (QStringList{"0001_1_2_48_1_1.dcm", "0003_1_2_48_1_3.dcm", "FETCH NOT WHOLE.txt"}));
    EXPECT_FALSE(QFileInfo::exists(stored.at("local/PAT DOE^JOHN^A_-_P48")));
    ASSERT_TRUE(QDir(stored.at("cache")).removeRecursively());
  }
}

// pacstool killed in the middle of a fetch: the get folder shows no study (the fetch was writing
// beside it), the cache series it was filling is marked not whole, and the next fetch clears what
// the killed one left (its receiving folders) and ends whole.
TEST(ExamRetrieve, AFetchKilledPartWayLeavesNothingTakenForWhole) {
  ensureApplication();
  if (!test::haveTool("storescu")) TAVREN_MISSING_TOOL() << "the DCMTK tools are not installed";
  StoredStudy stored;
  const QString why = stored.store("1.2.49", "P49", {{"1.2.49.1", "1", 10}, {"1.2.49.2", "2", 10}});
  if (why == StoredStudy::kNoImages) TAVREN_MISSING_TOOL() << why.toStdString();
  ASSERT_EQ(why, "");
  stored.retrieveWithPacstool("WS49", 1);
  // Every file under a folder, hidden ones too.
  const auto all = [](const QString& folder, const QStringList& names = {}) {
    QStringList found;
    for (QDirIterator it(folder, names, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
      found << it.next();
    return found;
  };
  const pid_t archive = static_cast<pid_t>(stored.archive.server.processId());
  for (const char* verb : {"get-study", "cache-study"}) {
    SCOPED_TRACE(verb);
    const QString into = stored.at(QString(verb) == "get-study" ? "local" : "cache");
    QProcess p;
    p.start(kBin + "pacstool", {verb, "1.2.49", "--config", QString::fromStdString(stored.folders.config().string())});
    // An image under its own name (numbered), not one still in its receiving folder.
    ASSERT_TRUE(test::waitUntil([&] { return !all(into, {"0*.dcm"}).isEmpty(); }, 60000));
    // The archive held still while the client dies, so the fetch cannot end whole meanwhile.
    ::kill(archive, SIGSTOP);
    ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
    p.waitForFinished(10000);
    ::kill(archive, SIGCONT);
    ASSERT_LT(all(into, {"*.dcm"}).size(), 20);
  }
  EXPECT_EQ(tree(stored.at("local")), QStringList());
  const QString cached = stored.at("cache/IMAGES/2016/CITY_HOSPITAL/CT/3_7_2016/P49/1_2_49/");
  int short_ = 0;
  for (const QString& series : QDir(cached).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    if (const auto n = QDir(cached + series).entryList({"*.dcm"}, QDir::Files).size(); n > 0 && n < 10 && ++short_)
      EXPECT_TRUE(QFileInfo::exists(cached + series + "/FETCH NOT WHOLE.txt")) << series.toStdString();
  EXPECT_EQ(short_, 1);

  for (const char* verb : {"get-study", "cache-study"}) {
    const auto [rc, err] = runPacstool(stored.folders, {verb, "1.2.49"});
    EXPECT_EQ(rc, 0) << verb << err.toStdString();
  }
  EXPECT_EQ(all(stored.at("local")).size(), 20) << all(stored.at("local")).join('|').toStdString();
  EXPECT_EQ(all(stored.at("cache")).size(), 20) << all(stored.at("cache")).join('|').toStdString();
  QDirIterator left(cached, {".receiving-*"}, QDir::Dirs | QDir::Hidden, QDirIterator::Subdirectories);
  EXPECT_FALSE(left.hasNext()) << left.next().toStdString();

  // The archive out of reach (its port closed, or no node set): each fetch fails at its first
  // step, says why, and leaves no folder; thumbnails that could not be drawn are no success.
  ASSERT_TRUE(QDir(stored.at("local")).removeRecursively() && QDir(stored.at("cache")).removeRecursively());
  const struct {
    const char* key;
    QString value;
    const char* said;
  } unreachable[] = {{"RemotePort", QString::number(test::freePort()), "Connection refused"},
                     {"RemoteNode", " ", "No archive node is set: \"RemoteNode\""}};
  for (const auto& u : unreachable) {
    SCOPED_TRACE(u.key);
    stored.retrieveWithPacstool("WS49", 1);
    SaveSetting("TAVRENPACS", "MAIN", u.key, u.value.toStdString());
    for (const QStringList& args : {QStringList{"get-study", "1.2.49"}, QStringList{"cache-study", "1.2.49"},
                                    QStringList{"show-series", "1.2.49", "1.2.49.1", "--thumbs", "--grab", stored.at("t.png")}}) {
      const auto [rc, err] = runPacstool(stored.folders, args);
      EXPECT_EQ(rc, 1) << args.join(' ').toStdString() << "\n" << err.toStdString();
      EXPECT_TRUE(err.contains(u.said)) << args.join(' ').toStdString() << "\n" << err.toStdString();
      EXPECT_FALSE(err.contains("0 images could not be read")) << err.toStdString();
    }
    EXPECT_EQ(all(stored.at("local")), QStringList());
    EXPECT_EQ(all(stored.at("cache")), QStringList());
  }
}

// A copy from the archive's folder that comes short (a file of the study gone from it) says how
// many of how many arrived and fails, as a retrieve does: the cache marks the short series, the
// get folder loses what the copy wrote. A retrieve after a failed one is not cut short by the stop
// that failure raised.
TEST(ExamRetrieve, AShortCopySaysHowManyArrivedAndAFetchAfterAFailedOneIsWhole) {
  ensureApplication();
  if (!test::haveTool("storescu")) TAVREN_MISSING_TOOL() << "the DCMTK tools are not installed";
  StoredStudy stored;
  const QString why = stored.store("1.2.47", "P47", {{"1.2.47.1", "1", 3}, {"1.2.47.2", "2", 2}});
  if (why == StoredStudy::kNoImages) TAVREN_MISSING_TOOL() << why.toStdString();
  ASSERT_EQ(why, "");
  const auto& folders = stored.folders;
  const auto at = [&](const QString& name) { return stored.at(name); };
  SaveSetting("PACS", "Main", "txtLocalFolder", at("local").toStdString());
  SaveSetting("PACS", "Main", "txtLocalCacheFolder", at("cache").toStdString());

  // Image 2 of series 1 is listed but its file is gone from the archive's folder.
  const QStringList files = stored.filesOf({"1.2.47.1.2"});
  ASSERT_EQ(files.size(), 1);
  const QString away = files.front();
  ASSERT_TRUE(QFile::rename(away, away + ".away"));

  struct Case {
    const char* verb;
    QString said;
  };
  const Case cases[] = {
      // The cache copy ends the series at the file it cannot get; the next series is copied.
      {"cache-study", "ErrCode: Not whole: 3 of 5 images arrived, 1 missing, 1 not tried. The cache keeps what "
                      "arrived, marked as not whole (\"FETCH NOT WHOLE.txt\"), and fetches the series again when it is "
                      "opened.\nSeries 1: 1 of 3 images arrived, 1 missing, 1 not tried.\n1 image could not be read:\n"},
      // The get copy goes on past a file not found.
      {"get-study", "ErrCode: Not whole: 4 of 5 images arrived. What arrived was taken out of "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verb);
    const auto [rc, err] = runPacstool(folders, {c.verb, "1.2.47"});
    EXPECT_EQ(rc, 1) << err.toStdString();
    EXPECT_TRUE(err.contains(c.said)) << err.toStdString();
  }
  const QString cached = "IMAGES/2016/CITY_HOSPITAL/CT/3_7_2016/P47/1_2_47/";
  EXPECT_EQ(tree(at("cache")), (QStringList{cached + "1/0001_1_2_47_1_1.dcm", cached + "1/FETCH NOT WHOLE.txt",
                                            cached + "2/0001_1_2_47_2_1.dcm", cached + "2/0002_1_2_47_2_2.dcm"}));
  EXPECT_FALSE(QFileInfo::exists(at("local/PAT DOE^JOHN^A_-_P47")));
  // The series shown short is no success either.
  {
    const auto [rc, err] = runPacstool(folders, {"show-series", "1.2.47", "1.2.47.1", "--grab", at("short.png")});
    EXPECT_EQ(rc, 1) << err.toStdString();
    EXPECT_TRUE(err.contains("\n1 image could not be read:\n")) << err.toStdString();
  }

  // The file back, but the get folder cannot take the first image of series 2: pacstool, with
  // nobody to answer "Cannot get file. Retry?", tries once more, gives up and says so.
  ASSERT_TRUE(QFile::rename(away + ".away", away));
  const QString blocked = at("local/PAT DOE^JOHN^A_-_P47/STU 1_2_47/SER 1_2_47_2/0001.dcm.part");
  ASSERT_TRUE(QDir().mkpath(blocked + "/in"));
  {
    const auto [rc, err] = runPacstool(folders, {"get-study", "1.2.47", "--overwrite"});
    EXPECT_EQ(rc, 1) << err.toStdString();
    for (const char* said : {"ErrCode: Not whole: 4 of 5 images arrived. ", ": cannot get the file\n"})
      EXPECT_TRUE(err.contains(said)) << said << "\n" << err.toStdString();
  }
  EXPECT_EQ(tree(at("local")), QStringList());
  ASSERT_TRUE(QDir(at("local")).removeRecursively());

  // A retrieve that failed raised the stop; the next whole-study fetch, started without a window
  // that clears it, still brings every image.
  auto connection = retrieveFromArchive(stored.port, stored.movePort, "WS47");
  ASSERT_TRUE(connection);
  ClientState& s = Client();
  s.Settings.RetrieveMode = 1;
  s.CacheFolderUsed = at("cacheMove");
  clsExam exam;
  exam.StudyUID = "1.2.47";
  exam.GetExamInfo();
  s.StopRequested = true;
  exam.CacheStudy(false);
  EXPECT_EQ(exam.ErrCode, "");
  EXPECT_EQ(tree(at("cacheMove")).size(), 5) << tree(at("cacheMove")).join('|').toStdString();
}

}  // namespace

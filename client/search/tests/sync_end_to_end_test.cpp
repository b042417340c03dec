// The prefetch windows through pacstool against the archive server as a program, which plays the
// remote site: its data folder's database is the site's, and this workstation's AE title and
// move port stand in its RemoteAETs.
#include "client/core/tests/SampleArchive.h"
#include "platform/db/Connection.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <csignal>

using namespace tavren;

namespace {

struct ToolOutput {
  int exitCode = -1;
  QStringList lines;
  QString err;
  QStringList starting(const QString& prefix) const {
    QStringList found;
    for (const QString& l : lines)
      if (l.startsWith(prefix)) found << l;
    return found;
  }
};

ToolOutput pacstool(const test::TempSuiteFolders& folders, QStringList args) {
  args.prepend(QString::fromStdString(folders.config().string()));
  args.prepend("--config");
  QProcess p;
  p.start(test::kTestBin + "pacstool", args);
  p.waitForFinished(180000);
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
          QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
          QString::fromUtf8(p.readAllStandardError())};
}

TEST(SyncEndToEnd, ImagesAndStudiesFromASiteServedByTheArchive) {
  test::app();
  if (!test::haveTool("storescu")) TAVREN_MISSING_TOOL() << "the DCMTK tools are not installed";
  test::TempSuiteFolders folders;
  const int port = test::freePort(), movePort = test::freePort();
  SaveSetting("PACS", "SERVER", "PORT", std::to_string(port));

  // Two images of today, one of three days ago, one of four days ago.
  const struct {
    const char* study;
    int daysAgo;
    int images;
  } studies[] = {{"1.9.1", 0, 2}, {"1.9.3", 3, 1}, {"1.9.4", 4, 1}};
  std::vector<test::ImageRecipe> recipes;
  QStringList inputs;
  for (const auto& s : studies)
    for (int i = 1; i <= s.images; ++i) {
      const QString file =
          QString::fromStdString((folders.root() / QString("%1_%2.dcm").arg(s.study).arg(i).toStdString()).string());
      inputs << file;
      recipes.push_back({file.toStdString(),
                         QJsonObject{{"PatientName", QString("DOE^D%1^A").arg(s.daysAgo)},
                                     {"PatientID", QString("P%1").arg(s.daysAgo)},
                                     {"StudyInstanceUID", s.study},
                                     {"SeriesInstanceUID", QString(s.study) + ".1"},
                                     {"SOPInstanceUID", QString("%1.1.%2").arg(s.study).arg(i)},
                                     {"InstanceNumber", QString::number(i)},
                                     {"Modality", "CT"},
                                     {"StudyDate", QDate::currentDate().addDays(-s.daysAgo).toString("yyyyMMdd")}},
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
  server.start(test::kTestBin + "TavrenServer",
               {"--headless", "--config", QString::fromStdString(folders.config().string())});
  QString out;
  ASSERT_TRUE(test::waitForOutput(server, out, "listening", 60000)) << out.toStdString();
  ASSERT_EQ(test::storeFiles(port, inputs).exitCode, 0);

  // A first run makes the workstation's tables; then the site's hospital and our peer entry.
  ASSERT_EQ(pacstool(folders, {"prefetch"}).exitCode, 0);
  const QString siteFolder = QString::fromStdString((folders.data() / "db").string());
  db::ConnectionSettings siteSettings = db::ConnectionSettings::embeddedDefault();
  QString error;
  auto site = db::Connection::open(siteSettings, &error, {"DICOM", "Patient_Data"});
  ASSERT_TRUE(site) << error.toStdString();
  ASSERT_TRUE(
      site->exec(db::Statement("INSERT INTO Patient_Data.tbhospitalinfo (company) VALUES (?)", {"SITE ZERO"})).ok());
  ASSERT_TRUE(site->exec(db::Statement("INSERT INTO DICOM.RemoteAETs (RemoteAET, IPAddress, Port) VALUES (?, ?, ?)",
                                       {"WSSYNC", "127.0.0.1", movePort}))
                  .ok());
  for (const auto& [key, value] :
       {std::pair{"CallingAE", QString("WSSYNC")}, {"AEName", QString("WSSYNC")}, {"Port", QString::number(movePort)}})
    SaveSetting("TAVRENPACS", "MAIN", key, value.toStdString());
  for (int n = 0; n < 3; ++n) {
    const std::string i = std::to_string(n);
    SaveSetting("TAVRENPACS", "Sync", "chkSync" + i, "1");
    SaveSetting("TAVRENPACS", "Searching", "txtDBServer" + i, siteFolder.toStdString());
    SaveSetting("TAVRENPACS", "Searching", "txtRemoteNode" + i, "127.0.0.1");
    SaveSetting("TAVRENPACS", "Searching", "txtRemotePort" + i, std::to_string(port));
    SaveSetting("TAVRENPACS", "Searching", "txtRemoteAE" + i, "TAVREN");
  }
  const auto syncStatus = [&] {
    QStringList marks;
    db::Cursor r = site->exec("SELECT InstanceUID, SyncStatus FROM DICOM.ImageTable ORDER BY InstanceUID");
    while (r.next()) marks << r.text("InstanceUID") + "=" + r.text("SyncStatus");
    return marks;
  };
  const QStringList marksBefore = syncStatus();
  ASSERT_EQ(marksBefore.size(), 4);

  // Listing only: the images of today and three days ago (three in two studies), each site's line
  // counting its own images, nothing retrieved; the grid holds the last site's.
  ToolOutput listed = pacstool(folders, {"prefetch-images"});
  ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
  EXPECT_EQ(listed.starting("Site "), (QStringList{"Site 0\tSITE ZERO\tPending : 3 studies.",
                                                  "Site 1\tSITE ZERO\tPending : 3 studies.",
                                                  "Site 2\tSITE ZERO\tPending : 3 studies."}))
      << listed.err.toStdString();
  QStringList images;
  for (const QString& line : listed.starting("Image\t")) images << line.section('\t', 3, 3);
  const QStringList ofOneSite{"1.9.1.1.1", "1.9.1.1.2", "1.9.3.1.1"};
  EXPECT_EQ(images, ofOneSite);
  EXPECT_EQ(listed.starting("Image\t").value(0), "Image\t1.9.1\t1.9.1.1\t1.9.1.1.1\tCT\tP0\tDOE^D0^A");
  EXPECT_TRUE(listed.starting("1.9.").isEmpty());

  const QString cache = QString::fromStdString((folders.root() / "cache").string());
  SaveSetting("TAVRENPACS", "MAIN", "txtLocalCacheFolder", cache.toStdString());
  SaveSetting("PACS", "MAIN", "txtLocalCacheFolder", cache.toStdString());
  // The images of a study in its exam's cache folder (that of `pacstool exam`).
  const auto cachedFiles = [&](const QString& uid) {
    const ToolOutput exam = pacstool(folders, {"exam", uid});
    const QString folder = QJsonDocument::fromJson(exam.lines.join('\n').toUtf8())
                               .object()["folders"]
                               .toObject()["CacheStudyFolder"]
                               .toString();
    int found = 0;
    for (QDirIterator it(folder, {"*.dcm"}, QDir::Files, QDirIterator::Subdirectories); !folder.isEmpty() && it.hasNext(); it.next())
      ++found;
    return found;
  };
  // Cache Now: every pending image asked for, and each retrieve completes, kept where its exam looks.
  ToolOutput cached = pacstool(folders, {"prefetch-images", "--cache-now"});
  ASSERT_EQ(cached.exitCode, 0) << cached.err.toStdString();
  QStringList retrieved = cached.starting("1.9.");
  EXPECT_EQ(retrieved.size(), 9) << cached.err.toStdString();  // three sites, all on the one archive
  for (const QString& line : retrieved) EXPECT_TRUE(line.endsWith(" completed=1 failed=0")) << line.toStdString();
  EXPECT_EQ(retrieved.mid(0, 3), (QStringList{"1.9.1.1.1 completed=1 failed=0", "1.9.1.1.2 completed=1 failed=0",
                                              "1.9.3.1.1 completed=1 failed=0"}));
  EXPECT_EQ(syncStatus(), marksBefore);
  for (const auto& [uid, count] : {std::pair{"1.9.1", 2}, {"1.9.3", 1}, {"1.9.4", 0}})
    EXPECT_EQ(cachedFiles(uid), count) << uid << " " << cached.err.toStdString();
  ASSERT_TRUE(QDir(cache).removeRecursively());

  // A retrieve that fails on the first row (our listener's port is no number) ends the run.
  SaveSetting("TAVRENPACS", "MAIN", "Port", "none");
  ToolOutput failed = pacstool(folders, {"prefetch-images", "--cache-now"});
  EXPECT_EQ(failed.starting("1.9."), QStringList{"1.9.1.1.1 completed=0 failed=0"});
  EXPECT_EQ(failed.starting("Site"),
            (QStringList{"Site 0\tSITE ZERO\tPending : 3 studies.", "Site 1\t\t", "Site 2\t\t"}));
  // The window's log says why each did not arrive, as the tool does.
  EXPECT_EQ(failed.starting("Log\t"), (QStringList{"Log\t" + siteFolder, "Log\tCache Now: 0 of 3 images arrived.",
                                                   "Log\tNot arrived: 1.9.1.1.1: Invalid port number: none",
                                                   "Log\tNot arrived: 1.9.1.1.2: not retrieved, the run ended first",
                                                   "Log\tNot arrived: 1.9.3.1.1: not retrieved, the run ended first"}));
  EXPECT_TRUE(failed.err.contains("ImageRetrieveDICOMFIle Invalid port number: none")) << failed.err.toStdString();
  // None of the listed images arrived: said with the count and each image, and no success.
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_TRUE(failed.err.contains("Not whole: 0 of 3 images arrived.\nNot arrived: 1.9.1.1.1: Invalid port number: none\n"
                                  "Not arrived: 1.9.1.1.2: not retrieved, the run ended first\n"))
      << failed.err.toStdString();
  SaveSetting("TAVRENPACS", "MAIN", "Port", std::to_string(movePort));
  ASSERT_TRUE(QDir(cache).removeRecursively());

  // Every site's archive port closed: each site's run ends at its first image, saying why, and
  // leaves no folder in the cache.
  for (int n = 0; n < 3; ++n)
    SaveSetting("TAVRENPACS", "Searching", "txtRemotePort" + std::to_string(n), std::to_string(test::freePort()));
  ToolOutput unreached = pacstool(folders, {"prefetch-images", "--cache-now"});
  EXPECT_EQ(unreached.exitCode, 1) << unreached.err.toStdString();
  EXPECT_EQ(unreached.starting("1.9.").size(), 0) << unreached.err.toStdString();  // no image retrieve begun
  EXPECT_EQ(unreached.starting("Log\tThe archive of the site could not be asked: ").size(), 3) << unreached.lines.join('\n').toStdString();
  EXPECT_TRUE(unreached.err.contains("Not whole: 0 of 9 images arrived.")) << unreached.err.toStdString();
  // The first image of each site was asked for and failed: missing, not "not tried".
  EXPECT_TRUE(unreached.err.contains("0 of 1 images arrived.")) << unreached.err.toStdString();
  EXPECT_FALSE(unreached.err.contains("not tried")) << unreached.err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(cache + "/IMAGES")) << unreached.err.toStdString();
  for (int n = 0; n < 3; ++n)
    SaveSetting("TAVRENPACS", "Searching", "txtRemotePort" + std::to_string(n), std::to_string(port));

  // The studies: all three within five days, cached by retrieve from the site and marked there.
  SaveSetting("TAVRENPACS", "Searching", "chkDicomRetrieve0", "1");
  for (const char* n : {"1", "2"}) SaveSetting("TAVRENPACS", "Sync", std::string("chkSync") + n, "0");
  const auto sentStudies = [&] {
    QStringList sent;
    for (db::Cursor r = site->exec("SELECT StudyUID FROM DICOM.StudyTable WHERE SendStatus = '1' ORDER BY StudyUID");
         r.next();)
      sent << r.text("StudyUID");
    return sent;
  };
  // First with the site's DICOM port closed (its database read): no series can be listed, so no
  // study is cached or marked, and the run fails saying so.
  SaveSetting("TAVRENPACS", "Searching", "txtRemotePort0", std::to_string(test::freePort()));
  ToolOutput closed = pacstool(folders, {"prefetch", "--cache"});
  EXPECT_EQ(closed.exitCode, 1) << closed.err.toStdString();
  EXPECT_EQ(closed.err.count("Not cached: "), 3) << closed.err.toStdString();
  EXPECT_TRUE(closed.err.contains("Not cached: 1.9.1: The series of the study could not be listed: ")) << closed.err.toStdString();
  EXPECT_EQ(sentStudies(), QStringList());
  EXPECT_FALSE(QFileInfo::exists(cache + "/IMAGES")) << closed.err.toStdString();
  SaveSetting("TAVRENPACS", "Searching", "txtRemotePort0", std::to_string(port));
  ToolOutput studiesRun = pacstool(folders, {"prefetch", "--cache"});
  ASSERT_EQ(studiesRun.exitCode, 0) << studiesRun.err.toStdString();
  EXPECT_EQ(studiesRun.starting("Pending\t"),
            (QStringList{"Pending\tDOE^D4^A|P4|1.9.4", "Pending\tDOE^D3^A|P3|1.9.3", "Pending\tDOE^D0^A|P0|1.9.1"}));
  QStringList files;
  for (QDirIterator it(cache, {"*.dcm"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
    files << QFileInfo(it.next()).fileName();
  files.sort();
  EXPECT_EQ(files.size(), 4) << files.join(' ').toStdString() << studiesRun.err.toStdString();
  EXPECT_EQ(sentStudies(), (QStringList{"1.9.1", "1.9.3", "1.9.4"})) << studiesRun.err.toStdString();
  // Each study lies where its exam, opened later, looks for it (its date, institution and modality).
  for (const auto& [uid, count] : {std::pair{"1.9.1", 2}, {"1.9.3", 1}, {"1.9.4", 1}})
    EXPECT_EQ(cachedFiles(uid), count) << uid << " " << studiesRun.err.toStdString();
  ToolOutput again = pacstool(folders, {"prefetch", "--cache"});
  EXPECT_EQ(again.starting("Site 0"), QStringList{"Site 0\tSITE ZERO\t(no Pending studies)"});

  // A study the site lists two images of but can send one: not cached whole, so it stays pending,
  // its cache series is marked, and the run fails saying so.
  db::Cursor stored = site->exec("SELECT Filename FROM DICOM.ImageTable WHERE InstanceUID = '1.9.1.1.2'");
  ASSERT_TRUE(stored.next());
  const QString storedTail = stored.text("Filename").section("IMAGES\\", 1).replace('\\', '/');
  QString away;
  for (QDirIterator it(QString::fromStdString(folders.data().string()), {"*.dcm"}, QDir::Files, QDirIterator::Subdirectories);
       it.hasNext();)
    if (const QString file = it.next(); !storedTail.isEmpty() && file.endsWith("IMAGES/" + storedTail)) away = file;
  ASSERT_FALSE(away.isEmpty());
  ASSERT_TRUE(QFile::rename(away, away + ".away"));
  ASSERT_TRUE(site->exec("UPDATE DICOM.StudyTable SET SendStatus = NULL WHERE StudyUID = '1.9.1'").ok());
  ASSERT_TRUE(QDir(cache).removeRecursively());
  ToolOutput shortRun = pacstool(folders, {"prefetch", "--cache"});
  EXPECT_EQ(shortRun.exitCode, 1);
  EXPECT_TRUE(shortRun.err.contains("Not cached: 1.9.1: Not whole: 1 of 2 images arrived. ")) << shortRun.err.toStdString();
  db::Cursor mark = site->exec("SELECT SendStatus FROM DICOM.StudyTable WHERE StudyUID = '1.9.1'");
  ASSERT_TRUE(mark.next());
  EXPECT_EQ(mark.value(0).toString(), QString());
  QStringList notes;
  for (QDirIterator it(cache, {"FETCH NOT WHOLE.txt"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
    notes << it.next();
  EXPECT_EQ(notes.size(), 1);
  ASSERT_TRUE(QFile::rename(away + ".away", away));

  // Every image forwarded: nothing pending.
  ASSERT_TRUE(site->exec("UPDATE DICOM.ImageTable SET SyncStatus = '1'").ok());
  EXPECT_EQ(pacstool(folders, {"prefetch-images"}).starting("Site 0"),
            QStringList{"Site 0\tSITE ZERO\t(no Pending studies)"});
}

}  // namespace

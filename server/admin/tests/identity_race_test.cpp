// Identity edits against crashes and against each other: srvtool killed at each step of an edit
// leaves, after the next start, every file carrying what the index says and no temporary; two
// edits of one patient at once end on one of them, whole; an edit while a modality stores into
// the study rewrites every file the index holds, and an image after it meets the new rows.
#include "AdminTestSupport.h"
#include "platform/dicom/DicomDataSet.h"
#include "platform/dicom/IdentityEdit.h"
#include "platform/files/DriveMap.h"
#include "server/core/ArchiveFile.h"
#include "server/core/ImageReceiver.h"
#include "server/core/tests/ServerTestSupport.h"
#include "server/query/tests/QueryTestSupport.h"
#include "server/settings/ServerSettings.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <fstream>
#include <iterator>
#include <map>

using namespace tavren;
using namespace tavren::server;
namespace fs = std::filesystem;

namespace {

const QString kTool = QStringLiteral(TAVREN_BINARY_DIR "/bin/srvtool");

class IdentityRaceTest : public test::AdminTest {
 protected:
  void SetUp() override {
    test::app();
    AdminTest::SetUp();
    if (!ready()) return;
    if (!QFileInfo::exists(kTool)) TAVREN_MISSING_TOOL() << "srvtool is not built";
    if (!test::haveTool(QStringLiteral("storescu"))) TAVREN_MISSING_TOOL() << "storescu is not installed";
    test::writeConnectionFile(folders_.config(), settings_);
  }

  // `n` images of `study` for patient `id` on disk under D:\IMAGES\<study> (with `folder`:
  // D:\IMAGES\<folder>\<study>), with their rows.
  void filedStudy(const QString& id, const QString& study, int n, const QString& folder = QString()) {
    patient(id, QStringLiteral("ROE"));
    this->study(study, id, QDate::currentDate());
    series(study + QStringLiteral(".1"), study, QStringLiteral("CT"));
    const QString under = folder.isEmpty() ? study : folder + QLatin1Char('\\') + study;
    const fs::path dir = folders_.data() / "drives" / "D" / "IMAGES" / QString(under).replace(QLatin1Char('\\'), QLatin1Char('/')).toStdString();
    fs::create_directories(dir);
    std::vector<test::ImageRecipe> recipes;
    for (int i = 1; i <= n; ++i) {
      QJsonObject o;
      o[QStringLiteral("PatientID")] = id;
      o[QStringLiteral("PatientName")] = QStringLiteral("ROE^ANN");
      o[QStringLiteral("StudyInstanceUID")] = study;
      o[QStringLiteral("SeriesInstanceUID")] = study + QStringLiteral(".1");
      o[QStringLiteral("SOPInstanceUID")] = study + QStringLiteral(".1.%1").arg(i);
      recipes.push_back({dir / (std::to_string(i) + ".dcm"), o, {}, true});
      image(study + QStringLiteral(".1.%1").arg(i), study + QStringLiteral(".1"), QString::number(i),
            QStringLiteral("D:\\IMAGES\\%1\\%2.dcm").arg(under).arg(i));
    }
    ASSERT_TRUE(test::makeImages(recipes, folders_.root())) << "pydicom is not available";
  }

  // Every image row of the study against its file: the Patient ID the index gives its study.
  // What does not agree, one line each; empty when all do.
  std::string disagreements(const QString& study) {
    QStringList out;
    db::Cursor c = db().exec(db::Statement(
        QStringLiteral("SELECT I.Filename, ST.PatientID_FKey FROM ImageTable I INNER JOIN SeriesTable SE ON "
                       "I.SeriesUID_FKey = SE.SeriesUID INNER JOIN StudyTable ST ON SE.StudyUID_FKey = ST.StudyUID "
                       "WHERE ST.StudyUID = ?"),
        {study}));
    while (c.next()) {
      const auto file = files::logicalToFile(c.value(0).toString().toStdString());
      dicom::DicomDataSet ds;
      const std::string id = file && ds.readFile(file->string()) ? ds.getString(dicom::tags::PatientID) : "<unreadable>";
      if (QString::fromStdString(id) != c.value(1).toString())
        out << c.value(0).toString() + QStringLiteral(": ") + QString::fromStdString(id) +
                   QStringLiteral(" where the index says ") + c.value(1).toString();
    }
    return out.join(QLatin1Char('\n')).toStdString();
  }
  std::string temporaries() const {
    QStringList out;
    for (const auto& e : fs::recursive_directory_iterator(folders_.data() / "drives"))
      if (e.path().filename().string().find(".tmp") != std::string::npos)
        out << QString::fromStdString(e.path().string());
    return out.join(QLatin1Char('\n')).toStdString();
  }
  QString patientOfStudy(const QString& study) {
    db::Cursor c = db().exec(
        db::Statement(QStringLiteral("SELECT PatientID_FKey FROM StudyTable WHERE StudyUID = ?"), {study}));
    return c.next() ? c.value(0).toString() : QString();
  }
  static QStringList change(const QString& from, const QString& to) {
    return {QStringLiteral("edit"), QStringLiteral("cmdChangeID_Click"), QStringLiteral("txtChangeOLDID=") + from,
            QStringLiteral("txtChangeNEWID=") + to};
  }
  // srvtool's "Change" from `from` to `to`, killed right after its commit (no file in place yet).
  void killedAfterCommit(const QString& from, const QString& to) {
    qputenv("TAVREN_TEST_KILL_EDIT", "committed:0");
    const test::ToolRun killed = test::runTool(kTool, change(from, to));
    qunsetenv("TAVREN_TEST_KILL_EDIT");
    ASSERT_EQ(killed.exitCode, -1) << killed.output.toStdString();
  }
  // A copy of every file of D:\IMAGES\<under> in the cache folder C:\CACHE\ under `data`.
  static fs::path cacheCopies(const fs::path& data, const fs::path& archive, const std::string& under) {
    const fs::path cache = data / "drives" / "C" / "CACHE" / "IMAGES" / under;
    fs::create_directories(cache);
    for (const auto& e : fs::directory_iterator(archive / "IMAGES" / under))
      fs::copy_file(e.path(), cache / e.path().filename(), fs::copy_options::overwrite_existing);
    return cache;
  }
  // The Patient IDs of the files in `dir` (temporaries left out), sorted and joined.
  static std::string idsIn(const fs::path& dir) {
    QStringList ids;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().filename().string().find(".tmp") != std::string::npos) continue;
      dicom::DicomDataSet ds;
      ids << (ds.readFile(e.path().string()) ? QString::fromStdString(ds.getString(dicom::tags::PatientID))
                                             : QString::fromStdString(e.path().filename().string()));
    }
    ids.sort();
    return ids.join(QLatin1Char(' ')).toStdString();
  }
  static std::string valueOf(const fs::path& file, dicom::DicomTag tag) {
    dicom::DicomDataSet ds;
    return ds.readFile(file.string()) ? ds.getString(tag) : "<unreadable>";
  }
  // The file written anew with `value`, as a receipt or the running server writes it (another
  // file put in its place).
  static void writtenAgain(const fs::path& file, dicom::DicomTag tag, const std::string& value) {
    dicom::DicomDataSet ds;
    ASSERT_TRUE(ds.readFile(file.string()));
    ASSERT_TRUE(ds.setString(tag, value));
    ASSERT_TRUE(ds.writeFile(file.string(), ds.transferSyntax()));
  }
  // A C-GET of `study` from the server on `port`: the Patient IDs of what it sent.
  std::string got(int port, const QString& study) {
    const fs::path dir = folders_.root() / ("got-" + study.toStdString());
    fs::create_directories(dir);
    const auto r = test::runTool(
        QStringLiteral("getscu"),
        {QStringLiteral("-S"), QStringLiteral("-aet"), QStringLiteral("GETSCU"), QStringLiteral("-aec"),
         QStringLiteral("TAVREN"), QStringLiteral("-od"), QString::fromStdString(dir.string()), QStringLiteral("-k"),
         QStringLiteral("QueryRetrieveLevel=STUDY"), QStringLiteral("-k"), QStringLiteral("StudyInstanceUID=") + study,
         QStringLiteral("127.0.0.1"), QString::number(port)});
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
    return idsIn(dir);
  }
};

// A "Change" of a study's patient killed at each step: before the commit the edit is undone, after
// it finished, at the next start of srvtool (whatever its verb).
TEST_P(IdentityRaceTest, SrvtoolKilledAtAnyStepIsFinishedOrUndoneAtTheNextStart) {
  if (!ready()) return;
  constexpr int kImages = 6;
  const struct {
    const char* at;
    bool changed;  // the rows had changed when it died
  } steps[] = {{"recorded:0", false}, {"written:3", false}, {"committed:0", true}, {"renamed:3", true}};
  int round = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.at);
    const QString id = QStringLiteral("K%1").arg(++round), study = QStringLiteral("7.%1").arg(round);
    filedStudy(id, study, kImages);
    qputenv("TAVREN_TEST_KILL_EDIT", step.at);
    const test::ToolRun killed = test::runTool(kTool, change(id, id + QStringLiteral("N")));
    qunsetenv("TAVREN_TEST_KILL_EDIT");
    EXPECT_EQ(killed.exitCode, -1) << killed.output.toStdString();
    EXPECT_EQ(patientOfStudy(study), step.changed ? id + QStringLiteral("N") : id);

    const test::ToolRun next = test::runTool(kTool, {QStringLiteral("temp-id")});
    EXPECT_EQ(next.exitCode, 0) << next.output.toStdString();
    EXPECT_EQ(disagreements(study), "");
    EXPECT_EQ(temporaries(), "");
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM PendingFileRewrites")), 0);
  }
}

// A "Change" killed after its commit, then a program that does not see every file (a workstation
// without the drive map, with the drive letters somewhere else, or without the cache folder)
// starts first: it names what it cannot reach and leaves it recorded, and the next srvtool start
// puts every file and cached copy in place. A file whose image row is gone meanwhile is dropped.
TEST_P(IdentityRaceTest, FilesOutOfAProgramsSightAreLeftToOneThatSeesThem) {
  if (!ready()) return;
  serverSettings().load();
  serverSettings().changeText(Setting::txtCache, "C:\\CACHE\\");
  EXPECT_EQ(serverSettings().leaveText(Setting::txtCache), "");
  const fs::path elsewhere = folders_.root() / "elsewhere";
  const struct {
    const char* sight;
    dicom::FileLocator locate;
    int unseen;  // files of the 6 images (and their 6 cached copies) it cannot reach
  } rounds[] = {
      {"no drive map", [](const QString&) { return std::optional<fs::path>(); }, 12},
      {"drive letters elsewhere",
       [&](const QString& logical) -> std::optional<fs::path> {
         const auto file = files::logicalToFile(logical.toStdString());
         return file ? std::optional(elsewhere / file->lexically_relative(folders_.data())) : std::nullopt;
       },
       12},
      {"no cache folder",
       [](const QString& logical) {
         return logical.startsWith(QLatin1String("C:")) ? std::nullopt : files::logicalToFile(logical.toStdString());
       },
       6},
  };
  int round = 0;
  for (const auto& r : rounds) {
    SCOPED_TRACE(r.sight);
    const QString id = QStringLiteral("W%1").arg(++round), study = QStringLiteral("6.%1").arg(round);
    filedStudy(id, study, 6);
    const fs::path cache = folders_.data() / "drives" / "C" / "CACHE" / "IMAGES" / study.toStdString();
    fs::create_directories(cache);
    for (const auto& e : fs::directory_iterator(folders_.data() / "drives" / "D" / "IMAGES" / study.toStdString()))
      fs::copy_file(e.path(), cache / e.path().filename());
    qputenv("TAVREN_TEST_KILL_EDIT", "committed:0");
    const test::ToolRun killed = test::runTool(kTool, change(id, id + QStringLiteral("N")));
    qunsetenv("TAVREN_TEST_KILL_EDIT");
    ASSERT_EQ(killed.exitCode, -1) << killed.output.toStdString();

    dicom::FinishedEdits seen = dicom::FinishIdentityEdits(db(), r.locate);
    EXPECT_EQ(seen.error, "");
    EXPECT_EQ(seen.unreachable.size(), r.unseen) << seen.report().toStdString();
    EXPECT_TRUE(seen.report().contains(QStringLiteral("out of this program's sight")));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM PendingFileRewrites")), r.unseen);
    if (round == 1) {
      // The sixth image's row goes (its files with it): nothing of it is left to finish.
      exec(QStringLiteral("DELETE FROM ImageTable WHERE InstanceUID = ?"), {study + QStringLiteral(".1.6")});
      for (const fs::path& dir : {cache, folders_.data() / "drives" / "D" / "IMAGES" / study.toStdString()})
        for (const auto& e : fs::directory_iterator(dir))
          if (e.path().filename().string().rfind("6.dcm", 0) == 0) fs::remove(e.path());
      seen = dicom::FinishIdentityEdits(db(), r.locate);
      EXPECT_EQ(seen.unreachable.size(), r.unseen - 2) << seen.report().toStdString();
    }

    const test::ToolRun next = test::runTool(kTool, {QStringLiteral("temp-id")});
    EXPECT_EQ(next.exitCode, 0) << next.output.toStdString();
    EXPECT_EQ(disagreements(study), "");
    for (const auto& e : fs::directory_iterator(cache)) {
      dicom::DicomDataSet ds;
      ASSERT_TRUE(ds.readFile(e.path().string())) << e.path();
      EXPECT_EQ(ds.getString(dicom::tags::PatientID), (id + QStringLiteral("N")).toStdString()) << e.path();
    }
    EXPECT_EQ(temporaries(), "");
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM PendingFileRewrites")), 0);
  }
  serverSettings().changeText(Setting::txtCache, "");
  serverSettings().leaveText(Setting::txtCache);
}

// Two "Change" edits of one patient to two new IDs at once, and a "Change" beside an "Update
// Patient": they follow one another, and the end state is whole in the index and every file.
TEST_P(IdentityRaceTest, EditsOfOnePatientAtOnceFollowOneAnother) {
  if (!ready()) return;
  filedStudy(QStringLiteral("R1"), QStringLiteral("8.1"), 30);
  QProcess first, second;
  first.setProcessChannelMode(QProcess::MergedChannels);
  second.setProcessChannelMode(QProcess::MergedChannels);
  first.start(kTool, change(QStringLiteral("R1"), QStringLiteral("RA")));
  second.start(kTool, change(QStringLiteral("R1"), QStringLiteral("RB")));
  ASSERT_TRUE(first.waitForFinished(60000) && second.waitForFinished(60000));
  // One of them finds the patient gone.
  EXPECT_EQ((first.exitCode() == 0) + (second.exitCode() == 0), 1)
      << first.readAll().toStdString() << second.readAll().toStdString();
  const QString now = patientOfStudy(QStringLiteral("8.1"));
  EXPECT_TRUE(now == QLatin1String("RA") || now == QLatin1String("RB")) << now.toStdString();
  EXPECT_EQ(disagreements(QStringLiteral("8.1")), "");

  QProcess rename, update;
  rename.start(kTool, change(now, QStringLiteral("RC")));
  update.start(kTool, {QStringLiteral("edit"), QStringLiteral("cmdUpdatePatient_Click"),
                       QStringLiteral("txtUpdatePatientID=") + now, QStringLiteral("txtUpdateFirstName=MAY")});
  ASSERT_TRUE(rename.waitForFinished(60000) && update.waitForFinished(60000));
  EXPECT_EQ(disagreements(QStringLiteral("8.1")), "");
  // The name in every file is the one its patient row has.
  db::Cursor c = db().exec(db::Statement(QStringLiteral("SELECT Name_First FROM PatientTable WHERE PatientID = 'RC'")));
  ASSERT_TRUE(c.next());
  const std::string given = c.value(0).toString().toStdString();
  for (const auto& e : fs::directory_iterator(folders_.data() / "drives" / "D" / "IMAGES" / "8.1")) {
    dicom::DicomDataSet ds;
    ASSERT_TRUE(ds.readFile(e.path().string()));
    EXPECT_EQ(ds.getString(dicom::tags::PatientName), "ROE^" + given) << e.path();
  }
}

// A "Change" while a modality is still sending the study: every file the index holds carries the
// ID the index says; an image of the old ID after the edit is refused (its study moved on).
TEST_P(IdentityRaceTest, AChangeWhileTheStudyArrives) {
  if (!ready()) return;
  const int port = test::freePort();
  auto core = test::startServer(port, settings_);
  ASSERT_TRUE(core->isListening());
  const fs::path dir = folders_.root() / "send";
  fs::create_directories(dir);
  std::vector<test::ImageRecipe> recipes;
  QStringList paths;
  for (int i = 1; i <= 80; ++i) {
    QJsonObject o;
    o[QStringLiteral("PatientID")] = QStringLiteral("S1");
    o[QStringLiteral("StudyInstanceUID")] = QStringLiteral("9.1");
    o[QStringLiteral("SeriesInstanceUID")] = QStringLiteral("9.1.1");
    o[QStringLiteral("InstanceNumber")] = QString::number(i);
    recipes.push_back({dir / (std::to_string(i) + ".dcm"), o, {}, true});
    paths << QString::fromStdString(recipes.back().file.string());
  }
  ASSERT_TRUE(test::makeImages(recipes, folders_.root())) << "pydicom is not available";
  QProcess modality;
  modality.setProcessChannelMode(QProcess::MergedChannels);
  modality.start(QStringLiteral("storescu"),
                 QStringList{QStringLiteral("-aec"), QStringLiteral("TAVREN"), QStringLiteral("127.0.0.1"),
                             QString::number(port)} +
                     paths);
  const auto stored = [&] { return count(QStringLiteral("SELECT count(*) FROM ImageTable")); };
  ASSERT_TRUE(test::waitUntil(
      [&] {
        QCoreApplication::processEvents();
        return stored() >= 10 || modality.state() == QProcess::NotRunning;
      },
      60000));
  const test::ToolRun edit = test::runTool(kTool, change(QStringLiteral("S1"), QStringLiteral("S2")));
  EXPECT_EQ(edit.exitCode, 0) << edit.output.toStdString();
  ASSERT_TRUE(test::waitUntil(
      [&] {
        QCoreApplication::processEvents();
        return modality.state() == QProcess::NotRunning;
      },
      120000));
  EXPECT_TRUE(test::settleConversions(*core));
  EXPECT_EQ(patientOfStudy(QStringLiteral("9.1")), "S2");
  EXPECT_EQ(disagreements(QStringLiteral("9.1")), "");

  // The server remembered S1 from the images before the edit; a new study of S1 after it gets
  // its patient row again, or no patient query would reach it.
  QJsonObject o;
  o[QStringLiteral("PatientID")] = QStringLiteral("S1");
  o[QStringLiteral("StudyInstanceUID")] = QStringLiteral("9.2");
  o[QStringLiteral("SeriesInstanceUID")] = QStringLiteral("9.2.1");
  ASSERT_TRUE(test::makeImages({{dir / "new.dcm", o, {}, true}}, folders_.root()));
  const test::ToolRun late = test::storeFiles(port, {QString::fromStdString((dir / "new.dcm").string())});
  EXPECT_EQ(late.exitCode, 0) << late.output.toStdString();
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM StudyTable ST INNER JOIN PatientTable P ON P.PatientID = "
                                 "ST.PatientID_FKey WHERE ST.StudyUID = '9.2'")),
            1);
  core.reset();
}

// Two archive servers on one database receive the study at once (their receipts share the
// archive lock) while a "Change" runs: the edit waits for the receipts in flight on both and
// both wait for it, so every file the index holds, from either server, carries the ID the index
// says.
TEST_P(IdentityRaceTest, AChangeWhileTwoServersReceiveTheStudy) {
  if (!ready()) return;
  const QString serverProgram = QStringLiteral(TAVREN_BINARY_DIR "/bin/TavrenServer");
  if (!QFileInfo::exists(serverProgram)) TAVREN_MISSING_TOOL() << "TavrenServer is not built";
  const int port = test::freePort(), otherPort = test::freePort();
  auto core = test::startServer(port, settings_);
  ASSERT_TRUE(core->isListening());
  // The other server: a folder of its own, the same database, the same archive drive.
  const fs::path other = folders_.root() / "other";
  test::writeConnectionFile(other / "config", settings_);
  std::ofstream(other / "config" / "PACS.ini")
      << "[SERVER]\nPORT=" << otherPort << "\n[Drives]\nD=" << (folders_.data() / "drives" / "D").string() << "\n";
  QProcess second;
  second.setProcessChannelMode(QProcess::MergedChannels);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TAVREN_CONFIG_DIR"), QString::fromStdString((other / "config").string()));
  env.insert(QStringLiteral("TAVREN_DATA_DIR"), QString::fromStdString((other / "data").string()));
  env.insert(QStringLiteral("TAVREN_CACHE_DIR"), QString::fromStdString((other / "cache").string()));
  second.setProcessEnvironment(env);
  second.start(serverProgram, {QStringLiteral("--headless")});
  QString seen;
  ASSERT_TRUE(test::waitForOutput(second, seen, QStringLiteral(", listening"), 60000)) << seen.toStdString();

  const fs::path dir = folders_.root() / "send";
  fs::create_directories(dir);
  std::vector<test::ImageRecipe> recipes;
  QStringList toFirst, toSecond;
  // Enough images that both streams still run while srvtool starts and edits.
  for (int i = 1; i <= 400; ++i) {
    QJsonObject o;
    o[QStringLiteral("PatientID")] = QStringLiteral("T1");
    o[QStringLiteral("StudyInstanceUID")] = QStringLiteral("9.3");
    o[QStringLiteral("SeriesInstanceUID")] = QStringLiteral("9.3.%1").arg(i % 2 + 1);
    o[QStringLiteral("InstanceNumber")] = QString::number(i);
    recipes.push_back({dir / (std::to_string(i) + ".dcm"), o, {}, true});
    (i % 2 ? toFirst : toSecond) << QString::fromStdString(recipes.back().file.string());
  }
  ASSERT_TRUE(test::makeImages(recipes, folders_.root())) << "pydicom is not available";
  const auto sender = [](int to, const QStringList& files) {
    auto p = std::make_unique<QProcess>();
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start(QStringLiteral("storescu"),
             QStringList{QStringLiteral("-aec"), QStringLiteral("TAVREN"), QStringLiteral("127.0.0.1"), QString::number(to)} +
                 files);
    return p;
  };
  auto first = sender(port, toFirst), toOther = sender(otherPort, toSecond);
  const auto running = [&] { return first->state() != QProcess::NotRunning || toOther->state() != QProcess::NotRunning; };
  // Both servers have filed images of the study before the edit starts.
  const auto filedBy = [&](int series) {
    return count(QStringLiteral("SELECT count(*) FROM ImageTable WHERE SeriesUID_FKey = ?"), {QStringLiteral("9.3.%1").arg(series)});
  };
  ASSERT_TRUE(test::waitUntil(
      [&] {
        QCoreApplication::processEvents();
        return (filedBy(1) >= 5 && filedBy(2) >= 5) || !running();
      },
      60000));
  const test::ToolRun edit = test::runTool(kTool, change(QStringLiteral("T1"), QStringLiteral("T2")));
  EXPECT_EQ(edit.exitCode, 0) << edit.output.toStdString();
  ASSERT_TRUE(test::waitUntil(
      [&] {
        QCoreApplication::processEvents();
        return !running();
      },
      120000));
  EXPECT_TRUE(test::settleConversions(*core));
  second.terminate();
  EXPECT_TRUE(second.waitForFinished(30000));
  EXPECT_EQ(patientOfStudy(QStringLiteral("9.3")), "T2");
  EXPECT_GT(filedBy(1), 0);
  EXPECT_GT(filedBy(2), 0);
  EXPECT_EQ(disagreements(QStringLiteral("9.3")), "");
  core.reset();
}

// A "Change" killed after its commit, then files of it written again before the next start (the
// running server rewrote one with another name, a receipt filed another one again): the next start
// puts the other temporaries in place, and the files written since keep what they got and take the
// new ID; none goes back to what it held when its temporary was made.
TEST_P(IdentityRaceTest, FilesWrittenAgainAfterAKilledEditKeepWhatTheyGot) {
  if (!ready()) return;
  filedStudy(QStringLiteral("F1"), QStringLiteral("5.1"), 4);
  killedAfterCommit(QStringLiteral("F1"), QStringLiteral("F1N"));
  const fs::path dir = folders_.data() / "drives" / "D" / "IMAGES" / "5.1";
  writtenAgain(dir / "1.dcm", dicom::tags::PatientName, "NEU^ERNA");
  writtenAgain(dir / "2.dcm", dicom::DicomTag{0x0020, 0x4000}, "FILED AGAIN");

  const test::ToolRun next = test::runTool(kTool, {QStringLiteral("temp-id")});
  EXPECT_EQ(next.exitCode, 0) << next.output.toStdString();
  EXPECT_TRUE(next.output.contains(QStringLiteral("2 of them written again since"))) << next.output.toStdString();
  EXPECT_EQ(disagreements(QStringLiteral("5.1")), "");
  EXPECT_EQ(valueOf(dir / "1.dcm", dicom::tags::PatientName), "NEU^ERNA");
  EXPECT_EQ(valueOf(dir / "2.dcm", dicom::DicomTag{0x0020, 0x4000}), "FILED AGAIN");
  EXPECT_EQ(valueOf(dir / "3.dcm", dicom::tags::PatientName), "ROE^ANN");
  EXPECT_EQ(temporaries(), "");
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM PendingFileRewrites")), 0);
}

// A running server does not leave a killed edit's files for its next start: it puts them in place
// before a retrieve reads them (a C-GET right after the kill sends the new ID only) and before a
// receipt is filed.
TEST_P(IdentityRaceTest, ARunningServerFinishesAKilledEditBeforeItSendsOrFiles) {
  if (!ready()) return;
  if (!test::haveTool(QStringLiteral("getscu"))) TAVREN_MISSING_TOOL() << "getscu is not installed";
  const int port = test::freePort();
  auto core = test::startServer(port, settings_);
  ASSERT_TRUE(core->isListening());
  test::addRemoteAet(db(), QStringLiteral("GETSCU"), 1);
  filedStudy(QStringLiteral("G1"), QStringLiteral("5.2"), 4);
  killedAfterCommit(QStringLiteral("G1"), QStringLiteral("G1N"));
  EXPECT_EQ(got(port, QStringLiteral("5.2")), "G1N G1N G1N G1N");
  EXPECT_EQ(temporaries(), "");
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM PendingFileRewrites")), 0);

  filedStudy(QStringLiteral("G2"), QStringLiteral("5.3"), 3);
  killedAfterCommit(QStringLiteral("G2"), QStringLiteral("G2N"));
  const fs::path other = folders_.root() / "other.dcm";
  QJsonObject o;
  o[QStringLiteral("PatientID")] = QStringLiteral("H1");
  o[QStringLiteral("StudyInstanceUID")] = QStringLiteral("5.4");
  o[QStringLiteral("SeriesInstanceUID")] = QStringLiteral("5.4.1");
  ASSERT_TRUE(test::makeImages({{other, o, {}, true}}, folders_.root()));
  const test::ToolRun stored = test::storeFiles(port, {QString::fromStdString(other.string())});
  EXPECT_EQ(stored.exitCode, 0) << stored.output.toStdString();
  // The receipt's own conversion writes through a temporary of its own after the answer.
  EXPECT_TRUE(test::settleConversions(*core));
  EXPECT_EQ(temporaries(), "");
  EXPECT_EQ(disagreements(QStringLiteral("5.3")), "");
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM PendingFileRewrites")), 0);
  core.reset();
}

// Asked to finish a killed edit while its own connection holds the archive lock shared (a
// receipt's forwarding takes its file before the receipt lets go), the server leaves it for the
// next call, without an error and without putting that call off.
TEST_P(IdentityRaceTest, AKilledEditMetInsideAHoldOfTheArchiveLockIsFinishedAtTheNextCall) {
  if (!ready()) return;
  const int port = test::freePort();
  auto core = test::startServer(port, settings_);
  filedStudy(QStringLiteral("L1"), QStringLiteral("5.7"), 2);
  killedAfterCommit(QStringLiteral("L1"), QStringLiteral("L1N"));
  {
    // The server may hold it itself for a moment after its start.
    db::ArchiveLock held(*core->database().MainConnection(), 30000, db::Connection::LockMode::Shared);
    ASSERT_TRUE(held.held());
    core->FinishPendingEdits(0);
    EXPECT_GT(count(QStringLiteral("SELECT count(*) FROM PendingFileRewrites")), 0);
  }
  core->FinishPendingEdits(0);
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM PendingFileRewrites")), 0);
  EXPECT_EQ(disagreements(QStringLiteral("5.7")), "");
  EXPECT_EQ(temporaries(), "");
  EXPECT_FALSE(core->log().logText().contains(QStringLiteral("record of interrupted identity edits")))
      << core->log().logText().toStdString();
  core.reset();
}

// A "Change" killed after its commit, then a second archive server on the same database and the
// same archive drive starts, with a cache folder of its own that holds files of the same names: it
// puts the archive's files in place, leaves its own copies alone and the first server's cache
// copies recorded; the first server's next start puts those in place.
TEST_P(IdentityRaceTest, AnotherServersOwnCopiesAreLeftToIt) {
  if (!ready()) return;
  serverSettings().load();
  serverSettings().changeText(Setting::txtCache, "C:\\CACHE\\");
  serverSettings().leaveText(Setting::txtCache);
  filedStudy(QStringLiteral("S1"), QStringLiteral("4.1"), 3);
  const fs::path archive = folders_.data() / "drives" / "D";
  const fs::path ours = cacheCopies(folders_.data(), archive, "4.1");
  const fs::path other = folders_.root() / "other";
  test::writeConnectionFile(other / "config", settings_);
  std::ofstream(other / "config" / "PACS.ini")
      << "[SERVER]\ntxtCache=C:\\CACHE\\\n[Drives]\nD=" << archive.string() << "\n";
  const fs::path theirs = cacheCopies(other / "data", archive, "4.1");
  std::map<std::string, std::string> theirBytes;
  const auto bytesOf = [](const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  for (const auto& e : fs::directory_iterator(theirs)) theirBytes[e.path().filename().string()] = bytesOf(e.path());
  killedAfterCommit(QStringLiteral("S1"), QStringLiteral("S1N"));

  QProcess second;
  second.setProcessChannelMode(QProcess::MergedChannels);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TAVREN_CONFIG_DIR"), QString::fromStdString((other / "config").string()));
  env.insert(QStringLiteral("TAVREN_DATA_DIR"), QString::fromStdString((other / "data").string()));
  env.insert(QStringLiteral("TAVREN_CACHE_DIR"), QString::fromStdString((other / "cache").string()));
  second.setProcessEnvironment(env);
  second.start(kTool, {QStringLiteral("temp-id")});
  ASSERT_TRUE(second.waitForFinished(60000));
  const QString said = QString::fromUtf8(second.readAll());
  EXPECT_EQ(second.exitCode(), 0) << said.toStdString();
  EXPECT_EQ(disagreements(QStringLiteral("4.1")), "");
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM PendingFileRewrites")), 3) << said.toStdString();
  EXPECT_EQ(idsIn(ours), "S1 S1 S1");
  for (const auto& e : fs::directory_iterator(theirs))
    EXPECT_EQ(bytesOf(e.path()), theirBytes[e.path().filename().string()]) << e.path();

  const test::ToolRun next = test::runTool(kTool, {QStringLiteral("temp-id")});
  EXPECT_EQ(next.exitCode, 0) << next.output.toStdString();
  EXPECT_EQ(idsIn(ours), "S1N S1N S1N");
  EXPECT_EQ(temporaries(), "");
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM PendingFileRewrites")), 0);
  serverSettings().changeText(Setting::txtCache, "");
  serverSettings().leaveText(Setting::txtCache);
}

// Two archive servers on one database, each filing into its own data folder (no drive map): an
// edit made by the other one of a patient whose images only this one received leaves this one
// its files, names it, and owes the images again to this server's node; this server's next look
// rewrites its files, the patient's name with each file's own other components.
TEST_P(IdentityRaceTest, AnEditElsewhereOfImagesOnlyThisServerFiledLeavesThemToIt) {
  if (!ready()) return;
  ASSERT_EQ(dicom::RegisterCopyHolder(db()), "");
  filedStudy(QStringLiteral("B1"), QStringLiteral("4.8"), 3);
  const fs::path ours = folders_.data() / "drives" / "D" / "IMAGES" / "4.8";
  exec(QStringLiteral("UPDATE ImageTable SET SyncStatus = '1'"));
  for (int i = 1; i <= 3; ++i)
    exec(QStringLiteral("INSERT INTO ForwardingOwed (InstanceUID, Server, Owed) VALUES (?, 'THIS', 0)"),
         {QStringLiteral("4.8.1.%1").arg(i)});
  const fs::path other = folders_.root() / "other";
  test::writeConnectionFile(other / "config", settings_);
  std::ofstream(other / "config" / "PACS.ini") << "[SERVER]\n";
  const auto byTheOther = [&](const QStringList& args) {
    const char* vars[][2] = {{"TAVREN_CONFIG_DIR", "config"}, {"TAVREN_DATA_DIR", "data"}, {"TAVREN_CACHE_DIR", "cache"}};
    std::vector<QByteArray> kept;
    for (const auto& [var, dir] : vars) {
      kept.push_back(qgetenv(var));
      qputenv(var, QByteArray::fromStdString((other / dir).string()));
    }
    const test::ToolRun r = test::runTool(kTool, args);
    for (size_t i = 0; i < kept.size(); ++i) qputenv(vars[i][0], kept[i]);
    return r;
  };

  const struct {
    const char* edit;
    QStringList args;
    std::string ids, names;  // what this server's files carry after its look
  } rounds[] = {
      {"Change", change(QStringLiteral("B1"), QStringLiteral("B1N")), "B1N B1N B1N", "ROE^ANN"},
      {"a new first name",
       {QStringLiteral("edit"), QStringLiteral("cmdUpdatePatient_Click"), QStringLiteral("txtUpdatePatientID=B1N"),
        QStringLiteral("txtUpdateFirstName=MARY")},
       "B1N B1N B1N",
       "ROE^MARY"},
  };
  for (const auto& round : rounds) {
    SCOPED_TRACE(round.edit);
    exec(QStringLiteral("UPDATE ImageTable SET SyncStatus = '1'"));
    exec(QStringLiteral("UPDATE ForwardingOwed SET Owed = 0"));
    const test::ToolRun r = byTheOther(round.args);
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains(QStringLiteral("the archive server of the data folder ") +
                                  QString::fromStdString(folders_.data().string())))
        << r.output.toStdString();
    EXPECT_FALSE(r.output.contains(QStringLiteral("not on disk"))) << r.output.toStdString();
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM PendingFileRewrites WHERE Kind = 'S' AND State = 'C'")), 3);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM ImageTable WHERE SyncStatus = '0'")), 3);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM ForwardingOwed WHERE Owed = 1")), 3);

    const dicom::FinishedEdits done =
        dicom::FinishIdentityEdits(db(), ArchiveFileLocator(), &ImageReceiver::StoredCopyNames);
    EXPECT_EQ(done.copies, 3) << done.report().toStdString();
    EXPECT_EQ(idsIn(ours), round.ids);
    for (int i = 1; i <= 3; ++i)
      EXPECT_EQ(valueOf(ours / (std::to_string(i) + ".dcm"), dicom::tags::PatientName), round.names) << i;
    EXPECT_EQ(disagreements(QStringLiteral("4.8")), "");
    EXPECT_EQ(temporaries(), "");
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM PendingFileRewrites")), 0);
  }
}

// An edit made where the archive server's cache is out of sight (as the workstation's "Database
// Utilities" makes it) leaves the server the copies it keeps there, and says so; the running
// server rewrites them before it sends them: a C-GET of this year's study, which reads the cache,
// sends the new ID.
TEST_P(IdentityRaceTest, CopiesAnEditElsewhereLeavesToTheServerAreRewrittenBeforeTheyAreSent) {
  if (!ready()) return;
  if (!test::haveTool(QStringLiteral("getscu"))) TAVREN_MISSING_TOOL() << "getscu is not installed";
  serverSettings().load();
  serverSettings().changeText(Setting::txtCache, "C:\\CACHE\\");
  serverSettings().leaveText(Setting::txtCache);
  const int port = test::freePort();
  auto core = test::startServer(port, settings_);
  ASSERT_TRUE(core->isListening());
  test::addRemoteAet(db(), QStringLiteral("GETSCU"), 1);
  const QString year = QString::number(QDate::currentDate().year());
  filedStudy(QStringLiteral("W9"), QStringLiteral("4.2"), 3, year);
  const fs::path cache =
      cacheCopies(folders_.data(), folders_.data() / "drives" / "D", year.toStdString() + "/4.2");

  dicom::IdentityEdit edit;
  edit.images = admin::Maintenance::ImagesOfPatient(QStringLiteral("W9"));
  edit.values = {{dicom::tags::PatientID, QStringLiteral("W9N")}};
  edit.changes = {db::Statement(QStringLiteral("UPDATE StudyTable SET PatientID_FKey = 'W9N' WHERE PatientID_FKey = 'W9'")),
                  db::Statement(QStringLiteral("UPDATE PatientTable SET PatientID = 'W9N' WHERE PatientID = 'W9'"))};
  edit.locate = [](const QString& logical) { return files::logicalToFile(logical.toStdString()); };
  edit.missingRefuses = true;
  edit.leaveCopiesToServers = true;
  const dicom::IdentityEditOutcome r = dicom::RunIdentityEdit(db(), edit);
  ASSERT_TRUE(r.ok) << r.error.toStdString();
  ASSERT_EQ(r.copiesLeft.size(), 1);
  EXPECT_TRUE(r.copiesLeft[0].contains(QStringLiteral("its own copies of 3 image(s)"))) << r.copiesLeft[0].toStdString();
  EXPECT_EQ(disagreements(QStringLiteral("4.2")), "");
  EXPECT_EQ(idsIn(cache), "W9 W9 W9");

  EXPECT_EQ(got(port, QStringLiteral("4.2")), "W9N W9N W9N");
  EXPECT_EQ(idsIn(cache), "W9N W9N W9N");
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM PendingFileRewrites")), 0);
  core.reset();
  serverSettings().changeText(Setting::txtCache, "");
  serverSettings().leaveText(Setting::txtCache);
}

// Two archive servers on one database, this one and another registered beside it: an edit of a
// patient whose images this one received names this one alone as keeping copies to rewrite; one
// of images filed before the record of who keeps copies names both.
TEST_P(IdentityRaceTest, AnEditNamesOnlyTheArchiveServersThatKeepCopiesOfItsImages) {
  if (!ready()) return;
  const int port = test::freePort();
  auto core = test::startServer(port, settings_);
  ASSERT_TRUE(core->isListening());
  exec(QStringLiteral(
      "INSERT INTO ArchiveInstances (Instance, Folder, Host) VALUES ('other', '/srv/other', 'elsewhere')"));
  std::vector<test::ImageRecipe> recipes;
  QStringList paths;
  for (int i = 1; i <= 2; ++i) {
    QJsonObject o;
    o[QStringLiteral("PatientID")] = QStringLiteral("K1");
    o[QStringLiteral("StudyInstanceUID")] = QStringLiteral("4.5");
    o[QStringLiteral("SeriesInstanceUID")] = QStringLiteral("4.5.1");
    o[QStringLiteral("SOPInstanceUID")] = QStringLiteral("4.5.1.%1").arg(i);
    recipes.push_back({folders_.root() / ("k" + std::to_string(i) + ".dcm"), o, {}, true});
    paths << QString::fromStdString(recipes.back().file.string());
  }
  ASSERT_TRUE(test::makeImages(recipes, folders_.root())) << "pydicom is not available";
  const test::ToolRun sent = test::storeFiles(port, paths);
  ASSERT_EQ(sent.exitCode, 0) << sent.output.toStdString();
  filedStudy(QStringLiteral("K2"), QStringLiteral("4.6"), 1);

  const struct {
    const char* images;
    QString patient;
    QStringList named;  // the servers named ("this", "other"), with their counts
  } rounds[] = {
      {"received", QStringLiteral("K1"), {QStringLiteral("this 2")}},
      {"filed before the record", QStringLiteral("K2"), {QStringLiteral("other 1"), QStringLiteral("this 1")}}};
  for (const auto& round : rounds) {
    SCOPED_TRACE(round.images);
    dicom::IdentityEdit edit;
    edit.images = admin::Maintenance::ImagesOfPatient(round.patient);
    edit.values = {{dicom::tags::PatientID, round.patient + QStringLiteral("N")}};
    edit.changes = {db::Statement(QStringLiteral("UPDATE StudyTable SET PatientID_FKey = ? WHERE PatientID_FKey = ?"),
                                  {round.patient + QStringLiteral("N"), round.patient}),
                    db::Statement(QStringLiteral("UPDATE PatientTable SET PatientID = ? WHERE PatientID = ?"),
                                  {round.patient + QStringLiteral("N"), round.patient})};
    edit.locate = [](const QString& logical) { return files::logicalToFile(logical.toStdString()); };
    edit.leaveCopiesToServers = true;
    const dicom::IdentityEditOutcome r = dicom::RunIdentityEdit(db(), edit);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    QStringList named;
    static const QRegularExpression line(
        QStringLiteral("^the archive server of the data folder (.*) on (.*): its own "
                       "copies of (\\d+) image\\(s\\)$"));
    for (const QString& left : r.copiesLeft) {
      const auto m = line.match(left);
      ASSERT_TRUE(m.hasMatch()) << left.toStdString();
      const bool other = m.captured(1) == QLatin1String("/srv/other") && m.captured(2) == QLatin1String("elsewhere");
      named << (other ? QStringLiteral("other ") : QStringLiteral("this ")) + m.captured(3);
    }
    named.sort();
    QStringList expected = round.named;
    expected.sort();
    EXPECT_EQ(named.join(QStringLiteral(", ")).toStdString(), expected.join(QStringLiteral(", ")).toStdString());
  }
}

INSTANTIATE_TEST_SUITE_P(Db, IdentityRaceTest, test::allBackends(), test::backendName);

}  // namespace

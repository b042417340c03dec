// Exports from the archive server: a patient saved into the local images folder (the study fetch
// of the search window's "&Get Selected", for two studies) exports to the same numbered tree as a
// hand-made one; studies of the archive go into the CD staging folder through the Export Manager,
// from pacstool and from the search window's "Add all in list".
#include "platform/settings/Settings.h"
#include "platform/testing/TestSupport.h"
#include "server/core/tests/ServerTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QHash>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>

#include <csignal>

#include <sys/stat.h>

using namespace tavren;

namespace {

const QString kBin = QStringLiteral(TAVREN_BINARY_DIR "/bin/");

void ensureApplication()
{
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "client_output_export_archive_test";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

// The archive server on the test's folders, stopped at the end.
struct ArchiveServer {
    explicit ArchiveServer(const test::TempSuiteFolders& folders)
    {
        process.start(kBin + "TavrenServer", {"--headless", "--config", QString::fromStdString(folders.config().string())});
    }
    ~ArchiveServer()
    {
        if (process.state() == QProcess::NotRunning) return;
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        process.waitForFinished(10000);
    }
    bool listening() { return test::waitForOutput(process, output, "listening", 60000); }
    QProcess process;
    QString output;
};

QStringList tree(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

TEST(ExportArchive, APatientFetchedFromTheArchiveExportsToTheNumberedTree)
{
    ensureApplication();
    if (!test::haveTool("storescu")) TAVREN_MISSING_TOOL() << "the DCMTK tools are not installed";
    test::TempSuiteFolders folders;
    const auto at = [&](const QString& name) { return QString::fromStdString(folders.root().string()) + "/" + name; };
    const int port = test::freePort();
    SaveSetting("PACS", "SERVER", "PORT", std::to_string(port));

    // Two studies of two series of three images of one patient.
    std::vector<test::ImageRecipe> recipes;
    QStringList inputs;
    for (int study = 1; study <= 2; ++study)
        for (int series = 1; series <= 2; ++series)
            for (int image = 1; image <= 3; ++image) {
                const QString studyUid = QStringLiteral("1.2.46.%1").arg(study);
                const QString seriesUid = QStringLiteral("%1.%2").arg(studyUid).arg(series);
                const QString file = at(QStringLiteral("in%1_%2_%3.dcm").arg(study).arg(series).arg(image));
                inputs << file;
                recipes.push_back({file.toStdString(),
                                   QJsonObject{{"PatientName", "ROE^ANN"}, {"PatientID", "P46"},
                                               {"StudyInstanceUID", studyUid}, {"SeriesInstanceUID", seriesUid},
                                               {"SeriesNumber", QString::number(series)},
                                               {"InstanceNumber", QString::number(image)},
                                               {"SOPInstanceUID", QStringLiteral("%1.%2").arg(seriesUid).arg(image)},
                                               {"StudyDate", QStringLiteral("2016030%1").arg(study)}},
                                   {}});
            }
    if (!test::makeImages(recipes, folders.root())) TAVREN_MISSING_TOOL() << "pydicom is not available";

    ArchiveServer server(folders);
    ASSERT_TRUE(server.listening()) << server.output.toStdString();
    const auto store = test::storeFiles(port, inputs);
    ASSERT_EQ(store.exitCode, 0) << store.output.toStdString();

    SaveSetting("PACS", "Main", "txtLocalFolder", at("local").toStdString());
    const auto pacstool = [&](QStringList args) {
        args.prepend(QString::fromStdString(folders.config().string()));
        args.prepend("--config");
        QProcess p;
        p.start(kBin + "pacstool", args);
        p.closeWriteChannel();
        p.waitForFinished(120000);
        return std::pair{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
    };
    // The fetch "&Get Selected" runs for each marked study (the tool's search window only records it).
    int rc = 0;
    QString log;
    for (const char* study : {"1.2.46.1", "1.2.46.2"}) {
        std::tie(rc, log) = pacstool({"get-study", study});
        ASSERT_EQ(rc, 0) << log.toStdString();
    }
    const QStringList patients = QDir(at("local")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(patients.size(), 1) << log.toStdString();

    std::tie(rc, log) = pacstool({"export-local", "--patient", patients[0], "--to", at("P"), "--own-folder"});
    ASSERT_EQ(rc, 0) << log.toStdString();
    QStringList expected{patients[0] + ".txt", "DICOMDIR", "STU00001/result.txt", "STU00002/result.txt"};
    for (const char* study : {"STU00001", "STU00002"})
        for (const char* series : {"SER00001", "SER00002"})
            for (int image = 1; image <= 3; ++image)
                for (const char* kind : {"", ".jpg"})
                    expected << QStringLiteral("%1/%2/I0000%3%4").arg(study, series).arg(image).arg(kind);
    QStringList written = tree(at("P/") + patients[0]);
    // The installation's own files are not part of a test build; their copies are only logged.
    written.removeIf([&](const QString& f) { return !expected.contains(f); });
    expected.sort();
    EXPECT_EQ(written, expected);
}

// Every record of the DICOMDIR that names a file (an image's, a report's...) names one that is
// there, and dciodvfy finds no error in it; "ok <records>" or the complaint.
QString dicomdirRecords(const QString& root)
{
    QProcess verify;
    verify.start("dciodvfy", {root + "/DICOMDIR"});
    if (!verify.waitForFinished(60000))
        return QStringLiteral("dciodvfy did not run: ") + verify.errorString();
    const QString verified = QString::fromUtf8(verify.readAllStandardOutput() + verify.readAllStandardError());
    const QStringList errors = verified.split('\n').filter(QRegularExpression("^Error"));
    if (!errors.isEmpty())
        return errors.join('\n');
    if (!verified.contains(QStringLiteral("BasicDirectory")))
        return QStringLiteral("dciodvfy did not check it as a Basic Directory: ") + verified;
    QProcess py;
    py.start(TAVREN_TEST_PYTHON,
             {"-c",
              "import os, sys, warnings, pydicom\n"
              "warnings.simplefilter('ignore')\n"
              "root = sys.argv[1]\n"
              "ds = pydicom.dcmread(os.path.join(root, 'DICOMDIR'))\n"
              "files = [r.ReferencedFileID for r in ds.DirectoryRecordSequence if 'ReferencedFileID' in r]\n"
              "for f in files:\n"
              "    assert os.path.isfile(os.path.join(root, *list(f))), f\n"
              "print('ok', len(files))\n",
              root});
    py.waitForFinished(60000);
    return QString::fromUtf8(py.readAllStandardOutput() + py.readAllStandardError()).trimmed();
}

TEST(ExportArchive, StudiesOfTheArchiveGoIntoTheStagingFolderThroughTheExportManager)
{
    ensureApplication();
    if (!test::haveTool("storescu")) TAVREN_MISSING_TOOL() << "the DCMTK tools are not installed";
    test::TempSuiteFolders folders;
    const auto at = [&](const QString& name) { return QString::fromStdString(folders.root().string()) + "/" + name; };
    const int port = test::freePort();
    SaveSetting("PACS", "SERVER", "PORT", std::to_string(port));

    // A CR study of two series and a CT study of three, two images in each series.
    std::vector<test::ImageRecipe> recipes;
    QStringList inputs;
    const struct {
        const char* study;
        const char* modality;
        int series;
    } studies[] = {{"1.2.47.1", "CR", 2}, {"1.2.47.2", "CT", 3}};
    for (const auto& st : studies)
        for (int series = 1; series <= st.series; ++series)
            for (int image = 1; image <= 2; ++image) {
                const QString seriesUid = QStringLiteral("%1.%2").arg(st.study).arg(series);
                const QString file = at(QStringLiteral("in%1_%2_%3.dcm").arg(st.modality).arg(series).arg(image));
                inputs << file;
                recipes.push_back({file.toStdString(),
                                   QJsonObject{{"PatientName", "ROE^ANN"}, {"PatientID", "P47"},
                                               {"Modality", st.modality},
                                               {"StudyInstanceUID", st.study}, {"SeriesInstanceUID", seriesUid},
                                               {"SeriesNumber", QString::number(series)},
                                               {"InstanceNumber", QString::number(image)},
                                               {"SOPInstanceUID", QStringLiteral("%1.%2").arg(seriesUid).arg(image)},
                                               {"StudyDate", "20160305"}},
                                   {}});
            }
    // One image larger than the file size limit below (which leaves room for the database's files).
    for (const char* text : {"ImageComments", "PatientComments"})
        recipes.back().attrs[text] = QString(60000, QLatin1Char('x'));
    if (!test::makeImages(recipes, folders.root())) TAVREN_MISSING_TOOL() << "pydicom is not available";

    ArchiveServer server(folders);
    ASSERT_TRUE(server.listening()) << server.output.toStdString();
    const auto store = test::storeFiles(port, inputs);
    ASSERT_EQ(store.exitCode, 0) << store.output.toStdString();

    const auto pacstool = [&](QStringList args) {
        args.prepend(QString::fromStdString(folders.config().string()));
        args.prepend("--config");
        QProcess p;
        p.start(kBin + "pacstool", args);
        p.closeWriteChannel();
        p.waitForFinished(180000);
        return std::pair{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
    };
    const auto entries = [](const QString& folder) {
        return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    };

    // CR: one folder named after the first series with both series' images, each once, numbered 1..4;
    // the installation's resources a test build lacks are one log line, not a message each.
    auto [rc, log] = pacstool({"export-study", "--study", "1.2.47.1", "--staging", at("CR"), "--viewers", "Zeltoe"});
    ASSERT_EQ(rc, 0) << log.toStdString();
    EXPECT_EQ(QDir(at("CR")).entryList({"SERIES*"}, QDir::Dirs), QStringList{"SERIES1"}) << log.toStdString();
    EXPECT_EQ(entries(at("CR/SERIES1")), (QStringList{"1", "1247111.dcm", "1247112.dcm", "1247121.dcm",
                                                      "1247122.dcm", "2", "3", "4"}));
    EXPECT_EQ(dicomdirRecords(at("CR")), "ok 4");
    EXPECT_FALSE(log.contains("Cannot")) << log.toStdString();
    EXPECT_EQ(log.count("left out of the export"), 1) << log.toStdString();
    QFile bat(at("CR/OpenViewer.bat"));
    ASSERT_TRUE(bat.open(QIODevice::ReadOnly));
    EXPECT_EQ(bat.readAll(), "@echo off\r\nZELTOViewer.exe SERIES1\\1 SERIES1\\2 SERIES1\\3 SERIES1\\4\r\n");
    QFile result(at("CR/result.txt"));
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(result.readAll(), "\r\n");
    EXPECT_TRUE(QFile::exists(at("CR/setup/setup.bat")));

    // The staging folder burnt through libburn's file pseudo-drive reads back unchanged.
    if (!test::haveTool("xorriso")) TAVREN_MISSING_TOOL() << "xorriso is not installed";
    std::tie(rc, log) = pacstool({"burn", "--folder", at("CR"), "--drive", "stdio:" + at("disc.iso")});
    ASSERT_EQ(rc, 0) << log.toStdString();
    EXPECT_TRUE(log.contains("The disc was written on stdio:")) << log.toStdString();
    QProcess x;
    x.start("xorriso", {"-osirrox", "on", "-indev", at("disc.iso"), "-extract", "/", at("disc")});
    x.waitForFinished(60000);
    QProcess diff;
    diff.start("diff", {"-r", at("CR"), at("disc")});
    diff.waitForFinished(60000);
    EXPECT_EQ(diff.exitCode(), 0) << diff.readAllStandardOutput().toStdString();

    // CT: a folder per series.
    std::tie(rc, log) = pacstool({"export-study", "--study", "1.2.47.2", "--staging", at("CT")});
    ASSERT_EQ(rc, 0) << log.toStdString();
    EXPECT_EQ(QDir(at("CT")).entryList({"SERIES*"}, QDir::Dirs), (QStringList{"SERIES1", "SERIES2", "SERIES3"}));
    for (const char* series : {"CT/SERIES1", "CT/SERIES2", "CT/SERIES3"})
        EXPECT_EQ(entries(at(series)).filter(QRegularExpression("^\\d+$")), (QStringList{"1", "2"})) << series;
    EXPECT_EQ(dicomdirRecords(at("CT")), "ok 6");

    // Failures that once ended in status 0: a study the archive does not hold (an empty disc), a
    // write past the file size limit (the program killed without a word). Each is said once.
    std::tie(rc, log) = pacstool({"export-study", "--study", "9.9.9", "--staging", at("none")});
    EXPECT_EQ(rc, 1) << log.toStdString();
    EXPECT_EQ(log.count("Message: "), 1) << log.toStdString();
    EXPECT_TRUE(log.contains("Message: No such study in the archive: 9.9.9")) << log.toStdString();
    EXPECT_EQ(entries(at("none")), QStringList{}) << log.toStdString();
    QFile blocker(at("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    std::tie(rc, log) = pacstool({"export-study", "--study", "1.2.47.2", "--staging", at("blocker/staging")});
    EXPECT_EQ(rc, 1) << log.toStdString();
    EXPECT_EQ(log.count("Message: "), 1) << log.toStdString();
    EXPECT_TRUE(log.contains("Message: Cannot create " + at("blocker/staging") + ": Not a directory. The export stopped."))
        << log.toStdString();
    QProcess limited;
    limited.start("bash", {"-c", "ulimit -f 100; exec \"$0\" \"$@\"", kBin + "pacstool", "--config",
                           QString::fromStdString(folders.config().string()), "export-study", "--study", "1.2.47.2",
                           "--staging", at("full")});
    limited.closeWriteChannel();
    ASSERT_TRUE(limited.waitForFinished(180000));
    log = QString::fromUtf8(limited.readAllStandardOutput() + limited.readAllStandardError());
    EXPECT_EQ(limited.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(limited.exitCode(), 1) << log.toStdString();
    EXPECT_EQ(log.count("Message: "), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QRegularExpression("Message: Cannot write .*/full/SERIES3/2\\.part: File too large\\. The "
                                                "export stopped\\.")))
        << log.toStdString();
    // Half a disc is no disc: what it wrote before is gone.
    EXPECT_EQ(entries(at("full")), QStringList{}) << log.toStdString();

    // "Add all in list" of the search window fills the staging folder through the real window.
    SaveSetting("PACS", "Burn", "StagingFolder", at("staging").toStdString());
    std::tie(rc, log) = pacstool({"search", "--no-date", "--burn", "--add-all"});
    ASSERT_EQ(rc, 0) << log.toStdString();
    EXPECT_FALSE(log.contains("CreateStudy ")) << log.toStdString();
    const QStringList made = QDir(at("staging")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(made.size(), 2) << log.toStdString();
    for (const QString& folder : made) {
        EXPECT_TRUE(QRegularExpression("^P47 ROE.* burn \\d{14}$").match(folder).hasMatch()) << folder.toStdString();
        EXPECT_TRUE(dicomdirRecords(at("staging/") + folder).startsWith("ok ")) << folder.toStdString();
    }

    // Archive files that are not whole images: cut just before the Pixel Data, cut in the pixels,
    // and a pipe in an image's place. None goes into the disc; each is counted and the export
    // is marked not whole.
    QHash<QString, QString> archived;  // SOP Instance UID -> its archive file
    for (QDirIterator it(QString::fromStdString(folders.data().string()), {"*.dcm"}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString file = it.next();
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = f.readAll();
        for (const char* uid : {"1.2.47.2.1.1", "1.2.47.2.1.2", "1.2.47.2.2.1"})
            if (bytes.contains(uid)) archived.insert(uid, file);
    }
    ASSERT_EQ(archived.size(), 3);
    const auto cutTo = [](const QString& file, auto size) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        f.close();
        const qsizetype pixelsAt = bytes.lastIndexOf(QByteArray("\xE0\x7F\x10\x00", 4));
        ASSERT_GT(pixelsAt, 0);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes.left(size(pixelsAt, bytes.size())));
    };
    cutTo(archived["1.2.47.2.1.1"], [](qsizetype pixelsAt, qsizetype) { return pixelsAt; });
    cutTo(archived["1.2.47.2.1.2"], [](qsizetype, qsizetype size) { return size - 10; });
    ASSERT_TRUE(QFile::remove(archived["1.2.47.2.2.1"]));
    ASSERT_EQ(::mkfifo(QFile::encodeName(archived["1.2.47.2.2.1"]).constData(), 0600), 0);
    std::tie(rc, log) = pacstool({"export-study", "--study", "1.2.47.2", "--staging", at("cut")});
    EXPECT_EQ(rc, 1) << log.toStdString();
    EXPECT_TRUE(log.contains("Message: 3 images could not be read:\n")) << log.toStdString();
    EXPECT_TRUE(log.contains(archived["1.2.47.2.1.1"] + ": it has no pixel data")) << log.toStdString();
    EXPECT_TRUE(log.contains(archived["1.2.47.2.2.1"] + ": it is not a regular file")) << log.toStdString();
    EXPECT_FALSE(log.contains(archived["1.2.47.2.2.1"] + " not found")) << log.toStdString();
    EXPECT_EQ(dicomdirRecords(at("cut")), "ok 3");
    EXPECT_TRUE(QFile::exists(at("cut/EXPORT NOT WHOLE.txt"))) << entries(at("cut")).join(' ').toStdString();

    // The archive's image folder gone: one message that names it, its drive setting and the count,
    // no disc in the staging folder, and status 1.
    const QString images = test::moveArchiveImagesAway(folders.data());
    ASSERT_FALSE(images.isEmpty());
    std::tie(rc, log) = pacstool({"export-study", "--study", "1.2.47.2", "--staging", at("gone")});
    EXPECT_EQ(rc, 1) << log.toStdString();
    EXPECT_EQ(log.count("Message: "), 1) << log.toStdString();
    EXPECT_TRUE(log.contains("Message: The folder " + images + " is missing (drive D: is mapped to ")) << log.toStdString();
    EXPECT_TRUE(log.contains("\n6 images could not be read.\nNo image of the study was found: nothing is written to "))
        << log.toStdString();
    EXPECT_EQ(entries(at("gone")), QStringList{}) << log.toStdString();
}

// A study whose series differ in the patient's name spelling, the study description and the
// institution, with a report among them: its disc lists one patient, one study and each series
// once, the report under a report's record, and the export ends well.
TEST(ExportArchive, AMixedStudyIsOneStudyOnItsDiscWithItsReportAsAReport)
{
    ensureApplication();
    for (const char* tool : {"storescu", "gdcmconv", "dciodvfy"})
        if (!test::haveTool(tool)) TAVREN_MISSING_TOOL() << tool << " is not installed";
    test::TempSuiteFolders folders;
    const auto at = [&](const QString& name) { return QString::fromStdString(folders.root().string()) + "/" + name; };
    const int port = test::freePort();
    SaveSetting("PACS", "SERVER", "PORT", std::to_string(port));
    const test::ToolRun made = test::runTool(
        TAVREN_TEST_PYTHON, {TAVREN_SOURCE_DIR "/client/output/export/tests/make_mixed_study.py", at("in")});
    ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();

    ArchiveServer server(folders);
    ASSERT_TRUE(server.listening()) << server.output.toStdString();
    // Each file in its own syntax: JPEG Lossless and JPEG 2000 proposed for those two.
    for (const auto& [file, proposal] : std::vector<std::pair<QString, QString>>{
             {"ct.dcm", ""}, {"mr_jpegll.dcm", "-xs"}, {"mr_j2k.dcm", "-xv"}, {"mf.dcm", ""}, {"sr.dcm", ""}}) {
        QStringList args{"-aec", "TAVREN", "127.0.0.1", QString::number(port), at("in/" + file)};
        if (!proposal.isEmpty()) args.prepend(proposal);
        const test::ToolRun stored = test::runTool("storescu", args);
        ASSERT_EQ(stored.exitCode, 0) << file.toStdString() << ": " << stored.output.toStdString();
    }

    QProcess p;
    p.start(kBin + "pacstool", {"--config", QString::fromStdString(folders.config().string()), "export-study", "--study",
                                "1.2.826.0.1.3680043.9.7433.48.1", "--staging", at("disc")});
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(180000));
    const QString log = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 0) << log.toStdString();
    EXPECT_FALSE(log.contains("Message: ")) << log.toStdString();
    EXPECT_EQ(dicomdirRecords(at("disc")), "ok 5");
    QProcess dump;
    dump.start("dcmdump", {"+P", "0004,1430", at("disc/DICOMDIR")});
    ASSERT_TRUE(dump.waitForFinished(60000));
    QStringList types;
    const QRegularExpression type("\\(0004,1430\\) CS \\[([A-Z ]+)\\]");
    for (auto it = type.globalMatch(QString::fromUtf8(dump.readAllStandardOutput())); it.hasNext();)
        types << it.next().captured(1);
    EXPECT_EQ(types.join(", "), "PATIENT, STUDY, SERIES, IMAGE, SERIES, IMAGE, SERIES, IMAGE, SERIES, IMAGE, SERIES, "
                                "SR DOCUMENT");
}

// The launcher's "Burn CD" button in a workstation opens the Export Manager on Multi-Patient, with
// its staging folder made and listed.
TEST(ExportArchive, TheLaunchersBurnCdButtonOpensTheExportManager)
{
    ensureApplication();
    test::TempSuiteFolders folders;
    const auto at = [&](const QString& name) { return QString::fromStdString(folders.root().string()) + "/" + name; };
    const auto workstation = [&](QStringList args, const QByteArray& input) {
        QProcess p;
        p.start(kBin + "TavrenWorkstation", args << "--config" << QString::fromStdString(folders.config().string()));
        p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(120000);
        return std::pair{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
    };
    auto [rc, log] = workstation({"--add-user", "RAD1", "--name", "HOUSE^GREG^"}, "pw\n");
    ASSERT_EQ(rc, 0) << log.toStdString();
    SaveSetting("PACS", "Burn", "StagingFolder", at("staging").toStdString());
    QFile script(at("s.txt"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(("click frmMain.cmdBurnCD\ndump frmBurnManager " + at("burn.json") + "\nquit\n").toUtf8());
    script.close();
    std::tie(rc, log) = workstation({"--user", "RAD1", "--script", at("s.txt")}, "pw\n");
    ASSERT_EQ(rc, 0) << log.toStdString();
    QFile dump(at("burn.json"));
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly)) << log.toStdString();
    const QJsonObject form = QJsonDocument::fromJson(dump.readAll()).object();
    EXPECT_EQ(form["title"].toString(), "Export Manager");
    const QJsonObject controls = form["controls"].toObject();
    EXPECT_EQ(controls["optMultiPatient"].toObject()["value"].toVariant().toString(), "true")
        << QJsonDocument(controls["optMultiPatient"].toObject()).toJson().toStdString();
    EXPECT_EQ(controls["lblPath"].toObject()["value"].toString(), at("staging"));
    EXPECT_TRUE(QDir(at("staging")).exists());
}

}  // namespace

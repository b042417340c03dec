// The Export Manager over a database: a CR study's series sharing one folder with images numbered
// per folder and each written once, missing and local images, an installation without resources,
// anonymized images, the Multi-Patient folder names, a second One Patient study, the list of a
// deleted folder, the no-database mode, and the folders that are never emptied.
#include "client/core/ClientState.h"
#include "client/core/FlexGrid.h"
#include "client/core/LogRoutines.h"
#include "client/core/tests/ClientTestSupport.h"
#include "client/output/export/ArchiveStudyExport.h"
#include "client/output/export/frmBurnManager.h"
#include "platform/burn/DiscBurner.h"
#include "platform/burn/FolderLock.h"
#include "platform/dicom/DicomDataSet.h"
#include "platform/files/Folders.h"
#include "platform/settings/Settings.h"
#include "platform/ui/PromptService.h"
#include "viewer/media/tests/MediaFixtures.h"

#include "DicomTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>

namespace {

using namespace tavren;
using namespace tavren::client;
using db::Statement;

const QString kStudy = QStringLiteral("1.2.48");

QString readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QStringLiteral("<missing>");
}

// "ok <records>" when every IMAGE record of the DICOMDIR names a file that is there and the
// reference tools find no error in it.
QString dicomdirRecords(const QString& root)
{
    const std::string errors = media::testing::ReferenceToolErrors((root + "/DICOMDIR").toStdString());
    if (!errors.empty())
        return QString::fromStdString(errors);
    QProcess py;
    py.start(TAVREN_TEST_PYTHON,
             {"-c",
              "import os, sys, warnings, pydicom\n"
              "warnings.simplefilter('ignore')\n"
              "ds = pydicom.dcmread(os.path.join(sys.argv[1], 'DICOMDIR'))\n"
              "assert ds.FileSetID == 'DO_DICOM_DIR'\n"
              "files = [r.ReferencedFileID for r in ds.DirectoryRecordSequence if r.DirectoryRecordType == 'IMAGE']\n"
              "for f in files:\n"
              "    assert os.path.isfile(os.path.join(sys.argv[1], *list(f))), f\n"
              "print('ok', len(files))\n",
              root});
    py.waitForFinished(60000);
    return QString::fromUtf8(py.readAllStandardOutput() + py.readAllStandardError()).trimmed();
}

class BurnManager : public test::ClientTest {
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        if (!ready()) return;
        root_ = QString::fromStdString(folders_.root().string());
        Client().Settings.Server_Name = root_ + "/archive";
        Client().Settings.txtLocalFolder = root_ + "/local";
        SaveSetting("PACS", "MAIN", "ExportResourceFolder", (root_ + "/install").toStdString());
        SaveSetting("PACS", "Burn", "StagingFolder", staging().toStdString());
        RegisterBurnManagerForms();
        SetLogSink([this](const QString& line) { log_ << line; });
        exec(Statement("INSERT INTO DICOM.PatientTable (PatientID, Name_Last, Name_First) VALUES (?, ?, ?)",
                       {"P48", "ROE", "ANN"}));
        exec(Statement("INSERT INTO DICOM.StudyTable (StudyUID, PatientID_FKey) VALUES (?, ?)", {kStudy, "P48"}));
        exec(Statement("INSERT INTO DICOM.tblExamResult (StudyUID, Modality, exam_result) VALUES (?, ?, ?)",
                       {kStudy, "CR", "No findings."}));
        // Series 1 with images 1 to 3 (the second missing everywhere), series 2 with images 4 and 5
        // (the fifth only in the local images folder).
        for (const auto& [series, number, first, last] :
             {std::tuple{"1.2.48.1", "1", 1, 3}, std::tuple{"1.2.48.2", "2", 4, 5}}) {
            exec(Statement("INSERT INTO DICOM.SeriesTable (SeriesUID, StudyUID_FKey, Modality, SeriesNumber) VALUES (?, ?, ?, ?)",
                           {series, kStudy, "CR", number}));
            for (int i = first; i <= last; ++i) {
                const QString uid = QStringLiteral("%1.%2").arg(series).arg(i);
                QString file = root_ + QStringLiteral("/archive/IMAGES/%1.dcm").arg(i);
                if (i == 5)
                    file = root_ + QStringLiteral("/local/%1/%2/000%3 %4.dcm").arg(kStudy, series).arg(i).arg(uid);
                if (i != 2) {
                    QDir().mkpath(QFileInfo(file).path());
                    dicom::test::TestImage t;
                    t.patientId = "P48";
                    t.patientName = "ROE^ANN";
                    t.studyUid = kStudy.toStdString();
                    t.seriesUid = series;
                    t.sopInstanceUid = uid.toStdString();
                    t.rows = t.columns = 8;
                    dicom::test::writeTestImage(file.toStdString(), t);
                }
                exec(Statement("INSERT INTO DICOM.ImageTable (InstanceUID, SeriesUID_FKey, InstanceNumber, Filename) "
                               "VALUES (?, ?, ?, ?)",
                               {uid, series, QString::number(i), QStringLiteral("D:\\IMAGES\\%1.dcm").arg(i)}));
            }
        }
    }

    QString staging() const { return root_ + "/staging"; }
    frmBurnManager* window()
    {
        auto* w = DefaultFormAs<frmBurnManager>(QStringLiteral("frmBurnManager"));
        EXPECT_NE(w, nullptr);
        return w;
    }
    void TearDown() override
    {
        SetLogSink({});
        ClientTest::TearDown();
    }
    QStringList messages() const
    {
        QStringList texts;
        for (const auto& r : ui::prompts().transcript())
            if (r.kind == ui::PromptKind::Message)
                texts << QString::fromStdString(r.text);
        return texts;
    }

    QString root_;
    QStringList log_;
};

TEST_P(BurnManager, SeriesShareAFolderWithCopiesNumberedPerFolder)
{
    frmBurnManager* w = window();
    ASSERT_TRUE(w);
    w->Options().IncludeFreeViewer2 = true;
    w->Options().IncludeResult = true;
    w->setOnePatient();
    w->CreateStudy(kStudy, "ROE^ANN", "P48");

    // One report for the image found nowhere, none for the resources the installation does not
    // hold (one log line instead); the next image takes the next number.
    EXPECT_EQ(messages(), QStringList{"1 image could not be read:\n" + root_ + "/archive/IMAGES/2.dcm not found"});
    EXPECT_FALSE(w->LastStudyComplete());
    const QStringList leftOut = log_.filter(QStringLiteral("Not in the installation folder %1/install, left out of the "
                                                           "export: AutoRun\\autorun.inf, AutoRun\\pacs.ico, ")
                                                .arg(root_));
    ASSERT_EQ(leftOut.size(), 1) << log_.join('\n').toStdString();
    EXPECT_TRUE(leftOut.front().endsWith(QStringLiteral(", AutoRun\\MSCOMCTL.OCX, AutoRun\\MSHFLXGD.OCX, "
                                                       "AutoRun\\MSVBVM60.dll, AutoRun\\scrrun.dll, AutoRun\\STDOLE2.TLB, "
                                                       "AutoRun\\VB6.OLB, AutoRun\\ZeltoViewer.exe")))
        << leftOut.front().toStdString();
    EXPECT_TRUE(log_.filter(QStringLiteral("Cannot")).isEmpty()) << log_.join('\n').toStdString();
    // Each image under the number the viewer list and the DICOMDIR give it, and the same file
    // beside it under its instance UID without dots.
    const QDir series(staging() + "/SERIES1");
    EXPECT_EQ(series.entryList(QDir::Files, QDir::Name),
              (QStringList{"1", "124811.dcm", "124813.dcm", "124824.dcm", "124825.dcm", "2", "3", "4"}));
    for (const auto& [number, uid] : {std::pair{"1", "124811"}, {"2", "124813"}, {"3", "124824"}, {"4", "124825"}})
        EXPECT_EQ(readFile(series.filePath(uid + QStringLiteral(".dcm"))), readFile(series.filePath(number))) << uid;
    EXPECT_FALSE(QDir(staging() + "/SERIES2").exists());
    EXPECT_EQ(readFile(staging() + "/OpenViewer.bat"),
              "@echo off\r\nZELTOViewer.exe SERIES1\\1 SERIES1\\2 SERIES1\\3 SERIES1\\4\r\n");
    EXPECT_EQ(readFile(staging() + "/result.txt"), "No findings.\r\n");
    EXPECT_EQ(readFile(staging() + "/setup/setup.bat").section("\r\n", 0, 0), "@echo off");
    // The copy of the fifth image came from the local images folder.
    EXPECT_EQ(readFile(staging() + "/SERIES1/4"), readFile(root_ + "/local/1.2.48/1.2.48.2/0005 1.2.48.2.5.dcm"));
    EXPECT_EQ(dicomdirRecords(staging()), "ok 4");
    EXPECT_EQ(w->Grid1->Rows(), 2);  // SERIES1 and setup
}

// A study of two exams holds a result per modality: the study's export carries both, each under
// its modality, in the order they were first saved.
TEST_P(BurnManager, TheResultTextCarriesEveryExamsResult)
{
    exec(Statement("INSERT INTO DICOM.tblExamResult (StudyUID, Modality, exam_result) VALUES (?, ?, ?)",
                   {kStudy, "MR", "MR verified."}));
    frmBurnManager* w = window();
    ASSERT_TRUE(w);
    w->Options().IncludeResult = true;
    w->setOnePatient();
    w->CreateStudy(kStudy, "ROE^ANN", "P48");
    EXPECT_EQ(readFile(staging() + "/result.txt"), "CR:\r\nNo findings.\r\n\r\nMR:\r\nMR verified.\r\n");
}

// The image folder gone (and the local copy too): the images not found are said once, by their
// folder and the setting that maps it, and no disc is written, not even an empty one.
TEST_P(BurnManager, AStudyWhoseFilesAreGoneWritesNoDisc)
{
    ASSERT_TRUE(QDir(root_ + "/archive/IMAGES").removeRecursively());
    ASSERT_TRUE(QDir(root_ + "/local").removeRecursively());
    frmBurnManager* w = window();
    ASSERT_TRUE(w);
    for (const bool multi : {false, true}) {
        SCOPED_TRACE(multi);
        const qsizetype before = messages().size();
        multi ? w->setMultiPatient() : w->setOnePatient();
        w->CreateStudy(kStudy, "ROE^ANN", "P48");
        const QStringList said = messages().mid(before);
        ASSERT_EQ(said.size(), 1) << said.join('|').toStdString();
        EXPECT_EQ(said[0].section('\n', 0, 1),
                  "The folder " + root_ + "/archive/IMAGES is missing (images are read under the image server folder " +
                      root_ + "/archive, the setting tavrenPacs / ServerInfoDICOM / Server_Name).\n5 images could not be read.");
        EXPECT_TRUE(said[0].section('\n', 2).startsWith("No image of the study was found: nothing is written to " + staging()))
            << said[0].toStdString();
        EXPECT_FALSE(w->LastStudyComplete());
        EXPECT_EQ(QDir(staging()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{});
    }
}

// Both would once make something all the same: a disc with an empty DICOMDIR, or a box per image.
TEST_P(BurnManager, AnUnknownStudyAndAFolderThatCannotBeMadeAreSaidOnceAndWriteNothing)
{
    frmBurnManager* w = window();
    ASSERT_TRUE(w);
    qsizetype before = messages().size();
    w->CreateStudy("9.9.9", "", "");
    EXPECT_EQ(messages().mid(before), QStringList{"No such study in the archive: 9.9.9"});
    EXPECT_FALSE(w->LastStudyComplete());
    EXPECT_EQ(QDir(staging()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{});

    // The staging folder would lie under a file.
    QFile blocker(root_ + "/blocker");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString unmade = root_ + "/blocker/staging";
    w->UseStagingFolder(unmade);
    for (const bool multi : {false, true}) {
        SCOPED_TRACE(multi);
        multi ? w->setMultiPatient() : w->setOnePatient();
        before = messages().size();
        w->CreateStudy(kStudy, "ROE^ANN", "P48");
        const QStringList said = messages().mid(before);
        ASSERT_EQ(said.size(), 1) << said.join('|').toStdString();
        EXPECT_TRUE(said[0].startsWith("Cannot create " + unmade)) << said[0].toStdString();
        EXPECT_TRUE(said[0].endsWith(": Not a directory. The export stopped.")) << said[0].toStdString();
        EXPECT_FALSE(w->LastStudyComplete());
    }
}

TEST_P(BurnManager, AnonymizedCopiesCarryNoPatientGroup)
{
    frmBurnManager* w = window();
    ASSERT_TRUE(w);
    w->Options().Anonymize = true;
    w->CreateStudy(kStudy, "ROE^ANN", "P48");
    for (const char* name : {"1", "4", "124811.dcm", "124825.dcm"}) {
        dicom::DicomDataSet data;
        std::string why;
        ASSERT_TRUE(data.readFile((staging() + "/SERIES1/" + name).toStdString(), &why)) << name << why;
        EXPECT_EQ(data.getString(0x0010, 0x0010), "") << name;
        EXPECT_EQ(data.getString(0x0010, 0x0020), "") << name;
        EXPECT_EQ(data.getString(0x0020, 0x000D), kStudy.toStdString()) << name;
    }
    EXPECT_EQ(dicomdirRecords(staging()), "ok 4");
}

TEST_P(BurnManager, MultiPatientFoldersStayUnderTheStagingFolder)
{
    const QDateTime when(QDate(2026, 3, 4), QTime(7, 8, 9));
    const struct {
        const char *id, *name;
        bool anonymize;
        const char* expected;
    } cases[] = {{"P48", "ROE^ANN", false, "P48 ROE^ANN burn 03042026070809"},
                 {"P48", "ROE^ANN", true, "Anonymous burn 03042026070809"},
                 {"../x", "A/B", false, "___x A_B burn 03042026070809"},
                 {"..", "a:b*c?\x01", false, "__ a_b_c__ burn 03042026070809"},
                 {"", "", false, "burn 03042026070809"},
                 {" P48 ", "", false, "P48 burn 03042026070809"},
                 {"", "ROE^ANN ", false, "ROE^ANN burn 03042026070809"},
                 {".x", "A", false, "_x A burn 03042026070809"}};
    for (const auto& c : cases)
        EXPECT_EQ(MultiPatientFolderName(c.id, c.name, when, c.anonymize), QString::fromLatin1(c.expected)) << c.id;

    frmBurnManager* w = window();
    ASSERT_TRUE(w);
    w->setMultiPatient();
    w->CreateStudy(kStudy, "ROE^ANN", "../x");
    w->CreateStudy(kStudy, "ROE^ANN", "../x");
    const QStringList made = QDir(staging()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(made.size(), 2) << "two studies in one second keep their own folders";
    for (const QString& folder : made) {
        EXPECT_TRUE(QRegularExpression("^___x ROE\\^ANN burn \\d{14}$").match(folder).hasMatch()) << folder.toStdString();
        EXPECT_EQ(dicomdirRecords(staging() + "/" + folder), "ok 4");
    }
    EXPECT_FALSE(QDir(root_ + "/x").exists());
}

TEST_P(BurnManager, ASecondOnePatientStudyAsksFirst)
{
    frmBurnManager* w = window();
    ASSERT_TRUE(w);
    w->setOnePatient();
    w->CreateStudy(kStudy, "ROE^ANN", "P48");
    QFile::remove(staging() + "/SERIES1/1");
    ui::prompts().queueAnswer("no");
    w->CreateStudy(kStudy, "ROE^ANN", "P48");
    EXPECT_FALSE(QFile::exists(staging() + "/SERIES1/1")) << "No writes nothing";
    ui::prompts().queueAnswer("yes");
    w->CreateStudy(kStudy, "ROE^ANN", "P48");
    EXPECT_TRUE(QFile::exists(staging() + "/SERIES1/1"));
    EXPECT_EQ(messages().filter("holds a study already").size(), 2);
}

// A study never joins another in the staging folder unasked: a One Patient study asks beside
// anything there, a Multi-Patient one beside a study in the folder itself; "No" writes nothing.
TEST_P(BurnManager, AStudyJoinsAnotherOnlyWhenAsked)
{
    frmBurnManager* w = window();
    ASSERT_TRUE(w);
    const struct {
        const char* held;  // a file already in the staging folder
        bool multi;
        bool asks;
    } cases[] = {{"P1 DOE burn 01012026000000/DICOMDIR", false, true},
                 {"SERIES1/1", false, true},
                 {"DICOMDIR", true, true},
                 {"P1 DOE burn 01012026000000/DICOMDIR", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.held) + (c.multi ? " multi" : " one"));
        w->NewCD();
        const QString held = staging() + "/" + c.held;
        QDir().mkpath(QFileInfo(held).path());
        QFile file(held);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("held");
        file.close();
        const QStringList before = QDir(staging()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        const qsizetype asked = messages().filter("holds a study already").size();
        c.multi ? w->setMultiPatient() : w->setOnePatient();
        ui::prompts().queueAnswer("no");
        w->CreateStudy(kStudy, "ROE^ANN", "P48");
        ui::prompts().clearAnswers();
        EXPECT_EQ(messages().filter("holds a study already").size() - asked, c.asks ? 1 : 0);
        if (c.asks) {
            EXPECT_EQ(QDir(staging()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
            EXPECT_EQ(readFile(held), "held");
        }
    }
}

// An export that was not whole leaves a note of what it lacks, and no burn road makes a disc of it
// until the study is exported whole.
TEST_P(BurnManager, AShortExportIsNotBurntUntilExportedWhole)
{
    frmBurnManager* w = window();
    ASSERT_TRUE(w);
    w->setOnePatient();
    w->CreateStudy(kStudy, "ROE^ANN", "P48");
    ASSERT_FALSE(w->LastStudyComplete());
    const QString note = readFile(staging() + "/" + burn::kNotWholeNote);
    EXPECT_TRUE(note.contains(root_ + "/archive/IMAGES/2.dcm not found")) << note.toStdString();

    const std::string tool = TAVREN_BINARY_DIR "/bin/pacstool";
    const std::string config = folders_.config().string(), folder = staging().toStdString();
    const std::string disc = root_.toStdString() + "/disc.iso";
    const std::vector<std::vector<std::string>> roads = {
        {tool, "--config", config, "burn", "--folder", folder, "--drive", "stdio:" + disc},
        {tool, "--config", config, "burn-window", "--window", "new", "--folder", folder, "--drive", "stdio:" + disc},
        // The option's older name still works.
        {tool, "--config", config, "burn-window", "--window", "old", "--folder", folder, "--device", "stdio:" + disc}};
    for (const auto& road : roads) {
        SCOPED_TRACE(road[3] + " " + road[5]);
        std::string out;
        EXPECT_EQ(dicom::test::runTool(road, &out, 120000), 1) << out;
        EXPECT_NE(out.find("Not burnt: the last export into this folder was not whole ("), std::string::npos) << out;
        EXPECT_NE(out.find("2.dcm not found"), std::string::npos) << out;
        EXPECT_EQ(out.find("Burn finished successfully"), std::string::npos) << out;
        EXPECT_FALSE(QFile::exists(QString::fromStdString(disc)));
    }

    // The image back in place: the study exported again is whole, and its folder burns.
    dicom::test::TestImage t;
    t.patientId = "P48";
    t.studyUid = kStudy.toStdString();
    t.seriesUid = "1.2.48.1";
    t.sopInstanceUid = "1.2.48.1.2";
    t.rows = t.columns = 8;
    dicom::test::writeTestImage((root_ + "/archive/IMAGES/2.dcm").toStdString(), t);
    ui::prompts().queueAnswer("yes");
    w->CreateStudy(kStudy, "ROE^ANN", "P48");
    ASSERT_TRUE(w->LastStudyComplete());
    EXPECT_FALSE(QFile::exists(staging() + "/" + burn::kNotWholeNote));
    std::string out;
    EXPECT_EQ(dicom::test::runTool(roads[0], &out, 120000), 0) << out;
    EXPECT_TRUE(QFile::exists(QString::fromStdString(disc)));
}

// Every road reads each archive file whole and checks it against its row before it counts as
// exported: a file cut short before its pixels, or one holding another image (another patient's
// copied over it, another instance), is named, the export is not whole, and no other patient's
// image reaches the disc; with and without pictures, plain and anonymized.
TEST_P(BurnManager, AFileCutShortOrHoldingAnotherImageIsNotExportedWhole)
{
    const QString first = root_ + "/archive/IMAGES/1.dcm";
    const auto writeImage = [&](const QString& file, const char* patient, const char* instance) {
        dicom::test::TestImage t;
        t.patientId = patient;
        t.patientName = "ROE^ANN";
        t.studyUid = kStudy.toStdString();
        t.seriesUid = "1.2.48.1";
        t.sopInstanceUid = instance;
        t.rows = t.columns = 8;
        dicom::test::writeTestImage(file.toStdString(), t);
    };
    // The image that is missing everywhere is there: every other file is good.
    writeImage(root_ + "/archive/IMAGES/2.dcm", "P48", "1.2.48.1.2");
    // Cut inside the element before Pixel Data: what is left parses as an object without pixels.
    const auto cutBeforePixels = [&] {
        writeImage(first, "P48", "1.2.48.1.1");
        QFile f(first);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const qsizetype pixels = f.readAll().lastIndexOf(QByteArray("\xE0\x7F\x10\x00", 4));
        ASSERT_GT(pixels, 3);
        ASSERT_TRUE(f.resize(pixels - 3));
    };
    const struct {
        const char* what;
        std::function<void()> make;
        const char* said;  // in the note
    } cases[] = {
        {"cut", cutBeforePixels, "1.dcm"},
        {"another patient's", [&] { writeImage(first, "P49", "1.2.48.1.1"); },
         "1.dcm holds Patient ID \"P49\" where the archive's index has \"P48\": not exported."},
        {"another instance", [&] { writeImage(first, "P48", "1.2.48.1.9"); },
         "1.dcm holds SOP Instance UID \"1.2.48.1.9\" where the archive's index has \"1.2.48.1.1\": not exported."},
    };
    frmBurnManager* w = window();
    ASSERT_TRUE(w);
    w->setOnePatient();
    for (const auto& c : cases)
        for (const bool jpeg : {true, false})
            for (const bool anonymize : {false, true}) {
                SCOPED_TRACE(std::string(c.what) + (jpeg ? " with JPEG" : "") + (anonymize ? " anonymized" : ""));
                c.make();
                w->Options().UseJPEG = jpeg;
                w->Options().Anonymize = anonymize;
                w->NewCD();
                w->CreateStudy(kStudy, "ROE^ANN", "P48");
                EXPECT_FALSE(w->LastStudyComplete());
                const QString note = readFile(staging() + "/" + burn::kNotWholeNote);
                EXPECT_TRUE(note.contains(QLatin1String(c.said))) << note.toStdString();
                // The other images are there, and no image of another patient or instance is.
                std::string ids;
                dicom::test::runTool({"dcmdump", "+P", "0010,0020", "+P", "0004,1511",
                                      (staging() + "/DICOMDIR").toStdString()},
                                     &ids);
                EXPECT_EQ(ids.find("P49"), std::string::npos) << ids;
                EXPECT_EQ(ids.find("1.2.48.1.9"), std::string::npos) << ids;
                EXPECT_NE(ids.find("1.2.48.1.3"), std::string::npos) << ids;
            }
    // Made whole again, the study is exported whole.
    writeImage(first, "P48", "1.2.48.1.1");
    w->NewCD();
    w->CreateStudy(kStudy, "ROE^ANN", "P48");
    EXPECT_TRUE(w->LastStudyComplete()) << messages().join('\n').toStdString();
    EXPECT_EQ(dicomdirRecords(staging()), "ok 5");
}

// While another export or burn holds the staging folder, no export looks into it and writes, no
// New CD empties it and no burn reads it: each says so and leaves the folder as it is.
TEST_P(BurnManager, AStagingFolderHeldByAnotherExportIsLeftAlone)
{
    dicom::test::TestImage t;
    t.patientId = "P48";
    t.studyUid = kStudy.toStdString();
    t.seriesUid = "1.2.48.1";
    t.sopInstanceUid = "1.2.48.1.2";
    t.rows = t.columns = 8;
    dicom::test::writeTestImage((root_ + "/archive/IMAGES/2.dcm").toStdString(), t);
    frmBurnManager* w = window();
    ASSERT_TRUE(w);
    w->setOnePatient();
    w->CreateStudy(kStudy, "ROE^ANN", "P48");
    ASSERT_TRUE(w->LastStudyComplete()) << messages().join('\n').toStdString();
    const auto everything = [&] {
        QStringList all;
        QDirIterator it(staging(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            all << it.next() + " " + QString::number(QFileInfo(it.filePath()).lastModified().toMSecsSinceEpoch());
        all.sort();
        return all;
    };
    const QStringList before = everything();

    burn::FolderLock other(staging());
    QString why;
    ASSERT_TRUE(other.lock(&why)) << why.toStdString();
    const QString inUse = QStringLiteral("is in use by another export or burn");
    w->NewCD();
    EXPECT_EQ(log_.filter(inUse).size(), 1) << log_.join('\n').toStdString();
    for (const bool multi : {false, true}) {
        SCOPED_TRACE(multi);
        multi ? w->setMultiPatient() : w->setOnePatient();
        const qsizetype said = messages().size();
        ui::prompts().queueAnswer("yes");
        w->CreateStudy(kStudy, "ROE^ANN", "P48");
        EXPECT_FALSE(w->LastStudyComplete());
        EXPECT_EQ(messages().mid(said).filter(inUse).size(), 1) << messages().mid(said).join('\n').toStdString();
        EXPECT_EQ(everything(), before);
    }
    const QString disc = root_ + "/disc.iso";
    burn::Burner burner;
    // The outcome comes back through the event loop.
    const auto burnDone = [&] {
        return test::waitUntil([&] {
            QCoreApplication::processEvents();
            return !burner.running();
        }, 60000);
    };
    ASSERT_TRUE(burner.burnFolder(staging(), "stdio:" + disc));
    ASSERT_TRUE(burnDone());
    EXPECT_FALSE(burner.lastOutcome().ok);
    EXPECT_NE(burner.lastOutcome().message.find(inUse.toStdString()), std::string::npos) << burner.lastOutcome().message;
    EXPECT_FALSE(QFile::exists(disc));
    EXPECT_EQ(everything(), before);

    // Released, the folder is the Export Manager's again.
    other.unlock();
    ui::prompts().queueAnswer("yes");
    w->setOnePatient();
    w->CreateStudy(kStudy, "ROE^ANN", "P48");
    EXPECT_TRUE(w->LastStudyComplete()) << messages().join('\n').toStdString();
    ASSERT_TRUE(burner.burnFolder(staging(), "stdio:" + disc));
    ASSERT_TRUE(burnDone());
    EXPECT_TRUE(burner.lastOutcome().ok) << burner.lastOutcome().message;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(burn::FolderLock::LockFileOf(staging()).toStdString())));
}

// "New Multi-CD" empties the staging folder and sets Multi-Patient without a question.
TEST_P(BurnManager, NewMultiCdAsksNothing)
{
    frmBurnManager* w = window();
    ASSERT_TRUE(w);
    w->setOnePatient();
    w->CreateStudy(kStudy, "ROE^ANN", "P48");
    ASSERT_TRUE(QFile::exists(staging() + "/DICOMDIR"));
    const auto before = ui::prompts().transcript().size();
    w->cmdNewMultiCD->click();
    EXPECT_EQ(ui::prompts().transcript().size(), before);
    EXPECT_TRUE(w->optMultiPatient->isChecked());
    EXPECT_TRUE(QDir(staging()).isEmpty());
    EXPECT_EQ(w->Grid1->Rows(), 0);
}

TEST_P(BurnManager, DeletedFolderNoDatabaseModeAndFoldersNeverEmptied)
{
    frmBurnManager* w = window();
    ASSERT_TRUE(w);
    QDir(staging()).removeRecursively();
    w->cmdRefresh_Click();
    EXPECT_EQ(messages().filter("Folder not found.").size(), 1);
    EXPECT_EQ(w->Grid1->Rows(), 0);

    Client().NoDatabaseMode = 1;
    w->NewCD();
    w->CreateStudy(kStudy, "ROE^ANN", "P48");
    EXPECT_EQ(QDir(staging()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"setup"});
    EXPECT_EQ(dicomdirRecords(staging()), "ok 0");

    const QString data = QString::fromStdString(files::dataDir().string());
    QDir().mkpath(data + "/keep");
    QString why;
    for (const QString& refused : {QString(), QStringLiteral("/"), QDir::homePath(), data, data + "/..", data + "/./"})
        EXPECT_FALSE(SafeToEmpty(refused, &why)) << refused.toStdString();
    EXPECT_TRUE(SafeToEmpty(data + "/CD Staging", &why)) << why.toStdString();
    SaveSetting("PACS", "Burn", "StagingFolder", data.toStdString());
    UnloadForm(w);
    w = window();
    w->NewCD();
    EXPECT_TRUE(QDir(data + "/keep").exists());
}

INSTANTIATE_TEST_SUITE_P(Db, BurnManager, ::testing::Values(db::Backend::SQLite), test::backendName);

}  // namespace

// The export folder written from the local images folder: the numbered tree with its pictures,
// result texts and DICOMDIR, the anonymous form, the installation resources and batch files, an
// installation without resources, the stored options of both windows, the names refused, and
// pacstool's export-local.
#include "client/core/ClientState.h"
#include "client/core/LogRoutines.h"
#include "client/output/export/ExportFolder.h"
#include "client/output/export/ExportOptions.h"
#include "client/output/export/LocalPatientExport.h"
#include "platform/burn/FolderLock.h"
#include "platform/dicom/DicomDataSet.h"
#include "platform/settings/Settings.h"
#include "platform/testing/HostileDataSets.h"
#include "platform/testing/TestSupport.h"
#include "viewer/media/MCStudyList.h"
#include "viewer/media/tests/MediaFixtures.h"

#include "DicomTestSupport.h"

#include <QApplication>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace tavren;
using namespace tavren::client;

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Every file under a folder, relative to it, in name order.
std::vector<std::string> tree(const fs::path& root)
{
    std::vector<std::string> all;
    if (fs::exists(root))
        for (const auto& e : fs::recursive_directory_iterator(root))
            all.push_back(fs::relative(e.path(), root).string() + (e.is_directory() ? "/" : ""));
    std::sort(all.begin(), all.end());
    return all;
}

class ExportFolderTest : public ::testing::Test {
protected:
    static constexpr const char* kPatient = "PAT DOE^JOHN - P1";

    void SetUp() override
    {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "client_output_export_test";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
        ResetClientState();
        SetLogSink([this](const QString& line) { log_ << line; });
        local_ = folders_.root() / "SavedImages";
        Client().Settings.txtLocalFolder = QString::fromStdString(local_.string());
        resources_ = folders_.root() / "install";
        SaveSetting("PACS", "MAIN", "ExportResourceFolder", resources_.string());
        for (const char* name : {"AutoRun/autorun.inf", "AutoRun/pacs.ico", "AutoRun/TavrenPACSAutoRun.exe",
                                 "AutoRun/ReadMe.txt", "AutoRun/TAVRENPACSViewerCD.exe", "AutoRun/do.ocx",
                                 "AutoRun/ZeltoViewer.exe", "AutoRun/MSCOMCTL.OCX", "AutoRun/MSHFLXGD.OCX",
                                 "AutoRun/MSVBVM60.dll", "AutoRun/scrrun.dll", "AutoRun/STDOLE2.TLB", "AutoRun/VB6.OLB",
                                 "logo.jpg", "logobig.JPG", "viewer/ezDICOMax.ocx", "AutoRun/VIEWERMD/mDicom.exe",
                                 "AutoRun/VIEWERMD/settings/md.ini", "AutoRun/KPACS/BANNER.JPG", "AutoRun/KPACS/custom.ini",
                                 "AutoRun/KPACS/dcmtkdll.dll", "AutoRun/KPACS/dicomdll.dll", "AutoRun/KPACS/IQ.dll",
                                 "AutoRun/KPACS/K-Pacs-Lite.exe", "AutoRun/KPACS/windows.txt"})
            writeText(resources_ / name, name);
    }
    void TearDown() override { SetLogSink({}); }

    // Two saved studies of two series of three images, each study folder with its result text
    // but the second.
    void savePatient(const std::string& patient = kPatient)
    {
        const std::string root = "1.2.826.0.1.3680043.2.1143.77";
        for (int study = 1; study <= 2; ++study) {
            const std::string studyUid = root + "." + std::to_string(study);
            const fs::path studyDir = local_ / patient / ("STU " + studyUid);
            for (int series = 1; series <= 2; ++series) {
                const std::string seriesUid = studyUid + "." + std::to_string(series);
                fs::create_directories(studyDir / ("SER " + seriesUid));
                for (int image = 1; image <= 3; ++image) {
                    dicom::test::TestImage t;
                    t.studyUid = studyUid;
                    t.seriesUid = seriesUid;
                    t.sopInstanceUid = seriesUid + "." + std::to_string(image);
                    t.rows = t.columns = 8;
                    const std::string file = "000" + std::to_string(image) + " " + t.sopInstanceUid + ".dcm";
                    dicom::test::writeTestImage((studyDir / ("SER " + seriesUid) / file).string(), t);
                    sources_.push_back(studyDir / ("SER " + seriesUid) / file);
                }
            }
            if (study == 1)
                writeText(studyDir / "result.txt", "NORMAL CHEST\r\n");
        }
    }

    static ExportOptions studio()
    {
        ExportOptions o;
        o.IncludeResult = true;
        return o;
    }

    // The DICOMDIR as pydicom reads it: "ok" when it holds `images` image records, each naming
    // a file that exists, File-set ID "DO_DICOM_DIR", and (anonymous) no patient data; and
    // dciodvfy and dcmdump find no error in it.
    static std::string checkDicomdir(const fs::path& root, int images, bool anonymous)
    {
        std::string output;
        const int rc = dicom::test::runTool(
            {TAVREN_TEST_PYTHON, "-c",
             "import os, sys, warnings, pydicom\n"
             "warnings.simplefilter('ignore')\n"
             "root, images, anonymous = sys.argv[1], int(sys.argv[2]), sys.argv[3] == '1'\n"
             "ds = pydicom.dcmread(os.path.join(root, 'DICOMDIR'))\n"
             "assert ds.FileSetID == 'DO_DICOM_DIR', ds.FileSetID\n"
             "recs = ds.DirectoryRecordSequence\n"
             "files = [r.ReferencedFileID for r in recs if r.DirectoryRecordType == 'IMAGE']\n"
             "assert len(files) == images, files\n"
             "for f in files:\n"
             "    assert os.path.isfile(os.path.join(root, *list(f))), f\n"
             "for p in [r for r in recs if r.DirectoryRecordType == 'PATIENT']:\n"
             "    assert not anonymous or (p.PatientName == '' and p.PatientID.startswith('NOID')), p\n"
             "print('ok')\n",
             root.string(), std::to_string(images), anonymous ? "1" : "0"},
            &output);
        if (rc != 0)
            return output;
        const std::string errors = media::testing::ReferenceToolErrors(root / "DICOMDIR");
        return errors.empty() ? std::string("ok") : errors;
    }

    test::TempSuiteFolders folders_;
    fs::path local_, resources_;
    std::vector<fs::path> sources_;
    QStringList log_;
};

TEST_F(ExportFolderTest, OwnFolderTreeWithPicturesResultsViewersAndDirectory)
{
    savePatient();
    fs::remove(resources_ / "AutoRun/ReadMe.txt");
    const fs::path p = folders_.root() / "P";
    ExportOptions o = studio();
    o.IncludeViewerTAVREN = o.IncludeFreeViewer2 = true;
    int shown = 0, images = 0;
    ExportPatient(QString::fromStdString(p.string()), true, QStringLiteral(" %1 ").arg(kPatient), o,
                  {[&](bool on) { shown += on ? 1 : -1; }, [&] { ++images; }});
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(images, 12);

    const fs::path root = p / kPatient;
    std::vector<std::string> expected = {std::string(kPatient) + ".txt", "DICOMDIR", "OpenViewer.bat", "TAVRENPACSViewerCD.exe",
                                         "TavrenPACSAutoRun.exe", "ZeltoViewer.exe", "autorun.inf", "logo.JPG", "logobig.JPG",
                                         "pacs.ico", "setup/", "setup/MSCOMCTL.OCX", "setup/MSHFLXGD.OCX", "setup/MSVBVM60.dll",
                                         "setup/STDOLE2.TLB", "setup/VB6.OLB", "setup/do.ocx", "setup/scrrun.dll",
                                         "setup/setup.bat", "STU00001/result.txt"};
    std::string viewerLine = "ZELTOViewer.exe";
    int n = 0;
    for (const char* study : {"STU00001", "STU00002"}) {
        expected.push_back(std::string(study) + "/");
        for (const char* series : {"SER00001", "SER00002"}) {
            expected.push_back(std::string(study) + "/" + series + "/");
            for (int image = 1; image <= 3; ++image) {
                const std::string stem = std::string(study) + "/" + series + "/I0000" + std::to_string(image);
                expected.push_back(stem);
                expected.push_back(stem + ".jpg");
                viewerLine += " " + std::string(study) + "\\" + series + "\\I0000" + std::to_string(image);
                // A plain copy of the saved file, and a JPEG picture beside it.
                EXPECT_EQ(readAll(root / stem), readAll(sources_[n++])) << stem;
                EXPECT_EQ(readAll(root / (stem + ".jpg")).substr(0, 3), "\xFF\xD8\xFF") << stem;
            }
        }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tree(root), expected);
    EXPECT_EQ(tree(p).size(), expected.size() + 1);  // nothing beside the own folder

    EXPECT_EQ(readAll(root / "STU00001/result.txt"), "NORMAL CHEST\r\n");
    EXPECT_EQ(readAll(root / (std::string(kPatient) + ".txt")), "");
    EXPECT_EQ(readAll(root / "OpenViewer.bat"), "@echo off\r\n" + viewerLine + "\r\n");
    EXPECT_EQ(readAll(root / "setup/setup.bat"),
              "@echo off\r\npushd \"%~dp0\"\r\nfor %%f  in (*.dll *.ocx) do c:\\windows\\system32\\regsvr32.exe %%f /s\r\n");
    // The logo's letter case on disk does not matter; the target keeps the given name.
    EXPECT_EQ(readAll(root / "logo.JPG"), "logo.jpg");
    EXPECT_EQ(readAll(root / "setup/do.ocx"), "AutoRun/do.ocx");
    EXPECT_EQ(checkDicomdir(root, 12, false), "ok");

    // One line for the missing resource, one for the study without a result text.
    const QString local = QString::fromStdString((local_ / kPatient).string());
    ASSERT_EQ(log_.size(), 2) << log_.join('\n').toStdString();
    EXPECT_EQ(log_.count(QStringLiteral("Not in the installation folder %1, left out of the export: AutoRun\\ReadMe.txt")
                             .arg(QString::fromStdString(resources_.string()))),
              1)
        << log_.join('\n').toStdString();
    // A study fetched by retrieve has no result text: its copy is logged as any failed copy.
    const QString missing = QStringLiteral("^Cannot copy %1/STU [^/]*\\.2/result\\.txt to %2/STU00002/result\\.txt$")
                                .arg(QRegularExpression::escape(local),
                                     QRegularExpression::escape(QString::fromStdString(root.string())));
    EXPECT_EQ(log_.filter(QRegularExpression(missing)).size(), 1) << log_.join('\n').toStdString();

    // A second run into the same root numbers from STU00001 again and replaces every file.
    ExportPatient(QString::fromStdString(p.string()), true, QString::fromLatin1(kPatient), o);
    EXPECT_EQ(tree(root), expected);
    EXPECT_EQ(checkDicomdir(root, 12, false), "ok");
}

// A Linux installation holds none of the Windows resources: the export goes without them, says so
// in one log line naming the folder, and its disc still reads in the viewer.
TEST_F(ExportFolderTest, AnInstallationWithoutResourcesLeavesThemOutInOneLine)
{
    savePatient();
    const fs::path bare = folders_.root() / "bare";
    fs::create_directories(bare);
    SaveSetting("PACS", "MAIN", "ExportResourceFolder", bare.string());
    ExportOptions o = studio();
    o.IncludeViewerTAVREN = o.IncludeFreeViewer1 = o.IncludeFreeViewer2 = o.IncludeViewerEZ = o.KPACS = true;
    const fs::path p = folders_.root() / "P";
    ExportPatient(QString::fromStdString(p.string()), false, QString::fromLatin1(kPatient), o);

    const QStringList leftOut =
        log_.filter(QStringLiteral("Not in the installation folder %1, left out of the export: AutoRun\\pacs.ico, ")
                        .arg(QString::fromStdString(bare.string())));
    ASSERT_EQ(leftOut.size(), 1) << log_.join('\n').toStdString();
    EXPECT_TRUE(leftOut.front().endsWith(QStringLiteral("AutoRun\\VIEWERMD, AutoRun\\VIEWERMD\\settings, "
                                                       "AutoRun\\ZeltoViewer.exe")))
        << leftOut.front().toStdString();
    // Besides it only the study without a result text.
    EXPECT_EQ(log_.size(), 2) << log_.join('\n').toStdString();
    for (const char* file : {"OpenViewer.bat", "RUNMD.bat", "setup/setup.bat", "DICOMDIR"})
        EXPECT_TRUE(fs::is_regular_file(p / file)) << file;
    EXPECT_FALSE(fs::exists(p / "VIEWERMD"));
    EXPECT_EQ(checkDicomdir(p, 12, false), "ok");

    media::MCStudyList disc;
    disc.LoadDicomdir("DICOMDIR", p.string());
    int opened = 0;
    for (int index = 0; const media::MCSeriesEntry* series = disc.GetSeriesAt(index); ++index)
        for (std::size_t f = 0; f < series->GetFileCount(); ++f) {
            imaging::MCDicomFile file;
            opened += file.OpenHeader(series->GetFile(f)->GetFullPath()) ? 1 : 0;
        }
    EXPECT_EQ(opened, 12);
}

TEST_F(ExportFolderTest, AnonymousExportWithoutOwnFolder)
{
    savePatient();
    std::vector<std::string> before;
    for (const fs::path& source : sources_)
        before.push_back(readAll(source));
    const fs::path p = folders_.root() / "P";
    ExportOptions o = studio();
    o.Anonymize = true;
    ExportPatient(QString::fromStdString(p.string()), false, QString::fromLatin1(kPatient), o);

    EXPECT_TRUE(fs::exists(p / "STU00002/SER00002/I00003"));
    EXPECT_TRUE(fs::exists(p / "STU00002/SER00002/I00003.jpg"));
    EXPECT_TRUE(fs::exists(p / "Anonymous.txt"));
    EXPECT_FALSE(fs::exists(p / "setup"));  // no viewer chosen
    for (std::size_t i = 0; i < sources_.size(); ++i)
        EXPECT_EQ(readAll(sources_[i]), before[i]) << "the saved file changed: " << sources_[i];
    for (const auto& e : fs::recursive_directory_iterator(p)) {
        if (!e.is_regular_file() || e.path().has_extension() || e.path().filename() == "DICOMDIR")
            continue;
        std::string dump;
        EXPECT_EQ(dicom::test::runTool({"dcmdump", "-q", "+P", "0010,0010", "+P", "0010,0020", e.path().string()}, &dump), 0);
        EXPECT_EQ(dump, "") << e.path();
        dicom::DicomDataSet data;
        ASSERT_TRUE(data.readFile(e.path().string()));
        EXPECT_FALSE(data.getString(0x0020, 0x000D).empty());  // the study is still found
    }
    EXPECT_EQ(checkDicomdir(p, 12, true), "ok");

    // An anonymous own folder takes the next free name.
    fs::create_directories(p / "Anonymous");
    ExportPatient(QString::fromStdString(p.string()), true, QString::fromLatin1(kPatient), o);
    EXPECT_TRUE(fs::exists(p / "Anonymous 2/Anonymous 2.txt"));
    EXPECT_TRUE(fs::exists(p / "Anonymous 2/STU00001/SER00001/I00001"));
}

TEST_F(ExportFolderTest, FilesThatAreNoDicomAndMissingPatients)
{
    const fs::path series = local_ / "PAT X" / "STU 1" / "SER 1";
    fs::create_directories(series);
    dicom::test::TestImage t;
    dicom::test::writeTestImage((series / "a.dcm").string(), t);
    writeText(series / "b.txt", "not an image");
    t.sopInstanceUid += ".3";
    dicom::test::writeTestImage((series / "c.dcm").string(), t);

    // Without Anonymize the file is still copied under its number; with it, it is left out.
    for (const bool anonymize : {false, true}) {
        log_.clear();
        const fs::path p = folders_.root() / (anonymize ? "anon" : "plain");
        fs::create_directories(p / "other");
        // A DICOM file already in the destination is not this export's: the DICOMDIR leaves it out.
        dicom::test::writeTestImage((p / "other" / "OLD").string(), dicom::test::TestImage{});
        ExportOptions o = studio();
        o.IncludeResult = false;
        o.Anonymize = anonymize;
        o.IncludeFreeViewer2 = true;
        ExportPatient(QString::fromStdString(p.string()), false, QStringLiteral("PAT X"), o);
        const fs::path s = p / "STU00001/SER00001";
        EXPECT_TRUE(fs::exists(s / "I00001.jpg"));
        EXPECT_EQ(fs::exists(s / "I00002"), !anonymize);
        EXPECT_FALSE(fs::exists(s / "I00002.jpg"));
        EXPECT_TRUE(fs::exists(s / "I00003.jpg"));
        const std::string second = anonymize ? "" : " STU00001\\SER00001\\I00002";
        EXPECT_EQ(readAll(p / "OpenViewer.bat"),
                  "@echo off\r\nZELTOViewer.exe STU00001\\SER00001\\I00001" + second + " STU00001\\SER00001\\I00003\r\n");
        EXPECT_EQ(checkDicomdir(p, 2, anonymize), "ok");
        EXPECT_GE(log_.size(), 2) << "the read and the picture are logged";
        for (const QString& line : log_)
            EXPECT_TRUE(line.endsWith(QStringLiteral(" while CreateStudy"))) << line.toStdString();
    }

    // A patient without a saved folder: one log line, and the root files, the other viewers, a
    // Zeltoe batch file without images and an empty DICOMDIR all the same.
    log_.clear();
    const fs::path p = folders_.root() / "none";
    ExportOptions o;
    o.IncludeFreeViewer1 = o.IncludeFreeViewer2 = o.IncludeViewerEZ = o.KPACS = true;
    ExportPatient(QString::fromStdString(p.string()), false, QStringLiteral("PAT GONE"), o);
    EXPECT_EQ(readAll(p / "OpenViewer.bat"), "@echo off\r\nZELTOViewer.exe\r\n");
    EXPECT_EQ(readAll(p / "RUNMD.bat"), "@echo off\r\nviewermd\\mDicom.exe DICOMDIR\r\n");
    for (const char* file : {"autorun.inf", "VIEWERMD/mDicom.exe", "VIEWERMD/settings/md.ini", "setup/ezDICOMax.ocx",
                             "setup/VB6.OLB", "K-Pacs-Lite.exe", "windows.txt", "PAT GONE.txt"})
        EXPECT_TRUE(fs::is_regular_file(p / file)) << file;
    EXPECT_TRUE(fs::is_directory(p / "DICOM"));
    EXPECT_FALSE(fs::exists(p / "setup/do.ocx"));
    EXPECT_EQ(checkDicomdir(p, 0, false), "ok");
    EXPECT_EQ(log_, QStringList{QStringLiteral("Path not found: %1/PAT GONE while CreateStudy").arg(QString::fromStdString(local_.string()))});
}

// A report among the images is copied whole with its record and no picture, and is no failure.
TEST_F(ExportFolderTest, AReportIsCopiedWholeWithoutAPicture)
{
    const fs::path series = local_ / "PAT R" / "STU 1" / "SER 1";
    fs::create_directories(series);
    dicom::test::TestImage t;
    dicom::test::writeTestImage((series / "a.dcm").string(), t);
    t.sopInstanceUid += ".2";
    dicom::test::writeTestReport((series / "b.dcm").string(), t);
    const fs::path p = folders_.root() / "R";
    ExportOptions o = studio();
    o.IncludeResult = false;
    ASSERT_TRUE(o.UseJPEG);
    ExportPatient(QString::fromStdString(p.string()), false, QStringLiteral("PAT R"), o);
    EXPECT_TRUE(log_.isEmpty()) << log_.join('\n').toStdString();
    const fs::path s = p / "STU00001/SER00001";
    EXPECT_TRUE(fs::exists(s / "I00001.jpg"));
    EXPECT_EQ(readAll(s / "I00002"), readAll(series / "b.dcm"));
    EXPECT_FALSE(fs::exists(s / "I00002.jpg"));
    EXPECT_EQ(checkDicomdir(p, 1, false), "ok");
    std::string types;
    dicom::test::runTool({"dcmdump", "+P", "0004,1430", (p / "DICOMDIR").string()}, &types);
    EXPECT_NE(types.find("[SR DOCUMENT]"), std::string::npos) << types;
}

TEST_F(ExportFolderTest, NamesThatAreNoPlainFolderNameAndAnEmptyListWriteNothing)
{
    savePatient();
    savePatient("x");
    const fs::path p = folders_.root() / "dest" / "P";
    for (const char* name : {"", "   ", "../x", "..", ".", "a/b", "a\\b", "x\ny"}) {
        log_.clear();
        ExportPatient(QString::fromStdString(p.string()), true, QString::fromLatin1(name), studio());
        EXPECT_FALSE(fs::exists(folders_.root() / "dest")) << name;
        EXPECT_EQ(log_.size(), QString::fromLatin1(name).trimmed().isEmpty() ? 0 : 1) << name;
    }
    ExportPatient(QString(), true, QString::fromLatin1(kPatient), studio());
    EXPECT_EQ(log_.size(), 2);  // an empty destination is refused too
}

// Written into the destination itself, a second patient would take the first one's file names.
TEST_F(ExportFolderTest, AnExportIntoAFolderHoldingAnExportIsRefused)
{
    savePatient();
    savePatient("x");
    const fs::path p = folders_.root() / "P";
    ExportPatient(QString::fromStdString(p.string()), false, QString::fromLatin1(kPatient), studio());
    const std::vector<std::string> before = tree(p);
    const std::string image = readAll(p / "STU00001/SER00001/I00001");
    log_.clear();
    bool stopped = false;
    EXPECT_EQ(ExportPatient(QString::fromStdString(p.string()), false, QStringLiteral("x"), studio(), {}, &stopped), "");
    EXPECT_TRUE(stopped);
    ASSERT_EQ(log_.size(), 1);
    EXPECT_TRUE(log_[0].startsWith(QString::fromStdString(p.string()) + " holds an export already")) << log_[0].toStdString();
    EXPECT_EQ(tree(p), before);
    EXPECT_EQ(readAll(p / "STU00001/SER00001/I00001"), image);
    // A folder of the patient's own beside it is no conflict.
    ExportPatient(QString::fromStdString(p.string()), true, QStringLiteral("x"), studio());
    EXPECT_EQ(checkDicomdir(p / "x", 12, false), "ok");
}

// Into the folder itself, another export's files would mix with this one's: one that another
// export holds, or that an export left without its end (only the note), is refused untouched.
TEST_F(ExportFolderTest, AFolderHeldByAnotherExportOrLeftHalfWrittenIsRefused)
{
    savePatient();
    const fs::path held = folders_.root() / "held";
    const fs::path half = folders_.root() / "half";
    fs::create_directories(held);
    writeText(half / "EXPORT NOT WHOLE.txt", "The export into this folder has not finished.\r\n");
    burn::FolderLock other(QString::fromStdString(held.string()));
    QString why;
    ASSERT_TRUE(other.lock(&why)) << why.toStdString();
    for (const fs::path& p : {held, half}) {
        const std::vector<std::string> before = tree(p);
        log_.clear();
        bool stopped = false;
        EXPECT_EQ(ExportPatient(QString::fromStdString(p.string()), false, QString::fromLatin1(kPatient), studio(), {},
                                &stopped),
                  "");
        EXPECT_TRUE(stopped) << p;
        EXPECT_EQ(tree(p), before) << p;
        ASSERT_EQ(log_.size(), 1) << p;
        EXPECT_TRUE(log_[0].contains(p == held ? "is in use by another export" : "holds an export already"))
            << log_[0].toStdString();
    }
    // Once the other export is done, the folder is this one's.
    other.unlock();
    bool whole = false;
    ExportPatient(QString::fromStdString(held.string()), false, QString::fromLatin1(kPatient), studio(), {}, nullptr,
                  &whole);
    EXPECT_TRUE(whole);
    EXPECT_EQ(checkDicomdir(held, 12, false), "ok");
}

// A file of another patient in a patient's local folder (copied there by hand, or saved there
// under an older folder naming) never goes on that patient's disc: it is named and left out on
// every road, and the export is not whole. The folder's name tells whose it is, even when the
// other patient's file comes first.
TEST_F(ExportFolderTest, AFileOfAnotherPatientInTheLocalFolderIsNamedAndLeftOut)
{
    const std::string patient = "PAT DOE^JOHN^_-_P1";
    savePatient(patient);
    const fs::path swapped = sources_.front();
    dicom::test::TestImage other;
    other.patientId = "P2";
    other.patientName = "ROE^RICHARD";
    other.rows = other.columns = 8;
    dicom::test::writeTestImage(swapped.string(), other);
    const struct {
        const char* name;
        bool ownFolder, anonymize;
    } roads[] = {{"own", true, false}, {"into", false, false}, {"anonymous", true, true}};
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        const fs::path p = folders_.root() / road.name;
        ExportOptions o = studio();
        o.Anonymize = road.anonymize;
        log_.clear();
        bool whole = true, stopped = false;
        const QString written =
            ExportPatient(QString::fromStdString(p.string()), road.ownFolder, QString::fromStdString(patient), o, {},
                          &stopped, &whole);
        EXPECT_FALSE(whole);
        EXPECT_FALSE(stopped);
        const fs::path root = road.ownFolder ? p / written.toStdString() : p;
        EXPECT_EQ(checkDicomdir(root, 11, road.anonymize), "ok");
        const QString said = QStringLiteral("%1 holds Patient ID \"P2\" where the patient folder has \"P1\": not exported.")
                                 .arg(QString::fromStdString(swapped.string()));
        EXPECT_TRUE(log_.contains(said)) << log_.join('\n').toStdString();
        EXPECT_NE(readAll(root / "EXPORT NOT WHOLE.txt").find(said.toStdString()), std::string::npos);
    }
}

// A file cut where an element ends before its pixels reads as an image without them, and a pipe
// would block the copy: each is named and left out of the files and the DICOMDIR, plainly and
// anonymized, and the export is not whole.
TEST_F(ExportFolderTest, AFileThatIsNotAWholeImageIsNamedAndLeftOut)
{
    savePatient();
    const std::string cut = sources_[1].string();
    ASSERT_TRUE(test::cutBeforeElement(cut, cut, 0x7FE0, 0x0010));
    const fs::path pipe = sources_[1].parent_path() / "0004.dcm";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const QStringList said{QString::fromStdString(cut) + ": it has no pixel data: it may be truncated",
                           QString::fromStdString(pipe.string()) + ": it is not a regular file"};
    for (const bool anonymize : {false, true}) {
        SCOPED_TRACE(anonymize);
        const fs::path p = folders_.root() / (anonymize ? "anon" : "plain");
        ExportOptions o = studio();
        o.Anonymize = anonymize;
        log_.clear();
        bool whole = true;
        const QString written =
            ExportPatient(QString::fromStdString(p.string()), true, QString::fromLatin1(kPatient), o, {}, nullptr, &whole);
        EXPECT_FALSE(whole);
        const fs::path root = p / written.toStdString();
        EXPECT_EQ(checkDicomdir(root, 11, anonymize), "ok");
        EXPECT_EQ(tree(root / "STU00001/SER00001"),
                  (std::vector<std::string>{"I00001", "I00001.jpg", "I00002", "I00002.jpg"}));
        const std::string note = readAll(root / "EXPORT NOT WHOLE.txt");
        for (const QString& line : said) {
            EXPECT_TRUE(log_.contains(line)) << log_.join('\n').toStdString();
            EXPECT_NE(note.find(line.toStdString()), std::string::npos) << note;
        }
    }
}

// Every file after it would fail alike: said once, and the run stops.
TEST_F(ExportFolderTest, ADestinationThatCannotBeMadeIsSaidOnce)
{
    savePatient();
    writeText(folders_.root() / "blocker", "a file, not a folder");
    const fs::path p = folders_.root() / "blocker" / "P";
    bool stopped = false;
    EXPECT_EQ(ExportPatient(QString::fromStdString(p.string()), true, QString::fromLatin1(kPatient), studio(), {}, &stopped),
              "");
    EXPECT_TRUE(stopped);
    ASSERT_EQ(log_.size(), 1) << log_.join('\n').toStdString();
    EXPECT_EQ(log_[0], QStringLiteral("Cannot create %1/%2: Not a directory. The export stopped.")
                           .arg(QString::fromStdString(p.string()), QString::fromLatin1(kPatient)));
}

TEST_F(ExportFolderTest, OptionsLoadAsEachWindowStoresThem)
{
    const auto stored = [] {
        std::map<std::string, std::string> all;
        for (const auto& [key, value] : GetAllSettings("PACS", "MAIN"))
            if (key != "ExportResourceFolder")
                all[key] = value;
        return all;
    };
    ExportOptions s = LoadExportOptions(ExportWindow::Studio);
    EXPECT_EQ(stored(), (std::map<std::string, std::string>{{"chkIncludeResult", "1"}, {"chkKPACS", "1"}}));
    EXPECT_TRUE(s.UseJPEG && s.IncludeResult && s.KPACS && s.wDICOM);
    EXPECT_FALSE(s.Anonymize || s.IncludeViewerTAVREN || s.SetupViewer() || s.ZIPEmail);

    ExportOptions m = LoadExportOptions(ExportWindow::Manager);
    EXPECT_EQ(stored(), (std::map<std::string, std::string>{{"CDBurnUseJPEG", "0"},
                                                           {"chkIncludeResult", "1"},
                                                           {"chkIncludeViewerTAVREN", "1"},
                                                           {"chkKPACS", "1"}}));
    EXPECT_FALSE(m.UseJPEG);
    EXPECT_TRUE(m.IncludeViewerTAVREN);

    // The windows share the choices; the Studio still makes its pictures.
    EXPECT_TRUE(StoreExportOption(QStringLiteral("chkAnonymize"), true));
    EXPECT_TRUE(StoreExportOption(QStringLiteral("chkIncludeViewerTAVREN"), false));
    EXPECT_FALSE(StoreExportOption(QStringLiteral("chkwDICOM"), true));
    s = LoadExportOptions(ExportWindow::Studio);
    EXPECT_TRUE(s.Anonymize && s.UseJPEG);
    EXPECT_FALSE(s.IncludeViewerTAVREN);
    EXPECT_FALSE(LoadExportOptions(ExportWindow::Manager).IncludeViewerTAVREN);

    // The Export Manager's own form: "setup.bat" always, the result text at the root.
    const fs::path root = folders_.root() / "staging";
    ExportFolder manager(ExportWindow::Manager, QString::fromStdString(root.string()), ExportOptions{.IncludeResult = true});
    manager.Finish(QString());
    EXPECT_EQ(readAll(root / "setup/setup.bat"),
              "@echo off\r\nfor %%f  in (*.dll *.ocx) do c:\\windows\\system32\\regsvr32.exe %%f /s\r\n");
    EXPECT_EQ(readAll(root / "result.txt"), "\r\n");
    EXPECT_FALSE(fs::exists(root / "logo.JPG"));
}

TEST_F(ExportFolderTest, PacstoolExportLocal)
{
    savePatient();
    SaveSetting("PACS", "Main", "txtLocalFolder", local_.string());
    const fs::path p = folders_.root() / "P";
    std::string output;
    const int rc = dicom::test::runTool({TAVREN_BINARY_DIR "/bin/pacstool", "--config", folders_.config().string(),
                                         "export-local", "--patient", kPatient, "--to", p.string(), "--own-folder",
                                         "--viewers", "Zeltoe", "--no-result"},
                                        &output, 120000);
    ASSERT_EQ(rc, 0) << output;
    const fs::path root = p / kPatient;
    EXPECT_TRUE(fs::exists(root / "STU00002/SER00002/I00003"));
    EXPECT_FALSE(fs::exists(root / "STU00001/result.txt"));
    EXPECT_FALSE(fs::exists(root / "DICOM"));  // --viewers clears the K-PACS box too
    EXPECT_EQ(readAll(root / "OpenViewer.bat").substr(0, 30), "@echo off\r\nZELTOViewer.exe STU");
    EXPECT_EQ(output.find("Cannot copy"), std::string::npos) << output;
}

// A patient exported with a failure is not exported whole: the tool says so with status 1, the
// folder keeps a note naming what went wrong, and the burner makes no disc of it.
TEST_F(ExportFolderTest, AnExportThatWasNotWholeIsSaidAndNotBurnt)
{
    savePatient();
    writeText(local_ / kPatient / "STU 1.2.826.0.1.3680043.2.1143.77.1" / "SER 1.2.826.0.1.3680043.2.1143.77.1.1" / "x.txt",
              "not an image");
    SaveSetting("PACS", "Main", "txtLocalFolder", local_.string());
    const fs::path p = folders_.root() / "P";
    const std::string tool = TAVREN_BINARY_DIR "/bin/pacstool";
    std::string output;
    EXPECT_EQ(dicom::test::runTool({tool, "--config", folders_.config().string(), "export-local", "--patient", kPatient,
                                    "--to", p.string(), "--no-result"},
                                   &output, 120000),
              1);
    EXPECT_NE(output.find("was not exported whole"), std::string::npos) << output;
    const std::string note = readAll(p / "EXPORT NOT WHOLE.txt");
    EXPECT_NE(note.find("x.txt as DICOM"), std::string::npos) << note;
    EXPECT_EQ(dicom::test::runTool({tool, "--config", folders_.config().string(), "burn", "--folder", p.string(), "--drive",
                                    "stdio:" + (folders_.root() / "disc.iso").string()},
                                   &output, 120000),
              1);
    EXPECT_NE(output.find("x.txt as DICOM"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(folders_.root() / "disc.iso"));
}

}  // namespace

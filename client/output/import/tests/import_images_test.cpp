// "Import Images" against storescp on loopback: the exact log, the association's titles, a file
// that is no DICOM answered Yes and No, empty and missing folders, a drive folder with and
// without its closing "\", upper-case extensions, a disc's DICOMDIR, the window's log and
// pacstool's import.
#include "client/core/ClientState.h"
#include "client/core/LogRoutines.h"
#include "client/output/import/ImageImport.h"
#include "client/output/import/frmImportImages.h"
#include "platform/dicom/DicomServer.h"
#include "platform/settings/Settings.h"
#include "platform/shell/StandInUser.h"
#include "platform/shell/UserStore.h"
#include "platform/dicomcore/DataSetScan.h"
#include "platform/testing/HostileDataSets.h"
#include "viewer/dicom/ReadMemory.h"
#include "platform/testing/TestSupport.h"
#include "platform/testing/UnwritableFolder.h"
#include "platform/ui/tests/UiTestApp.h"
#include "viewer/media/DicomdirWriter.h"
#include "viewer/media/tests/MediaFixtures.h"

#include "DicomTestSupport.h"

#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <fstream>
#include <regex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace tavren;
using namespace tavren::client;

class ImportImagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::scriptedPrompts();
        ResetClientState();
        SetLogSink([](const QString&) {});
        port_ = dicom::test::freePort();
        received_ = folders_.root() / "RX";
        fs::create_directories(received_);
        scp_ = std::make_unique<dicom::test::ChildProcess>(
            std::vector<std::string>{"storescp", "-d", "-aet", "ARCHIVE", "-od", received_.string(), std::to_string(port_)},
            (folders_.root() / "storescp.log").string());
        ASSERT_TRUE(test::waitForPort(port_));
        OptionsModel& o = Client().Options;
        o.setText("StorageNode", "127.0.0.1");
        o.setText("StoragePort", QString::number(port_));
        o.setText("AEName", "WS1");
        o.setText("CallingAE", "ARCHIVE");
        o.setText("StorageAE", "NOT_USED");
    }
    void TearDown() override
    {
        if (scp_)
            scp_->kill();
        SetLogSink({});
    }

    // Test images named as given (SOP Instance UIDs ...1, ...2 in that order).
    void images(const fs::path& folder, const std::vector<std::string>& names)
    {
        fs::create_directories(folder);
        int n = 0;
        for (const std::string& name : names) {
            dicom::test::TestImage t;
            t.sopInstanceUid = "1.2.826.0.1.3680043.2.1143.9." + std::to_string(++n);
            t.rows = t.columns = 8;
            dicom::test::writeTestImage((folder / name).string(), t);
        }
    }
    std::size_t receivedCount() const { return dicom::test::filesIn(received_.string()).size(); }

    struct Run {
        QStringList log;
        QStringList questions;
        bool completed = false;
        ImportSummary summary;
    };
    Run import(const QString& folder, const std::vector<const char*>& answers = {})
    {
        for (const char* a : answers)
            ui::prompts().queueAnswer(a);
        Run run;
        QString text;
        ImportHooks hooks;
        hooks.Log = [&](const QString& entry) { text += QStringLiteral("\r\n") + entry; };
        hooks.Resume = [&](const QString& question) {
            run.questions << question;
            return ui::prompts().messageBox({question.toStdString(), "Import Images", ui::MsgButtons::YesNo}) ==
                   ui::MsgResult::Yes;
        };
        hooks.Held = held_;
        run.completed = RunImageImport(folder, hooks, &run.summary);
        run.log = text.split(QStringLiteral("\r\n"));
        return run;
    }

    test::TempSuiteFolders folders_;
    int port_ = 0;
    fs::path received_;
    std::unique_ptr<dicom::test::ChildProcess> scp_;
    // What the archive's index says of an image; the client's database (none here) unless set.
    std::function<std::optional<bool>(const QString&)> held_;
};

TEST_F(ImportImagesTest, ThreeFilesLogExactlyAndArriveWithTheSettingsTitles)
{
    const fs::path dir = folders_.root() / "in";
    images(dir, {"b.dcm", "a.dcm", "C.DCM"});
    std::ofstream(dir / "notes.txt") << "not an image";
    const QString folder = QString::fromStdString(dir.string());
    const Run run = import(folder);
    EXPECT_TRUE(run.completed);
    EXPECT_EQ(run.log, (QStringList{"", "starting", folder + "/C.DCM", "sending...", folder + "/a.dcm", "sending...",
                                    folder + "/b.dcm", "sending...", "done"}));
    EXPECT_TRUE(run.questions.isEmpty()) << run.questions.join(" | ").toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return receivedCount() == 3; }));
    // The called AE is the archive's own title (CallingAE), not StorageAE.
    EXPECT_TRUE(test::waitUntil([&] {
        const std::string log = scp_->output();
        return std::regex_search(log, std::regex("Calling Application Name: +WS1")) &&
               std::regex_search(log, std::regex("Called Application Name: +ARCHIVE"));
    }));
}

TEST_F(ImportImagesTest, AFileThatIsNoDicomAsksToResume)
{
    const struct {
        std::vector<const char*> answers;
        bool completed;
        std::size_t received;
    } cases[] = {{{"yes"}, true, 2}, {{"no"}, false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answers.front());
        const fs::path dir = folders_.root() / ("in-" + std::string(c.answers.front()));
        images(dir, {"1.dcm", "3.dcm"});
        std::ofstream(dir / "2.dcm") << "not a DICOM file";
        for (const auto& f : fs::directory_iterator(received_))
            fs::remove(f.path());
        const Run run = import(QString::fromStdString(dir.string()), c.answers);
        EXPECT_EQ(run.completed, c.completed);
        ASSERT_FALSE(run.questions.isEmpty());
        EXPECT_TRUE(run.questions.front().endsWith(". Resume?")) << run.questions.front().toStdString();
        EXPECT_EQ(run.log.contains("done"), c.completed);
        // The file is asked about once; after a yes the third file goes.
        EXPECT_EQ(run.questions.size(), 1);
        EXPECT_EQ(run.log.count("sending..."), c.completed ? 3 : 1);
        EXPECT_TRUE(test::waitUntil([&] { return receivedCount() == c.received; }));
        EXPECT_EQ(receivedCount(), c.received);
        // Every file found is accounted for: a "no" leaves the third one untried.
        const QString third = QString::fromStdString((dir / "3.dcm").string());
        const QStringList lines = ImportSummaryLines(run.summary, QString::fromStdString(dir.string()));
        EXPECT_EQ(lines.mid(0, 2), (QStringList{QStringLiteral("%1 of 3 files sent.").arg(c.received),
                                                QStringLiteral("Not sent (%1):").arg(3 - c.received)}))
            << lines.join(" | ").toStdString();
        EXPECT_EQ(lines.contains(third + ": not tried, the import was ended"), !c.completed)
            << lines.join(" | ").toStdString();
    }
}

// A file nested far deeper than any real data set is named in the question, and the import
// goes on to the next file when told to.
TEST_F(ImportImagesTest, AFileNestedPastTheBoundIsNamedAndTheImportGoesOn)
{
    const fs::path dir = folders_.root() / "in";
    images(dir, {"1.dcm", "3.dcm"});
    ASSERT_TRUE(test::writeBytes((dir / "2.dcm").string(),
                                 test::part10File(test::DataSetBytes()
                                                      .imageIdentity("1.2.3.2")
                                                      .raw(test::nestedSequences(100000, test::Nesting::ExplicitUndefined))
                                                      .bytes(),
                                                  "1.2.840.10008.1.2.1", "1.2.3.2")));
    const Run run = import(QString::fromStdString(dir.string()), {"yes"});
    EXPECT_TRUE(run.completed);
    ASSERT_EQ(run.questions.size(), 1);
    EXPECT_TRUE(run.questions.front().endsWith(QStringLiteral("2.dcm: its sequences are nested deeper than 64 levels. Resume?")))
        << run.questions.front().toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return receivedCount() == 2; }));
    EXPECT_EQ(receivedCount(), 2u);
}

// Only regular files are read: a named pipe (whose open waits for a writer for ever) and a link
// to a device, among the .dcm files or named by the DICOMDIR, are named with why, never opened,
// and the import goes on.
TEST_F(ImportImagesTest, WhatIsNoRegularFileIsNamedAndNeverOpened)
{
    const fs::path disc = folders_.root() / "disc";
    images(disc / "IMAGES", {"IM0001", "IM0002", "IM0003"});
    ASSERT_TRUE(media::WriteFolderDicomdir(disc.string(), "DISC"));
    dicom::test::TestImage plain;
    plain.sopInstanceUid = "1.2.826.0.1.3680043.2.1143.9.40";
    plain.rows = plain.columns = 8;
    dicom::test::writeTestImage((disc / "a.dcm").string(), plain);
    const fs::path pipes[] = {disc / "IMAGES" / "IM0002", disc / "p.dcm"};
    for (const fs::path& pipe : pipes) {
        fs::remove(pipe);
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0) << pipe;
    }
    fs::remove(disc / "IMAGES" / "IM0003");
    fs::create_symlink("/dev/zero", disc / "IMAGES" / "IM0003");
    fs::create_symlink("/dev/zero", disc / "z.dcm");

    // Should a pipe be opened after all, a writer that comes and goes lets the run end and fail.
    std::atomic<bool> finished = false;
    std::thread unblock([&] {
        if (test::waitUntil([&] { return finished.load(); }, 60000))
            return;
        while (!finished)
            for (const fs::path& pipe : pipes)
                if (const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0)
                    ::close(fd);
    });
    const QString folder = QString::fromStdString(disc.string());
    ImportHooks hooks;
    hooks.Resume = [](const QString&) { return true; };
    ImportSummary summary;
    const bool completed = RunImageImport(folder, hooks, &summary);
    finished = true;
    unblock.join();
    EXPECT_TRUE(completed);
    EXPECT_FALSE(ImportWhole(summary));
    EXPECT_EQ(ImportSummaryLines(summary, folder),
              (QStringList{"2 of 4 files sent.", "Not sent (2):",
                           folder + "/p.dcm: not a regular file but a named pipe, not read",
                           folder + "/IMAGES/IM0002: not a regular file but a named pipe, not read",
                           // The DICOMDIR's link leads off the disc, which is how it is named.
                           "DICOMDIR record naming a file outside the disc, not imported (1):",
                           folder + "/IMAGES\\IM0003", "Link left out, not imported (1):",
                           folder + "/z.dcm: a link to /dev/zero, outside the folder, not read"}))
        << ImportSummaryLines(summary, folder).join("\n").toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return receivedCount() == 2; }));
}

// A node that answers one image with a warning (it held it already): the import counts what the
// node said, with its words, and the other images as plainly sent. The archive's index held
// another one before it was sent, which the node took as new: that is said too.
class WarningNode : public dicom::DicomStoreHandler {
public:
    dicom::DicomStatus onImageReceived(const dicom::DicomAssociationInfo&, dicom::DicomDataSet& image,
                                       const std::string&) override
    {
        if (image.getString(dicom::tags::SOPInstanceUID) == "1.2.826.0.1.3680043.2.1143.9.2")
            return {0xB000, "held already, kept as it was"};
        return {dicom::Status::Success, {}};
    }
};

TEST_F(ImportImagesTest, TheImportSaysWhatTheNodeAnswered)
{
    const fs::path dir = folders_.root() / "in";
    images(dir, {"a.dcm", "b.dcm", "c.dcm"});
    WarningNode node;
    dicom::DicomSerialDispatcher lane;
    dicom::DicomServerConfig config;
    config.port = dicom::test::freePort();
    config.aeTitle = "ARCHIVE";
    dicom::DicomServer peer(config, lane);
    peer.setStoreHandler(&node);
    ASSERT_TRUE(peer.listen());
    Client().Options.setText("StoragePort", QString::number(config.port));
    held_ = [](const QString& uid) { return std::optional<bool>(uid == "1.2.826.0.1.3680043.2.1143.9.3"); };
    const QString folder = QString::fromStdString(dir.string());
    const Run run = import(folder);
    EXPECT_TRUE(ImportWhole(run.summary));
    EXPECT_EQ(ImportSummaryLines(run.summary, folder),
              (QStringList{"3 of 3 files sent.", "1 of them was in the archive already.",
                           "1 of them the node took with a warning:",
                           folder + "/b.dcm: status B000H: held already, kept as it was"}));
}

TEST_F(ImportImagesTest, FoldersWithoutDicomFilesLogStartingAndDone)
{
    fs::create_directories(folders_.root() / "empty");
    std::ofstream(folders_.root() / "empty" / "x.txt") << "x";
    const struct {
        fs::path dir;
        const char* said;
    } cases[] = {{folders_.root() / "empty", "Nothing to import: no .dcm file and no DICOMDIR in "},
                 {folders_.root() / "missing", "Folder not found: "}};
    for (const auto& c : cases) {
        const QString folder = QString::fromStdString(c.dir.string());
        const Run run = import(folder);
        EXPECT_TRUE(run.completed);
        EXPECT_EQ(run.log, (QStringList{"", "starting", "done"}));
        EXPECT_EQ(ImportSummaryLines(run.summary, folder), QStringList{c.said + folder + "/"});
    }
    EXPECT_EQ(receivedCount(), 0u);
}

// A disc whose DICOMDIR names IMAGES\IM0001 while Linux shows images/im0001;1: the files it names
// are found and sent.
TEST_F(ImportImagesTest, ADiscSendsTheFilesItsDicomdirNamesWhateverTheirCaseAndVersion)
{
    const fs::path disc = folders_.root() / "disc";
    images(disc / "IMAGES", {"IM0001", "IM0002"});
    ASSERT_TRUE(media::WriteFolderDicomdir(disc.string(), "DISC"));
    fs::rename(disc / "DICOMDIR", disc / "dicomdir");
    fs::rename(disc / "IMAGES", disc / "images");
    for (const char* name : {"im0001", "im0002"})
        fs::rename(disc / "images" / QString::fromLatin1(name).toUpper().toStdString(),
                   disc / "images" / (std::string(name) + ";1"));
    const QString folder = QString::fromStdString(disc.string());
    const Run run = import(folder);
    EXPECT_TRUE(run.completed);
    EXPECT_TRUE(run.questions.isEmpty()) << run.questions.join(" | ").toStdString();
    QStringList sent = run.log.filter(QStringLiteral("/images/"));
    sent.sort();
    EXPECT_EQ(sent, (QStringList{folder + "/images/im0001;1", folder + "/images/im0002;1"}))
        << run.log.join(" | ").toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return receivedCount() == 2; }));
}

// A multi-patient disc as the Export Studio writes it: one folder per patient, each complete with
// its own DICOMDIR, none at the root. Every image of both patients is sent; a patient folder whose
// DICOMDIR cannot be read is named.
TEST_F(ImportImagesTest, AMultiPatientDiscSendsEveryPatientsImages)
{
    const fs::path local = folders_.root() / "local";
    const struct {
        const char* folder;
        const char* id;
        int series, images;
    } patients[] = {{"PAT A", "PA1", 1, 2}, {"PAT B", "PB2", 2, 2}};
    int n = 0;
    for (const auto& p : patients)
        for (int se = 1; se <= p.series; ++se)
            for (int im = 1; im <= p.images; ++im) {
                dicom::test::TestImage t;
                t.patientId = p.id;
                t.studyUid = std::string("1.2.826.0.1.3680043.2.1143.77.") + std::string(p.id).back();
                t.seriesUid = t.studyUid + "." + std::to_string(se);
                t.sopInstanceUid = "1.2.826.0.1.3680043.2.1143.77.9." + std::to_string(++n);
                t.rows = t.columns = 8;
                const fs::path series = local / p.folder / "STU 1" / ("SER " + std::to_string(se));
                fs::create_directories(series);
                dicom::test::writeTestImage((series / ("i" + std::to_string(im) + ".dcm")).string(), t);
            }
    const fs::path disc = folders_.root() / "disc";
    SaveSetting("PACS", "MAIN", "txtLocalFolder", local.string());
    for (const auto& p : patients) {
        QProcess exporter;
        exporter.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/pacstool"),
                       {"--config", QString::fromStdString(folders_.config().string()), "export-local", "--patient",
                        p.folder, "--to", QString::fromStdString(disc.string()), "--own-folder"});
        ASSERT_TRUE(exporter.waitForFinished(120000));
        ASSERT_EQ(exporter.exitCode(), 0) << exporter.readAllStandardError().toStdString();
        ASSERT_TRUE(fs::exists(disc / p.folder / "DICOMDIR")) << p.folder;
    }
    ASSERT_FALSE(fs::exists(disc / "DICOMDIR"));
    fs::create_directories(disc / "PAT C");
    std::ofstream(disc / "PAT C" / "DICOMDIR") << "not a DICOMDIR";

    const QString folder = QString::fromStdString(disc.string());
    ImportHooks hooks;
    hooks.Resume = [](const QString&) { return true; };
    ImportSummary summary;
    EXPECT_TRUE(RunImageImport(folder, hooks, &summary));
    EXPECT_TRUE(test::waitUntil([&] { return receivedCount() == 6; }));
    EXPECT_EQ(receivedCount(), 6u);
    EXPECT_EQ(ImportSummaryLines(summary, folder),
              (QStringList{"6 of 6 files sent.",
                           "DICOMDIR that cannot be read, its images not imported (1):",
                           QString::fromStdString((disc / "PAT C" / "DICOMDIR").string()) + ": it is not a DICOM file"}));
}

// A disc whose DICOMDIR cannot be read names it and why, in the viewer's words: one that is a
// pipe (never opened, and no longer taken for a disc without one), a link loop, a folder, a link
// out of the disc (to another disc's DICOMDIR, relative or absolute) and one of more records than
// the memory available holds (here 64 MB). Its image folder is not named as one without a
// DICOMDIR: the disc has one.
TEST_F(ImportImagesTest, ADicomdirThatCannotBeReadIsNamedWithWhy)
{
    // Another disc, whole, whose DICOMDIR the links lead to.
    const fs::path good = folders_.root() / "good";
    fs::create_directories(good / "IMAGES");
    dicom::test::TestImage image;
    image.rows = image.columns = 8;
    dicom::test::writeTestImage((good / "IMAGES" / "IM1").string(), image);
    media::testing::WriteDirectory(good / "DICOMDIR", {"IMAGES\\IM1"});
    const struct {
        const char* name;
        std::function<bool(const fs::path&)> make;
        const char* why;
    } cases[] = {
        {"pipe", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }, "it is not a regular file"},
        {"loop", [](const fs::path& p) { return ::symlink(p.c_str(), p.c_str()) == 0; },
         "its symbolic links lead round in a loop"},
        {"folder", [](const fs::path& p) { return fs::create_directory(p); }, "it is a folder, not a file"},
        {"out", [](const fs::path& p) { return ::symlink("../good/DICOMDIR", p.c_str()) == 0; },
         "it is a link to a file outside the disc"},
        {"outabsolute", [&](const fs::path& p) { return ::symlink((good / "DICOMDIR").c_str(), p.c_str()) == 0; },
         "it is a link to a file outside the disc"},
        {"records", [](const fs::path& p) {
             return test::writeBytes(p.string(), test::part10File(test::wideItems(dicom::kMaxDataSetElements + 1),
                                                                  "1.2.840.10008.1.2.1", "1.2.3.4",
                                                                  "1.2.840.10008.1.3.10"));
         },
         "elements and items, more than the 64 MB of memory available can hold"},
    };
    dicom::SetAvailableMemoryBytesSource([] { return 64.0 * 1048576; });
    struct Restore {
        ~Restore() { dicom::SetAvailableMemoryBytesSource(nullptr); }
    } restore;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path disc = folders_.root() / c.name;
        fs::create_directories(disc / "IMAGES");
        fs::copy_file(good / "IMAGES" / "IM1", disc / "IMAGES" / "IM1");
        ASSERT_TRUE(c.make(disc / "DICOMDIR"));
        const QString folder = QString::fromStdString(disc.string());
        const Run run = import(folder);
        EXPECT_FALSE(ImportWhole(run.summary));
        const QStringList lines = ImportSummaryLines(run.summary, folder);
        ASSERT_EQ(lines.size(), 3) << lines.join("\n").toStdString();
        EXPECT_EQ(lines[0], "Nothing to import: no .dcm file and no DICOMDIR that can be read in " + folder + "/");
        EXPECT_EQ(lines[1], "DICOMDIR that cannot be read, its images not imported (1):");
        EXPECT_TRUE(lines[2].startsWith(QString::fromStdString((disc / "DICOMDIR").string()) + ": ")) << lines[2].toStdString();
        EXPECT_TRUE(lines[2].contains(c.why)) << lines[2].toStdString();
    }
}

// On a multi-patient disc, a patient folder without a DICOMDIR and a record whose File ID climbs
// out of the disc are both left out, and both are named and counted: the import is not whole.
TEST_F(ImportImagesTest, AFolderWithoutDicomdirAndARecordOutsideTheDiscAreNamed)
{
    const fs::path local = folders_.root() / "local";
    for (int im = 1; im <= 3; ++im) {
        dicom::test::TestImage t;
        t.patientId = "PA1";
        t.sopInstanceUid = "1.2.826.0.1.3680043.2.1143.78." + std::to_string(im);
        t.rows = t.columns = 8;
        const fs::path series = local / "PAT A" / "STU 1" / "SER 1";
        fs::create_directories(series);
        dicom::test::writeTestImage((series / ("i" + std::to_string(im) + ".dcm")).string(), t);
    }
    const fs::path disc = folders_.root() / "disc";
    SaveSetting("PACS", "MAIN", "txtLocalFolder", local.string());
    QProcess exporter;
    exporter.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/pacstool"),
                   {"--config", QString::fromStdString(folders_.config().string()), "export-local", "--patient", "PAT A",
                    "--to", QString::fromStdString(disc.string()), "--own-folder"});
    ASSERT_TRUE(exporter.waitForFinished(120000));
    ASSERT_EQ(exporter.exitCode(), 0) << exporter.readAllStandardError().toStdString();
    // Patient B: a whole export but for its DICOMDIR.
    fs::copy(disc / "PAT A", disc / "PAT B", fs::copy_options::recursive);
    fs::remove(disc / "PAT B" / "DICOMDIR");
    // Patient A's last record names a file beside the disc.
    fs::create_directories(folders_.root() / "OUTSIDE");
    fs::copy_file(disc / "PAT A" / "STU00001" / "SER00001" / "I00003", folders_.root() / "OUTSIDE" / "X");
    std::string out;
    ASSERT_EQ(dicom::test::runTool({TAVREN_TEST_PYTHON, "-c",
                                    "import sys, pydicom\n"
                                    "ds = pydicom.dcmread(sys.argv[1])\n"
                                    "[r for r in ds.DirectoryRecordSequence if r.DirectoryRecordType == 'IMAGE'][-1]"
                                    ".ReferencedFileID = ['..', '..', 'OUTSIDE', 'X']\n"
                                    "ds.save_as(sys.argv[1])\n",
                                    (disc / "PAT A" / "DICOMDIR").string()},
                                   &out),
              0)
        << out;

    const QString folder = QString::fromStdString(disc.string());
    ImportHooks hooks;
    hooks.Resume = [](const QString&) { return true; };
    ImportSummary summary;
    EXPECT_TRUE(RunImageImport(folder, hooks, &summary));
    EXPECT_TRUE(test::waitUntil([&] { return receivedCount() == 2; }));
    EXPECT_FALSE(ImportWhole(summary));
    EXPECT_EQ(ImportSummaryLines(summary, folder),
              (QStringList{"2 of 2 files sent.",
                           "Folder holding DICOM files but no DICOMDIR, its images not imported (1):",
                           folder + "/PAT B",
                           "DICOMDIR record naming a file outside the disc, not imported (1):",
                           folder + "/PAT A\\..\\..\\OUTSIDE\\X"}));
    EXPECT_EQ(receivedCount(), 2u);
}

// A folder without any DICOMDIR: the images of its subfolders (one named like a file, too) are in
// no file set and not sent, so each subfolder is named and the import is not whole, whether or not
// the folder holds .dcm files of its own.
// The folder road reads links as the DICOMDIR road reads its records: nothing outside the folder.
// A record whose File ID is no File ID at all ("/" inside a component, an empty component) is
// named malformed even where a file of that name is on the disc, apart from one that leads off
// the disc: the viewer tells the two apart by the same rule and in the same words.
TEST_F(ImportImagesTest, MalformedFileIdsAreToldFromFileIdsThatLeaveTheDisc)
{
    const fs::path disc = folders_.root() / "disc";
    fs::create_directories(disc / "IMAGES");
    for (int im = 1; im <= 3; ++im) {
        dicom::test::TestImage t;
        t.sopInstanceUid = "1.2.826.0.1.3680043.2.1143.79." + std::to_string(im);
        t.rows = t.columns = 8;
        dicom::test::writeTestImage((disc / "IMAGES" / ("IM" + std::to_string(im))).string(), t);
    }
    fs::copy_file(disc / "IMAGES" / "IM1", folders_.root() / "X");
    media::testing::WriteDirectory(disc / "DICOMDIR", {"IMAGES\\IM1", "IMAGES/IM2", "IMAGES\\\\IM3", "..\\X"});

    const QString folder = QString::fromStdString(disc.string());
    ImportHooks hooks;
    hooks.Resume = [](const QString&) { return true; };
    ImportSummary summary;
    EXPECT_TRUE(RunImageImport(folder, hooks, &summary));
    EXPECT_TRUE(test::waitUntil([&] { return receivedCount() == 1; }));
    EXPECT_FALSE(ImportWhole(summary));
    EXPECT_EQ(ImportSummaryLines(summary, folder),
              (QStringList{"1 of 1 files sent.",
                           "DICOMDIR record naming a file outside the disc, not imported (1):",
                           folder + "/..\\X",
                           "DICOMDIR record with a malformed File ID (its components are separated by \"\\\" only), "
                           "not imported (2):",
                           folder + "/IMAGES/IM2",
                           folder + "/IMAGES\\\\IM3"}));
}

TEST_F(ImportImagesTest, LinksOutOfTheFolderAndLinkedSubfoldersAreNamedAndNotRead)
{
    const fs::path dir = folders_.root() / "links";
    const fs::path elsewhere = folders_.root() / "another patient";
    images(dir, {"a.dcm"});
    images(elsewhere, {"v.dcm", "w.dcm", "x.dcm"});  // x's image is another one than a's
    fs::create_symlink(elsewhere / "x.dcm", dir / "out.dcm");
    fs::create_symlink(dir / "a.dcm", dir / "same.dcm");  // within the folder: read
    fs::create_symlink(elsewhere, dir / "linked");
    const QString folder = QString::fromStdString(dir.string());
    const Run run = import(folder);
    EXPECT_TRUE(run.completed);
    EXPECT_FALSE(ImportWhole(run.summary));
    const QString outside = QString::fromStdString(fs::canonical(elsewhere / "x.dcm").string());
    EXPECT_EQ(ImportSummaryLines(run.summary, folder),
              (QStringList{"2 of 2 files sent.", "Link left out, not imported (2):",
                           folder + "/linked: a linked folder, not read",
                           folder + "/out.dcm: a link to " + outside + ", outside the folder, not read"}))
        << ImportSummaryLines(run.summary, folder).join("\n").toStdString();
    EXPECT_FALSE(run.log.join("\n").contains("out.dcm")) << run.log.join("\n").toStdString();
    // a.dcm twice, one image: the archive got nothing else.
    EXPECT_TRUE(test::waitUntil([&] { return receivedCount() == 1; }));
    for (const auto& f : dicom::test::filesIn(received_.string()))
        EXPECT_EQ(QString::fromStdString(f).indexOf(".9.3"), -1) << f;
}

TEST_F(ImportImagesTest, SubfoldersWithoutDicomdirAreNamedBesideLooseFiles)
{
    const struct {
        const char* name;
        bool looseFile;
    } cases[] = {{"with-loose", true}, {"without-loose", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = folders_.root() / c.name;
        if (c.looseFile)
            images(dir, {"a.dcm"});
        images(dir / "sub", {"c.dcm"});
        images(dir / "dir.dcm", {"d.dcm"});
        const QString folder = QString::fromStdString(dir.string());
        const Run run = import(folder);
        EXPECT_TRUE(run.completed);
        EXPECT_FALSE(ImportWhole(run.summary));
        QStringList want{c.looseFile ? QStringLiteral("1 of 1 files sent.")
                                     : QStringLiteral("Nothing to import: no .dcm file and no DICOMDIR in ") + folder + "/"};
        want << "Folder holding DICOM files but no DICOMDIR, its images not imported (2):" << folder + "/dir.dcm"
             << folder + "/sub";
        EXPECT_EQ(ImportSummaryLines(run.summary, folder), want);
    }
}

// A folder its reader may not list is named with why, not taken for one without images; a
// subfolder that cannot be read, beside images that can, leaves the import not whole.
TEST_F(ImportImagesTest, AFolderThatCannotBeReadIsNamedWithWhy)
{
    const fs::path locked = folders_.root() / "noread", beside = folders_.root() / "beside";
    images(locked, {"x.dcm"});
    images(beside, {"a.dcm"});
    images(beside / "sub", {"b.dcm"});
    // Root reads whatever the mode says: this thread gives that right up meanwhile.
    test::PermissionOverrideDropped dropped;
    for (const fs::path& folder : {locked, beside / "sub"})
        ASSERT_EQ(::chmod(folder.c_str(), 0), 0);
    const auto readable = qScopeGuard([&] {
        for (const fs::path& folder : {locked, beside / "sub"})
            ::chmod(folder.c_str(), 0755);
    });
    std::error_code listed;
    const fs::directory_iterator probe(locked, listed);
    if (!listed) GTEST_SKIP() << "this thread reads every folder";

    const QString noread = QString::fromStdString(locked.string());
    Run run = import(noread);
    EXPECT_FALSE(run.completed);
    EXPECT_EQ(run.log, (QStringList{"", "starting"}));
    EXPECT_FALSE(ImportWhole(run.summary));
    EXPECT_EQ(ImportSummaryLines(run.summary, noread),
              QStringList{"Folder cannot be read: " + noread + "/ (Permission denied)"});

    const QString folder = QString::fromStdString(beside.string());
    run = import(folder);
    EXPECT_TRUE(run.completed);
    EXPECT_FALSE(ImportWhole(run.summary));
    EXPECT_EQ(ImportSummaryLines(run.summary, folder),
              (QStringList{"1 of 1 files sent.", "Folder that cannot be read, its images not imported (1):",
                           folder + "/sub: Permission denied"}));
}

TEST_F(ImportImagesTest, ADriveFolderWithOrWithoutItsClosingBackslashIsOneFolder)
{
    const fs::path drive = folders_.root() / "drive-c";
    SaveSetting("PACS", "Drives", "C", drive.string());
    images(drive / "temp", {"one.dcm"});
    for (const char* text : {"c:\\temp", "c:\\temp\\"}) {
        const Run run = import(QString::fromLatin1(text));
        EXPECT_EQ(run.log, (QStringList{"", "starting", "c:\\temp\\one.dcm", "sending...", "done"})) << text;
    }
    EXPECT_TRUE(test::waitUntil([&] { return receivedCount() >= 1; }));
}

TEST_F(ImportImagesTest, TheWindowAppendsEveryRunToItsLog)
{
    const fs::path dir = folders_.root() / "in";
    images(dir, {"a.dcm"});
    RegisterImportForms();
    EXPECT_TRUE(qobject_cast<frmImportImages*>(DefaultForm(QStringLiteral("frmImportImages"))));
    frmImportImages w;
    EXPECT_EQ(w.txtDir->text(), "c:\\temp");
    w.txtDir->setText(QString::fromStdString(dir.string()));
    w.cmdImport->click();
    w.cmdImport->click();
    const QString file = QString::fromStdString((dir / "a.dcm").string());
    EXPECT_EQ(w.LogText(), "\r\nstarting\r\n" + file + "\r\nsending...\r\ndone\r\nstarting\r\n" + file +
                               "\r\nsending...\r\ndone");
}

TEST_F(ImportImagesTest, AStorageNodeThatIsNotListeningAsksForEveryFile)
{
    const fs::path dir = folders_.root() / "in";
    images(dir, {"a.dcm", "b.dcm"});
    Client().Options.setText("StoragePort", QString::number(dicom::test::freePort()));
    const Run run = import(QString::fromStdString(dir.string()), {"yes", "yes"});
    EXPECT_TRUE(run.completed);
    EXPECT_EQ(run.questions.size(), 2);
    EXPECT_EQ(run.log.back(), "done");
}

TEST_F(ImportImagesTest, AStorageNodeNotSetIsRefusedBeforeTheFirstFile)
{
    const fs::path dir = folders_.root() / "in";
    images(dir, {"a.dcm", "b.dcm"});
    const struct {
        const char *node, *port, *named;
    } cases[] = {{"127.0.0.1", "", "StoragePort"}, {"127.0.0.1", "1o4", "StoragePort"}, {" ", "104", "StorageNode"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.node) + ":" + c.port);
        Client().Options.setText("StorageNode", c.node);
        Client().Options.setText("StoragePort", c.port);
        QStringList refusals, log;
        ImportHooks hooks;
        hooks.Log = [&](const QString& entry) { log << entry; };
        hooks.Resume = [](const QString&) { return true; };
        hooks.Refused = [&](const QString& why) { refusals << why; };
        EXPECT_FALSE(RunImageImport(QString::fromStdString(dir.string()), hooks));
        ASSERT_EQ(refusals.size(), 1);
        EXPECT_TRUE(refusals[0].contains(QLatin1String(c.named))) << refusals[0].toStdString();
        EXPECT_TRUE(log.isEmpty()) << log.join(" | ").toStdString();
    }
    // The window says it in one box and logs nothing.
    frmImportImages w;
    w.txtDir->setText(QString::fromStdString(dir.string()));
    w.cmdImport->click();
    EXPECT_EQ(w.LogText(), "");
    ASSERT_EQ(ui::prompts().transcript().size(), 1u);
    EXPECT_NE(ui::prompts().transcript()[0].text.find("StorageNode"), std::string::npos);
    EXPECT_EQ(receivedCount(), 0u);
}

TEST_F(ImportImagesTest, PacstoolImportPrintsTheLog)
{
    const fs::path dir = folders_.root() / "in";
    images(dir, {"a.dcm"});
    std::ofstream(dir / "b.dcm") << "no";
    SaveSetting("TAVRENPACS", "MAIN", "StorageNode", "127.0.0.1");
    SaveSetting("TAVRENPACS", "MAIN", "StoragePort", std::to_string(port_));
    SaveSetting("TAVRENPACS", "MAIN", "CallingAE", "ARCHIVE");
    // The images go into the archive for a logged-in user with the administrator password only.
    QString why;
    auto connection = shell::openShellConnection(&why);
    ASSERT_TRUE(connection) << why.toStdString();
    shell::setHashIterations(1000);
    ASSERT_TRUE(shell::addUser(*connection, {QStringLiteral("E01"), QStringLiteral("ONE^EMP")}, QStringLiteral("pw1"), &why))
        << why.toStdString();
    const auto pacstool = [&](const QStringList& args, const QByteArray& input, int rc) {
        QProcess p;
        p.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/pacstool"),
                QStringList{"--config", QString::fromStdString(folders_.config().string())} + args);
        p.write(input);
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(120000));
        const QByteArray out = p.readAllStandardOutput() + p.readAllStandardError();
        EXPECT_EQ(p.exitCode(), rc) << out.toStdString();
        return out.toStdString();
    };
    const QStringList import{"import", "--dir", QString::fromStdString(dir.string())};
    EXPECT_NE(pacstool(import, {}, 1).find("needs a logged-in user"), std::string::npos);
    EXPECT_NE(pacstool(QStringList{"--user", "E01"} + import, "pw1\n999\n", 1).find("administrator password"),
              std::string::npos);
    EXPECT_EQ(receivedCount(), 0u);
    // The archive's index holds a.dcm already; the node takes it as it takes a new image, so the
    // log says it from the index.
    QProcess sqlite;
    sqlite.start("sqlite3", {QString::fromStdString((folders_.data() / "db" / "DICOM.sqlite").string()),
                             "INSERT INTO ImageTable (InstanceUID) VALUES ('1.2.826.0.1.3680043.2.1143.9.1')"});
    ASSERT_TRUE(sqlite.waitForFinished(30000)) << "sqlite3: " << sqlite.errorString().toStdString();
    ASSERT_EQ(sqlite.exitCode(), 0) << sqlite.readAllStandardError().toStdString();
    // A file that is not sent is no success, whether the import went on past it or ended there.
    for (const char* answer : {"yes", "no"}) {
        const std::string out = pacstool(QStringList{"--user", "E01"} + import + QStringList{"--answer", answer}, "pw1\n864\n", 1);
        const std::string a = (dir / "a.dcm").string(), b = (dir / "b.dcm").string();
        EXPECT_NE(out.find("\nstarting\n" + a + "\nsending...\n" + b + "\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("\ndone") != std::string::npos, std::string(answer) == "yes") << out;
        EXPECT_NE(out.find("\n1 of 2 files sent.\n1 of them was in the archive already.\nNot sent (1):\n" + b +
                           ": cannot read " + b),
                  std::string::npos)
            << out;
    }
    EXPECT_EQ(receivedCount(), 1u);
    for (const auto& entry : fs::directory_iterator(received_))
        fs::remove(entry.path());

    // A disc whose DICOMDIR names an image, a report, an image cut short and one that is gone: the
    // image and the report arrive, the other two are named, and the status says it.
    const fs::path disc = folders_.root() / "disc";
    images(disc / "IMAGES", {"IM0001", "IM0002", "IM0003"});
    {
        dicom::test::TestImage report;
        report.seriesUid += ".9";
        report.sopInstanceUid = "1.2.826.0.1.3680043.2.1143.9.99";
        fs::create_directories(disc / "REPORTS");
        dicom::test::writeTestReport((disc / "REPORTS" / "SR0001").string(), report);
    }
    ASSERT_TRUE(media::WriteFolderDicomdir(disc.string(), "DISC"));
    fs::resize_file(disc / "IMAGES" / "IM0002", fs::file_size(disc / "IMAGES" / "IM0002") / 2);
    fs::remove(disc / "IMAGES" / "IM0003");
    const QStringList discImport{"--user", "E01", "import", "--dir", QString::fromStdString(disc.string())};
    const std::string out = pacstool(discImport, "pw1\n864\n", 1);
    // IM0001 is the image the index holds (the same SOP Instance UID as a.dcm).
    EXPECT_NE(out.find("\ndone\n2 of 4 files sent.\n1 of them was in the archive already.\nNot sent (2):\n"),
              std::string::npos)
        << out;
    for (const char* gone : {"IM0002: ", "IM0003: "})
        EXPECT_NE(out.find((disc / "IMAGES").string() + "/" + gone), std::string::npos) << out;
    EXPECT_EQ(receivedCount(), 2u);

    // Files only in sub-folders, without a DICOMDIR: nothing to import, said so, and status 1.
    fs::create_directories(folders_.root() / "nested" / "SERIES1");
    images(folders_.root() / "nested" / "SERIES1", {"x.dcm"});
    const std::string nothing =
        pacstool({"--user", "E01", "import", "--dir", QString::fromStdString((folders_.root() / "nested").string())},
                 "pw1\n864\n", 1);
    EXPECT_NE(nothing.find("\nstarting\ndone\nNothing to import: no .dcm file and no DICOMDIR in "), std::string::npos)
        << nothing;
    EXPECT_EQ(receivedCount(), 2u);
    // Without a storage port (one in neither store reads 0) every send would fail: refused with
    // the setting's name, not "done".
    SaveSetting("TAVRENPACS", "MAIN", "StoragePort", "");
    const std::string refused = pacstool(QStringList{"--user", "E01"} + import, "pw1\n864\n", 1);
    EXPECT_NE(refused.find("The storage port (StoragePort) is not a port number: 0."), std::string::npos) << refused;
    EXPECT_EQ(refused.find("done"), std::string::npos) << refused;
    EXPECT_EQ(refused.find("Resume?"), std::string::npos) << refused;
}

}  // namespace

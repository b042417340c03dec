// The two CD burning windows over libburn's image-file device: the tree that reaches the disc
// (files, sub-folders, an added series), the log and buttons around a burn, a failing device, a
// missing source folder, the abort question, and windows without any device; over a stand-in
// drive: the speed and flags each burns with and the wait for a disc.
#include "client/core/Exam.h"
#include "client/output/export/frmBurnCD.h"
#include "platform/burn/DiscBurner.h"
#include "platform/burn/tests/FakeDrive.h"
#include "platform/settings/Settings.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/tests/UiTestApp.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>

#include <filesystem>
#include <fstream>

namespace {

using namespace tavren;
using namespace tavren::client;
namespace fs = std::filesystem;

// The parent folders are made first because an output stream does not create them. Binary mode
// keeps "\r\n" as written, so the later tree comparison is byte for byte, and the temporary stream
// closes within its statement, so the file is complete on return.
void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

// Empty when the image extracts to exactly the expected tree, else what differs.
std::string extractAndDiff(const fs::path& image, const fs::path& expected, const fs::path& out)
{
    QProcess x;
    // xorriso copies from an image to the hard disk only with "-osirrox on"; "/" takes the whole
    // tree, added series included.
    x.start("xorriso", {"-osirrox", "on", "-indev", q(image), "-extract", "/", q(out)});
    x.waitForFinished(120000);
    if (x.exitCode() != 0) return "xorriso: " + x.readAllStandardError().toStdString();
    QProcess diff;
    // With -r, a file or folder found on one side only counts as a difference too, so both a
    // missing and a surplus entry on the disc are reported.
    diff.start("diff", {"-r", q(expected), q(out)});
    diff.waitForFinished(60000);
    return diff.exitCode() == 0 ? std::string() : diff.readAllStandardOutput().toStdString();
}

// Handles pending events before each look at the condition, because queued signals and timers
// reach the windows only while this thread runs its events. Callers wrap it in ASSERT_TRUE, so a
// condition that is not met ends the test before the checks that rest on it.
bool pumpUntil(const std::function<bool()>& done)
{
    return test::waitUntil([&] {
        QCoreApplication::processEvents();
        return done();
    });
}

TEST(NameFromPath, TakesTheNameAfterTheLastBackslashOnlyWhenTheDotFollowsIt)
{
    // In "C:\CD.Burn\DICOMDIR" the only dot stands before the last backslash, so nothing comes
    // back; "image.dcm" has a dot but no backslash and gives nothing either. "archive.tar.gz"
    // comes back whole, not cut at one of its dots.
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:\\CDBurn\\SERIES1\\image.dcm", "image.dcm"},
        {"C:\\CDBurn\\archive.tar.gz", "archive.tar.gz"},
        {"C:\\CD.Burn\\DICOMDIR", ""},
        {"image.dcm", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(frmBurnCDNew::NameFromPath(c.path), QString(c.name)) << c.path;
}

TEST(SplitBurnText, CutsAtCarriageReturnsAndDropsAnEmptyTail)
{
    // Each piece loses its surrounding blanks, and the blank line in the middle stays as an empty
    // entry; an empty piece is dropped only at the end.
    EXPECT_EQ(SplitBurnText(" one \r\ntwo\r\n\r\n three "),
              QStringList({"one", "two", "", "three"}));
    EXPECT_EQ(SplitBurnText("only\r\n"), QStringList({"only"}));
}

// Gives each test its own staging tree, a path for the disc image, scripted answers to prompts and
// a device list without the machine's real drives. The windows opened through window() belong to
// the fixture and live until TearDown.
class BurnCDWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        prompts_ = &test::scriptedPrompts();
        // The device counts in the tests rest on this: with no drive listed, a window shows just
        // the image device if one is set, and nothing otherwise.
        burn::setDriveLister([] { return std::vector<std::string>{}; });
        staging = folders.root() / "staging";
        // Three files go in the root and two in sub-folders, one of them two levels deep under a
        // name with a caret. The root file count and the disc size checked below depend on this
        // tree.
        writeFile(staging / "DICOMDIR", std::string(3000, 'd'));
        writeFile(staging / "autorun.inf", "[autorun]\r\n");
        writeFile(staging / "index.htm", "<html></html>");
        writeFile(staging / "ROE^ANN" / "SERIES1" / "1", "one");
        writeFile(staging / "viewer" / "viewer.exe", "MZ");
        // Only a path so far: the burn itself creates the file, which lets a test see whether
        // anything was written.
        disc = folders.root() / "disc.iso";
    }
    void TearDown() override
    {
        // The lister is set outside the fixture and would outlast it, so it is put back for
        // whatever test runs next.
        burn::setDriveLister(nullptr);
        // The pictures must be taken before the windows are deleted. Windows with the same object
        // name write to the same file, so the last one opened stays.
        if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"))
            for (QWidget* w : shots_) w->grab().save(QString(dir) + "/" + w->objectName() + ".png");
        qDeleteAll(shots_);
    }
    // Tests call this before they open a window, whose device list is checked straight after. The
    // "stdio:" prefix makes libburn treat an ordinary file as the drive.
    void useImageDevice(const fs::path& image)
    {
        SaveSetting("PACS", "Burn", "ImageDevice", "stdio:" + image.string());
    }
    // Opens a window and records it for TearDown, which deletes it; a test must not delete the
    // pointer it gets.
    template <class W>
    W* window()
    {
        auto* w = new W;
        shots_.push_back(w);
        w->show();
        return w;
    }

    // Declared first and so destroyed last: the temporary folders outlive the other members, and
    // TearDown has already deleted the windows by then.
    test::TempSuiteFolders folders;
    fs::path staging, disc;
    ui::PromptService* prompts_ = nullptr;
    std::vector<QWidget*> shots_;
};

TEST_F(BurnCDWindows, BurnCDBurnsTheStagingFolderAndAnAddedSeriesThroughTheImageDevice)
{
    if (QStandardPaths::findExecutable("xorriso").isEmpty()) TAVREN_MISSING_TOOL() << "xorriso is not installed";
    useImageDevice(disc);
    auto* w = window<frmBurnCDNew>();
    ASSERT_EQ(w->AvailableDevices->count(), 1);
    EXPECT_EQ(w->AvailableDevices->currentIndex(), 0);
    EXPECT_TRUE(w->Burn->isEnabled());
    EXPECT_FALSE(w->btnAbort->isEnabled());

    // The study ID becomes the name of the root folder, so it is set before the folder is loaded.
    w->valStudyID = "1.2.48";
    w->valDirPath = q(staging) + "/";
    w->LoadBurnFolder();
    writeFile(folders.root() / "series" / "7.dcm", "seven");
    writeFile(folders.root() / "series" / "8.dcm", "eight");
    // The window keeps only a pointer to this exam, so it has to exist until AddSeries has run.
    clsExam exam;
    exam.SeriesNum = "3";
    w->Exam = &exam;
    // The same path field serves both steps: it named the staging folder for LoadBurnFolder and
    // now names the series folder for AddSeries, which adds to the tree already loaded.
    w->valDirPath = q(folders.root() / "series") + "/";
    w->AddSeries();
    EXPECT_TRUE(w->edtMessages->toPlainText().startsWith("added series: 3\n")) << w->edtMessages->toPlainText().toStdString();
    ASSERT_EQ(w->RootFolder().Name, "1.2.48");
    ASSERT_EQ(w->RootFolder().Files.size(), 3u);  // files before sub-folders, in name order
    // Name order here is case-sensitive: "DICOMDIR" comes before "autorun.inf" because capitals
    // sort first. An order blind to case would put "autorun.inf" at the front.
    EXPECT_EQ(w->RootFolder().Files[0].first, "DICOMDIR");

    // The bar is back at 0 once the burn ends, so its highest value is recorded on the way; the
    // connection has to be made before the click.
    int highest = 0;
    QObject::connect(w->ProgressBar, &QProgressBar::valueChanged, [&](int v) { highest = std::max(highest, v); });
    w->Burn->click();
    // No events have been handled since the click, so the buttons must switch within the click
    // itself and a second burn cannot be started in between.
    EXPECT_FALSE(w->Burn->isEnabled());
    EXPECT_TRUE(w->btnAbort->isEnabled());
    ASSERT_TRUE(pumpUntil([&] { return w->Burn->isEnabled(); }));
    EXPECT_TRUE(w->MessageLog().endsWith("Burn finished successfully!\r\n")) << w->MessageLog().toStdString();
    EXPECT_EQ(highest, 100);
    EXPECT_FALSE(w->btnAbort->isEnabled());
    EXPECT_EQ(w->ProgressBar->value(), 0);

    // The disc should hold the staging tree at its root plus the added series in a folder named
    // after its number with an X: series "3" becomes "3X".
    fs::path expected = folders.root() / "expected";
    fs::copy(staging, expected, fs::copy_options::recursive);
    fs::copy(folders.root() / "series", expected / "3X", fs::copy_options::recursive);
    EXPECT_EQ(extractAndDiff(disc, expected, folders.root() / "out"), "");
    QProcess pvd;
    pvd.start("xorriso", {"-indev", q(disc), "-pvd_info"});
    pvd.waitForFinished(60000);
    // ISO 9660 volume names are upper case.
    EXPECT_TRUE(pvd.readAllStandardOutput().contains("Volume Id    : TAVRENPACS"));

    // A second burn on the written disc says so and leaves the first one readable.
    w->Burn->click();
    ASSERT_TRUE(pumpUntil([&] { return w->Burn->isEnabled(); }));
    EXPECT_TRUE(w->MessageLog().contains("CD-RW not empty!\r\n")) << w->MessageLog().toStdString();
    EXPECT_TRUE(w->MessageLog().endsWith("Burn finished NOT (1)successfully!\r\n")) << w->MessageLog().toStdString();
    // Extracted into a new folder, since files left in "out" from the first extraction could hide
    // a loss on the disc.
    EXPECT_EQ(extractAndDiff(disc, expected, folders.root() / "out2"), "");
}

TEST_F(BurnCDWindows, AnImageDeviceThatCannotBeWrittenEndsInAFailureReport)
{
    // Nothing can be created under /proc, not even by root, so the burn fails whichever account
    // runs the test.
    useImageDevice("/proc/tavren-no-such-folder/disc.iso");
    auto* w = window<frmBurnCDNew>();
    w->valDirPath = q(staging) + "/";
    w->LoadBurnFolder();
    w->Burn->click();
    ASSERT_TRUE(pumpUntil([&] { return w->Burn->isEnabled(); }));
    EXPECT_TRUE(w->MessageLog().contains("Burn finished NOT (1)successfully!")) << w->MessageLog().toStdString();
    // The failure line reads "finished NOT (1)successfully!" and does not contain this text, so
    // the check catches a success reported beside the failure.
    EXPECT_FALSE(w->MessageLog().contains("Burn finished successfully!"));

    auto* old = window<frmBurnCD>();
    old->DirPath = q(staging);
    old->cmd_Burn->click();
    ASSERT_TRUE(pumpUntil([&] { return old->cmd_Burn->isEnabled(); }));
    // Messages() is a list, so contains() compares whole rows, whereas on the other window's
    // MessageLog() it looks for a part of one long text.
    EXPECT_TRUE(old->Messages().contains("Burn not finished successfully: 1")) << old->Messages().join('|').toStdString();
    EXPECT_FALSE(old->Messages().contains("Burn finished successfully"));
}

TEST_F(BurnCDWindows, BURNCDSelectsItsOnlyDeviceAndBurnsTheFolder)
{
    useImageDevice(disc);
    auto* w = window<frmBurnCD>();
    ASSERT_EQ(w->lst_AvailableDevices->count(), 1);
    EXPECT_EQ(w->lst_AvailableDevices->currentRow(), 0);
    EXPECT_TRUE(w->fme_Progress->isHidden());
    EXPECT_TRUE(w->cmd_Abort->isHidden());

    w->DirPath = q(staging);
    w->cmd_Burn->click();
    EXPECT_FALSE(w->cmd_Burn->isEnabled());
    EXPECT_FALSE(w->fme_Progress->isHidden());
    ASSERT_TRUE(pumpUntil([&] { return w->cmd_Burn->isEnabled(); }));
    // value() gives an empty string for an index out of range, so an empty list fails the
    // comparison instead of stopping the program.
    EXPECT_EQ(w->Messages().value(w->Messages().size() - 1), "Burn finished successfully");
    EXPECT_TRUE(w->fme_Progress->isHidden());
    EXPECT_TRUE(w->cmd_Abort->isHidden());
    // The DICOMDIR alone has 3000 bytes, so an image holding the folder must be larger.
    EXPECT_TRUE(fs::file_size(disc) > 3000);
}

// "BURN CD" offers the next-to-last device of its list (the drives, then the disc image); a list
// of one offers that one.
TEST_F(BurnCDWindows, BURNCDOffersTheNextToLastDevice)
{
    useImageDevice(disc);
    // The list has one entry more than there are drives, the disc image at its end. No drive gives
    // one entry and row 0; one drive gives two entries and row 0; two drives give three entries
    // and row 1, the last real drive.
    const struct {
        std::vector<std::string> drives;
        int offered;
    } cases[] = {{{}, 0}, {{"/dev/sr0"}, 0}, {{"/dev/sr0", "/dev/sr1"}, 1}};
    for (const auto& c : cases) {
        // The lister keeps its own copy of the drives, because it stays installed after this loop
        // and its cases are gone.
        burn::setDriveLister([listed = c.drives] { return listed; });
        auto* w = window<frmBurnCD>();
        ASSERT_EQ(w->lst_AvailableDevices->count(), static_cast<int>(c.drives.size()) + 1);
        EXPECT_EQ(w->lst_AvailableDevices->currentRow(), c.offered) << c.drives.size() << " drives";
    }
}

// The developer tool lists every drive given, in its order: "BURN CD" burns on the next-to-last
// of one, two and three drives, "Burn CD" on the first. A folder that holds no file is burnt by
// no road: each says so, fails, and writes no disc.
TEST_F(BurnCDWindows, TheToolListsEveryDriveGivenAndBurnsNothingOfAnEmptyFolder)
{
    // Runs the built tool as a separate process and returns its exit code. Normal and error output
    // are joined, so a check on the text does not depend on which of the two carried it.
    const auto pacstool = [&](const QStringList& args, QString* said = nullptr) {
        QProcess p;
        p.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/pacstool"), args);
        EXPECT_TRUE(p.waitForFinished(120000));
        if (said) *said = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        return p.exitCode();
    };
    // Each case gets its own folder, so a disc written by one case cannot pass for one written by
    // another. Drives count from 1 here, list rows from 0.
    const auto drive = [&](const std::string& folder, int n) {
        return folders.root() / folder / ("disc" + std::to_string(n) + ".iso");
    };
    // The old window takes the next-to-last of the given drives, or the only one: 1 gives 1, 2
    // gives 1, 3 gives 2. With a disc image listed after them, three drives would give 3 instead.
    const struct {
        const char* window;
        int drives;
        int burntOn;
    } cases[] = {{"old", 1, 1}, {"old", 2, 1}, {"old", 3, 2}, {"new", 3, 1}};
    for (const auto& c : cases) {
        const std::string run = std::string(c.window) + std::to_string(c.drives);
        SCOPED_TRACE(run);
        QStringList args{"burn-window", "--window", c.window, "--folder", q(staging)};
        for (int n = 1; n <= c.drives; ++n) args << "--drive" << "stdio:" + q(drive(run, n));
        fs::create_directories(folders.root() / run);
        QString said;
        EXPECT_EQ(pacstool(args, &said), 0) << said.toStdString();
        EXPECT_TRUE(said.contains("Device: stdio:" + q(drive(run, c.burntOn)))) << said.toStdString();
        // Looks at every drive of the case: the chosen one must have its file and the others must
        // have none.
        for (int n = 1; n <= c.drives; ++n) EXPECT_EQ(fs::exists(drive(run, n)), n == c.burntOn) << n;
    }

    const fs::path empty = folders.root() / "empty";
    // The folder does hold a sub-folder, which shows that folders without a file in them count as
    // nothing to burn.
    fs::create_directories(empty / "SERIES1");
    // Hides the fixture's member of the same name for the rest of this test.
    const QString disc = q(folders.root() / "empty.iso");
    const QStringList onDisc{"--folder", q(empty), "--drive", "stdio:" + disc};
    for (const QStringList& args : {QStringList{"burn"} + onDisc, QStringList{"burn-window", "--window", "old"} + onDisc,
                                    QStringList{"burn-window", "--window", "new"} + onDisc}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        QString said;
        EXPECT_EQ(pacstool(args, &said), 1) << said.toStdString();
        EXPECT_TRUE(said.contains("Nothing to burn")) << said.toStdString();
        EXPECT_FALSE(QFile::exists(disc));
    }
    // A missing folder and an empty one both pass. The existence test comes first because is_empty
    // throws on a path that does not exist.
    EXPECT_FALSE(fs::exists(folders.data() / "disc images") && !fs::is_empty(folders.data() / "disc images"));
}

TEST_F(BurnCDWindows, BURNCDMissingFolderAndTheAbortQuestion)
{
    useImageDevice(disc);
    auto* w = window<frmBurnCD>();
    w->DirPath = q(folders.root() / "no such folder");
    w->cmd_Burn->click();
    ASSERT_FALSE(prompts_->transcript().empty());
    EXPECT_EQ(prompts_->transcript().back().text, "Error - Source Folder Does Not Exist!");
    EXPECT_TRUE(w->cmd_Burn->isEnabled());
    EXPECT_TRUE(w->cmd_Abort->isHidden());
    EXPECT_TRUE(w->fme_Progress->isHidden());
    EXPECT_FALSE(w->Burning());

    // A file big enough that the burn is still running when the answer comes.
    const fs::path big = staging / "big.bin";
    { std::ofstream(big, std::ios::binary).put('x'); }
    // Growing the file to 256 MiB this way needs no data written, but the file must already exist,
    // hence the single byte put there first.
    fs::resize_file(big, 256u << 20);
    w->DirPath = q(staging);
    w->cmd_Burn->click();
    ASSERT_TRUE(w->Burning());
    // The test handles no events between this copy and the comparison, so what it checks is that
    // answering "No" adds no row of its own.
    const QStringList before = w->Messages();
    // The answer has to be queued first, because the question is asked inside the call that
    // follows.
    prompts_->queueAnswer("No");
    w->cmd_Abort_Click();
    EXPECT_EQ(w->Messages(), before);
    EXPECT_TRUE(w->Burning());

    prompts_->queueAnswer("Yes");
    w->cmd_Abort_Click();
    // Read before any further events are handled, while the blank row and "Abort Pressed!" are
    // still the last two; the burn's own closing rows follow once it stops.
    const QStringList rows = w->Messages();
    ASSERT_GE(rows.size(), 2);
    EXPECT_EQ(rows.mid(rows.size() - 2), QStringList({"", "Abort Pressed!"}));
    ASSERT_TRUE(pumpUntil([&] { return w->cmd_Burn->isEnabled(); }));
    EXPECT_FALSE(w->Burning());
    EXPECT_TRUE(w->Messages().contains("Burn not finished successfully: 1")) << w->Messages().join('|').toStdString();
    EXPECT_TRUE(w->cmd_Abort->isHidden());
    EXPECT_TRUE(w->fme_Progress->isHidden());
}

TEST_F(BurnCDWindows, AFatalLibraryMessageIsToldApart)
{
    auto* w = window<frmBurnCDNew>();
    auto* old = window<frmBurnCD>();
    // The log signal is emitted by hand, so no burn is needed. The SORRY line goes first to show
    // that only a FATAL one brings the extra row.
    for (burn::Burner* b : {&w->Burner(), &old->Burner()}) {
        emit b->LogLine("libburn SORRY: not this one");
        emit b->LogLine("libburn FATAL: drive lost");
    }
    EXPECT_TRUE(w->MessageLog().endsWith("libburn FATAL: drive lost\r\nA mega fatal error has occurred.\r\n"));
    // The count is case-sensitive, so the "FATAL:" line itself is not included and 1 means the
    // extra row came once.
    EXPECT_EQ(w->MessageLog().count("fatal error"), 1);
    EXPECT_EQ(old->Messages().mid(old->Messages().size() - 3),
              QStringList({"libburn SORRY: not this one", "libburn FATAL: drive lost", "A fatal error has occurred."}));
}

TEST_F(BurnCDWindows, WithoutAnyDeviceBothWindowsOpenSaySoAndDoNotBurn)
{
    auto* w = window<frmBurnCDNew>();
    EXPECT_EQ(w->AvailableDevices->count(), 0);
    EXPECT_FALSE(w->Burn->isEnabled());
    EXPECT_TRUE(w->MessageLog().contains("No CD/DVD writer found."));
    const QString log = w->MessageLog();
    // Called directly because click() does nothing on a disabled button; the handler itself has to
    // refuse when there is no device.
    w->Burn_Click();
    EXPECT_FALSE(w->Burning());
    EXPECT_EQ(w->MessageLog(), log);

    auto* old = window<frmBurnCD>();
    EXPECT_EQ(old->lst_AvailableDevices->count(), 0);
    EXPECT_FALSE(old->cmd_Burn->isEnabled());
    EXPECT_TRUE(old->Messages().contains("No CD/DVD writer found."));
}

// Each window burns with its own speed and flags, as the burner's options: "Burn CD" at 4x,
// "BURN CD" at the drive's fastest with buffer-underrun protection only where the drive has it;
// both track at once, leave the disc open for another session and eject it. A drive without a disc
// is waited on, the log saying so, until one is put in.
TEST_F(BurnCDWindows, EachWindowBurnsWithItsSpeedAndFlagsOnceADiscIsIn)
{
    struct Case {
        const char* name;
        bool old;
        bool drivePrevents;  // the drive has buffer-underrun protection
        int speed;
        bool underrunProof;
    };
    // The first case has a drive with the protection and still expects it off, which shows that
    // "Burn CD" does not take it from the drive. A speed of 0 stands for the drive's fastest.
    const Case cases[] = {
        {"Burn CD", false, true, 4, false},
        {"BURN CD on a drive with the protection", true, true, 0, true},
        {"BURN CD on a drive without it", true, false, 0, false},
    };
    const QStringList waiting = {"Please insert a blank disc into the drive /dev/sr7.", "Still waiting for CD...",
                                 "Done waiting for media."};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so the single burn counted below belongs to this case alone.
        burn::test::FakeDriveInstalled fake;
        // Two looks that find no disc bring one request and one reminder, which is why the
        // reminder is counted as exactly 1 below.
        fake.drive->emptyLooks = 2;
        fake.drive->proof = c.drivePrevents;
        QStringList rows;
        if (c.old) {
            auto* w = window<frmBurnCD>();
            w->DirPath = q(staging);
            w->cmd_Burn->click();
            ASSERT_TRUE(pumpUntil([&] { return w->cmd_Burn->isEnabled(); }));
            rows = w->Messages();
        } else {
            auto* w = window<frmBurnCDNew>();
            w->valDirPath = q(staging) + "/";
            w->LoadBurnFolder();
            w->Burn->click();
            ASSERT_TRUE(pumpUntil([&] { return w->Burn->isEnabled(); }));
            rows = w->MessageLog().split("\r\n");
        }
        const auto at = [&](const QString& row) { return rows.indexOf(row); };
        // A missing row has index -1. As the first is required to be 0 or more and each next one
        // larger, the three checks prove both that all rows are there and that they come in order.
        EXPECT_GE(at(waiting[0]), 0) << rows.join('|').toStdString();
        EXPECT_LT(at(waiting[0]), at(waiting[1]));
        EXPECT_LT(at(waiting[1]), at(waiting[2]));
        EXPECT_EQ(rows.count(waiting[1]), 1);
        EXPECT_TRUE(rows.contains(c.old ? "Burn finished successfully" : "Burn finished successfully!"))
            << rows.join('|').toStdString();
        const auto burns = fake.drive->burns();
        ASSERT_EQ(burns.size(), 1u);
        EXPECT_EQ(burns[0].address, "/dev/sr7");
        const burn::BurnOptions& o = burns[0].options;
        EXPECT_EQ(o.speed, c.speed);
        EXPECT_EQ(o.underrunProof, c.underrunProof);
        EXPECT_TRUE(o.trackAtOnce);
        EXPECT_FALSE(o.closeDisc);
        EXPECT_TRUE(o.eject);
    }
}

// "Abort" ends a wait that no disc ends, in both windows: nothing is burnt and the burn is
// reported as not finished.
TEST_F(BurnCDWindows, AbortEndsTheWaitForADisc)
{
    burn::test::FakeDriveInstalled fake;
    // A negative count means that no disc ever turns up, so only the abort can end the wait.
    fake.drive->emptyLooks = -1;
    // A look now and then: the abort below comes after the first reminder, not thousands.
    burn::setMediaWaitTiming({std::chrono::milliseconds(20), std::chrono::milliseconds(0)});
    const QString reminder = "Still waiting for CD...";

    auto* w = window<frmBurnCDNew>();
    w->valDirPath = q(staging) + "/";
    w->LoadBurnFolder();
    w->Burn->click();
    // The reminder proves that the burn has reached its wait; an abort sent earlier could end it
    // at another step.
    ASSERT_TRUE(pumpUntil([&] { return w->MessageLog().contains(reminder); })) << w->MessageLog().toStdString();
    w->btnAbort->click();
    ASSERT_TRUE(pumpUntil([&] { return w->Burn->isEnabled(); }));
    EXPECT_TRUE(w->MessageLog().contains("The burn was aborted while it waited for a disc.")) << w->MessageLog().toStdString();
    EXPECT_TRUE(w->MessageLog().endsWith("Burn finished NOT (1)successfully!\r\n"));
    EXPECT_FALSE(w->MessageLog().contains("Done waiting for media."));

    auto* old = window<frmBurnCD>();
    old->DirPath = q(staging);
    old->cmd_Burn->click();
    ASSERT_TRUE(pumpUntil([&] { return old->Messages().contains(reminder); })) << old->Messages().join('|').toStdString();
    // This window asks before it aborts, so its answer is queued ahead of the click.
    prompts_->queueAnswer("Yes");
    old->cmd_Abort->click();
    ASSERT_TRUE(pumpUntil([&] { return old->cmd_Burn->isEnabled(); }));
    EXPECT_TRUE(old->Messages().contains("Abort Pressed!"));
    EXPECT_TRUE(old->Messages().contains("Burn not finished successfully: 1")) << old->Messages().join('|').toStdString();
    EXPECT_FALSE(old->Messages().contains("Done waiting for media."));
    // Both windows used this one drive, so a single check at the end covers them both.
    EXPECT_TRUE(fake.drive->burns().empty());
}

}  // namespace

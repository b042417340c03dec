// The burner writes a folder as a disc image that reads back unchanged (long and mixed-case names
// included), burns it through libburn's file pseudo-drive, says where the image is when there is
// no drive, ends an aborted burn with a failure report, and waits for a disc where asked to.
#include "platform/burn/DiscBurner.h"
#include "platform/burn/tests/FakeDrive.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace tavren;
namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Extracts an image with xorriso and compares the tree with the source folder.
std::string extractAndDiff(const fs::path& image, const fs::path& source, const fs::path& out)
{
    QProcess x;
    x.start("xorriso", {"-osirrox", "on", "-indev", QString::fromStdString(image.string()), "-extract", "/",
                        QString::fromStdString(out.string())});
    x.waitForFinished(120000);
    if (x.exitCode() != 0) return "xorriso: " + x.readAllStandardError().toStdString();
    QProcess diff;
    diff.start("diff", {"-r", QString::fromStdString(source.string()), QString::fromStdString(out.string())});
    diff.waitForFinished(60000);
    return diff.exitCode() == 0 ? std::string() : diff.readAllStandardOutput().toStdString();
}

class BurnTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("xorriso").isEmpty()) TAVREN_MISSING_TOOL() << "xorriso is not installed";
        staging = folders.root() / "staging";
        writeFile(staging / "DICOMDIR", std::string(3000, 'd'));
        writeFile(staging / "SERIES1" / "1", "one");
        writeFile(staging / "SERIES1" / "12345678901234567890123456789012345678901234567890.dcm", "long name");
        writeFile(staging / "ROE 12 ROE^ANN burn 03042026101112" / "Mixed Case Name.txt", "a\r\nb\r\n");
        writeFile(staging / "setup" / "setup.bat", "@echo off\r\n");
        fs::create_directories(staging / "empty folder");
        burn::setDriveLister([] { return std::vector<std::string>{}; });
    }
    void TearDown() override { burn::setDriveLister(nullptr); }

    test::TempSuiteFolders folders;
    fs::path staging;
    std::atomic<bool> noAbort{false};
};

TEST_F(BurnTest, WithoutADriveTheImageStaysAndReadsBackUnchanged)
{
    std::vector<int> progress;
    burn::BurnReports reports;
    reports.progress = [&](int p) { progress.push_back(p); };
    const burn::BurnOutcome outcome = burn::burnFolderNow({staging.string(), "", "", "", {}}, noAbort, reports);
    ASSERT_TRUE(outcome.ok) << outcome.message;
    EXPECT_FALSE(outcome.burnt);
    EXPECT_EQ(fs::path(outcome.imagePath).parent_path(), folders.data() / "disc images");
    EXPECT_EQ(outcome.message, "No CD/DVD writer found. The disc image was written to " + outcome.imagePath + ".");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    EXPECT_EQ(extractAndDiff(outcome.imagePath, staging, folders.root() / "out"), "");
}

TEST_F(BurnTest, TheFilePseudoDriveTakesOneSessionNeverWritesOverOneAndAMissingFolderFails)
{
    const fs::path disc = folders.root() / "disc.iso";
    burn::BurnOutcome outcome =
        burn::burnFolderNow({staging.string(), "stdio:" + disc.string(), (folders.root() / "img").string(), "", {}}, noAbort, {});
    ASSERT_TRUE(outcome.ok) << outcome.message;
    EXPECT_TRUE(outcome.burnt);
    EXPECT_TRUE(outcome.imagePath.empty()) << "a burnt image is not kept";
    EXPECT_EQ(extractAndDiff(disc, staging, folders.root() / "out"), "");

    // The written file is a written disc: a second burn leaves it as it is and keeps its image.
    const fs::path second = folders.root() / "second";
    writeFile(second / "other.dcm", "second study");
    outcome = burn::burnFolderNow({second.string(), "stdio:" + disc.string(), (folders.root() / "img").string(), "", {}},
                                  noAbort, {});
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.message.starts_with("The disc in the drive stdio:" + disc.string() + " is not blank."))
        << outcome.message;
    EXPECT_TRUE(fs::exists(outcome.imagePath));
    EXPECT_EQ(extractAndDiff(disc, staging, folders.root() / "out2"), "");

    outcome = burn::burnFolderNow({(folders.root() / "gone").string(), "", "", "", {}}, noAbort, {});
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.message.find("Folder not found"), std::string::npos) << outcome.message;
}

// A folder that holds no file, or only empty folders, makes no disc: the burn says there is
// nothing to burn and writes no image, on a drive or without one.
TEST_F(BurnTest, AFolderWithoutAnyFileIsNotBurnt)
{
    const fs::path empty = folders.root() / "empty";
    fs::create_directories(empty / "SERIES1");
    const fs::path disc = folders.root() / "disc.iso", images = folders.root() / "img";
    for (const std::string& drive : {std::string(), "stdio:" + disc.string()}) {
        SCOPED_TRACE(drive);
        const burn::BurnOutcome outcome =
            burn::burnFolderNow({empty.string(), drive, images.string(), "", {}}, noAbort, {});
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.message, "Nothing to burn: " + empty.string() + " holds no file. No disc image was written.");
        EXPECT_TRUE(outcome.imagePath.empty());
        EXPECT_FALSE(fs::exists(disc));
        EXPECT_TRUE(!fs::exists(images) || fs::is_empty(images));
    }
}

// A folder whose export was not whole, at its root or in a patient's folder of a Multi-Patient
// disc, is refused with what its note says, and no image or disc file is made of it.
TEST_F(BurnTest, AFolderWithANoteOfAShortExportIsNotBurnt)
{
    const fs::path disc = folders.root() / "disc.iso";
    const fs::path images = folders.root() / "img";
    for (const fs::path& where : {fs::path(), fs::path("ROE 12 ROE^ANN burn 03042026101112")}) {
        SCOPED_TRACE(where.string());
        const fs::path note = staging / where / burn::kNotWholeNote;
        writeFile(note, "1 image could not be read:\r\n/archive/IMAGES/2.dcm not found\r\n");
        EXPECT_EQ(burn::notWholeNotes(staging.string()),
                  (std::vector<std::string>{(where / burn::kNotWholeNote).string() + ": 1 image could not be read:",
                                            (where / burn::kNotWholeNote).string() + ": /archive/IMAGES/2.dcm not found"}));
        const burn::BurnOutcome outcome =
            burn::burnFolderNow({staging.string(), "stdio:" + disc.string(), images.string(), "", {}}, noAbort, {});
        EXPECT_FALSE(outcome.ok);
        EXPECT_TRUE(outcome.message.starts_with("Not burnt: the last export into this folder was not whole ("))
            << outcome.message;
        EXPECT_NE(outcome.message.find("IMAGES/2.dcm not found"), std::string::npos) << outcome.message;
        EXPECT_FALSE(fs::exists(disc));
        EXPECT_TRUE(!fs::exists(images) || fs::is_empty(images));
        fs::remove(note);
    }
    EXPECT_TRUE(burn::notWholeNotes(staging.string()).empty());
    EXPECT_TRUE(burn::burnFolderNow({staging.string(), "stdio:" + disc.string(), images.string(), "", {}}, noAbort, {}).ok);
}

TEST_F(BurnTest, AbortDuringALargeImageEndsInAFailureReport)
{
    // A large sparse file makes an image that takes far longer than the abort.
    {
        std::ofstream big(staging / "big.raw", std::ios::binary);
        big.seekp((std::streamoff(2) << 30) - 1);
        big.put('\0');
    }
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "platform_burn_test";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
    burn::Burner burner;
    bool finished = false, ok = true, sawProgress = false;
    QString message;
    QObject::connect(&burner, &burn::Burner::Progress, [&](int) {
        sawProgress = true;
        burner.abort();
    });
    QObject::connect(&burner, &burn::Burner::Finished, [&](bool good, const QString& text) {
        finished = true;
        ok = good;
        message = text;
    });
    ASSERT_TRUE(burner.burnFolder(QString::fromStdString(staging.string())));
    EXPECT_FALSE(burner.burnFolder(QString::fromStdString(staging.string()))) << "one burn at a time";
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return finished;
    }, 120000));
    EXPECT_TRUE(sawProgress);
    EXPECT_FALSE(ok);
    EXPECT_EQ(message, "The disc image was aborted.");
    EXPECT_FALSE(burner.running());
    for (const auto& entry : fs::directory_iterator(folders.data() / "disc images"))
        ADD_FAILURE() << "left behind: " << entry.path();
}

// A small file system of its own (a 1 MB tmpfs), unmounted again at the end; not mounted where
// mounting is refused.
struct SmallFolder {
    explicit SmallFolder(const fs::path& at) : path(at)
    {
        fs::create_directories(path);
        mounted = std::system(("mount -t tmpfs -o size=1m tmpfs '" + path.string() + "' 2>/dev/null").c_str()) == 0;
    }
    ~SmallFolder()
    {
        if (mounted && std::system(("umount '" + path.string() + "'").c_str()) != 0)
            std::system(("umount -l '" + path.string() + "'").c_str());
    }
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(path)) names.push_back(entry.path().string());
        return names;
    }
    fs::path path;
    bool mounted = false;
};

TEST_F(BurnTest, WithoutRoomForTheImageTheBurnSaysSoAndLeavesNoPartOfIt)
{
    SmallFolder small(folders.root() / "small");
    if (!small.mounted) GTEST_SKIP() << "a small tmpfs cannot be mounted here";
    {
        std::ofstream big(staging / "big.raw", std::ios::binary);
        big << std::string(3 << 20, 'x');
    }
    const std::string disc = "stdio:" + (small.path / "disc.iso").string();
    const std::string images = (folders.root() / "img").string();
    // The room is known before the burn: nothing is written to the file drive.
    burn::BurnOutcome outcome = burn::burnFolderNow({staging.string(), disc, images, "", {}}, noAbort, {});
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.message.find("not enough space for the disc image in " + small.path.string() + ": it needs 3."),
              std::string::npos)
        << outcome.message;
    EXPECT_EQ(small.files(), std::vector<std::string>{});

    // The room seemed enough, but the write ran out of it: the reason is the room, and neither the
    // cut image nor its temporary file is left.
    int asked = 0;
    burn::setFreeSpaceProbe([&](const std::string& folder) -> std::int64_t {
        if (folder == small.path.string() && asked++ == 0) return std::int64_t(1) << 40;
        return fs::space(folder).available;
    });
    outcome = burn::burnFolderNow({staging.string(), disc, images, "", {}}, noAbort, {});
    burn::setFreeSpaceProbe(nullptr);
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.message.find("not enough space for the disc image in " + small.path.string()), std::string::npos)
        << outcome.message;
    EXPECT_EQ(small.files(), std::vector<std::string>{});
    EXPECT_GE(asked, 2);

    // Nor is the image itself written into a folder without room for it.
    outcome = burn::burnFolderNow({staging.string(), "", small.path.string(), "", {}}, noAbort, {});
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.message.find("not enough space for the disc image in " + small.path.string()), std::string::npos)
        << outcome.message;
    EXPECT_EQ(small.files(), std::vector<std::string>{});
}

// A burn that asks to wait looks into the drive (closing the tray the first time), says it waits,
// reminds at each look that finds no disc, and burns with its options once a disc is in; a burn
// that does not ask goes to the drive at once, and a file drive is never waited on.
TEST_F(BurnTest, ABurnThatAsksWaitsForADiscAndBurnsWithItsOptions)
{
    using burn::MediaWait;
    struct Case {
        const char* name;
        bool wait;
        int emptyLooks;
        std::vector<bool> loads;
        std::vector<MediaWait> steps;
        const char* message;
    };
    const Case cases[] = {
        {"a disc is in", true, 0, {true}, {}, "The disc was written on /dev/sr7."},
        {"a disc comes after two looks", true, 2, {true, false, false},
         {MediaWait::Waiting, MediaWait::Reminder, MediaWait::Arrived}, "The disc was written on /dev/sr7."},
        {"no wait asked", false, 2, {}, {}, "There is no disc in the drive /dev/sr7. The disc image was kept at "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        burn::test::FakeDriveInstalled fake;
        fake.drive->emptyLooks = c.emptyLooks;
        std::vector<MediaWait> steps;
        std::vector<std::string> texts;
        burn::BurnReports reports;
        reports.media = [&](MediaWait step, const std::string& text) {
            steps.push_back(step);
            texts.push_back(text);
        };
        burn::BurnRequest request{staging.string(), "/dev/sr7", (folders.root() / "img").string(), "", {}};
        request.options.speed = 4;
        request.options.closeDisc = false;
        request.options.underrunProof = false;
        request.options.trackAtOnce = true;
        request.options.eject = true;
        request.options.waitForDisc = c.wait;
        const burn::BurnOutcome outcome = burn::burnFolderNow(request, noAbort, reports);
        EXPECT_EQ(outcome.ok, c.wait) << outcome.message;
        EXPECT_TRUE(outcome.message.starts_with(c.message)) << outcome.message;
        EXPECT_EQ(fake.drive->loads(), c.loads);
        EXPECT_EQ(steps, c.steps);
        if (!steps.empty()) {
            EXPECT_EQ(texts.front(), "Please insert a blank disc into the drive /dev/sr7.");
        }
        const auto burns = fake.drive->burns();
        ASSERT_EQ(burns.size(), 1u);
        EXPECT_EQ(burns[0].address, "/dev/sr7");
        const burn::BurnOptions& o = burns[0].options;
        EXPECT_EQ(std::tuple(o.speed, o.closeDisc, o.underrunProof, o.trackAtOnce, o.eject, o.waitForDisc),
                  std::tuple(4, false, false, true, true, c.wait));
    }

    // A file takes the image whenever it comes: nothing is asked of a drive.
    burn::test::FakeDriveInstalled fake;
    fake.drive->emptyLooks = -1;
    const fs::path disc = folders.root() / "disc.iso";
    burn::BurnRequest request{staging.string(), "stdio:" + disc.string(), (folders.root() / "img").string(), "", {}};
    request.options.waitForDisc = true;
    const burn::BurnOutcome outcome = burn::burnFolderNow(request, noAbort, {});
    ASSERT_TRUE(outcome.ok) << outcome.message;
    EXPECT_TRUE(fake.drive->loads().empty());
}

// The user's abort ends a wait that no disc ends: nothing is burnt and the image is kept.
TEST_F(BurnTest, AnAbortEndsTheWaitForADisc)
{
    burn::test::FakeDriveInstalled fake;
    fake.drive->emptyLooks = -1;
    std::atomic<bool> abort{false};
    fake.drive->onLook = [&](int looks) {
        if (looks == 3) abort = true;
    };
    int reminders = 0;
    burn::BurnReports reports;
    reports.media = [&](burn::MediaWait step, const std::string&) {
        EXPECT_NE(step, burn::MediaWait::Arrived);
        reminders += step == burn::MediaWait::Reminder;
    };
    burn::BurnRequest request{staging.string(), "/dev/sr7", (folders.root() / "img").string(), "", {}};
    request.options.waitForDisc = true;
    const burn::BurnOutcome outcome = burn::burnFolderNow(request, abort, reports);
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.message.starts_with("The burn was aborted while it waited for a disc. The disc image was kept at "))
        << outcome.message;
    EXPECT_TRUE(fs::exists(outcome.imagePath));
    EXPECT_EQ(reminders, 2);  // the second and third looks
    EXPECT_TRUE(fake.drive->burns().empty());
}

}  // namespace

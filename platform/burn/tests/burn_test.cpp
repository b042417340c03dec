// The burner writes a folder as a disc image that reads back unchanged (long and mixed-case names
// included), burns it through libburn's file pseudo-drive, says where the image is when there is
// no drive, and ends an aborted burn with a failure report.
#include "platform/burn/DiscBurner.h"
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
    const burn::BurnOutcome outcome = burn::burnFolderNow({staging.string(), "", "", ""}, noAbort, reports);
    ASSERT_TRUE(outcome.ok) << outcome.message;
    EXPECT_FALSE(outcome.burnt);
    EXPECT_EQ(fs::path(outcome.imagePath).parent_path(), folders.data() / "disc images");
    EXPECT_EQ(outcome.message, "No CD/DVD writer found. The disc image was written to " + outcome.imagePath + ".");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    EXPECT_EQ(extractAndDiff(outcome.imagePath, staging, folders.root() / "out"), "");
}

TEST_F(BurnTest, TheFilePseudoDriveTakesOneSessionAndAMissingFolderFails)
{
    const fs::path disc = folders.root() / "disc.iso";
    burn::BurnOutcome outcome =
        burn::burnFolderNow({staging.string(), "stdio:" + disc.string(), (folders.root() / "img").string(), ""}, noAbort, {});
    ASSERT_TRUE(outcome.ok) << outcome.message;
    EXPECT_TRUE(outcome.burnt);
    EXPECT_TRUE(outcome.imagePath.empty()) << "a burnt image is not kept";
    EXPECT_EQ(extractAndDiff(disc, staging, folders.root() / "out"), "");

    outcome = burn::burnFolderNow({(folders.root() / "gone").string(), "", "", ""}, noAbort, {});
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.message.find("Folder not found"), std::string::npos) << outcome.message;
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
            burn::burnFolderNow({staging.string(), "stdio:" + disc.string(), images.string(), ""}, noAbort, {});
        EXPECT_FALSE(outcome.ok);
        EXPECT_TRUE(outcome.message.starts_with("Not burnt: the last export into this folder was not whole ("))
            << outcome.message;
        EXPECT_NE(outcome.message.find("IMAGES/2.dcm not found"), std::string::npos) << outcome.message;
        EXPECT_FALSE(fs::exists(disc));
        EXPECT_TRUE(!fs::exists(images) || fs::is_empty(images));
        fs::remove(note);
    }
    EXPECT_TRUE(burn::notWholeNotes(staging.string()).empty());
    EXPECT_TRUE(burn::burnFolderNow({staging.string(), "stdio:" + disc.string(), images.string(), ""}, noAbort, {}).ok);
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
    burn::BurnOutcome outcome = burn::burnFolderNow({staging.string(), disc, images, ""}, noAbort, {});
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
    outcome = burn::burnFolderNow({staging.string(), disc, images, ""}, noAbort, {});
    burn::setFreeSpaceProbe(nullptr);
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.message.find("not enough space for the disc image in " + small.path.string()), std::string::npos)
        << outcome.message;
    EXPECT_EQ(small.files(), std::vector<std::string>{});
    EXPECT_GE(asked, 2);

    // Nor is the image itself written into a folder without room for it.
    outcome = burn::burnFolderNow({staging.string(), "", small.path.string(), ""}, noAbort, {});
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.message.find("not enough space for the disc image in " + small.path.string()), std::string::npos)
        << outcome.message;
    EXPECT_EQ(small.files(), std::vector<std::string>{});
}

}  // namespace

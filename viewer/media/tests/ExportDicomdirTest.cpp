/*
 * Checks the DICOMDIR of an export folder, written either straight from the folder or from a
 * loaded list. ExportTree lays out four images and one file that is no image, and the tests
 * compare the result with that count. The first test has outside tools read the directory, while
 * the others open it with MCDicom. They also cover the file-set ID, given or default, and file
 * names that lead out of the export folder.
 */
#include "viewer/media/DicomdirWriter.h"

#include "platform/testing/TestSupport.h"
#include "viewer/media/MCStudyList.h"
#include "viewer/media/tests/MediaFixtures.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using namespace tavren::media;
using tavren::media::testing::FileSpec;
using tavren::media::testing::WriteFile;

namespace {

// Exit code of a command run through the shell (arguments are the test's own paths), with its
// output.
int RunCommand(const std::string& command, std::string& output, const fs::path& scratch)
{
    const fs::path log = scratch / "run.log";
    // Output goes to the log first and errors are then joined to it, so both reach the caller. The
    // status is passed on as std::system returns it, so compare it with zero only.
    const int status = std::system((command + " >" + log.string() + " 2>&1").c_str());
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    output = text.str();
    return status;
}

std::set<fs::path> Tree(const fs::path& folder)
{
    std::set<fs::path> all;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        all.insert(entry.path());
    return all;
}

// Nests the identifiers: Image(1, 2, 3) gives a study UID ending in ".1", a series UID ending in
// ".1.2" and an instance UID ending in ".1.2.3". Different numbers therefore cannot clash between
// levels.
FileSpec Image(int study, int series, int image)
{
    FileSpec spec;
    spec.studyUID = "1.2.826.0.1.3680043.9.7433." + std::to_string(study);
    spec.seriesUID = spec.studyUID + "." + std::to_string(series);
    spec.seriesNumber = std::to_string(series);
    spec.instance = std::to_string(image);
    spec.sopInstance = spec.seriesUID + "." + std::to_string(image);
    return spec;
}

// An export folder as the export builders lay it out: numbered study, series and image names, and a
// series folder of numbered files, one of them anonymous.
struct ExportTree {
    explicit ExportTree(const fs::path& root)
    {
        WriteFile(root / "STU00001" / "SER00001" / "I00001", Image(1, 1, 1));
        WriteFile(root / "STU00001" / "SER00001" / "I00002", Image(1, 1, 2));
        WriteFile(root / "STU00001" / "SER00002" / "I00003", Image(1, 2, 3));
        const fs::path path = root / "SERIES3" / "1";
        WriteFile(path, Image(2, 1, 1));
        tavren::dicom::MCDicom ds;
        // Rewrites the file without Patient's Name and Patient ID, which makes it the anonymous
        // one.
        EXPECT_TRUE(ds.Open(path.string()));
        ds.RemoveTag(0x0010, 0x0010);
        ds.RemoveTag(0x0010, 0x0020);
        EXPECT_TRUE(ds.SaveFile(path.string()));
        // Not an image, so it must get no record and is not counted in kImages.
        tavren::media::testing::Touch(root / "logo.jpg");
    }
    // Must match the number of images written above; the tests compare record counts with it.
    static constexpr int kImages = 4;
};

TEST(ExportDicomdir, ListsEveryFileUnderItsOwnNameWithTheGivenFileSetId)
{
    // The import is tried first, so a machine without pydicom reports a missing tool and not a
    // wrong directory.
    if (std::system(TAVREN_TEST_PYTHON " -c 'import pydicom' >/dev/null 2>&1") != 0)
        TAVREN_MISSING_TOOL() << "the system python with pydicom is not installed";
    tavren::test::TempDir dir;
    const fs::path root = dir / "export";
    ExportTree tree(root);
    ASSERT_TRUE(WriteFolderDicomdir(root.string(), "DO_DICOM_DIR"));

    std::string output;
    EXPECT_EQ(RunCommand(TAVREN_TEST_PYTHON " " TAVREN_SOURCE_DIR "/viewer/media/tests/export_dicomdir_check.py " +
                      root.string() + " " + std::to_string(ExportTree::kImages),
                  output, dir.path()),
              0)
        << output;
    // Prints just the File-set ID element; dcmdump shows text values in square brackets.
    EXPECT_EQ(RunCommand("dcmdump +P 0004,1130 " + (root / "DICOMDIR").string(), output, dir.path()), 0) << output;
    EXPECT_NE(output.find("[DO_DICOM_DIR]"), std::string::npos) << output;
    EXPECT_EQ(tavren::media::testing::ReferenceToolErrors(root / "DICOMDIR"), "");
}

TEST(ExportDicomdir, TheViewersDirectoryKeepsItsFileSetId)
{
    tavren::test::TempDir dir;
    ExportTree tree(dir.path());
    MCStudyList list;
    list.LoadFolder(dir.path().string(), true, "");
    ASSERT_TRUE(WriteDicomdir(list));
    tavren::dicom::MCDicom written;
    ASSERT_TRUE(written.Open((dir / "DICOMDIR").string()));
    const MCDicomTag* id = written.FindTag(0x0004, 0x1130);
    ASSERT_NE(id, nullptr);
    // No ID is passed to the writer here, so its default is expected: nine characters and a
    // padding space.
    EXPECT_EQ(std::string(id->value.begin(), id->value.end()), "QUARNETIX ");
}

TEST(ExportDicomdir, ANameLeavingTheRootGetsNoRecordAndNothingIsWrittenOutside)
{
    tavren::test::TempDir dir;
    const fs::path root = dir / "export";
    ExportTree tree(root);
    // A real, readable image beside the root, so a writer that followed the names below would find
    // something to list.
    WriteFile(dir / "outside.dcm", Image(3, 1, 1));
    MCStudyList list;
    list.LoadFolder(root.string(), true, "");
    ASSERT_GT(list.GetPatientCount(), 0u);
    MCSeriesEntry* series = list.GetPatient(0)->GetStudy(0)->GetSeries(0);
    const std::size_t before = series->GetFileCount();
    series->AddFileEntry(nullptr, "..\\outside.dcm", 9);
    // Starts with a folder name and climbs out only afterwards, so looking at the first component
    // alone would not catch it.
    series->AddFileEntry(nullptr, "SER00001\\..\\..\\outside.dcm", 10);
    ASSERT_EQ(series->GetFileCount(), before + 2);
    const std::set<fs::path> outsideBefore = {dir / "outside.dcm", root};

    // Names that leave the root are passed over and the write still succeeds, so the other images
    // keep their records.
    ASSERT_TRUE(WriteDicomdir(list, "DO_DICOM_DIR"));
    std::set<fs::path> outside;
    // Not recursive: this looks beside the export folder, where no new entry may appear.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        outside.insert(entry.path());
    EXPECT_EQ(outside, outsideBefore);

    tavren::dicom::MCDicom written;
    ASSERT_TRUE(written.Open((root / "DICOMDIR").string()));
    const MCDicomTag* records = written.FindTag(0x0004, 0x1220);
    ASSERT_NE(records, nullptr);
    int images = 0;
    for (const auto& record : records->children)
        for (const auto& el : record->children)
            if (el->group == 0x0004 && el->element == 0x1500) {
                // Only records with a file ID are counted, which leaves out patients, studies and
                // series. Four means that the two added names got none.
                ++images;
                EXPECT_EQ(std::string(el->value.begin(), el->value.end()).find(".."), std::string::npos);
            }
    EXPECT_EQ(images, ExportTree::kImages);
}

}  // namespace

#include "viewer/media/DicomdirWriter.h"

#include "platform/testing/TestSupport.h"
#include "platform/testing/UnwritableFolder.h"
#include "viewer/media/MCStudyList.h"
#include "viewer/media/tests/MediaFixtures.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tavren::media;
using tavren::media::testing::FileSpec;
using tavren::media::testing::WriteFile;

namespace {

std::string Bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Value(const MCDicomTag* item, uint16_t group, uint16_t element)
{
    for (const auto& el : item->children)
        if (el->group == group && el->element == element)
            return std::string(el->value.begin(), el->value.end());
    return "<none>";
}

uint32_t UL(const MCDicom& ds, uint16_t group, uint16_t element)
{
    uint32_t v = 0;
    std::memcpy(&v, ds.FindTag(group, element)->value.data(), 4);
    return v;
}

TEST(DicomdirWriter, RecordsComeFromTheFirstReadableFile)
{
    tavren::test::TempDir dir;
    FileSpec first;
    WriteFile(dir / "A" / "IM1", first);
    FileSpec second = first;
    second.studyUID = "1.2.826.0.1.3680043.9.7433.2";
    second.sopInstance = "1.2.826.0.1.3680043.9.7433.2.1.1";
    second.meta = false;
    WriteFile(dir / "B" / "im1", second);
    MCStudyList list;
    list.LoadFolder(dir.path().string(), true, "");
    ASSERT_EQ(list.GetPatient(0)->GetStudyCount(), 2u);
    fs::remove(dir / "A" / "IM1");  // the first study has no readable file when the DICOMDIR is written

    ASSERT_TRUE(WriteDicomdir(list));
    MCDicom written;
    ASSERT_TRUE(written.Open((dir / "DICOMDIR").string()));
    EXPECT_NE(written.FindTag(0x0002, 0x0000), nullptr);
    EXPECT_EQ(written.FindTag(0x0002, 0x0013), nullptr);
    const MCDicomTag* records = written.FindTag(0x0004, 0x1220);
    ASSERT_NE(records, nullptr);
    ASSERT_EQ(records->children.size(), 4u);
    const MCDicomTag* patient = records->children[0].get();
    const MCDicomTag* study = records->children[1].get();
    const MCDicomTag* image = records->children[3].get();
    EXPECT_EQ(Value(patient, 0x0004, 0x1430), "PATIENT ");
    EXPECT_EQ(Value(study, 0x0020, 0x000D), second.studyUID);
    EXPECT_EQ(Value(patient, 0x0010, 0x0030), "<none>");  // absent in the source, absent here
    // A file without meta information: SOP UIDs from its data set, implicit VR as its syntax.
    EXPECT_EQ(Value(image, 0x0004, 0x1500), "B\\im1 ");  // padded with a space, case kept
    EXPECT_EQ(Value(image, 0x0004, 0x1510), std::string("1.2.840.10008.5.1.4.1.1.7", 26));
    EXPECT_EQ(Value(image, 0x0004, 0x1511), second.sopInstance);
    EXPECT_EQ(Value(image, 0x0004, 0x1512), std::string("1.2.840.10008.1.2\0", 18));
    EXPECT_EQ(UL(written, 0x0004, 0x1202), UL(written, 0x0004, 0x1200));
    EXPECT_NE(UL(written, 0x0004, 0x1200), 0u);
}

TEST(DicomdirWriter, NothingReadableGivesAnEmptyDirectory)
{
    tavren::test::TempDir dir;
    WriteFile(dir / "IM1", FileSpec());
    MCStudyList list;
    list.LoadFolder(dir.path().string(), false, "");
    fs::remove(dir / "IM1");
    ASSERT_TRUE(WriteDicomdir(list));
    MCDicom written;
    ASSERT_TRUE(written.Open((dir / "DICOMDIR").string()));
    EXPECT_EQ(written.FindTag(0x0004, 0x1220)->children.size(), 0u);
    EXPECT_EQ(UL(written, 0x0004, 0x1200), 0u);
    EXPECT_EQ(UL(written, 0x0004, 0x1202), 0u);
}

TEST(DicomdirWriter, ReplacesAReadOnlyDicomdir)
{
    tavren::test::TempDir dir;
    WriteFile(dir / "IM1", FileSpec());
    std::ofstream(dir / "DICOMDIR") << "old";
    ::chmod((dir / "DICOMDIR").c_str(), 0444);
    MCStudyList list;
    list.LoadFolder(dir.path().string(), false, "");
    ASSERT_TRUE(WriteDicomdir(list));
    EXPECT_NE(Bytes(dir / "DICOMDIR"), "old");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "DICOMDIR").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & (S_IRUSR | S_IWUSR), S_IRUSR | S_IWUSR);
}

TEST(DicomdirWriter, FailureKeepsTheOldDicomdir)
{
    tavren::test::TempDir dir;
    WriteFile(dir / "IM1", FileSpec());
    const std::string old = "old DICOMDIR bytes";
    std::ofstream(dir / "DICOMDIR") << old;
    MCStudyList list;
    list.LoadFolder(dir.path().string(), false, "");

    MCDicom::SetWriteFailureAfterForTesting(300);
    const bool written = WriteDicomdir(list);
    MCDicom::SetWriteFailureAfterForTesting(-1);
    EXPECT_FALSE(written);
    EXPECT_EQ(Bytes(dir / "DICOMDIR"), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);

    {
        tavren::test::UnwritableFolder readOnly(dir.path());
        ASSERT_TRUE(readOnly.locked());
        EXPECT_FALSE(WriteDicomdir(list));
    }
    EXPECT_EQ(Bytes(dir / "DICOMDIR"), old);
}

}  // namespace

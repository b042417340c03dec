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
    WriteFile(dir / "B" / "IM1", second);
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
    EXPECT_EQ(Value(image, 0x0004, 0x1500), "B\\IM1 ");  // padded with a space
    EXPECT_EQ(Value(image, 0x0004, 0x1510), std::string("1.2.840.10008.5.1.4.1.1.7", 26));
    EXPECT_EQ(Value(image, 0x0004, 0x1511), second.sopInstance);
    EXPECT_EQ(Value(image, 0x0004, 0x1512), std::string("1.2.840.10008.1.2\0", 18));
    EXPECT_EQ(UL(written, 0x0004, 0x1202), UL(written, 0x0004, 0x1200));
    EXPECT_NE(UL(written, 0x0004, 0x1200), 0u);
}

TEST(DicomdirWriter, NamesAgainstTheFileIdRuleAreRefusedAndNothingIsWritten)
{
    const struct {
        std::string file;
        std::string shown;
    } cases[] = {
        {"study1/ct_slice1.dcm", "study1/ct_slice1.dcm"},
        {"IM1.DCM", "IM1.DCM"},
        {"im1", "im1"},
        {"LONGNAME1", "LONGNAME1"},
        {"A/B/C/D/E/F/G/H/IM1", "A/B/C/D/E/F/G/H/IM1"},
        {"SER 1/IM1", "SER 1/IM1"},
    };
    for (const auto& c : cases) {
        tavren::test::TempDir dir;
        WriteFile(dir / "GOOD" / "IM1", FileSpec());
        FileSpec other;
        other.instance = "2";
        other.sopInstance += "2";
        WriteFile(dir / c.file, other);
        std::ofstream(dir / "DICOMDIR") << "old";
        MCStudyList list;
        list.LoadFolder(dir.path().string(), true, "");
        std::string why;
        EXPECT_FALSE(WriteDicomdir(list, "QUARNETIX", &why)) << c.file;
        EXPECT_NE(why.find("\"" + c.shown + "\""), std::string::npos) << why;
        EXPECT_NE(why.find(kFileIdRule), std::string::npos) << why;
        EXPECT_EQ(Bytes(dir / "DICOMDIR"), "old") << c.file;
    }
}

// The records carry every element the Basic Directory requires, also of a file that lacks them:
// Type 2 ones empty, Type 1 ones with a stand-in; the reference tools find no error.
TEST(DicomdirWriter, RecordsHoldWhatTheDirectoryRequires)
{
    tavren::test::TempDir dir;
    WriteFile(dir / "BARE" / "IM1", FileSpec());
    MCDicom file;
    ASSERT_TRUE(file.Open((dir / "BARE" / "IM1").string()));
    for (const auto [group, element] : {std::pair<uint16_t, uint16_t>{0x0010, 0x0020},
                                        {0x0020, 0x0010},
                                        {0x0020, 0x0011},
                                        {0x0020, 0x0013},
                                        {0x0008, 0x0030}})
        file.RemoveTag(group, element);
    MCDicomTag date;
    date.ConstructFromText(0x0008, 0x0020, "", "");
    file.SetTag(&date);  // present but empty
    MCDicomTag seriesDate;
    seriesDate.ConstructFromText(0x0008, 0x0021, "20230405", "");
    file.SetTag(&seriesDate);
    ASSERT_TRUE(file.SaveFile((dir / "BARE" / "IM1").string()));

    MCStudyList list;
    list.LoadFolder(dir.path().string(), true, "");
    ASSERT_EQ(list.GetPatientCount(), 1u);
    ASSERT_TRUE(WriteDicomdir(list));
    EXPECT_EQ(tavren::media::testing::ReferenceToolErrors(dir / "DICOMDIR"), "");

    MCDicom written;
    ASSERT_TRUE(written.Open((dir / "DICOMDIR").string()));
    const MCDicomTag* records = written.FindTag(0x0004, 0x1220);
    ASSERT_NE(records, nullptr);
    std::vector<std::string> bareRecords;
    for (const auto& record : records->children) {
        const std::string type = Value(record.get(), 0x0004, 0x1430);
        if (type == "PATIENT ")
            bareRecords.push_back("patient " + Value(record.get(), 0x0010, 0x0020));
        else if (type == "STUDY ")
            bareRecords.push_back("study " + Value(record.get(), 0x0008, 0x0020) + " " +
                                  Value(record.get(), 0x0008, 0x0030) + " " + Value(record.get(), 0x0020, 0x0010) +
                                  " [" + Value(record.get(), 0x0008, 0x1030) + "] [" +
                                  Value(record.get(), 0x0008, 0x0050) + "]");
        else if (type == "SERIES")
            bareRecords.push_back("series " + Value(record.get(), 0x0020, 0x0011));
        else
            bareRecords.push_back("image " + Value(record.get(), 0x0020, 0x0013));
    }
    EXPECT_EQ(bareRecords,
              (std::vector<std::string>{"patient NOID1 ", "study 20230405 000000 1  [] []", "series 1 ", "image 1 "}));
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

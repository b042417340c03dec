/*
 * Checks the DICOMDIR that is written from a list of series found in a folder. Most tests write
 * small DICOM files, load the folder into an MCStudyList, call WriteDicomdir and reopen the result
 * to compare its records element by element. Some change the files between loading and writing,
 * because the writer reads the files again and cannot rely on the list alone. The others cover
 * refusal and failure, where an existing DICOMDIR must keep its old bytes, and targets that are
 * read-only. Values are compared raw, so the padding to even length is part of many expected
 * strings.
 */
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

// Reads in binary mode so that comparisons are exact. A file that cannot be opened gives an empty
// string.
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

// Copies the four value bytes as they are held. The element must exist with at least four bytes,
// since neither is checked here.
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
    // The images lie in the subfolders A and B, so this load passes true; tests with a file
    // directly in the folder pass false.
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
    // One patient, study, series and image, all for B\IM1; the study whose only file is gone
    // leaves no record.
    ASSERT_EQ(records->children.size(), 4u);
    const MCDicomTag* patient = records->children[0].get();
    const MCDicomTag* study = records->children[1].get();
    const MCDicomTag* image = records->children[3].get();
    // "PATIENT" has seven characters and DICOM values have even length, so a space is added.
    EXPECT_EQ(Value(patient, 0x0004, 0x1430), "PATIENT ");
    EXPECT_EQ(Value(study, 0x0020, 0x000D), second.studyUID);
    EXPECT_EQ(Value(patient, 0x0010, 0x0030), "<none>");  // absent in the source, absent here
    // A file without meta information: SOP UIDs from its data set, implicit VR as its syntax.
    EXPECT_EQ(Value(image, 0x0004, 0x1500), "B\\IM1 ");  // padded with a space
    // The UID has 25 characters; length 26 takes in the literal's closing NUL, which is the
    // padding DICOM uses for UIDs.
    EXPECT_EQ(Value(image, 0x0004, 0x1510), std::string("1.2.840.10008.5.1.4.1.1.7", 26));
    // This UID has 32 characters and so needs no padding.
    EXPECT_EQ(Value(image, 0x0004, 0x1511), second.sopInstance);
    EXPECT_EQ(Value(image, 0x0004, 0x1512), std::string("1.2.840.10008.1.2\0", 18));
    // These are the offsets of the first and last root records. With one patient both point to the
    // same record, and zero would mean there is none.
    EXPECT_EQ(UL(written, 0x0004, 0x1202), UL(written, 0x0004, 0x1200));
    EXPECT_NE(UL(written, 0x0004, 0x1200), 0u);
}

// The records follow the files' identifiers, not the list's grouping: one patient per Patient ID
// whatever the name's spelling, one study per Study Instance UID whatever its description or image
// size, one series per Series Instance UID whatever its number, and each object under the record
// type of its class, which the list reads back (these bare objects lack what their records need
// from a real report or state: the export's tests check real ones with the reference tools).
TEST(DicomdirWriter, RecordsFollowTheIdentifiersAndTheObjectsClasses)
{
    tavren::test::TempDir dir;
    const std::string study = "1.2.826.0.1.3680043.9.7433.1";
    FileSpec ct;
    ct.instance = "2";
    ct.sopInstance = study + ".1.1.2";
    WriteFile(dir / "A" / "IM2", ct);
    FileSpec other = ct;  // another spelling, description, size and series number, one series
    other.patientName = "Doe^Jane";
    other.studyDescription = "HEAD";
    other.rows = 8;
    other.seriesNumber = "7";
    // The lower instance number sits in the later folder: B\IM1 is expected ahead of A\IM2 in the
    // records below.
    other.instance = "1";
    other.sopInstance = study + ".1.1.1";
    WriteFile(dir / "B" / "IM1", other);
    const struct {
        const char* sopClass;
        const char* file;
        const char* type;
    } objects[] = {{"1.2.840.10008.5.1.4.1.1.88.22", "SR1", "SR DOCUMENT"},
                   {"1.2.840.10008.5.1.4.1.1.88.59", "KO1", "KEY OBJECT DOC"},
                   {"1.2.840.10008.5.1.4.1.1.11.1", "PR1", "PRESENTATION"},
                   {"1.2.840.10008.5.1.4.1.1.104.1", "PDF1", "ENCAP DOC"},
                   {"1.2.840.10008.5.1.4.1.1.9.1.1", "ECG1", "WAVEFORM"},
                   {"1.2.840.10008.5.1.4.1.1.481.5", "PLAN1", "RT PLAN"}};
    int n = 1;
    for (const auto& o : objects) {
        FileSpec object = ct;
        object.sopClass = o.sopClass;
        // All six objects share one series of the CT's study, so they must end up under a single
        // further SERIES record.
        object.seriesUID = study + ".9";
        object.seriesNumber = "9";
        object.instance = std::to_string(n);
        // The number is raised only after this use, so instance and UID agree: the first object
        // gets "1" and a UID ending in ".9.1".
        object.sopInstance = study + ".9." + std::to_string(n++);
        object.studyDescription = "REPORT";
        WriteFile(dir / "C" / o.file, object);
    }
    MCStudyList list;
    list.LoadFolder(dir.path().string(), true, "");
    ASSERT_GT(list.GetPatientCount(), 1u);  // the folder's own list parts them by name
    ASSERT_TRUE(WriteDicomdir(list));

    MCDicom written;
    ASSERT_TRUE(written.Open((dir / "DICOMDIR").string()));
    std::vector<std::string> records;
    for (const auto& record : written.FindTag(0x0004, 0x1220)->children) {
        std::string type = Value(record.get(), 0x0004, 0x1430);
        // Strips the pad from the type only. The file name keeps its own, so "B\IM1" (five
        // characters) shows a trailing space and "C\PDF1" (six) does not.
        if (type.back() == ' ')
            type.pop_back();
        const std::string file = Value(record.get(), 0x0004, 0x1500);
        records.push_back(file == "<none>" ? type : type + " " + file);
    }
    EXPECT_EQ(records, (std::vector<std::string>{"PATIENT", "STUDY", "SERIES", "IMAGE B\\IM1 ", "IMAGE A\\IM2 ",
                                                 "SERIES", "SR DOCUMENT C\\SR1 ", "KEY OBJECT DOC C\\KO1 ",
                                                 "PRESENTATION C\\PR1 ", "ENCAP DOC C\\PDF1", "WAVEFORM C\\ECG1",
                                                 "RT PLAN C\\PLAN1 "}));

    MCStudyList read;
    read.LoadDicomdir("DICOMDIR", dir.path().string());
    ASSERT_EQ(read.GetPatientCount(), 1u);
    ASSERT_EQ(read.GetPatient(0)->GetStudyCount(), 1u);
    // The viewer's list holds the images; the other objects' records, and their series, are for
    // other readers.
    ASSERT_EQ(read.GetPatient(0)->GetStudy(0)->GetSeriesCount(), 1u);
    // Both CT files count, although their image size and series number differ.
    EXPECT_EQ(read.GetSeriesAt(0)->GetFileCount(), 2u);
}

TEST(DicomdirWriter, NamesAgainstTheFileIdRuleAreRefusedAndNothingIsWritten)
{
    // Each name breaks the DICOM File ID rule in its own way: lower case, a dot, nine characters
    // where eight are allowed, nine components where eight are allowed, or a space.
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
        // This name is valid, so the refusal shows that one bad name stops the whole directory and
        // is not just left out.
        WriteFile(dir / "GOOD" / "IM1", FileSpec());
        FileSpec other;
        other.instance = "2";
        other.sopInstance += "2";
        WriteFile(dir / c.file, other);
        // The temporary stream closes at the end of the statement, so the old content is on disk
        // before the writer runs.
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
    // Takes away Patient ID, Study ID, Series Number, Instance Number and Study Time, so the
    // writer has to supply them.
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
    // The series date is the only date left with a value, and the study record is expected to take
    // it over.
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
    // "NOID1" and "1" are padded to even length, hence two spaces before the bracket: one pad and
    // one separator. The missing time becomes 000000, and the empty brackets show a description
    // and an accession number that are present without a value.
    EXPECT_EQ(bareRecords,
              (std::vector<std::string>{"patient NOID1 ", "study 20230405 000000 1  [] []", "series 1 ", "image 1 "}));
}

TEST(DicomdirWriter, NothingReadableGivesAnEmptyDirectory)
{
    tavren::test::TempDir dir;
    WriteFile(dir / "IM1", FileSpec());
    MCStudyList list;
    list.LoadFolder(dir.path().string(), false, "");
    // The list still names the file, but nothing can be read from it any more.
    fs::remove(dir / "IM1");
    ASSERT_TRUE(WriteDicomdir(list));
    MCDicom written;
    ASSERT_TRUE(written.Open((dir / "DICOMDIR").string()));
    // The record sequence itself must exist even with no items, or this lookup would have nothing
    // to point to.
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
    // The new file must be readable and writable for its owner, so the mode 0444 of the old one is
    // not carried over. Group and other bits are masked out.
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
    // Switched back before any check, so that the later write in this test is not made to fail as
    // well.
    MCDicom::SetWriteFailureAfterForTesting(-1);
    EXPECT_FALSE(written);
    EXPECT_EQ(Bytes(dir / "DICOMDIR"), old);
    // IM1 and DICOMDIR alone remain: a failed write leaves no partial file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);

    // A folder that takes no new file has its DICOMDIR written where it stands.
    struct stat before {};
    // The inode number is kept to tell rewriting the same file from putting a new one in its
    // place.
    ASSERT_EQ(::stat((dir / "DICOMDIR").c_str(), &before), 0);
    {
        tavren::test::UnwritableFolder readOnly(dir.path());
        ASSERT_TRUE(readOnly.locked());
        EXPECT_TRUE(WriteDicomdir(list));
    }
    struct stat after {};
    ASSERT_EQ(::stat((dir / "DICOMDIR").c_str(), &after), 0);
    // An equal inode means that the existing file was overwritten, since no new file could be
    // created beside it.
    EXPECT_EQ(after.st_ino, before.st_ino);
    // A DICOM file has 128 bytes of preamble followed by "DICM". The old text was far shorter, so
    // this also shows that the content is new.
    EXPECT_EQ(Bytes(dir / "DICOMDIR").substr(128, 4), "DICM");
}

}  // namespace

#include "viewer/media/MCStudyList.h"

#include "platform/testing/PipeWatch.h"
#include "platform/testing/TestSupport.h"
#include "viewer/imaging/MCDicomFile.h"
#include "viewer/media/DicomdirWriter.h"
#include "viewer/dicom/ReadMemory.h"
#include "viewer/dicom/ReadMonitor.h"
#include "viewer/media/tests/MediaFixtures.h"

#include <map>

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace tavren::media;
using tavren::media::testing::FileSpec;
using tavren::media::testing::MakeFile;
using tavren::media::testing::WriteDirectory;
using tavren::media::testing::WriteFile;

namespace {

// The tree in one line: patients "|", studies ";", series ",", files by name.
std::string Shape(const MCStudyList& list)
{
    std::string out;
    for (const auto& p : list.patients) {
        out += (out.empty() ? "" : "|") + p->patientID + ":";
        for (std::size_t s = 0; s < p->studies.size(); ++s) {
            out += s ? ";" : "";
            for (std::size_t r = 0; r < p->studies[s]->series.size(); ++r) {
                out += r ? "," : "";
                for (const auto& f : p->studies[s]->series[r]->files)
                    out += f->fileName + " ";
            }
        }
    }
    return out;
}

// An element holding exactly these bytes (other writers' File IDs are not always valid CS text).
std::unique_ptr<MCDicomTag> Text(uint16_t group, uint16_t element, const std::string& value)
{
    auto el = std::make_unique<MCDicomTag>(group, element);
    el->value.assign(value.begin(), value.end());
    el->SetLength(uint32_t(value.size()));
    return el;
}

std::unique_ptr<MCDicom> DirectoryRecord(const std::string& type, const std::string& fileID = "",
                                         const std::string& uid = "")
{
    auto record = std::make_unique<MCDicom>();
    if (!type.empty())
        record->AttachTag(Text(0x0004, 0x1430, type));
    if (!fileID.empty())
        record->AttachTag(Text(0x0004, 0x1500, fileID));
    if (!uid.empty())
        record->AttachTag(Text(0x0020, 0x000E, uid));
    return record;
}

TEST(StudyList, FilesStayInTheExchangeSortsOrder)
{
    const struct {
        std::vector<std::string> instances;  // files a, b, c ... in the order they are offered
        std::string order;
    } cases[] = {
        {{"3", "1", "2", "-1"}, "bcad"},
        {{"1", "1", "1", "0"}, "dbca"},
        {{"", "", ""}, "abc"},
        {{"2", "1", "2", "1", "0"}, "edbac"},
    };
    for (const auto& c : cases) {
        MCSeriesEntry series(nullptr);
        MCDicomFile file;
        for (std::size_t i = 0; i < c.instances.size(); ++i) {
            FileSpec spec;
            spec.instance = c.instances[i];
            MakeFile(file, spec, std::string(1, char('a' + i)));
            ASSERT_TRUE(series.AddFile(file, nullptr));
        }
        std::string order;
        for (const auto& f : series.files)
            order += f->fileName;
        EXPECT_EQ(order, c.order) << c.instances.size();
    }
}

TEST(StudyList, GroupsFilesByPatientStudyAndSeries)
{
    tavren::test::TempDir dir;
    FileSpec base;
    WriteFile(dir / "A1", base);
    FileSpec otherStudy = base;
    otherStudy.studyUID = "1.2.9";
    WriteFile(dir / "A2", otherStudy);
    FileSpec sameNameOtherID = base;
    sameNameOtherID.patientID = "P2";
    WriteFile(dir / "A3", sameNameOtherID);
    // No UIDs at all, equal modality and number: one series, copies included.
    FileSpec bare = base;
    bare.patientID = "P3";
    bare.studyUID = bare.seriesUID = "";
    WriteFile(dir / "B1", bare);
    WriteFile(dir / "B2", bare);
    fs::copy_file(dir / "B2", dir / "B3");
    FileSpec otherModality = bare;
    otherModality.modality = "MR";
    WriteFile(dir / "B4", otherModality);
    FileSpec noMeta = base;
    noMeta.meta = false;
    WriteFile(dir / "C1", noMeta);
    std::ofstream(dir / "C2") << "not DICOM";

    MCStudyList list;
    list.LoadFolder(dir.path().string(), false, "");
    EXPECT_EQ(list.GetFolder(), dir.path().string() + "/");
    EXPECT_EQ(Shape(list), "P1:A1 C1 ;A2 |P2:A3 |P3:B1 B2 B3 ,B4 ");
    EXPECT_TRUE(list.directoryRecords.empty());

    list.LoadFolder("", false, "");
    EXPECT_EQ(list.GetPatientCount(), 0u);
}

// Pipes among a folder's files are never opened, but named with the files left out, as
// unreadable files are; a subfolder's too when subfolders are searched. (A link to a device
// outside the folder is no name of the folder at all.)
TEST(StudyList, PipesAreNamedNotOpened)
{
    tavren::test::TempDir dir;
    WriteFile(dir / "A1", FileSpec{});
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_directories(dir / "sub");
    ASSERT_EQ(::mkfifo((dir / "sub" / "deep").c_str(), 0600), 0);
    tavren::test::PipeWatch watch((dir / "pipe").string());

    MCStudyList list;
    list.LoadFolder(dir.path().string(), false, "");
    EXPECT_EQ(Shape(list), "P1:A1 ");
    EXPECT_EQ(list.unreadable, std::vector<std::string>{(dir / "pipe").string()});
    list.LoadFolder(dir.path().string(), true, "");
    EXPECT_EQ(list.unreadable, (std::vector<std::string>{(dir / "pipe").string(), (dir / "sub" / "deep").string()}));
    EXPECT_FALSE(watch.opened());
}

TEST(StudyList, SelectionFollowsRemovals)
{
    MCStudyList list;
    MCDicomFile file;
    for (const char* id : {"P1", "P2"}) {
        auto patient = std::make_unique<MCPatientEntry>(&list);
        for (const char* series : {"1", "2"}) {
            FileSpec spec;
            spec.patientID = id;
            spec.seriesNumber = series;
            MakeFile(file, spec, std::string(id) + series);
            patient->AddFile(file, nullptr);
        }
        list.patients.push_back(std::move(patient));
    }
    list.patients[0]->studies[0]->series.push_back(std::make_unique<MCSeriesEntry>(list.patients[0]->studies[0].get()));

    EXPECT_EQ(list.GetSeriesAt(4)->files[0]->fileName, "P22");
    EXPECT_EQ(list.GetSeriesAt(5), nullptr);
    EXPECT_EQ(list.GetSeriesAt(-1), nullptr);
    EXPECT_TRUE(list.Select(1, 0, 1));
    EXPECT_FALSE(list.Select(0, 0, 2));  // a series without files
    EXPECT_FALSE(list.Select(0, 1, 0));
    EXPECT_EQ(list.GetSelectedSeries()->files[0]->fileName, "P22");

    list.RemoveSeries(list.GetSeriesAt(4));
    EXPECT_EQ(list.selectedStudy, 0u);
    EXPECT_EQ(list.selectedSeries, 0u);
    EXPECT_EQ(list.selectedPatient, 1u);
    EXPECT_EQ(list.GetSelectedSeries()->files[0]->fileName, "P21");
    list.RemovePatient(list.GetPatient(1));
    EXPECT_EQ(list.selectedPatient, 0u);
    EXPECT_EQ(list.GetPatientCount(), 1u);
    ASSERT_TRUE(list.Select(0, 0, 1));
    list.RemoveStudy(list.GetPatient(0)->GetStudy(0));
    EXPECT_EQ(list.selectedSeries, 0u);
    EXPECT_EQ(list.GetSelectedSeries(), nullptr);
}

TEST(StudyList, ReadsTheTreeFromTheRecordsInTheirOrder)
{
    MCStudyList list;
    list.rootFolder = "/media/";
    auto add = [&](std::unique_ptr<MCDicom> record) { list.directoryRecords.push_back(std::move(record)); };
    add(DirectoryRecord("PATIENT "));
    add(DirectoryRecord("study"));
    add(DirectoryRecord("SERIES", "", "1.1"));
    add(DirectoryRecord("IMAGE ", "IMAGES\\IM0001 "));
    add(DirectoryRecord("image", "IMAGES\\IM0002"));
    add(DirectoryRecord("SR DOCUMENT", "SR\\SR1"));  // records of other objects leave no trace
    add(DirectoryRecord("PRESENTATION", "PR\\PR1"));
    add(DirectoryRecord("PRIVATE", "X\\Y"));
    add(DirectoryRecord("", "NOTYPE"));
    add(DirectoryRecord("IMAGE"));
    add(DirectoryRecord("PATIENT"));
    // A series before any study of this patient lands in the previous patient's study.
    add(DirectoryRecord("SERIES", "", "1.2"));
    add(DirectoryRecord("IMAGE", "IM\xC9"));
    // A series of a report and a presentation state alone, and a patient with nothing else.
    add(DirectoryRecord("SERIES", "", "1.3"));
    add(DirectoryRecord("SR DOCUMENT ", "SR\\SR2"));
    add(DirectoryRecord("PRESENTATION", "PR\\PR2"));
    add(DirectoryRecord("PATIENT"));
    add(DirectoryRecord("STUDY"));
    add(DirectoryRecord("SERIES", "", "1.4"));
    add(DirectoryRecord("SR DOCUMENT", "SR\\SR3"));
    // An import lists every object a record names.
    MCStudyList every;
    every.listsEveryObject = true;
    every.rootFolder = list.rootFolder;
    every.directoryRecords = list.directoryRecords;
    every.BuildFromDirectoryRecords();
    EXPECT_EQ(Shape(every), ":IMAGES\\IM0001 IMAGES\\IM0002 SR\\SR1 PR\\PR1 ,IM\xC3\x89 ,SR\\SR2 PR\\PR2 |:|:SR\\SR3 ");
    list.BuildFromDirectoryRecords();
    EXPECT_EQ(list.GetPatientCount(), 2u);
    EXPECT_EQ(Shape(list), ":IMAGES\\IM0001 IMAGES\\IM0002 ,IM\xC3\x89 |:");
    const MCSeriesEntry* series = list.GetSeriesAt(0);
    EXPECT_EQ(series->directoryRecord, list.directoryRecords[2].get());
    EXPECT_EQ(series->files[0]->instanceNumber, 0u);
    EXPECT_NE(series->files[0]->header->FindTag(0x0004, 0x1500), nullptr);
    EXPECT_EQ(list.GetSeriesAt(1)->seriesInstanceUID.substr(0, 3), "1.2");

    // A copy of the list (each document's list of its disc) holds the disc's records themselves,
    // never copies of them.
    MCStudyList copy;
    copy.CopyFrom(list);
    EXPECT_EQ(copy.directoryRecords, list.directoryRecords);
    EXPECT_EQ(copy.GetSeriesAt(0)->files[0]->header.get(), list.directoryRecords[3].get());
}

TEST(StudyList, CopiesWholeOrOneSeries)
{
    MCStudyList list;
    list.rootFolder = "/media/";
    list.directoryRecords.push_back(DirectoryRecord("PATIENT"));
    MCDicomFile file;
    auto patient = std::make_unique<MCPatientEntry>(&list);
    patient->directoryRecord = list.directoryRecords[0].get();
    for (const char* series : {"1", "2"}) {
        FileSpec spec;
        spec.seriesNumber = series;
        MakeFile(file, spec, std::string("F") + series);
        patient->AddFile(file, nullptr);
    }
    list.patients.push_back(std::move(patient));

    MCStudyList whole;
    whole.CopyFrom(list);
    EXPECT_EQ(Shape(whole), Shape(list));
    EXPECT_EQ(whole.GetFolder(), "/media/");
    EXPECT_EQ(whole.directoryRecords.size(), 1u);
    EXPECT_EQ(whole.GetPatient(0)->directoryRecord, nullptr);
    EXPECT_EQ(whole.GetPatient(0)->list, &whole);
    EXPECT_EQ(whole.GetSeriesAt(1)->study->patient, whole.GetPatient(0));
    EXPECT_EQ(whole.GetSeriesAt(0)->GetImageType(0), "");  // image types stay behind

    MCStudyList subset;
    subset.CopyPatientSubset(0, 0, 1, list);
    EXPECT_EQ(Shape(subset), "P1:F2 ");
    EXPECT_TRUE(subset.directoryRecords.empty());
    subset.CopyPatientSubset(0, 0, 7, list);
    EXPECT_EQ(Shape(subset), "P1:");
    EXPECT_EQ(subset.GetPatient(0)->GetStudyCount(), 1u);
    subset.CopyPatientSubset(3, 0, 0, list);
    EXPECT_EQ(subset.GetPatientCount(), 0u);
}

// A DICOMDIR as others may write it: only the records, with the File IDs given.
TEST(StudyList, DicomdirNamesNeverLeaveTheRoot)
{
    tavren::test::TempDir dir;
    const fs::path root = dir / "disc" / "root";
    FileSpec big;
    big.rows = 400;
    WriteFile(dir / "disc" / "x", big);
    WriteFile(dir / "disc" / "B", big);
    WriteFile(dir / "x", big);
    WriteFile(root / "images" / "im0001", FileSpec());
    WriteDirectory(root / "DICOMDIR", {"..\\..\\x", "\\x", "C:\\x", "A\\..\\..\\B", "IMAGES\\IM0001"});

    MCStudyList list;
    list.LoadDicomdir("dicomdir", root.string());
    MCSeriesEntry* series = list.GetSeriesAt(0);
    ASSERT_NE(series, nullptr);
    ASSERT_EQ(series->GetFileCount(), 5u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(series->GetFile(i)->GetFullPath(), "") << series->GetFileName(i);
    EXPECT_EQ(series->GetFile(4)->GetFullPath(), (root / "images" / "im0001").string());

    // Only the file under the root is measured; the refused names before it count nothing.
    MCDicomFile inside;
    ASSERT_TRUE(inside.OpenHeader((root / "images" / "im0001").string()));
    EXPECT_EQ(series->GetTotalSize(), uint64_t(inside.dicom.memoryEstimate));

    // Written back, the refused names give no records.
    ASSERT_TRUE(WriteDicomdir(list));
    MCStudyList again;
    again.LoadDicomdir("DICOMDIR", root.string());
    ASSERT_NE(again.GetSeriesAt(0), nullptr);
    EXPECT_EQ(again.GetSeriesAt(0)->GetFileCount(), 1u);
    EXPECT_EQ(again.GetSeriesAt(0)->GetFileName(0), "IMAGES\\IM0001");
}

// A disc whose index names one file in thousands of records lists it for each record and reads it
// once: its header for the list (which the series' size is then taken from) and nothing for every
// further record. That the index repeats itself is said in one line.
TEST(StudyList, AFileNamedByManyRecordsIsListedForEachAndReadOnce)
{
    tavren::test::TempDir dir;
    const fs::path root = dir / "disc";
    WriteFile(root / "IMAGES" / "IM1", FileSpec());
    WriteDirectory(root / "DICOMDIR", std::vector<std::string>(5000, "IMAGES\\IM1"));
    struct Counting : tavren::dicom::ReadMonitor {
        std::map<std::string, int> opened;
        void Opened(const std::string& path) override { ++opened[path]; }
    } counting;
    MCStudyList list;
    {
        tavren::dicom::ReadMonitorScope scope(&counting);
        list.LoadDicomdir("DICOMDIR", root.string());
        ASSERT_NE(list.GetSeriesAt(0), nullptr);
        EXPECT_GT(list.GetSeriesAt(0)->GetTotalSize(), 0u);
    }
    const std::string file = (root / "IMAGES" / "IM1").string();
    EXPECT_EQ(counting.opened[file], 1);
    EXPECT_EQ(counting.opened[(root / "DICOMDIR").string()], 1);
    EXPECT_EQ(list.GetSeriesAt(0)->GetFileCount(), 5000u);
    EXPECT_EQ(list.indexDisagreements,
              std::vector<std::string>{"The DICOMDIR names " + file +
                                       " in 5000 records of one series; the file is listed for each and read once."});

    // Several files repeated in several series: one line for the disc, with the counts.
    MCStudyList records;
    records.rootFolder = "/media/";
    for (const auto& [type, id] : std::vector<std::pair<std::string, std::string>>{
             {"PATIENT", ""}, {"STUDY", ""}, {"SERIES", ""}, {"IMAGE", "A"}, {"IMAGE", "A"}, {"IMAGE", "C"},
             {"SERIES", ""}, {"IMAGE", "B"}, {"IMAGE", "B"}, {"IMAGE", "B"}, {"IMAGE", "A"}})
        records.directoryRecords.push_back(DirectoryRecord(type, id));
    records.BuildFromDirectoryRecords();
    EXPECT_EQ(Shape(records), ":A A C ,B B B A ");
    EXPECT_EQ(records.indexDisagreements,
              std::vector<std::string>{"The DICOMDIR names 2 files in more than one record of a series (5 records; "
                                       "/media/B in 3 records of one series); each file is listed for each record and "
                                       "read once."});
}

// What opening a disc's series as documents costs is far more than their pixels: each frame of a
// small image holds its item, each file its elements twice, the document shown its frames'
// thumbnails. The estimate that decides whether every series opens counts them, for the files
// whose headers the list read and, from their series' first, for those it did not.
TEST(StudyList, TheOpeningEstimateCountsWhatEachDocumentHolds)
{
    tavren::test::TempDir dir;
    const fs::path root = dir / "disc";
    std::vector<std::string> ids;
    for (int i = 1; i <= 3; ++i) {
        FileSpec spec;
        spec.instance = std::to_string(i);
        spec.sopInstance += "." + std::to_string(i);
        WriteFile(root / "IMAGES" / ("IM" + std::to_string(i)), spec);
        ids.push_back("IMAGES\\IM" + std::to_string(i));
    }
    WriteDirectory(root / "DICOMDIR", ids);
    MCStudyList list;
    list.LoadDicomdir("DICOMDIR", root.string());
    MCSeriesEntry* series = list.GetSeriesAt(0);
    ASSERT_NE(series, nullptr);
    ASSERT_EQ(series->GetFileCount(), 3u);
    tavren::imaging::MCDicomFile header;
    ASSERT_TRUE(header.OpenHeader((root / "IMAGES" / "IM1").string()));
    const uint64_t perFile = OpenedFileBytes(header.dicom);
    // A 4 x 4 image's elements and frame hold far more than its pixels.
    EXPECT_GT(perFile, uint64_t(4 * 1024));
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(series->GetFile(i)->openingBytes, perFile) << i;
    const uint64_t estimate = list.OpeningEstimate();
    EXPECT_EQ(estimate, ShownThumbnailsBytes(3) + DocumentOverhead() + 3 * perFile);

    // A file of two frames holds a second frame's item.
    header.dicom.frameCount = 2;
    EXPECT_GT(OpenedFileBytes(header.dicom), perFile);

    // Files whose headers the list did not read take their series' first file's figure.
    series->GetFile(1)->openingBytes = series->GetFile(2)->openingBytes = 0;
    EXPECT_EQ(list.OpeningEstimate(), estimate);
}

// A record whose next record is itself, or one before it, would send a reader that follows the
// offsets round for ever: the records are read in their order all the same, and the index is said
// to be malformed.
TEST(StudyList, ARecordOffsetThatPointsBackSaysTheIndexIsMalformed)
{
    tavren::test::TempDir dir;
    const fs::path root = dir / "disc";
    WriteFile(root / "IMAGES" / "IM1", FileSpec());
    WriteFile(root / "IMAGES" / "IM2", FileSpec());
    const fs::path path = root / "DICOMDIR";
    WriteDirectory(path, {"IMAGES\\IM1", "IMAGES\\IM2"});
    // The last record gets a next offset naming itself, written into the file where it stands.
    {
        MCDicom ds;
        ASSERT_TRUE(ds.Open(path.string()));
        MCDicomTag* last = ds.FindTag(0x0004, 0x1220)->children.back().get();
        const uint32_t placeholder = 0xFFFFFFFF;
        auto next = std::make_unique<MCDicomTag>(0x0004, 0x1400);
        next->SetOwnVR("UL");
        next->SetValueBytes(&placeholder, 4);
        last->AddItem(std::move(next));
        ds.SaveFile(path.string());
    }
    MCDicom written;
    ASSERT_TRUE(written.Open(path.string()));
    const MCDicomTag* last = written.FindTag(0x0004, 0x1220)->children.back().get();
    const uint32_t at = uint32_t(last->valueOffset - 8);
    const MCDicomTag* next = last->children.back().get();
    ASSERT_EQ(next->element, 0x1400);
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(std::streamoff(next->valueOffset));
        const char bytes[4] = {char(at & 0xFF), char((at >> 8) & 0xFF), char((at >> 16) & 0xFF), char(at >> 24)};
        file.write(bytes, 4);
    }
    MCStudyList list;
    list.LoadDicomdir("DICOMDIR", root.string());
    EXPECT_EQ(Shape(list), ":IMAGES\\IM1 IMAGES\\IM2 ");
    EXPECT_EQ(list.indexDisagreements,
              std::vector<std::string>{"The DICOMDIR's index is malformed: its record at offset " + std::to_string(at) +
                                       " gives " + std::to_string(at) +
                                       " as the next record, itself; its records are read in the order they stand."});
}

// A disc's index is read as far as the memory available holds its elements and items, not as far
// as a count: one the memory cannot hold is refused before an object is built for its records,
// and the list says why.
TEST(StudyList, ADicomdirIsReadAsFarAsTheMemoryHoldsItsRecords)
{
    tavren::test::TempDir dir;
    const fs::path root = dir / "disc";
    WriteFile(root / "IMAGES" / "IM1", FileSpec());
    WriteDirectory(root / "DICOMDIR", std::vector<std::string>(1000, "IMAGES\\IM1"));
    struct Memory {
        explicit Memory(double bytes) { tavren::dicom::SetAvailableMemoryBytesSource([bytes] { return bytes; }); }
        ~Memory() { tavren::dicom::SetAvailableMemoryBytesSource(nullptr); }
    };
    {
        Memory megabyte(1048576);
        MCStudyList list;
        list.LoadDicomdir("DICOMDIR", root.string());
        EXPECT_EQ(list.GetPatientCount(), 0u);
        EXPECT_EQ(list.dicomdirRefusal, "it holds more than " + std::to_string(1048576 / tavren::dicom::kHeldElementBytes) +
                                            " elements and items, more than the 1 MB of memory available can hold");
    }
    Memory enough(4 * 1048576);
    MCStudyList list;
    list.LoadDicomdir("DICOMDIR", root.string());
    ASSERT_NE(list.GetSeriesAt(0), nullptr);
    EXPECT_EQ(list.GetSeriesAt(0)->GetFileCount(), 1000u);
    EXPECT_TRUE(list.dicomdirRefusal.empty());
}

// A multi-patient disc: each patient's folder is a complete export with its own DICOMDIR. Every
// one is found and read into one list whose names stay relative to the disc; a folder whose
// DICOMDIR cannot be read (or named) is said, not left out unseen.
TEST(StudyList, AMultiPatientDiscListsEveryPatientFolder)
{
    tavren::test::TempDir dir;
    const fs::path disc = dir / "disc";
    const std::string first = "P1 DOE^JANE burn 01022024093000", second = "P2 ROE^ANN burn 01022024093100";
    FileSpec p1, p2;
    p2.patientID = "P2";
    p2.patientName = "ROE^ANN";
    p2.studyUID += ".2";
    p2.seriesUID = p2.studyUID + ".1";
    p2.sopInstance = p2.seriesUID + ".1";
    WriteFile(disc / first / "SERIES1" / "IM1", p1);
    WriteFile(disc / second / "STU00001" / "SER00001" / "I00001", p2);
    ASSERT_TRUE(WriteFolderDicomdir((disc / first).string(), "DISC"));
    ASSERT_TRUE(WriteFolderDicomdir((disc / second).string(), "DISC"));
    tavren::media::testing::Touch(disc / "setup" / "setup.bat");
    std::ofstream((fs::create_directories(disc / "broken"), disc / "broken" / "dicomdir")) << "not DICOM";
    fs::copy_file(disc / first / "DICOMDIR", (fs::create_directories(disc / "P3:X"), disc / "P3:X" / "DICOMDIR"));
    // A file set nested one folder deeper, and one inside a patient folder (part of its set).
    WriteFile(dir / "deeper" / "CD" / "P1" / "SERIES1" / "IM1", p1);
    ASSERT_TRUE(WriteFolderDicomdir((dir / "deeper" / "CD" / "P1").string(), "DISC"));
    fs::copy_file(disc / second / "DICOMDIR", disc / first / "SERIES1" / "DICOMDIR");

    const struct {
        fs::path folder;
        int depth;
        FileNameList want;
    } cases[] = {
        {disc, 1, {first + "\\DICOMDIR", second + "\\DICOMDIR", "P3:X\\DICOMDIR", "broken\\dicomdir"}},
        {disc, 0, {}},
        {disc / first, 0, {"DICOMDIR"}},
        {disc / first, 1, {"DICOMDIR"}},
        {dir / "deeper", 1, {}},
        {dir / "deeper", 2, {"CD\\P1\\DICOMDIR"}},
        {dir / "missing", 1, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindFileSetDicomdirs(c.folder.string(), c.depth), c.want) << c.folder << " " << c.depth;

    MCStudyList list;
    list.LoadFileSets(disc.string(), FindFileSetDicomdirs(disc.string(), 1));
    EXPECT_EQ(Shape(list), "P1:" + first + "\\SERIES1\\IM1 |P2:" + second + "\\STU00001\\SER00001\\I00001 ");
    EXPECT_EQ(list.GetFolder(), disc.string() + "/");
    EXPECT_EQ(list.GetSeriesAt(1)->GetFile(0)->GetFullPath(),
              (disc / second / "STU00001" / "SER00001" / "I00001").string());
    EXPECT_EQ(list.unreadable, (std::vector<std::string>{(disc / "P3:X" / "DICOMDIR").string(),
                                                         (disc / "broken" / "dicomdir").string()}));
    // Copies keep every patient and every name.
    MCStudyList copy;
    copy.CopyFrom(list);
    EXPECT_EQ(Shape(copy), Shape(list));
    EXPECT_EQ(copy.GetSeriesAt(0)->GetFile(0)->GetFullPath(), (disc / first / "SERIES1" / "IM1").string());
}

TEST(StudyList, UnreadableDicomdirGivesAnEmptyList)
{
    tavren::test::TempDir dir;
    std::ofstream(dir / "DICOMDIR") << "not DICOM";
    MCStudyList list;
    list.LoadDicomdir("DICOMDIR", dir.path().string());
    EXPECT_EQ(list.GetPatientCount(), 0u);
    list.LoadDicomdir("..\\DICOMDIR", dir.path().string());
    EXPECT_EQ(list.GetPatientCount(), 0u);
    EXPECT_EQ(list.GetFolder(), dir.path().string() + "/");
}

}  // namespace

#include <gtest/gtest.h>

#include "MCDicom.h"
#include "OpenFailure.h"
#include "ReadMemory.h"
#include "ReadMonitor.h"
#include "ReadableValue.h"
#include "TestUtil.h"
#include "platform/dicomcore/DataSetScan.h"
#include "platform/testing/HostileDataSets.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <future>

using namespace tavren::dicom;

// Values were shown as stored: "5.000000 mm", "Tilt: 0.000000", "5.0  mm", names with carets.
TEST(ReadableValue, NumbersNamesAndPadding) {
    struct Case {
        const char* vr;
        std::string text, shown;
    } cases[] = {
        {"DS", "5.000000", "5"},
        {"DS", "0.000000", "0"},
        {"DS", "5.0 ", "5"},
        {"DS", " 0.8000", "0.8"},
        {"DS", "338.6716", "338.6716"},
        {"DS", "+120.0", "120"},
        {"DS", "-0.0", "0"},
        {"DS", "-2.50", "-2.5"},
        {"DS", "1.50E+02", "1.5E+02"},
        {"DS", "100", "100"},
        {"DS", "0.661468\\0.661468 ", "0.661468\\0.661468"},
        {"DS", "abc", "abc"},
        {"IS", "12 ", "12"},
        {"IS", "+7", "7"},
        {"PN", "CompressedSamples^CT1", "CompressedSamples CT1"},
        {"PN", "DOE^JOHN^^MR^ ", "DOE JOHN MR"},
        {"PN", "Wang^XiaoDong=\xE7\x8E\x8B^\xE5\xB0\x8F\xE6\x9D\xB1=", "Wang XiaoDong \xE7\x8E\x8B \xE5\xB0\x8F\xE6\x9D\xB1"},
        {"LO", "Study 1 ", "Study 1"},
        {"UI", std::string("1.2.3\0", 6), "1.2.3"},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadableValue(c.vr, c.text), c.shown) << c.vr << " " << c.text;
}

// A file that could not be opened said only "cannot open FILE".
TEST(OpenFailure, SaysWhy) {
    namespace fs = std::filesystem;
    const std::string dir = test::TempPath("why");
    fs::create_directories(dir);
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
        return dir + "/" + name;
    };
    std::string part10(128, '\0');
    part10 += "DICM";
    // A meta group that announces more bytes than follow.
    part10 += std::string("\x02\x00\x00\x00UL\x04\x00\xC8\x00\x00\x00", 12);
    part10 += std::string("\x02\x00\x10\x00UI\x40\x00", 8) + "1.2.840";
    struct Case {
        std::string path, reason;
    } cases[] = {
        {dir + "/missing.dcm", "the file does not exist"},
        {dir, "it is a folder, not a file"},
        {write("empty.dcm", ""), "the file is empty"},
        {write("notes.txt", "these are not the pixels you are looking for\n"), "it is not a DICOM file"},
        {write("papyrus.dcm", "PAPYRUS 3.0" + std::string(200, ' ')), "it is a PAPYRUS file, which is not read"},
        {write("cut.dcm", part10), "its DICOM header is damaged or truncated"},
    };
    for (const auto& c : cases) EXPECT_EQ(DescribeOpenFailure(c.path), c.reason) << c.path;
    fs::remove_all(dir);
    const std::string samples = "/usr/lib/python3/dist-packages/pydicom/data/test_files/";
    if (!fs::exists(samples + "MR_truncated.dcm") || !fs::exists(samples + "MR_small_jpeg_ls_lossless.dcm"))
        TAVREN_MISSING_TOOL() << "pydicom's test files are not installed";
    EXPECT_EQ(DescribeOpenFailure(samples + "MR_truncated.dcm").rfind("it is truncated or damaged", 0), 0u)
        << DescribeOpenFailure(samples + "MR_truncated.dcm");
    EXPECT_EQ(DescribeOpenFailure(samples + "MR_small_jpeg_ls_lossless.dcm"),
              "its pixels cannot be decoded (JPEG-LS Lossless)");
    // Cut where an element ends, an image reads as a whole data set without its pixels: the same
    // bytes as a whole file that has none, so no cut is claimed. A cut inside an element is told.
    fs::create_directories(dir);
    std::ifstream ct(samples + "CT_small.dcm", std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(ct)), std::istreambuf_iterator<char>());
    const std::size_t pixels = whole.rfind(std::string("\xE0\x7F\x10\x00", 4));
    ASSERT_NE(pixels, std::string::npos);
    const struct {
        const char* name;
        std::size_t size;
        std::string reason;
    } cuts[] = {
        {"cut400.dcm", 400, "Unknown file format (it has no pixel data: it may be truncated)"},
        {"nopixels.dcm", pixels, "Unknown file format (it has no pixel data: it may be truncated)"},
        {"cut401.dcm", 401, "its DICOM header is damaged or truncated"},
    };
    for (const auto& c : cuts)
        EXPECT_EQ(DescribeOpenFailure(write(c.name, whole.substr(0, c.size))), c.reason) << c.name;
    fs::remove_all(dir);
}

// A palette whose descriptors claim more entries than its tables hold was called a damaged
// header, while the header reads whole: the palette is named.
TEST(OpenFailure, NamesAPaletteThatDoesNotHoldWhatItsDescriptorsClaim) {
    namespace fs = std::filesystem;
    const std::string dir = test::TempPath("palette");
    fs::create_directories(dir);
    using tavren::test::DataSetBytes;
    const std::string path = dir + "/palette.dcm";
    {
        DataSetBytes ds;
        ds.imageIdentity("1.2.3.4.5").text(0x0028, 0x0002, "US", std::string("\1\0", 2));
        ds.text(0x0028, 0x0004, "CS", "PALETTE COLOR");
        for (const uint16_t rc : {0x0010, 0x0011}) ds.header(0x0028, rc, "US", 2).u16(2);
        for (const uint16_t bits : {0x0100, 0x0101}) ds.header(0x0028, bits, "US", 2).u16(8);
        ds.header(0x0028, 0x0102, "US", 2).u16(7).header(0x0028, 0x0103, "US", 2).u16(0);
        for (int c = 0; c < 3; ++c) ds.header(0x0028, uint16_t(0x1101 + c), "US", 6).u16(65535).u16(0).u16(16);
        // Each table holds four 16-bit entries.
        for (int c = 0; c < 3; ++c) ds.header(0x0028, uint16_t(0x1201 + c), "OW", 8).raw(std::string(8, '\x40'));
        ds.header(0x7FE0, 0x0010, "OB", 4).raw(std::string(4, '\1'));
        std::ofstream(path, std::ios::binary) << tavren::test::part10File(ds.bytes(), "1.2.840.10008.1.2.1", "1.2.3.4.5");
    }
    EXPECT_EQ(DescribeOpenFailure(path),
              "its palette is damaged: its descriptor claims 65535 entries of 16 bits, the red table (0028,1201) "
              "holds 8 bytes (4 entries)");
    fs::remove_all(dir);
}

// A named pipe where an image should be (on a disc, named by its DICOMDIR) blocked every open
// until a writer came: neither the reader nor the reason opens one, nor a device. A read that
// hangs is released after a while by opening the other end, and fails the test.
TEST(OpenFailure, APipeOrADeviceIsNeverOpened) {
    namespace fs = std::filesystem;
    const std::string dir = test::TempPath("pipe");
    fs::create_directories(dir);
    const std::string fifo = dir + "/1";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        auto look = std::async(std::launch::async, [path] {
            MCDicom header, whole;
            const bool opened = header.OpenHeader(path) || whole.OpenDirect(path);
            return std::make_pair(opened, DescribeOpenFailure(path) + (HasDicomPreamble(path) ? " DICM" : ""));
        });
        if (look.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << path << ": the open blocked";
            const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
        }
        const auto [opened, reason] = look.get();
        EXPECT_FALSE(opened) << path;
        EXPECT_EQ(reason, "it is not a regular file") << path;
    }
    fs::remove_all(dir);
}

// A file nested far deeper than any real data set, or a megabyte deflated from a gigabyte of
// zeros, does not open and says why; the deflated one is measured, not inflated, on the way.
TEST(OpenFailure, NamesAFileNestedTooDeepOrDeflatedPastTheLimit) {
    namespace fs = std::filesystem;
    const std::string dir = test::TempPath("hostile");
    fs::create_directories(dir);
    const std::string deep = dir + "/deep.dcm", bomb = dir + "/bomb.dcm";
    ASSERT_TRUE(tavren::test::writeBytes(
        deep, tavren::test::part10File(tavren::test::DataSetBytes()
                                           .imageIdentity("1.2.3.1")
                                           .raw(tavren::test::nestedSequences(100000, tavren::test::Nesting::ExplicitUndefined))
                                           .bytes(),
                                       "1.2.840.10008.1.2.1", "1.2.3.1")));
    ASSERT_TRUE(tavren::test::writeBytes(
        bomb, tavren::test::part10File(tavren::test::deflatedZeros("1.2.3.2", uint64_t(1) << 30),
                                       tavren::test::kDeflatedSyntax, "1.2.3.2")));
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    MCDicom opened;
    EXPECT_FALSE(opened.Open(bomb));
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256L * 1024) << "kilobytes";
    EXPECT_FALSE(opened.Open(deep));
    EXPECT_EQ(DescribeOpenFailure(deep), "its sequences are nested deeper than 64 levels");
    EXPECT_EQ(DescribeOpenFailure(bomb),
              "it is deflated and inflates to more than 512 MB, the most a deflated data set may hold here");
    fs::remove_all(dir);
}

// A file of more elements and items than the bound (millions of empty items in a few megabytes)
// does not open and says why; the reader stops at the bound rather than keep them all. The
// whole-file read, a DICOMDIR's, is bound by the memory available instead of a count: more than it
// holds are refused before any is built, saying so.
TEST(OpenFailure, NamesAFileOfMoreElementsThanTheBound) {
    namespace fs = std::filesystem;
    const std::string dir = test::TempPath("wide");
    fs::create_directories(dir);
    const std::string wide = dir + "/wide.dcm";
    ASSERT_TRUE(tavren::test::writeBytes(
        wide, tavren::test::part10File(tavren::test::DataSetBytes()
                                           .imageIdentity("1.2.3.3")
                                           .raw(tavren::test::wideItems(tavren::dicom::kMaxDataSetElements))
                                           .bytes(),
                                       "1.2.840.10008.1.2.1", "1.2.3.3")));
    MCDicom opened;
    EXPECT_FALSE(opened.OpenDirect(wide));
    EXPECT_EQ(DescribeOpenFailure(wide), "it holds more than 2000000 elements and items");
    SetAvailableMemoryBytesSource([] { return 64.0 * 1048576; });
    EXPECT_FALSE(opened.Open(wide));
    EXPECT_EQ(opened.memoryRefusal,
              "it holds more than 131072 elements and items, more than the 64 MB of memory available can hold");
    SetAvailableMemoryBytesSource(nullptr);
    fs::remove_all(dir);
}

namespace {

// A small 8 x 8 grey image whose Number of Frames and Bits Allocated are given as the file has them.
std::string SmallImage(const std::string& frames, uint16_t bitsAllocated) {
    tavren::test::DataSetBytes ds;
    ds.imageIdentity("1.2.3.9")
        .header(0x0028, 0x0002, "US", 2).u16(1)
        .text(0x0028, 0x0004, "CS", "MONOCHROME2")
        .text(0x0028, 0x0008, "IS", frames)
        .header(0x0028, 0x0010, "US", 2).u16(8)
        .header(0x0028, 0x0011, "US", 2).u16(8)
        .header(0x0028, 0x0100, "US", 2).u16(bitsAllocated)
        .header(0x0028, 0x0101, "US", 2).u16(8)
        .header(0x0028, 0x0102, "US", 2).u16(7)
        .header(0x0028, 0x0103, "US", 2).u16(0)
        .header(0x7FE0, 0x0010, "OB", 64)
        .raw(std::string(64, '\x40'));
    return tavren::test::part10File(ds.bytes(), "1.2.840.10008.1.2.1", "1.2.3.9");
}

}  // namespace

// A file is named for what is wrong with it, as the file gives it: pixels under a Number of Frames
// that counts none are no unknown format, a link that leads back to itself is no missing file,
// and Bits Allocated is an unsigned value.
TEST(OpenFailure, NamesTheCauseAsTheFileGivesIt) {
    namespace fs = std::filesystem;
    const std::string dir = test::TempPath("causes");
    fs::create_directories(dir);
    struct Case {
        std::string name, frames, said;
    } cases[] = {
        {"minus.dcm", "-1", "its Number of Frames is invalid (-1)"},
        {"padded.dcm", " -20", "its Number of Frames is invalid (-20)"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(tavren::test::writeBytes(dir + "/" + c.name, SmallImage(c.frames, 8)));
        EXPECT_EQ(DescribeOpenFailure(dir + "/" + c.name), c.said) << c.name;
    }
    fs::create_symlink(dir + "/b", dir + "/a");
    fs::create_symlink(dir + "/a", dir + "/b");
    EXPECT_EQ(DescribeOpenFailure(dir + "/a"), "its symbolic links lead round in a loop (too many levels of symbolic links)");
    EXPECT_EQ(DescribeOpenFailure(dir + "/none"), "the file does not exist");

    ASSERT_TRUE(tavren::test::writeBytes(dir + "/bits.dcm", SmallImage("1", 65535)));
    MCDicom wide;
    ASSERT_TRUE(wide.OpenDirect(dir + "/bits.dcm"));
    EXPECT_EQ(DescribePixelForm(wide), "65535 bits allocated");
    fs::remove_all(dir);
}

// A sound file whose open ran out of memory is said to be short of memory, with what it needs and
// what is available, not damaged; the look at why reads its elements and passes its pixels by.
TEST(OpenFailure, ASoundFileThatDidNotOpenIsShortOfMemoryAndIsNotReadAgain) {
    namespace fs = std::filesystem;
    const std::string dir = test::TempPath("memory");
    fs::create_directories(dir);
    const std::string path = dir + "/two-mib.dcm";
    const uint32_t frameBytes = 1024 * 1024;
    tavren::test::DataSetBytes ds;
    ds.imageIdentity("1.2.3.10")
        .header(0x0028, 0x0002, "US", 2).u16(1)
        .text(0x0028, 0x0004, "CS", "MONOCHROME2")
        .text(0x0028, 0x0008, "IS", "2")
        .header(0x0028, 0x0010, "US", 2).u16(1024)
        .header(0x0028, 0x0011, "US", 2).u16(1024)
        .header(0x0028, 0x0100, "US", 2).u16(8)
        .header(0x0028, 0x0101, "US", 2).u16(8)
        .header(0x0028, 0x0102, "US", 2).u16(7)
        .header(0x0028, 0x0103, "US", 2).u16(0)
        .header(0x7FE0, 0x0010, "OB", 2 * frameBytes)
        .raw(std::string(2 * frameBytes, '\x40'));
    ASSERT_TRUE(tavren::test::writeBytes(path, tavren::test::part10File(ds.bytes(), "1.2.840.10008.1.2.1", "1.2.3.10")));
    MCDicom header;
    ASSERT_TRUE(header.OpenHeader(path));
    const uint64_t pixelsAt = fs::file_size(path) - 2 * frameBytes;
    struct Furthest : ReadMonitor {
        uint64_t at = 0;
        bool Progress(uint64_t done, uint64_t) override {
            at = std::max(at, done);
            return true;
        }
    } furthest;
    SetAvailableMemoryBytesSource([] { return 1048576.0; });
    std::string said;
    {
        ReadMonitorScope scope(&furthest);
        said = DescribeOpenFailure(path);
    }
    SetAvailableMemoryBytesSource(nullptr);
    char expected[160];
    std::snprintf(expected, sizeof expected,
                  "there is not enough memory to open it (it needs about %.0f MB, 1 MB are available)",
                  double(header.memoryEstimate) / 1048576.0);
    EXPECT_EQ(said, expected);
    EXPECT_LT(furthest.at, pixelsAt + frameBytes) << "the pixels were read again";
    fs::remove_all(dir);
}

// Millions of Pixel Data fragments (eight bytes each) are refused once they are counted, before an
// object is made for any: the refusal costs far less memory than the fragments would.
TEST(OpenFailure, MillionsOfFragmentsAreRefusedBeforeTheyAreBuilt) {
    namespace fs = std::filesystem;
    const std::string dir = test::TempPath("fragments");
    fs::create_directories(dir);
    const std::string many = dir + "/many.dcm";
    tavren::test::DataSetBytes fragments;
    fragments.item(0);
    for (uint64_t i = 0; i <= kMaxDataSetElements; ++i) fragments.item(0);
    tavren::test::DataSetBytes ds;
    ds.imageIdentity("1.2.3.10").header(0x7FE0, 0x0010, "OB", 0xFFFFFFFFu).raw(fragments.bytes()).sequenceEnd();
    ASSERT_TRUE(tavren::test::writeBytes(many, tavren::test::part10File(ds.bytes(), "1.2.840.10008.1.2.4.50", "1.2.3.10")));
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    MCDicom opened;
    EXPECT_FALSE(opened.OpenDirect(many));
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64L * 1024) << "kilobytes";
    EXPECT_EQ(DescribeOpenFailure(many), "it holds more than 2000000 elements and items");
    fs::remove_all(dir);
}

// A read reports to the monitor of its thread: the files it opens and how far it is; a monitor
// that says stop ends the read, which then fails whole.
TEST(ReadMonitor, SeesTheReadAndStopsIt) {
    namespace fs = std::filesystem;
    const std::string dir = test::TempPath("monitor");
    fs::create_directories(dir);
    const std::string path = dir + "/frames.dcm";
    ASSERT_TRUE(tavren::test::writeBytes(path, SmallImage("1", 8)));
    struct Counting : ReadMonitor {
        std::vector<std::string> opened;
        int reports = 0;
        int stopAfter = -1;
        bool Progress(uint64_t, uint64_t) override { return ++reports != stopAfter; }
        void Opened(const std::string& p) override { opened.push_back(p); }
    };
    Counting counting;
    {
        ReadMonitorScope scope(&counting);
        MCDicom ds;
        EXPECT_TRUE(ds.OpenDirect(path));
    }
    EXPECT_EQ(counting.opened, std::vector<std::string>{path});
    EXPECT_GT(counting.reports, 0);
    Counting stopping;
    stopping.stopAfter = 1;
    {
        ReadMonitorScope scope(&stopping);
        MCDicom ds;
        EXPECT_FALSE(ds.OpenDirect(path));
    }
    MCDicom unwatched;
    EXPECT_TRUE(unwatched.OpenDirect(path));
    fs::remove_all(dir);
}

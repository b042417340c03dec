/*
 * Builds DICOM byte streams piece by piece, feeds them to the read entry points of MCDicom and
 * checks what the object then holds or that the read is refused. Cases that need no real file go
 * through ReadDirect, which wraps the bytes in a temporary stream. Cases about deferred fragments,
 * partial pixel reads and values left behind write a temporary file, because those reads go back
 * to the disk or depend on its size. Several tests pass one MCDicom through read after read, so
 * they also rely on a new read replacing what the last one left, even after a failure.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "ByteBuilder.h"
#include "MCDicom.h"
#include "OpenFailure.h"
#include "TestUtil.h"

using namespace tavren::dicom;
using test::ByteBuilder;
using test::MemoryFile;

namespace {
// Explicit VR Little Endian. Bodies that follow this meta group must be written with Ex or with
// explicit headers spelled out by hand, or the declared syntax and the bytes disagree.
const char* kExplicitLE = "1.2.840.10008.1.2.1";

// The stream is closed before the result is returned, so whatever a test inspects afterwards has
// to be held in ds itself.
bool ReadDirect(MCDicom& ds, const std::string& bytes) {
    std::FILE* f = MemoryFile(bytes);
    bool ok = ds.ReadFromFileDirect(f);
    std::fclose(f);
    return ok;
}

using test::U16;
}  // namespace

TEST(Reader, TransferSyntaxDecidesTheEncoding) {
    {
        // Explicit VR Big Endian. The meta group stays little endian whatever syntax it names, so
        // the body comes from a second, big-endian builder and is appended.
        ByteBuilder f = ByteBuilder::Part10("1.2.840.10008.1.2.2");
        ByteBuilder body(false);
        // Bytes 02 00 are 0x0200 = 512 in big-endian order; left unswapped on a little-endian host
        // they would give 2.
        body.Ex(0x0028, 0x0010, "US", std::string("\x02\x00", 2));
        MCDicom ds;
        ASSERT_TRUE(ReadDirect(ds, f.Str() + body.Str()));
        EXPECT_TRUE(ds.explicitVR);
        EXPECT_FALSE(ds.littleEndian);
        EXPECT_EQ(ds.rows, 512);  // swapped to host order
    }
    {
        // A JPEG syntax says how the pixels are packed; the elements around them are still
        // explicit little endian.
        ByteBuilder f = ByteBuilder::Part10("1.2.840.10008.1.2.4.50");
        f.Ex(0x0008, 0x0060, "CS", "CT");
        MCDicom ds;
        ASSERT_TRUE(ReadDirect(ds, f.Str()));
        EXPECT_TRUE(ds.explicitVR && ds.littleEndian);
        EXPECT_EQ(ds.compressionName, "JPEG");
    }
    {
        // A syntax UID that DICOM does not define. The body is written implicit, and the read is
        // expected to take it that way instead of failing.
        ByteBuilder f = ByteBuilder::Part10("1.9.9");
        f.Im(0x0008, 0x0060, "CT");
        MCDicom ds;
        ASSERT_TRUE(ReadDirect(ds, f.Str()));
        EXPECT_FALSE(ds.explicitVR);
    }
    {
        MCDicom ds;  // meta group only: no further tag number
        EXPECT_FALSE(ReadDirect(ds, ByteBuilder::Part10(kExplicitLE).Str()));
        EXPECT_EQ(ds.GetTagCount(), 0);
    }
}

TEST(Reader, BareDataSetsAreProbed) {
    // No preamble or meta group, so the encoding has to be worked out from the first bytes. The
    // two elements take 18 + 16 = 34 bytes, and seven 10-byte fillers bring the stream to 104.
    ByteBuilder small;
    small.Im(0x0008, 0x0005, "ISO_IR 100").Im(0x0008, 0x0020, "20240101");
    while (small.b.size() < 100) small.Im(0x0009, 0x0010, "x ");
    MCDicom ds;
    EXPECT_TRUE(ReadDirect(ds, small.Str()));
    EXPECT_FALSE(ds.part10);
    EXPECT_FALSE(ds.explicitVR);

    // The encoding is the same as in the accepted stream above; what differs at the start is the
    // first element number, 0x60 instead of 5. Both readers turn it down.
    ByteBuilder high;
    high.Im(0x0008, 0x0060, "CT");
    while (high.b.size() < 100) high.Im(0x0009, 0x0010, "x ");
    EXPECT_FALSE(ReadDirect(ds, high.Str()));
    std::FILE* f = MemoryFile(high.Str());
    EXPECT_FALSE(ds.ReadFromMemory(f));
    std::fclose(f);

    // Bytes 4-5 spell a VR, but the data set is implicit: the explicit attempt fails and the
    // implicit reading from the start wins.
    ByteBuilder tricky;
    // The length 0x5343 is stored little endian as 43 53 00 00. Read as explicit, that is VR "CS"
    // with a 16-bit length of 0, so the next tag would be taken from the run of 'A' bytes and make
    // no sense.
    tricky.Im(0x0008, 0x0005, std::string(0x5343, 'A'));
    tricky.Im(0x0008, 0x0060, "MR");
    ASSERT_TRUE(ReadDirect(ds, tricky.Str()));
    EXPECT_FALSE(ds.explicitVR);
    EXPECT_EQ(ds.GetTagCount(), 2);

    ByteBuilder expl;
    expl.Ex(0x0008, 0x0005, "CS", "ISO_IR 100").Ex(0x0008, 0x0060, "CS", "MR");
    while (expl.b.size() < 140) expl.Ex(0x0009, 0x0010, "LO", "xx");
    ASSERT_TRUE(ReadDirect(ds, expl.Str()));
    EXPECT_TRUE(ds.explicitVR);
}

// The direct and the header-only read differ here: a big-endian data set with no meta group fails
// the first and passes the second. Both calls use the same object, so the failed attempt must not
// spoil the one after it.
TEST(Reader, HeaderOnlyReadsAnUnprobedDataSetInBigEndianOrder) {
    ByteBuilder be(false);
    be.Im(0x0008, 0x0060, "CT").Im(0x0008, 0x0070, "ACME").Im(0x0010, 0x0010, "A^B ");
    // Rows is given as raw bytes 00 40, which is 64 in big-endian order and 16384 if read the
    // other way. The explicit size of 2 keeps the string from ending at its leading zero byte.
    be.Im(0x0010, 0x0020, "ID01").Im(0x0020, 0x0010, "1 ").Im(0x0028, 0x0010, std::string("\x00\x40", 2));
    while (be.b.size() < 140) be.Im(0x0029, 0x0010, "xx");
    MCDicom ds;
    EXPECT_FALSE(ReadDirect(ds, be.Str()));
    std::FILE* f = MemoryFile(be.Str());
    ASSERT_TRUE(ds.ReadHeaderFromFile(f));
    std::fclose(f);
    EXPECT_FALSE(ds.littleEndian);
    EXPECT_EQ(ds.rows, 64);
}

TEST(Reader, RefusedForms) {
    MCDicom ds;
    // The zeros bring the stream to 307 bytes, well beyond the 132 that a preamble and its DICM
    // mark take up, so it is not merely too short to examine.
    std::string papyrus = "papyrus" + std::string(300, '\0');
    std::FILE* f = MemoryFile(papyrus);
    EXPECT_FALSE(ds.ReadFromMemory(f));
    std::fclose(f);

    // Contrast this with the 16 zero bytes after Pixel Data in the next test, which are accepted
    // and kept in trailingBytes.
    ByteBuilder tail = ByteBuilder::Part10(kExplicitLE);
    tail.Ex(0x0008, 0x0060, "CS", "CT").Raw("ab");  // 2 stray bytes after the last element
    EXPECT_FALSE(ReadDirect(ds, tail.Str()));

    // The element is well formed, so its group number is what fails the read. A high group is not
    // refused everywhere: (FFFC,FFFC) after Pixel Data is accepted in the next test.
    ByteBuilder group8000 = ByteBuilder::Part10(kExplicitLE);
    group8000.Ex(0x8000, 0x0010, "OB", "ab");
    EXPECT_FALSE(ReadDirect(ds, group8000.Str()));

    ByteBuilder tooLong = ByteBuilder::Part10(kExplicitLE);
    // OB uses the long header: two reserved bytes, then a 32-bit length. It claims nearly 2 GB
    // where 2 bytes follow, and the read has to fail instead of keeping the part that is there.
    tooLong.Tag(0x0008, 0x0060).Raw("OB").U16(0).U32(0x7FFFFFF0).Raw("xx");
    EXPECT_FALSE(ReadDirect(ds, tooLong.Str()));

    EXPECT_FALSE(ds.OpenDirect("/nonexistent/file.dcm"));
}

TEST(Reader, PixelDataFramesTrailingBytesAndFlags) {
    // Makes a bare implicit data set for a 2x2 image and puts the bytes of `after` behind the
    // pixels. Each frame is filled with its own letter, 'a' for frame 0 and 'b' for frame 1, so
    // one byte tells which frame was returned.
    auto build = [](uint16_t bits, int frames, const std::string& after) {
        ByteBuilder f;
        // A group length element; its presence is what turns keepGroupLengths on. The short-pixel
        // case at the end has none and expects the flag to be off again.
        f.Im(0x0008, 0x0000, std::string(4, '\0'));
        f.Im(0x0008, 0x0005, "ISO_IR 100");
        // IS values must have an even length, so "3" becomes "3 " while a two-digit count needs no
        // space.
        f.Im(0x0028, 0x0008, std::to_string(frames) + (std::to_string(frames).size() % 2 ? " " : ""));
        f.Im(0x0028, 0x0010, U16(2)).Im(0x0028, 0x0011, U16(2)).Im(0x0028, 0x0100, U16(bits));
        // Four pixels per frame: 4 * 16 / 8 = 8 bytes at 16 bits, 4 * 8 / 8 = 4 bytes at 8 bits.
        const std::size_t block = 4 * bits / 8;
        std::string px;
        for (int i = 0; i < frames; ++i) px += std::string(block, char('a' + i));
        f.Im(0x7FE0, 0x0010, px).Raw(after);
        while (f.b.size() < 140 && after.empty()) break;
        return f.Str();
    };
    MCDicom ds;
    ASSERT_TRUE(ReadDirect(ds, build(16, 3, "")));
    auto* px = static_cast<MCFrameDataTag*>(ds.FindTag(0x7FE0, 0x0010));
    ASSERT_TRUE(px && px->IsFrameData());
    // Implicit data carries no VR, so the one for Pixel Data follows Bits Allocated: OW for 16
    // bits here, OB for 8 bits further down.
    EXPECT_EQ(px->GetVR(), "OW");
    EXPECT_EQ(px->GetFrameCount(), 3u);
    EXPECT_EQ(px->GetFrameLength(2), 8u);
    EXPECT_EQ(px->GetFrame(1)[0], 'b');
    EXPECT_TRUE(ds.keepGroupLengths);

    // The same three-frame stream read lazily holds the first frame alone, so GetFrameCount gives
    // the frames held and not the number the data set declares.
    std::FILE* f = MemoryFile(build(16, 3, ""));
    ASSERT_TRUE(ds.ReadFromFileLazy(f));
    std::fclose(f);
    EXPECT_EQ(static_cast<MCFrameDataTag*>(ds.FindTag(0x7FE0, 0x0010))->GetFrameCount(), 1u);

    ASSERT_TRUE(ReadDirect(ds, build(8, 1, std::string(16, '\0'))));
    EXPECT_EQ(ds.FindTag(0x7FE0, 0x0010)->GetVR(), "OB");
    EXPECT_EQ(ds.trailingBytes.size(), 16u);

    // Elements after the pixel data are read as elements when they are well formed.
    ByteBuilder padding;
    padding.Im(0xFFFC, 0xFFFC, std::string(6, '\0'));
    ASSERT_TRUE(ReadDirect(ds, build(8, 1, padding.Str())));
    EXPECT_TRUE(ds.trailingBytes.empty());
    EXPECT_NE(ds.FindTag(0xFFFC, 0xFFFC), nullptr);

    // A value shorter than its frames keeps only whole blocks.
    ByteBuilder shortPx;
    // Four frames of 2 * 2 * 1 = 4 bytes would need 16 bytes and the value has 10. That gives 10 /
    // 4 = 2 whole frames, and the 2 bytes left over make the last one 6 bytes long.
    shortPx.Im(0x0028, 0x0008, "4 ").Im(0x0028, 0x0010, U16(2)).Im(0x0028, 0x0011, U16(2));
    shortPx.Im(0x0028, 0x0100, U16(8)).Im(0x7FE0, 0x0010, std::string(10, 'z'));
    ASSERT_TRUE(ReadDirect(ds, shortPx.Str()));
    px = static_cast<MCFrameDataTag*>(ds.FindTag(0x7FE0, 0x0010));
    EXPECT_EQ(px->GetFrameCount(), 2u);
    EXPECT_EQ(px->GetTotalFrameLength(), 10u);  // the surplus stays with the last frame
    EXPECT_FALSE(ds.keepGroupLengths);
}

TEST(Reader, EncapsulatedPixelDataAndSequences) {
    ByteBuilder f = ByteBuilder::Part10("1.2.840.10008.1.2.4.50");
    // Both ways of ending an item appear in one sequence: the first item has undefined length and
    // runs to its delimiter, the second states 18 bytes, an 8-byte header plus a 10-byte UID.
    f.Tag(0x0008, 0x1140).Raw("SQ").U16(0).U32(0xFFFFFFFF);
    f.Tag(0xFFFE, 0xE000).U32(0xFFFFFFFF).Ex(0x0008, 0x1150, "UI", "1.2.3.4 ").Tag(0xFFFE, 0xE00D).U32(0);
    f.Tag(0xFFFE, 0xE000).U32(18).Ex(0x0008, 0x1155, "UI", "5.6.7.8.90");
    f.Tag(0xFFFE, 0xE0DD).U32(0);
    f.Tag(0x7FE0, 0x0010).Raw("OB").U16(0).U32(0xFFFFFFFF);
    // The first item is the offset table, empty here, and the second is a 4-byte fragment. Both
    // become children of the element, so fragments start at child 1.
    f.Tag(0xFFFE, 0xE000).U32(0).Tag(0xFFFE, 0xE000).U32(4).Raw("\xFF\xD8\xFF\xD9");
    f.Tag(0xFFFE, 0xE0DD).U32(0);
    MCDicom ds;
    ASSERT_TRUE(ReadDirect(ds, f.Str()));
    MCDicomTag* seq = ds.FindTag(0x0008, 0x1140);
    ASSERT_EQ(seq->GetChildCount(), 2);
    EXPECT_EQ(seq->GetChild(1)->GetChild(0)->element, 0x1155);
    // FindInItem takes the element number before the group, the reverse of FindTag. An item index
    // past the end, as on the next line, gives null.
    EXPECT_EQ(seq->FindInItem(0, 0x1150, 0x0008)->GetValueString(), "1.2.3.4 ");
    EXPECT_EQ(seq->FindInItem(2, 0x1150, 0x0008), nullptr);
    MCDicomTag* px = ds.FindTag(0x7FE0, 0x0010);
    ASSERT_EQ(px->GetChildCount(), 2);
    EXPECT_EQ(px->GetChild(0)->GetLength(), 0u);
    EXPECT_EQ(px->GetChild(1)->GetLength(), 4u);
}

// Fragments of a file are read straight from it, side by side when they are large, or left there
// for a caller that asked for it and read when it needs them; a file cut short after the read is
// refused rather than leaving fragments empty.
TEST(Reader, FragmentsReadFromTheFileOrLeftThere) {
    ByteBuilder f = ByteBuilder::Part10("1.2.840.10008.1.2.4.70");
    f.Tag(0x7FE0, 0x0010).Raw("OB").U16(0).U32(0xFFFFFFFF);
    f.Tag(0xFFFE, 0xE000).U32(0);
    std::vector<std::string> fragments;
    for (int i = 0; i < 24; ++i) {  // 1.5 MB in all
        // Every fragment has its own length and first byte, so fragments that are swapped, shifted
        // or read from the wrong offset fail the comparison.
        std::string bytes(65536 + 2 * i, '\0');
        for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = char((k * 7 + i * 13) & 0xFF);
        f.Tag(0xFFFE, 0xE000).U32(uint32_t(bytes.size())).Raw(bytes);
        fragments.push_back(bytes);
    }
    f.Tag(0xFFFE, 0xE0DD).U32(0);
    const std::string path = test::TempPath("fragments.dcm");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is opened for reading.
    std::ofstream(path, std::ios::binary) << f.Str();
    // Expects 25 children, the empty offset table and then 24 fragments, hence the i + 1.
    auto sameFragments = [&](const MCDicom& ds) {
        const MCDicomTag* px = ds.FindTag(0x7FE0, 0x0010);
        if (!px || px->GetChildCount() != 25) return false;
        for (int i = 0; i < 24; ++i)
            if (test::ValueOf(*px->GetChild(i + 1)) != fragments[std::size_t(i)]) return false;
        return true;
    };
    MCDicom direct, stream;
    ASSERT_TRUE(direct.OpenDirect(path));
    EXPECT_TRUE(sameFragments(direct));
    EXPECT_FALSE(direct.HasDeferredFragments());
    // deferFragments is a request, not a guarantee, so HasDeferredFragments has to be asked after
    // the read.
    stream.deferFragments = true;  // a stream without a file descriptor is read as it goes
    ASSERT_TRUE(ReadDirect(stream, f.Str()));
    EXPECT_FALSE(stream.HasDeferredFragments());
    EXPECT_TRUE(sameFragments(stream));

    MCDicom deferred;
    deferred.deferFragments = true;
    ASSERT_TRUE(deferred.OpenDirect(path));
    ASSERT_TRUE(deferred.HasDeferredFragments());
    const MCDicomTag* px = deferred.FindTag(0x7FE0, 0x0010);
    ASSERT_EQ(px->GetChildCount(), 25);
    EXPECT_FALSE(deferred.IsDeferredFragment(px->GetChild(0)));  // the empty offset table
    std::vector<uint8_t> scratch;
    // Taken out of file order, so each fragment must be found by its own position and not by where
    // the previous read stopped. The bytes are compared before scratch is handed to the next call.
    for (int i : {23, 0, 7}) {
        const MCDicomTag* item = px->GetChild(i + 1);
        EXPECT_TRUE(item->value.empty());
        EXPECT_TRUE(deferred.IsDeferredFragment(item));
        const uint8_t* data = nullptr;
        std::size_t length = 0;
        ASSERT_TRUE(deferred.FragmentBytes(item, scratch, data, length));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), length), fragments[std::size_t(i)]) << i;
    }
    ASSERT_TRUE(deferred.LoadDeferredFragments());
    EXPECT_FALSE(deferred.HasDeferredFragments());
    EXPECT_TRUE(sameFragments(deferred));

    MCDicom gone;  // fragments whose element went are not read into
    gone.deferFragments = true;
    ASSERT_TRUE(gone.OpenDirect(path));
    // The deferred fragments belonged to this element. Loading afterwards has nothing to fill,
    // counts as success and clears the pending state.
    gone.RemoveTag(0x7FE0, 0x0010);
    EXPECT_TRUE(gone.LoadDeferredFragments());
    EXPECT_FALSE(gone.HasDeferredFragments());

    MCDicom cut;
    cut.deferFragments = true;
    ASSERT_TRUE(cut.OpenDirect(path));
    // The open succeeded on the whole file; halving it now puts the later fragments past its end.
    // The load reports failure and still leaves nothing pending, and a fresh open of the short
    // file fails as well.
    std::filesystem::resize_file(path, f.Str().size() / 2);
    EXPECT_FALSE(cut.LoadDeferredFragments());
    EXPECT_FALSE(cut.HasDeferredFragments());
    MCDicom again;
    EXPECT_FALSE(again.OpenDirect(path));
    std::filesystem::remove(path);
}

TEST(Reader, NestingIsBounded) {
    // Each level opens a sequence and an item, both of undefined length, and all are closed again
    // in turn. The data is well formed at any depth, so depth is the one reason left to refuse it.
    auto nested = [](int depth) {
        ByteBuilder f = ByteBuilder::Part10(kExplicitLE);
        for (int i = 0; i < depth; ++i)
            f.Tag(0x0008, 0x1140).Raw("SQ").U16(0).U32(0xFFFFFFFF).Tag(0xFFFE, 0xE000).U32(0xFFFFFFFF);
        for (int i = 0; i < depth; ++i) f.Tag(0xFFFE, 0xE00D).U32(0).Tag(0xFFFE, 0xE0DD).U32(0);
        return f.Str();
    };
    MCDicom ds;
    // 64 levels is the deepest nesting accepted. The 100000-level case shows that the limit has to
    // act on the way down, before the recursion or memory grows with the input.
    EXPECT_TRUE(ReadDirect(ds, nested(64)));
    EXPECT_FALSE(ReadDirect(ds, nested(65)));
    EXPECT_FALSE(ReadDirect(ds, nested(100000)));
}

TEST(Reader, PaddingAspectRatioAndCopy) {
    ByteBuilder f = ByteBuilder::Part10(kExplicitLE);
    // Each of these values ends in a zero byte instead of a space, and the reader notes that per
    // VR. LO does not occur in the data, so its padding stays the default space.
    f.Ex(0x0008, 0x0060, "CS", std::string("C\0", 2)).Ex(0x0010, 0x0010, "PN", std::string("A^B\0", 4));
    f.Ex(0x0028, 0x0034, "IS", "2\\1 ").Ex(0x7FE0, 0x0010, "OB", "ab");
    MCDicom ds;
    ASSERT_TRUE(ReadDirect(ds, f.Str()));
    EXPECT_EQ(ds.padding.Get("CS"), 0);
    EXPECT_EQ(ds.padding.Get("PN"), 0);
    EXPECT_EQ(ds.padding.Get("LO"), ' ');
    EXPECT_DOUBLE_EQ(ds.pixelAspectRatio, 2.0);

    MCDicom copy;
    copy.CopyConstruct(&ds);
    // CopyConstruct takes over the other elements but not Pixel Data.
    EXPECT_EQ(copy.FindTag(0x7FE0, 0x0010), nullptr);
    EXPECT_NE(copy.FindTag(0x0010, 0x0010), nullptr);

    // "20\1" is a valid pair yet falls back to 1.0, as does "4/3", whose separator is wrong; "3\2"
    // gives 3 / 2 = 1.5. Since r starts at 0, the fallback has to be written by the call.
    for (auto [text, ratio] : {std::pair{"20\\1", 1.0}, std::pair{"4/3 ", 1.0}, std::pair{"3\\2 ", 1.5}}) {
        auto t = test::Raw(0x0028, 0x0034, "IS", text);
        ds.SetTag(t.get());
        double r = 0;
        ds.ReadPixelAspectRatio(r);
        EXPECT_DOUBLE_EQ(r, ratio) << text;
    }
}

TEST(Reader, PathHelpers) {
    // The folder keeps its final separator, so folder and file name joined give the path back. A
    // backslash separates only when the path has no forward slash.
    EXPECT_EQ(GetFolderOfPath("a/b/c.dcm"), "a/b/");
    EXPECT_EQ(GetFolderOfPath("C:\\x\\y.dcm"), "C:\\x\\");
    EXPECT_EQ(GetFolderOfPath("name"), "");
    EXPECT_EQ(GetFileNameOfPath("a/b/c.dcm"), "c.dcm");
    EXPECT_EQ(GetFileNameOfPath("C:\\x\\y.dcm"), "y.dcm");
    // A Linux name may hold a backslash: it is part of the name, not a separator.
    EXPECT_EQ(GetFileNameOfPath("/data/scan\\one.dcm"), "scan\\one.dcm");
    EXPECT_EQ(GetFolderOfPath("/data/scan\\one.dcm"), "/data/");
    EXPECT_EQ(GetFileNameOfPath("scan\\one.dcm"), "one.dcm");
    EXPECT_EQ(GetFileNameOfPath("name"), "name");
    EXPECT_EQ(GetCurrentFolder(), std::filesystem::current_path().string() + "/");
    uint8_t b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Swaps just the first two bytes, and the 32-bit call reverses bytes 4 to 7, so 03 04 in
    // between must come out untouched.
    SwapBytes16(b);
    SwapBytes32(b + 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 8), std::string("\x02\x01\x03\x04\x08\x07\x06\x05", 8));
}

// A 64x64 image whose Pixel Data says it is far longer (a sparse file: the bytes read as zeros)
// is read only as far as its frames need, by both readers of pixels; the element keeps its length as the
// file gives it, for the dumps.
TEST(Reader, PixelDataFarLongerThanItsFramesIsReadOnlyAsFarAsTheyNeed) {
    const std::string path = test::TempPath("long-pixels.dcm");
    const uint32_t length = 64u << 20;
    ByteBuilder f = ByteBuilder::Part10(kExplicitLE);
    f.Ex(0x0028, 0x0002, "US", U16(1)).Ex(0x0028, 0x0004, "CS", "MONOCHROME2 ");
    f.Ex(0x0028, 0x0010, "US", U16(64)).Ex(0x0028, 0x0011, "US", U16(64)).Ex(0x0028, 0x0100, "US", U16(8));
    // Only the header of Pixel Data is written; its 67108864 value bytes come from extending the
    // file below.
    f.Tag(0x7FE0, 0x0010).Raw("OB").U16(0).U32(length);
    {
        // The inner block closes the stream, so the header is on disk before resize_file sets the
        // final size.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(f.b.data()), std::streamsize(f.b.size()));
    }
    std::filesystem::resize_file(path, f.b.size() + length);
    struct Road {
        const char* name;
        bool (MCDicom::*open)(const std::string&);
    } roads[] = {{"direct", &MCDicom::OpenDirect}, {"lazy", &MCDicom::OpenLazy}};
    for (const Road& r : roads) {
        MCDicom ds;
        ASSERT_TRUE((ds.*r.open)(path)) << r.name;
        auto* px = static_cast<MCFrameDataTag*>(ds.FindTag(0x7FE0, 0x0010));
        ASSERT_TRUE(px && px->IsFrameData()) << r.name;
        // One frame needs 64 * 64 * 1 = 4096 bytes. Unlike the few surplus bytes kept with a last
        // frame in other tests, this excess is not held, so the frame length and GetLength differ
        // widely.
        EXPECT_EQ(px->GetTotalFrameLength(), 4096u) << r.name;
        EXPECT_EQ(px->GetLength(), length) << r.name;
    }
    std::filesystem::remove(path);
}

// A read of the first frame alone holds that frame's bytes only: the padding after the last frame
// goes with the last frame, so only a file of one frame keeps it.
TEST(Reader, LazyReadHoldsTheFirstFrameAloneAndPaddingOnlyWhenItIsTheLast) {
    const std::string path = test::TempPath("lazy-frames.dcm");
    struct Case {
        uint16_t frames;
        // A 4x4 frame is 16 bytes. With four frames the first is not the last, so 16 bytes are
        // held; with one frame the 2 padding bytes come along, giving 18.
        uint64_t held;
    } cases[] = {{4, 16}, {1, 18}};
    for (const Case& c : cases) {
        // 4x4 frames of 8 bits, two bytes of padding after the last.
        const std::string pixels(std::size_t(c.frames) * 16 + 2, '\x7');
        ByteBuilder f = ByteBuilder::Part10(kExplicitLE);
        f.Ex(0x0028, 0x0002, "US", U16(1)).Ex(0x0028, 0x0004, "CS", "MONOCHROME2 ");
        f.Ex(0x0028, 0x0008, "IS", std::to_string(c.frames) + (c.frames < 10 ? " " : ""));
        f.Ex(0x0028, 0x0010, "US", U16(4)).Ex(0x0028, 0x0011, "US", U16(4)).Ex(0x0028, 0x0100, "US", U16(8));
        f.Ex(0x7FE0, 0x0010, "OB", pixels);
        {
            // Both cases use the same path. Opening for output truncates, so nothing of the longer
            // four-frame file remains behind the one-frame file.
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(f.b.data()), std::streamsize(f.b.size()));
        }
        MCDicom ds;
        ASSERT_TRUE(ds.OpenLazy(path)) << c.frames;
        auto* px = static_cast<MCFrameDataTag*>(ds.FindTag(0x7FE0, 0x0010));
        ASSERT_TRUE(px && px->IsFrameData()) << c.frames;
        EXPECT_EQ(px->GetFrameCount(), 1u) << c.frames;
        EXPECT_EQ(px->GetTotalFrameLength(), c.held) << c.frames;
    }
    std::filesystem::remove(path);
}

// A whole object of an image class without Pixel Data (one holding only private sequences) is no
// image cut short; one that ends before Rows and Columns, or has them, is.
TEST(Reader, ObjectsWithoutPixelDataAreCutShortOnlyWhereTheyEndBeforeThem) {
    const std::string mr = "1.2.840.10008.5.1.4.1.1.4";
    ByteBuilder privateOnly = ByteBuilder::Part10(kExplicitLE);
    privateOnly.Ex(0x0008, 0x0016, "UI", mr).Ex(0x0010, 0x0010, "PN", "Doe^John");
    // Group 0029 sorts after 0028, so this object has already passed the place where Rows and
    // Columns would stand, which shows it was not cut off before them.
    privateOnly.Ex(0x0029, 0x0010, "LO", "ACME MR ").Tag(0x0029, 0x1010).Raw("SQ").U16(0).U32(0xFFFFFFFF);
    privateOnly.Tag(0xFFFE, 0xE000).U32(0xFFFFFFFF).Ex(0x0029, 0x1011, "LO", "private ").Tag(0xFFFE, 0xE00D).U32(0);
    privateOnly.Tag(0xFFFE, 0xE0DD).U32(0);
    ByteBuilder endsEarly = ByteBuilder::Part10(kExplicitLE);
    endsEarly.Ex(0x0008, 0x0016, "UI", mr).Ex(0x0010, 0x0010, "PN", "Doe^John");
    ByteBuilder hasRows = ByteBuilder::Part10(kExplicitLE);
    hasRows.Ex(0x0008, 0x0016, "UI", mr).Ex(0x0028, 0x0010, "US", U16(4)).Ex(0x0028, 0x0011, "US", U16(4));
    hasRows.Ex(0x0029, 0x0010, "LO", "ACME MR ");
    struct Case {
        const char* name;
        std::string bytes;
        bool cut;
    } cases[] = {{"private sequences only", privateOnly.Str(), false},
                 {"ends before Rows", endsEarly.Str(), true},
                 {"Rows and Columns without pixels", hasRows.Str(), true}};
    for (const Case& c : cases) {
        MCDicom ds;
        // All three are readable. Being cut short is not a read error but a separate finding, and
        // DescribeCutShort returns empty text when there is none.
        ASSERT_TRUE(ReadDirect(ds, c.bytes)) << c.name;
        EXPECT_EQ(DescribeCutShort(ds).empty(), !c.cut) << c.name;
    }
}

// A read for the header tools leaves each value longer than kLargeValueBytes (Pixel Data's among
// them) and the unreadable bytes after the last element in the file, where ValueBytes reads them;
// shorter values are held as ever, and what such a read holds is never written.
TEST(Reader, LongValuesCanBeLeftInTheFile) {
    // Two bytes over the limit, so the value is just long enough to be left in the file.
    const uint32_t big = MCDicom::kLargeValueBytes + 2;
    std::string priv(big, '\0');
    // i * 7 alone repeats every 256 bytes and would make all 4096-byte blocks alike; adding i /
    // 4096 shifts each block, so a read from the wrong block shows.
    for (uint32_t i = 0; i < big; ++i) priv[i] = char(i * 7 + i / 4096);
    ByteBuilder f = ByteBuilder::Part10(kExplicitLE);
    f.Ex(0x0010, 0x0010, "PN", "DOE^JOHN");
    f.Ex(0x0029, 0x1010, "OB", priv);
    f.Ex(0x7FE0, 0x0010, "OB", std::string(big, 'p'));
    f.Raw(std::string(big, '\0'));
    const std::string path = test::TempPath("long-values.dcm");
    const std::string copy = test::TempPath("long-values-copy.dcm");
    std::ofstream(path, std::ios::binary) << f.Str();

    // An ordinary read of the same file, for comparison: it holds the trailing bytes and supplies
    // the value offsets that the other read must match.
    MCDicom held;
    ASSERT_TRUE(held.OpenDirect(path));
    EXPECT_EQ(held.trailingBytes.size(), big);
    MCDicom ds;
    // Has to be set before the open, since it decides what the read takes into memory.
    ds.leaveLargeValues = true;
    ASSERT_TRUE(ds.OpenDirect(path));
    const MCDicomTag* name = ds.FindTag(0x0010, 0x0010);
    const MCDicomTag* longer = ds.FindTag(0x0029, 0x1010);
    const MCDicomTag* pixels = ds.FindTag(0x7FE0, 0x0010);
    ASSERT_TRUE(name && longer && pixels);
    EXPECT_FALSE(ds.IsValueInFile(name));
    EXPECT_EQ(test::ValueOf(*name), "DOE^JOHN");
    for (const MCDicomTag* t : {longer, pixels}) {
        EXPECT_TRUE(ds.IsValueInFile(t));
        EXPECT_TRUE(t->value.empty());
        EXPECT_EQ(t->GetLength(), big);
    }
    EXPECT_EQ(longer->valueOffset, held.FindTag(0x0029, 0x1010)->valueOffset);
    EXPECT_EQ(pixels->valueOffset, held.FindTag(0x7FE0, 0x0010)->valueOffset);
    // Shown by their length and where they lie, in the value column and in a dump, never as a
    // number made of bytes not held.
    std::string dump;
    for (MCDicomTag* t : {const_cast<MCDicomTag*>(longer), const_cast<MCDicomTag*>(pixels)}) {
        const std::string away =
            "(" + std::to_string(big) + " bytes at offset " + std::to_string(t->valueOffset) + ", left in the file)";
        EXPECT_EQ(t->GetValueText(""), away);
        dump.clear();
        MCDicomTag::WriteText(dump, t, -1, "");
        EXPECT_NE(dump.find("Value: " + away), std::string::npos) << dump;
    }
    EXPECT_EQ(const_cast<MCDicomTag*>(name)->GetValueText(""), "DOE^JOHN");
    EXPECT_TRUE(ds.trailingBytes.empty());
    std::string got(10, '?');
    // Starts 10 bytes before the end and stops exactly on it. The later call from big - 9 would
    // run one byte over and is refused as a whole instead of being shortened.
    ASSERT_TRUE(ds.ValueBytes(longer, big - 10, reinterpret_cast<uint8_t*>(got.data()), 10));
    EXPECT_EQ(got, priv.substr(big - 10));
    ASSERT_TRUE(ds.ValueBytes(pixels, 0, reinterpret_cast<uint8_t*>(got.data()), 4));
    EXPECT_EQ(got.substr(0, 4), "pppp");
    EXPECT_FALSE(ds.ValueBytes(longer, big - 9, reinterpret_cast<uint8_t*>(got.data()), 10));
    // This value is held in memory, and ValueBytes serves it the same way, so callers need not ask
    // first where a value lies.
    ASSERT_TRUE(ds.ValueBytes(name, 4, reinterpret_cast<uint8_t*>(got.data()), 4));
    EXPECT_EQ(got.substr(0, 4), "JOHN");

    // The refusal must come before the target is created: the save throws and no file appears at
    // the new path.
    EXPECT_THROW(ds.SaveFile(copy), MCDicom::MCError);
    EXPECT_FALSE(std::filesystem::exists(copy));
    std::filesystem::remove(path);
}

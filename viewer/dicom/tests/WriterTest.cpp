/*
 * Checks the bytes MCDicom writes, both into memory through WriteToSink and onto disk through
 * SaveFile. A test either reads a stream assembled with ByteBuilder or attaches hand-built
 * elements, then writes the set and compares the bytes, picks the pixel data items out of them, or
 * reads them back into a second set. The expected bytes pin down byte order, delimiters, padding,
 * offset tables and the meta header. The simulated write failure is static state of MCDicom, so
 * the test that switches it on must switch it off again before it goes on.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "ByteBuilder.h"
#include "MCDicom.h"
#include "TestUtil.h"
#include "platform/dicomcore/Uid.h"

using namespace tavren::dicom;
using test::ByteBuilder;
using test::Raw;

namespace {
// Uses EXPECT because a googletest ASSERT cannot be used in a function that returns a value; a
// failed write is recorded and whatever reached the sink is still returned.
std::string Written(MCDicom& ds) {
    MemorySink sink;
    EXPECT_TRUE(ds.WriteToSink(sink));
    return std::string(sink.bytes.begin(), sink.bytes.end());
}

// The stream is closed here, so ReadFromFileDirect must leave it open. The result is returned so
// that callers can stop with ASSERT_TRUE.
bool Read(MCDicom& ds, const std::string& bytes) {
    std::FILE* f = test::MemoryFile(bytes);
    bool ok = ds.ReadFromFileDirect(f);
    std::fclose(f);
    return ok;
}

// Binary mode keeps every byte as stored. A file that cannot be opened gives an empty string,
// which then fails the comparison in the caller.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

TEST(Writer, BareImplicitRoundTrip) {
    ByteBuilder f;
    f.Im(0x0008, 0x0005, "ISO_IR 100").Im(0x0010, 0x0010, "Doe^John").Im(0x0028, 0x0010, test::U16(2));
    MCDicom ds;
    ASSERT_TRUE(Read(ds, f.Str()));
    // The set remembers the form it was read in, and the writer follows it.
    EXPECT_EQ(Written(ds), f.Str());  // no preamble, no "DICM", same bytes
}

TEST(Writer, BigEndianValuesAndFrames) {
    ByteBuilder f = ByteBuilder::Part10("1.2.840.10008.1.2.2");
    // The body needs a builder of its own because it is big endian, while the meta header in front
    // of it stays little endian.
    ByteBuilder body(false);
    // An AT value is a pair of 16-bit numbers, so each half is swapped by itself; swapping all
    // four bytes as one number would exchange group and element.
    body.Ex(0x0028, 0x0009, "AT", std::string("\x00\x28\x00\x10", 4));
    body.Ex(0x0028, 0x0010, "US", std::string("\x02\x00", 2)).Ex(0x0028, 0x0011, "US", std::string("\x00\x01", 2));
    body.Ex(0x0028, 0x0100, "US", std::string("\x00\x10", 2));
    body.Ex(0x7FE0, 0x0010, "OW", std::string("\x01\x02", 2));
    MCDicom ds;
    ASSERT_TRUE(Read(ds, f.Str() + body.Str()));
    // The bytes 02 00 are 512 when read as big endian; read as little endian they would be 2.
    EXPECT_EQ(ds.rows, 512);
    std::string out = Written(ds);
    EXPECT_EQ(out.substr(128, 4), "DICM");
    EXPECT_NE(out.find(std::string("\x02\x00\x10\x00UI", 6)), std::string::npos);  // meta: little endian
    EXPECT_NE(out.find(std::string("\x00\x28\x00\x10US\x00\x02\x02\x00", 10)), std::string::npos);
    // The literal is split after \x09 because the A of AT is a hex digit and would otherwise
    // become part of the escape.
    EXPECT_NE(out.find(std::string("\x00\x28\x00\x09" "AT\x00\x04\x00\x28\x00\x10", 12)), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 2), std::string("\x01\x02", 2));  // held swapped, written swapped back
    EXPECT_EQ(out, f.Str() + body.Str());
}

TEST(Writer, GroupLengthsTrailingBytesAndStructures) {
    MCDicom ds;
    ds.keepGroupLengths = false;
    // No file is read here that could settle the form, so the flags are set by hand: no preamble,
    // explicit VR.
    ds.part10 = false;
    ds.explicitVR = true;
    // With keepGroupLengths off this element must vanish from the output; the expected stream
    // starts at (0008,0060).
    auto gl = std::make_unique<MCDicomTag>(0x0008, 0x0000);
    ds.AttachTag(std::move(gl));
    auto modality = Raw(0x0008, 0x0060, "CS", "CT");
    ds.AttachTag(std::move(modality));
    auto seq = std::make_unique<MCDicomTag>(0x0008, 0x1140);
    seq->SetOwnVR("SQ");
    // An undefined length has to be closed by a delimiter. The expected bytes therefore hold an
    // item delimiter (FFFE,E00D) for the item and a sequence delimiter (FFFE,E0DD) for the
    // sequence, each with length zero.
    seq->longLength = kUndefinedLength;
    auto item = std::make_unique<MCDicomTag>(0xFFFE, 0xE000);
    item->longLength = kUndefinedLength;
    item->AddItem(Raw(0x0008, 0x1150, "UI", "1.2."));
    seq->AddItem(std::move(item));
    ds.AttachTag(std::move(seq));
    auto px = std::make_unique<MCDicomTag>(0x7FE0, 0x0010);
    px->SetOwnVR("OB");
    px->longLength = kUndefinedLength;
    // The first item of encapsulated pixel data is the offset table. Left empty, it must still go
    // out as an item of length zero, or the first fragment would be taken for the table.
    auto bot = std::make_unique<MCDicomTag>(0xFFFE, 0xE000);
    px->AddItem(std::move(bot));
    px->AddItem(Raw(0xFFFE, 0xE000, "", "ab"));
    px->AddItem(Raw(0xFFFE, 0xE000, "", "cdef"));
    ds.AttachTag(std::move(px));
    ds.trailingBytes = {9, 8, 7, 6};
    ByteBuilder want;
    want.Ex(0x0008, 0x0060, "CS", "CT");
    want.Tag(0x0008, 0x1140).Raw("SQ").U16(0).U32(0xFFFFFFFF).Tag(0xFFFE, 0xE000).U32(0xFFFFFFFF);
    want.Ex(0x0008, 0x1150, "UI", "1.2.").Tag(0xFFFE, 0xE00D).U32(0).Tag(0xFFFE, 0xE0DD).U32(0);
    want.Tag(0x7FE0, 0x0010).Raw("OB").U16(0).U32(0xFFFFFFFF).Tag(0xFFFE, 0xE000).U32(0);
    want.Tag(0xFFFE, 0xE000).U32(2).Raw("ab").Tag(0xFFFE, 0xE000).U32(4).Raw("cdef").Tag(0xFFFE, 0xE0DD).U32(0);
    want.Raw(std::string("\x09\x08\x07\x06", 4));
    EXPECT_EQ(Written(ds), want.Str());

    // (0002,0000) is written whenever present.
    MCDicom meta;
    meta.keepGroupLengths = false;
    meta.AttachTag(std::make_unique<MCDicomTag>(0x0002, 0x0000));
    auto ts = Raw(0x0002, 0x0010, "UI", std::string("1.2.840.10008.1.2.1\0", 20));
    meta.SetTag(ts.get());
    // The output opens with the tag (0002,0000) itself, so this set is also written without a
    // preamble.
    EXPECT_EQ(Written(meta).substr(0, 4), std::string("\x02\x00\x00\x00", 4));
}

TEST(Writer, PrepareForSaveBuildsMetaInformation) {
    MCDicom ds;
    ds.keepGroupLengths = false;
    // Bits Allocated is the only element supplied; what is checked below has to be filled in by
    // PrepareForSave.
    auto bits = Raw(0x0028, 0x0100, "US", test::U16(16));
    ds.SetTag(bits.get());
    ds.UpdateImageAttributes();
    ds.PrepareForSave();
    EXPECT_TRUE(ds.part10 && ds.keepGroupLengths);
    auto text = [&](uint16_t e) { return ds.FindTag(0x0002, e)->GetValueString(); };
    // Without a SOP class in the set, the Secondary Capture class is used: 25 characters and a NUL
    // make the length even.
    EXPECT_EQ(text(0x0002), std::string("1.2.840.10008.5.1.4.1.1.7\0", 26));
    // The instance UID is newly made, so only its prefix can be checked; rfind with position 0
    // matches at the start alone.
    EXPECT_EQ(text(0x0003).rfind(kDefaultUIDRoot, 0), 0u);
    EXPECT_EQ(text(0x0010), std::string("1.2.840.10008.1.2.1\0", 20));
    EXPECT_EQ(text(0x0012).size(), 28u);
    EXPECT_EQ(text(0x0013), "QUARNETIX_200803");
    // Nine characters take one blank as padding, while the sixteen of the version name above need
    // none.
    EXPECT_EQ(text(0x0016), "QUARNETIX ");
    EXPECT_EQ(ds.FindTag(0x0028, 0x0101)->GetInteger(), 16);
    // The high bit is counted from zero: 16 bits stored put it at 15.
    EXPECT_EQ(ds.FindTag(0x0028, 0x0102)->GetInteger(), 15);
    EXPECT_NE(ds.FindTag(0x0002, 0x0000), nullptr);
    MCDicom back;
    ASSERT_TRUE(Read(back, Written(ds)));
    EXPECT_TRUE(back.part10);
}

TEST(Writer, SaveReplacesTheTargetOnlyWhenComplete) {
    const std::string path = test::TempPath("save.dcm");
    std::filesystem::remove(path);
    MCDicom ds;
    ByteBuilder f = ByteBuilder::Part10("1.2.840.10008.1.2.1");
    // The pixel value makes the file larger than the 1000 bytes at which the simulated failure
    // below strikes, so that save breaks off midway.
    f.Ex(0x0010, 0x0010, "PN", "Doe^John").Ex(0x7FE0, 0x0010, "OB", std::string(4096, 'p'));
    ASSERT_TRUE(Read(ds, f.Str()));
    ASSERT_TRUE(ds.SaveFile(path));
    const std::string original = FileBytes(path);
    // The process mask can only be read by setting it, so it is put back at once.
    const mode_t mask = umask(0);
    umask(mask);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // A new file gets the usual mode under the mask, with owner write added: a mask of 022 gives
    // 0644.
    EXPECT_EQ(st.st_mode & 0777, (0666 & ~mask) | S_IWUSR);

    auto name = Raw(0x0010, 0x0010, "PN", "Changed^Name");
    ds.SetTag(name.get());
    // A failed write and a file that could not be made say which.
    const auto said = [&ds](const std::string& target) {
        // SaveFile reports these failures by throwing MCError. The message becomes the return
        // value, and "(saved)" shows up if a save succeeds against expectation.
        try {
            ds.SaveFile(target);
        } catch (const MCDicom::MCError& e) {
            return std::string(e.what());
        }
        return std::string("(saved)");
    };
    MCDicom::SetWriteFailureAfterForTesting(1000);
    EXPECT_EQ(said(path).rfind("I cann't write file: ", 0), 0u) << said(path);
    // A value of -1 turns the simulated failure off, so the next message comes from the folder
    // that does not exist.
    MCDicom::SetWriteFailureAfterForTesting(-1);
    EXPECT_EQ(said("/nonexistent-folder/x.dcm").rfind("I cann't open file: ", 0), 0u);
    // The patient name was changed in memory before the failed save, so equal bytes prove that the
    // target was left alone.
    EXPECT_EQ(FileBytes(path), original);
    int files = 0;
    // Counts the names that begin with the target's file name, so a leftover that extends this
    // name would raise the count above one.
    for (auto& e : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
        files += e.path().filename().string().rfind(std::filesystem::path(path).filename().string(), 0) == 0;
    EXPECT_EQ(files, 1);  // no temporary left behind

    EXPECT_THROW(ds.SaveFile("/nonexistent-folder/x.dcm"), MCDicom::MCError);
    std::filesystem::remove(path);
}

namespace {
// Copies the bytes because the position need not be aligned, and takes them in the host's order,
// which has to be little endian like the output. Past the end it gives 0, which is no item tag and
// so ends a scan.
uint32_t U32At(const std::string& bytes, std::size_t at) {
    uint32_t v = 0;
    if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// The items of encapsulated Pixel Data as written: the offset table, then each fragment.
std::vector<std::string> WrittenItems(const std::string& bytes) {
    // Tag (7FE0,0010), VR, two reserved bytes and the undefined length. The size is passed
    // explicitly because the literal contains zeros.
    const std::string head = std::string("\xE0\x7F\x10\x00OB\0\0\xFF\xFF\xFF\xFF", 12);
    std::size_t at = bytes.find(head);
    if (at == std::string::npos) return {};
    std::vector<std::string> items;
    // The item tag (FFFE,E000) reads as 0xE000FFFE in little endian. The sequence delimiter
    // differs from it and ends the loop.
    for (at += head.size(); at + 8 <= bytes.size() && U32At(bytes, at) == 0xE000FFFEu;) {
        const uint32_t length = U32At(bytes, at + 4);
        items.push_back(bytes.substr(at + 8, length));
        // Eight bytes of tag and length come before the value, so an item of 4 bytes moves the
        // position on by 12.
        at += 8 + std::size_t(length);
    }
    return items;
}

// The Basic Offset Table's entries as written.
std::vector<uint32_t> WrittenOffsetTable(const std::string& bytes) {
    const std::vector<std::string> items = WrittenItems(bytes);
    // A marker for output without any items, kept distinct from the empty list that an empty table
    // gives.
    if (items.empty()) return {99};
    std::vector<uint32_t> entries;
    for (std::size_t i = 0; i + 4 <= items[0].size(); i += 4) entries.push_back(U32At(items[0], i));
    return entries;
}

// Encapsulated Pixel Data of `frames` frames with the given offset table and fragments.
void PutFragments(MCDicom& ds, const char* frames, const std::vector<uint32_t>& table,
                  const std::vector<std::string>& fragments) {
    ds.part10 = false;
    // The frame count decides how the fragments are shared out, so it has to be set before
    // writing. One digit and a blank keep the value even.
    test::Put(ds, 0x0028, 0x0008, "IS", std::string(frames) + " ");
    ds.UpdateImageAttributes();
    auto px = std::make_unique<MCDicomTag>(0x7FE0, 0x0010);
    px->SetOwnVR("OB");
    px->longLength = kUndefinedLength;
    std::string entries;
    for (uint32_t e : table) entries += std::string(reinterpret_cast<const char*>(&e), 4);
    // The table goes in first even when it has no entries, since the writer takes the first item
    // as the table.
    px->AddItem(Raw(0xFFFE, 0xE000, "", entries));
    for (const std::string& f : fragments) px->AddItem(Raw(0xFFFE, 0xE000, "", f));
    ds.AttachTag(std::move(px));
}
}  // namespace

// A reader that trusts the offset table (dcmdjpeg) takes the bytes it names for each frame: after
// fragments moved (an edited frame coded again) it must name them where they are now.
TEST(Writer, OffsetTableIsTrueToTheFragmentsWritten) {
    // An offset counts from the first fragment's item header, and each item takes 8 bytes more
    // than its value. Fragments of 4, 6 and 2 bytes therefore start at 0, 12 (8 + 4) and 26 (12 +
    // 8 + 6).
    struct Case {
        const char* name;
        const char* frames;
        std::vector<uint32_t> table;
        std::vector<std::size_t> fragments;
        std::vector<uint32_t> want;
    } cases[] = {
        {"stale entries of three frames", "3", {0, 100, 200}, {4, 6, 2}, {0, 12, 26}},
        {"one entry for two frames", "2", {0}, {4, 4}, {0, 12}},
        {"a frame over two fragments", "1", {0}, {2, 4}, {0}},
        {"a true table of split frames is kept", "2", {0, 10}, {2, 4, 6}, {0, 10}},
        {"a stale table of split frames", "2", {0, 12}, {2, 4, 6}, {}},
        {"an empty table stays empty", "3", {}, {2, 2, 2}, {}},
    };
    // With one fragment a frame the table can be computed afresh. With three fragments for two
    // frames only the old table tells where a frame begins: fragments of 2, 4 and 6 bytes start at
    // 0, 10 and 22, so {0, 10} is kept, while {0, 12} names no fragment's start and is dropped for
    // an empty table.
    for (const Case& c : cases) {
        MCDicom ds;
        std::vector<std::string> fragments;
        for (std::size_t n : c.fragments) fragments.push_back(std::string(n, 'f'));
        PutFragments(ds, c.frames, c.table, fragments);
        EXPECT_EQ(WrittenOffsetTable(Written(ds)), c.want) << c.name;
    }
}

// A codec's stream of odd length copied from a source goes out as an even item with one trailing
// zero, and the offset table names the fragments where they now start.
TEST(Writer, OddFragmentsAreWrittenEvenAndTheTableFollows) {
    // The source offsets count the odd lengths: 3 and 5 bytes put the fragments at 0, 11 and 24.
    // Padded to 4 and 6 bytes they start at 0, 12 and 26, so for split frames the entry 24 must
    // become 26.
    struct Case {
        const char* name;
        const char* frames;
        std::vector<uint32_t> table;
        std::vector<std::string> fragments;
        std::vector<uint32_t> wantTable;
    } cases[] = {
        {"one fragment a frame", "3", {0, 11, 24}, {"abc", "defgh", "ij"}, {0, 12, 26}},
        {"a true table of split frames moves", "2", {0, 24}, {"abc", "defgh", "ijkl"}, {0, 26}},
        {"an empty table stays empty", "2", {}, {"abc", "defgh", "ijkl"}, {}},
        {"even fragments stay as they are", "2", {0, 12}, {"abcd", "efgh"}, {0, 12}},
    };
    for (const Case& c : cases) {
        MCDicom ds;
        PutFragments(ds, c.frames, c.table, c.fragments);
        const std::string out = Written(ds);
        const std::vector<std::string> items = WrittenItems(out);
        // One item more than the fragments, for the offset table in front.
        ASSERT_EQ(items.size(), c.fragments.size() + 1) << c.name;
        for (std::size_t i = 0; i < c.fragments.size(); ++i) {
            std::string want = c.fragments[i];
            if (want.size() % 2) want.push_back('\0');
            EXPECT_EQ(items[i + 1], want) << c.name << ", fragment " << i;
        }
        EXPECT_EQ(WrittenOffsetTable(out), c.wantTable) << c.name;
        // A second save of the same data set writes the same bytes.
        EXPECT_EQ(Written(ds), out) << c.name;
    }
}

// Values of odd length copied from a source are written at even length with their VR's padding.
TEST(Writer, OddValuesAreWrittenEvenWithTheirPadding) {
    // UI, UN and OB values are filled up with a NUL, the text VRs here with a blank. The private
    // creator "ACME" is even already and must stay unchanged.
    struct Case {
        uint16_t group, element;
        const char* vr;
        std::string value, written;
    } cases[] = {
        {0x0008, 0x0018, "UI", "1.2.3", std::string("1.2.3\0", 6)},
        {0x0008, 0x0060, "CS", "MRI", "MRI "},
        {0x0010, 0x0010, "PN", "Doe", "Doe "},
        {0x0020, 0x0013, "IS", "123", "123 "},
        {0x0029, 0x0010, "LO", "ACME", "ACME"},
        {0x0029, 0x1010, "UN", "abc", std::string("abc\0", 4)},
        {0x0029, 0x1011, "OB", "x", std::string("x\0", 2)},
    };
    MCDicom ds;
    ds.part10 = false;
    for (const Case& c : cases) test::Put(ds, c.group, c.element, c.vr, c.value);
    // The padding rule has to reach elements nested in sequence items as well, not just those at
    // the top level.
    auto seq = std::make_unique<MCDicomTag>(0x0008, 0x1140);
    seq->SetOwnVR("SQ");
    seq->longLength = kUndefinedLength;
    auto item = std::make_unique<MCDicomTag>(0xFFFE, 0xE000);
    item->longLength = kUndefinedLength;
    item->AddItem(Raw(0x0008, 0x1150, "UI", "1.2.840.1"));
    seq->AddItem(std::move(item));
    ds.AttachTag(std::move(seq));
    const std::string out = Written(ds);
    for (const Case& c : cases) {
        ByteBuilder want;
        // The expected bytes include the element's header, so a padded value under its old odd
        // length would not be found.
        want.Ex(c.group, c.element, c.vr, c.written);
        EXPECT_NE(out.find(want.Str()), std::string::npos) << c.vr << " " << c.value;
    }
    ByteBuilder nested;
    nested.Ex(0x0008, 0x1150, "UI", std::string("1.2.840.1\0", 10));
    EXPECT_NE(out.find(nested.Str()), std::string::npos);
    MCDicom back;
    EXPECT_TRUE(Read(back, out));
}

// A file this program writes names this program in its meta header, not the source's writer.
TEST(Writer, SavedFilesCarryThisProgramsImplementation) {
    ByteBuilder f = ByteBuilder::Part10("1.2.840.10008.1.2.1");
    f.Ex(0x0002, 0x0012, "UI", std::string("1.2.3.4.5\0", 10)).Ex(0x0002, 0x0013, "SH", "OTHER_WRITER");
    f.Ex(0x0010, 0x0010, "PN", "Doe^John");
    MCDicom ds;
    ASSERT_TRUE(Read(ds, f.Str()));
    // Replaces both implementation elements in the set and has to come before the write.
    ds.StampImplementation();
    MCDicom back;
    ASSERT_TRUE(Read(back, Written(ds)));
    EXPECT_EQ(back.FindTag(0x0002, 0x0012)->GetValueString(), std::string("1.2.276.0.7230010.3.0.3.5.4\0", 28));
    EXPECT_EQ(back.FindTag(0x0002, 0x0013)->GetValueString(), "QUARNETIX_200803");
}

// Saved over, a 0640 file stays 0640 and a link stays a link to the file it names.
TEST(Writer, SaveOverAFileKeepsItsModeAndItsLink) {
    const std::string path = test::TempPath("kept.dcm"), link = test::TempPath("link.dcm");
    // Leftovers would spoil the test: an existing file keeps its mode when saved over, and
    // creating the link fails if its name is taken.
    std::filesystem::remove(path);
    std::filesystem::remove(link);
    ByteBuilder f = ByteBuilder::Part10("1.2.840.10008.1.2.1");
    f.Ex(0x0010, 0x0010, "PN", "Doe^John");
    MCDicom ds;
    ASSERT_TRUE(Read(ds, f.Str()));
    ASSERT_TRUE(ds.SaveFile(path));
    // Set after the first save, so the test has a mode of its own to look for after the second.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    std::filesystem::create_symlink(path, link);
    auto name = Raw(0x0010, 0x0010, "PN", "Roe^Jane");
    ds.SetTag(name.get());
    ASSERT_TRUE(ds.SaveFile(link));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // Read through the real path: had the save replaced the link by a new file, the old name would
    // still be here.
    EXPECT_NE(FileBytes(path).find("Roe^Jane"), std::string::npos);
    std::filesystem::remove(link);
    std::filesystem::remove(path);
}

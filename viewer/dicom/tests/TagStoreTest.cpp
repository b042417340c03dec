/*
 * Exercises MCDicom as an in-memory element store, from ordered insertion, replacement and removal
 * to the image attributes it derives from its elements. The Raw helper builds an element from
 * exact value bytes and Put hands it to SetTag, which refreshes the matching attribute at once,
 * whereas UpdateImageAttributes works the attributes out again from the whole set. Some tests
 * therefore check an attribute twice, after one insert and after a full pass. The data sets are
 * local to their tests and no file is read or written.
 */
#include <gtest/gtest.h>

#include "MCDicom.h"
#include "TestUtil.h"

using namespace tavren::dicom;
using test::Raw;
using test::U16;

using test::Put;

TEST(TagStore, SortedInsertAndOverwrite) {
    MCDicom ds;
    Put(ds, 0x0020, 0x000D, "UI", "1.2");
    Put(ds, 0x0008, 0x0060, "CS", "CT");
    Put(ds, 0x0010, 0x0010, "PN", "A^B ");
    Put(ds, 0x0010, 0x0020, "LO", "ID");
    // Counted rather than assumed to be four, because the set may also hold group-length elements
    // (element 0), which the loop below leaves out.
    const int count = ds.GetTagCount();
    std::vector<uint32_t> keys;
    for (const auto& t : ds.Tags())
        if (t->element != 0) keys.push_back((uint32_t(t->group) << 16) | t->element);
    // With the group in the high half, numeric order equals (group, element) order, so the
    // out-of-order inserts above must come back ascending.
    EXPECT_EQ(keys, (std::vector<uint32_t>{0x00080060, 0x00100010, 0x00100020, 0x0020000D}));
    Put(ds, 0x0028, 0x0010, "US", U16(512));
    EXPECT_EQ(ds.rows, 512);
    const int withRows = ds.GetTagCount();
    // 40000 does not fit a signed 16-bit number, which would give -25536. The unchanged count
    // shows that the element was replaced, not added again.
    Put(ds, 0x0028, 0x0010, "US", U16(40000));
    EXPECT_EQ(ds.GetTagCount(), withRows);
    EXPECT_EQ(ds.rows, 40000);  // US read unsigned
    EXPECT_TRUE(ds.RemoveTag(0x0028, 0x0010));
    EXPECT_EQ(ds.rows, 40000);  // until the next full pass
    ds.UpdateImageAttributes();
    EXPECT_EQ(ds.rows, 0);
    // A lower bound, so an element such as a group length may stay behind after the removal.
    EXPECT_GT(ds.GetTagCount(), count - 1);
    EXPECT_FALSE(ds.RemoveTag(0x0028, 0x0010));
    // The count is one past the last index, the first position that must be refused.
    EXPECT_FALSE(ds.RemoveTagAt(ds.GetTagCount()));
    EXPECT_FALSE(ds.SetTag(nullptr));

    MCDicomTag copy;
    EXPECT_TRUE(ds.GetTagCopy(0x0010, 0x0020, copy));
    EXPECT_EQ(test::ValueOf(copy), "ID");
    EXPECT_EQ(ds.CloneTag(0x0099, 0x0001), nullptr);
}

TEST(TagStore, PixelDataBecomesFrameData) {
    MCDicom a, b;
    auto pixels = Raw(0x7FE0, 0x0010, "OW", std::string(8, 'x'));
    // The same element goes into both sets and stays owned by this test, so neither call may take
    // it over. SetTag turns pixel data into frame data, while AddTag stores it as an ordinary
    // element.
    ASSERT_TRUE(a.SetTag(pixels.get()));
    EXPECT_TRUE(a.FindTag(0x7FE0, 0x0010)->IsFrameData());
    ASSERT_TRUE(b.AddTag(pixels.get()));
    EXPECT_FALSE(b.FindTag(0x7FE0, 0x0010)->IsFrameData());
}

TEST(TagStore, CompressionNameByTransferSyntax) {
    struct Case {
        // A std::string keeps the NUL that ends one of the cases: 22 characters and the pad make
        // 23 bytes.
        std::string uid;
        const char* name;
    } cases[] = {{"1.2.840.10008.1.2", "NONE"},
                 {"1.2.840.10008.1.2.1.99", "NONE"},
                 {"1.2.840.10008.1.2.4.50", "JPEG"},
                 {"1.2.840.10008.1.2.4.70", "JPEG Lossless"},
                 {"1.2.840.10008.1.2.4.80", "JPEG-LS Lossless"},
                 {"1.2.840.10008.1.2.4.81", "JPEG-LS Lossy"},
                 {"1.2.840.10008.1.2.4.90", "JPEG2000 Lossless"},
                 {"1.2.840.10008.1.2.4.91 ", "JPEG2000 Lossy"},
                 {std::string("1.2.840.10008.1.2.4.91\0", 23), "JPEG2000 Lossy"},
                 {"1.2.840.10008.1.2.5", "RLE"},
                 {"1.2.840.10008.1.2.4.100", "UNKNOWN"},
                 {"", "UNKNOWN"}};
    for (const auto& c : cases) {
        const std::string& uid = c.uid;
        MCDicom ds;
        Put(ds, 0x0028, 0x0010, "US", U16(4));
        auto ts = Raw(0x0002, 0x0010, "UI", uid);
        ASSERT_TRUE(ds.SetTag(ts.get()));
        EXPECT_EQ(ds.compressionName, c.name) << c.uid;  // one-element update
        ds.UpdateImageAttributes();
        EXPECT_EQ(ds.compressionName, c.name) << c.uid;  // full pass
        EXPECT_EQ(ds.rows, 4);
        EXPECT_EQ(ds.frameCount, 1);
    }
    // No transfer syntax element at all means uncompressed, unlike an empty one, which gives
    // UNKNOWN above.
    MCDicom none;
    none.UpdateImageAttributes();
    EXPECT_EQ(none.compressionName, "NONE");
    EXPECT_TRUE(none.IsUncompressed());

    MCDicom bigJpeg;
    Put(bigJpeg, 0x0002, 0x0010, "UI", "1.2.840.10008.1.2.4.50");
    bigJpeg.littleEndian = false;
    // The two queries are not opposites: with big endian data both hold, so neither can stand for
    // the negation of the other.
    EXPECT_TRUE(bigJpeg.IsUncompressed());
    EXPECT_TRUE(bigJpeg.IsJPEGLossy());
}

TEST(TagStore, AttributeFallbacksAndEstimates) {
    MCDicom ds;
    Put(ds, 0x0028, 0x0100, "US", U16(16));
    EXPECT_TRUE(ds.IsMonochrome2());
    // A slope of zero is replaced by 1 and does not count as a given rescale; the intercept below
    // does.
    Put(ds, 0x0028, 0x1053, "DS", "0 ");
    EXPECT_EQ(ds.rescaleSlope, 1.0);
    EXPECT_FALSE(ds.rescaleGiven);
    Put(ds, 0x0028, 0x1052, "DS", "-1024 ");
    EXPECT_TRUE(ds.rescaleGiven);
    Put(ds, 0x0028, 0x0010, "US", U16(40000));
    Put(ds, 0x0028, 0x0011, "US", U16(40000));
    Put(ds, 0x0028, 0x0008, "IS", "10");
    ds.UpdateImageAttributes();
    // 64-bit arithmetic: 10 frames of 40000 x 40000 x 2 bytes, held once, and one shown at 4 bytes a pixel.
    EXPECT_EQ(ds.memoryEstimate, int64_t(10) * int64_t(1600000000) * 2 + int64_t(1600000000) * 4);

    // Read from a file, stored pixels cost the file once (an 8-bit file of 4 GiB opens at about
    // 4 GiB), compressed ones their fragments and the frames decoded from them.
    ds.fileSize = uint64_t(10) * 1600000000 * 2 + 4096;
    ds.UpdateImageAttributes();
    // The file size, 32,000,004,096 bytes, stands in place of the 32,000,000,000 for the stored
    // frames; the shown frame adds 6,400,000,000.
    EXPECT_EQ(ds.memoryEstimate, int64_t(ds.fileSize) + int64_t(1600000000) * 4);
    ds.framesOnDemand = true;
    Put(ds, 0x0002, 0x0010, "UI", "1.2.840.10008.1.2.4.50");
    ds.fileSize = 1000000;
    ds.UpdateImageAttributes();
    // 1,000,000 + 32,000,000,000 + 6,400,000,000 bytes. The estimate still counts ten frames,
    // although GetFrameCount reports one while frames are loaded on demand.
    EXPECT_EQ(ds.memoryEstimate, 1000000 + int64_t(10) * 1600000000 * 2 + int64_t(1600000000) * 4);
    EXPECT_EQ(ds.GetFrameCount(), 1);
    ds.framesOnDemand = false;
    EXPECT_EQ(ds.GetFrameCount(), 10);

    EXPECT_TRUE(ds.SetPlanarConfiguration(1));
    EXPECT_EQ(ds.planarConfiguration, 1);
    EXPECT_FALSE(ds.SetPlanarConfiguration(2));
}

TEST(TagStore, PaletteLookupTables) {
    MCDicom ds;
    Put(ds, 0x0028, 0x0002, "US", U16(1));
    Put(ds, 0x0028, 0x0100, "US", U16(8));
    // The descriptor's three values are the number of entries, the first pixel value mapped and
    // the bits per entry.
    std::string desc = U16(256) + U16(0) + U16(16);
    std::string data;
    for (int i = 0; i < 256; ++i) data += U16(uint16_t(i));
    for (uint16_t e : {0x1101, 0x1102, 0x1103}) Put(ds, 0x0028, e, "US", desc);
    for (uint16_t e : {0x1201, 0x1202, 0x1203}) Put(ds, 0x0028, e, "OW", data);
    ASSERT_TRUE(ds.LoadPaletteLUTs());
    // No photometric interpretation is set here, so it is the tables that make the image count as
    // palette colour.
    EXPECT_TRUE(ds.IsPaletteColor());
    EXPECT_FALSE(ds.IsMonochrome2());
    auto red = ds.GetRedLUT();
    ASSERT_EQ(red.size(), 256u);
    EXPECT_EQ(red[200], 200);  // all high bytes zero: the low bytes

    MCCustomPalette palette;
    ASSERT_TRUE(ds.GetPalette(palette));
    EXPECT_EQ(palette.name, "NewPalette");
    // Only padding leaves the end; the name stays a plain file name.
    const std::pair<const char*, const char*> names[] = {{"Acme Corp ", "Acme_Corp"},
                                                         {"BIG SCANNERS", "BIG_SCANNERS"},
                                                         {"a/b\\c\x01 d", "abc_d"},
                                                         {"  ", "NewPalette"}};
    // Each round replaces the same element, so the name must follow its current value, and a value
    // of blanks falls back to the default name.
    for (const auto& [value, want] : names) {
        Put(ds, 0x0008, 0x0070, "LO", value);
        ASSERT_TRUE(ds.GetPalette(palette));
        EXPECT_EQ(palette.name, want) << value;
    }

    Put(ds, 0x0028, 0x1101, "US", U16(256));  // wrong descriptor length
    EXPECT_FALSE(ds.LoadPaletteLUTs());
}

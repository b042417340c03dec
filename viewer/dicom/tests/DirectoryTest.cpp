/*
 * These tests check the byte offsets that link the records of a DICOM directory. A small directory
 * is built in memory with all offsets zero, UpdateDirectoryOffsets fills them in, and the dataset
 * is then written to a memory sink whose bytes are searched for the real item starts. The update
 * has to come before ItemOffsets, because that search begins at the stored offset of the first
 * record.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "MCDicom.h"
#include "TestUtil.h"

using namespace tavren::dicom;
using test::Raw;

namespace {
// Makes one directory record as an item of undefined length, with both link offsets zero. With
// offsetsFirst false another element precedes 1400, so that the item start can't be confused with
// a fixed distance from the link element.
std::unique_ptr<MCDicomTag> Record(const std::string& type, bool offsetsFirst = true) {
    auto item = std::make_unique<MCDicomTag>(0xFFFE, 0xE000);
    item->longLength = kUndefinedLength;
    auto next = Raw(0x0004, 0x1400, "UL", std::string(4, '\0'));
    auto lower = Raw(0x0004, 0x1420, "UL", std::string(4, '\0'));
    std::string t = type;
    // DICOM values have even length: "STUDY" has 5 characters and gets a space, "SERIES" has 6 and
    // stays.
    if (t.size() & 1) t.push_back(' ');
    if (!offsetsFirst) item->AddItem(Raw(0x0004, 0x1410, "US", std::string("\xFF\xFF", 2)));
    item->AddItem(std::move(next));
    item->AddItem(Raw(0x0004, 0x1410, "US", std::string("\xFF\xFF", 2)));
    item->AddItem(std::move(lower));
    item->AddItem(Raw(0x0004, 0x1430, "CS", t));
    return item;
}

// The tag must exist and hold at least four bytes. Copying avoids an unaligned read, and the
// number is taken in the host's byte order.
uint32_t U32(const MCDicomTag* t) {
    uint32_t v;
    std::memcpy(&v, t->value.data(), 4);
    return v;
}

struct Directory {
    MCDicom ds;
    MCDicomTag* records = nullptr;
    explicit Directory(const std::vector<std::string>& types, bool offsetsFirst = true) {
        ds.part10 = true;
        ds.keepGroupLengths = false;
        // The UID has 19 characters; the explicit size of 20 brings in the NUL that makes it even.
        // It selects explicit little endian, which the byte search in ItemOffsets depends on.
        auto ts = Raw(0x0002, 0x0010, "UI", std::string("1.2.840.10008.1.2.1\0", 20));
        ds.SetTag(ts.get());
        auto first = Raw(0x0004, 0x1200, "UL", std::string(4, '\0'));
        ds.SetTag(first.get());
        auto last = Raw(0x0004, 0x1202, "UL", std::string(4, '\0'));
        ds.SetTag(last.get());
        auto seq = std::make_unique<MCDicomTag>(0x0004, 0x1220);
        seq->SetOwnVR("SQ");
        seq->longLength = kUndefinedLength;
        for (const auto& t : types) seq->AddItem(Record(t, offsetsFirst));
        ds.AttachTag(std::move(seq));
        // The move has emptied seq, so the pointer is fetched from the dataset, which owns the
        // sequence now.
        records = ds.FindTag(0x0004, 0x1220);
    }
    uint32_t Next(int i) { return U32(records->FindInItem(i, 0x1400, 0x0004)); }
    uint32_t Lower(int i) { return U32(records->FindInItem(i, 0x1420, 0x0004)); }
    // Offsets of the item starts as the written file has them.
    std::vector<uint32_t> ItemOffsets() {
        MemorySink sink;
        EXPECT_TRUE(ds.WriteToSink(sink));
        std::vector<uint32_t> offsets;
        const auto& b = sink.bytes;
        uint32_t first = U32(ds.FindTag(0x0004, 0x1200));
        for (std::size_t i = first; i + 4 <= b.size(); ++i) {
            // In little endian the item tag FFFE,E000 is written FE FF 00 E0. The FF after it is
            // the first byte of the undefined length that Record gives each item.
            if (b[i] == 0xFE && b[i + 1] == 0xFF && b[i + 2] == 0x00 && b[i + 3] == 0xE0 && b[i + 4] == 0xFF)
                offsets.push_back(uint32_t(i));
        }
        return offsets;
    }
};
}  // namespace

TEST(DirectoryOffsets, OnePatientTwoImages) {
    Directory d({"PATIENT", "STUDY", "SERIES", "IMAGE", "IMAGE"});
    d.ds.UpdateDirectoryOffsets();
    std::vector<uint32_t> at = d.ItemOffsets();
    // Stops the test here, since the checks below index this vector.
    ASSERT_EQ(at.size(), 5u);
    EXPECT_EQ(U32(d.ds.FindTag(0x0004, 0x1200)), at[0]);
    std::vector<uint32_t> next, lower;
    for (int i = 0; i < 5; ++i) {
        next.push_back(d.Next(i));
        lower.push_back(d.Lower(i));
    }
    // Zero means no link. Only the first image has a following sibling, at[4], while patient,
    // study and series each lead down to the record right after them.
    EXPECT_EQ(next, (std::vector<uint32_t>{0, 0, 0, at[4], 0}));
    EXPECT_EQ(lower, (std::vector<uint32_t>{at[1], at[2], at[3], 0, 0}));
    EXPECT_EQ(U32(d.ds.FindTag(0x0004, 0x1202)), at[0]);  // the only record of the root entity
}

TEST(DirectoryOffsets, LevelsAndCase) {
    // By index: patient 0, study 1, series 2 with image 3, series 4 with images 5 and 6, patient
    // 7. The lower-case type must rank like the upper-case one.
    Directory d({"PATIENT", "STUDY", "SERIES", "IMAGE", "SERIES", "IMAGE", "image", "PATIENT"});
    d.ds.UpdateDirectoryOffsets();
    std::vector<uint32_t> at = d.ItemOffsets();
    ASSERT_EQ(at.size(), 8u);
    EXPECT_EQ(d.Next(0), at[7]);  // the next patient, however many records lie between
    EXPECT_EQ(d.Next(2), at[4]);
    EXPECT_EQ(d.Next(3), 0u);     // an IMAGE followed by a SERIES ends its level
    EXPECT_EQ(d.Next(5), at[6]);  // the records of one series are one entity, whatever their type
    EXPECT_EQ(d.Lower(5), 0u);
    EXPECT_EQ(U32(d.ds.FindTag(0x0004, 0x1202)), at[7]);

    // Records of other types below a series (a report, a presentation state) link like images.
    Directory mixed({"PATIENT", "STUDY", "SERIES", "IMAGE", "SR DOCUMENT", "PRESENTATION", "SERIES", "KEY OBJECT DOC"});
    mixed.ds.UpdateDirectoryOffsets();
    std::vector<uint32_t> m = mixed.ItemOffsets();
    ASSERT_EQ(m.size(), 8u);
    EXPECT_EQ(mixed.Next(3), m[4]);
    EXPECT_EQ(mixed.Next(4), m[5]);
    // The presentation state is the last record of its series; the series after it belongs to the
    // level above.
    EXPECT_EQ(mixed.Next(5), 0u);
    EXPECT_EQ(mixed.Next(2), m[6]);
    EXPECT_EQ(mixed.Lower(6), m[7]);
    EXPECT_EQ(mixed.Lower(4), 0u);

    // The offset is the start of the item, whatever element comes first in it.
    Directory other({"PATIENT", "STUDY"}, false);
    other.ds.UpdateDirectoryOffsets();
    std::vector<uint32_t> starts = other.ItemOffsets();
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(other.Lower(0), starts[1]);
}

/*
 * Pins the byte counts MCDicom gives for elements, items and sequences, and the group length
 * elements (gggg,0000) built on them. The elements are made by hand, so the expected numbers can
 * be added up from header, value and, for undefined lengths, an 8-byte delimiter. The data set's
 * explicitVR flag changes those sums, and keepGroupLengths decides whether group totals are
 * created and kept up as elements come and go.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "MCDicom.h"
#include "TestUtil.h"

using namespace tavren::dicom;
using test::Raw;

namespace {
uint32_t GroupLength(const MCDicom& ds, uint16_t g) {
    MCDicomTag* t = ds.FindTag(g, 0);
    // A missing element gives a marker instead of 0, since 0 is a possible group length.
    if (!t) return 0xDEADBEEF;
    uint32_t v;
    std::memcpy(&v, t->value.data(), 4);
    return v;
}

// No VR is set here, so a test can give the sequence its own, such as UN.
std::unique_ptr<MCDicomTag> UndefinedSequenceWithOneItem() {
    auto seq = std::make_unique<MCDicomTag>(0x0008, 0x1140);
    seq->longLength = kUndefinedLength;
    auto item = std::make_unique<MCDicomTag>(0xFFFE, 0xE000);
    item->longLength = kUndefinedLength;
    item->AddItem(Raw(0x0008, 0x1150, "UI", "1.2.3.45"));
    seq->AddItem(std::move(item));
    return seq;
}
}  // namespace

TEST(Lengths, EncodedLengthsExplicitAndImplicit) {
    MCDicom ds;
    auto name = Raw(0x0010, 0x0010, "PN", "0123456789");
    auto pixels = std::make_unique<MCFrameDataTag>(0x7FE0, 0x0010);
    pixels->SetOwnVR("OW");
    pixels->AddFrame(std::vector<uint8_t>(524288));
    auto seq = UndefinedSequenceWithOneItem();
    ds.explicitVR = true;
    // 8 bytes of header and 10 of value; OW has a 12-byte explicit header, so the pixels take 12 +
    // 524288.
    EXPECT_EQ(ds.GetEncodedLength(name.get()), 18);
    EXPECT_EQ(ds.GetEncodedLength(pixels.get()), 524300);
    // Sequence header 12, then the item with header 8, UID element 8 + 8 and delimiter 8, then the
    // sequence delimiter 8: 52 in all.
    EXPECT_EQ(ds.GetEncodedLength(seq.get()), 12 + (8 + 16 + 8) + 8);
    ds.explicitVR = false;
    EXPECT_EQ(ds.GetEncodedLength(name.get()), 18);
    // Implicit headers take 8 bytes whatever the VR, so OW loses four while PN stays the same.
    EXPECT_EQ(ds.GetEncodedLength(pixels.get()), 524296);

    // A defined item learns its length while it is measured; measuring twice changes nothing.
    MCDicomTag item(0xFFFE, 0xE000);
    // 2 does not match the content, which takes 8 + 2 = 10 bytes; measuring replaces it and
    // returns 18 with the item's own header.
    item.longLength = 2;
    item.AddItem(Raw(0x0010, 0x0020, "LO", "AB"));
    ds.explicitVR = true;
    EXPECT_EQ(ds.GetItemLength(&item), 18);
    EXPECT_EQ(item.longLength, 10u);
    EXPECT_EQ(ds.GetItemLength(&item), 18);

    // An undefined-length UN counts its own header as explicit and its content as implicit.
    auto un = UndefinedSequenceWithOneItem();
    un->SetOwnVR("UN");
    EXPECT_EQ(ds.GetEncodedLength(un.get()), 12 + (8 + 16 + 8) + 8);
    // Measuring the implicit content must leave the data set's flag as it was, or later lengths
    // would be wrong.
    EXPECT_TRUE(ds.explicitVR);
}

TEST(Lengths, GroupLengthsFollowInsertAndRemove) {
    MCDicom ds;  // keeps group lengths by default
    auto a = Raw(0x0008, 0x0060, "CS", "CT");
    // The local pointer stays the owner, so the same element can be set in a second data set
    // below; AttachTag takes ownership instead.
    ds.SetTag(a.get());
    EXPECT_EQ(GroupLength(ds, 0x0008), 10u);
    auto b = Raw(0x0008, 0x0070, "LO", "ACME");
    ds.SetTag(b.get());
    // 8 + 2 for the first element and 8 + 4 for the second; the group length element does not
    // count itself.
    EXPECT_EQ(GroupLength(ds, 0x0008), 22u);
    ds.RemoveTag(0x0008, 0x0060);
    ds.RemoveTag(0x0008, 0x0070);
    EXPECT_EQ(ds.FindTag(0x0008, 0), nullptr);  // last element gone, group length gone

    MCDicom off;
    off.keepGroupLengths = false;
    auto gl = std::make_unique<MCDicomTag>(0x0008, 0x0000);
    off.AttachTag(std::move(gl));
    // With the flag off, changing group 0008 drops the group length it had. Group 0002 differs:
    // its length is kept and refreshed if present.
    off.SetTag(a.get());
    EXPECT_EQ(off.FindTag(0x0008, 0), nullptr);
    // The explicit size keeps the trailing null pad, which makes the value 20 bytes and the
    // element 28.
    auto ts = Raw(0x0002, 0x0010, "UI", std::string("1.2.840.10008.1.2.1\0", 20));
    off.SetTag(ts.get());
    EXPECT_EQ(off.FindTag(0x0002, 0), nullptr);  // never created with the flag off
    off.AttachTag(std::make_unique<MCDicomTag>(0x0002, 0x0000));
    auto cls = Raw(0x0002, 0x0002, "UI", "1.23");
    off.SetTag(cls.get());
    EXPECT_EQ(GroupLength(off, 0x0002), 28u + 12u);  // refreshed when present
}

TEST(Lengths, SwitchingKeepGroupLengthsOn) {
    MCDicom ds;
    ds.keepGroupLengths = false;
    struct Row {
        uint16_t g, e;
        const char* vr;
        std::string v;
    };
    for (const Row& r : {Row{0x0002, 0x0010, "UI", std::string("1.2.840.10008.1.2.1\0", 20)}, Row{0x0008, 0x0060, "CS", "CT"},
                         Row{0x0010, 0x0010, "PN", "A^B "}, Row{0x0028, 0x0010, "US", std::string("\x04\x00", 2)}}) {
        auto t = Raw(r.g, r.e, r.vr, r.v);
        ds.SetTag(t.get());
    }
    auto px = Raw(0x7FE0, 0x0010, "OW", std::string(32, '\0'));
    ds.SetTag(px.get());
    // The cast is unchecked and relies on the data set holding Pixel Data as an MCFrameDataTag.
    // The 32 bytes are given both as value and as frame but count once: 12 + 32 = 44.
    static_cast<MCFrameDataTag*>(ds.FindTag(0x7FE0, 0x0010))->AddFrame(std::vector<uint8_t>(32));
    ds.SetKeepGroupLengths(true);
    EXPECT_EQ(GroupLength(ds, 0x0002), 28u);
    EXPECT_EQ(GroupLength(ds, 0x0008), 10u);
    EXPECT_EQ(GroupLength(ds, 0x0010), 12u);
    EXPECT_EQ(GroupLength(ds, 0x0028), 10u);
    EXPECT_EQ(GroupLength(ds, 0x7FE0), 44u);
    const int count = ds.GetTagCount();
    // Switching on again must refresh the existing group lengths, not add second ones.
    ds.SetKeepGroupLengths(true);
    EXPECT_EQ(ds.GetTagCount(), count);
}

TEST(Lengths, SequenceItemsReceiveMissingGroupLengths) {
    MCDicom ds;
    MCDicomTag seq(0x0008, 0x1115);
    auto first = std::make_unique<MCDicomTag>(0xFFFE, 0xE000);
    first->AddItem(Raw(0x0008, 0x1150, "UI", "1.2"));
    first->AddItem(Raw(0x0010, 0x0010, "PN", "A^B "));
    auto second = std::make_unique<MCDicomTag>(0xFFFE, 0xE000);
    second->AddItem(Raw(0x0008, 0x1150, "UI", "3.4"));
    seq.AddItem(std::move(first));
    seq.AddItem(std::move(second));
    // Groups are gathered across the items: group 0010 occurs only in the first, yet the second
    // also receives a (0010,0000), with length zero as it has no such elements.
    ds.AddSequenceGroupLengths(&seq);
    MCDicomTag* item2 = seq.GetChild(1);
    ASSERT_EQ(item2->GetChildCount(), 3);
    EXPECT_EQ(item2->GetChild(0)->element, 0x0000);
    EXPECT_EQ(item2->GetChild(1)->group, 0x0008);
    MCDicomTag* g10 = item2->GetChild(2);
    EXPECT_EQ(g10->group, 0x0010);
    EXPECT_EQ(g10->element, 0x0000);
    EXPECT_EQ(test::ValueOf(*g10), std::string(4, '\0'));
}

/*
 * These tests exercise a single element: how values are padded, cut and cleaned for their VR, how
 * numbers are read from binary and text, and how elements are copied, compared and placed in an
 * item. An element keeps its bytes apart from its two length fields, short and long, so many
 * checks look at both sides.
 */
#include <gtest/gtest.h>

#include "MCDicomTag.h"
#include "TestUtil.h"

using namespace tavren::dicom;
using tavren::dicom::test::ValueOf;

TEST(Element, GroupLengthConstruction) {
    MCDicomTag t(0x0010, 0x0000);
    EXPECT_EQ(t.GetVR(), "UL");
    EXPECT_EQ(t.description, "Group Length");
    EXPECT_EQ(t.shortLength, 4);
    EXPECT_EQ(ValueOf(t), std::string(4, '\0'));
}

TEST(Element, PadValuePerVR) {
    // Cleaning comes together with padding. In "ab c%" the letters become upper case, the percent
    // sign becomes an underscore, and a space brings the 5 characters to 6. A DA value shorter
    // than 8 is filled up to 8, one of 9 goes to 10.
    struct Case {
        uint16_t g, e;
        std::string in, out;
        bool inLong;  // length expected in the long field afterwards
    } cases[] = {
        {0x0010, 0x0010, "Doe", "Doe ", false},                                        // PN odd -> space
        {0x0008, 0x0018, std::string(65, '1'), std::string(64, '1'), false},           // UI 65 -> 66 -> 64
        {0x0008, 0x0018, "1.2a", "1.20", false},                                       // UI characters
        {0x0008, 0x0060, "ab c%", "AB C_ ", false},                                    // CS
        {0x0008, 0x0054, "abcdefghijklmnopq", "ABCDEFGHIJKLMNOP", false},               // AE 17 -> 16
        {0x0008, 0x0020, "200901011", "200901011 ", false},                            // DA 9 -> 10
        {0x0008, 0x0020, "2009.01.01", "2009.01.01", false},                           // DA 10 kept
        {0x0008, 0x0020, "2009", "2009    ", false},                                   // DA short -> 8
        {0x0010, 0x1010, "045YX", "045Y", false},                                      // AS exactly 4
        {0x0008, 0x0070, "A\\B", "A/B ", false},                                       // LO single value
        {0x0009, 0x0010, "", "", false},                                               // no VR: untouched
    };
    for (const auto& c : cases) {
        MCDicomTag t;
        // Only the tag is given, so the VR follows from it. An empty value is passed as a null
        // pointer with length 0.
        ASSERT_TRUE(t.SetTagAndValue(c.g, c.e, uint32_t(c.in.size()), c.in.empty() ? nullptr : c.in.data()));
        EXPECT_EQ(ValueOf(t), c.out) << c.in;
        EXPECT_EQ(t.GetLength(), c.out.size()) << c.in;
    }
    // OB given in the short field: moved to the long field and padded with NUL.
    MCDicomTag ob(0x0009, 0x1000);
    ob.SetOwnVR("OB");
    ob.value = {1, 2, 3};
    // Set by hand, since assigning the bytes directly does not touch the length fields.
    ob.shortLength = 3;
    ob.PadValue();
    EXPECT_EQ(ob.shortLength, 0);
    EXPECT_EQ(ob.longLength, 4u);
    EXPECT_EQ(ob.value.back(), 0);
    // The PN limit applies to each component group.
    std::string name = std::string(64, 'A') + "=" + std::string(70, 'B');
    MCDicomTag pn;
    pn.SetTagAndValue(0x0010, 0x0010, uint32_t(name.size()), name.data());
    // The second group is cut from 70 to 64. Together with the first group and "=" that makes 129
    // bytes, so one space is added.
    EXPECT_EQ(ValueOf(pn), std::string(64, 'A') + "=" + std::string(64, 'B') + " ");
}

TEST(Element, NumbersFromBinaryAndText) {
    using test::Raw;
    EXPECT_EQ(Raw(0x0028, 0x0010, "US", test::U16(0xFFFF))->GetInteger(), -1);
    EXPECT_EQ(Raw(0x0028, 0x0010, "US", test::U16(0xFFFF))->GetUnsigned(), 65535);
    // Four bytes are read as one 32-bit number, not as two values: 1 in the low half and 2 in the
    // high half give 0x00020001.
    EXPECT_EQ(Raw(0x0028, 0x0010, "US", test::U16(1) + test::U16(2))->GetInteger(), 0x00020001);
    EXPECT_EQ(Raw(0x0020, 0x0013, "IS", " 12 ")->GetInteger(), 12);
    // Text is read up to the first character that can't continue an integer, so fractions are
    // dropped towards zero and only the first of several values counts.
    EXPECT_EQ(Raw(0x0020, 0x0013, "IS", "1.9 ")->GetInteger(), 1);
    EXPECT_EQ(Raw(0x0020, 0x0013, "IS", "-7\\8")->GetInteger(), -7);
    EXPECT_EQ(Raw(0x0028, 0x1050, "DS", "-2.7")->GetInteger(), -2);
    EXPECT_DOUBLE_EQ(Raw(0x0028, 0x1053, "DS", "1.5E2 ")->GetDecimal(), 150.0);
    // Too large a number is held at the maximum instead of wrapping.
    EXPECT_EQ(Raw(0x0020, 0x0013, "IS", "99999999999")->GetInteger(), INT32_MAX);
    double two[2] = {1.5, 2.5};
    // Sixteen bytes hold two doubles, and GetFloat gives 0 for that; with exactly eight bytes it
    // returns the number.
    EXPECT_EQ(Raw(0x0018, 0x9087, "FD", std::string(reinterpret_cast<char*>(two), 16))->GetFloat(), 0.0);
    EXPECT_EQ(Raw(0x0018, 0x9087, "FD", std::string(reinterpret_cast<char*>(two), 8))->GetFloat(), 1.5);
    EXPECT_EQ(ParseIntegerString("   "), 0);
    EXPECT_EQ(ParseIntegerString(" 3x4"), 3);
}

TEST(Element, CopyCompareAndUndefinedLength) {
    MCDicomTag noBytes(0x0010, 0x0010);
    // A length without bytes: the copy gets six spaces for it, and IsEqual treats both forms as
    // the same.
    noBytes.shortLength = 6;
    MCDicomTag copy;
    copy.CopyFrom(noBytes);
    EXPECT_EQ(ValueOf(copy), "      ");
    EXPECT_TRUE(MCDicomTag::IsEqual(&noBytes, &copy));

    // An undefined length is no value length: nothing is allocated for it.
    MCDicomTag seq(0x0008, 0x1140);
    seq.longLength = kUndefinedLength;
    MCDicomTag seqCopy;
    seqCopy.CopyFrom(seq);
    EXPECT_TRUE(seqCopy.value.empty());
    EXPECT_EQ(seq.GetValueString(), "");
    // The same with a private tag, so the rule does not hang on the tag being a listed sequence.
    MCDicomTag unknown(0x0009, 0x1001);
    unknown.longLength = kUndefinedLength;
    MCDicomTag unknownCopy;
    unknownCopy.CopyFrom(unknown);
    EXPECT_TRUE(unknownCopy.value.empty());

    auto a = test::Raw(0x0010, 0x0020, "LO", "ID01");
    // The VR differs only in case. Once the values agree the two elements are equal, so the case
    // is ignored.
    auto b = test::Raw(0x0010, 0x0020, "lo", "ID02");
    EXPECT_FALSE(MCDicomTag::IsEqual(a.get(), b.get()));
    b->value = a->value;
    EXPECT_TRUE(MCDicomTag::IsEqual(a.get(), b.get()));
    EXPECT_FALSE(MCDicomTag::IsEqual(a.get(), nullptr));
}

TEST(Element, SetChildKeepsOrderAndReplacesInPlace) {
    MCDicomTag item(0xFFFE, 0xE000);
    item.AddItem(test::Raw(0x0008, 0x0016, "UI", "1.2"));
    item.AddItem(test::Raw(0x0010, 0x0010, "PN", "A^B "));
    auto uid = test::Raw(0x0008, 0x0018, "UI", "3.4");
    // 0008,0018 belongs between the two existing children and lands at index 1. The name then
    // replaces the child with its own tag, which leaves three children, not four.
    ASSERT_TRUE(item.SetChild(uid.get()));
    auto name = test::Raw(0x0010, 0x0010, "PN", "C^D ");
    ASSERT_TRUE(item.SetChild(name.get()));
    ASSERT_EQ(item.GetChildCount(), 3);
    EXPECT_EQ(item.GetChild(1)->element, 0x0018);
    EXPECT_EQ(ValueOf(*item.GetChild(2)), "C^D ");
    EXPECT_EQ(item.GetChild(2)->parent, &item);
    EXPECT_FALSE(item.SetChild(nullptr));
    // An index past the end gives null.
    EXPECT_EQ(item.GetChild(3), nullptr);
}

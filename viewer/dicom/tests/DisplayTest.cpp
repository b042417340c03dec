/*
 * These tests pin down how an element is shown to a user. They cover the VR guessed from the bytes
 * when the element has none, the text made from its value, and the tab-separated lines that
 * WriteText appends to a string.
 */
#include <gtest/gtest.h>

#include "MCDicom.h"
#include "TestUtil.h"

using namespace tavren::dicom;
using test::Raw;

TEST(Display, GuessVRFromValueBytes) {
    struct Case {
        // The order in which the guesses are tried decides close cases. Two unprintable bytes are
        // a little-endian number: FE FF is 0xFFFE, signed -2, and 05 00 is 5. "20091399" has eight
        // digits but no month 13, so it falls back to CS.
        std::string bytes, vr, text;
    } cases[] = {
        {std::string("\xFE\xFF", 2), "SS", "-2"},
        {std::string("\x05\x00", 2), "US", "5"},
        {"045Y", "AS", "045Y"},
        {"1234", "IS", "1234"},
        {"20091231", "DA", "20091231"},
        {"20091399", "CS", "20091399"},
        {"2009.12.31", "DT", "2009.12.31"},
        {"1.2.840.10008.1.2", "UI", "1.2.840.10008.1.2"},
        {"12:30:45.5", "TM", "12:30:45.5"},
        {"ABCDE^FGHI", "PN", "ABCDE^FGHI"},
        {"12:30:45", "CS", "12:30:45"},
        {"123456", "TM", "123456"},
        {"1.5\\2.5", "DS", "1.5\\2.5"},
        {std::string(100, 'x'), "ST", std::string(100, 'x')},
        {std::string(200, 'x'), "ST", "(Long Size Data)"},
        {std::string("\x01\x02\x03", 3), "OB", "0"},
        {"", "CS", ""},
    };
    for (const auto& c : cases) {
        // A private tag without a VR, so that nothing but the bytes can decide.
        auto t = Raw(0x0009, 0x1001, "", c.bytes);
        EXPECT_EQ(t->GetDisplayVR(), c.vr) << c.bytes;
        EXPECT_EQ(t->GetValueText(""), c.text) << c.bytes;
    }
    // An undefined length is enough to show an element as a sequence, even without a VR or
    // children.
    MCDicomTag seq(0x0009, 0x1002);
    seq.longLength = kUndefinedLength;
    EXPECT_EQ(seq.GetDisplayVR(), "SQ");
    EXPECT_EQ(seq.GetValueText(""), "(Sequence Data)");

    EXPECT_EQ(Raw(0x0008, 0x0060, "CS", std::string(200, 'A'))->GetValueText(""), "(Long Size Data)");
    EXPECT_EQ(Raw(0x7FE0, 0x0010, "OW", "abcd")->GetValueText(""), "0");
    // 40000 does not fit a signed 16-bit number and would come out as -25536 if read as one.
    EXPECT_EQ(Raw(0x0028, 0x0010, "US", test::U16(40000))->GetValueText(""), "40000");
    float f = 1.5f;
    EXPECT_EQ(Raw(0x0018, 0x9087, "FL", std::string(reinterpret_cast<char*>(&f), 4))->GetValueText(""), "1.500000");
}

TEST(Display, TextDumpLines) {
    std::string out;
    auto name = Raw(0x0010, 0x0010, "PN", "Doe^John");
    MCDicomTag::WriteText(out, name.get(), -1, "");
    // The name column is 48 wide: "Patient's Name" has 14 characters and is followed by 34 spaces.
    EXPECT_EQ(out, "(0010,0010)\tPatient's Name" + std::string(48 - 14, ' ') +
                       "\tVR: PN\tLength: 8\t Value: Doe^John\r\n");

    out.clear();
    auto priv = Raw(0x0009, 0x1001, "", "");
    MCDicomTag::WriteText(out, priv.get(), -1, "");
    EXPECT_EQ(out, "(0009,1001)\t<Unknown Tag>" + std::string(48 - 13, ' ') + "\tVR: \tLength: 0\t \r\n");

    out.clear();
    auto rows = Raw(0x0028, 0x0010, "US", test::U16(512) + test::U16(7));
    MCDicomTag::WriteText(out, rows.get(), -1, "");
    // Each number of a multi-valued element is followed by a space, the last one too.
    EXPECT_NE(out.find("\tLength: 4\t Value: 512 7 \r\n"), std::string::npos);

    out.clear();
    MCDicomTag longName(0x0018, 0x9005);
    longName.description = std::string(50, 'd');
    MCDicomTag::WriteText(out, &longName, -1, "");
    // A name over the column width is cut to 45 characters plus three dots, which makes 48 again.
    EXPECT_NE(out.find("\t" + std::string(45, 'd') + "...\t"), std::string::npos);

    // Items write no line; the elements inside them are indented one tab more.
    out.clear();
    MCDicomTag seq(0x0008, 0x1115);
    seq.SetOwnVR("SQ");
    seq.longLength = kUndefinedLength;
    auto item = std::make_unique<MCDicomTag>(0xFFFE, 0xE000);
    item->AddItem(Raw(0x0008, 0x1150, "UI", "1.2."));
    seq.AddItem(std::move(item));
    MCDicomTag::WriteText(out, &seq, -1, "");
    EXPECT_EQ(out.rfind("(0008,1115)", 0), 0u);
    // An undefined length is printed as FFFFFFFF and no value follows it.
    EXPECT_NE(out.find("Length: FFFFFFFF\t \r\n\t(0008,1150)"), std::string::npos);
}

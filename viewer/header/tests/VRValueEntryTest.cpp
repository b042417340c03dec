/*
 * Tests the rules behind the value-entry dialogs without opening one. They act in three stages: a
 * filter rewrites and then accepts or drops each typed character, a table finds the entry for a VR
 * with its dialog class and length limit, and CheckVRValue judges the finished text when OK is
 * pressed. Its result carries a kind, and depending on the VR also a message, a field number, an
 * integer or four bytes.
 */
#include "viewer/header/VRValueEntry.h"

#include <gtest/gtest.h>

using namespace tavren::header;

namespace {

// What typing `keys` into an edit with this filter leaves in it.
QString Typed(VREditFilter filter, const QString& keys)
{
    QString text;
    for (QChar k : keys) {
        // Rewriting comes first, so the filter judges the character that would appear in the edit:
        // typed m becomes M and is accepted as M.
        const QChar c = RewriteVRChar(filter, k);
        if (AcceptVRChar(filter, c))
            text += c;
    }
    return text;
}

TEST(VRValueEntry, EditFiltersPassTheirSetsOnly)
{
    // Dropped characters vanish without stopping the rest: " -X5dwy" loses the space, the hyphen
    // and the X and leaves 5DWY. The \x16 in the LOString row is Ctrl+V's control character, and
    // the escape ends there because z is no hex digit.
    const struct {
        VREditFilter filter;
        const char* keys;
        const char* shown;
    } cases[] = {
        {VREditFilter::Age, "018m", "018M"},
        {VREditFilter::Age, " -X5dwy", "5DWY"},
        {VREditFilter::Hex, "fG0a", "F0A"},
        {VREditFilter::CodeString, "abc,_ /\\-.9", "ABC_ /\\-.9"},
        {VREditFilter::Date, "2024.01-31", "2024.0131"},
        {VREditFilter::DecimalString, "1.5e-3,\\+2E", "1.5e-3\\+2E"},
        {VREditFilter::DateTime, "2024+01.5:x-", "2024+01.5-"},
        {VREditFilter::Integer, "+12a-3.", "+12-3"},
        {VREditFilter::LOString, "a\\b\x16z", "ab\x16z"},
        {VREditFilter::Time, "12:30:00.5 ", "12:30:00.5"},
        {VREditFilter::UI, "1.2.840x", "1.2.840"},
        {VREditFilter::Plain, "12a\\ ", "12a\\ "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Typed(c.filter, QString::fromLatin1(c.keys)), QString::fromLatin1(c.shown)) << c.keys;
    // Beyond ASCII only the long-string edit lets a character through; Backspace always passes,
    // the copy, cut and paste control characters only there.
    EXPECT_FALSE(AcceptVRChar(VREditFilter::CodeString, QChar(0xC9)));
    EXPECT_TRUE(AcceptVRChar(VREditFilter::LOString, QChar(0xC9)));
    EXPECT_TRUE(AcceptVRChar(VREditFilter::UI, QChar(8)));
    EXPECT_FALSE(AcceptVRChar(VREditFilter::Date, QChar(0x16)));
    // -1 stands for both empty and non-hex text, which no valid value can equal; FF gives 15 * 16
    // + 15 = 255.
    EXPECT_EQ(HexValue(""), -1);
    EXPECT_EQ(HexValue("FF"), 255);
    EXPECT_EQ(HexValue("7"), 7);
    EXPECT_EQ(HexValue("G1"), -1);
}

TEST(VRValueEntry, TableFindsTwentyTwoDialogsWithoutRegardToCase)
{
    int count = 0;
    VRValueEntries(count);
    EXPECT_EQ(count, 22);
    // An unknown VR gives a null pointer, so the lookup is asserted before its result is used.
    ASSERT_NE(FindVRValueEntry("ae"), nullptr);
    EXPECT_STREQ(FindVRValueEntry("ae")->className, "MCDlgTagAE");
    EXPECT_STREQ(FindVRValueEntry("PN")->className, "MCDlgTagPNSmall");
    EXPECT_EQ(FindVRValueEntry("CS")->maxLength, 64);
    EXPECT_EQ(FindVRValueEntry("SH")->maxLength, 16);
    // Sequences and OB have no entry in the table, so callers must be ready for null.
    EXPECT_EQ(FindVRValueEntry("SQ"), nullptr);
    EXPECT_EQ(FindVRValueEntry("OB"), nullptr);
    EXPECT_TRUE(VRHelpText("da").startsWith("DA Date\r\n\r\n"));
    EXPECT_TRUE(VRHelpText("DA").contains("\r\n\r\nLength of value: "));
    EXPECT_FALSE(VRHelpText("FL").contains('\n'));
}

TEST(VRValueEntry, OkChecks)
{
    using K = VRCheckResult::Kind;
    // The kind depends on how the value fails. For AS an empty or one-character text gives
    // Message, while "12" and "1D2W" give Help; numbers out of range or with letters give Prompt.
    // For DA the form counts and not the calendar: 20241399 is accepted, 2024013 is one digit
    // short. The SH row has 17 characters against a limit of 16.
    const struct {
        const char* vr;
        const char* value;
        K kind;
    } cases[] = {
        {"AE", "", K::Message},         {"AE", "    ", K::Message},    {"AE", " a ", K::Accept},
        {"AS", "5", K::Message},        {"AS", "", K::Message},        {"AS", "12D", K::Accept},
        {"AS", "018Y", K::Accept},      {"AS", "1D2W", K::Help},       {"AS", "12", K::Help},
        {"DA", "20240131", K::Accept},  {"DA", "2024.01.31", K::Accept}, {"DA", "2024013", K::Help},
        {"DA", "", K::Help},            {"DA", "20241399", K::Accept}, {"DA", "2024-01-31", K::Help},
        {"US", "65535", K::Accept},     {"US", "65536", K::Prompt},    {"US", "-1", K::Prompt},
        {"SL", "12a", K::Prompt},       {"SS", "-32768", K::Accept},   {"SS", "32768", K::Prompt},
        {"UL", "4294967295", K::Accept}, {"UL", "-1", K::Prompt},      {"IS", " 42 ", K::Accept},
        {"FL", "1.5e-3", K::Accept},    {"FD", "x", K::Prompt},        {"CS", "", K::Accept},
        {"SH", "12345678901234567", K::Prompt},
    };
    for (const auto& c : cases) {
        const VRValueEntry* entry = FindVRValueEntry(c.vr);
        ASSERT_NE(entry, nullptr) << c.vr;
        EXPECT_EQ(CheckVRValue(*entry, {QString::fromLatin1(c.value)}).kind, c.kind) << c.vr << " " << c.value;
    }
    // The trailing spaces belong to the message and are compared too.
    EXPECT_EQ(CheckVRValue(*FindVRValueEntry("AS"), {"5"}).message, "Length must be 4 bytes    ");
    EXPECT_EQ(CheckVRValue(*FindVRValueEntry("AE"), {"  "}).message,
              "The value made of spaces, meaning\n \"no application name specified\",\n shall not be used.");
    EXPECT_EQ(CheckVRValue(*FindVRValueEntry("US"), {"512"}).integer, 512);

    const VRValueEntry& at = *FindVRValueEntry("AT");
    // An attribute tag comes as four fields read as hexadecimal, so "10" gives the byte 0x10 and
    // not 10. The bytes keep the order of the fields.
    const VRCheckResult tag = CheckVRValue(at, {"8", "0", "10", "0"});
    EXPECT_EQ(tag.kind, K::Accept);
    EXPECT_EQ(tag.bytes, (std::array<std::uint8_t, 4>{0x08, 0x00, 0x10, 0x00}));
    const VRCheckResult missing = CheckVRValue(at, {"8", "0", "", "0"});
    EXPECT_EQ(missing.kind, K::Message);
    // The field index counts from 0 and the message from 1, so field 2 is "Value 3".
    EXPECT_EQ(missing.field, 2);
    EXPECT_FALSE(missing.error);
    EXPECT_EQ(missing.message, "Please complete Value 3 or press Cancel    ");
}

}  // namespace

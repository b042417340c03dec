/*
 * Checks how character sets steer text values: the code page chosen for a set, decoding and
 * encoding of values under it, and the rewriting of a data set's stored text when its character
 * set element changes. Non-ASCII input is mostly spelled as byte escapes, while expected text is
 * UTF-8 in the source.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "MCDicom.h"
#include "TestUtil.h"
#include "platform/text/ValueText.h"

using namespace tavren::dicom;
using test::Raw;
using test::ValueOf;

// A result of 0 means no code page was found, as for an empty set, a lower-case term or ISO_IR 6.
// In the pair of IR 100 and IR 126 the answer is 28597, that of IR 126, although IR 100 comes
// first.
TEST(Charset, CodePageTableInOrder) {
    struct Case {
        const char* set;
        uint16_t cp;
    } cases[] = {
        {"ISO_IR 126", 28597}, {"ISO 2022 IR 126", 28597}, {"ISO_IR 100", 28591}, {"ISO 2022 IR 100", 28591},
        {"ISO_IR 101", 28592}, {"ISO 2022 IR 101", 28592}, {"ISO_IR 109", 28593}, {"ISO 2022 IR 109", 28593},
        {"ISO_IR 110", 28594}, {"ISO 2022 IR 110", 28594}, {"ISO_IR 148", 28599}, {"ISO 2022 IR 148", 28599},
        {"ISO_IR 127", 28596}, {"ISO 2022 IR 127", 28596}, {"ISO_IR 138", 28598}, {"ISO 2022 IR 138", 28598},
        {"ISO_IR 144", 28595}, {"ISO 2022 IR 144", 28595}, {"ISO_IR 149", 949},   {"ISO 2022 IR 149", 949},
        {"ISO_IR 192", 65001}, {"ISO 2022 IR 192", 65001}, {"GB18030", 54936},    {"ISO_IR 166", 874},
        {"ISO 2022 IR 166", 874}, {"ISO_IR 13", 932},      {"ISO 2022 IR 13", 932}, {"ISO_IR 14", 932},
        {"ISO 2022 IR 14", 932}, {"ISO_IR 87", 50222},     {"ISO 2022 IR 87", 50222}, {"ISO_IR 159", 50222},
        {"ISO 2022 IR 159", 50222},
        // Multi-valued sets and terms outside the table
        {"ISO 2022 IR 6\\ISO 2022 IR 149", 949}, {"ISO 2022 IR 100\\ISO 2022 IR 126", 28597},
        {"ISO 2022 IR 6\\ISO 2022 IR 87", 50222}, {"", 0}, {"ISO_IR 6", 0}, {"iso_ir 100", 0},
        {"ISO 2022 IR 58", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(CodePageForCharacterSet(c.set), c.cp) << c.set;
}

// Each case is decoded, then its text is encoded and decoded again. The round trip compares text
// and not bytes, so the encoder may choose other escape sequences than the input had. Empty groups
// count too: a trailing "=" and a doubled "==" must survive.
TEST(Charset, PersonNameGroupsKeepTheirSeparators) {
    const std::string jis = "\x1b$B;3ED\x1b(B";  // 山田 in ISO 2022 JIS X 0208
    struct Case {
        std::string bytes, charset, text;
    } cases[] = {
        {"Yamada=" + jis + "=", "ISO 2022 IR 6\\ISO 2022 IR 87", "Yamada=山田="},
        {"Yamada==" + jis, "ISO 2022 IR 6\\ISO 2022 IR 87", "Yamada==山田"},
        {"Yamada=", "ISO 2022 IR 6\\ISO 2022 IR 87", "Yamada="},
        {"Buc^J\xe9r\xf4me", "ISO_IR 100", "Buc^Jérôme"},
        {"Wang=\xe7\x8e\x8b", "ISO_IR 192", "Wang=王"},
        {"Wang=\xcd\xf5", "GB18030", "Wang=王"},
        {"\x1b$)C\xb1\xe8\xc8\xf1\xc1\xdf\x1b(B", "\\ISO 2022 IR 149", "김희중"},  // whole-value path
        {"Hong=\x1b$)C\xfb\xf3", "ISO 2022 IR 6\\ISO 2022 IR 149", "Hong=洪"},     // per-group path
        {"Caf\xe9", "", "Café"},  // no character set: Windows-1252
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeValueText(c.bytes, c.charset), c.text) << c.text;
        EXPECT_EQ(DecodeValueText(EncodeValueText(c.text, c.charset), c.charset), c.text) << c.text;
    }
    // Korean encoding designates KS X 1001 before every component after the first group.
    std::string encoded = EncodeWithCharset("Hong^Gildong=홍^길동", "ISO 2022 IR 149");
    EXPECT_EQ(encoded, "Hong^Gildong=\x1b$)C\xc8\xab^\x1b$)C\xb1\xe6\xb5\xbf");
    // Without a group before it, the first component has no escape sequence, but the one after the
    // caret does.
    EXPECT_EQ(EncodeWithCharset("홍^길동", "ISO 2022 IR 149"), "\xc8\xab^\x1b$)C\xb1\xe6\xb5\xbf");
}

// Stores text before any character set is present, then adds ISO_IR 192 and expects the values to
// be rewritten as UTF-8. A sequence item with its own character set checks that nested text is
// decoded by that set and not by the outer one.
TEST(Charset, ChangingTheSetReencodesTextValues) {
    MCDicom ds;
    auto name = Raw(0x0010, 0x0010, "PN", "Buc^J\xe9r\xf4me ");
    ds.SetTag(name.get());
    auto other = Raw(0x0010, 0x1001, "PN", " Other^Name ");  // loses its blanks, padded again
    ds.SetTag(other.get());
    auto multi = Raw(0x0008, 0x1090, "LO", "A\\B ");
    ds.SetTag(multi.get());
    auto seq = std::make_unique<MCDicomTag>(0x0008, 0x1115);
    seq->SetOwnVR("SQ");
    auto item = std::make_unique<MCDicomTag>(0xFFFE, 0xE000);
    item->AddItem(Raw(0x0008, 0x0005, "CS", "ISO_IR 100"));
    item->AddItem(Raw(0x0008, 0x103E, "LO", "S\xe9rie "));
    seq->AddItem(std::move(item));
    ds.AttachTag(std::move(seq));
    // Taken before the set changes, so that the same name can be compared across the rewrite.
    const std::string before = ds.GetPatientName();
    auto set = Raw(0x0008, 0x0005, "CS", "ISO_IR 192");
    ds.SetTag(set.get());
    // The ten letters take 12 bytes, as é and ô grow to two bytes each. That is already even, so
    // no pad blank follows.
    EXPECT_EQ(ValueOf(*ds.FindTag(0x0010, 0x0010)), "Buc^J\xc3\xa9r\xc3\xb4me");
    EXPECT_EQ(ds.GetPatientName(), before.substr(0, before.size() - 1));  // the pad blank is trimmed
    EXPECT_EQ(ValueOf(*ds.FindTag(0x0010, 0x1001)), "Other^Name");
    EXPECT_EQ(ValueOf(*ds.FindTag(0x0008, 0x1090)), "A\\B ");  // multiple values kept
    // FindInItem takes the element number before the group, the reverse of FindTag.
    MCDicomTag* inner = ds.FindTag(0x0008, 0x1115)->FindInItem(0, 0x103E, 0x0008);
    EXPECT_EQ(ValueOf(*inner), "S\xc3\xa9rie");  // decoded with the item's own Latin-1
    // The group length of group 0010 follows the longer value.
    uint32_t gl;
    std::memcpy(&gl, ds.FindTag(0x0010, 0)->value.data(), 4);
    // Each of the two names counts an 8-byte element header plus its value, 12 and 10 bytes long,
    // which makes 38.
    EXPECT_EQ(gl, uint32_t(8 + 12 + 8 + 10));
}

// The value-entry dialogs offscreen: the element's value shown, the checks on OK, the results.
#include "viewer/header/MCDlgTagValue.h"
#include "viewer/header/MCVREdits.h"

#include "platform/dicomcore/DicomDictionary.h"
#include "platform/ui/PromptService.h"
#include "viewer/ui/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace tavren::header {
namespace {

// The helpers build on one another: Element makes the tag a dialog edits, Enter types a value and
// calls PressOK, and LastPrompt reads what a refusal said.
class ValueEntryDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::test::app();
        dicom::LoadDicomDictionary();
    }
    // Without a vr the tag keeps what ConstructFromText gave it. The dialogs receive a plain
    // pointer, so the tests hold the returned owner in a variable declared before the dialog,
    // which keeps the tag alive longer.
    static std::unique_ptr<dicom::MCDicomTag> Element(uint16_t group, uint16_t element, const char* text,
                                                      const char* vr = nullptr)
    {
        auto tag = std::make_unique<dicom::MCDicomTag>();
        tag->ConstructFromText(group, element, text, "");
        if (vr)
            tag->SetOwnVR(vr);
        return tag;
    }
    // Types `keys` into the one value edit, replacing its text, and presses OK; true when accepted.
    static bool Enter(MCDlgTagValue& d, const QString& keys)
    {
        // Works only for dialogs whose value edit is a QLineEdit. For the long text boxes the cast
        // gives null, so those are typed into directly.
        auto* edit = qobject_cast<QLineEdit*>(d.ValueEdit());
        edit->selectAll();
        edit->del();
        // Keys are sent one by one, so the edit's filter and length limit act as they do for a
        // user.
        QTest::keyClicks(edit, keys);
        return PressOK(d);
    }
    // A refusal's message is answered "ok".
    static bool PressOK(MCDlgTagValue& d)
    {
        // One dialog is tried several times in a test. Without this reset a refusal after an
        // accepted value would still read as Accepted.
        d.setResult(0);
        // The message comes up inside click(), so its answer has to be queued beforehand. An
        // accepted value uses no answer, and clearing keeps the leftover from reaching a later
        // prompt.
        ui::prompts().queueAnswer("ok");
        d.findChild<QPushButton*>("1")->click();
        ui::prompts().clearAnswers();
        return d.result() == QDialog::Accepted;
    }
    // Formats the newest prompt as caption|text, with "dialog:" in front for a dialog. A message
    // without a caption therefore starts with the bar; no prompt at all gives an empty string.
    static std::string LastPrompt()
    {
        const auto& t = ui::prompts().transcript();
        return t.empty() ? std::string() : (t.back().kind == ui::PromptKind::Dialog ? "dialog:" : "") + t.back().caption +
                                               "|" + t.back().text;
    }
};

TEST_F(ValueEntryDialogs, AgeChecksAndShowsTheElementsValue)
{
    auto tag = Element(0x0010, 0x1010, "045Y");
    MCDlgTagAS d(tag.get());
    // OnInitDialog must replace this with the element's own value.
    d.m_strValue = "ignored";
    ASSERT_TRUE(d.OnInitDialog());
    EXPECT_EQ(d.m_strValue, "045Y");
    EXPECT_EQ(qobject_cast<QLineEdit*>(d.ValueEdit())->text(), "045Y");
    ui::test::SaveScreenshot(d, "MCDlgTagAS");

    EXPECT_FALSE(Enter(d, "5"));
    EXPECT_EQ(LastPrompt(), "|Length must be 4 bytes    ");
    // The edit turns y into Y and drops the space and the x, so 018Y is what reaches the check.
    EXPECT_TRUE(Enter(d, "018y x"));
    EXPECT_EQ(d.m_strValue, "018Y");
    EXPECT_TRUE(Enter(d, "12D"));
    EXPECT_EQ(d.m_strValue, "12D");
}

TEST_F(ValueEntryDialogs, AttributeTagBytesAndMissingValue)
{
    auto tag = Element(0x0020, 0x5000, "");
    tag->SetOwnVR("AT");
    MCDlgTagAT d(tag.get());
    ASSERT_TRUE(d.OnInitDialog());
    // The third field stays empty, so OK is refused; the dialog remains usable and the value is
    // completed below.
    const char* entries[] = {"8", "0", "", "0"};
    for (int i = 0; i < 4; ++i)
        QTest::keyClicks(d.ByteEdit(i), entries[i]);
    EXPECT_FALSE(PressOK(d));
    EXPECT_EQ(LastPrompt(), "|Please complete Value 3 or press Cancel    ");
    // The g is dropped as it is typed, and the remaining 10 is read as hex 0x10.
    QTest::keyClicks(d.ByteEdit(2), "1g0");
    EXPECT_EQ(d.ByteEdit(2)->text(), "10");
    EXPECT_TRUE(PressOK(d));
    EXPECT_EQ(d.m_abyValue, (std::array<std::uint8_t, 4>{0x08, 0x00, 0x10, 0x00}));
}

TEST_F(ValueEntryDialogs, NumbersLimitsAndVRMatch)
{
    auto rows = std::make_unique<dicom::MCDicomTag>(0x0028, 0x0010);
    const uint16_t v512 = 512;
    rows->SetUInt16Value(&v512);
    MCDlgTagUS us(rows.get());
    ASSERT_TRUE(us.OnInitDialog());
    EXPECT_EQ(qobject_cast<QLineEdit*>(us.ValueEdit())->text(), "512");
    EXPECT_TRUE(Enter(us, "65535"));
    EXPECT_EQ(us.m_nValue, 65535);
    EXPECT_FALSE(Enter(us, "65536"));
    EXPECT_FALSE(Enter(us, "-1"));
    // The letter gets as far as the check on OK: had the edit dropped it, 12 would have been
    // accepted.
    EXPECT_FALSE(Enter(us, "12a"));

    // The VR is given in lower case to show that the dialog matches it without regard to case.
    auto ae = Element(0x0008, 0x0054, "STORE", "ae");
    MCDlgTagAE dae(ae.get());
    ASSERT_TRUE(dae.OnInitDialog());
    EXPECT_EQ(dae.objectName(), "MCDlgTagAE");
    EXPECT_FALSE(Enter(dae, "    "));
    EXPECT_EQ(LastPrompt(),
              "|The value made of spaces, meaning\n \"no application name specified\",\n shall not be used.");
    EXPECT_TRUE(Enter(dae, " a "));
    // Spaces around a value are kept; only a value made of nothing but spaces is refused.
    EXPECT_EQ(dae.m_strValue, " a ");

    // An AE element in the CS dialog is a VR mismatch, so exec returns -1 and no window waits for
    // input.
    MCDlgTagCS wrong(ae.get());
    EXPECT_EQ(wrong.exec(), -1);

    auto cs = Element(0x0008, 0x0060, "CT");
    MCDlgTagCS dcs(cs.get());
    ASSERT_TRUE(dcs.OnInitDialog());
    EXPECT_TRUE(Enter(dcs, QString(70, 'a')));
    // Of 70 typed letters 64 remain, in upper case. The edit stops at the limit, so OK has nothing
    // to refuse.
    EXPECT_EQ(dcs.m_strValue, QString(64, 'A'));
    auto sh = Element(0x0008, 0x0050, "ACC");
    MCDlgTagSH dsh(sh.get(), QString());
    ASSERT_TRUE(dsh.OnInitDialog());
    EXPECT_TRUE(Enter(dsh, "12345678901234567890\\"));
    // The first 16 of 20 digits stay, and the rest, the backslash included, finds no room.
    EXPECT_EQ(dsh.m_strValue, "1234567890123456");

    auto da = Element(0x0008, 0x0020, "20240101");
    MCDlgTagDA dda(da.get());
    ASSERT_TRUE(dda.OnInitDialog());
    EXPECT_TRUE(Enter(dda, "2024.01.31"));
}

// The long text boxes stop typing and pasting at their limits, as the one-line boxes do.
TEST_F(ValueEntryDialogs, TextBoxesStopAtTheirLimits)
{
    struct Case {
        const char* vr;
        std::uint16_t group, element;
        int limit;
    } const cases[] = {{"LT", 0x0010, 0x4000, 10240}, {"ST", 0x0008, 0x0081, 1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vr);
        auto tag = Element(c.group, c.element, "x", c.vr);
        std::unique_ptr<MCDlgTagValue> d;
        if (std::string(c.vr) == "LT")
            d = std::make_unique<MCDlgTagLT>(tag.get(), QString());
        else
            d = std::make_unique<MCDlgTagST>(tag.get(), QString());
        ASSERT_TRUE(d->OnInitDialog());
        auto* edit = qobject_cast<QPlainTextEdit*>(d->ValueEdit());
        ASSERT_NE(edit, nullptr);
        // Two characters short of the limit, b and c still fit and d does not: for LT 10238 + 2 =
        // 10240.
        edit->setPlainText(QString(c.limit - 2, 'a'));
        edit->moveCursor(QTextCursor::End);
        QTest::keyClicks(edit, "bcd");
        EXPECT_EQ(edit->toPlainText().size(), c.limit);
        EXPECT_TRUE(edit->toPlainText().endsWith("bc"));
        // A line break counts as a character, so Return is refused in a full box as well.
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(edit->toPlainText().size(), c.limit);
        // A paste in place of three characters takes three.
        QApplication::clipboard()->setText("12345");
        // Selects the first three characters. The box is full, so the paste has just the room they
        // free, and 12345 is cut to 123.
        edit->moveCursor(QTextCursor::Start);
        edit->moveCursor(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        edit->moveCursor(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        edit->moveCursor(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        edit->paste();
        EXPECT_EQ(edit->toPlainText().size(), c.limit);
        EXPECT_TRUE(edit->toPlainText().startsWith("123a"));
        // Deleting makes room again.
        QTest::keyClick(edit, Qt::Key_Backspace);
        // The cursor stands behind the pasted 123, so Backspace removed the 3 and the 9 takes its
        // place.
        QTest::keyClicks(edit, "9");
        EXPECT_TRUE(edit->toPlainText().startsWith("129a"));
        EXPECT_TRUE(PressOK(*d));
        EXPECT_EQ(d->m_strValue.size(), c.limit);
    }
}

}  // namespace
}  // namespace tavren::header

// The tag-number edit: what typing builds, the parser, and the in-place and read-only edits.
#include "viewer/ui/controls/MCEditTag.h"
#include "viewer/ui/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QSignalSpy>
#include <QTest>

using namespace tavren::ui;

namespace {

class Edits : public ::testing::Test {
protected:
    void SetUp() override { test::app(); }
};

TEST_F(Edits, TypingBuildsOnlyTagNumberForms) {
    // Hex digits are shown in upper case and stop at four. An x is taken only after a single
    // leading 0, so "1x" and "00x" lose it. An H is taken after four digits without the prefix and
    // ends the number: "0010h1H" stays "0010H", while "001h" and "0x10H" lose theirs.
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = {
        {"0010", "0010"},     {"00101", "0010"},    {"0010H", "0010H"},  {"0010h1H", "0010H"},
        {"0x0010", "0x0010"}, {"0x00101", "0x0010"}, {"0x001H", "0x001"}, {"0X1", "0x1"},
        {"1x", "1"},          {"00x", "00"},        {"x", ""},           {"abcd", "ABCD"},
        {"001h", "001"},      {"12g-", "12"},       {"H", ""},           {"0x10H", "0x10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        MCEditTag edit;
        // Keys are sent one at a time, so the filter judges each character against the text built
        // so far.
        QTest::keyClicks(&edit, c.typed);
        EXPECT_EQ(edit.text(), c.shown);
    }
}

TEST_F(Edits, TypingReplacesTheSelectionThroughTheClipboardAndShortcutsTypeNothing) {
    MCEditTag edit;
    edit.setText(QStringLiteral("0010"));
    edit.selectAll();
    QTest::keyClicks(&edit, "2");
    EXPECT_EQ(edit.text(), "2");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "0010");

    // A refused character still takes the selection away, to the clipboard.
    edit.setText(QStringLiteral("0010"));
    // Selects the last two characters, "10", so "00" stays behind once the refused z has removed
    // them.
    edit.setSelection(2, 2);
    QTest::keyClicks(&edit, "z");
    EXPECT_EQ(edit.text(), "00");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "10");

    // Ctrl+C moves the selection to the clipboard; Ctrl+V, X and A do nothing more than that:
    // nothing is pasted past the filter, nothing selected.
    edit.setText(QStringLiteral("0010"));
    edit.selectAll();
    QTest::keyClick(&edit, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(edit.text(), "");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "0010");
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } refused[] = {{Qt::Key_V, Qt::ControlModifier}, {Qt::Key_Insert, Qt::ShiftModifier},
                   {Qt::Key_X, Qt::ControlModifier}, {Qt::Key_A, Qt::ControlModifier}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.key);
        // "zz" reveals both kinds of slip: a paste would change the edit's text, and a copy or cut
        // would overwrite the clipboard.
        QGuiApplication::clipboard()->setText(QStringLiteral("zz"));
        edit.setText(QStringLiteral("0010"));
        // Puts the cursor at the end with nothing selected, as a selection would be moved to the
        // clipboard by the key press.
        edit.end(false);
        QTest::keyClick(&edit, r.key, r.modifiers);
        EXPECT_EQ(edit.text(), "0010");
        EXPECT_FALSE(edit.hasSelectedText());
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "zz");
    }
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), "001");
}

TEST_F(Edits, ParseTagNumber) {
    // The text is read as hexadecimal, so "10" is 16. With the 0x prefix four digits are required:
    // "0x0010" is 16 but "0x10" gives -1, the result for text that is no tag number. Without the
    // prefix fewer digits will do, as "F" shows.
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"10", 16},    {"0010", 16}, {"0x0010", 16}, {"0010H", 16}, {"0x10", -1}, {"", -1},
        {"0x001", -1}, {"FFFF", 65535}, {"F", 15},   {"0x", -1},    {"G", -1},    {"0xFFFF", 65535},
    };
    for (const auto& c : cases) EXPECT_EQ(MCEditTag::ParseTagNumber(QString::fromLatin1(c.text)), c.value) << c.text;
    MCEditTag edit;
    edit.setText(QStringLiteral("7FE0"));
    EXPECT_EQ(MCEditTag::GetTagNumber(&edit), 0x7FE0);
}

TEST_F(Edits, EnterEndsAnInPlaceEditThroughTheFocus) {
    QWidget parent;
    // The parent must accept focus, since Enter ends the edit by handing the focus to it.
    parent.setFocusPolicy(Qt::StrongFocus);
    auto* edit = new MCEditValue(&parent);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    QApplication::setActiveWindow(&parent);
    edit->setFocus();
    ASSERT_TRUE(edit->hasFocus());
    QSignalSpy ended(edit, &MCEditValue::EditLostFocus);
    QTest::keyClick(edit, Qt::Key_Return);
    // The signal has to come from the focus loss alone; a second one sent for the key itself would
    // make the count 2.
    EXPECT_EQ(ended.count(), 1);
    EXPECT_TRUE(parent.hasFocus());
}

TEST_F(Edits, DisabledEditsShowTheButtonColourAndTheArrow) {
    MCEditDisabled line;
    MCEditDisabledText text;
    EXPECT_TRUE(line.isReadOnly());
    EXPECT_TRUE(text.isReadOnly());
    EXPECT_EQ(line.palette().color(QPalette::Base), line.palette().color(QPalette::Button));
    EXPECT_EQ(text.palette().color(QPalette::Base), text.palette().color(QPalette::Button));
    EXPECT_EQ(line.cursor().shape(), Qt::ArrowCursor);
    // A text edit is covered by its viewport, which has a cursor of its own, so the arrow is
    // checked there and not on the edit.
    EXPECT_EQ(text.viewport()->cursor().shape(), Qt::ArrowCursor);
}

}  // namespace

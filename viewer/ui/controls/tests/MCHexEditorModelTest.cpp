// The hex editor's rules without a window: lines and scrolling, typing in both panes, value
// texts, selections, deletion and reload.
#include "viewer/ui/controls/MCHexEditorModel.h"

#include "platform/testing/TestSupport.h"
#include "viewer/ui/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using tavren::ui::MCHexEditorModel;
using Key = MCHexEditorModel::Key;

namespace {

// A model with the default metrics and ten lines of room.
struct Fixture {
    explicit Fixture(std::vector<std::uint8_t> bytes, bool editable = true, int lines = 10)
        : model(editable) {
        model.SetClientHeight(lines * model.metrics().lineHeight);
        model.onValueChanged = [this] { ++valueChanged; };
        model.onEditChanged = [this] { ++editChanged; };
        model.SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }
    // The middle of a byte's cell, in line-area pixels.
    std::pair<int, int> Cell(int offset, bool charPane = false) const {
        const auto& c = model.Column((charPane ? 17 : 1) + offset % 16);
        const int row = offset / 16 - model.FirstLine();
        return {(c.left + c.right) / 2, row * model.metrics().lineHeight + 3};
    }
    void Click(int offset, bool charPane = false) {
        auto [x, y] = Cell(offset, charPane);
        model.ButtonDown(x, y);
        model.ButtonUp(x, y);
    }
    MCHexEditorModel model;
    int valueChanged = 0;
    int editChanged = 0;
};

std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t fill = 0) { return std::vector<std::uint8_t>(n, fill); }

TEST(MCHexEditorModel, LineCountAndScrollRange) {
    struct Case {
        std::uint32_t length;
        int visible;
        std::uint32_t lines, perPosition, maximum;
    };
    const Case cases[] = {
        {20, 10, 2, 1, 0},                  // short: the second line holds 4 bytes
        {16 * 100, 10, 100, 1, 90},
        {1'000'000, 1, 62500, 2, 31250},    // the range rule ignores the window height
        {1'000'000, 40, 62500, 2, 31250},
        {1'000'000, 0, 62500, 2, 31250},
        {16 * 32746, 10, 32746, 1, 32736},  // exactly at the limit
        {16 * 32747, 10, 32747, 2, 16374},  // one line past it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        Fixture f(Bytes(c.length), true, c.visible);
        EXPECT_EQ(f.model.LineCount(), c.lines);
        EXPECT_EQ(f.model.LinesPerScrollPosition(), c.perPosition);
        EXPECT_EQ(f.model.ScrollMaximum(), c.maximum);
        EXPECT_EQ(f.model.ScrollPosition(), 0);
    }
    // Scrolling to the last position shows the last lines, two per position.
    Fixture f(Bytes(1'000'000), true, 20);
    f.model.SetScrollPosition(1'000'000);
    EXPECT_EQ(f.model.ScrollPosition(), 31250);
    EXPECT_EQ(f.model.FirstLine(), 62499);
}

TEST(MCHexEditorModel, HexDigitsWriteHighThenLowNibble) {
    Fixture f(Bytes(4));
    f.Click(0);
    EXPECT_EQ(f.model.CaretOffset(), 0);
    EXPECT_TRUE(f.model.Char('4'));
    EXPECT_EQ(f.model.Data()[0], 0x40);
    EXPECT_EQ(f.model.CaretOffset(), 0);  // one digit leaves the caret
    EXPECT_TRUE(f.model.Char('1'));
    EXPECT_EQ(f.model.Data()[0], 0x41);
    EXPECT_EQ(f.model.CaretOffset(), 1);
    EXPECT_FALSE(f.model.Char('g'));
    EXPECT_TRUE(f.model.Char('e'));
    EXPECT_TRUE(f.model.Char('F'));
    EXPECT_EQ(f.model.Data()[1], 0xEF);
    EXPECT_EQ(f.model.Length(), 4u);
}

TEST(MCHexEditorModel, CharacterPaneTakes32To122) {
    Fixture f(Bytes(3));
    f.Click(0, true);
    EXPECT_TRUE(f.model.CharPaneActive());
    EXPECT_TRUE(f.model.Char('z'));
    EXPECT_EQ(f.model.Data()[0], 'z');
    EXPECT_EQ(f.model.CaretOffset(), 1);
    EXPECT_FALSE(f.model.Char('{'));
    EXPECT_FALSE(f.model.Char(0x1F));
    EXPECT_EQ(f.model.Data()[1], 0);
    EXPECT_EQ(f.model.CaretOffset(), 1);
    for (std::uint8_t b : {0x00, 0x1F, 0x7B, 0x80, 0xFF}) EXPECT_EQ(MCHexEditorModel::ShownChar(b), '.') << int(b);
    EXPECT_EQ(MCHexEditorModel::ShownChar(' '), ' ');
    EXPECT_EQ(MCHexEditorModel::ShownChar('z'), 'z');
}

TEST(MCHexEditorModel, TypingOnTheLastByteKeepsTheCaretThere) {
    Fixture f(Bytes(17));
    f.Click(16);
    for (char c : std::string("ABCD")) f.model.Char(c);
    EXPECT_EQ(f.model.CaretOffset(), 16);
    EXPECT_EQ(f.model.Data()[16], 0xCD);
    f.Click(16, true);
    f.model.Char('q');
    f.model.Char('r');
    EXPECT_EQ(f.model.CaretOffset(), 16);
    EXPECT_EQ(f.model.Data()[16], 'r');
    EXPECT_EQ(f.model.Length(), 17u);
}

TEST(MCHexEditorModel, ValueTexts) {
    using Text = std::string (MCHexEditorModel::*)() const;
    struct Case {
        std::vector<std::uint8_t> bytes;
        int caret;
        Text text;
        std::string expected;
    };
    const std::vector<std::uint8_t> printable300(300, 'A');
    const Case cases[] = {
        {{0x41, 0x42, 0x43, 0x00}, 0, &MCHexEditorModel::ValueAsString, "ABC"},
        {printable300, 0, &MCHexEditorModel::ValueAsString, ""},
        {{0x7A}, 0, &MCHexEditorModel::ValueAsString, ""},
        {{0x41, 0x42}, 1, &MCHexEditorModel::ValueAsString, "B"},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0, &MCHexEditorModel::ValueAsUnsignedLong, "4294967295"},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0, &MCHexEditorModel::ValueAsLong, "-1"},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 1, &MCHexEditorModel::ValueAsLong, ""},  // 3 bytes left
        {{0xFE, 0xFF}, 0, &MCHexEditorModel::ValueAsSignedShort, "-2"},
        {{0xFE, 0xFF}, 0, &MCHexEditorModel::ValueAsUnsignedShort, "65534"},
        {{0x80}, 0, &MCHexEditorModel::ValueAsSignedByte, "-128"},
        {{0x80}, 0, &MCHexEditorModel::ValueAsUnsignedByte, "128"},
        {{0x80}, 0, &MCHexEditorModel::ValueAsChar, "."},
        {{0x00, 0x00, 0x80, 0x3F}, 0, &MCHexEditorModel::ValueAsFloat, "1.000000e+00"},
        {{0, 0, 0, 0, 0, 0, 0xF8, 0xBF}, 0, &MCHexEditorModel::ValueAsDouble, "-1.500000e+00"},
        {{0, 0, 0, 0, 0, 0, 0xF8}, 0, &MCHexEditorModel::ValueAsDouble, ""},
        {Bytes(40), 33, &MCHexEditorModel::CaretPositionText, "33"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected + " at " + std::to_string(c.caret));
        Fixture f(c.bytes);
        f.Click(c.caret);
        ASSERT_EQ(f.model.CaretOffset(), c.caret);
        EXPECT_EQ((f.model.*c.text)(), c.expected);
    }
    // Without a caret every text is empty.
    Fixture f({1, 2, 3, 4});
    EXPECT_EQ(f.model.ValueAsUnsignedByte(), "");
    EXPECT_EQ(f.model.CaretPositionText(), "");
}

TEST(MCHexEditorModel, BackwardSelectionShowsNothingButDeletes) {
    std::vector<std::uint8_t> bytes(32);
    for (int i = 0; i < 32; ++i) bytes[i] = static_cast<std::uint8_t>(i);
    Fixture f(bytes);
    auto [x0, y0] = f.Cell(20);
    auto [x1, y1] = f.Cell(5);
    f.model.ButtonDown(x0, y0);
    f.model.MouseMove(x1, y1);
    f.model.ButtonUp(x1, y1);
    EXPECT_EQ(f.editChanged, 1);
    EXPECT_EQ(f.model.SelectionStart(), 20);
    EXPECT_EQ(f.model.SelectionEnd(), 5);
    for (int k = 0; k < 32; ++k) EXPECT_FALSE(f.model.InSelection(k)) << k;
    f.model.DeleteBytes();
    std::vector<std::uint8_t> left{0, 1, 2, 3, 4};
    for (int i = 21; i < 32; ++i) left.push_back(static_cast<std::uint8_t>(i));
    EXPECT_EQ(f.model.Data(), left);
    EXPECT_FALSE(f.model.HasSelection());
    EXPECT_EQ(f.model.CaretOffset(), -1);

    // Without a selection the byte under the caret goes and the caret stays on its offset.
    f.Click(1);
    f.model.DeleteBytes();
    EXPECT_EQ(f.model.Length(), 15u);
    EXPECT_EQ(f.model.Data()[1], 2);
    EXPECT_EQ(f.model.CaretOffset(), 1);
}

// The caret keys leave the half of a byte the next digit writes as it was: after the window laid
// itself out the first digit writes the low half, after a click or a finished byte the high half,
// and a digit typed halfway goes on in the byte the keys moved to.
TEST(MCHexEditorModel, CaretKeysLeaveTheNibbleAsItWas) {
    for (Key key : {Key::Home, Key::End, Key::Left, Key::Right, Key::Up, Key::Down, Key::PageUp, Key::PageDown}) {
        for (const bool afterLayout : {true, false}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(key)) +
                         (afterLayout ? " after the layout" : " after a click"));
            Fixture f(Bytes(40));
            f.Click(20);
            if (afterLayout) f.model.ComputeLayout(f.model.metrics());
            ASSERT_EQ(f.model.LowNibbleNext(), afterLayout);
            ASSERT_TRUE(f.model.KeyDown(key));
            EXPECT_EQ(f.model.LowNibbleNext(), afterLayout);
            const auto at = static_cast<std::size_t>(f.model.CaretOffset());
            const std::uint8_t was = f.model.Data()[at];
            EXPECT_TRUE(f.model.Char('7'));
            EXPECT_EQ(f.model.Data()[at], afterLayout ? (was & 0xF0) | 0x07 : (was & 0x0F) | 0x70);
            EXPECT_EQ(f.model.LowNibbleNext(), !afterLayout);
        }
    }
}

TEST(MCHexEditorModel, ReloadBringsTheGivenBytesBack) {
    const std::vector<std::uint8_t> original{1, 2, 3, 4, 5, 6};
    Fixture f(original);
    f.Click(0);
    f.model.Char('F');
    f.model.Char('F');
    f.model.DeleteBytes();
    f.model.SelectRange(0, 2);
    f.model.DeleteBytes();
    ASSERT_NE(f.model.Data(), original);
    f.model.Reload();
    EXPECT_EQ(f.model.Data(), original);
    EXPECT_EQ(f.model.CaretOffset(), -1);
    EXPECT_FALSE(f.model.HasSelection());
    EXPECT_FALSE(f.model.LowNibbleNext());

    // Emptying the window keeps the last reload copy.
    f.model.SetData(nullptr, 0);
    EXPECT_FALSE(f.model.HasData());
    f.model.Reload();
    EXPECT_EQ(f.model.Data(), original);
}

TEST(MCHexEditorModel, SelectRange) {
    Fixture f(Bytes(16 * 100), true, 10);
    f.model.SelectRange(16 * 50, 16 * 50 + 3);
    EXPECT_EQ(f.model.FirstLine(), 50);  // scrolled so that the line is on top
    EXPECT_TRUE(f.model.InSelection(16 * 50 + 3));
    f.model.SelectRange(16 * 100, 16 * 100);  // one beyond the data: ignored
    f.model.SelectRange(0, 16 * 100);
    EXPECT_EQ(f.model.SelectionStart(), 16 * 50);
    f.model.SelectRange(-1, -1);
    EXPECT_FALSE(f.model.HasSelection());
    EXPECT_EQ(f.model.ScrollPosition(), 0);
}

TEST(MCHexEditorModel, CtrlASelectsAllOnlyWhenEditable) {
    Fixture editable(Bytes(20));
    EXPECT_TRUE(editable.model.KeyDown(Key::CtrlA));
    EXPECT_EQ(editable.model.SelectionStart(), 0);
    EXPECT_EQ(editable.model.SelectionEnd(), 19);
    EXPECT_EQ(editable.valueChanged, 0);

    Fixture readOnly(Bytes(20), false);
    EXPECT_FALSE(readOnly.model.KeyDown(Key::CtrlA));
    EXPECT_FALSE(readOnly.model.HasSelection());
    EXPECT_FALSE(readOnly.model.Char('1'));
}

TEST(MCHexEditorModel, ReadOnlyClickReportsTheOffsetThenClearsTheCaret) {
    Fixture f(Bytes(40), false);
    int seen = -2;
    f.model.onValueChanged = [&] { seen = f.model.CaretOffset(); };
    auto [x, y] = f.Cell(18, true);
    f.model.ButtonDown(x, y);
    EXPECT_EQ(seen, 18);
    EXPECT_EQ(f.model.CaretOffset(), -1);
    EXPECT_FALSE(f.model.DragSelecting());
}

TEST(MCHexEditorModel, DragBelowTheWindowScrollsAndExtendsTheSelection) {
    Fixture f(Bytes(16 * 100), true, 10);
    auto [x, y] = f.Cell(0);
    f.model.ButtonDown(x, y);
    const int bottom = 10 * f.model.metrics().lineHeight;
    f.model.DragTimer(x, -4);  // above, at the top: nothing
    EXPECT_EQ(f.model.FirstLine(), 0);
    f.model.DragTimer(x, bottom + 3);  // 3 pixels below: 3 lines further
    EXPECT_EQ(f.model.FirstLine(), 3);
    EXPECT_EQ(f.model.SelectionEnd(), 13 * 16);
    f.model.ButtonUp(x, bottom + 3);
    EXPECT_EQ(f.editChanged, 1);
    f.model.DragTimer(x, bottom + 3);  // the drag is over
    EXPECT_EQ(f.model.FirstLine(), 3);

    // Just above the top edge: back as many lines as pixels, not a window's height.
    Fixture g(Bytes(16 * 100), true, 10);
    g.model.SetScrollPosition(40);
    auto [gx, gy] = g.Cell(40 * 16);
    g.model.ButtonDown(gx, gy);
    g.model.DragTimer(gx, -2);
    EXPECT_EQ(g.model.FirstLine(), 38);
}

TEST(MCHexEditorModel, CaretKeys) {
    struct Case {
        int from;
        Key key;
        bool moved;
        int caret, line;
    };
    const Case cases[] = {
        {20, Key::Up, true, 4, 0},   {4, Key::Up, false, 4, 0},   {4, Key::Down, true, 20, 1},
        {30, Key::Down, true, 39, 2}, {39, Key::Right, false, 39, 2}, {16, Key::Left, true, 15, 0},
        {0, Key::Left, false, 0, 0},  {15, Key::Right, true, 16, 1}, {25, Key::Home, true, 0, 0},
        {3, Key::End, true, 39, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        Fixture f(Bytes(40));
        f.Click(c.from);
        const int before = f.valueChanged;
        EXPECT_EQ(f.model.KeyDown(c.key), c.moved);
        EXPECT_EQ(f.model.CaretOffset(), c.caret);
        EXPECT_EQ(f.model.CaretLine(), c.line);
        EXPECT_EQ(f.valueChanged - before, c.moved ? 1 : 0);
    }
}

}  // namespace

namespace {

// Writes `bytes` at `offset` of an existing file.
void Poke(const std::filesystem::path& file, std::uint64_t offset, const std::string& bytes) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

// A file past 4 GiB (sparse: it costs no disc) is shown a page at a time: its whole length, the
// offset and values of its last bytes, and a byte typed there, which alone becomes an edit.
TEST(MCHexEditorModel, AFilePastFourGiBIsShownWhole) {
    tavren::test::TempDir dir;
    const auto path = dir / "large.bin";
    const std::uint64_t size = (std::uint64_t(1) << 32) + 4868;
    std::ofstream(path).close();
    std::filesystem::resize_file(path, size);
    Poke(path, 0, "HEAD");
    Poke(path, size - 4, "TAIL");
    auto file = tavren::ui::MCHexFile::Open(path.string());
    ASSERT_NE(file, nullptr);
    Fixture f({});
    f.model.SetSource(file);
    EXPECT_EQ(f.model.Length(), size);
    EXPECT_EQ(f.model.LineCount(), size / 16 + 1);
    EXPECT_EQ(f.model.LinesPerScrollPosition(), 8201u);
    EXPECT_LE(f.model.ScrollMaximum(), MCHexEditorModel::kMaxScrollPositions);
    EXPECT_EQ(f.model.ByteAt(1), 'E');
    ASSERT_TRUE(f.model.KeyDown(Key::End));
    EXPECT_EQ(f.model.CaretOffset(), std::int64_t(size - 1));
    EXPECT_EQ(f.model.CaretPositionText(), "4294972163");
    EXPECT_EQ(f.model.ValueAsChar(), "L");
    ASSERT_TRUE(f.model.KeyDown(Key::Left));
    EXPECT_EQ(f.model.ValueAsString(), "IL");
    // A click on the byte at the caret starts it from its high digit (the keys leave that be).
    const auto& cell = f.model.Column(1 + static_cast<int>(f.model.CaretOffset() % 16));
    const int y = static_cast<int>(f.model.CaretLine() - f.model.FirstLine()) * f.model.metrics().lineHeight + 3;
    f.model.ButtonDown((cell.left + cell.right) / 2, y);
    f.model.ButtonUp((cell.left + cell.right) / 2, y);
    ASSERT_EQ(f.model.CaretOffset(), std::int64_t(size - 2));
    f.model.Char('6');
    f.model.Char('1');
    EXPECT_EQ(f.model.ByteAt(size - 2), 'a');
    EXPECT_FALSE(f.model.Bytes().Deleted());
    const auto runs = f.model.Bytes().TypedRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].first, size - 2);
    EXPECT_EQ(runs[0].second, "a");
    // Typed back to what the file holds, the byte is no edit any more.
    f.model.KeyDown(Key::Left);
    f.model.Char('4');
    f.model.Char('9');
    EXPECT_FALSE(f.model.Bytes().Edited());
}

// A file of 4 GiB and 4,868 bytes scrolls 8,201 lines a position over 32,732 positions, which
// end 629 lines short of its last line: the last position still shows the last line, and the
// keys bring every line into view, also between positions and past the last position's start.
TEST(MCHexEditorModel, EveryLineOfAFileOfSeveralGiBComesIntoView) {
    const std::uint64_t size = (std::uint64_t(1) << 32) + 4868;
    const std::int64_t lines = static_cast<std::int64_t>(size / 16 + 1);
    Fixture f({}, true, 10);
    f.model.SetSource(std::make_shared<tavren::ui::test::ZeroBytes>(size));
    ASSERT_EQ(f.model.LinesPerScrollPosition(), 8201u);
    ASSERT_EQ(f.model.ScrollMaximum(), 32732u);
    const auto shown = [&f](std::int64_t line) {
        return line >= f.model.FirstLine() && line < f.model.FirstLine() + f.model.VisibleLines();
    };
    f.model.SetScrollPosition(32731);
    EXPECT_EQ(f.model.FirstLine(), 32731LL * 8201);
    f.model.SetScrollPosition(32732);
    EXPECT_EQ(f.model.FirstLine(), lines - 10);
    EXPECT_TRUE(shown(lines - 1));

    f.model.SetScrollPosition(0);
    f.Click(0);
    const struct {
        Key key;
        int times;
    } steps[] = {{Key::PageDown, 3}, {Key::End, 1}, {Key::Up, 700}, {Key::Home, 1}, {Key::Down, 30}};
    for (const auto& step : steps) {
        for (int i = 0; i < step.times; ++i) {
            ASSERT_TRUE(f.model.KeyDown(step.key));
            ASSERT_TRUE(shown(f.model.CaretLine())) << int(step.key) << " " << i << ": line " << f.model.CaretLine();
        }
    }
    // A position's first line is not the only one a selection can bring to the top.
    for (const std::int64_t line : {std::int64_t(8201 * 5 + 4000), lines - 629, lines - 1}) {
        f.model.SelectRange(line * 16, line * 16);
        EXPECT_TRUE(shown(line)) << line;
        EXPECT_LE(f.model.ScrollPosition(), 32732);
    }
}

// Deletions and typing over a file read a page at a time give what the same edits give over its
// bytes in memory, across page boundaries and around runs deleted before; Reload drops them.
TEST(MCHexEditorModel, EditsOverAFileMatchTheSameEditsInMemory) {
    tavren::test::TempDir dir;
    const auto path = dir / "pages.bin";
    std::vector<std::uint8_t> expected(3 * tavren::ui::MCHexFile::kPageSize + 100);
    for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(expected.data()),
                                                static_cast<std::streamsize>(expected.size()));
    const std::vector<std::uint8_t> original = expected;
    Fixture f({});
    f.model.SetSource(tavren::ui::MCHexFile::Open(path.string()));
    const std::int64_t page = tavren::ui::MCHexFile::kPageSize;
    struct Step {
        std::int64_t first, last;  // a run deleted; first == -1: a byte typed at `last`
    } steps[] = {{-1, page - 1}, {page - 3, page + 2}, {-1, page - 3}, {10, 10}, {-1, 2 * page + 40},
                 {2 * page - 5, 3 * page - 5}, {-1, 2 * page - 6}, {0, 0}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.first);
        if (s.first < 0) {
            f.model.SelectRange(s.last, s.last);  // its line on top
            f.Click(static_cast<int>(s.last));
            ASSERT_EQ(f.model.CaretOffset(), s.last);
            f.model.Char('F');
            f.model.Char('E');
            expected[static_cast<std::size_t>(s.last)] = 0xFE;
        } else {
            f.model.SelectRange(s.first, s.last);
            f.model.DeleteBytes();
            expected.erase(expected.begin() + s.first, expected.begin() + s.last + 1);
        }
        ASSERT_EQ(f.model.Length(), expected.size());
        ASSERT_EQ(f.model.Data(), expected);
    }
    EXPECT_TRUE(f.model.Bytes().Deleted());
    f.model.Reload();
    EXPECT_EQ(f.model.Data(), original);
    EXPECT_FALSE(f.model.Bytes().Edited());
}

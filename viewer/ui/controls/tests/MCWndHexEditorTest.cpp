// The hex editor window offscreen: what clicks, drags and typing report to the owner.
#include "viewer/ui/controls/MCWndHexEditor.h"
#include "viewer/ui/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <cstring>

using tavren::ui::MCWndHexEditor;

namespace {

// A small DICOM file: preamble, "DICM", a group length and a transfer syntax, then a name.
std::vector<std::uint8_t> SmallDicomFile() {
    std::vector<std::uint8_t> b(128, 0);
    const auto put = [&](std::initializer_list<int> bytes) {
        for (int v : bytes) b.push_back(static_cast<std::uint8_t>(v));
    };
    const auto text = [&](const char* s) {
        for (const char* p = s; *p; ++p) b.push_back(static_cast<std::uint8_t>(*p));
    };
    text("DICM");
    put({0x02, 0x00, 0x00, 0x00, 'U', 'L', 0x04, 0x00, 0x1A, 0x00, 0x00, 0x00});
    put({0x02, 0x00, 0x10, 0x00, 'U', 'I', 0x14, 0x00});
    text("1.2.840.10008.1.2.1");
    put({0x00});
    put({0x10, 0x00, 0x10, 0x00, 'P', 'N', 0x08, 0x00});
    text("DOE^JOHN");
    return b;
}

class HexWindow : public ::testing::Test {
protected:
    void SetUp() override { tavren::ui::test::app(); }
    void Open(MCWndHexEditor& w, const std::vector<std::uint8_t>& bytes) {
        w.resize(640, 300);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        w.SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }
};

TEST_F(HexWindow, ClickAndTypingRaiseValueChanged) {
    MCWndHexEditor w(true);
    Open(w, std::vector<std::uint8_t>(40, 0));
    QSignalSpy value(&w, &MCWndHexEditor::HexValueChanged);
    QSignalSpy edit(&w, &MCWndHexEditor::HexEditChanged);
    QTest::mouseClick(&w, Qt::LeftButton, {}, w.CellCenter(3, false));
    // The caret set from the point, once more on the press, and again when the click made no
    // selection; the end of the (empty) drag.
    EXPECT_EQ(value.count(), 3);
    EXPECT_EQ(edit.count(), 1);
    EXPECT_EQ(w.CaretPositionText(), "3");
    QTest::keyClicks(&w, "41");
    EXPECT_EQ(w.Data()[3], 0x41);
    EXPECT_EQ(w.CaretPositionText(), "4");
    EXPECT_EQ(value.count(), 5);
    QTest::keyClick(&w, Qt::Key_Right);
    EXPECT_EQ(w.CaretPositionText(), "5");
    EXPECT_EQ(value.count(), 6);
}

TEST_F(HexWindow, DraggingSelectsAndEndsWithEditChanged) {
    MCWndHexEditor w(true);
    Open(w, std::vector<std::uint8_t>(64, 0xAB));
    QSignalSpy edit(&w, &MCWndHexEditor::HexEditChanged);
    QTest::mousePress(&w, Qt::LeftButton, {}, w.CellCenter(2, false));
    QMouseEvent move(QEvent::MouseMove, w.CellCenter(21, true), w.mapToGlobal(w.CellCenter(21, true)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &move);
    EXPECT_EQ(edit.count(), 0);
    QTest::mouseRelease(&w, Qt::LeftButton, {}, w.CellCenter(21, true));
    EXPECT_EQ(edit.count(), 1);
    EXPECT_EQ(w.model().SelectionStart(), 2);
    EXPECT_EQ(w.model().SelectionEnd(), 21);
    w.DeleteBytes();
    EXPECT_EQ(w.Length(), 44u);
}

TEST_F(HexWindow, ReadOnlyClickReportsTheOffset) {
    MCWndHexEditor w(false);
    const auto bytes = SmallDicomFile();
    Open(w, bytes);
    QString reported;
    QObject::connect(&w, &MCWndHexEditor::HexValueChanged, [&] { reported = w.CaretPositionText(); });
    QTest::mouseClick(&w, Qt::LeftButton, {}, w.CellCenter(7, true));
    EXPECT_EQ(reported, "7");
    EXPECT_EQ(w.model().CaretOffset(), -1);
    QTest::keyClick(&w, Qt::Key_A, Qt::ControlModifier);
    EXPECT_FALSE(w.model().HasSelection());
}

// The offset column holds the widest offset text in the window's font, the first byte column
// starting after it.
TEST_F(HexWindow, OffsetColumnHoldsEveryOffset) {
    MCWndHexEditor w(true);
    const QFontMetrics fm(w.font());
    const int width = w.model().metrics().offsetWidth;
    for (const char* text : {"00000000H:", "88888888H:", "FFFFFFFFH:"})
        EXPECT_GT(width, fm.horizontalAdvance(QString::fromLatin1(text))) << text;
    EXPECT_GE(w.model().Column(1).left, width);
    // Past 4 GiB an offset takes a ninth digit, and the column grows to hold it.
    w.SetSource(std::make_shared<tavren::ui::test::ZeroBytes>((std::uint64_t(1) << 32) + 4868));
    EXPECT_GT(w.model().metrics().offsetWidth, fm.horizontalAdvance(QStringLiteral("888888888H:")));
    EXPECT_GE(w.model().Column(1).left, w.model().metrics().offsetWidth);
}

TEST_F(HexWindow, Screenshot) {
    MCWndHexEditor w(true);
    const auto bytes = SmallDicomFile();
    Open(w, bytes);
    w.SelectRange(128, 131);
    tavren::ui::test::SaveScreenshot(w, "MCWndHexEditor");
    auto* bar = w.findChild<QScrollBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_FALSE(bar->isEnabled());  // everything fits
    EXPECT_EQ(bar->geometry().right(), w.width() - 1);
    const std::vector<std::uint8_t> longer(16 * 200, 0x20);
    w.SetData(longer.data(), static_cast<std::uint32_t>(longer.size()));
    EXPECT_TRUE(bar->isEnabled());
    EXPECT_EQ(bar->maximum(), static_cast<int>(w.model().ScrollMaximum()));
    bar->setValue(5);
    EXPECT_EQ(w.model().FirstLine(), 5);
    // The window paints without data too.
    w.SetData(nullptr, 0);
    EXPECT_FALSE(w.grab().isNull());
}

}  // namespace

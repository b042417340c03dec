// The slider edit: text validation, where the popup starts, what dragging and the keys report.
#include "viewer/ui/controls/MCSliderButton.h"
#include "viewer/ui/controls/SpinButton.h"
#include "viewer/ui/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace tavren::ui;

namespace {

// Each test gets a fresh control in a shown window. The control is a Qt child of the owner, so
// releasing the owner deletes it, and the raw pointer must not be deleted separately.
class Slider : public ::testing::Test {
protected:
    void SetUp() override {
        test::app();
        owner = std::make_unique<QWidget>();
        owner->resize(200, 60);
        control = new MCSliderButton(owner.get(), 1691);
        control->setGeometry(10, 10, 120, 22);
        owner->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(owner.get()));
    }
    // The move is built by hand with the left button reported as held and sent straight to the
    // popup, so its handler has run before the next line.
    void Drag(MCSliderPopup* popup, int x) {
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 10), popup->mapToGlobal(QPointF(x, 10)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(popup, &move);
    }
    // The text and both limits go in before OpenPopup, because the popup takes its starting value
    // from them.
    MCSliderPopup* Open(const char* text, int minimum, int maximum) {
        control->setText(QString::fromLatin1(text));
        control->m_nMin = minimum;
        control->m_nMax = maximum;
        control->OpenPopup();
        return control->Popup();
    }
    std::unique_ptr<QWidget> owner;
    MCSliderButton* control = nullptr;
};

// The expected results are 0 for a number within the limits, 1 for one outside them, 2 for text
// that is no number and 3 for a sign alone. Blanks around the number and a plus sign are accepted,
// a blank between digits is not.
TEST_F(Slider, Validate) {
    const struct {
        const char* text;
        int expected;
    } cases[] = {
        {"5", 0},  {" +5 ", 0}, {"-1", 1}, {"10", 1}, {"", 2}, {"abc", 2}, {"1x", 2},
        {"+", 3},  {"-", 3},    {"5 5", 2}, {" ", 2},
    };
    control->m_nMin = 0;
    control->m_nMax = 9;
    for (const auto& c : cases) {
        control->setText(QString::fromLatin1(c.text));
        EXPECT_EQ(control->Validate(), c.expected) << '"' << c.text << '"';
    }
}

// The thumb runs from 0 to 100 over the range, rounded down: 7 in 0 to 9 is 700 / 9 = 77.8, so 77.
// Text that is no number starts at the minimum, 25 is cut to 9, and a range of a single value puts
// the thumb at 0.
TEST_F(Slider, PopupStartsFromTheTextClamped) {
    const struct {
        const char* text;
        int minimum, maximum, value, thumb;
    } cases[] = {
        {"7", 0, 9, 7, 77}, {"abc", 0, 9, 0, 0}, {"abc", 3, 9, 3, 0}, {"25", 0, 9, 9, 100}, {"4", 4, 4, 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        MCSliderPopup* popup = Open(c.text, c.minimum, c.maximum);
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(popup->Value(), c.value);
        EXPECT_EQ(popup->ThumbPos(), c.thumb);
        popup->close();
    }
}

// From a start of 7 the four drags give 0, 0, 9 and 9, so just the first and the third raise
// ValueChanged. The second argument is the id the control was built with.
TEST_F(Slider, DraggingReportsEachValueOnce) {
    QSignalSpy changed(control, &MCSliderButton::ValueChanged);
    QSignalSpy closed(control, &MCSliderButton::PopupClosed);
    MCSliderPopup* popup = Open("7", 0, 9);
    test::SaveScreenshot(*popup, "MCSliderPopup");
    Drag(popup, 0);     // far left
    Drag(popup, 5);     // still 0
    Drag(popup, 500);   // far right
    Drag(popup, 112);   // still 9
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(0), (QList<QVariant>{0, 1691}));
    EXPECT_EQ(changed.at(1), (QList<QVariant>{9, 1691}));
    EXPECT_EQ(control->m_nValue, 9);
    QTest::mouseRelease(popup, Qt::LeftButton, {}, QPoint(500, 10));
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed.at(0), (QList<QVariant>{9, 1691}));
    EXPECT_EQ(control->text(), "7");  // the owner writes the text, not the control

    // With minimum equal to maximum every drag gives that value, and nothing changes.
    changed.clear();
    popup = Open("", 4, 4);
    Drag(popup, 60);
    EXPECT_EQ(popup->Value(), 4);
    EXPECT_EQ(changed.count(), 0);
    popup->close();
}

// Escape does not cancel: like the other two keys it reports the value reached, 9 here, not the 7
// the popup opened with.
TEST_F(Slider, EnterEscapeAndSpaceCloseWithTheCurrentValue) {
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape, Qt::Key_Space}) {
        SCOPED_TRACE(key);
        QSignalSpy changed(control, &MCSliderButton::ValueChanged);
        QSignalSpy closed(control, &MCSliderButton::PopupClosed);
        QPointer<MCSliderPopup> popup = Open("7", 0, 9);
        QTest::keyClick(popup, Qt::Key_Right);
        QTest::keyClick(popup, Qt::Key_Right);
        QTest::keyClick(popup, Qt::Key_Right);  // stops at the maximum, reported again
        // The value goes 7, 8, 9 and 9 again. Unlike a drag, a key press is reported even when it
        // leaves the value as it was.
        EXPECT_EQ(changed.count(), 3);
        QTest::keyClick(popup, key);
        ASSERT_EQ(closed.count(), 1);
        EXPECT_EQ(closed.at(0).at(0).toInt(), 9);
        // The closed popup goes through a deferred delete, which this call carries out at once so
        // that the QPointer turns null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(popup.isNull());
        EXPECT_EQ(control->State(), MCSliderButton::Normal);
    }
}

TEST_F(Slider, ButtonOpensOnlyWhenReleasedOnIt) {
    const QPoint onButton = control->ButtonRect().center();
    QTest::mousePress(control, Qt::LeftButton, {}, onButton);
    EXPECT_EQ(control->State(), MCSliderButton::Pushed);
    QMouseEvent away(QEvent::MouseMove, QPointF(5, 5), control->mapToGlobal(QPointF(5, 5)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    // The point (5, 5) lies off the button, so the move ends the pushed state and the release
    // there opens nothing.
    QApplication::sendEvent(control, &away);
    EXPECT_EQ(control->State(), MCSliderButton::Normal);
    QTest::mouseRelease(control, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(control->Popup(), nullptr);

    QTest::mouseClick(control, Qt::LeftButton, {}, onButton);
    ASSERT_NE(control->Popup(), nullptr);
    control->Popup()->close();

    QTest::keyClick(control, Qt::Key_Period, Qt::ControlModifier);
    ASSERT_NE(control->Popup(), nullptr);
    control->Popup()->close();
}

TEST_F(Slider, TypingAWrongTextSelectsItAll) {
    control->m_nMin = 0;
    control->m_nMax = 99;
    control->clear();
    QTest::keyClicks(control, "1 ");
    EXPECT_EQ(control->text(), "1");  // a space is ignored
    EXPECT_FALSE(control->hasSelectedText());
    QTest::keyClicks(control, "x");
    EXPECT_EQ(control->text(), "1x");
    EXPECT_EQ(control->selectedText(), "1x");
    // The wrong text was left selected, so the next key replaces it: "1x" becomes "4", not "1x4".
    QTest::keyClicks(control, "4");
    EXPECT_EQ(control->text(), "4");
    // Backspace is a character like the others: what it leaves is checked too.
    control->m_nMax = 99;
    control->setText(QStringLiteral("1a2"));
    // With the cursor at the end and nothing selected, Backspace takes just the last character.
    // "1a2" leaves "1a", still wrong and so selected; "150" below leaves 15, which is within 99
    // and stays unselected.
    control->end(false);
    QTest::keyClick(control, Qt::Key_Backspace);
    EXPECT_EQ(control->text(), "1a");
    EXPECT_EQ(control->selectedText(), "1a");
    control->setText(QStringLiteral("150"));
    control->end(false);
    QTest::keyClick(control, Qt::Key_Backspace);
    EXPECT_EQ(control->text(), "15");
    EXPECT_FALSE(control->hasSelectedText());
}

}  // namespace

// An arrow held down while its step waits in a box of its own (a number refused) steps once: the
// repeat neither steps again behind the box nor goes on once it is closed.
TEST(SpinArrows, AStepThatWaitsInABoxIsNotRepeated) {
    // This test runs without the fixture, so it sets up the application itself before creating a
    // widget.
    test::app();
    QWidget owner;
    auto* spin = new tavren::ui::SpinButton(&owner);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    auto* up = owner.findChildren<QToolButton*>().value(0);
    ASSERT_NE(up, nullptr);
    int steps = 0;
    bool boxClosed = false;
    QObject::connect(spin, &tavren::ui::SpinButton::stepped, [&] {
        // A second step is counted but opens no further loop, so an unwanted repeat shows as a
        // wrong count instead of nested loops.
        if (++steps > 1)
            return;
        QEventLoop box;  // as a message box's own loop, closed after several of the arrow's repeats
        QTimer::singleShot(1200, &box, &QEventLoop::quit);
        box.exec();
        boxClosed = true;
    });
    // No release is sent in this test, so the arrow being up at the end must come from the control
    // itself.
    QTest::mousePress(up, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxClosed; }, 30000));
    EXPECT_EQ(steps, 1);
    EXPECT_FALSE(up->isDown());  // no repeat is left to come
}

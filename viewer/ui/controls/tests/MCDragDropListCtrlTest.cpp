// Reordering rows by dragging, in-place cell edits, the row-move commands and the file-drop
// combo.
#include "viewer/ui/controls/MCDragDropListCtrl.h"
#include "viewer/ui/controls/MCDropFilesCombo.h"
#include "viewer/ui/controls/MCEditTag.h"
#include "viewer/ui/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QUrl>

using namespace tavren::ui;

namespace {

// A QWidget can only be built once a QApplication exists. app() keeps one static instance, so the
// tests share it and SetUp may run repeatedly.
class Lists : public ::testing::Test {
protected:
    void SetUp() override { test::app(); }
};

QStringList Column(const QTreeWidget& list, int column) {
    QStringList out;
    for (int i = 0; i < list.topLevelItemCount(); ++i) out << list.topLevelItem(i)->text(column);
    return out;
}

// The second column holds ten times the starting row, so "c" carries "20". After a move this shows
// whether the whole row travelled or only its name.
void Fill(QTreeWidget& list, const QStringList& names) {
    list.setColumnCount(2);
    list.setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
    for (int i = 0; i < names.size(); ++i) list.addTopLevelItem(new QTreeWidgetItem({names[i], QString::number(i * 10)}));
}

// A move event names no causing button and reports the held ones in `buttons`; a release is sent
// with none held. sendEvent() returns after the handler ran, so callers can check the list's state
// on the next line.
void SendMouse(QWidget* target, QEvent::Type type, const QPoint& pos, Qt::MouseButtons buttons) {
    QMouseEvent e(type, pos, target->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

TEST(RowOrderAfterDrop, RowsLandBehindTheDropRowTogether) {
    using V = std::vector<int>;
    // dropRow counts rows as they stood before the drop. For {1, 2, 3} on 4, the rows left over
    // are 0, 4, 5, and the dragged ones go in behind 4 in their old order, giving 0, 4, 1, 2, 3,
    // 5.
    const struct {
        V dragged;
        int dropRow;
        V order;
    } cases[] = {
        {{1, 2, 3}, 4, {0, 4, 1, 2, 3, 5}},
        {{3, 4}, 0, {0, 3, 4, 1, 2, 5}},
        {{0}, 5, {1, 2, 3, 4, 5, 0}},          // behind the last row: appended
        {{0, 2}, 5, {1, 3, 4, 5, 0, 2}},
        {{1, 3}, 2, {0, 2, 1, 3, 4, 5}},
        {{4, 5}, -1, {4, 5, 0, 1, 2, 3}},      // no row under the cursor: first
        {{2, 3}, 1, {0, 1, 2, 3, 4, 5}},       // dropped onto their own place: unchanged, in order
        {{2}, 1, {0, 1, 2, 3, 4, 5}},
        {{1, 7}, 3, {0, 2, 3, 1, 4, 5}},       // a row outside the list is skipped
    };
    for (const auto& c : cases) EXPECT_EQ(RowOrderAfterDrop(6, c.dragged, c.dropRow), c.order) << c.dropRow;
}

TEST_F(Lists, DraggingThreeRowsKeepsThemTogetherAndRestoresSingleSelection) {
    MCDragDropListCtrl list;
    Fill(list, {"a", "b", "c", "d", "e", "f"});
    list.setSelectionMode(QAbstractItemView::SingleSelection);
    list.resize(300, 300);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    // setSelected() goes to the selection model, which does not enforce the view's
    // single-selection mode, so three rows can be selected here.
    for (int row : {1, 2, 3}) list.topLevelItem(row)->setSelected(true);
    QSignalSpy started(&list, &MCDragDropListCtrl::DragStarted);

    QWidget* vp = list.viewport();
    const QPoint from = list.visualItemRect(list.topLevelItem(2)).center();
    const QPoint to = list.visualItemRect(list.topLevelItem(4)).center();
    SendMouse(vp, QEvent::MouseButtonPress, from, Qt::LeftButton);
    // The moves cover 40 pixels in small steps, as a real drag would. The drag has to begin
    // somewhere on the way, and DragStarted must come once although moves go on after it.
    for (int dy = 4; dy <= 40; dy += 4)
        SendMouse(vp, QEvent::MouseMove, from + QPoint(0, dy), Qt::LeftButton);
    ASSERT_TRUE(list.Dragging());
    EXPECT_EQ(started.count(), 1);
    SendMouse(vp, QEvent::MouseMove, to, Qt::LeftButton);
    EXPECT_EQ(list.DropRow(), 4);
    SendMouse(vp, QEvent::MouseButtonRelease, to, Qt::NoButton);

    EXPECT_FALSE(list.Dragging());
    // Rows 1 to 3 land behind row 4, "e", which thereby moves up to index 1 and leaves the dragged
    // rows at 2 to 4. The value column must show the same order: 40 belongs to "e".
    EXPECT_EQ(Column(list, 0), (QStringList{"a", "e", "b", "c", "d", "f"}));
    EXPECT_EQ(Column(list, 1), (QStringList{"0", "40", "10", "20", "30", "50"}));
    EXPECT_EQ(list.selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_FALSE(list.topLevelItem(1)->isSelected());  // the drop row got its state back
    for (int row : {2, 3, 4}) EXPECT_TRUE(list.topLevelItem(row)->isSelected()) << row;
}

TEST_F(Lists, HoldingTheCursorAboveTheRowsScrollsUpWithTheHighlight) {
    MCDragDropListCtrl list;
    QStringList names;
    for (int i = 0; i < 60; ++i) names << QString::number(i);
    Fill(list, names);
    list.resize(300, 200);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    list.scrollToBottom();
    QScrollBar* bar = list.verticalScrollBar();
    const int bottom = bar->value();
    ASSERT_GT(bottom, 0);
    QTreeWidgetItem* last = list.topLevelItem(59);
    last->setSelected(true);
    QWidget* vp = list.viewport();
    const QPoint from = list.visualItemRect(last).center();
    SendMouse(vp, QEvent::MouseButtonPress, from, Qt::LeftButton);
    // This short move only starts the drag; the target is set by the moves that follow.
    SendMouse(vp, QEvent::MouseMove, from - QPoint(0, 12), Qt::LeftButton);
    ASSERT_TRUE(list.Dragging());
    // Two pixels below the viewport's top lies the first row shown, so DropRow() gives the row
    // from which the scrolling below is measured.
    SendMouse(vp, QEvent::MouseMove, QPoint(from.x(), 2), Qt::LeftButton);
    const int firstShown = list.DropRow();
    SendMouse(vp, QEvent::MouseMove, QPoint(from.x(), -5), Qt::LeftButton);  // over the header
    // No mouse event is sent during the wait: the list has to go on scrolling by itself while the
    // event loop runs. The drop row must move up along with the rows.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() <= bottom - 2; }, 5000));
    EXPECT_LE(list.DropRow(), firstShown - 2);
    // Where the row lands depends on how far the list scrolled by then, so only the row count and
    // the end of the drag are checked.
    SendMouse(vp, QEvent::MouseButtonRelease, QPoint(from.x(), -5), Qt::NoButton);
    EXPECT_EQ(list.topLevelItemCount(), 60);
    EXPECT_FALSE(list.Dragging());
}

TEST_F(Lists, InPlaceEditCommitsOnFocusLoss) {
    // Each case edits row 0, which starts as "a" and "0". The value column keeps the leading
    // integer of what was typed: "12abc" stores 12, while "abc" and an empty text have none and
    // leave the 0.
    const struct {
        int column;
        const char* typed;
        QStringList names, values;
    } cases[] = {
        {0, "x", {"x", "b", "c"}, {"0", "10", "20"}},
        {0, "", {"b", "c"}, {"10", "20"}},  // an emptied first column deletes the row
        {1, "", {"a", "b", "c"}, {"0", "10", "20"}},
        {1, "12abc", {"a", "b", "c"}, {"12", "10", "20"}},
        {1, "abc", {"a", "b", "c"}, {"0", "10", "20"}},
        {1, "-7", {"a", "b", "c"}, {"-7", "10", "20"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        QWidget window;
        auto* list = new MCDragDropListCtrl(&window);
        auto* other = new QLineEdit(&window);
        other->move(0, 220);
        list->resize(300, 200);
        Fill(*list, {"a", "b", "c"});
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Keyboard focus only takes effect in the active window. Without this the editor might not
        // get the focus, and moving it on would then commit nothing.
        QApplication::setActiveWindow(&window);
        list->BeginCellEdit(0, c.column);
        ASSERT_NE(list->Editor(), nullptr);
        // The editor opens with the cell's whole text selected, so that typing replaces it.
        EXPECT_EQ(list->Editor()->selectedText(), list->topLevelItem(0)->text(c.column));
        list->Editor()->setText(QString::fromLatin1(c.typed));
        // The focus change is handled within this call, so the editor must be gone and the cell,
        // or the deleted row, up to date right after it.
        other->setFocus();
        EXPECT_EQ(list->Editor(), nullptr);
        EXPECT_EQ(Column(*list, 0), c.names);
        EXPECT_EQ(Column(*list, 1), c.values);
    }
}

TEST_F(Lists, RowMoveCommands) {
    // The return value tells whether the order changed. A row already at the end it is sent
    // towards, or no selection (-1), gives false and leaves the list alone.
    const struct {
        int selected, command;
        QStringList order;
        bool changed;
    } cases[] = {
        {1, ID_MOVE_FIRST, {"b", "a", "c", "d"}, true}, {1, ID_MOVE_UP, {"b", "a", "c", "d"}, true},
        {1, ID_MOVE_DOWN, {"a", "c", "b", "d"}, true},  {1, ID_MOVE_LAST, {"a", "c", "d", "b"}, true},
        {0, ID_MOVE_UP, {"a", "b", "c", "d"}, false},   {3, ID_MOVE_DOWN, {"a", "b", "c", "d"}, false},
        {-1, ID_MOVE_FIRST, {"a", "b", "c", "d"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        MCDragDropListCtrl list;
        Fill(list, {"a", "b", "c", "d"});
        if (c.selected >= 0) list.topLevelItem(c.selected)->setSelected(true);
        EXPECT_EQ(MoveSelectedRow(&list, c.command), c.changed);
        EXPECT_EQ(Column(list, 0), c.order);
        // The cases that change something all start with row 1, "b", selected, so the selection
        // must be found wherever "b" ended up.
        if (c.changed) {
            EXPECT_TRUE(list.topLevelItem(c.order.indexOf("b"))->isSelected());
        }
    }
    QWidget dialog;
    QToolBar* bar = CreateRowMoveToolBar(&dialog);
    ASSERT_EQ(bar->actions().size(), 4);
    // An action carries its command id as data, the same id that MoveSelectedRow() takes.
    EXPECT_EQ(bar->actions().at(2)->data().toInt(), ID_MOVE_DOWN);
    EXPECT_EQ(bar->actions().at(0)->toolTip(), "Move element in first position");
}

TEST_F(Lists, DroppingTwoFilesOnTheComboTakesTheFirst) {
    MCDropFilesCombo combo;
    combo.show();
    QSignalSpy chosen(&combo, &MCDropFilesCombo::FileChosen);
    // The drag events hold only a pointer to the mime data, so it must outlive both of them.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/first.dcm")),
                  QUrl::fromLocalFile(QStringLiteral("/tmp/second.dcm"))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&combo, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&combo, &drop);
    EXPECT_EQ(combo.currentText(), "/tmp/first.dcm");
    EXPECT_EQ(chosen.count(), 1);
    // A typed path is reported once Enter confirms it, not keystroke by keystroke.
    QTest::keyClicks(combo.lineEdit(), "x");
    EXPECT_EQ(chosen.count(), 1);
    QTest::keyClick(combo.lineEdit(), Qt::Key_Return);
    EXPECT_EQ(chosen.count(), 2);
    // An editable QComboBox by default adds the confirmed text to its items on Enter. Neither the
    // drop nor the Enter above may do so here.
    EXPECT_EQ(combo.count(), 0) << "the owner keeps the list";
}

}  // namespace

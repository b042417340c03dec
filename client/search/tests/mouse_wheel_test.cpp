// Wheel paging and routing, and the paste block.
#include "client/core/ClientState.h"
#include "client/core/FlexGrid.h"
#include "client/core/Forms.h"
#include "client/search/MouseWheel.h"
#include "client/search/frmSearchExamAdv.h"
#include "platform/ui/tests/UiTestApp.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableWidget>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

using namespace tavren;
using namespace tavren::client;

TEST(MouseWheel, PagingRule) {
  const auto all = [](int) { return true; };
  struct Case {
    const char* name;
    int height, header, rows, top, rotation;
    std::function<bool(int)> visible;
    std::optional<int> expected;
  } cases[] = {
      {"away from the user at row 1 stays", 500, 25, 100, 1, 120, all, 1},
      {"away from the user pages up", 500, 25, 100, 50, 120, all, 30},
      {"toward the user pages down", 500, 25, 100, 1, -120, all, 21},
      {"clamped at Rows - 1", 500, 25, 100, 90, -120, all, 99},
      {"all rows fit: no scroll", 500, 25, 10, 1, -120, all, std::nullopt},
      {"count shrinks to the last visible row", 500, 25, 100, 1, -120, [](int r) { return r <= 15; }, 15},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WheelPageTopRow(c.height, c.header, c.rows, c.top, c.rotation, c.visible), c.expected) << c.name;
}

class Wheel : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ensureApplication();
    ResetClientState();
    Client().NoDatabaseMode = 1;  // nothing is searched at start
    RegisterSearchForms();
    w = qobject_cast<frmSearchExamAdv*>(NewForm("frmSearchExamAdv"));
    w->resize(1200, 900);
    w->show();
    for (int i = 0; i < 300; ++i) w->fgridPacs->AddItem(QString("%1\t\tx").arg(i));
    w->fgridPacs->setEnabled(true);
    QApplication::processEvents();
  }
  void TearDown() override {
    UnloadForm(w);
    QApplication::processEvents();
    ResetClientState();
  }
  // A wheel turn at the middle of a control, delivered as the window system would.
  static bool turn(QWidget* target, int delta) {
    QWidget* receiver = target;
    if (auto* area = qobject_cast<QAbstractScrollArea*>(target)) receiver = area->viewport();
    const QPointF local(receiver->width() / 2.0, receiver->height() / 2.0);
    QWheelEvent e(local, receiver->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    e.setAccepted(false);
    return QApplication::sendEvent(receiver, &e) && e.isAccepted();
  }
  frmSearchExamAdv* w = nullptr;
};

// Counts the wheel turns that reach a window's own handling.
struct TurnsSeen : QObject {
  int turns = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Wheel) ++turns;
    return false;
  }
};

TEST_F(Wheel, RoutesTurnsToTheControlUnderTheCursor) {
  ASSERT_TRUE(IsMouseWheelHooked(w));
  EXPECT_EQ(w->fgridPacs->TopRow(), 1);
  TurnsSeen window;
  w->installEventFilter(&window);
  // A paged turn is not swallowed: the window's own handling gets it (and leaves it unaccepted);
  // the grid moves by the page alone, without its own three rows on top.
  const int expected = *WheelPageTopRow(w->fgridPacs->Height(), w->fgridPacs->RowHeight(0), w->fgridPacs->Rows(), 1, -120,
                                        [&](int row) { return w->fgridPacs->RowIsVisible(row); });
  EXPECT_FALSE(turn(w->fgridPacs, -120));
  const int paged = w->fgridPacs->TopRow();
  EXPECT_EQ(paged, expected);
  EXPECT_GT(paged, 5);  // a screenful, not the three rows of a plain scroll
  EXPECT_EQ(window.turns, 1);
  turn(w->fgridPacs, 120);
  EXPECT_EQ(w->fgridPacs->TopRow(), 1);
  EXPECT_EQ(window.turns, 2);
  w->removeEventFilter(&window);

  // Text boxes take the focus when enabled; a disabled one ends the walk unchanged.
  w->txtFirstName->setFocus();
  w->txtHospNum->setEnabled(false);
  turn(w->txtHospNum, -120);
  EXPECT_EQ(w->focusWidget(), w->txtFirstName);
  turn(w->txtMiddleName, -120);
  EXPECT_EQ(w->focusWidget(), w->txtMiddleName);

  // The cursor on the right or bottom edge is over the control; one pixel further is not.
  const QPoint corner = w->txtLastname->mapToGlobal(QPoint(w->txtLastname->width(), w->txtLastname->height()));
  EXPECT_TRUE(IsOverWindow(w->txtLastname, corner.x(), corner.y()));
  EXPECT_FALSE(IsOverWindow(w->txtLastname, corner.x() + 1, corner.y()));

  UnhookMouseWheel(w);
  UnhookMouseWheel(w);  // not hooked: nothing happens
  turn(w->fgridPacs, -120);
  EXPECT_LT(w->fgridPacs->TopRow(), paged);  // the grid's own scroll, three rows
}

TEST_F(Wheel, WindowWithoutHandlerIsLeftAlone) {
  QWidget plain;
  auto* table = new QTableWidget(200, 2, &plain);
  plain.resize(300, 300);
  table->resize(300, 300);
  plain.show();
  HookMouseWheel(&plain);
  QApplication::processEvents();
  EXPECT_FALSE(turn(table, -120) && table->verticalScrollBar()->value() == 0);  // not consumed by the hook
  EXPECT_GT(table->verticalScrollBar()->value(), 0);  // the table scrolled itself
}

TEST_F(Wheel, BlockedBoxRefusesPaste) {
  QApplication::clipboard()->setText("PASTED");
  QLineEdit blocked, open;
  DisablePaste(&blocked);
  for (QLineEdit* box : {&blocked, &open}) {
    QKeyEvent ctrlV(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
    QApplication::sendEvent(box, &ctrlV);
    QKeyEvent shiftIns(QEvent::KeyPress, Qt::Key_Insert, Qt::ShiftModifier);
    QApplication::sendEvent(box, &shiftIns);
  }
  EXPECT_EQ(blocked.text(), "");
  EXPECT_EQ(open.text(), "PASTEDPASTED");  // the same keys paste into a box without the block
  if (QApplication::clipboard()->supportsSelection()) {
    QApplication::clipboard()->setText("SEL", QClipboard::Selection);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::MiddleButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&blocked, &release);
    EXPECT_EQ(blocked.text(), "");
  }
  QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  QApplication::sendEvent(&blocked, &a);
  EXPECT_EQ(blocked.text(), "a");  // typing still reaches it
  QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(2, 2));
  EXPECT_TRUE(QApplication::sendEvent(&blocked, &menu));  // refused: no menu opens
}

}  // namespace

// The shell stand-in ends with the client's last window, as the client unloads it: hidden, then
// deleted, with no close of its own.
#include "platform/shell/workstation/Session.h"

#include "platform/ui/tests/UiTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

using namespace tavren;

namespace {

void unload(QWidget* w) {
  w->hide();
  w->deleteLater();
}

}  // namespace

TEST(Workstation, EndsWhenTheClientsLastWindowIsGone) {
  test::ensureApplication();
  shell::Session::quitWithLastWindow();
  auto* launcher = new QWidget;
  auto* search = new QWidget;
  launcher->show();
  search->show();
  QPointer<QWidget> next;
  bool ranOn = false;
  QTimer::singleShot(0, [&] {
    // One window goes while others stay, and another comes from a timer after the last one went.
    unload(search);
    unload(launcher);
    QTimer::singleShot(50, [&] {
      next = new QWidget;
      next->show();
    });
    QTimer::singleShot(1000, [&] {
      ranOn = true;
      unload(next);
    });
  });
  // Without the end it would run on for good.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  guard.start(20000);
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_TRUE(ranOn);
  EXPECT_TRUE(next.isNull() || !next->isVisible());
}

// The window style helper on offscreen windows: each property written and read back, the caption
// taken away and given back at the same place, and the mouse switches.
#include "client/admin/clsStyle.h"

#include "platform/ui/tests/UiTestApp.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMouseEvent>

using namespace tavren;
using namespace tavren::client;

namespace {

// Drives clsStyle against live top-level widgets and judges it by what Qt reports: window flags,
// geometry, visibility and the events a widget receives. SetClient binds the helper to a window;
// while unbound, hWnd reads 0 and the properties read here are false. The property test walks a
// table of getter and setter pointers. The mouse test uses this widget's counters to see which
// presses and releases got past the helper. The menu test opens the system menu through
// ShowSysMenu and triggers its actions by their text.
class PressCounter : public QWidget {
 public:
  int presses = 0, releases = 0;

 protected:
  void mousePressEvent(QMouseEvent*) override { ++presses; }
  void mouseReleaseEvent(QMouseEvent*) override { ++releases; }
};

struct Property {
  const char* name;
  bool (clsStyle::*read)() const;
  void (clsStyle::*write)(bool);
};

// Pointers to members let one loop test these properties alike, so a further bool property needs
// just a row here. The name serves the failure messages.
const Property kProperties[] = {
    {"ControlBox", &clsStyle::ControlBox, &clsStyle::SetControlBox},
    {"MaxButton", &clsStyle::MaxButton, &clsStyle::SetMaxButton},
    {"MinButton", &clsStyle::MinButton, &clsStyle::SetMinButton},
    {"Sizable", &clsStyle::Sizable, &clsStyle::SetSizable},
    {"Titlebar", &clsStyle::Titlebar, &clsStyle::SetTitlebar},
    {"ToolWindow", &clsStyle::ToolWindow, &clsStyle::SetToolWindow},
    {"TopMost", &clsStyle::TopMost, &clsStyle::SetTopMost},
    {"WhatsThisButton", &clsStyle::WhatsThisButton, &clsStyle::SetWhatsThisButton},
};

TEST(Style, EachPropertyReadsBackWhatWasWrittenAndTheWindowStaysWhereItWas) {
  test::ensureApplication();
  for (const Property& p : kProperties) {
    for (const bool first : {false, true}) {
      QWidget window;
      window.setGeometry(100, 120, 400, 300);
      window.show();
      clsStyle style;
      style.SetClient(&window);
      // geometry() leaves the window frame out, so an equal rectangle means the client area stayed
      // put even where the frame around it changed.
      const QRect place = window.geometry();
      // With first false the writes run false, true, false; with first true they run true, false,
      // true. Both directions of change are covered whatever value the window starts with.
      for (const bool value : {first, !first, first}) {
        (style.*p.write)(value);
        EXPECT_EQ((style.*p.read)(), value) << p.name << " " << value;
        // QWidget::setWindowFlags hides a shown widget, so a setter that goes that way has to show
        // it again.
        EXPECT_TRUE(window.isVisible()) << p.name;
        EXPECT_EQ(window.geometry(), place) << p.name;
      }
    }
  }
}

TEST(Style, TitlebarGoesAndComesBackWithItsFrame) {
  test::ensureApplication();
  QWidget window;
  window.setGeometry(50, 60, 320, 200);
  window.show();
  clsStyle style;
  EXPECT_EQ(style.hWnd(), 0u);
  EXPECT_FALSE(style.Titlebar());
  style.SetTitlebar(false);  // no window: nothing happens
  style.SetClient(&window);
  EXPECT_NE(style.hWnd(), 0u);
  EXPECT_EQ(style.Client(), &window);
  EXPECT_TRUE(style.Titlebar());
  const QRect place = window.geometry();
  style.SetTitlebar(false);
  EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(window.isVisible());
  style.SetTitlebar(true);
  EXPECT_FALSE(window.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(window.geometry(), place);
  EXPECT_TRUE(window.windowFlags() & Qt::WindowTitleHint);
  EXPECT_TRUE(window.isVisible());
  // The caption's buttons hold through a frameless spell.
  style.SetMinButton(false);
  style.SetTitlebar(false);
  EXPECT_FALSE(style.Titlebar());
  style.SetTitlebar(true);
  EXPECT_FALSE(style.MinButton());
  // The untouched neighbour shows that coming back from frameless restores the buttons one by one
  // instead of clearing them together.
  EXPECT_TRUE(style.MaxButton());
  // Binding null unbinds the window, and the helper reads as it did before the first SetClient.
  style.SetClient(nullptr);
  EXPECT_EQ(style.hWnd(), 0u);
  EXPECT_FALSE(style.ControlBox());
}

TEST(Style, MouseSwitchesOffLeavePressesToTheWindow) {
  test::ensureApplication();
  PressCounter window;
  window.setGeometry(10, 10, 200, 150);
  window.show();
  clsStyle style;
  style.SetClient(&window);
  EXPECT_FALSE(style.AutoDrag());
  EXPECT_FALSE(style.AutoSysMenu());
  const QRect place = window.geometry();
  const Qt::WindowFlags flags = window.windowFlags();
  // sendEvent delivers synchronously, so the counters are current when this returns. The release
  // carries Qt::NoButton as its held buttons because Qt reports the state after the event.
  const auto press = [&](Qt::MouseButton button) {
    QMouseEvent down(QEvent::MouseButtonPress, QPointF(20, 20), window.mapToGlobal(QPointF(20, 20)), button, button,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(20, 20), window.mapToGlobal(QPointF(20, 20)), button,
                   Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &up);
  };
  press(Qt::LeftButton);
  press(Qt::RightButton);
  EXPECT_EQ(window.presses, 2);
  EXPECT_EQ(window.releases, 2);
  EXPECT_EQ(window.geometry(), place);
  EXPECT_EQ(window.windowFlags(), flags);

  // The right click above made no menu, since its switch was still off.
  EXPECT_EQ(style.SysMenu(), nullptr);

  // A left press starts the window manager's move instead of reaching the window; a right
  // release opens the system menu at the cursor, the window still getting its events.
  style.SetAutoDrag(true);
  style.SetAutoSysMenu(true);
  press(Qt::LeftButton);
  EXPECT_EQ(window.presses, 2);
  press(Qt::RightButton);
  EXPECT_EQ(window.presses, 3);
  // Two from before, one from the left click and one from the right: the left press was held back,
  // but its release still reached the window.
  EXPECT_EQ(window.releases, 4);
  EXPECT_EQ(window.geometry(), place);
  EXPECT_EQ(window.windowFlags(), flags);
  ASSERT_NE(style.SysMenu(), nullptr);
  EXPECT_TRUE(style.SysMenu()->isVisible());
  style.SysMenu()->close();
}

TEST(Style, TheSystemMenuOffersWhatTheFrameAndStateAllowAndActs) {
  test::ensureApplication();
  QWidget window;
  window.setGeometry(40, 40, 300, 200);
  window.show();
  clsStyle style;
  // The cast gives null when SysMenu() has none, so a refused opening shows up as a null return.
  const auto open = [&](int x, int y) -> QMenu* {
    style.ShowSysMenu(x, y);
    return qobject_cast<QMenu*>(style.SysMenu());
  };
  EXPECT_EQ(open(50, 50), nullptr);  // no window bound
  style.SetClient(&window);
  QMenu* menu = open(60, 70);
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->isVisible());
  const auto enabled = [](QMenu* m) {
    QStringList on;
    for (QAction* a : m->actions())
      if (!a->isSeparator() && a->isEnabled()) on << a->text();
    return on;
  };
  EXPECT_EQ(enabled(menu), QStringList({"&Move", "&Size", "Mi&nimize", "Ma&ximize", "&Close\tAlt+F4"}));
  const auto choose = [](QMenu* m, const QString& text) {
    for (QAction* a : m->actions())
      if (a->text() == text) a->trigger();
  };
  choose(menu, "Ma&ximize");
  EXPECT_TRUE(window.isMaximized());
  menu = open(60, 70);
  ASSERT_NE(menu, nullptr);
  // Maximising swaps the choices: Restore becomes available, while Move, Size and Maximize drop
  // out.
  EXPECT_EQ(enabled(menu), QStringList({"&Restore", "Mi&nimize", "&Close\tAlt+F4"}));
  choose(menu, "&Restore");
  EXPECT_FALSE(window.isMaximized());
  menu->close();

  // A fixed window without a maximise box; a frame without a system menu opens none.
  style.SetSizable(false);
  style.SetMaxButton(false);
  menu = open(60, 70);
  ASSERT_NE(menu, nullptr);
  EXPECT_FALSE(enabled(menu).contains("&Size"));
  EXPECT_FALSE(enabled(menu).contains("Ma&ximize"));
  menu->close();
  style.SetControlBox(false);
  // Menus were opened before this, so null also shows that SysMenu() does not hand back an earlier
  // one.
  EXPECT_EQ(open(60, 70), nullptr);
  style.SetControlBox(true);
  menu = open(60, 70);
  ASSERT_NE(menu, nullptr);
  choose(menu, "&Close\tAlt+F4");
  EXPECT_FALSE(window.isVisible());
}

}  // namespace

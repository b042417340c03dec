/*
 * Checks routing of command ids through a chain of targets, and the menus and tool bar built over
 * the same router. Route holds the targets and the state their handlers write to. Both tests give
 * the router a lambda instead of a fixed list, so changing a field of Route changes the next
 * routing without another setRoute. The first test asks the router directly; the second goes
 * through the actions it puts into a window.
 */
#include "platform/ui/CommandRouter.h"
#include "platform/ui/tests/UiTestApp.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

namespace tavren::ui {
namespace {

// The range bounds overlap real ids: ID_TOOL_PAN is 200 like ID_TOOL_FIRST, and ID_TOOL_ZOOM
// counts on to 201, which is ID_TOOL_LAST. A further tool needs ID_TOOL_LAST raised, or the range
// handlers miss it.
enum Id { ID_OPEN = 100, ID_SAVE, ID_TOOL_FIRST = 200, ID_TOOL_PAN = 200, ID_TOOL_ZOOM, ID_TOOL_LAST = 201, ID_ORPHAN = 300 };

// view -> document -> frame -> application, as a viewer routes.
struct Route {
  CommandTarget view, doc, frame, app;
  bool hasView = true;
  std::vector<std::string> log;
  int tool = ID_TOOL_PAN;
  bool dirty = false;

  // The handlers capture this, so a Route must stay where it was built and outlive their use.
  Route() {
    view.onCommand(ID_SAVE, [this] { log.push_back("view save"); });
    view.onUpdate(ID_SAVE, [this](CommandUI& ui) { ui.Enable(dirty); });
    doc.onCommand(ID_SAVE, [this] { log.push_back("doc save"); });
    frame.onCommand(ID_OPEN, [this] { log.push_back("frame open"); });
    app.onCommand(ID_OPEN, [this] { log.push_back("app open"); });
    app.onCommandRange(ID_TOOL_FIRST, ID_TOOL_LAST, [this](int id) { tool = id; });
    // One handler serves both tools: it checks the id that equals the current tool, which leaves
    // the other unchecked.
    app.onUpdateRange(ID_TOOL_FIRST, ID_TOOL_LAST, [this](CommandUI& ui) { ui.SetCheck(ui.id() == tool); });
    app.onUpdate(ID_ORPHAN, [](CommandUI& ui) { ui.SetText("Orphan"); });
  }
  std::vector<const CommandTarget*> chain() const {
    if (hasView) return {&view, &doc, &frame, &app};
    return {&frame, &app};
  }
};

TEST(CommandRouter, FirstTargetOfTheRouteHandlesWhenEnabled) {
  test::ensureApplication();
  Route r;
  CommandRouter router;
  router.setRoute([&] { return r.chain(); });

  EXPECT_FALSE(router.execute(ID_SAVE));  // the view's update handler disables it
  r.dirty = true;
  EXPECT_TRUE(router.execute(ID_SAVE));
  EXPECT_TRUE(router.execute(ID_OPEN));
  r.hasView = false;  // no document open: the frame is first
  // Leaving out the view drops the document too, so neither of the two save handlers is on the
  // route.
  EXPECT_FALSE(router.execute(ID_SAVE));
  EXPECT_FALSE(router.state(ID_SAVE).enabled());
  EXPECT_FALSE(router.state(ID_ORPHAN).enabled());  // an update handler alone does not enable
  EXPECT_FALSE(router.execute(ID_ORPHAN));
  // The absent "doc save" and "app open" show that one target handles a command and later ones are
  // not called.
  EXPECT_EQ(r.log, (std::vector<std::string>{"view save", "frame open"}));

  EXPECT_TRUE(router.execute(ID_TOOL_ZOOM));
  EXPECT_EQ(r.tool, ID_TOOL_ZOOM);
  EXPECT_TRUE(router.state(ID_TOOL_ZOOM).checked());
  EXPECT_FALSE(router.state(ID_TOOL_PAN).checked());
}

TEST(CommandRouter, MenusBarsAndAcceleratorsShareOneActionPerId) {
  test::ensureApplication();
  Route r;
  CommandRouter router;
  router.setRoute([&] { return r.chain(); });
  router.addRows({{ID_OPEN, "&Open...", "Ctrl+O", "Open a file", false},
                  {ID_SAVE, "&Save", "Ctrl+S", "Save", false},
                  {ID_TOOL_PAN, "&Pan", "", "Pan", true},
                  {ID_TOOL_ZOOM, "&Zoom", "", "Zoom", true}});
  QMainWindow w;
  // Id 0 gives a separator, and a slash in the path nests a menu.
  router.buildMenuBar(w.menuBar(), {{"&File", ID_OPEN}, {"&File", 0}, {"&File", ID_SAVE},
                                    {"&Tools/&Mouse", ID_TOOL_PAN}, {"&Tools/&Mouse", ID_TOOL_ZOOM}});
  QToolBar* bar = w.addToolBar("Tools");
  router.buildToolBar(bar, {ID_TOOL_PAN, 0, ID_TOOL_ZOOM});

  const auto menus = w.menuBar()->actions();
  ASSERT_EQ(menus.size(), 2);
  QMenu* file = menus[0]->menu();
  ASSERT_EQ(file->actions().size(), 3);
  EXPECT_TRUE(file->actions()[1]->isSeparator());
  EXPECT_EQ(file->actions()[0], router.action(ID_OPEN));
  EXPECT_EQ(router.action(ID_OPEN)->shortcut(), QKeySequence("Ctrl+O"));
  QMenu* mouse = menus[1]->menu()->actions()[0]->menu();
  ASSERT_NE(mouse, nullptr);
  EXPECT_EQ(mouse->actions()[1], bar->actions()[2]);

  // Opening a menu runs the update handlers.
  r.dirty = true;
  // Setting dirty changes no action by itself; the action stays disabled until the update handlers
  // run.
  EXPECT_FALSE(router.action(ID_SAVE)->isEnabled());
  emit file->aboutToShow();
  EXPECT_TRUE(router.action(ID_SAVE)->isEnabled());

  // A trigger routes the command; the check mark follows the update handler, not the click.
  router.action(ID_TOOL_ZOOM)->trigger();
  EXPECT_EQ(r.tool, ID_TOOL_ZOOM);
  EXPECT_TRUE(router.action(ID_TOOL_ZOOM)->isChecked());
  // A checkable QAction flips on each trigger, so the second one would clear the mark if the
  // router did not set it again.
  router.action(ID_TOOL_ZOOM)->trigger();  // again: stays checked
  EXPECT_TRUE(router.action(ID_TOOL_ZOOM)->isChecked());
  router.refresh();
  EXPECT_FALSE(router.action(ID_TOOL_PAN)->isChecked());
}

}  // namespace
}  // namespace tavren::ui

// The main frame's bars, panes, layout file and full screen on the real start-up road, offscreen.
#include "platform/settings/Settings.h"
#include "platform/ui/PromptService.h"
#include "viewer/app/CChildFrame.h"
#include "viewer/app/CMainFrame.h"
#include "viewer/app/CZeltoDICOMApp.h"
#include "viewer/app/MCAppState.h"
#include "viewer/app/MCDlgCustomize.h"
#include "viewer/app/MCLayoutFile.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/app/tests/ProgramFixture.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeySequenceEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QHelpEvent>

#include <cstdlib>
#include <fstream>
#include <set>

namespace tavren::viewer {
namespace {

// Starts the viewer against test folders and checks what its main frame shows: bars, docked panes,
// menus, keys, tips and full screen. The fixture writes a layout file if a test needs one, starts
// the program, then reads the ids of shown bars and panes back from the frame as JSON arrays and
// compares them with the two lists below. Order matters: the layout file has to be on disk before
// the start, and a test that starts twice drops the program in between. The last test asks the
// same questions of the command line tool, run as a process of its own.
const std::vector<int> kBuiltInBars = {128, 147, 570, 579, 238, 230, 326, 294, 663};
// Bar ids are compared in exactly the listed order. Pane ids are sorted first in the fixture's
// tests, but the tool's test at the end compares them as listed here, so the order of this list
// matters too.
const std::vector<int> kBuiltInPanes = {650, 654, 658, 656, 657, 659, 651, 697, 652, 653};

// An entry that is not a number becomes 0 instead of being dropped, so a malformed array still
// fails the comparison with the expected ids.
std::vector<int> Ids(const QJsonArray& a) {
  std::vector<int> out;
  for (const auto& v : a) out.push_back(v.toInt());
  return out;
}

// Each test drives one program held in app_. Resetting app_ ends it while the folders stay, which
// lets a test write a layout, start again and see what the new program makes of it.
class MainFrameLayout : public ProgramTest {
 protected:
  bool Start(std::vector<std::string> files = {}) { return StartProgram(std::move(files), true); }
  // The folder is made first because a file stream does not create directories. The temporary
  // stream closes at the end of its statement, so the text is on disk when this returns, and a
  // second call replaces the first text.
  void WriteLayout(const std::string& text) {
    std::filesystem::create_directories(folders_.data() / "ZeltoViewer");
    std::ofstream(folders_.data() / "ZeltoViewer" / "configoxle.xml") << text;
  }
  CMainFrame* Frame() const { return app_->MainFrame(); }
  std::vector<int> Bars() const { return Ids(Frame()->ToolBarsShown()); }
  std::vector<int> Panes() const { return Ids(Frame()->PanesShown()); }
  // The command is a toggle: the same call enters and leaves. The result says that the command
  // ran, not which side the frame is now on. Pending events are processed so that window state and
  // layout changes have settled before a test looks at them.
  bool FullScreen() {
    const bool ok = app_->Router().execute(ID_FULL_SCREEN);
    QApplication::processEvents();
    return ok;
  }
};

std::vector<int> Sorted(std::vector<int> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Runs with or without the sample image: an empty path starts the program with no document, and
// the checks are written to hold either way.
TEST_F(MainFrameLayout, FirstStartHasThreeBarRowsAndThePaneTable) {
  const auto ct = test::PydicomTestFile("CT_small.dcm");
  ASSERT_TRUE(ct.empty() ? Start() : Start({ct.string()}));
  CMainFrame* f = Frame();
  if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"); dir && *dir)
    f->grab().save(QString::fromLocal8Bit(dir) + "/main-frame.png");
  EXPECT_EQ(Bars(), kBuiltInBars);
  // Bars in one row share the same top coordinate, so the number of distinct tops is the number of
  // rows: nine bars collapse to three values. The two comparisons after it pin which bars sit side
  // by side.
  std::set<int> rows;
  for (int id : kBuiltInBars) rows.insert(f->CommandBar(id)->geometry().top());
  EXPECT_EQ(rows.size(), 3u);
  EXPECT_EQ(f->CommandBar(570)->geometry().top(), f->CommandBar(128)->geometry().top());
  EXPECT_EQ(f->CommandBar(663)->geometry().top(), f->CommandBar(294)->geometry().top());
  // Bar 668 exists from the start but stays hidden; it is the one bar full screen shows.
  EXPECT_TRUE(f->CommandBar(668)->isHidden());

  EXPECT_EQ(Sorted(Panes()), Sorted(kBuiltInPanes));
  auto dock = [f](int id) { return f->Pane(id); };
  // The navigation pane is missing from the built-in list, yet its dock exists and is merely
  // hidden.
  EXPECT_TRUE(dock(ID_PANE_NAVIGATION)->isHidden());
  EXPECT_EQ(f->dockWidgetArea(dock(ID_PANE_THUMBNAILS)), Qt::LeftDockWidgetArea);
  EXPECT_EQ(f->dockWidgetArea(dock(ID_PANE_DOCUMENT_LIST)), Qt::BottomDockWidgetArea);
  EXPECT_EQ(f->dockWidgetArea(dock(ID_PANE_LEVEL_WINDOW)), Qt::BottomDockWidgetArea);
  EXPECT_EQ(f->dockWidgetArea(dock(ID_PANE_COLOR_SCHEME)), Qt::RightDockWidgetArea);
  // tabifiedDockWidgets returns the other docks of a tab group, without the one asked about. An
  // empty result, as for the document list, means the dock stands alone.
  EXPECT_TRUE(f->tabifiedDockWidgets(dock(ID_PANE_TOOL_PROPERTIES)).contains(dock(ID_PANE_COLORS)));
  EXPECT_TRUE(f->tabifiedDockWidgets(dock(ID_PANE_THUMBNAILS)).contains(dock(ID_PANE_DOCUMENTS)));
  EXPECT_TRUE(f->tabifiedDockWidgets(dock(ID_PANE_TILES_LAYOUT)).contains(dock(ID_PANE_COLOR_SCHEME)));
  EXPECT_TRUE(f->tabifiedDockWidgets(dock(ID_PANE_DOCUMENT_LIST)).isEmpty());
  // The selected tabs show; the others wait behind them, their windows not yet made.
  QApplication::processEvents();
  // The visible region is empty for a dock that is covered or lies outside its window, so it tells
  // the front tab of a group from the ones behind it, which being shown or hidden need not do.
  for (int id : {ID_PANE_TOOL_PROPERTIES, ID_PANE_TILES_LAYOUT, ID_PANE_THUMBNAILS})
    EXPECT_FALSE(dock(id)->visibleRegion().isEmpty()) << id;
  for (int id : {ID_PANE_ANNOTATIONS, ID_PANE_COLOR_SCHEME, ID_PANE_DOCUMENTS})
    EXPECT_TRUE(dock(id)->visibleRegion().isEmpty()) << id;
  // These getters return the pane's content, not its dock. Content is made when the pane first
  // comes to the front, so callers must expect null for a tab still waiting behind, such as the
  // colours, and for a hidden pane, such as navigation.
  EXPECT_NE(f->ToolPropertiesPane(), nullptr);
  EXPECT_EQ(f->ColorsPane(), nullptr);
  EXPECT_EQ(f->ColorSchemePane(), nullptr);
  EXPECT_EQ(f->NavigationPane(), nullptr);

  auto* zoom = f->findChild<QComboBox*>("32987");
  ASSERT_NE(zoom, nullptr);
  EXPECT_EQ(zoom->width(), 80);
  // The 14 presets, and the document's own zoom after them when it is none of them.
  ASSERT_GE(zoom->count(), 14);
  EXPECT_EQ(zoom->itemText(0), "25.00 %");
  EXPECT_EQ(zoom->itemText(3), "100.00 %");
  EXPECT_EQ(zoom->itemText(13), "800.00 %");
  ASSERT_NE(f->findChild<QComboBox*>("33577"), nullptr);
  EXPECT_EQ(f->findChild<QComboBox*>("33577")->width(), 60);
}

TEST_F(MainFrameLayout, FullScreenTwiceReturnsTheFrameAndKeepsEachSidesLayout) {
  const auto ct = test::MakeImage(folders_.root() / "ct.dcm", {"--frames", "3"});
  REQUIRE_IMAGE(ct);
  ASSERT_TRUE(Start({ct.string()}));
  CMainFrame* f = Frame();
  ASSERT_TRUE(app_->Router().execute(ID_TOOL_PAN));
  // From a maximized frame and back.
  ASSERT_TRUE(f->windowState() & Qt::WindowMaximized);
  // Two toggles make one round trip. The state afterwards is compared as a whole, not by mask, so
  // a full screen flag left beside the maximized one would fail.
  ASSERT_TRUE(FullScreen());
  ASSERT_TRUE(FullScreen());
  EXPECT_EQ(f->windowState(), Qt::WindowMaximized);
  // From a frame of its own size and back.
  f->showNormal();
  // The size is built up from the minimum hint, 40 wider and 50 higher, because Qt would enlarge a
  // smaller one. The check after the events confirms the geometry was really taken before the
  // round trip relies on it.
  const QRect before(20, 30, f->minimumSizeHint().width() + 40, f->minimumSizeHint().height() + 50);
  f->setGeometry(before);
  QApplication::processEvents();
  ASSERT_EQ(f->geometry(), before);
  // Pan is chosen again because entering full screen switches to the level/window tool. Without it
  // the later check of the current tool could pass on what the first trip left behind.
  ASSERT_TRUE(app_->Router().execute(ID_TOOL_PAN));
  const QString caption = f->windowTitle();

  ASSERT_TRUE(FullScreen());
  EXPECT_TRUE(f->IsFullScreen());
  EXPECT_TRUE(f->windowState() & Qt::WindowFullScreen);
  EXPECT_EQ(Bars(), std::vector<int>{668});
  EXPECT_TRUE(Panes().empty());
  EXPECT_TRUE(f->statusBar()->isHidden());
  EXPECT_EQ(AppState().currentTool, kToolLevelWindow);
  EXPECT_TRUE(app_->Router().state(ID_FULL_SCREEN).checked());
  // The Full Screen bar's frame box lists the frames the Frames bar lists.
  EXPECT_EQ(f->findChild<QComboBox*>("33577")->count(), f->findChild<QComboBox*>("cboFrame")->count());
  // A change made in full screen is what the next full screen brings back.
  f->ShowPane(ID_PANE_LEVEL_WINDOW);

  // Leaving has to store the full screen arrangement, now with one pane, apart from the normal
  // one. The next lines see the built-in panes return, and the third toggle sees bar 668 and that
  // single pane again.
  ASSERT_TRUE(FullScreen());
  EXPECT_FALSE(f->IsFullScreen());
  EXPECT_EQ(f->geometry(), before);
  EXPECT_EQ(f->windowTitle(), caption);
  EXPECT_FALSE(f->statusBar()->isHidden());
  EXPECT_EQ(Bars(), kBuiltInBars);
  EXPECT_EQ(Sorted(Panes()), Sorted(kBuiltInPanes));

  ASSERT_TRUE(FullScreen());
  EXPECT_EQ(Bars(), std::vector<int>{668});
  EXPECT_EQ(Panes(), std::vector<int>{ID_PANE_LEVEL_WINDOW});
}

TEST_F(MainFrameLayout, ABrokenLayoutFileGivesTheBuiltInLayout) {
  // The last three cases try to hide bar 128, so a reader that kept anything from them would show
  // up as a missing bar. The second has the wrong root element, and the third never closes its
  // root, so its error comes only after the bar entry has been read.
  const std::string cases[] = {
      "not xml at all",
      "<Other><NormalLayout><CommandBars><Bar id=\"128\" visible=\"0\"/></CommandBars></NormalLayout></Other>",
      "<Settings><NormalLayout><CommandBars><Bar id=\"128\" visible=\"0\"/></CommandBars></NormalLayout>",
      // An entity the file declares is not expanded: the file is refused as a whole.
      "<!DOCTYPE Settings [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
      "<Settings><NormalLayout><CommandBars><Bar id=\"128\" visible=\"0\"/></CommandBars></NormalLayout>"
      "<Shortcuts><Shortcut id=\"33460\" keys=\"&x;\"/></Shortcuts></Settings>",
  };
  for (const std::string& text : cases) {
    WriteLayout(text);
    MCLayoutFile file;
    // The reader is asked directly first, so a failure shows whether the file was wrongly accepted
    // or the start-up handled the refusal wrongly.
    EXPECT_FALSE(
        ReadLayoutFile(QString::fromStdString((folders_.data() / "ZeltoViewer" / "configoxle.xml").string()), file))
        << text;
    ASSERT_TRUE(Start());
    EXPECT_EQ(Bars(), kBuiltInBars) << text;
    EXPECT_EQ(Sorted(Panes()), Sorted(kBuiltInPanes)) << text;
    ASSERT_TRUE(FullScreen());
    EXPECT_EQ(Bars(), std::vector<int>{668}) << text;
    // Ends this round's program, so that the next round starts afresh and reads the newly written
    // file.
    app_.reset();
  }
}

TEST_F(MainFrameLayout, ALayoutFileWithBothSectionsIsHonoured) {
  WriteLayout(R"(<?xml version="1.0"?>
<Settings>
  <NormalLayout>
    <CommandBars><Bar id="570" visible="0"/><Bar id="326" visible="false"/></CommandBars>
    <Shortcuts><Shortcut id="33460" keys="F11"/></Shortcuts>
    <DockingPane><Pane id="697" visible="0"/><Pane id="649" visible="1"/></DockingPane>
  </NormalLayout>
  <FullScreenLayout>
    <CommandBars><Bar id="128" visible="1"/><Bar id="147" visible="0"/><Bar id="570" visible="0"/>
      <Bar id="579" visible="0"/><Bar id="238" visible="0"/><Bar id="230" visible="0"/><Bar id="294" visible="0"/>
      <Bar id="663" visible="0"/><Bar id="668" visible="1"/></CommandBars>
    <DockingPane><Pane id="653" visible="1"/><Pane id="697" visible="0"/><Pane id="652" visible="0"/>
      <Pane id="649" visible="0"/><Pane id="650" visible="0"/><Pane id="654" visible="0"/><Pane id="658" visible="0"/>
      <Pane id="656" visible="0"/><Pane id="657" visible="0"/><Pane id="659" visible="0"/><Pane id="651" visible="0"/>
    </DockingPane>
  </FullScreenLayout>
</Settings>
)");
  ASSERT_TRUE(Start());
  // The nine built-in bars less 570 and 326 leave these seven: both "0" and "false" hide a bar,
  // and a bar the section does not name keeps its built-in state.
  EXPECT_EQ(Bars(), (std::vector<int>{128, 147, 579, 238, 230, 294, 663}));
  std::vector<int> panes = kBuiltInPanes;
  // Pane 697 is the document list, which the file hides, and 649 is navigation, which it shows.
  // One leaves and one joins, so the count stays at ten.
  panes.erase(std::find(panes.begin(), panes.end(), ID_PANE_DOCUMENT_LIST));
  panes.push_back(ID_PANE_NAVIGATION);
  EXPECT_EQ(Sorted(Panes()), Sorted(panes));
  EXPECT_NE(Frame()->NavigationPane(), nullptr);
  EXPECT_EQ(app_->Router().action(ID_FULL_SCREEN)->shortcut(), QKeySequence("F11"));

  ASSERT_TRUE(FullScreen());
  // Bar 326 is not named in the full screen section and stays hidden, as it is in the built-in
  // full screen. Toggling back must give the file's seven bars, not the built-in nine.
  EXPECT_EQ(Bars(), (std::vector<int>{128, 668}));
  EXPECT_EQ(Panes(), std::vector<int>{ID_PANE_LEVEL_WINDOW});
  ASSERT_TRUE(FullScreen());
  EXPECT_EQ(Bars(), (std::vector<int>{128, 147, 579, 238, 230, 294, 663}));
}

// The main window's own saved arrangement, as the file's CommandBars State carries it.
TEST_F(MainFrameLayout, TheLayoutFilesStateArrangesBarsAndPanes) {
  ASSERT_TRUE(Start());
  Frame()->CommandBar(147)->hide();
  Frame()->Pane(ID_PANE_DOCUMENT_LIST)->close();
  Frame()->addDockWidget(Qt::LeftDockWidgetArea, Frame()->Pane(ID_PANE_LEVEL_WINDOW));
  // The 1 is a version number: Qt refuses to restore a state saved under a different one, so it
  // has to match what the frame uses when it reads the file. Base64 turns the binary state into
  // text without characters XML would need escaped.
  const QByteArray state = Frame()->saveState(1).toBase64();
  app_.reset();
  WriteLayout("<Settings><NormalLayout><CommandBars><State>" + state.toStdString() +
              "</State></CommandBars></NormalLayout></Settings>");
  ASSERT_TRUE(Start());
  std::vector<int> bars = kBuiltInBars;
  bars.erase(std::find(bars.begin(), bars.end(), 147));
  EXPECT_EQ(Bars(), bars);
  EXPECT_TRUE(Frame()->Pane(ID_PANE_DOCUMENT_LIST)->isHidden());
  EXPECT_EQ(Frame()->dockWidgetArea(Frame()->Pane(ID_PANE_LEVEL_WINDOW)), Qt::LeftDockWidgetArea);
}

// The Tools bar carries only some of the selection tools: every one stays reachable from the menu.
TEST_F(MainFrameLayout, EverySelectionToolHasAnItemUnderToolsSelection) {
  const auto ct = test::MakeImage(folders_.root() / "ct.dcm");
  REQUIRE_IMAGE(ct);
  ASSERT_TRUE(Start({ct.string()}));
  QStringList items;
  for (QAction* top : Frame()->menuBar()->actions())
    if (top->text() == "&Tools" && top->menu())
      for (QAction* sub : top->menu()->actions())
        if (sub->text() == "&Selection" && sub->menu())
          for (QAction* a : sub->menu()->actions()) items << a->text();
  // The whole list is compared, so order counts too. If either menu is not found the list stays
  // empty and the test fails here.
  EXPECT_EQ(items, QStringList({"&Rectangle", "Selection Polygon Tool", "&Circle", "&Ellipse", "Free Hand Selection Tool",
                                "Magic Wand Tool", "Eye Dropper Tool"}));
}

TEST_F(MainFrameLayout, OpenFilesDropDownListsTheRecentFilesAndUndoOnTheMainBarUndoes) {
  const auto ct = test::MakeImage(folders_.root() / "ct.dcm");
  REQUIRE_IMAGE(ct);
  ASSERT_TRUE(Start({ct.string()}));
  // The drop-down reads the list as it stands when it opens (opening ct.dcm put it first).
  DeleteSetting(kProfileApp, "Recent File List");
  SaveSetting(kProfileApp, "Recent File List", "File1", "/images/a.dcm");
  // File2 is left out on purpose. The item for File3 is second in the menu but must carry the
  // first id plus 2: the command follows the entry's number, not its row.
  SaveSetting(kProfileApp, "Recent File List", "File3", "/images/c.dcm");
  QToolBar* main = Frame()->CommandBar(128);
  ASSERT_NE(main, nullptr);
  auto* split = main->findChild<QToolButton*>(QString::number(ID_FILE_OPEN));
  ASSERT_NE(split, nullptr);
  EXPECT_EQ(split->popupMode(), QToolButton::MenuButtonPopup);
  QMenu* recent = split->menu();
  // The items the drop-down shows (its items are kept between openings, hidden while unused).
  const auto shown = [recent] {
    QList<QAction*> out;
    for (QAction* a : recent->actions())
      if (a->isVisible()) out << a;
    return out;
  };
  // Emitting the signal fills the menu as opening it would, without putting a popup on screen.
  emit recent->aboutToShow();
  ASSERT_EQ(shown().size(), 2);
  EXPECT_EQ(shown()[0]->text(), "&1 /images/a.dcm");
  EXPECT_EQ(shown()[0]->data().toInt(), ID_FILE_MRU_FILE1);
  EXPECT_EQ(shown()[1]->data().toInt(), ID_FILE_MRU_FILE1 + 2);
  DeleteSetting(kProfileApp, "Recent File List");
  emit recent->aboutToShow();
  // An empty list still leaves one item, greyed, so the drop-down never opens blank.
  ASSERT_EQ(shown().size(), 1);
  EXPECT_FALSE(shown()[0]->isEnabled());

  CZeltoDICOMDoc* doc = Frame()->ActiveDocument();
  const int width = doc->GetCurrentBitmap()->GetWidth(), height = doc->GetCurrentBitmap()->GetHeight();
  ASSERT_TRUE(app_->Router().execute(ID_ROTATE_RIGHT));
  QAction* undo = nullptr;
  for (QAction* a : main->actions())
    if (a->data().toInt() == ID_EDIT_UNDO) undo = a;
  ASSERT_NE(undo, nullptr);
  // The refresh brings the button's enabled state up to date after the rotation. It matters
  // because triggering a disabled action does nothing.
  app_->Router().refresh();
  ASSERT_TRUE(undo->isEnabled());
  undo->trigger();
  EXPECT_EQ(doc->GetCurrentBitmap()->GetWidth(), width);
  EXPECT_EQ(doc->GetCurrentBitmap()->GetHeight(), height);
  EXPECT_EQ(doc->GetCurrentFrameItem()->GetHistoryIndex(), 0);
}

TEST_F(MainFrameLayout, CustomizeMovesAKeyBetweenCommandsForTheSession) {
  ASSERT_TRUE(Start());
  ui::CommandRouter& r = app_->Router();
  MCDlgCustomize sheet(&r, DocumentMenu129(), Frame());
  sheet.Load();
  EXPECT_EQ(sheet.m_cboCategory->itemText(0), "File");
  sheet.m_cboCategory->setCurrentIndex(sheet.m_cboCategory->count() - 1);
  EXPECT_EQ(sheet.m_cboCategory->currentText(), "All Commands");
  int row = -1;
  for (int i = 0; i < sheet.m_lstCommands->count(); ++i)
    if (sheet.m_lstCommands->item(i)->data(Qt::UserRole).toInt() == ID_ZOOM_FIT) row = i;
  ASSERT_GE(row, 0);
  sheet.m_lstCommands->setCurrentRow(row);
  ASSERT_EQ(sheet.m_lstKeys->count(), 1);
  EXPECT_EQ(sheet.m_lstKeys->item(0)->text(), "F9");
  sheet.m_edtNewKey->setKeySequence(QKeySequence("Ctrl+H"));
  sheet.m_btnAssign->click();
  // Ctrl+H belonged to the file header command. Assigning it here adds it after F9 and takes it
  // from its former owner, so one key never runs two commands.
  EXPECT_EQ(r.action(ID_ZOOM_FIT)->shortcuts(), (QList<QKeySequence>{QKeySequence("F9"), QKeySequence("Ctrl+H")}));
  EXPECT_TRUE(r.action(ID_FILE_HEADER)->shortcuts().isEmpty());
  sheet.m_btnRemove->click();
  EXPECT_EQ(r.action(ID_ZOOM_FIT)->shortcuts(), QList<QKeySequence>{QKeySequence("Ctrl+H")});
  // Reset must mend both sides of the move: zoom to fit gets F9 back and loses Ctrl+H, and the
  // file header command gets Ctrl+H back.
  sheet.m_btnResetAll->click();
  EXPECT_EQ(r.action(ID_ZOOM_FIT)->shortcuts(), QList<QKeySequence>{QKeySequence("F9")});
  EXPECT_EQ(r.action(ID_FILE_HEADER)->shortcuts(), QList<QKeySequence>{QKeySequence("Ctrl+H")});
  // The sheet's options page: no tips, read back when it closes.
  sheet.m_chkScreenTips->setChecked(false);
  EXPECT_FALSE(sheet.m_chkShortcutsInTips->isEnabled());
  sheet.reject();
  EXPECT_FALSE(sheet.m_bScreenTips);
  // The bars' context menu offers every bar and Customize.
  std::unique_ptr<QMenu> menu(Frame()->createPopupMenu());
  QStringList items;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) items << a->text();
  // Nine built-in bars, the Full Screen bar and Customize make eleven; separators are not counted.
  EXPECT_EQ(items.size(), 11);
  EXPECT_EQ(items.front(), "Main");
  EXPECT_EQ(items.back(), "&Customize...");
  EXPECT_TRUE(r.execute(ID_CUSTOMIZE));  // nobody answers: the sheet closes
  EXPECT_TRUE(r.execute(ID_WINDOW_LIST));
}

TEST_F(MainFrameLayout, BarButtonTipsAreTheCommandsOwnTips) {
  ASSERT_TRUE(Start());
  // Sends the button a tool tip event directly instead of hovering and waiting. The two bracketed
  // texts keep a missing button apart from a button that shows no tip.
  auto tipOf = [&](int bar, int id) -> QString {
    QToolBar* b = Frame()->CommandBar(bar);
    QWidget* button = b->widgetForAction(app_->Router().action(id));
    if (!button) return "(no button)";
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), button->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(button, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString("(no tip)");
  };
  // The tip is the prompt's second line, not the caption ("File H&eader...", "&First Frame").
  EXPECT_EQ(tipOf(128, ID_FILE_HEADER), "View File Header (Ctrl+H)");
  // A command's key follows its tip in brackets; one without a key, such as fast forward, shows
  // the tip alone.
  EXPECT_EQ(tipOf(238, ID_FIRST_FRAME), "First Frame (Home)");
  EXPECT_EQ(tipOf(230, ID_CINE_FAST_FORWARD), "Play fastforward");
  EXPECT_EQ(tipOf(579, ID_VIEW_DICOMDIR), "View DICOMDIR");
  EXPECT_EQ(app_->Router().action(ID_EXPORT_HTML)->toolTip(), "Export to Html");
  EXPECT_EQ(app_->Router().action(ID_EXPORT_HTML)->statusTip(), "Convert current file to Html document");
  // Where the table gives no tip the caption stands for it.
  EXPECT_EQ(tipOf(128, ID_FILE_CLOSE), "Close");
  QToolTip::hideText();
}

TEST(ZvtoolRunState, ListsThePanesAndToolBarsShown) {
  test::TempSuiteFolders folders;
  const auto ct = test::MakeImage(folders.root() / "ct.dcm");
  REQUIRE_IMAGE(ct);
  const std::string zvtool = std::string(TAVREN_BINARY_DIR) + "/bin/zvtool";
  std::string out;
  ASSERT_EQ(test::RunProgram({zvtool, "run", ct.string(), "--cmd", "649", "--state"}, &out), 0);
  QJsonObject state = QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
  EXPECT_EQ(Ids(state["toolbars"].toArray()), kBuiltInBars);
  std::vector<int> panes = kBuiltInPanes;
  panes.insert(panes.begin(), ID_PANE_NAVIGATION);
  // Compared unsorted: the tool lists navigation, opened by command 649, ahead of the built-in
  // panes.
  EXPECT_EQ(Ids(state["panes"].toArray()), panes);
  out.clear();
  ASSERT_EQ(test::RunProgram({zvtool, "run", ct.string(), "--cmd", "33460", "--state"}, &out), 0);
  state = QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
  // Output that did not parse would give an empty list and fail here, so the check for no panes
  // below cannot pass on bad output.
  EXPECT_EQ(Ids(state["toolbars"].toArray()), std::vector<int>{668});
  EXPECT_TRUE(state["panes"].toArray().isEmpty());
}

}  // namespace
}  // namespace tavren::viewer

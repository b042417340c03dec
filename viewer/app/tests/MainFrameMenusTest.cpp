// The main frame's run-time menus (custom palettes, external tools) and its own commands:
// dialogs, closing windows, the palette switch and a later start's file.
#include "platform/ui/HelpService.h"
#include "platform/ui/InputSimulation.h"
#include "platform/ui/PromptService.h"
#include "viewer/app/CChildFrame.h"
#include "viewer/app/CMainFrame.h"
#include "viewer/app/CZeltoDICOMApp.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/CZeltoDICOMView.h"
#include "viewer/app/MCAppState.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/app/tests/AppFixtures.h"
#include "viewer/app/tests/ProgramFixture.h"
#include "viewer/imaging/MCBitmap.h"
#include "viewer/ui/dialogs/MCDlgWindowList.h"
#include "viewer/ui/exttools/ExtToolList.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDockWidget>
#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QToolButton>
#include <QTimer>
#include <QTreeWidget>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace tavren::viewer {
namespace {

namespace fs = std::filesystem;

class MainFrameMenus : public ProgramTest {
 protected:
  fs::path DataFolder() const { return folders_.data() / "ZeltoViewer"; }

  fs::path Image(const std::string& name, std::vector<std::string> options = {"--rows", "16", "--cols", "16"}) {
    return test::MakeImage(folders_.root() / name, std::move(options));
  }

  CMainFrame* Frame() const { return app_->MainFrame(); }

  // The menu reached through the captions given, from the menu bar.
  QMenu* Menu(const QStringList& path) const {
    QWidget* at = Frame()->menuBar();
    QMenu* menu = nullptr;
    for (const QString& text : path) {
      menu = nullptr;
      for (QAction* a : at->actions())
        if (a->menu() && a->text() == text) menu = a->menu();
      if (!menu) return nullptr;
      at = menu;
    }
    return menu;
  }
  // Each item of a menu as "id text", "-" marking a greyed one.
  QStringList Items(const QMenu* menu) const {
    QStringList out;
    app_->Router().refresh();
    for (QAction* a : menu->actions()) {
      out << QStringLiteral("%1 %2%3").arg(a->data().toInt()).arg(a->isEnabled() ? "" : "-").arg(a->text());
    }
    return out;
  }

  std::size_t Documents() const { return static_cast<std::size_t>(Frame()->Children().size()); }
};

TEST(MenuMnemonics, EachNameTakesTheFirstCharacterNotYetUsed) {
  struct Case {
    QStringList names, expected;
  };
  const Case cases[] = {
      {{"alpha", "Apple", "42"}, {"&alpha", "A&pple", "&42"}},
      // Only letters and digits count; one with nothing left gets no mark; its own "&" shows.
      {{"a", "A", "-a-", "R&D"}, {"&a", "A", "-a-", "&R&&D"}},
      {{"\u00e9t\u00e9", "x y"}, {"\u00e9&t\u00e9", "&x y"}},
  };
  for (const Case& c : cases) EXPECT_EQ(CMainFrame::MenuMnemonics(c.names), c.expected) << c.names.join(",").toStdString();
}

TEST_F(MainFrameMenus, ExternalToolsSubmenuListsTheToolsOrSaysNoneIsConfigured) {
  Start();
  QMenu* tools = Menu({"&Utilities", "E&xternal Tools"});
  ASSERT_NE(tools, nullptr);
  EXPECT_EQ(Items(tools), QStringList{"33258 -(not configured)"});

  ASSERT_TRUE(ui::WriteExtTools((DataFolder() / "ExtTools.tls").string(),
                                {{"alpha", "/bin/true", "", ""}, {"Apple", "/bin/true", "", ""}, {"42", "/bin/true", "", ""}}));
  // Closing the External Tools dialog reads the list again.
  ASSERT_TRUE(app_->Router().execute(CMainFrame::ID_EXTERNAL_TOOLS));
  tools = Menu({"&Utilities", "E&xternal Tools"});
  ASSERT_NE(tools, nullptr);
  EXPECT_EQ(Items(tools), (QStringList{"37500 &alpha", "37501 A&pple", "37502 &42"}));
  // Menu 129 has them as well.
  const auto a = Image("a.dcm");
  REQUIRE_IMAGE(a);
  ASSERT_NE(app_->OpenDocumentFile(a.string()), nullptr);
  tools = Menu({"&Utilities", "E&xternal Tools"});
  ASSERT_NE(tools, nullptr);
  EXPECT_EQ(Items(tools).size(), 3);
}

TEST_F(MainFrameMenus, CustomPalettesSubmenuOfTheDocumentMenu) {
  const auto a = Image("a.dcm");
  REQUIRE_IMAGE(a);
  // No palette files: the menu resource's greyed item stays.
  Start({a.string()});
  QMenu* customs = Menu({"&Image", "&Mode", "&Palettes", "Custom &Palettes"});
  ASSERT_NE(customs, nullptr);
  EXPECT_EQ(Items(customs), QStringList{"32890 -Could not be found"});
  app_.reset();

  fs::create_directories(DataFolder() / "Palettes");
  std::ofstream(DataFolder() / "Palettes" / "grey.txt") << "Grey 0 0 0 1 1 1\n";
  Start({a.string()});
  ASSERT_EQ(AppState().customPalettes.size(), 1u);
  const imaging::MCCustomPalette& grey = AppState().customPalettes[0];
  EXPECT_STREQ(grey.name, "Grey");
  EXPECT_EQ(grey.red[1] + grey.green[1] + grey.blue[1], 3);
  EXPECT_EQ(grey.red[2] + grey.green[255] + grey.blue[0], 0);
  customs = Menu({"&Image", "&Mode", "&Palettes", "Custom &Palettes"});
  ASSERT_NE(customs, nullptr);
  EXPECT_EQ(Items(customs), QStringList{"37001 &Grey"});
  // Menu 128 has no "&Image".
  ASSERT_TRUE(app_->Router().execute(ID_WINDOW_CLOSE_ALL));
  QApplication::processEvents();
  EXPECT_EQ(Menu({"&Image"}), nullptr);
  ASSERT_NE(Menu({"&Utilities"}), nullptr);

  // A palette added while the program runs gets the next item and the next free mnemonic.
  ASSERT_NE(app_->OpenDocumentFile(a.string()), nullptr);
  imaging::MCCustomPalette green;
  std::strcpy(green.name, "Green");
  Frame()->AddCustomPalette(green);
  customs = Menu({"&Image", "&Mode", "&Palettes", "Custom &Palettes"});
  ASSERT_NE(customs, nullptr);
  EXPECT_EQ(Items(customs), (QStringList{"37001 &Grey", "37002 G&reen"}));
  customs->actions().at(1)->trigger();
  EXPECT_EQ(Frame()->ActiveDocument()->GetCurrentBitmap()->GetColorMap(), 13);
}

// Tools are started without a shell: a command separator is a plain character of an argument.
TEST_F(MainFrameMenus, ExternalToolGetsItsArgumentsLiterallyAndAFailedStartIsReported) {
  const fs::path work = folders_.root() / "work";
  fs::create_directories(work);
  const fs::path script = folders_.root() / "args.sh";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$PWD/$1.txt\"\n";
  fs::permissions(script, fs::perms::owner_all);
  const QString program = QString::fromStdString(script.string());
  const QString folder = QString::fromStdString(work.string());
  fs::create_directories(DataFolder());
  ASSERT_TRUE(ui::WriteExtTools((DataFolder() / "ExtTools.tls").string(),
                                {{"quoted", program, "one \"x; touch pwned\"", folder},
                                 {"bare", program, "two x; touch pwned", folder},
                                 {"missing", program + ".gone", "", folder}}));
  Start();
  auto lines = [&](const char* name) {
    QFile f(QString::fromStdString((work / name).string()));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts) : QStringList();
  };
  ASSERT_TRUE(app_->Router().execute(ui::ID_EXTERNAL_TOOL_FIRST));
  ASSERT_TRUE(app_->Router().execute(ui::ID_EXTERNAL_TOOL_FIRST + 1));
  ASSERT_TRUE(test::waitUntil([&] { return lines("one.txt").size() == 2 && lines("two.txt").size() == 4; }, 10000));
  EXPECT_EQ(lines("one.txt"), (QStringList{"one", "x; touch pwned"}));
  EXPECT_EQ(lines("two.txt"), (QStringList{"two", "x;", "touch", "pwned"}));
  EXPECT_FALSE(fs::exists(work / "pwned"));

  ASSERT_TRUE(app_->Router().execute(ui::ID_EXTERNAL_TOOL_FIRST + 2));
  const auto& t = ui::prompts().transcript();
  ASSERT_FALSE(t.empty());
  EXPECT_NE(t.back().text.find("cannot be run"), std::string::npos) << t.back().text;
  // Past the list's end nothing happens.
  const std::size_t shown = t.size();
  app_->Router().execute(ui::ID_EXTERNAL_TOOL_FIRST + 3);
  EXPECT_EQ(ui::prompts().transcript().size(), shown);
}

TEST_F(MainFrameMenus, DialogCommandsOpenTheirDialogs) {
  Start();
  const std::pair<int, const char*> cases[] = {{CMainFrame::ID_GENERAL_OPTIONS, "General Options"},
                                               {CMainFrame::ID_EXTERNAL_TOOLS, "External Tools"},
                                               {CMainFrame::ID_VIEW_DICTIONARY, "DICOM Tags"},
                                               {CMainFrame::ID_MORE_WINDOWS, "Window List"}};
  for (const auto& [id, caption] : cases) {
    ASSERT_TRUE(app_->Router().execute(id)) << id;
    ASSERT_FALSE(ui::prompts().transcript().empty());
    EXPECT_EQ(ui::prompts().transcript().back().caption, caption);
  }
  ASSERT_NE(Menu({"&Options"}), nullptr);
  QStringList options = Items(Menu({"&Options"}));
  EXPECT_TRUE(options.contains("32958 &General Options...")) << options.join("|").toStdString();
  EXPECT_TRUE(options.contains("33257 External &Tools...")) << options.join("|").toStdString();
}

// Swallows every close request, counting them.
class RefuseClose : public QObject {
 public:
  int asked = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Close) return false;
    ++asked;
    event->ignore();
    return true;
  }
};

TEST_F(MainFrameMenus, CloseAllAndCloseAllOtherWindows) {
  const auto a = Image("a.dcm"), b = Image("b.dcm"), c = Image("c.dcm");
  REQUIRE_IMAGE(a);
  Start({a.string()});
  for (const auto& f : {b, c}) ASSERT_NE(app_->OpenDocumentFile(f.string()), nullptr);
  ASSERT_EQ(Documents(), 3u);

  // A window that refuses is asked once and the command ends there.
  RefuseClose refuse;
  CChildFrame* active = Frame()->ActiveChild();
  active->installEventFilter(&refuse);
  ASSERT_TRUE(app_->Router().execute(ID_WINDOW_CLOSE_ALL));
  EXPECT_EQ(refuse.asked, 1);
  EXPECT_EQ(Documents(), 3u);
  active->removeEventFilter(&refuse);

  ASSERT_TRUE(app_->Router().execute(CMainFrame::ID_CLOSE_ALL_OTHER));
  ASSERT_EQ(Documents(), 1u);
  EXPECT_EQ(Frame()->ActiveChild(), active);

  ASSERT_NE(app_->OpenDocumentFile(b.string()), nullptr);
  ASSERT_TRUE(app_->Router().execute(ID_WINDOW_CLOSE_ALL));
  QApplication::processEvents();
  EXPECT_EQ(Documents(), 0u);
  EXPECT_FALSE(app_->Router().state(CMainFrame::ID_CLOSE_ALL_OTHER).enabled());
}

TEST_F(MainFrameMenus, CloseAllThroughTheDeveloperTool) {
  const auto a = Image("a.dcm"), b = Image("b.dcm"), c = Image("c.dcm");
  REQUIRE_IMAGE(a);
  std::string out;
  ASSERT_EQ(test::RunProgram({std::string(TAVREN_BINARY_DIR) + "/bin/zvtool", "run", a.string(), b.string(), c.string(),
                              "--cmd", "32980", "--state"},
                             &out),
            0);
  const QJsonObject state = QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
  ASSERT_TRUE(state.contains("documents")) << out;
  EXPECT_TRUE(state["documents"].toArray().isEmpty()) << out;
}

// The switch flips the setting, and every document gives all its frames its current palette.
TEST_F(MainFrameMenus, ApplyPalettesToAllFramesReappliesEachDocumentsPalette) {
  std::vector<fs::path> files;
  for (const char* name : {"a.dcm", "b.dcm", "c.dcm", "d.dcm"})
    files.push_back(Image(name, {"--rows", "8", "--cols", "8", "--frames", "3"}));
  REQUIRE_IMAGE(files[0]);
  Start();
  ASSERT_NE(UserOptions(), nullptr);
  UserOptions()->applyPalettesToAll = 0;
  std::vector<CZeltoDICOMDoc*> docs;
  for (std::size_t i = 0; i < files.size(); ++i) {
    CZeltoDICOMDoc* d = app_->OpenDocumentFile(files[i].string());
    ASSERT_NE(d, nullptr);
    d->ApplyPalette(static_cast<std::int32_t>(i + 1));  // the current frame only
    docs.push_back(d);
  }
  EXPECT_EQ(docs[0]->GetFrameBitmap(1)->GetColorMap(), 7);
  EXPECT_FALSE(app_->Router().state(CMainFrame::ID_APPLY_PALETTES_TO_ALL).checked());

  ASSERT_TRUE(app_->Router().execute(CMainFrame::ID_APPLY_PALETTES_TO_ALL));
  EXPECT_EQ(CurrentOptions().applyPalettesToAll, 1);
  EXPECT_TRUE(app_->Router().state(CMainFrame::ID_APPLY_PALETTES_TO_ALL).checked());
  for (std::size_t i = 0; i < docs.size(); ++i)
    for (std::int32_t p = 0; p < 3; ++p)
      EXPECT_EQ(docs[i]->GetFrameBitmap(p)->GetColorMap(), static_cast<std::int32_t>(i + 1)) << i << " " << p;
  ASSERT_NE(Menu({"&Image", "&Mode", "&Palettes"}), nullptr);
  EXPECT_TRUE(Items(Menu({"&Image", "&Mode", "&Palettes"})).contains("33658 Apply Palettes &To All Frames"));
}

void PressKey(QWidget* to, int key, const QString& text = {}) {
  const QPointer<QWidget> target(to);
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  if (target) QApplication::sendEvent(target, &release);
}

// Window List chosen by its key in the Window menu runs inside that menu's key press: each window
// it activates switches the document and the bar's menus, and the menu must outlive its key.
TEST_F(MainFrameMenus, WindowListWalkedByKeysFromTheWindowMenuLeavesTheViewerRunning) {
  const auto a = Image("a.dcm"), b = Image("b.dcm"), c = Image("c.dcm");
  REQUIRE_IMAGE(a);
  Start({a.string()});
  for (const auto& f : {b, c}) ASSERT_NE(app_->OpenDocumentFile(f.string()), nullptr);
  ASSERT_EQ(Documents(), 3u);
  ui::removeDialogAnswerer();
  Frame()->show();
  for (int round = 0; round < 4; ++round) {
    QPointer<QMenu> window = Menu({"&Window"});
    ASSERT_NE(window, nullptr) << round;
    window->popup(Frame()->mapToGlobal(QPoint(20, 20)));
    ASSERT_TRUE(test::waitUntil([&] { return window && window->isVisible(); }, 10000)) << round;
    int walked = 0;
    bool listed = false;
    // The list's keys come while its loop runs: Activate, the next row, eight times, then Escape.
    QTimer::singleShot(0, Frame(), [&] {
      auto* list = qobject_cast<ui::MCDlgWindowList*>(QApplication::activeModalWidget());
      if (!list) return;
      listed = true;
      auto* rows = list->findChild<QTreeWidget*>();
      for (; walked < 8 && rows; ++walked) {
        PressKey(rows, Qt::Key_Return, QStringLiteral("\r"));
        // What the activation left for later runs now, inside the list's loop.
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        PressKey(rows, Qt::Key_Down);
      }
      PressKey(list, Qt::Key_Escape);
    });
    PressKey(window, Qt::Key_L, QStringLiteral("l"));
    QApplication::processEvents();
    EXPECT_TRUE(listed) << round;
    EXPECT_EQ(walked, 8) << round;
    ASSERT_EQ(Documents(), 3u);
    // The bar still offers the document menus, built once and kept.
    ASSERT_EQ(Menu({"&Window"}), window.data()) << round;
  }
}

// A filter, a turn and Undo showed in the view while the frame's thumbnail kept the first image,
// saved or not.
TEST_F(MainFrameMenus, ThumbnailsFollowTheFramesImage) {
  const auto a = Image("a.dcm", {"--rows", "16", "--cols", "24", "--frames", "2"});
  REQUIRE_IMAGE(a);
  Start({a.string()});
  CZeltoDICOMDoc* doc = Frame()->ActiveDocument();
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(doc->GetThumbnails().size(), 2u);
  const QImage first = doc->GetThumbnails()[0], second = doc->GetThumbnails()[1];
  // What a fresh build of the list shows for the frame as it is now.
  const auto fresh = [&](std::size_t k) {
    doc->RebuildThumbnails();
    return doc->GetThumbnails()[k];
  };
  ASSERT_TRUE(app_->Router().execute(ID_INVERT));
  EXPECT_NE(doc->GetThumbnails()[0], first);
  EXPECT_EQ(doc->GetThumbnails()[1], second);
  const QImage inverted = doc->GetThumbnails()[0];
  EXPECT_EQ(inverted, fresh(0));
  ASSERT_TRUE(app_->Router().execute(ID_FILE_SAVE));
  EXPECT_EQ(doc->GetThumbnails()[0], inverted);
  ASSERT_TRUE(app_->Router().execute(ID_ROTATE_RIGHT));
  EXPECT_NE(doc->GetThumbnails()[0], inverted);
  EXPECT_EQ(doc->GetThumbnails()[0], fresh(0));
  ASSERT_TRUE(app_->Router().execute(ID_EDIT_UNDO));
  EXPECT_EQ(doc->GetThumbnails()[0], inverted);
}

// The file a later start hands over arrives as command 31118 and opens as a document.
TEST_F(MainFrameMenus, HandedOverFileOpensThroughItsCommand) {
  const auto a = Image("a.dcm");
  REQUIRE_IMAGE(a);
  Start();
  int handOvers = 0;
  QObject::connect(&app_->Router(), &ui::CommandRouter::commandExecuted, [&](int id) {
    if (id == CMainFrame::ID_HAND_OVER) ++handOvers;
  });
  Frame()->HandOverPath(a.string());
  EXPECT_EQ(handOvers, 1);
  ASSERT_EQ(Documents(), 1u);
  EXPECT_EQ(Frame()->ActiveDocument()->GetTitle(), "a.dcm");
  // Nothing handed over: nothing opens.
  app_->Router().execute(CMainFrame::ID_HAND_OVER);
  EXPECT_EQ(Documents(), 1u);
}


// Shift+F1 asks which command the next click wants help on: a tool bar button gives that command's
// page (its id above 0x10000) and does not act, a click elsewhere the main page, Escape leaves the
// mode. F6 and Shift+F6 walk the keyboard focus round the panes shown, the documents' area one of them.
TEST_F(MainFrameMenus, HelpModeAndThePaneKeys) {
  const auto a = Image("a.dcm");
  REQUIRE_IMAGE(a);
  Start({a.string()});
  CMainFrame* frame = Frame();
  for (const auto& [id, key] : {std::pair{CMainFrame::ID_CONTEXT_HELP, "Shift+F1"},
                                std::pair{CMainFrame::ID_NEXT_PANE, "F6"}, std::pair{CMainFrame::ID_PREV_PANE, "Shift+F6"}})
    EXPECT_EQ(app_->Router().action(id)->shortcut(), QKeySequence(QString::fromLatin1(key))) << id;

  // The panes of the ring: those shown, in their order; the focus starts in the document.
  QWidget* view = frame->ActiveChild()->GetView();
  std::vector<QWidget*> ring = {view};
  for (const CMainFrame::PaneInfo& info : CMainFrame::Panes())
    if (QDockWidget* dock = frame->Pane(info.id); dock && !dock->isHidden()) ring.push_back(dock);
  ASSERT_GE(ring.size(), 3u) << "the first start shows panes";
  const auto focused = [&] {
    QWidget* f = frame->focusWidget();
    for (std::size_t i = 0; i < ring.size(); ++i)
      if (f && (ring[i] == f || ring[i]->isAncestorOf(f))) return static_cast<int>(i);
    return -1;
  };
  view->setFocus();
  ASSERT_EQ(focused(), 0);
  for (std::size_t i = 1; i <= ring.size(); ++i) {
    ASSERT_TRUE(ui::SendKeys(frame, "F6"));
    EXPECT_EQ(focused(), static_cast<int>(i % ring.size())) << i;
  }
  ASSERT_TRUE(ui::SendKeys(frame, "Shift+F6"));
  EXPECT_EQ(focused(), static_cast<int>(ring.size()) - 1);
  ASSERT_TRUE(app_->Router().execute(CMainFrame::ID_PREV_PANE));
  EXPECT_EQ(focused(), static_cast<int>(ring.size()) - 2);

  test::TempDir help;
  const std::string openPage = std::to_string(0x10000 + ID_FILE_OPEN);
  for (const std::string& page : {std::string("main"), openPage}) std::ofstream(help.path() / (page + ".html")) << "<p>";
  ui::help().setFolder(help.path());
  std::vector<std::string> opened;
  ui::help().setOpener([&](const fs::path& page) {
    opened.push_back(page.filename().string());
    return true;
  });
  QToolButton* open = nullptr;
  for (QToolButton* b : frame->findChildren<QToolButton*>())
    if (b->defaultAction() && b->defaultAction()->data().toInt() == ID_FILE_OPEN && b->isVisible()) open = b;
  ASSERT_NE(open, nullptr);
  int ran = 0;
  QObject::connect(&app_->Router(), &ui::CommandRouter::commandExecuted, frame, [&](int id) { ran += id == ID_FILE_OPEN; });
  const QPoint middle = open->rect().center();
  ASSERT_TRUE(ui::SendKeys(frame, "Shift+F1"));
  ui::SendClick(open, Qt::LeftButton, middle);
  ui::SendClick(view, Qt::LeftButton, QPoint(5, 5));  // the mode has ended: this click is the view's own
  ASSERT_TRUE(app_->Router().execute(CMainFrame::ID_CONTEXT_HELP));
  ui::SendClick(view, Qt::LeftButton, QPoint(5, 5));
  ASSERT_TRUE(ui::SendKeys(frame, "Shift+F1"));
  ASSERT_TRUE(ui::SendKeys(frame, "Escape"));
  ui::SendClick(view, Qt::LeftButton, QPoint(5, 5));
  QApplication::processEvents();
  EXPECT_EQ(opened, (std::vector<std::string>{openPage + ".html", "main.html"}));
  EXPECT_EQ(ran, 0) << "a click in help mode runs no command";
  ui::help().setOpener(nullptr);
  ui::help().setFolder({});
}

}  // namespace
}  // namespace tavren::viewer

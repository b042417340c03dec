// The application's own commands in the running program: the recent files and their menu items,
// Print Setup and the default printer's name, the crop tool and overlay switch, the idle step, the
// utilities, the calculator, the contact commands and the dictionary files.
#include "platform/dicomcore/DicomDictionary.h"
#include "platform/print/Print.h"
#include "platform/print/Printers.h"
#include "platform/settings/Settings.h"
#include "viewer/app/ApplicationCommandIds.h"
#include "viewer/app/BackgroundRead.h"
#include "viewer/app/CAboutDlg.h"
#include "viewer/app/CMainFrame.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/MCRecentFiles.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/app/tests/ProgramFixture.h"
#include "viewer/ui/controls/MCDlgWait.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>
#include <QPrinter>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <csignal>
#include <fstream>
#include <future>

#include <sys/stat.h>

namespace tavren::viewer {

// Takes the links the contact commands open.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  // Kept in order of arrival: the contact test reads index 0 as the mail link and index 1 as the
  // web page.
  std::vector<QUrl> urls;
 public slots:
  // QDesktopServices calls this by the name given as a string to setUrlHandler, so it must stay a
  // slot called "open" with one QUrl argument. A rename compiles, and then no link arrives.
  void open(const QUrl& url) { urls.push_back(url); }
};

namespace {

// Documents, State and MenuTexts go through app_, so the tests call Start() before using them.
// Image needs only the temporary folder and may run earlier, which lets a test pass its file to
// Start.
class ApplicationCommands : public ProgramTest {
 protected:
  // Options given by a caller replace the default 16 by 16 size and are not added to it, so a
  // caller that needs a certain size names its rows and columns again. The path is empty when the
  // image could not be written.
  std::filesystem::path Image(const std::string& name, std::vector<std::string> options = {"--rows", "16", "--cols", "16"}) {
    return test::MakeImage(folders_.root() / name, std::move(options));
  }
  // Counts the main frame's children, one for each open document. A file opened twice counts
  // twice.
  std::size_t Documents() const { return static_cast<std::size_t>(app_->MainFrame()->Children().size()); }
  ui::CommandUI State(int id) const { return app_->Router().state(id); }
  bool Shown(const std::string& caption) const {
    // Searches the whole transcript and not just the last prompt, and wants the full caption or
    // the full text. A prompt from an earlier step of the same test matches too.
    for (const auto& r : ui::prompts().transcript())
      if (r.caption == caption || r.text == caption) return true;
    return false;
  }
  // The texts of the visible items of a top-level menu of the main window.
  std::vector<std::string> MenuTexts(const QString& title) const {
    std::vector<std::string> texts;
    for (QAction* top : app_->MainFrame()->menuBar()->actions())
      if (top->text() == title && top->menu()) {
        // The menu is never popped up here, so the signal is sent by hand. Whatever refreshes the
        // items when the menu opens has then run before their texts are read.
        emit top->menu()->aboutToShow();
        for (QAction* a : top->menu()->actions())
          if (a->isVisible() && !a->isSeparator()) texts.push_back(a->text().toStdString());
      }
    return texts;
  }
};

// Reads File1 to File6 straight from the settings, past MCRecentFiles, to show what is really
// stored. The "-" default marks a key that is not there, which an empty string could not tell from
// an empty value.
std::vector<std::string> Stored() {
  std::vector<std::string> keys;
  for (int i = 1; i <= 6; ++i)
    keys.push_back(GetSetting(kProfileApp, kRecentFileSection, "File" + std::to_string(i), "-"));
  return keys;
}

TEST_F(ApplicationCommands, RecentFilesKeepSixMostRecentFirstAndMoveAReopenedOneUp) {
  // Seven names go into six places: "a" is added first and is the one pushed out when "g" arrives.
  // None of these files exists, so Add must not depend on that.
  for (const char* name : {"a", "b", "c", "d", "e", "f", "g"})
    EXPECT_TRUE(MCRecentFiles::Add((folders_.root() / (std::string(name) + ".dcm")).string()));
  const auto path = [&](const char* name) { return (folders_.root() / (std::string(name) + ".dcm")).string(); };
  EXPECT_EQ(Stored(), (std::vector<std::string>{path("g"), path("f"), path("e"), path("d"), path("c"), path("b")}));
  // "d" stands fourth. It goes to the front, "g", "f" and "e" each move down one, and "c" and "b"
  // keep their places, so a reopened file never appears twice.
  EXPECT_TRUE(MCRecentFiles::Add(path("d")));
  EXPECT_EQ(MCRecentFiles::Load(),
            (std::vector<std::string>{path("d"), path("g"), path("f"), path("e"), path("c"), path("b")}));
  // The entries after "g" close the gap and File6 is left unset. Removing the same name again
  // finds nothing and returns false.
  EXPECT_TRUE(MCRecentFiles::Remove(path("g")));
  EXPECT_EQ(Stored(), (std::vector<std::string>{path("d"), path("f"), path("e"), path("c"), path("b"), "-"}));
  EXPECT_FALSE(MCRecentFiles::Remove(path("g")));

  // A name of the command line is listed whole.
  const auto here = std::filesystem::current_path();
  // The relative name must resolve against the folder current at the time of Add. The old folder
  // is put back at once, since the current folder belongs to the whole process.
  std::filesystem::current_path(folders_.root());
  MCRecentFiles::Add("h.dcm");
  std::filesystem::current_path(here);
  EXPECT_EQ(MCRecentFiles::Get(0), path("h"));

  // The index counts from 0 and the number shown from 1. An ampersand in the path is doubled, or
  // Qt would take it for a shortcut mark. The 46-character path loses its leading folders to
  // "/..." and comes out at 27 characters, and a file name that is too long by itself stands
  // without any folder.
  struct Case {
    int index;
    const char* path;
    const char* text;
  } cases[] = {
      {0, "/data/ct.dcm", "&1 /data/ct.dcm"},
      {1, "/data/R&D/ct.dcm", "&2 /data/R&&D/ct.dcm"},
      {5, "/home/radiology/studies/2026/december/ct.1.dcm", "&6 /.../2026/december/ct.1.dcm"},
      {2, "/a/an-extremely-long-file-name-of-forty-chars.dcm", "&3 an-extremely-long-file-name-of-forty-chars.dcm"},
  };
  for (const Case& c : cases) EXPECT_EQ(MCRecentFiles::MenuText(c.index, c.path), c.text) << c.path;
}

TEST_F(ApplicationCommands, OpenedFilesEnterTheFileMenuAndAFileThatNoLongerOpensLeavesIt) {
  const auto a = Image("a.dcm");
  REQUIRE_IMAGE(a);
  const auto b = Image("b.dcm");
  Start();
  // Nothing opened yet: one greyed "Recent File".
  std::vector<std::string> file = MenuTexts("&File");
  EXPECT_EQ(std::count(file.begin(), file.end(), "Recent File"), 1);
  EXPECT_FALSE(State(ID_FILE_MRU_FILE1).enabled());

  ASSERT_NE(app_->OpenDocumentFile(a.string()), nullptr);
  ASSERT_NE(app_->OpenDocumentFile(b.string()), nullptr);
  // The last file opened comes first, so "b" has the first command and "a" the second.
  EXPECT_EQ(MCRecentFiles::Load(), (std::vector<std::string>{b.string(), a.string()}));
  file = MenuTexts("&File");
  EXPECT_NE(std::find(file.begin(), file.end(), MCRecentFiles::MenuText(0, b.string())), file.end());
  EXPECT_NE(std::find(file.begin(), file.end(), MCRecentFiles::MenuText(1, a.string())), file.end());
  EXPECT_EQ(std::count(file.begin(), file.end(), "Recent File"), 0);
  // Two entries use the first two commands, so the third is the first one without a file and must
  // be disabled.
  EXPECT_FALSE(State(ID_FILE_MRU_FILE1 + 2).enabled());

  // The second entry opens again and comes first.
  EXPECT_TRUE(app_->Router().execute(ID_FILE_MRU_FILE1 + 1));
  // Opening a file that is already open makes another document: two from before and this one.
  EXPECT_EQ(Documents(), 3u);
  EXPECT_EQ(MCRecentFiles::Get(0), a.string());

  // Gone from the disc: the open says why, the entry leaves the list.
  std::filesystem::remove(b);
  // Reopening "a" has moved "b" to the second place, so this command now stands for the removed
  // file. The router returns true because the command was carried out, even though no document
  // came of it.
  EXPECT_TRUE(app_->Router().execute(ID_FILE_MRU_FILE1 + 1));
  EXPECT_EQ(Documents(), 3u);
  EXPECT_EQ(MCRecentFiles::Load(), std::vector<std::string>{a.string()});
  bool said = false;
  // Searching backwards from position 0 is a test for a prefix. The reason that follows the path
  // is left out of the comparison.
  for (const auto& r : ui::prompts().transcript()) said = said || r.text.rfind("Cannot open " + b.string(), 0) == 0;
  EXPECT_TRUE(said);

  // A read the user stops with its wait window's Cancel is no failure: the entry stays. The read
  // is held until the window shows (or long after it should have).
  std::promise<void> release;
  // A shared_future can be copied into the hook's lambda and waited on more than once, which a
  // plain future does not allow.
  const std::shared_future<void> released = release.get_future().share();
  // `let` guards the promise: set_value throws when called a second time, and the timer goes on
  // ticking after the release.
  bool cancelled = false, let = false;
  int ticks = 0;
  QTimer look;
  // Router().execute does not return before the read has ended, so Cancel must be pressed from
  // inside that call. The timer does this from the event loop that runs while the program waits.
  QObject::connect(&look, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* wait = qobject_cast<ui::MCDlgWaitCancel*>(w); wait && wait->isVisible() && !cancelled) {
        cancelled = true;
        // The click comes before the release below, so the read is still held when it is cancelled
        // and cannot finish first.
        wait->m_btnCancel->click();
      }
    // 2000 ticks of 5 ms are about ten seconds. After that the read is let go anyway, so a wait
    // window that never shows ends in a failed check below and not in a hang.
    if ((cancelled || ++ticks > 2000) && !let) {
      let = true;
      release.set_value();
    }
  });
  look.start(5);
  SetBackgroundReadHook([released] { released.wait(); });
  EXPECT_TRUE(app_->Router().execute(ID_FILE_MRU_FILE1));
  // Taken away as soon as the command returns, so that later reads in the process do not run
  // through this test's hook.
  SetBackgroundReadHook(nullptr);
  look.stop();
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(Documents(), 3u);
  EXPECT_EQ(MCRecentFiles::Load(), std::vector<std::string>{a.string()});
}

// A printer source made from a fixed list, so the results do not depend on the printers of the
// machine. The first entry is the default, and an empty list gives an empty default name.
class FakePrinters : public print::PrinterSource {
 public:
  explicit FakePrinters(QVector<print::PrinterEntry> printers) : printers_(std::move(printers)) {}
  QVector<print::PrinterEntry> printers() const override { return printers_; }
  QString defaultPrinterName() const override { return printers_.isEmpty() ? QString() : printers_.front().name; }
  std::unique_ptr<QPrinter> makePrinter(const QString& name) const override {
    for (const auto& p : printers_)
      if (p.name == name) {
        // Output goes to PDF, so the printer needs no real queue. Only names in the list get a
        // printer, and each call makes a new one that starts on portrait A4.
        auto printer = std::make_unique<QPrinter>();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setPageSize(QPageSize(QPageSize::A4));
        return printer;
      }
    return nullptr;
  }
  QString spooler() const override { return QStringLiteral("CUPS"); }

 private:
  QVector<print::PrinterEntry> printers_;
};

TEST_F(ApplicationCommands, PrintSetupChangesThePageOfTheChosenPrinterAndTheDefaultNameSaysFailedWithoutOne) {
  // Done in a destructor because a failed ASSERT returns from the test early, and the fake
  // printers would otherwise stay in place for the tests that follow.
  struct Restore {
    ~Restore() { print::SetPrinterSource(nullptr); }
  } restore;
  Start();
  print::SetPrinterSource(std::make_unique<FakePrinters>(QVector<print::PrinterEntry>{}));
  EXPECT_EQ(GetDefaultPrinterName(), "Failed");
  EXPECT_TRUE(app_->Router().execute(ID_FILE_PRINT_SETUP));
  EXPECT_TRUE(Shown("No printer is installed."));

  print::SetPrinterSource(std::make_unique<FakePrinters>(
      QVector<print::PrinterEntry>{{"Ward 7 laser printer on the second floor", {}}, {"Office", {}}}));
  // The name is cut to its first 31 characters, which ends it inside the word "second".
  EXPECT_EQ(GetDefaultPrinterName(), "Ward 7 laser printer on the sec");
  // From here the chosen printer's name is given in place of the source's default, which is still
  // the first entry.
  ASSERT_TRUE(print::ChoosePrinter("Office"));
  EXPECT_EQ(GetDefaultPrinterName(), "Office");

  // Answers are queued before the command because the dialog takes them while execute runs. Cancel
  // must leave the page in portrait, and the next round changes the same chosen printer to
  // landscape.
  ui::prompts().queueAnswer("cancel");
  EXPECT_TRUE(app_->Router().execute(ID_FILE_PRINT_SETUP));
  EXPECT_EQ(print::ChosenPrinter()->pageLayout().orientation(), QPageLayout::Portrait);
  ui::prompts().queueAnswer("landscape=1");
  EXPECT_TRUE(app_->Router().execute(ID_FILE_PRINT_SETUP));
  EXPECT_EQ(print::ChosenPrinter()->pageLayout().orientation(), QPageLayout::Landscape);
}

TEST_F(ApplicationCommands, ZoomWindowKeepsItsMarkCropWaitsForDecodedFramesAndOverlaysAreDrawnAgain) {
  // The image needs an overlay for the last part of the test: without one, the pictures with the
  // overlays on and off would be equal.
  const auto a = Image("overlay.dcm", {"--rows", "32", "--cols", "32", "--bits", "8", "--overlay", "6000,32,32,G"});
  REQUIRE_IMAGE(a);
  Start({a.string()});
  ui::CommandRouter& r = app_->Router();

  EXPECT_TRUE(r.execute(ID_TOOL_ZOOM_WINDOW));
  EXPECT_TRUE(r.execute(ID_TOOL_ZOOM));
  EXPECT_EQ(AppState().currentTool, kToolZoom);
  // Two marks are expected at once: choosing Zoom makes it the current tool but does not clear the
  // Zoom Window mark, while Zoom In/Out stays unmarked.
  EXPECT_TRUE(State(ID_TOOL_ZOOM_WINDOW).checked());
  EXPECT_TRUE(State(ID_TOOL_ZOOM).checked());
  EXPECT_FALSE(State(ID_TOOL_ZOOM_IN_OUT).checked());

  CZeltoDICOMDoc* doc = app_->MainFrame()->ActiveDocument();
  ASSERT_NE(doc, nullptr);
  // Set by hand to put the document in the state in which crop is refused. The command must then
  // return false and leave Zoom as the current tool.
  doc->m_ImageList.framesOnDemand = true;
  EXPECT_FALSE(State(ID_TOOL_CROP).enabled());
  EXPECT_FALSE(r.execute(ID_TOOL_CROP));
  EXPECT_EQ(AppState().currentTool, kToolZoom);
  doc->m_ImageList.framesOnDemand = false;
  EXPECT_TRUE(r.execute(ID_TOOL_CROP));
  EXPECT_TRUE(State(ID_TOOL_CROP).checked());
  // Crop is still the current tool here, yet its mark goes away while the flag is set. The mark
  // therefore depends on the document as well as on the tool.
  doc->m_ImageList.framesOnDemand = true;
  EXPECT_FALSE(State(ID_TOOL_CROP).checked());
  doc->m_ImageList.framesOnDemand = false;

  // A selection tool shows the selections again and keeps them shown while it is in use.
  EXPECT_TRUE(r.execute(ID_VIEW_SELECTIONS));
  EXPECT_FALSE(AppState().showSelections);
  // Moves the focus away from the frame first. Otherwise the focus check after the change of tool
  // could pass without anything having happened.
  app_->MainFrame()->ActiveView()->setFocus();
  EXPECT_TRUE(r.execute(ID_TOOL_SEL_ELLIPSE));
  EXPECT_TRUE(AppState().showSelections);
  // A change of tool gives the frame the focus back, wherever it was.
  EXPECT_EQ(app_->MainFrame()->focusWidget(), app_->MainFrame());
  // The switch is disabled while a selection tool is in use, so the selections cannot be hidden
  // under it. The colour picker below frees it again.
  EXPECT_FALSE(State(ID_VIEW_SELECTIONS).enabled());
  EXPECT_TRUE(r.execute(ID_TOOL_COLOR_PICKER));
  EXPECT_EQ(AppState().currentTool, kToolColorPicker);
  EXPECT_TRUE(State(ID_TOOL_COLOR_PICKER).checked());
  EXPECT_TRUE(State(ID_VIEW_SELECTIONS).enabled());

  // copy() gives the image its own pixels, so a later redraw into the document's bitmap cannot
  // change the picture kept for comparison.
  const QImage with = doc->GetCurrentGdiplusBitmap()->copy();
  EXPECT_TRUE(r.execute(ID_VIEW_OVERLAYS));
  EXPECT_FALSE(State(ID_VIEW_OVERLAYS).checked());
  const QImage without = doc->GetCurrentGdiplusBitmap()->copy();
  EXPECT_NE(with, without);
  EXPECT_TRUE(r.execute(ID_VIEW_OVERLAYS));
  EXPECT_EQ(doc->GetCurrentGdiplusBitmap()->copy(), with);
}

TEST_F(ApplicationCommands, TheIdleStepEndsTheCineModeOnceAnotherToolIsChosen) {
  Start();
  // Keep Zoom with no document keeps 1 for the next files.
  AppState().keptZoom = 2.5;
  EXPECT_TRUE(app_->Router().execute(ID_ZOOM_POLICY_KEEP));
  EXPECT_EQ(AppState().keptZoom, 1.0);

  AppState().currentTool = kToolCine;
  AppState().cinePlayMode = 2;
  // Called directly while Cine is still the current tool, to show that the idle step by itself
  // does not end the play mode.
  app_->OnIdle(0);
  EXPECT_EQ(AppState().cinePlayMode, 2);
  AppState().currentTool = kToolLevelWindow;
  // Run when the event loop waits (the commands' own refresh timer wakes it again).
  EXPECT_TRUE(test::waitUntil(
      [] {
        // OnIdle is not called by hand this time. WaitForMoreEvents makes the event loop really
        // wait, which is when the idle step runs; without the flag processEvents would return as
        // soon as nothing was pending.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return AppState().cinePlayMode == 0;
      },
      5000));
}

TEST_F(ApplicationCommands, UtilitiesOpenTheirDialogsModallyFromBothMenus) {
  Start();
  const std::vector<std::string> utilities = MenuTexts("&Utilities");
  for (const char* text : {"Searc&h For Files...", "Search For Ta&g...", "Compare &Files...", "File &HEX Editor...",
                           "DICOM Hex &Viewer...", "Load &External Dictionary...", "Create DICO&M Dictionary....",
                           "&Calculator..."})
    EXPECT_NE(std::find(utilities.begin(), utilities.end(), text), utilities.end()) << text;
  // The menus hold each item once, however often the items are added.
  for (const auto* menu : {&MainMenu128(), &DocumentMenu129()}) {
    // Adds the items to a copy of a menu that already has them. The size must not change, so
    // AddApplicationMenuItems has to skip what is present.
    std::vector<ui::MenuItem> again = *menu;
    AddApplicationMenuItems(again);
    EXPECT_EQ(again.size(), menu->size());
    EXPECT_EQ(std::count_if(menu->begin(), menu->end(), [](const ui::MenuItem& m) { return m.id == ID_FILE_PRINT_SETUP; }), 1);
  }
  const std::vector<std::string> help = MenuTexts("&Help");
  EXPECT_NE(std::find(help.begin(), help.end(), "&Contact Author..."), help.end());

  struct Case {
    int id;
    const char* caption;
  } cases[] = {{ID_APP_SEARCH_FILES, "Search for files"},
               {ID_APP_SEARCH_FOR_TAG, "Search in files for tag"},
               {ID_APP_COMPARE_FILES, "Compare Files"},
               {ID_APP_FILE_HEX_EDITOR, "HEX Editor"},
               {ID_APP_DICOM_HEX_VIEWER, "DICOM Hexadecimal Viewer"},
               {ID_APP_MOUSE_OPTIONS, "Mouse Options"},
               {ID_APP_DEFAULT_ANNOTATIONS, "Customize Information"}};
  for (const Case& c : cases) {
    // The size before each command proves that the prompt checked afterwards is new. Without it, a
    // command that shows nothing would be compared with the dialog of the case before.
    const std::size_t before = ui::prompts().transcript().size();
    EXPECT_TRUE(app_->Router().execute(c.id)) << c.id;
    ASSERT_GT(ui::prompts().transcript().size(), before) << c.id;
    EXPECT_EQ(ui::prompts().transcript().back().kind, ui::PromptKind::Dialog) << c.id;
    EXPECT_EQ(ui::prompts().transcript().back().caption, c.caption) << c.id;
  }
}

TEST_F(ApplicationCommands, TheCalculatorStartsWithoutArgumentsAndIsCheckedWhileItRuns) {
  const auto bin = folders_.root() / "bin";
  std::filesystem::create_directories(bin);
  // With PATH reduced to one empty folder no calculator can be found, even if the machine has one,
  // and the item starts disabled.
  test::ScopedEnv path("PATH", bin.string());
  Start();
  EXPECT_FALSE(State(ID_APP_CALCULATOR).enabled());

  const auto fake = bin / "gnome-calculator";
  // Each start adds a line with its number of arguments to the .args file and then writes its
  // process id. exec keeps that id for the sleep, so the id in the file is the one to kill. The
  // sleep has a full path because PATH holds only this folder.
  std::ofstream(fake) << "#!/bin/sh\necho \"$#\" >> \"$0.args\"\necho $$ > \"$0.pid\"\nexec /bin/sleep 60\n";
  std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
  EXPECT_TRUE(State(ID_APP_CALCULATOR).enabled());
  EXPECT_FALSE(State(ID_APP_CALCULATOR).checked());
  EXPECT_TRUE(app_->Router().execute(ID_APP_CALCULATOR));
  const auto pidFile = bin / "gnome-calculator.pid";
  // The shell creates the file before echo fills it, so the test waits for content and not just
  // for the file.
  ASSERT_TRUE(test::waitUntil([&] { return std::filesystem::exists(pidFile) && std::filesystem::file_size(pidFile) > 0; }, 5000));
  pid_t pid = 0;
  std::ifstream(pidFile) >> pid;
  ASSERT_GT(pid, 0);
  struct Stop {
    pid_t pid;
    ~Stop() { ::kill(pid, SIGKILL); }
  } stop{pid};
  EXPECT_TRUE(State(ID_APP_CALCULATOR).checked());
  // While it runs the item starts no second one.
  EXPECT_TRUE(app_->Router().execute(ID_APP_CALCULATOR));
  std::string args, more;
  // The script writes this file before the pid file, so the first line is there by now. "0" means
  // no arguments, and a second line would mean a second start.
  std::ifstream in(bin / "gnome-calculator.args");
  std::getline(in, args);
  EXPECT_EQ(args, "0");
  EXPECT_FALSE(std::getline(in, more));

  ::kill(pid, SIGKILL);
  // The mark is polled because the end of the process need not be noticed at the moment of the
  // kill.
  EXPECT_TRUE(test::waitUntil([&] { return !State(ID_APP_CALCULATOR).checked(); }, 5000));
}

TEST_F(ApplicationCommands, ContactCommandsOpenTheMakersAddresses) {
  UrlCatcher catcher;
  // Catches the links inside the process, so no mail program or browser is started by the test.
  for (const char* scheme : {"mailto", "https", "http"}) QDesktopServices::setUrlHandler(scheme, &catcher, "open");
  Start();
  EXPECT_TRUE(app_->Router().execute(ID_APP_CONTACT_AUTHOR));
  EXPECT_TRUE(app_->Router().execute(ID_APP_WEB_SITE));
  // Unset before the ASSERT, which may leave the test, so no handler stays registered for a
  // catcher that is gone.
  for (const char* scheme : {"mailto", "https", "http"}) QDesktopServices::unsetUrlHandler(scheme);
  ASSERT_EQ(catcher.urls.size(), 2u);
  EXPECT_EQ(catcher.urls[0].scheme(), "mailto");
  EXPECT_EQ(catcher.urls[0].path(), kMakerEmailAddress);
  EXPECT_EQ(catcher.urls[1], QUrl(kMakerWebAddress));
}

TEST_F(ApplicationCommands, DictionaryFilesAreCreatedForTheEditorAndLoadedWithoutTouchingTheSettings) {
  Start();
  const std::string dictionaries = AppState().dataFolder + "Dictionaries";
  ASSERT_TRUE(std::filesystem::is_directory(dictionaries));

  const std::string created = dictionaries + "/mine.txt";
  // Queued first, because the file dialog asks for its answer while the command runs.
  ui::prompts().queueAnswer("1152=" + created);
  EXPECT_TRUE(app_->Router().execute(ID_APP_CREATE_DICTIONARY));
  EXPECT_TRUE(Shown("Create Dicom Dictionary"));
  ASSERT_TRUE(std::filesystem::exists(created));
  EXPECT_EQ(std::filesystem::file_size(created), 0u);
  // The umask can only be read by setting it, so it is set to 0 and put back at once. The new file
  // must honour it: a mask of 022 gives 0644, and 002 gives 0664.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(created.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0664u & ~mask);
  EXPECT_EQ(ui::prompts().transcript().back().caption, "Edit Dictionary");
  // Edit opens the editor on a chosen file.
  ui::prompts().queueAnswer("1152=" + created);
  // Edit must add exactly two prompts: the choice of the file and then the editor.
  const std::size_t shown = ui::prompts().transcript().size();
  EXPECT_TRUE(app_->Router().execute(ID_APP_EDIT_DICTIONARY));
  ASSERT_EQ(ui::prompts().transcript().size(), shown + 2);
  EXPECT_EQ(ui::prompts().transcript().back().caption, "Edit Dictionary");

  // A folder that is a file: said so, no editor.
  std::ofstream(folders_.root() / "plain.txt") << "x";
  // plain.txt is a regular file, so nothing can be created beneath it. The message must be the
  // last prompt, which shows that no editor followed.
  const std::string impossible = (folders_.root() / "plain.txt" / "new.txt").string();
  ui::prompts().queueAnswer("1152=" + impossible);
  EXPECT_TRUE(app_->Router().execute(ID_APP_CREATE_DICTIONARY));
  EXPECT_EQ(ui::prompts().transcript().back().text, impossible + "    \nFile is not created!");

  // An external dictionary joins the built-in one for this run only.
  const std::string external = dictionaries + "/private.dic";
  std::ofstream(external) << "0009 0010 LO Zelto Private Creator\n";
  // The tag must be unknown beforehand, or finding it after the load would prove nothing.
  ASSERT_EQ(dicom::FindDictionaryEntry(0x0009, 0x0010), nullptr);
  ui::prompts().queueAnswer("1152=" + external);
  EXPECT_TRUE(app_->Router().execute(ID_APP_LOAD_EXTERNAL_DICTIONARY));
  const dicom::MCDicomDictEntry* entry = dicom::FindDictionaryEntry(0x0009, 0x0010);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->name, "Zelto Private Creator");
  EXPECT_FALSE(app_->Options()->useExtDictionary);
  EXPECT_EQ(app_->Options()->extDictionaryFile, "");
  // Leaving the program is the point where a changed option could still reach the settings, so the
  // stored values are read after it. The defaults equal the expected values, so a key that was
  // never written passes too.
  app_->ExitInstance();
  EXPECT_EQ(GetSetting(kProfileApp, kUserOptionsSection, "UseExtDictionary", "0"), "0");
  EXPECT_EQ(GetSetting(kProfileApp, kUserOptionsSection, "ExtDictionaryFile", ""), "");

  // Loading the default dictionary must drop the external entry again.
  EXPECT_TRUE(app_->Router().execute(ID_APP_LOAD_DEFAULT_DICTIONARY));
  EXPECT_EQ(dicom::FindDictionaryEntry(0x0009, 0x0010), nullptr);
}

}  // namespace
}  // namespace tavren::viewer

#include "ApplicationCommandsTest.moc"

// The viewer program on the real start-up road, offscreen: windows, commands, mouse and keys.
#include "platform/files/SafeWrite.h"
#include "platform/settings/Settings.h"
#include "platform/testing/WriteFailure.h"
#include "platform/ui/InputSimulation.h"
#include "platform/ui/PromptService.h"
#include "viewer/app/CChildFrame.h"
#include "viewer/app/CMainFrame.h"
#include "viewer/app/CZeltoDICOMApp.h"
#include "viewer/app/CZeltoDICOMView.h"
#include "viewer/app/FrameRendering.h"
#include "viewer/app/MCAppState.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/app/BackgroundRead.h"
#include "viewer/ui/controls/MCDlgWait.h"
#include "viewer/app/tests/ProgramFixture.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cctype>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <cmath>
#include <fstream>
#include <future>

namespace tavren::viewer {
namespace {

class ViewerApp : public ProgramTest {
 protected:
  bool Start(std::vector<std::string> files) { return StartProgram(std::move(files)); }
  CZeltoDICOMView* View() const { return app_->MainFrame()->ActiveView(); }
  CZeltoDICOMDoc* Doc() const { return app_->MainFrame()->ActiveDocument(); }
  std::vector<std::string> OverlayTexts() {
    CZeltoDICOMDoc* d = Doc();
    const std::int32_t p = d->GetCurrentFrameIndex();
    const auto layout = ComposeImageInfoOverlay(p, d->m_ImageList.FileOfFrame(p), d->GetWindowCenter(),
                                                d->GetWindowWidth(), QRect(0, 0, 512, 512), 1.0);
    std::vector<std::string> texts;
    for (const auto& t : layout.texts) texts.push_back(t.text);
    return texts;
  }

};

bool Has(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

TEST_F(ViewerApp, StartUpShowsTheDocumentAndWritesTheSettingsAtExit) {
  const auto ct = test::MakeImage(folders_.root() / "ct.dcm", {"--intercept", "-1024"});
  REQUIRE_IMAGE(ct);
  ASSERT_TRUE(Start({ct.string()}));
  CMainFrame* frame = app_->MainFrame();
  EXPECT_TRUE(frame->isVisible());
  EXPECT_TRUE(frame->windowState() & Qt::WindowMaximized);
  ASSERT_EQ(frame->Children().size(), 1);
  EXPECT_EQ(Doc()->GetTitle(), "ct.dcm");
  // Menu 129 with a document: it has the Frame menu that menu 128 lacks.
  QStringList menus;
  for (QAction* a : frame->menuBar()->actions()) menus << a->text();
  EXPECT_TRUE(menus.contains("F&rame")) << menus.join(",").toStdString();
  EXPECT_TRUE(std::filesystem::is_directory(folders_.data() / "ZeltoViewer" / "Palettes"));

  EXPECT_TRUE(GetAllSettings(kProfileApp, kUserOptionsSection).empty());
  app_->ExitInstance();
  EXPECT_EQ(GetAllSettings(kProfileApp, kUserOptionsSection).size(), 84u);
}

// A save killed while it wrote a file in place is put back as the program starts, and the user
// of the window is told so (not on standard error alone), with where the old content was.
TEST_F(ViewerApp, AKilledSavePutBackAtStartIsSaidInAMessage) {
  const std::filesystem::path file = folders_.root() / "data.bin", other = folders_.root() / "second.bin";
  const std::string old(300000, 'o'), fresh(3000000, 'n');
  std::ofstream(file, std::ios::binary) << old;
  std::filesystem::create_hard_link(file, other);
  ASSERT_EQ(test::KilledPastFileSize(1 << 20, [&] {
              files::replaceFileSafely(file, [&](int fd) { return test::WritePastFileSizeLimit(fd, fresh); });
            }),
            SIGXFSZ);
  app_ = std::make_unique<CZeltoDICOMApp>();
  app_->TellSettledSaves(files::recoverJournaledSaves());  // as the program's start does
  const std::size_t said = ui::prompts().transcript().size();
  ASSERT_TRUE(app_->InitInstance({"ZeltoViewer"}));
  std::ifstream in(other, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), old);
  ASSERT_EQ(ui::prompts().transcript().size(), said + 1);
  const std::string text = ui::prompts().transcript().back().text;
  EXPECT_EQ(text.rfind("Saves stopped part-way were settled at this start:\nthe old content of " + file.string(), 0),
            0u)
      << text;
  EXPECT_NE(text.find("was put back"), std::string::npos) << text;
}

TEST_F(ViewerApp, MiddleDragWidensTheWindowByTheSensitivityStep) {
  const auto ct = test::MakeImage(folders_.root() / "ct.dcm", {"--intercept", "-1024", "--rows", "64", "--cols", "64"});
  REQUIRE_IMAGE(ct);
  ASSERT_TRUE(Start({ct.string()}));
  CZeltoDICOMView* v = View();
  const std::int32_t centre = Doc()->GetWindowCenter(), width = Doc()->GetWindowWidth();
  const std::int32_t maxWidth = Doc()->GetMaxWindowWidth();
  const QPoint from = v->rect().center() - QPoint(50, 0);
  ui::SendDrag(v, Qt::MiddleButton, from, from + QPoint(100, 0));
  const auto expected = std::min<std::int32_t>(width + static_cast<std::int32_t>(maxWidth * 50 / 25600.0 * 100), maxWidth);
  EXPECT_EQ(Doc()->GetWindowWidth(), expected);
  EXPECT_EQ(Doc()->GetWindowCenter(), centre);
  EXPECT_EQ(app_->MainFrame()->shownWidth(), expected);
  char line[64];
  std::snprintf(line, sizeof line, "Fr: 1, WL: %d, WW: %d", centre, expected);
  EXPECT_TRUE(Has(OverlayTexts(), line));
}

TEST_F(ViewerApp, PageDownStepsFramesAndTheWheelPages) {
  const auto mf = test::MakeImage(folders_.root() / "mf.dcm", {"--frames", "50"});
  REQUIRE_IMAGE(mf);
  ASSERT_TRUE(Start({mf.string()}));
  CZeltoDICOMView* v = View();
  ASSERT_TRUE(ui::SendKeys(v, "PgDn"));
  ASSERT_TRUE(ui::SendKeys(v, "PgDn"));
  EXPECT_EQ(Doc()->GetCurrentFrameIndex(), 2);
  const auto texts = OverlayTexts();
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) { return t.rfind("Fr: 3,", 0) == 0; }));
  ui::SendWheel(v, v->rect().center(), -120);
  EXPECT_EQ(Doc()->GetCurrentFrameIndex(), 3);
  ui::SendWheel(v, v->rect().center(), 120);
  ui::SendWheel(v, v->rect().center(), 120);
  EXPECT_EQ(Doc()->GetCurrentFrameIndex(), 1);
  ASSERT_TRUE(ui::SendKeys(v, "End"));
  EXPECT_EQ(Doc()->GetCurrentFrameIndex(), 49);
  EXPECT_FALSE(app_->Router().state(ID_NEXT_FRAME).enabled());
}

// Keys typed faster than the idle update: each lands on the frame it names, also the one a key
// just before it made possible (PgUp off the first frame, PgDn off the last).
TEST_F(ViewerApp, PagingBackAndForthLandsOnEveryKeysFrame) {
  const auto mf = test::MakeImage(folders_.root() / "mf4.dcm", {"--frames", "4"});
  REQUIRE_IMAGE(mf);
  ASSERT_TRUE(Start({mf.string()}));
  CZeltoDICOMView* v = View();
  const std::vector<std::pair<const char*, int>> keys = {
      {"PgDn", 1}, {"PgDn", 2}, {"PgUp", 1}, {"PgUp", 0}, {"PgDn", 1}, {"PgUp", 0}, {"End", 3},
      {"PgUp", 2}, {"PgDn", 3}, {"PgDn", 3}, {"Home", 0}, {"PgUp", 0}, {"PgDn", 1}};
  std::string walked;
  for (const auto& [key, frame] : keys) {
    ASSERT_TRUE(ui::SendKeys(v, key));
    walked += std::string(" ") + key;
    ASSERT_EQ(Doc()->GetCurrentFrameIndex(), frame) << "after" << walked;
  }
}

TEST_F(ViewerApp, ToolCommandsCarryTheirCheckMarks) {
  ASSERT_TRUE(Start({}));
  ui::CommandRouter& r = app_->Router();
  struct Case {
    int id;
    std::int32_t tool, mode;
  };
  for (const Case& c : {Case{ID_TOOL_LEVEL_WINDOW, 2, 0}, Case{ID_TOOL_ZOOM_WINDOW, 20, 1},
                        Case{ID_TOOL_DYNAMIC_ZOOM, 20, 2}, Case{ID_TOOL_PAN, 1, 2}}) {
    ASSERT_TRUE(r.execute(c.id));
    EXPECT_EQ(AppState().currentTool, c.tool);
    EXPECT_EQ(AppState().zoomToolMode, c.mode);
    for (int other : {ID_TOOL_PAN, ID_TOOL_LEVEL_WINDOW, ID_TOOL_ZOOM_WINDOW, ID_TOOL_DYNAMIC_ZOOM})
      EXPECT_EQ(r.action(other)->isChecked(), other == c.id) << c.id << " " << other;
  }
  // Without a document the frame commands are disabled, and F1 says help is missing.
  EXPECT_FALSE(r.execute(ID_NEXT_FRAME));
  ASSERT_TRUE(r.execute(ID_HELP_INDEX));
  EXPECT_EQ(ui::prompts().transcript().back().text, "Help is not installed.");
}

TEST_F(ViewerApp, PanesAreMadeOnFirstShowByTheirFactory) {
  int made = 0;
  // Navigation starts closed: its window waits for its first showing.
  CMainFrame::RegisterPaneFactory(ID_PANE_NAVIGATION, [&](CMainFrame*) {
    ++made;
    return new QLabel("navigation");
  });
  ASSERT_TRUE(Start({}));
  QDockWidget* dock = app_->MainFrame()->Pane(ID_PANE_NAVIGATION);
  ASSERT_NE(dock, nullptr);
  EXPECT_TRUE(dock->isHidden());
  EXPECT_EQ(made, 0);
  ASSERT_TRUE(app_->Router().execute(ID_PANE_NAVIGATION));
  ASSERT_TRUE(app_->Router().execute(ID_PANE_NAVIGATION));
  EXPECT_EQ(dock->windowTitle(), "Navigation");
  EXPECT_EQ(made, 1);
  EXPECT_TRUE(qobject_cast<QLabel*>(dock->widget()));
  CMainFrame::RegisterPaneFactory(ID_PANE_NAVIGATION, nullptr);
  CMainFrame::RegisterPaneFactory(ID_PANE_DICOMDIR, nullptr);
  EXPECT_TRUE(app_->Router().execute(ID_PANE_DICOMDIR));  // no factory: an empty pane
}

// Nothing maximises the frame without a window manager, so its own size must fit the screen; and
// maximised on a screen smaller than the panes' wishes (the offscreen screen is 800x600) each pane
// still gets the room its content needs instead of being drawn over by its neighbour.
TEST_F(ViewerApp, TheFrameFitsTheScreenAndNoPaneIsSqueezedUnderAnother) {
  const auto ct = test::MakeImage(folders_.root() / "ct.dcm");
  REQUIRE_IMAGE(ct);
  ASSERT_TRUE(Start({ct.string()}));
  CMainFrame* frame = app_->MainFrame();
  const QRect screen = frame->screen()->availableGeometry();
  EXPECT_TRUE(screen.contains(frame->normalGeometry())) << frame->normalGeometry().height();
  EXPECT_TRUE(screen.contains(frame->geometry()));
  frame->layout()->activate();
  std::vector<QRect> taken;
  for (const CMainFrame::PaneInfo& p : CMainFrame::Panes()) {
    QDockWidget* dock = frame->Pane(p.id);
    if (!dock || !dock->isVisible() || dock->visibleRegion().isEmpty()) continue;
    const QWidget* content = dock->widget();
    const QSize need = content->minimumSizeHint().expandedTo(content->minimumSize());
    EXPECT_GE(content->width(), need.width()) << p.caption;
    EXPECT_GE(content->height(), need.height()) << p.caption;
    const QRect r = dock->geometry();
    for (const QRect& other : taken) EXPECT_FALSE(r.intersects(other)) << p.caption;
    taken.push_back(r);
  }
  EXPECT_GE(taken.size(), 5u);
}

// A file of the command line is read while the main window shows: held in its read, the worker
// keeps the program waiting until the main window and the read's wait window (bar and Cancel) are
// seen on screen; then the file opens as ever.
TEST_F(ViewerApp, TheWindowShowsWhileACommandLineFileIsRead) {
  const auto image = test::MakeImage(folders_.root() / "multi.dcm", {"--frames", "4"});
  REQUIRE_IMAGE(image);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  bool seenBoth = false, releasedOnce = false;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    bool frame = false, wait = false;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      frame = frame || (qobject_cast<CMainFrame*>(w) && w->isVisible());
      wait = wait || (qobject_cast<ui::MCDlgWaitCancel*>(w) && w->isVisible());
    }
    seenBoth = seenBoth || (frame && wait);
    if ((seenBoth || look.property("ticks").toInt() > 2000) && !releasedOnce) {
      releasedOnce = true;
      release.set_value();
    }
    look.setProperty("ticks", look.property("ticks").toInt() + 1);
  });
  look.start(5);
  SetBackgroundReadHook([released] { released.wait(); });
  Start({image.string()});
  SetBackgroundReadHook(nullptr);
  look.stop();
  EXPECT_TRUE(seenBoth);
  ASSERT_NE(app_->MainFrame()->ActiveDocument(), nullptr);
  EXPECT_EQ(app_->MainFrame()->ActiveDocument()->GetFrameCount(), 4);
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_FALSE(qobject_cast<ui::MCDlgWaitCancel*>(w) && w->isVisible()) << "the wait window stays";
}

// A file of the command line that opens as no document is named on standard error like any file
// that does not open, with its cause (pixels under an invalid Number of Frames are no unknown
// format), never in a box that waits for a click; when none opens the program ends.
TEST_F(ViewerApp, FilesThatOpenAsNoDocumentEndTheProgram) {
  std::ofstream(folders_.root() / "text.dcm") << "plain text";
  const auto frameless = test::MakeFramelessImage(folders_.root() / "nopix.dcm");
  REQUIRE_IMAGE(frameless);
  const auto minus = test::MakeImage(folders_.root() / "minus.dcm", {"--set", "0028,0008,IS,-1"});
  REQUIRE_IMAGE(minus);
  const std::string program = std::string(TAVREN_BINARY_DIR) + "/bin/ZeltoViewer";
  const struct {
    std::filesystem::path path;
    std::string said;
  } cases[] = {
      {frameless, "Unknown file format (it holds no image pixels)"},
      {minus, "its Number of Frames is invalid (-1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_FALSE(Start({c.path.string()}));
    EXPECT_EQ(app_->exitCode(), 1);
    EXPECT_TRUE(ui::prompts().transcript().empty()) << ui::prompts().transcript().front().text;
    std::string out;
    EXPECT_EQ(test::RunProgram({"timeout", "-k", "5", "60", "/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", program,
                                c.path.string()},
                               &out),
              1);
    EXPECT_NE(out.find("cannot open " + c.path.string() + ": " + c.said), std::string::npos) << out;
  }
  EXPECT_EQ(test::RunProgram({program, (folders_.root() / "text.dcm").string()}), 1);
}

// Cancel in the wait window of a command-line file stops that read, not the program: the window
// stays, without a document, for what the user opens next (a file that fails still ends it, above).
TEST_F(ViewerApp, CancellingTheReadOfACommandLineFileKeepsTheWindow) {
  const auto image = test::MakeImage(folders_.root() / "multi.dcm", {"--frames", "4"});
  REQUIRE_IMAGE(image);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  bool clicked = false, releasedOnce = false;
  int ticks = 0;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* wait = qobject_cast<ui::MCDlgWaitCancel*>(w); wait && wait->isVisible() && !clicked) {
        clicked = true;
        wait->m_btnCancel->click();
      }
    if ((clicked || ++ticks > 2000) && !releasedOnce) {
      releasedOnce = true;
      release.set_value();
    }
  });
  look.start(5);
  SetBackgroundReadHook([released] { released.wait(); });
  const bool started = Start({image.string()});
  SetBackgroundReadHook(nullptr);
  look.stop();
  ASSERT_TRUE(clicked);
  EXPECT_TRUE(started);
  EXPECT_NE(app_->exitCode(), 1);
  ASSERT_NE(app_->MainFrame(), nullptr);
  EXPECT_EQ(app_->MainFrame()->ActiveDocument(), nullptr);
  EXPECT_TRUE(ui::prompts().transcript().empty());
}

// File > Open of a file that could not be opened closed the dialog and showed nothing; the command
// line said only "cannot open FILE" and now says why, and File > Open's box says the same;
// --help opened an empty window.
TEST_F(ViewerApp, AFileThatCannotBeOpenedSaysWhy) {
  ASSERT_TRUE(Start({}));
  std::ofstream(folders_.root() / "text.dcm") << "plain text";
  const auto whole = test::MakeImage(folders_.root() / "whole.dcm", {"--rows", "64", "--cols", "64"});
  REQUIRE_IMAGE(whole);
  const auto cut = folders_.root() / "cut.dcm";
  std::filesystem::copy_file(whole, cut);
  std::filesystem::resize_file(cut, std::filesystem::file_size(whole) - 2000);
  const struct {
    std::string path, reason;
  } cases[] = {
      {(folders_.root() / "text.dcm").string(), "it is not a DICOM file"},
      {cut.string(), "it is truncated or damaged: its elements run past what can be read"},
  };
  for (const auto& c : cases) {
    ui::prompts().queueAnswer("1152=" + c.path);
    EXPECT_TRUE(app_->Router().execute(ID_FILE_OPEN));
    ASSERT_FALSE(ui::prompts().transcript().empty());
    std::string reason = c.reason;
    reason[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(reason[0])));
    EXPECT_EQ(ui::prompts().transcript().back().text, "Could not open file: \"" + c.path + "\"    \n" + reason);
  }

  // A viewer still running would take the file over instead of this start opening it.
  app_.reset();
  const std::string program = std::string(TAVREN_BINARY_DIR) + "/bin/ZeltoViewer";
  std::string out;
  EXPECT_EQ(test::RunProgram({"/bin/sh", "-c", "\"$0\" \"$1\" 2>&1", program, cases[0].path}, &out), 1);
  EXPECT_NE(out.find("cannot open " + cases[0].path + ": it is not a DICOM file"), std::string::npos) << out;
  out.clear();
  EXPECT_EQ(test::RunProgram({program, "--help"}, &out), 0);
  EXPECT_EQ(out.rfind("usage: ZeltoViewer", 0), 0u) << out;
}

TEST_F(ViewerApp, ScreenShowsTheImageWithTheYellowOverlay) {
  const auto ct = test::PydicomTestFile("CT_small.dcm");
  if (ct.empty()) TAVREN_MISSING_TOOL() << "pydicom's test files are not installed";
  ASSERT_TRUE(Start({ct.string()}));
  const QImage shot = app_->MainFrame()->grab().toImage();
  CZeltoDICOMView* v = View();
  const QPoint origin = v->mapTo(app_->MainFrame(), QPoint(0, 0));
  const MCRect& dest = v->Tile().rcDest;
  int yellow = 0;
  for (int y = dest.top; y < dest.top + 60; ++y)
    for (int x = dest.left; x < dest.left + 200; ++x)
      if (const QColor c = shot.pixelColor(origin + QPoint(x, y)); c.red() > 200 && c.green() > 200 && c.blue() < 100)
        ++yellow;
  // The patient, study and frame lines, at the small size a 128-pixel image gives its text.
  EXPECT_GT(yellow, 15);
  const QRgb middle = shot.pixel(origin + QPoint((dest.left + dest.right) / 2, (dest.top + dest.bottom) / 2));
  EXPECT_NE(middle, qRgb(80, 80, 80));  // the image, not the background
  EXPECT_EQ(shot.pixel(origin + QPoint(2, 2)), qRgb(80, 80, 80));
}

TEST(ZvtoolRun, StepsStateSaveAndExitStatus) {
  test::TempSuiteFolders folders;
  const auto mf = test::MakeImage(folders.root() / "mf.dcm", {"--frames", "50"});
  REQUIRE_IMAGE(mf);
  const std::string zvtool = std::string(TAVREN_BINARY_DIR) + "/bin/zvtool";
  const std::string saved = (folders.root() / "saved.dcm").string();
  std::string out;
  ASSERT_EQ(test::RunProgram({zvtool, "run", mf.string(), "--key", "PgDn", "--key", "PgDn", "--state",
                              "--save", saved},
                             &out),
            0);
  const QJsonObject state = QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
  EXPECT_EQ(state["tool"].toInt(), 1);
  EXPECT_EQ(state["active"].toInt(), 0);
  const QJsonObject doc = state["documents"].toArray().at(0).toObject();
  EXPECT_EQ(doc["title"].toString(), "mf.dcm");
  EXPECT_EQ(doc["frames"].toInt(), 50);
  EXPECT_EQ(doc["position"].toInt(), 2);
  std::string frames;
  ASSERT_EQ(test::RunProgram({TAVREN_TEST_PYTHON, "-c",
                              "import pydicom,sys; print(pydicom.dcmread(sys.argv[1]).NumberOfFrames)", saved},
                             &frames),
            0);
  EXPECT_EQ(frames, "50\n");

  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{mf.string(), "--cmd", "99999"}, 1},       // a step that fails
      {{mf.string(), "--frobnicate"}, 2},         // not a step
      {{(folders.root() / "none.dcm").string()}, 1},  // a file that does not open
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {zvtool, "run"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(test::RunProgram(args), c.status) << c.args.back();
  }
}

}  // namespace
}  // namespace tavren::viewer

// The shared window, grid and path helpers and the text, name, file and angle routines.
#include "client/core/ClientState.h"
#include "client/core/FlexGrid.h"
#include "client/core/General.h"
#include "client/core/IniStore.h"
#include "client/core/LogRoutines.h"
#include "client/core/TextRoutines.h"
#include "platform/files/DriveMap.h"
#include "platform/settings/Settings.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/tests/UiTestApp.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QWidget>

#include <fstream>

using namespace tavren;
using namespace tavren::client;
namespace fs = std::filesystem;

namespace {

// Gives each test a clean client: state is reset before and after, prompts are scripted, and lines
// sent to the log sink are collected in log_ so a test can compare them.
class Helpers : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ensureApplication();
    test::scriptedPrompts();
    ResetClientState();
    // The sink captures this fixture, so TearDown takes it out again. Left in place, a later log
    // line would write into a destroyed log_.
    SetLogSink([this](const QString& line) { log_ << line; });
  }
  void TearDown() override {
    SetLogSink({});
    ResetClientState();
  }
  QString path(const fs::path& p) const { return QString::fromStdString(p.string()); }
  // The temporary stream closes at the end of the statement, so the one-byte file is complete when
  // this returns.
  static void touch(const fs::path& p) { std::ofstream(p) << "x"; }

  test::TempSuiteFolders folders_;
  QStringList log_;
};

// NextToken returns the text before the first delimiter and cuts both from the caller's string.
// From "a;;b" it takes "a" and leaves ";b", so empty tokens survive. Matching is case-sensitive,
// and without a match the whole text is the token.
TEST_F(Helpers, TokensNamesAndTexts) {
  struct Token {
    const char *text, *delimiter, *token, *rest;
  };
  const Token tokens[] = {
      {"abc", ";", "abc", ""},       {";abc", ";", "", "abc"},     {"a;;b", ";", "a", ";b"},
      {"a=>b", "=>", "a", "b"},      {"aXb", "x", "aXb", ""},      {"abc", "", "abc", ""},  // never loops for ever
  };
  for (const Token& t : tokens) {
    QString text = t.text;
    EXPECT_EQ(NextToken(text, t.delimiter), t.token) << t.text;
    EXPECT_EQ(text, t.rest) << t.text;
  }
  EXPECT_EQ(FileNameOfPath("C:\\a\\b.dcm"), "b.dcm");
  // A trailing separator is dropped first, so a folder path gives the folder's own name and not an
  // empty text.
  EXPECT_EQ(FileNameOfPath("C:\\a\\"), "a");
  EXPECT_EQ(FileNameOfPath("name"), "name");
  EXPECT_EQ(FileNameOfPath(""), "");
  // Dot, blank and apostrophe each become "_", which gives the double "_" after "St". The slash is
  // removed without a replacement, while a backslash stays, as the next check shows.
  EXPECT_EQ(SafeName("St. Mary's 1/2"), "St__Mary_s_12");
  EXPECT_EQ(SafeName("a\\b"), "a\\b");
  QString line = "abc";
  PutText(line, "X", 1);
  EXPECT_EQ(line, "aXbc");
  PutText(line, "<", 0);
  // A position past the end appends directly, without padding the gap with blanks.
  PutText(line, ">", 99);
  EXPECT_EQ(line, "<aXbc>");
  // The number holds red in its lowest byte and HTML wants red first, so the bytes swap: 255 is
  // hex 0000FF and becomes FF0000. Zero gives an empty text, not 000000.
  for (auto [colour, html] : {std::pair{"0", ""}, {"255", "FF0000"}, {"65280", "00FF00"}, {"16711680", "0000FF"},
                              {"&H8000000F", "000080"}})
    EXPECT_EQ(ColorToHTML(colour), html) << colour;
  // The caller's string is changed too. "^", "/" and "+" become "_", while "*" and the apostrophe
  // vanish. Outer blanks are trimmed from the returned name but stay in the caller's copy.
  QString file = " a^b/c+d*e'f ";
  EXPECT_EQ(CleanFileName(file), "a_b_c_def");
  EXPECT_EQ(file, " a_b_c_def ");
}

TEST_F(Helpers, MakePathMakesTheNativeLevels) {
  // Maps drive C to a folder of this test, so the Windows paths below turn into real folders that
  // can be checked.
  SaveSetting("PACS", "Drives", "C", folders_.data().string() + "/c");
  MakePath("C:\\a\\b\\c\\");
  EXPECT_TRUE(fs::is_directory(folders_.data() / "c/a/b/c"));
  // What follows the last separator counts as a file name, so only x is made here. A caller who
  // wants y as well must end the path with a separator.
  MakePath("C:\\x\\y");
  EXPECT_TRUE(fs::is_directory(folders_.data() / "c/x"));
  EXPECT_FALSE(fs::exists(folders_.data() / "c/x/y"));
  MakePath(path(folders_.data() / "n/m/"));
  EXPECT_TRUE(fs::is_directory(folders_.data() / "n/m"));
  MakePath("C:\\..\\..\\escape\\");  // the drive map refuses a path that leaves its root
  EXPECT_FALSE(fs::exists(folders_.data() / "escape"));
  MakePath("\\\\server\\share\\x\\");  // quietly nothing
}

TEST_F(Helpers, FormSizesInTwipsUnderTheCaption) {
  QWidget sizable, fixed;
  sizable.setWindowTitle("Study Search");
  fixed.setWindowTitle("Fixed One");
  fixed.setProperty("BorderStyle", 1);
  for (QWidget* w : {&sizable, &fixed}) {
    // Settings are keyed by the window title, so two windows with the same title would share one
    // stored size. Sizes are in twips, 15 to a pixel here: 6000 / 15 = 400 wide and 4500 / 15 =
    // 300 high.
    SaveSetting("PACS", "WindowSize", (w->windowTitle() + " Width").toStdString(), "6000");
    SaveSetting("PACS", "WindowSize", (w->windowTitle() + " Height").toStdString(), "4500");
    SaveSetting("PACS", "WindowSize", (w->windowTitle() + " Left").toStdString(), "1500");
    SaveSetting("PACS", "WindowSize", (w->windowTitle() + " Top").toStdString(), "x");
    w->resize(100, 100);
    w->move(7, 9);
    RestoreFormSize(w);
  }
  EXPECT_EQ(sizable.size(), QSize(400, 300));
  EXPECT_EQ(fixed.size(), QSize(100, 100));  // a fixed border never gets its size back
  // Left and top are taken separately: 1500 / 15 moves x to 100 even though the unreadable top
  // leaves y at 9.
  EXPECT_EQ(fixed.pos(), QPoint(100, 9));    // a top that is no number leaves the window where it is
  SaveSetting("PACS", "WindowSize", "Study Search WinState", "1");
  RestoreFormSize(&sizable);
  EXPECT_TRUE(sizable.windowState() & Qt::WindowMaximized);  // never brought back minimised

  QWidget saved;
  saved.setWindowTitle("TAVREN PACS");
  // Saving goes the other way: 200 * 15 = 3000 and 100 * 15 = 1500, with state 0 for a normal
  // window.
  saved.setGeometry(30, 40, 200, 100);
  SaveFormSize(&saved);
  EXPECT_EQ(GetSetting("PACS", "WindowSize", "TAVREN PACS Width"), "3000");
  EXPECT_EQ(GetSetting("PACS", "WindowSize", "TAVREN PACS Height"), "1500");
  EXPECT_EQ(GetSetting("PACS", "WindowSize", "TAVREN PACS WinState"), "0");
}

TEST_F(Helpers, GridToHtmlEscapesAndCopesWithNarrowGrids) {
  FlexGrid grid;
  grid.setCols(6);
  grid.setRows(2);
  grid.setTextMatrix(0, 0, "Name");
  grid.setTextMatrix(1, 0, " <b>& ");
  // The colour goes to the current cell, so row and column are chosen first. The export takes a
  // row's colour from column 5: the first cell of row 1 comes out red though only the sixth was
  // painted.
  grid.setRow(1);
  grid.setCol(5);
  grid.setCellBackColor(255);
  const QString file = GridToHTML(grid, false);
  EXPECT_TRUE(file.startsWith(path(folders_.cache())));
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString html = QString::fromUtf8(f.readAll());
  EXPECT_TRUE(html.startsWith("<BR />\r\n<TABLE border=1 cellspacing= 0  cellpadding= 3   bordercolor=silver >\r\n<TR>\r\n"))
      << html.toStdString();
  EXPECT_TRUE(html.contains("<TD bgcolor= FF0000>&lt;b&gt;&amp;</TD>\r\n\r\n")) << html.toStdString();
  EXPECT_TRUE(html.contains("<TD bgcolor= >Name</TD>"));
  // Closed here so that the same QFile can be opened again after the next export has added to the
  // file.
  f.close();

  // With two columns there is no column 5 to read a colour from. The row must still be written,
  // with an empty bgcolor and no error box.
  FlexGrid narrow;
  narrow.setCols(2);
  narrow.setRows(1);
  narrow.setTextMatrix(0, 1, "Only");
  // True appends to the file the first call started, hence two tables in it below.
  GridToHTML(narrow, true);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString both = QString::fromUtf8(f.readAll());
  EXPECT_EQ(both.count("<TABLE"), 2);
  EXPECT_TRUE(both.contains("<TD bgcolor= >Only</TD>"));
  EXPECT_TRUE(ui::prompts().transcript().empty());  // no error box
}

// Into the top band and out of it, the window goes to the top left corner and keeps its size.
TEST_F(Helpers, SetTopMostMovesTheWindowToTheCornerAndKeepsItsSize) {
  QWidget window;
  window.setGeometry(120, 140, 300, 200);
  window.show();
  for (const bool onTop : {true, false}) {
    // The first pass leaves the window at the corner, so it is moved away again. Otherwise the
    // second pass would prove nothing.
    window.move(120, 140);
    SetTopMost(&window, onTop);
    EXPECT_EQ(bool(window.windowFlags() & Qt::WindowStaysOnTopHint), onTop);
    EXPECT_EQ(window.pos(), QPoint(0, 0)) << onTop;
    EXPECT_EQ(window.size(), QSize(300, 200)) << onTop;
    // Qt hides a widget when setWindowFlags changes its flags, so a visible window here means it
    // was shown again afterwards.
    EXPECT_TRUE(window.isVisible());
  }
}

// Carets split a name as last, first, middle, title. Without carets or a comma, a capitalised word
// at the end is the last name, as in "Mary Ann SMITH", but in "SMITH JOHN PAUL", all capitals, it
// is the first word. Only the caret form sets the middle name, to empty if absent.
TEST_F(Helpers, PatientNames) {
  struct Case {
    const char *name, *title, *first, *middle, *last;
  };
  // "=" marks a part the routine leaves as the caller set it.
  const Case cases[] = {
      {"DOE^JOHN", "", "JOHN", "", "DOE"},
      {"DOE^JOHN^Q^DR", "DR", "JOHN", "Q", "DOE"},
      {"O'Neil, Mary", "", "Mary", "=", "O'Neil"},
      {"Mary Ann SMITH", "", "Mary Ann", "=", "SMITH"},
      {"SMITH JOHN PAUL", "", "JOHN PAUL", "=", "SMITH"},
      {"  Plato  ", "=", "=", "=", "Plato"},
  };
  for (const Case& c : cases) {
    QString title = "=", first = "=", middle = "=", last = "=";
    SplitPatientName(c.name, title, first, middle, last);
    EXPECT_EQ(title, c.title) << c.name;
    EXPECT_EQ(first, c.first) << c.name;
    EXPECT_EQ(middle, c.middle) << c.name;
    EXPECT_EQ(last, c.last) << c.name;
  }
}

TEST_F(Helpers, AnglesBetweenLines) {
  struct Case {
    // Two end points of the first line, then two of the second, each as x, y.
    std::array<short, 8> p;
    double angle;
  };
  const Case cases[] = {
      {{0, 0, 10, 0, 5, 0, 5, 10}, 90},     {{0, 0, 10, 0, 0, 5, 10, 5}, 0},      {{0, 0, 10, 10, 0, 0, 10, 0}, 45},
      {{0, 0, 0, 10, 5, 0, 5, 10}, 0},      {{0, 0, 10, 10, 0, 10, 10, 0}, 90},  // perpendicular, neither vertical
      {{10, 10, 0, 0, 10, 0, 0, 0}, 45},    {{0, 0, 3, 1, 0, 0, 0, 5}, 71.57},
  };
  // Direction does not matter and the result has two decimals. In the last case the line (3, 1)
  // rises 18.43 degrees, which leaves 71.57 to the vertical.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(AngleBetweenLines(c.p), c.angle) << c.angle;
  // The x distance is 60000, more than a short can hold. Such input throws and does not return a
  // wrong angle.
  EXPECT_THROW(AngleBetweenLines({-30000, 0, 30000, 1, 0, 0, 0, 5}), std::exception);
}

TEST_F(Helpers, NodeSettingsFallBackToTheIniFileThenTheDefault) {
  // The folder has to exist first, since an ofstream creates a file but not its parent folder.
  fs::create_directories(folders_.config());
  CurrentINIFile() = path(folders_.config() / "tavrenpacscomp.ini");
  std::ofstream(folders_.config() / "tavrenpacscomp.ini") << "RemoteAE=ARCHIVE\r\nPort=\r\nCallingAE=INI\r\n";
  SaveSetting("TAVRENPACS", "MAIN", "CallingAE", "STORE");
  SaveSetting("TAVRENPACS", "Main", "RemoteAE", "");
  EXPECT_EQ(GetNodeSetting("CallingAE", "TAVREN"), "STORE");   // the store wins over the file
  EXPECT_EQ(GetNodeSetting("RemoteAE", ""), "ARCHIVE");        // an empty store value falls back
  EXPECT_EQ(GetNodeSetting("Port", "104"), "104");             // "Port=" gives the default
  // A key absent from the file reads as "0", which is not empty, so the caller's default is not
  // reached. "Port=" reads as empty and does reach it.
  EXPECT_EQ(GetNodeSetting("MoveDestination", "localhost"), "0");  // in neither store: the file's 0
}

TEST_F(Helpers, GenderKeywords) {
  Client().Options.MaleKeywords = {"", "TESTIS", "", "PROSTATE"};  // an empty keyword is skipped
  Client().Options.FemaleKeywords = {"", "OVARY", "UTERUS"};
  // The same keyword fails for a male a few lines down. Here the word "fetal" lets the text pass.
  EXPECT_TRUE(CheckGenderKeywords("M", "fetal uterus seen", false));
  EXPECT_TRUE(CheckGenderKeywords("F", "Normal uterus", false));
  EXPECT_TRUE(log_.isEmpty());
  EXPECT_FALSE(CheckGenderKeywords("M", "Normal uterus", false));
  EXPECT_EQ(log_, QStringList({" Result: Normal uterus", "FAIL: gender:M  keyword:UTERUS"}));
  log_.clear();
  // The gender must be a capital letter: "f" is logged as no gender, just like an empty one, and
  // the keywords are not looked at.
  EXPECT_FALSE(CheckGenderKeywords("f", "Prostate", false));
  EXPECT_FALSE(CheckGenderKeywords("", "x", false));
  EXPECT_EQ(log_, QStringList({"No Gender", "No Gender"}));
  // In asking mode each keyword found raises its own question, so "ovary and uterus" uses up two
  // answers. A "no" makes the check fail.
  ui::prompts().queueAnswer("yes");
  ui::prompts().queueAnswer("yes");
  EXPECT_TRUE(CheckGenderKeywords("M", "ovary and uterus", true));
  ui::prompts().queueAnswer("no");
  EXPECT_FALSE(CheckGenderKeywords("F", "testis", true));
  EXPECT_EQ(QString::fromStdString(ui::prompts().transcript().back().text),
            "Warning: word 'TESTIS' found, this is a FEMALE patient. Do you wish to continue?");
}

TEST_F(Helpers, CopyAndMoveFilesByExtension) {
  const fs::path from = folders_.data() / "from", to = folders_.data() / "to";
  fs::create_directories(from);
  fs::create_directories(to);
  for (const char* f : {"a.dcm", "b.dcm", "c.txt", ".hidden.dcm"}) touch(from / f);
  // Both folders are passed as variables because the routine changes them: src comes back with a
  // trailing "/". The second call below therefore starts from a path that already has one.
  QString src = path(from), dst = path(to);
  CopyFilesByExtension(src, dst, "dcm", "M");
  EXPECT_TRUE(src.endsWith('/'));
  EXPECT_TRUE(fs::exists(to / "a.dcm") && fs::exists(to / "b.dcm"));
  EXPECT_FALSE(fs::exists(to / ".hidden.dcm"));
  EXPECT_FALSE(fs::exists(from / "a.dcm"));
  EXPECT_TRUE(fs::exists(from / ".hidden.dcm"));  // a move deletes exactly what it copied
  // "*" takes files of any extension, and "C" leaves the source in place where "M" removed it.
  CopyFilesByExtension(src, dst, "*", "C");
  EXPECT_TRUE(fs::exists(to / "c.txt") && fs::exists(from / "c.txt"));
  QString missing = path(folders_.data() / "none");
  EXPECT_THROW(CopyFilesByExtension(missing, dst, "dcm", "C"), std::exception);
}

TEST_F(Helpers, RemoveFolderStaysUnderTheConfiguredFolders) {
  const fs::path cache = folders_.data() / "cache-root";
  fs::create_directories(cache / "study/series");
  touch(cache / "study/series/1.dcm");
  const fs::path outside = folders_.data() / "outside";
  fs::create_directories(outside);
  touch(outside / "keep");
  fs::create_symlink(outside, cache / "link");
  Client().Settings.txtLocalCacheFolder = path(cache);
  // If "/" counted as a configured folder, every path would lie under it, and the outside folder
  // below would be deleted.
  Client().Settings.txtLocalFolder = "/";  // a root is never a folder to delete under
  // The link lies under the cache by name but leads outside, so checking the text of the path
  // alone would not be enough to refuse it.
  for (const QString& refused : {QString(""), QString("/"), QDir::homePath(), path(outside), path(cache / "link")})
    EXPECT_FALSE(RemoveFolder(refused)) << refused.toStdString();
  EXPECT_TRUE(fs::exists(outside / "keep"));
  fs::create_symlink(outside, cache / "study/inner-link");
  EXPECT_TRUE(RemoveFolder(path(cache / "study") + "/"));
  EXPECT_FALSE(fs::exists(cache / "study"));
  EXPECT_TRUE(fs::exists(outside / "keep"));  // links inside the tree are not followed
  EXPECT_FALSE(RemoveFolder(path(cache / "study")));  // gone already
  EXPECT_TRUE(RemoveFolder(path(cache)));
}

TEST_F(Helpers, DeveloperToolVerbs) {
  SaveSetting("TAVRENPACS", "MAIN", "CallingAE", "STORE");
  // Returns only standard output. If the tool cannot start, the text is empty and the comparison
  // fails.
  const auto run = [](const QStringList& args) {
    QProcess tool;
    tool.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/pacstool"), args);
    tool.waitForFinished(60000);
    return QString::fromUtf8(tool.readAllStandardOutput());
  };
  // A part the routine leaves alone prints as an empty value, since the tool has no "=" marker
  // like the PatientNames test.
  EXPECT_EQ(run({"split-name", "Mary Ann O'NEIL"}), "Title=\nFirst=Mary Ann\nMiddle=\nLast=O'NEIL\n");
  EXPECT_EQ(run({"angle", "0", "0", "10", "10", "0", "10", "10", "0"}), "90.00\n");
  EXPECT_EQ(run({"node-setting", "CallingAE", "TAVREN"}), "STORE\n");
  EXPECT_EQ(run({"node-setting", "RemoteAE", "TAVREN"}), "0\n");  // in neither store
  // The first start on the embedded database kept the title it registered from the default.
  EXPECT_EQ(run({"node-setting", "AEName", "X"}), "TAVREN\n");
}

}  // namespace

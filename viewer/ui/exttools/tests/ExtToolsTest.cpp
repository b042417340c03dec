/*
 * Tests the list file, the launcher and both dialogs against real files in a temporary folder. The
 * fixture points the viewer's data folder there, so a dialog reads and writes its own
 * ExtTools.tls, and puts the old folder back afterwards. Nested dialogs and questions are answered
 * from a queue, so each answer has to be queued before the call that opens the dialog. Most tests
 * write a list first, construct the dialog on it, and then compare its records or the saved bytes.
 */
#include "viewer/ui/exttools/MCDlgExtTools.h"

#include "platform/testing/TestSupport.h"
#include "platform/ui/PromptService.h"
#include "viewer/app/MCAppState.h"
#include "viewer/ui/controls/MCDragDropListCtrl.h"
#include "viewer/ui/controls/MCEditTag.h"
#include "viewer/ui/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tavren::ui {
namespace {

// Reads in binary mode so that the bytes can be compared exactly; a file that cannot be opened
// gives an empty string.
std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void MakeProgram(const std::filesystem::path& p, const std::string& body, bool executable = true) {
    // The stream is a temporary and closes at the end of this statement, so the script is complete
    // before it is made executable or run.
    std::ofstream(p) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(p, executable ? std::filesystem::perms(0755) : std::filesystem::perms(0644));
}

class ExtTools : public ::testing::Test {
protected:
    void SetUp() override {
        ui::test::app();
        saved_ = viewer::AppState().dataFolder;
        // The slash is needed because ExtToolsPath appends the file name directly.
        viewer::AppState().dataFolder = dir_.path().string() + "/";
        setPromptService(std::make_unique<ScriptedPromptService>());
        installDialogAnswerer(true);
        program_ = dir_ / "tool.sh";
        MakeProgram(program_, "exit 0\n");
    }
    void TearDown() override {
        removeDialogAnswerer();
        // The application state outlives the test, so the folder must be put back for the tests
        // that follow.
        viewer::AppState().dataFolder = saved_;
    }
    std::filesystem::path ListFile() const { return dir_ / "ExtTools.tls"; }
    QPushButton* ButtonOf(QWidget* w, const char* id) { return w->findChild<QPushButton*>(QString::fromLatin1(id)); }

    tavren::test::TempDir dir_;
    std::string saved_;
    std::filesystem::path program_;
};

TEST_F(ExtTools, FileWrittenByTheDialogIsTheRecordLayout) {
    {
        MCDlgExtTools dlg;
        // The answer sets fields by their object names, separated by semicolons. The title holds a
        // two-byte UTF-8 character that must become a single UTF-16 unit in the file.
        prompts().queueAnswer("1362=Viewer \xC3\xA9;1363=" + program_.string() + ";1364=-a b;1365=/tmp/");
        dlg.OnAdd();
        ASSERT_EQ(dlg.Tools().size(), 1u);
        dlg.OnClose();
    }
    // The expected file is built by Python, independently of EncodeExtTools, so a mistake shared
    // by encoder and decoder would still show. The four fields take 512 + 520 + 512 + 520 = 2064
    // bytes, after the version 2 and the count 1.
    const std::string script =
        "import struct,sys\n"
        "def f(t,n): b=t.encode('utf-16-le'); return b+bytes(n-len(b))\n"
        "r=f('Viewer \\u00e9',512)+f(sys.argv[1],520)+f('-a b',512)+f('/tmp/',520)\n"
        "sys.stdout.buffer.write(b'\\xff\\xfe'+struct.pack('<ii',2,1)+r)\n";
    std::ofstream(dir_ / "expect.py") << script;
    const std::string cmd = TAVREN_TEST_PYTHON " " + (dir_ / "expect.py").string() + " '" + program_.string() + "' > " +
                            (dir_ / "expected.bin").string();
    // A failed script would leave a wrong expected file, so the test stops here.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(Slurp(ListFile()), Slurp(dir_ / "expected.bin"));
}

// "..." beside Command picks the program in the viewer's plain file dialog, started on the command.
TEST_F(ExtTools, TheCommandIsChosenInThePlainFileDialog) {
    MCDlgEditExtTools dlg;
    auto* command = dlg.findChild<QLineEdit*>(QStringLiteral("1363"));
    ASSERT_NE(command, nullptr);
    const auto other = dir_ / "other.sh";
    MakeProgram(other, "exit 0\n");
    prompts().queueAnswer("1152=" + other.string());
    // The slot is called on a dialog that is not running, as only the command field matters.
    dlg.OnBrowseCommand();
    EXPECT_EQ(command->text().toStdString(), other.string());
    EXPECT_EQ(prompts().transcript().back().kind, PromptKind::Dialog);
    EXPECT_EQ(prompts().transcript().back().caption, "Find Application File");
    // Cancelling must leave the path chosen before.
    prompts().queueAnswer("cancel");
    dlg.OnBrowseCommand();
    EXPECT_EQ(command->text().toStdString(), other.string());
}

TEST_F(ExtTools, ReadingIsBoundedByTheFile) {
    const std::vector<ExtTool> two = {{"One", "/bin/true", "", ""}, {"Two", "/bin/false", "x", "/"}};
    QByteArray bytes = EncodeExtTools(two);
    // Byte 6 is the low byte of the count, after two mark bytes and four of version, so the header
    // now claims 5 records while 2 are there.
    bytes[6] = 5;  // a count above the records present
    EXPECT_EQ(DecodeExtTools(bytes).size(), 2u);
    EXPECT_EQ(DecodeExtTools(bytes)[1].arguments, QStringLiteral("x"));
    QByteArray foreign = bytes;
    foreign[0] = 'X';
    EXPECT_TRUE(DecodeExtTools(foreign).empty());
    QByteArray version = EncodeExtTools(two);
    // Byte 2 is the low byte of the version, which turns 2 into 3.
    version[2] = 3;
    EXPECT_TRUE(DecodeExtTools(version).empty());
    // Eight bytes keep the right mark and version but end inside the count, below the ten bytes of
    // the header.
    EXPECT_TRUE(DecodeExtTools(bytes.left(8)).empty());
    // Fields longer than a record holds are cut, not written over their neighbours.
    const ExtTool longTool{QString(300, QLatin1Char('t')), QString(300, QLatin1Char('c')),
                           QString(300, QLatin1Char('a')), QString(300, QLatin1Char('d'))};
    const auto back = DecodeExtTools(EncodeExtTools({longTool}));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].title.size(), kExtToolTitleChars);
    EXPECT_EQ(back[0].command.size(), kExtToolCommandChars);
    // Comparing the whole text, not just its length, shows that the overlong command did not spill
    // into the arguments that follow it.
    EXPECT_EQ(back[0].arguments, QString(255, QLatin1Char('a')));
    EXPECT_EQ(back[0].directory.size(), kExtToolDirectoryChars);
}

TEST_F(ExtTools, RunStartsTheProgramWithoutAShell) {
    const auto work = dir_ / "work";
    std::filesystem::create_directory(work);
    const auto out = dir_ / "args.txt";
    // The script writes under a temporary name and renames it at the end, so the wait below cannot
    // see a half-written file.
    MakeProgram(dir_ / "record.sh", "for a in \"$@\"; do echo \"[$a]\"; done > " + out.string() + ".tmp\npwd >> " +
                                        out.string() + ".tmp\nmv " + out.string() + ".tmp " + out.string() + "\n");
    ASSERT_TRUE(WriteExtTools(ListFile().string(), {{"Record", QString::fromStdString((dir_ / "record.sh").string()),
                                                     "\"x; touch pwned\" two", QString::fromStdString(work.string())}}));
    MCDlgExtTools dlg;
    ASSERT_TRUE(ButtonOf(&dlg, "1")->isEnabled());
    dlg.OnRun();
    // The tool runs detached, so OnRun returns without waiting for it and the test has to poll.
    ASSERT_TRUE(tavren::test::waitUntil([&] { return std::filesystem::exists(out); }, 20000));
    // The brackets show where each argument begins and ends: the quoted part arrives as one,
    // without its quotes. The last line is the working directory the tool was given.
    EXPECT_EQ(Slurp(out), "[x; touch pwned]\n[two]\n" + work.string() + "\n");
    EXPECT_FALSE(std::filesystem::exists(work / "pwned"));
    // An empty transcript means that no error message was shown.
    EXPECT_TRUE(prompts().transcript().empty());

    // A start that fails is reported.
    ExtTool missing{"Gone", QString::fromStdString((dir_ / "gone").string()), "", ""};
    QString error;
    EXPECT_FALSE(StartExternalTool(missing, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(ExtTools, ProgramMustExistAndBeExecutable) {
    const auto plain = dir_ / "plain.sh";
    // Written without execute permission, so the file exists but fails the program test.
    MakeProgram(plain, "exit 0\n", false);
    ASSERT_TRUE(WriteExtTools(ListFile().string(), {{"Plain", QString::fromStdString(plain.string()), "", ""}}));
    MCDlgExtTools dlg;
    dlg.show();
    ui::test::SaveScreenshot(dlg, "MCDlgExtTools");
    // Run depends on the program, Edit only on a selected row, and the constructor has selected
    // the first one.
    EXPECT_FALSE(ButtonOf(&dlg, "1")->isEnabled());
    EXPECT_TRUE(ButtonOf(&dlg, "1361")->isEnabled());
    // The edit dialog refuses it too: an answered OK leaves the record as it was.
    prompts().queueAnswer("1362=Renamed");
    dlg.OnEdit();
    EXPECT_EQ(dlg.Tools()[0].title, QStringLiteral("Plain"));
    // With a runnable program in the same answer OK is enabled, and the new title is kept.
    prompts().queueAnswer("1362=Renamed;1363=" + program_.string());
    dlg.OnEdit();
    EXPECT_EQ(dlg.Tools()[0].title, QStringLiteral("Renamed"));
    EXPECT_TRUE(ButtonOf(&dlg, "1")->isEnabled());
}

TEST_F(ExtTools, EditAndDeleteActOnTheSelectedRowsOwnTool) {
    const QString p = QString::fromStdString(program_.string());
    // The first two tools differ only in their arguments, so acting on the wrong one would show.
    ASSERT_TRUE(WriteExtTools(ListFile().string(), {{"Same", p, "first", ""}, {"Same", p, "second", ""},
                                                    {"Other", p, "third", ""}}));
    MCDlgExtTools dlg;
    QTreeWidget* list = dlg.List();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    list->setCurrentItem(list->topLevelItem(0));
    dlg.OnMoveCommand(ID_MOVE_DOWN);  // "first" is now the second row, still selected
    ASSERT_EQ(list->indexOfTopLevelItem(list->selectedItems().first()), 1);
    // The rows now hold the indices 1, 0, 2. The selected one leads to record 0, which is edited
    // and then saved in second place.
    prompts().queueAnswer("1364=edited");
    dlg.OnEdit();
    ASSERT_EQ(dlg.Tools().size(), 3u);
    EXPECT_EQ(dlg.Tools()[0].arguments, QStringLiteral("second"));
    EXPECT_EQ(dlg.Tools()[1].arguments, QStringLiteral("edited"));

    list->clearSelection();
    list->topLevelItem(0)->setSelected(true);
    dlg.OnMoveCommand(ID_MOVE_LAST);  // "second" goes last
    prompts().queueAnswer("yes");
    // The rows read edited, third, second with the indices 1, 2, 0. The records are put in that
    // order first, so erasing row 2 removes the second tool and not the third.
    dlg.OnDelete();
    ASSERT_EQ(dlg.Tools().size(), 2u);
    EXPECT_EQ(dlg.Tools()[0].arguments, QStringLiteral("edited"));
    EXPECT_EQ(dlg.Tools()[1].arguments, QStringLiteral("third"));
    EXPECT_EQ(ReadExtTools(ListFile().string()).size(), 2u);
}

TEST_F(ExtTools, DeletingTheLastToolLeavesAnEmptyListAfterClose) {
    ASSERT_TRUE(WriteExtTools(ListFile().string(), {{"Only", QString::fromStdString(program_.string()), "", ""}}));
    EXPECT_EQ(ExternalToolsMenuRecords(ReadExtTools(ListFile().string()))[0].id, ID_EXTERNAL_TOOL_FIRST);
    MCDlgExtTools dlg;
    prompts().queueAnswer("yes");
    // The file still lists the tool after this call; the empty list is written by OnClose.
    dlg.OnDelete();
    EXPECT_TRUE(dlg.Tools().empty());
    EXPECT_FALSE(ButtonOf(&dlg, "1361")->isEnabled());
    dlg.OnClose();
    const std::string bytes = Slurp(ListFile());
    // The length is given because the text contains zero bytes, which would otherwise end it
    // early. What remains is the header alone, with a count of 0.
    EXPECT_EQ(bytes, std::string("\xFF\xFE\x02\0\0\0\0\0\0\0", 10));
    const auto menu = ExternalToolsMenuRecords(ReadExtTools(ListFile().string()));
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0].id, ID_EXTERNAL_TOOLS_NONE);
    EXPECT_EQ(menu[0].text, QStringLiteral("(not configured)"));
    EXPECT_FALSE(menu[0].enabled);
}

}  // namespace
}  // namespace tavren::ui

#include "viewer/header/MCDlgHexEditor.h"
#include "viewer/header/MCDlgHexViewer.h"

#include "MCDicom.h"
#include "platform/testing/PipeWatch.h"
#include "platform/testing/TestSupport.h"
#include "platform/testing/UnwritableFolder.h"
#include "platform/testing/WriteFailure.h"
#include "platform/ui/PromptService.h"
#include "viewer/ui/controls/MCDropFilesCombo.h"
#include "viewer/ui/controls/MCWndHexEditor.h"
#include "viewer/ui/controls/tests/ControlsTestSupport.h"

#include "platform/files/SafeWrite.h"
#include "viewer/app/BackgroundRead.h"
#include "viewer/ui/controls/MCHexEditorModel.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>

namespace tavren::header {
namespace {

const std::string kEditorFiles = "/usr/lib/python3/dist-packages/pydicom/data/test_files/";

std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Command(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// Clicks byte `offset` of the shown editor in its hex pane, which starts the byte from its high
// digit (the caret keys leave the half typed next as it was).
void ClickByte(MCDlgHexEditor& dlg, std::uint64_t offset) {
    const QPoint cell = dlg.Editor()->CellCenter(offset, false);
    ASSERT_GE(cell.x(), 0) << "byte " << offset << " is not shown";
    QTest::mouseClick(dlg.Editor(), Qt::LeftButton, {}, cell);
    ASSERT_FALSE(dlg.Editor()->model().LowNibbleNext());
}

class HexEditor : public ::testing::Test {
protected:
    void SetUp() override {
        ui::test::app();
        ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
    }
    std::string LastPrompt() const {
        return ui::prompts().transcript().empty() ? std::string() : ui::prompts().transcript().back().text;
    }
    tavren::test::TempSuiteFolders folders_;
    tavren::test::TempDir dir_;
};

TEST_F(HexEditor, OneByteOfTheNameSaved) {
    const auto copy = dir_ / "ct.dcm";
    std::filesystem::copy_file(kEditorFiles + "CT_small.dcm", copy);
    // Saved through a link to a file readable by its group only: the link stays, the file it
    // names changes and stays 0640.
    ::chmod(copy.c_str(), 0640);
    const auto link = dir_ / "link.dcm";
    std::filesystem::create_symlink(copy, link);
    dicom::MCDicom ds;
    ASSERT_TRUE(ds.OpenDirect(copy.string()));
    const dicom::MCDicomTag* name = ds.FindTag(0x0010, 0x0010);
    ASSERT_NE(name, nullptr);
    const auto at = std::uint32_t(name->valueOffset);

    MCDlgHexEditor dlg(nullptr, false, true);
    dlg.OnInitDialog();
    dlg.show();
    EXPECT_TRUE(dlg.Button(1165)->isHidden());
    EXPECT_FALSE(dlg.Button(1087)->isEnabled());
    dlg.ChooseFile(link.string());
    EXPECT_EQ(dlg.SizeText()->text(), QStringLiteral("Size : %1").arg(std::filesystem::file_size(copy)));
    EXPECT_TRUE(dlg.Button(1430)->isEnabled());
    ui::test::SaveScreenshot(dlg, "MCDlgHexEditor");
    dlg.Editor()->model().SelectRange(std::int32_t(at), std::int32_t(at));
    const QPoint cell = dlg.Editor()->CellCenter(at, true);
    if (cell.x() >= 0) QTest::mouseClick(dlg.Editor(), Qt::LeftButton, {}, cell);
    dlg.Editor()->model().Char('Z');
    ASSERT_EQ(dlg.Editor()->Data()[at], 'Z');
    ui::prompts().queueAnswer("yes");
    dlg.OnSave();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(std::filesystem::file_size(copy), std::filesystem::file_size(kEditorFiles + "CT_small.dcm"));
    const std::string dump = Command("dcmdump +P 0010,0010 " + copy.string());
    const std::string before = Command("dcmdump +P 0010,0010 " + kEditorFiles + "CT_small.dcm");
    ASSERT_NE(before.find('['), std::string::npos);
    EXPECT_EQ(dump.substr(dump.find('[') + 1, 1), "Z") << dump;
    EXPECT_EQ(dump.substr(dump.find('[') + 2, 10), before.substr(before.find('[') + 2, 10));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::status(copy).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0640));
}

// A file that may be written is saved where it stands also in a folder that takes no new file,
// the one byte changed alone; a file that may not be written is refused, saying why, and kept.
TEST_F(HexEditor, SavesAFileItMayWriteWhateverItsFolderAllows) {
    const auto folder = dir_ / "locked";
    std::filesystem::create_directory(folder);
    const struct {
        const char* name;
        mode_t mode;
        const char* after;  // empty: refused
    } cases[] = {{"writable.bin", 0640, "X123456789"}, {"read-only.bin", 0444, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = folder / c.name;
        std::ofstream(file, std::ios::binary) << "0123456789";
        ::chmod(file.c_str(), c.mode);
        struct stat before {};
        ::stat(file.c_str(), &before);
        MCDlgHexEditor dlg(nullptr, false, true);
        dlg.OnInitDialog();
        dlg.show();
        dlg.ChooseFile(file.string());
        dlg.Editor()->model().KeyDown(ui::MCHexEditorModel::Key::Home);
        ClickByte(dlg, 0);
        dlg.Editor()->model().Char('5');
        dlg.Editor()->model().Char('8');
        ui::prompts().queueAnswer("yes");
        {
            tavren::test::UnwritableFolder locked(folder);
            ASSERT_TRUE(locked.locked());
            dlg.OnSave();
        }
        struct stat after {};
        ::stat(file.c_str(), &after);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        if (*c.after) {
            EXPECT_EQ(Slurp(file), c.after);
            EXPECT_EQ(LastPrompt(), "Do you want to save the file?    ");
        } else {
            EXPECT_EQ(Slurp(file), "0123456789");
            EXPECT_EQ(LastPrompt(), "I cannot create file!    \nCannot write " + file.string() + ": the file " +
                                        file.string() + " cannot be written (Permission denied)");
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()),
                  &c - cases + 1);
    }
}

// A file past 4 GiB (sparse, so that it costs no disc) opens with its whole size and its first
// bytes, read a page at a time, at a small cost in memory. Saved with nothing edited it is left
// as it is; one byte changed and saved changes that byte alone, written where it stands, so the
// file stays sparse.
TEST_F(HexEditor, AFilePastFourGiBIsShownAndSavedByteForByte) {
    const auto file = dir_ / "large.bin";
    const std::uint64_t size = (std::uint64_t(1) << 32) + 4868;
    std::ofstream(file).close();
    std::filesystem::resize_file(file, size);
    const auto poke = [&file](std::uint64_t offset, const std::string& bytes) {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(offset));
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    };
    const auto peek = [&file](std::uint64_t offset, std::size_t n) {
        std::ifstream f(file, std::ios::binary);
        f.seekg(static_cast<std::streamoff>(offset));
        std::string bytes(n, '?');
        f.read(bytes.data(), static_cast<std::streamsize>(n));
        return bytes;
    };
    poke(128, "DICM");
    poke(size - 4, "TAIL");
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const long peakBefore = usage.ru_maxrss;
    for (const bool edit : {false, true}) {
        SCOPED_TRACE(edit ? "one byte changed" : "nothing edited");
        MCDlgHexEditor dlg(nullptr, false, true);
        dlg.OnInitDialog();
        dlg.show();
        dlg.ChooseFile(file.string());
        EXPECT_EQ(dlg.SizeText()->text(), QStringLiteral("Size : 4294972164"));
        EXPECT_EQ(dlg.Editor()->Length(), size);
        EXPECT_EQ(dlg.Editor()->model().ByteAt(129), 'I');
        if (edit) {
            auto& model = dlg.Editor()->model();
            model.KeyDown(ui::MCHexEditorModel::Key::End);
            model.KeyDown(ui::MCHexEditorModel::Key::Left);
            ClickByte(dlg, size - 2);
            model.Char('4');
            model.Char('1');
        }
        ui::prompts().queueAnswer("yes");
        dlg.OnSave();
        EXPECT_EQ(LastPrompt(), "Do you want to save the file?    ");
    }
    ::getrusage(RUSAGE_SELF, &usage);
    EXPECT_LT(usage.ru_maxrss - peakBefore, 100 * 1024) << "kB more at the peak";
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(std::uint64_t(after.st_size), size);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_LT(after.st_blocks * 512, 1 << 20);
    EXPECT_EQ(peek(size - 4, 4), "TAAL");
    EXPECT_EQ(peek(126, 8), std::string("\0\0DICM\0\0", 8));
}

// The read wait window a test installs: it lets events through as the program's does, and
// presses Cancel once it has (unless told not to).
class CancellingReadWindow : public viewer::MCSeriesProgress {
public:
    explicit CancellingReadWindow(std::promise<void>* pumped, bool cancels = true)
        : pumped_(pumped), cancels_(cancels) {}
    void SetRange(std::int32_t, std::int32_t) override {}
    void SetPosition(std::int32_t) override {}
    void SetText(const std::string&) override {}
    void PumpMessages() override {
        QApplication::processEvents();
        if (!said_ && pumped_) pumped_->set_value();
        said_ = true;
    }
    bool Cancelled() const override { return said_ && cancels_; }

private:
    std::promise<void>* pumped_;
    bool cancels_;
    bool said_ = false;
};

// Bytes deleted are saved by writing the file whole, through the same road as every save, and
// bytes typed over where they stand. A file another program wrote since the editor read it, or
// while the save ran, is not saved over, and the dialog stays open with the edits, saying why.
TEST_F(HexEditor, DeletedBytesSaveTheFileWholeAndAFileWrittenSinceIsKept) {
    const auto file = dir_ / "pages.bin";
    std::string bytes(200000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    std::ofstream(file, std::ios::binary) << bytes;
    std::filesystem::create_hard_link(file, dir_ / "second name.bin");
    enum class Other { None, Before, During };
    const struct {
        const char* name;
        bool deletes;  // else types over
        Other other;
    } cases[] = {{"deleted, as read", true, Other::None},          {"deleted, written since", true, Other::Before},
                 {"deleted, written during the save", true, Other::During},
                 {"typed over, as read", false, Other::None},      {"typed over, written since", false, Other::Before}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;  // both names
        const std::string before = Slurp(file);
        MCDlgHexEditor dlg(nullptr, false, true);
        dlg.OnInitDialog();
        dlg.show();
        dlg.ChooseFile(file.string());
        std::string edited = before;
        if (c.deletes) {
            dlg.Editor()->model().SelectRange(65530, 65545);
            dlg.OnDelete();
            EXPECT_EQ(dlg.SizeText()->text(), QStringLiteral("Size : %1").arg(before.size() - 16));
            EXPECT_TRUE(dlg.Button(1087)->isEnabled());
            edited = before.substr(0, 65530) + before.substr(65546);
        } else {
            ClickByte(dlg, 0);
            dlg.Editor()->model().Char('5');
            dlg.Editor()->model().Char('a');
            edited[0] = 'Z';
        }
        const auto writeMore = [&file] { std::ofstream(file, std::ios::binary | std::ios::app) << "more"; };
        if (c.other == Other::Before) writeMore();
        // Another program writes once the save has looked at the file and begun.
        if (c.other == Other::During) {
            viewer::SetReadProgressRoute([] { return std::make_unique<CancellingReadWindow>(nullptr, false); });
            viewer::SetBackgroundReadHook(writeMore);
        }
        ui::prompts().queueAnswer("yes");
        dlg.OnSave();
        viewer::SetBackgroundReadHook(nullptr);
        viewer::SetReadProgressRoute(nullptr);
        const std::string expected = c.other == Other::None ? edited : before + "more";
        EXPECT_EQ(Slurp(file), expected);
        EXPECT_EQ(Slurp(dir_ / "second name.bin"), expected);
        if (c.other == Other::None) {
            EXPECT_EQ(dlg.result(), QDialog::Accepted);
            continue;
        }
        EXPECT_EQ(LastPrompt(),
                  file.string() + " was written or removed since it was read, so nothing is saved over it");
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        EXPECT_TRUE(dlg.Editor()->Bytes().Edited());
        EXPECT_EQ(dlg.Editor()->Length(), edited.size());
        EXPECT_EQ(dlg.Editor()->model().ByteAt(0), static_cast<std::uint8_t>(edited[0]));
    }
}

// A save whose wait window's Cancel is pressed leaves the file as it was and the dialog open with
// the edits, saying so without calling it a file that cannot be created.
TEST_F(HexEditor, ACancelledSaveKeepsTheEdits) {
    const auto file = dir_ / "pages.bin";
    const std::string bytes(300000, 'q');
    std::ofstream(file, std::ios::binary) << bytes;
    MCDlgHexEditor dlg(nullptr, false, true);
    dlg.OnInitDialog();
    dlg.ChooseFile(file.string());
    dlg.Editor()->model().SelectRange(10, 19);
    dlg.OnDelete();
    std::promise<void> pumped;
    std::shared_future<void> seen = pumped.get_future().share();
    viewer::SetReadProgressRoute([&] { return std::make_unique<CancellingReadWindow>(&pumped); });
    viewer::SetBackgroundReadHook([seen] { seen.wait(); });
    ui::prompts().queueAnswer("yes");
    dlg.OnSave();
    viewer::SetBackgroundReadHook(nullptr);
    viewer::SetReadProgressRoute(nullptr);
    EXPECT_EQ(Slurp(file), bytes);
    EXPECT_EQ(LastPrompt(), "The save of " + file.string() + " was cancelled; the file is as it was");
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Editor()->Length(), bytes.size() - 10);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), std::filesystem::directory_iterator()),
              1);
}

// A file is opened on a worker under the wait window, the window alive meanwhile; Cancel there
// leaves the window empty, with nothing said: the HEX editor's file, the file it loads in place of
// a tag's bytes, and the hex viewer's file.
TEST_F(HexEditor, AFileIsOpenedUnderTheWaitWindowAndCanBeGivenUp) {
    const auto file = dir_ / "data.dcm";
    std::filesystem::copy_file(kEditorFiles + "CT_small.dcm", file);
    MCDlgHexEditor editor(nullptr, false, true), tag(nullptr, true, true);
    editor.OnInitDialog();
    tag.OnInitDialog();
    MCDlgHexViewer viewer;
    const struct {
        const char* road;
        std::function<void()> open;
        std::function<QLabel*()> size;
        std::size_t fileDialogs;  // the prompts the road asks before it reads
    } cases[] = {
        {"file mode", [&] { editor.ChooseFile(file.string()); }, [&] { return editor.SizeText(); }, 0},
        {"load from file",
         [&] {
             ui::prompts().queueAnswer(file.string());
             tag.OnLoadFromFile();
         },
         [&] { return tag.SizeText(); }, 1},
        {"hex viewer", [&] { viewer.ChooseFile(file.string()); }, [&] { return viewer.SizeText(); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.road);
        std::promise<void> pumped;
        std::shared_future<void> seen = pumped.get_future().share();
        viewer::SetReadProgressRoute([&] { return std::make_unique<CancellingReadWindow>(&pumped); });
        viewer::SetBackgroundReadHook([seen] { seen.wait(); });
        const std::size_t said = ui::prompts().transcript().size();
        c.open();
        viewer::SetBackgroundReadHook(nullptr);
        viewer::SetReadProgressRoute(nullptr);
        EXPECT_EQ(c.size()->text(), QStringLiteral("Size : 0"));
        EXPECT_EQ(ui::prompts().transcript().size(), said + c.fileDialogs);
    }
    EXPECT_FALSE(editor.Button(1430)->isEnabled());
    EXPECT_EQ(tag.Editor()->Length(), 0u);
    EXPECT_EQ(viewer.RootItem(), nullptr);
}

// "Load from file..." shows a file in place of a tag's bytes a page at a time, as file mode does:
// one past 4 GiB (sparse) shows whole at a small cost in memory; one with bytes deleted exports
// what is shown, and the file loaded is left as it is.
TEST_F(HexEditor, LoadFromFileReadsAPageAtATime) {
    const auto large = dir_ / "large.bin";
    const std::uint64_t size = (std::uint64_t(1) << 32) + 4868;
    std::ofstream(large).close();
    std::filesystem::resize_file(large, size);
    std::fstream(large, std::ios::in | std::ios::out | std::ios::binary).seekp(std::streamoff(size - 4)) << "TAIL";
    const auto small = dir_ / "small.bin";
    std::string bytes(200000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    std::ofstream(small, std::ios::binary) << bytes;

    MCDlgHexEditor dlg(nullptr, true, true);
    const std::uint8_t tagBytes[] = {1, 2, 3};
    dlg.SetData(3, tagBytes);
    dlg.OnInitDialog();
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const long peakBefore = usage.ru_maxrss;
    ui::prompts().queueAnswer(large.string());
    dlg.OnLoadFromFile();
    ::getrusage(RUSAGE_SELF, &usage);
    EXPECT_LT(usage.ru_maxrss - peakBefore, 100 * 1024) << "kB more at the peak";
    EXPECT_EQ(dlg.SizeText()->text(), QStringLiteral("Size : 4294972164"));
    EXPECT_EQ(dlg.Editor()->Length(), size);
    EXPECT_EQ(dlg.Editor()->model().ByteAt(size - 1), 'L');
    EXPECT_TRUE(dlg.Button(1087)->isEnabled());

    ui::prompts().queueAnswer(small.string());
    dlg.OnLoadFromFile();
    dlg.Editor()->model().SelectRange(70000, 70009);
    dlg.OnDelete();
    EXPECT_EQ(dlg.SizeText()->text(), QStringLiteral("Size : 199990"));
    const auto out = dir_ / "Tag Data.bin";
    ui::prompts().queueAnswer(out.string());
    dlg.OnExport();
    EXPECT_EQ(Slurp(out), bytes.substr(0, 70000) + bytes.substr(70010));
    EXPECT_EQ(Slurp(small), bytes);
}

// A save written in place, killed while it copied the new content into the file, is put back by
// the next run of zvtool, whatever that run opens or asks (a verb that opens nothing, a call it
// refuses): the file and its second name in another folder get their old content, and standard
// error says where it was kept. A run that asks for help reads and changes nothing.
TEST_F(HexEditor, AKilledSaveIsPutBackByTheNextZvtoolRun) {
    std::filesystem::create_directories(dir_ / "a");
    std::filesystem::create_directories(dir_ / "b");
    std::filesystem::create_directories(dir_ / "elsewhere");
    const auto file = dir_ / "a" / "data.bin", other = dir_ / "b" / "data.bin";
    const std::string old(300000, 'o'), fresh(3000000, 'n');
    const auto unrelated = dir_ / "elsewhere" / "ct.dcm";
    std::filesystem::copy_file(kEditorFiles + "CT_small.dcm", unrelated);
    const struct {
        const char* args;
        bool putBack;
    } runs[] = {{"tags ct.dcm", true}, {"sysinfo", true}, {"sysinfo --page", true}, {"proc", true},
                {"dump", true},        {"", true},        {"--help", false},        {"run ct.dcm -h", false}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.args);
        std::filesystem::remove(other);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << old;
        std::filesystem::create_hard_link(file, other);
        // Killed copying the new content into the file, past its first MiB.
        const int signal = tavren::test::KilledPastFileSize(1 << 20, [&] {
            files::replaceFileSafely(file, [&](int fd) { return tavren::test::WritePastFileSizeLimit(fd, fresh); });
        });
        ASSERT_EQ(signal, SIGXFSZ);
        ASSERT_EQ(Slurp(other), fresh.substr(0, 1 << 20));

        const std::string said = Command("cd " + (dir_ / "elsewhere").string() + " && " TAVREN_BINARY_DIR
                                         "/bin/zvtool " + run.args + " 2>&1 >/dev/null");
        if (!run.putBack) {
            EXPECT_EQ(Slurp(other), fresh.substr(0, 1 << 20));
            EXPECT_EQ(said.find("was put back"), std::string::npos) << said;
            ASSERT_EQ(files::recoverJournaledSaves().size(), 1u);
        }
        EXPECT_EQ(Slurp(file), old);
        EXPECT_EQ(Slurp(other), old);
        if (run.putBack) {
            EXPECT_EQ(said.rfind("the old content of " + file.string() + ", kept in ", 0), 0u) << said;
            EXPECT_NE(said.find("was put back"), std::string::npos) << said;
        }
    }
}

// The editor writes back only what it read whole: a file it could not read (or that is not
// there) shows nothing, says why, and "Save" answered with "Yes" writes nothing over it.
TEST_F(HexEditor, AFileItCouldNotReadIsNeverWrittenOver) {
    const auto unreadable = dir_ / "unreadable.dcm";
    std::ofstream(unreadable, std::ios::binary) << "the owner's bytes";
    ::chmod(unreadable.c_str(), 0);
    const auto missing = dir_ / "missing.dcm";
    const struct {
        std::filesystem::path path;
        std::string says;
    } cases[] = {{unreadable, "Cannot open " + unreadable.string() + ": it cannot be read ("},
                 {missing, "The file could not be found    "}};
    for (const auto& c : cases) {
        MCDlgHexEditor dlg(nullptr, false, true);
        dlg.OnInitDialog();
        {
            tavren::test::PermissionOverrideDropped dropped;
            dlg.ChooseFile(c.path.string());
        }
        EXPECT_EQ(LastPrompt().rfind(c.says, 0), 0u) << LastPrompt();
        EXPECT_EQ(dlg.SizeText()->text(), QStringLiteral("Size : 0"));
        ui::prompts().queueAnswer("yes");
        dlg.OnSave();
        EXPECT_EQ(LastPrompt(), "Nothing was read from " + c.path.string() + ", so nothing is saved over it    ");
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        for (const ui::PromptRecord& r : ui::prompts().transcript())
            EXPECT_NE(r.text, "Do you want to save the file?    ") << c.path;
        ui::prompts().takeAnswer();
    }
    ::chmod(unreadable.c_str(), 0600);
    EXPECT_EQ(Slurp(unreadable), "the owner's bytes");
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(HexEditor, RecentFiles) {
    std::vector<std::string> paths;
    for (int i = 0; i < 9; ++i) {
        paths.push_back((dir_ / ("f" + std::to_string(i) + ".bin")).string());
        std::ofstream(paths.back()) << "x";
    }
    std::ofstream(dir_ / "F0.BIN") << "y";
    {
        MCDlgHexEditor dlg(nullptr, false, true);
        dlg.OnInitDialog();
        for (const std::string& p : paths) dlg.ChooseFile(p);
        EXPECT_EQ(dlg.Recent().Slots()[0], paths[1]);
        EXPECT_EQ(dlg.Recent().Slots()[7], paths[8]);
        dlg.ChooseFile((dir_ / "F1.BIN").string());  // missing: dropped, nothing added
        dlg.ChooseFile(paths[1]);
        std::filesystem::remove(paths[1]);
        dlg.ChooseFile(paths[1]);
        EXPECT_EQ(LastPrompt(), "The file could not be found    ");
        EXPECT_EQ(dlg.Recent().Slots()[0], paths[2]);
        EXPECT_TRUE(dlg.Recent().Slots()[7].empty());
        EXPECT_EQ(dlg.FileBox()->findText(QString::fromStdString(paths[1])), -1);
        EXPECT_EQ(dlg.SizeText()->text(), QStringLiteral("Size : 0"));
        EXPECT_FALSE(dlg.Button(1087)->isEnabled());
    }
    MCDlgHexEditor again(nullptr, false, true);
    EXPECT_EQ(again.FileBox()->count(), 7);
    EXPECT_EQ(again.FileBox()->itemText(0).toStdString(), paths[8]);
    again.ChooseFile((dir_ / "F8.BIN").string());
    again.ChooseFile((dir_ / "F0.BIN").string());
    EXPECT_EQ(again.Recent().Slots()[7], (dir_ / "F0.BIN").string());
    std::ofstream(dir_ / "F2.BIN") << "z";
    again.ChooseFile((dir_ / "F2.BIN").string());  // f2.bin is listed already
    EXPECT_EQ(again.Recent().Slots()[7], (dir_ / "F0.BIN").string());
}

TEST_F(HexEditor, DeletingEveryByteAndReload) {
    const std::uint8_t bytes[] = {1, 2, 3, 4, 5};
    MCDlgHexEditor dlg(nullptr, true, true);
    dlg.SetData(5, bytes);
    dlg.OnInitDialog();
    dlg.show();
    EXPECT_TRUE(dlg.Button(1165)->isEnabled());
    dlg.Editor()->model().SelectRange(0, 4);
    dlg.OnDelete();
    EXPECT_TRUE(dlg.Data().empty());
    EXPECT_EQ(dlg.SizeText()->text(), QStringLiteral("Size : 0"));
    EXPECT_FALSE(dlg.Button(1087)->isEnabled());
    EXPECT_FALSE(dlg.Button(1165)->isEnabled());
    // Reload brings the bytes back and leaves the buttons as they were.
    dlg.OnReload();
    EXPECT_EQ(dlg.Data().size(), 5u);
    EXPECT_EQ(dlg.SizeText()->text(), QStringLiteral("Size : 5"));
    EXPECT_FALSE(dlg.Button(1087)->isEnabled());
    EXPECT_FALSE(dlg.Button(1165)->isEnabled());
    const auto out = dir_ / "tag.bin";
    ui::prompts().queueAnswer(out.string());
    dlg.OnExport();
    EXPECT_EQ(Slurp(out), std::string("\x01\x02\x03\x04\x05", 5));
    // An empty value is offered for export, which says it has nothing to write.
    MCDlgHexEditor empty(nullptr, true, false);
    empty.OnInitDialog();
    ASSERT_TRUE(empty.Button(1165)->isEnabled());
    empty.Button(1165)->click();
    EXPECT_EQ(LastPrompt(), "There are not data for writing!    ");
    // No calculator on the PATH: said so, nothing started.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", dir_.path().c_str(), 1);
    empty.OnCalculator();
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(LastPrompt(), "No calculator program is installed.");
}


// A named pipe typed or chosen is refused by name and never opened: the open would hold the
// window until a writer came.
TEST_F(HexEditor, ANamedPipeIsRefusedWithoutBeingOpened) {
    const std::string fifo = (dir_ / "pipe.dcm").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    tavren::test::PipeWatch watch(fifo);
    MCDlgHexEditor dlg(nullptr, false, true);
    dlg.OnInitDialog();
    dlg.ChooseFile(fifo);
    EXPECT_EQ(LastPrompt(), "Cannot open " + fifo + ": it is not a regular file");
    EXPECT_EQ(dlg.SizeText()->text(), QStringLiteral("Size : 0"));
    EXPECT_FALSE(watch.opened());
}

}  // namespace
}  // namespace tavren::header

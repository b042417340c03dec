#include "viewer/header/MCDlgHexEditor.h"

#include "MCDicom.h"
#include "platform/testing/PipeWatch.h"
#include "platform/testing/TestSupport.h"
#include "platform/testing/UnwritableFolder.h"
#include "platform/ui/PromptService.h"
#include "viewer/ui/controls/MCDropFilesCombo.h"
#include "viewer/ui/controls/MCWndHexEditor.h"
#include "viewer/ui/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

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

TEST_F(HexEditor, SaveThatCannotWriteKeepsTheFile) {
    const auto folder = dir_ / "locked";
    std::filesystem::create_directory(folder);
    const auto file = folder / "data.bin";
    std::ofstream(file, std::ios::binary) << "0123456789";
    MCDlgHexEditor dlg(nullptr, false, true);
    dlg.OnInitDialog();
    dlg.ChooseFile(file.string());
    dlg.Editor()->model().SelectRange(0, 0);
    dlg.Editor()->model().Char('X');
    ui::prompts().queueAnswer("yes");
    {
        tavren::test::UnwritableFolder locked(folder);
        ASSERT_TRUE(locked.locked());
        dlg.OnSave();
    }
    EXPECT_EQ(Slurp(file), "0123456789");
    EXPECT_EQ(LastPrompt().rfind("I cannot create file!    \nCannot write " + file.string() + ": ", 0), 0u)
        << LastPrompt();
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
    dlg.OnReload();
    EXPECT_EQ(dlg.Data().size(), 5u);
    EXPECT_TRUE(dlg.Button(1087)->isEnabled());
    EXPECT_TRUE(dlg.Button(1165)->isEnabled());
    const auto out = dir_ / "tag.bin";
    ui::prompts().queueAnswer(out.string());
    dlg.OnExport();
    EXPECT_EQ(Slurp(out), std::string("\x01\x02\x03\x04\x05", 5));
    MCDlgHexEditor empty(nullptr, true, false);
    empty.OnInitDialog();
    empty.OnExport();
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

// "Open File" by header over a folder of samples: what loads and what does not, the tabs and the
// filters of the element table, the blinking memory need, opening a file and the header export.
#include "viewer/media/dialogs/MCDlgOpenByHeader.h"

#include "platform/testing/TestSupport.h"
#include "platform/ui/PromptService.h"
#include "viewer/app/AvailableMemory.h"
#include "viewer/dicom/MCDicom.h"
#include "viewer/dicom/MCDicomTag.h"
#include "viewer/media/dialogs/MCDirTreeCtrl.h"
#include "viewer/ui/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTabBar>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <set>

namespace tavren::media {
namespace {

const std::string kSampleDir = "/usr/lib/python3/dist-packages/pydicom/data/test_files/";

class OpenByHeader : public ::testing::Test {
protected:
    void SetUp() override {
        ui::test::app();
        ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
        ui::installDialogAnswerer(true);
        namespace fs = std::filesystem;
        // The CT sample with (0028,0001) and a second private group.
        dicom::MCDicom ds;
        ASSERT_TRUE(ds.OpenDirect(kSampleDir + "CT_small.dcm"));
        dicom::MCDicomTag old(0x0028, 0x0001), priv(0x0029, 0x1010);
        old.SetValueBytes("AB", 2);
        priv.SetValueBytes("PRIVATE ", 8);
        for (auto* tag : {&old, &priv}) ASSERT_TRUE(ds.SetTag(tag));
        ASSERT_TRUE(ds.SaveFile((dir_ / "CT1.2.3.dcm").string()));
        fs::copy_file(kSampleDir + "MR_small.dcm", dir_ / "IM0");
        fs::copy_file(kSampleDir + "dicomdirtests/DICOMDIR", dir_ / "DICOMDIR");
        fs::copy_file(kSampleDir + "waveform_ecg.dcm", dir_ / "ecg.dcm");
        std::ofstream(dir_ / "notes.txt") << "not DICOM";
        folder_ = QString::fromStdString(dir_.path().string());
        MCDocumentOpener opener;
        opener.openFile = [this](const std::string& path) {
            opened_.push_back(path);
            return nullptr;
        };
        dlg_ = std::make_unique<MCDlgOpenByHeader>(dir_.path().string(), opener);
    }
    void TearDown() override {
        ui::removeDialogAnswerer();
        viewer::SetAvailableMemorySource({});
    }

    // Selects a file of the folder in the tree, as a click would.
    void Select(const QString& name) {
        ASSERT_TRUE(dlg_->m_Tree->SelectPath(folder_));
        QTreeWidgetItem* folder = dlg_->m_Tree->currentItem();
        for (int i = 0; i < folder->childCount(); ++i)
            if (folder->child(i)->text(0) == name) return dlg_->m_Tree->setCurrentItem(folder->child(i));
        FAIL() << "no item " << name.toStdString();
    }
    // Group and element of every row.
    std::vector<std::pair<QString, QString>> Rows() const {
        std::vector<std::pair<QString, QString>> out;
        for (int i = 0; i < dlg_->m_List->topLevelItemCount(); ++i)
            out.emplace_back(dlg_->m_List->topLevelItem(i)->text(0), dlg_->m_List->topLevelItem(i)->text(1));
        return out;
    }
    std::set<QString> Groups() const {
        std::set<QString> out;
        for (const auto& [g, e] : Rows()) out.insert(g);
        return out;
    }

    tavren::test::TempSuiteFolders folders_;
    tavren::test::TempDir dir_;
    QString folder_;
    std::vector<std::string> opened_;
    std::unique_ptr<MCDlgOpenByHeader> dlg_;
};

TEST_F(OpenByHeader, OnlyImageFilesLoad) {
    // Opened at the last folder: selected, nothing loaded.
    EXPECT_EQ(dlg_->SelectedPath(), folder_);
    EXPECT_EQ(dlg_->LoadedFile(), nullptr);
    EXPECT_FALSE(dlg_->m_btnOpenFile->isEnabled());
    EXPECT_TRUE(dlg_->m_chkShowPreview->isChecked());
    for (const char* name : {"DICOMDIR", "ecg.dcm", "notes.txt"}) {
        Select(name);
        EXPECT_EQ(dlg_->SelectedPath(), folder_ + "/" + name);
        EXPECT_EQ(dlg_->LoadedFile(), nullptr) << name;
        EXPECT_EQ(dlg_->m_List->topLevelItemCount(), 0) << name;
        EXPECT_FALSE(dlg_->m_btnExport->isEnabled()) << name;
    }
    Select("IM0");
    ASSERT_NE(dlg_->LoadedFile(), nullptr);
    EXPECT_TRUE(dlg_->m_btnOpenFile->isEnabled());
    EXPECT_TRUE(dlg_->m_btnExport->isEnabled());
    EXPECT_GT(dlg_->m_List->topLevelItemCount(), 20);

    // Open File opens the document and leaves the dialog as it was.
    dlg_->show();
    dlg_->m_btnOpenFile->click();
    EXPECT_EQ(opened_, std::vector<std::string>{(dir_ / "IM0").string()});
    EXPECT_TRUE(dlg_->isVisible());
    EXPECT_EQ(dlg_->SelectedPath(), folder_ + "/IM0");
    EXPECT_NE(dlg_->LoadedFile(), nullptr);
    ui::test::SaveScreenshot(*dlg_, "MCDlgOpenByHeader");
}

TEST_F(OpenByHeader, TabsAndFilters) {
    Select("CT1.2.3.dcm");
    ASSERT_NE(dlg_->LoadedFile(), nullptr);
    EXPECT_TRUE(Groups().count("0009") && Groups().count("0029") && Groups().count("0010"));
    dlg_->m_chkHidePrivate->click();
    EXPECT_FALSE(Groups().count("0009") || Groups().count("0029"));
    EXPECT_TRUE(Groups().count("0010"));
    dlg_->m_chkHidePrivate->click();

    dlg_->m_Tabs->setCurrentIndex(4);
    bool other0028 = false;
    for (const auto& [g, e] : Rows()) {
        EXPECT_FALSE(g == "0028" && (e == "0000" || e == "0001")) << e.toStdString();
        other0028 |= g == "0028";
        EXPECT_TRUE(g == "0028" || g == "0008" || g == "0020") << g.toStdString();
    }
    EXPECT_TRUE(other0028);
    dlg_->m_Tabs->setCurrentIndex(1);
    for (const auto& [g, e] : Rows()) EXPECT_TRUE(g == "0010" || (g == "0008" && e == "0050")) << g.toStdString();
    dlg_->m_Tabs->setCurrentIndex(0);
    // "All" shows what "Image" leaves out.
    bool retired = false;
    for (const auto& [g, e] : Rows()) retired |= g == "0028" && e == "0001";
    EXPECT_TRUE(retired);
}

TEST_F(OpenByHeader, MemoryNeedBlinksUntilAnotherPath) {
    viewer::SetAvailableMemorySource([] { return 0.0; });
    Select("IM0");
    EXPECT_TRUE(dlg_->Blinking());
    const QString shown = dlg_->m_txtRequired->text();
    EXPECT_TRUE(shown.endsWith("MB")) << shown.toStdString();
    dlg_->OnTimer();
    EXPECT_EQ(dlg_->m_txtRequired->text(), "");
    dlg_->OnTimer();
    EXPECT_EQ(dlg_->m_txtRequired->text(), shown);
    Select("notes.txt");
    EXPECT_FALSE(dlg_->Blinking());
    EXPECT_EQ(dlg_->m_txtRequired->text(), "");

    viewer::SetAvailableMemorySource({});
    Select("IM0");
    EXPECT_FALSE(dlg_->Blinking());
}

TEST_F(OpenByHeader, ExportProposesTheNameAndReplacesAReadOnlyFile) {
    EXPECT_EQ(MCDlgOpenByHeader::ExportFileName("CT1.2.3.dcm"), "CT1.2.3-Header.txt");
    EXPECT_EQ(MCDlgOpenByHeader::ExportFileName("IM0"), "IM0-Header.txt");

    const auto target = dir_ / "CT1.2.3-Header.txt";
    std::ofstream(target) << "old";
    std::filesystem::permissions(target, std::filesystem::perms::owner_read);
    Select("CT1.2.3.dcm");
    // The proposed name is taken and the file there replaced once the dialog has asked.
    ui::prompts().queueAnswer("ok");
    ui::prompts().queueAnswer("yes");
    dlg_->m_btnExport->click();
    EXPECT_FALSE(ui::prompts().hasAnswer());
    std::ifstream in(target, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(0, 2), "\xFF\xFE");
    EXPECT_GT(text.size(), 1000u);

    Select("IM0");
    ui::prompts().queueAnswer("cancel");
    dlg_->m_btnExport->click();
    EXPECT_FALSE(std::filesystem::exists(dir_ / "IM0-Header.txt"));
}

TEST_F(OpenByHeader, ThroughTheToolStep) {
    tavren::test::TempDir shots;
    auto run = [&](const std::string& args) {
        const std::string command = "TAVREN_SCREENSHOT_DIR=" + shots.path().string() + " " TAVREN_BINARY_DIR
                                    "/bin/zvtool run " + args + " >/dev/null 2>&1";
        return WEXITSTATUS(std::system(command.c_str()));
    };
    EXPECT_EQ(run("--dialog openbyheader --dir " + dir_.path().string() + " --select IM0"), 0);
    EXPECT_TRUE(std::filesystem::exists(shots / "MCDlgOpenByHeader.png"));
    EXPECT_NE(run("--dialog openbyheader --dir " + dir_.path().string() + " --select nothing"), 0);
    EXPECT_EQ(run("--dialog internet --answer 1238=http://127.0.0.1/x.dcm"), 0);
    EXPECT_TRUE(std::filesystem::exists(shots / "MCDlgOpenFromInternet.png"));
}

}  // namespace
}  // namespace tavren::media

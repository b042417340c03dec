// The Open DICOM CD-Rom command over a fake list of mounted volumes: which volumes count as discs,
// no disc, one disc taken without a dialog, the choice among several, and a disc without DICOMDIR.
#include "viewer/media/dialogs/MCDlgOpenCDRom.h"

#include "platform/testing/TestSupport.h"
#include "platform/ui/PromptService.h"
#include "viewer/ui/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <QComboBox>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace tavren::media {
namespace {

class FakeVolumes : public MCVolumeSource {
public:
    std::vector<MCVolume> Volumes() const override { return list; }
    std::vector<MCVolume> list;
};

class OpenCDRom : public ::testing::Test {
protected:
    void SetUp() override {
        ui::test::app();
        ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
        ui::installDialogAnswerer(true);
        std::filesystem::create_directories(disc1_ / "A");
        std::ofstream(disc1_ / "A" / "IM0") << "x";
        std::ofstream(disc1_ / "DICOMDIR") << "x";
        std::filesystem::create_directories(disc2_ / "SUB" / "DEEP");
        std::ofstream(disc2_ / "SUB" / "DEEP" / "dicomdir") << "x";
        // A multi-patient disc: a DICOMDIR in each patient's folder.
        std::filesystem::create_directories(disc2_ / "OTHER");
        std::ofstream(disc2_ / "OTHER" / "DICOMDIR") << "x";
        std::ofstream(empty_ / "README") << "x";
    }
    void TearDown() override { ui::removeDialogAnswerer(); }

    MCVolume Disc(const tavren::test::TempDir& dir, const char* label, const char* type = "iso9660") const {
        return {QString::fromStdString(dir.path().string()), label, type, "/dev/sr0", 650000000, true};
    }
    // Runs the command; the DICOMDIRs opened (" | " between them), empty when none.
    std::string Run(const FakeVolumes& volumes) {
        std::string opened;
        OpenDicomCDRom(nullptr, volumes, [&](const std::string& root, const FileNameList& dicomdirs) {
            for (std::string name : dicomdirs) {
                std::replace(name.begin(), name.end(), '\\', '/');
                opened += (opened.empty() ? "" : " | ") + (std::filesystem::path(root) / name).string();
            }
        });
        return opened;
    }
    bool DialogShown() const {
        for (const auto& r : ui::prompts().transcript())
            if (r.kind == ui::PromptKind::Dialog) return true;
        return false;
    }
    std::string LastMessage() const {
        const auto& t = ui::prompts().transcript();
        return t.empty() ? std::string() : t.back().text;
    }

    tavren::test::TempDir disc1_, disc2_, empty_;
};

TEST(OpticalVolumes, WhatCountsAsADisc) {
    const MCVolume cases[] = {
        {"/media/cd", "CT", "iso9660", "/dev/sr0", 1000, true},
        {"/media/dvd", "", "UDF", "/dev/sdb1", 1000, true},
        {"/media/cd2", "", "vfat", "/dev/sr1", 1000, true},
        {"/media/cd3", "", "iso9660", "/dev/sr0", 0, true},
        {"/media/cd4", "", "iso9660", "/dev/sr0", 1000, false},
        {"/", "", "ext4", "/dev/sda1", 100000, true},
    };
    const bool expected[] = {true, true, true, false, false, false};
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(IsOpticalDisc(cases[i]), expected[i]) << cases[i].rootPath.toStdString();
}

TEST_F(OpenCDRom, NoDiscGivesTheMessage) {
    FakeVolumes volumes;
    volumes.list = {{"/", "", "ext4", "/dev/sda1", 1000, true}, Disc(disc1_, "EMPTY")};
    volumes.list.back().bytesTotal = 0;
    EXPECT_EQ(Run(volumes), "");
    EXPECT_EQ(LastMessage(), "CD-Rom drive was not found, or the drive is empty.    ");
    EXPECT_FALSE(DialogShown());
}

TEST_F(OpenCDRom, OneDiscOpensAtOnce) {
    FakeVolumes volumes;
    volumes.list = {Disc(empty_, "OTHER"), Disc(disc1_, "CT")};
    volumes.list.front().bytesTotal = 0;
    EXPECT_EQ(Run(volumes), (disc1_ / "DICOMDIR").string());
    EXPECT_FALSE(DialogShown());
    EXPECT_TRUE(ui::prompts().transcript().empty());
}

TEST_F(OpenCDRom, SeveralDiscsAreOffered) {
    FakeVolumes volumes;
    volumes.list = {Disc(disc1_, "CT STUDY"), Disc(disc2_, "", "udf"), Disc(empty_, "NOTES")};
    {
        MCDlgOpenCDRom dlg(volumes);
        dlg.FindCDDrives();
        dlg.OnInitDialog();
        ASSERT_EQ(dlg.m_cmbDrives->count(), 3);
        EXPECT_EQ(dlg.m_cmbDrives->itemText(0).toStdString(), disc1_.path().string() + " [CT STUDY]");
        EXPECT_EQ(dlg.m_cmbDrives->itemText(1).toStdString(), disc2_.path().string() + " []");
        EXPECT_EQ(dlg.m_nSelected, 0);
        EXPECT_EQ(dlg.GetDrive(3), "");
        EXPECT_EQ(dlg.GetDrive(-1), "");
        dlg.show();
        ui::test::SaveScreenshot(dlg, "MCDlgOpenCDRom");
    }
    // The second, whose DICOMDIRs lie in two folders, one of them two folders down: both.
    ui::prompts().queueAnswer("1552=1");
    EXPECT_EQ(Run(volumes),
              (disc2_ / "OTHER" / "DICOMDIR").string() + " | " + (disc2_ / "SUB" / "DEEP" / "dicomdir").string());
    EXPECT_TRUE(DialogShown());
    // The third has none.
    ui::prompts().queueAnswer("1552=2");
    EXPECT_EQ(Run(volumes), "");
    EXPECT_EQ(LastMessage(), "The CD-Rom does not contain a DICOMDIR file.    ");
    // Cancel opens nothing and says nothing.
    ui::prompts().queueAnswer("cancel");
    const auto before = ui::prompts().transcript().size();
    EXPECT_EQ(Run(volumes), "");
    EXPECT_EQ(ui::prompts().transcript().size(), before + 1);
}

}  // namespace
}  // namespace tavren::media

#include "viewer/media/dialogs/MCDlgOpenDicomdirNew.h"
#include "viewer/media/dialogs/MCDlgViewDicomDir.h"
#include "viewer/media/dialogs/MCTreeDicomDir.h"
#include "viewer/media/dialogs/tests/DicomdirFixture.h"

#include "viewer/ui/controls/MCDlgWait.h"

#include <QApplication>
#include <QPushButton>
#include <QTreeWidget>

namespace tavren::media::testing {
namespace {

using Level = MCTreeItemRecord::Level;

class ManySeries : public DicomdirDialogTest {
protected:
    std::unique_ptr<MCDlgOpenDicomdirNew> Open()
    {
        auto dlg = std::make_unique<MCDlgOpenDicomdirNew>(tree_.Root().string(), tree_.dicomdir.get(),
                                                          documents_.Opener());
        EXPECT_TRUE(dlg->OnInitDialog());
        dlg->show();
        return dlg;
    }
    static void SelectAllSeries(MCDlgOpenDicomdirNew& dlg)
    {
        for (int i = 0; i < dlg.SeriesList()->topLevelItemCount(); ++i)
            dlg.SeriesList()->topLevelItem(i)->setSelected(true);
    }
};

TEST_F(ManySeries, ListsTheStudysSeriesAndOpensEachSelectedOneInItsOwnDocument)
{
    auto dlg = Open();
    ASSERT_TRUE(dlg->Tree()->SelectLevelItem(Level::kStudy, 0));
    ui::test::SaveScreenshot(*dlg, "MCDlgOpenDicomdirNew");
    QTreeWidget* list = dlg->SeriesList();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(1), "Head, (CT, Files: 2, Path: SE1\\)");
    EXPECT_EQ(list->topLevelItem(1)->text(1), "No description, (CT, Files: 1, Path: SE2\\)");
    EXPECT_FALSE(dlg->m_btnOpenSeries->isEnabled());
    SelectAllSeries(*dlg);
    EXPECT_TRUE(dlg->m_btnOpenSeries->isEnabled());
    dlg->m_btnOpenSeries->click();
    ASSERT_EQ(documents_.docs.size(), 2u);
    EXPECT_EQ(documents_.docs[0]->GetFrameCount(), 2);
    EXPECT_EQ(documents_.docs[1]->GetFrameCount(), 1);
    // Each document holds a copy of just its series.
    EXPECT_EQ(documents_.docs[1]->m_ImageList.StudyList().GetPatientCount(), 1u);
    EXPECT_EQ(documents_.docs[1]->m_ImageList.StudyList().GetPatient(0)->GetStudy(0)->GetSeriesCount(), 1u);

    // A patient chosen afterwards keeps the rows, and Open Series then does nothing.
    ASSERT_TRUE(dlg->Tree()->SelectLevelItem(Level::kPatient, 0));
    EXPECT_EQ(list->topLevelItemCount(), 2);
    SelectAllSeries(*dlg);
    dlg->m_btnOpenSeries->click();
    EXPECT_EQ(documents_.docs.size(), 2u);
}

TEST_F(ManySeries, CancelInTheWaitWindowStopsTheOpening)
{
    auto dlg = Open();
    ASSERT_TRUE(dlg->Tree()->SelectLevelItem(Level::kStudy, 0));
    SelectAllSeries(*dlg);
    documents_.afterOpen = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* wait = qobject_cast<ui::MCDlgWaitForDICOMDIR*>(w); wait && wait->IsWindow())
                wait->m_btnCancel->click();
    };
    dlg->m_btnOpenSeries->click();
    EXPECT_EQ(documents_.docs.size(), 1u);
    EXPECT_FALSE(dlg->IsBusy());
}

TEST_F(ManySeries, CopiesTheSelectedSeries)
{
    auto dlg = Open();
    ASSERT_TRUE(dlg->Tree()->SelectLevelItem(Level::kStudy, 0));
    SelectAllSeries(*dlg);
    const fs::path out = tree_.Out("out");
    WriteImage(out / "SE2" / "IM1", Spec(1, 1, 2, 1), "");
    ui::prompts().queueAnswer(out.string());
    ui::prompts().queueAnswer("no");
    dlg->m_btnCopy->click();
    EXPECT_EQ(FilesUnder(out), (std::set<std::string>{"SE1/IM1", "SE1/IM2", "SE2/IM1", "DICOMDIR"}));
    EXPECT_EQ(MessageTexts().back(), kSeriesListCopied);
    ExpectValidDicomdir(out, 3);
}

class FolderContents : public DicomdirDialogTest {
protected:
    void SetUp() override
    {
        DicomdirDialogTest::SetUp();
        MCStudyList list;
        list.LoadFolder(tree_.Root().string(), true, "");
        ASSERT_TRUE(viewer::OpenSeriesInDocument(nullptr, &doc_, list, 0, 0, 1, true));
    }
    std::unique_ptr<MCDlgViewDicomDir> Open()
    {
        auto dlg = std::make_unique<MCDlgViewDicomDir>(&doc_, documents_.Opener());
        EXPECT_TRUE(dlg->OnInitDialog());
        dlg->show();
        return dlg;
    }
    viewer::CZeltoDICOMDoc doc_;
};

TEST_F(FolderContents, OpensASeriesHereOrInANewDocument)
{
    viewer::SetAvailableMemorySource([] { return 1e6; });
    auto dlg = Open();
    ui::test::SaveScreenshot(*dlg, "MCDlgViewDicomDir");
    ASSERT_TRUE(dlg->Tree()->SelectLevelItem(Level::kRoot, 0));
    EXPECT_FALSE(dlg->m_btnOpen->isEnabled() || dlg->m_btnOpenNew->isEnabled() || dlg->m_btnCopy->isEnabled());
    ASSERT_TRUE(dlg->Tree()->SelectLevelItem(Level::kSeries, 0));
    EXPECT_TRUE(dlg->m_btnOpen->isEnabled() && dlg->m_btnOpenNew->isEnabled() && dlg->m_btnCopy->isEnabled());
    EXPECT_FALSE(dlg->RequiredText()->text().isEmpty());
    EXPECT_FALSE(dlg->IsBlinking());
    EXPECT_EQ(doc_.GetFrameCount(), 1);
    dlg->m_btnOpen->click();
    EXPECT_EQ(doc_.GetFrameCount(), 2);
    EXPECT_EQ(doc_.m_ImageList.selectedSeries, 0u);
    ASSERT_TRUE(dlg->Tree()->SelectLevelItem(Level::kSeries, 2));
    dlg->m_btnOpenNew->click();
    ASSERT_EQ(documents_.docs.size(), 1u);
    EXPECT_EQ(documents_.docs[0]->m_ImageList.selectedPatient, 1u);
    EXPECT_EQ(documents_.docs[0]->GetFrameCount(), 1);
}

TEST_F(FolderContents, AFailedFileDoesNotStopTheOthersAndCloseWaitsForTheCopy)
{
    auto dlg = Open();
    fs::remove(tree_.Root() / "SE1" / "IM2");
    int closes = 0;
    dlg->m_AfterCopyFile = [&] {
        ++closes;
        dlg->m_btnClose->click();
        dlg->close();
    };
    ASSERT_TRUE(dlg->Tree()->SelectLevelItem(Level::kPatient, 0));
    const fs::path out = tree_.Out("out");
    ui::prompts().queueAnswer(out.string());
    dlg->m_btnCopy->click();
    EXPECT_EQ(closes, 3);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(FilesUnder(out), (std::set<std::string>{"SE1/IM1", "SE2/IM1"}));
    EXPECT_EQ(MessageTexts().back(), kSomeFilesNotCopied);
    dlg->m_btnClose->click();
    EXPECT_FALSE(dlg->isVisible());
}

}  // namespace
}  // namespace tavren::media::testing

/*
 * Drives two dialogs that list the image series of a folder and open, preview or copy the chosen
 * one. The fixture writes small image files into a temporary tree, and a test then shows a dialog,
 * picks a row with ClickRow and presses the real buttons. Results are read back from the widgets,
 * from the documents the opener collected, from the recorded messages and from the files on disk.
 * Folder choices and answers to questions come from a prompt queue, so they must be queued, in the
 * order they will be asked, before the click that needs them.
 */
#include "viewer/media/dialogs/MCDlgOpenSeries.h"
#include "viewer/media/dialogs/MCDlgOpenStudy.h"
#include "viewer/media/dialogs/tests/DicomdirFixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

namespace tavren::media::testing {
namespace {

// Series found directly in a folder: DOE^JANE with "Head" (IM1, IM2) and an undescribed series
// (IM3), ROE^RICHARD with "Chest" (IM4); a subfolder holds a series of its own that is not listed.
class SeriesDialogs : public DicomdirDialogTest {
protected:
    void SetUp() override
    {
        DicomdirDialogTest::SetUp();
        // IM1 and IM2 differ only in the last Spec number and so share one series; IM3 changes the
        // third number and becomes a second series of the same study.
        WriteImage(Flat() / "IM1", Spec(1, 1, 1, 1), "Head");
        WriteImage(Flat() / "IM2", Spec(1, 1, 1, 2), "Head");
        WriteImage(Flat() / "IM3", Spec(1, 1, 2, 1), "");
        WriteImage(Flat() / "IM4", Spec(2, 2, 1, 1), "Chest");
        WriteImage(Flat() / "SUB" / "IM5", Spec(1, 1, 3, 1), "Deep");
        viewer::SetUserOptions(&options_);
    }
    void TearDown() override
    {
        // The options registered in SetUp are a member of this fixture, so the pointer is
        // withdrawn before the object goes away.
        viewer::SetUserOptions(nullptr);
        DicomdirDialogTest::TearDown();
    }
    fs::path Flat() const { return tree_.dir.path() / "flat"; }
    // Runs OnInitDialog by hand before showing the dialog. Documents opened later land in
    // documents_, which the tests inspect.
    std::unique_ptr<MCDlgOpenSeries> OpenSeries(const std::string& folder)
    {
        auto dlg = std::make_unique<MCDlgOpenSeries>(folder, documents_.Opener());
        EXPECT_TRUE(dlg->OnInitDialog());
        dlg->show();
        return dlg;
    }
    // Turns each top-level item into one string, its cells joined by '|'. An empty cell stays
    // visible as two bars in a row, as in "20240101||CT" for the undescribed series.
    static std::vector<std::string> Rows(const MCSeriesListDialog& dlg)
    {
        std::vector<std::string> rows;
        QTreeWidget* list = dlg.SeriesList();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QStringList cells;
            for (int c = 0; c < list->columnCount(); ++c)
                cells << list->topLevelItem(i)->text(c);
            rows.push_back(cells.join('|').toStdString());
        }
        return rows;
    }
    // Selecting an item from code emits no click signal in Qt, so the row handler is called
    // directly after the selection. The row must exist in the list.
    template <typename Dialog>
    static void ClickRow(Dialog& dlg, int row)
    {
        dlg.SeriesList()->setCurrentItem(dlg.SeriesList()->topLevelItem(row));
        dlg.OnRowClick();
    }
    viewer::MCUserOptions options_;
};

TEST_F(SeriesDialogs, SeriesDialogListsTheFoldersSeriesDepthFirstWithOrWithoutTheSeparator)
{
    // The last cell is the number of files: 2 for "Head" (IM1 and IM2), 1 for the others. "Deep"
    // from the subfolder must not appear.
    const std::vector<std::string> expected = {"DOE^JANE|Study of P1|20240101|Head|CT|2", "DOE^JANE|Study of P1|20240101||CT|1",
                                               "ROE^RICHARD|Study of P2|20240101|Chest|CT|1"};
    for (const std::string& folder : {Flat().string(), Flat().string() + "/"}) {
        auto dlg = OpenSeries(folder);
        EXPECT_EQ(dlg->SeriesList()->headerItem()->text(5), "Files");
        EXPECT_EQ(Rows(*dlg), expected) << folder;
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ(dlg->StudyList().GetSeriesAt(row)->GetFileCount(), row == 0 ? 2u : 1u);
        // No row has been clicked yet; the negated "or" passes only if all three buttons are
        // disabled.
        EXPECT_FALSE(dlg->m_btnOpen->isEnabled() || dlg->m_btnCopy->isEnabled() || dlg->m_btnPreview->isEnabled());
        if (folder.back() == '/')
            ui::test::SaveScreenshot(*dlg, "MCDlgOpenSeries");
    }
}

TEST_F(SeriesDialogs, SeriesDialogRowClickSumsTheSizeBlinksWhenItDoesNotFitAndOpens)
{
    // The need is compared in megabytes, so a million available is ample for these tiny files; the
    // 0.0 set further down makes a positive need too large.
    viewer::SetAvailableMemorySource([] { return 1e6; });
    auto dlg = OpenSeries(Flat().string());
    // Zero stands for a size not yet computed, which forces the click to work it out.
    dlg->StudyList().GetSeriesAt(0)->totalSize = 0;
    ClickRow(*dlg, 0);
    EXPECT_TRUE(dlg->m_btnOpen->isEnabled() && dlg->m_btnCopy->isEnabled() && dlg->m_btnPreview->isEnabled());
    // A size never computed is computed from the series' files.
    const double need = double(dlg->StudyList().GetSeriesAt(0)->totalSize) / 1048576.0;
    EXPECT_GT(need, 0);
    EXPECT_DOUBLE_EQ(dlg->MemoryNeed(), need);
    EXPECT_EQ(dlg->RequiredText()->text(), MegabyteText(need));
    EXPECT_FALSE(dlg->IsBlinking());
    viewer::SetAvailableMemorySource([] { return 0.0; });
    ClickRow(*dlg, 2);
    EXPECT_TRUE(dlg->IsBlinking());

    // The preview of the row's series shows as a modal window.
    const std::size_t prompts = ui::prompts().transcript().size();
    // The transcript length is taken first, so that the last entry checked below is known to come
    // from this click and not from an earlier prompt.
    dlg->m_btnPreview->click();
    ASSERT_GT(ui::prompts().transcript().size(), prompts);
    EXPECT_EQ(ui::prompts().transcript().back().kind, ui::PromptKind::Dialog);

    dlg->m_btnOpen->click();
    ASSERT_EQ(documents_.docs.size(), 1u);
    // Row 2 belongs to ROE^RICHARD, the second patient, hence index 1 counted from zero.
    EXPECT_EQ(documents_.docs[0]->m_ImageList.selectedPatient, 1u);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(dlg->IsBusy());
}

TEST_F(SeriesDialogs, SeriesDialogCopiesIntoAnotherFolderOnly)
{
    auto dlg = OpenSeries(Flat().string());
    ClickRow(*dlg, 0);
    const fs::path out = tree_.Out("out");

    // The source folder, written either way, is refused before anything happens.
    ui::prompts().queueAnswer(Flat().string() + "/");
    dlg->m_btnCopy->click();
    EXPECT_EQ(MessageTexts().back(), kSourceIsDestination);

    // No skips the existing file, the others are copied, and the DICOMDIR lists every series there.
    WriteImage(out / "IM2", Spec(1, 1, 1, 2), "Head");
    WriteImage(out / "IM9", Spec(3, 3, 1, 1), "Other");
    // An unchanged write time shows that the existing IM2 was left alone and not rewritten with
    // the same content.
    const auto before = fs::last_write_time(out / "IM2");
    // Two answers are used up in turn: the target folder, then the question about the existing
    // IM2.
    ui::prompts().queueAnswer(out.string());
    ui::prompts().queueAnswer("no");
    dlg->m_btnCopy->click();
    EXPECT_EQ(FilesUnder(out), (std::set<std::string>{"IM1", "IM2", "IM9", "DICOMDIR"}));
    EXPECT_EQ(fs::last_write_time(out / "IM2"), before);
    EXPECT_EQ(MessageTexts().back(), kSeriesListCopied);
    // Three images are expected: the copied IM1, the kept IM2 and IM9, which was there before and
    // belongs to another series.
    ExpectValidDicomdir(out, 3);

    // Cancel at the question ends everything without a word.
    const std::size_t said = MessageTexts().size();
    // IM1 now exists in the target from the previous copy, so the first question is about that
    // file.
    ui::prompts().queueAnswer(out.string());
    ui::prompts().queueAnswer("cancel");
    dlg->m_btnCopy->click();
    // The one added message is the question itself; no closing report follows a cancel.
    ASSERT_EQ(MessageTexts().size(), said + 1);
    EXPECT_EQ(MessageTexts().back().rfind("The file IM1 already exists.", 0), 0u);
    EXPECT_FALSE(dlg->IsBusy());
}

// Files with ordinary names cannot be listed in a DICOMDIR: the copy says what it copied, that no
// DICOMDIR was written, and the writer's reason.
TEST_F(SeriesDialogs, ACopyWhoseDicomdirCannotBeWrittenSaysSoAndWhy)
{
    const fs::path named = tree_.dir.path() / "named";
    WriteImage(named / "image.dcm", Spec(1, 1, 1, 1), "Head");
    auto dlg = OpenSeries(named.string());
    ClickRow(*dlg, 0);
    const fs::path out = tree_.Out("out");
    ui::prompts().queueAnswer(out.string());
    dlg->m_btnCopy->click();
    // The image stays copied although the directory could not be written.
    EXPECT_EQ(FilesUnder(out), std::set<std::string>{"image.dcm"});
    const std::string said = MessageTexts().back();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // whatever follows the quoted reason is left open.
    EXPECT_EQ(said.rfind(std::string(kSeriesListCopied) + "\n" + kNoDicomdirWritten +
                             ":\n\"image.dcm\" cannot be listed in a DICOMDIR",
                         0),
              0u)
        << said;
}

TEST_F(SeriesDialogs, SeriesDialogStopsAtTheFirstFailedFile)
{
    auto dlg = OpenSeries(Flat().string());
    ClickRow(*dlg, 0);
    // Removed after the dialog has listed it, so the first file of the series fails to copy. IM2
    // is still there, and the empty target shows that the copy did not go on to it.
    fs::remove(Flat() / "IM1");
    const fs::path out = tree_.Out("out");
    ui::prompts().queueAnswer(out.string());
    dlg->m_btnCopy->click();
    EXPECT_EQ(FilesUnder(out), std::set<std::string>{});
    EXPECT_EQ(MessageTexts().back(), kSomeSeriesNotCopied);
}

TEST_F(SeriesDialogs, StudyDialogListsTheChosenFolderAndCopiesIntoMissingFolders)
{
    auto dlg = std::make_unique<MCDlgOpenStudy>(documents_.Opener());
    ASSERT_TRUE(dlg->OnInitDialog());
    dlg->show();
    EXPECT_EQ(dlg->SelectedFolder(), MCDlgOpenStudy::StartFolder());
    ASSERT_TRUE(dlg->SelectFolder(Flat().string()));
    // The selected folder reads back with a closing slash even when it was given without one.
    EXPECT_EQ(dlg->SelectedFolder(), Flat().string() + "/");
    ASSERT_EQ(Rows(*dlg).size(), 3u);
    EXPECT_EQ(Rows(*dlg)[2], "ROE^RICHARD|Study of P2|20240101|Chest|CT|1");
    ui::test::SaveScreenshot(*dlg, "MCDlgOpenStudy");

    // The stored size only: a size never computed reads 0.00MB.
    dlg->StudyList().GetSeriesAt(0)->totalSize = 0;
    ClickRow(*dlg, 0);
    EXPECT_EQ(dlg->RequiredText()->text(), "0.00MB");
    EXPECT_TRUE(dlg->m_btnOpen->isEnabled());
    dlg->m_btnOpen->click();
    ASSERT_EQ(documents_.docs.size(), 1u);
    // Two frames, one from each file of the "Head" series.
    EXPECT_EQ(documents_.docs[0]->GetFrameCount(), 2);

    // Close while the copy runs does nothing; the deep target's folders are made.
    ASSERT_TRUE(dlg->SelectFolder((Flat() / "SUB").string()));
    ClickRow(*dlg, 0);
    int closes = 0;
    // The hook runs inside the copy and tries both ways of closing, the button and the window
    // itself. The count of 1 matches the single file in SUB and proves that the hook ran at all.
    dlg->m_AfterCopyFile = [&] {
        ++closes;
        dlg->m_btnClose->click();
        dlg->close();
    };
    const fs::path out = tree_.Out("a") / "b" / "c";
    ui::prompts().queueAnswer(out.string());
    dlg->m_btnCopy->click();
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(FilesUnder(out), (std::set<std::string>{"IM5", "DICOMDIR"}));
    EXPECT_EQ(MessageTexts().back(), kSeriesCopied);
    // The same button works again once the copy has ended.
    dlg->m_btnClose->click();
    EXPECT_FALSE(dlg->isVisible());

    // Refilling the tree returns to the start folder.
    dlg->m_btnUpdateTree->click();
    EXPECT_EQ(dlg->SelectedFolder(), MCDlgOpenStudy::StartFolder());
}

TEST_F(SeriesDialogs, StudyDialogIsOneInstanceAndRemembersTheStartupOption)
{
    QWidget main;
    MCDlgOpenStudy* first = MCDlgOpenStudy::ShowFor(&main, documents_.Opener());
    ASSERT_NE(first, nullptr);
    first->m_chkOpenOnStartup->click();
    // Checked before the dialog closes, so the click alone must have stored the option.
    EXPECT_EQ(options_.openStudyDlg, 1);
    first->m_btnClose->click();
    EXPECT_FALSE(first->isVisible());
    // Closing only hides the dialog: the next call must return the same pointer and show it again.
    EXPECT_EQ(MCDlgOpenStudy::ShowFor(&main, documents_.Opener()), first);
    EXPECT_TRUE(first->isVisible());
    first->m_chkOpenOnStartup->setChecked(false);
    first->m_btnClose->click();
    EXPECT_EQ(options_.openStudyDlg, 0);
}

}  // namespace
}  // namespace tavren::media::testing

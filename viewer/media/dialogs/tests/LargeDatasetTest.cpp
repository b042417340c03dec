/*
 * Exercises the large-dataset proposal arithmetic, the list cutting functions and the dialog that
 * joins them, then runs the same paths through the command line tool. The first two tests need no
 * dialog and work on plain numbers or an in-memory study. The dialog tests share a fixture that
 * writes images and a DICOMDIR, replaces the memory source and wraps the opener so that the names
 * handed over can be compared with the documents that result. Order matters in them: the memory
 * source and the series sizes must be in place before a series is selected, because selecting is
 * what fills in the proposal.
 */
#include "viewer/media/LargeDataset.h"
#include "viewer/media/dialogs/MCDlgOpenLargeDataset.h"
#include "viewer/media/dialogs/MCTreeDicomDir.h"
#include "viewer/media/dialogs/tests/DicomdirFixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <fstream>
#include <iterator>

namespace tavren::media::testing {
namespace {

using Level = MCTreeItemRecord::Level;

// A series of `files` nodes named F0, F1, ... under a study of its own.
struct ListOfFiles {
    explicit ListOfFiles(int files)
    {
        // Ownership runs from list down through unique pointers, so study below is only a view
        // into it and is valid as long as list is.
        list.patients.push_back(std::make_unique<MCPatientEntry>(&list));
        auto& patient = *list.patients[0];
        patient.studies.push_back(std::make_unique<MCStudyEntry>(&patient));
        study = patient.studies[0].get();
        study->series.push_back(std::make_unique<MCSeriesEntry>(study));
        for (int i = 0; i < files; ++i)
            study->series[0]->AddFileEntry(nullptr, "F" + std::to_string(i), uint32_t(i + 1));
    }
    // Reads the names back through the study, so after CutSubseries the index picks one of the new
    // series and not the original one.
    std::vector<std::string> Names(std::size_t series) const
    {
        std::vector<std::string> names;
        for (std::size_t f = 0; f < study->series[series]->GetFileCount(); ++f)
            names.push_back(study->series[series]->GetFileName(f));
        return names;
    }
    MCStudyList list;
    MCStudyEntry* study;
};

TEST(LargeDatasetFigures, ProposalsFollowTheFit)
{
    struct Case {
        int n;
        double T, A;
        LargeDatasetProposal expected;
    };
    // In the second case 250 of the 1000 files fit, so the subset step is 1000 / 250 = 4, while
    // the proposed range step is one higher, 5. The third case shows the same relation with one
    // file fitting: 10 and 11.
    const Case cases[] = {
        {12, 6, 100, {0, 11, 1, 12, 1, 1}},        // fits whole
        {1000, 1000, 250, {0, 999, 5, 250, 4, 1}}, // 1000 files of 1 MB, 250 MB available
        {10, 100, 5, {0, 9, 11, 1, 10, 1}},        // not one file fits: treated as one
        {4, 0, 100, {0, 3, 1, 4, 1, 1}},           // sizes unknown
    };
    for (const Case& c : cases) {
        const LargeDatasetProposal p = ProposeLargeDataset(LargeDatasetFiguresOf(c.n, c.T, c.A));
        EXPECT_EQ((std::vector<int>{p.from, p.to, p.rangeStep, p.subseriesSize, p.subsetStep, p.subseriesStep}),
                  (std::vector<int>{c.expected.from, c.expected.to, c.expected.rangeStep, c.expected.subseriesSize,
                                    c.expected.subsetStep, c.expected.subseriesStep}))
            << c.n << " files, " << c.T << " of " << c.A;
    }
    // Ten files at step 3 count as 10 / 3 = 3 whole files of 2 MB, which gives 6.
    EXPECT_EQ(RangeRequiredText(10, 19, 3, 2.0), "6.00MB");
    // A range whose start lies past its end needs nothing, and the text is then a bare 0 without
    // unit or decimals.
    EXPECT_EQ(RangeRequiredText(5, 4, 1, 2.0), "0");
    // Here the division rounds up: 5 files at step 2 are files 0, 2 and 4, so 3 MB.
    EXPECT_EQ(SubseriesRequiredText(5, 2, 1.0), "3.00MB");
    // A step of 0 does not divide; the whole 7.5 MB is reported.
    EXPECT_EQ(SubsetRequiredText(10, 0, 7.5, 0.75), "7.50MB");
}

TEST(LargeDatasetFigures, CutsARangeSubseriesAndSubsets)
{
    ListOfFiles range(20);
    // The second number is a count of files, not an end index: ten files from F10 on reach F19,
    // and every third of them is kept.
    CutRange(*range.study->series[0], 10, 10, 3);
    EXPECT_EQ(range.Names(0), (std::vector<std::string>{"F10", "F13", "F16", "F19"}));

    ListOfFiles subset(10);
    ThinSeries(*subset.study->series[0], 4);
    EXPECT_EQ(subset.Names(0), (std::vector<std::string>{"F0", "F4", "F8"}));

    ListOfFiles parts(10);
    // The size counts files before thinning. Ten files fall into blocks of 4, 4 and 2, and step 2
    // then leaves 2, 2 and 1. The blocks take the place of the original series in the study.
    CutSubseries(*parts.study, 4, 2);
    ASSERT_EQ(parts.study->GetSeriesCount(), 3u);
    EXPECT_EQ(parts.Names(0), (std::vector<std::string>{"F0", "F2"}));
    EXPECT_EQ(parts.Names(1), (std::vector<std::string>{"F4", "F6"}));
    EXPECT_EQ(parts.Names(2), (std::vector<std::string>{"F8"}));
}

// A DICOMDIR over S1 (20 images) and S2 (10 images) of one study.
class LargeDataset : public DicomdirDialogTest {
protected:
    void SetUp() override
    {
        DicomdirDialogTest::SetUp();
        for (int i = 1; i <= 20; ++i)
            WriteImage(Big() / "S1" / ("IM" + std::to_string(i)), Spec(1, 1, 1, i), "Big");
        for (int i = 1; i <= 10; ++i)
            WriteImage(Big() / "S2" / ("IM" + std::to_string(i)), Spec(1, 1, 2, i), "Small");
        // The DICOMDIR is made from the images just written, so they must exist before the folder
        // is loaded, and the file must be written before it is opened.
        MCStudyList list;
        list.LoadFolder(Big().string(), true, "");
        ASSERT_TRUE(WriteDicomdir(list));
        dicomdir_ = std::make_unique<imaging::MCDicomFile>();
        ASSERT_TRUE(dicomdir_->Open((Big() / "DICOMDIR").string()));
        // The source reports megabytes. This figure is far above the 30 MB used here, so nothing
        // is thinned unless a test sets a smaller one.
        viewer::SetAvailableMemorySource([] { return 1e6; });
    }
    fs::path Big() const { return tree_.dir.path() / "big"; }
    // Builds a visible dialog whose opener first records the file names of each series it receives
    // and then forwards the call, so real documents are still made. The dialog gets a raw pointer
    // to dicomdir_ and a callback holding this fixture, so it must not outlive either.
    std::unique_ptr<MCDlgOpenLargeDataset> Open()
    {
        MCDocumentOpener opener = documents_.Opener();
        auto open = opener.openSeries;
        opener.openSeries = [this, open](const MCStudyList& list, std::uint32_t p, std::uint32_t s, std::uint32_t r,
                                         viewer::MCSeriesProgress* progress, bool whole) {
            // Only the latest open is kept.
            opened_.clear();
            for (const auto& series : list.GetPatient(0)->GetStudy(0)->series) {
                std::vector<std::string> names;
                for (std::size_t f = 0; f < series->GetFileCount(); ++f)
                    names.push_back(series->GetFileName(f));
                opened_.push_back(names);
            }
            return open(list, p, s, r, progress, whole);
        };
        auto dlg = std::make_unique<MCDlgOpenLargeDataset>(Big().string(), dicomdir_.get(), opener);
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(dlg->OnInitDialog());
        dlg->show();
        // Collapsed items have no rectangle on screen, and ClickFile needs one to aim at.
        dlg->Tree()->expandAll();
        // Every file stands for 1 MB.
        for (int s = 0; s < 2; ++s)
            dlg->EditableStudyList().GetSeriesAt(s)->totalSize = (s == 0 ? 20u : 10u) * 1048576u;
        return dlg;
    }
    // Lists the edits in the same order as the proposal figures compared in ProposalsFollowTheFit.
    static std::vector<std::string> Proposal(const MCDlgOpenLargeDataset& dlg)
    {
        std::vector<std::string> texts;
        for (QLineEdit* e : {dlg.m_editFrom, dlg.m_editTo, dlg.m_editRangeStep, dlg.m_editSubseriesSize,
                             dlg.m_editSubsetStep, dlg.m_editSubseriesStep})
            texts.push_back(e->text().toStdString());
        return texts;
    }
    // Sends the keys one at a time, so the dialog reacts to each intermediate text, such as 3 on
    // the way to 30. A disabled edit ignores keys, so the radio button of its mode has to be
    // clicked first.
    static void Type(QLineEdit* edit, const char* text)
    {
        edit->clear();
        QTest::keyClicks(edit, QString::fromLatin1(text));
    }
    // Counts file items from 0 through the whole tree, across series: 22 passes the 20 files of
    // the first series and lands on the third file of the second. A failed ASSERT here leaves only
    // this helper, not the calling test.
    void ClickFile(MCDlgOpenLargeDataset& dlg, std::size_t n, Qt::KeyboardModifiers modifiers)
    {
        QTreeWidgetItem* item = nullptr;
        // The decrement comes last in the condition, so patient, study and series items do not use
        // up the count.
        for (QTreeWidgetItemIterator it(dlg.Tree()); *it && !item; ++it)
            if (const MCTreeItemRecord* r = MCTreeDicomDir::RecordOf(*it); r && r->level == Level::kFile && n-- == 0)
                item = *it;
        ASSERT_NE(item, nullptr);
        // The item rectangle is in viewport coordinates, and a click outside the visible part
        // would miss.
        dlg.Tree()->scrollToItem(item);
        QTest::mouseClick(dlg.Tree()->viewport(), Qt::LeftButton, modifiers,
                          dlg.Tree()->visualItemRect(item).center());
    }
    std::unique_ptr<imaging::MCDicomFile> dicomdir_;
    std::vector<std::vector<std::string>> opened_;
};

TEST_F(LargeDataset, ProposesFromTheMemoryAndOpensAThinnedRange)
{
    auto dlg = Open();
    EXPECT_FALSE(dlg->m_btnOpen->isEnabled());
    ASSERT_TRUE(dlg->Tree()->SelectLevelItem(Level::kSeries, 0));
    EXPECT_TRUE(dlg->m_btnOpen->isEnabled());
    EXPECT_EQ(Proposal(*dlg), (std::vector<std::string>{"0", "19", "1", "20", "1", "1"}));
    EXPECT_EQ(dlg->RequiredText()->text(), "20.00MB");
    ui::test::SaveScreenshot(*dlg, "MCDlgOpenLargeDataset");

    // The dialog divides the reported memory by 1.25, so 6.25 MB leaves room for exactly 5 files
    // of 1 MB.
    viewer::SetAvailableMemorySource([] { return 5 * 1.25; });
    // Going to the other series and back makes the dialog propose again with the new memory
    // figure.
    ASSERT_TRUE(dlg->Tree()->SelectLevelItem(Level::kSeries, 1));
    ASSERT_TRUE(dlg->Tree()->SelectLevelItem(Level::kSeries, 0));
    EXPECT_EQ(Proposal(*dlg), (std::vector<std::string>{"0", "19", "5", "5", "4", "1"}));
    // The proposed range step is in force: 20 files / 5 = 4 files of 1 MB.
    EXPECT_EQ(dlg->RequiredText()->text(), "4.00MB");

    viewer::SetAvailableMemorySource([] { return 1e6; });
    Type(dlg->m_editFrom, "10");
    Type(dlg->m_editRangeStep, "3");
    EXPECT_EQ(dlg->m_editTo->text(), "19");
    EXPECT_EQ(dlg->RequiredText()->text(), "3.00MB");
    dlg->m_btnOpen->click();
    ASSERT_EQ(documents_.docs.size(), 1u);
    // Indexes start at 0 and image numbers at 1, so 10, 13, 16 and 19 are IM11, IM14, IM17 and
    // IM20. This also relies on numeric order; sorted by name, index 10 would be IM19.
    EXPECT_EQ(opened_, (std::vector<std::vector<std::string>>{{"S1\\IM11", "S1\\IM14", "S1\\IM17", "S1\\IM20"}}));
    EXPECT_EQ(documents_.docs[0]->GetFrameCount(), 4);
    // Each open works on a copy.
    EXPECT_EQ(dlg->StudyList().GetSeriesAt(0)->GetFileCount(), 20u);
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(LargeDataset, TypedFiguresAreKeptInsideTheSeries)
{
    viewer::SetAvailableMemorySource([] { return 5 * 1.25; });
    auto dlg = Open();
    ASSERT_TRUE(dlg->Tree()->SelectLevelItem(Level::kSeries, 0));
    // Figures outside 0 to 19 are pulled to the nearer end as they are typed.
    Type(dlg->m_editTo, "25");
    EXPECT_EQ(dlg->m_editTo->text(), "19");
    Type(dlg->m_editFrom, "-3");
    EXPECT_EQ(dlg->m_editFrom->text(), "0");
    Type(dlg->m_editFrom, "30");
    EXPECT_EQ(dlg->m_editFrom->text(), "19");
    // One file in the range: it fits.
    EXPECT_EQ(dlg->m_editRangeStep->text(), "1");
    Type(dlg->m_editFrom, "0");
    EXPECT_EQ(dlg->m_editRangeStep->text(), "4");  // 20 files, 5 fit
    // A typed step moves the end of the range instead of being corrected, so the selection still
    // fits in memory.
    Type(dlg->m_editRangeStep, "2");
    EXPECT_EQ(dlg->m_editTo->text(), "9");         // 5 files of one in 2 from file 0
    EXPECT_EQ(dlg->RequiredText()->text(), "5.00MB");

    dlg->m_radSubseries->click();
    // Size and step hold each other to the 5 files that fit: 12 files need step 3, since 12 / 2 =
    // 6 is too many, and step 2 in turn cuts the size to 5 * 2 = 10.
    Type(dlg->m_editSubseriesSize, "12");
    EXPECT_EQ(dlg->m_editSubseriesStep->text(), "3");
    Type(dlg->m_editSubseriesStep, "2");
    EXPECT_EQ(dlg->m_editSubseriesSize->text(), "10");
    // A step below 1 is raised to 1.
    Type(dlg->m_editSubseriesStep, "0");
    EXPECT_EQ(dlg->m_editSubseriesStep->text(), "1");
}

TEST_F(LargeDataset, SubseriesMakeOneDocumentShowingTheFirst)
{
    auto dlg = Open();
    ASSERT_TRUE(dlg->Tree()->SelectLevelItem(Level::kSeries, 1));
    dlg->m_radSubseries->click();
    EXPECT_TRUE(dlg->m_editSubseriesSize->isEnabled());
    EXPECT_FALSE(dlg->m_editFrom->isEnabled());
    Type(dlg->m_editSubseriesSize, "4");
    EXPECT_EQ(dlg->RequiredText()->text(), "4.00MB");
    dlg->m_btnOpen->click();
    ASSERT_EQ(documents_.docs.size(), 1u);
    // The opener receives all three parts in one study, but the document takes its 4 frames from
    // the first.
    ASSERT_EQ(opened_.size(), 3u);
    EXPECT_EQ((std::vector<std::size_t>{opened_[0].size(), opened_[1].size(), opened_[2].size()}),
              (std::vector<std::size_t>{4, 4, 2}));
    EXPECT_EQ(opened_[1].front(), "S2\\IM5");
    EXPECT_EQ(documents_.docs[0]->GetFrameCount(), 4);

    dlg->m_radSubset->click();
    // The step is capped at the number of files, 10, which leaves a single file.
    Type(dlg->m_editSubsetStep, "30");
    EXPECT_EQ(dlg->m_editSubsetStep->text(), "10");
    EXPECT_EQ(dlg->RequiredText()->text(), "1.00MB");
}

TEST_F(LargeDataset, CtrlAndShiftClicksSetTheRangeWithinOneSeries)
{
    auto dlg = Open();
    // A plain click on a file selects its series and proposes the full range.
    ClickFile(*dlg, 3, Qt::NoModifier);
    EXPECT_EQ(dlg->m_editFrom->text(), "0");
    EXPECT_EQ(dlg->m_editTo->text(), "19");
    // Ctrl sets the start and Shift the end, each using the file's index within its series.
    ClickFile(*dlg, 4, Qt::ControlModifier);
    ClickFile(*dlg, 9, Qt::ShiftModifier);
    EXPECT_EQ(dlg->m_editFrom->text(), "4");
    EXPECT_EQ(dlg->m_editTo->text(), "9");
    // A plain click inside the same series keeps the range that was picked.
    ClickFile(*dlg, 6, Qt::NoModifier);
    EXPECT_EQ(dlg->m_editFrom->text(), "4");
    EXPECT_EQ(dlg->m_editTo->text(), "9");
    EXPECT_EQ(dlg->RequiredText()->text(), "6.00MB");
    // Moving to the other series drops the old range and proposes that series' own, 0 to 9.
    ClickFile(*dlg, 22, Qt::NoModifier);
    EXPECT_EQ(dlg->m_editFrom->text(), "0");
    EXPECT_EQ(dlg->m_editTo->text(), "9");
}

TEST_F(LargeDataset, EmptyRangeAsksForItAndTheMemoryFigureCanBeSwitchedOff)
{
    auto dlg = Open();
    ASSERT_TRUE(dlg->Tree()->SelectLevelItem(Level::kSeries, 0));
    dlg->m_editFrom->clear();
    dlg->m_btnOpen->click();
    EXPECT_EQ(MessageTexts().back(), kSelectFromTo);
    EXPECT_TRUE(documents_.docs.empty());

    Type(dlg->m_editFrom, "0");
    EXPECT_FALSE(dlg->RequiredText()->text().isEmpty());
    dlg->findChild<QCheckBox*>("1604")->click();
    EXPECT_TRUE(dlg->RequiredText()->text().isEmpty());
    // The default passed is 1, so reading 0 shows that the click stored the setting at once, with
    // the dialog still open.
    EXPECT_EQ(viewer::GetProfileInt("Settings", "Calculate Memory", 1), 0);
    // A second dialog picks up the stored setting while the first one still exists.
    auto again = Open();
    EXPECT_FALSE(again->findChild<QCheckBox*>("1604")->isChecked());
    ASSERT_TRUE(again->Tree()->SelectLevelItem(Level::kSeries, 0));
    EXPECT_TRUE(again->RequiredText()->text().isEmpty());
}

TEST_F(LargeDataset, CloseDuringAnOpenDoesNothing)
{
    auto dlg = Open();
    ASSERT_TRUE(dlg->Tree()->SelectLevelItem(Level::kSeries, 1));
    int closes = 0;
    // This hook runs while the open is still in progress, so both ways of closing hit a busy
    // dialog. The counter proves that the hook ran at all; without it the visibility check below
    // would mean little.
    documents_.afterOpen = [&] {
        ++closes;
        dlg->m_btnClose->click();
        dlg->close();
    };
    dlg->m_btnOpen->click();
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(dlg->IsBusy());
    // Once the open has returned, the same button closes the dialog.
    dlg->m_btnClose->click();
    EXPECT_FALSE(dlg->isVisible());
}

TEST_F(LargeDataset, FileIdsThatClimbOutOfTheFolderAreListedButNeverOpened)
{
    // The first image's record names ..\ESCAPE\IM1, where a readable image lies.
    WriteImage(tree_.dir.path() / "ESCAPE" / "IM1", Spec(1, 1, 1, 1), "Big");
    // (0004,1220) is the sequence of directory records and (0004,1500) the file ID inside each.
    // Only the copy in memory is changed, which is enough because the dialog reads from dicomdir_,
    // and it has to happen before Open.
    dicom::MCDicomTag* records = dicomdir_->dicom.FindTag(0x0004, 0x1220);
    ASSERT_NE(records, nullptr);
    bool changed = false;
    for (auto& item : records->children)
        for (auto& el : item->children)
            if (!changed && el->group == 0x0004 && el->element == 0x1500 && el->GetValueText("") == "S1\\IM1") {
                // DICOM values have an even length, so the 13 characters are padded with a space
                // to 14. The name expected further down has no padding.
                el->SetValueBytes("..\\ESCAPE\\IM1 ", 14);
                changed = true;
            }
    ASSERT_TRUE(changed);
    auto dlg = Open();
    ASSERT_TRUE(dlg->Tree()->SelectLevelItem(Level::kSeries, 0));
    EXPECT_EQ(dlg->StudyList().GetSeriesAt(0)->GetFileCount(), 20u);
    dlg->m_radComplete->click();
    dlg->m_btnOpen->click();
    ASSERT_EQ(opened_.size(), 1u);
    // The name still reaches the opener as listed; it is the loading that passes it over.
    EXPECT_EQ(opened_[0].front(), "..\\ESCAPE\\IM1");
    // The refused name is passed over: the other 19 images load.
    for (const auto& doc : documents_.docs)
        EXPECT_EQ(doc->GetFrameCount(), 19);
}

TEST_F(LargeDataset, TheToolProposesAndItsDialogStepsShowTheDialogs)
{
    const fs::path shots = tree_.Out("shots");
    fs::create_directories(shots);
    const std::string tool = TAVREN_BINARY_DIR "/bin/zvtool";
    // Runs the tool through a POSIX shell, waits for it and returns its exit status with
    // everything it printed. Standard error goes to the same log, and each run overwrites the
    // last.
    const auto run = [&](const std::string& args) {
        const fs::path log = tree_.Out("log.txt");
        const std::string command =
            "TAVREN_SCREENSHOT_DIR=" + shots.string() + " " + tool + " " + args + " >" + log.string() + " 2>&1";
        const int status = std::system(command.c_str());
        std::ifstream in(log);
        return std::pair{status, std::string(std::istreambuf_iterator<char>(in), {})};
    };
    // So little memory that only a few images fit.
    const double physical = 2 * 36 * 1.25 / 1048576.0;
    char available[32];
    // The value is about 0.0000858, and std::to_string would keep only six decimals of it.
    std::snprintf(available, sizeof available, "%.10f", physical);
    const auto [status, out] = run("largeset " + (Big() / "DICOMDIR").string() + " --available-mb " + available);
    ASSERT_EQ(status, 0) << out;
    MCStudyList list;
    list.LoadFolder(Big().string(), true, "");
    // The expected text is worked out from the real file sizes with the same functions the dialog
    // uses. The comparison is exact, so any extra line from the tool fails it, as does a different
    // order of series.
    std::string expected;
    for (int s = 0; s < 2; ++s) {
        MCSeriesEntry* series = list.GetSeriesAt(s);
        const auto n = static_cast<std::int32_t>(series->GetFileCount());
        const LargeDatasetProposal p = ProposeLargeDataset(
            LargeDatasetFiguresOf(n, double(series->GetTotalSize()) / 1048576.0, physical / 1.25));
        expected += series->seriesInstanceUID + " files=" + std::to_string(n) + " from=0 to=" + std::to_string(n - 1) +
                    " range-step=" + std::to_string(p.rangeStep) + " subseries-size=" + std::to_string(p.subseriesSize) +
                    " subset-step=" + std::to_string(p.subsetStep) + "\n";
        // Makes sure the memory figure really forces thinning; otherwise the comparison would only
        // cover the trivial proposal.
        EXPECT_GT(p.rangeStep, 1);
    }
    EXPECT_EQ(out, expected);

    for (const std::string& step : {"largeset --path " + Big().string() + " --select series:1",
                                    "series --path " + (Big() / "S2").string(),
                                    "study --path " + (Big() / "S1").string()}) {
        const auto [shown, log] = run("run --dialog " + step);
        EXPECT_EQ(shown, 0) << log;
    }
    // Each step leaves a picture named after its dialog in the folder passed through the
    // environment.
    for (const char* name : {"MCDlgOpenLargeDataset", "MCDlgOpenSeries", "MCDlgOpenStudy"})
        EXPECT_TRUE(fs::exists(shots / (std::string(name) + ".png"))) << name;
}

}  // namespace
}  // namespace tavren::media::testing

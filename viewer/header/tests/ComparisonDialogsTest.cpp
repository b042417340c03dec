/*
 * Runs the comparison dialogs offscreen against a generated pair of DICOM files and checks rows,
 * cell colours, prompts and stored recent lists. The fixture makes the files and puts a scripted
 * prompt service in place, so a test queues its answer before the call that prompts and afterwards
 * reads the transcript for what was shown. The file dialog merges both files into one list, and a
 * double click leads on to a value or sequence view. Those views are also built directly from tags
 * found in the two files, or from tags made by hand, with a null tag standing for the side that
 * lacks the element.
 */
#include "viewer/header/MCDlgCompareFiles.h"
#include "viewer/header/MCDlgCompareValues.h"

#include "platform/settings/Settings.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/PromptService.h"
#include "viewer/ui/controls/MCDropFilesCombo.h"
#include "viewer/ui/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <QPushButton>

#include <cctype>
#include <cstdlib>
#include <filesystem>

namespace tavren::header {
namespace {

class CompareDialogs : public ::testing::Test {
protected:
    // The application comes first because Qt widgets cannot be built without it. The prompt
    // service is replaced for each test, so every transcript starts empty.
    void SetUp() override {
        ui::test::app();
        ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
        ui::installDialogAnswerer(true);
        // The script writes left.dcm and right.dcm into the temporary folder. Its output is
        // discarded, so a failure shows through the exit status alone.
        const std::string cmd = TAVREN_TEST_PYTHON " " TAVREN_SOURCE_DIR "/viewer/header/tests/make_compare_fixtures.py " +
                                dir_.path().string() + " >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) TAVREN_MISSING_TOOL() << "the system python with pydicom is not installed";
        left_ = (dir_ / "left.dcm").string();
        right_ = (dir_ / "right.dcm").string();
    }
    void TearDown() override { ui::removeDialogAnswerer(); }

    // Looks a row up by the exact text of its tag column, such as "0008, 0020", and gives null
    // when there is none. A caller that dereferences the result directly relies on the fixture
    // files holding that tag.
    static QTreeWidgetItem* Row(MCDlgCompareFiles& dlg, const char* tag) {
        const auto found = dlg.List()->findItems(QString::fromLatin1(tag), Qt::MatchExactly, 0);
        return found.isEmpty() ? nullptr : found.first();
    }

    tavren::test::TempSuiteFolders folders_;
    tavren::test::TempDir dir_;
    std::string left_, right_;
};

TEST_F(CompareDialogs, MergesColoursAndEnablesExportForTwoFiles) {
    MCDlgCompareFiles dlg;
    // Export needs both sides: it stays disabled with no file and with one, and becomes enabled
    // once the second is chosen.
    EXPECT_FALSE(dlg.ExportButton()->isEnabled());
    dlg.ChooseFile(true, left_);
    EXPECT_FALSE(dlg.ExportButton()->isEnabled());
    // One file: its side only, plain.
    ASSERT_NE(Row(dlg, "0010, 0010"), nullptr);
    // With nothing to compare against, a left element is not marked as left-only; that colour
    // appears once the right file is there.
    EXPECT_EQ(Row(dlg, "0010, 0010")->background(2).color(), QColor(Qt::white));
    dlg.ChooseFile(false, right_);
    EXPECT_TRUE(dlg.ExportButton()->isEnabled());
    dlg.show();
    ui::test::SaveScreenshot(dlg, "MCDlgCompareFiles");

    // (0008,0020) both, (0008,0030) right only, (0010,0010) left only, in that order.
    QStringList order;
    for (int i = 0; i < dlg.List()->topLevelItemCount(); ++i) order << dlg.List()->topLevelItem(i)->text(0);
    // indexOf gives -1 for a missing row, hence the check on the first index: otherwise an absent
    // date with the time at row 0 would satisfy date + 1.
    const int date = order.indexOf("0008, 0020"), time = order.indexOf("0008, 0030"), name = order.indexOf("0010, 0010");
    ASSERT_GE(date, 0);
    EXPECT_EQ(time, date + 1);
    EXPECT_GT(name, time);

    QTreeWidgetItem* both = Row(dlg, "0008, 0020");
    // Column 0 is the tag, columns 1 and 2 belong to the left file and 3 and 4 to the right. A
    // one-sided row is coloured on the side that has the element and stays white and empty on the
    // other.
    EXPECT_EQ(both->background(0).color(), kTagColumnColour);
    EXPECT_EQ(both->background(2).color(), QColor(Qt::white));
    QTreeWidgetItem* rightOnly = Row(dlg, "0008, 0030");
    EXPECT_EQ(rightOnly->background(1).color(), QColor(Qt::white));
    EXPECT_EQ(rightOnly->background(4).color(), kRightOnlyColour);
    EXPECT_TRUE(rightOnly->text(2).isEmpty());
    QTreeWidgetItem* leftOnly = Row(dlg, "0010, 0010");
    EXPECT_EQ(leftOnly->background(2).color(), kLeftOnlyColour);
    EXPECT_EQ(leftOnly->background(3).color(), QColor(Qt::white));
    QTreeWidgetItem* different = Row(dlg, "0028, 1201");
    // An element present in both files with unequal values is coloured on both sides.
    EXPECT_EQ(different->background(1).color(), kDifferentColour);
    EXPECT_EQ(different->background(4).color(), kDifferentColour);

    // The report through the save prompt.
    const auto out = dir_ / "report.html";
    ui::prompts().queueAnswer(out.string());
    dlg.SaveReport();
    EXPECT_TRUE(std::filesystem::exists(out));
    // The parent folders do not exist, so the report cannot be created and the dialog has to say
    // so in a prompt.
    ui::prompts().queueAnswer((dir_ / "no" / "such" / "report.html").string());
    dlg.SaveReport();
    ASSERT_FALSE(ui::prompts().transcript().empty());
    EXPECT_EQ(ui::prompts().transcript().back().text, "File creation error");
}

TEST_F(CompareDialogs, RecentListsDropMissingFilesAndKeepEight) {
    MCDlgCompareFiles dlg;
    dlg.ChooseFile(true, left_);
    EXPECT_EQ(dlg.RecentLeft().Slots()[0], left_);
    const std::string gone = (dir_ / "gone.dcm").string();
    // A missing path is refused as a whole: a prompt appears, no left file remains loaded, and
    // neither the combo nor the recent list takes the path.
    dlg.ChooseFile(true, gone);
    ASSERT_FALSE(ui::prompts().transcript().empty());
    EXPECT_EQ(ui::prompts().transcript().back().text, "File could not be found    ");
    EXPECT_EQ(dlg.LeftFile(), nullptr);
    EXPECT_EQ(dlg.LeftCombo()->findText(QString::fromStdString(gone)), -1);
    EXPECT_EQ(dlg.RecentLeft().Slots()[0], left_);

    // Nine readable paths: the first leaves, the ninth lands in "URL8".
    for (int i = 0; i < 9; ++i) {
        // The copies have to exist on disk, since a path that cannot be found does not enter the
        // list. With eight slots, copy0 is pushed out by copy8, which leaves copy1 in URL1 and
        // copy8 in URL8.
        const auto copy = dir_ / ("copy" + std::to_string(i) + ".dcm");
        std::filesystem::copy_file(left_, copy);
        dlg.ChooseFile(false, copy.string());
    }
    EXPECT_EQ(GetSetting("ZeltoViewer", "Recent Compare List2", "URL1"), (dir_ / "copy1.dcm").string());
    EXPECT_EQ(GetSetting("ZeltoViewer", "Recent Compare List2", "URL8"), (dir_ / "copy8.dcm").string());
    // The same path in other letter case changes nothing.
    std::string upper = (dir_ / "copy8.dcm").string();
    // The cast matters because toupper is undefined for negative values, which a plain char above
    // 0x7F can have.
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    // A separate list object reads the stored settings back, so this also shows that the dialog
    // had saved its list. Slot index 7 corresponds to "URL8".
    RecentFileList list("Recent Compare List2");
    list.Load();
    EXPECT_FALSE(list.Add(upper));
    EXPECT_EQ(list.Slots()[7], (dir_ / "copy8.dcm").string());

    // The right box lists its entries sorted, whatever order they were chosen in.
    dlg.ChooseFile(false, right_);
    // Right is chosen before left on purpose: in sorted order left.dcm precedes right.dcm, so a
    // box that kept the order of choice would fail.
    dlg.ChooseFile(false, left_);
    QStringList entries;
    for (int i = 0; i < dlg.RightCombo()->count(); ++i) entries << dlg.RightCombo()->itemText(i);
    QStringList sorted = entries;
    sorted.sort();
    EXPECT_EQ(entries, sorted);
    EXPECT_TRUE(entries.contains(QString::fromStdString(left_)));
}

TEST_F(CompareDialogs, DoubleClickOpensTheValueOrSequenceView) {
    MCDlgCompareFiles dlg;
    dlg.ChooseFile(true, left_);
    dlg.ChooseFile(false, right_);
    // Clicks and then double-clicks a row, and returns the caption of whatever that added to the
    // transcript, or an empty string if nothing opened. The click has to come first because
    // OnListDoubleClick is not told which row is meant.
    auto open = [&](const char* tag) {
        const std::size_t before = ui::prompts().transcript().size();
        dlg.OnListClick(Row(dlg, tag));
        dlg.OnListDoubleClick();
        const auto& t = ui::prompts().transcript();
        return t.size() > before ? t.back().caption : std::string();
    };
    EXPECT_EQ(open("0008, 1110"), "Referenced Study Sequence");
    EXPECT_EQ(open("0028, 0010"), "Rows");
    EXPECT_EQ(open("0028, 1201"), "");  // OW opens nothing
    EXPECT_EQ(open("0028, 0034"), "");  // IS opens nothing

    // A right click selects nothing: the row keeps its colours.
    Row(dlg, "0028, 0010")->setSelected(true);
    emit dlg.List()->customContextMenuRequested(QPoint());
    EXPECT_TRUE(dlg.List()->selectedItems().isEmpty());
}

TEST_F(CompareDialogs, ValueViewNumbersAndColours) {
    MCDicomFile a, b;
    ASSERT_TRUE(a.OpenDirect(left_, false));
    ASSERT_TRUE(b.OpenDirect(right_, false));
    MCDlgCompareNumbers us(a.dicom.FindTag(0x0021, 0x1010), b.dicom.FindTag(0x0021, 0x1010));
    ASSERT_TRUE(us.OnInitDialog());
    QTreeWidget* list = us.List();
    // The longer side sets the number of rows: the right file has no second value, so its cell
    // stays empty while the row remains.
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "1");
    EXPECT_EQ(list->topLevelItem(2)->text(0), "3");
    EXPECT_EQ(list->topLevelItem(0)->text(2), "1");
    EXPECT_TRUE(list->topLevelItem(1)->text(2).isEmpty());
    EXPECT_EQ(list->topLevelItem(2)->text(1), "3");
    for (int r = 0; r < 3; ++r) {
        // Each row gets the different colour on both sides, including those where one side has no
        // value.
        EXPECT_EQ(list->topLevelItem(r)->background(1).color(), kDifferentColour);
        EXPECT_EQ(list->topLevelItem(r)->background(2).color(), kDifferentColour);
    }
    MCDlgCompareNumbers fl(a.dicom.FindTag(0x0018, 0x7030), b.dicom.FindTag(0x0018, 0x7030));
    ASSERT_TRUE(fl.OnInitDialog());
    ASSERT_EQ(fl.List()->topLevelItemCount(), 2);
    // The rows of this element count from 0, whereas those of the previous one count from 1.
    EXPECT_EQ(fl.List()->topLevelItem(0)->text(0), "0");
    EXPECT_EQ(fl.List()->topLevelItem(1)->text(1), "2.500000");
    EXPECT_EQ(fl.List()->topLevelItem(1)->background(2).color(), QColor(Qt::white));
    MCDlgCompareNumbers ss(a.dicom.FindTag(0x0018, 0x9219), nullptr);
    ASSERT_TRUE(ss.OnInitDialog());
    EXPECT_EQ(ss.List()->topLevelItem(0)->background(1).color(), kLeftOnlyColour);
    // An element the number view cannot show, or two null tags, makes OnInitDialog return false;
    // exec then gives -1.
    EXPECT_FALSE(MCDlgCompareNumbers(a.dicom.FindTag(0x0028, 0x1201), nullptr).OnInitDialog());
    EXPECT_FALSE(MCDlgCompareNumbers(nullptr, nullptr).OnInitDialog());
    EXPECT_EQ(MCDlgCompareNumbers(a.dicom.FindTag(0x0028, 0x0034), nullptr).exec(), -1);

    // A sequence in one file only: its items as one-sided rows.
    MCDlgCompareSQ sq(nullptr, a.dicom.FindTag(0x0008, 0x1110));
    // The tag is passed as the right side, so its rows take the right-only colour in column 4.
    ASSERT_TRUE(sq.OnInitDialog());
    EXPECT_EQ(sq.windowTitle(), "Referenced Study Sequence");
    EXPECT_EQ(sq.Items()->count(), 1);
    ASSERT_EQ(sq.List()->topLevelItemCount(), 1);
    EXPECT_EQ(sq.List()->topLevelItem(0)->text(0), "0008, 0100");
    EXPECT_EQ(sq.List()->topLevelItem(0)->background(4).color(), kRightOnlyColour);
    // An item's lengths of 2 GiB or more read as they are; the undefined length reads -1.
    dicom::MCDicomTag sequence(0x0008, 0x1115);
    auto item = std::make_unique<dicom::MCDicomTag>(0xFFFE, 0xE000);
    auto longer = std::make_unique<dicom::MCDicomTag>(0x0009, 0x1010);
    // 0xFFFFFFF0 is 4294967280; read as a signed 32-bit number it would come out as -16. The
    // lengths are set before the tags are moved into the item, because the local pointers are null
    // afterwards.
    longer->longLength = 0xFFFFFFF0u;
    auto open = std::make_unique<dicom::MCDicomTag>(0x0009, 0x1011);
    open->longLength = dicom::kUndefinedLength;
    item->AddItem(std::move(longer));
    item->AddItem(std::move(open));
    sequence.AddItem(std::move(item));
    MCDlgCompareSQ lengths(&sequence, nullptr);
    ASSERT_TRUE(lengths.OnInitDialog());
    ASSERT_EQ(lengths.List()->topLevelItemCount(), 2);
    EXPECT_EQ(lengths.List()->topLevelItem(0)->text(1), "4294967280");
    EXPECT_EQ(lengths.List()->topLevelItem(1)->text(1), "-1");
    EXPECT_EQ(MCTagList::TipText("0010, 0010"), "(0010, 0010), PN, Patient's Name");
    EXPECT_TRUE(MCTagList::TipText("").isEmpty());
    // Group length elements (element 0000) and group 0000 have no tip.
    EXPECT_TRUE(MCTagList::TipText("0008, 0000").isEmpty());
    EXPECT_TRUE(MCTagList::TipText("0000, 0010").isEmpty());
}

}  // namespace
}  // namespace tavren::header

/*
 * Drives the hex viewer dialog as a user would and checks that its parts agree: a path handed to
 * the dialog or typed into its box fills the element tree, the hex pane and the size text. From
 * there a tree selection must mark the element's bytes and fill the property list, and a click on
 * a byte must select its element in the tree. Messages go to a scripted prompt service whose
 * transcript the tests read instead of meeting a real message box. Files that cannot be shown must
 * leave the dialog empty.
 */
#include "viewer/header/MCDlgHexViewer.h"

#include "platform/testing/PipeWatch.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/PromptService.h"
#include "viewer/header/MCDlgCompareFiles.h"
#include "viewer/header/tests/LargeDicom.h"
#include "viewer/ui/controls/MCDropFilesCombo.h"
#include "viewer/ui/controls/MCWndHexEditor.h"
#include "viewer/ui/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <functional>

#include <sys/resource.h>
#include <sys/stat.h>

namespace tavren::header {
namespace {

// The samples are read from where the system's pydicom package puts them; without it the tests
// that load them fail.
const std::string kHexFiles = "/usr/lib/python3/dist-packages/pydicom/data/test_files/";

class HexViewer : public ::testing::Test {
protected:
    void SetUp() override {
        ui::test::app();
        // Replaced before each test, so that a transcript holds no messages from the test before.
        ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
    }
    // Looks at depth 0 only, so an element inside a sequence that carries the same tag is passed
    // over. The result points into the dialog's item map, or is null when the tag is absent.
    static const MCDlgHexViewer::TagItem* Find(const MCDlgHexViewer& dlg, std::uint16_t g, std::uint16_t e) {
        for (const auto& t : dlg.ItemMap())
            if (t.range.depth == 0 && t.range.tag->group == g && t.range.tag->element == e) return &t;
        return nullptr;
    }
    tavren::test::TempSuiteFolders folders_;
};

// A path typed into the file box loads once Enter confirms it: no message for each half-typed
// path on the way, and Enter does not close the dialog through its default button.
TEST_F(HexViewer, ATypedPathLoadsOnEnterInTheHexViewerAndTheComparison) {
    MCDlgHexViewer hex;
    MCDlgCompareFiles compare;
    const struct {
        QDialog* dialog;
        ui::MCDropFilesCombo* box;
        // A function rather than a value, because it is asked both before and after Enter.
        std::function<bool()> loaded;
    } cases[] = {
        {&hex, hex.FileBox(), [&] { return hex.RootItem() != nullptr; }},
        {&compare, compare.LeftCombo(), [&] { return compare.LeftFile() != nullptr; }},
    };
    for (const auto& c : cases) {
        c.dialog->show();
        QApplication::setActiveWindow(c.dialog);
        c.box->setFocus();
        // Both cases write to one transcript, so the count at the start of the case is compared,
        // not zero.
        const std::size_t messages = ui::prompts().transcript().size();
        QTest::keyClicks(c.box->lineEdit(), QString::fromStdString(kHexFiles + "CT_small.dcm"));
        EXPECT_EQ(ui::prompts().transcript().size(), messages);
        EXPECT_FALSE(c.loaded());
        QTest::keyClick(c.box->lineEdit(), Qt::Key_Return);
        EXPECT_TRUE(c.loaded()) << c.dialog->windowTitle().toStdString();
        EXPECT_TRUE(c.dialog->isVisible());
        EXPECT_EQ(ui::prompts().transcript().size(), messages);
    }
}

TEST_F(HexViewer, HighlightsHeaderAndValueOfTheSelectedElement) {
    MCDlgHexViewer dlg;
    dlg.ChooseFile(kHexFiles + "CT_small.dcm");
    ASSERT_NE(dlg.RootItem(), nullptr);
    EXPECT_EQ(dlg.SizeText()->text(), QStringLiteral("Size : 39206"));
    const auto& model = dlg.Editor()->model();
    // The header sizes follow the explicit VR encoding: tag 4, VR 2 and length 2 make 8 bytes for
    // the UID, while the pixel data's VR adds 2 reserved bytes and has a 4-byte length, making 12.
    struct Case {
        std::uint16_t g, e;
        int header;
    } cases[] = {{0x0008, 0x0016, 8}, {0x7FE0, 0x0010, 12}};
    for (const Case& c : cases) {
        const auto* t = Find(dlg, c.g, c.e);
        ASSERT_NE(t, nullptr);
        dlg.Tree()->setCurrentItem(t->item);
        const std::int64_t length = t->range.tag->GetLength();
        // The selection's end is inclusive, hence the 1 added: a 10-byte value behind an 8-byte
        // header must select 18 bytes.
        EXPECT_EQ(model.SelectionEnd() - model.SelectionStart() + 1, c.header + length) << c.e;
        // The value offset names the first byte after the header, so stepping back over the header
        // gives the element's start, which property row 3 must show too.
        EXPECT_EQ(model.SelectionStart(), std::int64_t(t->range.tag->valueOffset) - c.header);
        EXPECT_EQ(dlg.Properties()->topLevelItem(3)->text(1), QString::number(model.SelectionStart()));
    }
    // The root stands for no element, so choosing it must clear the marked bytes.
    dlg.Tree()->setCurrentItem(dlg.RootItem());
    EXPECT_FALSE(model.HasSelection());
    EXPECT_EQ(dlg.Properties()->topLevelItem(0)->text(1), QStringLiteral(" "));
    EXPECT_EQ(dlg.Recent().Slots()[0], kHexFiles + "CT_small.dcm");
}

// A DICOM file of 4 GiB and 4,868 bytes (sparse: it costs no disc): 4,094 frames of 1024 x 1024
// bytes after a private value of 2 MiB, then trailing padding whose tag lies past 2^32. Its bytes
// are read a page at a time and its elements with their long values left in the file, so it shows
// at a small cost in memory, with every offset and length as the file has them; the padding at its
// end can be selected, is scrolled into view, and its bytes clicked select it.
TEST_F(HexViewer, AFilePastFourGiBShowsItsBytesAndElements) {
    tavren::test::TempDir dir;
    const auto file = dir / "large.dcm";
    const tavren::test::LargeDicom made = tavren::test::WriteLargeDicom(file);
    const std::uint64_t size = made.size, padding = made.padding;
    // Unless the padding starts past 2^32, an offset cut to 32 bits would go unnoticed below.
    ASSERT_GT(padding, std::uint64_t(1) << 32);

    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    // The figure is the peak of the whole process, in kB, so what earlier work used is subtracted.
    // The limit of 102,400 kB is 100 MiB, far less than the file.
    const long peakBefore = usage.ru_maxrss;
    MCDlgHexViewer dlg;
    dlg.show();
    dlg.ChooseFile(file.string());
    ASSERT_NE(dlg.RootItem(), nullptr);
    ::getrusage(RUSAGE_SELF, &usage);
    EXPECT_LT(usage.ru_maxrss - peakBefore, 100 * 1024) << "kB more at the peak";
    EXPECT_EQ(dlg.SizeText()->text(), QStringLiteral("Size : 4294972164"));
    const auto& model = dlg.Editor()->model();
    EXPECT_EQ(model.Length(), size);
    EXPECT_EQ(model.ByteAt(128), 'D');
    // Cut to 32 bits, this offset of 4294972163 would become 4867 and read a byte near the start.
    EXPECT_EQ(model.ByteAt(size - 1), 0);

    const auto* frames = Find(dlg, 0x7FE0, 0x0010);
    const auto* trailing = Find(dlg, 0xFFFC, 0xFFFC);
    ASSERT_TRUE(frames && trailing);
    dlg.Tree()->setCurrentItem(frames->item);
    // 4,094 frames of 1,048,576 bytes; as a signed 32-bit number this length would be negative.
    EXPECT_EQ(dlg.Properties()->topLevelItem(5)->text(1), QStringLiteral("4292870144"));
    dlg.Tree()->setCurrentItem(trailing->item);
    // Rows 3, 4 and 5 hold the element's start, its value's start 12 bytes on, and the value's
    // length up to the end of the file.
    EXPECT_EQ(dlg.Properties()->topLevelItem(3)->text(1), QString::number(padding));
    EXPECT_EQ(dlg.Properties()->topLevelItem(4)->text(1), QString::number(padding + 12));
    EXPECT_EQ(dlg.Properties()->topLevelItem(5)->text(1), QString::number(size - padding - 12));
    EXPECT_EQ(model.SelectionStart(), std::int64_t(padding));
    EXPECT_EQ(model.SelectionEnd(), std::int64_t(size - 1));

    // Taken while the padding is in view, as the point depends on the scroll position; the click
    // below reuses it.
    const QPoint value = dlg.Editor()->CellCenter(padding + 16, false);
    ASSERT_FALSE(value.isNull()) << "the element is out of view";
    ui::test::SaveScreenshot(dlg, "MCDlgHexViewer-past-4GiB");
    dlg.Tree()->setCurrentItem(dlg.RootItem());
    EXPECT_TRUE(dlg.Editor()->CellCenter(padding + 16, false).isNull());  // back at the top
    dlg.Tree()->setCurrentItem(trailing->item);
    {
        // With the tree's signals blocked, its current item goes back to the root while the pane
        // stays scrolled to the padding. Otherwise the pane would return to the top and the click
        // would land on another byte; and were the padding still current, the click would prove
        // nothing.
        const QSignalBlocker quiet(dlg.Tree());
        dlg.Tree()->setCurrentItem(dlg.RootItem());
    }
    QTest::mouseClick(dlg.Editor(), Qt::LeftButton, {}, value);
    ASSERT_NE(dlg.Tree()->currentItem(), nullptr);
    EXPECT_TRUE(dlg.Tree()->currentItem()->text(0).startsWith(QStringLiteral("(FFFC,FFFC)")));
}

TEST_F(HexViewer, ClickInsideAnItemSelectsTheSequence) {
    MCDlgHexViewer dlg;
    dlg.show();
    dlg.ChooseFile(kHexFiles + "nested_priv_SQ.dcm");
    ui::test::SaveScreenshot(dlg, "MCDlgHexViewer");
    const MCDlgHexViewer::TagItem* inner = nullptr;
    // Keeps the first element at least two levels down, so the byte clicked lies inside nested
    // items.
    for (const auto& t : dlg.ItemMap())
        if (t.range.depth >= 2) inner = inner ? inner : &t;
    ASSERT_NE(inner, nullptr);
    const QPoint at = dlg.Editor()->CellCenter(std::uint32_t(inner->range.valueOffset), false);
    ASSERT_FALSE(at.isNull());
    QTest::mouseClick(dlg.Editor(), Qt::LeftButton, {}, at);
    QTreeWidgetItem* current = dlg.Tree()->currentItem();
    ASSERT_NE(current, nullptr);
    // The tree must settle on the outermost sequence holding the byte, a direct child of the root,
    // not on the nested element.
    EXPECT_EQ(current->parent(), dlg.RootItem());
    EXPECT_TRUE(current->text(0).startsWith(QStringLiteral("(0001,0001)")));
}

TEST_F(HexViewer, NonDicomFileLeavesTheRecentList) {
    tavren::test::TempDir dir;
    const std::string text = (dir / "notes.txt").string();
    std::ofstream(text) << "not a DICOM file at all";
    MCDlgHexViewer dlg;
    dlg.ChooseFile(text);
    // Stops the test here if nothing was said, since the last record of an empty transcript may
    // not be read.
    ASSERT_FALSE(ui::prompts().transcript().empty());
    EXPECT_EQ(ui::prompts().transcript().back().text, "Invalid DICOM file    ");
    EXPECT_EQ(dlg.RootItem(), nullptr);
    EXPECT_EQ(dlg.Tree()->topLevelItemCount(), 0);
    EXPECT_EQ(dlg.SizeText()->text(), QStringLiteral("Size : 0"));
    // The refused path must be gone from the box's list, where -1 means not found, as well as from
    // the recent slots.
    EXPECT_EQ(dlg.FileBox()->findText(QString::fromStdString(text)), -1);
    EXPECT_TRUE(dlg.Recent().Slots()[0].empty());
}

// A named pipe is named as the other open roads name it, and never opened: its open would hold
// the window until a writer came.
TEST_F(HexViewer, ANamedPipeIsNamedWithoutBeingOpened) {
    tavren::test::TempDir dir;
    const std::string fifo = (dir / "pipe.dcm").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Set up before the file is chosen, so that an open during the choice would be noticed.
    tavren::test::PipeWatch watch(fifo);
    MCDlgHexViewer dlg;
    dlg.ChooseFile(fifo);
    ASSERT_FALSE(ui::prompts().transcript().empty());
    EXPECT_EQ(ui::prompts().transcript().back().text, "Cannot open " + fifo + ": it is not a regular file");
    EXPECT_EQ(dlg.RootItem(), nullptr);
    EXPECT_EQ(dlg.SizeText()->text(), QStringLiteral("Size : 0"));
    EXPECT_FALSE(watch.opened());
}

}  // namespace
}  // namespace tavren::header

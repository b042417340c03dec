// The dictionary editor and its list offscreen: in-place editing of each column, "Save" and its
// failure.
#include "viewer/header/MCDictionaryList.h"
#include "viewer/header/MCDlgEditDictionary.h"

#include "platform/testing/TestSupport.h"
#include "platform/testing/WriteFailure.h"
#include "platform/ui/PromptService.h"
#include "viewer/ui/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tavren::header {
namespace {

std::string FileText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

QStringList Cells(const QTreeWidget& list, int column) {
    QStringList out;
    for (int i = 0; i < list.topLevelItemCount(); ++i) out << list.topLevelItem(i)->text(column);
    return out;
}

class DictionaryEditor : public ::testing::Test {
protected:
    void SetUp() override {
        ui::test::app();
        ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
        path_ = dir_ / "user.dic";
        std::ofstream(path_, std::ios::binary) << "0009 1001 LO My private tag\r\n"
                                                   "0009 1002 ui Second\r\n"
                                                   "\r\n"
                                                   "0009 1003 XX Third\r\n";
    }
    // The dialog shown and active, with a box beside the list that can take the focus.
    void Show(MCDlgEditDictionary& dlg) {
        other_ = new QLineEdit(&dlg);
        other_->setObjectName("other");
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        QApplication::setActiveWindow(&dlg);
    }
    void Edit(MCDlgEditDictionary& dlg, int row, int column) {
        dlg.m_List->m_nEditRow = row;
        dlg.m_List->m_nEditColumn = column;
        dlg.m_List->BeginCellEdit();
    }
    tavren::test::TempDir dir_;
    std::filesystem::path path_;
    QLineEdit* other_ = nullptr;
};

TEST_F(DictionaryEditor, NumberCellsKeepTheirValueAndAnEmptiedNumberDeletesItsRowOnly) {
    const struct {
        int column;
        const char* typed;
        QStringList groups, elements;
    } cases[] = {
        {0, "0x0028", {"9", "28", "9"}, {"1001", "1002", "1003"}},
        {0, "0028H", {"9", "28", "9"}, {"1001", "1002", "1003"}},
        {0, "28", {"9", "28", "9"}, {"1001", "1002", "1003"}},
        {1, "0010", {"9", "9", "9"}, {"1001", "10", "1003"}},
        {1, "", {"9", "9"}, {"1001", "1003"}},
        {0, "", {"9", "9"}, {"1001", "1003"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        MCDlgEditDictionary dlg(path_.string());
        Show(dlg);
        Edit(dlg, 1, c.column);
        ASSERT_NE(dlg.m_List->Edit(), nullptr);
        EXPECT_EQ(dlg.m_List->Edit()->selectedText(), dlg.m_List->topLevelItem(1)->text(c.column));
        dlg.m_List->Edit()->setText(QString::fromLatin1(c.typed));
        other_->setFocus();
        EXPECT_EQ(dlg.m_List->Edit(), nullptr);
        EXPECT_EQ(Cells(*dlg.m_List, 0), c.groups);
        EXPECT_EQ(Cells(*dlg.m_List, 1), c.elements);
        dlg.reject();
    }
}

TEST_F(DictionaryEditor, DescriptionsAndVRCombo) {
    MCDlgEditDictionary dlg(path_.string());
    Show(dlg);
    ui::test::SaveScreenshot(dlg, "MCDlgEditDictionary");
    // An emptied description keeps the old one; a typed one stays on one line, % signs and all.
    Edit(dlg, 0, 3);
    dlg.m_List->Edit()->setText("");
    other_->setFocus();
    Edit(dlg, 2, 3);
    dlg.m_List->Edit()->setText("100% of\nit");
    other_->setFocus();
    EXPECT_EQ(Cells(*dlg.m_List, 3), (QStringList{"My private tag", "Second", "100% of it"}));
    // The combo opens on the cell's code in any case, else on AE.
    const struct {
        int row;
        const char* shown;
    } combos[] = {{1, "UI"}, {2, "AE"}};
    for (const auto& c : combos) {
        Edit(dlg, c.row, 2);
        ASSERT_NE(dlg.m_List->Combo(), nullptr);
        EXPECT_EQ(dlg.m_List->Combo()->count(), 26);
        EXPECT_EQ(dlg.m_List->Combo()->currentText(), c.shown);
        other_->setFocus();
        EXPECT_EQ(dlg.m_List->Combo(), nullptr);
        EXPECT_EQ(dlg.m_List->topLevelItem(c.row)->text(2), c.shown);
    }
    // Scrolling sideways commits the typed number and closes the editor.
    dlg.m_List->setColumnWidth(3, 2000);
    Edit(dlg, 0, 0);
    dlg.m_List->Edit()->setText("7");
    dlg.m_List->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(dlg.m_List->Edit(), nullptr);
    EXPECT_EQ(dlg.m_List->topLevelItem(0)->text(0), "7");
}

TEST_F(DictionaryEditor, SaveWritesTheRowsAndAFailureKeepsTheFile) {
    {
        MCDlgEditDictionary dlg(path_.string());
        Show(dlg);
        EXPECT_FALSE(dlg.m_btnDeleteRow->isEnabled());
        dlg.m_List->topLevelItem(2)->setSelected(true);
        EXPECT_TRUE(dlg.m_btnDeleteRow->isEnabled());
        dlg.m_btnDeleteRow->click();
        EXPECT_FALSE(dlg.m_btnDeleteRow->isEnabled());
        // Insert Row opens the group editor on a new last row.
        dlg.m_btnInsertRow->click();
        ASSERT_NE(dlg.m_List->Edit(), nullptr);
        EXPECT_EQ(dlg.m_List->m_nEditRow, 2);
        dlg.m_List->Edit()->setText("0010");
        Edit(dlg, 2, 1);
        dlg.m_List->Edit()->setText("10");
        Edit(dlg, 2, 2);
        dlg.m_List->Combo()->setCurrentText("US");
        dlg.m_btnSave->click();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }
    // The blank third line did not end the reading, and the deleted row left no line behind.
    EXPECT_EQ(FileText(path_), "9 1001 LO My private tag\r\n9 1002 ui Second\r\n10 10 US Patient's Name\r\n");
    EXPECT_TRUE(ui::prompts().transcript().empty());

    // A write that fails (a full disc) keeps the old file, and the dialog says so.
    const std::string before = FileText(path_);
    {
        MCDlgEditDictionary dlg(path_.string());
        Show(dlg);
        dlg.m_List->topLevelItem(0)->setText(3, "Changed");
        {
            tavren::test::FileSizeLimit full(16);
            dlg.m_btnSave->click();
        }
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
    }
    EXPECT_EQ(FileText(path_), before);
    ASSERT_EQ(ui::prompts().transcript().size(), 1u);
    EXPECT_EQ(ui::prompts().transcript()[0].text, path_.string() + " could not be opened!");
}

}  // namespace
}  // namespace tavren::header

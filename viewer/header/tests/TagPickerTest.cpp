// The tag picker over the working dictionary, and the file information box, offscreen.
#include "viewer/header/MCDlgFileInfo.h"
#include "viewer/header/MCDlgTagList.h"

#include "platform/dicomcore/DicomDictionary.h"
#include "platform/testing/TestSupport.h"
#include "viewer/ui/controls/MCEditTag.h"
#include "viewer/ui/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tavren::header {
namespace {

// The application object must exist before a widget is made, and the dictionary must be loaded
// before the dialog, whose rows are compared with it.
class TagPicker : public ::testing::Test {
protected:
    void SetUp() override {
        ui::test::app();
        dicom::LoadDicomDictionary();
    }
    // Gives the row of the first selected item, or -1 when nothing is selected. Rows are counted
    // in the list as it is filled now, so they shift when the group filter changes.
    static int Selected(const MCDlgTagList& d) {
        const auto s = d.m_List->selectedItems();
        return s.isEmpty() ? -1 : d.m_List->indexOfTopLevelItem(s.first());
    }
    // Column 2 holds the element's name; column 0, used further down, holds the group.
    static QString SelectedName(const MCDlgTagList& d) {
        const int row = Selected(d);
        return row < 0 ? QString() : d.m_List->topLevelItem(row)->text(2);
    }
};

TEST_F(TagPicker, BrowseModeHasOneCloseButtonAndCancels) {
    MCDlgTagList d(nullptr, false);
    d.show();
    ui::test::SaveScreenshot(d, "MCDlgTagList");
    // The visibility checks need the show() above, because children of a hidden window count as
    // hidden whatever their own state.
    EXPECT_FALSE(d.m_btnOK->isVisible());
    EXPECT_TRUE(d.m_btnCancel->isVisible());
    EXPECT_EQ(d.m_btnCancel->text(), "Close");
    EXPECT_FALSE(d.m_btnHelp->isVisible());
    EXPECT_EQ(d.m_List->topLevelItemCount(), int(dicom::DicomDictionary().size()));
    d.m_btnCancel->click();
    // Close goes through the cancel button, so browsing ends as Rejected and a caller can't take
    // it for a pick.
    EXPECT_EQ(d.result(), QDialog::Rejected);
}

TEST_F(TagPicker, SelectModePreselectsAndHandsThePickedTagBack) {
    MCDlgTagList d(nullptr, true);
    // The tag to preselect is set before show(); the row is already selected when the window is
    // up.
    d.m_nGroup = 0x0010;
    d.m_nElement = 0x0010;
    d.show();
    EXPECT_EQ(SelectedName(d), "Patient's Name");
    EXPECT_TRUE(d.m_btnOK->isEnabled());
    EXPECT_EQ(d.m_btnCancel->text(), "Cancel");
    // Find Next from there, in any letter case, up to "not found!" past the last match.
    d.m_editFind->setText("patient's birth t");
    EXPECT_TRUE(d.m_btnFindNext->isEnabled());
    d.m_btnFindNext->click();
    EXPECT_EQ(SelectedName(d), "Patient's Birth Time");
    EXPECT_FALSE(d.m_lblNotFound->isVisible());
    // A search without a further match keeps the selection where it was and does not wrap to the
    // top, so the row is remembered for comparison.
    const int hit = Selected(d);
    d.m_btnFindNext->click();
    EXPECT_EQ(Selected(d), hit);
    EXPECT_TRUE(d.m_lblNotFound->isVisible());
    EXPECT_TRUE(d.m_frameNotFound->isVisible());
    d.m_editFind->setText("patient's n");
    // Changing the find text takes back the "not found!" of the previous search before a new one
    // is run.
    EXPECT_FALSE(d.m_lblNotFound->isVisible());
    // The search goes upwards from Birth Time, the row the last successful search left selected.
    d.m_btnFindPrevious->click();
    EXPECT_EQ(SelectedName(d), "Patient's Name");
    d.m_btnOK->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.m_nGroup, 0x0010);
    EXPECT_EQ(d.m_nElement, 0x0010);
}

TEST_F(TagPicker, GroupFilterFindPreviousWithoutSelectionAndClick) {
    MCDlgTagList d(nullptr, true);
    d.show();
    // The mouse click at the end aims at a row's position, so the window has to be exposed and
    // laid out first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    EXPECT_FALSE(d.m_cmbGroup->isEnabled());
    // No tag was set before show(), so nothing is selected and there is nothing for OK to hand
    // back.
    EXPECT_FALSE(d.m_btnOK->isEnabled());
    d.m_chkOnlyGroup->click();
    EXPECT_TRUE(d.m_cmbGroup->isEnabled());
    // Ticking the box picks the first group by itself, so the list is never filtered by an empty
    // choice here.
    EXPECT_EQ(d.m_cmbGroup->currentIndex(), 0);
    const QString first = d.m_cmbGroup->currentText();
    std::size_t inFirstGroup = 0;
    // Counts the dictionary entries that share the first entry's group; each comparison adds 0 or
    // 1. The filtered list must have just as many rows.
    for (const auto& e : dicom::DicomDictionary()) inFirstGroup += e.group == dicom::DicomDictionary()[0].group;
    EXPECT_EQ(d.m_List->topLevelItemCount(), int(inFirstGroup));
    for (int i = 0; i < d.m_List->topLevelItemCount(); ++i) ASSERT_EQ(d.m_List->topLevelItem(i)->text(0), first);
    d.m_chkOnlyGroup->click();
    // Unticking clears the group choice to -1 and brings the whole dictionary back.
    EXPECT_EQ(d.m_cmbGroup->currentIndex(), -1);
    EXPECT_EQ(d.m_List->topLevelItemCount(), int(dicom::DicomDictionary().size()));

    d.m_editFind->setText("name");
    d.m_btnFindPrevious->click();
    // Without a selected row there is nothing above to search, so Find Previous reports "not
    // found!" although the dictionary has names that contain the text.
    EXPECT_TRUE(d.m_lblNotFound->isVisible());
    EXPECT_EQ(Selected(d), -1);
    // A click on a row clears the find text and disables both find buttons.
    d.m_List->scrollToTop();
    const QRect row = d.m_List->visualItemRect(d.m_List->topLevelItem(1));
    // visualItemRect answers in viewport coordinates, so the click goes to the viewport and not to
    // the list widget itself.
    QTest::mouseClick(d.m_List->viewport(), Qt::LeftButton, {}, row.center());
    // Events are processed while polling, so the find text may also be cleared by an event that
    // comes after the click has returned.
    EXPECT_TRUE(tavren::test::waitUntil(
        [&] {
            QApplication::processEvents();
            return d.m_editFind->text().isEmpty();
        },
        2000));
    EXPECT_EQ(Selected(d), 1);
    EXPECT_TRUE(d.m_btnOK->isEnabled());
    EXPECT_FALSE(d.m_btnFindNext->isEnabled());
    EXPECT_FALSE(d.m_btnFindPrevious->isEnabled());
    EXPECT_FALSE(d.m_lblNotFound->isVisible());
}

TEST(FileInfo, TheTextShowsReadOnlyWithItsLines) {
    ui::test::app();
    MCDlgFileInfo d;
    // The text is set before show(). Its CRLF pairs come back from the edit as single line feeds,
    // and the empty line between the two parts stays.
    d.m_strText = "Name: a.dcm\r\nPath: /x\r\n\r\nSize: 12 bytes";
    d.show();
    ui::test::SaveScreenshot(d, "MCDlgFileInfo");
    EXPECT_EQ(d.windowTitle(), "File Information");
    EXPECT_EQ(d.m_editText->toPlainText(), "Name: a.dcm\nPath: /x\n\nSize: 12 bytes");
    EXPECT_TRUE(d.m_editText->isReadOnly());
    EXPECT_EQ(d.m_editText->lineWrapMode(), QPlainTextEdit::NoWrap);
    d.m_btnClose->click();
    // Close accepts here, unlike the Close button of the tag list, which rejects.
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

// File Info of the program opens its dialog (a scripted run rejects it unanswered), no message.
TEST(FileInfo, TheCommandOpensTheDialog) {
    tavren::test::TempSuiteFolders folders;
    std::string err;
    // popen hands over standard output only, so 2>&1 brings in the error stream, where the prompt
    // lines may be written.
    const std::string command = std::string(TAVREN_BINARY_DIR) +
                                "/bin/zvtool run /usr/lib/python3/dist-packages/pydicom/data/test_files/CT_small.dcm "
                                "--answer ok --cmd 32807 2>&1";
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) err.append(buf, n);
        // pclose returns the wait status, which is 0 only when the program ended normally with
        // exit code 0. Should popen fail, the text stays empty and the search for the prompt below
        // fails the test.
        EXPECT_EQ(::pclose(p), 0) << err;
    }
    EXPECT_NE(err.find("prompt \"File Information\" answered ok"), std::string::npos) << err;
    // A message box about the file would leave a line with the file's name just before "answered";
    // none may be there.
    EXPECT_EQ(err.find("CT_small.dcm\" answered"), std::string::npos) << err;
}

// Each of these windows opens for scripts by its short name, its picture saved under that name.
TEST(FileInfo, ScriptsOpenTheOptionAndDictionaryWindows) {
    tavren::test::TempSuiteFolders folders;
    tavren::test::TempDir shots;
    const std::string dic = (shots / "user.dic").string();
    // One private element for the dictionary window: tag in hex, VR, then the name up to the line
    // end.
    std::ofstream(dic, std::ios::binary) << "0009 1001 LO My private tag\r\n";
    for (const std::string name : {"options", "tags", "dictionary", "fileinfo"}) {
        // The shell sets the screenshot folder for this one command only, so the test's own
        // environment is left as it is.
        const std::string command = "TAVREN_SCREENSHOT_DIR=" + shots.path().string() + " " + TAVREN_BINARY_DIR +
                                    "/bin/zvtool run "
                                    "/usr/lib/python3/dist-packages/pydicom/data/test_files/CT_small.dcm --dialog " +
                                    name + " --select " + dic + " > /dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << name;
        // A zero exit code alone doesn't show that the window opened; the picture does.
        EXPECT_TRUE(std::filesystem::exists(shots / (name + ".png"))) << name;
    }
}

}  // namespace
}  // namespace tavren::header

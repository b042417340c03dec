// The property grid: what each kind of row's editor changes, and the dragged column border.
#include "viewer/app/tests/ProgramFixture.h"
#include "viewer/ui/dialogs/MCPropertyListBox.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace tavren::ui {
namespace {

// Drives a property list box with row clicks, key presses, mouse drags and script answers, and
// checks what reaches the items behind it. The fixture owns the item vector and Show gives the
// list a pointer to it, so a test reads every edit straight from items_ and can write a value
// there before it opens a row. A test builds its list, calls Show, opens a row with ClickRow and
// then works the editor widget for that kind of row. The button rows open dialogs, which take
// their answers from a queue filled beforehand.
class PropertyListBox : public viewer::ProgramTest {
 protected:
  void Show(MCPropertyListBox& list) {
    list.setObjectName(QStringLiteral("1159"));
    list.SetItems(&items_);
    list.resize(300, 200);
    list.show();
    // Qt moves the keyboard focus only inside the active window, and the text row test depends on
    // a focus change to hide its editor.
    QApplication::setActiveWindow(&list);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
  }
  // Tests address rows by their position here, from 0 for the choice to 3 for the colour, so
  // inserting a row in the middle would shift them.
  std::vector<MCPropertyItem> items_{
      {"Frame", "Hidden", MCPropertyItem::kChoice, "Invisible|Visible|not a choice"},
      {"Title", "abc", MCPropertyItem::kText, {}},
      {"Picture", "/data/pics/logo.gif", MCPropertyItem::kFile, {}},
      {"Colour", "RGB(10,20,30)", MCPropertyItem::kColor, {}},
  };
};

TEST_F(PropertyListBox, ChoiceRowOpensOnTheFirstChoiceButChangesOnlyWhenPicked) {
  MCPropertyListBox list;
  Show(list);
  list.ClickRow(0);
  ASSERT_TRUE(list.m_wndCombo && list.m_wndCombo->isVisible());
  EXPECT_EQ(list.m_wndCombo->count(), 2) << "text after the last separator is no choice";
  EXPECT_EQ(list.m_wndCombo->currentText(), "Invisible");
  EXPECT_EQ(items_[0].value, "Hidden");
  // In Qt setCurrentIndex does not emit activated, which is kept for picks by the user, so the
  // signal is emitted by hand below.
  list.m_wndCombo->setCurrentIndex(1);
  emit list.m_wndCombo->activated(1);
  EXPECT_EQ(items_[0].value, "Visible");
  // A script answers a row by its name and is held to the row's choices.
  std::string error;
  // The key is the object name set in Show and the row index. Case is ignored in the match, and
  // the stored value takes the spelling of the choice.
  EXPECT_TRUE(SetControlValues(&list, "1159.0=invisible", &error)) << error;
  EXPECT_EQ(items_[0].value, "Invisible");
  // A text that is no choice still returns true; only the unchanged value shows that it was not
  // taken.
  EXPECT_TRUE(SetControlValues(&list, "1159.0=Gone", &error)) << error;
  EXPECT_EQ(items_[0].value, "Invisible");  // A value written in another case opens on its own choice.
  items_[0].value = "VISIBLE";
  // Going to row 1 and back makes row 0 open afresh on the value just written into the vector.
  list.ClickRow(1);
  list.ClickRow(0);
  ASSERT_TRUE(list.m_wndCombo && list.m_wndCombo->isVisible());
  EXPECT_EQ(list.m_wndCombo->currentText(), "Visible");
  // Opening the row does not rewrite the value in the spelling of the choice shown.
  EXPECT_EQ(items_[0].value, "VISIBLE");
}

TEST_F(PropertyListBox, TextRowChangesAtEveryKeyAndLeavingOnlyHidesTheEdit) {
  MCPropertyListBox list;
  Show(list);
  list.ClickRow(1);
  ASSERT_TRUE(list.m_wndEdit && list.m_wndEdit->isVisible());
  EXPECT_EQ(list.m_wndEdit->text(), "abc");
  // The caret goes to the end so that the keys append to "abc".
  list.m_wndEdit->end(false);
  QTest::keyClick(list.m_wndEdit, Qt::Key_D);
  EXPECT_EQ(items_[1].value, "abcd");
  QTest::keyClick(list.m_wndEdit, Qt::Key_E);
  EXPECT_EQ(items_[1].value, "abcde");
  list.setFocus();
  EXPECT_FALSE(list.m_wndEdit->isVisible());
  EXPECT_EQ(items_[1].value, "abcde");
}

TEST_F(PropertyListBox, DraggingTheBorderClosesTheEditorAndMovesItForAllRows) {
  MCPropertyListBox list;
  Show(list);
  list.ClickRow(1);
  const int border = list.ColumnBorder();
  ASSERT_EQ(border, list.viewport()->width() / 2);
  QWidget* vp = list.viewport();
  // Three pixels beside the border still count as a grip on it.
  QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(border + 3, 5));
  EXPECT_TRUE(list.Dragging());
  EXPECT_FALSE(list.m_wndEdit->isVisible());
  QTest::mouseMove(vp, QPoint(100, 5));
  // The last move was to 100 but the button comes up at 80, and the border ends at 80: the release
  // position decides.
  QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(80, 5));
  EXPECT_FALSE(list.Dragging());
  EXPECT_EQ(list.ColumnBorder(), 80);
  list.ClickRow(0);
  EXPECT_EQ(list.m_wndCombo->geometry().left(), 80);
  list.ClickRow(1);
  EXPECT_EQ(list.m_wndEdit->geometry().left(), 80);
  // A press away from the border selects a row and opens it on release.
  QTest::mouseClick(vp, Qt::LeftButton, {}, list.visualItemRect(list.item(0)).center() + QPoint(60, 0));
  EXPECT_EQ(list.ColumnBorder(), 80);
  EXPECT_TRUE(list.m_wndCombo->isVisible());
  // The keyboard moves the selection but opens the row last clicked with the mouse.
  list.setFocus();
  QTest::keyClick(&list, Qt::Key_Down);
  EXPECT_EQ(list.currentRow(), 1);
  EXPECT_TRUE(list.m_wndCombo->isVisible());
  EXPECT_FALSE(list.m_wndEdit->isVisible());
}

TEST_F(PropertyListBox, ButtonRowsStartTheirDialogsFromTheValue) {
  // Red sits in the lowest byte: 30, 20 and 10 are 0x1E, 0x14 and 0x0A, giving 0x1E140A.
  EXPECT_EQ(MCPropertyListBox::ColorOfValue("RGB(10,20,30)"), 0x1E140Au);
  EXPECT_EQ(MCPropertyListBox::ColorOfValue("teal"), 0u) << "no RGB: black";
  EXPECT_EQ(MCPropertyListBox::ValueOfColor(0x1E140A), "RGB(10,20,30)");
  EXPECT_EQ(MCPropertyListBox::FolderOfValue("C:\\pics\\a.gif"), "C:\\pics");

  MCPropertyListBox list;
  Show(list);
  list.ClickRow(2);
  ASSERT_TRUE(list.m_wndButton && list.m_wndButton->isVisible());
  EXPECT_GE(list.m_wndButton->geometry().left(), list.ColumnBorder());
  // The answer must be queued before the click, because the dialog has come and gone when
  // OnButtonClicked returns.
  prompts().queueAnswer("cancel");
  list.OnButtonClicked();
  EXPECT_EQ(items_[2].value, "/data/pics/logo.gif");
  EXPECT_TRUE(list.m_wndButton->isVisible());
  // "ok" takes the dialog's start: the value's own folder.
  prompts().queueAnswer("ok");
  list.OnButtonClicked();
  EXPECT_EQ(items_[2].value, "/data/pics");
  EXPECT_FALSE(list.m_wndButton->isVisible());
  EXPECT_EQ(prompts().transcript().back().text, "Select file");

  // The colour dialog starts on the value's colour, on black without "RGB".
  list.ClickRow(3);
  prompts().queueAnswer("ok");
  list.OnButtonClicked();
  EXPECT_EQ(items_[3].value, "RGB(10,20,30)");
  // This text has no RGB and reads as 0, so accepting the dialog unchanged replaces it with
  // RGB(0,0,0).
  items_[3].value = "teal";
  list.ClickRow(3);
  prompts().queueAnswer("ok");
  list.OnButtonClicked();
  EXPECT_EQ(items_[3].value, "RGB(0,0,0)");
}

}  // namespace
}  // namespace tavren::ui

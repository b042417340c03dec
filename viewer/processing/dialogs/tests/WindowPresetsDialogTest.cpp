// The "Window Presets" dialog and the presets popup on the viewer program offscreen.
#include "viewer/processing/dialogs/CControlLevelWindow.h"
#include "viewer/processing/dialogs/MCDlgCustomWindows.h"
#include "viewer/processing/dialogs/tests/PanesFixture.h"
#include "viewer/ui/controls/MCDragDropListCtrl.h"
#include "viewer/ui/controls/MCEditTag.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QToolBar>

namespace tavren::processing {
namespace {

namespace fs = std::filesystem;

// Starts the program with one CT image, so a pane and a document exist before any dialog opens.
// The helpers read and change the dialog's list widget, not the stored preset list, so a test sees
// edits that OK has not yet stored.
class PresetsDialog : public PanesTest {
 protected:
  void SetUp() override {
    PanesTest::SetUp();
    const auto ct = MakeCt("ct.dcm");
    REQUIRE_IMAGE(ct);
    Start({ct});
  }
  // The document is passed as a callback that looks it up when called. The lambda captures the
  // fixture, so the dialog must go before it does; the tests hold it in a local pointer that ends
  // with the test body. An empty folder selects the fixture's data folder.
  std::unique_ptr<MCDlgCustomWindows> Open(std::string folder = {}) {
    auto d = std::make_unique<MCDlgCustomWindows>([this] { return Doc(); }, folder.empty() ? DataFolder() : folder);
    d->show();
    return d;
  }
  // Joins title, centre and width with bars, so one string comparison covers a whole row: "CT -
  // Lung|-500|1500". A new row with no title reads "|0|0".
  static std::vector<std::string> Rows(MCDlgCustomWindows& d) {
    std::vector<std::string> rows;
    for (int i = 0; i < d.m_ListCtrl->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* it = d.m_ListCtrl->topLevelItem(i);
      rows.push_back((it->text(0) + "|" + it->text(1) + "|" + it->text(2)).toStdString());
    }
    return rows;
  }
  // Clears first because setSelected adds to the existing selection. The row numbers must exist,
  // since topLevelItem gives null outside the list and the result is used at once.
  static void Select(MCDlgCustomWindows& d, std::vector<int> rows) {
    d.m_ListCtrl->clearSelection();
    for (int r : rows) d.m_ListCtrl->topLevelItem(r)->setSelected(true);
  }
  // Reads the popup as it stands, so OnAboutToShow has to run before this to fill it.
  static std::vector<std::string> MenuNames(CControlLevelWindow& menu) {
    std::vector<std::string> names;
    for (QAction* a : menu.actions()) names.push_back(a->text().toStdString());
    return names;
  }
};

TEST_F(PresetsDialog, OpensWithThePresetsAndInsertRowStartsEditingTheNewTitle) {
  auto d = Open();
  ASSERT_EQ(Rows(*d).size(), 9u);
  EXPECT_EQ(Rows(*d)[1], "CT - Lung|-500|1500");
  // Delete and Apply act on selected rows, and nothing is selected on opening.
  EXPECT_FALSE(d->m_btnDelete->isEnabled());
  EXPECT_FALSE(d->m_btnApply->isEnabled());
  QTest::mouseClick(d->m_btnInsert, Qt::LeftButton);
  ASSERT_EQ(Rows(*d).size(), 10u);
  // The new row goes after the nine existing ones, at index 9, with an empty title and zeros as
  // numbers.
  EXPECT_EQ(Rows(*d)[9], "|0|0");
  QTreeWidgetItem* added = d->m_ListCtrl->topLevelItem(9);
  EXPECT_EQ(d->m_ListCtrl->selectedItems(), QList<QTreeWidgetItem*>{added});
  ui::MCEditValue* editor = d->m_ListCtrl->Editor();
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->isVisible());
  // The editor sits on the new row's Title cell.
  const QRect cell = d->m_ListCtrl->visualRect(d->m_ListCtrl->model()->index(9, 0));
  // Both rectangles are taken to screen coordinates, so the comparison holds whichever widget is
  // the editor's parent.
  const QRect cellOnScreen(d->m_ListCtrl->viewport()->mapToGlobal(cell.topLeft()), cell.size());
  const QRect editorOnScreen(editor->mapToGlobal(QPoint(0, 0)), editor->size());
  EXPECT_TRUE(cellOnScreen.intersects(editorOnScreen));
  // An overlap would also pass for an editor that just touches the cell, so its left edge must lie
  // within 60 pixels of the list's left side as well.
  EXPECT_LT(editorOnScreen.left(), d->m_ListCtrl->viewport()->mapToGlobal(QPoint(60, 0)).x()) << "the Title column";
}

// Every title shows whole at the dialog's opening size: no "..." and no sideways scrolling.
TEST_F(PresetsDialog, TitlesAndColumnsFitAtTheOpeningSize) {
  auto d = Open();
  QTreeWidget* list = d->m_ListCtrl;
  QStyleOptionViewItem option;
  // The size hint depends on font and style, so the option takes both from the list; default ones
  // could measure a width that differs from what is drawn.
  option.initFrom(list->viewport());
  option.widget = list;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    const QModelIndex title = list->model()->index(i, 0);
    EXPECT_GE(list->columnWidth(0), list->itemDelegate()->sizeHint(option, title).width())
        << title.data().toString().toStdString();
  }
  // The header length is the sum of the column widths; once it exceeds the viewport, the list has
  // to scroll sideways.
  EXPECT_LE(list->header()->length(), list->viewport()->width());
}

TEST_F(PresetsDialog, MoveCommandsOnFirstLastAndNoSelection) {
  // The numbers follow from the letter (A is 1 and 10, C is 3 and 30), so a row whose texts got
  // mixed up in a move can be told from its title alone.
  WindowPresets() = {{"A", 1, 10}, {"B", 2, 20}, {"C", 3, 30}, {"D", 4, 40}};
  // Moves at the ends do nothing instead of wrapping round. First and last shift the rows in
  // between and keep their order: row 0 moved last gives BCDA, row 3 moved first gives DABC.
  struct Case {
    std::vector<int> selected;
    int command;
    std::string order;
  } cases[] = {
      {{}, ui::ID_MOVE_FIRST, "ABCD"}, {{}, ui::ID_MOVE_UP, "ABCD"},  {{}, ui::ID_MOVE_DOWN, "ABCD"},
      {{}, ui::ID_MOVE_LAST, "ABCD"},  {{0}, ui::ID_MOVE_UP, "ABCD"}, {{0}, ui::ID_MOVE_FIRST, "ABCD"},
      {{0}, ui::ID_MOVE_DOWN, "BACD"}, {{0}, ui::ID_MOVE_LAST, "BCDA"}, {{3}, ui::ID_MOVE_DOWN, "ABCD"},
      {{3}, ui::ID_MOVE_LAST, "ABCD"}, {{3}, ui::ID_MOVE_UP, "ABDC"}, {{3}, ui::ID_MOVE_FIRST, "DABC"},
      {{2, 0}, ui::ID_MOVE_DOWN, "BACD"},  // the first selected row moves
  };
  for (const Case& c : cases) {
    // A fresh dialog for each case, dropped without OK, so one case's move does not reach the
    // next, which starts from ABCD again.
    auto d = Open();
    Select(*d, c.selected);
    d->OnMoveRow(c.command);
    std::string order;
    for (const std::string& r : Rows(*d)) order += r[0];
    EXPECT_EQ(order, c.order) << c.command;
    // A row moves with its three texts and stays the one selected.
    for (const std::string& r : Rows(*d)) EXPECT_EQ(r.substr(1), "|" + std::to_string(r[0] - 'A' + 1) + "|" + std::to_string((r[0] - 'A' + 1) * 10));
    if (!c.selected.empty() && order != "ABCD") {
      ASSERT_EQ(d->m_ListCtrl->selectedItems().size(), 1);
      // The smaller of the first and last entry is the topmost selected row, whichever order the
      // case lists them in: {2, 0} gives 0, so "A" must be the one selected row afterwards.
      EXPECT_EQ(d->m_ListCtrl->selectedItems()[0]->text(0).toStdString()[0], "ABCD"[std::min(c.selected[0], c.selected.back())]);
    }
  }
  // The bar's buttons carry the commands.
  auto d = Open();
  Select(*d, {1});
  // The buttons are found by the command number in their data, not by position or text.
  for (QAction* a : d->m_wndToolBar->actions())
    if (a->data().toInt() == ui::ID_MOVE_FIRST) a->trigger();
  EXPECT_EQ(Rows(*d)[0], "B|2|20");
}

TEST_F(PresetsDialog, DeleteRowsAndApplyWindow) {
  auto d = Open();
  Select(*d, {0, 2});
  EXPECT_TRUE(d->m_btnDelete->isEnabled());
  EXPECT_FALSE(d->m_btnApply->isEnabled()) << "two rows selected";
  QTest::mouseClick(d->m_btnDelete, Qt::LeftButton);
  // Deleting the first row shifts the others, yet both chosen rows must go: old row 1 becomes row
  // 0 and old row 3 becomes row 1.
  ASSERT_EQ(Rows(*d).size(), 7u);
  EXPECT_EQ(Rows(*d)[0], "CT - Lung|-500|1500");
  EXPECT_EQ(Rows(*d)[1], "CT - Brain|40|80");
  EXPECT_FALSE(d->m_btnDelete->isEnabled());

  Select(*d, {1});
  ASSERT_TRUE(d->m_btnApply->isEnabled());
  QTest::mouseClick(d->m_btnApply, Qt::LeftButton);
  // Apply has to reach the document, the pane's own copy of the values and the pane's edit box, so
  // each is checked.
  EXPECT_EQ(Doc()->GetWindowCenter(), 40);
  EXPECT_EQ(Doc()->GetWindowWidth(), 80);
  EXPECT_EQ(Pane()->m_nCenter, 40);
  EXPECT_EQ(Pane()->m_nWidth, 80);
  EXPECT_EQ(Pane()->m_editWidth->text(), "80");
  EXPECT_TRUE(d->isVisible()) << "Apply Window leaves the dialog open";
  // An empty or non-numeric cell is 0.
  d->m_ListCtrl->topLevelItem(1)->setText(1, "");
  // The leading digits count, so "12abc" is 12. The document has a minimum width that may be
  // larger, hence the std::max in the expectation.
  d->m_ListCtrl->topLevelItem(1)->setText(2, "12abc");
  QTest::mouseClick(d->m_btnApply, Qt::LeftButton);
  EXPECT_EQ(Pane()->m_editWidth->text().toInt(), std::max(12, Doc()->GetMinWindowWidth()));
  // Leading blanks are skipped, a sign is taken and the number ends at the first other character;
  // text that starts with a letter gives 0.
  EXPECT_EQ(MCDlgCustomWindows::LeadingInteger(" -500x"), -500);
  EXPECT_EQ(MCDlgCustomWindows::LeadingInteger("x5"), 0);
}

TEST_F(PresetsDialog, CancelAfterDeletionsLeavesTheMenuAndTheFileAsTheyWere) {
  // Writes the file first, so there are bytes on disk to compare after the cancel.
  ASSERT_TRUE(SaveWindowPresets(DataFolder()));
  const fs::path file = WindowPresetsPath(DataFolder());
  const std::string before = Bytes(file);
  CControlLevelWindow menu(&app_->Router());
  menu.OnAboutToShow();
  const auto names = MenuNames(menu);
  auto d = Open();
  Select(*d, {0, 1, 2, 3});
  d->OnDeleteRows();
  // The insert also opens a cell editor, so the cancel comes in the middle of an edit.
  d->OnInsertRow();
  d->reject();
  EXPECT_EQ(WindowPresets().size(), 9u);
  EXPECT_EQ(Bytes(file), before);
  menu.OnAboutToShow();
  EXPECT_EQ(MenuNames(menu), names);
}

TEST_F(PresetsDialog, OkWritesTheRowsAsTheScriptWouldAndReplacesAReadOnlyFile) {
  const fs::path file = WindowPresetsPath(DataFolder());
  ASSERT_TRUE(MakePresetFile(file, {"--record", "Old", "1", "2"}));
  // Leaves the owner read access alone, so the file can't simply be opened for writing when OK
  // saves.
  fs::permissions(file, fs::perms::owner_read, fs::perm_options::replace);
  // Loads the single "Old" record, so the dialog opens with one row and the inserted ones become
  // rows 1 and 2.
  LoadWindowPresets(DataFolder());
  auto d = Open();
  const std::string longName(300, 'B');
  QTreeWidgetItem* row = d->m_ListCtrl->topLevelItem(0);
  row->setText(0, "Wide 50% window");
  row->setText(1, "-500");
  // 40000 is above 32767, the largest signed 16-bit number, so a narrower width field would change
  // it.
  row->setText(2, "40000");
  d->OnInsertRow();
  // Ends the title edit that the insert began before the texts are set directly on the item.
  d->m_ListCtrl->EndCellEdit();
  QTreeWidgetItem* added = d->m_ListCtrl->topLevelItem(1);
  added->setText(0, QString::fromStdString(longName));
  added->setText(1, "7");
  added->setText(2, "8");
  d->OnInsertRow();
  d->m_ListCtrl->EndCellEdit();
  // A title outside ASCII has to be stored as UTF-8. Its numbers are left at the 0 that a new row
  // starts with.
  d->m_ListCtrl->topLevelItem(2)->setText(0, QString::fromUtf8("Caf\xc3\xa9"));
  // The OK button is found by its object name, "1".
  QTest::mouseClick(d->findChild<QPushButton*>("1"), Qt::LeftButton);
  EXPECT_EQ(d->result(), QDialog::Accepted);
  // 24 fixed bytes plus 264 for each record, whatever the title's length: three records give 816.
  EXPECT_EQ(fs::file_size(file), 24u + 264u * 3);
  const fs::path expected = folders_.root() / "expected.dat";
  ASSERT_TRUE(MakePresetFile(expected, {"--record", "Wide 50% window", "-500", "40000", "--record", longName, "7", "8",
                                        "--record", "Caf\xc3\xa9", "0", "0"}));
  EXPECT_EQ(Bytes(file), Bytes(expected));
  ASSERT_EQ(WindowPresets().size(), 3u);
  // The 300 letters are cut to 255 in the preset list as well, so memory and file agree after OK.
  EXPECT_EQ(WindowPresets()[1].Name(), std::string(255, 'B'));
  // Read back, the values come through unchanged.
  auto again = Open();
  EXPECT_EQ(Rows(*again)[0], "Wide 50% window|-500|40000");
}

TEST_F(PresetsDialog, AFileThatCannotBeWrittenIsReportedAndTheEditsStay) {
  // The folder "missing" is not created, so the save has nowhere to write. The empty last part
  // gives the path its trailing separator.
  auto d = Open((folders_.root() / "missing" / "").string());
  Select(*d, {0});
  d->OnDeleteRows();
  d->accept();
  ASSERT_FALSE(ui::prompts().transcript().empty());
  EXPECT_EQ(ui::prompts().transcript().back().text, "The window presets could not be saved.");
  // The list in memory takes the deletion (9 - 1 = 8) even though the file could not be written.
  EXPECT_EQ(WindowPresets().size(), 8u);
}

TEST_F(PresetsDialog, TheWindowsPopupListsEachPresetOnceAndItsCommandsSetTheWindow) {
  CControlLevelWindow menu(&app_->Router());
  menu.OnAboutToShow();
  // The second call must rebuild the menu, not add to it; otherwise 18 entries would follow.
  menu.OnAboutToShow();
  ASSERT_EQ(menu.actions().size(), 9);
  EXPECT_EQ(MenuNames(menu)[1], "CT - Lung");
  // A command number is 36000 plus the preset's index, so the ninth entry has 36008 and the 400th
  // 36399.
  EXPECT_EQ(menu.actions()[8]->data().toInt(), 36008);
  EXPECT_TRUE(menu.actions()[1]->isEnabled());
  menu.actions()[1]->trigger();
  EXPECT_EQ(Doc()->GetWindowCenter(), -500);
  EXPECT_EQ(Doc()->GetWindowWidth(), 1500);
  EXPECT_EQ(Pane()->m_nCenter, -500);
  // More than 400 presets: the menu offers the first 400.
  WindowPresets().assign(450, MCWindowPreset("P", 1, 2));
  menu.OnAboutToShow();
  EXPECT_EQ(menu.actions().size(), 400);
  EXPECT_EQ(menu.actions().back()->data().toInt(), 36399);
  // A command past the list does nothing.
  WindowPresets().resize(2);
  // Command 36005 means index 5, but two presets are left. The call still returns true and the
  // window stays at the -500 set above.
  EXPECT_TRUE(app_->Router().execute(36005));
  EXPECT_EQ(Doc()->GetWindowCenter(), -500);
}

// Built on PanesTest directly, because the PresetsDialog fixture would open an image. Without one
// the presets are listed but disabled, while the command that opens the dialog stays enabled,
// since editing presets needs no document.
TEST_F(PanesTest, PresetCommandsAreDisabledWithoutADocument) {
  Start({});
  CControlLevelWindow menu(&app_->Router());
  menu.OnAboutToShow();
  ASSERT_EQ(menu.actions().size(), 9);
  for (QAction* a : menu.actions()) EXPECT_FALSE(a->isEnabled());
  EXPECT_FALSE(app_->Router().state(36000).enabled());
  EXPECT_FALSE(app_->Router().execute(36001));
  EXPECT_TRUE(app_->Router().state(viewer::ID_WINDOW_PRESETS).enabled());
  // Without a document "Apply Window" stays disabled.
  MCDlgCustomWindows d([this] { return Doc(); }, DataFolder());
  // One selected row would enable Apply if there were a document, so the missing document alone
  // keeps it disabled here.
  d.m_ListCtrl->topLevelItem(0)->setSelected(true);
  EXPECT_FALSE(d.m_btnApply->isEnabled());
}

}  // namespace
}  // namespace tavren::processing

namespace tavren::processing {
namespace {

// Runs the tool as a separate process, which learns the screenshot folder from the environment.
// The exit code tells success from failure: 0 with presets.png written for a known dialog name,
// anything else for an unknown one.
TEST_F(PanesTest, TheDeveloperToolOpensThePresetsDialogAndGrabsIt) {
  const auto ct = MakeCt("ct.dcm");
  REQUIRE_IMAGE(ct);
  const std::filesystem::path shots = folders_.root() / "shots";
  std::filesystem::create_directories(shots);
  test::ScopedEnv env("TAVREN_SCREENSHOT_DIR", shots.string());
  std::string out;
  EXPECT_EQ(test::RunProgram({std::string(TAVREN_BINARY_DIR) + "/bin/zvtool", "run", ct.string(), "--dialog", "presets"},
                             &out),
            0)
      << out;
  EXPECT_TRUE(std::filesystem::exists(shots / "presets.png"));
  EXPECT_NE(test::RunProgram({std::string(TAVREN_BINARY_DIR) + "/bin/zvtool", "run", ct.string(), "--dialog", "nosuch"}),
            0);
}

}  // namespace
}  // namespace tavren::processing

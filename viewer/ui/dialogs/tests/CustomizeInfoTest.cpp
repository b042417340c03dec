// The information overlay's lines per modality: defaults, storage, moves, the save question and
// what a cell takes.
#include "platform/settings/Settings.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/app/tests/ProgramFixture.h"
#include "viewer/imaging/MCDicomFile.h"
#include "viewer/ui/controls/MCDragDropListCtrl.h"
#include "viewer/ui/dialogs/MCDlgCustomizeInfo.h"
#include "viewer/ui/dialogs/MCDlgROIInfo.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <cstdlib>

namespace tavren::ui {
namespace {

using Dlg = MCDlgCustomizeInfo;

// Reads back line k of a section; the keys count from 1, so table row 0 is key 1. The "?" fallback
// tells a key that was never stored from a stored empty line, "|0|0|".
std::string Stored(const char* section, int k) { return GetSetting(viewer::kProfileApp, section, std::to_string(k), "?"); }

// A row counts as used when its group cell holds any text, so "0000" counts too. The dialog must
// have all 13 rows, since each item is dereferenced unchecked.
int UsedRows(const Dlg& d) {
  int n = 0;
  for (int k = 0; k < 13; ++k) n += !d.m_wndList->topLevelItem(k)->text(Dlg::kGroup).isEmpty();
  return n;
}

// What typing into the cell through its editor leaves there.
void Type(Dlg& d, int row, int column, const QString& text) {
  // Goes the way a user does: the double-click opens the editor, the commit writes the cell. A
  // failed ASSERT leaves only this helper, so the calling test runs on.
  d.OnDblClickList(d.m_wndList->topLevelItem(row), column);
  ASSERT_NE(d.m_wndList->Editor(), nullptr);
  d.m_wndList->Editor()->setText(text);
  d.m_wndList->OnEditCommit();
}

// Searches the whole transcript, so it stays true once the question has come up. The text must
// match exactly, its three trailing spaces included.
bool Asked() {
  for (const PromptRecord& r : prompts().transcript())
    if (r.text == "Do you wish to save the changes?   ") return true;
  return false;
}

class CustomizeInfo : public viewer::ProgramTest {};

TEST_F(CustomizeInfo, DefaultsUntilSomethingIsStoredAndEmptiedRowsStoreEmptyValues) {
  {
    Dlg d;
    d.show();
    if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"); dir && *dir)
      d.grab().save(QString::fromLocal8Bit(dir) + "/MCDlgCustomizeInfo.png");
    // With nothing stored the CT defaults fill ten of the 13 rows. Row 4 is the line numbered 5,
    // because rows count from 0.
    EXPECT_EQ(UsedRows(d), 10);
    EXPECT_EQ(d.m_wndList->topLevelItem(4)->text(Dlg::kPrefix), "kV: ");
    EXPECT_EQ(d.m_wndList->topLevelItem(9)->text(Dlg::kElement), "1100");
    EXPECT_EQ(d.m_wndList->RowToolTip(0).left(14), "(0008, 0080), ");
    d.m_cmbModality->setCurrentText("US");
    EXPECT_FALSE(Asked());
    EXPECT_EQ(UsedRows(d), 4);
    d.m_cmbModality->setCurrentText("CT");
    // OnClear works on the current row, so each row is selected before it is cleared.
    for (int k = 0; k < 13; ++k) {
      d.m_wndList->setCurrentItem(d.m_wndList->topLevelItem(k));
      d.OnClear();
    }
    // OK repaints the active view once the lines are stored, so the overlay shows them at once.
    int repaints = 0;
    // Filled inside the callback, so it shows what was stored at the moment of the repaint. A
    // repaint that came before the store would leave "?" here.
    std::string storedAtRepaint;
    SetRedrawActiveView([&] {
      ++repaints;
      storedAtRepaint = Stored("CTDetails", 1);
    });
    d.accept();
    EXPECT_EQ(repaints, 1);
    EXPECT_EQ(storedAtRepaint, "|0|0|");
    Dlg cancelled;
    cancelled.reject();
    EXPECT_EQ(repaints, 1) << "Cancel stores nothing and repaints nothing";
    // The callback holds references to locals of this block, so it has to be removed before they
    // go out of scope.
    SetRedrawActiveView(nullptr);
  }
  for (int k = 1; k <= 13; ++k) EXPECT_EQ(Stored("CTDetails", k), "|0|0|") << k;
  // Thirteen stored lines that are all empty do not give an empty table: the ten defaults come
  // back.
  Dlg again;
  EXPECT_EQ(UsedRows(again), 10);
}

TEST_F(CustomizeInfo, MovedRowKeepsItsNumberAndIsStoredFirstAndAModalityChangeAsks) {
  Dlg d;
  d.m_wndList->setCurrentItem(d.m_wndList->topLevelItem(4));
  d.OnMoveCommand(ID_MOVE_FIRST);
  // The number travels with its row, so the line moved from row 4 to the top still reads "5".
  EXPECT_EQ(d.m_wndList->topLevelItem(0)->text(Dlg::kNumber), "5");
  EXPECT_TRUE(d.m_bModified);
  // The answer has to be queued first, because the save question is asked while setCurrentText is
  // still running.
  prompts().queueAnswer("yes");
  d.m_cmbModality->setCurrentText("MR");
  EXPECT_TRUE(Asked());
  // Stored numbers are decimal: group 0018 is 24 and element 0060 is 96. The line that was first,
  // (0008, 0080), moves down to key 2 as 8 and 128.
  EXPECT_EQ(Stored("CTDetails", 1), "kV: |24|96|");
  EXPECT_EQ(Stored("CTDetails", 2), "|8|128|");
  EXPECT_FALSE(d.m_bModified);
  EXPECT_EQ(d.m_wndList->topLevelItem(4)->text(Dlg::kPrefix), "TR: ");
}

TEST_F(CustomizeInfo, CellsTakeHexNumbersAndRefuseTheSeparatorAndHighElementsRoundTrip) {
  {
    Dlg d;
    QTreeWidgetItem* row = d.m_wndList->topLevelItem(11);
    // A short hex number is padded to four digits, "10" to "0010", while "0x1" below leaves its
    // cell empty.
    Type(d, 11, Dlg::kGroup, "10");
    EXPECT_EQ(row->text(Dlg::kGroup), "0010");
    Type(d, 11, Dlg::kElement, "0x1");
    EXPECT_EQ(row->text(Dlg::kElement), "");
    Type(d, 11, Dlg::kElement, "8001");
    Type(d, 11, Dlg::kPrefix, "100%: ");
    // "|" parts the fields of a stored line, so a suffix containing it could not be read back as
    // one field. The percent sign in the prefix is plain text and stays.
    Type(d, 11, Dlg::kSuffix, " a|b");
    EXPECT_EQ(row->text(Dlg::kSuffix), "") << "the separator is refused";
    EXPECT_EQ(row->text(Dlg::kPrefix), "100%: ");
    // A fixed line: no element, only a suffix.
    Type(d, 12, Dlg::kGroup, "0000");
    Type(d, 12, Dlg::kElement, "0000");
    Type(d, 12, Dlg::kSuffix, "Research only");
    EXPECT_EQ(d.m_wndList->RowToolTip(12), "");
    // An edit still open when OK is pressed is kept.
    d.OnDblClickList(d.m_wndList->topLevelItem(12), Dlg::kPrefix);
    d.m_wndList->Editor()->setText("Note: ");
    d.accept();
  }
  // The element is stored as a signed 16-bit number: 0x8001 is 32769, and 32769 - 65536 = -32767.
  // Reading it must undo this, which the checks on "8001" and 0x8001 below cover.
  EXPECT_EQ(Stored("CTDetails", 12), "100%: |16|-32767|");
  EXPECT_EQ(Stored("CTDetails", 13), "Note: |0|0|Research only");
  Dlg again;
  EXPECT_EQ(again.m_wndList->topLevelItem(11)->text(Dlg::kElement), "8001");
  EXPECT_EQ(again.m_wndList->topLevelItem(12)->text(Dlg::kSuffix), "Research only");
  viewer::MCOverlayDetails details;
  viewer::ReadOverlayDetails("CTDetails", details);
  // The array counts from 0 while the keys count from 1, so details[11] is key 12. Entry 12 has
  // group and element 0 and is in use through its texts alone.
  EXPECT_EQ(details[11].element, 0x8001);
  EXPECT_TRUE(viewer::OverlayDetailInUse(details[12]));
}

// A tag picked from the tag list is no change worth a question.
TEST_F(CustomizeInfo, ATagListPickAloneAsksNothing) {
  Dlg d;
  d.m_wndList->setCurrentItem(d.m_wndList->topLevelItem(11));
  d.OnClickList();
  EXPECT_TRUE(d.m_btnTagList->isEnabled());
  // Writing the cells directly bypasses the editor, so m_bModified is still false when the tag
  // list opens and the test sees only what the pick does.
  d.m_wndList->topLevelItem(11)->setText(Dlg::kGroup, "0010");
  d.m_wndList->topLevelItem(11)->setText(Dlg::kElement, "0020");
  prompts().queueAnswer("ok");
  d.OnTagList();
  // A queued answer that is gone proves the tag list really opened; without this check the test
  // would also pass if OnTagList did nothing.
  EXPECT_FALSE(prompts().hasAnswer()) << "the tag list was answered";
  EXPECT_EQ(d.m_wndList->topLevelItem(11)->text(Dlg::kElement), "0020");
  EXPECT_FALSE(d.m_bModified);
  d.m_cmbModality->setCurrentText("MR");
  EXPECT_FALSE(Asked());
}

// The image overlay of a CT image shows the lines the dialog stored.
TEST_F(CustomizeInfo, CtOverlayShowsTheStoredLines) {
  const auto path = test::MakeImage(folders_.root() / "ct.dcm",
                                    {"--modality", "CT", "--set", "0008,0080,LO,HOSP", "--set", "0018,0060,DS,80"});
  if (path.empty()) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
  {
    Dlg d;
    // Starts at 1 so that row 0 keeps its default line, (0008, 0080); that line puts "HOSP" on the
    // overlay.
    for (int k = 1; k < 13; ++k) {
      d.m_wndList->setCurrentItem(d.m_wndList->topLevelItem(k));
      d.OnClear();
    }
    Type(d, 1, Dlg::kPrefix, "Tube: ");
    Type(d, 1, Dlg::kGroup, "0018");
    Type(d, 1, Dlg::kElement, "0060");
    Type(d, 1, Dlg::kSuffix, " kV");
    d.accept();
  }
  imaging::MCDicomFile file;
  ASSERT_TRUE(file.OpenOnDemand(path.string(), true));
  const viewer::OverlayLayout l = viewer::ComposeImageInfoOverlay(0, &file, 40, 400, QRect(0, 0, 512, 512), 1.0);
  std::vector<std::string> texts;
  for (const auto& t : l.texts) texts.push_back(t.text);
  SCOPED_TRACE(testing::PrintToString(texts));
  EXPECT_NE(std::find(texts.begin(), texts.end(), "HOSP"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Tube: 80 kV"), texts.end());
  // The default kV line was cleared in row 4, so its text must be gone: the stored lines replace
  // the defaults and are not added to them.
  EXPECT_EQ(std::find(texts.begin(), texts.end(), "kV: 80"), texts.end());
}

// The table's tooltip names the element of every row, a group or element of 0 (or an empty cell)
// included.
TEST_F(CustomizeInfo, TheTableNamesEveryRowsElement) {
  Dlg d;
  d.show();
  d.m_wndList->topLevelItem(0)->setText(Dlg::kGroup, "0010");
  d.m_wndList->topLevelItem(0)->setText(Dlg::kElement, "0000");
  d.m_wndList->setCurrentItem(d.m_wndList->topLevelItem(12));
  d.OnClear();
  const struct {
    int row;
    const char* tip;
  } cases[] = {{0, "(0010, 0000), "}, {12, "(0000, 0000), "}, {1, "(0008, 0090), "}};
  for (const auto& c : cases) {
    // Row 12 may lie outside the visible part of the list. Scrolling comes before the rectangle is
    // taken, so that the mouse position falls inside the viewport.
    d.m_wndList->scrollToItem(d.m_wndList->topLevelItem(c.row));
    const QRect cell = d.m_wndList->visualItemRect(d.m_wndList->topLevelItem(c.row));
    QTest::mouseMove(d.m_wndList->viewport(), cell.center());
    EXPECT_TRUE(d.m_wndList->CurrentToolTip().startsWith(c.tip)) << c.row << ": "
                                                                 << d.m_wndList->CurrentToolTip().toStdString();
  }
}

}  // namespace
}  // namespace tavren::ui

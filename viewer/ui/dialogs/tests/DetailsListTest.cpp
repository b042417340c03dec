// The overlay lines' list: what its cell editors leave in a cell, when an edit ends, and what
// hovering a row names.
#include "viewer/app/tests/ProgramFixture.h"
#include "viewer/ui/controls/MCEditTag.h"
#include "viewer/ui/dialogs/MCDetailsList.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTest>
#include <QWheelEvent>

namespace tavren::ui {
namespace {

using L = MCDetailsList;

class DetailsList : public viewer::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    owned_ = std::make_unique<MCDetailsList>();
    owned_->setHeaderLabels({"#", "Prefix", "Group", "Element", "Suffix"});
    // One row for each case: a real element, a fixed text with element 0000, and an empty row to
    // type into. The list is the items' parent and deletes them.
    for (const auto& row : std::vector<QStringList>{{"1", "Name: ", "0010", "0010", ""},
                                                    {"2", "", "0000", "0000", "Fixed"},
                                                    {"3", "", "", "", ""}})
      new QTreeWidgetItem(owned_.get(), row);
    owned_->resize(400, 200);
    owned_->show();
    QApplication::setActiveWindow(owned_.get());
    // Hover points and cell positions come from the laid-out window, so the tests wait until it is
    // on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(owned_.get()));
  }
  // Opens the editor on the cell and types into it.
  MCEditValue* Type(int row, int column, const QString& keys) {
    // Names the cell directly instead of clicking it. The editor is returned still open and
    // uncommitted, or null if none opened; callers end the edit themselves and must not use the
    // pointer after that.
    owned_->m_nEditRow = row;
    owned_->m_nEditColumn = column;
    owned_->BeginCellEdit();
    MCEditValue* editor = owned_->Editor();
    if (editor) {
      editor->clear();
      QTest::keyClicks(editor, keys);
    }
    return editor;
  }
  // Only the height is the row's centre; x is 5 pixels right of the column's left edge, which is
  // enough to hit the column.
  QPoint CellCenter(int row, int column) {
    const QRect r = owned_->visualItemRect(owned_->topLevelItem(row));
    return {owned_->header()->sectionViewportPosition(column) + 5, r.center().y()};
  }
  QString Cell(int row, int column) { return owned_->topLevelItem(row)->text(column); }
  // The list is a widget, so it is destroyed before the base fixture tears down what it set up.
  void TearDown() override {
    owned_.reset();
    ProgramTest::TearDown();
  }

  // Made once the application exists.
  std::unique_ptr<MCDetailsList> owned_;
};

TEST_F(DetailsList, EnterLeavesFourHexDigitsAnIncompleteNumberNothingAndTextAsTyped) {
  MCEditValue* editor = Type(2, L::kGroup, "10");
  ASSERT_NE(editor, nullptr);
  // The group cell gets the tag editor, while the prefix cell below gets a plain one. That is why
  // "100% %s: " stays as typed there and is not treated as a number.
  EXPECT_NE(qobject_cast<MCEditTag*>(editor), nullptr);
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(owned_->Editor(), nullptr);
  EXPECT_EQ(Cell(2, L::kGroup), "0010");
  editor = Type(2, L::kElement, "0x1");
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(Cell(2, L::kElement), "");
  editor = Type(2, L::kPrefix, "100% %s: ");
  EXPECT_EQ(qobject_cast<MCEditTag*>(editor), nullptr);
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(Cell(2, L::kPrefix), "100% %s: ");
  // "#" is not edited; an open edit is committed first.
  Type(2, L::kSuffix, "kept");
  owned_->EditCell(CellCenter(0, L::kNumber));
  EXPECT_EQ(owned_->Editor(), nullptr);
  EXPECT_EQ(Cell(2, L::kSuffix), "kept");
}

TEST_F(DetailsList, HoveringNamesTheRowsElementAndNothingWithoutOne) {
  QTest::mouseMove(owned_->viewport(), CellCenter(0, L::kPrefix));
  EXPECT_TRUE(owned_->CurrentToolTip().startsWith("(0010, 0010), PN, ")) << owned_->CurrentToolTip().toStdString();
  EXPECT_TRUE(owned_->CurrentToolTip().contains("Name")) << owned_->CurrentToolTip().toStdString();
  QTest::mouseMove(owned_->viewport(), CellCenter(1, L::kPrefix));
  EXPECT_EQ(owned_->CurrentToolTip(), "");
  // Hovering row 0 first puts a tooltip up, so the empty result after the next move shows that it
  // was cleared and not merely never set.
  QTest::mouseMove(owned_->viewport(), CellCenter(0, L::kGroup));
  QTest::mouseMove(owned_->viewport(), QPoint(20, owned_->viewport()->height() - 3));
  EXPECT_EQ(owned_->CurrentToolTip(), "") << "below the rows";
}

// The tooltip reads a cell's leading hex digits, as a scan of four hex digits does.
TEST_F(DetailsList, TheTooltipReadsEachCellsLeadingHexDigits) {
  // Reading stops at the first character that is not a hex digit or after four digits: "10G" gives
  // 0010 and "00100" gives 0010. A leading blank is skipped. "G010" and an empty cell have no
  // leading digit, so there is no tooltip, and a group of 0000 gives none either.
  const struct {
    const char* group;
    const char* element;
    const char* tip;  // its start; empty for none
  } cases[] = {
      {"0010", "0010", "(0010, 0010), PN, "},
      {"10", "10", "(0010, 0010), PN, "},
      {" 0010", "0010xyz", "(0010, 0010), PN, "},
      {"0010", "00100", "(0010, 0010), PN, "},
      {"10G", "10 Name", "(0010, 0010), PN, "},
      {"G010", "0010", ""},
      {"", "0010", ""},
      {"0000", "0010", ""},
  };
  for (const auto& c : cases) {
    // The text is set past the editor, since an edit would pad or empty some of these values
    // before the tooltip could read them.
    owned_->topLevelItem(0)->setText(L::kGroup, c.group);
    owned_->topLevelItem(0)->setText(L::kElement, c.element);
    const QString tip = owned_->RowToolTip(0);
    if (*c.tip) EXPECT_TRUE(tip.startsWith(c.tip)) << c.group << "," << c.element << ": " << tip.toStdString();
    else EXPECT_EQ(tip, "") << c.group << "," << c.element;
  }
}

TEST_F(DetailsList, TheWheelCommitsAndClosesAnOpenEditor) {
  Type(0, L::kSuffix, " years");
  ASSERT_NE(owned_->Editor(), nullptr);
  // The wheel turns over row 1 while the editor is open in row 0, so the edit has to end even when
  // the pointer is elsewhere.
  const QPoint at = CellCenter(1, L::kSuffix);
  QWheelEvent wheel(at, owned_->viewport()->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  // sendEvent delivers the event before it returns, so the editor must already be closed on the
  // next line.
  QApplication::sendEvent(owned_->viewport(), &wheel);
  EXPECT_EQ(owned_->Editor(), nullptr);
  EXPECT_EQ(Cell(0, L::kSuffix), " years");
}

}  // namespace
}  // namespace tavren::ui

// Result entry's table builder: its RTF text, its counts, and the insertion at the caret.
#include "client/results/clsRTFTable.h"

#include "platform/text/Rtf.h"
#include "platform/text/tests/RtfTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextTable>

using namespace tavren::client;
using tavren::test::CellShown;
using tavren::test::Tables;

namespace {

// Checks the table builder in two stages: first the RTF string and cells it produces on its own,
// then the table Qt shows after insertion into a text box. One helper builds a centred table of
// two rows and three columns, which several tests reuse or alter. Setting a row or column count
// replaces the cells, so both counts must be set before contents go in. The builder numbers rows
// and columns from 1, while the Qt tables read back count from 0.
QApplication& app() {
  // QApplication keeps a reference to argc and uses argv for its whole life, so these are static
  // rather than locals.
  static int argc = 1;
  static char name[] = "rtf_table_test";
  static char* argv[] = {name, nullptr};
  // Built on the first call and never deleted, since Qt allows only one application object and the
  // widgets in later tests need it.
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

class RtfTable : public ::testing::Test {
 protected:
  void SetUp() override { app(); }
};

// Fills row by row, left to right. The list needs at least Rows() times Columns() values; with
// fewer, at() throws.
void Fill(clsRTFTable& t, const std::vector<QVariant>& contents) {
  int i = 0;
  for (int r = 1; r <= t.Rows(); ++r)
    for (int c = 1; c <= t.Columns(); ++c) t.Cell(r, c)->setContents(contents.at(i++));
}

// The table of result entry's hidden table button.
clsRTFTable ResultEntryTable() {
  clsRTFTable t;
  t.setColumns(3);
  t.setRows(2);
  Fill(t, {"Row 1", "Column2", "Column3", "Row2", "R2C2", "R2C3"});
  t.setIsCentered(true);
  return t;
}

TEST_F(RtfTable, ResultEntryTableText) {
  // Each \cellx is a right edge: the left offset 36 plus the widths so far, 1600 each, giving
  // 1636, 3236 and 4836. \trqc comes from centring, and the second row relies on the first row's
  // definition.
  EXPECT_EQ(ResultEntryTable().TableText(),
            "\\par \\trowd\\trqc\\trgaph108\\trleft36\\cellx1636\\cellx3236\\cellx4836\\pard"
            "\\intbl Row 1\\cell Column2\\cell Column3\\cell\\row\r\n"
            "\\intbl Row2\\cell R2C2\\cell R2C3\\cell\\row\r\n"
            "\\pard\r\n\\par\r\n");

  clsRTFTable t;
  EXPECT_EQ(t.xLeft(), 36);
  t.setRows(1);
  t.setColumns(2);
  EXPECT_EQ(t.Column(1)->xWidth(), 1600);
  t.Column(1)->setXWidth(1000);
  t.Column(2)->setXWidth(2000);
  // The set widths add up from the same offset: 36 + 1000 = 1036, then 1036 + 2000 = 3036. Empty
  // cells still write their \cell.
  EXPECT_EQ(t.TableText(),
            "\\par \\trowd\\trgaph108\\trleft36\\cellx1036\\cellx3036\\pard"
            "\\intbl \\cell \\cell\\row\r\n\\pard\r\n\\par\r\n");
}

TEST_F(RtfTable, CountsRebuildTheCells) {
  clsRTFTable t = ResultEntryTable();
  auto before = t.Cell(1, 1);
  // The count was already 2, yet the cells are replaced and their contents lost.
  t.setRows(2);
  EXPECT_NE(t.Cell(1, 1), before);
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c <= 3; ++c) EXPECT_FALSE(t.Cell(r, c)->Contents().isValid());
  Fill(t, {"a", "b", "c", "d", "e", "f"});
  t.setColumns(1);
  EXPECT_FALSE(t.Cell(2, 1)->Contents().isValid());
  EXPECT_EQ(t.Cell(2, 2), nullptr);
  EXPECT_EQ(t.Cell(0, 1), nullptr);

  // A count below 1 leaves the table empty, and then it inserts nothing.
  for (int16_t n : {0, -1}) {
    clsRTFTable e = ResultEntryTable();
    e.setRows(n);
    EXPECT_EQ(e.Rows(), 0);
    EXPECT_EQ(e.Cell(1, 1), nullptr);
    EXPECT_EQ(e.TableText(), "");
  }
  clsRTFTable fresh;
  EXPECT_EQ(fresh.TableText(), "");
  QTextEdit box;
  box.setPlainText("unchanged");
  fresh.InsertTable(box);
  EXPECT_EQ(box.toPlainText(), "unchanged");
  EXPECT_TRUE(Tables(*box.document()).empty());
}

TEST_F(RtfTable, ContentsAsText) {
  struct Case {
    QVariant contents;
    const char* text;
  } cases[] = {
      {QVariant(), ""},          {QVariant(42), "42"},         {QVariant(-2.5), "-2.5"},
      {QVariant(0.25), "0.25"},  {QVariant(true), "True"},     {QVariant("x y"), "x y"},
      {QVariant(1e6), "1000000"}, {QVariant(QString("a{b}\\c")), "a{b}\\c"},
  };
  // CellText leaves braces and backslashes as they are; the escaping appears only in TableText.
  for (const Case& c : cases) EXPECT_EQ(CellText(c.contents).toStdString(), c.text);
  clsRTFTable t;
  t.setRows(1);
  t.setColumns(1);
  t.Cell(1, 1)->setContents(QString("a{b}\\c"));
  EXPECT_NE(t.TableText().find(" a\\{b\\}\\\\c\\cell"), std::string::npos);
}

// The table goes in at the caret, once, and leaves a euro sign in the box alone.
TEST_F(RtfTable, InsertTableAtTheCaret) {
  QTextEdit box;
  box.setPlainText(QString::fromUtf8("Total \xE2\x82\xAC 12\nNext line"));
  QTextCursor caret = box.textCursor();
  // Position 10, the end of the first line: the euro sign counts as one character here, not three
  // bytes.
  caret.setPosition(QString::fromUtf8("Total \xE2\x82\xAC 12").size());
  box.setTextCursor(caret);

  clsRTFTable t = ResultEntryTable();
  t.Cell(2, 3)->setContents(QString("a{b}\\c"));
  // Taken before the insertion, which changes the text around the caret.
  QTextCharFormat typed = box.textCursor().charFormat();
  t.InsertTable(box);

  QTextDocument& doc = *box.document();
  EXPECT_EQ(doc.toPlainText().count(QChar(0x20AC)), 1);
  auto tables = Tables(doc);
  ASSERT_EQ(tables.size(), 1u);
  QTextTable* table = tables.front();
  EXPECT_EQ(table->rows(), 2);
  EXPECT_EQ(table->columns(), 3);
  EXPECT_EQ(CellShown(table, 0, 0), "Row 1");
  EXPECT_EQ(CellShown(table, 1, 1), "R2C2");
  EXPECT_EQ(CellShown(table, 1, 2), "a{b}\\c");
  EXPECT_EQ(table->format().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  EXPECT_EQ(doc.firstBlock().text(), QString::fromUtf8("Total \xE2\x82\xAC 12"));
  EXPECT_EQ(doc.lastBlock().text(), "Next line");
  EXPECT_LT(doc.firstBlock().position(), table->firstPosition());
  // The cells are written in the box's own font, as text typed at the caret.
  QTextCursor inCell = table->cellAt(0, 0).firstCursorPosition();
  // charFormat() describes the character before the cursor, so step past the first letter of the
  // cell.
  inCell.movePosition(QTextCursor::NextCharacter);
  EXPECT_EQ(inCell.charFormat(), typed);

  // The box's content written as RTF and read again keeps the table and the one euro sign.
  QTextDocument back;
  tavren::text::ReadRtf(tavren::text::WriteRtf(doc), back);
  EXPECT_EQ(back.toPlainText(), doc.toPlainText());
  EXPECT_EQ(Tables(back).size(), 1u);

  // A selection is replaced by the table.
  QTextEdit other;
  other.setPlainText("keep DROP keep");
  QTextCursor sel = other.textCursor();
  // Positions 5 to 9 cover exactly "DROP", leaving the spaces and both "keep" words outside the
  // selection.
  sel.setPosition(5);
  sel.setPosition(9, QTextCursor::KeepAnchor);
  t.InsertTable(sel);
  EXPECT_FALSE(other.toPlainText().contains("DROP"));
  EXPECT_EQ(other.toPlainText().count("keep"), 2);
  EXPECT_EQ(Tables(*other.document()).size(), 1u);
}

}  // namespace

/*
 * Holds a table as rows, columns and cells, writes it out as RTF, and places it in a rich-text
 * document by reading that RTF into a scratch document and inserting the result as a fragment.
 * Both counts have to be set before cells are filled, since setting either one replaces every
 * cell. Column widths may be changed at any time after the column count is set, as they are read
 * only when the text is made.
 */
#include "clsRTFTable.h"

#include "platform/text/Rtf.h"
#include "platform/text/VbRuntime.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>

namespace tavren::client {

// Booleans are spelled "True" and "False" here because QVariant's own text for them is in lower
// case. The listed number types all pass through double; other types use QVariant's conversion.
QString CellText(const QVariant& contents) {
  if (!contents.isValid() || contents.isNull()) return {};
  switch (contents.typeId()) {
    case QMetaType::Bool:
      return contents.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Int: case QMetaType::UInt:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::LongLong:
    case QMetaType::ULongLong: case QMetaType::Float: case QMetaType::Double:
      return QString::fromStdString(vb::NumberText(contents.toDouble()));
    default:
      return contents.toString();
  }
}

std::shared_ptr<clsCell> clsRTFTable::Cell(int rowIndex, int colIndex) const {
  if (rowIndex < 1 || rowIndex > Rows() || colIndex < 1 || colIndex > Columns()) return nullptr;
  if (cells_.empty()) return nullptr;
  // Cells lie row by row: with 3 columns, row 2 column 3 is at (2 - 1) * 3 + 2 = 5.
  return cells_[(rowIndex - 1) * columns_.size() + (colIndex - 1)];
}

// A null cell may be stored; TableText then writes an empty cell in its place.
void clsRTFTable::setCell(int rowIndex, int colIndex, std::shared_ptr<clsCell> cell) {
  if (rowIndex < 1 || rowIndex > Rows() || colIndex < 1 || colIndex > Columns()) return;
  if (cells_.empty()) return;
  cells_[(rowIndex - 1) * columns_.size() + (colIndex - 1)] = std::move(cell);
}

std::shared_ptr<clsRow> clsRTFTable::Row(int index) const {
  return index >= 1 && index <= Rows() ? rows_[index - 1] : nullptr;
}

void clsRTFTable::setRow(int index, std::shared_ptr<clsRow> row) {
  if (index >= 1 && index <= Rows()) rows_[index - 1] = std::move(row);
}

std::shared_ptr<clscOLUMN> clsRTFTable::Column(int index) const {
  return index >= 1 && index <= Columns() ? columns_[index - 1] : nullptr;
}

void clsRTFTable::setColumn(int index, std::shared_ptr<clscOLUMN> column) {
  if (index >= 1 && index <= Columns()) columns_[index - 1] = std::move(column);
}

// The columns and their widths are kept; only the rows and cells are new.
void clsRTFTable::setRows(int16_t n) {
  rows_.clear();
  for (int i = 0; i < n; ++i) rows_.push_back(std::make_shared<clsRow>());
  rebuildCells();
}

void clsRTFTable::setColumns(int16_t n) {
  columns_.clear();
  for (int i = 0; i < n; ++i) columns_.push_back(std::make_shared<clscOLUMN>());
  rebuildCells();
}

// With only one of the two counts set there are no cells yet; the call that sets the other creates
// them.
void clsRTFTable::rebuildCells() {
  cells_.clear();
  if (rows_.empty() || columns_.empty()) return;
  cells_.resize(rows_.size() * columns_.size());
  for (auto& cell : cells_) cell = std::make_shared<clsCell>();
}

// The row definition, with its cell edges, is written once before the first row; the rows after it
// write only their cells.
std::string clsRTFTable::TableText() const {
  if (rows_.empty() || columns_.empty()) return {};
  std::string text = "\\par \\trowd";
  if (centered_) text += "\\trqc";
  text += "\\trgaph108\\trleft" + std::to_string(left_);
  long long boundary = left_;
  // The \cellx control word takes a cell's right edge, not its width, so widths are added up from
  // the left margin: with the defaults 36 and 1600 the edges are 1636, 3236 and so on. A null
  // column counts with the default width.
  for (const auto& column : columns_) {
    boundary += column ? column->xWidth() : clscOLUMN().xWidth();
    text += "\\cellx" + std::to_string(boundary);
  }
  text += "\\pard";
  for (size_t r = 0; r < rows_.size(); ++r) {
    text += "\\intbl";
    for (size_t c = 0; c < columns_.size(); ++c) {
      const auto& cell = cells_[r * columns_.size() + c];
      // The blank ends the control word before it; without it a cell text starting with a letter
      // would be read as part of that word.
      text += ' ';
      if (cell) text += text::RtfEscape(CellText(cell->Contents()));
      text += "\\cell";
    }
    text += "\\row\r\n";
  }
  text += "\\pard\r\n\\par\r\n";
  return text;
}

// textCursor() returns a copy, so the box's own caret moves behind the table only when the copy is
// set back.
void clsRTFTable::InsertTable(QTextEdit& box) const {
  QTextCursor caret = box.textCursor();
  InsertTable(caret);
  box.setTextCursor(caret);
}

void clsRTFTable::InsertTable(QTextCursor& caret) const {
  std::string table = TableText();
  if (table.empty() || caret.isNull()) return;
  QTextDocument piece;
  // TableText gives only the body; the braces and header around it make a complete RTF document
  // for the reader.
  text::ReadRtf("{\\rtf1\\ansi\\ansicpg1252\\deff0 " + table + "}", piece);
  // The table goes in through the cursor, so the rest of the box is left as it was. Its text has
  // no format of its own: it takes the one at the caret, as typed text would.
  QTextCharFormat format = caret.charFormat();
  // Taken before the insertion, which replaces the selection and moves the caret; afterwards this
  // start and the caret enclose just what was inserted.
  int start = caret.selectionStart();
  // The edit block makes the insertion and its formatting a single undo step.
  caret.beginEditBlock();
  caret.insertFragment(QTextDocumentFragment(&piece));
  QTextCursor inserted(caret.document());
  inserted.setPosition(start);
  inserted.setPosition(caret.position(), QTextCursor::KeepAnchor);
  inserted.setCharFormat(format);
  caret.endEditBlock();
}

}  // namespace tavren::client

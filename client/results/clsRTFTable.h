#pragma once
// Result entry's table builder: a table of rows, columns and cells that goes into a rich-text
// box at the caret. Measures are twips, as RTF has them.

#include <QVariant>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QTextCursor;
class QTextEdit;

namespace tavren::client {

class clsCell {
 public:
  // Any text or number; empty until set.
  const QVariant& Contents() const { return contents_; }
  void setContents(const QVariant& value) { contents_ = value; }

 private:
  QVariant contents_;
};

class clscOLUMN {
 public:
  int32_t xWidth() const { return width_; }
  void setXWidth(int32_t twips) { width_ = twips; }

 private:
  int32_t width_ = 1600;
};

class clsRow {};

class clsRTFTable {
 public:
  int32_t xLeft() const { return left_; }
  void setXLeft(int32_t twips) { left_ = twips; }
  bool isCentered() const { return centered_; }
  void setIsCentered(bool centered) { centered_ = centered; }

  // Objects by 1-based index; null outside the table. A caller may put its own object in place.
  std::shared_ptr<clsCell> Cell(int rowIndex, int colIndex) const;
  void setCell(int rowIndex, int colIndex, std::shared_ptr<clsCell> cell);
  std::shared_ptr<clsRow> Row(int index) const;
  void setRow(int index, std::shared_ptr<clsRow> row);
  std::shared_ptr<clscOLUMN> Column(int index) const;
  void setColumn(int index, std::shared_ptr<clscOLUMN> column);

  // Setting a count makes new objects for it and empties every cell. A count below 1 leaves
  // the table empty.
  int16_t Rows() const { return static_cast<int16_t>(rows_.size()); }
  void setRows(int16_t n);
  int16_t Columns() const { return static_cast<int16_t>(columns_.size()); }
  void setColumns(int16_t n);

  // The table as RTF text, empty when it has no rows or no columns. Cell texts are escaped so
  // that they show literally.
  std::string TableText() const;

  // Puts the table into the box at the caret, replacing the selection; nothing happens when
  // the table has no rows or no columns.
  void InsertTable(QTextEdit& box) const;
  void InsertTable(QTextCursor& caret) const;

 private:
  void rebuildCells();

  int32_t left_ = 36;
  bool centered_ = false;
  std::vector<std::shared_ptr<clsRow>> rows_;
  std::vector<std::shared_ptr<clscOLUMN>> columns_;
  std::vector<std::shared_ptr<clsCell>> cells_;  // row by row
};

// A cell's contents as text: numbers as the run-time writes them in the C locale.
QString CellText(const QVariant& contents);

}  // namespace tavren::client

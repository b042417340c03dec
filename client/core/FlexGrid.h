#pragma once
// The client's flex grid: a table whose row 0 is its header row, addressed the way the client's
// windows address it (Rows and Cols count the header, TextMatrix(row, col), the current Row and
// Col, the current cell's CellBackColor as a BGR colour number, 0 for the default colour). A grid
// set to no fixed row (FixedRows 0) has no header: its row 0 is its first line.

#include <QTableWidget>

namespace tavren::client {

class FlexGrid : public QTableWidget {
  Q_OBJECT
 public:
  explicit FlexGrid(QWidget* parent = nullptr);

  int Rows() const { return rowCount() + fixed_; }
  int FixedRows() const { return fixed_; }
  // 0 or 1; 0 hides the header and makes every row a line.
  void setFixedRows(int rows);
  int Cols() const { return columnCount(); }
  void setRows(int rows);
  void setCols(int cols);
  QString TextMatrix(int row, int col) const;
  void setTextMatrix(int row, int col, const QString& text);
  // Adds a row from tab-separated cells (AddItem).
  void AddItem(const QString& tabbedCells);

  // The current cell; row 0 is the header.
  int Row() const { return row_; }
  int Col() const { return col_; }
  void setRow(int row);
  void setCol(int col);
  long CellBackColor() const;
  void setCellBackColor(long bgr);
  // The other end of the selection that holds the current cell (the current row when nothing
  // more is selected).
  int RowSel() const;
  // Selects the rows from the current row to `row`, all columns.
  void setRowSel(int row);

  // The first data row at the top of the view; setting it scrolls as far as the view allows.
  int TopRow() const;
  void setTopRow(int row);
  // Whether any part of the row lies in the view (row 0, the header, always does).
  bool RowIsVisible(int row) const;
  // Sizes in twips (15 per pixel). A column width of 0 hides the column.
  int Height() const;
  int RowHeight(int row) const;
  int ColWidth(int col) const;
  void setColWidth(int col, int twips);
  // Drawing off while rows are added, on again at the end.
  void setRedraw(bool on) { setUpdatesEnabled(on); }
  // Sorts the data rows by one column (the header row stays first).
  void SortByColumn(int col, bool ascending);
  // The grid's generic sort: two cells that both read as numbers compare as numbers ("10" after
  // "9"), any other pair as text. Equal rows keep their order.
  void SortGeneric(int col, bool ascending);

 private:
  QTableWidgetItem* item(int row, int col, bool create);
  const QTableWidgetItem* itemAt(int row, int col) const;
  int row_ = 0, col_ = 0;
  int fixed_ = 1;
};

}  // namespace tavren::client

#pragma once
// The client's flex grid: a table whose row 0 is its header row, addressed the way the client's
// windows address it (Rows and Cols count the header, TextMatrix(row, col), the current Row and
// Col, the current cell's CellBackColor as a BGR colour number, 0 for the default colour).

#include <QTableWidget>

namespace tavren::client {

class FlexGrid : public QTableWidget {
  Q_OBJECT
 public:
  explicit FlexGrid(QWidget* parent = nullptr);

  int Rows() const { return rowCount() + 1; }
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

 private:
  QTableWidgetItem* item(int row, int col, bool create);
  const QTableWidgetItem* itemAt(int row, int col) const;
  int row_ = 0, col_ = 0;
};

}  // namespace tavren::client

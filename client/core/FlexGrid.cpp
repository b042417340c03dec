#include "FlexGrid.h"

#include <QHeaderView>

namespace tavren::client {

FlexGrid::FlexGrid(QWidget* parent) : QTableWidget(parent) {
  verticalHeader()->hide();
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  connect(this, &QTableWidget::currentCellChanged, this, [this](int r, int c) {
    if (r >= 0) row_ = r + 1;
    if (c >= 0) col_ = c;
  });
}

void FlexGrid::setRows(int rows) { setRowCount(std::max(rows, 1) - 1); }

void FlexGrid::setCols(int cols) { setColumnCount(std::max(cols, 0)); }

const QTableWidgetItem* FlexGrid::itemAt(int row, int col) const {
  if (row < 0 || col < 0 || row >= Rows() || col >= Cols()) return nullptr;
  return row == 0 ? horizontalHeaderItem(col) : QTableWidget::item(row - 1, col);
}

QTableWidgetItem* FlexGrid::item(int row, int col, bool create) {
  if (row < 0 || col < 0 || row >= Rows() || col >= Cols())
    throw std::out_of_range("Subscript out of range");
  QTableWidgetItem* it = const_cast<QTableWidgetItem*>(itemAt(row, col));
  if (!it && create) {
    it = new QTableWidgetItem;
    if (row == 0) setHorizontalHeaderItem(col, it);
    else setItem(row - 1, col, it);
  }
  return it;
}

QString FlexGrid::TextMatrix(int row, int col) const {
  if (row < 0 || col < 0 || row >= Rows() || col >= Cols()) throw std::out_of_range("Subscript out of range");
  const QTableWidgetItem* it = itemAt(row, col);
  return it ? it->text() : QString();
}

void FlexGrid::setTextMatrix(int row, int col, const QString& text) { item(row, col, true)->setText(text); }

void FlexGrid::AddItem(const QString& tabbedCells) {
  const QStringList cells = tabbedCells.split(QLatin1Char('\t'));
  const int r = Rows();
  setRows(r + 1);
  for (int c = 0; c < cells.size() && c < Cols(); ++c) setTextMatrix(r, c, cells[c]);
}

void FlexGrid::setRow(int row) {
  if (row < 0 || row >= Rows()) throw std::out_of_range("Subscript out of range");
  row_ = row;
}

void FlexGrid::setCol(int col) {
  if (col < 0 || col >= Cols()) throw std::out_of_range("Subscript out of range");
  col_ = col;
}

long FlexGrid::CellBackColor() const {
  const QTableWidgetItem* it = itemAt(row_, col_);
  if (row_ >= Rows() || col_ >= Cols()) throw std::out_of_range("Subscript out of range");
  if (!it || it->background().style() == Qt::NoBrush) return 0;
  const QColor c = it->background().color();
  return static_cast<long>(c.red()) | (static_cast<long>(c.green()) << 8) | (static_cast<long>(c.blue()) << 16);
}

void FlexGrid::setCellBackColor(long bgr) {
  QTableWidgetItem* it = item(row_, col_, true);
  if (bgr == 0) it->setBackground(QBrush());
  else it->setBackground(QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)));
}

}  // namespace tavren::client

/*
 * Gives a QTableWidget grid coordinates in which the header, when there is a fixed row, is row 0.
 * Row numbers lose fixed_ on the way into Qt and gain it on the way out. setRow and setCol choose
 * the cell that the colour methods then work on, and a move of Qt's current cell changes that
 * choice too. Bad indexes mostly throw std::out_of_range.
 */
#include "FlexGrid.h"
#include "platform/ui/PackedColour.h"

#include <QHeaderView>
#include <QScrollBar>

#include <algorithm>
#include <vector>

namespace {
// Sizes go out multiplied by this and come in divided by it: a row 20 pixels high reads as 300.
constexpr int kTwips = 15;
}

namespace tavren::client {

FlexGrid::FlexGrid(QWidget* parent) : QTableWidget(parent) {
  verticalHeader()->hide();
  // Makes the scroll bar count rows instead of pixels, which setTopRow relies on.
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  connect(this, &QTableWidget::currentCellChanged, this, [this](int r, int c) {
    // Qt reports -1 when no cell is current; the last row and column are then kept.
    if (r >= 0) row_ = r + fixed_;
    if (c >= 0) col_ = c;
  });
}

// The count includes the fixed row: 5 with one fixed row leaves 4 table rows, and 0 leaves none.
void FlexGrid::setRows(int rows) { setRowCount(std::max(rows, fixed_) - fixed_); }

void FlexGrid::setFixedRows(int rows) {
  const int fixed = rows > 0 ? 1 : 0;
  if (fixed == fixed_) return;
  // Read before fixed_ changes, so the total stays the same: 10 rows without a header become a
  // header and 9 table rows.
  const int lines = Rows();
  fixed_ = fixed;
  horizontalHeader()->setVisible(fixed_ == 1);
  setRows(lines);
}

void FlexGrid::setCols(int cols) { setColumnCount(std::max(cols, 0)); }

// Null means either out of range or a cell never filled, so callers that must tell these apart
// check the range themselves.
const QTableWidgetItem* FlexGrid::itemAt(int row, int col) const {
  if (row < 0 || col < 0 || row >= Rows() || col >= Cols()) return nullptr;
  return row < fixed_ ? horizontalHeaderItem(col) : QTableWidget::item(row - fixed_, col);
}

QTableWidgetItem* FlexGrid::item(int row, int col, bool create) {
  if (row < 0 || col < 0 || row >= Rows() || col >= Cols())
    throw std::out_of_range("Subscript out of range");
  QTableWidgetItem* it = const_cast<QTableWidgetItem*>(itemAt(row, col));
  if (!it && create) {
    // The table owns the item once it is set below.
    it = new QTableWidgetItem;
    if (row < fixed_) setHorizontalHeaderItem(col, it);
    else setItem(row - fixed_, col, it);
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
  // The old count is the index of the new last row. Cells beyond the last column are dropped, and
  // columns without text get no item.
  const int r = Rows();
  setRows(r + 1);
  for (int c = 0; c < cells.size() && c < Cols(); ++c) setTextMatrix(r, c, cells[c]);
}

void FlexGrid::setRow(int row) {
  if (row < 0 || row >= Rows()) throw std::out_of_range("Subscript out of range");
  // Moves neither Qt's current cell nor the selection.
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
  return static_cast<long>(ui::PackedOfColour(c));
}

void FlexGrid::setCellBackColor(long bgr) {
  QTableWidgetItem* it = item(row_, col_, true);
  // 0 is what CellBackColor returns for a cell without a brush, so writing it back removes the
  // brush.
  if (bgr == 0) it->setBackground(QBrush());
  else it->setBackground(ui::ColourOfPacked(static_cast<std::uint32_t>(bgr)));
}

int FlexGrid::RowSel() const {
  const QModelIndex current = currentIndex();
  // Gives the end of the selected range opposite the current cell. With one fixed row and table
  // rows 3 to 7 selected, the result is 8 when the current row is 3, and 4 when it is 7.
  for (const QTableWidgetSelectionRange& r : selectedRanges())
    if (current.isValid() && current.row() >= r.topRow() && current.row() <= r.bottomRow())
      return (current.row() == r.topRow() ? r.bottomRow() : r.topRow()) + fixed_;
  return row_;
}

void FlexGrid::setRowSel(int row) {
  if (row < fixed_ || row >= Rows() || row_ < fixed_ || Cols() == 0) throw std::out_of_range("Subscript out of range");
  clearSelection();
  // The target may lie above or below row_: with one fixed row, row_ 5 and row 2 select table rows
  // 1 to 4 across all columns.
  setRangeSelected(
      QTableWidgetSelectionRange(std::min(row_, row) - fixed_, 0, std::max(row_, row) - fixed_, Cols() - 1), true);
}

int FlexGrid::TopRow() const {
  const int r = rowAt(0);
  // rowAt gives -1 when no row lies at the top edge, as in an empty table; the first row below the
  // header is then reported, or 0 if there is none.
  return r < 0 ? (Rows() > fixed_ ? fixed_ : 0) : r + fixed_;
}

void FlexGrid::setTopRow(int row) {
  if (row < fixed_ || row >= Rows()) throw std::out_of_range("Subscript out of range");
  verticalScrollBar()->setValue(row - fixed_);
}

bool FlexGrid::RowIsVisible(int row) const {
  if (row < 0 || row >= Rows()) throw std::out_of_range("Subscript out of range");
  if (row < fixed_) return true;
  const int top = rowViewportPosition(row - fixed_);
  // A partly shown row counts: one starting at -5 with height 20 still ends at 15.
  return top < viewport()->height() && top + rowHeight(row - fixed_) > 0;
}

int FlexGrid::Height() const { return height() * kTwips; }

int FlexGrid::RowHeight(int row) const {
  if (row < 0 || row >= Rows()) throw std::out_of_range("Subscript out of range");
  return (row < fixed_ ? horizontalHeader()->height() : rowHeight(row - fixed_)) * kTwips;
}

int FlexGrid::ColWidth(int col) const {
  if (col < 0 || col >= Cols()) throw std::out_of_range("Subscript out of range");
  return isColumnHidden(col) ? 0 : columnWidth(col) * kTwips;
}

void FlexGrid::setColWidth(int col, int twips) {
  if (col < 0 || col >= Cols()) throw std::out_of_range("Subscript out of range");
  setColumnHidden(col, twips <= 0);
  // A narrow positive width must not round down to nothing: 10 becomes 1 pixel. Remainders are
  // lost, so 100 asks for 6 pixels, which is 90.
  if (twips > 0) setColumnWidth(col, std::max(1, twips / kTwips));
}

void FlexGrid::SortByColumn(int col, bool ascending) {
  if (col < 0 || col >= Cols()) throw std::out_of_range("Subscript out of range");
  // Qt compares cell texts as strings here, so "10" sorts before "9"; SortGeneric compares numbers
  // by value.
  sortItems(col, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void FlexGrid::SortGeneric(int col, bool ascending) {
  if (col < 0 || col >= Cols()) throw std::out_of_range("Subscript out of range");
  const int rows = rowCount(), cols = columnCount();
  std::vector<std::vector<QTableWidgetItem*>> table(rows, std::vector<QTableWidgetItem*>(cols));
  // takeItem releases each item without deleting it, so whole rows can be reordered with their
  // colours and data. Until they are set again, only this array holds them.
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) table[r][c] = takeItem(r, c);
  const auto text = [col](const std::vector<QTableWidgetItem*>& row) { return row[col] ? row[col]->text() : QString(); };
  // True when a sorts before b in ascending order.
  const auto less = [](const QString& a, const QString& b) {
    bool aNumber = false, bNumber = false;
    const double x = a.trimmed().toDouble(&aNumber), y = b.trimmed().toDouble(&bNumber);
    if (aNumber && bNumber) return x < y;
    return a < b;
  };
  std::stable_sort(table.begin(), table.end(), [&](const auto& a, const auto& b) {
    // Swapping the arguments, rather than negating the result, keeps rows with equal texts in
    // their earlier order in both directions.
    return ascending ? less(text(a), text(b)) : less(text(b), text(a));
  });
  // Null entries need no step, since taking the items already left those cells empty.
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      if (table[r][c]) setItem(r, c, table[r][c]);
}

}  // namespace tavren::client

#pragma once
// The marked rows of the study list: a state of each data row (row 1 is the first), kept apart
// from the cells' colours, so a row drawn marked counts whatever cell is current, and the status
// and request colours of the cells are never taken for marks. A new load starts unmarked.

#include <Qt>

#include <vector>

namespace tavren::client::search {

class RowMarks {
 public:
  // A move to data row `row` by a click or a key: alone it marks that row only; with Ctrl it
  // toggles the row and keeps the others; with Shift it marks the range from `anchor` (the row
  // current before) to `row` only. Row 0 (the header) changes nothing.
  void Move(int row, int anchor, Qt::KeyboardModifiers modifiers);
  void Clear();
  bool Marked(int row) const;
  // The marked rows in list order.
  std::vector<int> MarkedRows() const;

 private:
  void set(int row, bool on);
  std::vector<bool> marks_;  // by grid row; entry 0 (the header) is never set
};

}  // namespace tavren::client::search

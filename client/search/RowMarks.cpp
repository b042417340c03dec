/*
 * Keeps one flag per grid row in a vector that grows on demand, with Move changing it through set
 * and reads past its end counting as unmarked.
 */
#include "RowMarks.h"

#include <algorithm>

namespace tavren::client::search {

void RowMarks::set(int row, bool on) {
  if (row >= static_cast<int>(marks_.size())) marks_.resize(static_cast<size_t>(row) + 1, false);
  marks_[row] = on;
}

void RowMarks::Move(int row, int anchor, Qt::KeyboardModifiers modifiers) {
  if (row < 1) return;
  if (modifiers & Qt::ControlModifier) {
    set(row, !Marked(row));
    return;
  }
  Clear();
  // Without an anchor of at least 1, Shift marks the row alone. The range runs either way: anchor
  // 5 and row 2 mark rows 2 to 5.
  if ((modifiers & Qt::ShiftModifier) && anchor >= 1) {
    for (int r = std::min(anchor, row); r <= std::max(anchor, row); ++r) set(r, true);
    return;
  }
  set(row, true);
}

void RowMarks::Clear() { marks_.clear(); }

bool RowMarks::Marked(int row) const { return row >= 1 && row < static_cast<int>(marks_.size()) && marks_[row]; }

std::vector<int> RowMarks::MarkedRows() const {
  std::vector<int> rows;
  for (int r = 1; r < static_cast<int>(marks_.size()); ++r)
    if (marks_[r]) rows.push_back(r);
  return rows;
}

}  // namespace tavren::client::search

/*
 * Places a bar's controls in columns and wraps them into bands when width runs short. One flat
 * slot list, each slot with its column number, is turned into size hints. These go twice through a
 * widget-free placement function, in the columns as built and with a column per slot, and the
 * lower result wins. Height queries and the real placement share that computation. Slot order ties
 * the steps together: a cell's row is its rank among its column's slots.
 */
#include "CommandBarLayout.h"

#include <QPushButton>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace tavren::client {

namespace panes {

BarPlacement WrapColumns(const std::vector<BarColumn>& columns, int width, int spacing) {
  BarPlacement out;
  out.cells.resize(columns.size());
  std::vector<int> widths(columns.size(), 0);
  for (std::size_t c = 0; c < columns.size(); ++c) {
    out.cells[c].resize(columns[c].cells.size());
    for (const QSize& s : columns[c].cells)
      if (!s.isEmpty()) widths[c] = std::max(widths[c], s.width());
  }
  std::size_t first = 0;
  int top = 0;
  while (first < columns.size()) {
    // The columns of this band.
    std::size_t end = first;
    int x = 0;
    std::vector<int> lefts(columns.size(), 0);
    for (; end < columns.size(); ++end) {
      if (widths[end] == 0) continue;
      // A band's first shown column is taken whatever its width, so the outer loop moves on. With
      // width 200, spacing 6 and columns of 100, 80 and 60, the second ends at 106 + 80 = 186 and
      // fits; the third would end at 192 + 60 = 252 and opens the next band.
      if (x > 0 && x + widths[end] > width) break;
      lefts[end] = x;
      x += widths[end] + spacing;
    }
    // Row heights of the stacked columns, then the band's height.
    std::vector<int> rows;
    int spanned = 0;
    for (std::size_t c = first; c < end; ++c) {
      if (widths[c] == 0) continue;
      const BarColumn& col = columns[c];
      if (col.span) {
        for (const QSize& s : col.cells) spanned = std::max(spanned, s.isEmpty() ? 0 : s.height());
        continue;
      }
      if (rows.size() < col.cells.size()) rows.resize(col.cells.size(), 0);
      for (std::size_t r = 0; r < col.cells.size(); ++r)
        if (!col.cells[r].isEmpty()) rows[r] = std::max(rows[r], col.cells[r].height());
    }
    // A row no shown control uses takes no room (no spacing either).
    while (!rows.empty() && rows.back() == 0) rows.pop_back();
    int stacked = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) stacked += rows[r] + (r > 0 ? spacing : 0);
    // Two stacked rows of 24 with spacing 6 give 54, and a spanning control 30 high is stretched
    // to that.
    const int band = std::max(stacked, spanned);
    for (std::size_t c = first; c < end; ++c) {
      if (widths[c] == 0) continue;
      const BarColumn& col = columns[c];
      int y = top;
      for (std::size_t r = 0; r < col.cells.size(); ++r) {
        const int h = col.span ? band : (r < rows.size() ? rows[r] : 0);
        if (!col.cells[r].isEmpty()) out.cells[c][r] = QRect(lefts[c], y, widths[c], h);
        // Empty cells advance y too, so a control below a free slot stays level with its
        // neighbours' row.
        y += h + spacing;
      }
    }
    // A band showing nothing adds neither height nor spacing, and the total leaves out the gap
    // below the last band.
    if (band > 0) {
      out.height = top + band;
      top = out.height + spacing;
    }
    first = end;
  }
  return out;
}

}  // namespace panes

CommandBarLayout::CommandBarLayout(QWidget* parent) : QLayout(parent) { setSizeConstraint(QLayout::SetNoConstraint); }

CommandBarLayout::~CommandBarLayout() {
  // Frees only the layout items; the widgets belong to their parent widget.
  for (Slot& s : slots_) delete s.item;
}

void CommandBarLayout::addColumn(const QList<QWidget*>& widgets) {
  const int column = static_cast<int>(spans_.size());
  spans_.push_back(false);
  for (QWidget* w : widgets) {
    if (w) addChildWidget(w);
    slots_.push_back({w ? new QWidgetItem(w) : nullptr, column});
  }
  invalidate();
}

void CommandBarLayout::addSpanningColumn(QWidget* widget) {
  addColumn({widget});
  spans_.back() = true;
}

void CommandBarLayout::setWrapLimit(int pixels) {
  wrapLimit_ = pixels;
  invalidate();
}

void CommandBarLayout::addItem(QLayoutItem* item) {
  // The layout owns the item from here until takeAt hands it out.
  slots_.push_back({item, static_cast<int>(spans_.size())});
  spans_.push_back(false);
  invalidate();
}

int CommandBarLayout::count() const {
  // Free slots are left out, so the indexes used here, in itemAt and in takeAt can differ from
  // positions in slots_.
  return static_cast<int>(std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.item != nullptr; }));
}

QLayoutItem* CommandBarLayout::itemAt(int index) const {
  for (const Slot& s : slots_)
    if (s.item && index-- == 0) return s.item;
  return nullptr;
}

QLayoutItem* CommandBarLayout::takeAt(int index) {
  for (Slot& s : slots_) {
    if (s.item && index-- == 0) {
      QLayoutItem* item = s.item;
      // The slot is emptied, not erased, so controls after it keep their row; the caller now owns
      // the item.
      s.item = nullptr;
      invalidate();
      return item;
    }
  }
  return nullptr;
}

namespace {

constexpr int kCaptionRoom = 8;  // pixels between a caption and its button's frame

// A push button of the bar is as wide as its caption needs, not the style's least button width,
// so that more of them go in a row of a narrow window.
QSize BarHint(QLayoutItem* item) {
  QSize hint = item->sizeHint();
  const auto* button = qobject_cast<const QPushButton*>(item->widget());
  if (!button || button->text().isEmpty()) return hint;
  QString caption = button->text();
  caption.remove(QLatin1Char('&'));
  const QStyle* style = button->style();
  const int need = button->fontMetrics().horizontalAdvance(caption) +
                   style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
                   2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button) + kCaptionRoom;
  // Narrows the hint but never widens it: caption 40, margin 6 and frame 2 need 40 + 6 + 4 + 8 =
  // 58, so a hint of 75 becomes 58.
  hint.setWidth(std::clamp(need, button->minimumWidth(), hint.width()));
  return hint;
}

}  // namespace

std::vector<panes::BarColumn> CommandBarLayout::Columns() const {
  std::vector<panes::BarColumn> columns(spans_.size());
  for (std::size_t c = 0; c < spans_.size(); ++c) columns[c].span = spans_[c];
  for (const Slot& s : slots_) {
    const bool shown = s.item && !s.item->isEmpty();
    columns[static_cast<std::size_t>(s.column)].cells.push_back(shown ? BarHint(s.item) : QSize());
  }
  return columns;
}

int CommandBarLayout::WrapWidth(int width) const {
  const QMargins m = contentsMargins();
  int w = width - m.left() - m.right();
  // The limit counts from the layout's left edge, the result from inside the left margin. Width
  // 800, margins 10, spacing 6 and limit 500 give min(780, 484) = 484.
  if (wrapLimit_ > 0) w = std::min(w, wrapLimit_ - m.left() - spacing());
  return w;
}

CommandBarLayout::SlotPlacement CommandBarLayout::Place(int width) const {
  const std::vector<panes::BarColumn> paired = Columns();
  // Where each slot's cell is in the paired columns.
  std::vector<std::pair<std::size_t, std::size_t>> at;
  std::vector<std::size_t> rows(paired.size(), 0);
  for (const Slot& s : slots_) {
    const auto c = static_cast<std::size_t>(s.column);
    at.emplace_back(c, rows[c]++);
  }
  // The same controls each in a column of its own.
  std::vector<panes::BarColumn> single;
  for (const auto& [c, r] : at) single.push_back({{paired[c].cells[r]}, paired[c].span});

  const panes::BarPlacement byPairs = panes::WrapColumns(paired, WrapWidth(width), spacing());
  const panes::BarPlacement bySingles = panes::WrapColumns(single, WrapWidth(width), spacing());
  SlotPlacement out;
  // Total height decides, and a tie keeps the columns as built. Two paired bands of 54 with
  // spacing 6 take 114, so three single rows of 24, at 84, win.
  const bool pairs = byPairs.height <= bySingles.height;
  out.height = pairs ? byPairs.height : bySingles.height;
  for (std::size_t i = 0; i < at.size(); ++i)
    out.rects.push_back(pairs ? byPairs.cells[at[i].first][at[i].second] : bySingles.cells[i][0]);
  return out;
}

int CommandBarLayout::heightForWidth(int width) const {
  const QMargins m = contentsMargins();
  return Place(width).height + m.top() + m.bottom();
}

QSize CommandBarLayout::sizeHint() const {
  // One band: every column side by side.
  int width = 0;
  for (const panes::BarColumn& col : Columns()) {
    int w = 0;
    for (const QSize& s : col.cells)
      if (!s.isEmpty()) w = std::max(w, s.width());
    if (w > 0) width += w + spacing();
  }
  const QMargins m = contentsMargins();
  const int full = width + m.left() + m.right();
  return {full, heightForWidth(full + 2 * spacing())};
}

QSize CommandBarLayout::minimumSize() const {
  int width = 0;
  // The widest single control is enough, since wrapping can give each column its own band.
  for (const panes::BarColumn& col : Columns())
    for (const QSize& s : col.cells)
      if (!s.isEmpty()) width = std::max(width, s.width());
  const QMargins m = contentsMargins();
  return {width + m.left() + m.right(), 0};
}

void CommandBarLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  const SlotPlacement placed = Place(rect.width());
  const QMargins m = contentsMargins();
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const QRect& cell = placed.rects[i];
    if (slots_[i].item && !cell.isEmpty())
      slots_[i].item->setGeometry(cell.translated(rect.left() + m.left(), rect.top() + m.top()));
  }
  const int needed = placed.height + m.top() + m.bottom();
  if (needed != lastNeeded_) {
    // Stored before the call, so a callback that resizes the bar and re-enters here with the same
    // height does not fire again.
    lastNeeded_ = needed;
    if (onHeightChanged_) onHeightChanged_();
  }
}

}  // namespace tavren::client

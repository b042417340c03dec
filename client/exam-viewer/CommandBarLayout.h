#pragma once
// The exam viewer's command bar: columns of controls, most of them two stacked ones, side by side
// in a band. When the window is too narrow for one band the columns wrap into further bands below,
// so no caption is ever cut; the bar then grows and the panes start lower.
//
// `WrapColumns` is the rule, in pixels and without widgets; `CommandBarLayout` is the Qt layout
// that feeds it the controls' size hints (a push button as wide as its caption needs) and places
// them, as built or, where that takes fewer bands, each control in a column of its own.

#include <QLayout>
#include <QList>
#include <QRect>
#include <QSize>

#include <functional>
#include <vector>

namespace tavren::client {

namespace panes {

// One column of the bar. `cells` holds one size per row of the column, an empty size for a slot
// left free or a control hidden. A spanning column holds one control as tall as the band.
struct BarColumn {
  std::vector<QSize> cells;
  bool span = false;
};

struct BarPlacement {
  // Per column, per cell: where the control goes (an empty rect for an empty cell or a column
  // that holds nothing visible, which takes no room).
  std::vector<std::vector<QRect>> cells;
  int height = 0;  // the bands' total height
};

// Columns go left to right, each as wide as its widest cell, `spacing` apart; a column that would
// pass `width` starts a new band `spacing` below the tallest column of the band before (a column
// wider than `width` stands alone at the left). In a band, row k of the stacked columns is as high
// as its highest cell, so their rows line up; a spanning column is as high as the band. Every
// control gets its column's width.
BarPlacement WrapColumns(const std::vector<BarColumn>& columns, int width, int spacing);

}  // namespace panes

class CommandBarLayout : public QLayout {
 public:
  explicit CommandBarLayout(QWidget* parent);
  ~CommandBarLayout() override;

  // A column of controls stacked top to bottom; a null entry leaves its slot free.
  void addColumn(const QList<QWidget*>& widgets);
  // A column of one control as high as its band.
  void addSpanningColumn(QWidget* widget);
  // The bands never reach past this x (the log box stands right of it); 0 for none.
  void setWrapLimit(int pixels);
  // Called when a placement finds the bar needs another height than before (a caption or a
  // control's visibility changed), so that its owner can resize the bar.
  void setHeightChanged(std::function<void()> changed) { onHeightChanged_ = std::move(changed); }

  // QLayout. A control added through addWidget makes a column of its own.
  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;
  Qt::Orientations expandingDirections() const override { return {}; }

 private:
  struct Slot {
    QLayoutItem* item = nullptr;  // null: a free slot
    int column = 0;
  };
  struct SlotPlacement {
    std::vector<QRect> rects;  // per slot, inside the margins
    int height = 0;
  };
  std::vector<panes::BarColumn> Columns() const;
  // The columns as built, or every control in a column of its own when that takes fewer bands
  // (a narrow window, where pairs of unlike widths waste room).
  SlotPlacement Place(int width) const;
  int WrapWidth(int width) const;

  std::vector<Slot> slots_;
  std::vector<bool> spans_;
  int wrapLimit_ = 0;
  std::function<void()> onHeightChanged_;
  int lastNeeded_ = -1;
};

}  // namespace tavren::client

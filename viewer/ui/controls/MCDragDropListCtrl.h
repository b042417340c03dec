#pragma once
// A list whose rows the user reorders by dragging (several selected rows at once, with a drag
// image and scrolling at the edges) and whose cells can be edited in place; the row-move tool
// bar its owners place beside it; and the rule that decides where dragged rows land.

#include <QFont>
#include <QPointer>
#include <QTreeWidget>

#include <vector>

class QLabel;
class QTimer;
class QToolBar;

namespace tavren::ui {

class MCEditValue;

// The rows of a list as the drop sees them: copy a row to a position and delete a row.
class MCRowMover {
public:
    virtual ~MCRowMover() = default;
    virtual int RowCount() const = 0;
    // Inserts a copy of row `from` (all columns, data, check mark, selected) at `at`; the
    // source loses its selection.
    virtual void InsertCopy(int from, int at) = 0;
    virtual void DeleteRow(int row) = 0;
};

// Moves the `dragged` rows (ascending) behind `dropRow`, together and in their order; a drop
// row of -1 puts them first, one at or past the last row appends them.
void MoveRowsBehind(MCRowMover& rows, std::vector<int> dragged, int dropRow);

// Plain row order: the new order of the indices 0..count-1 after MoveRowsBehind.
std::vector<int> RowOrderAfterDrop(int count, const std::vector<int>& dragged, int dropRow);

// Row-move commands of the dialogs that hold such a list.
inline constexpr int ID_MOVE_FIRST = 33291;
inline constexpr int ID_MOVE_UP = 33292;
inline constexpr int ID_MOVE_DOWN = 33290;
inline constexpr int ID_MOVE_LAST = 33293;

// Moves the current row's first-column text as the command says (other columns and the row's
// data are not carried along). Returns whether the list changed.
bool MoveSelectedRow(QTreeWidget* list, int command);
// Tooltip text of a row-move command.
QString RowMoveToolTip(int command);
// The four-button tool bar (first, up, down, last) in one column; each action carries its
// command id as data.
QToolBar* CreateRowMoveToolBar(QWidget* parent);

class MCDragDropListCtrl : public QTreeWidget {
    Q_OBJECT
public:
    explicit MCDragDropListCtrl(QWidget* parent = nullptr);
    ~MCDragDropListCtrl() override;

    // Owners that edit cells call this from their double-click handler.
    void EditCellAtCursor();
    void BeginCellEdit(int row, int column);
    void EndCellEdit();
    MCEditValue* Editor() const { return editor_; }
    bool Dragging() const { return dragging_; }
    int DropRow() const { return dropRow_; }

signals:
    // A row drag starts.
    void DragStarted();
    // The left button came up over the list without ending a drag, on a row or not.
    void Clicked();

public slots:
    // The in-place editor lost the focus: the cell takes its text.
    void OnEditLostFocus();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void BeginDrag();
    void HighlightRow(int row);
    void OnScrollTimer();
    void Drop();
    QPixmap BuildDragImage(QPoint& hotSpot) const;
    void MoveDragImage(const QPoint& globalPos);

    std::vector<int> dragged_;
    int dropRow_ = -1;
    QLabel* dragImage_ = nullptr;
    QPoint hotSpot_;
    int highlighted_ = -1;
    bool highlightedWasSelected_ = false;
    bool savedSingleSelection_ = false;
    int scrollDirection_ = 0;
    QTimer* scrollTimer_ = nullptr;
    QFont font_;
    QPointer<MCEditValue> editor_;
    int editRow_ = -1;
    int editColumn_ = -1;
    bool dragging_ = false;
    // A press that may start a drag; on an already selected row it leaves the selection alone
    // until the button comes up without a drag.
    int pressRow_ = -1;
    bool pressedOnSelected_ = false;
    QPoint pressPos_;
};

}  // namespace tavren::ui

#include "viewer/ui/controls/MCDragDropListCtrl.h"

#include "viewer/ui/controls/MCEditTag.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace tavren::ui {

void MoveRowsBehind(MCRowMover& rows, std::vector<int> dragged, int dropRow) {
    int at = dropRow + 1;
    if (at < 0 || at > rows.RowCount() - 1) at = rows.RowCount();
    for (std::size_t n = 0; n < dragged.size(); ++n) {
        int j = dragged[n];
        if (j < 0 || j >= rows.RowCount()) continue;
        rows.InsertCopy(j, at);
        // A copy inserted at the source's own place also pushes the source down; taking that
        // case as "before" keeps a block dropped onto its own place in its order.
        const bool before = at <= j;
        if (before) ++j;
        rows.DeleteRow(j);
        for (std::size_t m = n + 1; m < dragged.size(); ++m) {
            int& c = dragged[m];
            if (j < c && c < at) --c;
            else if (at < c && c < j) ++c;
        }
        if (before) ++at;
    }
}

namespace {

class IndexRows : public MCRowMover {
public:
    explicit IndexRows(int count) {
        for (int i = 0; i < count; ++i) rows.push_back(i);
    }
    int RowCount() const override { return static_cast<int>(rows.size()); }
    void InsertCopy(int from, int at) override {
        const int id = rows[from];
        rows.insert(rows.begin() + at, id);
    }
    void DeleteRow(int row) override { rows.erase(rows.begin() + row); }
    std::vector<int> rows;
};

class TreeRows : public MCRowMover {
public:
    explicit TreeRows(QTreeWidget* list) : list_(list) {}
    int RowCount() const override { return list_->topLevelItemCount(); }
    void InsertCopy(int from, int at) override {
        QTreeWidgetItem* source = list_->topLevelItem(from);
        const bool selected = source->isSelected();
        QTreeWidgetItem* copy = source->clone();
        source->setSelected(false);
        list_->insertTopLevelItem(at, copy);
        copy->setSelected(selected);
    }
    void DeleteRow(int row) override { delete list_->takeTopLevelItem(row); }

private:
    QTreeWidget* list_;
};

QIcon ArrowIcon(int command) {
    QPixmap pm(18, 17);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::black);
    p.setPen(Qt::NoPen);
    const bool up = command == ID_MOVE_FIRST || command == ID_MOVE_UP;
    QPainterPath tri;
    if (up) {
        tri.moveTo(9, 4);
        tri.lineTo(15, 11);
        tri.lineTo(3, 11);
    } else {
        tri.moveTo(9, 13);
        tri.lineTo(15, 6);
        tri.lineTo(3, 6);
    }
    tri.closeSubpath();
    p.drawPath(tri);
    if (command == ID_MOVE_FIRST) p.drawRect(3, 1, 12, 2);
    if (command == ID_MOVE_LAST) p.drawRect(3, 14, 12, 2);
    return QIcon(pm);
}

}  // namespace

std::vector<int> RowOrderAfterDrop(int count, const std::vector<int>& dragged, int dropRow) {
    IndexRows rows(count);
    MoveRowsBehind(rows, dragged, dropRow);
    return rows.rows;
}

QString RowMoveToolTip(int command) {
    switch (command) {
    case ID_MOVE_FIRST: return QStringLiteral("Move element in first position");
    case ID_MOVE_UP: return QStringLiteral("Move element up");
    case ID_MOVE_DOWN: return QStringLiteral("Move element down");
    case ID_MOVE_LAST: return QStringLiteral("Move element in last position");
    default: return {};
    }
}

bool MoveSelectedRow(QTreeWidget* list, int command) {
    if (!list) return false;
    int row = -1;
    for (int i = 0; i < list->topLevelItemCount() && row < 0; ++i)
        if (list->topLevelItem(i)->isSelected()) row = i;
    if (row < 0) return false;
    QTreeWidgetItem* item = list->topLevelItem(row);
    const int last = list->topLevelItemCount() - 1;
    int target = row;
    switch (command) {
    case ID_MOVE_FIRST: target = 0; break;
    case ID_MOVE_UP: target = row - 1; break;
    case ID_MOVE_DOWN: target = row + 1; break;
    case ID_MOVE_LAST: target = last; break;
    default: return false;
    }
    if (row < 0 || target < 0 || target > last || target == row) return false;
    const QString text = item->text(0).left(255);
    delete list->takeTopLevelItem(row);
    auto* moved = new QTreeWidgetItem(QStringList{text});
    list->insertTopLevelItem(target, moved);
    list->clearSelection();
    list->setCurrentItem(moved);
    moved->setSelected(true);
    return true;
}

QToolBar* CreateRowMoveToolBar(QWidget* parent) {
    auto* bar = new QToolBar(parent);
    bar->setObjectName(QStringLiteral("329"));
    bar->setOrientation(Qt::Vertical);
    bar->setIconSize(QSize(18, 17));
    bar->setMovable(false);
    bar->setFloatable(false);
    for (int command : {ID_MOVE_FIRST, ID_MOVE_UP, ID_MOVE_DOWN, ID_MOVE_LAST}) {
        QAction* action = bar->addAction(ArrowIcon(command), RowMoveToolTip(command));
        action->setData(command);
        action->setToolTip(RowMoveToolTip(command));
        action->setStatusTip(RowMoveToolTip(command));
    }
    return bar;
}

MCDragDropListCtrl::MCDragDropListCtrl(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(false);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    font_ = QFont(QStringLiteral("MS Sans Serif"));
    font_.setPointSize(8);
    font_.setStyleHint(QFont::SansSerif);
    scrollTimer_ = new QTimer(this);
    scrollTimer_->setInterval(100);
    connect(scrollTimer_, &QTimer::timeout, this, &MCDragDropListCtrl::OnScrollTimer);
    const auto commit = [this](int) {
        if (editor_) OnEditLostFocus();
    };
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, commit);
    connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this, commit);
}

MCDragDropListCtrl::~MCDragDropListCtrl() {
    delete dragImage_;
    scrollTimer_->stop();
    if (editor_) {
        editor_->disconnect(this);
        delete editor_;
    }
}

void MCDragDropListCtrl::EditCellAtCursor() {
    const QPoint pos = viewport()->mapFromGlobal(QCursor::pos());
    const QModelIndex index = indexAt(pos);
    BeginCellEdit(index.isValid() ? index.row() : -1, index.isValid() ? index.column() : 0);
}

void MCDragDropListCtrl::BeginCellEdit(int row, int column) {
    EndCellEdit();
    if (row < 0 || row >= topLevelItemCount() || column < 0 || column >= std::max(1, columnCount())) return;
    QTreeWidgetItem* item = topLevelItem(row);
    QRect r = visualItemRect(item);
    r.setLeft(header()->sectionViewportPosition(column));
    r.setWidth(header()->sectionSize(column));
    r.adjust(0, -2, 0, 2);
    editRow_ = row;
    editColumn_ = column;
    auto* editor = new MCEditValue(viewport());
    editor->setObjectName(QStringLiteral("1001"));
    editor->setFont(font_);
    editor->setGeometry(r);
    editor->setText(item->text(column).left(256));
    editor->selectAll();
    editor_ = editor;
    connect(editor, &MCEditValue::EditLostFocus, this, &MCDragDropListCtrl::OnEditLostFocus);
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
}

void MCDragDropListCtrl::EndCellEdit() {
    if (!editor_) return;
    std::exchange(editor_, nullptr)->CloseOver(this);
}

void MCDragDropListCtrl::OnEditLostFocus() {
    if (!editor_) return;
    const QString text = editor_->text().left(256);
    const int row = editRow_;
    const int column = editColumn_;
    QTreeWidgetItem* item = topLevelItem(row);
    if (text.isEmpty() && column == 0) {
        EndCellEdit();
        delete takeTopLevelItem(row);
        return;
    }
    if (item) {
        if (column == 0) {
            item->setText(0, text);
        } else {
            int value = 0;
            const QByteArray bytes = text.toLatin1();
            if (text.isEmpty() || std::sscanf(bytes.constData(), "%d", &value) != 1) value = 0;
            item->setText(column, QString::number(value));
        }
    }
    EndCellEdit();
}

void MCDragDropListCtrl::wheelEvent(QWheelEvent* event) {
    if (editor_) OnEditLostFocus();
    QTreeWidget::wheelEvent(event);
}

QPixmap MCDragDropListCtrl::BuildDragImage(QPoint& hotSpot) const {
    QRect united;
    const auto items = selectedItems();
    for (QTreeWidgetItem* item : items) united |= visualItemRect(item);
    if (united.isEmpty()) return {};
    QPixmap image(united.size());
    image.fill(Qt::transparent);
    QPainter p(&image);
    for (QTreeWidgetItem* item : items) {
        const QRect r = visualItemRect(item);
        p.drawPixmap(r.topLeft() - united.topLeft(), viewport()->grab(r));
    }
    hotSpot = viewport()->mapFromGlobal(QCursor::pos()) - united.topLeft();
    return image;
}

void MCDragDropListCtrl::MoveDragImage(const QPoint& globalPos) {
    if (dragImage_) dragImage_->move(globalPos - hotSpot_);
}

void MCDragDropListCtrl::mousePressEvent(QMouseEvent* event) {
    pressRow_ = -1;
    pressedOnSelected_ = false;
    if (event->button() == Qt::LeftButton) {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid()) {
            pressRow_ = index.row();
            pressPos_ = event->position().toPoint();
            if (event->modifiers() == Qt::NoModifier && topLevelItem(pressRow_)->isSelected()) {
                pressedOnSelected_ = true;
                return;
            }
        }
    }
    QTreeWidget::mousePressEvent(event);
}

void MCDragDropListCtrl::BeginDrag() {
    emit DragStarted();
    dragged_.clear();
    highlighted_ = -1;
    highlightedWasSelected_ = false;
    for (int row = 0; row < topLevelItemCount(); ++row)
        if (topLevelItem(row)->isSelected()) dragged_.push_back(row);
    if (selectionMode() == QAbstractItemView::SingleSelection) {
        savedSingleSelection_ = true;
        setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
    if (dragged_.empty()) return;
    delete dragImage_;
    dragImage_ = nullptr;
    const QPixmap image = BuildDragImage(hotSpot_);
    if (!image.isNull()) {
        dragImage_ = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
        dragImage_->setAttribute(Qt::WA_TransparentForMouseEvents);
        dragImage_->setPixmap(image);
        dragImage_->resize(image.size());
        MoveDragImage(QCursor::pos());
        dragImage_->show();
    }
    dropRow_ = -1;
    dragging_ = true;
    viewport()->grabMouse();
}

void MCDragDropListCtrl::HighlightRow(int row) {
    if (row < 0 || row >= topLevelItemCount()) return;
    if (highlighted_ >= 0 && highlighted_ < topLevelItemCount())
        topLevelItem(highlighted_)->setSelected(highlightedWasSelected_);
    highlightedWasSelected_ = topLevelItem(row)->isSelected();
    highlighted_ = row;
    topLevelItem(row)->setSelected(true);
    dropRow_ = row;
    viewport()->repaint();
}

void MCDragDropListCtrl::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) {
        scrollTimer_->stop();
        if (pressRow_ >= 0 && (event->buttons() & Qt::LeftButton) &&
            (event->position().toPoint() - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
            pressRow_ = -1;
            pressedOnSelected_ = false;
            BeginDrag();
            return;
        }
        if (pressedOnSelected_) return;
        return QTreeWidget::mouseMoveEvent(event);
    }
    if (editor_) EndCellEdit();
    const QPoint pos = event->position().toPoint();
    MoveDragImage(viewport()->mapToGlobal(pos));
    if (pos.y() >= 0 && pos.y() < viewport()->height()) {
        const QModelIndex index = indexAt(QPoint(8, pos.y()));
        if (index.isValid()) HighlightRow(index.row());
    }
    // The viewport starts below the header, so its top is the upper limit.
    if (pos.y() < 0) {
        scrollDirection_ = 1;
        if (!scrollTimer_->isActive()) scrollTimer_->start();
    } else if (pos.y() > viewport()->height()) {
        scrollDirection_ = 2;
        if (!scrollTimer_->isActive()) scrollTimer_->start();
    } else {
        scrollTimer_->stop();
        scrollDirection_ = 0;
    }
}

void MCDragDropListCtrl::OnScrollTimer() {
    if (!dragging_) {
        scrollTimer_->stop();
        return;
    }
    if (dragImage_) dragImage_->hide();
    if (scrollDirection_ == 1) {
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        HighlightRow(dropRow_ - 1);
    } else if (scrollDirection_ == 2) {
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        HighlightRow(dropRow_ + 1);
    }
    if (dragImage_) dragImage_->show();
}

void MCDragDropListCtrl::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging_) {
        pressRow_ = -1;
        if (pressedOnSelected_) {
            // A plain click on a selected row: now it selects that row alone.
            pressedOnSelected_ = false;
            const QModelIndex index = indexAt(event->position().toPoint());
            if (index.isValid()) {
                clearSelection();
                setCurrentIndex(index);
            }
        } else {
            QTreeWidget::mouseReleaseEvent(event);
        }
        if (event->button() == Qt::LeftButton) emit Clicked();
        return;
    }
    scrollTimer_->stop();
    viewport()->releaseMouse();
    delete dragImage_;
    dragImage_ = nullptr;
    dragging_ = false;
    Drop();
}

void MCDragDropListCtrl::Drop() {
    if (highlighted_ >= 0 && highlighted_ < topLevelItemCount())
        topLevelItem(highlighted_)->setSelected(highlightedWasSelected_);
    TreeRows rows(this);
    MoveRowsBehind(rows, dragged_, dropRow_);
    highlighted_ = -1;
    dropRow_ = -1;
    dragged_.clear();
    if (savedSingleSelection_) {
        setSelectionMode(QAbstractItemView::SingleSelection);
        savedSingleSelection_ = false;
    }
}

}  // namespace tavren::ui

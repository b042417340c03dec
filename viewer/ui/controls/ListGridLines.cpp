#include "viewer/ui/controls/ListGridLines.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QColor>
#include <QPainter>
#include <QPointer>

namespace tavren::ui {

namespace {

// Hands every call to the delegate it wraps and adds the lines after that one has painted, so
// selection colours, editors and size hints stay the wrapped delegate's own.
class MCGridLineDelegate : public QAbstractItemDelegate {
public:
    MCGridLineDelegate(QAbstractItemDelegate* inner, QObject* parent) : QAbstractItemDelegate(parent), m_inner(inner) {
        connect(inner, &QAbstractItemDelegate::commitData, this, &QAbstractItemDelegate::commitData);
        connect(inner, &QAbstractItemDelegate::closeEditor, this, &QAbstractItemDelegate::closeEditor);
        connect(inner, &QAbstractItemDelegate::sizeHintChanged, this, &QAbstractItemDelegate::sizeHintChanged);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (m_inner) m_inner->paint(painter, option, index);
        const QRect& r = option.rect;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(QPen(GridLineColour(), 0));
        painter->drawLine(r.topRight(), r.bottomRight());
        painter->drawLine(r.bottomLeft(), r.bottomRight());
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return m_inner ? m_inner->sizeHint(option, index) : QSize();
    }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        return m_inner ? m_inner->createEditor(parent, option, index) : nullptr;
    }
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
        if (m_inner)
            m_inner->destroyEditor(editor, index);
        else
            QAbstractItemDelegate::destroyEditor(editor, index);
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        if (m_inner) m_inner->setEditorData(editor, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        if (m_inner) m_inner->setModelData(editor, model, index);
    }
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override {
        if (m_inner) m_inner->updateEditorGeometry(editor, option, index);
    }
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        return m_inner && m_inner->editorEvent(event, model, option, index);
    }
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        return m_inner && m_inner->helpEvent(event, view, option, index);
    }
    QList<int> paintingRoles() const override { return m_inner ? m_inner->paintingRoles() : QList<int>(); }

protected:
    // The view filters an open editor's keys and focus through its delegate (this one); the
    // wrapped delegate decides what they commit or close.
    bool eventFilter(QObject* watched, QEvent* event) override {
        QObject* inner = m_inner.data();
        return inner && inner->eventFilter(watched, event);
    }

private:
    QPointer<QAbstractItemDelegate> m_inner;
};

}  // namespace

QColor GridLineColour() { return QColor(0xd0, 0xd0, 0xd0); }

bool HasGridLines(const QAbstractItemView* view) {
    return view && dynamic_cast<const MCGridLineDelegate*>(view->itemDelegate()) != nullptr;
}

void ShowGridLines(QAbstractItemView* view) {
    if (!view || HasGridLines(view)) return;
    QAbstractItemDelegate* inner = view->itemDelegate();
    if (!inner) return;
    view->setItemDelegate(new MCGridLineDelegate(inner, view));
    view->viewport()->update();
}

}  // namespace tavren::ui

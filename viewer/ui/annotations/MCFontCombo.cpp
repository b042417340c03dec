// The face and size boxes of the font pane.
#include "viewer/ui/annotations/MCFontCombo.h"

#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/MCAnnotationDefaults.h"
#include "viewer/app/MCAppState.h"

#include <QAbstractItemView>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>

#include <cstdio>

namespace tavren::viewer {

namespace {

// Each face drawn in itself at 11 points, after a small glyph that marks an outline font.
class FaceDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Paints the whole row itself and does not call the base class, so the selection colours are
    // applied by hand. The painter is shared with the other rows, hence the save and restore
    // around the changes.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& pal = option.palette;
        p->save();
        p->fillRect(option.rect, selected ? pal.highlight() : pal.base());
        p->setPen(selected ? pal.highlightedText().color() : pal.text().color());
        const QRect mark(option.rect.left() + 2, option.rect.center().y() - 5, 11, 11);
        QFont small = option.font;
        small.setPointSize(7);
        small.setBold(true);
        p->setFont(small);
        p->drawText(mark, Qt::AlignCenter, QStringLiteral("T"));
        const QString face = index.data(Qt::DisplayRole).toString();
        QFont font(face);
        font.setPointSize(11);
        p->setFont(font);
        // The name starts 16 pixels in: 2 before the mark, 11 for the mark and 3 of gap.
        p->drawText(option.rect.adjusted(16, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, face);
        p->restore();
    }
    // Measures with the same 11 point face and the same 16 pixel offset as paint; change them
    // together or names are cut off. The 4 extra pixels are room at the right.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QFont font(index.data(Qt::DisplayRole).toString());
        font.setPointSize(11);
        const QFontMetrics m(font);
        return {16 + m.horizontalAdvance(index.data(Qt::DisplayRole).toString()) + 4,
                std::max(m.height(), QStyledItemDelegate::sizeHint(option, index).height())};
    }
};

// With a document, a measuring tool or the text tool changes its own set and the selected
// annotations. Everything else falls to the last branch and sets both defaults: the arrow tool,
// other tools, and any tool when there is no document.
void SetSize(std::int32_t size, CZeltoDICOMDoc* doc) {
    const std::int32_t tool = AppState().currentTool;
    MCAnnotationDefaults& d = AnnotationDefaults();
    if (doc && (tool == kToolMeasureDistance || tool == kToolMeasureAngle)) {
        d.measurement.size = size;
        doc->SetSelectedAnnotationFont(size);
    } else if (doc && tool == kToolAnnotationText) {
        d.annotation.size = size;
        doc->SetSelectedAnnotationFont(size);
    } else {
        d.annotation.size = size;
        d.measurement.size = size;
    }
}

}  // namespace

std::int32_t ScanSizeText(const QString& text) {
    int value = 0;
    // The bytes need a variable of their own, since sscanf reads through a pointer into them.
    const QByteArray bytes = text.left(32).toLatin1();
    // Reading stops at the first character that is not part of the number, so "12pt" gives 12,
    // while "abc" matches nothing and gives 0.
    return std::sscanf(bytes.constData(), "%d", &value) == 1 ? value : 0;
}

// As a tool tip window it is placed in screen coordinates although it has a parent, and it shows
// without activating, so the open list keeps the focus.
MCFontTip::MCFontTip(QWidget* owner) : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("MCFontTip"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(0, 0);
}

void MCFontTip::ShowPreview(const QString& face, const QPoint& at) {
    // The timer calls this twice a second; leaving early for the same face avoids measuring and
    // painting again.
    if (face == m_strFace) return;
    m_strFace = face;
    m_Font = QFont(face);
    m_Font.setPixelSize(24);
    const QSize text = QFontMetrics(m_Font).size(Qt::TextSingleLine, PreviewText());
    // The text is drawn centred, so the extra 8 pixels leave 4 on each side.
    setGeometry(at.x(), at.y(), text.width() + 8, text.height() + 8);
    show();
    // On a window that is already visible show does nothing, so the new face is painted
    // explicitly.
    repaint();
}

void MCFontTip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().toolTipBase());
    p.setPen(palette().toolTipText().color());
    // A one pixel outline falls just outside the right and bottom edges of its rectangle, so it is
    // drawn one pixel smaller to stay visible.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setFont(m_Font);
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, PreviewText());
}

MCFontCombo::MCFontCombo(QWidget* parent) : QComboBox(parent) {
    setItemDelegate(new FaceDelegate(this));
    m_pTimer = new QTimer(this);
    m_pTimer->setInterval(500);
    connect(m_pTimer, &QTimer::timeout, this, &MCFontCombo::OnTimer);
    // activated comes from the user's choices and not from setCurrentIndex, so SelectFontName does
    // not write a face back to the defaults.
    connect(this, qOverload<int>(&QComboBox::activated), this, &MCFontCombo::OnCloseUp);
    // The timer must exist by now, because FillFonts starts it.
    FillFonts();
}

void MCFontCombo::FillFonts() {
    clear();
    // Outline faces only: bitmap and device fonts do not scale to an annotation's size.
    for (const QString& family : QFontDatabase::families())
        if (QFontDatabase::isScalable(family) && !QFontDatabase::isPrivateFamily(family)) addItem(family);
    m_bFilled = true;
    // A refill keeps the existing preview window.
    if (!m_pTip) m_pTip = new MCFontTip(this);
    m_pTimer->start();
}

void MCFontCombo::SelectFontName(const QString& face) {
    if (face.isEmpty()) return;
    const int at = findText(face, Qt::MatchFixedString);
    if (at >= 0) setCurrentIndex(at);
}

// The timer keeps running while the list is closed or the preview is off, and these checks turn
// such ticks into nothing.
void MCFontCombo::OnTimer() {
    QAbstractItemView* list = view();
    if (!m_bPreview || !m_pTip || !list->isVisible()) return;
    const QModelIndex current = list->currentIndex();
    if (!current.isValid()) return;
    const QRect popup(list->mapToGlobal(QPoint(0, 0)), list->size());
    const int first = list->indexAt(QPoint(1, 1)).row();
    const int height = list->sizeHintForRow(current.row());
    // Places the preview beside the list, level with the lower edge of the current row. With the
    // list's top at 100, rows 20 high, row 3 at the top and row 5 current, y is 100 + (5 - 3 + 1)
    // * 20 = 160. When no row is found at the top, first is -1 and counts as 0.
    m_pTip->ShowPreview(current.data().toString(),
                        QPoint(popup.right() + 5, popup.top() + (current.row() - std::max(first, 0) + 1) * height));
}

void MCFontCombo::OnCloseUp() {
    // With nothing selected no face is written, but Applied is still sent, so a listener reloads
    // either way.
    if (currentIndex() >= 0) SetToolFontFace(currentText().toStdString());
    if (m_pTip) m_pTip->hide();
    emit Applied();
}

void MCFontCombo::hidePopup() {
    if (m_pTip) m_pTip->hide();
    QComboBox::hidePopup();
}

MCSizeCombo::MCSizeCombo(QWidget* parent) : QComboBox(parent) {
    connect(this, qOverload<int>(&QComboBox::activated), this, &MCSizeCombo::OnCloseUp);
}

void MCSizeCombo::SelectSize(std::int32_t size) {
    if (size == 0) return;
    for (int i = 0; i < count(); ++i)
        if (ScanSizeText(itemText(i)) == size) {
            setCurrentIndex(i);
            return;
        }
}

void MCSizeCombo::OnCloseUp() {
    // An editable box may hold a typed size that matches no item, so an index of -1 stops just the
    // box that cannot be typed in.
    if (currentIndex() < 0 && !isEditable()) return;
    // A source that is set decides alone: when it returns null, the hook is not asked.
    CZeltoDICOMDoc* doc = documents_ ? documents_()
                          : AnnotationUi().activeDocument ? AnnotationUi().activeDocument()
                                                          : nullptr;
    SetSize(ScanSizeText(currentText()), doc);
    emit Applied();
}

}  // namespace tavren::viewer

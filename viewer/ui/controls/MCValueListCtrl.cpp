/*
 * Puts a line edit over one cell of a tree list and writes the number typed there back to an array
 * the owner supplies. A left click goes through BeginEdit, which first finishes an editor still
 * open and then places a new one. Loss of focus, scrolling and another click all meet in
 * OnEditFinished, which stores the text through CommitValue and then closes the editor through
 * EndEdit. The open editor pointer and the edited row are the shared state, so CommitValue relies
 * on the row BeginEdit set.
 */
#include "viewer/ui/controls/MCValueListCtrl.h"

#include "viewer/ui/controls/MCEditTag.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>

#include <charconv>
#include <cmath>
#include <string>
#include <utility>

namespace tavren::ui {

MCValueListCtrl::MCValueListCtrl(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(true);
    m_font = QFont(QStringLiteral("MS Sans Serif"));
    m_font.setPointSize(8);
    m_font.setStyleHint(QFont::SansSerif);
    // Scrolling leaves the editor over another row: the typed value is taken first.
    const auto commit = [this](int) {
        if (m_pEditor) OnEditFinished();
    };
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, commit);
}

MCValueListCtrl::~MCValueListCtrl() {
    // Disconnecting first keeps a focus loss during the deletion from calling OnEditFinished on a
    // list that is being destroyed.
    if (m_pEditor) {
        m_pEditor->disconnect(this);
        delete m_pEditor;
    }
}

double MCValueListCtrl::LeadingNumber(const QString& text) {
    std::string t = text.trimmed().toStdString();
    // from_chars takes a minus sign but no plus, so "+2.5" would read as 0 without this. Text
    // after the number is ignored: "12.5 dB" gives 12.5.
    if (!t.empty() && t.front() == '+') t.erase(t.begin());
    double value = 0;
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
    (void)end;
    return error == std::errc() && std::isfinite(value) ? value : 0.0;
}

void MCValueListCtrl::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    QTreeWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton) return;
    // A click on empty space passes row -1, which still commits the open editor but opens no new
    // one.
    BeginEdit(index.isValid() ? index.row() : -1, index.isValid() ? index.column() : 0);
}

void MCValueListCtrl::wheelEvent(QWheelEvent* event) {
    if (m_pEditor) OnEditFinished();
    QTreeWidget::wheelEvent(event);
}

void MCValueListCtrl::BeginEdit(int row, int column) {
    if (m_pEditor) OnEditFinished();
    if (row < 0 || row >= topLevelItemCount() || column < 1 || column >= columnCount()) return;
    QTreeWidgetItem* item = topLevelItem(row);
    QRect r = visualItemRect(item);
    r.setLeft(header()->sectionViewportPosition(column));
    r.setWidth(header()->sectionSize(column));
    r.adjust(0, -2, 0, 2);
    m_nEditRow = row;
    m_nEditColumn = column;
    auto* editor = new MCEditValue(viewport());
    editor->setObjectName(QStringLiteral("1001"));
    editor->setFont(m_font);
    editor->setGeometry(r);
    editor->setText(item->text(column).left(256));
    editor->selectAll();
    m_pEditor = editor;
    connect(editor, &MCEditValue::EditLostFocus, this, &MCValueListCtrl::OnEditFinished);
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
}

void MCValueListCtrl::CommitValue(const QString& text) {
    const double value = LeadingNumber(text);
    if (m_pValues && m_nEditRow >= 0 && m_nEditRow < m_nValueCount) {
        m_pValues[m_nEditRow] = value;
        // With 8 values, an edit in row 2 also writes entry 5; the middle entry of an odd count is
        // its own mirror.
        m_pValues[m_nValueCount - 1 - m_nEditRow] = value;
    }
    if (QTreeWidgetItem* item = topLevelItem(m_nEditRow)) item->setText(1, QString::asprintf("%.5f", value));
    emit ValueCommitted(m_nEditRow);
}

bool MCValueListCtrl::EndEdit() {
    if (!m_pEditor) return true;
    // The pointer is cleared before the call, so a focus loss raised while the editor closes finds
    // none in OnEditFinished and the value is not committed twice.
    std::exchange(m_pEditor, nullptr)->CloseOver(this);
    return false;
}

void MCValueListCtrl::OnEditFinished() {
    if (!m_pEditor) return;
    CommitValue(m_pEditor->text().left(256));
    EndEdit();
}

}  // namespace tavren::ui

/*
 * Lets the cells of a list be edited in place through one floating editor, and shows a tooltip for
 * the row under the mouse. EditCell picks the cell, BeginCellEdit lays the editor over it, and a
 * lost focus, a scroll or a new edit leads through OnEditCommit and CommitCellText to EndCellEdit.
 * A non-null m_pEdit means an edit is open, and the stored row and column must keep naming its
 * cell until the text is written. Mouse moves prepare the tooltip text that a later tooltip event
 * displays.
 */
#include "viewer/ui/dialogs/MCDetailsList.h"

#include "viewer/dicom/MCDicomTag.h"
#include "viewer/ui/controls/MCEditTag.h"

#include <QCursor>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolTip>

#include <cstdio>

#include <utility>

namespace tavren::ui {

namespace {

QString DetailsHex4(int value) {
  return QStringLiteral("%1").arg(value & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

MCDetailsList::MCDetailsList(QWidget* parent) : QTreeWidget(parent) {
  setRootIsDecorated(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setAllColumnsShowFocus(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Without tracking, moves arrive only while a button is held, and the tooltip text would not
  // follow the mouse.
  setMouseTracking(true);
  m_Font = QFont(QStringLiteral("MS Sans Serif"));
  m_Font.setPointSize(8);
  m_Font.setStyleHint(QFont::SansSerif);
  // A scroll would leave the editor over another row: what was typed is taken first.
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int) {
    // Qt emits this signal before the new scroll value takes effect, so the rows are still in
    // place.
    if (m_pEdit) OnEditCommit();
  });
}

MCDetailsList::~MCDetailsList() {
  if (m_pEdit) {
    // Deleting a focused editor can raise its focus signal, which must not start a commit in a
    // half-destroyed list.
    m_pEdit->disconnect(this);
    delete m_pEdit;
  }
}

void MCDetailsList::EditClickedCell() { EditCell(viewport()->mapFromGlobal(QCursor::pos())); }

void MCDetailsList::EditCell(const QPoint& viewportPoint) {
  // What was typed belongs to the cell it was typed over, not to the one now clicked.
  if (m_pEdit) OnEditCommit();
  const QModelIndex index = indexAt(viewportPoint);
  // A click off the rows stores -1, for which BeginCellEdit finds no item and opens nothing.
  m_nEditRow = index.isValid() ? index.row() : -1;
  m_nEditColumn = index.isValid() ? index.column() : 0;
  BeginCellEdit();
}

void MCDetailsList::BeginCellEdit() {
  try {
    if (m_pEdit) OnEditCommit();
    QTreeWidgetItem* item = topLevelItem(m_nEditRow);
    if (!item || m_nEditColumn <= 0 || m_nEditColumn >= columnCount()) return;
    MCEditValue* editor = m_nEditColumn == kGroup || m_nEditColumn == kElement ? new MCEditTag(viewport())
                                                                               : new MCEditValue(viewport());
    QRect r = visualItemRect(item);
    r.setLeft(header()->sectionViewportPosition(m_nEditColumn));
    // The width is set after the left edge, because setLeft keeps the right edge and so changes
    // the width.
    r.setWidth(header()->sectionSize(m_nEditColumn));
    r.adjust(0, -2, 0, 2);
    editor->setObjectName(QStringLiteral("1001"));
    editor->setFont(m_Font);
    editor->setGeometry(r);
    editor->setText(item->text(m_nEditColumn).left(255));
    editor->selectAll();
    // Stored before the editor gets the focus, since OnEditCommit ignores a lost focus while this
    // is null.
    m_pEdit = editor;
    connect(editor, &MCEditValue::EditLostFocus, this, &MCDetailsList::OnEditCommit);
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
  } catch (...) {
  }
}

void MCDetailsList::OnEditCommit() {
  if (!m_pEdit) return;
  CommitCellText(m_pEdit->text().left(255));
}

void MCDetailsList::CommitCellText(const QString& text) {
  QString cell = text;
  // Prefix and suffix are kept as typed. A parsed 0x10 becomes "0010", and a negative result
  // empties the cell.
  if (m_nEditColumn != kPrefix && m_nEditColumn != kSuffix) {
    const int n = MCEditTag::ParseTagNumber(text);
    cell = n < 0 ? QString() : DetailsHex4(n);
  }
  if (QTreeWidgetItem* item = topLevelItem(m_nEditRow); item && m_nEditColumn > 0 && m_nEditColumn < columnCount())
    item->setText(m_nEditColumn, cell);
  EndCellEdit();
}

bool MCDetailsList::EndCellEdit() {
  if (!m_pEdit) return true;
  // The pointer is cleared before closing, so a focus loss raised by the closing finds no editor
  // and commits nothing twice.
  std::exchange(m_pEdit, nullptr)->CloseOver(this);
  return false;
}

int MCDetailsList::ScanHex(const QString& text) {
  // "12G4" reads 0x12.
  unsigned value = 0;
  const QByteArray latin = text.left(511).toLatin1();
  // At most four digits are read, so "00102" gives 0x0010.
  return std::sscanf(latin.constData(), "%4X", &value) == 1 ? static_cast<int>(value & 0xFFFF) : 0;
}

QString MCDetailsList::RowToolTip(int row) const {
  const QTreeWidgetItem* item = topLevelItem(row);
  if (!item) return {};
  const int group = ScanHex(item->text(kGroup)), element = ScanHex(item->text(kElement));
  // Zero stands for unreadable text as well as a real zero, so an element of 0000 gets no tooltip
  // either.
  if (group == 0 || element == 0) return {};
  return ElementToolTip(group, element);
}

QString MCDetailsList::ElementToolTip(int group, int element) {
  dicom::MCDicomTag tag;
  tag.ConstructForTag(static_cast<std::uint16_t>(group), static_cast<std::uint16_t>(element));
  return QStringLiteral("(%1, %2), %3, %4")
      .arg(DetailsHex4(group), DetailsHex4(element), QString::fromStdString(tag.GetVRText()),
           QString::fromStdString(tag.GetDescriptionText()));
}

void MCDetailsList::mouseMoveEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  if (!index.isValid()) {
    m_strToolTip.clear();
    QToolTip::hideText();
  } else {
    m_strToolTip = m_rowTip ? m_rowTip(index.row()) : RowToolTip(index.row());
  }
  QTreeWidget::mouseMoveEvent(event);
}

bool MCDetailsList::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    if (m_strToolTip.isEmpty()) QToolTip::hideText();
    else QToolTip::showText(help->globalPos(), m_strToolTip, viewport());
    // Returning true keeps the base view from handling the event with its own item tooltip.
    return true;
  }
  return QTreeWidget::viewportEvent(event);
}

void MCDetailsList::wheelEvent(QWheelEvent* event) {
  if (m_pEdit) OnEditCommit();
  QTreeWidget::wheelEvent(event);
}

}  // namespace tavren::ui

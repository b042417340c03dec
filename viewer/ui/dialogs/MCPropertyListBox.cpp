/*
 * Shows a list of name and value pairs and edits the values in place. The items belong to the
 * caller; the list keeps a pointer to their vector, and a row number is the index into it. The
 * delegate paints both cells from the item, and a left click opens the editor that fits the item's
 * kind over the value cell: a line edit, a combo or a "..." button that leads to a dialog. The
 * editors are created on first use, then reused, and write straight into the item recorded in
 * m_nEditedRow. Dragging the border between the cells moves m_nBorder, which painting and editors
 * share.
 */
#include "viewer/ui/dialogs/MCPropertyListBox.h"

#include "platform/ui/PromptService.h"
#include "viewer/ui/annotations/MCColorDialog.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyledItemDelegate>

#include <algorithm>

namespace tavren::ui {

namespace {

constexpr int kRowHeight = 20;
// The grip reaches 5 pixels to each side, so a border at 100 is caught from 95 to 105.
constexpr int kBorderGrip = 5;
// The dragged border stays this far inside the list, as the confined cursor does.
constexpr int kDragMargin = 10;

QStringList ChoicesOf(const MCPropertyItem& item) {
  // Text after the last "|" is not a choice.
  QStringList parts = item.choices.split('|');
  // split() returns at least one part, so removeLast() is valid even for an empty text. "A|B|"
  // gives A and B, but "A|B" gives only A: the last choice needs its closing "|".
  parts.removeLast();
  return parts;
}

// A grey line with a white one beside it, one pixel to the right of a vertical line or below a
// horizontal one. Callers must leave that pixel free, which is why the delegate draws at bottom()
// - 1.
void DrawSunkenLine(QPainter& p, QPoint from, QPoint to) {
  p.setPen(QColor(128, 128, 128));
  p.drawLine(from, to);
  p.setPen(Qt::white);
  p.drawLine(from + QPoint(from.x() == to.x() ? 1 : 0, from.y() == to.y() ? 1 : 0),
             to + QPoint(from.x() == to.x() ? 1 : 0, from.y() == to.y() ? 1 : 0));
}

}  // namespace

// Draws a row as two cells: the grey name cell and the value cell, split at the list's border.
// Selection and focus are not drawn: the open editor shows which row is being changed.
class MCPropertyItemDelegate : public QStyledItemDelegate {
 public:
  explicit MCPropertyItemDelegate(MCPropertyListBox* list) : QStyledItemDelegate(list), list_(list) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), kRowHeight};
  }

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const MCPropertyItem* item = list_->ItemOfRow(index.row());
    if (!item) return;
    // The list's width is known by the time it paints, so the first paint can place the border.
    list_->EnsureBorder();
    const QRect r = option.rect;
    const int border = list_->m_nBorder;
    // With the border at 100 the name cell ends at 98, its grey line is at 98 and the white one at
    // 99, and the value cell starts at 100.
    const QRect name(QPoint(r.left(), r.top()), QPoint(border - 2, r.bottom()));
    const QRect value(QPoint(border, r.top()), QPoint(r.right(), r.bottom()));
    p->save();
    p->fillRect(value, list_->palette().base());
    p->fillRect(name, QColor(192, 192, 192));
    DrawSunkenLine(*p, QPoint(name.left(), name.bottom() - 1), QPoint(name.right(), name.bottom() - 1));
    DrawSunkenLine(*p, QPoint(name.right(), name.top()), QPoint(name.right(), name.bottom() - 1));
    DrawSunkenLine(*p, QPoint(value.left(), value.bottom() - 1), QPoint(value.right(), value.bottom() - 1));
    p->setFont(list_->m_font);
    p->setPen(list_->palette().color(QPalette::Text));
    p->drawText(name.adjusted(3, 3, -3, 3), Qt::TextSingleLine | Qt::AlignLeft | Qt::AlignTop, item->name);
    p->drawText(value.adjusted(3, 3, 3, 3), Qt::TextSingleLine | Qt::AlignLeft | Qt::AlignTop, item->value);
    p->restore();
  }

 private:
  MCPropertyListBox* list_;
};

MCPropertyRowAnswer::MCPropertyRowAnswer(MCPropertyItem* item, QWidget* parent) : QWidget(parent), m_pItem(item) {
  hide();
}

QString MCPropertyRowAnswer::Value() const { return m_pItem ? m_pItem->value : QString(); }

// A choice item takes only a value from its list, compared without case and stored in the list's
// spelling: with "Left|Right|", "left" stores "Left" and "Top" changes nothing. Other kinds store
// the text unchecked.
void MCPropertyRowAnswer::SetValue(const QString& value) {
  if (!m_pItem) return;
  if (m_pItem->kind == MCPropertyItem::kChoice) {
    const QStringList choices = ChoicesOf(*m_pItem);
    const auto it = std::find_if(choices.begin(), choices.end(),
                                 [&](const QString& c) { return c.compare(value, Qt::CaseInsensitive) == 0; });
    if (it == choices.end()) return;
    m_pItem->value = *it;
  } else {
    m_pItem->value = value;
  }
  if (auto* list = qobject_cast<QAbstractItemView*>(parentWidget())) list->viewport()->update();
}

MCPropertyListBox::MCPropertyListBox(QWidget* parent) : QListWidget(parent) {
  // Sorting would break the match between row numbers and indexes into the items.
  setSortingEnabled(false);
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Needed for move events without a pressed button, which show the resize cursor over the border.
  setMouseTracking(true);
  setItemDelegate(new MCPropertyItemDelegate(this));
  m_font = QFont(QStringLiteral("MS Sans Serif"));
  m_font.setPointSize(8);
  m_font.setStyleHint(QFont::SansSerif);
}

void MCPropertyListBox::SetItems(std::vector<MCPropertyItem>* items) {
  HideEditors();
  // The old answers point into the previous items and must go first. The new ones hold addresses
  // of vector elements, so the caller must not resize or destroy the vector while it is shown.
  for (MCPropertyRowAnswer* a : findChildren<MCPropertyRowAnswer*>(Qt::FindDirectChildrenOnly)) delete a;
  clear();
  m_pItems = items;
  if (!items) return;
  for (int row = 0; row < static_cast<int>(items->size()); ++row) {
    auto* item = new QListWidgetItem((*items)[row].name, this);
    item->setSizeHint(QSize(0, kRowHeight));
    auto* answer = new MCPropertyRowAnswer(&(*items)[row], this);
    // The list needs its object name before SetItems: "props" gives "props.0", "props.1" and so
    // on.
    answer->setObjectName(QStringLiteral("%1.%2").arg(objectName()).arg(row));
  }
}

MCPropertyItem* MCPropertyListBox::ItemOfRow(int row) const {
  if (!m_pItems || row < 0 || row >= static_cast<int>(m_pItems->size())) return nullptr;
  return &(*m_pItems)[row];
}

QRect MCPropertyListBox::RowRect(int row) const {
  const QListWidgetItem* i = item(row);
  return i ? visualItemRect(i) : QRect();
}

void MCPropertyListBox::EnsureBorder() {
  // 0 means not placed yet. The first use takes the middle, 150 for a width of 300, and later
  // resizes leave it there. A drag cannot bring back 0, since it stops at kDragMargin.
  if (m_nBorder == 0) m_nBorder = viewport()->width() / 2;
}

bool MCPropertyListBox::NearBorder(int x) const {
  return m_nBorder > 0 && x >= m_nBorder - kBorderGrip && x <= m_nBorder + kBorderGrip;
}

void MCPropertyListBox::HideEditors() {
  if (m_wndCombo) m_wndCombo->hide();
  if (m_wndEdit) m_wndEdit->hide();
  if (m_wndButton) m_wndButton->hide();
}

void MCPropertyListBox::OpenEditor() {
  try {
    const int row = m_nClickedRow;
    MCPropertyItem* p = ItemOfRow(row);
    // The line edit and the combo hide when they lose the focus; the button has no event filter,
    // so it is hidden here.
    if (m_wndButton) m_wndButton->hide();
    if (!p) return;
    EnsureBorder();
    const QRect r = RowRect(row);
    const int x = m_nBorder;
    if (p->kind == MCPropertyItem::kText) {
      if (!m_wndEdit) {
        m_wndEdit = new QLineEdit(viewport());
        m_wndEdit->setObjectName(QStringLiteral("713"));
        m_wndEdit->installEventFilter(this);
        connect(m_wndEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
          if (MCPropertyItem* edited = ItemOfRow(m_nEditedRow)) edited->value = text;
        });
      }
      m_nEditedRow = -1;  // the text set here is the value already
      // Ends above the cell's lower line: in a row from 0 to 19 the editor reaches 16, and the
      // line takes 18 and 19.
      m_wndEdit->setGeometry(QRect(QPoint(x, r.top()), QPoint(r.right(), r.bottom() - 3)));
      m_wndEdit->setFont(m_font);
      m_wndEdit->setText(p->value);
      m_wndEdit->show();
      m_wndEdit->setFocus(Qt::OtherFocusReason);
      m_nEditedRow = row;
    } else if (p->kind == MCPropertyItem::kChoice) {
      if (!m_wndCombo) {
        m_wndCombo = new QComboBox(viewport());
        m_wndCombo->setObjectName(QStringLiteral("712"));
        m_wndCombo->installEventFilter(this);
        // Only a pick changes the value: the item shown on opening may not be the value.
        connect(m_wndCombo, &QComboBox::activated, this, [this](int index) {
          if (MCPropertyItem* edited = ItemOfRow(m_nEditedRow)) {
            edited->value = m_wndCombo->itemText(index);
            viewport()->update();
          }
        });
      }
      m_nEditedRow = row;
      m_wndCombo->setGeometry(QRect(QPoint(x, r.top()), QPoint(r.right(), r.bottom())));
      m_wndCombo->setFont(m_font);
      m_wndCombo->clear();
      m_wndCombo->addItems(ChoicesOf(*p));
      // The whole value, found without regard to case.
      m_wndCombo->setCurrentIndex(std::max(0, static_cast<int>(m_wndCombo->findText(p->value, Qt::MatchFixedString))));
      m_wndCombo->show();
      m_wndCombo->setFocus(Qt::OtherFocusReason);
    } else {
      if (!m_wndButton) {
        m_wndButton = new QPushButton(QStringLiteral("..."), viewport());
        m_wndButton->setObjectName(QStringLiteral("714"));
        connect(m_wndButton, &QPushButton::clicked, this, &MCPropertyListBox::OnButtonClicked);
      }
      // 26 pixels wide at the right edge, or from the border on when the value cell is narrower.
      m_wndButton->setGeometry(QRect(QPoint(std::max(x, r.right() - 25), r.top()), QPoint(r.right(), r.bottom() - 3)));
      m_wndButton->setFont(m_font);
      m_wndButton->show();
      m_wndButton->setFocus(Qt::OtherFocusReason);
      m_nEditedRow = row;
    }
  } catch (...) {
  }
}

void MCPropertyListBox::ClickRow(int row) {
  m_nClickedRow = row;
  setCurrentRow(row);
  OpenEditor();
}

std::uint32_t MCPropertyListBox::ColorOfValue(const QString& value) {
  if (!value.contains(QStringLiteral("RGB"))) return 0;
  // No spaces are allowed between the numbers, and text that does not match counts as black (0).
  static const QRegularExpression rgb(QStringLiteral("RGB\\((-?\\d+),(-?\\d+),(-?\\d+)\\)"));
  const QRegularExpressionMatch m = rgb.match(value);
  if (!m.hasMatch()) return 0;
  const auto part = [&](int k) { return static_cast<std::uint32_t>(std::clamp(m.captured(k).toInt(), 0, 255)); };
  // Red is the lowest byte: "RGB(255,128,0)" gives 255 + 128 * 256 = 33023. Parts outside the
  // range are clamped, 300 to 255 and -5 to 0.
  return part(1) | part(2) << 8 | part(3) << 16;
}

QString MCPropertyListBox::ValueOfColor(std::uint32_t colorRef) {
  return QStringLiteral("RGB(%1,%2,%3)").arg(colorRef & 0xFF).arg(colorRef >> 8 & 0xFF).arg(colorRef >> 16 & 0xFF);
}

QString MCPropertyListBox::FolderOfValue(const QString& value) {
  // Either separator counts, whichever comes last: "C:/img/a.gif" gives "C:/img", and a bare file
  // name gives an empty folder.
  const qsizetype cut = std::max(value.lastIndexOf('/'), value.lastIndexOf('\\'));
  return cut < 0 ? QString() : value.left(cut);
}

void MCPropertyListBox::OnButtonClicked() {
  try {
    // p is held while a dialog runs, so the items must not be replaced until it closes. A
    // cancelled dialog leaves both the value and the button as they were.
    MCPropertyItem* p = ItemOfRow(m_nEditedRow);
    if (!p) return;
    bool chosen = false;
    if (p->kind == MCPropertyItem::kColor) {
      std::uint32_t color = ColorOfValue(p->value);
      if ((chosen = viewer::ChooseColor(this, color))) p->value = ValueOfColor(color);
    } else if (p->kind == MCPropertyItem::kFont) {
      FontChoice start;
      start.name = p->value.toStdString();
      start.size = 8;
      if (const auto font = prompts().fontBox(start, {}, this)) {
        // Only the name is kept; a size picked in the dialog is dropped.
        p->value = QString::fromStdString(font->name);
        chosen = true;
      }
    } else if (p->kind == MCPropertyItem::kFile) {
      FileRequest request{"Select file", p->value.isEmpty() ? std::string() : FolderOfValue(p->value).toStdString(),
                          "Gif Files (*.gif)"};
      if (const auto file = prompts().openFileName(request, this)) {
        p->value = QString::fromStdString(*file);
        chosen = true;
      }
    }
    if (chosen) {
      if (m_wndButton) m_wndButton->hide();
      viewport()->update();
    }
  } catch (...) {
  }
}

bool MCPropertyListBox::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut && (watched == m_wndCombo || watched == m_wndEdit)) {
    // The combo's own drop-down takes the focus while it is open: the edit goes on.
    if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
      // Nothing is lost by hiding: the value was written at each keystroke or pick. The repaint
      // shows it in the cell.
      static_cast<QWidget*>(watched)->hide();
      viewport()->update();
    }
  }
  return QListWidget::eventFilter(watched, event);
}

void MCPropertyListBox::keyPressEvent(QKeyEvent* event) {
  const int before = currentRow();
  QListWidget::keyPressEvent(event);
  if (currentRow() != before) OpenEditor();
}

void MCPropertyListBox::mousePressEvent(QMouseEvent* event) {
  const int x = event->position().toPoint().x();
  if (event->button() == Qt::LeftButton && NearBorder(x)) {
    viewport()->setCursor(Qt::SizeHorCursor);
    if (m_wndCombo) m_wndCombo->hide();
    if (m_wndEdit) m_wndEdit->hide();
    m_bDragging = true;
    // The inner max keeps the upper limit from falling below the lower one, which std::clamp does
    // not allow: a width of 200 gives 10 to 190, a width of 15 gives 10 to 10.
    m_nDragX = std::clamp(x, kDragMargin, std::max(kDragMargin, viewport()->width() - kDragMargin));
    viewport()->update();
    // The base class does not see this press, so grabbing the border does not change the
    // selection.
    return;
  }
  m_bDragging = false;
  QListWidget::mousePressEvent(event);
}

void MCPropertyListBox::mouseMoveEvent(QMouseEvent* event) {
  const int x = event->position().toPoint().x();
  if (m_bDragging) {
    m_nDragX = std::clamp(x, kDragMargin, std::max(kDragMargin, viewport()->width() - kDragMargin));
    viewport()->update();
    return;
  }
  if (NearBorder(x)) viewport()->setCursor(Qt::SizeHorCursor);
  else viewport()->unsetCursor();
  if (event->buttons() != Qt::NoButton) QListWidget::mouseMoveEvent(event);
}

void MCPropertyListBox::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  if (m_bDragging) {
    m_bDragging = false;
    // The border itself moves only now; during the drag just m_nDragX changes. Returning early
    // keeps the end of a drag from opening an editor.
    m_nBorder = std::clamp(point.x(), kDragMargin, std::max(kDragMargin, viewport()->width() - kDragMargin));
    viewport()->unsetCursor();
    viewport()->update();
    return;
  }
  const QModelIndex index = indexAt(point);
  if (index.isValid()) m_nClickedRow = index.row();
  QListWidget::mouseReleaseEvent(event);
  // Opened after the base class has finished with the release, so the editor takes the focus last.
  // A click below the last row has no valid index and opens nothing.
  if (index.isValid() && event->button() == Qt::LeftButton) OpenEditor();
}

void MCPropertyListBox::paintEvent(QPaintEvent* event) {
  QListWidget::paintEvent(event);
  if (!m_bDragging) return;
  QPainter p(viewport());
  // Inverts what lies beneath, so the line shows on both cells: white turns black and the grey 192
  // turns 63. Each drag move repaints the viewport, which removes the previous line.
  p.setCompositionMode(QPainter::RasterOp_NotDestination);
  p.setPen(Qt::black);
  p.drawLine(m_nDragX, 0, m_nDragX, viewport()->height());
}

}  // namespace tavren::ui

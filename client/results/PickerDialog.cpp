/*
 * Runs a modal dialog in which the user searches a list and picks one row. Showing it triggers
 * Form_Load; LoadList fills the grid from a query and records the row count in listed_, which
 * decides whether selecting is possible. The button, a double click and Enter in the grid all end
 * in btnSelect_Click, which hands the row to TakeRow, while closing goes through btnClose_Click.
 * Both set valOk_ before ending the dialog, and ShowModal returns it.
 */
#include "PickerDialog.h"

#include "client/core/ClientState.h"
#include "client/core/DbRoutines.h"
#include "client/core/FlexGrid.h"
#include "platform/ui/ControlNames.h"
#include "platform/ui/PromptService.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaProperty>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavren::client {

using ui::named;

PickerDialog::PickerDialog(const char* name, const QString& caption, const QString& frameCaption,
                           const QString& searchLabel, const char* gridName, const QString& selectCaption)
    : QDialog(nullptr,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QString::fromLatin1(name));
  setWindowTitle(caption);
  lblSearch = named(new QLabel(searchLabel, this), "lblSearch");
  txtSearch = named(new QLineEdit(this), "txtSearch");
  lblSearch->setBuddy(txtSearch);
  btnSearch = named(new QPushButton(QStringLiteral("&Search"), this), "btnSearch");
  btnSelect = named(new QPushButton(selectCaption, this), "btnSelect");
  btnClose = named(new QPushButton(QStringLiteral("&Close"), this), "btnClose");
  // Enter belongs to the search box and the grid, never to a default button.
  for (QPushButton* b : {btnSearch, btnSelect, btnClose}) b->setAutoDefault(false);
  // Stays disabled until LoadList has found at least one row.
  btnSelect->setEnabled(false);
  fraList = named(new QGroupBox(frameCaption, this), "fraList");
  grid_ = named(new FlexGrid(fraList), gridName);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setMinimumSize(560, 300);
  auto* listLayout = new QVBoxLayout(fraList);
  listLayout->addWidget(grid_);

  auto* top = new QHBoxLayout;
  top->addWidget(lblSearch);
  top->addWidget(txtSearch, 1);
  top->addWidget(btnSearch);
  extras_ = new QGridLayout;
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(btnSelect);
  bottom->addWidget(btnClose);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(fraList, 1);
  layout->addLayout(extras_);
  layout->addLayout(bottom);
  // The dialog follows its layout's size hint, so anything placed in extras_ enlarges it although
  // the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // Setting the text from code does not emit textEdited, so this handler does not call itself.
  // setText moves the cursor to the end, hence the saved position, which keeps typing in mid-word
  // possible.
  connect(txtSearch, &QLineEdit::textEdited, this, [this](const QString& typed) {
    const QString upper = typed.toUpper();
    if (upper == typed) return;
    const int at = txtSearch->cursorPosition();
    txtSearch->setText(upper);
    txtSearch->setCursorPosition(at);
  });
  connect(txtSearch, &QLineEdit::returnPressed, this, [this] { SearchEntered(); });
  connect(btnSelect, &QPushButton::clicked, this, &PickerDialog::btnSelect_Click);
  connect(btnClose, &QPushButton::clicked, this, &PickerDialog::btnClose_Click);
  connect(grid_, &QTableWidget::cellDoubleClicked, this, [this] { btnSelect_Click(); });
  txtSearch->installEventFilter(this);
  grid_->installEventFilter(this);
}

bool PickerDialog::ShowModal(QWidget* owner) {
  // The size must be settled before centring, because rect() is used to find the offset. With the
  // owner's centre at (500, 400) and the dialog's own at (300, 200), it moves to (200, 200).
  if (owner) {
    ensurePolished();
    adjustSize();
    const QRect o = owner->window()->frameGeometry();
    move(o.center() - rect().center());
  }
  exec();
  return valOk_;
}

void PickerDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, for instance on restoring a minimized
  // window, and must not load the form again.
  if (!event->spontaneous()) Form_Load();
}

void PickerDialog::LoadList(const results::ListQuery& query) {
  grid_->setRows(1);
  grid_->setCols(int(query.fields.size()) + 1);
  grid_->setTextMatrix(0, 0, QString());
  for (int c = 0; c < query.fields.size(); ++c) grid_->setTextMatrix(0, c + 1, query.fields[c]);
  listed_ = 0;
  db::Cursor rows = RunOnClient(query.statement);
  // Rows are gathered first because the grid needs its row count before cells are written. Column
  // 0 and row 0 are kept for headings: three fields and five records give four columns and six
  // rows, with the first value at (1, 1).
  QList<QStringList> cells;
  while (rows.next()) {
    QStringList row;
    for (int c = 0; c < query.fields.size(); ++c) row << rows.value(c).toString();
    cells << row;
  }
  if (cells.isEmpty()) {
    // The heading row and one empty row; nothing can be chosen.
    grid_->setRows(2);
  } else {
    grid_->setRows(int(cells.size()) + 1);
    for (int r = 0; r < cells.size(); ++r)
      for (int c = 0; c < cells[r].size(); ++c) grid_->setTextMatrix(r + 1, c + 1, cells[r][c]);
    listed_ = int(cells.size());
  }
  grid_->setEnabled(listed_ > 0);
  btnSelect->setEnabled(listed_ > 0);
  // Runs after the field names are in row 0, so headings set through SetColumns replace them.
  SetupGrid();
  grid_->setCurrentCell(0, 1);
  // A query that fails part way still lists the rows read so far. The message comes last, when the
  // grid and button already match listed_.
  listError_ = rows.ok() ? QString() : rows.error();
  if (!rows.ok()) Message(rows.error());
}

void PickerDialog::SetColumns(int count, const QList<int>& widths, const QStringList& headings) {
  grid_->setCols(count);
  // Widths count from column 0 but headings from column 1. A count of 3 takes at most three widths
  // and two headings; surplus entries are ignored.
  for (int c = 0; c < widths.size() && c < count; ++c) grid_->setColWidth(c, widths[c]);
  for (int c = 0; c < headings.size() && c + 1 < count; ++c) grid_->setTextMatrix(0, c + 1, headings[c]);
}

void PickerDialog::btnSelect_Click() {
  // Double clicks and Enter in the grid bypass the button, so its enabled state is checked here
  // too.
  if (listed_ == 0 || !btnSelect->isEnabled()) return;
  // Row 0 holds the headings, so a current row of 0 or below becomes 1.
  TakeRow(std::max(grid_->Row(), 1));
  valOk_ = true;
  done(Accepted);
}

void PickerDialog::btnClose_Click() {
  valOk_ = false;
  done(Rejected);
}

bool PickerDialog::EscapeCloses(QWidget*) const { return true; }

db::Dialect PickerDialog::ClientDialect() {
  const db::Connection* c = Client().DBConnection;
  return c ? c->dialect() : db::Dialect(db::Backend::SQLite);
}

void PickerDialog::Message(const QString& text) {
  ui::prompts().message(text.toStdString(), std::string(), ui::MsgIcon::None, this);
}

void PickerDialog::FocusGridIfEnabled() {
  if (grid_->isEnabled()) grid_->setFocus();
}

void PickerDialog::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      // Going through btnClose_Click rather than QDialog's own Escape handling makes sure valOk_
      // is cleared.
      if (EscapeCloses(focusWidget())) btnClose_Click();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

bool PickerDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (watched == txtSearch && key == Qt::Key_Down) {
      if (DownArrowFocusesGrid()) FocusGridIfEnabled();
      // The key is consumed even when the focus stays in the search box.
      return true;
    }
    if (watched == grid_ && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
      btnSelect_Click();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

QJsonObject PickerDialog::scriptState() const {
  QJsonObject state{{"valOk", valOk_}, {"listed", listed_}};
  // The inputs and results each picker declares as its properties.
  const QMetaObject* meta = metaObject();
  // propertyCount includes inherited properties, so starting at the base's total skips those of
  // PickerDialog and QDialog. With 70 there and 73 in the actual class, indexes 70 to 72 are read.
  for (int i = PickerDialog::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i)
    state.insert(QString::fromLatin1(meta->property(i).name()), meta->property(i).read(this).toString());
  return state;
}

}  // namespace tavren::client

/*
 * Shows the program's window presets as rows of text that can be edited, and sets one of them on
 * the active document on request. The rows are filled once from WindowPresets(), and from then on
 * the list widget holds the working copy; accept() turns the rows back into presets and replaces
 * the shared list. Selection changes drive the button states. Cell text becomes a number only in
 * LeadingInteger, when a row is applied or the list is accepted. Deleting, moving and accepting
 * first end an open cell edit.
 */
#include "viewer/processing/dialogs/MCDlgCustomWindows.h"

#include "platform/text/CodePage.h"
#include "platform/ui/HelpService.h"
#include "platform/ui/PromptService.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/processing/WindowPresets.h"
#include "viewer/ui/controls/ListGridLines.h"
#include "viewer/ui/controls/MCDragDropListCtrl.h"
#include "viewer/ui/controls/MCEditTag.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace tavren::processing {

MCDlgCustomWindows::MCDlgCustomWindows(std::function<viewer::CZeltoDICOMDoc*()> activeDocument,
                                       std::string dataFolder, QWidget* parent)
    : QDialog(parent), activeDocument_(std::move(activeDocument)), dataFolder_(std::move(dataFolder)) {
  setObjectName("MCDlgCustomWindows");
  setWindowTitle("Window Presets");
  m_ListCtrl = new ui::MCDragDropListCtrl(this);
  m_ListCtrl->setObjectName("1132");
  ui::ShowGridLines(m_ListCtrl);
  m_ListCtrl->setColumnCount(3);
  m_ListCtrl->setHeaderLabels({"Title", "Level", "Window"});
  m_ListCtrl->header()->resizeSection(0, 120);
  m_ListCtrl->header()->resizeSection(1, 80);
  m_ListCtrl->header()->resizeSection(2, 80);
  m_ListCtrl->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_wndToolBar = ui::CreateRowMoveToolBar(this);
  m_btnInsert = new QPushButton("Insert Row", this);
  m_btnInsert->setObjectName("1133");
  m_btnDelete = new QPushButton("Delete Row(s)", this);
  m_btnDelete->setObjectName("1087");
  m_btnApply = new QPushButton("Apply Window", this);
  m_btnApply->setObjectName("1131");
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("1");
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("2");
  auto* help = new QPushButton("Help...", this);
  help->setObjectName("1367");

  auto* top = new QHBoxLayout;
  top->addWidget(m_ListCtrl, 1);
  auto* frame = new QVBoxLayout;
  frame->setObjectName("1173");
  frame->addWidget(m_wndToolBar);
  frame->addStretch(1);
  top->addLayout(frame);
  auto* rows = new QHBoxLayout;
  for (QPushButton* b : {m_btnInsert, m_btnDelete, m_btnApply}) rows->addWidget(b);
  rows->addStretch(1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* b : {ok, cancel, help}) buttons->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addLayout(rows);
  layout->addLayout(buttons);

  // Preset names are held in the system code page, so they are converted to UTF-8 here and back
  // again in accept(); the two conversions must stay a pair.
  for (const MCWindowPreset& p : WindowPresets())
    AddRow(QString::fromStdString(text::SystemToUtf8(p.Name())), p.centre, p.width);
  // The titles are wider than the column's 120 pixels in today's fonts: the column takes the
  // longest, and the list is kept wide enough for its columns without scrolling sideways.
  m_ListCtrl->resizeColumnToContents(0);
  m_ListCtrl->header()->resizeSection(0, std::max(120, m_ListCtrl->columnWidth(0)));
  // The vertical scroll bar's width is counted in, so that its appearance on a long list does not
  // take room from the columns.
  m_ListCtrl->setMinimumWidth(m_ListCtrl->header()->length() + 2 * m_ListCtrl->frameWidth() +
                              m_ListCtrl->verticalScrollBar()->sizeHint().width());
  connect(m_btnInsert, &QPushButton::clicked, this, &MCDlgCustomWindows::OnInsertRow);
  connect(m_btnDelete, &QPushButton::clicked, this, &MCDlgCustomWindows::OnDeleteRows);
  connect(m_btnApply, &QPushButton::clicked, this, &MCDlgCustomWindows::OnApplyWindow);
  connect(ok, &QPushButton::clicked, this, &MCDlgCustomWindows::accept);
  connect(cancel, &QPushButton::clicked, this, &MCDlgCustomWindows::reject);
  connect(help, &QPushButton::clicked, this, &MCDlgCustomWindows::OnHelp);
  // Each tool bar action carries its command number as its data, so one connection serves all the
  // moves.
  connect(m_wndToolBar, &QToolBar::actionTriggered, this,
          [this](QAction* a) { OnMoveRow(a->data().toInt()); });
  connect(m_ListCtrl, &QTreeWidget::itemSelectionChanged, this, &MCDlgCustomWindows::UpdateButtons);
  connect(m_ListCtrl, &QTreeWidget::itemDoubleClicked, this, [this] { OnDblClkList(); });
  // No selection signal has reached the slot yet, so the buttons' first state has to be set by
  // hand.
  UpdateButtons();
  resize(420, 300);
}

// Reads an optional sign and the digits after it, and stops at the first other character: " -12.5"
// gives -12, "+7x" gives 7, "abc" and an empty cell give 0. Values beyond 32 bits saturate instead
// of wrapping.
std::int32_t MCDlgCustomWindows::LeadingInteger(const QString& text) {
  const QString t = text.trimmed();
  int i = 0;
  const bool negative = i < t.size() && t[i] == '-';
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
  long long value = 0;
  // isDigit() also accepts the digits of other scripts, for which subtracting '0' would give
  // nonsense, hence the test for ASCII.
  for (; i < t.size() && t[i].isDigit() && t[i].unicode() < 128; ++i) {
    value = value * 10 + (t[i].unicode() - '0');
    // Capping at 2147483648 on each digit keeps a long run of digits from overflowing. The cap is
    // one above the largest positive value so that the negated number can still reach -2147483648;
    // the clamp below brings a positive one down to 2147483647.
    value = std::min<long long>(value, std::numeric_limits<std::int32_t>::max() + 1LL);
  }
  value = negative ? -value : value;
  return static_cast<std::int32_t>(std::clamp<long long>(value, std::numeric_limits<std::int32_t>::min(),
                                                          std::numeric_limits<std::int32_t>::max()));
}

void MCDlgCustomWindows::AddRow(const QString& title, std::int32_t level, std::int32_t window) {
  auto* item = new QTreeWidgetItem(m_ListCtrl, {title, QString::number(level), QString::number(window)});
  item->setFlags(item->flags() | Qt::ItemIsEditable);
}

// With several rows selected the topmost counts; -1 means that none is.
int MCDlgCustomWindows::FirstSelectedRow() const {
  for (int i = 0; i < m_ListCtrl->topLevelItemCount(); ++i)
    if (m_ListCtrl->topLevelItem(i)->isSelected()) return i;
  return -1;
}

void MCDlgCustomWindows::UpdateButtons() {
  const int selected = static_cast<int>(m_ListCtrl->selectedItems().size());
  m_btnDelete->setEnabled(selected >= 1);
  // The function is tested before it is called, since calling an empty std::function throws.
  m_btnApply->setEnabled(selected == 1 && activeDocument_ && activeDocument_());
}

// Appends an empty row and makes it the sole selection, so that the move commands and "Apply
// Window" act on it, then opens its title for typing.
void MCDlgCustomWindows::OnInsertRow() {
  AddRow(QString(), 0, 0);
  const int row = m_ListCtrl->topLevelItemCount() - 1;
  m_ListCtrl->clearSelection();
  QTreeWidgetItem* item = m_ListCtrl->topLevelItem(row);
  item->setSelected(true);
  m_ListCtrl->setCurrentItem(item);
  m_ListCtrl->setFocus();
  m_ListCtrl->BeginCellEdit(row, 0);
}

void MCDlgCustomWindows::OnDeleteRows() {
  m_ListCtrl->EndCellEdit();
  // Goes from the bottom up, because taking a row out shifts those below it: going down with rows
  // 1 and 2 selected, removing 1 would turn 2 into 1 and it would be skipped. The taken item
  // belongs to the caller, who deletes it.
  for (int i = m_ListCtrl->topLevelItemCount() - 1; i >= 0; --i)
    if (m_ListCtrl->topLevelItem(i)->isSelected()) delete m_ListCtrl->takeTopLevelItem(i);
  UpdateButtons();
}

// Moves only the first selected row, which is then the only one selected. A move past either end,
// or to where the row already is, does nothing.
void MCDlgCustomWindows::OnMoveRow(int command) {
  const int row = FirstSelectedRow();
  if (row < 0) return;
  const int last = m_ListCtrl->topLevelItemCount() - 1;
  int to = row;
  switch (command) {
    case ui::ID_MOVE_FIRST: to = 0; break;
    case ui::ID_MOVE_UP: to = row - 1; break;
    case ui::ID_MOVE_DOWN: to = row + 1; break;
    case ui::ID_MOVE_LAST: to = last; break;
    default: return;
  }
  if (to < 0 || to > last || to == row) return;
  m_ListCtrl->EndCellEdit();
  QTreeWidgetItem* item = m_ListCtrl->takeTopLevelItem(row);
  // `to` is the final index, counted with the row already taken out: in a list of five, row 1
  // moved down goes in at 2, behind the former row 2, and a move to last goes in at 4, the end of
  // the remaining four.
  m_ListCtrl->insertTopLevelItem(to, item);
  m_ListCtrl->clearSelection();
  item->setSelected(true);
  m_ListCtrl->setCurrentItem(item);
}

void MCDlgCustomWindows::OnDblClkList() { m_ListCtrl->EditCellAtCursor(); }

void MCDlgCustomWindows::OnApplyWindow() {
  const int row = FirstSelectedRow();
  // The document is asked for again, as it may have gone since UpdateButtons last ran.
  viewer::CZeltoDICOMDoc* doc = activeDocument_ ? activeDocument_() : nullptr;
  if (row < 0 || !doc) return;
  const QTreeWidgetItem* item = m_ListCtrl->topLevelItem(row);
  const std::int32_t centre = LeadingInteger(item->text(1)), width = LeadingInteger(item->text(2));
  doc->SetWindowLevel(centre, width);
  if (viewer::CZeltoDICOMDoc::FrameLink* frame = viewer::CZeltoDICOMDoc::GetFrameLink())
    frame->ShowWindowLevel(centre, width);
}

// The topic is passed as decimal text: 131072 + 254 gives "131326".
void MCDlgCustomWindows::OnHelp() { ui::help().show(std::to_string(0x20000 + 254), this); }

// Ends the open edit before the rows are read, and builds the whole list before replacing the
// shared one. SaveWindowPresets is given only the folder, so the shared list has to be replaced
// first.
void MCDlgCustomWindows::accept() {
  m_ListCtrl->EndCellEdit();
  WindowPresetList list;
  for (int i = 0; i < m_ListCtrl->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = m_ListCtrl->topLevelItem(i);
    list.emplace_back(text::Utf8ToSystem(item->text(0).toStdString()), LeadingInteger(item->text(1)),
                      LeadingInteger(item->text(2)));
  }
  WindowPresets() = std::move(list);
  // A failed save is reported but does not keep the dialog open: the new presets stay in use in
  // memory.
  if (!SaveWindowPresets(dataFolder_))
    ui::prompts().message("The window presets could not be saved.", "Window Presets", ui::MsgIcon::Exclamation, this);
  QDialog::accept();
}

}  // namespace tavren::processing

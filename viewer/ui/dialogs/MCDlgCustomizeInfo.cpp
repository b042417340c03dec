/*
 * Edits a table of 13 overlay lines for the chosen modality. LoadItems fills m_Items from the
 * modality's section or from the defaults, and FillTable shows them; from then on the cells hold
 * the current state, until CollectItems rebuilds m_Items from them and saves the section.
 * m_bFilling marks changes made by the code itself, so that OnCellChanged ignores them.
 * m_bModified decides whether a change of modality first asks about saving.
 */
#include "viewer/ui/dialogs/MCDlgCustomizeInfo.h"

#include "platform/ui/HelpService.h"
#include "platform/ui/PromptService.h"
#include "viewer/dicom/MCDicomTag.h"
#include "viewer/header/MCDlgTagList.h"
#include "viewer/ui/controls/ListGridLines.h"
#include "viewer/ui/controls/MCDragDropListCtrl.h"
#include "viewer/ui/controls/MCEditTag.h"
#include "viewer/ui/dialogs/MCDlgROIInfo.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tavren::ui {

namespace {

// m_Items is indexed from 0 to kRows - 1, so it must hold at least this many entries.
constexpr int kRows = 13;
// The text a cell had before its edit: a refused edit puts it back.
constexpr int kCommittedRole = Qt::UserRole + 1;

// Four upper-case hex digits of the low 16 bits: 0x10 becomes "0010" and 0x7FE0 becomes "7FE0".
QString Hex4(int value) { return QStringLiteral("%1").arg(value & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper(); }

}  // namespace

// The combo box index, m_nModality and the index given to SectionOf all refer to this order. The
// length is repeated in SectionOf's range check.
const char* const MCDlgCustomizeInfo::kModalities[11] = {"CT", "MR", "US", "NM", "CR", "DX",
                                                         "OT", "RF", "DR", "SC", "XA"};

MCDlgCustomizeInfo::MCDlgCustomizeInfo(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("MCDlgCustomizeInfo"));
  setWindowTitle(QStringLiteral("Customize Information"));
  auto* top = new QVBoxLayout(this);
  auto* modalityRow = new QHBoxLayout;
  auto* label = new QLabel(m_strLabel, this);
  label->setObjectName(QStringLiteral("1022"));
  m_cmbModality = new QComboBox(this);
  m_cmbModality->setObjectName(QStringLiteral("1018"));
  for (const char* m : kModalities) m_cmbModality->addItem(QString::fromLatin1(m));
  modalityRow->addWidget(label);
  modalityRow->addWidget(m_cmbModality);
  modalityRow->addStretch(1);
  top->addLayout(modalityRow);
  auto* tableRow = new QHBoxLayout;
  m_wndList = new MCDetailsList(this);
  m_wndList->setObjectName(QStringLiteral("1010"));
  ui::ShowGridLines(m_wndList);
  m_wndList->setMinimumSize(380, 300);
  tableRow->addWidget(m_wndList, 1);
  auto* frame = new QFrame(this);
  frame->setObjectName(QStringLiteral("1173"));
  auto* frameLayout = new QVBoxLayout(frame);
  frameLayout->setContentsMargins(5, 0, 0, 0);
  m_wndToolBar = CreateRowMoveToolBar(frame);
  frameLayout->addWidget(m_wndToolBar);
  frameLayout->addStretch(1);
  tableRow->addWidget(frame);
  top->addLayout(tableRow);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
  m_btnTagList = buttons->addButton(QStringLiteral("Tag List..."), QDialogButtonBox::ActionRole);
  m_btnTagList->setObjectName(QStringLiteral("1463"));
  m_btnClear = buttons->addButton(QStringLiteral("Clear"), QDialogButtonBox::ActionRole);
  m_btnClear->setObjectName(QStringLiteral("1004"));
  auto* help = buttons->addButton(QStringLiteral("Help..."), QDialogButtonBox::HelpRole);
  help->setObjectName(QStringLiteral("1367"));
  top->addWidget(buttons);

  connect(buttons, &QDialogButtonBox::accepted, this, &MCDlgCustomizeInfo::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &MCDlgCustomizeInfo::reject);
  connect(m_btnTagList, &QPushButton::clicked, this, &MCDlgCustomizeInfo::OnTagList);
  connect(m_btnClear, &QPushButton::clicked, this, &MCDlgCustomizeInfo::OnClear);
  connect(help, &QPushButton::clicked, this, &MCDlgCustomizeInfo::OnHelp);
  connect(m_wndList, &QTreeWidget::itemClicked, this, [this] { OnClickList(); });
  connect(m_wndList, &QTreeWidget::itemDoubleClicked, this, &MCDlgCustomizeInfo::OnDblClickList);
  // Connected before the first FillTable, which is why filling has to run under m_bFilling.
  connect(m_wndList, &QTreeWidget::itemChanged, this, &MCDlgCustomizeInfo::OnCellChanged);
  connect(m_wndToolBar, &QToolBar::actionTriggered, this, [this](QAction* a) { OnMoveCommand(a->data().toInt()); });
  // Every row names its element, 0 numbers and empty cells included (read as 0).
  m_wndList->SetRowToolTipSource([this](int row) {
    const QTreeWidgetItem* item = m_wndList->topLevelItem(row);
    if (!item) return QString();
    return MCDetailsList::ElementToolTip(MCDetailsList::ScanHex(item->text(MCDetailsList::kGroup)),
                                         MCDetailsList::ScanHex(item->text(MCDetailsList::kElement)));
  });

  // OnInitDialog: every opening starts at CT.
  SetupColumns();
  LoadItems(SectionOf(0));
  FillTable();
  // No row is selected yet; OnClickList enables both buttons once one is.
  m_btnTagList->setEnabled(false);
  m_btnClear->setEnabled(false);
  m_wndList->setFocus();
  connect(m_cmbModality, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &MCDlgCustomizeInfo::OnSelChangeModality);
}

// Index 0 gives "CTDetails". An index out of range, such as the -1 of a combo box without a
// selection, gives an empty name, which LoadItems answers with the defaults without reading.
std::string MCDlgCustomizeInfo::SectionOf(int index) const {
  if (index < 0 || index >= 11) return {};
  return std::string(kModalities[index]) + "Details";
}

void MCDlgCustomizeInfo::ReadItems(const std::string& section) { viewer::ReadOverlayDetails(section, m_Items); }

// One line in use is enough to keep the stored set as it is, gaps included. When none is in use
// the defaults are requested, so a section saved with all its lines empty does not come back as an
// empty table.
void MCDlgCustomizeInfo::LoadItems(const std::string& section) {
  for (auto& d : m_Items) d = {};
  if (!section.empty()) ReadItems(section);
  for (const auto& d : m_Items)
    if (viewer::OverlayDetailInUse(d)) return;
  viewer::DefaultOverlayDetails(section, m_Items);
}

void MCDlgCustomizeInfo::SaveItems(const std::string& section) { viewer::SaveOverlayDetails(section, m_Items); }

void MCDlgCustomizeInfo::SetupColumns() {
  m_wndList->setHeaderLabels({QStringLiteral("#"), QStringLiteral("Prefix"), QStringLiteral("Group"),
                              QStringLiteral("Element"), QStringLiteral("Suffix")});
  const int widths[] = {25, 80, 60, 60, 120};
  for (int c = 0; c < 5; ++c) m_wndList->setColumnWidth(c, widths[c]);
}

void MCDlgCustomizeInfo::FillTable() {
  m_bFilling = true;
  m_wndList->clear();
  for (int k = 0; k < kRows; ++k) {
    auto* item = new QTreeWidgetItem(m_wndList);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    item->setText(kNumber, QString::number(k + 1));
    const viewer::MCOverlayDetail& d = m_Items[k];
    if (viewer::OverlayDetailInUse(d)) {
      item->setText(kPrefix, QString::fromStdString(d.prefix));
      item->setText(kGroup, Hex4(d.group));
      item->setText(kElement, Hex4(d.element));
      item->setText(kSuffix, QString::fromStdString(d.suffix));
    }
    // The committed text is recorded for empty cells as well, so a refused first edit returns the
    // cell to empty.
    for (int c = 0; c < 5; ++c) {
      item->setTextAlignment(c, Qt::AlignCenter);
      item->setData(c, kCommittedRole, item->text(c));
    }
  }
  m_bFilling = false;
}

// Receives cell edits and also the texts OnTagList sets. Typing "A|B" over a prefix "KV" puts "KV"
// back, while an accepted text becomes the new committed one.
void MCDlgCustomizeInfo::OnCellChanged(QTreeWidgetItem* item, int column) {
  if (m_bFilling || !item) return;
  // setText and setData below emit itemChanged themselves; without the flag this handler would
  // call itself again.
  m_bFilling = true;
  QString text = item->text(column).left(256);
  if ((column == kPrefix || column == kSuffix) && text.contains('|')) {
    // "|" separates the stored fields: the cell keeps what it had.
    text = item->data(column, kCommittedRole).toString();
  }
  item->setText(column, text);
  item->setData(column, kCommittedRole, text);
  m_bFilling = false;
}

int MCDlgCustomizeInfo::SelectedRow() const {
  const QList<QTreeWidgetItem*> selected = m_wndList->selectedItems();
  return selected.isEmpty() ? -1 : m_wndList->indexOfTopLevelItem(selected.front());
}

// Table row k becomes m_Items[k], so the order made by moving rows is the order that is saved. A
// row without a group or an element is stored as an empty entry in its place, even if it has a
// prefix or suffix.
void MCDlgCustomizeInfo::CollectItems(const std::string& section) {
  for (int k = 0; k < kRows; ++k) {
    viewer::MCOverlayDetail& d = m_Items[k];
    d = {};
    QTreeWidgetItem* item = m_wndList->topLevelItem(k);
    if (!item) continue;
    const QString group = item->text(kGroup).left(255), element = item->text(kElement).left(255);
    if (group.isEmpty() || element.isEmpty()) continue;
    d = {item->text(kPrefix).left(255).toStdString(), static_cast<std::uint16_t>(MCEditTag::ParseTagNumber(group)),
         static_cast<std::uint16_t>(MCEditTag::ParseTagNumber(element)), item->text(kSuffix).left(255).toStdString()};
    // Element 0000,0000 is kept only for the sake of its suffix; a prefix alone does not keep the
    // line.
    if (d.group == 0 && d.element == 0 && d.suffix.empty()) d = {};
  }
  SaveItems(section);
}

void MCDlgCustomizeInfo::OnSelChangeModality(int index) {
  try {
    if (m_bModified) {
      const MsgResult answer = prompts().messageBox(
          MessageRequest{"Do you wish to save the changes?   ", {}, MsgButtons::YesNo, MsgIcon::Question}, this);
      // m_nModality still names the modality being left, so its rows are saved under the right
      // section. This has to come before m_nModality takes the new index and LoadItems overwrites
      // m_Items.
      if (answer == MsgResult::Yes) CollectItems(SectionOf(m_nModality));
      // Cleared after either answer: with No the edits are dropped, because the rows are refilled
      // below.
      m_bModified = false;
    }
    m_nModality = index;
    LoadItems(SectionOf(index));
    FillTable();
    m_wndList->setFocus();
  } catch (...) {
  }
}

void MCDlgCustomizeInfo::OnClickList() {
  const bool any = SelectedRow() >= 0;
  m_btnTagList->setEnabled(any);
  m_btnClear->setEnabled(any);
}

void MCDlgCustomizeInfo::OnDblClickList(QTreeWidgetItem* item, int column) {
  if (!item) return;
  // The cell double-clicked; below the rows or on "#" no editor opens (an open one is committed).
  m_wndList->m_nEditRow = m_wndList->indexOfTopLevelItem(item);
  m_wndList->m_nEditColumn = column;
  m_wndList->BeginCellEdit();
  // Set as soon as a cell is double-clicked, whether or not its text changes afterwards.
  m_bModified = true;
}

void MCDlgCustomizeInfo::OnClear() {
  const int row = SelectedRow();
  if (row < 0) return;
  m_Items[row] = {};
  QTreeWidgetItem* item = m_wndList->topLevelItem(row);
  // With the handler held off, the committed text must be emptied here too; otherwise a later
  // refused edit would bring the cleared text back.
  m_bFilling = true;
  for (int c = kPrefix; c <= kSuffix; ++c) {
    item->setText(c, QString());
    item->setData(c, kCommittedRole, QString());
  }
  m_bFilling = false;
  m_bModified = true;
}

void MCDlgCustomizeInfo::OnTagList() {
  try {
    const int row = SelectedRow();
    if (row < 0) return;
    QTreeWidgetItem* item = m_wndList->topLevelItem(row);
    header::MCDlgTagList picker(this, true);
    // The picker starts at the row's element only if both cells are filled; otherwise it keeps its
    // own starting values.
    if (!item->text(kGroup).isEmpty() && !item->text(kElement).isEmpty()) {
      picker.m_nGroup = MCEditTag::ParseTagNumber(item->text(kGroup));
      picker.m_nElement = MCEditTag::ParseTagNumber(item->text(kElement));
    }
    // A -1 in either number means no complete element was chosen, and the row stays as it is.
    if (picker.exec() == QDialog::Accepted && picker.m_nGroup != -1 && picker.m_nElement != -1) {
      // A pick alone does not count as a change to save.
      item->setText(kGroup, Hex4(picker.m_nGroup));
      // m_bFilling is not set here, so both texts pass through OnCellChanged and become the
      // committed ones.
      item->setText(kElement, Hex4(picker.m_nElement));
    }
    m_wndList->setFocus();
  } catch (...) {
  }
}

void MCDlgCustomizeInfo::OnMoveCommand(int command) {
  const int row = SelectedRow();
  const int last = m_wndList->topLevelItemCount() - 1;
  if (row < 0) return;
  // A command that has no effect at the row's position, such as up on row 0, leaves to equal to
  // row and ends below without marking a change.
  int to = row;
  if (command == ID_MOVE_FIRST && row > 0) to = 0;
  else if (command == ID_MOVE_UP && row > 0) to = row - 1;
  else if (command == ID_MOVE_DOWN && row < last) to = row + 1;
  else if (command == ID_MOVE_LAST && row < last) to = last;
  if (to == row) return;
  m_bFilling = true;
  QTreeWidgetItem* item = m_wndList->takeTopLevelItem(row);
  // The row is taken out first, so to is its final index: moving row 2 down inserts it at 3,
  // behind the former row 3, which has slid to 2.
  m_wndList->insertTopLevelItem(to, item);
  m_wndList->clearSelection();
  // The moved row stays selected, so repeated commands carry the same row further.
  m_wndList->setCurrentItem(item);
  m_bFilling = false;
  m_bModified = true;
}

void MCDlgCustomizeInfo::accept() {
  try {
    // An open cell editor hands its text over before the rows are read.
    m_wndList->OnEditCommit();
    m_wndList->setFocus();
    m_nModality = m_cmbModality->currentIndex();
    // Saves without looking at m_bModified, so an element picked from the tag list is stored by OK
    // as well. Just the current modality is written; others were dealt with when they were left.
    CollectItems(SectionOf(m_nModality));
    // The overlay reads the lines at each paint: the active view shows them at once.
    RedrawActiveView();
    QDialog::accept();
  } catch (...) {
    // If saving or redrawing throws, the dialog closes with the cancelled result instead of
    // staying open.
    QDialog::reject();
  }
}

void MCDlgCustomizeInfo::OnHelp() {
  help().show(std::to_string(0x20000 + 448), this);
  m_wndList->setFocus();
}

}  // namespace tavren::ui

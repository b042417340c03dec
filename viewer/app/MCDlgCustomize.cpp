/*
 * Groups the router's commands by top-level menu and edits the shortcuts of their QActions
 * directly, so a key works as soon as it is assigned. The constructor builds the category table
 * and the widgets, then Load() copies the option members into the check boxes and fills the lists.
 * From there a category change refills the commands and a command change refills the keys. Assign,
 * Remove and Reset All write to the actions and then rebuild the key list from them, so the list
 * shows what the actions hold. done() copies the options back.
 */
#include "viewer/app/MCDlgCustomize.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tavren::viewer {

MCDlgCustomize::MCDlgCustomize(ui::CommandRouter* router, const std::vector<ui::MenuItem>& menu, QWidget* parent)
    : QDialog(parent), router_(router) {
  setObjectName("MCDlgCustomize");
  setWindowTitle("Customize");
  std::vector<int> all;
  for (const ui::MenuItem& item : menu) {
    // Id 0 is dropped because CurrentCommand() returns 0 for "nothing selected". An id kept here
    // must have an action in the router, since the slots dereference it unchecked.
    if (!item.id || !router_->row(item.id)) continue;
    // "&File/&Open" gives "File". A path without a slash is taken whole, as find() then returns
    // npos.
    QString category = QString::fromStdString(item.path.substr(0, item.path.find('/'))).remove('&');
    auto it = std::find_if(categories_.begin(), categories_.end(), [&](const auto& c) { return c.first == category; });
    if (it == categories_.end()) it = categories_.insert(categories_.end(), {category, {}});
    // A command listed twice under one menu appears once there. One that sits under two menus
    // stays in both categories but enters the full list once.
    if (std::find(it->second.begin(), it->second.end(), item.id) == it->second.end()) it->second.push_back(item.id);
    if (std::find(all.begin(), all.end(), item.id) == all.end()) all.push_back(item.id);
  }
  // This entry must stay last: OnAssign() and OnResetAll() reach the full list through
  // categories_.back().
  categories_.push_back({QStringLiteral("All Commands"), all});

  auto* tabs = new QTabWidget(this);
  auto* keyboard = new QWidget(tabs);
  auto* grid = new QGridLayout(keyboard);
  m_cboCategory = new QComboBox(keyboard);
  m_cboCategory->setObjectName("cboCategory");
  m_lstCommands = new QListWidget(keyboard);
  m_lstCommands->setObjectName("lstCommands");
  m_lstKeys = new QListWidget(keyboard);
  m_lstKeys->setObjectName("lstKeys");
  m_edtNewKey = new QKeySequenceEdit(keyboard);
  m_edtNewKey->setObjectName("edtNewKey");
  m_btnAssign = new QPushButton("&Assign", keyboard);
  m_btnAssign->setObjectName("btnAssign");
  m_btnRemove = new QPushButton("&Remove", keyboard);
  m_btnRemove->setObjectName("btnRemove");
  m_btnResetAll = new QPushButton("Reset A&ll", keyboard);
  m_btnResetAll->setObjectName("btnResetAll");
  grid->addWidget(new QLabel("Category:", keyboard), 0, 0);
  grid->addWidget(m_cboCategory, 1, 0);
  grid->addWidget(new QLabel("Commands:", keyboard), 2, 0);
  grid->addWidget(m_lstCommands, 3, 0, 4, 1);
  grid->addWidget(new QLabel("Current Keys:", keyboard), 0, 1);
  grid->addWidget(m_lstKeys, 1, 1, 2, 1);
  grid->addWidget(new QLabel("Press new shortcut key:", keyboard), 3, 1);
  grid->addWidget(m_edtNewKey, 4, 1);
  grid->addWidget(m_btnAssign, 0, 2);
  grid->addWidget(m_btnRemove, 1, 2);
  grid->addWidget(m_btnResetAll, 2, 2);
  tabs->addTab(keyboard, "&Keyboard");

  auto* options = new QWidget(tabs);
  auto* column = new QVBoxLayout(options);
  m_chkScreenTips = new QCheckBox("Show Screen&Tips on toolbars", options);
  m_chkScreenTips->setObjectName("chkScreenTips");
  m_chkShortcutsInTips = new QCheckBox("Show shortcut &keys in ScreenTips", options);
  m_chkShortcutsInTips->setObjectName("chkShortcutsInTips");
  column->addWidget(m_chkScreenTips);
  column->addWidget(m_chkShortcutsInTips);
  column->addStretch();
  tabs->addTab(options, "&Options");

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // The Close button has the reject role, so its signal is rejected; here it ends the dialog as
  // accepted.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs);
  layout->addWidget(buttons);

  // Filled before the signals are connected, because the first addItem() already changes the
  // current index. The command and key lists therefore stay empty until Load() runs.
  for (const auto& c : categories_) m_cboCategory->addItem(c.first);
  connect(m_cboCategory, qOverload<int>(&QComboBox::currentIndexChanged), this, &MCDlgCustomize::OnSelChangeCategory);
  connect(m_lstCommands, &QListWidget::currentRowChanged, this, &MCDlgCustomize::OnSelChangeCommand);
  connect(m_btnAssign, &QPushButton::clicked, this, &MCDlgCustomize::OnAssign);
  connect(m_btnRemove, &QPushButton::clicked, this, &MCDlgCustomize::OnRemove);
  connect(m_btnResetAll, &QPushButton::clicked, this, &MCDlgCustomize::OnResetAll);
  connect(m_chkScreenTips, &QCheckBox::toggled, m_chkShortcutsInTips, &QWidget::setEnabled);
}

void MCDlgCustomize::Load() {
  m_chkScreenTips->setChecked(m_bScreenTips);
  m_chkShortcutsInTips->setChecked(m_bShortcutsInScreenTips);
  // Set explicitly because toggled fires only on a change: with the tips off and the box still
  // unchecked, setChecked(false) signals nothing and this box would stay enabled.
  m_chkShortcutsInTips->setEnabled(m_bScreenTips);
  OnSelChangeCategory();
}

// Accepting, rejecting and closing the window all pass through here, so the options are kept
// however the dialog ends. They are read before the base call, which emits finished().
void MCDlgCustomize::done(int result) {
  m_bScreenTips = m_chkScreenTips->isChecked();
  m_bShortcutsInScreenTips = m_chkShortcutsInTips->isChecked();
  QDialog::done(result);
}

int MCDlgCustomize::CurrentCommand() const {
  const QListWidgetItem* item = m_lstCommands->currentItem();
  return item ? item->data(Qt::UserRole).toInt() : 0;
}

void MCDlgCustomize::OnSelChangeCategory() {
  m_lstCommands->clear();
  const int c = m_cboCategory->currentIndex();
  if (c < 0 || c >= static_cast<int>(categories_.size())) return;
  for (int id : categories_[static_cast<std::size_t>(c)].second) {
    auto* item = new QListWidgetItem(router_->action(id)->text().remove('&'), m_lstCommands);
    item->setData(Qt::UserRole, id);
  }
  m_lstCommands->setCurrentRow(0);
  // An empty category changes no current row, so this direct call is what clears the keys and
  // disables the buttons.
  OnSelChangeCommand();
}

void MCDlgCustomize::OnSelChangeCommand() {
  m_lstKeys->clear();
  const int id = CurrentCommand();
  if (id)
    for (const QKeySequence& k : router_->action(id)->shortcuts()) m_lstKeys->addItem(k.toString());
  // Selecting the first key gives Remove a target at once; on an empty list this does nothing.
  m_lstKeys->setCurrentRow(0);
  m_btnAssign->setEnabled(id != 0);
  m_btnRemove->setEnabled(m_lstKeys->count() > 0);
}

void MCDlgCustomize::OnAssign() {
  const int id = CurrentCommand();
  const QKeySequence key = m_edtNewKey->keySequence();
  if (!id || key.isEmpty()) return;
  // A key belongs to one command: whoever had it loses it.
  for (const auto& c : categories_.back().second) {
    QAction* other = router_->action(c);
    QList<QKeySequence> keys = other->shortcuts();
    // The chosen command is in this loop too, so assigning a key it already has moves the key to
    // the end of its list instead of doubling it.
    if (keys.removeAll(key)) other->setShortcuts(keys);
  }
  QAction* a = router_->action(id);
  QList<QKeySequence> keys = a->shortcuts();
  keys.append(key);
  a->setShortcuts(keys);
  // The key works while no menu shows the command.
  if (parentWidget()) parentWidget()->addAction(a);
  m_edtNewKey->clear();
  OnSelChangeCommand();
}

void MCDlgCustomize::OnRemove() {
  const int id = CurrentCommand();
  const QListWidgetItem* item = m_lstKeys->currentItem();
  if (!id || !item) return;
  QAction* a = router_->action(id);
  QList<QKeySequence> keys = a->shortcuts();
  keys.removeAll(QKeySequence(item->text()));
  a->setShortcuts(keys);
  OnSelChangeCommand();
}

void MCDlgCustomize::OnResetAll() {
  // Goes through the full list, so commands outside the category on show are reset as well.
  for (int id : categories_.back().second)
    if (const ui::CommandRow* r = router_->row(id))
      router_->action(id)->setShortcuts(QKeySequence::listFromString(QString::fromStdString(r->shortcut)));
  OnSelChangeCommand();
}

}  // namespace tavren::viewer

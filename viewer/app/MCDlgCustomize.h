#pragma once
// Customize (35001): the keyboard page, where the commands of the document menu's categories get
// and lose shortcuts, and the options page of the tool bar tips. Shortcuts change at once and last
// for the session; the options are read back by the frame when the sheet closes.

#include "platform/ui/CommandRouter.h"

#include <QDialog>

#include <vector>

class QCheckBox;
class QComboBox;
class QKeySequenceEdit;
class QListWidget;
class QPushButton;

namespace tavren::viewer {

class MCDlgCustomize : public QDialog {
  Q_OBJECT
 public:
  MCDlgCustomize(ui::CommandRouter* router, const std::vector<ui::MenuItem>& menu, QWidget* parent = nullptr);

  // Fills the pages from the members.
  void Load();

  bool m_bScreenTips = true;
  bool m_bShortcutsInScreenTips = true;

  QComboBox* m_cboCategory;
  QListWidget* m_lstCommands;
  QListWidget* m_lstKeys;
  QKeySequenceEdit* m_edtNewKey;
  QPushButton* m_btnAssign;
  QPushButton* m_btnRemove;
  QPushButton* m_btnResetAll;
  QCheckBox* m_chkScreenTips;
  QCheckBox* m_chkShortcutsInTips;

 public slots:
  void OnSelChangeCategory();
  void OnSelChangeCommand();
  void OnAssign();
  void OnRemove();
  void OnResetAll();

 protected:
  void done(int result) override;

 private:
  int CurrentCommand() const;

  ui::CommandRouter* router_;
  // Category name (the menu's caption without its mnemonic) and its commands in menu order.
  std::vector<std::pair<QString, std::vector<int>>> categories_;
};

}  // namespace tavren::viewer

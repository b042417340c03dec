#pragma once
// "Window Presets": the window preset list as rows of title, level and window that the user
// edits in place, inserts, deletes, reorders and applies to the active document. The rows are
// the dialog's own until OK, which replaces the program's list and writes custwin.dat; Cancel
// leaves both as they were. Each control's object name is its control id.

#include <QDialog>

#include <functional>
#include <string>

class QPushButton;
class QToolBar;
class QTreeWidgetItem;

namespace tavren::ui {
class MCDragDropListCtrl;
}

namespace tavren::viewer {
class CZeltoDICOMDoc;
}

namespace tavren::processing {

class MCDlgCustomWindows : public QDialog {
  Q_OBJECT
 public:
  // `activeDocument` gives the document "Apply Window" sets (none disables it); OK writes the
  // list into `dataFolder`.
  MCDlgCustomWindows(std::function<viewer::CZeltoDICOMDoc*()> activeDocument, std::string dataFolder,
                     QWidget* parent = nullptr);

  // The leading decimal integer of a cell's text; 0 when it does not begin with one.
  static std::int32_t LeadingInteger(const QString& text);

  ui::MCDragDropListCtrl* m_ListCtrl = nullptr;  // 1132
  QPushButton* m_btnInsert = nullptr;            // 1133
  QPushButton* m_btnDelete = nullptr;            // 1087
  QPushButton* m_btnApply = nullptr;             // 1131
  QToolBar* m_wndToolBar = nullptr;              // 329, over the frame 1173

 public slots:
  void OnInsertRow();
  void OnDeleteRows();
  void OnApplyWindow();
  // The tool bar's commands 33291 (first), 33292 (up), 33290 (down), 33293 (last).
  void OnMoveRow(int command);
  void OnDblClkList();
  void UpdateButtons();
  void OnHelp();
  void accept() override;

 private:
  void AddRow(const QString& title, std::int32_t level, std::int32_t window);
  int FirstSelectedRow() const;

  std::function<viewer::CZeltoDICOMDoc*()> activeDocument_;
  std::string dataFolder_;
};

}  // namespace tavren::processing

#pragma once
// "Customize Information": the up to 13 lines of the image information overlay of each modality
// (prefix, element group and number, suffix), edited in place in a table, picked from the tag
// list, cleared and reordered, and kept in the modality's "<MOD>Details" section. Each control's
// object name is its control id.

#include "viewer/app/FrameRendering.h"
#include "viewer/ui/dialogs/MCDetailsList.h"

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QPushButton;
class QToolBar;
class QTreeWidgetItem;

namespace tavren::ui {

class MCDlgCustomizeInfo : public QDialog {
  Q_OBJECT
 public:
  explicit MCDlgCustomizeInfo(QWidget* parent = nullptr);

  static const char* const kModalities[11];
  enum Column { kNumber = MCDetailsList::kNumber, kPrefix = MCDetailsList::kPrefix, kGroup = MCDetailsList::kGroup,
                kElement = MCDetailsList::kElement, kSuffix = MCDetailsList::kSuffix };

  QComboBox* m_cmbModality = nullptr;  // 1018
  MCDetailsList* m_wndList = nullptr;  // 1010
  QToolBar* m_wndToolBar = nullptr;    // 329 in the frame 1173
  QPushButton* m_btnTagList = nullptr; // 1463
  QPushButton* m_btnClear = nullptr;   // 1004
  QString m_strLabel = QStringLiteral("Modality: ");
  int m_nModality = 0;
  viewer::MCOverlayDetails m_Items;
  bool m_bModified = false;

  void LoadItems(const std::string& section);
  void ReadItems(const std::string& section);
  void SetupColumns();
  void FillTable();
  void CollectItems(const std::string& section);
  void SaveItems(const std::string& section);

 public slots:
  void accept() override;  // OnOK
  void OnSelChangeModality(int index);
  void OnClickList();
  void OnDblClickList(QTreeWidgetItem* item, int column);
  void OnClear();
  void OnTagList();
  void OnMoveCommand(int command);
  void OnHelp();

 private:
  void OnCellChanged(QTreeWidgetItem* item, int column);
  std::string SectionOf(int index) const;
  int SelectedRow() const;

  bool m_bFilling = false;
};

}  // namespace tavren::ui

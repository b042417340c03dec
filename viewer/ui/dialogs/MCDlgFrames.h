#pragma once
// The two dialogs of the document's frame order table: which positions are shown ("Show - Hide
// Frames") and which frame each position shows ("Sort Frames"). Both edit the table in place and
// name a frame "Frame: %04d" with its 1-based number. Each control's object name is its control
// id; a visibility row answers as "1159.ROW" (row from 0), so a script sets it by row.

#include "viewer/ui/dialogs/MCPropertyListBox.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <vector>

class QLabel;
class QPushButton;
class QToolBar;
class QTreeWidget;

namespace tavren::viewer {
class CZeltoDICOMDoc;
class MCImageList;
}  // namespace tavren::viewer

namespace tavren::ui {

class MCDragDropListCtrl;

// "Frame: %04d" of a 0-based frame index; the 1-based number read back from such a text (0 when
// the text is not one).
QString FrameRowText(std::int32_t frameIndex);
std::int32_t FrameNumberOfRow(const QString& text);

class MCDlgShowFrames : public QDialog {
  Q_OBJECT
 public:
  MCDlgShowFrames(viewer::CZeltoDICOMDoc* doc, viewer::MCImageList* list, QWidget* parent = nullptr);

  // -1 when there is no document or table to edit (the dialog then ends at once); else the
  // dialog's own result.
  int exec() override;

  MCPropertyListBox* m_wndList = nullptr;  // 1159
  std::vector<MCPropertyItem> m_Items;

 public slots:
  void accept() override;  // OnOK
  void OnHelp();

 private:
  bool OnInitDialog();

  viewer::CZeltoDICOMDoc* m_pDoc;
  viewer::MCImageList* m_pList;
  bool m_bInitDone = false;
};

class MCDlgSortFrames : public QDialog {
  Q_OBJECT
 public:
  MCDlgSortFrames(viewer::CZeltoDICOMDoc* doc, viewer::MCImageList* list, QWidget* parent = nullptr);

  int exec() override;

  MCDragDropListCtrl* m_wndList = nullptr;  // 1159
  QToolBar* m_wndToolBar = nullptr;         // 329 in the frame 1173
  QLabel* m_wndPreview = nullptr;           // 1059
  QPushButton* m_btnReset = nullptr;        // 1391

 public slots:
  void accept() override;  // OnOK
  void OnReset();
  void OnHelp();
  // A click on the list or the start of a row drag: the chosen row's frame becomes current.
  void OnClickList();
  void OnMoveCommand(int command);
  void OnDrawPreview();

 private:
  bool OnInitDialog();
  void FillList();

  viewer::CZeltoDICOMDoc* m_pDoc;
  viewer::MCImageList* m_pList;
  bool m_bInitDone = false;
};

}  // namespace tavren::ui

#pragma once
// "Window List": every open image window with the patient, study and series its image belongs
// to; "Activate" brings the chosen window forward and leaves the list open, "Preview..." shows
// the window's document in the study preview. Each control's object name is its control id.

#include <QDialog>

#include <functional>
#include <vector>

class QPushButton;
class QTreeWidget;

namespace tavren::viewer {
class CZeltoDICOMDoc;
}

namespace tavren::ui {

class MCDlgWindowList : public QDialog {
  Q_OBJECT
 public:
  struct Window {
    QWidget* frame = nullptr;               // the child window (not owned)
    viewer::CZeltoDICOMDoc* doc = nullptr;  // its active document (not owned)
  };
  // `windows` from the active child on down the stacking order; `activate` brings one forward.
  MCDlgWindowList(std::vector<Window> windows, std::function<void(QWidget*)> activate, QWidget* parent = nullptr);

  QTreeWidget* m_wndList = nullptr;     // 1609
  QPushButton* m_btnActivate = nullptr; // 1
  QPushButton* m_btnPreview = nullptr;  // 1228
  QPushButton* m_btnDone = nullptr;     // 2

  // Whether a window's document has images: only those show their header values and preview.
  static bool HoldsImages(const viewer::CZeltoDICOMDoc* doc);

 public slots:
  void OnActivate();
  void OnPreview();
  void OnItemChangedList();
  void accept() override;  // Enter activates; the list stays open

 private:
  void OnInitDialog();
  int SelectedRow() const;

  std::vector<Window> m_Windows;
  std::function<void(QWidget*)> m_activate;
};

}  // namespace tavren::ui

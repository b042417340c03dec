#pragma once
// The statistics of selections in modality values: "ROI Info" lists the kept selections of the
// current frame (row N is kept selection N-1) and removes, recolours or turns one back into the
// frame's selection; "Selection Info" lists the current selection of every frame that has one.
// Their ultrasound variants (MCDlgUSRegions.h) share the list and the actions. Each control's
// object name is its control id.

#include <QDialog>
#include <QPushButton>

#include <cstdint>
#include <functional>
#include <optional>

class QTableWidget;
class QVBoxLayout;

namespace tavren::view {
class MCSelection;
}

namespace tavren::viewer {
class CZeltoDICOMDoc;
}

namespace tavren::ui {

// Repaints the active image window after a change made outside it: the program installs what
// that means; nothing happens before it does or while the main window is hidden.
void RedrawActiveView();
void SetRedrawActiveView(std::function<void()> redraw);
// The main window's refresh after the selection changed outside the view (the outline's
// animation, the frame controls).
void RefreshToolState();
void SetRefreshToolState(std::function<void()> refresh);

// The owner-drawn colour swatch (control 1050): the colour it is given, else the button face.
class MCROIColorSwatch : public QPushButton {
 public:
  explicit MCROIColorSwatch(std::function<std::optional<std::uint32_t>()> color, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<std::optional<std::uint32_t>()> m_color;
};

// The list both statistics dialogs show: "%d" in columns 0 and 1, "%.2f" in columns 2 to 5.
class MCSelectionStatisticsList {
 public:
  // Six centred columns, the first 50 pixels wide and the rest `width`.
  static QTableWidget* Create(const char* firstHeader, int width, QWidget* parent);
  // Appends a row of the statistics of `selection` on the frame at `position`.
  static void AddRow(QTableWidget* list, viewer::CZeltoDICOMDoc* doc, std::int32_t number, std::int32_t position,
                     std::int32_t pixels, const view::MCSelection* selection);
  static int SelectedRow(const QTableWidget* list);
  // Selects and focuses row 0 when there is one.
  static void SelectFirstRow(QTableWidget* list);
};

class MCDlgROIInfo : public QDialog {
  Q_OBJECT
 public:
  MCDlgROIInfo(viewer::CZeltoDICOMDoc* doc, QWidget* parent = nullptr);

  QTableWidget* m_wndList = nullptr;         // 1255
  QPushButton* m_btnRemove = nullptr;        // 1003
  QPushButton* m_btnRemoveAll = nullptr;     // 1337
  QPushButton* m_btnSetSelection = nullptr;  // 1341
  QPushButton* m_btnChangeColor = nullptr;   // 1004
  MCROIColorSwatch* m_btnColor = nullptr;    // 1050
  QPushButton* m_btnClose = nullptr;         // 1
  QPushButton* m_btnHelp = nullptr;          // 1367

  void FillList();

 public slots:
  void OnRemove();
  void OnRemoveAll();
  void OnSetAsSelection();
  void OnChangeColor();
  void OnColorSwatch();
  void OnHelp();
  // The row buttons follow the selected row, "Remove All" the list's rows.
  void OnUpdateButtons();
  void OnItemChangedList();

 protected:
  // The ultrasound variant adds its region strip before the buttons and initialises itself.
  MCDlgROIInfo(viewer::CZeltoDICOMDoc* doc, int columnWidth, QWidget* parent);
  void OnInitDialog();
  QVBoxLayout* m_pStrip = nullptr;  // where the variant's controls go
  viewer::CZeltoDICOMDoc* m_pDocument;

 private:
  void Build(int columnWidth);
  // The kept selection the selected row shows; none without a row or an entry.
  const view::MCSelection* SelectedRoi(int* row = nullptr) const;
};

class MCDlgSelectionInfo : public QDialog {
  Q_OBJECT
 public:
  MCDlgSelectionInfo(viewer::CZeltoDICOMDoc* doc, QWidget* parent = nullptr);

  QTableWidget* m_wndList = nullptr;  // 1255
  QPushButton* m_btnClose = nullptr;  // 1
  QPushButton* m_btnHelp = nullptr;   // 1367

  void FillList();

 public slots:
  void OnHelp();

 protected:
  MCDlgSelectionInfo(viewer::CZeltoDICOMDoc* doc, int columnWidth, QWidget* parent);
  void OnInitDialog();
  // Only the current frame is examined (the ultrasound variant on a series of files).
  virtual bool CurrentFrameOnly() const { return false; }
  QVBoxLayout* m_pStrip = nullptr;
  viewer::CZeltoDICOMDoc* m_pDocument;

 private:
  void Build(int columnWidth);
};

}  // namespace tavren::ui

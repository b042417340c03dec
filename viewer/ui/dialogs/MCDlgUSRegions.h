#pragma once
// The ultrasound regions of the current frame's file: "US Region Details" shows one region's
// format, units and deltas and makes the chosen region the file's current one (which the view's
// measurements use); the ultrasound "ROI Info" and "Selection Info" add a region chooser with its
// physical deltas to the statistics dialogs, without changing the current region. Each
// control's object name is its control id.

#include "viewer/ui/dialogs/MCDlgROIInfo.h"

#include <QDialog>
#include <QString>

#include <cstdint>

class QComboBox;
class QLabel;
class QLineEdit;

namespace tavren::imaging {
class MCDicomFile;
class MCUSRegion;
}  // namespace tavren::imaging

namespace tavren::ui {

// The labels of a region's fields; a value outside its table shows as its number.
QString USSpatialFormatLabel(std::int32_t value);
QString USDataTypeLabel(std::int32_t value);
QString USPhysicalUnitsLabel(std::int32_t value);
// "N: data type" for the region at 0-based `index`.
QString USRegionEntry(std::int32_t index, const imaging::MCUSRegion& region);

class MCDlgUSRegionDetails : public QDialog {
  Q_OBJECT
 public:
  explicit MCDlgUSRegionDetails(viewer::CZeltoDICOMDoc* doc, QWidget* parent = nullptr);
  // -1 at once when the current frame has no file.
  int exec() override;

  QComboBox* m_cmbRegion = nullptr;  // 1571
  std::int32_t m_nRegion = -1;
  QString m_strSpatialFormat, m_strUnitsX, m_strUnitsY, m_strDeltaX, m_strDeltaY;
  QLabel* m_txtSpatialFormat = nullptr;  // 1572
  QLabel* m_txtUnitsX = nullptr;         // 1573
  QLabel* m_txtUnitsY = nullptr;         // 1575
  QLabel* m_txtDeltaX = nullptr;         // 1577
  QLabel* m_txtDeltaY = nullptr;         // 1579
  QPushButton* m_btnClose = nullptr;     // 2

  // The five texts of `region`, or empty ones without a region.
  void ShowRegion(const imaging::MCUSRegion* region);

 public slots:
  void OnSelChangeRegion();

 private:
  void OnInitDialog();

  viewer::CZeltoDICOMDoc* m_pDocument;
  imaging::MCDicomFile* m_pFile = nullptr;
};

// The region chooser and deltas the two ultrasound statistics dialogs add below their list.
class MCUSRegionStrip : public QWidget {
 public:
  explicit MCUSRegionStrip(QWidget* parent);
  // "None", then the regions of the document's current file.
  void Fill(viewer::CZeltoDICOMDoc* doc);
  // The deltas of the chosen region (0 and 0 for "None" or a region past the list).
  void ShowDeltas(viewer::CZeltoDICOMDoc* doc);

  QComboBox* m_cmbRegion = nullptr;   // 1574
  QLineEdit* m_editDeltaX = nullptr;  // 1257
  QLineEdit* m_editDeltaY = nullptr;  // 1258
  double m_dPhysicalDeltaX = 0, m_dPhysicalDeltaY = 0;
};

class MCDlgUSROIInfo : public MCDlgROIInfo {
  Q_OBJECT
 public:
  explicit MCDlgUSROIInfo(viewer::CZeltoDICOMDoc* doc, QWidget* parent = nullptr);
  MCUSRegionStrip* m_pRegion = nullptr;

 public slots:
  void OnRegionChanged();
};

class MCDlgUSSelectionInfo : public MCDlgSelectionInfo {
  Q_OBJECT
 public:
  explicit MCDlgUSSelectionInfo(viewer::CZeltoDICOMDoc* doc, QWidget* parent = nullptr);
  MCUSRegionStrip* m_pRegion = nullptr;

 public slots:
  void OnRegionChanged();

 protected:
  // A series of files shows the current frame alone.
  bool CurrentFrameOnly() const override;
};

}  // namespace tavren::ui

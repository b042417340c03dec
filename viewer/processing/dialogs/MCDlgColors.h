#pragma once
// The colours pane: the active document's foreground and background colours as two swatches
// (clicked: a grey value for grey frames, the colour dialog otherwise), a button that swaps them,
// and the sample radius and statistic of the view's colour-pick tools, which the pane writes into
// the program's state where the probe reads them. It keeps no document: it asks for the active one
// each time. Each control's object name is its control id.

#include <QWidget>

#include <cstdint>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tavren::ui {
class SpinButton;
}

namespace tavren::viewer {
class CZeltoDICOMDoc;
}

namespace tavren::processing {

class MCDlgColors : public QWidget {
  Q_OBJECT
 public:
  MCDlgColors(std::function<viewer::CZeltoDICOMDoc*()> activeDocument, QWidget* mainWindow,
              QWidget* parent = nullptr);

  // The low byte of `value` as an RGB grey when the current frame is 8-bit grey; else the value;
  // 0 without a current bitmap.
  static std::int32_t GrayLevelToColorRef(viewer::CZeltoDICOMDoc* doc, std::int32_t value);

  void Refresh();
  void RedrawSwatches();

  std::int32_t m_nRadius = 0;     // 0..5
  std::int32_t m_nStatistic = 0;  // "Actual", "Min", "Mean", "Median", "Max"

  QLabel* m_lblRadius = nullptr;          // 1172
  QLineEdit* m_editRadius = nullptr;      // 1088
  ui::SpinButton* m_spinRadius = nullptr; // 1089
  QLabel* m_lblStatistic = nullptr;       // 1174
  QComboBox* m_cmbStatistic = nullptr;    // 1130
  QPushButton* m_btnForeground = nullptr; // 1119
  QPushButton* m_btnBackground = nullptr; // 1120
  QPushButton* m_btnSwap = nullptr;       // 1424

 public slots:
  void OnDeltaPosRadius(int delta);
  void OnSelChangeStatistic();
  void OnForeground();
  void OnBackground();
  void OnSwap();

 private:
  void SetRadius(std::int32_t radius);
  void ChooseColour(bool foreground);

  std::function<viewer::CZeltoDICOMDoc*()> activeDocument_;
  QWidget* mainWindow_;
  bool showing_ = false;
};

}  // namespace tavren::processing

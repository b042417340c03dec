#pragma once
// "Pixels": a number of pixels between 0 and 20 for the selection commands (expand, contract,
// trace contour), on a slider, a box and an up-down button. A typed number is clamped to 0..20
// on OK. Each control's object name is its control id.

#include <QDialog>

#include <cstdint>

class QLineEdit;
class QPushButton;
class QSlider;

namespace tavren::ui {
class SpinButton;
}

namespace tavren::processing {

class MCDlgPixels : public QDialog {
  Q_OBJECT
 public:
  // A help context of 0 hides "Help...".
  explicit MCDlgPixels(std::int32_t helpContext, QWidget* parent = nullptr);

  std::int32_t m_nPixels = 1;
  std::int32_t m_nHelpContext = 0;

  QSlider* m_sldPixels = nullptr;   // 1124
  QLineEdit* m_editPixels = nullptr;  // 1125
  ui::SpinButton* m_spinPixels = nullptr; // 1126
  QPushButton* m_btnHelp = nullptr;   // 1367

 public slots:
  void OnHScroll(int position);
  void OnDeltaPosPixels(int delta);
  void OnHelp();
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace tavren::processing

#pragma once
// "Select Color": a grey value between a minimum and a maximum on a slider, a read-only box and
// an up-down button, with a swatch in the colour the value shows in on the active document. The
// caller sets value, minimum and maximum and reads the value after OK. Each control's object
// name is its control id.

#include <QDialog>

#include <cstdint>
#include <functional>

class QFrame;
class QLineEdit;
class QSlider;

namespace tavren::ui {
class SpinButton;
}

namespace tavren::ui {

class MCDlgSelectColor : public QDialog {
  Q_OBJECT
 public:
  // `displayColour` gives the colour (&H00BBGGRR) a value shows in; none paints black.
  explicit MCDlgSelectColor(std::function<std::uint32_t(std::int32_t)> displayColour, QWidget* parent = nullptr);

  std::int32_t m_nValue = 0, m_nMin = 0, m_nMax = 0;

  QFrame* m_wndSwatch = nullptr;       // 1050
  QSlider* m_sldValue = nullptr;       // 1344
  QLineEdit* m_editValue = nullptr;    // 1343
  SpinButton* m_spinValue = nullptr;  // 1107

 public slots:
  void OnHScroll(int position);
  void OnDeltaPosValue(int delta);
  void OnHelp();
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShowValue();
  void PaintSwatch();

  std::function<std::uint32_t(std::int32_t)> displayColour_;
  bool showing_ = false;
};

}  // namespace tavren::ui

#pragma once
// "Mouse Options": the middle-button tool, right-button tool and middle-scroll action of each of
// the three main tools, the scroll action of all other tools and the level-window mouse
// sensitivity. The sensitivity is written to the settings as it moves (Cancel keeps it); the
// rest only on OK. Each control's object name is its control id.

#include <QDialog>

#include <array>
#include <cstdint>

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QSlider;

namespace tavren::ui {
class SpinButton;
}

namespace tavren::viewer {
class MCUserOptions;
}

namespace tavren::ui {

class MCDlgMouseOptions : public QDialog {
  Q_OBJECT
 public:
  // Edits `options` (the program's settings object).
  explicit MCDlgMouseOptions(viewer::MCUserOptions* options, QWidget* parent = nullptr);

  std::int32_t m_nTool = 0;
  std::int32_t m_nMiddleTool = -1, m_nRightTool = -1, m_nMiddleScroll = -1, m_nMiddleScrollAll = -1;
  std::int32_t m_nSensitivity = 0;
  // Middle tools at t, right tools at t + 3, middle-scroll actions at t + 6.
  std::array<std::int32_t, 9> m_aValues{};

  QComboBox* m_cmbTool = nullptr;          // 1493
  QComboBox* m_cmbMiddleTool = nullptr;    // 1489
  QComboBox* m_cmbRightTool = nullptr;     // 1488
  QButtonGroup* m_grpMiddleScroll = nullptr;     // 1494..1496
  QButtonGroup* m_grpMiddleScrollAll = nullptr;  // 1497..1499
  QSlider* m_sldSensitivity = nullptr;     // 1732
  QLineEdit* m_editSensitivity = nullptr;  // 1733
  SpinButton* m_spinSensitivity = nullptr;  // 1734

 public slots:
  void OnSelChangeTool();
  void OnSelChangeMiddleTool();
  void OnSelChangeRightTool();
  void OnMiddleScroll();
  void OnHScroll(int position);
  void OnDeltaPosSensitivity(int delta);
  void OnHelp();
  void accept() override;

 private:
  void ReadControls();
  void ShowValues();
  void StoreShown(std::int32_t index);
  void SetSensitivity(std::int32_t value);

  viewer::MCUserOptions* options_;
  bool showing_ = false;
};

}  // namespace tavren::ui

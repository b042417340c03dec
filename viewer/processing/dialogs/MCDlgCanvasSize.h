#pragma once
// "Canvas Size": the new canvas of the image in pixels, millimetres, centimetres or inches, or as
// percentages of the current size, optionally in proportion, and where the old picture sits on
// it. The command sets the new width and height before running it and reads them, with the
// placement, after OK. Each control's object name is its control id.
//
// The "Apply to all frames" box is left out: the command resizes every frame of a multi-frame
// document whatever it says.

#include <QDialog>

#include <array>
#include <cstdint>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace tavren::ui {
class SpinButton;
}

namespace tavren::processing {

class MCDlgCanvasSize : public QDialog {
  Q_OBJECT
 public:
  explicit MCDlgCanvasSize(std::int32_t frameCount, QWidget* parent = nullptr);

  // Pixels per unit: "pixels", "mm", "cm", "inches".
  static double UnitFactor(std::int32_t unit);
  // A pixel count in a unit (cut to three decimals) and back (rounded half up).
  static double PixelsToUnit(std::int32_t pixels, std::int32_t unit);
  static std::int32_t UnitToPixels(double value, std::int32_t unit);

  std::int32_t m_nPlacementRadio = 4;
  std::int32_t m_nPlacementList = 4;
  bool m_bConstrain = true;
  double m_dWidthValue = 0, m_dHeightValue = 0;
  std::int32_t m_nHeightPercent = 100, m_nWidthPercent = 100;
  std::int32_t m_nWidthUnit = 0, m_nHeightUnit = 0;
  std::int32_t m_nPlacement = 4;
  std::int32_t m_nFrameCount = 1;
  // Set by the command before the dialog runs; read after OK.
  std::int32_t m_nNewWidth = 0, m_nNewHeight = 0;
  // The current frame's bits per pixel, set by the command: the size limit is checked at them.
  std::int32_t m_nBitsPerPixel = 32;

  QLineEdit* m_editWidth = nullptr;          // 1027
  QLineEdit* m_editHeight = nullptr;         // 1005
  QLineEdit* m_editHeightPercent = nullptr;  // 1006
  QLineEdit* m_editWidthPercent = nullptr;   // 1029
  ui::SpinButton* m_spinWidth = nullptr;         // 1229
  ui::SpinButton* m_spinHeight = nullptr;        // 1108
  ui::SpinButton* m_spinWidthPercent = nullptr;  // 1109
  ui::SpinButton* m_spinHeightPercent = nullptr; // 1110
  QComboBox* m_cmbWidthUnit = nullptr;       // 1031
  QComboBox* m_cmbHeightUnit = nullptr;      // 1032
  QComboBox* m_cmbPlacement = nullptr;       // 1309
  QButtonGroup* m_grpPlacement = nullptr;    // 1300..1308
  QCheckBox* m_chkConstrain = nullptr;       // 1171
  QLabel* m_lblWidth = nullptr;              // 1038
  QLabel* m_lblHeight = nullptr;             // 1037
  QGroupBox* m_grpCurrent = nullptr;         // 1053
  QGroupBox* m_grpNew = nullptr;             // 1052

 public slots:
  void OnChangeWidthValue();
  void OnChangeHeightValue();
  void OnChangeWidthPercent();
  void OnChangeHeightPercent();
  void OnDeltaPosWidth(int delta);
  void OnDeltaPosHeight(int delta);
  void OnDeltaPosWidthPercent(int delta);
  void OnDeltaPosHeightPercent(int delta);
  void OnCloseUpWidthUnit();
  void OnCloseUpHeightUnit();
  void OnSelChangePlacement();
  void OnPlacementRadio(int index);
  void OnHelp();
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void OnInitDialog();
  // The boxes into the members; false, after the framework's message (the box holding the text
  // then has the focus), when one does not hold a number. Run on every edit and step, as at OK.
  bool ReadControls();
  void ShowValues(const QLineEdit* typing = nullptr);
  // All values again, and the new size's memory with three decimals.
  void Changed(const QLineEdit* typing = nullptr);
  void WidthFollowsHeight();
  void HeightFollowsWidth();
  void UnitLabel(QLabel* label, const QString& caption, std::int32_t initial, std::int32_t unit);

  float m_fAspect = 0;
  std::int32_t m_nInitialWidth = 0, m_nInitialHeight = 0;
  QString m_strWidthCaption, m_strHeightCaption, m_strCurrentCaption, m_strNewCaption;
  bool m_bInitialised = false;
  bool m_bShowing = false;
};

}  // namespace tavren::processing

#pragma once
// "Image Size": the new pixel size of the image, as pixels or as percentages of the current
// size, optionally in proportion, and the resampling method. The command sets the new width,
// height and bytes per pixel before running it and reads them, with the method, after OK; OK
// without a change closes as Cancel does. Each control's object name is its control id.

#include <QDialog>

#include <cstdint>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace tavren::ui {
class SpinButton;
}

namespace tavren::processing {

class MCDlgImageSizeSmall : public QDialog {
  Q_OBJECT
 public:
  explicit MCDlgImageSizeSmall(QWidget* parent = nullptr);

  bool m_bConstrain = true;
  std::int32_t m_nHeightPercent = 100, m_nWidthPercent = 100;
  // Set by the command before the dialog runs; read after OK.
  std::int32_t m_nNewWidth = 0, m_nNewHeight = 0;
  std::int32_t m_nResampleMethod = 0;  // 0 nearest neighbour, 1 bilinear, 2 bicubic
  double m_dBytesPerPixel = 3.0;

  QLineEdit* m_editWidth = nullptr;          // 1027
  QLineEdit* m_editHeight = nullptr;         // 1005
  QLineEdit* m_editHeightPercent = nullptr;  // 1006
  QLineEdit* m_editWidthPercent = nullptr;   // 1029
  ui::SpinButton* m_spinWidth = nullptr;         // 1229
  ui::SpinButton* m_spinHeight = nullptr;        // 1108
  ui::SpinButton* m_spinWidthPercent = nullptr;  // 1109
  ui::SpinButton* m_spinHeightPercent = nullptr; // 1110
  QComboBox* m_cmbResample = nullptr;        // 1054
  QCheckBox* m_chkConstrain = nullptr;       // 1171
  QLabel* m_lblWidth = nullptr;              // 1038
  QLabel* m_lblHeight = nullptr;             // 1037
  QGroupBox* m_grpCurrent = nullptr;         // 1053
  QGroupBox* m_grpNew = nullptr;             // 1052

 public slots:
  void OnChangeWidth();
  void OnChangeHeight();
  void OnChangeWidthPercent();
  void OnChangeHeightPercent();
  void OnDeltaPosWidth(int delta);
  void OnDeltaPosHeight(int delta);
  void OnDeltaPosWidthPercent(int delta);
  void OnDeltaPosHeightPercent(int delta);
  void OnHelp();
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void OnInitDialog();
  // The boxes into the members; false after the framework's message when one does not hold an
  // integer. Run on every edit and step, as at OK.
  bool ReadControls();
  void ShowValues(const QLineEdit* typing = nullptr);
  void Changed(const QLineEdit* typing = nullptr);
  bool Proportional() const;

  float m_fAspect = 0;
  std::int32_t m_nInitialWidth = 0, m_nInitialHeight = 0;
  QString m_strWidthCaption, m_strHeightCaption, m_strCurrentCaption, m_strNewCaption;
  bool m_bInitialised = false;
  bool m_bShowing = false;
};

}  // namespace tavren::processing

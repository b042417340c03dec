#pragma once
// "Cine Options": the cine frame time in milliseconds or the frame rate, each derived from the
// other with two decimals, "Original Value" restoring the file's own frame time and "Update
// Header" asking the command to write it into the files. Each control's object name is its
// control id.

#include <QDialog>

#include <cstdint>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace tavren::ui {

class MCDlgCineOptions : public QDialog {
  Q_OBJECT
 public:
  explicit MCDlgCineOptions(QWidget* parent = nullptr);

  // Set by the command before the dialog runs; read after OK.
  double m_dFrameTime = 0;
  double m_dFramesPerSecond = 0;
  double m_dHeaderFrameTime = 0;  // 0: the file holds none
  bool m_bUpdateHeader = false;

  QComboBox* m_cmbMode = nullptr;          // 1162
  QLineEdit* m_editFrameTime = nullptr;    // 1124
  QLineEdit* m_editFramesPerSecond = nullptr;  // 1155
  QCheckBox* m_chkUpdateHeader = nullptr;  // 1604
  QPushButton* m_btnOriginal = nullptr;    // 1166

 public slots:
  void OnSelChangeMode();
  void OnChangeFrameTime();
  void OnChangeFramesPerSecond();
  void OnOriginalValue();
  void OnHelp();
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool ReadControls(bool report);
  void ShowValues(const QLineEdit* typing = nullptr);
  void EnableOriginal();

  bool initialised_ = false;
  bool showing_ = false;
};

}  // namespace tavren::ui

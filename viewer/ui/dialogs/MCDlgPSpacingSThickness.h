#pragma once
// "Pixel spacing and slice thickness": the horizontal and vertical pixel spacing and the slice
// thickness in millimetres, with "From Header" restoring the values the file gave. Each
// control's object name is its control id.

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace tavren::ui {

class MCDlgPSpacingSThickness : public QDialog {
  Q_OBJECT
 public:
  explicit MCDlgPSpacingSThickness(QWidget* parent = nullptr);

  // Edited values, then the header's; the command sets both triples and reads the first after OK.
  double m_dHorizontal = 0, m_dVertical = 0, m_dThickness = 0;
  double m_dHeaderHorizontal = 0, m_dHeaderVertical = 0, m_dHeaderThickness = 0;

  QLineEdit* m_editHorizontal = nullptr;  // 1184
  QLineEdit* m_editVertical = nullptr;    // 1186
  QLineEdit* m_editThickness = nullptr;   // 1187
  QPushButton* m_btnFromHeader = nullptr; // 366

 public slots:
  void OnChangeValue();
  void OnFromHeader();
  void OnHelp();
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool ReadControls(bool report);
  void ShowValues();

  bool initialised_ = false;
};

}  // namespace tavren::ui

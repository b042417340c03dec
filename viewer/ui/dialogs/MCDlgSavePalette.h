#pragma once
// "Save As Custom Palette": the name of the palette the command then saves. Each control's
// object name is its control id.

#include <QDialog>
#include <QString>

class QLineEdit;

namespace tavren::ui {

class MCDlgSavePalette : public QDialog {
  Q_OBJECT
 public:
  explicit MCDlgSavePalette(QWidget* parent = nullptr);

  // The caller puts the current palette's name in and reads it after OK ("Save...").
  QString m_strName;

  QLineEdit* m_editName = nullptr;  // 1167

 public slots:
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace tavren::ui

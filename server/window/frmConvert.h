#pragma once
// The test conversion window ("Form1"): one bitmap to a numbered DICOM test file.

#include "server/admin/TestConversion.h"

#include <QWidget>

#include <functional>

class QLineEdit;
class QPushButton;

namespace tavren::server {

class frmConvert : public QWidget {
  Q_OBJECT

 public:
  explicit frmConvert(QWidget* parent = nullptr);

  admin::TestConversion& model() { return model_; }
  QLineEdit* txtFile;
  QPushButton* cmdConvert;
  // The message box (tests replace it).
  std::function<void(const QString& text)> tell;

 public slots:
  void cmdConvert_Click();

 private:
  admin::TestConversion model_;
};

}  // namespace tavren::server

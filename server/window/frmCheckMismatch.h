#pragma once
// "Check Mismatched names": the patient name check of a folder tree over
// admin::NameMismatchCheck. The window runs between files, so "Stop" is taken during a run.

#include "server/admin/NameMismatch.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tavren::server {

class frmCheckMismatch : public QWidget {
  Q_OBJECT

 public:
  explicit frmCheckMismatch(DataBase& database, QWidget* parent = nullptr);

  admin::NameMismatchCheck& model() { return model_; }
  bool running() const { return running_; }

  QLabel* Label32;
  QLineEdit* txtCheckDir;
  QPushButton *cmdRead, *cmdStopCheck;
  QCheckBox* chkTransmitNotFound;
  QPlainTextEdit* txtCheck;

 public slots:
  void Form_Load();
  void cmdRead_Click();
  void cmdStopCheck_Click();

 private:
  admin::NameMismatchCheck model_;
  bool running_ = false;
};

}  // namespace tavren::server

#pragma once
// frmSR, "Structured Report": a report's text in a box with both scroll bars and "&Close" (Esc
// presses it). Every SR command opens a new one; the opener sets txtSR's text and shows it.

#include "client/core/Forms.h"

class QPlainTextEdit;
class QPushButton;

namespace tavren::client {

class frmSR : public ClientForm {
  Q_OBJECT
 public:
  explicit frmSR(QWidget* parent = nullptr);

  QPlainTextEdit* txtSR;
  QPushButton* cmdClose;

  // The report's text, with its CR LF line ends.
  void SetText(const QString& text);

 public slots:
  void Form_Resize();
  void cmdClose_Click();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
};

void RegisterReportForms();

}  // namespace tavren::client

#pragma once
// The log window and the wait window: the members the shared routines use (the administration
// utilities complete these windows).

#include "ClientTimer.h"
#include "Forms.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace tavren::client {

// "Log": the client's log, newest entry first as a rule.
class frmLog : public ClientForm {
  Q_OBJECT
 public:
  explicit frmLog(QWidget* parent = nullptr);
  QPlainTextEdit* txtLog;
};

// "Loading... Please wait": kept on top; shown by its show timer once a task outlasts it.
class frmPleaseWait : public ClientForm {
  Q_OBJECT
 public:
  explicit frmPleaseWait(QWidget* parent = nullptr);
  QLabel* lblInfo;
  QLabel* lblProg2;
  QProgressBar* ProgressBar1;
  QPushButton* cmdStop;
  ClientTimer* TimerShow;

 public slots:
  void UpdateProgressBar();
  void TimerShow_Timer();
  void cmdStop_Click();
};

}  // namespace tavren::client

#pragma once
// The log window and the wait window. Neither does work of its own: the log routines write the
// log, the progress routines and the exam model drive the wait window's line, bar and show timer.

#include "ClientTimer.h"
#include "Forms.h"

class QFrame;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace tavren::client {

// "Log": the client's log, newest entry first as a rule. Its text lives as long as the window:
// closing it unloads it, and the next line starts a new one.
class frmLog : public ClientForm {
  Q_OBJECT
 public:
  explicit frmLog(QWidget* parent = nullptr);
  QPlainTextEdit* txtLog;

 public slots:
  void Form_Resize();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
};

// "Loading... Please wait": kept on top, shown by its show timer only once a task outlasts the
// timer's 1500 ms, and shown again at every further tick while the timer runs.
class frmPleaseWait : public ClientForm {
  Q_OBJECT
 public:
  explicit frmPleaseWait(QWidget* parent = nullptr);
  QFrame* fraLoad;
  QLabel* Label12;
  QLabel* lblInfo;
  QLabel* lblProg2;
  QProgressBar* ProgressBar1;
  QPushButton* cmdCancel;
  ClientTimer* TimerShow;

 public slots:
  // One step: the bar goes on (from Max back to 1) and one more running dot (ten become one).
  void UpdateProgressBar();
  // Switches the show timer on.
  void ShowTime();
  void TimerShow_Timer();
  // Only raises the stop flag: the loop that tests it ends the work and hides the window.
  void cmdCancel_Click();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool placed_ = false;
};

}  // namespace tavren::client

#pragma once
// frmMain, the client's launcher: a row of buttons opening the client's windows, the welcome
// box and the log box. Buttons whose window is not built yet stay disabled.

#include "ClientTimer.h"
#include "Forms.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tavren::client {

class frmMain : public ClientForm {
  Q_OBJECT
 public:
  explicit frmMain(QWidget* parent = nullptr);
  // Form_Unload: the size and place are kept (the launcher never restores them).
  ~frmMain() override;

  QLabel *Label1, *lblCompanyName, *lblVer;
  QPushButton *sbtnView, *cmdWorklist, *cmdQuery, *cmdOpenFile, *cmdBurnCD, *cmdReports, *cmdWaitTime, *cmdSync,
      *cmdSyncByImage, *cmdEvents, *cmdOptions, *sbtnLogoff, *sbtnExit;
  QCheckBox* chkKioskMode;
  QPlainTextEdit *txtWelcome, *txtLog;
  ClientTimer* Timer1;

  // The welcome text and the Reports rule, as at load and after a new login.
  void ShowUser();

 public slots:
  void sbtnView_Click();
  void cmdWorklist_Click();
  void cmdQuery_Click();
  void cmdOpenFile_Click();
  void cmdBurnCD_Click();
  void cmdReports_Click();
  void cmdSync_Click();
  void cmdSyncByImage_Click();
  void cmdEvents_Click();
  void cmdOptions_Click();
  void sbtnLogoff_Click();
  void sbtnExit_Click();
  void chkKioskMode_Click();
  void Timer1_Timer();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void enableBuiltButtons(bool on);
  QString fileName_;
};

// Registers the windows of the client's core (launcher, log, wait window) with the factory.
void RegisterCoreForms();

}  // namespace tavren::client

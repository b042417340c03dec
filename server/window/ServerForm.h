#pragma once
// The service window: a view over the service core. It shows the core's log boxes, switches
// and indicators and forwards each control event to the core.

#include <QWidget>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace tavren::server {

class ServerCore;
class frmDB;
class frmOptions;
class frmTransferSyntax;

class ServerForm : public QWidget {
  Q_OBJECT

 public:
  explicit ServerForm(ServerCore& core, QWidget* parent = nullptr);

  // Runs the core's start-up (the window's load).
  void Form_Load();
  ServerCore& core() { return core_; }
  frmDB* databaseWindow() { return frmDB_; }
  frmOptions* optionsWindow() { return frmOptions_; }
  frmTransferSyntax* transferSyntaxWindow() { return frmTransferSyntax_; }

  QLabel *lblCompany, *lblTavren, *lblActive, *lblRec;
  QLineEdit* txtWarning;
  QTabWidget* SSTab1;
  QPlainTextEdit *txtLog, *txtInBox, *txtErrors;
  QPushButton *cmdClearLog, *cmdStopConnection, *cmdUpdateDatabase, *cmdBMPtoDCM, *cmdSettings, *cmdTransferSyntax;
  QCheckBox *chkListenServer, *chkSendEveryMin, *chkEnableLog, *chkLogEvents, *chkUpdateImageData, *chkTraceMode,
      *chkTestMode, *chkRange;
  QLineEdit *txtSendTO, *txtEventDate;
  QDateEdit *dtPickerStart, *dtPicker;
  QTableWidget* grdEvents;

 public slots:
  void refresh();
  void cmdClearLog_Click();
  void cmdStopConnection_Click();
  void cmdUpdateDatabase_Click();
  void cmdBMPtoDCM_Click();
  void cmdSettings_Click();
  void cmdTransferSyntax_Click();
  void chkTestMode_Click();
  void chkListenServer_Click();
  void chkSendEveryMin_Click();
  void chkEnableLog_Click();
  void chkLogEvents_Click();
  void chkUpdateImageData_Click();
  void chkTraceMode_Click();
  void chkRange_Click();
  void txtSendTO_Change();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  ServerCore& core_;
  frmDB* frmDB_ = nullptr;
  frmOptions* frmOptions_ = nullptr;
  frmTransferSyntax* frmTransferSyntax_ = nullptr;
  bool refreshing_ = false;
};

}  // namespace tavren::server

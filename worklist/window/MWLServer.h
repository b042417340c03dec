#pragma once
// The worklist server's window: a view over the server core. It shows the core's log, countdown
// and settings, forwards each control event to the core, and holds the operator's test tools
// (the listings, the SQL test and the worklist query client).

#include "worklist/core/MWLServer.h"
#include "worklist/core/WorklistQueryClient.h"

#include <QWidget>

#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTextEdit;

namespace tavren::worklist::window {

class MWLServer : public QWidget {
  Q_OBJECT

 public:
  explicit MWLServer(worklist::MWLServer& core, QWidget* parent = nullptr);
  ~MWLServer() override;

  // The load road: the core's load, then the boxes from its settings. False when it failed.
  bool Form_Load();
  worklist::MWLServer& core() { return core_; }
  WorklistQueryClient& queryClient() { return queryClient_; }
  // The log box and the buttons shown again from the core (also done after each change).
  void refresh();
  // The caption: "TavrenWorklistServer v." and the version.
  static QString caption();

  QLabel *lblTitle, *lblNotice, *lblConnecting, *lblComm;
  QPushButton* cmdConnecting;
  QTabWidget* SSTab1;
  // "&Log"
  QPlainTextEdit* Logger;
  QPushButton *cmdTest, *cmdDoneExams, *cmdProcessHL7Now, *cmdClear;
  QPlainTextEdit* Text1;
  // "&Options"
  QLineEdit *txtPort, *txtResultNumber, *txtHL7Folder, *txtInstName, *txtXRMachCodes, *txtCustomConstr;
  QCheckBox *chkGenStudyUID, *chkIncludeSupply, *chkEnableSection, *chkReturnModality, *chkReturnProcCode,
      *chkShowRequests, *chkReplaceEnye;
  std::array<QCheckBox*, 2> chkElementsProc;
  QRadioButton *optTAVREN, *optHOMIS, *optCaldmoor, *optHL7, *optPalVane, *optCustom;
  QPushButton *cmdDLLUpdate, *cmdCreateDB, *cmdSetMSSQL, *cmdSaveCustom;
  QPlainTextEdit* txtCustomSQL;
  std::array<QLineEdit*, 11> txtField;
  // "&Test"
  QPlainTextEdit *txtSQLStr, *txtSQLResult;
  QPushButton* cmdRunSQL;
  QCheckBox* chkReturnThis;
  // "DICOM &Query"
  QLineEdit *RemoteNode, *RemotePort, *RemoteAE, *CallingAE, *MoveDestination, *txtLastname, *txtAccessionNumber,
      *txtHospNum, *txtRequestDate, *txtReqModality;
  QPushButton* cmdQuery;
  QPlainTextEdit* txtQueryResult;

 public slots:
  void cmdConnecting_Click();
  void cmdClear_Click();
  void cmdTest_Click();
  void cmdDoneExams_Click();
  void cmdProcessHL7Now_Click();
  void cmdRunSQL_Click();
  void cmdQuery_Click();
  void cmdDLLUpdate_Click();
  void cmdCreateDB_Click();
  void cmdSetMSSQL_Click();
  void cmdSaveCustom_Click();
  void optTAVREN_Click();
  void optHOMIS_Click();
  void optCaldmoor_Click();
  void optHL7_Click();
  void optPalVane_Click();
  void optCustom_Click();
  void chkGenStudyUID_Click();
  void chkIncludeSupply_Click();
  void chkEnableSection_Click();
  void chkReturnModality_Click();
  void chkReturnProcCode_Click();
  void chkElementsProc_Click(int index);
  void chkShowRequests_Click();
  void chkReplaceEnye_Click();
  void chkReturnThis_Click();
  void txtPort_Change();
  void txtHL7Folder_LostFocus();
  void txtInstName_Change();
  void RemoteNode_Change();
  void txtResultNumber_KeyPress();
  void txtXRMachCodes_KeyPress();
  void txtCustomConstr_Change();
  void txtCustomSQL_Change();
  void txtField_Change(int index);
  void txtSQLStr_Change();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QWidget* logTab();
  QWidget* optionsTab();
  QWidget* testTab();
  QWidget* queryTab();
  // The boxes shown again from the core's settings (after a load).
  void showOptions();
  void modeClicked(const QString& mode);
  // The hourglass while a tool runs.
  void busy(bool on);
  void scheduleRefresh();

  worklist::MWLServer& core_;
  WorklistQueryClient queryClient_;
  bool showing_ = false;  // boxes being filled from the core: their change handlers keep still
  bool refreshQueued_ = false;
  bool busy_ = false;
  // What the log box shows of the core's log: new text is added, not the whole text set again.
  quint64 shownGeneration_ = ~quint64(0);
  qsizetype shownLength_ = 0;
};

}  // namespace tavren::worklist::window

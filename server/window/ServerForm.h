#pragma once
// The service window: a view over the service core. It shows the core's log boxes, switches
// and indicators and forwards each control event to the core.

#include "server/admin/Maintenance.h"
#include "server/admin/ServerUpdate.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QCheckBox;
class QGroupBox;
class QProgressBar;
class QRadioButton;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace tavren::server {

class ServerCore;
class frmCheckMismatch;
class frmConvert;
class frmCopyFolder;
class frmDB;
class frmFolderTransmit;
class frmOptions;
class frmReports;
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
  QPushButton* cmdUpdateFields;  // shown where the release keeps it on this window
  QCheckBox *chkListenServer, *chkSendEveryMin, *chkEnableLog, *chkLogEvents, *chkUpdateImageData, *chkTraceMode,
      *chkTestMode, *chkRange;
  QLineEdit *txtSendTO, *txtEventDate;
  QDateEdit *dtPickerStart, *dtPicker;
  QTableWidget* grdEvents;
  QProgressBar* prgRepair;  // the drive-location pass, beside "Stop Connection"

  // The maintenance screen: "Browse &Data".
  QCheckBox *chkCR, *chkDX, *chkCT, *chkMR, *chkUS, *chkNM, *chkMG, *chkNoResult;
  QLineEdit *txtOtherModality, *txtHospNum, *txtLastname, *txtFirstName, *txtAccessionNumber, *txtFileNum;
  QRadioButton *optSpecified, *optAll;
  QPushButton *cmdToday, *cmdLastDate, *btnFilter, *cmdStop;
  QPushButton *cmdTransmit, *cmdMarkListtedAsSent;  // "Send &Highlighted", "Mark Listed:Sent"
  QLabel* lblCount;
  QProgressBar* ProgressBar1;
  QTableWidget* fgridPacs;
  // "Settings".
  QCheckBox* chkDeleteMode;
  // "Study Info".
  QLineEdit *txtStudyUID, *txtNewPATIDforSTUDY, *txtSeriesUID, *txtSeriesUIDtoUpdate, *txtSeriesStudyUID,
      *txtUpdatesSeriesUID, *txtInstanceUID, *txtImageSeriesUID, *txtFileLocation, *txtFileLocation2;
  QPushButton *cmdSearchSeries, *cmdLoadImages, *cmdDeleteStudy, *cmdDeleteSeries2, *cmdDeleteImage, *cmdDeleteResult;
  QPushButton *cmdUpdateStudy, *cmdUpdateSeries, *cmdUpdateSeriesStudyUID, *cmdUpdateImageSeriesUID,
      *cmdUpdateLocation, *cmdUpdateImgDetails;
  QTableWidget *GridSeries, *GridImages;
  QPlainTextEdit* AttributeList;
  QLabel* DicomViewer1;
  // "Edit Image Details".
  QGroupBox* fraImgDetails;
  QLineEdit *txtPatName, *txtPatID, *txtPatBdate, *txtStudyDesc, *txtAccessionNum, *txtSexUpdate;
  QCheckBox *chkUpdateImageDetails, *chkFixStudyLocation;
  QPushButton *cmdUpdateDetails, *cmdUpdatedStudy, *cmdCancelUpdate;
  QLabel* lblStatus;
  // "Add/Update Data".
  QLineEdit *txtNewStudyUID, *txtNewStudyPatientID, *txtNewStudyDate, *txtNewStudyTime, *txtNewStudyAccessionNum;
  QLineEdit *txtNewSeriesUID, *txtNewSeriesStudyUID, *txtNewSeriesModality, *txtNewSeriesSeriesNo,
      *txtNewSeriesSeriesDesc;
  QLineEdit *txtIDNEW, *txtLast, *txtFirst, *txtMiddle, *txtBDATE, *txtSEX;
  QLineEdit *txtUpdatePatientID, *txtUpdateLastName, *txtUpdateFirstName, *txtUpdateMiddleName, *txtUpdateBdate,
      *txtUpdateSex;
  QLineEdit *txtUpdateStudyUID, *txtUpdateStudyPatientID, *txtUpdateStudyDate, *txtUpdateStudyTime,
      *txtUpdateStudyAccessionNumber, *txtUpdateStudyDesc;
  QLineEdit *txtChangeOLDID, *txtChangeNEWID;
  QPushButton *cmdGenerateStudyUID, *cmdCreateStudyUID, *cmdCreateSeries, *cmdDeleteSeries, *cmdNewPat,
      *cmdUpdatePatient, *cmdUpdateStudy2, *cmdChangeID;
  // "Tools".
  QLineEdit* txtNewDriveLocation;
  QPushButton *cmdUpdateDriveLoc, *cmdUpdatePath;
  QPushButton* cmdDLLUpdate;  // "Program Update"
  QFrame* fraPlsWait;         // shown while the update downloads
  // The service controls: verification tests, events, one image, the error window.
  QPushButton *cmdClearErrors, *cmdEcho, *cmdOutBox, *cmdSendImage, *cmdOpenContainingFolder, *cmdEchoTest;
  QLineEdit *txtECHOIP, *txtEchoPort, *txtechoCallinAEName, *txtCalledAEName;
  QPushButton *cmdRefreshEvents, *cmdClearEvents, *cmdStopEvents;  // cmdStopEvents: "Stop" index 1
  QPushButton *cmdFolderTransmit, *cmdCopyFolder;
  QPushButton *cmdDoctors, *cmdPatients, *cmdHISPatients, *cmdDefaultListViews, *cmdInitTvrn;
  // Forwarding marks and their report; the "Tools" windows of the checks and reports.
  QPushButton *cmdSyncStatusReport, *cmdResetSyncStatus, *cmdSyncStatusUpdate, *cmdReports, *cmdCheckMismatch;
  QPushButton* cmdUpdatetoSent[2];  // 0 "...to unsent", 1 "...to Sent"
  QPlainTextEdit* txtSyncStatus;
  frmReports* reportsWindow() { return frmReports_; }
  frmCheckMismatch* checkMismatchWindow() { return frmCheckMismatch_; }
  frmConvert* convertWindow() { return frmConvert_; }
  frmFolderTransmit* folderTransmitWindow() { return frmFolderTransmit_; }
  frmCopyFolder* copyFolderWindow() { return frmCopyFolder_; }
  admin::Grid& events() { return events_; }
  // Opens a folder in the desktop's file browser (tests record it instead).
  std::function<bool(const QString& folder)> openFolder;

  admin::Maintenance& maintenance() { return *maintenance_; }
  // The program folder and file "Program Update" replaces (tests point it elsewhere).
  admin::ServerUpdate& programUpdate() { return programUpdate_; }
  // The operator's answers; tests and scripts replace them (default: message boxes).
  std::function<bool(const QString& question)> ask;
  std::function<void(const QString& text)> tell;
  std::function<void()> beep;

 public slots:
  void refresh();
  void cmdClearLog_Click();
  void cmdStopConnection_Click();
  void cmdUpdateDatabase_Click();
  void cmdUpdateFields_Click();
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

  // The maintenance screen.
  void Search_Exam(bool NoFocus);
  void btnFilter_Click();
  void cmdStop_Click();
  void cmdTransmit_Click();
  void cmdMarkListtedAsSent_Click();
  void cmdToday_Click();
  void cmdLastDate_Click();
  void dtPickerStart_LostFocus();
  void fgridPacs_Click(int col);
  void fgridPacs_DblClick();
  void fgridPacs_KeyDown(int KeyCode);
  void SSTab1_Click();
  void chkDeleteMode_Click();
  void cmdSearchSeries_Click();
  void cmdLoadImages_Click();
  void GridSeries_Click();
  void GridImages_Click();
  void cmdDeleteStudy_Click();
  void cmdDeleteSeries2_Click();
  void cmdDeleteSeries_Click();
  void cmdDeleteImage_Click();
  void cmdDeleteResult_Click();
  // Record edits.
  void cmdGenerateStudyUID_Click();
  void cmdCreateStudyUID_Click();
  void cmdCreateSeries_Click();
  void cmdNewPat_Click();
  void txtUpdatePatientID_KeyDown(int KeyCode);
  void cmdUpdatePatient_Click();
  void txtUpdateStudyUID_KeyDown(int KeyCode);
  void cmdUpdateStudy2_Click();
  void cmdChangeID_Click();
  void cmdUpdateStudy_Click();
  void cmdUpdateSeries_Click();
  void cmdUpdateSeriesStudyUID_Click();
  void cmdUpdateImageSeriesUID_Click();
  // Path repair.
  void cmdUpdateDriveLoc_Click();
  void cmdUpdateLocation_Click();
  void cmdUpdatePath_Click();
  // Header edit.
  void cmdUpdateImgDetails_Click();
  void cmdUpdateDetails_Click();
  void cmdUpdatedStudy_Click();
  void cmdCancelUpdate_Click();
  // Program update.
  void cmdDLLUpdate_Click();
  // Service controls.
  void cmdClearErrors_Click();
  void cmdEcho_Click();
  void cmdOutBox_Click();
  void cmdSendImage_Click();
  void cmdOpenContainingFolder_Click();
  void cmdEchoTest_Click();
  void cmdRefreshEvents_Click();
  void cmdClearEvents_Click();
  void cmdFolderTransmit_Click();
  void cmdCopyFolder_Click();
  void cmdDoctors_Click();
  void cmdPatients_Click();
  void cmdHISPatients_Click();
  void cmdDefaultListViews_Click();
  void cmdInitTvrn_Click();
  // Forwarding marks, reports and checks.
  void cmdSyncStatusReport_Click();
  void cmdResetSyncStatus_Click();
  void cmdSyncStatusUpdate_Click();
  void cmdUpdatetoSent_Click(int Index);
  void cmdReports_Click();
  void cmdCheckMismatch_Click();
  void LoadStaticRecordSets() {}

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  ServerCore& core_;
  frmDB* frmDB_ = nullptr;
  frmOptions* frmOptions_ = nullptr;
  frmTransferSyntax* frmTransferSyntax_ = nullptr;
  bool refreshing_ = false;
  bool repairRunning_ = false;  // the drive-location pass
  bool passRunning_ = false;    // "Update Image Path" or the study pass
  std::unique_ptr<admin::Maintenance> maintenance_;
  admin::ServerUpdate programUpdate_;

  admin::Grid events_;
  std::vector<int> eventWidths_;  // the Events grid's column widths at load, in twips
  frmFolderTransmit* frmFolderTransmit_ = nullptr;
  frmCopyFolder* frmCopyFolder_ = nullptr;
  frmReports* frmReports_ = nullptr;
  frmCheckMismatch* frmCheckMismatch_ = nullptr;
  frmConvert* frmConvert_ = nullptr;
  QWidget* syncStatusTab();
  // The forwarding buttons and the check and report windows' buttons of "Tools".
  QWidget* forwardingTools();
  // The report's colours in " SendStatus" of the browse grid.
  void paintSendStatus();
  QWidget* updateTab();
  // One of the host's lookup windows, its browse properties in the order given.
  void hostLookup(const std::vector<std::pair<const char*, QVariant>>& properties);
  bool hostReady();
  void buildMaintenanceTabs();
  void createServiceControls();
  QWidget* eventsTab();
  QWidget* echoFrame();
  QWidget* browseTab();
  QWidget* studyInfoTab();
  QWidget* imageDetailsFrame();
  QWidget* updateDataTab();
  QWidget* toolsTab();
  // The text boxes the model mirrors one to one.
  std::vector<std::pair<QLineEdit*, QString admin::Maintenance::*>> mirroredBoxes() const;
  // Widgets to the model (filters, typed boxes, current rows) and back.
  void readMaintenance();
  void showMaintenance();
  bool confirm(const QString& question);
  void report(const admin::DeleteOutcome& outcome);
  // Runs a record-edit command of the model on the boxes and tells its message.
  void edit(admin::EditOutcome (admin::Maintenance::*command)());
  // Asks "<question><uid>?" and runs the deletion; a running list stops first unless told not to.
  void confirmedDelete(const QString& uid, const QString& question,
                       const std::function<admin::DeleteOutcome()>& work, bool stopListing = true);
  // False, with the operator told where to set it, while "transmit to" names no node.
  bool sendToSet();
};

}  // namespace tavren::server

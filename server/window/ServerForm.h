#pragma once
// The service window: a view over the service core. It shows the core's log boxes, switches
// and indicators and forwards each control event to the core.

#include "server/admin/Maintenance.h"

#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QGroupBox;
class QProgressBar;
class QRadioButton;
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

  // The maintenance screen: "Browse &Data".
  QCheckBox *chkCR, *chkDX, *chkCT, *chkMR, *chkUS, *chkNM, *chkMG, *chkNoResult;
  QLineEdit *txtOtherModality, *txtHospNum, *txtLastname, *txtFirstName, *txtAccessionNumber, *txtFileNum;
  QRadioButton *optSpecified, *optAll;
  QPushButton *cmdToday, *cmdLastDate, *btnFilter, *cmdStop;
  QLabel* lblCount;
  QProgressBar* ProgressBar1;
  QTableWidget* fgridPacs;
  // "Settings".
  QCheckBox* chkDeleteMode;
  // "Study Info".
  QLineEdit *txtStudyUID, *txtNewPATIDforSTUDY, *txtSeriesUID, *txtSeriesUIDtoUpdate, *txtSeriesStudyUID,
      *txtUpdatesSeriesUID, *txtInstanceUID, *txtImageSeriesUID, *txtFileLocation, *txtFileLocation2;
  QPushButton *cmdSearchSeries, *cmdLoadImages, *cmdDeleteStudy, *cmdDeleteSeries2, *cmdDeleteImage, *cmdDeleteResult;
  QTableWidget *GridSeries, *GridImages;
  QPlainTextEdit* AttributeList;
  QLabel* DicomViewer1;
  QWidget* fraImgDetails;
  // "Add/Update Data".
  QLineEdit *txtUpdateStudyUID, *txtNewSeriesUID;
  QPushButton* cmdDeleteSeries;

  admin::Maintenance& maintenance() { return *maintenance_; }
  // The operator's answers; tests and scripts replace them (default: message boxes).
  std::function<bool(const QString& question)> ask;
  std::function<void(const QString& text)> tell;
  std::function<void()> beep;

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

  // The maintenance screen.
  void Search_Exam(bool NoFocus);
  void btnFilter_Click();
  void cmdStop_Click();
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

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  ServerCore& core_;
  frmDB* frmDB_ = nullptr;
  frmOptions* frmOptions_ = nullptr;
  frmTransferSyntax* frmTransferSyntax_ = nullptr;
  bool refreshing_ = false;
  std::unique_ptr<admin::Maintenance> maintenance_;

  void buildMaintenanceTabs();
  QWidget* browseTab();
  QWidget* studyInfoTab();
  // Widgets to the model (filters, typed boxes, current rows) and back.
  void readMaintenance();
  void showMaintenance();
  bool confirm(const QString& question);
  void report(const admin::DeleteOutcome& outcome);
  void confirmedDelete(const QString& uid, const QString& question,
                       const std::function<admin::DeleteOutcome()>& work);
};

}  // namespace tavren::server

#pragma once
// frmSearchExamAdv, "Search Patient Exam": the client's study list. A view over SearchModel:
// the filters, the study grid fgridPacs, the load cycle with Stop, header sorting, the filter
// shortcuts, the past-exam search, automatic refresh, the patient photo, the remembered window
// settings, and the buttons that open other windows (disabled while those are not built).
// Opening, marking, caching, the DICOM list and CD mode come with their own steps; until then
// OpenExam loads the current row into the viewer and the rest does nothing.

#include "SearchModel.h"

#include "client/core/Forms.h"
#include "platform/ui/ScriptRunner.h"

#include <QPointer>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTimer;

namespace tavren::client {

class FlexGrid;

class frmSearchExamAdv : public ClientForm, public ui::ScriptDumpable {
  Q_OBJECT
  Q_PROPERTY(QObject* MyDicomViewer MEMBER MyDicomViewer)
  Q_PROPERTY(bool PastExam MEMBER PastExam)
  Q_PROPERTY(bool DontAutoSearch MEMBER DontAutoSearch)
  Q_PROPERTY(bool BurnCDMode MEMBER BurnCDMode)
  Q_PROPERTY(bool valOk READ valOk)
 public:
  explicit frmSearchExamAdv(QWidget* parent = nullptr);
  ~frmSearchExamAdv() override;

  // Set by callers before the window loads.
  bool PastExam = false;
  bool DontAutoSearch = false;
  bool BurnCDMode = false;
  QObject* MyDicomViewer = nullptr;
  bool valOk() const { return valOk_; }

  search::SearchModel model;
  // The filters as the controls hold them, and back.
  search::SearchFilters Filters() const;
  void SetFilters(const search::SearchFilters& filters);
  // The row's cells as the grid holds them.
  search::Cells RowCells(int row) const;

  QLabel* lblCompanyName;
  QComboBox *cboInst, *cboRadiologist;
  QPushButton* chkOtherSearch;
  QPushButton* cmdListPending;
  QCheckBox *chkCR, *chkMG, *chkCT, *chkMR, *chkUS, *chkNM, *chkXC, *chkRF, *chkEN, *chkMOIVUS;
  QLineEdit *txtLastname, *txtAccessionNumber, *txtFileNum, *txtHospNum, *txtFirstName, *txtMiddleName, *txtStudyDesc;
  QGroupBox *fraOther, *fraDate, *fraTools, *fraLegend;
  QCheckBox *chkForm, *chkRange;
  QDateEdit *dtPickerStart, *dtPicker;
  QPushButton *cmdToday, *cmdYesterDay;
  QCheckBox *chkSortByDate, *chkPendingResult, *chkAutoRefresh;
  QLabel* lblClearEntries;
  QLabel* picPhoto;
  QLabel* lblCount;
  QProgressBar* ProgressBar1;
  QPushButton *btnFilter, *btnCancel, *cmdStop, *cmdOpen, *cmdExport, *cmdConnectRemote, *cmdUpdateRequestNum;
  QPushButton* chkTools;
  QPushButton *cmdWaitTime, *cmdWaitTimeMonitor, *cmdSaveWinSettings, *cmdOpenNextPatient, *cmdRegetSelected;
  QPushButton* cmdSettings;
  QStatusBar* StatusBar1;
  QTabWidget* SSTab1;
  FlexGrid* fgridPacs;
  QTimer* Timer1;
  QMenu* mOptions;

  QJsonObject scriptState() const override;

 signals:
  // A load begins; a row was appended (the load goes on after the handlers return).
  void LoadStarted();
  void RowAdded(int row);

 public slots:
  void Form_Load();
  void cmdOpenNextPatient_Click();
  void ChangeSortOrder();
  void RefreshRadio();
  void SearchByHospNum(const QString& HospNum, bool IsPastExam);
  void Search_Exam();
  void RefreshData();
  void LoadData();
  void OpenExam(bool NewWindow);
  bool MouseWheel(int MouseKeys, int Rotation, int Xpos, int Ypos);

  void btnFilter_Click();
  void btnCancel_Click();
  void cmdStop_Click();
  void chkForm_Click();
  void chkRange_Click();
  void chkSortByDate_Click();
  void chkOtherSearch_Click();
  void chkTools_Click();
  void chkAutoRefresh_Click();
  void Timer1_Timer();
  void cmdToday_Click();
  void cmdYesterDay_Click();
  void cmdListPending_Click();
  void lblClearEntries_Click();
  void cmdSaveWinSettings_Click();
  void mResetColWidth_Click();
  void cmdRegetSelected_Click();
  void cmdUpdateRequestNum_Click();
  void fgridPacs_Click();
  void fgridPacs_DblClick();
  void fgridPacs_RowColChange();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildControls();
  QString caption() const;
  void BeginBusy();
  void EndBusy();
  void SelectGridRow(int row);
  void LoadPatientPhoto();
  void SaveModalityBoxes();
  void SaveSortOrder();
  void InitGridColumns();
  void WriteGridHeaders();
  void LoadColumnWidths();
  void SaveColumnWidths();
  void SearchDatabase();
  void ShowRowStatus(int row, const QVariant& code);
  void PaintRowStatus(int row, long colour, bool nameCells);
  void FillExamFromRow(clsExam& exam, int row) const;
  void showWindow(const char* name);
  void unloading();
  QList<QCheckBox*> modalityBoxes() const;

  bool loaded_ = false;
  bool unloaded_ = false;
  bool valOk_ = false;
  bool gridBusy_ = false;
  bool rowPainting_ = false;
  bool shiftHeld_ = false, ctrlHeld_ = false;
  bool pendingAtStart_ = false;
  int mouseCol_ = -1;  // the header column last clicked
};

void RegisterSearchForms();

}  // namespace tavren::client

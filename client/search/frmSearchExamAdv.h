#pragma once
// frmSearchExamAdv, "Search Patient Exam": the client's study list. A view over SearchModel:
// the filters, the study grid fgridPacs, the load cycle with Stop, header sorting, the filter
// shortcuts, the past-exam search, automatic refresh, the patient photo, the remembered window
// settings, and the buttons that open other windows (disabled while those are not built).
// frmSearchExamAdvRows.cpp holds what the window does with listed rows: opening them in the exam
// viewer under the quality and admission rules, marking, status marks, caching and fetching,
// and the CD-burn mode. frmSearchExamAdvDicom.cpp holds the list by DICOM query.

#include "RequestCheck.h"
#include "RowMarks.h"
#include "SearchModel.h"
#include "SearchPeers.h"

#include "client/core/Forms.h"
#include "platform/ui/ScriptRunner.h"

#include <QPointer>

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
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
  // Whether the last search could not read the study list (the status bar says why).
  bool LastSearchFailed() const { return searchFailed_; }

  search::SearchModel model;
  search::RowMarks marks;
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
  QPushButton* cmdCheckRequestNum;
  QPushButton* chkTools;
  QPushButton *cmdWaitTime, *cmdWaitTimeMonitor, *cmdSaveWinSettings, *cmdOpenNextPatient, *cmdRegetSelected;
  QPushButton* cmdSettings;
  QStatusBar* StatusBar1;
  // Its panels: the user's name, then what the last search found wanting (a failure, no rows).
  QLabel *StatusPanel1, *StatusPanel2;
  QTabWidget* SSTab1;
  FlexGrid* fgridPacs;
  QTimer* Timer1;
  QMenu* mOptions;
  // Opening, marking, caching and CD mode.
  QFrame* fraLoad;
  QPushButton *cmdOpenMultiple, *cmdGetThisImage, *cmdCache, *cmdCheckCache, *cmdGetImages;
  QCheckBox* chkOverWrite;
  QTimer* tmrSyncToday;
  QMenu* mContext;
  QAction *mOpenNewWindow, *mStatP, *mStatRead, *mStatReported, *mGetImage, *mCheckCache, *mToText, *mClearSelection;
  QGroupBox* fraCDMode;
  QPushButton *cmdAddAll, *cmdBurnCDDone, *cmdCancelAdding, *cmdBurnCD;

  // A click on data row `row` (its current column kept, at least column 1) with these keys held,
  // as the mouse gives it: the current cell moves and the marks follow.
  void ClickRow(int row, Qt::KeyboardModifiers modifiers);
  // The folder with a backslash at its end (an empty text stays empty).
  static QString TrailingSlash(const QString& strFolder);
  // Whether the folder or any folder below it holds a file matching strFileSpec.
  static bool HasFiles(const QString& strFolder, const QString& strFileSpec);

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
  // The list by DICOM query: appends one row per answer of the active archive. StudyDate is
  // the "From" day as "yyyy-MM-dd", sent only while "From" is ticked. False when the user gave
  // up after a failed query (the window is hidden then).
  bool DicomRetrieve(const QString& PatientID, const QString& PatientLastName, const QString& PatientGender,
                     const QString& PatientDOB, const QString& StudyDate, const QString& Modality,
                     const QString& AccessionNumber, const QString& StudyUID);
  // Shows the filters the active connection's list can use.
  void SetupDICOMRetrieve();
  bool MouseWheel(int MouseKeys, int Rotation, int Xpos, int Ypos);

  void btnFilter_Click();
  void btnCancel_Click();
  void cmdStop_Click();
  void chkForm_Click();
  void chkRange_Click();
  // The start date changed: with To unticked the To box follows it.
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
  // Checks each listed study's request number with the HIS and reports the turnaround of the
  // confirmed ones in the "Info" window (frmSearchExamAdvRequests.cpp).
  void cmdCheckRequestNum_Click();
  void fgridPacs_Click();
  void fgridPacs_DblClick();
  void fgridPacs_RowColChange(int previousRow);
  bool fgridPacs_MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, const QPoint& position,
                           const QPoint& globalPosition);

  void cmdOpenMultiple_Click();
  void cmdGetThisImage_Click();
  void cmdCache_Click();
  void cmdGetImages_Click();
  void cmdCheckCache_Click();
  void tmrSyncToday_Timer();
  void mOpenNewWindow_Click();
  void mStatP_Click();
  void mStatRead_Click();
  void mStatReported_Click();
  void mGetImage_Click();
  void mCheckCache_Click();
  void mToText_Click();
  void mClearSelection_Click();
  void cmdAddAll_Click();
  void cmdCancelAdding_Click();
  void cmdBurnCDDone_Click();
  void cmdBurnCD_Click();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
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
  // The database's study list into the grid; false, with the reason, when it could not be read.
  bool SearchDatabase(QString* error);
  void ShowRowStatus(int row, const QVariant& code);
  void PaintRowStatus(int row, long colour, bool nameCells);
  void FillExamFromRow(clsExam& exam, int row) const;
  void showWindow(const char* name);
  void buildRowControls();
  void MarkRowOnMove(int previousRow);
  QString CheckPatientAdmitted(int row);
  bool AskSupervisor(const QString& answer);
  bool OpenSelectedRow(bool NewWindow);
  void LoadRowInViewer(search::ExamViewer* viewer, int row);
  void ShowLoading(bool on);
  void FetchMarkedRows(int mode);
  void GetRowStudy(int row);
  void CacheRowStudy(int row);
  void FetchRowStudy(int row, bool cache);
  void SetRowResult(const QString& value);
  QString CDPatientName(int row, bool wholeList) const;
  void unloading();
  QList<QCheckBox*> modalityBoxes() const;
  void SetRequestCellColour(int row, const QColor& colour);
  search::RequestChecker requestLink_;  // made on the first check, kept for later ones

  bool loaded_ = false;
  bool unloaded_ = false;
  bool valOk_ = false;
  bool gridBusy_ = false;
  bool searchFailed_ = false;
  bool rowPainting_ = false;
  bool shiftHeld_ = false, ctrlHeld_ = false;
  bool pendingAtStart_ = false;
  int mouseCol_ = -1;  // the header column last clicked
  bool markingBusy_ = false, markingInProgress_ = false, stopAdding_ = false;
  Qt::KeyboardModifiers clickModifiers_;  // of the last click or key on the grid
};

void RegisterSearchForms();

}  // namespace tavren::client

#pragma once
// The waiting-time monitor ("Wait Time"): for the studies of a date or a range it lists when
// each exam was registered in the HIS, imaged and resulted, the minutes between, running
// averages overall and per radiologist and technologist, colours for missing or doubtful
// requests and long waits, a three-state header sort, and the grids as text into the log or as
// an HTML file. "Wait Time Monitor" is an empty black window beside it.

#include "client/core/Forms.h"
#include "platform/ui/ScriptRunner.h"

#include <QHash>

#include <functional>
#include <memory>

class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QPushButton;
class QTimer;

namespace tavren::client {

class FlexGrid;
class WaitStudyRow;
namespace resultentry {
class clsCustomDB;
}

class frmWaitTime : public ClientForm, public ui::ScriptDumpable {
  Q_OBJECT
 public:
  explicit frmWaitTime(QWidget* parent = nullptr);
  ~frmWaitTime() override;

  QCheckBox *chkCR, *chkMG, *chkCT, *chkMR, *chkUS, *chkNM, *chkXC, *chkRF, *chkEN;
  QGroupBox* fraDate;
  QCheckBox *chkForm, *chkRange;
  QDateEdit *dtPickerStart, *dtPicker;
  QPushButton *cmdToday, *cmdYesterDay;
  QCheckBox *chkOutPatients, *chkInPatients, *chkOver2Hrs, *chkPendingOnly, *chkExclude5;
  QPushButton *cmdRefresh, *cmdStop, *cmdOutText, *cmdOutHTML;
  FlexGrid *grdAverage, *grdTechA, *fgridPacs;
  QLabel* lblAverage;

  // The column the last header click was on (the column "under the mouse").
  int MouseCol = 0;
  // Where "Output HTML" wrote its file, and how the file reaches the user's browser.
  QString LastHtmlPath;
  // What the last refresh could not read (the first failed query, with the reason): the list is
  // then empty or not whole. Empty when every query ran.
  QString RefreshError;
  std::function<void(const QString& path)> OpenInBrowser;

  QJsonObject scriptState() const override;

 public slots:
  void Form_Load();
  void Form_Resize();
  void cmdRefresh_Click();
  void cmdStop_Click();
  void cmdToday_Click();
  void cmdYesterDay_Click();
  void chkRange_Click();
  void cmdOutText_Click();
  void cmdOutHTML_Click();
  void fgridPacs_MouseUp();
  void ChangeSortOrder2();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void InitGrids();
  void SetRowColor(int Row, long Color);
  // The steps for one study row of the query: filters, the HIS request, the line and its colour.
  void studySteps(const WaitStudyRow& row);
  QString radiologistName(const QString& id);
  // Shows "Cannot search" with the reason and keeps the first failure of the refresh.
  void searchFailed(const QString& what, const QString& why);

  std::unique_ptr<resultentry::clsCustomDB> customDB_;
  QHash<QString, QString> radiologists_;  // by radiologist_id, for one refresh
  long long sum_ = 0;
  int count_ = 0;
  bool refreshing_ = false;
};

class frmWaitTimeMonitor : public ClientForm {
  Q_OBJECT
 public:
  explicit frmWaitTimeMonitor(QWidget* parent = nullptr);
  QTimer* Timer1;
  FlexGrid* fgridPacs;
  QGroupBox* Frame1;
  QDateEdit *dtPickerStart, *dtPicker;
};

// Registers both windows with the window factory.
void RegisterWaitTimeForms();

}  // namespace tavren::client

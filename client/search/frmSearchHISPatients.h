#pragma once
// frmSearchHISPatients, "Search HIS Patients": the search window of the "Doctor" role. Name,
// hospital-number and accession filters with a choice of dates over the study list (HisSearch),
// an 18-column grid sorted by its headers (the sort column shared with the study search through
// "TAVRENPACS"/"Searching"/"OrderByField"), and opening of a row in the shared exam viewer under
// the quality rule. A view over HisSearch; the viewer is the search peers' ExamViewer.

#include "HisSearch.h"

#include "client/core/Forms.h"
#include "platform/ui/ScriptRunner.h"

class QCheckBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tavren::client {

class FlexGrid;

class frmSearchHISPatients : public ClientForm, public ui::ScriptDumpable {
  Q_OBJECT
 public:
  explicit frmSearchHISPatients(QWidget* parent = nullptr);
  ~frmSearchHISPatients() override;

  QLineEdit *txtLastname, *txtFirstName, *txtHospNum, *txtAccessionNumber;
  QRadioButton *optAll, *optSpecified;
  QDateEdit *dtPickerStart, *dtPicker;
  QCheckBox* chkRange;
  QPushButton *cmdPrevDay, *Command1, *btnFilter, *btnCancel, *cmdStop;
  QLabel* lblCount;
  FlexGrid* fgridPacs;
  QFrame* fraLoad;

  // The remembered sort column: marker and title, empty for none.
  QString OrderByField;
  // The filters as the controls hold them.
  search::HisSearchFilters Filters() const;

  QJsonObject scriptState() const override;

 public slots:
  void Form_Load();
  void Search_Exam(bool AutoRefresh);
  void OpenExam();
  bool MouseWheel(int MouseKeys, int Rotation, int Xpos, int Ypos);

  void btnFilter_Click();
  void btnCancel_Click();
  void cmdStop_Click();
  void optAll_Click();
  void optSpecified_Click();
  void chkRange_Click();
  void txtLastname_Change();
  void dtPicker_Change();
  // A click on the grid with the mouse on `row` (0 the header) and column `col`.
  void fgridPacs_Click(int row, int col);
  void fgridPacs_DblClick(int row);
  void Form_Resize();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetupGrid();
  void OpenCurrentRow();
  void ShowLoading(bool on);
  void unloading();

  bool loaded_ = false;
  bool unloaded_ = false;
  bool searching_ = false;
  bool resizing_ = false;
  QWidget* filters_ = nullptr;
};

void RegisterHisSearchForm();

}  // namespace tavren::client

#pragma once
// "TAVREN HIS Link ": ties one study of the DICOM database to its HIS request. On opening it
// looks the study's accession number up as a request number; when that finds nothing it lists
// the requests of the patient (hospital number, else name) from the study date on. Choosing a
// row proposes its number; "&Update Study" writes it as the study's accession number and
// "&Update Modality" corrects the modality of every series of the study. Both update the
// caller's exam object and close the window.
//
// A search runs on the user-interface thread and lets events through after each row, so
// "C&ancel Loading" and closing stop it between rows; a second search asked for meanwhile
// cancels the running one and runs once that one has stopped, never inside it.

#include "client/core/Forms.h"
#include "client/core/HisLinkWindow.h"
#include "client/his/link/HisLinkModel.h"
#include "platform/db/Connection.h"
#include "platform/ui/ScriptRunner.h"

#include <functional>
#include <optional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;

namespace tavren::client {

class FlexGrid;

class frmHISLink : public ClientForm, public HisLinkWindow, public ui::ScriptDumpable {
  Q_OBJECT
 public:
  explicit frmHISLink(QWidget* parent = nullptr);
  ~frmHISLink() override;

  // The exam to link; an empty one is made on first use when the caller set none.
  ExamPtr MyobjExam() override;
  void SetMyobjExam(ExamPtr exam) override { exam_ = std::move(exam); }

  bool CancelLoading = true;
  bool RequestFound = false;
  QString FoundHospNum;
  // Why the last request search listed nothing (it could not run or its query failed); empty when
  // it ran.
  QString SearchError;

  QLabel* lblInfo;
  QGroupBox *fraPACS, *fraSearch, *fraUpdate;
  QLineEdit *txtModality, *txtHospNum, *txtPACSAccessionNum, *txtPACSPatName, *txtStudyNum, *txtStudyDate,
      *txtStudyUID, *txtLastName, *txtExamName;
  QLabel* lblIdFound;
  QPushButton *cmdUseHospNum, *cmdUseReqNum, *cmdUsePatName, *cmdUseStudyDate, *cmdUseStudyID;
  QLineEdit *txtReqNum, *txtHISHospNum, *txtHisLastName, *txtHisFirstName, *txtReqDate;
  QPushButton *cmdListRequests, *cmdCancelLoading;
  QLabel* lblRequestInfo;
  FlexGrid* grdReq;
  QLineEdit *txtHISExam, *txtNewAccessionNum, *txtUpdateModality;
  QPushButton *cmdUpdateStudy, *cmdUpdateModality, *cmdCancel;
  QPlainTextEdit* Text2;
  QLineEdit* txtTestModality;
  QPushButton* cmdTest;
  QTableView* fgridExam;
  QLineEdit *txtHISFileNum, *txtSearchFileNum;

  QJsonObject scriptState() const override;

 public slots:
  void Form_Load();
  void cmdListRequests_Click();
  void cmdCancelLoading_Click() { CancelLoading = true; }
  void grdReq_Click();
  void cmdUpdateStudy_Click();
  void cmdUpdateModality_Click();
  void cmdTest_Click();
  void cmdCancel_Click();
  void cmdUseHospNum_Click();
  void cmdUseReqNum_Click();
  void cmdUsePatName_Click();
  void cmdUseStudyDate_Click();
  void cmdUseStudyID_Click();
  void Form_Resize();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void RequestSearch();
  // One search; false when the window went away while events were let through.
  bool SearchOnce();
  void DefaultSearch();
  void NamePreparation();
  void SetRequestInfo(const QString& text, const QColor& colour);
  void SetGridTitles();
  // Runs one of the window's updates and says how it went; true when it was saved.
  bool SaveUpdate(const std::function<QString(db::Connection&, QString*)>& update);
  // True, after saying so, when the study could not be read as the window opened.
  bool UnreadAtLoad();
  void message(const QString& text, const QString& title = QString());

  ExamPtr exam_;
  // The study as stored when the window opened; an update over another workstation's change of it
  // since is refused.
  std::optional<hislink::StudyLinkState> studyAtLoad_;
  // Why the study could not be read when the window opened; its updates are refused then.
  QString unreadAtLoad_;
  QStandardItemModel* testModel_;
  bool loaded_ = false;
  bool searching_ = false;
  bool searchAgain_ = false;
};

// Registers frmHISLink with the window factory.
void RegisterHisLinkForms();

}  // namespace tavren::client

#pragma once
// "Patient Worklist": the client's small front-desk worklist. The clerk registers accession
// numbers for patients (through "Patient Register "), lists the registrations of one date and
// deletes them; while the window is open the client answers modality worklist queries from the
// registrations it lists with status "N" (WorklistProvider), on the worklist port of the
// settings, from the window's load to its close.

#include "RegistrationData.h"
#include "WorklistProvider.h"

#include "client/core/Forms.h"
#include "platform/ui/ScriptRunner.h"

#include <vector>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tavren::client {

class ClientTimer;
class FlexGrid;

class frmPatientWorklist : public ClientForm, public ui::ScriptDumpable {
  Q_OBJECT
 public:
  explicit frmPatientWorklist(QWidget* parent = nullptr);
  ~frmPatientWorklist() override;

  QLabel *lblComm, *lblNow;
  QCheckBox* chkShowRequests;
  QLineEdit* txtRegDate;
  FlexGrid* fgridPacs;
  QFrame* fraRight;
  QPushButton *cmdRefresh, *cmdRegisterNew, *cmdDelete, *cmdCancel;
  QLineEdit* txtAccession;
  QPlainTextEdit* Logger;
  QFrame* fraProcedure;
  QLineEdit *txtProcID, *txtProcDesc;
  ClientTimer* Timer1;
  // The worklist listener, and the port it listens on from the window's load (the setting's).
  WorklistProvider DicomViewer1;
  int WorklistPort = WorklistPortSetting();

  // The registrations as listed (what queries are answered from).
  const std::vector<RegistrationRow>& Registrations() const { return rows_; }
  // The port listened on; 0 when the listener could not start.
  int ListeningPort() const { return listeningPort_; }
  QJsonObject scriptState() const override;

 public slots:
  void Form_Load();
  void Form_Resize();
  void LoadRegistrations();
  void cmdRefresh_Click();
  void cmdRegisterNew_Click();
  void cmdDelete_Click();
  void cmdCancel_Click();
  void Timer1_Timer();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void AppendLog(const QString& text);
  void PrependLog(const QString& text);
  void showWorklistError(const QString& text);

  std::vector<RegistrationRow> rows_;
  bool loaded_ = false;
  bool loading_ = false;
  int listeningPort_ = 0;
};

// Registers frmPatientRegister, frmPatientWorklist and frmWorklistQuery with the window factory.
void RegisterWorklistForms();

}  // namespace tavren::client

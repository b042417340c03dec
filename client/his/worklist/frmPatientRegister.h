#pragma once
// "Patient Register ": picks the patient of a new worklist registration. The clerk searches
// PatientTable by name, ID, birth date and sex, then selects a listed patient or adds a new one.
// A modal window behind GetPatientID, which returns the patient ID chosen or added, or empty text
// when the clerk gives up.

#include "RegistrationData.h"

#include "client/core/Forms.h"
#include "platform/ui/ScriptRunner.h"

#include <functional>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tavren::client {

class FlexGrid;

class frmPatientRegister : public ClientForm, public ui::ScriptDumpable {
  Q_OBJECT
 public:
  explicit frmPatientRegister(QWidget* parent = nullptr);

  // Shows a new window modally; the patient ID chosen or added, or empty text.
  static QString GetPatientID();

  QString RegisterdPatientID;

  QLineEdit *txtHospNum, *txtLastname, *txtBirthDate, *txtMiddleName, *txtFirstName;
  QRadioButton *optM, *optF;
  QPushButton *cmdSearch, *cmdSelect, *cmdAddNew, *cmdCancel, *cmdStop;
  FlexGrid* fgridPacs;
  QFrame* fraLoad;

  PatientRegisterBoxes Boxes() const;
  QJsonObject scriptState() const override;

 signals:
  void closed();

 public slots:
  void Form_Load();
  void Form_Resize();
  void SearchPatients();
  void cmdSearch_Click();
  void cmdSelect_Click();
  void fgridPacs_DblClick();
  void cmdAddNew_Click();
  void cmdCancel_Click();
  void cmdStop_Click();
  void txtHospNum_Change();
  void txtLastname_Change();
  void txtBirthDate_Change();
  void optM_Click();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ShowLoading();
  void HideLoading();
  void DisableChoice();
  // Select or Add New closed the window; any other way out returns empty text.
  bool chosen_ = false;
};

// What "Register &New" asks for the patient: frmPatientRegister::GetPatientID, or a stand-in set
// by a tool or a test (an empty function restores the window).
using PatientRegisterCall = std::function<QString()>;
void SetPatientRegisterCall(PatientRegisterCall call);
QString AskPatientID();

}  // namespace tavren::client

#pragma once
// "Institution Wide Settings (.ini file)": the institution-wide defaults of tavrenpacs.ini. The
// window reads the file each time it is shown, so "Save Defaults to .INI " always writes back what
// the file held plus the user's changes, never the design values.

#include "InstitutionIni.h"

#include "client/core/Forms.h"
#include "platform/ui/ScriptRunner.h"

#include <QHash>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tavren::client {

class OptionsINI : public ClientForm, public ui::ScriptDumpable {
  Q_OBJECT
 public:
  explicit OptionsINI(QWidget* parent = nullptr);

  QLineEdit *aPrintNode, *aPrintPort, *aPrintAE, *aPrintCallingAE;
  QComboBox *aFilmSize, *aPrintOrientation, *aPrintFormat;
  QLineEdit *aRemoteNode, *aRemoteAE, *aRemotePort, *aCallingAE, *aMoveDestination, *aAEName, *aPort;
  QLineEdit *aStorageNode, *aStoragePort, *aStorageAE;
  QCheckBox *chkDisallowDeptPast, *chkShowTechnologist, *chkOnlySameUserCanEdit, *chkRequireTech;
  QLineEdit* txtISONum;
  QRadioButton *aCGET, *aS_CMOVE, *aA_CMOVE, *PatientRoot, *StudyRoot;
  QLineEdit *txtCTSens, *txtCRSens, *txtMRSens;
  // Kept hidden: neither read nor written.
  QCheckBox* chkAsyncRequests;
  QComboBox* cboMagnification;
  QLabel* lblNotice;
  QPushButton* cmdSaveINI;

  // The values the controls hold, as the save writes them.
  InstitutionIni values() const;
  QJsonObject scriptState() const override;

 public slots:
  // Reads the file into the controls; "Check INI file." once when a key could not be read.
  void LoadINI();
  void LoadSettings();
  void cmdSaveINI_Click();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void showValues(const InstitutionIni& ini);
  QHash<QString, QWidget*> controls_;  // by key
  QWidget* page_ = nullptr;            // the frames, inside the scroll area
  bool fitted_ = false;
};

}  // namespace tavren::client

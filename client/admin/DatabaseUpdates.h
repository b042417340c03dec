#pragma once
// "Database Updates" (frmDBUpdates): brings a site's DICOM, PACS and doctor tables to the columns
// the client reads, one group per button, and "UpdateDB" for all of them. "Institution
// Controlled Settings" (OptionsInstControlled): the nine institution-wide options kept in the
// DICOM Settings table, which can only switch an option on for every workstation.

#include "client/core/Forms.h"
#include "platform/ui/ScriptRunner.h"

#include <QStringList>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tavren::client {

// Runs one group on the client's connection; its lines ("Added ...", "Present ...", or the
// failure) go to the log and come back.
QStringList RunDBUpdateGroup(const QString& group);
// "UpdateDB": the module conversion (a failure is logged and the rest goes on), the tables'
// owners, then every group in order; "Nothing to update." when no line added or widened anything.
QStringList RunUpdateDB();

class frmDBUpdates : public ClientForm {
  Q_OBJECT
 public:
  explicit frmDBUpdates(QWidget* parent = nullptr);

  QPushButton *cmdUpdateDB, *cmdAddReqStudyTable, *cmdAddGenderCode, *cmdAddStatusToStudyTable, *cmdStatus5,
      *cmdCreateHistorical, *cmdIncreaseSizes, *cmdSecondOpinion, *cmdResultRTF, *cmdDatabaseUpdate,
      *cmdUpdateTemplateSizes;

 public slots:
  void cmdUpdateDB_Click();
  void cmdAddReqStudyTable_Click();
  void cmdAddGenderCode_Click();
  void cmdAddStatusToStudyTable_Click();
  void cmdStatus5_Click();
  void cmdCreateHistorical_Click();
  void cmdIncreaseSizes_Click();
  void cmdSecondOpinion_Click();
  void cmdResultRTF_Click();
  void cmdDatabaseUpdate_Click();
  void cmdUpdateTemplateSizes_Click();
};

// The check boxes' captions, which are the setting names, in index order.
const QStringList& InstitutionSettingNames();

class OptionsInstControlled : public ClientForm, public ui::ScriptDumpable {
  Q_OBJECT
 public:
  explicit OptionsInstControlled(QWidget* parent = nullptr);

  QLabel* lblNotice;
  QCheckBox* chkControl[8];
  QLineEdit* txtDatabaseType;
  QPushButton *cmdSave, *cmdCancel;

  QJsonObject scriptState() const override;

 public slots:
  void Form_Load();
  void cmdSave_Click();
  void cmdCancel_Click();

 private:
  void LoadAll();
  // The stored values as the window read them, the eight boxes then the type.
  QStringList loaded_;
};

// Registers both windows with the window factory.
void RegisterDatabaseUpdateForms();

}  // namespace tavren::client

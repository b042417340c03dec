#pragma once
// The archive server's Options window: a view over the server settings. Every control event is
// handed to the settings object at once, which stores it; hiding the window keeps it loaded.

#include <QDialog>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/shell/Shell.h"
#include "server/settings/ServerSettings.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QRadioButton;
class QPushButton;

namespace tavren::server {

class frmOptions : public QDialog {
  Q_OBJECT

 public:
  explicit frmOptions(ServerSettings& settings, QWidget* parent = nullptr);

  // Makes sure the host framework is there ("Remote AETs" and "Configuration" browse through
  // it) and gives its program object; nothing when it is not available.
  void setHostFramework(std::function<shell::HostProgram*()> init);
  // The program and arguments "Install as Service" puts in the unit.
  void setServiceCommand(std::filesystem::path program, std::vector<std::string> arguments);
  // Shows a message (OK only); tests replace it.
  void setMessageBox(std::function<void(QWidget*, const QString&)> show);

  // Shows the settings object's current values in the controls.
  void refresh();

 public slots:
  void Port_Change();
  void AEName_Change();
  // Leaving the port box refuses a port out of range, as the boxes stored when left do.
  void Port_LostFocus();
  // Leaving the AE title box refuses a title the server cannot go by, as the port box does.
  void AEName_LostFocus();
  void StorageNode_LostFocus();
  void StoragePort_LostFocus();
  void StorageAE_LostFocus();
  void txtDrive_LostFocus();
  void txtJPEGQuality_LostFocus();
  void txtArchive_LostFocus();
  void txtCache_LostFocus();

  void chkAuotEcho_Click();
  void chkStorebyInst_Click();
  void chkDisregardDuplicates_Click();
  void chkCheckRequestNum_Click();
  void chkCheckGender_Click();
  void chkSavetoDBbeforeSaveImage_Click();
  void chkUseCallingRemoteIP_Click();
  void chkDisregardDifferentName_Click();
  void chkHospNumExist_Click();
  void chkCreateNewStudyUID_Click();
  void chkAcceptTS_Click();

  void optDisregard_Click();
  void optCreateTempID_Click();
  void optHOMIS_Click();
  void optQuillWell_Click();
  void optPalVane_Click();
  void optNone_Click();
  void optCaldmoor_Click();

  void cmdOk_Click();
  void cmdSaveSettings_Click();
  void cmdRemoteAET_Click();
  void cmdDICOMConfiguration_Click();
  void cmdInstallAsService_Click();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QLineEdit* addBox(Setting s);
  QCheckBox* addCheck(Setting s, const QString& caption);
  QRadioButton* addOption(Setting s, const QString& caption);
  void textEdited(Setting s, const QString& text);
  // False when the box's value was refused (said so, and the box shows the value in force).
  bool leaveBox(Setting s);
  // Leaves the box being typed into, as losing the focus does; false when its value was refused.
  bool leaveFocusedBox();
  void clickCheck(Setting s);
  void selectOption(Setting s);
  void browseTable(bool configuration);
  void message(const QString& text);

  ServerSettings& settings_;
  std::map<Setting, QLineEdit*> boxes_;
  std::map<Setting, QCheckBox*> checks_;
  std::map<Setting, QRadioButton*> options_;
  std::map<Setting, bool> edited_;  // typed into since last left
  std::map<QLineEdit*, void (frmOptions::*)()> lostFocus_;
  QGroupBox* fraSameID_ = nullptr;
  std::function<shell::HostProgram*()> hostFramework_;
  std::filesystem::path serviceProgram_;
  std::vector<std::string> serviceArguments_;
  std::function<void(QWidget*, const QString&)> messageBox_;
};

}  // namespace tavren::server

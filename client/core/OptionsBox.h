#pragma once
// OptionsBox ("Settings"): the view over the settings model (Client().Options). Nested tab strips
// SSTab2 ("User Settings", "Administrator"), SSTab3 (the user's tabs) and SSTab1 (the
// administrator's, locked behind the password box txtPW). Every control carries its given name.

#include "Forms.h"
#include "platform/ui/ScriptRunner.h"

#include <QHash>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace tavren::client {

class FlexGrid;

class OptionsBox : public ClientForm, public ui::ScriptDumpable {
  Q_OBJECT
 public:
  explicit OptionsBox(QWidget* parent = nullptr);
  ~OptionsBox() override;

  QTabWidget *SSTab1, *SSTab2, *SSTab3;
  QGroupBox* fraPW;
  QLineEdit* txtPW;
  // Shown while the administrator password is the built-in one.
  QLabel* lblAdminDefault;
  QPushButton *cmdSaveUser, *cmdSaveAdmin, *cmdCancel;
  FlexGrid* Grid1;

  QJsonObject scriptState() const override;

 public slots:
  void LoadSettings();
  void DefaultConnection();
  void LoadDICOMConfiguration();
  void HideAdminSettings();
  void MoveWarning() {}
  void cmdSaveUser_Click();
  void cmdSaveAdmin_Click();
  void cmdCancel_Click();
  void txtPW_Change();
  void SSTab2_Click();
  void cmdExams_Click();
  void cmdDocSig_Click();
  void cmdLoadDefaultKeywords_Click();
  void cmdSaveKeywords_Click();
  void cmdCheckGenderResults_Click();
  void ListPredefWL();
  void cmdCreateDB_Click();
  void cmdAddDefaults_Click();
  void cmdAddWL_Click();
  void cmdWLDel_Click();
  void cmdDeleteLocalCache_Click();
  void cmdResetWinSettings_Click();
  void cmdResetWindowSettings_Click();
  void cmdResetSortField_Click();
  void cmdInstallFont_Click();
  void cmdMagNone_Click();
  void Replicate_Click();
  void BSpline_Click();
  void CubicSpline_Click();
  void cmdMinNone_Click();
  void PixelValues_Click();
  void MovingAverage_Click();
  void cmdInstNames_Click();
  void cmdFindingsList_Click();
  void cmdDoctors_Click();
  void cmdDBUtils_Click();
  void cmdInitTvrn_Click();
  void cmdDLLUpdate_Click();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* controlWidget(const char* name, QWidget* parent);
  void showValue(const QString& control);
  void showLock();
  void openForm(const QString& name);
  void browseTable(const QString& table, const QString& database);
  QHash<QString, QWidget*> controls_;
  bool showing_ = false;
};

// Registers the window with the window factory.
void RegisterOptionsForms();

}  // namespace tavren::client

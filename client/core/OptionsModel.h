#pragma once
// The Settings window's model: the value of every control of OptionsBox by the control's name,
// loaded from the settings store, tavrenpacs.ini and the defaults, saved back by the two save
// buttons, and the administrator lock. It needs no widgets: the window is a view over it, and
// the windows that read the settings window's controls read them here.

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

namespace tavren::client {

// Who writes a control's key: the user's save button, the administrator's, the control itself
// at each change, or nothing.
enum class OptionsWriter { None, User, Admin, AtOnce };
enum class OptionsKind { Text, Check, Number, Option };

struct OptionsControl {
  const char* name;     // the control's name
  const char* caption;  // as stored: "&" marks the access key
  OptionsKind kind;
  const char* app;      // settings store address (empty: never loaded or saved)
  const char* section;
  const char* key;
  const char* def;      // default when the key is absent
  OptionsWriter writer;
  bool strict;          // the whole text must be a number
  bool node;            // read through GetNodeSetting
};

// Every control of the window that holds a value, in the window's order.
const std::vector<OptionsControl>& OptionsControls();
const OptionsControl* FindOptionsControl(const QString& name);

class OptionsModel {
 public:
  OptionsModel();

  QString text(const QString& control) const;
  // The number a control holds (a check box's 0 or 1, an option's 1 when selected).
  int value(const QString& control) const;
  // Sets a control as the user would; a check box that changes runs its click effect.
  void setText(const QString& control, const QString& text);
  void setValue(const QString& control, int value);

  // Fills every control from the stores, then reloads the client's settings and puts the default
  // connection in force. Each step that fails logs "LoadSettings: " and its error and the next runs.
  void LoadSettings();
  // The default archive connection into the active connection values.
  void DefaultConnection();
  // Writes the user's keys, reloads, and puts the default connection in force.
  void SaveUser();
  // Writes the administrator's keys and reloads; false (with the error) at the first failed
  // write, the keys written before it staying written. Locks the administrator part on success.
  bool SaveAdmin(QString* error);
  // Each change of the password box: true once the whole text is the administrator password.
  bool txtPW_Change(const QString& text);
  void HideAdminSettings();
  bool AdminUnlocked() const { return adminUnlocked_; }
  // The no-database mode switches off the administrator tabs "Width && Level" and "Database".
  bool AdminTabEnabled(int tab) const;

  // The gender keyword lists (element 0 empty), built when the DICOM configuration loads.
  QStringList MaleKeywords{QString()}, FemaleKeywords{QString()};
  // The two stored texts as that load (or this workstation's last save) read them: a box left as
  // it was does not overwrite another workstation's keywords, and a changed box is refused when
  // those changed since.
  QString MaleKeywordsAtLoad, FemaleKeywordsAtLoad;

  // Tab "Gender Keywords". The built-in lists go into the boxes only; the save stores the boxes
  // upper-cased in the one Configuration row (false, after a log line that says the keywords were
  // not saved, when they were not); the check logs the recent results that fail.
  void cmdLoadDefaultKeywords_Click();
  bool cmdSaveKeywords_Click();
  void cmdCheckGenderResults_Click();

  // Tab "Width && Level": the stored presets as the grid lists them (ID, Desc, Modality, Width,
  // Level, SortOrder), ordered by modality and sort order; empty when they cannot be read.
  // The window presets; a list that could not be read is empty with the reason in *error.
  QList<QStringList> ListPredefWL(QString* error = nullptr) const;
  void cmdCreateDB_Click();
  void cmdAddDefaults_Click();
  // Stores the preset of the five boxes; false (the reason logged) when a box is not fit.
  bool cmdAddWL_Click();
  // Deletes the preset whose ID is given (the grid's current row, column 0).
  bool cmdWLDel_Click(const QString& id);

  // The administration commands. Each destructive one asks first.
  void cmdDeleteLocalCache_Click();
  void cmdResetWinSettings_Click();
  void cmdResetWindowSettings_Click();
  void cmdResetSortField_Click();
  // One of the smoothing buttons by its name ("cmdMagNone" ... "MovingAverage"); false for another.
  bool SmoothingButton_Click(const QString& button);
  void cmdInstallFont_Click();
  // The client's own program update of libTavrenPacs.so in the library folder; the outcome is
  // shown, and returned for the callers that report it themselves.
  bool cmdDLLUpdate_Click(QString* message = nullptr, bool show = true);

  // Told of every control whose value changed (the window follows the model).
  std::function<void(const QString& control)> changed;

 private:
  void set(const QString& control, const QString& value);
  void loadControl(const OptionsControl& c);
  // Throws ClientError when the store refuses the write.
  void write(const QString& control);
  void clickEffect(const QString& control);
  void selectOption(const QStringList& group, const QString& chosen);
  void step(const std::function<void()>& f);

  QHash<QString, QString> values_;
  bool adminUnlocked_ = false;
  bool tabsOff_ = false;
  bool checkingGender_ = false;  // the check lets window events run between rows
};

}  // namespace tavren::client

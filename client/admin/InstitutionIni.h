#pragma once
// The institution-wide defaults of tavrenpacs.ini as the INI settings window shows them: 27 keys
// in their fixed write order, each with the value its control holds (check boxes "0", "1" or "2",
// the two option groups the number of the selected button, everything else the control's text).
// Widget-free, so the developer tool and the tests load and save it as the window does.

#include <QList>
#include <QPair>
#include <QString>

#include <vector>

namespace tavren::client {

enum class IniControl { Text, List, Check, Retrieve, Root, Sensitivity };

struct InstitutionIniKey {
  const char* key;      // as written to the file
  const char* control;  // the window's control
  IniControl kind;
  const char* def;  // the control's design value
};

// The keys in the order the save writes them.
const std::vector<InstitutionIniKey>& InstitutionIniKeys();
const InstitutionIniKey* FindInstitutionIniKey(const QString& key);

// The program folder's tavrenpacs.ini.
QString InstitutionIniPath();

class InstitutionIni {
 public:
  // The design values: what the window shows before any file is read.
  InstitutionIni();

  QString value(const QString& key) const;
  void setValue(const QString& key, const QString& value);

  // Makes the file current (created empty when missing) and reads every key into the values.
  // A key that cannot be read keeps its value and the rest are still read. The number of steps
  // that failed: making the file current, each key read before the option keys, and the option
  // keys together (LoadSettings) count one each.
  int LoadINI();
  // The option keys alone (the last part of LoadINI); false when any failed.
  bool LoadSettings();
  // Writes the 27 lines to a temporary file beside the old one and renames it over it, so a
  // failed save leaves the old file whole; then the client reloads its settings. False, with the
  // error, when the file could not be written.
  bool SaveINI(QString* error);
  // The lines the save writes, as key and value.
  QList<QPair<QString, QString>> Lines() const;

 private:
  QStringList values_;  // by the keys' order
};

}  // namespace tavren::client

#pragma once
// The client's settings load: the settings record filled from the settings store and
// tavrenpacs.ini, switched on where the institution says so, then the cache folder chosen.

#include <QList>
#include <QPair>
#include <QString>

#include <functional>

namespace tavren::client {

// Fills the record in its fixed order. A key that cannot be read (a strict key holding no
// number, an overflow) logs "Error on ReloadSettingsOptions. " and its error, keeps its earlier
// value, and the rest goes on; the institution settings and the cache folder are always reloaded.
void ReloadSettingsOptions();
// The institution settings that switch settings on; nothing while the connection is closed.
void LoadInstitutionOptions();
// The Value of the first DICOM Settings row of that Name (names compare without regard to case
// and trailing blanks); "" when there is none or the read fails
// (logged as "LoadValue error - you may need to update your database.").
QString LoadValue(const QString& name);
// Writes an institution setting: the first row of that name (compared as LoadValue compares)
// gets the value, or a new row is added. False with the database's text in error.
bool SaveValue(const QString& name, const QString& value, QString* error = nullptr);
// SaveValue for a window that read the setting before: the value is written only while
// `unchanged` holds for the stored one ("" for none), so another workstation's change since is
// not overwritten. Run inside a write transaction, the row read is held to its end.
enum class SettingWrite { Written, ChangedElsewhere, Failed };
SettingWrite SaveValueIfUnchanged(const QString& name, const std::function<bool(const QString& stored)>& unchanged,
                                  const QString& value, QString* error = nullptr);

// The record as key and value texts, in the order it is read, then CustomDBType and
// CacheFolderUsed.
QList<QPair<QString, QString>> SettingsRecordLines();

}  // namespace tavren::client

/*
 * Fills the shared client state with settings from three places: the settings store, the INI file
 * and the institution's rows in the DICOM Settings table. ReloadSettingsOptions runs each read as
 * its own guarded step, so the conversion helpers report bad input by throwing and the guard logs
 * it. The institution rows come after the local values because they add to what those set, and the
 * cache folder is picked last from the finished record. SaveValue and SaveValueIfUnchanged write
 * the same row that LoadValue reads, since all three find it through settingRow.
 * SettingsRecordLines turns the resulting state into text.
 */
#include "SettingsLoad.h"

#include "ClientError.h"
#include "ClientState.h"
#include "DbRoutines.h"
#include "General.h"
#include "IniStore.h"
#include "LogRoutines.h"
#include "StartUp.h"

#include "platform/settings/Settings.h"
#include "platform/text/VbRuntime.h"

#include <QDir>

namespace tavren::client {

namespace {

// Without a def the fallback is empty text, which tolerant reads as 0. The keys read through
// strict pass "0" or "1" instead, because strict needs a whole number text even when the key was
// never stored.
QString reg(const char* app, const char* section, const char* key, const QString& def = QString()) {
  return QString::fromStdString(GetSetting(app, section, key, def.toStdString()));
}

// The leading number, to the nearest whole number (halves to the even one).
int tolerant(const QString& text) { return vb::CInt(vb::Val(text.toStdString())); }
// The whole text must be a number.
int strict(const QString& text) { return vb::CInt(text.toStdString()); }

// The counterpart of strict for fractions: nothing is rounded, so "0.75" stays 0.75, while "0.75x"
// throws the type mismatch that the caller's guard logs.
double strictReal(const QString& text) {
  auto v = vb::ParseNumber(text.toStdString());
  if (!v) throw vb::VbError(13, "Type mismatch");
  return *v;
}

// An INI key as the number conversions see it: an absent key is 0.
QString iniNumberText(const QString& key) { return ReadINI(key).toString(); }

// Empty text means "not set" and passes through unchanged. A folder that was named but cannot be
// resolved throws instead, so the assignment around the call never happens and the setting keeps
// its earlier folder.
QString folder(const QString& value) {
  if (value.isEmpty()) return value;
  const QString native = NativeFolder(value);
  if (native.isEmpty()) throw ClientError(QStringLiteral("Path not found: ") + value);
  return native;
}

// The boundary that makes each step independent: a std::exception from f ends that step alone and
// is logged, and the caller carries on with the next one. An assignment inside f therefore has to
// come after everything that can throw.
void logged(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    LogMessage(QStringLiteral("Error on ReloadSettingsOptions. ") + ErrorDescription(e));
  }
}

}  // namespace

// The order matters at the end. LoadInstitutionOptions has to follow the local keys, which would
// otherwise overwrite what it switched on, and SelectCacheFolder needs the cache folders and
// chkTraceMode already read.
void ReloadSettingsOptions() {
  ClientState& s = Client();
  ClientSettings& g = s.Settings;
  const QString saved = QDir(s.SystemDrive).filePath(QStringLiteral("SavedImages"));
  bool iniOpen = false;
  logged([&] {
    // CurrentINIFile is shared state: InitModule points it at another file, so it is set again
    // here before OpenINI, and it stays on tavrenpacs.ini after this function returns.
    CurrentINIFile() = QDir(ProgramFolder()).filePath(QStringLiteral("tavrenpacs.ini"));
    OpenINI();
    // Reached only when OpenINI did not throw. Otherwise the flag stays false and the INI keys are
    // skipped as a group, giving one log line rather than one for each key.
    iniOpen = true;
  });
  // Each key on its own: one that cannot be read keeps what it held.
  const auto key = [](const std::function<void()>& f) { logged(f); };
  const auto ini = [&](const std::function<void()>& f) {
    if (iniOpen) logged(f);
  };
  // MagMode is a real and skips the rounding that tolerant does: "1.5" stays 1.5 here, whereas
  // through tolerant it would become 2.
  key([&] { g.MagMode = vb::Val(reg("PACS", "Viewer", "MagMode").toStdString()); });
  key([&] { g.MinMode = tolerant(reg("PACS", "Viewer", "MinMode")); });
  key([&] { g.Server_Name = reg("tavrenPacs", "ServerInfoDICOM", "Server_Name"); });
  key([&] { g.txtCacheFolder = folder(reg("PACS", "Main", "txtCacheFolder")); });
  // An empty local folder would put patient folders and the cache at the file-system root.
  const auto local = [&](const char* name) {
    // The default covers a key that was never stored, and the test on the next line covers one
    // stored as blanks: "   " also ends as the SavedImages folder. The chosen text still goes
    // through folder, so an unresolvable path throws.
    const QString value = reg("PACS", "Main", name, saved);
    return folder(value.trimmed().isEmpty() ? saved : value);
  };
  key([&] { g.txtLocalFolder = local("txtLocalFolder"); });
  key([&] { g.txtLocalCacheFolder = local("txtLocalCacheFolder"); });
  key([&] {
    // The acquisition program's temporary folder, when it names one; else the client's own.
    const QString temp = folder(reg("TavrenPacsAcquire", "Codec", "TempFolder"));
    // TempFolder lives in ClientState, not in the settings record. InitModule falls back to a
    // folder under the cache folder only if this is still blank when it runs.
    if (!temp.isEmpty()) s.TempFolder = temp;
  });
  key([&] { g.UsePacsDBExamCodes = tolerant(reg("PACS", "Main", "UsePacsDBExamCodes")); });
  key([&] { g.chkAutoSMS = tolerant(reg("PACS", "Main", "chkAutoSMS")); });
  key([&] { g.chkDisablePasteResultEntry = tolerant(reg("PACS", "Main", "chkDisablePasteResultEntry")); });
  key([&] { g.AutoHide = tolerant(reg("PACS", "Viewer", "AutoHide", "0")); });
  key([&] { g.chkAutoSearchPast = tolerant(reg("PACS", "Main", "chkAutoSearchPast", "0")); });
  key([&] { g.ShowAnat = tolerant(reg("PACS", "Viewer", "ShowAnat", "1")); });
  key([&] { g.ZoomHeight = tolerant(reg("PACS", "Viewer", "ZoomHeight")); });
  key([&] { g.ZoomWidth = tolerant(reg("PACS", "Viewer", "ZoomWidth")); });
  key([&] { g.chkAutoSelWL = tolerant(reg("PACS", "Viewer", "chkAutoSelWL", "0")); });
  key([&] { g.ViewLabels = tolerant(reg("PACS", "Viewer", "ViewLabels", "0")); });
  key([&] { g.ViewLabelsAdd1 = tolerant(reg("PACS", "Viewer", "ViewLabelsAdd1", "1")); });
  key([&] { g.chkVOILUT = tolerant(reg("PACS", "Viewer", "chkVOILUT", "1")); });
  // From here several keys are strict: a stored "1x" is logged and the old value stays, where a
  // tolerant key would take the leading 1.
  key([&] { g.chkAutoGet = strict(reg("TAVRENPACS", "Searching", "chkAutoGet", "0")); });
  key([&] { g.chkGetUseCache = strict(reg("TAVRENPACS", "Searching", "chkGetUseCache", "0")); });
  key([&] { g.chkAutoSync = strict(reg("TAVRENPACS", "Searching", "chkAutoSync", "0")); });
  key([&] { g.chkPortraitMonitor = strict(reg("TAVRENPACS", "MAIN", "chkPortraitMonitor", "0")); });
  key([&] { g.chkBigLandscape = strict(reg("TAVRENPACS", "MAIN", "chkBigLandscape", "0")); });
  key([&] { g.chkAutoMPR = strict(reg("TAVRENPACS", "MAIN", "chkAutoMPR", "0")); });
  key([&] { g.chkTraceMode = strict(reg("TAVRENPACS", "MAIN", "chkTraceMode", "0")); });
  ini([&] { g.PrintNode = ReadINIText(QStringLiteral("PrintNode")); });
  ini([&] { g.PrintPort = ReadINIText(QStringLiteral("PrintPort")); });
  ini([&] { g.PrintAE = ReadINIText(QStringLiteral("PrintAE")); });
  ini([&] { g.PrintCallingAE = ReadINIText(QStringLiteral("PrintCallingAE")); });
  ini([&] { g.ISONum = ReadINIText(QStringLiteral("ISONum")); });
  ini([&] { g.RequireTechnologist = strict(iniNumberText(QStringLiteral("RequireTechnologist"))); });
  // The pointer to the target field travels with the key name, so one body serves three settings.
  // The init-captures copy both, because a structured binding cannot be captured directly by a
  // lambda in C++17.
  for (auto [name, target] : {std::pair{"WLSensCT", &g.WLSensCT}, std::pair{"WLSensCR", &g.WLSensCR},
                              std::pair{"WLSensMR", &g.WLSensMR}})
    ini([&, name = name, target = target] {
      // A sensitivity of 0 is stored as 1, so an absent key, read as 0, gives 1, while "0.5" stays
      // 0.5. The value is converted before the target is touched, so bad text leaves the earlier
      // sensitivity.
      const double v = strictReal(iniNumberText(QLatin1String(name)));
      *target = v == 0 ? 1 : v;
    });
  key([&] { g.chkPasswordSaveResult = tolerant(reg("PACS", "Main", "chkPasswordSaveResult")); });
  key([&] { g.chkShowFindingsConclusion = tolerant(reg("PACS", "Main", "chkShowFindingsConclusion")); });
  ini([&] { g.OnlySameUserCanEdit = strict(iniNumberText(QStringLiteral("OnlySameUserCanEdit"))); });
  ini([&] { g.ShowTechnologist = tolerant(iniNumberText(QStringLiteral("ShowTechnologist"))); });
  ini([&] { g.DisallowDeptPast = tolerant(iniNumberText(QStringLiteral("DisallowDeptPast"))); });
  key([&] { g.chkShowPatientPhoto = tolerant(reg("PACS", "Viewer", "chkShowPatientPhoto", "0")); });
  key([&] {
    g.txtDatabaseType = tolerant(reg("PACS", "Main", "txtDatabaseType"));
    // CustomDBType starts equal to the local type on every reload. LoadInstitutionOptions may then
    // replace it, without changing txtDatabaseType.
    s.CustomDBType = g.txtDatabaseType;
  });
  key([&] { g.RetrieveMode = strict(reg("PACS", "MAIN", "RetrieveMode", "1")); });
  logged(LoadInstitutionOptions);
  // An empty cache folder would put the cache at the root of the file system.
  logged(SelectCacheFolder);
}

namespace {

// The first row of an institution setting: names compare without regard to case and trailing
// blanks, as the setting has always been read under more than one spelling.
db::Statement settingRow(const char* columns, const QString& name) {
  // With no connection there is no dialect to ask, so a plain comparison keeps the statement
  // buildable. Ordering by ID makes duplicates predictable: of rows 4 and 9 with the same name,
  // row 4 is taken for reading and for writing. The name is bound as a parameter, but columns go
  // into the SQL text as they are, so pass only fixed column lists.
  db::Connection* c = Client().DBConnection;
  const QString equals = c ? c->dialect().textEquals(QStringLiteral("Name")) : QStringLiteral("Name = ?");
  return db::Statement(QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY ID")
                           .arg(QLatin1String(columns), ClientTable("DICOM", "Settings"), equals),
                       {db::Dialect::textValue(name)});
}

}  // namespace

// An empty result has three possible causes: no row, an empty Value or a failed read. A caller
// that must tell these apart cannot use this method; SaveValue and SaveValueIfUnchanged run their
// own read for that reason.
QString LoadValue(const QString& name) {
  auto c = RunOnClient(settingRow("Value", name));
  if (!c.ok()) {
    LogMessage(QStringLiteral("LoadValue error - you may need to update your database."));
    return {};
  }
  return c.next() ? c.text(QStringLiteral("Value")) : QString();
}

bool SaveValue(const QString& name, const QString& value, QString* error) {
  auto found = RunOnClient(settingRow("ID", name));
  if (!found.ok()) {
    if (error) *error = found.error();
    return false;
  }
  // An invalid QVariant stands for "no row" and selects the INSERT below. The ID is copied out
  // first because the next line drops the result it comes from.
  const QVariant id = found.next() ? found.value(QStringLiteral("ID")) : QVariant();
  // Releases the read result before the write runs, so that no open cursor is left on the table
  // being changed.
  found = {};
  const QString table = ClientTable("DICOM", "Settings");
  // The update goes by ID rather than by name, so further rows with an equivalent name stay as
  // they are and the row keeps the spelling it was stored with.
  auto done = id.isValid() ? RunOnClient(db::Statement(QStringLiteral("UPDATE %1 SET Value = ? WHERE ID = ?").arg(table), {value, id}))
                           : RunOnClient(db::Statement(QStringLiteral("INSERT INTO %1 (Name, Value) VALUES (?, ?)").arg(table),
                                                       {name, value}));
  if (!done.ok()) {
    if (error) *error = done.error();
    return false;
  }
  return true;
}

SettingWrite SaveValueIfUnchanged(const QString& name, const std::function<bool(const QString& stored)>& unchanged,
                                  const QString& value, QString* error) {
  db::Statement read = settingRow("ID, Value", name);
  // The lock clause has to end the statement, after ORDER BY, so it is appended to the finished
  // SQL rather than passed to settingRow.
  if (db::Connection* c = Client().DBConnection) read.sql += c->dialect().forUpdate();
  auto found = RunOnClient(read);
  if (!found.ok()) {
    if (error) *error = found.error();
    return SettingWrite::Failed;
  }
  // Kept apart from stored because a missing row and a row with an empty Value both reach
  // unchanged as "". Only this flag decides between UPDATE and INSERT.
  const bool there = found.next();
  const QVariant id = there ? found.value(QStringLiteral("ID")) : QVariant();
  const QString stored = there ? found.text(QStringLiteral("Value")) : QString();
  found = {};
  // Nothing has been written at this point, and error is left alone: it is filled only together
  // with Failed.
  if (!unchanged(stored)) return SettingWrite::ChangedElsewhere;
  const QString table = ClientTable("DICOM", "Settings");
  auto done =
      there ? RunOnClient(db::Statement(QStringLiteral("UPDATE %1 SET Value = ? WHERE ID = ?").arg(table), {value, id}))
            : RunOnClient(db::Statement(QStringLiteral("INSERT INTO %1 (Name, Value) VALUES (?, ?)").arg(table),
                                        {name, value}));
  if (!done.ok()) {
    if (error) *error = done.error();
    return SettingWrite::Failed;
  }
  return SettingWrite::Written;
}

// Returns quietly without an open connection, so ReloadSettingsOptions can run before log-in.
// InitDB calls it again once the connection is set.
void LoadInstitutionOptions() {
  ClientState& s = Client();
  if (!s.DBConnection || !s.DBConnection->ensureOpen()) return;
  ClientSettings& g = s.Settings;
  // An institution setting only switches on.
  const std::pair<const char*, int*> switches[] = {
      {"Password on Result Saving", &g.chkPasswordSaveResult},
      {"Show Findings And Conclusion", &g.chkShowFindingsConclusion},
      {"Only same Radiologist can edit their result", &g.OnlySameUserCanEdit},
      {"Show Technologist in Report", &g.ShowTechnologist},
      {"Disallow departments from viewing past exams", &g.DisallowDeptPast},
      {"Show Patient Photo", &g.chkShowPatientPhoto}};
  // Only the exact text "1" has an effect. With a local 0 and a stored "1" the setting becomes 1;
  // with a local 1 and a stored "0" it stays 1. A failed read gives empty text and so changes
  // nothing either.
  for (const auto& [name, target] : switches)
    if (LoadValue(QLatin1String(name)) == QStringLiteral("1")) *target = 1;
  // An absent row reads as 0 and leaves the local type in force. With a local type of 1, a stored
  // "3" makes CustomDBType 3.
  const int custom = tolerant(LoadValue(QStringLiteral("Custom DB Type")));
  if (custom > 0) s.CustomDBType = custom;
}

QList<QPair<QString, QString>> SettingsRecordLines() {
  using S = ClientSettings;
  // One field of the record: a number, a real or a text member.
  struct Field {
    // At most one of the three member pointers is set, and it tells where the value lives and how
    // it is formatted. A row with none set stands for TempFolder, which is not part of
    // ClientSettings.
    const char* key;
    int S::*number;
    double S::*real;
    QString S::*text;
  };
  // The rows follow the reading order of ReloadSettingsOptions, so a setting added there needs its
  // row at the same place here.
  static const Field fields[] = {
      {"MagMode", nullptr, &S::MagMode, nullptr},
      {"MinMode", &S::MinMode, nullptr, nullptr},
      {"Server_Name", nullptr, nullptr, &S::Server_Name},
      {"txtCacheFolder", nullptr, nullptr, &S::txtCacheFolder},
      {"txtLocalFolder", nullptr, nullptr, &S::txtLocalFolder},
      {"txtLocalCacheFolder", nullptr, nullptr, &S::txtLocalCacheFolder},
      {"TempFolder", nullptr, nullptr, nullptr},
      {"UsePacsDBExamCodes", &S::UsePacsDBExamCodes, nullptr, nullptr},
      {"chkAutoSMS", &S::chkAutoSMS, nullptr, nullptr},
      {"chkDisablePasteResultEntry", &S::chkDisablePasteResultEntry, nullptr, nullptr},
      {"AutoHide", &S::AutoHide, nullptr, nullptr},
      {"chkAutoSearchPast", &S::chkAutoSearchPast, nullptr, nullptr},
      {"ShowAnat", &S::ShowAnat, nullptr, nullptr},
      {"ZoomHeight", &S::ZoomHeight, nullptr, nullptr},
      {"ZoomWidth", &S::ZoomWidth, nullptr, nullptr},
      {"chkAutoSelWL", &S::chkAutoSelWL, nullptr, nullptr},
      {"ViewLabels", &S::ViewLabels, nullptr, nullptr},
      {"ViewLabelsAdd1", &S::ViewLabelsAdd1, nullptr, nullptr},
      {"chkVOILUT", &S::chkVOILUT, nullptr, nullptr},
      {"chkAutoGet", &S::chkAutoGet, nullptr, nullptr},
      {"chkGetUseCache", &S::chkGetUseCache, nullptr, nullptr},
      {"chkAutoSync", &S::chkAutoSync, nullptr, nullptr},
      {"chkPortraitMonitor", &S::chkPortraitMonitor, nullptr, nullptr},
      {"chkBigLandscape", &S::chkBigLandscape, nullptr, nullptr},
      {"chkAutoMPR", &S::chkAutoMPR, nullptr, nullptr},
      {"chkTraceMode", &S::chkTraceMode, nullptr, nullptr},
      {"PrintNode", nullptr, nullptr, &S::PrintNode},
      {"PrintPort", nullptr, nullptr, &S::PrintPort},
      {"PrintAE", nullptr, nullptr, &S::PrintAE},
      {"PrintCallingAE", nullptr, nullptr, &S::PrintCallingAE},
      {"ISONum", nullptr, nullptr, &S::ISONum},
      {"RequireTechnologist", &S::RequireTechnologist, nullptr, nullptr},
      {"WLSensCT", nullptr, &S::WLSensCT, nullptr},
      {"WLSensCR", nullptr, &S::WLSensCR, nullptr},
      {"WLSensMR", nullptr, &S::WLSensMR, nullptr},
      {"chkPasswordSaveResult", &S::chkPasswordSaveResult, nullptr, nullptr},
      {"chkShowFindingsConclusion", &S::chkShowFindingsConclusion, nullptr, nullptr},
      {"OnlySameUserCanEdit", &S::OnlySameUserCanEdit, nullptr, nullptr},
      {"ShowTechnologist", &S::ShowTechnologist, nullptr, nullptr},
      {"DisallowDeptPast", &S::DisallowDeptPast, nullptr, nullptr},
      {"chkShowPatientPhoto", &S::chkShowPatientPhoto, nullptr, nullptr},
      {"txtDatabaseType", &S::txtDatabaseType, nullptr, nullptr},
      {"RetrieveMode", &S::RetrieveMode, nullptr, nullptr}};
  const ClientState& s = Client();
  const auto num = [](double v) { return QString::fromStdString(vb::NumberText(v)); };
  QList<QPair<QString, QString>> lines;
  for (const Field& f : fields) {
    // Takes the first pointer that is set. Whole numbers pass through double as well, so both
    // kinds get the same number text.
    QString value = f.number ? num(s.Settings.*f.number) : f.real ? num(s.Settings.*f.real)
                    : f.text ? s.Settings.*f.text
                             : s.TempFolder;
    lines.append({QLatin1String(f.key), value});
  }
  // These two are results rather than stored keys. CustomDBType can differ from the
  // txtDatabaseType line above it when the institution names its own type.
  lines.append({QStringLiteral("CustomDBType"), num(s.CustomDBType)});
  lines.append({QStringLiteral("CacheFolderUsed"), s.CacheFolderUsed});
  return lines;
}

}  // namespace tavren::client

#include "InstitutionIni.h"

#include "client/core/ClientError.h"
#include "client/core/IniStore.h"
#include "client/core/SettingsLoad.h"
#include "client/core/StartUp.h"

#include "platform/text/VbRuntime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

namespace tavren::client {

namespace {

using K = IniControl;

// The default nodes name this machine by its loopback name.
constexpr const char* kLocalNode = "localhost";

const std::vector<InstitutionIniKey> kKeys = {
    {"PrintNode", "aPrintNode", K::Text, kLocalNode},
    {"PrintPort", "aPrintPort", K::Text, "104"},
    {"PrintAE", "aPrintAE", K::Text, "ADVT"},
    {"PrintCallingAE", "aPrintCallingAE", K::Text, "ADVT"},
    {"FilmSize", "aFilmSize", K::List, "8INX10IN"},
    {"PrintOrientation", "aPrintOrientation", K::List, "PORTRAIT"},
    {"PrintFormat", "aPrintFormat", K::List, "STANDARD\\1,1"},
    {"RemoteNode", "aRemoteNode", K::Text, kLocalNode},
    {"RemoteAE", "aRemoteAE", K::Text, "REMOTE_AET"},
    {"RemotePort", "aRemotePort", K::Text, "104"},
    {"CallingAE", "aCallingAE", K::Text, "TAVREN"},
    {"MoveDestination", "aMoveDestination", K::Text, "TAVREN"},
    {"AEName", "aAEName", K::Text, "TAVREN"},
    {"Port", "aPort", K::Text, "106"},
    {"StorageNode", "aStorageNode", K::Text, kLocalNode},
    {"StoragePort", "aStoragePort", K::Text, "104"},
    {"StorageAE", "aStorageAE", K::Text, "REMOTE_AET"},
    {"DisallowDeptPast", "chkDisallowDeptPast", K::Check, "1"},
    {"ShowTechnologist", "chkShowTechnologist", K::Check, "1"},
    {"OnlySameUserCanEdit", "chkOnlySameUserCanEdit", K::Check, "0"},
    {"ISONum", "txtISONum", K::Text, "ISO"},
    {"RequireTechnologist", "chkRequireTech", K::Check, "0"},
    {"Ret", "fraRetrieve", K::Retrieve, "1"},
    {"Root", "fraQueryRoot", K::Root, "1"},
    {"WLSensCT", "txtCTSens", K::Sensitivity, "1"},
    {"WLSensCR", "txtCRSens", K::Sensitivity, "1"},
    {"WLSensMR", "txtMRSens", K::Sensitivity, "1"},
};

// The node and printer keys in the order the load reads them.
const char* const kTextReadOrder[] = {
    "PrintNode",   "PrintPort",  "PrintAE",         "PrintCallingAE", "FilmSize",    "PrintOrientation",
    "PrintFormat", "RemoteNode", "RemoteAE",        "RemotePort",     "StorageNode", "StoragePort",
    "StorageAE",   "CallingAE",  "MoveDestination", "AEName",         "Port",
};

int keyIndex(const QString& key) {
  for (size_t i = 0; i < kKeys.size(); ++i)
    if (key.compare(QLatin1String(kKeys[i].key), Qt::CaseInsensitive) == 0) return static_cast<int>(i);
  return -1;
}

// A check box takes 0, 1 or 2 (greyed); another number is refused as the control refuses it.
QString checkText(int value) {
  if (value < 0 || value > 2) throw ClientError(QStringLiteral("Invalid property value"));
  return QString::number(value);
}

int wholeNumber(const QString& text) { return vb::CInt(text.toStdString()); }

bool loadSteps(std::initializer_list<std::function<void()>> list) {
  bool ok = true;
  for (const auto& f : list) {
    try {
      f();
    } catch (const std::exception&) {
      ok = false;
    }
  }
  return ok;
}

}  // namespace

const std::vector<InstitutionIniKey>& InstitutionIniKeys() { return kKeys; }

const InstitutionIniKey* FindInstitutionIniKey(const QString& key) {
  const int i = keyIndex(key);
  return i < 0 ? nullptr : &kKeys[static_cast<size_t>(i)];
}

QString InstitutionIniPath() { return QDir(ProgramFolder()).filePath(QStringLiteral("tavrenpacs.ini")); }

InstitutionIni::InstitutionIni() {
  for (const InstitutionIniKey& k : kKeys) values_ << QLatin1String(k.def);
}

QString InstitutionIni::value(const QString& key) const {
  const int i = keyIndex(key);
  return i < 0 ? QString() : values_[i];
}

void InstitutionIni::setValue(const QString& key, const QString& value) {
  const int i = keyIndex(key);
  if (i >= 0) values_[i] = value;
}

int InstitutionIni::LoadINI() {
  int failed = 0;
  const auto step = [&](const std::function<void()>& f) {
    if (!loadSteps({f})) ++failed;
  };
  step([] {
    CurrentINIFile() = InstitutionIniPath();
    QDir().mkpath(QFileInfo(CurrentINIFile()).absolutePath());
    OpenINI();
  });
  for (const char* key : kTextReadOrder)
    step([&] {
      QString text = ReadINIText(QLatin1String(key));
      if (text.isEmpty() && qstrcmp(key, "PrintPort") == 0) text = QStringLiteral("104");
      setValue(QLatin1String(key), text);
    });
  step([&] {
    const int ret = wholeNumber(ReadINIText(QStringLiteral("Ret")));
    if (ret >= 1 && ret <= 3) setValue(QStringLiteral("Ret"), QString::number(ret));
  });
  if (!LoadSettings()) ++failed;
  return failed;
}

bool InstitutionIni::LoadSettings() {
  const auto check = [&](const char* key, bool strict) {
    const QString text = ReadINIText(QLatin1String(key));
    const int v = strict ? wholeNumber(text) : vb::CInt(vb::Val(text.toStdString()));
    setValue(QLatin1String(key), checkText(v));
  };
  const auto sensitivity = [&](const char* key) {
    const QString text = ReadINIText(QLatin1String(key));
    const auto number = vb::ParseNumber(text.toStdString());
    if (!number) throw vb::VbError(13, "Type mismatch");
    setValue(QLatin1String(key), *number == 0 ? QStringLiteral("1") : text);
  };
  return loadSteps({[&] { check("OnlySameUserCanEdit", true); },
                [&] { setValue(QStringLiteral("ISONum"), ReadINIText(QStringLiteral("ISONum"))); },
                [&] { check("RequireTechnologist", true); },
                [&] {
                  const int ret = wholeNumber(ReadINIText(QStringLiteral("Ret")));
                  if (ret >= 1 && ret <= 3) setValue(QStringLiteral("Ret"), QString::number(ret));
                },
                [&] {
                  const int root = wholeNumber(ReadINIText(QStringLiteral("Root")));
                  if (root == 1 || root == 2) setValue(QStringLiteral("Root"), QString::number(root));
                },
                [&] { sensitivity("WLSensCT"); }, [&] { sensitivity("WLSensCR"); }, [&] { sensitivity("WLSensMR"); },
                [&] { check("DisallowDeptPast", false); }, [&] { check("ShowTechnologist", false); }});
}

QList<QPair<QString, QString>> InstitutionIni::Lines() const {
  QList<QPair<QString, QString>> lines;
  for (size_t i = 0; i < kKeys.size(); ++i) lines.append({QLatin1String(kKeys[i].key), values_[static_cast<int>(i)]});
  return lines;
}

bool InstitutionIni::SaveINI(QString* error) {
  const QString path = InstitutionIniPath();
  try {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) throw ClientError(QStringLiteral("Path not found: ") + folder);
    CurrentINIFile() = path;
    WriteINI(Lines());
  } catch (const std::exception& e) {
    if (error) *error = ErrorDescription(e);
    return false;
  }
  ReloadSettingsOptions();
  return true;
}

}  // namespace tavren::client

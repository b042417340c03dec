#include "ClientVerbs.h"

#include "client/core/ClientState.h"
#include "client/core/IniStore.h"
#include "client/core/InstitutionSecret.h"
#include "client/core/LogRoutines.h"
#include "client/core/SettingsLoad.h"
#include "client/core/StartUp.h"
#include "client/core/TextRoutines.h"
#include "platform/files/Folders.h"
#include "platform/shell/StandInUser.h"
#include "platform/shell/workstation/Session.h"

#include <QApplication>
#include <QDir>

#include <cstdio>
#include <memory>

namespace tavren::pacstool {

namespace {

void out(const QString& line) { std::fprintf(stdout, "%s\n", line.toUtf8().constData()); }
void err(const QString& line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); }

// The client's state as the class start leaves it, without windows, on the shell's databases.
std::unique_ptr<db::Connection> startClient(bool needDatabase) {
  client::ResetClientState();
  client::SetLogSink(err);
  client::Client().SystemDrive = QString::fromStdString(files::dataDir().string());
  QString why;
  auto c = shell::openShellConnection(&why);
  if (c) client::Client().DBConnection = c.get();
  else if (needDatabase) err(why);
  return c;
}

int settings() {
  auto connection = startClient(false);
  client::InitModule();
  client::Client().Options.LoadSettings();
  // As at login: the institution settings switch on what they name.
  client::LoadInstitutionOptions();
  for (const auto& [key, value] : client::SettingsRecordLines()) out(key + QLatin1Char('=') + value);
  return 0;
}

int nodeSetting(const QString& key, const QString& def) {
  startClient(false);
  try {
    // At the class start the company INI file is the current one.
    QDir().mkpath(client::ProgramFolder());
    client::CurrentINIFile() = QDir(client::ProgramFolder()).filePath(QStringLiteral("tavrenpacscomp.ini"));
    client::OpenINI();
    out(client::GetNodeSetting(key, def));
  } catch (const std::exception& e) {
    err(QString::fromStdString(e.what()));
    return 1;
  }
  return 0;
}

int splitName(const QString& name) {
  QString title, first, middle, last;
  client::SplitPatientName(name, title, first, middle, last);
  out(QStringLiteral("Title=") + title);
  out(QStringLiteral("First=") + first);
  out(QStringLiteral("Middle=") + middle);
  out(QStringLiteral("Last=") + last);
  return 0;
}

int angle(const std::vector<std::string>& numbers) {
  std::array<short, 8> p{};
  for (size_t i = 0; i < 8; ++i) {
    bool ok = false;
    const int v = QString::fromStdString(numbers[i]).toInt(&ok);
    if (!ok || v < -32768 || v > 32767) {
      err(QStringLiteral("not a coordinate: ") + QString::fromStdString(numbers[i]));
      return 2;
    }
    p[i] = static_cast<short>(v);
  }
  try {
    std::fprintf(stdout, "%.2f\n", client::AngleBetweenLines(p));
  } catch (const std::exception& e) {
    err(QString::fromStdString(e.what()));
    return 1;
  }
  return 0;
}

int passwdAdmin() {
  auto connection = startClient(true);
  if (!connection) return 1;
  const QString password = shell::Session::readPasswordLine();
  if (password.isEmpty()) {
    err(QStringLiteral("An empty password is not allowed."));
    return 1;
  }
  QString error;
  if (!client::SetSecret(*connection, QLatin1String(client::kAdminSecretName), password, &error)) {
    err(error);
    return 1;
  }
  err(QStringLiteral("The administrator password of the Settings window is changed."));
  return 0;
}

}  // namespace

bool runClientVerb(int argc, char** argv, const std::vector<std::string>& args, int& rc) {
  if (args.empty()) return false;
  const std::string& verb = args[0];
  if (verb != "settings" && verb != "node-setting" && verb != "split-name" && verb != "angle" && verb != "passwd") return false;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  const auto arg = [&](size_t i) { return QString::fromStdString(args[i]); };
  if (verb == "settings" && args.size() == 1) rc = settings();
  else if (verb == "node-setting" && args.size() == 3) rc = nodeSetting(arg(1), arg(2));
  else if (verb == "split-name" && args.size() == 2) rc = splitName(arg(1));
  else if (verb == "angle" && args.size() == 9) rc = angle({args.begin() + 1, args.end()});
  else if (verb == "passwd" && args.size() == 2 && args[1] == "admin") rc = passwdAdmin();
  else return false;
  std::fflush(stdout);
  return true;
}

}  // namespace tavren::pacstool

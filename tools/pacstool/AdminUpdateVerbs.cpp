#include "AdminUpdateVerbs.h"

#include "ClientVerbs.h"
#include "client/admin/DatabaseUpdates.h"
#include "client/core/LogRoutines.h"
#include "client/core/SettingsLoad.h"

#include <QCoreApplication>

#include <cstdio>

namespace tavren::pacstool {

namespace {

void adminOut(const QString& line) { std::fprintf(stdout, "%s\n", line.toUtf8().constData()); }

int adminUsage(const char* text) {
  std::fprintf(stderr, "usage: %s\n", text);
  return 2;
}

}  // namespace

bool runAdminUpdateVerb(int argc, char** argv, const std::vector<std::string>& args, int& rc) {
  if (args.empty() || (args[0] != "dbupdate" && args[0] != "inst-settings")) return false;
  const bool update = args[0] == "dbupdate";
  QString group, get, set;
  bool getGiven = false, setGiven = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const bool value = i + 1 < args.size();
    if (update && args[i] == "--group" && value) group = QString::fromStdString(args[++i]);
    else if (!update && args[i] == "--get" && value) get = QString::fromStdString(args[++i]), getGiven = true;
    else if (!update && args[i] == "--set" && value) set = QString::fromStdString(args[++i]), setGiven = true;
    else {
      rc = adminUsage(update ? "pacstool [--config DIR] dbupdate [--group NAME]"
                        : "pacstool [--config DIR] inst-settings [--get NAME | --set NAME=VALUE]");
      return true;
    }
  }
  if (setGiven && (getGiven || !set.contains(QLatin1Char('=')))) {
    rc = adminUsage("pacstool [--config DIR] inst-settings [--get NAME | --set NAME=VALUE]");
    return true;
  }
  QCoreApplication app(argc, argv);
  auto connection = startClientWithSettings();
  if (!connection) {
    rc = 1;
    return true;
  }
  rc = 0;
  if (update) {
    // The lines come back from the run; the log itself stays quiet here.
    client::SetLogSink([](const QString&) {});
    const QStringList lines = group.isEmpty() ? client::RunUpdateDB() : client::RunDBUpdateGroup(group);
    client::SetLogSink({});
    for (const QString& line : lines) {
      adminOut(line);
      if (!line.startsWith(QLatin1String("Added ")) && !line.startsWith(QLatin1String("Present ")) &&
          !line.startsWith(QLatin1String("Widened ")) && line != QLatin1String("Nothing to update."))
        rc = 1;
    }
  } else if (setGiven) {
    const qsizetype eq = set.indexOf(QLatin1Char('='));
    QString error;
    if (client::SaveValue(set.left(eq), set.mid(eq + 1), &error)) {
      adminOut(QStringLiteral("Saved."));
    } else {
      std::fprintf(stderr, "%s\n", error.toUtf8().constData());
      rc = 1;
    }
  } else if (getGiven) {
    adminOut(client::LoadValue(get));
  } else {
    for (const QString& name : client::InstitutionSettingNames() + QStringList{QStringLiteral("Custom DB Type")})
      adminOut(name + QLatin1Char('=') + client::LoadValue(name));
  }
  std::fflush(stdout);
  return true;
}

}  // namespace tavren::pacstool

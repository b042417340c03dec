/*
 * Runs the settings and transfer syntax verbs by driving the client's own window code offscreen.
 * runIniVerb checks the words, builds the application and a scripted prompt service, and hands
 * over to one function per verb. Those functions start a fresh client where they need one, and the
 * two that change something ask for a log-in first. Values go to standard output; what the windows
 * would show in message boxes is read back from the prompt transcript and goes to standard error.
 */
#include "IniVerbs.h"

#include "ClientVerbs.h"
#include "client/admin/InstitutionIni.h"
#include "client/admin/OptionsINI.h"
#include "client/admin/frmTransferQuality.h"
#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/IniStore.h"
#include "client/core/LogRoutines.h"
#include "client/core/StartUp.h"
#include "platform/files/Folders.h"
#include "platform/settings/Settings.h"
#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace tavren::pacstool {

namespace {

void iniOut(const QString& line) { std::fprintf(stdout, "%s\n", line.toUtf8().constData()); }
void iniErr(const QString& line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); }

// The reset comes first so that the drive is set on the fresh state, and the sink is in place
// before InitModule so that lines logged there reach standard error.
void startIniClient() {
  client::ResetClientState();
  client::SetLogSink(iniErr);
  client::Client().SystemDrive = QString::fromStdString(files::dataDir().string());
  client::InitModule();
}

// The window's messages, each on standard error; whether there was one.
bool printMessages(size_t from) {
  // The caller passes the transcript's length from before its action, so older messages are left
  // out: with from at 2 and three entries, only the last is printed.
  const auto& transcript = ui::prompts().transcript();
  for (size_t i = from; i < transcript.size(); ++i) iniErr(QString::fromStdString(transcript[i].text));
  return transcript.size() > from;
}

int iniShow() {
  startIniClient();
  client::OptionsINI window;
  const size_t before = ui::prompts().transcript().size();
  window.LoadINI();
  for (const auto& [key, value] : window.values().Lines()) iniOut(key + QStringLiteral(" = ") + value);
  return printMessages(before) ? 1 : 0;
}

int iniSaveDefaults(const QString& user) {
  startIniClient();
  // "Institution Settings" is on the Settings window's administrator tab "Institution-Wide Settings".
  if (QString why; !logInForChange(user, QStringLiteral("ini save-defaults"), &why, ChangeRight::Administrator))
    return iniErr(why), 1;
  client::OptionsINI window;
  const size_t before = ui::prompts().transcript().size();
  window.cmdSaveINI_Click();
  printMessages(before);
  // Success is known only by the text of the last message, so a change to the window's wording
  // would turn a good save into status 1.
  return QString::fromStdString(ui::prompts().transcript().back().text) == QStringLiteral("Saved.") ? 0 : 1;
}

int iniGet(const QString& key) {
  startIniClient();
  try {
    // The path has to be set and its folder made before OpenINI, which works on the current file.
    client::CurrentINIFile() = client::InstitutionIniPath();
    QDir().mkpath(QFileInfo(client::CurrentINIFile()).absolutePath());
    client::OpenINI();
    iniOut(client::ReadINIText(key));
  } catch (const std::exception& e) {
    iniErr(client::ErrorDescription(e));
    return 1;
  }
  return 0;
}

// A null label only prints the stored pair. An unknown one lists the valid labels and returns 2
// before any log-in. After a store the code falls through to the same printing, so the output is
// what the settings now hold, not what was asked for.
int transferSyntax(const QString* label, const QString& user) {
  if (label) {
    const client::TransferSyntaxRow* row = client::FindTransferSyntaxRow(*label);
    if (!row) {
      iniErr(QStringLiteral("not a transfer syntax of the list: ") + *label);
      for (const client::TransferSyntaxRow& r : client::TransferSyntaxRows()) iniErr(QLatin1String(r.label));
      return 2;
    }
    // The window opens from the Settings window's user tab, in a logged-in session.
    startIniClient();
    if (QString why; !logInForChange(user, QStringLiteral("transfer-syntax --choose ") + *label, &why))
      return iniErr(why), 1;
    QString error;
    if (!client::StoreTransferSyntax(QLatin1String(row->label), QLatin1String(row->uid), &error)) {
      iniErr(error);
      return 1;
    }
  }
  iniOut(QStringLiteral("TransferSyntaxDesc=") +
      QString::fromStdString(GetSetting("PACS", "Viewer", "TransferSyntaxDesc", "")));
  iniOut(QStringLiteral("TransferSyntax=") + QString::fromStdString(GetSetting("PACS", "Viewer", "TransferSyntax", "")));
  return 0;
}

}  // namespace

bool runIniVerb(int argc, char** argv, const std::vector<std::string>& all, int& rc) {
  // A copy, because the user option is taken out of it; the sizes tested below count the words
  // that remain.
  std::vector<std::string> args = all;
  const QString user = takeUserOption(args);
  if (args.empty() || (args[0] != "ini" && args[0] != "transfer-syntax")) return false;
  // Only the changes take a user.
  if (!user.isEmpty() && !(args[0] == "ini" && args.size() == 2 && args[1] == "save-defaults") &&
      !(args[0] == "transfer-syntax" && args.size() == 3))
    return false;
  const bool ini = args[0] == "ini";
  const bool fits = ini ? (args.size() == 2 && (args[1] == "show" || args[1] == "save-defaults")) ||
                              (args.size() == 3 && args[1] == "get")
                        : args.size() == 1 || (args.size() == 3 && args[1] == "--choose");
  if (!fits) {
    std::fputs(ini ? "usage: pacstool [--config DIR] ini show|get KEY | --user CODE ini save-defaults\n"
                   : "usage: pacstool [--config DIR] transfer-syntax | --user CODE transfer-syntax --choose LABEL\n",
               stderr);
    rc = 2;
    return true;
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The platform variable must be set before this line. The font release object is declared after
  // the application and so is destroyed before it.
  QApplication app(argc, argv);
  const FontConfigurationRelease fonts;
  ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
  const QString value = args.size() == 3 ? QString::fromStdString(args[2]) : QString();
  if (!ini)
    rc = transferSyntax(args.size() == 3 ? &value : nullptr, user);
  else if (args[1] == "show")
    rc = iniShow();
  else if (args[1] == "save-defaults")
    rc = iniSaveDefaults(user);
  else
    rc = iniGet(value);
  std::fflush(stdout);
  // The logged-in user's connection goes while the application is still there.
  client::ResetClientState();
  return true;
}

}  // namespace tavren::pacstool

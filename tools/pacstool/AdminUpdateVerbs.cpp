/*
 * Carries out three maintenance verbs on the client's own code: running database updates, reading
 * or writing institution settings, and pressing one button of an offscreen utilities form. The
 * entry point takes off a leading --user pair and checks the words before it builds a Qt
 * application or opens a connection. After that it starts the client, logs in where something is
 * to be changed, does the work and prints the resulting lines. Exit code 2 stands for arguments
 * that do not fit, 1 for a refusal or failure, 0 for success. Once the client has started, client
 * state has to be reset while the application object still exists.
 */
#include "AdminUpdateVerbs.h"

#include "ClientVerbs.h"
#include "client/admin/DatabaseUpdates.h"
#include "client/admin/frmUtilities.h"
#include "client/core/ClientState.h"
#include "client/core/LogRoutines.h"
#include "client/core/Forms.h"
#include "client/core/SettingsLoad.h"
#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>

#include <cstdlib>
#include <map>

#include <cstdio>

namespace tavren::pacstool {

namespace {

void adminOut(const QString& line) { std::fprintf(stdout, "%s\n", line.toUtf8().constData()); }

int adminUsage(const char* text) {
  std::fprintf(stderr, "usage: %s\n", text);
  return 2;
}

const char* kDbutilUsage =
    "pacstool [--config DIR] dbutil ACTION [--BOX VALUE ...] [--answer yes|no]   (ACTION: delete-patient, update-id, "
    "update-name, new-patient, delete-study, update-study, rename-blank-study, new-study, new-series, update-image)";

// One button of "Database Utilities" with its boxes filled; the messages it shows, a line each.
int runDbutil(int argc, char** argv, const std::vector<std::string>& args, const QString& user) {
  // The values are the object names of the form's buttons. An action is checked against this map
  // before anything starts, so the later at() always finds its key.
  static const std::map<std::string, const char*> buttons = {
      {"delete-patient", "cmdDeletePatient"}, {"update-id", "cmdUpdate"},           {"update-name", "cmdUpdateName"},
      {"new-patient", "cmdNewPat"},           {"delete-study", "cmdDeleteSTUDYTABLE"}, {"update-study", "cmdUpdateStudy"},
      {"rename-blank-study", "cmdUpdateStudyUIDto"}, {"new-study", "cmdCreateStudyUID"}, {"new-series", "cmdCreateSeries"},
      {"update-image", "cmdUpdateImage"}};
  // Short names for the boxes the common commands take; any box also goes by its own name
  // without "txt" (--PatIDOld, --NewStudyDate, ...).
  static const std::map<std::string, std::map<std::string, const char*>> aliases = {
      {"update-id", {{"old", "txtPatIDOld"}, {"new", "txtNewPatID"}}},
      {"delete-patient", {{"id", "txtPatIDOld"}}},
      {"delete-study", {{"uid", "txtStudyUID"}}},
      {"update-study", {{"uid", "txtStudyUID"}, {"patient", "txtNewPATIDforSTUDY"}}},
      {"rename-blank-study", {{"uid", "txtUpdateStudyUIDto"}}}};
  // The size test comes first, so args[1] is read only when it exists.
  if (args.size() < 2 || !buttons.count(args[1])) {
    std::fprintf(stderr, "pacstool dbutil: %s\n",
                 args.size() < 2 ? "an action is needed" : ("unknown action \"" + args[1] + "\"").c_str());
    return adminUsage(kDbutilUsage);
  }
  const std::string action = args[1];
  std::vector<std::pair<QString, QString>> fills;
  QString answer;
  // Options are read in pairs. "update-id --old P1 --new P2" fills txtPatIDOld with P1 and
  // txtNewPatID with P2. The word after an option is its value even when it starts with "--".
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i].rfind("--", 0) != 0 || i + 1 >= args.size()) {
      std::fprintf(stderr, "pacstool dbutil: \"%s\" %s\n", args[i].c_str(),
                   args[i].rfind("--", 0) != 0 ? "is not a --BOX option" : "needs a value");
      return adminUsage(kDbutilUsage);
    }
    const std::string name = args[i].substr(2);
    const QString value = QString::fromStdString(args[++i]);
    // "answer" fills no box; it is kept for the prompt that the button may raise, and the last one
    // given counts.
    if (name == "answer") {
      answer = value;
      continue;
    }
    const auto a = aliases.find(action);
    // Short names hold only for their own action: "--id" means txtPatIDOld under delete-patient,
    // but under update-id it becomes the literal box name "txtid".
    const auto alias = a == aliases.end() ? nullptr : (a->second.count(name) ? a->second.at(name) : nullptr);
    fills.emplace_back(alias ? QString::fromLatin1(alias) : QStringLiteral("txt") + QString::fromStdString(name), value);
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The platform variable must be set before this, because QApplication chooses its platform while
  // it is constructed. The final 0 above keeps a value the caller has already set.
  QApplication app(argc, argv);
  // Messages go to this scripted service instead of a dialog nobody could close. Its transcript is
  // what gets printed below, so it has to be in place before the click.
  ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
  // Client state keeps only a raw pointer to this connection, so the local owner must stay in
  // scope for as long as client code runs.
  auto connection = startClientWithSettings();
  if (!connection) return 1;
  // "Database Utilities" is opened from the Settings window's administrator tab "Database".
  if (QString why; !logInForChange(user, QStringLiteral("dbutil ") + QString::fromStdString(action), &why,
                                   ChangeRight::Administrator)) {
    std::fprintf(stderr, "%s\n", why.toUtf8().constData());
    client::ResetClientState();
    return 1;
  }
  auto* window = new client::frmUtilities;
  // Boxes are filled in command-line order, so a repeated option overwrites the earlier value. A
  // name that fits no line edit ends the run before the button is pressed.
  for (const auto& [box, value] : fills) {
    auto* e = window->findChild<QLineEdit*>(box);
    if (!e) {
      std::fprintf(stderr, "no box %s\n", box.toUtf8().constData());
      client::UnloadForm(window);
      client::ResetClientState();
      return 2;
    }
    e->setText(value);
  }
  // The answer is queued before the click because click() runs the button's handler before it
  // returns, prompts included. Lower-casing lets "YES" count as "yes".
  if (!answer.isEmpty()) ui::prompts().queueAnswer(answer.toLower().toStdString());
  window->findChild<QPushButton*>(QString::fromLatin1(buttons.at(action)))->click();
  const auto& said = ui::prompts().transcript();
  for (const auto& r : said) adminOut(QString::fromStdString(r.text));
  // Every button ends a change it made with "DONE."; a refusal, an error, an answered "no" or a
  // box left empty changed nothing, and a script must not read that as done.
  const bool done = !said.empty() && said.back().text == "DONE.";
  if (said.empty()) std::fprintf(stderr, "pacstool dbutil: nothing was done (a box the action needs is empty)\n");
  client::UnloadForm(window);
  std::fflush(stdout);
  // The logged-in user's connection goes while the application is still there.
  client::ResetClientState();
  return done ? 0 : 1;
}

}  // namespace

// Works on a copy, since taking off --user shortens the list. rc is set on every path that returns
// true and on none that returns false.
bool runAdminUpdateVerb(int argc, char** argv, const std::vector<std::string>& all, int& rc) {
  std::vector<std::string> args = all;
  const QString user = takeUserOption(args);
  if (!args.empty() && args[0] == "dbutil") {
    rc = runDbutil(argc, argv, args, user);
    return true;
  }
  if (args.empty() || (args[0] != "dbupdate" && args[0] != "inst-settings")) return false;
  const bool update = args[0] == "dbupdate";
  QString group, get, set;
  bool getGiven = false, setGiven = false;
  for (size_t i = 1; i < args.size(); ++i) {
    // An option in last place has no value and falls through to the error branch: "dbupdate
    // --group" is told it needs a value, "dbupdate --foo" that it is no option of the verb.
    const bool value = i + 1 < args.size();
    if (update && args[i] == "--group" && value) group = QString::fromStdString(args[++i]);
    else if (!update && args[i] == "--get" && value) get = QString::fromStdString(args[++i]), getGiven = true;
    else if (!update && args[i] == "--set" && value) set = QString::fromStdString(args[++i]), setGiven = true;
    else {
      const bool known = args[i] == "--group" || args[i] == "--get" || args[i] == "--set";
      std::fprintf(stderr, "pacstool %s: \"%s\" %s\n", args[0].c_str(), args[i].c_str(),
                   known && !value ? "needs a value" : "is not an option of this verb");
      rc = adminUsage(update ? "pacstool [--config DIR] dbupdate [--group NAME]"
                        : "pacstool [--config DIR] inst-settings [--get NAME | --set NAME=VALUE]");
      return true;
    }
  }
  // Past this check a given --set is sure to contain "=", which the two indexOf calls below rely
  // on.
  if (setGiven && (getGiven || !set.contains(QLatin1Char('=')))) {
    std::fputs(getGiven ? "pacstool inst-settings: --get and --set go alone\n"
                        : "pacstool inst-settings: --set takes NAME=VALUE\n",
               stderr);
    rc = adminUsage("pacstool [--config DIR] inst-settings [--get NAME | --set NAME=VALUE]");
    return true;
  }
  // No widgets are made on this path, so the core application is enough.
  QCoreApplication app(argc, argv);
  auto connection = startClientWithSettings();
  if (!connection) {
    rc = 1;
    return true;
  }
  // "Database Updates" and the institution settings belong to the Settings window's administrator tabs.
  if (update || setGiven) {
    // Only the setting's name goes into the text, so a refusal does not repeat the value.
    const QString what = update ? QStringLiteral("dbupdate") : QStringLiteral("inst-settings --set ") + set.left(set.indexOf(QLatin1Char('=')));
    if (QString why; !logInForChange(user, what, &why, ChangeRight::Administrator)) {
      std::fprintf(stderr, "%s\n", why.toUtf8().constData());
      client::ResetClientState();
      rc = 1;
      return true;
    }
  }
  rc = 0;
  if (update) {
    // The lines come back from the run; the log itself stays quiet here.
    client::SetLogSink([](const QString&) {});
    // An empty group, whether left out or given as "", runs the whole update.
    const QStringList lines = group.isEmpty() ? client::RunUpdateDB() : client::RunDBUpdateGroup(group);
    client::SetLogSink({});
    for (const QString& line : lines) {
      adminOut(line);
      // A line of any other form turns the exit code to 1, but the remaining lines are still
      // printed.
      if (!line.startsWith(QLatin1String("Added ")) && !line.startsWith(QLatin1String("Present ")) &&
          !line.startsWith(QLatin1String("Widened ")) && line != QLatin1String("Nothing to update."))
        rc = 1;
    }
  } else if (setGiven) {
    // The first "=" divides name from value: "A=B=C" stores "B=C" under A, and "A=" passes an
    // empty value.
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
  // The logged-in user's connection goes while the application is still there.
  client::ResetClientState();
  return true;
}

}  // namespace tavren::pacstool

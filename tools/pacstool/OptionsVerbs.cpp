/*
 * Runs three commands of the client's options object from the command line: the keyword lists, the
 * window presets and the program update. The entry point strips the user option, checks the line's
 * form, and only then builds the application and calls one helper. A helper sets up the client,
 * logs the user in where something will change, calls the model's click methods and returns the
 * exit status. Status 2 stands for a wrong line and 1 for a refused or failed action. Client state
 * is reset while the application object still exists.
 */
#include "OptionsVerbs.h"

#include "ClientVerbs.h"
#include "client/core/ClientState.h"
#include "client/core/LogRoutines.h"
#include "client/core/StartUp.h"

#include <QApplication>

#include <cstdio>

namespace tavren::pacstool {

namespace {

void printLine(const QString& line) { std::fprintf(stdout, "%s\n", line.toUtf8().constData()); }
void printError(const QString& line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); }

// A null save means read only, so no login is asked for. Otherwise it holds exactly two strings,
// male list first, as the parser filled it.
int keywords(const QStringList* save, bool check, const QString& user) {
  auto connection = startClientWithSettings();
  if (!connection) return 1;
  // The keyword tab is one of the user settings: a logged-in user saves it.
  if (QString why; save && !logInForChange(user, QStringLiteral("keywords --save"), &why)) return printError(why), 1;
  client::OptionsModel& o = client::Client().Options;
  client::LoadDICOMConfiguration();
  bool saved = true;
  if (save) {
    o.setText(QStringLiteral("txtKeywordsMale"), save->at(0));
    o.setText(QStringLiteral("txtKeywordsFemale"), save->at(1));
    saved = o.cmdSaveKeywords_Click();
    // Loading again after the save makes the lines printed below show the configuration as it now
    // loads.
    client::LoadDICOMConfiguration();
  }
  printLine(QStringLiteral("Male=") + o.text(QStringLiteral("txtKeywordsMale")));
  printLine(QStringLiteral("Female=") + o.text(QStringLiteral("txtKeywordsFemale")));
  if (check) {
    // The check's findings are what was asked for: they go to standard output.
    client::SetLogSink(printLine);
    o.cmdCheckGenderResults_Click();
  }
  return saved ? 0 : 1;
}

// An empty action skips the login and just lists the presets.
int presets(const std::string& action, const QString& value, const QString& user) {
  auto connection = startClientWithSettings();
  if (!connection) return 1;
  // The presets are an administrator tab of the Settings window.
  if (QString why; !action.empty() &&
                   !logInForChange(user, QStringLiteral("presets %1 %2").arg(QString::fromStdString(action), value).trimmed(),
                                   &why, ChangeRight::Administrator))
    return printError(why), 1;
  client::OptionsModel& o = client::Client().Options;
  bool ok = true;
  if (action == "--defaults") {
    o.cmdAddDefaults_Click();
  } else if (action == "--del") {
    ok = o.cmdWLDel_Click(value);
  } else if (action == "--add") {
    const QStringList parts = value.split(QLatin1Char(','));
    // "CT,Lung,1,-600,1500" splits into five parts and passes. A comma inside the description
    // would give six, and the line is refused with status 2 before any box is filled.
    if (parts.size() != 5) {
      client::LogMessage(QStringLiteral("--add takes MODALITY,DESCRIPTION,ORDER,LEVEL,WIDTH"));
      return 2;
    }
    // The box names stand in the order of the comma-separated parts; reordering one without the
    // other would put values into the wrong boxes.
    const char* boxes[] = {"txtWLModality", "txtWLDescription", "txtWLOrder", "txtWLLevel", "txtWLWidth"};
    for (int i = 0; i < 5; ++i) o.setText(QLatin1String(boxes[i]), parts[i]);
    ok = o.cmdAddWL_Click();
  }
  QString why;
  // The rows are printed even when the change was refused, so the caller sees the list as it
  // stands. A list that cannot be read gives status 1 whatever the change returned.
  for (const QStringList& row : o.ListPredefWL(&why)) printLine(row.join(QLatin1Char('\t')));
  if (!why.isEmpty()) return printError(QStringLiteral("Cannot list the window presets: ") + why), 1;
  return ok ? 0 : 1;
}

int update(const QString& user) {
  // Unlike the other two verbs, this one does not start the client with its settings, so it resets
  // the state and sets the log sink itself.
  client::ResetClientState();
  client::SetLogSink(printError);
  // "Program Update" is on the Settings window's administrator tab "Update".
  if (QString why; !logInForChange(user, QStringLiteral("update"), &why, ChangeRight::Administrator)) return printError(why), 1;
  QString message;
  const bool installed = client::Client().Options.cmdDLLUpdate_Click(&message, false);
  printLine(message);
  return installed ? 0 : 1;
}

}  // namespace

bool runOptionsVerb(int argc, char** argv, const std::vector<std::string>& all, int& rc) {
  std::vector<std::string> args = all;
  const QString user = takeUserOption(args);
  if (args.empty() || (args[0] != "keywords" && args[0] != "presets" && args[0] != "update")) return false;
  const auto arg = [&](size_t i) { return QString::fromStdString(args[i]); };
  // A wrong line names only the verb it was meant for.
  const auto usage = [&] {
    std::fputs(args[0] == "keywords" ? "usage: pacstool [--config DIR] [--user CODE] keywords [--save MALE FEMALE] [--check]\n"
               : args[0] == "presets"
                   ? "usage: pacstool [--config DIR] [--user CODE] presets [--add MODALITY,DESCRIPTION,ORDER,LEVEL,WIDTH | --defaults | --del ID]\n"
                   : "usage: pacstool [--config DIR] --user CODE update   (no other arguments)\n",
               stderr);
    // Returning true with status 2 tells the caller that the verb was recognised and the line was
    // wrong; false would mean that the verb belongs elsewhere.
    rc = 2;
    return true;
  };
  // Parsed before the application starts, so a wrong line costs nothing.
  QStringList save;
  bool saving = false, check = false;
  std::string action;
  QString value;
  if (args[0] == "keywords") {
    for (size_t i = 1; i < args.size(); ++i) {
      // Both lists must follow: with "keywords --save M F" the size is 4 and 1 + 2 < 4 holds,
      // while without F the size is 3 and the line is refused. A second --save is refused too.
      if (args[i] == "--save" && i + 2 < args.size() && !saving) {
        saving = true;
        save = {arg(i + 1), arg(i + 2)};
        i += 2;
      } else if (args[i] == "--check") {
        check = true;
      } else {
        return usage();
      }
    }
  } else if (args[0] == "presets") {
    if (args.size() == 2 && args[1] == "--defaults") action = args[1];
    else if (args.size() == 3 && (args[1] == "--add" || args[1] == "--del")) action = args[1], value = arg(2);
    else if (args.size() != 1) return usage();
  } else if (args.size() != 1) {
    return usage();
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  // Declared after the application, so it is destroyed before it.
  const FontConfigurationRelease fonts;
  if (args[0] == "keywords") rc = keywords(saving ? &save : nullptr, check, user);
  else if (args[0] == "presets") rc = presets(action, value, user);
  else rc = update(user);
  std::fflush(stdout);
  // The logged-in user's connection goes while the application is still there.
  client::ResetClientState();
  return true;
}

}  // namespace tavren::pacstool

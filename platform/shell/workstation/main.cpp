// TavrenWorkstation: the stand-in of the workstation shell.
//   TavrenWorkstation [--config DIR] --add-user CODE --name "LAST^FIRST^MIDDLE" [--doctor ID]
//              (password on standard input, then the administrator password once users exist)
//   TavrenWorkstation [--config DIR] [--role R] [--start CMD] [--user CODE] [--script FILE]
// With --user the password is read from standard input. Adding a user is a command-line action:
// it needs no display.
#include "Session.h"

#include "platform/files/Folders.h"
#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: TavrenWorkstation [--config DIR] --add-user CODE --name \"LAST^FIRST^MIDDLE\" [--doctor ID]\n"
    "       TavrenWorkstation [--config DIR] [--role ROLE] [--start CMD] [--user CODE] [--script FILE]\n"
    "\n"
    "  --add-user CODE  adds the user (or gives an existing one a new name and password); the\n"
    "                   password is one line of standard input. Once any user exists, the next\n"
    "                   line must be the Settings window's administrator password. A doctor ID\n"
    "                   that another user holds is refused. No display is needed.\n"
    "  --name NAME      the user's name, LAST^FIRST^MIDDLE.\n"
    "  --doctor ID      links the user to the doctor ID as an active radiologist: the client then\n"
    "                   treats the user as a doctor (result entry's Radiologist, who may sign and\n"
    "                   verify results and set a study's status). Without it the user is a\n"
    "                   Technologist. A doctor row that is there (a doctor of the HIS) keeps\n"
    "                   its name: --name must match it, or the link is refused.\n"
    "  --config DIR     the configuration folder (default ~/.config/tavren, or TAVREN_CONFIG_DIR).\n"
    "  --role ROLE      the workstation role the client starts in: Radiologist (the default),\n"
    "                   RadTech, Department, byLoc (view only), Aux (no database; --start names a\n"
    "                   DICOM file to open) or CacheMode (the image sync window).\n"
    "  --start CMD      the command text handed to the client's Start; empty opens the launcher.\n"
    "  --user CODE      logs this user in, the password read from standard input; without it the\n"
    "                   client asks.\n"
    "  --script FILE    runs FILE, one step per line (call, invoke, click, set, key, mouse, answer,\n"
    "                   grab, dump, quit), with prompts answered by the script, then ends.\n"
    "  --help           this text.\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

// The DICOM toolkit's codec registry, which the client's queries and retrieves register, lives
// until exit; so does the session bus connection the desktop's platform plug-in opens.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdcmdata\nleak:libdbus-1\n"; }

int main(int argc, char** argv) {
  // A write past the file size limit (ulimit -f) then fails with its reason like a full disc,
  // where the signal's default would end the program in the middle of it without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  // Help wherever it stands, as an option's value too ("--add-user --help"): before any folder,
  // database or user is looked at.
  if (std::any_of(args.begin(), args.end(), [](const std::string& a) { return a == "--help" || a == "-h"; })) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::string error;
  if (!tavren::shell::Session::applyConfigOption(args, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  QString addUser, name, doctor, script;
  tavren::shell::SessionOptions options;
  options.role = QStringLiteral("Radiologist");
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (!hasValue) return usage();
    const QString value = QString::fromStdString(args[++i]);
    if (a == "--add-user") addUser = value;
    else if (a == "--name") name = value;
    else if (a == "--doctor") doctor = value;
    else if (a == "--role") options.role = value;
    else if (a == "--start") options.start = value;
    else if (a == "--user") options.user = value;
    else if (a == "--script") script = value;
    else return usage();
  }
  if (!addUser.isEmpty()) {
    QCoreApplication app(argc, argv);
    QString message;
    const QString password = tavren::shell::Session::readPasswordLine();
    const bool ok = tavren::shell::Session::addUser(addUser, name, password, &message, doctor,
                                                    tavren::shell::Session::readPasswordLine);
    std::fprintf(ok ? stdout : stderr, "%s\n", message.toUtf8().constData());
    return ok ? 0 : 1;
  }
  if (!doctor.isEmpty()) return usage();
  QApplication app(argc, argv);
  QString message;
  if (!tavren::shell::Session::haveUsers(&message)) {
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    return 1;
  }
  if (!options.user.isEmpty()) options.password = tavren::shell::Session::readPasswordLine();
  if (!script.isEmpty()) {
    tavren::ui::setPromptService(std::make_unique<tavren::ui::ScriptedPromptService>());
    tavren::ui::installDialogAnswerer(true);
  }
  tavren::shell::Session session;
  if (!session.start(options, &message)) {
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    return 1;
  }
  options.password.clear();
  if (script.isEmpty()) {
    tavren::shell::Session::quitWithLastWindow();
    return app.exec();
  }
  QFile file(script);
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", script.toUtf8().constData());
    return 1;
  }
  if (!session.runner().runText(file.readAll().toStdString())) {
    std::fprintf(stderr, "%s\n", session.runner().error().c_str());
    return 1;
  }
  return 0;
}

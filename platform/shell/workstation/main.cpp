// TavrenWorkstation: the stand-in of the workstation shell.
//   TavrenWorkstation --add-user CODE --name "LAST^FIRST^MIDDLE"     (password on standard input)
//   TavrenWorkstation [--config DIR] [--role R] [--start CMD] [--user CODE] [--script FILE]
// With --user the password is read from standard input.
#include "Session.h"

#include "platform/files/Folders.h"
#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>
#include <string>
#include <vector>

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: TavrenWorkstation --add-user CODE --name \"LAST^FIRST^MIDDLE\"   (password on standard input)\n"
               "       TavrenWorkstation [--config DIR] [--role R] [--start CMD] [--user CODE] [--script FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  if (!tavren::shell::Session::applyConfigOption(args, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  QString addUser, name, script;
  tavren::shell::SessionOptions options;
  options.role = QStringLiteral("Radiologist");
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (!hasValue) return usage();
    const QString value = QString::fromStdString(args[++i]);
    if (a == "--add-user") addUser = value;
    else if (a == "--name") name = value;
    else if (a == "--role") options.role = value;
    else if (a == "--start") options.start = value;
    else if (a == "--user") options.user = value;
    else if (a == "--script") script = value;
    else return usage();
  }
  QApplication app(argc, argv);
  if (!addUser.isEmpty()) {
    QString message;
    const bool ok = tavren::shell::Session::addUser(addUser, name, tavren::shell::Session::readPasswordLine(), &message);
    std::fprintf(ok ? stdout : stderr, "%s\n", message.toUtf8().constData());
    return ok ? 0 : 1;
  }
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
  if (script.isEmpty()) return app.exec();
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

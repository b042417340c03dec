// TavrenRegistration: the worklist registration program. Keeps the exam list in PatientList.txt
// in the data folder and answers worklist queries from it on port 105 ("--port N" elsewhere).

#include "registration/forms/frmRegistration.h"
#include "platform/files/Folders.h"

#include <QApplication>

#include <cstdio>
#include <string>
#include <vector>

using namespace tavren;
using namespace tavren::registration;

int main(int argc, char** argv) {
  QApplication app(argc, argv);  // takes its own options (-platform ...) out of argv
  app.setApplicationName(QStringLiteral("TavrenRegistration"));
  app.setApplicationVersion(QStringLiteral(TAVREN_VERSION));
  std::vector<std::string> args;
  for (const QString& a : app.arguments().mid(1)) args.push_back(a.toStdString());
  std::string error;
  if (!files::takeConfigOption(args, &error)) {
    std::fprintf(stderr, "TavrenRegistration: %s\n", error.c_str());
    return 2;
  }
  frmRegistration::Options options;
  for (size_t i = 0; i < args.size(); ++i) {
    bool ok = false;
    if (args[i] == "--port" && i + 1 < args.size()) options.port = QString::fromStdString(args[++i]).toInt(&ok);
    if (!ok || options.port <= 0 || options.port > 65535) {
      std::fprintf(stderr, "usage: TavrenRegistration [--port N] [--config DIR]\n");
      return 2;
    }
  }
  frmRegistration form(options);
  const bool listening = form.Form_Load();
  std::printf("TavrenRegistration: port %d, %s; list %s\n", options.port, listening ? "listening" : "not listening",
              form.list().path().string().c_str());
  std::fflush(stdout);
  form.showMaximized();
  return app.exec();
}

// TavrenRegistration: the worklist registration program. Keeps the exam list in PatientList.txt
// in the data folder and answers worklist queries from it on port 105 ("--port N" elsewhere).

#include "registration/forms/frmRegistration.h"
#include "platform/files/Folders.h"
#include "platform/files/SafeWrite.h"

#include <QApplication>

#include <cstdio>
#include <string>
#include <vector>

using namespace tavren;
using namespace tavren::registration;

namespace {

const char kUsage[] =
    "Usage: TavrenRegistration [--port N] [--config DIR]\n"
    "The worklist registration program: keeps the exam list and answers modality worklist\n"
    "queries from it.\n"
    "  --port N      listen on port N (default 105; below 1024 needs root or CAP_NET_BIND_SERVICE)\n"
    "  --config DIR  the configuration folder (default ~/.config/tavren, or TAVREN_CONFIG_DIR)\n"
    "  --help        this text\n"
    "The list is PatientList.txt in the data folder (~/.local/share/tavren, or TAVREN_DATA_DIR):\n"
    "one exam a line, twelve fields each followed by \"^\", read as UTF-8 where its bytes are\n"
    "UTF-8 and as Windows-1252 otherwise. A modality may query once its AE title is a line\n"
    "AE_TITLE= (an address may follow the \"=\") under [RemoteAETs] in TavrenRegistration.ini\n"
    "in the configuration folder; AE titles compare exactly.\n";

}  // namespace

// The session bus connection the desktop's platform plug-in opens lives until exit (sanitized
// builds only).
extern "C" const char* __lsan_default_suppressions() { return "leak:libdcmdata\nleak:libdbus-1\n"; }

int main(int argc, char** argv) {
  // Help needs no display: it is answered before the window system is opened.
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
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
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  // A save killed while it wrote a file in place (the list among them) is settled before anything
  // is read; the log file keeps what was put back and where an old content was kept.
  const std::vector<std::string> settled = files::recoverJournaledSaves();
  frmRegistration form(options);
  for (const std::string& note : settled) {
    form.AddLogLine(QString::fromStdString(note));
    form.KeepLogLine(QString::fromStdString(note));
  }
  const bool listening = form.Form_Load();
  std::printf("TavrenRegistration: port %d, %s; list %s\n", options.port, listening ? "listening" : "not listening",
              form.list().path().string().c_str());
  std::fflush(stdout);
  form.showMaximized();
  return app.exec();
}

// TavrenWorklistServer: answers modality worklist queries from the order source its settings
// choose. "--headless" runs it without windows, logging on standard output until SIGTERM or
// SIGINT; "--config DIR" names the configuration folder. The window comes with its own issue:
// until then every run is headless.

#include "platform/files/Folders.h"
#include "server/app/ShutdownSignals.h"
#include "worklist/core/MWLServer.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <string>
#include <vector>

using namespace tavren;

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  if (!files::takeConfigOption(args, &error)) {
    std::fprintf(stderr, "TavrenWorklistServer: %s\n", error.c_str());
    return 2;
  }
  for (const std::string& a : args) {
    if (a != "--headless") {
      std::fprintf(stderr, "TavrenWorklistServer: unknown option %s\nUsage: TavrenWorklistServer --headless [--config DIR]\n",
                   a.c_str());
      return 2;
    }
  }
  QCoreApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("TavrenWorklistServer"));
  app.setApplicationVersion(QStringLiteral(TAVREN_VERSION));
  worklist::MWLServer server([](const QString& message) {
    std::fprintf(stdout, "\n%s\n", message.toUtf8().constData());
    std::fflush(stdout);
  });
  server.setLogEcho([](const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
    std::fflush(stdout);
  });
  server::ShutdownSignals shutdownSignals;
  QObject::connect(&shutdownSignals, &server::ShutdownSignals::requested, &app, [&](int) {
    server.Shutdown();
    std::fputs("\n", stdout);
    std::fflush(stdout);
    QCoreApplication::exit(0);
  });
  int rc = 0;
  QTimer::singleShot(0, &app, [&] {
    const bool loaded = server.Form_Load();
    std::printf("\nTavrenWorklistServer: mode %s, port %d, %s\n", server.ConnectionMode.toUtf8().constData(),
                server.listenPort(), server.isListening() ? "listening" : "not listening");
    std::fflush(stdout);
    if (!loaded || !server.isListening()) {
      rc = 1;
      QCoreApplication::exit(1);
    }
  });
  const int code = app.exec();
  server.Shutdown();
  return rc ? rc : code;
}

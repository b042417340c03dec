// TavrenWorklistServer: answers modality worklist queries from the order source its settings
// choose. It shows the auto-delay window, then the server window; "--headless" runs it without
// windows, logging on standard output until SIGTERM or SIGINT; "--config DIR" names the
// configuration folder.

#include "platform/files/Folders.h"
#include "server/app/ShutdownSignals.h"
#include "platform/ui/PromptService.h"
#include "worklist/core/MWLServer.h"
#include "worklist/window/MWLServer.h"
#include "worklist/window/frmSplash.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

#include <cstdio>
#include <string>
#include <vector>

using namespace tavren;

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer builds: the toolkit keeps its codec registrations until exit, and with the shared
// libraries of the window loaded their list may be gone before the leak check runs; the window
// libraries keep theirs until exit too.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdcmdata\nleak:libofstd\nleak:libfontconfig\nleak:libQt6Gui\nleak:libQt6Widgets\nleak:libdbus\n";
}
#endif

namespace {

int runWindow(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("TavrenWorklistServer"));
  app.setApplicationVersion(QStringLiteral(TAVREN_VERSION));
  std::unique_ptr<worklist::MWLServer> server;
  std::unique_ptr<worklist::window::MWLServer> form;
  // The start-up delay; TAVREN_SPLASH_SECONDS shortens it.
  int seconds = 60;
  if (const char* s = std::getenv("TAVREN_SPLASH_SECONDS")) seconds = std::max(0, std::atoi(s));
  auto* splash = new worklist::window::frmSplash(seconds, [&] {
    // The server window's countdown starts as the window is made.
    server = std::make_unique<worklist::MWLServer>([](const QString& message) {
      ui::prompts().message(message.toStdString(), "TavrenWorklistServer");
    });
    form = std::make_unique<worklist::window::MWLServer>(*server);
    form->Form_Load();
    form->showMaximized();
  });
  splash->show();
  const int rc = app.exec();
  if (server) server->Shutdown();
  form.reset();
  server.reset();
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  if (!files::takeConfigOption(args, &error)) {
    std::fprintf(stderr, "TavrenWorklistServer: %s\n", error.c_str());
    return 2;
  }
  bool headless = false;
  for (const std::string& a : args) {
    if (a != "--headless") {
      std::fprintf(stderr, "TavrenWorklistServer: unknown option %s\nUsage: TavrenWorklistServer [--headless] [--config DIR]\n",
                   a.c_str());
      return 2;
    }
    headless = true;
  }
  if (!headless) return runWindow(argc, argv);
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

// TavrenWorklistServer: answers modality worklist queries from the order source its settings
// choose. It shows the auto-delay window, then the server window; "--headless" runs it without
// windows, logging on standard output until SIGTERM or SIGINT; "--config DIR" names the
// configuration folder.

#include "platform/files/Folders.h"
#include "server/app/ShutdownSignals.h"
#include "platform/ui/PromptService.h"
#include "worklist/core/MWLServer.h"
#include "worklist/release2012/MWLServer.h"
#include "worklist/release2012/window/MWLServer.h"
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
  // The leak checker's runtime looks this function up by name, hence extern "C". Each "leak:"
  // entry drops reports whose stack touches a matching library. A report left in would make the
  // process exit with an error code, while the headless test expects 0 after SIGTERM.
  return "leak:libdcmdata\nleak:libofstd\nleak:libfontconfig\nleak:libQt6Gui\nleak:libQt6Widgets\nleak:libdbus\n";
}
#endif

namespace {

// Goes to standard output for --help and to standard error after an unknown option. The help test
// searches it for setting and file names such as txtHL7Folder, so a setting renamed here has to be
// renamed there too.
const char kUsage[] =
    "Usage: TavrenWorklistServer [--headless] [--config DIR] [--port N]\n"
    "The modality worklist server: answers worklist queries (C-FIND) from the order source its\n"
    "settings choose.\n"
    "  --headless    no windows: the log goes to standard output, SIGTERM or SIGINT stops it\n"
    "  --config DIR  the configuration folder (default ~/.config/tavren, or TAVREN_CONFIG_DIR)\n"
    "  --port N      listen on port N for this run, in place of the stored port (or the\n"
    "                2012 release's fixed 105)\n"
    "  --help        this text\n"
    "Settings, in PACS.ini in the configuration folder, section [Main] (the window's Options tab\n"
    "writes them):\n"
    "  WorklistPort=105       the port (below 1024 needs root or CAP_NET_BIND_SERVICE)\n"
    "  optTAVREN=True         the order source: one of optTAVREN, optHOMIS, optCaldmoor, optHL7,\n"
    "                         optPalVane, optCustom is True, the others False\n"
    "  txtHL7Folder=DIR       HL7 mode: the folder of *.HL7 order files, read every 60 seconds;\n"
    "                         imported files move to DIR/bak/<day>, files that are no order to\n"
    "                         DIR/error\n"
    "In section [Settings] of \"Modality Worklist.ini\" in the configuration folder (the window's\n"
    "\"query number:\" box):\n"
    "  ResultQueryNumber=300  the most orders an answer holds (TAVREN mode at most 200, HOMIS 10),\n"
    "                         the latest scheduled first, then by accession number; a cut answer\n"
    "                         is logged with the count left out\n"
    "The order sources' databases are named by the first line of DBServer.txt (TAVREN and HL7),\n"
    "HOMIS.txt, CALDMOOR.txt and PALVANE.txt in the configuration folder. Only AE titles listed in\n"
    "the RemoteAETs table of the DICOM database may query; they compare exactly.\n"
    "With Release=2012 in section [Setting] of \"Modality Worklist.ini\" in the configuration folder\n"
    "the server runs as its 2012 release: the source is HOMIS when PACS.ini [Main] has chkHOMIS=1,\n"
    "else Caldmoor when chkCaldmoor=1, else the TAVREN schema, read from HOMIS.txt, CALDMOOR.txt or\n"
    "DBServer.txt, on port 105.\n";

// The start-up callback captures these locals by reference, which holds because app.exec() runs
// inside this same frame. A port of 0 means that --port was not given.
int runWindow(int argc, char** argv, int port) {
  QApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("TavrenWorklistServer"));
  app.setApplicationVersion(QStringLiteral(TAVREN_VERSION));
  std::unique_ptr<worklist::MWLServer> server;
  std::unique_ptr<worklist::window::MWLServer> form;
  std::unique_ptr<worklist::release2012::MWLServer> release2012;
  std::unique_ptr<worklist::release2012::window::MWLServer> form2012;
  // The start-up delay; TAVREN_SPLASH_SECONDS shortens it.
  int seconds = 60;
  // atoi gives 0 for text that is no number and max lifts negatives, so "5" waits 5 seconds while
  // "abc" and "-3" wait none.
  if (const char* s = std::getenv("TAVREN_SPLASH_SECONDS")) seconds = std::max(0, std::atoi(s));
  auto* splash = new worklist::window::frmSplash(seconds, [&] {
    // The server window's countdown starts as the window is made.
    server = std::make_unique<worklist::MWLServer>([](const QString& message) {
      ui::prompts().message(message.toStdString(), "TavrenWorklistServer");
    });
    server->portOverride = port;
    // The 2012 release is built on top of the same server object and keeps using it, so the server
    // is made first in both branches and goes last.
    if (worklist::release2012::selected()) {
      // A start-up failure has been shown; the release then ends.
      release2012 = std::make_unique<worklist::release2012::MWLServer>(*server, [](const QString& message) {
        ui::prompts().message(message.toStdString(), "TavrenWorklistServer");
      });
      form2012 = std::make_unique<worklist::release2012::window::MWLServer>(*release2012);
      if (!form2012->Form_Load(port)) {
        // Ends the running event loop, so app.exec() below returns 1 and the objects made so far
        // are still taken down in order.
        QCoreApplication::exit(1);
        return;
      }
      form2012->show();
      return;
    }
    form = std::make_unique<worklist::window::MWLServer>(*server);
    form->Form_Load();
    form->showMaximized();
  });
  splash->show();
  const int rc = app.exec();
  // The pointer is still null when the program is closed during the start-up delay, before the
  // callback has made a server.
  if (server) server->Shutdown();
  // Windows go before the objects they were built on: form2012 before release2012, and both forms
  // before the server. All of it happens while the QApplication still exists, which widgets need.
  form2012.reset();
  release2012.reset();
  form.reset();
  server.reset();
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Help needs no display: it is answered before any window system is opened.
  for (const std::string& a : args)
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  std::string error;
  // Has to run before the loop below, which knows no --config and would reject it as unknown, and
  // before the release choice, which depends on the configuration folder.
  if (!files::takeConfigOption(args, &error)) {
    std::fprintf(stderr, "TavrenWorklistServer: %s\n", error.c_str());
    return 2;
  }
  bool headless = false;
  int port = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--headless") {
      headless = true;
    } else if (args[i] == "--port") {
      bool ok = false;
      // The ++i consumes the value as well. "--port 11112" gives 11112; "--port" as the last
      // argument and "--port abc" leave ok false; "--port 70000" parses but is beyond the range.
      // All three failures end with exit code 2.
      port = i + 1 < args.size() ? QString::fromStdString(args[++i]).toInt(&ok) : 0;
      if (!ok || port <= 0 || port > 65535) {
        std::fprintf(stderr, "TavrenWorklistServer: --port needs a port number from 1 to 65535\n");
        return 2;
      }
    } else {
      std::fprintf(stderr, "TavrenWorklistServer: unknown option %s\n%s", args[i].c_str(), kUsage);
      return 2;
    }
  }
  if (!headless) return runWindow(argc, argv, port);
  QCoreApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("TavrenWorklistServer"));
  app.setApplicationVersion(QStringLiteral(TAVREN_VERSION));
  // Starts on a new line because the log echo below adds no line ends of its own. The flush
  // matters when output goes to a pipe, where it would otherwise sit in the buffer.
  const auto tell = [](const QString& message) {
    std::fprintf(stdout, "\n%s\n", message.toUtf8().constData());
    std::fflush(stdout);
  };
  worklist::MWLServer server(tell);
  server.portOverride = port;
  std::unique_ptr<worklist::release2012::MWLServer> release2012;
  if (worklist::release2012::selected()) {
    std::printf("TavrenWorklistServer: the 2012 release\n");
    std::fflush(stdout);
    release2012 = std::make_unique<worklist::release2012::MWLServer>(server, tell);
  }
  server.setLogEcho([](const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
    std::fflush(stdout);
  });
  // The local variable named server does not hide the namespace here: a name before :: is looked
  // up among namespaces and types.
  server::ShutdownSignals shutdownSignals;
  // Both signals take the same path, and the listener is shut down before the loop ends with code
  // 0.
  QObject::connect(&shutdownSignals, &server::ShutdownSignals::requested, &app, [&](int) {
    server.Shutdown();
    std::fputs("\n", stdout);
    std::fflush(stdout);
    QCoreApplication::exit(0);
  });
  int rc = 0;
  // Start-up waits for the event loop because QCoreApplication::exit has no effect before exec()
  // runs; a failed start could then not end the program.
  QTimer::singleShot(0, &app, [&] {
    if (release2012) {
      const bool loaded = release2012->Form_Load(port);
      if (!loaded || !server.isListening()) {
        // The reason has been told; a listener opened on the way is closed before the exit.
        server.Shutdown();
        std::printf("\nTavrenWorklistServer 2012 release: source %s, not started\n",
                    release2012->source().toUtf8().constData());
        std::fflush(stdout);
        rc = 1;
        QCoreApplication::exit(1);
        return;
      }
      std::printf("\nTavrenWorklistServer 2012 release: source %s, port %d, listening\n",
                  release2012->source().toUtf8().constData(), server.listenPort());
      std::fflush(stdout);
      return;
    }
    const bool loaded = server.Form_Load();
    // Printed before the outcome is checked, so a failed start also reports its mode and port. The
    // tests wait for the "port N, listening" wording.
    std::printf("\nTavrenWorklistServer: mode %s, port %d, %s\n", server.ConnectionMode.toUtf8().constData(),
                server.listenPort(), server.isListening() ? "listening" : "not listening");
    std::fflush(stdout);
    if (!loaded || !server.isListening()) {
      rc = 1;
      QCoreApplication::exit(1);
    }
  });
  const int code = app.exec();
  // May be the second call, after the signal handler or a failed 2012 start, so Shutdown has to
  // bear being repeated.
  server.Shutdown();
  release2012.reset();
  // A failed start keeps its code 1 even if a signal arriving meanwhile asks for exit code 0.
  return rc ? rc : code;
}

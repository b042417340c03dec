// TavrenServer: the archive server. With "--headless" it runs without windows, logging to
// standard output until SIGTERM or SIGINT; otherwise it shows the start-up delay window and
// then the service window. The argument "1" starts it without listening; "--help" prints the
// options and exits, with or without a display.

#include "ShutdownSignals.h"
#include "platform/files/Folders.h"
#include "server/core/InstanceLock.h"
#include "server/core/ServerCore.h"
#include "server/earlier-releases/EarlierReleases.h"
#include "server/forward/SendQueue.h"
#include "server/settings/ServiceUnit.h"
#include "server/window/ServerForm.h"
#include "platform/shell/host/InTreeHost.h"
#include "server/window/frmOutBox2.h"
#include "server/window/frmSplash.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>

#include <malloc.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace tavren;
using namespace tavren::server;

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer builds: the toolkit keeps its codec registrations until exit, and with the shared
// libraries of the host framework loaded their list may be gone before the leak check runs.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdcmdata\nleak:libofstd\n"; }
#endif

namespace {

// Images arrive one after another in buffers of much the same sizes (the data set, the pixels,
// their coded stream). By default the C library hands a large freed buffer back to the system
// and the next image faults it in again page by page, which on some machines costs more than
// coding the image; the server keeps what it freed for the next image instead (its memory
// stays at its peak rather than shrinking between images), and gives it back once it is idle
// (ServerCore). Each association runs on a thread of its own, and by default each thread of a
// burst gets a pool of its own, whose free end the C library never gives back: fifty
// associations of two 4 MB data sets kept some 700 MB after they ended. A few pools shared by
// every thread cost the receipts no measurable time and keep a third of that at the peak.
void keepFreedMemory() {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_ARENA_MAX, 4);
}

void describe(QCoreApplication& app) {
  app.setApplicationName(QStringLiteral("TavrenServer"));
  app.setApplicationVersion(QStringLiteral(TAVREN_VERSION));
}

void printListening(ServerCore& core) {
  std::printf("TavrenServer: AE title %s, port %d, %s\n", core.aeTitle().toUtf8().constData(), core.listenPort(),
              core.isListening() ? "listening" : "not listening");
  std::fflush(stdout);
}

int runHeadless(int argc, char** argv, const QString& commandLine) {
  QCoreApplication app(argc, argv);
  describe(app);
  InstanceLock lock;
  ServerCore::Options options;
  options.commandLine = commandLine;
  options.headless = true;
  ServerCore core(options);
  core.log().setEcho(true);
  forward::SendQueue sendQueue(core);
  ShutdownSignals shutdownSignals;
  QObject::connect(&shutdownSignals, &ShutdownSignals::requested, &app, [&](int) {
    core.Shutdown();
    std::fflush(stdout);
    QCoreApplication::exit(0);
  });
  // A service manager must see a start that cannot serve as failed: the reason goes to the
  // error output and the program ends with status 1.
  const auto fail = [&](const QString& reason) {
    std::fprintf(stderr, "TavrenServer: %s\n", reason.toUtf8().constData());
    std::fflush(stderr);
    QCoreApplication::exit(1);
  };
  QTimer::singleShot(0, &app, [&] {
    if (lock.otherInstanceRunning()) {
      core.WarnAlreadyRunning();
      fail(QString::fromLatin1(ServerCore::kAlreadyRunning));
      return;
    }
    core.Form_Load();
    if (core.stopping()) return;
    if (!core.StartFailure.isEmpty()) fail(core.StartFailure);
    else if (core.ListenServer && !core.isListening()) fail(core.ListenError);
    else printListening(core);
  });
  const int rc = app.exec();
  core.Shutdown();
  std::fflush(stdout);
  return rc;
}

int runWindow(int argc, char** argv, const QString& commandLine) {
  QApplication app(argc, argv);
  describe(app);
  // The host framework's objects, for the settings window's browse buttons.
  shell::registerInTreeHost();
  InstanceLock lock;
  ServerCore::Options options;
  options.commandLine = commandLine;
  options.ask = [](const QString& question) {
    return QMessageBox::question(nullptr, QStringLiteral("TAVREN PACS DICOM Server"), question,
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  options.tell = [](const QString& text) {
    QMessageBox::information(nullptr, QStringLiteral("TAVREN PACS DICOM Server"), text);
  };
  ServerCore core(options);
  auto form = std::make_unique<ServerForm>(core);
  forward::SendQueue sendQueue(core);
  std::unique_ptr<frmOutBox2> outBox;
  sendQueue.show = [&] {
    if (!outBox) outBox = std::make_unique<frmOutBox2>(sendQueue);
    if (!outBox->isVisible()) outBox->showMaximized();
  };
  bool loaded = false;
  auto load = [&] {
    if (!loaded) {
      loaded = true;
      form->Form_Load();
      // A connection file that cannot be used ends the start with its reason.
      if (!core.StartFailure.isEmpty()) {
        std::fprintf(stderr, "TavrenServer: %s\n", core.StartFailure.toUtf8().constData());
        if (options.tell) options.tell(core.StartFailure);
        QCoreApplication::exit(1);
      }
    }
  };
  // The start-up delay; TAVREN_SPLASH_SECONDS shortens it for tests.
  int seconds = 60;
  if (const char* s = std::getenv("TAVREN_SPLASH_SECONDS")) seconds = std::max(0, std::atoi(s));
  QTimer::singleShot(0, &app, [&] {
    if (lock.otherInstanceRunning()) {
      // The warning goes through the window's log, which loads the window at once.
      load();
      core.WarnAlreadyRunning();
    }
    auto* splash = new frmSplash(seconds, [&] {
      load();
      form->showMaximized();
    });
    splash->show();
  });
  const int rc = app.exec();
  core.Shutdown();
  return rc;
}

}  // namespace

const char kUsage[] =
    "Usage: TavrenServer [--headless] [--config DIR] [1]\n"
    "The archive server: stores received images, answers queries, retrieves and verifications.\n"
    "\n"
    "  --headless    run without windows, logging to standard output until SIGTERM or SIGINT\n"
    "  --config DIR  read and write the settings in DIR (default: $TAVREN_CONFIG_DIR or\n"
    "                ~/.config/tavren); PACS.ini there holds the server's settings\n"
    "                (its key Release in section SERVER, \"2014\", \"2016\" or \"2021\", runs the\n"
    "                server as that earlier release; empty or anything else: the current one;\n"
    "                its key MaxDataSetMB, 4096 unless set, is the largest data set in\n"
    "                megabytes a C-STORE may bring: a larger one is refused with C000 and\n"
    "                an Error Comment naming the limit, and nothing of it is kept; a value\n"
    "                that is not a whole number from 1 to 1048576 is logged at start and\n"
    "                4096 is used)\n"
    "  1             start without listening for DICOM associations\n"
    "  --help        print this text and exit\n";

int main(int argc, char** argv) {
  keepFreedMemory();
  std::vector<std::string> args(argv + 1, argv + argc);
  const auto given = [&](const char* option) { return std::find(args.begin(), args.end(), option) != args.end(); };
  if (given("--help") || given("-h")) {
    std::fputs(kUsage, stdout);
    // The release of the settings folder that a start with these options would use.
    std::string ignored;
    files::takeConfigOption(args, &ignored);
    const QString release = EarlierReleases::DescribeSetting(EarlierReleases::ReadReleaseSetting());
    std::printf("\n%s\n", release.toUtf8().constData());
    return 0;
  }
  std::string error;
  if (!files::takeConfigOption(args, &error)) {
    std::fprintf(stderr, "TavrenServer: %s\n", error.c_str());
    return 2;
  }
  bool headless = false;
  QStringList rest;
  for (const std::string& a : args) {
    if (a == kHeadlessOption) headless = true;
    else rest << QString::fromStdString(a);
  }
  // Only the exact text "1" changes behaviour.
  const QString commandLine = rest.join(QLatin1Char(' '));
  return headless ? runHeadless(argc, argv, commandLine) : runWindow(argc, argv, commandLine);
}

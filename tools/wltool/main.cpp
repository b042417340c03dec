// wltool: the worklist server's developer tool.
//   wltool fixtures FOLDER [--orders N] [--date YYYYMMDD] [--days D] [--config DIR]
// fills the order-source fixtures (embedded databases in FOLDER) with N x-ray orders per source
// for the day (or spread over D days from it, for the bench); with --config also writes the
// connection files that reach them.
//   wltool window [--tab N] --grab OUT.png [--config DIR]
// loads the server window on the core from the settings, offscreen and without opening a
// listener, and saves it (tab N shown, 0 to 4) as a picture. With the setting "Modality
// Worklist"/"Setting"/"Release" = "2012" it shows that release's two-tab window (tab 0 or 1).

#include "platform/files/Folders.h"
#include "tools/batch/VerbUsage.h"
#include "worklist/core/MWLServer.h"
#include "worklist/core/WorklistFixtures.h"
#include "worklist/window/MWLServer.h"
#include "worklist/release2012/window/MWLServer.h"

#include <QApplication>
#include <QTabWidget>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace tavren;

namespace {

const char kUsage[] =
    "Usage: wltool fixtures FOLDER [--orders N] [--date YYYYMMDD] [--days D] [--config DIR]\n"
    "           Fills the order sources' fixtures, embedded databases in FOLDER, with N x-ray orders\n"
    "           per source for the day (or spread over D days from it); with --config also writes\n"
    "           the connection files that reach them into DIR.\n"
    "       wltool window [--tab N] --grab OUT.png [--config DIR]\n"
    "           Draws the server window from the settings, offscreen and without a listener, with\n"
    "           tab N shown (0 to 4; 0 or 1 for the 2012 release), and saves it as OUT.png.\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

int fixtures(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 3) return usage();
  const QString folder = QString::fromLocal8Bit(argv[2]);
  int orders = 10, days = 1;
  QDate day = QDate::currentDate();
  QString config;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return usage();
    const QString v = QString::fromLocal8Bit(argv[++i]);
    bool ok = true;
    if (a == "--orders") orders = v.toInt(&ok);
    else if (a == "--date") day = QDate::fromString(v, QStringLiteral("yyyyMMdd")), ok = day.isValid();
    else if (a == "--days") days = v.toInt(&ok), ok = ok && days > 0;
    else if (a == "--config") config = v;
    else return usage();
    if (!ok || orders < 0) return usage();
  }
  QString error;
  auto c = worklist::openFixtureFolder(folder, &error);
  if (!c || !worklist::writeOrderFixtures(*c, orders, day, &error, days) ||
      (!config.isEmpty() && !worklist::writeFixtureConnectionFiles(folder, config, &error))) {
    std::fprintf(stderr, "wltool: %s\n", error.toUtf8().constData());
    return 1;
  }
  std::printf("%d orders per source on %s in %s\n", orders, day.toString(QStringLiteral("yyyy-MM-dd")).toUtf8().constData(),
              folder.toUtf8().constData());
  return 0;
}

int window(int argc, char** argv) {
  std::vector<std::string> args(argv + 2, argv + argc);
  std::string error;
  if (!files::takeConfigOption(args, &error)) {
    std::fprintf(stderr, "wltool: %s\n", error.c_str());
    return 2;
  }
  int tab = 0;
  QString grab;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i + 1 >= args.size()) return usage();
    const std::string& a = args[i];
    const std::string& v = args[++i];
    if (a == "--tab") {
      char* end = nullptr;
      tab = static_cast<int>(std::strtol(v.c_str(), &end, 10));
      if (*end || tab < 0 || tab > 4) return usage();
    } else if (a == "--grab") {
      grab = QString::fromStdString(v);
    } else {
      return usage();
    }
  }
  if (grab.isEmpty()) return usage();
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  const auto tell = [](const QString& message) { std::fprintf(stderr, "wltool: %s\n", message.toUtf8().constData()); };
  worklist::MWLServer core(tell);
  core.listenOnLoad = false;
  bool saved = false;
  if (worklist::release2012::selected()) {
    if (tab > 1) return usage();
    worklist::release2012::MWLServer server(core, tell);
    server.listenOnLoad = false;
    worklist::release2012::window::MWLServer form(server);
    form.Form_Load();
    form.SSTab1->setCurrentIndex(tab);
    form.show();
    QCoreApplication::processEvents();
    form.refresh();
    saved = form.grab().save(grab);
  } else {
    worklist::window::MWLServer form(core);
    form.Form_Load();
    form.SSTab1->setCurrentIndex(tab);
    form.resize(1280, 800);
    form.show();
    QCoreApplication::processEvents();
    form.refresh();
    saved = form.grab().save(grab);
  }
  core.Shutdown();
  if (!saved) {
    std::fprintf(stderr, "wltool: cannot write %s\n", grab.toUtf8().constData());
    return 1;
  }
  std::printf("%s\n", grab.toUtf8().constData());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (tavren::tools::PrintHelpIfAsked(argc, argv, kUsage, "wltool")) return 0;
  if (argc >= 2 && std::string(argv[1]) == "fixtures") return fixtures(argc, argv);
  if (argc >= 2 && std::string(argv[1]) == "window") return window(argc, argv);
  return usage();
}

// wltool: the worklist server's developer tool.
//   wltool fixtures FOLDER [--orders N] [--date YYYYMMDD] [--days D] [--config DIR]
// fills the order-source fixtures (embedded databases in FOLDER) with N x-ray orders per source
// for the day (or spread over D days from it, for the bench); with --config also writes the
// connection files that reach them.

#include "platform/files/Folders.h"
#include "worklist/core/WorklistFixtures.h"

#include <QCoreApplication>

#include <cstdio>
#include <string>

using namespace tavren;

namespace {

int usage() {
  std::fprintf(stderr, "Usage: wltool fixtures FOLDER [--orders N] [--date YYYYMMDD] [--days D] [--config DIR]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 3 || std::string(argv[1]) != "fixtures") return usage();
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

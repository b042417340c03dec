#pragma once
// Helpers of the archive server tests: the Qt application, free loopback ports, generated
// images, and the DCMTK tools run while the calling thread keeps its event loop going (the
// server's logic thread).

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTimer>

#include "platform/testing/TestSupport.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tavren::test {

// The program's Qt application, made on first use; the server's logic thread is the test's.
inline QCoreApplication& app() {
  static int argc = 1;
  static char name[] = "tavren_server_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* a =
      QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
  return *a;
}

// Waits (running the event loop) until the process printed `text` or the time is up.
inline bool waitForOutput(QProcess& p, QString& seen, const QString& text, int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    p.waitForReadyRead(100);
    seen += QString::fromUtf8(p.readAllStandardOutput());
    if (seen.contains(text)) return true;
    if (p.state() == QProcess::NotRunning) return false;
  }
  return false;
}

// A loopback port kept for the current test.
inline int freePort() { return reservedPort(); }

inline bool haveTool(const QString& name) { return !QStandardPaths::findExecutable(name).isEmpty(); }

// One image to generate: attributes by pydicom keyword; `remove` drops defaults.
struct ImageRecipe {
  std::filesystem::path file;
  QJsonObject attrs;
  QStringList remove;
  bool pixels = true;
  int colourPlanar = -1;  // RGB pixels with this Planar Configuration; -1: grey
};

// Generates the images with the system Python's pydicom; false when that is not available.
inline bool makeImages(const std::vector<ImageRecipe>& recipes, const std::filesystem::path& scratch) {
  QJsonArray list;
  for (const auto& s : recipes) {
    QJsonObject o;
    o[QStringLiteral("file")] = QString::fromStdString(s.file.string());
    o[QStringLiteral("attrs")] = s.attrs;
    o[QStringLiteral("remove")] = QJsonArray::fromStringList(s.remove);
    o[QStringLiteral("pixels")] = s.pixels;
    if (s.colourPlanar >= 0) o[QStringLiteral("colour")] = s.colourPlanar;
    list.append(o);
  }
  const auto json = scratch / "images.json";
  QFile f(QString::fromStdString(json.string()));
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.write(QJsonDocument(list).toJson());
  f.close();
  QProcess p;
  p.start(QStringLiteral(TAVREN_TEST_PYTHON),
          {QStringLiteral(TAVREN_SOURCE_DIR "/server/core/tests/make_images.py"), f.fileName()});
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

struct ToolRun {
  int exitCode = -1;
  QString output;
};

// Runs a tool while this thread's event loop keeps running; bounded by timeoutMs.
inline ToolRun runTool(const QString& program, const QStringList& args, int timeoutMs = 60000) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  QEventLoop loop;
  QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
  QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  p.start(program, args);
  if (p.state() != QProcess::NotRunning || p.waitForStarted(5000)) loop.exec();
  if (p.state() != QProcess::NotRunning) {
    p.kill();
    p.waitForFinished(5000);
  }
  ToolRun r;
  r.output = QString::fromLocal8Bit(p.readAll());
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return r;
}

// Waits until a server core has put every converted file in place: its conversions run after
// the answer, their last step on this thread, whose events run meanwhile.
template <typename Core>
bool settleConversions(Core& core, int limitMs = 60000) {
  return waitUntil(
      [&] {
        QCoreApplication::processEvents();
        auto* c = core.conversions();
        return !c || c->outstanding() == 0;
      },
      limitMs);
}

// storescu of files to the server at `port`; the tool's exit code and output.
inline ToolRun storeFiles(int port, const QStringList& files, const QString& calledAe = QStringLiteral("TAVREN")) {
  QStringList args{QStringLiteral("-v"), QStringLiteral("-aec"), calledAe, QStringLiteral("127.0.0.1"), QString::number(port)};
  args << files;
  return runTool(QStringLiteral("storescu"), args);
}

// Moves the "IMAGES" folder the server stored its images in (under the data folder) aside, as a
// share that went away; its path, empty when there is none.
inline QString moveArchiveImagesAway(const std::filesystem::path& dataFolder) {
  QString images;
  for (QDirIterator it(QString::fromStdString(dataFolder.string()), {QStringLiteral("IMAGES")}, QDir::Dirs,
                       QDirIterator::Subdirectories);
       it.hasNext();)
    images = it.next();
  return !images.isEmpty() && QDir().rename(images, images + QStringLiteral(".away")) ? images : QString();
}

}  // namespace tavren::test

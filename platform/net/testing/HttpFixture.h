#pragma once
// The tests' web server: platform/net/testing/http_fixture.py in the system Python, on a loopback
// port it picks itself, serving files under a folder and a few fixed paths (see the script).
// Started by the test and stopped when the fixture ends. FtpFixture does the same with
// ftp_fixture.py (Debian's python3-pyftpdlib): port() is 0 when that is not installed.

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace tavren::test {

class HttpFixture {
 public:
  // More options of the script (--login USER:PASSWORD, --tls-cert FILE --tls-key FILE) may follow.
  explicit HttpFixture(const QString& root = QDir::tempPath(), const QStringList& options = {})
      : HttpFixture(QStringLiteral(TAVREN_SOURCE_DIR "/platform/net/testing/http_fixture.py"), root, options) {}
  ~HttpFixture() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(30000);
    }
  }
  HttpFixture(const HttpFixture&) = delete;
  HttpFixture& operator=(const HttpFixture&) = delete;

  // 0 when the server did not start.
  int port() const { return port_; }

 protected:
  HttpFixture(const QString& script, const QString& root, const QStringList& options) {
    process_.start(QStringLiteral("/usr/bin/python3"), QStringList{script, QStringLiteral("--root"), root} + options);
    if (!process_.waitForStarted(30000)) return;
    // The first line is the port: the server listens before it prints it.
    for (int i = 0; i < 4 && !process_.canReadLine() && process_.state() == QProcess::Running; ++i)
      process_.waitForReadyRead(30000);
    port_ = process_.readLine().trimmed().toInt();
  }

 private:
  QProcess process_;
  int port_ = 0;
};

// Serves the folder to anonymous and to tavren:plumbo; with --slow at 4 KiB a second.
class FtpFixture : public HttpFixture {
 public:
  explicit FtpFixture(const QString& root, const QStringList& options = {})
      : HttpFixture(QStringLiteral(TAVREN_SOURCE_DIR "/platform/net/testing/ftp_fixture.py"), root, options) {}
};

}  // namespace tavren::test

#pragma once
// The tests' mail server: the system Python's aiosmtpd on a free loopback port, keeping what
// arrives in a maildir under the test's folder (read back through read_mail.py beside this
// header). Started by the test and stopped when the fixture ends; available() is false where
// aiosmtpd is not installed, and the test then reports it missing (TAVREN_MISSING_TOOL).

#include "platform/testing/TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavren::test {

class SmtpFixture {
 public:
  explicit SmtpFixture(const QString& folder) : maildir_(QDir(folder).filePath(QStringLiteral("maildir"))) {
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import aiosmtpd")}) != 0)
      return;
    port_ = unusedPort();
    process_.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral("-m"), QStringLiteral("aiosmtpd"), QStringLiteral("-n"), QStringLiteral("-l"),
                    QStringLiteral("127.0.0.1:%1").arg(port_), QStringLiteral("-c"),
                    QStringLiteral("aiosmtpd.handlers.Mailbox"), maildir_});
    if (!process_.waitForStarted(30000) || !waitForPort(port_)) port_ = 0;
  }
  ~SmtpFixture() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(30000);
    }
  }
  SmtpFixture(const SmtpFixture&) = delete;
  SmtpFixture& operator=(const SmtpFixture&) = delete;

  bool available() const { return port_ != 0; }
  int port() const { return port_; }

  // The messages received so far (see read_mail.py for the fields).
  QJsonArray messages() const {
    if (!QDir(maildir_).exists()) return {};
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(TAVREN_SOURCE_DIR "/platform/net/testing/read_mail.py"), maildir_});
    reader.waitForFinished(30000);
    return QJsonDocument::fromJson(reader.readAllStandardOutput()).array();
  }

  // A port nothing listens on, kept so for the current test.
  static int unusedPort() { return reservedPort(); }

 private:
  QString maildir_;
  QProcess process_;
  int port_ = 0;
};

}  // namespace tavren::test

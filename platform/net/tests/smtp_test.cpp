/*
 * Sends a message through SendMail to a local SMTP server and compares what arrived, field by
 * field, with what was given, then checks the refusals. The fixture hands received messages back
 * as JSON, so the expectations rest on what the server saw and not on what SendMail reports. The
 * refusal cases start from one shared set of settings, and each checks the reason text and that
 * the password is not in it.
 */
#include "platform/net/SMTPMail.h"
#include "platform/net/testing/SmtpFixture.h"

#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace tavren::net {
namespace {

// The file is closed when f goes out of scope, so the bytes are written before the caller uses the
// path. EXPECT stands here because ASSERT cannot be used in a function that returns a value.
QString writeFile(const test::TempDir& dir, const char* name, const QByteArray& bytes) {
  const QString path = QString::fromStdString((dir / name).string());
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
  return path;
}

TEST(SendMail, DeliversRecipientsSubjectBodyAndAttachmentsAsSent) {
  test::TempDir dir;
  test::SmtpFixture server(QString::fromStdString(dir.path().string()));
  if (!server.available()) TAVREN_MISSING_TOOL() << "aiosmtpd is not installed";
  // The length is given because the data starts with a NUL byte: read as a C string it would be
  // empty. The 11 bytes also hold a CR LF pair, which a text transfer could alter.
  const QByteArray binary("\x00\xff\r\n\x89PNG  \x00", 11);
  MailMessage m;
  m.To = {QStringLiteral("a@x.org"), QStringLiteral("b@x.org")};
  m.Subject = QStringLiteral("CR  O'NEIL, JOSÉ");
  // The indentation, the trailing spaces and the lack of a final line break are compared exactly
  // below.
  m.Body = QStringLiteral("Line one\r\n  indented\r\nlast  ");
  m.Attachments = {writeFile(dir, "IMG1.jpg", binary), writeFile(dir, "notes.txt", "plain\n"),
                   writeFile(dir, "Result.PDF", "%PDF-1.4\n")};
  SMTPSettings s;
  s.SMTPServer = QStringLiteral("127.0.0.1");
  s.SMTPPort = server.port();
  s.SMTPFrom = QStringLiteral("pacs@hospital.example");
  QString error;
  ASSERT_TRUE(SendMail(s, m, &error)) << error.toStdString();

  const QJsonArray got = server.messages();
  ASSERT_EQ(got.size(), 1);
  const QJsonObject mail = got[0].toObject();
  EXPECT_EQ(mail["mailfrom"].toString(), "pacs@hospital.example");
  EXPECT_EQ(mail["rcptto"].toString(), "a@x.org, b@x.org");
  EXPECT_EQ(mail["to"].toString(), "a@x.org, b@x.org");
  EXPECT_EQ(mail["subject"].toString(), m.Subject);
  EXPECT_EQ(mail["body"].toString(), m.Body);
  // The id is 36 hex digits and dashes, followed by the domain of the sender's address.
  EXPECT_TRUE(QRegularExpression("^<[0-9a-f-]{36}@hospital\\.example>$").match(mail["messageid"].toString()).hasMatch())
      << mail["messageid"].toString().toStdString();
  const QJsonArray parts = mail["attachments"].toArray();
  ASSERT_EQ(parts.size(), 3);
  EXPECT_EQ(parts[0].toObject()["type"].toString(), "application/octet-stream");
  EXPECT_EQ(parts[2].toObject()["name"].toString(), "Result.PDF");
  EXPECT_EQ(parts[2].toObject()["type"].toString(), "application/pdf");
  EXPECT_EQ(parts[0].toObject()["name"].toString(), "IMG1.jpg");
  // Compared as hex, because bytes such as NUL and 0xff are not plain JSON text.
  EXPECT_EQ(parts[0].toObject()["hex"].toString(), QString::fromLatin1(binary.toHex()));
  EXPECT_EQ(parts[1].toObject()["name"].toString(), "notes.txt");
  EXPECT_EQ(parts[1].toObject()["hex"].toString(), QString::fromLatin1(QByteArray("plain\n").toHex()));
}

TEST(SendMail, RefusesWhatCannotGoAndNeverNamesThePassword) {
  test::TempDir dir;
  MailMessage m;
  m.To = {QStringLiteral("a@x.org")};
  m.Subject = QStringLiteral("S");
  SMTPSettings base;
  base.SMTPServer = QStringLiteral("127.0.0.1");
  base.SMTPPort = test::SmtpFixture::unusedPort();
  base.SMTPFrom = QStringLiteral("pacs@hospital.example");
  base.User = QStringLiteral("mailer");
  base.Password = QStringLiteral("Pa55-word-Z");

  struct Case {
    const char* name;
    std::function<void(SMTPSettings&, MailMessage&)> change;
    const char* says;
  };
  // The first case changes nothing, so it fails only at the unused port. The address case carries
  // a line break that would otherwise start a header of its own.
  const Case cases[] = {
      {"nothing listens", [](SMTPSettings&, MailMessage&) {}, "could not be sent"},
      {"no server set", [](SMTPSettings& s, MailMessage&) { s.SMTPServer.clear(); }, "No mail server"},
      {"no sender", [](SMTPSettings& s, MailMessage&) { s.SMTPFrom.clear(); }, "No sender"},
      {"no recipient", [](SMTPSettings&, MailMessage& msg) { msg.To.clear(); }, "no recipient"},
      {"header in an address", [](SMTPSettings&, MailMessage& msg) { msg.To = {"a@x.org\r\nBcc: c@x.org"}; }, "not an e-mail"},
      {"missing attachment", [](SMTPSettings&, MailMessage& msg) { msg.Attachments = {"/nonexistent/IMG9.jpg"}; },
       "IMG9.jpg cannot be read"},
      {"login in the clear to another host", [](SMTPSettings& s, MailMessage&) { s.SMTPServer = "mail.example.org"; },
       "needs TLS"},
  };
  for (const Case& c : cases) {
    // Fresh copies for each case, so that a cleared field does not carry over into the next.
    SMTPSettings s = base;
    MailMessage msg = m;
    c.change(s, msg);
    QString error;
    EXPECT_FALSE(SendMail(s, msg, &error)) << c.name;
    EXPECT_TRUE(error.contains(QLatin1String(c.says))) << c.name << ": " << error.toStdString();
    EXPECT_FALSE(error.contains(base.Password)) << c.name;
  }
}

}  // namespace
}  // namespace tavren::net

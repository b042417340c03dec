// The HTTP transport against a loopback web server of the test's own: the field table and its
// encoding, what a GET and a POST put on the wire, whole replies, statuses and the timeout.
#include "platform/net/HTTPClass.h"
#include "platform/net/testing/HttpFixture.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSslConfiguration>
#include <QTcpServer>

using namespace tavren;
using net::HTTPClass;

namespace {

QCoreApplication& app() {
  static int argc = 1;
  static char name[] = "platform_net_test";
  static char* argv[] = {name, nullptr};
  static auto* a = new QCoreApplication(argc, argv);
  return *a;
}

}  // namespace

class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    ASSERT_GT(server.port(), 0) << "the test's web server did not start";
  }
  test::HttpFixture server;
};

TEST(HttpFieldsTest, TableEncodingAndGrowth) {
  HTTPClass h;
  EXPECT_EQ(h.BuildFormData(), "");
  h.setFields("Username", "abc");
  h.setFields("Email", "a b&c");
  EXPECT_EQ(h.BuildFormData(), "Username=abc&Email=a%20b%26c");
  // A name given again in other letters replaces the value and keeps the first spelling.
  h.setFields("USERNAME", "xyz");
  EXPECT_EQ(h.BuildFormData(), "Username=xyz&Email=a%20b%26c");
  EXPECT_EQ(h.Fields("email"), "a b&c");
  EXPECT_EQ(h.Fields("nobody"), "");
  EXPECT_EQ(h.FindField("nobody", false), -1);

  // Only letters and digits stay; the rest by their low byte.
  const std::pair<QString, QString> cases[] = {
      {"", ""},
      {"Az09", "Az09"},
      {"-", "%2D"},
      {".", "%2E"},
      {"~", "%7E"},
      {QString(QChar(233)), "%E9"},
      {"\n", "%0A"},
      {QString(QChar(0x141)), "A"},  // code 321: by its low byte, 0x41
      {QString(QChar(0x120)), "%20"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(HTTPClass::URLEncode(in), out) << in.toStdString();

  // 11 slots at first: the 11th name fills the last slot and grows the table once, the 21st again.
  HTTPClass t;
  EXPECT_EQ(t.slotCount(), 11);
  for (int i = 0; i < 10; ++i) t.setFields(QStringLiteral("f%1").arg(i), "v");
  EXPECT_EQ(t.slotCount(), 11);
  t.setFields("f10", "v");
  EXPECT_EQ(t.slotCount(), 21);
  for (int i = 11; i < 21; ++i) t.setFields(QStringLiteral("f%1").arg(i), "v");
  EXPECT_EQ(t.slotCount(), 31);
  EXPECT_EQ(t.FindField("F20", false), 20);
}

TEST_F(HttpTest, GetPutsTheFieldsInTheQueryAndPostInTheBody) {
  HTTPClass h;
  h.setFields("Username", "abc");
  h.setFields("Email", "a b&c");
  h.setFields("Mark", "x-y.z~");
  ASSERT_TRUE(h.OpenHTTP("127.0.0.1", server.port(), "u", "p")) << h.lastError().toStdString();
  QString got = QString::fromLatin1(h.SendRequest("/echo/x", "get", "ignored", 1));
  EXPECT_EQ(h.Status(), 200);
  // The encoded bytes reach the server as they were built, not re-encoded.
  EXPECT_TRUE(got.startsWith("GET /echo/x?Username=abc&Email=a%20b%26c&Mark=x%2Dy%2Ez%7E\n")) << got.toStdString();
  EXPECT_TRUE(got.contains("User-Agent: HTTP Client")) << got.toStdString();
  EXPECT_TRUE(got.contains("Pragma: no-cache"));

  got = QString::fromLatin1(h.SendRequest("/echo/y", "POST", {}, 0));
  EXPECT_TRUE(got.startsWith("POST /echo/y\n")) << got.toStdString();
  EXPECT_TRUE(got.contains("application/x-www-form-urlencoded"));
  EXPECT_TRUE(got.endsWith("\n\nUsername=abc&Email=a%20b%26c&Mark=x%2Dy%2Ez%7E")) << got.toStdString();
  EXPECT_FALSE(got.contains("Pragma"));

  // Without fields a POST carries no header and no body.
  HTTPClass bare;
  ASSERT_TRUE(bare.OpenHTTP("http://localhost", server.port(), {}, {}));
  got = QString::fromLatin1(bare.SendRequest("echo/z", "POST", {}, 0));
  EXPECT_TRUE(got.startsWith("POST /echo/z\n")) << got.toStdString();
  EXPECT_FALSE(got.contains("Content-Type", Qt::CaseInsensitive)) << got.toStdString();
  EXPECT_TRUE(got.endsWith("\n\n")) << got.toStdString();
}

TEST_F(HttpTest, WholeRepliesStatusesAndLogin) {
  HTTPClass h;
  // The port given is the port used (the fixture's is never 80).
  ASSERT_TRUE(h.OpenHTTP("127.0.0.1", server.port(), "tavren", "plumbo"));
  for (int size : {0, 1, 1024, 2500, 300000}) {
    const QByteArray body = h.SendRequest("/size/" + QString::number(size), "GET", {}, 0);
    ASSERT_EQ(body.size(), size);
    EXPECT_EQ(h.Status(), 200);
    if (size) {
      EXPECT_EQ(static_cast<unsigned char>(body[size - 1]), ((size - 1) * 7) % 251);
    }
  }
  // An error page comes back like any other body, with its status.
  EXPECT_EQ(h.SendRequest("/missing", "GET", {}, 0), "no such page");
  EXPECT_EQ(h.Status(), 404);
  EXPECT_EQ(h.SendRequest("/chunked", "GET", {}, 0), "hello world");
  EXPECT_TRUE(h.lastError().isEmpty());
  // A reply that breaks off gives what came and says so.
  EXPECT_EQ(h.SendRequest("/short", "GET", {}, 0), "0123456789");
  EXPECT_EQ(h.Status(), 200);
  EXPECT_TRUE(h.lastError().contains("broke off")) << h.lastError().toStdString();
  // The login answers the server's challenge.
  EXPECT_EQ(h.SendRequest("/login", "GET", {}, 0), "welcome tavren");
  EXPECT_EQ(h.Status(), 200);
  HTTPClass wrong;
  ASSERT_TRUE(wrong.OpenHTTP("127.0.0.1", server.port(), "tavren", "nope"));
  EXPECT_EQ(wrong.SendRequest("/login", "GET", {}, 0), "who are you");
  EXPECT_EQ(wrong.Status(), 401);
}

TEST_F(HttpTest, ServersThatCannotBeReachedOrNeverAnswer) {
  // Listening but never answering: the request ends in its timeout.
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  HTTPClass h;
  h.setTimeout(300);
  h.setFields("Password", "plumbo");
  ASSERT_TRUE(h.OpenHTTP("127.0.0.1", silent.serverPort(), "tavren", "plumbo"));
  QElapsedTimer clock;
  clock.start();
  EXPECT_TRUE(h.SendRequest("/apps/x", "GET", {}, 1).isEmpty());
  EXPECT_EQ(h.Status(), 0);
  EXPECT_LT(clock.elapsed(), 20000);
  EXPECT_TRUE(h.lastError().contains("did not answer")) << h.lastError().toStdString();

  // Nobody listening: empty, status 0, and the reason names neither the password nor the query.
  const int closedPort = tavren::test::reservedPort();
  ASSERT_TRUE(h.OpenHTTP("127.0.0.1", closedPort, "tavren", "plumbo"));
  EXPECT_TRUE(h.SendRequest("/apps/x", "GET", {}, 1).isEmpty());
  EXPECT_EQ(h.Status(), 0);
  EXPECT_FALSE(h.lastError().isEmpty());
  EXPECT_FALSE(h.lastError().contains("plumbo")) << h.lastError().toStdString();

  // Plain http leaves the machine for no one; a host must be a host.
  for (const char* bad : {"updates.example.org", "http://10.1.2.3", "", "host/path", "user@127.0.0.1"}) {
    EXPECT_FALSE(h.OpenHTTP(bad, 88, "tavren", "plumbo")) << bad;
    EXPECT_FALSE(h.lastError().isEmpty());
    EXPECT_FALSE(h.isOpen());
  }
  EXPECT_FALSE(h.OpenHTTP("127.0.0.1", 0, {}, {}));
  EXPECT_TRUE(h.SendRequest("/x", "GET", {}, 0).isEmpty());
  // https may go to another machine: opening only records where to, and asks nothing yet.
  EXPECT_TRUE(h.OpenHTTP("https://updates.example.org", 8443, "tavren", "plumbo")) << h.lastError().toStdString();
  EXPECT_TRUE(h.isOpen());
}

TEST(HttpsTest, ACertificateThatDoesNotCheckOutEndsTheRequest) {
  app();
  test::TempDir dir;
  const QString cert = QString::fromStdString((dir / "cert.pem").string());
  const QString key = QString::fromStdString((dir / "key.pem").string());
  QProcess openssl;
  openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-addext",
                            "subjectAltName=IP:127.0.0.1", "-days", "1", "-keyout", key, "-out", cert});
  if (!openssl.waitForStarted(30000)) TAVREN_MISSING_TOOL() << "openssl is not installed";
  ASSERT_TRUE(openssl.waitForFinished(60000));
  ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
  test::HttpFixture server(QString::fromStdString(dir.path().string()), {"--tls-cert", cert, "--tls-key", key});
  ASSERT_GT(server.port(), 0);

  HTTPClass h;
  ASSERT_TRUE(h.OpenHTTP("https://127.0.0.1", server.port(), "tavren", "plumbo")) << h.lastError().toStdString();
  EXPECT_TRUE(h.SendRequest("/login", "GET", {}, 1).isEmpty());
  EXPECT_EQ(h.Status(), 0);
  EXPECT_TRUE(h.lastError().contains("certificate")) << h.lastError().toStdString();

  // Trusted, the same server answers over TLS, login and all; under another name it is refused.
  const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
  QSslConfiguration trusting = before;
  trusting.addCaCertificates(cert);
  QSslConfiguration::setDefaultConfiguration(trusting);
  EXPECT_EQ(h.SendRequest("/login", "GET", {}, 1), "welcome tavren") << h.lastError().toStdString();
  EXPECT_EQ(h.Status(), 200);
  ASSERT_TRUE(h.OpenHTTP("https://localhost", server.port(), "tavren", "plumbo"));
  EXPECT_TRUE(h.SendRequest("/login", "GET", {}, 1).isEmpty());
  EXPECT_TRUE(h.lastError().contains("certificate")) << h.lastError().toStdString();
  QSslConfiguration::setDefaultConfiguration(before);
}

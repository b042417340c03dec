// Downloads into a local file against loopback web and FTP servers of the test's own: whole files
// with their progress, the replies that fail, a transfer stopped half way, and what each of these
// leaves in the folder.
#include "platform/net/Downloader.h"
#include "platform/net/testing/HttpFixture.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <filesystem>
#include <fstream>

using namespace tavren;

namespace {

void downloadTestApp() {
  static int argc = 1;
  static char name[] = "platform_net_download_test";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

QByteArray pattern(int n) {
  QByteArray out(n, '\0');
  for (int i = 0; i < n; ++i) out[i] = static_cast<char>((i * 7) % 251);
  return out;
}

QByteArray readAll(const std::filesystem::path& path) {
  QFile f(QString::fromStdString(path.string()));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const std::filesystem::path& path, const QByteArray& data) {
  std::ofstream(path, std::ios::binary).write(data.constData(), data.size());
}

QStringList entries(const std::filesystem::path& dir) {
  return QDir(QString::fromStdString(dir.string())).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

QString str(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

}  // namespace

TEST(DownloadTest, WholeFilesArriveWithTheirProgress) {
  downloadTestApp();
  test::TempDir served, into;
  const QByteArray big = pattern(2 * 1024 * 1024);
  writeFile(served / "big.dcm", big);
  test::HttpFixture server(str(served.path()));
  ASSERT_GT(server.port(), 0);
  const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(server.port());

  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
  auto record = [&](std::uint64_t done, std::uint64_t total) {
    reports.emplace_back(done, total);
    return true;
  };
  auto result = net::DownloadToFile(base + "big.dcm", str(into / "big.dcm"), record);
  ASSERT_TRUE(result.ok) << result.message.toStdString();
  EXPECT_EQ(readAll(into / "big.dcm"), big);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), std::make_pair(std::uint64_t(big.size()), std::uint64_t(big.size())));
  for (size_t i = 1; i < reports.size(); ++i) EXPECT_LE(reports[i - 1].first, reports[i].first);

  // No length: the total stays unknown; a redirect is followed.
  reports.clear();
  result = net::DownloadToFile(base + "redirect/nolength/1536", str(into / "n.bin"), record);
  ASSERT_TRUE(result.ok) << result.message.toStdString();
  EXPECT_EQ(readAll(into / "n.bin"), pattern(1536));
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), std::make_pair(std::uint64_t(1536), std::uint64_t(0)));
  EXPECT_EQ(entries(into.path()), QStringList({"big.dcm", "n.bin"}));
}

// A typed address may hold a space, an escape, or a "%" of a name: each reaches the server once
// encoded, never twice.
TEST(DownloadTest, AnAddressIsEncodedOnce) {
  downloadTestApp();
  test::TempDir served, into;
  writeFile(served / "mr small.dcm", "the scan");
  test::HttpFixture server(str(served.path()));
  ASSERT_GT(server.port(), 0);
  const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(server.port());
  for (const QString& name : {QStringLiteral("mr%20small.dcm"), QStringLiteral("mr small.dcm")}) {
    std::filesystem::remove(into / "got.dcm");
    const auto result = net::DownloadToFile(base + name, str(into / "got.dcm"), {});
    ASSERT_TRUE(result.ok) << name.toStdString() << ": " << result.message.toStdString();
    EXPECT_EQ(readAll(into / "got.dcm"), "the scan") << name.toStdString();
  }
  // What the server is asked for, as it echoes it.
  const std::pair<const char*, const char*> lines[] = {
      {"echo/a%2Fb c", "GET /echo/a%2Fb%20c\n"},
      {"echo/100% c", "GET /echo/100%25%20c\n"},
  };
  for (const auto& [path, line] : lines) {
    const auto echoed = net::DownloadToFile(base + path, str(into / "echo.txt"), {});
    ASSERT_TRUE(echoed.ok) << path << ": " << echoed.message.toStdString();
    EXPECT_TRUE(readAll(into / "echo.txt").startsWith(line)) << readAll(into / "echo.txt").toStdString();
  }

  test::FtpFixture ftp(str(served.path()));
  if (ftp.port() == 0) TAVREN_MISSING_TOOL() << "python3-pyftpdlib is not installed";
  const QString ftpBase = QStringLiteral("ftp://127.0.0.1:%1/").arg(ftp.port());
  for (const QString& name : {QStringLiteral("mr%20small.dcm"), QStringLiteral("mr small.dcm")}) {
    std::filesystem::remove(into / "got.dcm");
    const auto result = net::DownloadToFile(ftpBase + name, str(into / "got.dcm"), {});
    ASSERT_TRUE(result.ok) << name.toStdString() << ": " << result.message.toStdString();
    EXPECT_EQ(readAll(into / "got.dcm"), "the scan") << name.toStdString();
  }
}

TEST(DownloadTest, FailuresLeaveNoFileAndKeepTheOldOne) {
  downloadTestApp();
  test::TempDir into;
  test::HttpFixture server;
  ASSERT_GT(server.port(), 0);
  const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(server.port());
  writeFile(into / "old.dcm", "old contents");

  struct Case {
    QString address;
    std::uint32_t code;
  };
  const Case cases[] = {
      {base + "missing", net::kDownloadNotFound},
      {base + "short", net::kDownloadFailed},
      {"gopher://127.0.0.1/x", net::kDownloadBadAddress},
      {"not an address", net::kDownloadBadAddress},
      // Plain http leaves this machine only over TLS.
      {"http://192.0.2.1/x.dcm", net::kDownloadCannotConnect},
  };
  for (const Case& c : cases) {
    const auto result = net::DownloadToFile(c.address, str(into / "old.dcm"), {});
    EXPECT_FALSE(result.ok) << c.address.toStdString();
    EXPECT_EQ(result.code, c.code) << c.address.toStdString() << ": " << result.message.toStdString();
    EXPECT_FALSE(result.message.isEmpty());
  }
  // Stopped from the progress report half way through a slow reply.
  const auto stopped = net::DownloadToFile(base + "slow/8192", str(into / "old.dcm"),
                                           [](std::uint64_t done, std::uint64_t) { return done < 1024; });
  EXPECT_EQ(stopped.code, net::kDownloadStopped);
  // Into a folder: refused.
  EXPECT_FALSE(net::DownloadToFile(base + "size/10", str(into.path()), {}).ok);
  EXPECT_EQ(readAll(into / "old.dcm"), "old contents");
  EXPECT_EQ(entries(into.path()), QStringList({"old.dcm"}));

  // The login of an address never reaches a message.
  const auto login = net::DownloadToFile("gopher://user:secret@127.0.0.1/x", str(into / "x"), {});
  EXPECT_FALSE(login.message.contains("secret")) << login.message.toStdString();
}

TEST(DownloadTest, ASelfSignedServerIsRefused) {
  downloadTestApp();
  test::TempDir dir, into;
  const QString cert = str(dir / "cert.pem"), key = str(dir / "key.pem");
  QProcess openssl;
  openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-addext",
                            "subjectAltName=IP:127.0.0.1", "-days", "1", "-keyout", key, "-out", cert});
  if (!openssl.waitForStarted(30000)) TAVREN_MISSING_TOOL() << "openssl is not installed";
  ASSERT_TRUE(openssl.waitForFinished(60000));
  ASSERT_EQ(openssl.exitCode(), 0);
  writeFile(dir / "x.dcm", "data");
  test::HttpFixture server(str(dir.path()), {"--tls-cert", cert, "--tls-key", key});
  ASSERT_GT(server.port(), 0);
  const auto result =
      net::DownloadToFile(QStringLiteral("https://127.0.0.1:%1/x.dcm").arg(server.port()), str(into / "x.dcm"), {});
  EXPECT_EQ(result.code, net::kDownloadCertificate) << result.message.toStdString();
  EXPECT_TRUE(entries(into.path()).isEmpty());
}

TEST(DownloadTest, FtpDownloadsAndStops) {
  downloadTestApp();
  test::TempDir served, into;
  const QByteArray data = pattern(100000);
  writeFile(served / "scan.dcm", data);
  test::FtpFixture server(str(served.path()));
  if (server.port() == 0) TAVREN_MISSING_TOOL() << "python3-pyftpdlib is not installed";
  const QString base = QStringLiteral("ftp://tavren:plumbo@127.0.0.1:%1/").arg(server.port());

  std::uint64_t lastDone = 0, lastTotal = 0;
  auto result = net::DownloadToFile(base + "scan.dcm", str(into / "scan.dcm"), [&](std::uint64_t d, std::uint64_t t) {
    lastDone = d, lastTotal = t;
    return true;
  });
  ASSERT_TRUE(result.ok) << result.message.toStdString();
  EXPECT_EQ(readAll(into / "scan.dcm"), data);
  EXPECT_EQ(lastDone, std::uint64_t(data.size()));
  EXPECT_EQ(lastTotal, std::uint64_t(data.size()));

  result = net::DownloadToFile(base + "nothing.dcm", str(into / "nothing.dcm"), {});
  EXPECT_EQ(result.code, net::kDownloadNotFound) << result.message.toStdString();

  test::FtpFixture slow(str(served.path()), {"--slow"});
  ASSERT_GT(slow.port(), 0);
  writeFile(into / "scan.dcm", "old contents");
  result = net::DownloadToFile(QStringLiteral("ftp://127.0.0.1:%1/scan.dcm").arg(slow.port()), str(into / "scan.dcm"),
                               [](std::uint64_t done, std::uint64_t) { return done < 4096; });
  EXPECT_EQ(result.code, net::kDownloadStopped) << result.message.toStdString();
  EXPECT_EQ(readAll(into / "scan.dcm"), "old contents");
  EXPECT_EQ(entries(into.path()), QStringList({"scan.dcm"}));
}

TEST(DownloadTest, AddressWithoutLogin) {
  const std::pair<QString, QString> cases[] = {
      {"http://user:secret@127.0.0.1:8000/x.dcm", "http://127.0.0.1:8000/x.dcm"},
      {"ftp://a@b@host/x", "ftp://host/x"},
      {"http://host/a@b", "http://host/a@b"},
      {"http://host?q=a@b", "http://host?q=a@b"},
      {"user:pw@host/x", "host/x"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(net::AddressWithoutLogin(in), out) << in.toStdString();
}

/*
 * Downloads one http, https or ftp address into a local file. DownloadToFile checks the address
 * and path, opens a QSaveFile and hands it to httpDownload or ftpDownload, which write the data
 * and report through the same progress callback; a false return from that callback stops the
 * transfer. Each outcome comes back as a DownloadResult with a code and a message. The file is
 * committed only after success, so a failed transfer leaves what was at the path before.
 */
#include "Downloader.h"

#include "HTTPClass.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace tavren::net {
namespace {

// Redirects followed after the first request, so at most six requests are sent.
constexpr int kDownloadRedirects = 5;

DownloadResult downloadFailure(std::uint32_t code, const QString& message) { return {false, code, message}; }

// Without a callback the transfer goes on; otherwise its return value decides.
bool reportProgress(const DownloadProgress& progress, std::uint64_t transferred, std::uint64_t total) {
  return !progress || progress(transferred, total);
}

// Derives the code from the wording of HTTPClass's error text, with case mattering. A changed text
// there falls through to the general failure code.
std::uint32_t transportCode(const QString& error) {
  if (error.contains(QLatin1String("certificate"))) return kDownloadCertificate;
  if (error.contains(QLatin1String("refused")) || error.contains(QLatin1String("no such host")) ||
      error.contains(QLatin1String("reaches only this machine")))
    return kDownloadCannotConnect;
  return kDownloadFailed;
}

// The address is taken by value because each redirect replaces it. Every hop opens a new
// HTTPClass, as the next address may have another host, port or scheme.
DownloadResult httpDownload(QUrl url, QSaveFile& file, const DownloadProgress& progress) {
  for (int hop = 0; hop <= kDownloadRedirects; ++hop) {
    const bool tls = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    HTTPClass http;
    if (!http.OpenHTTP(url.scheme() + QStringLiteral("://") + url.host(), url.port(tls ? 443 : 80), url.userName(),
                       url.password()))
      return downloadFailure(transportCode(http.lastError()), http.lastError());
    QString target = url.path(QUrl::FullyEncoded);
    // A request needs a path, so an address with a host alone asks for the root.
    if (target.isEmpty()) target = QStringLiteral("/");
    if (url.hasQuery()) target += QLatin1Char('?') + url.query(QUrl::FullyEncoded);

    bool writeFailed = false;
    // Returning false ends the transfer, either for a failed write or at the callback's wish. An
    // unknown total is reported as 0.
    http.setBodySink([&](const QByteArray& piece, qint64 received, qint64 total) {
      if (file.write(piece) != piece.size()) {
        writeFailed = true;
        return false;
      }
      return reportProgress(progress, static_cast<std::uint64_t>(received),
                            total > 0 ? static_cast<std::uint64_t>(total) : 0);
    });
    // A chunked reply is not streamed: it comes back whole here.
    const QByteArray whole = http.SendRequest(target, QStringLiteral("GET"), {}, 0);
    // Tested before stopped(), because the sink returns false in both cases and a full disc should
    // not be reported as a stop by the user.
    if (writeFailed) return downloadFailure(kDownloadFailed, QStringLiteral("The local file could not be written: ") + file.errorString());
    if (http.stopped()) return downloadFailure(kDownloadStopped, QStringLiteral("The transfer was stopped."));
    const int status = http.Status();
    if (status == 0) return downloadFailure(transportCode(http.lastError()), http.lastError());
    if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
      // Location may be relative: a bare path keeps the scheme and host of the current address.
      const QUrl next = url.resolved(QUrl(QString::fromUtf8(http.ResponseHeader("Location"))));
      const QString scheme = next.scheme().toLower();
      if (!next.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return downloadFailure(kDownloadFailed, QStringLiteral("The server sent the file to an address that cannot be followed."));
      url = next;
      continue;
    }
    if (status == 404 || status == 410)
      return downloadFailure(kDownloadNotFound, QStringLiteral("The server has no file at this address (HTTP %1).").arg(status));
    if (status < 200 || status >= 300)
      return downloadFailure(kDownloadFailed, QStringLiteral("The server answered HTTP %1.").arg(status));
    // A good status comes before the body, so an error text still counts as a failed transfer.
    if (!http.lastError().isEmpty()) return downloadFailure(kDownloadFailed, http.lastError());
    // Data returned here has not passed through the sink, so it is written and reported now, in
    // one step with received equal to total.
    if (!whole.isEmpty()) {
      if (file.write(whole) != whole.size())
        return downloadFailure(kDownloadFailed, QStringLiteral("The local file could not be written: ") + file.errorString());
      if (!reportProgress(progress, static_cast<std::uint64_t>(whole.size()), static_cast<std::uint64_t>(whole.size())))
        return downloadFailure(kDownloadStopped, QStringLiteral("The transfer was stopped."));
    }
    return {true, 0, {}};
  }
  return downloadFailure(kDownloadFailed, QStringLiteral("The server redirected the address too often."));
}

// Shared by both curl callbacks through their user pointer. The flags keep the reason for an
// abort, which curl's own result code does not tell in full.
struct FtpTransfer {
  QSaveFile* file = nullptr;
  const DownloadProgress* progress = nullptr;
  bool stopped = false;
  bool writeFailed = false;
};

// curl takes a return value other than the length it offered as a write error and ends the
// transfer.
size_t ftpWrite(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<FtpTransfer*>(user);
  const auto length = static_cast<qint64>(size * count);
  if (transfer->file->write(data, length) != length) {
    transfer->writeFailed = true;
    return 0;
  }
  return static_cast<size_t>(length);
}

// A nonzero return makes curl abort. The total is 0 while the size is unknown.
int ftpProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<FtpTransfer*>(user);
  if (reportProgress(*transfer->progress, static_cast<std::uint64_t>(now), static_cast<std::uint64_t>(total))) return 0;
  transfer->stopped = true;
  return 1;
}

struct FtpCurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

DownloadResult ftpDownload(const QString& address, QSaveFile& file, const DownloadProgress& progress) {
  // curl's global set-up must run before the first handle and is not thread-safe in every build,
  // so concurrent downloads share one call.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, FtpCurlFree> curl(curl_easy_init());
  if (!curl) return downloadFailure(kDownloadFailed, QStringLiteral("The FTP transport could not start."));
  CURL* c = curl.get();
  char curlError[CURL_ERROR_SIZE] = {};
  FtpTransfer transfer{&file, &progress};
  const QByteArray url = address.toUtf8();
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, curlError);
  curl_easy_setopt(c, CURLOPT_URL, url.constData());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
  // Keeps curl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  // A server that stops sending ends the transfer instead of holding the window forever.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &ftpWrite);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  // curl leaves the progress callback uncalled unless this is switched to 0.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &ftpProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  const CURLcode rc = curl_easy_perform(c);
  if (rc == CURLE_OK) return {true, 0, {}};
  // The flags come before curl's code, which would describe the callback's abort and not its
  // cause.
  if (transfer.writeFailed)
    return downloadFailure(kDownloadFailed, QStringLiteral("The local file could not be written: ") + file.errorString());
  if (transfer.stopped) return downloadFailure(kDownloadStopped, QStringLiteral("The transfer was stopped."));
  // curl may leave the error buffer empty; the general text for the code then stands in.
  const QString text = QString::fromUtf8(curlError[0] ? curlError : curl_easy_strerror(rc));
  switch (rc) {
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_COULDNT_RETR_FILE:
      return downloadFailure(kDownloadNotFound, text);
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
      return downloadFailure(kDownloadCannotConnect, text);
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return downloadFailure(kDownloadBadAddress, text);
    case CURLE_PEER_FAILED_VERIFICATION:
      return downloadFailure(kDownloadCertificate, text);
    default:
      return downloadFailure(kDownloadFailed, text);
  }
}

}  // namespace

// Works on the plain text, so it also serves addresses that did not parse. For u:p@h/x the host
// part ends at the slash, the last @ before it is at 3, and h/x remains.
QString AddressWithoutLogin(const QString& Address) {
  const qsizetype schemeEnd = Address.indexOf(QLatin1String("://"));
  const qsizetype start = schemeEnd < 0 ? 0 : schemeEnd + 3;
  qsizetype end = Address.size();
  for (const QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
    const qsizetype at = Address.indexOf(stop, start);
    if (at >= 0 && at < end) end = at;
  }
  // Taking the last @ removes a password that itself contains one, while an @ in the path lies
  // beyond the range.
  const qsizetype at = Address.lastIndexOf(QLatin1Char('@'), end - 1);
  if (at < start) return Address;
  return Address.left(start) + Address.mid(at + 1);
}

DownloadResult DownloadToFile(const QString& Address, const QString& LocalPath, const DownloadProgress& Progress) {
  try {
    // Typed addresses hold spaces and escapes alike: a space is encoded once, an escape kept.
    const QUrl url(Address.trimmed(), QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    if (!url.isValid() || url.host().isEmpty() || (!web && scheme != QLatin1String("ftp")))
      return downloadFailure(kDownloadBadAddress, QStringLiteral("\"%1\" is not an http, https or ftp address.")
                                                      .arg(AddressWithoutLogin(Address)));
    if (LocalPath.isEmpty() || QFileInfo(LocalPath).isDir())
      return downloadFailure(kDownloadFailed, QStringLiteral("\"%1\" is a folder, not a file name.").arg(LocalPath));
    // QSaveFile writes to a temporary file and puts it in place of LocalPath on commit.
    QSaveFile file(LocalPath);
    if (!file.open(QIODevice::WriteOnly))
      return downloadFailure(kDownloadFailed, QStringLiteral("\"%1\" cannot be written: %2").arg(LocalPath, file.errorString()));
    DownloadResult result =
        web ? httpDownload(url, file, Progress) : ftpDownload(QString::fromLatin1(url.toEncoded()), file, Progress);
    if (!result.ok) {
      file.cancelWriting();
      return result;
    }
    if (!file.commit())
      return downloadFailure(kDownloadFailed, QStringLiteral("\"%1\" could not be put in place: %2").arg(LocalPath, file.errorString()));
    return result;
  } catch (const std::exception& e) {
    // On an exception the QSaveFile is destroyed without a commit, which discards the partial
    // data.
    return downloadFailure(kDownloadFailed, QString::fromUtf8(e.what()));
  }
}

}  // namespace tavren::net

#pragma once
// One file fetched from a web or FTP address into a local file, with byte progress and a way to
// stop it: "http://" and "https://" through the suite's HTTP transport (HTTPClass, so plain http
// reaches only this machine and certificates are always checked), "ftp://" through libcurl.
//
// The data lands in a temporary file beside the local path and replaces it only once the whole
// file has come: a transfer that fails or is stopped leaves no partial file and keeps the file it
// would have replaced. Redirects are followed a few times, to http or https only.
//
// Failures carry the classic download result codes, so that the viewer's message keeps its
// "0x%08lX" form: stopped 0x80004004, bad address 0x800C0002, no connection 0x800C0004, no such
// file 0x800C0005, any other failure 0x800C0008, a certificate refused 0x800C000E.

#include <QString>

#include <cstdint>
#include <functional>

namespace tavren::net {

// Bytes transferred and the total (0 when the server gives none): false stops the transfer.
using DownloadProgress = std::function<bool(std::uint64_t transferred, std::uint64_t total)>;

struct DownloadResult {
  bool ok = false;
  std::uint32_t code = 0;  // 0 on success
  QString message;         // why it failed, empty on success
};

inline constexpr std::uint32_t kDownloadStopped = 0x80004004u;
inline constexpr std::uint32_t kDownloadBadAddress = 0x800C0002u;
inline constexpr std::uint32_t kDownloadCannotConnect = 0x800C0004u;
inline constexpr std::uint32_t kDownloadNotFound = 0x800C0005u;
inline constexpr std::uint32_t kDownloadFailed = 0x800C0008u;
inline constexpr std::uint32_t kDownloadCertificate = 0x800C000Eu;

// Fetches Address into LocalPath. Progress is reported as data arrives (and about once a second
// for ftp while nothing does); a missing Progress never stops the transfer. Messages never hold
// the address's user or password.
DownloadResult DownloadToFile(const QString& Address, const QString& LocalPath, const DownloadProgress& Progress);

// The address with any "user:password@" taken out of it, for lists and messages.
QString AddressWithoutLogin(const QString& Address);

}  // namespace tavren::net

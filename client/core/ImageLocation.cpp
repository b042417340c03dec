/*
 * Turns the archive's stored paths into paths this client can open, for the original image and for
 * its cached copy. Both drop the first two characters, the drive letter and colon, and put the
 * rest under a configured folder; without an image server folder the drive map resolves the
 * original instead. Joined paths are cleaned of ".." before they are compared with their folder,
 * so the comparison sees where the path ends up. A refusal returns an empty path and gives its
 * reason through the optional why.
 */
#include "ImageLocation.h"

#include "ClientState.h"
#include "General.h"
#include "platform/files/DriveMap.h"
#include "platform/settings/Settings.h"

#include <QDir>

namespace tavren::client {

QString ImageFilePath(const QString& storedFilename, QString* why, QString* shown) {
  const auto refuse = [&](const QString& reason) {
    if (why) *why = reason;
    return QString();
  };
  QString server = Client().Settings.Server_Name.trimmed();
  if (server.isEmpty()) {
    std::string reason;
    const auto file = files::logicalToFile(storedFilename.toStdString(), &reason);
    const QString path = file ? QString::fromStdString(file->string()) : QString();
    if (shown) *shown = file ? path : storedFilename;
    return file ? path : refuse(QString::fromStdString(reason));
  }
  // With the server "/mnt/pacs/" the stored "D:\IMAGES\1.dcm" becomes "/mnt/pacs/IMAGES/1.dcm".
  // The chopping below stops at one character, so a server of "/" survives.
  server.replace(QLatin1Char('\\'), QLatin1Char('/'));
  while (server.size() > 1 && server.endsWith(QLatin1Char('/'))) server.chop(1);
  QString relative = storedFilename.mid(2);
  relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
  const QString path = server + (relative.startsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + relative;
  // Set before the checks, so that a refused path can be logged too.
  if (shown) *shown = path;
  if (storedFilename.size() < 3 || relative.contains(QChar(0))) return refuse(QStringLiteral("No stored image path: ") + storedFilename);
  // Lexically: nothing of the stored path may climb above the server folder.
  const QString root = QDir::cleanPath(server);
  // "D:\..\x" under "/mnt/pacs" cleans to "/mnt/x" and is refused. The slash added to the root
  // keeps "/mnt/pacs2" from passing as a part of "/mnt/pacs"; a root of "/" already ends in one,
  // and a second would match nothing.
  const QString clean = QDir::cleanPath(path);
  if (!clean.startsWith(root == QStringLiteral("/") ? root : root + QLatin1Char('/')))
    return refuse(QStringLiteral("The path leaves the image server folder: ") + storedFilename);
  return clean;
}

QString ImageRootFolder(const QString& storedFilename, QString* mapping) {
  QString server = Client().Settings.Server_Name.trimmed();
  // With a server folder set, the stored path is not looked at, so even a malformed one gets this
  // folder.
  if (!server.isEmpty()) {
    server = QDir::cleanPath(QString(server).replace(QLatin1Char('\\'), QLatin1Char('/')));
    if (mapping)
      *mapping = QStringLiteral("images are read under the image server folder %1, the setting tavrenPacs / "
                                "ServerInfoDICOM / Server_Name")
                     .arg(server);
    return server;
  }
  if (storedFilename.size() < 2 || !storedFilename.at(0).isLetter() || storedFilename.at(1) != QLatin1Char(':'))
    return {};
  const char letter = storedFilename.at(0).toUpper().toLatin1();
  const QString root = QString::fromStdString(files::driveRoot(letter).string());
  // Serves only the wording below; a setting that is present but empty counts as not set.
  const bool set = QuerySetting("PACS", "Drives", std::string(1, letter)).value_or(std::string()).size() > 0;
  if (mapping)
    *mapping = QStringLiteral("drive %1: is mapped to %2 by the setting PACS / Drives / %1%3")
                   .arg(QLatin1Char(letter))
                   .arg(root, set ? QString() : QStringLiteral(" (not set: the default)"));
  return root;
}

QString CachedImagePath(const QString& storedFilename, QString* why, QString* shown) {
  const auto refuse = [&](const QString& reason) {
    if (why) *why = reason;
    return QString();
  };
  const ClientState& s = Client();
  QString relative = storedFilename.mid(2);
  relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
  QString cache = s.Settings.txtCacheFolder.trimmed();
  // A first form for the log, in the stored path's own style, which holds if a check below refuses
  // early. The cleaned path replaces it once the cache folder and the site name have passed.
  if (shown) *shown = cache + QLatin1Char('\\') + s.SiteName + storedFilename.mid(2);
  if (cache.isEmpty()) return refuse(QStringLiteral("No cache folder is set"));
  cache = NativeFolder(cache);
  if (cache.isEmpty()) return refuse(QStringLiteral("The cache folder leaves its drive: ") + s.Settings.txtCacheFolder);
  cache.replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (storedFilename.size() < 3 || relative.contains(QChar(0)) || s.SiteName.contains(QChar(0)))
    return refuse(QStringLiteral("No stored image path: ") + storedFilename);
  // Lexically: the site's folder stays in the cache folder, the image in the site's folder.
  const QString root = QDir::cleanPath(cache);
  const QString site = QDir::cleanPath(root + QLatin1Char('/') + QString(s.SiteName).replace(QLatin1Char('\\'), QLatin1Char('/')));
  const auto inside = [](const QString& path, const QString& folder) {
    return path.startsWith(folder == QStringLiteral("/") ? folder : folder + QLatin1Char('/'));
  };
  // An empty site name cleans to the cache folder itself and is allowed; ".." would climb above it
  // and is refused.
  if (site != root && !inside(site, root)) return refuse(QStringLiteral("The site name leaves the cache folder: ") + s.SiteName);
  const QString clean = QDir::cleanPath(site + QLatin1Char('/') + relative);
  if (shown) *shown = clean;
  // Measured against the site's folder, not the whole cache: for site North, "D:\..\South\1.dcm"
  // stays inside the cache but would reach another site's images.
  if (!inside(clean, site)) return refuse(QStringLiteral("The path leaves the cache folder: ") + storedFilename);
  return clean;
}

}  // namespace tavren::client

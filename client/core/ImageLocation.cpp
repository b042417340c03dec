#include "ImageLocation.h"

#include "ClientState.h"
#include "General.h"
#include "platform/files/DriveMap.h"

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
  server.replace(QLatin1Char('\\'), QLatin1Char('/'));
  while (server.size() > 1 && server.endsWith(QLatin1Char('/'))) server.chop(1);
  QString relative = storedFilename.mid(2);
  relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
  const QString path = server + (relative.startsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + relative;
  if (shown) *shown = path;
  if (storedFilename.size() < 3 || relative.contains(QChar(0))) return refuse(QStringLiteral("No stored image path: ") + storedFilename);
  // Lexically: nothing of the stored path may climb above the server folder.
  const QString root = QDir::cleanPath(server);
  const QString clean = QDir::cleanPath(path);
  if (!clean.startsWith(root == QStringLiteral("/") ? root : root + QLatin1Char('/')))
    return refuse(QStringLiteral("The path leaves the image server folder: ") + storedFilename);
  return clean;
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
  if (site != root && !inside(site, root)) return refuse(QStringLiteral("The site name leaves the cache folder: ") + s.SiteName);
  const QString clean = QDir::cleanPath(site + QLatin1Char('/') + relative);
  if (shown) *shown = clean;
  if (!inside(clean, site)) return refuse(QStringLiteral("The path leaves the cache folder: ") + storedFilename);
  return clean;
}

}  // namespace tavren::client

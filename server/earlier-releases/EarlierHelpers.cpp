// Start-up and text helpers of the earlier releases.
#include "EarlierRoutines.h"

#include "platform/files/DriveMap.h"
#include "server/service/ArchivePaths.h"

#include <filesystem>

namespace tavren::server {

QString Release2014::SafeFileName(const QString& value) {
  QString out = value;
  // Blanks at either end go first (where the current release turns them into "_").
  qsizetype from = 0, to = out.size();
  while (from < to && out.at(from) == QLatin1Char(' ')) ++from;
  while (to > from && out.at(to - 1) == QLatin1Char(' ')) --to;
  out = out.mid(from, to - from);
  for (QChar c : {QLatin1Char(' '), QLatin1Char('/'), QLatin1Char('\''), QLatin1Char('.'), QLatin1Char(':')})
    out.replace(c, QLatin1Char('_'));
  return out;
}

QString Release2014::QuoteSQL(const QString& text) {
  QString out = text;
  out.remove(QLatin1Char('\''));
  return out;
}

bool Release2014::MakeFolderPath(const QString& path) {
  // Every level is made in turn, whether or not the folder exists already; a level that cannot
  // be made (or that would leave its drive root) is passed over. The part after the last "\"
  // is a file name and is never made.
  for (qsizetype at = path.indexOf(QLatin1Char('\\'), 1); at >= 0; at = path.indexOf(QLatin1Char('\\'), at + 1)) {
    const auto folder = files::logicalToFile(path.left(at).toStdString());
    if (!folder) continue;
    std::error_code ignored;
    std::filesystem::create_directory(*folder, ignored);
  }
  const QString parent = Utilities::ParentFolder(path);
  return !parent.isEmpty() && Utilities::FolderExists(parent);
}

bool Release2014::MatchesWithLike(const QString&) { return true; }

QString Release2014::ResolveImageLocation(const QString& stored, const Utilities::LocationFolders& folders, int, ServerLog*,
                                          const std::function<bool(const QString&)>&) {
  // The drive setting takes the place of the stored path's drive; the images folder is never
  // named twice.
  return Utilities::StoredPathOnDrive(stored, folders.drive);
}

void Release2014::HostFrameworkFailed(ServerLog& log, const QString& error) {
  // The routine hands its error up; its callers log it and the server goes on.
  log.LogError(error, 0);
}

bool Release2016::FieldsReset(db::Connection& connection, const QString& table, QString* error) {
  db::Cursor c = connection.exec(db::Statement(QStringLiteral("UPDATE %1 SET isDate = 1 WHERE FieldID = 3").arg(table)));
  if (!c.ok() && error) *error = c.error();
  return c.ok();
}

QString Release2016::ResolveImageLocation(const QString& stored, const Utilities::LocationFolders&, int, ServerLog*,
                                          const std::function<bool(const QString&)>&) {
  return stored;
}

}  // namespace tavren::server

/*
 * Reads and writes the settings file named by one process-wide path, which has to be set first.
 * Nothing is cached: each lookup opens the file and scans it line by line until the key turns up.
 * The three readers share that scan and differ only in what an absent key gives. Both writers
 * build their lines with the same routine, and failures are thrown as ClientError.
 */
#include "IniStore.h"

#include "ClientError.h"

#include "platform/files/RegularFile.h"
#include "platform/files/SafeWrite.h"
#include "platform/text/CodePage.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <optional>

namespace tavren::client {

// The reference is to a single static text, so assigning to it redirects every later read and
// write.
QString& CurrentINIFile() {
  static QString file;
  return file;
}

bool INIFileThere(const QString& path) {
  const QFileInfo there(path);
  // exists() follows links, so a link that leads nowhere is seen only by isSymLink().
  return there.exists() || there.isSymLink();
}

bool OpenINI() {
  if (QFile::exists(CurrentINIFile())) return true;
  CreateINI();
  return false;
}

namespace {

std::optional<QString> FindINI(const QString& key) {
  // Only a regular file is read: the open of a pipe put in its place would wait for a writer for
  // good, and a device is never the settings file.
  std::string why;
  const int fd = files::openRegularFile(QFile::encodeName(CurrentINIFile()).toStdString(), &why);
  if (fd < 0) {
    if (!INIFileThere(CurrentINIFile()))
      throw ClientError(QStringLiteral("File not found: ") + CurrentINIFile());
    throw ClientError(QStringLiteral("Cannot read ") + CurrentINIFile() + QStringLiteral(": ") + QString::fromStdString(why));
  }
  QFile file;
  // AutoCloseHandle passes the descriptor to the QFile, which closes it on every way out; if the
  // open fails it is closed by hand.
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    throw ClientError(QStringLiteral("Cannot read ") + CurrentINIFile() + QStringLiteral(": ") + file.errorString());
  }
  const QString wanted = key.toLower();
  while (!file.atEnd()) {
    QByteArray raw = file.readLine();
    while (raw.endsWith('\n') || raw.endsWith('\r')) raw.chop(1);
    const QString line = QString::fromStdString(text::SystemToUtf8(raw.toStdString()));
    // The first "=" splits the line: "A = b=c" is key "A" with value "b=c".
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) continue;
    // The run-time's Trim removes blanks only.
    const auto trim = [](QString s) {
      while (s.startsWith(QLatin1Char(' '))) s.remove(0, 1);
      while (s.endsWith(QLatin1Char(' '))) s.chop(1);
      return s;
    };
    if (trim(line.left(eq)).toLower() == wanted) return trim(line.mid(eq + 1));
  }
  return std::nullopt;
}

}  // namespace

QVariant ReadINI(const QString& key) {
  const std::optional<QString> value = FindINI(key);
  // The short 0 turns into "0" as text, which is what ReadINIText returns for an absent key.
  return value ? QVariant(*value) : QVariant::fromValue<short>(0);
}

QString ReadINIText(const QString& key) { return ReadINI(key).toString(); }

QString ReadINILine(const QString& key) { return FindINI(key).value_or(QString()); }

void CreateINI() {
  QFile file(CurrentINIFile());
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw ClientError(QStringLiteral("Cannot create ") + CurrentINIFile() + QStringLiteral(": ") + file.errorString());
}

// FindINI trims the blanks around "=", so "Site = North" reads back as "North"; blanks at either
// end of a value are lost the same way.
QByteArray INILine(const QString& key, const QString& value) {
  return QByteArray::fromStdString(text::Utf8ToSystem((key + QStringLiteral(" = ") + value).toStdString()) + "\r\n");
}

// Adds a line and replaces none. Since the first entry of a key wins, appending a key the file
// already has does not change what is read.
void AppendINI(const QString& key, const QString& value) {
  QFile file(CurrentINIFile());
  // Opening for append would create a missing file, so its absence is tested first.
  if (!file.exists()) throw ClientError(QStringLiteral("File not found: ") + CurrentINIFile());
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
    throw ClientError(QStringLiteral("Cannot write ") + CurrentINIFile() + QStringLiteral(": ") + file.errorString());
  const QByteArray line = INILine(key, value);
  // write() may only fill the buffer, so a full disk can show up as late as the flush.
  const bool written = file.write(line) == line.size() && file.flush();
  file.close();
  if (!written || file.error() != QFileDevice::NoError)
    throw ClientError(QStringLiteral("Cannot write ") + CurrentINIFile() + QStringLiteral(": ") + file.errorString());
}

// The file ends up with these entries alone; lines not in the list are gone, and an empty list
// leaves an empty file.
void WriteINI(const QList<QPair<QString, QString>>& entries) {
  QByteArray all;
  for (const auto& [key, value] : entries) all += INILine(key, value);
  std::string why;
  if (!files::writeFileSafely(QFile::encodeName(CurrentINIFile()).toStdString(), all.toStdString(), &why))
    throw ClientError(QString::fromStdString(why));
}

}  // namespace tavren::client

#include "ProgramUpdate.h"

#include "HTTPClass.h"

#include "platform/settings/Secrets.h"
#include "platform/settings/Settings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavren::net {
namespace {

// The update service's own login and port, kept as defaults of their settings.
constexpr const char* kDefaultUser = "tavren";
constexpr const char* kDefaultPassword = "plumbo";
constexpr int kDefaultPort = 88;

QString setting(const char* key) { return QString::fromStdString(GetSetting("PACS", "SERVER", key)).trimmed(); }

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// The published checksum: the first word of the reply ("HEX" or "HEX  name", as sha256sum
// writes it), 64 hexadecimal digits.
QByteArray publishedChecksum(const QByteArray& reply) {
  const QByteArray word = reply.trimmed().split(' ').value(0).split('\t').value(0).trimmed().toLower();
  if (word.size() != 64) return {};
  for (char c : word)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return {};
  return word;
}

bool writeAll(int fd, const QByteArray& data) {
  qsizetype done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.constData() + done, static_cast<size_t>(data.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

}  // namespace

UpdateSource updateSourceFromSettings(const QString& defaultObject) {
  UpdateSource s;
  s.host = setting("UpdateHost");
  bool ok = false;
  const int port = setting("UpdatePort").toInt(&ok);
  s.port = ok ? port : kDefaultPort;
  s.object = setting("UpdateObject");
  if (s.object.isEmpty()) s.object = defaultObject;
  s.user = QString::fromStdString(GetSetting("PACS", "SERVER", "UpdateUser", kDefaultUser));
  s.password = QString::fromStdString(GetSecret("UpdatePassword", kDefaultPassword));
  return s;
}

QString updateObjectFor(const QString& location, const QString& programFile) {
  QString path = location.toLower();
  path.replace(QLatin1Char('\\'), QLatin1Char('/'));
  const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  return QStringLiteral("/apps/") + (parts.isEmpty() ? QString() : parts.join(QLatin1Char('/')) + QLatin1Char('/')) +
         programFile;
}

QString backupName(const QString& programFile, int n) {
  const int dot = programFile.lastIndexOf(QLatin1Char('.'));
  if (dot <= 0) return programFile + QLatin1Char('.') + QString::number(n);
  return programFile.left(dot) + QLatin1Char('.') + QString::number(n) + programFile.mid(dot);
}

UpdateOutcome updateProgram(const UpdateSource& source, const QString& folder, const QString& programFile,
                            int timeoutMs) {
  UpdateOutcome out;
  if (source.host.trimmed().isEmpty()) {
    out.message = QStringLiteral(
        "The program update is not configured (UpdateHost in section SERVER of PACS); nothing was fetched.");
    return out;
  }
  if (programFile.isEmpty() || programFile.contains(QLatin1Char('/')) || programFile.startsWith(QLatin1Char('.'))) {
    out.message = QStringLiteral("\"%1\" is not a program file name.").arg(programFile);
    return out;
  }
  const QString dir = QDir(folder).absolutePath();
  // Tried by writing there: a permission check says yes to root even where the folder refuses
  // new files (an immutable or read-only mount), and the update would fail half way.
  if (!QFileInfo(dir).isDir() || !QTemporaryFile(dir + QStringLiteral("/.update-probe-XXXXXX")).open()) {
    out.message = QStringLiteral("The program folder %1 is not writable by this user; nothing was fetched.").arg(dir);
    return out;
  }

  HTTPClass http;
  http.setTimeout(timeoutMs);
  // The fields the update service reads, in its order.
  http.setFields(QStringLiteral("Username"), source.user);
  http.setFields(QStringLiteral("Password"), source.password);
  if (!http.OpenHTTP(source.host, source.port, source.user, source.password)) {
    out.message = QStringLiteral("Cannot connect: ") + http.lastError();
    return out;
  }
  out.requested = true;
  const QByteArray program = http.SendRequest(source.object, QStringLiteral("GET"), {}, 1);
  out.status = http.Status();
  if (out.status != 200) {
    out.message = out.status ? QStringLiteral("The update server answered %1 for %2; nothing was changed.")
                                   .arg(out.status)
                                   .arg(source.object)
                             : QStringLiteral("No program came: %1 Nothing was changed.").arg(http.lastError());
    return out;
  }
  if (program.isEmpty() || !http.lastError().isEmpty()) {
    out.message = QStringLiteral("The update server sent no program for %1; nothing was changed.").arg(source.object);
    return out;
  }
  const QByteArray checksumReply =
      http.SendRequest(source.object + QStringLiteral(".sha256"), QStringLiteral("GET"), {}, 1);
  const QByteArray expected = http.Status() == 200 ? publishedChecksum(checksumReply) : QByteArray();
  http.CloseHTTP();
  if (expected.isEmpty()) {
    out.message =
        QStringLiteral("The update server published no checksum for %1; nothing was changed.").arg(source.object);
    return out;
  }
  if (QCryptographicHash::hash(program, QCryptographicHash::Sha256).toHex() != expected) {
    out.message = QStringLiteral("The program fetched from %1 does not match its checksum; nothing was changed.")
                      .arg(source.object);
    return out;
  }

  // The new file, complete and executable, under a temporary name of the program's folder.
  const QString target = QDir(dir).filePath(programFile);
  const QByteArray targetPath = QFile::encodeName(target);
  // One name per program (the download target "<file> - new"), so a file an interrupted update
  // left behind is replaced by the next download rather than kept beside it.
  const QByteArray temp = QFile::encodeName(QDir(dir).filePath(programFile + QStringLiteral(" - new")));
  ::unlink(temp.constData());
  const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    out.message = QStringLiteral("Cannot write in %1: %2").arg(dir, systemError());
    return out;
  }
  struct stat old {};
  const bool hadProgram = ::stat(targetPath.constData(), &old) == 0;
  mode_t mode = (hadProgram ? (old.st_mode & 0777) : 0755) | S_IRUSR | S_IWUSR;
  mode |= (mode & 0444) >> 2;  // executable by whoever may read it
  bool written = writeAll(fd, program) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  const QString writeError = systemError();
  written = ::close(fd) == 0 && written;
  if (!written) {
    out.message = QStringLiteral("Cannot write the new program in %1: %2").arg(dir, writeError);
    ::unlink(temp.constData());
    return out;
  }

  // The old file is kept by a second name (a hard link, so the program's name never goes
  // missing); the smallest free number is taken, never one already used.
  QByteArray backupPath;
  if (hadProgram) {
    for (int n = 1; n < 100000; ++n) {
      const QString name = backupName(programFile, n);
      const QByteArray path = QFile::encodeName(QDir(dir).filePath(name));
      if (::link(targetPath.constData(), path.constData()) == 0) {
        backupPath = path;
        out.backup = name;
        break;
      }
      if (errno == EEXIST) continue;
      // A file system without hard links: the program file is renamed instead, onto a free name.
      struct stat st {};
      if ((errno == EPERM || errno == EOPNOTSUPP) && ::lstat(path.constData(), &st) != 0 &&
          ::rename(targetPath.constData(), path.constData()) == 0) {
        backupPath = path;
        out.backup = name;
        break;
      }
      out.message = QStringLiteral("Cannot keep %1 as %2: %3").arg(programFile, name, systemError());
      ::unlink(temp.constData());
      return out;
    }
  }
  if (::rename(temp.constData(), targetPath.constData()) != 0) {
    out.message = QStringLiteral("Cannot put the new program in place of %1: %2").arg(target, systemError());
    ::unlink(temp.constData());
    // Undo the kept copy: the program file is as it was and no new numbered file stays.
    if (!backupPath.isEmpty()) {
      struct stat now {};
      if (::stat(targetPath.constData(), &now) == 0)
        ::unlink(backupPath.constData());
      else
        ::rename(backupPath.constData(), targetPath.constData());
    }
    out.backup.clear();
    return out;
  }
  out.installed = true;
  out.message = out.backup.isEmpty()
                    ? QStringLiteral("%1 was updated.").arg(programFile)
                    : QStringLiteral("%1 was updated; the old one is kept as %2.").arg(programFile, out.backup);
  return out;
}

bool startProgram(const QString& path, const QStringList& arguments, QString* error) {
  if (QProcess::startDetached(path, arguments, QFileInfo(path).absolutePath())) return true;
  if (error) *error = QStringLiteral("%1 could not be started.").arg(path);
  return false;
}

}  // namespace tavren::net

#include "ArchiveFile.h"

#include "platform/dicom/DicomStoreSender.h"
#include "platform/files/DriveMap.h"
#include "platform/files/ListedTemporary.h"
#include "platform/files/SafeWrite.h"
#include "server/core/ImageReceiver.h"
#include "server/service/Database.h"

#include <QDateTime>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavren::server {

namespace fs = std::filesystem;

bool WriteArchiveFile(const fs::path& file, std::string_view bytes, bool& existed, std::string* error,
                      bool* folderFailed, int* errorNumber) {
  return WriteArchiveFile(
      file, [&](int fd) { return files::writeAll(fd, bytes); }, existed, error, folderFailed,
      errorNumber);
}

bool CopyFileInto(int fd, const fs::path& from) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  bool ok = true;
  for (;;) {
    const ssize_t n = ::sendfile(fd, in, nullptr, std::size_t(1) << 30);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) break;
    if (n < 0) {
      ok = false;
      break;
    }
  }
  const int err = errno;
  ::close(in);
  errno = err;
  return ok;
}

bool WriteImageFile(const fs::path& file, dicom::DicomDataSet& image, const std::string& syntax, std::string& written,
                    bool& existed, std::string* error, bool* encodeFailed, bool* folderFailed, int* errorNumber) {
  bool encoded = true;
  std::string encodeWhy;
  const auto encodeInto = [&](int fd) {
    bool sunk = true;
    const bool ok = image.encodeFileTo(
        [&](const char* data, std::size_t length) { return sunk = files::writeAll(fd, std::string_view(data, length)); }, syntax, 0,
        &encodeWhy, &written);
    if (!ok && sunk) {
      encoded = false;
      errno = EIO;
    }
    return ok;
  };
  const bool ok = WriteArchiveFile(file, encodeInto, existed, error, folderFailed, errorNumber);
  if (encodeFailed) *encodeFailed = !encoded;
  if (!encoded && error) *error = encodeWhy;
  return ok;
}

bool WriteArchiveFile(const fs::path& file, const std::function<bool(int fd)>& fill, bool& existed, std::string* error,
                      bool* folderFailed, int* errorNumber) {
  existed = false;
  const auto fail = [&](const std::string& why) {
    if (errorNumber) *errorNumber = errno;
    if (error) *error = why + ": " + std::strerror(errno);
    return false;
  };
  // Listed until it is renamed into place, so that the next start removes what a kill left of it.
  const files::ListedTemporary listed(file);
  fs::path temp;
  if (!files::writeTempBeside(file, fill, temp, error, folderFailed, true, errorNumber)) return false;
  // Renaming without replacing tells whether a file was there, without looking first.
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) {
    existed = true;
  } else if (errno == EINVAL || errno == ENOSYS) {
    // A file system without that kind of rename.
    struct stat st {};
    existed = ::stat(file.c_str(), &st) == 0;
  } else {
    const bool ok = fail("cannot rename into " + file.string());
    ::unlink(temp.c_str());
    return ok;
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    const bool ok = fail("cannot rename into " + file.string());
    ::unlink(temp.c_str());
    return ok;
  }
  return true;
}

bool NameTooLong(int errorNumber) { return errorNumber == ENAMETOOLONG; }

dicom::FileLocator ArchiveFileLocator() {
  return [](const QString& logical) { return files::logicalToFile(logical.toStdString()); };
}

dicom::FinishedEdits FinishInterruptedEdits(DataBase& db) {
  db::Connection* c = db.MainConnection();
  if (!c) return {};
  dicom::FinishedEdits done = dicom::FinishIdentityEdits(*c, ArchiveFileLocator(), &ImageReceiver::StoredCopyNames);
  if (!done.any() && !done.forOthers) return done;
  if (done.error.isEmpty() && done.notReplaced.isEmpty() && done.unreachable.isEmpty())
    db.Log().AddLog(done.report());
  else
    db.Log().LogError(done.report(), 0);
  return done;
}

std::vector<std::string> RemoveFilesWithoutRows(DataBase& db, const std::vector<std::string>& placed) {
  std::vector<std::string> removed;
  for (const std::string& path : placed) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) continue;
    // A file put in place is whole: one that names no image is not the receipt's to judge.
    const dicom::DicomFileInfo info = dicom::inspectDicomFile(path);
    if (info.sopInstance.empty()) continue;
    db::Cursor rows = db.ExecuteQuery(db::Statement(QStringLiteral("SELECT Filename FROM ImageTable WHERE InstanceUID = ?"),
                                                    {QString::fromStdString(info.sopInstance)}));
    if (!rows.ok()) return removed;
    bool named = false;
    while (!named && rows.next())
      for (const QString& name : ImageReceiver::StoredCopyNames(rows.text(QStringLiteral("Filename")))) {
        const auto file = files::logicalToFile(name.toStdString());
        named = named || (file && fs::equivalent(*file, path, ec));
      }
    if (!rows.ok()) return removed;
    if (!named && fs::remove(path, ec)) removed.push_back(path);
  }
  return removed;
}

void PendingEditsFinisher::run(int waitMs) {
  db::Connection* c = db_.MainConnection();
  if (!c) return;
  // Asked again inside a hold of the archive lock (a receipt's forwarding takes its file before
  // the receipt lets go): the edit needs the lock alone, so it waits for the next call, which
  // the receipt itself made before it took the lock.
  if (c->holdsArchiveLock()) return;
  const auto pending = dicom::PendingRewritesHere(*c);
  if (!pending || pending->rows == 0) {
    left_ = pending;
    return;
  }
  // What no try could finish (out of this server's sight) waits for a while before the next.
  constexpr qint64 kRetryMs = 60000;
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  if (left_ && *left_ == *pending && now - triedAt_ < kRetryMs) return;
  const dicom::FinishedEdits done =
      dicom::FinishIdentityEdits(*c, ArchiveFileLocator(), &ImageReceiver::StoredCopyNames, waitMs);
  if (done.busy) return;
  triedAt_ = now;
  left_ = dicom::PendingRewritesHere(*c);
  // Told once: the same files out of sight at every try are no news.
  const QString report = done.report();
  if (report.isEmpty() || (!done.progress() && report == reported_)) return;
  reported_ = report;
  if (done.error.isEmpty() && done.notReplaced.isEmpty() && done.unreachable.isEmpty())
    db_.Log().AddLog(report);
  else
    db_.Log().LogError(report, 0);
}

}  // namespace tavren::server

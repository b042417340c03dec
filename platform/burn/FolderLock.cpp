/*
 * Gives a folder one holder at a time through two gates passed in a fixed order: a process-wide
 * set of folder keys, then a QLockFile beside the folder. lock() enters the key first and takes
 * the file second; when the file is refused, the key is taken out again. unlock() gives both back,
 * the file first, and the destructor calls it, so a hold ends with its object.
 */
#include "platform/burn/FolderLock.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>

#include <mutex>
#include <set>

namespace tavren::burn {

namespace {

std::mutex heldMutex;
std::set<QString>& heldHere()
{
    static std::set<QString> folders;
    return folders;
}

QString plainFolder(const QString& folder)
{
    QString path = QDir::cleanPath(QDir::current().absoluteFilePath(folder.trimmed()));
    // A folder reached through a link is the same folder.
    const QString real = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath is empty for a folder that does not exist yet, so the cleaned absolute
    // path serves as its key.
    return real.isEmpty() ? path : real;
}

}  // namespace

FolderLock::FolderLock(const QString& folder) : folder_(folder), key_(plainFolder(folder)) {}

FolderLock::~FolderLock() { unlock(); }

QString FolderLock::LockFileOf(const QString& folder)
{
    const QFileInfo info(plainFolder(folder));
    // "/data/CD Staging/" gives "/data/.CD Staging.lock".
    return info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".lock");
}

bool FolderLock::lock(QString* why, int waitMs)
{
    if (held_)
        return true;
    // A root such as "/" has no name to build a lock file from, so it is refused like an empty
    // path.
    if (folder_.trimmed().isEmpty() || QFileInfo(key_).fileName().isEmpty()) {
        *why = QStringLiteral("No folder to hold: ") + folder_;
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(heldMutex);
        if (heldHere().count(key_)) {
            *why = QStringLiteral("The folder %1 is in use by another export or burn of this program: try again when "
                                  "it is done.")
                       .arg(QDir::toNativeSeparators(folder_));
            return false;
        }
        // Entered before the wait below, so a second hold in this process is refused at once even
        // while this one still waits for another program.
        heldHere().insert(key_);
    }
    const QString path = LockFileOf(folder_);
    QDir().mkpath(QFileInfo(path).path());
    file_ = std::make_unique<QLockFile>(path);
    // A live holder keeps its hold however long its export takes; only a dead one loses it.
    file_->setStaleLockTime(0);
    if (file_->tryLock(waitMs)) {
        held_ = true;
        return true;
    }
    qint64 pid = 0;
    QString host, program;
    switch (file_->error()) {
    case QLockFile::LockFailedError:
        file_->getLockInfo(&pid, &host, &program);
        *why = QStringLiteral("The folder %1 is in use by another export or burn (%2 %3 on %4 holds %5): try again "
                              "when it is done.")
                   .arg(QDir::toNativeSeparators(folder_), program.isEmpty() ? QStringLiteral("a program") : program)
                   .arg(pid)
                   .arg(host.isEmpty() ? QStringLiteral("this host") : host, QDir::toNativeSeparators(path));
        break;
    default:
        *why = QStringLiteral("The folder %1 cannot be held for this export or burn: the lock file %2 cannot be made.")
                   .arg(QDir::toNativeSeparators(folder_), QDir::toNativeSeparators(path));
        break;
    }
    file_.reset();
    std::lock_guard<std::mutex> guard(heldMutex);
    heldHere().erase(key_);
    return false;
}

void FolderLock::unlock()
{
    if (!held_)
        return;
    // The file goes before the key: a thread that finds the key free must not run into this
    // object's own lock file.
    file_->unlock();
    file_.reset();
    held_ = false;
    std::lock_guard<std::mutex> guard(heldMutex);
    heldHere().erase(key_);
}

}  // namespace tavren::burn

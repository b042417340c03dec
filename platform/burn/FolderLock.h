#pragma once
// An exclusive hold on a folder that several programs (and workstations sharing the folder) write
// or read as a whole, such as the CD staging folder: whoever checks what the folder holds and then
// writes into it, empties it, or reads it for a disc holds the folder for all of it, so that no
// second export mixes its files into the first one's or a burn reads a folder half written.
//
// The hold is a lock file beside the folder (".<name>.lock" in its parent, never inside it: it is
// neither emptied with the folder nor burnt). A holder that died on this host frees it; one on
// another host does not, and the refusal names the lock file so that it can be removed. Within one
// process a folder is held once: a second hold of it (an event handler run while an export lets
// events through) is refused at once rather than waiting for itself.

#include <QString>

#include <memory>

class QLockFile;

namespace tavren::burn {

// How long a hold waits for another holder by default: an export or a burn of one disc.
inline constexpr int kFolderLockWaitMs = 120000;

class FolderLock {
public:
    explicit FolderLock(const QString& folder);
    ~FolderLock();  // releases the hold
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Takes the hold, waiting up to WaitMs for another holder; false with the reason in words
    // (who holds it, or why the lock file cannot be made).
    bool lock(QString* why, int waitMs = kFolderLockWaitMs);
    void unlock();
    bool held() const { return held_; }
    // The lock file of a folder.
    static QString LockFileOf(const QString& folder);

private:
    QString folder_;
    QString key_;
    std::unique_ptr<QLockFile> file_;
    bool held_ = false;
};

}  // namespace tavren::burn

#pragma once
// Writing one archive file: complete under a temporary name in its folder, then renamed into
// place, so that a reader never sees half a file. Missing folders are made on the way.

#include "platform/dicom/DicomDataSet.h"
#include "platform/dicom/IdentityEdit.h"

#include <QString>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavren::server {

// Puts `bytes` at `file`. `existed` tells whether a file of that name was already there (it is
// replaced). False with the reason when the file could not be written; nothing is left behind.
// `folderFailed` is set when the reason is its folder, `errorNumber` to the failure's errno.
bool WriteArchiveFile(const std::filesystem::path& file, std::string_view bytes, bool& existed, std::string* error,
                      bool* folderFailed = nullptr, int* errorNumber = nullptr);
// The same with the content written by `fill` into the open file (false, errno set, when it
// could not): for a file of any size, never held in memory whole.
bool WriteArchiveFile(const std::filesystem::path& file, const std::function<bool(int fd)>& fill, bool& existed,
                      std::string* error, bool* folderFailed = nullptr, int* errorNumber = nullptr);
// The image's Part 10 file in `syntax` put at `file` as WriteArchiveFile puts it, encoded straight
// into it a piece at a time: values still in the file they arrived in (a large object's pixels)
// are never held in memory whole. `written` gets the syntax the file got (the one it came in,
// where its pixels cannot be converted); `encodeFailed` tells a failure of the encoding from
// one of the disc (both give their reason in `error`).
bool WriteImageFile(const std::filesystem::path& file, dicom::DicomDataSet& image, const std::string& syntax,
                    std::string& written, bool& existed, std::string* error, bool* encodeFailed = nullptr,
                    bool* folderFailed = nullptr, int* errorNumber = nullptr);
// Writes the content of the file `from` to `fd`, a piece at a time; false, errno set, when it
// could not.
bool CopyFileInto(int fd, const std::filesystem::path& from);

// Whether a failure's errno says a name on the file's path is too long for the file system: the
// same values give the same path whenever the image is sent, so no retry can file it.
bool NameTooLong(int errorNumber);

class DataBase;

// How the server finds a stored file on disk: its logical name through the drive map.
dicom::FileLocator ArchiveFileLocator();

// At a start: finishes or undoes what identity edits killed on their way left (their record in
// the database), removing their temporaries, and rewrites the server's own copies that edits of
// other programs left to it; what it did goes to the log too.
dicom::FinishedEdits FinishInterruptedEdits(DataBase& db);

// At a start, after a run that was stopped: of the files a receipt put in place before its rows
// committed (files::removeLeftTemporaries lists them), removes those no image row names (its
// image's row, or the cache copy of it), the sender never having been told they were stored.
// The paths removed; none when the index cannot be read.
std::vector<std::string> RemoveFilesWithoutRows(DataBase& db, const std::vector<std::string>& placed);

// While the server runs, what is recorded for it is finished as soon as the archive lock is free
// (a timer, each receipt before it writes, each retrieve before it reads): a file an edit left
// half done is neither rewritten nor sent as it was. A cheap look at the record comes first; a
// record unchanged since the last try that left it there is tried again only after a while.
class PendingEditsFinisher {
 public:
  explicit PendingEditsFinisher(DataBase& db) : db_(db) {}
  // `waitMs`: how long to wait for the archive lock (0: not at all).
  void run(int waitMs);

 private:
  DataBase& db_;
  std::optional<dicom::PendingRewrites> left_;  // what the last try left
  qint64 triedAt_ = 0;                         // when (ms since the epoch)
  QString reported_;                           // the last report logged
};

}  // namespace tavren::server

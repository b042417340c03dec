#pragma once
// The one way the suite replaces a file it keeps: the new content goes into a temporary file in
// the same folder, every write, the flush to disk and the close are checked, and only then is it
// renamed over the old file. A reader sees the old file or the new one, never half of one, and a
// failure (a full disc, a file-size limit, a folder that cannot be written) leaves the old file
// as it was.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavren::files {

// The file a save over `file` writes: `file` itself or, where it is a symbolic link, the file the
// link names (through every link, relative links from their own folder), so that the link stays
// and its target changes. Empty, with the reason, for links that go round in a loop.
std::filesystem::path replacedFile(const std::filesystem::path& file, std::string* error = nullptr);

// Whether a file name is a hidden file of replaceFileSafely (".NAME.tmp-save<pid>-XXXXXX", a new
// content being written, or ".NAME.tmp-keep<pid>-<inode>-XXXXXX", the old content of a file being
// written in place; NAME cut short where the whole would not fit): the folder walks skip them,
// since a save killed part-way leaves one behind.
bool isSaveTemporary(std::string_view fileName);

// Cleans up after saves in `folder` whose process is gone (killed part-way), and saves of running
// processes are left alone. A file that was being written in place gets its kept old content back
// only while it holds part of the new content, as the killed save left it; one holding all of it
// (the save had finished) or the old content keeps it, and the hidden files go. A file written
// since by another hand stays as it is, and its old content is kept beside it as "NAME.kept-XXXXXX";
// so is the old content of a file another was put in place of, or that was removed, since.
// The returned lines (also written to standard error) say what was put back and where the old
// content was. replaceFileSafely runs it; the open roads may too.
std::vector<std::string> recoverInterruptedSaves(const std::filesystem::path& folder);

// Where a save that writes a file in place records itself while it runs (the file, its device
// and inode, where its old content is kept): a folder of the user's data folder. The old content
// of a file whose own folder takes no new file is kept here too.
std::filesystem::path saveJournalDir();

// Settles what saves killed part-way while they wrote a file in place left, wherever the file
// is, by the rules of recoverInterruptedSaves: each program runs it as it starts, so that a file
// (and every hard link of it) gets its old content back whatever the program opens. A record of
// a save still running is left alone. The returned lines (also written to standard error) say
// what was put back and where the old content was. With `only`, just the saves of that file (by
// its path, through its links): a program settles a file it is about to read so.
std::vector<std::string> recoverJournaledSaves(const std::filesystem::path& only = {});

// Why a save over `file` is refused before anything is written: the file its links name is a
// folder ("TARGET is a folder"), is a device, a pipe or a socket ("TARGET is not a regular
// file"), or exists and may not be written ("the file TARGET cannot be
// written (Permission denied)"): this user is denied writing, or its owner has no write permission
// (a file made read-only, also for root). Empty when nothing stands in the way.
std::string overwriteRefusal(const std::filesystem::path& file);

// Replaces `file` (the file its links name, see replacedFile) by way of a temporary beside it,
// filled by `fill` (false with errno set when it could not), flushed and renamed into place. The
// new file keeps the old one's owner, group and permission bits (a new one gets `newMode`); a
// file that may not be written is refused (see overwriteRefusal). Where a rename would take the
// file from its owner (this user cannot give the old owner or group) or from its other hard
// links, or cannot be made because the folder takes no new file, the file is written in place
// instead, its old content kept aside (beside it, else in saveJournalDir) until the new one is on
// disc, and the save recorded in saveJournalDir meanwhile. The hidden names fit wherever the
// file's own name fits. What killed saves of this folder left behind is cleaned up first
// (recoverInterruptedSaves). False with the reason ("Cannot write FILE: why"); the old file is
// then as it was and no temporary is left.
bool replaceFileSafely(const std::filesystem::path& file, const std::function<bool(int fd)>& fill,
                       std::string* error = nullptr, unsigned newMode = 0644);

// What a file was when a caller read it, to tell whether it is still that file: its device and
// inode (a file another program renamed over it is another) and its size and modification time
// (one written in place). Times and sizes are the file system's own, to the nanosecond.
struct FileIdentity {
  bool exists = false;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  long long size = 0;
  long long modifiedNs = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
// The identity of an open file; of a file by its name (through its links), absent when there is
// none.
FileIdentity fileIdentity(int fd);
FileIdentity fileIdentity(const std::filesystem::path& file);

enum class ReplaceOutcome { Replaced, Changed, Failed };

// Replaces `file` as replaceFileSafely does, but only while it is still the file `expected`
// describes (the one the caller read and built the new content from; `exists` false for none):
// one that another program renamed over it or wrote since is left as that program left it, and
// the outcome is Changed, with nothing written and no temporary left, so that the caller can read
// it again. The check and the replacement are one step where the file system can exchange two
// names: the new file is exchanged with the one in place, and exchanged back at once where the
// one taken out is not the file expected. Elsewhere, and where the file is written in place, the
// file is checked just before it is replaced. Failed with the reason in `error`. With `keptCopy`,
// a new content written whole before the change was seen is not thrown away: it stays beside the
// file as "NAME.unsaved-XXXXXX" (else where it was written), and `keptCopy` names it (empty where
// there is none), so that a long save refused at its end loses nothing.
ReplaceOutcome replaceFileIfUnchanged(const std::filesystem::path& file, const FileIdentity& expected,
                                      const std::function<bool(int fd)>& fill, std::string* error = nullptr,
                                      unsigned newMode = 0644, std::filesystem::path* keptCopy = nullptr);

// Bytes written over a file at an offset.
struct BytePatch {
  std::uint64_t offset = 0;
  std::string bytes;
};

// Writes `patches` over `file` (the file its links name) where it stands, every other byte left
// as it is: a few bytes changed in a large file cost no copy of it. The file keeps its owner,
// mode and links, whatever its folder allows. The bytes written over are recorded in
// saveJournalDir first, so that a save killed part-way is undone at the next start
// (recoverJournaledSaves). Refused as replaceFileSafely refuses, and when a patch reaches past the
// end of the file. False with the reason ("Cannot write FILE: why"); the file is then as it was.
bool patchFileInPlace(const std::filesystem::path& file, const std::vector<BytePatch>& patches,
                      std::string* error = nullptr);

// The reason an error of these routines gives for `file` ("Cannot write FILE: why" gives "why";
// any other text as it stands).
std::string failureReason(const std::string& error, const std::filesystem::path& file);

// Writes `content` as `file` through replaceFileSafely. The new file keeps the old one's
// permissions (a new one gets `newMode`). False with the reason
// ("Cannot write FILE: why") after a failure; the old file is then untouched and no temporary
// file is left behind.
bool writeFileSafely(const std::filesystem::path& file, std::string_view content, std::string* error = nullptr,
                     unsigned newMode = 0644);

// Writes every byte to `fd`, going on after a short write or an interrupted one; false, errno
// set, when it could not.
bool writeAll(int fd, std::string_view bytes);

// What the temporary names of a file written by writeTempBeside add to its name.
inline constexpr const char* kTempMark = ".tmp";

// A new temporary name beside `file`: its name, kTempMark, this process's id (read at every call:
// a forked writer names its own) and a number. The sweep after a kill knows them by it.
std::filesystem::path temporaryBeside(const std::filesystem::path& file);

// The first half of a replacement done in two steps (several files written before any is put in
// place): writes `bytes` complete under a temporary name beside `file` (its name, kTempMark, the
// process id and a number), making missing folders unless told not to; `temp` gets that name.
// The temporary takes the mode of the file it will replace, where there is one, so the file
// keeps its mode. False with the reason ("cannot write FILE: why"); nothing is left behind on
// failure. `folderFailed` is set when the reason is the folder, `errorNumber` to the failure's
// errno (ENAMETOOLONG: a name too long for the file system, which no retry changes).
bool writeTempBeside(const std::filesystem::path& file, std::string_view bytes, std::filesystem::path& temp,
                     std::string* error, bool* folderFailed = nullptr, bool makeFolders = true,
                     int* errorNumber = nullptr);
// The same with the content written by `fill` into the open temporary (false, errno set, when it
// could not), for a file too large to be held in memory first.
bool writeTempBeside(const std::filesystem::path& file, const std::function<bool(int fd)>& fill,
                     std::filesystem::path& temp, std::string* error, bool* folderFailed = nullptr,
                     bool makeFolders = true, int* errorNumber = nullptr);
// The same under a name the caller chose (recorded somewhere before it is written, so that a
// crash leaves no temporary nobody knows of), written over one a crash left there, and flushed
// to disk before it returns. The folder must exist.
bool writeTempNamed(const std::filesystem::path& file, std::string_view bytes, const std::filesystem::path& temp,
                    std::string* error);

// Why `file` could not be replaced by a rename in its folder although it may be read: it or its
// folder immutable or append-only, its folder not writable (a read-only mount, no permission),
// a sticky folder where another user owns it. Empty when nothing is known to stand in the way.
std::string replaceProblem(const std::filesystem::path& file);

}  // namespace tavren::files

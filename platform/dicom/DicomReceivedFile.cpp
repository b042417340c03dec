#include "DicomReceivedFile.h"

#include "DicomMessageReceive.h"
#include "DicomNetUtil.h"
#include "platform/files/ListedTemporary.h"
#include "platform/files/SafeWrite.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace tavren::dicom {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPrefix = ".received-";

std::atomic<unsigned> fileCounter{0};

// A name in `folder` that no other receipt uses; the process id in it tells whose it is.
std::string freshName(const fs::path& folder) {
  return (folder / (kPrefix + std::to_string(::getpid()) + "-" + std::to_string(fileCounter++) + ".dcm")).string();
}

// The meta information of a file holding nothing but the command's two UIDs, in `xfer`, cut off
// after its group (the preamble, "DICM", then (0002,0000) UL with the group's length).
bool metaHeader(const std::string& sopClass, const std::string& sopInstance, E_TransferSyntax xfer,
                std::string& bytes, std::string& error) {
  DcmFileFormat header;
  header.getDataset()->putAndInsertString(DCM_SOPClassUID, sopClass.c_str());
  header.getDataset()->putAndInsertString(DCM_SOPInstanceUID, sopInstance.c_str());
  if (!fileBytes(header, xfer, bytes, &error)) return false;
  static const char groupLength[] = {'\x02', '\0', '\0', '\0', 'U', 'L', '\4', '\0'};
  if (bytes.size() < 144 || bytes.compare(128, 4, "DICM") != 0 || bytes.compare(132, 8, groupLength, 8) != 0) {
    error = "cannot make the meta header";
    return false;
  }
  const auto byte = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(bytes[i])); };
  const std::size_t metaEnd = 144 + (byte(140) | byte(141) << 8 | byte(142) << 16 | byte(143) << 24);
  if (metaEnd > bytes.size()) {
    error = "cannot make the meta header";
    return false;
  }
  bytes.resize(metaEnd);
  return true;
}

// The process id in the name of a received file, 0 when the name is not one.
long receiverPid(const std::string& name) {
  if (name.rfind(kPrefix, 0) != 0) return 0;
  long pid = 0;
  for (std::size_t i = std::strlen(kPrefix); i < name.size() && name[i] != '-'; ++i) {
    if (name[i] < '0' || name[i] > '9' || pid > 100000000) return 0;
    pid = pid * 10 + (name[i] - '0');
  }
  return pid;
}

}  // namespace

std::unique_ptr<DicomReceivedFile> DicomReceivedFile::create(const std::string& folder, const std::string& sopClass,
                                                             const std::string& sopInstance,
                                                             const std::string& transferSyntax, uint64_t maxBytes,
                                                             std::size_t heldInMemory) {
  std::unique_ptr<DicomReceivedFile> file(new DicomReceivedFile);
  file->sopClass_ = sopClass;
  file->sopInstance_ = sopInstance;
  file->transferSyntax_ = transferSyntax;
  file->maxBytes_ = maxBytes;
  file->heldInMemory_ = heldInMemory;
  file->folder_ = folder;
  // A failed write is noted by the file and said at finish: the rest of the data set must still
  // be read off the association, which stays in step.
  DicomReceivedFile* self = file.get();
  file->stream_ = sinkStream([self](const char* data, std::size_t length) { self->append(data, length); });
  return file;
}

bool DicomReceivedFile::spill() {
  spilled_ = true;
  const fs::path dir = folder_.empty() ? fs::temp_directory_path() : fs::path(folder_);
  std::error_code ec;
  fs::create_directories(dir, ec);
  path_ = freshName(dir);
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    error_ = "cannot make " + path_ + ": " + std::strerror(errno);
    path_.clear();
  } else if (writeHeader(error_) && !files::writeAll(fd_, memory_)) {
    error_ = "cannot write " + path_ + ": " + std::strerror(errno);
  }
  std::string().swap(memory_);
  return error_.empty();
}

DicomReceivedFile::~DicomReceivedFile() {
  stream_.reset();
  if (fd_ >= 0) ::close(fd_);
  if (!path_.empty()) ::unlink(path_.c_str());
}

bool DicomReceivedFile::writeHeader(std::string& error) {
  const E_TransferSyntax xfer = DcmXfer(transferSyntax_.c_str()).getXfer();
  std::string header;
  if (xfer == EXS_Unknown) {
    error = "unknown transfer syntax " + transferSyntax_;
    return false;
  }
  if (!metaHeader(sopClass_, sopInstance_, xfer, header, error)) return false;
  if (!files::writeAll(fd_, header)) {
    error = "cannot write " + path_ + ": " + std::strerror(errno);
    return false;
  }
  offset_ = header.size();
  return true;
}

bool DicomReceivedFile::append(const char* data, std::size_t length) {
  received_ += length;
  // Past the limit nothing more is kept: the rest is only counted as it is read off.
  if (!error_.empty() || overLimit()) return false;
  if (!spilled_) {
    if (received_ <= heldInMemory_) {
      // Grown by doubling, but never past what memory may hold: a data set just over it would
      // otherwise take twice that before it goes to the file.
      if (memory_.size() + length > memory_.capacity())
        memory_.reserve(std::min(std::max(memory_.capacity() * 2, memory_.size() + length), heldInMemory_));
      memory_.append(data, length);
      return true;
    }
    if (!spill()) return false;
  }
  if (!files::writeAll(fd_, std::string_view(data, length))) {
    error_ = "cannot write " + path_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool DicomReceivedFile::finish(const std::string& transferSyntax, std::string& error) {
  stream_->flush();
  if (!error_.empty()) {
    error = error_;
    return false;
  }
  if (overLimit() || transferSyntax == transferSyntax_) return true;
  if (!spilled_) {
    transferSyntax_ = transferSyntax;
    return true;
  }
  // The data set's bytes move behind the meta information of their own syntax.
  const uint64_t oldOffset = offset_;
  const std::string oldPath = path_;
  const int oldFd = fd_;
  transferSyntax_ = transferSyntax;
  path_ = freshName(fs::path(oldPath).parent_path());
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = fd_ >= 0 && writeHeader(error);
  if (fd_ < 0) error = "cannot make " + path_ + ": " + std::strerror(errno);
  char buffer[1 << 16];
  for (uint64_t at = oldOffset; ok;) {
    const ssize_t n = ::pread(oldFd, buffer, sizeof buffer, off_t(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || !files::writeAll(fd_, std::string_view(buffer, std::size_t(n)))) {
      if (n != 0) {
        ok = false;
        error = "cannot write " + path_ + ": " + std::strerror(errno);
      }
      break;
    }
    at += uint64_t(n);
  }
  ::close(oldFd);
  ::unlink(oldPath.c_str());
  return ok;
}

bool DicomReceivedFile::placeAt(const std::string& target, std::string* error) const {
  const fs::path to(target);
  fs::path temp;
  std::error_code ec;
  const files::ListedTemporary listed(to);
  if (!spilled_) {
    std::string header;
    std::string why;
    if (!metaHeader(sopClass_, sopInstance_, DcmXfer(transferSyntax_.c_str()).getXfer(), header, why)) {
      if (error) *error = why;
      return false;
    }
    if (!files::writeTempBeside(
            to, [&](int fd) { return files::writeAll(fd, header) && files::writeAll(fd, memory_); }, temp, error,
            nullptr, false))
      return false;
  } else {
    temp = files::temporaryBeside(to);
    if (::link(path_.c_str(), temp.c_str()) != 0) {
      // Another file system (or one without links): the bytes are copied, never held.
      fs::copy_file(path_, temp, fs::copy_options::overwrite_existing, ec);
      if (ec) {
        fs::remove(temp, ec);
        if (error) *error = "cannot write " + target + ": " + ec.message();
        return false;
      }
    }
  }
  fs::rename(temp, to, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    if (error) *error = "cannot rename into " + target + ": " + ec.message();
    return false;
  }
  return true;
}

std::vector<std::string> DicomReceivedFile::removeLeftovers(const std::string& folder) {
  std::vector<std::string> removed;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const long pid = receiverPid(it->path().filename().string());
    if (pid > 0 && pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH &&
        ::unlink(it->path().c_str()) == 0)
      removed.push_back(it->path().string());
  }
  return removed;
}

}  // namespace tavren::dicom

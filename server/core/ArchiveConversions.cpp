#include "ArchiveConversions.h"

#include "ArchiveFile.h"
#include "platform/dicomcore/DataSetScan.h"
#include "platform/db/ArchiveSchema.h"
#include "platform/db/Connection.h"
#include "platform/dicom/DicomDataSet.h"
#include "platform/dicom/DicomFrameConversion.h"
#include "platform/dicom/IdentityRewrite.h"
#include "platform/files/DriveMap.h"
#include "platform/files/SafeWrite.h"
#include "server/service/Database.h"
#include "server/service/ServerLog.h"

#include <QMetaObject>
#include <QTimer>

#include <cerrno>
#include <cstdio>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tavren::server {

namespace fs = std::filesystem;
namespace tags = dicom::tags;

namespace {

const QString kPendingTable = QString::fromLatin1(db::kPendingConversionsTable);
constexpr int kConversionNice = 10;
constexpr int kRetryCommitMs = 100;

std::optional<fs::path> onDisk(const QString& file) {
  return files::logicalToFile(file.toStdString());
}

// Removes the temporaries a writer of `file` may have left behind (a crash between write and
// rename); their paths are added to `removed`.
void removeTemporaries(const fs::path& file, QStringList& removed) {
  std::error_code ec;
  const std::string stem = file.filename().string() + files::kTempMark;
  for (fs::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code removeError;
    if (it->path().filename().string().rfind(stem, 0) == 0 && fs::remove(it->path(), removeError))
      removed << QString::fromStdString(it->path().string());
  }
}

// Failures of a write that room on the disc may mend (the quota's and the size limit's too).
bool roomFailure(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

// The bytes that may still be written in the folder of `file`.
std::optional<unsigned long long> roomBeside(const fs::path& file) {
  struct statvfs st {};
  if (::statvfs(file.parent_path().c_str(), &st) != 0) return std::nullopt;
  return static_cast<unsigned long long>(st.f_bavail) * st.f_frsize;
}

}  // namespace

ArchiveConversions::ArchiveConversions(DataBase& db, ServerLog& log, std::string targetSyntax, QObject* parent)
    : QObject(parent), db_(db), log_(log), target_(std::move(targetSyntax)), roomLook_(new QTimer(this)) {
  roomLook_->setInterval(kRoomLookMs);
  connect(roomLook_, &QTimer::timeout, this, [this] { lookForRoom(); });
}

void ArchiveConversions::setRoomLookMs(int ms) { roomLook_->setInterval(ms); }

void ArchiveConversions::writeFailed(Result& r, int error) {
  r.kind = identify(r.job.disk).exists ? Result::Kind::Retry : Result::Kind::Missing;
  r.noRoom = roomFailure(error);
}

void ArchiveConversions::lookForRoom() {
  if (waitingForRoom_.empty()) {
    roomLook_->stop();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || !queue_.empty() || busy_ > 0 || !finished_.empty()) return;
  }
  std::vector<Job> roomFound, still;
  for (Job& job : waitingForRoom_) {
    const FileIdentity now = identify(job.disk);
    if (!now.exists) {
      dropRow(job.file);  // removed meanwhile: nothing left to convert
      continue;
    }
    const auto room = roomBeside(job.disk);
    (room && *room >= now.size ? roomFound : still).push_back(std::move(job));
  }
  waitingForRoom_.swap(still);
  if (waitingForRoom_.empty()) roomLook_->stop();
  if (roomFound.empty()) return;
  log_.AddLog(QStringLiteral("Room on the disc again: %1 conversion(s) that found none are tried again.")
                  .arg(roomFound.size()));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Job& job : roomFound) {
      job.waitedForRoom = true;
      queue_.push_back(std::move(job));
    }
  }
  wake_.notify_all();
}

ArchiveConversions::~ArchiveConversions() { stop(); }

bool ArchiveConversions::start(int threads) {
  if (running_) return true;
  db::Cursor left = db_.ExecuteQuery(db::Statement(QStringLiteral("SELECT Filename FROM %1").arg(kPendingTable)));
  if (!left.ok()) return false;
  QStringList resumed;
  while (left.next()) resumed << left.text(QStringLiteral("Filename"));
  QStringList removed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
    for (const QString& file : resumed) {
      const auto disk = onDisk(file);
      if (!disk) continue;  // a row no file can stand for is dropped below
      removeTemporaries(*disk, removed);
      queue_.push_back({file, *disk});
    }
  }
  for (const QString& file : resumed)
    if (!onDisk(file)) dropRow(file);
  if (!removed.isEmpty())
    log_.AddLog(QStringLiteral("Removed %1 half-written conversion file(s) the last run left: %2")
                    .arg(removed.size())
                    .arg(removed.join(QStringLiteral(", "))));
  if (!resumed.isEmpty())
    log_.AddLog(QStringLiteral("Taking up %1 conversions left by the last run.").arg(resumed.size()));
  running_ = true;
  for (int i = 0; i < std::max(1, threads); ++i) workers_.emplace_back([this] { work(); });
  return true;
}

void ArchiveConversions::stop() {
  if (!running_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : workers_) t.join();
  workers_.clear();
  commitFinished();
  roomLook_->stop();
  waitingForRoom_.clear();
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.clear();  // their rows stay for the next start
  running_ = false;
}

bool ArchiveConversions::record(const QString& file) {
  db::Connection* c = db_.MainConnection();
  if (!c) return false;
  const QStringList key{QStringLiteral("Filename")};
  return db_.ExecuteQuery(db::Statement(c->dialect().upsert(kPendingTable, key, key, {}), {file})).ok();
}

void ArchiveConversions::forget(const QString& file) { dropRow(file); }

void ArchiveConversions::dropRow(const QString& file) {
  db_.ExecuteQuery(db::Statement(QStringLiteral("DELETE FROM %1 WHERE Filename = ?").arg(kPendingTable), {file}));
}

void ArchiveConversions::queue(const QString& file) {
  const auto disk = onDisk(file);
  if (!disk) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back({file, *disk});
  }
  wake_.notify_one();
}

void ArchiveConversions::hold(bool held) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = held;
  }
  wake_.notify_all();
}

int ArchiveConversions::waitingForTurn() const { return waitingForTurn_.load(); }

int ArchiveConversions::outstanding() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(queue_.size() + finished_.size()) + busy_;
}

ArchiveConversions::FileIdentity ArchiveConversions::identify(const fs::path& file) {
  struct stat st {};
  FileIdentity id;
  if (::stat(file.c_str(), &st) != 0) return id;
  id.exists = true;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.size = static_cast<unsigned long long>(st.st_size);
  id.modifiedSec = st.st_mtim.tv_sec;
  id.modifiedNsec = st.st_mtim.tv_nsec;
  return id;
}

void ArchiveConversions::work() {
  // Behind the receiving and answering threads: a busy machine delays the conversions, not
  // the answers.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kConversionNice);
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || (!held_ && !queue_.empty()); });
      if (stopping_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
      ++busy_;
    }
    Result result;
    try {
      result = convert(job);
    } catch (const std::exception& e) {
      result = {job, Result::Kind::Retry, {}, {}, std::string("conversion failed: ") + e.what()};
    } catch (...) {
      result = {job, Result::Kind::Retry, {}, {}, "conversion failed"};
    }
    bool post = false;
    bool idle = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --busy_;
      finished_.push_back(std::move(result));
      if (!commitPosted_) commitPosted_ = post = true;
      idle = queue_.empty() && busy_ == 0 && trimDue_.exchange(false);
    }
    // One trip to the owner's thread puts every file finished by then in place.
    if (post) QMetaObject::invokeMethod(this, [this] { commitFinished(); }, Qt::QueuedConnection);
    // What a large conversion (and the receipts before it) used goes back to the system once
    // there is nothing left to convert, rather than staying with the idle server.
    if (idle) ::malloc_trim(0);
  }
}

ArchiveConversions::Result ArchiveConversions::convert(const Job& job) const {
  Result r;
  r.job = job;
  r.seen = identify(job.disk);
  if (!r.seen.exists) {
    r.kind = Result::Kind::Missing;
    return r;
  }
  std::unique_lock<std::mutex> turn(largeTurn_, std::defer_lock);
  const bool large = r.seen.size > oneAtATimeBytes_;
  if (large) {
    ++waitingForTurn_;
    turn.lock();
    --waitingForTurn_;
    trimDue_ = true;
  }
  if (onConverting) onConverting(job.file);
  std::string why;
  if (large) {
    // A frame at a time, whatever its size; what cannot be converted so is converted in memory
    // where that is within bounds.
    uint64_t pixelBytes = 0;
    if (convertByFrames(r, why, pixelBytes)) return r;
    // Decided from the header: pixels that a conversion in memory would refuse are not read
    // whole first, so that a refusal costs less than the object.
    if (r.seen.size > dicom::kMaxConvertedPixelBytes) {
      r.note = "cannot be converted a frame at a time (" + why + ") and is too large to convert in memory: a file of " +
               dicom::ByteCountText(r.seen.size) + " (the most is " +
               dicom::ByteCountText(dicom::kMaxConvertedPixelBytes) + ")";
      return r;
    }
    if (pixelBytes > dicom::kMaxConvertedPixelBytes) {
      r.note = "cannot be converted a frame at a time (" + why + ") and is too large to convert in memory: " +
               dicom::ByteCountText(pixelBytes) + " of pixel data (the most is " +
               dicom::ByteCountText(dicom::kMaxConvertedPixelBytes) + ")";
      return r;
    }
  }
  dicom::DicomDataSet image;
  if (!image.readFile(job.disk.string(), &why)) {
    r.note = "cannot be read: " + why;
    return r;
  }
  const std::string syntax = image.transferSyntax();
  if (syntax == target_ || !image.exists(tags::PixelData) || dicom::isLossyTransferSyntax(syntax)) return r;
  std::string bytes, written;
  if (!image.encodeFile(bytes, target_, 0, &why, &written)) {
    r.note = "cannot be converted: " + why;
    return r;
  }
  if (written != target_) {
    // A damaged frame among them: the pixels stay as they came.
    r.note = "stored as received (" + written + "): " + image.pixelConversionFailure();
    return r;
  }
  // A folder removed meanwhile (its study deleted) is not made again.
  int error = 0;
  if (!files::writeTempBeside(job.disk, bytes, r.temp, &why, nullptr, false, &error)) {
    writeFailed(r, error);
    r.note = why;
    return r;
  }
  bytes = std::string();
  checkConverted(r, image.getString(tags::SOPInstanceUID), large);
  return r;
}

bool ArchiveConversions::convertByFrames(Result& r, std::string& why, uint64_t& pixelBytes) const {
  dicom::DicomDataSet image;
  if (!image.readFileAttributes(r.job.disk.string(), &why)) {
    r.note = "cannot be read: " + why;
    return true;
  }
  const std::string syntax = image.transferSyntax();
  if (syntax == target_ || !image.exists(tags::PixelData) || dicom::isLossyTransferSyntax(syntax)) return true;
  pixelBytes = image.pixelBytes();
  dicom::FrameConversion outcome = dicom::FrameConversion::NotConvertible;
  std::string frameWhy;
  int error = 0;
  const bool written = files::writeTempBeside(
      r.job.disk,
      [&](int fd) {
        outcome = dicom::convertFileByFrames(r.job.disk.string(), target_, fd, frameWhy);
        if (outcome == dicom::FrameConversion::NotConvertible) errno = EINVAL;
        return outcome == dicom::FrameConversion::Converted;
      },
      r.temp, &why, nullptr, false, &error);
  if (outcome == dicom::FrameConversion::NotConvertible) {
    why = frameWhy;
    return false;
  }
  if (!written) {
    writeFailed(r, error);
    r.note = why;
    return true;
  }
  checkConverted(r, image.getString(tags::SOPInstanceUID), true);
  return true;
}

void ArchiveConversions::checkConverted(Result& r, const std::string& instanceUID, bool large) const {
  // The converted file must read back whole, in the syntax asked for, as the same image; a large
  // one's pixels are looked at for their lengths, not read.
  dicom::DicomDataSet back;
  std::string why;
  const bool read = large ? back.readFileAttributes(r.temp.string(), &why) : back.readFile(r.temp.string(), &why);
  if (!read || back.transferSyntax() != target_ || !back.exists(tags::PixelData) ||
      back.getString(tags::SOPInstanceUID) != instanceUID) {
    std::error_code ec;
    fs::remove(r.temp, ec);
    r.temp.clear();
    r.note = "the converted file did not read back: " + why;
    return;
  }
  r.kind = Result::Kind::Replace;
}

void ArchiveConversions::commitFinished() {
  // An identity edit of another program renames files too: the file is looked at and replaced
  // only while none runs. A busy lock puts this off a little.
  std::optional<db::ArchiveLock> archive;
  if (db::Connection* c = db_.MainConnection()) {
    archive.emplace(*c, 0);
    if (!archive->held()) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!finished_.empty() && !stopping_) {
        commitPosted_ = true;
        QTimer::singleShot(kRetryCommitMs, this, [this] { commitFinished(); });
      }
      return;
    }
  }
  std::vector<Result> done;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done.swap(finished_);
    commitPosted_ = false;
  }
  if (done.empty()) return;
  std::vector<Job> again;
  QStringList settled;
  for (Result& r : done) {
    const FileIdentity now = identify(r.job.disk);
    const bool changed = now.exists && r.seen.exists && !(now == r.seen);
    if (changed) {
      // Written again since the worker read it (a new copy received, an edit): convert that.
      if (!r.temp.empty()) ::unlink(r.temp.c_str());
      again.push_back(r.job);
      continue;
    }
    switch (r.kind) {
      case Result::Kind::Replace: {
        if (!now.exists) {
          ::unlink(r.temp.c_str());  // removed meanwhile: it stays removed
          break;
        }
        const std::string before = onReplaced ? dicom::FileIdentity(r.job.disk) : std::string();
        if (::rename(r.temp.c_str(), r.job.disk.c_str()) != 0) {
          ::unlink(r.temp.c_str());
          log_.LogError(QStringLiteral("Conversion of ") + r.job.file + QStringLiteral(" not put in place; retried at the next start"), 0);
          continue;
        }
        if (onReplaced) onReplaced(r.job.disk, before);
        break;
      }
      case Result::Kind::Retry:
        if (r.noRoom) {
          // Said once: the looks for room go on quietly until one finds it.
          bool known = false;
          for (const Job& j : waitingForRoom_) known = known || j.file == r.job.file;
          if (!known && !r.job.waitedForRoom)
            log_.LogError(QStringLiteral("Conversion of ") + r.job.file +
                              QStringLiteral(" waits for room on the disc, tried again once there is: ") +
                              QString::fromStdString(r.note),
                          0);
          if (!known) waitingForRoom_.push_back(r.job);
          if (!roomLook_->isActive()) roomLook_->start();
          continue;
        }
        log_.LogError(QStringLiteral("Conversion of ") + r.job.file + QStringLiteral(" retried at the next start: ") +
                          QString::fromStdString(r.note),
                      0);
        continue;
      case Result::Kind::Keep:
        if (!r.note.empty())
          log_.AddLog(QStringLiteral("Kept as received: ") + r.job.file + QStringLiteral(" ") + QString::fromStdString(r.note));
        break;
      case Result::Kind::Missing: break;
    }
    settled << r.job.file;
  }
  if (!settled.isEmpty()) {
    db::Connection* c = db_.MainConnection();
    std::optional<db::Transaction> t;
    if (c && settled.size() > 1) t.emplace(*c);
    for (const QString& file : settled) dropRow(file);
    if (t) t->commit();
  }
  if (!again.empty()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto& j : again) queue_.push_back(std::move(j));
    }
    wake_.notify_all();
  }
}

}  // namespace tavren::server

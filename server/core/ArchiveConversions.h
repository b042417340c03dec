#pragma once
// Converting archive files to the archive's transfer syntax after the sender has its answer.
//
// A received image is answered once what the answer promises is durable: its file complete
// under its final name, in the form it arrived in, and its rows committed. The conversion then
// runs on worker threads: the converted file is written under a temporary name beside the
// file, read back and checked, and put in place by an atomic rename. The stored path does not
// change with the syntax, so no image row changes, and a reader (retrieve, query, forward,
// maintenance) always meets a complete file in one form or the other.
//
// PendingConversions holds one row per file still in its received form, written before the
// image row that names the file and removed with the rename, so a start after a crash takes
// every unfinished conversion up again (and clears the temporaries it left).
//
// The workers only read the file and write the converted one. The rename and the removal of
// the row run on the owner's thread, where the maintenance edits run too, and only while the
// file is still the one the worker read: a file written again meanwhile is converted again, a
// file removed meanwhile is left removed.

#include <QObject>
#include <QString>

class QTimer;

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavren::server {

class DataBase;
class ServerLog;

class ArchiveConversions : public QObject {
 public:
  // `targetSyntax`: the transfer syntax UID files end in.
  ArchiveConversions(DataBase& db, ServerLog& log, std::string targetSyntax, QObject* parent = nullptr);
  ~ArchiveConversions() override;

  // Queues the conversions a previous run left and starts `threads` workers. False when the
  // table cannot be read (the archive tables are brought up first): the caller then converts
  // before it answers, as without this.
  bool start(int threads);
  // Lets the workers finish the file each has in hand, puts those in place and stops; what is
  // still queued stays in the table for the next start.
  void stop();
  bool running() const { return running_; }

  // Writes the row of a file about to be filed in its received form (before the image row);
  // false when it could not be written.
  bool record(const QString& file);
  // Removes the row of a file that was not filed after all.
  void forget(const QString& file);
  // Queues the conversion of a recorded file whose image row is committed.
  void queue(const QString& file);

  // Holds the workers off the next files while set (tests look at files not converted yet).
  void hold(bool held);
  // A conversion in memory holds some four times its file (the file, its pixels and the
  // converted file): files larger than this are converted a frame at a time, from their file to
  // the new one, and one at a time, the other workers' large files waiting their turn, so that
  // several senders' large objects cost the memory of a few frames. Smaller files go on beside it.
  static constexpr uint64_t kOneAtATimeBytes = uint64_t(32) << 20;
  void setOneAtATimeBytes(uint64_t bytes) { oneAtATimeBytes_ = bytes; }
  // Pixels this small cost less to convert before the answer than to record, queue and put in
  // place after it: the receipt writes them in the archive's syntax itself.
  static constexpr uint64_t kBeforeAnswerBytes = uint64_t(64) << 10;
  void setBeforeAnswerBytes(uint64_t bytes) { beforeAnswerBytes_ = bytes; }
  bool convertsBeforeAnswer(uint64_t pixelBytes) const { return pixelBytes > 0 && pixelBytes <= beforeAnswerBytes_; }
  // Workers waiting for their turn at a large file (tests).
  int waitingForTurn() const;
  // Called on the worker as it begins to read a file it may convert (tests).
  std::function<void(const QString& file)> onConverting;
  // Called on the owner's thread once a converted file is in place: the file on disk and its
  // identity (dicom::FileIdentity) as the worker read it, the values of both being the same.
  std::function<void(const std::filesystem::path& disk, const std::string& before)> onReplaced;
  // Conversions queued, running or waiting to be put in place.
  int outstanding() const;
  // A conversion that found no room for its new file (a full disc, a quota, a file size limit)
  // waits for room: the first idle look (nothing queued or running) that finds as much room
  // free beside its file as the file takes queues it again. The looks come this often.
  static constexpr int kRoomLookMs = 10000;
  void setRoomLookMs(int ms);
  // Conversions waiting for room (tests).
  int waitingForRoom() const { return static_cast<int>(waitingForRoom_.size()); }
  // Puts in place what the workers have finished (also run by itself on the owner's thread).
  void commitFinished();

 private:
  struct FileIdentity {
    unsigned long long device = 0, inode = 0, size = 0;
    long long modifiedSec = 0, modifiedNsec = 0;
    bool exists = false;
    bool operator==(const FileIdentity&) const = default;
  };
  struct Job {
    QString file;
    std::filesystem::path disk;
    bool waitedForRoom = false;  // tried again after a wait for room (its wait was logged)
  };
  struct Result {
    enum class Kind { Replace, Keep, Retry, Missing };
    Job job;
    Kind kind = Kind::Keep;
    FileIdentity seen;
    std::filesystem::path temp;
    std::string note;  // why a file is kept as it is, or must wait for the next start
    bool noRoom = false;  // Retry: the new file found no room
  };

  static FileIdentity identify(const std::filesystem::path& file);
  void work();
  Result convert(const Job& job) const;
  // A large file converted a frame at a time into r.temp: true when that settled it (converted,
  // kept as it is, or to be tried again), false with why when it cannot be converted so, and
  // the bytes its pixels take in memory, as its header tells them.
  bool convertByFrames(Result& r, std::string& why, uint64_t& pixelBytes) const;
  // Makes r a replacement when its temporary reads back as the image converted; else drops it.
  void checkConverted(Result& r, const std::string& instanceUID, bool large) const;
  void dropRow(const QString& file);
  // Failed to write `r.temp`: to be tried again; `error` the failure's errno.
  static void writeFailed(Result& r, int error);
  // The idle look for room (on the owner's thread).
  void lookForRoom();

  DataBase& db_;
  ServerLog& log_;
  const std::string target_;
  bool running_ = false;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  std::vector<Result> finished_;
  int busy_ = 0;  // jobs taken by workers, not yet in finished_
  bool commitPosted_ = false;
  bool stopping_ = false;
  bool held_ = false;
  std::vector<std::thread> workers_;
  std::atomic<uint64_t> oneAtATimeBytes_{kOneAtATimeBytes};
  std::atomic<uint64_t> beforeAnswerBytes_{kBeforeAnswerBytes};
  mutable std::mutex largeTurn_;  // held by the worker converting a large file
  mutable std::atomic<int> waitingForTurn_{0};
  mutable std::atomic<bool> trimDue_{false};  // a large file was converted since memory was last given back
  // The owner's thread's alone.
  std::vector<Job> waitingForRoom_;
  QTimer* roomLook_ = nullptr;
};

}  // namespace tavren::server

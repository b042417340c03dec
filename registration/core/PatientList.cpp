#include "PatientList.h"

#include "RegistrationLog.h"
#include "platform/dicom/DicomAnswerValues.h"
#include "platform/files/Folders.h"
#include "platform/files/SafeWrite.h"
#include "platform/text/CodePage.h"
#include "platform/text/VbRuntime.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QLockFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <set>
#include <utility>

#include <signal.h>
#include <unistd.h>

namespace tavren::registration {
namespace {

QString fromPath(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// Blank means spaces only, as the list was always trimmed.
bool isBlankLine(const QString& line) {
  for (QChar c : line)
    if (c != QLatin1Char(' ')) return false;
  return true;
}

double leadingNumber(const QString& text) { return vb::Val(text.toStdString()); }

// One line of the file as read, its line end taken off and kept.
struct ListLine {
  QByteArray raw;
  QByteArray end;  // "\r\n" or "\n"; for a last line without one, nothing (or a lone "\r")
  QString text;
  bool blank = false;
  QString noExam;  // why the line is no exam; empty for an exam or a blank line
  ExamRow row;     // the exam
};

struct ListFile {
  files::FileIdentity identity;  // of the file these bytes were read from; none for a missing file
  QByteArray bytes;
  std::vector<ListLine> lines;
  bool utf8 = false;
  QByteArray lineEnd = "\r\n";  // the ending the list's lines use: its last line's that has one
};

// Why a line is no exam, or empty when it is one. A line that several programs wrote may lose its
// last fields: a line short of the twelve is an exam with the rest empty, down to a line without
// "^" that holds a Patient ID alone. A line of fields is an exam even without its Patient ID, so
// that the desk sees it and can fill it in (the worklist never answers it). What is left is no
// exam someone wrote: a stray text without "^", bytes that are no text.
QString lineProblem(const QStringList& fields) {
  const QString id = fields.at(0).trimmed();
  // Looked at before the trimming, which takes a TAB or a line feed off its ends.
  for (QChar c : fields.at(0))
    if (c.category() == QChar::Other_Control || c == QChar::ReplacementCharacter)
      return QStringLiteral("its Patient ID holds characters that are no text");
  if (fields.size() == 1 &&
      (id.isEmpty() || id.contains(QLatin1Char('\\')) ||
       !dicom::DicomOrderIdentityProblem(QString(), id, false).isEmpty()))
    return QStringLiteral("it has no field separator \"^\" and is no Patient ID");
  return {};
}

// The file as it stands, or nothing with `error` set when it cannot be read whole. A missing file
// reads as an empty one.
std::optional<ListFile> readListFile(const std::filesystem::path& path, QString* error) {
  ListFile list;
  QFile file(fromPath(path));
  if (!file.exists()) return list;
  if (!file.open(QIODevice::ReadOnly)) {
    *error = file.errorString();
    return std::nullopt;
  }
  list.bytes = file.readAll();
  list.identity = files::fileIdentity(file.handle());
  if (file.error() != QFileDevice::NoError || list.bytes.size() < file.size()) {
    *error = file.error() != QFileDevice::NoError ? file.errorString() : QStringLiteral("the file was read short");
    return std::nullopt;
  }
  // The last line's line end ends it; it does not start one more.
  for (qsizetype from = 0; from < list.bytes.size();) {
    const qsizetype feed = list.bytes.indexOf('\n', from);
    const qsizetype next = feed < 0 ? list.bytes.size() : feed + 1;
    ListLine line;
    line.raw = list.bytes.mid(from, next - from);
    from = next;
    if (line.raw.endsWith('\n')) {
      line.raw.chop(1);
      line.end = "\n";
    }
    if (line.raw.endsWith('\r')) {
      line.raw.chop(1);
      line.end.prepend('\r');
    }
    if (line.end.endsWith('\n')) list.lineEnd = line.end;
    const QByteArray& raw = line.raw;
    // Each line is read by its own bytes: a list that several programs wrote may hold UTF-8
    // lines beside Windows-1252 ones. Plain ASCII reads the same either way.
    const bool ascii =
        std::all_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString utf8 = decoder.decode(raw);
    if (!ascii && !decoder.hasError()) {
      list.utf8 = true;
      line.text = utf8;
    } else {
      line.text = ascii ? QString::fromLatin1(raw) : QString::fromStdString(text::SystemToUtf8(raw.toStdString()));
    }
    line.blank = isBlankLine(line.text);
    if (!line.blank) {
      const QStringList fields = line.text.split(QLatin1Char('^'));
      line.noExam = lineProblem(fields);
      if (line.noExam.isEmpty()) line.row = PatientList::Normalized(fields);
    }
    list.lines.push_back(std::move(line));
  }
  return list;
}

// Takes the list's lock, waiting up to ten seconds for the desk or program that holds it. A lock
// file older than 30 seconds was left by one that ended without removing it. The lock is looked
// at every few milliseconds: a save holds it that long, and QLockFile's own wait sleeps a tenth of
// a second and more between its looks.
bool takeLock(QLockFile& lock) {
  lock.setStaleLockTime(30000);
  const QDeadlineTimer deadline(10000);
  while (!lock.tryLock(0)) {
    if (lock.error() != QLockFile::LockFailedError || deadline.hasExpired()) return false;
    QThread::msleep(5);
  }
  return true;
}

}  // namespace

std::filesystem::path PatientList::DefaultPath() { return files::dataDir() / "PatientList.txt"; }

PatientList::PatientList(std::filesystem::path path) : path_(std::move(path)) {}

ExamRow PatientList::Normalized(const QStringList& values) {
  ExamRow row = values.mid(0, FieldCount);
  while (row.size() < FieldCount) row.append(QString());
  return row;
}

QString PatientList::FieldProblem(const QString& value) {
  if (value.contains(QLatin1Char('^'))) return QStringLiteral("holds the separator \"^\"");
  if (value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n')))
    return QStringLiteral("holds a line break");
  return {};
}

PatientList::ExamRef PatientList::Ref(int index) const {
  ExamRef ref;
  if (index < 0 || index >= rowCount()) return ref;
  ref.values = rows_[static_cast<size_t>(index)];
  for (int i = 0; i < index; ++i) ref.rank += rows_[static_cast<size_t>(i)] == ref.values;
  return ref;
}

void PatientList::setRow(const ExamRef& edited, const ExamRow& values) {
  int place = 0;
  for (int i = 0, seen = 0; i < rowCount() && place == 0; ++i)
    if (rows_[static_cast<size_t>(i)] == edited.values && seen++ == edited.rank) place = i + 1;
  changes_.push_back({place, true, edited, Normalized(values)});
}

void PatientList::addRow(const ExamRow& values) {
  const auto added = std::count_if(changes_.begin(), changes_.end(), [](const Change& c) { return !c.edit; });
  changes_.push_back({rowCount() + static_cast<int>(added) + 1, false, {}, Normalized(values)});
}

namespace {

// The files beside `list` named ".<list name><mark><pid>..." whose program has ended (was killed):
// with `exact`, nothing follows the pid. Each with that pid.
using LeftFile = std::pair<std::filesystem::path, long>;
std::vector<LeftFile> leftBehind(const std::filesystem::path& list, const std::string& mark, bool exact) {
  std::vector<LeftFile> found;
  const std::string head = "." + list.filename().string() + mark;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(list.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(head, 0) != 0 || (!exact && !files::isSaveTemporary(name))) continue;
    char* rest = nullptr;
    const long pid = std::strtol(name.c_str() + head.size(), &rest, 10);
    if (exact && *rest != '\0') continue;
    if (pid > 0 && pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
      found.emplace_back(it->path(), pid);
  }
  return found;
}

// The files that saves of `list` wrote aside and left, their programs having ended (killed) before
// they removed them: ".PatientList.txt.tmp-save<pid>-XXXXXX" beside it. Most are a new list never
// put in place; after the swap that puts it in place, that name holds the old list taken out.
std::vector<LeftFile> cutOffSaves(const std::filesystem::path& list) { return leftBehind(list, ".tmp-save", false); }

// What a save records beside the list before it puts its new list in place, to tell those apart
// should it be killed: the device and inode of its new list and of the list it read, and a digest
// of the new list's bytes, which tells a list it wrote whole (in place, or put in place and its
// old list removed) once nothing else of the save is left.
constexpr const char* kRecordMark = ".saving";

QByteArray contentDigest(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

std::filesystem::path saveRecordPath(const std::filesystem::path& list, long pid) {
  return list.parent_path() / ("." + list.filename().string() + kRecordMark + std::to_string(pid));
}

struct SaveRecord {
  files::FileIdentity fresh, old;
  QByteArray digest;  // of the new list; empty in a record that has none
};

void writeSaveRecord(const std::filesystem::path& list, const files::FileIdentity& fresh,
                     const files::FileIdentity& old, const QByteArray& bytes) {
  QFile record(fromPath(saveRecordPath(list, ::getpid())));
  // Without it a save killed past its swap is taken for one cut off before it; the save goes on.
  if (record.open(QIODevice::WriteOnly | QIODevice::Truncate))
    record.write(QStringLiteral("%1 %2 %3 %4 %5\n")
                     .arg(fresh.device)
                     .arg(fresh.inode)
                     .arg(old.device)
                     .arg(old.inode)
                     .arg(QString::fromLatin1(contentDigest(bytes)))
                     .toLatin1());
}

// The record of a killed save; none where it was never written whole (the save had not come as
// far as its swap).
std::optional<SaveRecord> readSaveRecord(const std::filesystem::path& list, long pid) {
  QFile file(fromPath(saveRecordPath(list, pid)));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray text = file.readAll();
  const QList<QByteArray> numbers = text.trimmed().split(' ');
  if (!text.endsWith('\n') || numbers.size() < 4 || numbers.size() > 5) return std::nullopt;
  SaveRecord record;
  record.digest = numbers.value(4);
  bool ok[4] = {};
  record.fresh.device = numbers[0].toULongLong(&ok[0]);
  record.fresh.inode = numbers[1].toULongLong(&ok[1]);
  record.old.device = numbers[2].toULongLong(&ok[2]);
  record.old.inode = numbers[3].toULongLong(&ok[3]);
  if (!std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; })) return std::nullopt;
  return record;
}

bool sameFile(const files::FileIdentity& a, const files::FileIdentity& b) {
  return a.exists && a.device == b.device && a.inode == b.inode;
}

// A line as the list compares it: an exam by its fields (a short line is written back with all
// twelve), any other line by its bytes.
QString lineKey(const ListLine& line) {
  return line.noExam.isEmpty() ? line.row.join(QLatin1Char('^')) : QStringLiteral("\x01") + line.text;
}

}  // namespace

void PatientList::SettleInterruptedSave() {
  // Read before the settlement below removes them: the exams a killed save was writing. A file
  // left that is not the new list its save recorded is no new list: the old list its swap took
  // out (the save went in), or a copy of it. A save whose new list the list holds whole went in,
  // whatever it left: its new list's copy beside it (written in place), or its record alone.
  struct CutOff {
    std::filesystem::path save;  // the old list left beside, for a save that went in
    bool wentIn = false;
    ListFile content;
  };
  std::vector<CutOff> cutOff;
  const files::FileIdentity listNow = files::fileIdentity(path_);
  QByteArray listDigest;
  if (QString why; listNow.exists)
    if (const std::optional<ListFile> list = readListFile(path_, &why)) listDigest = contentDigest(list->bytes);
  const auto wroteWhole = [&listDigest](const std::optional<SaveRecord>& record) {
    return record && !record->digest.isEmpty() && record->digest == listDigest;
  };
  std::set<long> accounted;  // the saves (by their program's pid) already told of
  for (const auto& [save, pid] : cutOffSaves(path_)) {
    const files::FileIdentity left = files::fileIdentity(save);
    const std::optional<SaveRecord> record = readSaveRecord(path_, pid);
    if (record && (!sameFile(left, record->fresh) || sameFile(listNow, record->fresh))) {
      if (sameFile(left, record->old) && accounted.insert(pid).second) cutOff.push_back({save, true, {}});
      continue;
    }
    if (wroteWhole(record)) {
      if (accounted.insert(pid).second) cutOff.push_back({{}, true, {}});
      continue;
    }
    QString why;
    if (std::optional<ListFile> content = readListFile(save, &why))
      cutOff.push_back({save, false, std::move(*content)});
  }
  std::error_code ec;
  for (const auto& [record, pid] : leftBehind(path_, kRecordMark, true)) {
    if (!accounted.count(pid) && wroteWhole(readSaveRecord(path_, pid))) {
      accounted.insert(pid);
      cutOff.push_back({{}, true, {}});
    }
    std::filesystem::remove(record, ec);
  }
  // A save killed while it wrote the list in place left it cut: its old content goes back
  // before anyone reads it (or keeps it aside, named, where the list was replaced since).
  std::vector<std::string> notes = files::recoverJournaledSaves(path_);
  for (std::string& note : files::recoverInterruptedSaves(path_.parent_path())) notes.push_back(std::move(note));
  if (!log_) return;
  for (const std::string& note : notes) {
    log_->AddLogLine(QString::fromStdString(note));
    log_->KeepLogLine(QString::fromStdString(note));
  }
  if (cutOff.empty()) return;
  // What such a save held and the list, as it now stands, does not: the exams a desk saved that
  // were never written, to be typed in again.
  QString why;
  const std::optional<ListFile> list = readListFile(path_, &why);
  QSet<QString> inList;
  if (list)
    for (const ListLine& line : list->lines)
      if (!line.blank) inList.insert(lineKey(line));
  for (const CutOff& left : cutOff) {
    if (left.wentIn) {
      const QString line =
          left.save.empty()
              ? QStringLiteral("A save of %1 was put in place before its program ended; the list holds what it saved.")
                    .arg(fromPath(path_))
              : QStringLiteral(
                    "A save of %1 was put in place before its program ended; the old list it left beside it, %2, "
                    "was removed.")
                    .arg(fromPath(path_), fromPath(left.save.filename()));
      log_->AddLogLine(line);
      log_->KeepLogLine(line);
      continue;
    }
    QStringList lost;
    for (const ListLine& line : left.content.lines)
      if (!line.blank && !inList.contains(lineKey(line))) lost << QStringLiteral("Not saved, cut off: ") + line.text;
    const QString head =
        QStringLiteral("A save of %1 was cut off before it was put in place (its program ended); %2")
            .arg(fromPath(path_),
                 lost.isEmpty() ? QStringLiteral("the list holds every line it held.")
                                : QStringLiteral("the %1 line(s) below it held are not in the list:").arg(lost.size()));
    log_->KeepLogLine(head);
    for (const QString& line : lost) log_->KeepLogLine(line);
    // The newest line goes on top of the log box: there, too, the lines follow their head.
    for (auto line = lost.crbegin(); line != lost.crend(); ++line) log_->AddLogLine(*line);
    log_->AddLogLine(head);
  }
}

bool PatientList::ReadPatientList() {
  // The window lets pending events through while it logs, so a query or the minute's refresh
  // may read the list inside a reading or a save of this thread: under the lock that one holds.
  if (lockHeld_ > 0) return ReadLocked();
  files::ensureDir(path_.parent_path());
  QLockFile lock(fromPath(path_) + QStringLiteral(".lock"));
  // Where the lock file cannot be made beside the list, nobody can save it (a save holds the
  // lock): it is read as it stands.
  if (!takeLock(lock) && lock.error() == QLockFile::LockFailedError) {
    // The rows of the last reading stay: the list is being written, not gone.
    const auto why = [](const std::filesystem::path& list) {
      return QStringLiteral("Cannot read %1: another program has held its lock %1.lock for ten seconds")
          .arg(fromPath(list));
    };
    readError_ = why(path_.filename());
    if (log_) {
      log_->AddLogLine(why(path_));
      log_->KeepLogLine(why(path_));
    }
    return false;
  }
  const LockHeld held(lockHeld_);
  return ReadLocked();
}

bool PatientList::ReadLocked() {
  SettleInterruptedSave();
  // Built aside and put in place at the end: a reading inside this one (see ReadPatientList)
  // leaves no row twice.
  std::vector<ExamRow> rows;
  QString queue;
  QStringList skippedReasons;
  int count = 0;
  bool utf8 = false;
  readError_.clear();
  bool ok = true;
  const auto failed = [this](const QString& verb, const QString& cause) {
    const QString why = verb + fromPath(path_) + QStringLiteral(": ") + cause;
    readError_ = verb + fromPath(path_.filename()) + QStringLiteral(": ") + cause;
    if (log_) {
      log_->AddLogLine(why);
      log_->KeepLogLine(why);
    }
    return false;
  };
  const QString name = fromPath(path_);
  QString why;
  if (!QFile::exists(name)) {
    files::ensureDir(path_.parent_path());
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly))
      ok = failed(QStringLiteral("Cannot create "), file.errorString());
  } else if (const std::optional<ListFile> file = readListFile(path_, &why)) {
    utf8 = file->utf8;
    for (const ListLine& line : file->lines) {
      ++count;
      if (line.blank) continue;
      if (!line.noExam.isEmpty()) {
        skippedReasons << QStringLiteral("%1 line %2 skipped: %3")
                              .arg(fromPath(path_.filename()))
                              .arg(count)
                              .arg(line.noExam);
        continue;
      }
      rows.push_back(line.row);
      const ExamRow& row = rows.back();
      if (row[Done] != QLatin1String("N")) continue;
      if (queue.isEmpty()) queue = row[AccessionNumber];
      if (leadingNumber(queue) > leadingNumber(row[AccessionNumber])) queue = row[AccessionNumber];
    }
  } else {
    // A list that is there and cannot be read (a folder in its place, no permission) is no empty
    // list: the rows of the last reading stay, as they do while another program holds its lock.
    return failed(QStringLiteral("Cannot read "), why);
  }
  if (log_)
    for (const QString& reason : skippedReasons) log_->AddLogLine(reason);
  // A reading that finds what the last one found (the minute's refresh, a query's reading of a
  // list nobody changed) keeps the rows it had and shows nothing anew: a long list's new copy
  // goes at once, rather than being laid among an answer's values, where it would keep the
  // memory they leave from going back.
  const bool same = read_ && ok && rows == rows_ && queue == queue_ && count == count_ && utf8 == utf8_;
  read_ = true;
  if (!same) {
    rows_ = std::move(rows);
    queue_ = queue;
    count_ = count;
    utf8_ = utf8;
  }
  // The log file hears of a skipped line once, not at every reading.
  if (log_ && skippedReasons != keptReasons_)
    for (const QString& reason : skippedReasons) log_->KeepLogLine(reason);
  keptReasons_ = skippedReasons;
  if (changed && !same) changed();
  return ok;
}

bool PatientList::SaveFile(QString* error) {
  const std::vector<Change> changes = std::exchange(changes_, {});
  QString problem;
  for (const Change& change : changes)
    for (int f = 0; f < FieldCount && problem.isEmpty(); ++f) {
      const QString why = FieldProblem(change.values[f]);
      if (!why.isEmpty())
        problem = QStringLiteral("Row %1, column %2 %3; the list was not saved.").arg(change.place).arg(f).arg(why);
    }
  const QString name = fromPath(path_);
  files::ensureDir(path_.parent_path());
  // Two desks saving at once take turns, and an outside program that takes the lock too; each
  // reads what the other wrote.
  QLockFile lock(name + QStringLiteral(".lock"));
  const bool locked = problem.isEmpty() && takeLock(lock);
  std::optional<LockHeld> held;
  if (locked) held.emplace(lockHeld_);
  if (problem.isEmpty() && !locked)
    problem = lock.error() == QLockFile::LockFailedError
                  ? QStringLiteral("%1 is being saved by another program; the list was not saved.").arg(name)
                  : QStringLiteral("Cannot write %1: its lock file cannot be made beside it; the list was not saved.")
                        .arg(name);
  // Built on the list as the last save left it, never on one cut by a save killed part-way.
  if (locked) SettleInterruptedSave();
  for (int attempt = 0; problem.isEmpty(); ++attempt) {
    if (attempt == 5) {
      problem = QStringLiteral("%1 kept changing while it was saved; the list was not saved.").arg(name);
      break;
    }
    QString why;
    const std::optional<ListFile> file = readListFile(path_, &why);
    if (!file) {
      problem = QStringLiteral("Cannot read %1 whole (%2); the list was not saved.").arg(name, why);
      break;
    }
    // The file's lines in their order, each edited exam in its own line; new exams at the end.
    std::vector<ExamRow> written;
    std::vector<int> writtenAt(file->lines.size(), -1);
    for (size_t i = 0; i < file->lines.size(); ++i)
      if (!file->lines[i].blank && file->lines[i].noExam.isEmpty()) {
        writtenAt[i] = static_cast<int>(written.size());
        written.push_back(file->lines[i].row);
      }
    const int inFile = static_cast<int>(written.size());
    std::vector<bool> edited(written.size(), false);
    for (const Change& change : changes) {
      if (!change.edit) {
        written.push_back(change.values);
        continue;
      }
      // Among lines identical to the one read, the edit goes onto the one nearest its place among
      // them: another desk may have edited one of them meanwhile, which moves the others up.
      int found = -1;
      for (int r = 0, rank = 0, nearest = 0; r < inFile; ++r) {
        if (edited[static_cast<size_t>(r)] || written[static_cast<size_t>(r)] != change.edited.values) continue;
        const int distance = std::abs(rank++ - change.edited.rank);
        if (found < 0 || distance < nearest) {
          found = r;
          nearest = distance;
        }
      }
      if (found < 0) {
        problem = QStringLiteral(
                      "The exam of patient %1 was changed or removed in %2 since it was read; the list was not "
                      "saved. It has been read again.")
                      .arg(change.edited.values.value(PatientId), name);
        break;
      }
      written[static_cast<size_t>(found)] = change.values;
      edited[static_cast<size_t>(found)] = true;
    }
    if (!problem.isEmpty()) break;
    // Only the entry's own lines are written anew; every other line keeps its bytes (another
    // program's encoding among them), short lines only getting the carets of their missing
    // fields. Each line is read by its own bytes, so an entry's line goes in Windows-1252 where
    // the list holds no UTF-8 line and its text has a Windows-1252 form, else in UTF-8.
    QStringList utf8Alone;
    const auto encoded = [&](const ExamRow& row, int lineNumber) {
      QString text;
      for (const QString& value : row) text += value + QLatin1Char('^');
      const std::string utf8 = text.toStdString();
      std::string ansi;
      if (!file->utf8 && text::FromUtf8(utf8, text::kSystemCodePage, ansi) && text::SystemToUtf8(ansi) == utf8)
        return QByteArray::fromStdString(ansi);
      if (!file->utf8)
        utf8Alone << QStringLiteral("%1 line %2 is written in UTF-8: it holds text Windows-1252 lacks")
                         .arg(fromPath(path_.filename()))
                         .arg(lineNumber);
      return QByteArray::fromStdString(utf8);
    };
    // Each line keeps its own line end; a new line takes the one the list's lines use (CR LF in a
    // list without one), as does a last line without one that lines now follow.
    std::vector<std::pair<QByteArray, QByteArray>> lines;
    for (size_t i = 0; i < file->lines.size(); ++i) {
      const ListLine& line = file->lines[i];
      if (line.blank) continue;
      const int r = writtenAt[i];
      if (r >= 0 && edited[static_cast<size_t>(r)]) {
        lines.emplace_back(encoded(written[static_cast<size_t>(r)], static_cast<int>(lines.size()) + 1),
                           line.end.endsWith('\n') ? line.end : file->lineEnd);
        continue;
      }
      // A line that is no exam stays as it stands too, for whoever mends it.
      QByteArray raw = line.raw;
      if (r >= 0) raw += QByteArray(std::max<qsizetype>(0, FieldCount - line.raw.count('^')), '^');
      lines.emplace_back(raw, line.end);
    }
    for (size_t r = static_cast<size_t>(inFile); r < written.size(); ++r)
      lines.emplace_back(encoded(written[r], static_cast<int>(lines.size()) + 1), file->lineEnd);
    QByteArray bytes;
    for (size_t i = 0; i < lines.size(); ++i) {
      const auto& [text, end] = lines[i];
      bytes += text + (i + 1 < lines.size() && !end.endsWith('\n') ? file->lineEnd : end);
    }
    // An outside program may write its list aside and rename it over this one without the lock:
    // the save replaces only the file it read, and one put in its place meanwhile stays and is
    // read again.
    std::string writeError;
    const files::ReplaceOutcome outcome = files::replaceFileIfUnchanged(
        path_, file->identity,
        [&](int fd) {
          writeSaveRecord(path_, files::fileIdentity(fd), file->identity, bytes);
          return files::writeAll(fd, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
        },
        &writeError);
    std::error_code ec;
    std::filesystem::remove(saveRecordPath(path_, ::getpid()), ec);
    if (outcome == files::ReplaceOutcome::Changed) continue;
    const bool saved = outcome == files::ReplaceOutcome::Replaced;
    if (!saved) problem = QString::fromStdString(writeError) + QStringLiteral("; the list was not saved.");
    for (const QString& line : utf8Alone)
      if (saved && log_) {
        log_->AddLogLine(line);
        log_->KeepLogLine(line);
      }
    break;
  }
  if (!problem.isEmpty() && log_) {
    log_->KeepLogLine(problem);
    // Each exam as the clerk typed it, as a list line: it can be typed in again from the log.
    for (const Change& change : changes) {
      QString line;
      for (const QString& value : change.values) line += value + QLatin1Char('^');
      line.replace(QLatin1Char('\r'), QStringLiteral("\\r")).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
      const QString kept = QStringLiteral("Not saved, as typed: ") + line;
      log_->AddLogLine(kept);
      log_->KeepLogLine(kept);
    }
    log_->AddLogLine(problem);
  }
  if (error) *error = problem;
  // Read back under the lock the save held. A save that never took it changed nothing, and the
  // rows stay those of the last reading.
  if (locked) ReadLocked();
  return problem.isEmpty();
}

QDate ParseListDate(const QString& text) {
  static const QRegularExpression monthFirst(QStringLiteral("^\\s*(\\d{1,2})([/-])(\\d{1,2})\\2(\\d{4})\\s*$"));
  static const QRegularExpression yearFirst(QStringLiteral("^\\s*(\\d{4})-(\\d{1,2})-(\\d{1,2})\\s*$"));
  static const QRegularExpression compact(QStringLiteral("^\\s*(\\d{4})(\\d{2})(\\d{2})\\s*$"));
  if (auto m = monthFirst.match(text); m.hasMatch())
    return QDate(m.captured(4).toInt(), m.captured(1).toInt(), m.captured(3).toInt());
  for (const auto* re : {&yearFirst, &compact})
    if (auto m = re->match(text); m.hasMatch())
      return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  return {};
}

QString PatientPicturePath(const QString& patientId) {
  QString name = patientId;
  name.remove(QLatin1Char('/')).remove(QLatin1Char('\\'));
  while (name.contains(QStringLiteral(".."))) name.remove(QStringLiteral(".."));
  if (patientId.isEmpty() || patientId == QLatin1String("0") || name.isEmpty()) return {};
  return fromPath(files::dataDir() / "patimg") + QLatin1Char('/') + name + QStringLiteral(".bmp");
}

}  // namespace tavren::registration

#include "IdentityEdit.h"

#include "DicomDataSet.h"
#include "platform/db/ArchiveSchema.h"
#include "platform/db/DicomSchema.h"
#include "platform/files/DriveMap.h"
#include "platform/files/Folders.h"
#include "platform/files/SafeWrite.h"

#include <QFile>
#include <QSysInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

namespace tavren::dicom {

namespace fs = std::filesystem;

void (*IdentityEditStep)(const char* step, int done) = nullptr;

void KillEditsWhereTestsAsk() {
  static const QByteArray at = qgetenv("TAVREN_TEST_KILL_EDIT");
  if (at.isEmpty()) return;
  IdentityEditStep = [](const char* step, int done) {
    const QList<QByteArray> parts = at.split(':');
    if (parts.value(0) == step && done >= parts.value(1).toInt()) ::raise(SIGKILL);
  };
}

namespace {

void reached(const char* step, int done) {
  if (IdentityEditStep) IdentityEditStep(step, done);
}

QString table(db::Connection& c, const char* name) {
  return c.dialect().table(QString::fromLatin1(db::kDicomDatabase), QString::fromLatin1(name));
}

// The temporaries of one edit: the file's name, the temporary mark and the edit's number.
std::string suffixOf(qint64 edit) { return std::string(files::kTempMark) + "-edit" + std::to_string(edit); }

bool ensureTables(db::Connection& c, QString& error) {
  const db::MigrationResult r = db::migrateArchiveTables(c);
  if (!r.ok) error = QStringLiteral("The archive's edit record cannot be made: ") + r.error;
  return r.ok;
}

std::optional<QStringList> storedNames(db::Connection& c, const db::Statement& images, QString& error) {
  db::Cursor cursor = c.exec(images);
  if (!cursor.ok()) {
    error = cursor.error();
    return std::nullopt;
  }
  QStringList names;
  while (cursor.next()) names << cursor.value(0).toString();
  names.sort();
  return names;
}

// A node that was forwarded an image before has it with the old values: the image is owed again,
// so that the node gets the study under one identity. Owed again too by each server whose node
// it reached, by the server's own record (whatever the shared mark says meanwhile: another
// server's node, or an earlier edit, may have set it), so that server sends it again, and
// notices at once; no other server does.
// `imageCondition` (with `values` bound) selects the images of ImageTable.
void oweAgainIfForwarded(db::Connection& c, const QString& imageCondition, const QVariantList& values,
                         std::vector<db::Statement>& out) {
  const QString forwarded = QStringLiteral("(%1) AND SyncStatus = '1'").arg(imageCondition);
  out.push_back(db::OweAgainWhereForwarded(c, imageCondition, values));
  out.push_back(db::Statement(
      QStringLiteral("UPDATE %1 SET SyncStatus = '0' WHERE %2").arg(table(c, "ImageTable"), forwarded), values));
}

void oweAgainIfForwarded(db::Connection& c, const QString& stored, std::vector<db::Statement>& out) {
  oweAgainIfForwarded(c, QStringLiteral("Filename = ?"), {stored}, out);
}

// One more edit in the count that programs keeping rows or files in mind compare.
db::Statement countEdit(db::Connection& c) {
  return db::Statement(QStringLiteral("UPDATE %1 SET Edits = Edits + 1").arg(table(c, db::kArchiveEditsTable)));
}

// Runs `work` in one write transaction: committed when it returns no error, rolled back
// otherwise. The error, or empty.
QString inWriteTransaction(db::Connection& c, const std::function<QString()>& work) {
  QString error;
  if (!c.writeTransaction(&error)) return error.isEmpty() ? QStringLiteral("Cannot start a transaction.") : error;
  db::Transaction t(c, true);
  error = work();
  if (error.isEmpty() && !t.commit()) error = QStringLiteral("The change could not be committed.");
  return error;
}

QString execAll(db::Connection& c, const std::vector<db::Statement>& statements, QString* failedSql = nullptr) {
  for (const db::Statement& s : statements) {
    const db::Cursor cursor = c.exec(s);
    if (!cursor.ok()) {
      if (failedSql) *failedSql = s.sql;
      return cursor.error();
    }
  }
  return {};
}

// What a file takes, as the record keeps it: [["00100020", "P1"], ...]; for a file the edit never
// read, the change of the name it applies to the file's own name too: ["name", the six columns].
QString encodeValues(const FileValues& values, const NamePartsChange* name = nullptr) {
  QJsonArray all;
  for (const auto& [tag, value] : values)
    all.append(QJsonArray{QStringLiteral("%1%2").arg(tag.group, 4, 16, QLatin1Char('0')).arg(tag.element, 4, 16, QLatin1Char('0')),
                          value});
  if (name)
    all.append(QJsonArray{QStringLiteral("name"), name->last, name->first, name->middle, name->newLast, name->newFirst,
                          name->newMiddle});
  return QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact));
}

struct RecordedValues {
  FileValues values;
  std::optional<NamePartsChange> name;
};

std::optional<RecordedValues> decodeRecorded(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
  if (!doc.isArray()) return std::nullopt;
  RecordedValues out;
  for (const QJsonValue& entry : doc.array()) {
    const QJsonArray part = entry.toArray();
    if (part.size() == 7 && part.at(0).toString() == QLatin1String("name")) {
      out.name = NamePartsChange{part.at(1).toString(), part.at(2).toString(), part.at(3).toString(),
                                 part.at(4).toString(), part.at(5).toString(), part.at(6).toString()};
      continue;
    }
    bool ok = false;
    const uint tag = part.at(0).toString().toUInt(&ok, 16);
    if (!ok || part.size() != 2) return std::nullopt;
    out.values.push_back(
        {DicomTag{static_cast<uint16_t>(tag >> 16), static_cast<uint16_t>(tag & 0xFFFF)}, part.at(1).toString()});
  }
  return out;
}

std::optional<FileValues> decodeValues(const QString& text) {
  const auto recorded = decodeRecorded(text);
  if (!recorded || recorded->name) return std::nullopt;
  return recorded->values;
}

// Whether a file lies in this program's own data folder (a drive letter left at its default, the
// cache), where no other program finds it under the same name.
bool inOwnFolder(const fs::path& disk) {
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(files::dataDir(), ec);
  if (ec) return false;
  const fs::path real = fs::weakly_canonical(disk, ec);
  if (ec) return false;
  const fs::path rel = real.lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

// The instance a file is recorded under: this program's where it lies in its own folder.
QString ownerOf(const fs::path& disk, const QString& self) { return inOwnFolder(disk) ? self : QString(); }

struct Holder {
  QString instance, folder, host;
};

// Of the images `stored` (their stored names), how many each archive server keeps copies of in
// its own folders, by its instance: where ArchiveCopies records the image, the servers it says
// keep one; where it records nothing (filed before the record), every server (`unknown`).
std::optional<std::map<QString, int>> copiesKept(db::Connection& c, const QStringList& stored, int& unknown,
                                                 QString& error) {
  std::map<QString, int> kept;
  unknown = 0;
  for (const QString& name : stored) {
    db::Cursor cursor = c.exec(db::Statement(
        QStringLiteral("SELECT C.Instance, C.Own FROM %1 I INNER JOIN %2 C ON C.InstanceUID = I.InstanceUID WHERE "
                       "I.Filename = ?")
            .arg(table(c, "ImageTable"), table(c, db::kArchiveCopiesTable)),
        {name}));
    if (!cursor.ok()) {
      error = cursor.error();
      return std::nullopt;
    }
    bool recorded = false;
    while (cursor.next()) {
      recorded = true;
      if (cursor.value(1).toInt() == 1) ++kept[cursor.value(0).toString()];
    }
    if (!recorded) ++unknown;
  }
  return kept;
}

// The archive servers that keep copies of their own, but this program's.
std::optional<std::vector<Holder>> copyHolders(db::Connection& c, const QString& self, QString& error) {
  db::Cursor cursor = c.exec(db::Statement(
      QStringLiteral("SELECT Instance, Folder, Host FROM %1 ORDER BY Instance").arg(table(c, db::kArchiveInstancesTable))));
  if (!cursor.ok()) {
    error = cursor.error();
    return std::nullopt;
  }
  std::vector<Holder> holders;
  while (cursor.next())
    if (cursor.value(0).toString() != self)
      holders.push_back({cursor.value(0).toString(), cursor.value(1).toString(), cursor.value(2).toString()});
  return holders;
}

}  // namespace

QString ArchiveInstance() {
  const fs::path file = files::dataDir() / "archive-instance";
  // Asked for at every receipt: the file read last is known by its identity (a data folder made
  // afresh under the same name has a new one).
  static std::mutex mutex;
  static std::string lastIdentity;
  static QString lastId;
  const auto read = [&] {
    const std::string identity = FileIdentity(file);
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!identity.empty() && identity == lastIdentity) return lastId;
    }
    QFile f(QString::fromStdString(file.string()));
    const QString id = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.read(256)).trimmed() : QString();
    if (!id.isEmpty() && identity == FileIdentity(file)) {
      std::lock_guard<std::mutex> lock(mutex);
      lastIdentity = identity;
      lastId = id;
    }
    return id;
  };
  if (QString id = read(); !id.isEmpty()) return id;
  std::string error;
  if (!files::ensureDir(file.parent_path(), &error)) return {};
  fs::path temp = file;
  temp += std::string(files::kTempMark) + "-" + std::to_string(::getpid());
  const std::string made = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
  if (files::writeFileSafely(temp, made + "\n", &error, 0644)) {
    // Linked, never renamed over: of two programs starting at once, the first one's stays, and
    // both read that.
    if (::link(temp.c_str(), file.c_str()) != 0 && errno != EEXIST) error = "cannot link";
    std::error_code ec;
    fs::remove(temp, ec);
  }
  return read();
}

QString RegisterCopyHolder(db::Connection& connection) {
  QString error;
  if (!ensureTables(connection, error)) return error;
  const QString self = ArchiveInstance();
  if (self.isEmpty()) return QStringLiteral("The data folder's instance cannot be made in ") +
                             QString::fromStdString(files::dataDir().string());
  const QString sql = connection.dialect().upsert(table(connection, db::kArchiveInstancesTable), {QStringLiteral("Instance")},
                                                  {QStringLiteral("Instance"), QStringLiteral("Folder"), QStringLiteral("Host")},
                                                  {QStringLiteral("Folder"), QStringLiteral("Host")});
  return execAll(connection,
                 {db::Statement(sql, {self, QString::fromStdString(files::dataDir().string()), QSysInfo::machineHostName()})});
}

db::Statement NoteFiledCopies(db::Connection& connection, const QString& instanceUID,
                              const std::vector<fs::path>& files) {
  bool own = false;
  for (const fs::path& f : files) own = own || inOwnFolder(f);
  const db::Dialect& d = connection.dialect();
  return db::Statement(
      d.upsert(table(connection, db::kArchiveCopiesTable), {QStringLiteral("InstanceUID"), QStringLiteral("Instance")},
               {QStringLiteral("InstanceUID"), QStringLiteral("Instance"), QStringLiteral("Own")},
               {QStringLiteral("Own")}),
      {instanceUID, ArchiveInstance(), own ? 1 : 0});
}

QString FinishedEdits::report() const {
  QStringList parts;
  if (!unreachable.isEmpty())
    parts << QStringLiteral("files of an interrupted identity edit out of this program's sight, left recorded for a "
                            "program that reaches them: ") +
                 unreachable.join(QStringLiteral(", "));
  if (finished)
    parts << QStringLiteral("%1 file(s) of an identity edit that stopped after its rows changed put in place").arg(finished) +
                 (reapplied ? QStringLiteral(" (%1 of them written again since, which took the edit's values instead of "
                                             "their older temporary)")
                                  .arg(reapplied)
                            : QString());
  if (copies)
    parts << QStringLiteral("%1 copy(ies) this archive server keeps rewritten for edits made by another program").arg(copies);
  if (forOthers)
    parts << QStringLiteral("%1 record(s) of files in other programs' own folders (their cache or drive folders), "
                            "left for them")
                 .arg(forOthers);
  if (undone)
    parts << QStringLiteral("%1 temporary file(s) of an identity edit that stopped before its rows changed removed")
                 .arg(undone);
  if (!notReplaced.isEmpty())
    parts << QStringLiteral("still carrying the old values, kept for the next start: ") +
                 notReplaced.join(QStringLiteral(", "));
  if (!error.isEmpty()) parts << QStringLiteral("the record of interrupted identity edits: ") + error;
  return parts.join(QStringLiteral("; "));
}

std::string IdentityEditSuffix(qint64 edit) { return suffixOf(edit); }

namespace {

// The list of a recorded rewrite's temporaries written before its commit (see the header).
fs::path temporariesList() { return files::dataDir() / "rewrite-temporaries.pending"; }

// Removes the temporaries a killed program listed whose rewrite has no record; their count.
int removeUnrecordedTemporaries(db::Connection& connection, const QString& record, QString& error) {
  QFile list(QString::fromStdString(temporariesList().string()));
  if (!list.exists()) return 0;
  if (!list.open(QIODevice::ReadOnly)) {
    error = QStringLiteral("Cannot read ") + list.fileName();
    return 0;
  }
  const QStringList lines = QString::fromUtf8(list.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  list.close();
  int removed = 0;
  bool ok = false;
  const qint64 edit = lines.isEmpty() ? 0 : lines.front().toLongLong(&ok);
  if (ok) {
    db::Cursor c = connection.exec(
        db::Statement(QStringLiteral("SELECT count(*) FROM %1 WHERE EditID = ?").arg(record), {edit}));
    if (!c.ok() || !c.next()) {
      error = c.error();
      return 0;
    }
    // A record left means its rows changed: the record puts its temporaries in place.
    const bool recorded = c.value(0).toLongLong() > 0;
    const std::string mark = suffixOf(edit);
    for (qsizetype i = 1; !recorded && i < lines.size(); ++i) {
      const std::string temp = lines[i].toStdString();
      std::error_code ec;
      // Only what carries this rewrite's temporary mark is ever removed.
      if (temp.size() > mark.size() && temp.compare(temp.size() - mark.size(), mark.size(), mark) == 0 &&
          fs::remove(fs::path(temp), ec))
        ++removed;
    }
  }
  std::error_code ec;
  fs::remove(temporariesList(), ec);
  return removed;
}

}  // namespace

QString NoteRewriteTemporaries(qint64 edit, const std::vector<fs::path>& temporaries) {
  std::string text = std::to_string(edit) + "\n";
  for (const fs::path& t : temporaries) text += t.string() + "\n";
  std::string error;
  if (!files::ensureDir(temporariesList().parent_path(), &error) ||
      !files::writeFileSafely(temporariesList(), text, &error, 0600))
    return QString::fromStdString(error);
  return {};
}

void DoneWithRewriteTemporaries() {
  std::error_code ec;
  fs::remove(temporariesList(), ec);
}

std::optional<qint64> BeginRecordedRewrite(db::Connection& connection, QString& error) {
  error = execAll(connection, {countEdit(connection)});
  if (!error.isEmpty()) return std::nullopt;
  const auto n = IdentityEditCount(connection);
  if (!n) error = QStringLiteral("The count of identity edits cannot be read.");
  return n;
}

QString RecordRewrite(db::Connection& connection, qint64 edit, const std::vector<RecordedFile>& files,
                      const FileRewrite* prepared) {
  const QString record = table(connection, db::kPendingFileRewritesTable);
  const QString self = ArchiveInstance();
  std::vector<db::Statement> rows;
  for (const RecordedFile& f : files) {
    const auto disk = files::logicalToFile(f.file.toStdString());
    const FileRewrite::Prepared* facts = disk && prepared ? prepared->prepared(*disk) : nullptr;
    rows.push_back(db::Statement(
        QStringLiteral("INSERT INTO %1 (EditID, Filename, State, Image, Instance, Kind, Original, Temporary, "
                       "FileValues) VALUES (?, ?, 'C', ?, ?, '', ?, ?, ?)")
            .arg(record),
        {edit, f.file, f.image, disk ? ownerOf(*disk, self) : QString(),
         facts ? QString::fromStdString(facts->original) : QString(),
         facts ? QString::fromStdString(facts->temporary) : QString(),
         facts ? encodeValues(facts->values) : QString()}));
  }
  // As after an edit: a node forwarded these images before has them with the old values.
  std::set<QString> images;
  for (const RecordedFile& f : files)
    if (!f.image.isEmpty() && images.insert(f.image).second) oweAgainIfForwarded(connection, f.image, rows);
  // The other archive servers' own copies of these images are out of this program's sight: each
  // is left a row per image to rewrite them with, as an edit leaves them.
  QString error;
  const auto holders = copyHolders(connection, self, error);
  if (!holders) return error;
  std::map<QString, QString> valuesOfImage;
  for (const RecordedFile& f : files) {
    const auto disk = files::logicalToFile(f.file.toStdString());
    const FileRewrite::Prepared* facts = disk && prepared ? prepared->prepared(*disk) : nullptr;
    QString& values = valuesOfImage[f.image];
    if (facts && (values.isEmpty() || f.file == f.image)) values = encodeValues(facts->values);
  }
  for (const Holder& h : *holders)
    for (const auto& [image, values] : valuesOfImage)
      if (!values.isEmpty())
        rows.push_back(db::Statement(QStringLiteral("INSERT INTO %1 (EditID, Filename, State, Image, Instance, Kind, "
                                                    "FileValues) VALUES (?, ?, 'C', ?, ?, 'S', ?)")
                                         .arg(record),
                                     {edit, image, image, h.instance, values}));
  return execAll(connection, rows);
}

QString ForgetRewrite(db::Connection& connection, qint64 edit) {
  // The rows left to other archive servers for their own copies stay until they have done them.
  const QString kind = connection.dialect().coalesce(QStringLiteral("Kind"), QStringLiteral("''"));
  return execAll(connection,
                 {db::Statement(QStringLiteral("DELETE FROM %1 WHERE EditID = ? AND %2 <> 'S'")
                                    .arg(table(connection, db::kPendingFileRewritesTable), kind),
                                {edit})});
}

std::optional<FileValues> ValuesInFiles(db::Connection& connection, const db::Statement& images,
                                        const FileLocator& fileOf, const std::vector<DicomTag>& tags) {
  db::Cursor c = connection.exec(images);
  while (c.ok() && c.next()) {
    const auto file = fileOf ? fileOf(c.value(0).toString()) : std::nullopt;
    DicomDataSet ds;
    std::error_code ec;
    if (!file || !fs::is_regular_file(*file, ec) || !ds.readFile(file->string())) continue;
    FileValues values;
    for (const DicomTag& tag : tags) values.push_back({tag, QString::fromStdString(ds.getString(tag))});
    return values;
  }
  return std::nullopt;
}

QString CountFileRewrite(db::Connection& connection, const QString& imageCondition, const QVariantList& values) {
  std::vector<db::Statement> statements{countEdit(connection)};
  oweAgainIfForwarded(connection, imageCondition, values, statements);
  return execAll(connection, statements);
}

std::optional<qint64> IdentityEditCount(db::Connection& connection) {
  db::Cursor c = connection.exec(
      db::Statement(QStringLiteral("SELECT Edits FROM %1").arg(table(connection, db::kArchiveEditsTable))));
  if (!c.ok() || !c.next()) return std::nullopt;
  return c.value(0).toLongLong();
}

std::optional<PendingRewrites> PendingRewritesHere(db::Connection& connection) {
  const QString kind = connection.dialect().coalesce(QStringLiteral("Kind"), QStringLiteral("''"));
  const QString instance = connection.dialect().coalesce(QStringLiteral("Instance"), QStringLiteral("''"));
  db::Cursor c = connection.exec(
      db::Statement(QStringLiteral("SELECT count(*), max(EditID) FROM %1 WHERE NOT (%2 = 'S' AND %3 <> ?)")
                        .arg(table(connection, db::kPendingFileRewritesTable), kind, instance),
                    {ArchiveInstance()}));
  if (!c.ok() || !c.next()) return std::nullopt;
  return PendingRewrites{c.value(0).toLongLong(), c.value(1).toLongLong()};
}

namespace {

// One recorded file (or, of Kind "S", the copies an archive server keeps of one image).
struct Recorded {
  qint64 edit = 0;
  QString file;
  bool committed = false;
  QString image;  // the stored name of its image; empty in records older than that column
  QString instance, kind;
  std::string original, temporary;
  QString values;
  bool settled = false;
};

// Puts `values` into a file written since its temporary was made (in place of the temporary);
// the reason when it cannot.
QString reapply(const fs::path& disk, const FileValues& values, const NamePartsChange* name = nullptr) {
  FileRewrite rewrite;
  QString error;
  if (!rewrite.prepare(disk, values, error, name)) return error;
  if (!rewrite.commit().empty()) return QStringLiteral("it cannot be renamed into place");
  return {};
}

}  // namespace

FinishedEdits FinishIdentityEdits(db::Connection& connection, const FileLocator& locate, const CopyNames& copies,
                                  int waitMs) {
  FinishedEdits out;
  if (!ensureTables(connection, out.error)) return out;
  // A record is only ever left by an edit that died, or for another program: a running edit
  // holds the lock.
  db::ArchiveLock lock(connection, waitMs);
  if (!lock.held()) {
    if (waitMs >= 0 && connection.lastLockTimedOut()) out.busy = true;
    else out.error = lock.error();
    return out;
  }
  const QString record = table(connection, db::kPendingFileRewritesTable);
  const QString self = ArchiveInstance();
  std::vector<Recorded> rows;
  {
    db::Cursor c = connection.exec(db::Statement(
        QStringLiteral("SELECT EditID, Filename, State, Image, Instance, Kind, Original, Temporary, FileValues FROM %1 "
                       "ORDER BY EditID, Filename")
            .arg(record)));
    if (!c.ok()) {
      out.error = c.error();
      return out;
    }
    while (c.next())
      rows.push_back({c.value(0).toLongLong(), c.value(1).toString(), c.value(2).toString() == QLatin1String("C"),
                      c.value(3).toString(), c.value(4).toString(), c.value(5).toString(),
                      c.value(6).toString().toStdString(), c.value(7).toString().toStdString(), c.value(8).toString()});
  }
  // A file whose image row is gone has nothing left to agree with; one recorded without its
  // image (by an older program) stays recorded while out of sight.
  const QString images = table(connection, "ImageTable");
  const auto imageGone = [&](const Recorded& r, bool& gone) {
    if (r.image.isEmpty()) return true;
    db::Cursor c = connection.exec(
        db::Statement(QStringLiteral("SELECT count(*) FROM %1 WHERE Filename = ?").arg(images), {r.image}));
    if (!c.ok() || !c.next()) {
      out.error = c.error();
      return false;
    }
    gone = c.value(0).toLongLong() == 0;
    return true;
  };
  for (Recorded& r : rows) {
    std::error_code ec;
    if (r.kind == QLatin1String("S")) {
      // Another archive server's copies are its own to rewrite.
      if (r.instance != self || !copies) {
        bool gone = false;
        if (!imageGone(r, gone)) return out;
        r.settled = gone;
        if (!gone) ++out.forOthers;
        continue;
      }
      r.settled = true;
      // Its edit never changed its rows: nothing to rewrite.
      if (!r.committed) continue;
      const auto recorded = decodeRecorded(r.values);
      if (!recorded) continue;
      const NamePartsChange* name = recorded->name ? &*recorded->name : nullptr;
      for (const QString& logical : copies(r.file)) {
        const auto disk = locate ? locate(logical) : std::nullopt;
        if (!disk || !fs::is_regular_file(*disk, ec)) continue;
        // The stored file itself is the editing program's to rewrite, unless it lies in this
        // server's own folder (no drive map), where no other program reaches it.
        const bool stored = logical == r.file;
        if (stored && !inOwnFolder(*disk)) continue;
        const auto carried = FileRewrite::carries(*disk, recorded->values, name);
        if (carried && *carried) continue;
        if (const QString why = reapply(*disk, recorded->values, name); !why.isEmpty()) {
          out.notReplaced << QString::fromStdString(disk->string()) + QStringLiteral(" (") + why + QLatin1Char(')');
          r.settled = false;
          continue;
        }
        ++out.copies;
        // Sent before it was rewritten, the node holds it as it was.
        if (stored)
          if (const QString why = CountFileRewrite(connection, QStringLiteral("Filename = ?"), {r.file}); !why.isEmpty())
            out.error = why;
      }
      continue;
    }
    const auto disk = locate ? locate(r.file) : std::nullopt;
    fs::path temp;
    bool tempSeen = false, fileSeen = false;
    if (disk) {
      temp = *disk;
      temp += suffixOf(r.edit);
      tempSeen = fs::exists(temp, ec) && (r.temporary.empty() || FileIdentity(temp) == r.temporary);
      const std::string now = FileIdentity(*disk);
      fileSeen = !now.empty() && ((!r.original.empty() && now == r.original) || (!r.temporary.empty() && now == r.temporary));
    }
    const bool older = r.original.empty() && r.temporary.empty() && r.instance.isEmpty();
    // The very file recorded: its temporary, the file as it was or as the temporary made it, a
    // file of this program's own folder where this program finds it there, or (a record older
    // than these) its folder.
    const bool reached = disk && (tempSeen || fileSeen || (!r.instance.isEmpty() && r.instance == self && inOwnFolder(*disk)) ||
                                  (older && fs::is_directory(disk->parent_path(), ec)));
    if (!reached) {
      bool gone = false;
      if (!imageGone(r, gone)) return out;
      r.settled = gone;
      // A file in another program's own folder is that program's to finish: no news here.
      if (!gone && !r.instance.isEmpty() && r.instance != self) ++out.forOthers;
      else if (!gone) out.unreachable << r.file;
      continue;
    }
    r.settled = true;
    if (!fs::exists(temp, ec)) continue;
    // A file deleted since keeps no temporary: that would bring it back without its row.
    if (!r.committed || !fs::exists(*disk, ec)) {
      fs::remove(temp, ec);
      ++out.undone;
      continue;
    }
    const std::string now = FileIdentity(*disk);
    if (r.original.empty() || now == r.original) {
      if (std::rename(temp.c_str(), disk->c_str()) == 0) {
        ++out.finished;
      } else {
        out.notReplaced << QString::fromStdString(disk->string());
        r.settled = false;
      }
      continue;
    }
    // Written again since the temporary was made (a receipt filed the image again, the server
    // rewrote it): it keeps what it got and takes the edit's values; the older temporary goes.
    const auto values = decodeValues(r.values);
    const QString why = values ? reapply(*disk, *values) : QStringLiteral("the record lacks the values it takes");
    if (!why.isEmpty()) {
      out.notReplaced << QString::fromStdString(disk->string()) + QStringLiteral(" (") + why + QLatin1Char(')');
      r.settled = false;
      continue;
    }
    fs::remove(temp, ec);
    ++out.finished;
    ++out.reapplied;
  }
  out.undone += removeUnrecordedTemporaries(connection, record, out.error);
  // An edit's record goes once every file of it is settled; until then only its settled files.
  std::map<qint64, bool> whole;
  for (const Recorded& r : rows) whole.emplace(r.edit, true).first->second &= r.settled;
  const QString kind = connection.dialect().coalesce(QStringLiteral("Kind"), QStringLiteral("''"));
  const QString instance = connection.dialect().coalesce(QStringLiteral("Instance"), QStringLiteral("''"));
  std::vector<db::Statement> clear;
  for (const auto& [edit, settled] : whole)
    if (settled) clear.push_back(db::Statement(QStringLiteral("DELETE FROM %1 WHERE EditID = ?").arg(record), {edit}));
  for (const Recorded& r : rows)
    if (r.settled && !whole[r.edit])
      clear.push_back(db::Statement(
          QStringLiteral("DELETE FROM %1 WHERE EditID = ? AND Filename = ? AND %2 = %4 AND %3 = %5")
              .arg(record, kind, instance, connection.dialect().coalesce(QStringLiteral("?"), QStringLiteral("''")),
                   connection.dialect().coalesce(QStringLiteral("?"), QStringLiteral("''"))),
          {r.edit, r.file, r.kind, r.instance}));
  for (const db::Statement& s : clear)
    if (const db::Cursor c = connection.exec(s); !c.ok()) out.error = c.error();
  return out;
}

IdentityEditOutcome RunIdentityEdit(db::Connection& connection, const IdentityEdit& edit) {
  IdentityEditOutcome out;
  const auto failed = [&](const QString& why) {
    out.error = why;
    return out;
  };
  QString error;
  if (!ensureTables(connection, error)) return failed(error);
  db::ArchiveLock lock(connection);
  if (!lock.held()) return failed(lock.error());
  if (const FinishedEdits left = FinishIdentityEdits(connection, edit.locate, edit.copies); !left.error.isEmpty())
    return failed(left.error);

  const QString record = table(connection, db::kPendingFileRewritesTable);
  const QString self = ArchiveInstance();
  const NamePartsChange* name = edit.name && edit.name->changes() ? &*edit.name : nullptr;
  const bool withFiles = !edit.values.empty() || name;
  // The archive servers whose own copies this edit leaves to them (all but this program, when it
  // rewrites its own).
  std::vector<Holder> holders;
  if (withFiles && edit.leaveCopiesToServers) {
    const auto listed = copyHolders(connection, edit.copies ? self : QString(), error);
    if (!listed) return failed(error + kNothingChanged);
    holders = *listed;
  }
  // A program that files images without the lock could add one between the listing and the
  // commit: the listing is checked again inside the commit's transaction, and taken again.
  for (int attempt = 0;; ++attempt) {
    QStringList names;
    if (withFiles) {
      const auto listed = storedNames(connection, edit.images, error);
      if (!listed) return failed(error);
      names = *listed;
    }
    // Every file there and replaceable before anything is written.
    struct Target {
      QString logical;
      fs::path disk;
      QString stored;    // the image's stored name
      QString instance;  // this program's, where the file lies in its own folder
    };
    std::vector<Target> targets;
    std::set<fs::path> seen;  // a copy that is the stored file itself is one file
    QStringList withFile;     // the stored names of the images whose files were found
    QStringList leftOnly;     // of those not found here, the images an archive server keeps in its own folder
    out.missing.clear();
    for (const QString& stored : names) {
      bool found = false;
      const QStringList copies = edit.copies ? edit.copies(stored) : QStringList{stored};
      for (const QString& logical : copies) {
        const auto disk = logical.trimmed().isEmpty() || !edit.locate ? std::nullopt : edit.locate(logical);
        std::error_code ec;
        if (!disk || !fs::is_regular_file(*disk, ec)) continue;
        found = true;
        const fs::path real = fs::weakly_canonical(*disk, ec);
        if (!seen.insert(ec ? *disk : real).second) continue;
        if (const std::string why = files::replaceProblem(*disk); !why.empty()) {
          const auto carries = FileRewrite::carries(*disk, edit.values, name);
          if (carries && *carries) continue;
          return failed(QStringLiteral("The file %1 cannot be rewritten: %2.")
                            .arg(QString::fromStdString(disk->string()),
                                 carries ? QString::fromStdString(why) : QStringLiteral("it cannot be read")) +
                        kNothingChanged);
        }
        targets.push_back({logical, *disk, stored, ownerOf(*disk, self)});
      }
      if (found) withFile << stored;
      if (found || stored.trimmed().isEmpty()) continue;
      if (edit.missingRefuses)
        return failed(edit.unreachable ? edit.unreachable(stored)
                                       : QStringLiteral("The file of %1 cannot be reached.").arg(stored) + kNothingChanged);
      if (!holders.empty()) {
        int unknown = 0;
        const auto kept = copiesKept(connection, {stored}, unknown, error);
        if (!kept) return failed(error + kNothingChanged);
        bool held = unknown > 0;
        for (const Holder& h : holders) held = held || kept->count(h.instance);
        if (held) {
          leftOnly << stored;
          continue;
        }
      }
      out.missing << stored;
    }

    // The files recorded before any is written: a crash from here on leaves nothing unknown.
    qint64 editId = 0;
    FileRewrite rewrite;
    if (!targets.empty() || !leftOnly.isEmpty()) {
      error = inWriteTransaction(connection, [&]() -> QString {
        QString why = execAll(connection, {countEdit(connection)});
        if (!why.isEmpty()) return why;
        const auto n = IdentityEditCount(connection);
        if (!n) return QStringLiteral("The count of identity edits cannot be read.");
        editId = *n;
        std::vector<db::Statement> rows;
        for (const Target& t : targets)
          rows.push_back(db::Statement(QStringLiteral("INSERT INTO %1 (EditID, Filename, State, Image, Instance, Kind, "
                                                      "Original) VALUES (?, ?, 'P', ?, ?, '', ?)")
                                           .arg(record),
                                       {editId, t.logical, t.stored, t.instance,
                                        QString::fromStdString(FileIdentity(t.disk))}));
        for (const Holder& h : holders)
          for (const QString& stored : withFile)
            rows.push_back(db::Statement(
                QStringLiteral("INSERT INTO %1 (EditID, Filename, State, Image, Instance, Kind) VALUES (?, ?, 'P', ?, ?, 'S')")
                    .arg(record),
                {editId, stored, stored, h.instance}));
        // What the files this program never read take: the values, and the name change each
        // applies to its own name.
        const QString values = encodeValues(edit.values, name);
        for (const Holder& h : holders)
          for (const QString& stored : leftOnly)
            rows.push_back(db::Statement(QStringLiteral("INSERT INTO %1 (EditID, Filename, State, Image, Instance, Kind, "
                                                        "FileValues) VALUES (?, ?, 'P', ?, ?, 'S', ?)")
                                             .arg(record),
                                         {editId, stored, stored, h.instance, values}));
        return execAll(connection, rows);
      });
      if (!error.isEmpty()) return failed(error + kNothingChanged);
      reached("recorded", 0);
    }
    const auto forget = [&] {
      rewrite.discard();
      if (editId)
        connection.exec(db::Statement(QStringLiteral("DELETE FROM %1 WHERE EditID = ?").arg(record), {editId}));
    };
    rewrite.nameTemporaries(suffixOf(editId));
    int written = 0;
    for (const Target& t : targets) {
      if (!rewrite.prepare(t.disk, edit.values, error, name)) {
        forget();
        return failed(error);
      }
      reached("written", ++written);
    }

    bool changedMeanwhile = false;
    QString failedSql;
    error = inWriteTransaction(connection, [&]() -> QString {
      if (withFiles) {
        QString why;
        const auto now = storedNames(connection, edit.images, why);
        if (!now) return why;
        if (*now != names) {
          changedMeanwhile = true;
          return QStringLiteral("The images changed while the edit was being made; try again.");
        }
      }
      if (edit.confirm)
        if (QString why = edit.confirm(connection); !why.isEmpty()) return why;
      // By the names read before the changes, which may rename the files.
      std::vector<db::Statement> owed;
      for (const QString& stored : withFile + leftOnly) oweAgainIfForwarded(connection, stored, owed);
      if (QString why = execAll(connection, owed, &failedSql); !why.isEmpty()) return why;
      if (QString why = execAll(connection, edit.changes, &failedSql); !why.isEmpty()) return why;
      if (!editId)
        // The count tells programs that keep rows in mind that they may have changed.
        return execAll(connection, {countEdit(connection)});
      // What finishing each file needs, should this program stop before every file is in place.
      std::vector<db::Statement> facts;
      std::map<QString, const FileRewrite::Prepared*> ofImage;  // the stored file's, for the copies
      for (const Target& t : targets) {
        const FileRewrite::Prepared* p = rewrite.prepared(t.disk);
        if (!p) continue;
        if (t.logical == t.stored) ofImage[t.stored] = p;
        facts.push_back(db::Statement(
            QStringLiteral("UPDATE %1 SET Original = ?, Temporary = ?, FileValues = ? WHERE EditID = ? AND Filename = ? "
                           "AND Kind = ''")
                .arg(record),
            {QString::fromStdString(p->original), QString::fromStdString(p->temporary), encodeValues(p->values), editId,
             t.logical}));
      }
      for (const QString& stored : withFile) {
        // An image found under a copy's name alone gives that copy's values.
        const FileRewrite::Prepared* p = ofImage.count(stored) ? ofImage[stored] : nullptr;
        for (const Target& t : targets)
          if (!p && t.stored == stored) p = rewrite.prepared(t.disk);
        if (p && !holders.empty())
          facts.push_back(db::Statement(
              QStringLiteral("UPDATE %1 SET FileValues = ? WHERE EditID = ? AND Filename = ? AND Kind = 'S'").arg(record),
              {encodeValues(p->values), editId, stored}));
      }
      facts.push_back(db::Statement(QStringLiteral("UPDATE %1 SET State = 'C' WHERE EditID = ?").arg(record), {editId}));
      return execAll(connection, facts);
    });
    if (!error.isEmpty()) {
      forget();
      if (changedMeanwhile && attempt < 2) continue;
      out.failedStatement = failedSql;
      return failed(error);
    }
    out.rowsChanged = true;
    reached("committed", 0);

    int renamed = 0;
    for (const fs::path& file : rewrite.commit([&] { reached("renamed", ++renamed); }))
      out.notReplaced << QString::fromStdString(file.string());
    // A file that stayed behind keeps its record (and its temporary) for the next start; the
    // copies left to other archive servers keep theirs until those have rewritten them.
    if (out.notReplaced.isEmpty() && editId)
      connection.exec(db::Statement(QStringLiteral("DELETE FROM %1 WHERE EditID = ? AND Kind = ''").arg(record), {editId}));
    // Named only where it keeps some of them (each is left its part all the same: a record that
    // finds no copy is settled at its next look).
    int unknown = 0;
    std::optional<std::map<QString, int>> kept;
    const QStringList left = withFile + leftOnly;
    if (!left.isEmpty() && !holders.empty()) kept = copiesKept(connection, left, unknown, error);
    for (const Holder& h : holders) {
      const int n = kept ? unknown + (kept->count(h.instance) ? kept->at(h.instance) : 0) : left.size();
      if (n > 0)
        out.copiesLeft << QStringLiteral(
                              "the archive server of the data folder %1 on %2: its own copies of %3 image(s)")
                              .arg(h.folder, h.host)
                              .arg(n);
    }
    out.ok = out.notReplaced.isEmpty();
    if (!out.ok)
      out.error = QStringLiteral("The rows are changed, but these files still carry the old values (they are put in "
                                 "place at the next start):\n") +
                  out.notReplaced.join(QLatin1Char('\n'));
    return out;
  }
}

}  // namespace tavren::dicom

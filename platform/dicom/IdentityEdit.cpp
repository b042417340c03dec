#include "IdentityEdit.h"

#include "DicomDataSet.h"
#include "platform/db/ArchiveSchema.h"
#include "platform/db/DicomSchema.h"
#include "platform/files/Folders.h"
#include "platform/files/SafeWrite.h"

#include <QFile>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <system_error>

namespace tavren::dicom {

namespace fs = std::filesystem;

void (*IdentityEditStep)(const char* step, int done) = nullptr;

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

}  // namespace

QString FinishedEdits::report() const {
  QStringList parts;
  if (!unreachable.isEmpty())
    parts << QStringLiteral("files of an interrupted identity edit out of this program's sight, left recorded for a "
                            "program that reaches them: ") +
                 unreachable.join(QStringLiteral(", "));
  if (finished)
    parts << QStringLiteral("%1 file(s) of an identity edit that stopped after its rows changed put in place").arg(finished);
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
  error = execAll(connection, {db::Statement(QStringLiteral("UPDATE %1 SET Edits = Edits + 1")
                                                 .arg(table(connection, db::kArchiveEditsTable)))});
  if (!error.isEmpty()) return std::nullopt;
  const auto n = IdentityEditCount(connection);
  if (!n) error = QStringLiteral("The count of identity edits cannot be read.");
  return n;
}

QString RecordRewrite(db::Connection& connection, qint64 edit, const std::vector<RecordedFile>& files) {
  const QString record = table(connection, db::kPendingFileRewritesTable);
  std::vector<db::Statement> rows;
  for (const RecordedFile& f : files)
    rows.push_back(
        db::Statement(QStringLiteral("INSERT INTO %1 (EditID, Filename, State, Image) VALUES (?, ?, 'C', ?)").arg(record),
                      {edit, f.file, f.image}));
  return execAll(connection, rows);
}

QString ForgetRewrite(db::Connection& connection, qint64 edit) {
  return execAll(connection,
                 {db::Statement(QStringLiteral("DELETE FROM %1 WHERE EditID = ?")
                                    .arg(table(connection, db::kPendingFileRewritesTable)),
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

std::optional<qint64> IdentityEditCount(db::Connection& connection) {
  db::Cursor c = connection.exec(
      db::Statement(QStringLiteral("SELECT Edits FROM %1").arg(table(connection, db::kArchiveEditsTable))));
  if (!c.ok() || !c.next()) return std::nullopt;
  return c.value(0).toLongLong();
}

FinishedEdits FinishIdentityEdits(db::Connection& connection, const FileLocator& locate) {
  FinishedEdits out;
  if (!ensureTables(connection, out.error)) return out;
  // A record is only ever left by an edit that died: a running one holds the lock.
  db::ArchiveLock lock(connection);
  if (!lock.held()) {
    out.error = lock.error();
    return out;
  }
  const QString record = table(connection, db::kPendingFileRewritesTable);
  struct Row {
    qint64 edit;
    QString file;
    bool committed;
    QString image;  // the stored name of its image; empty in records older than that column
    bool settled = false;
  };
  std::vector<Row> rows;
  {
    db::Cursor c =
        connection.exec(db::Statement(QStringLiteral("SELECT EditID, Filename, State, Image FROM %1").arg(record)));
    if (!c.ok()) {
      out.error = c.error();
      return out;
    }
    while (c.next())
      rows.push_back({c.value(0).toLongLong(), c.value(1).toString(), c.value(2).toString() == QLatin1String("C"),
                      c.value(3).toString()});
  }
  // A file whose image row is gone has nothing left to agree with; one recorded without its
  // image (by an older program) stays recorded while out of sight.
  const QString images = table(connection, "ImageTable");
  const auto imageGone = [&](const Row& r, bool& gone) {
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
  for (Row& r : rows) {
    const auto disk = locate ? locate(r.file) : std::nullopt;
    std::error_code ec;
    // Out of this program's sight (no drive map, no cache folder): whoever sees the file puts
    // it in place, so its record stays.
    if (!disk || !fs::is_directory(disk->parent_path(), ec)) {
      bool gone = false;
      if (!imageGone(r, gone)) return out;
      r.settled = gone;
      if (!gone) out.unreachable << r.file;
      continue;
    }
    fs::path temp = *disk;
    temp += suffixOf(r.edit);
    r.settled = true;
    if (!fs::exists(temp, ec)) continue;
    // A file deleted since keeps no temporary: that would bring it back without its row.
    if (r.committed && fs::exists(*disk, ec)) {
      if (std::rename(temp.c_str(), disk->c_str()) == 0) {
        ++out.finished;
      } else {
        out.notReplaced << QString::fromStdString(disk->string());
        r.settled = false;
      }
    } else {
      fs::remove(temp, ec);
      ++out.undone;
    }
  }
  out.undone += removeUnrecordedTemporaries(connection, record, out.error);
  // An edit's record goes once every file of it is settled; until then only its settled files.
  std::map<qint64, bool> whole;
  for (const Row& r : rows) whole.emplace(r.edit, true).first->second &= r.settled;
  std::vector<db::Statement> clear;
  for (const auto& [edit, settled] : whole)
    if (settled) clear.push_back(db::Statement(QStringLiteral("DELETE FROM %1 WHERE EditID = ?").arg(record), {edit}));
  for (const Row& r : rows)
    if (r.settled && !whole[r.edit])
      clear.push_back(db::Statement(QStringLiteral("DELETE FROM %1 WHERE EditID = ? AND Filename = ?").arg(record),
                                    {r.edit, r.file}));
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
  if (const FinishedEdits left = FinishIdentityEdits(connection, edit.locate); !left.error.isEmpty())
    return failed(left.error);

  const QString record = table(connection, db::kPendingFileRewritesTable);
  const QString count = table(connection, db::kArchiveEditsTable);
  const bool withFiles = !edit.values.empty();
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
      QString stored;  // the image's stored name
    };
    std::vector<Target> targets;
    std::set<fs::path> seen;  // a copy that is the stored file itself is one file
    for (const QString& name : names) {
      bool found = false;
      const QStringList copies = edit.copies ? edit.copies(name) : QStringList{name};
      for (const QString& logical : copies) {
        const auto disk = logical.trimmed().isEmpty() || !edit.locate ? std::nullopt : edit.locate(logical);
        std::error_code ec;
        if (!disk || !fs::is_regular_file(*disk, ec)) continue;
        found = true;
        const fs::path real = fs::weakly_canonical(*disk, ec);
        if (!seen.insert(ec ? *disk : real).second) continue;
        if (const std::string why = files::replaceProblem(*disk); !why.empty()) {
          const auto carries = FileRewrite::carries(*disk, edit.values);
          if (carries && *carries) continue;
          return failed(QStringLiteral("The file %1 cannot be rewritten: %2.")
                            .arg(QString::fromStdString(disk->string()),
                                 carries ? QString::fromStdString(why) : QStringLiteral("it cannot be read")) +
                        kNothingChanged);
        }
        targets.push_back({logical, *disk, name});
      }
      if (found || name.trimmed().isEmpty()) continue;
      if (edit.missingRefuses)
        return failed(edit.unreachable ? edit.unreachable(name)
                                       : QStringLiteral("The file of %1 cannot be reached.").arg(name) + kNothingChanged);
      out.missing << name;
    }

    // The files recorded before any is written: a crash from here on leaves nothing unknown.
    qint64 editId = 0;
    FileRewrite rewrite;
    if (!targets.empty()) {
      error = inWriteTransaction(connection, [&]() -> QString {
        QString why = execAll(connection, {db::Statement(QStringLiteral("UPDATE %1 SET Edits = Edits + 1").arg(count))});
        if (!why.isEmpty()) return why;
        const auto n = IdentityEditCount(connection);
        if (!n) return QStringLiteral("The count of identity edits cannot be read.");
        editId = *n;
        for (const Target& t : targets) {
          why = execAll(connection,
                        {db::Statement(QStringLiteral("INSERT INTO %1 (EditID, Filename, State, Image) VALUES (?, ?, 'P', ?)")
                                           .arg(record),
                                       {editId, t.logical, t.stored})});
          if (!why.isEmpty()) return why;
        }
        return {};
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
      if (!rewrite.prepare(t.disk, edit.values, error)) {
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
      if (QString why = execAll(connection, edit.changes, &failedSql); !why.isEmpty()) return why;
      // The count tells programs that keep rows in mind that they may have changed.
      return execAll(connection, {editId ? db::Statement(QStringLiteral("UPDATE %1 SET State = 'C' WHERE EditID = ?")
                                                             .arg(record),
                                                         {editId})
                                         : db::Statement(QStringLiteral("UPDATE %1 SET Edits = Edits + 1").arg(count))});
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
    // A file that stayed behind keeps its record (and its temporary) for the next start.
    if (out.notReplaced.isEmpty() && editId)
      connection.exec(db::Statement(QStringLiteral("DELETE FROM %1 WHERE EditID = ?").arg(record), {editId}));
    out.ok = out.notReplaced.isEmpty();
    if (!out.ok)
      out.error = QStringLiteral("The rows are changed, but these files still carry the old values (they are put in "
                                 "place at the next start):\n") +
                  out.notReplaced.join(QLatin1Char('\n'));
    return out;
  }
}

}  // namespace tavren::dicom

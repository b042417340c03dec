// Image file path repair: the stored names of ImageTable rewritten to a new drive root, one image
// to a typed path, or the listed studies' images to the server drive. Only rows change; no file
// is moved. The passes over many rows look for no file; one image's typed path must lead to its
// file, or the image would drop out of every retrieve.
#include "EditSupport.h"

#include "platform/files/DriveMap.h"
#include "server/service/ArchivePaths.h"
#include "server/service/ServerLog.h"
#include "server/service/TextHelpers.h"
#include "server/settings/ServerSettings.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace tavren::server::admin {

namespace {

const QString kBackslash = QStringLiteral("\\");

}  // namespace

// Gives nothing when the name needs no repair. "D:\A\1.dcm" has no images folder, so one leading
// part, the drive, is replaced; "D:\IMAGES\IMAGES\A\1.dcm" has it twice, so three parts go: the
// drive and both folders. "D:\IMAGES\A\1.dcm" is left as it is, even when its drive is not the
// server drive.
std::optional<QString> Maintenance::RepairedImagePath(const QString& stored, const QString& serverDrive) {
  // Exact and case-sensitive, as the stored names were written.
  int parts = 0;
  if (!stored.contains(QStringLiteral("\\IMAGES\\")))
    parts = 1;
  else if (stored.contains(QStringLiteral("\\IMAGES\\IMAGES\\")))
    parts = 3;
  else
    return std::nullopt;
  QString rest = stored;
  for (int i = 0; i < parts; ++i) Utilities::TakeToken(rest, kBackslash);
  // A server drive that is itself the images folder gets no second one, as the receive path files it.
  return serverDrive + Utilities::ImagesFolderFor(serverDrive) + rest;
}

// The two ways to return false differ in `out`: a name that leads off its drive is noted as
// skipped and leaves out.ok as it was, while a failed statement clears it. cmdUpdatePath_Click
// relies on this to pass over the first and stop at the second.
bool Maintenance::rewriteFilename(const QString& instanceUID, const QString& newName, EditOutcome& out) {
  std::string why;
  if (!files::logicalToFile(newName.toStdString(), &why)) {
    const QString reason = QStringLiteral("Not changed, the new name leaves its drive: ") + newName;
    out.skipped << instanceUID + QStringLiteral(": ") + reason;
    log_.AddLog(reason);
    return false;
  }
  if (!run(db::Statement(QStringLiteral("UPDATE ImageTable SET Filename = ? WHERE InstanceUID = ?"),
                         {newName, instanceUID}),
           out))
    return false;
  // Counts statements that ran without error; the number of rows they matched is not asked.
  ++out.rows;
  return true;
}

// -1 stands for a failed count, so that an empty table, 0, is not taken for an error.
int Maintenance::ImageRowCount() {
  bool ok = false;
  db::Cursor c = query(db::Statement(QStringLiteral("SELECT count(*) AS n FROM ImageTable")), ok);
  return ok && c.next() ? c.value(0).toInt() : -1;
}

EditOutcome Maintenance::cmdUpdateDriveLoc_Click() {
  try {
    const QString root = txtNewDriveLocation;
    std::string why;
    // The root is tested as the start of a file name: "D:\" is tried as "D:\x". Fewer than three
    // characters, such as "D:", cannot hold a drive and its backslash.
    if (root.size() < 3 || !files::logicalToFile((root + QLatin1Char('x')).toStdString(), &why))
      return EditOutcome::Failure(QStringLiteral("Not a location on a drive: ") + root);
    // Cleared before the pass, or a stop pressed earlier would end it at the first row.
    if (StopConnectionFlag) *StopConnectionFlag = false;
    const int total = ImageRowCount();
    if (total < 0) return EditOutcome::Failure(QStringLiteral("The image rows cannot be counted."));
    db::Connection* conn = db_.MainConnection();
    if (!conn) return EditOutcome::Failure(QStringLiteral("No database connection."));

    EditOutcome out;
    // A chunk size of zero or less would fetch no rows, and the pass would end as if the table
    // were empty.
    const int chunk = std::max(1, ChunkRows);
    QString after;  // the last InstanceUID of the previous chunk
    bool first = true;
    int done = 0;
    // Pages by key, not by offset: with a chunk of 2 and the UIDs 1.1, 1.2 and 1.3, the first
    // query gives 1.1 and 1.2, the next asks for UIDs above 1.2 and gives 1.3, and the third is
    // empty and ends the loop. This needs the ORDER BY on the same column and a key the updates
    // leave alone; they change Filename, not InstanceUID.
    while (!out.stopped) {
      struct Row {
        QString uid, name;
        bool null;
      };
      // The chunk is copied into memory and the inner block closes the reading cursor before the
      // write transaction begins.
      std::vector<Row> rows;
      {
        db::Cursor c = conn->exec(db::Statement(
            QStringLiteral("SELECT InstanceUID, Filename FROM ImageTable") +
                (first ? QString() : QStringLiteral(" WHERE InstanceUID > ?")) + QStringLiteral(" ORDER BY InstanceUID") +
                conn->dialect().limit(chunk),
            first ? QVariantList{} : QVariantList{after}));
        if (!c.ok()) return EditOutcome::Failure(c.error());
        while (c.next())
          rows.push_back({c.text(QStringLiteral("InstanceUID")), c.text(QStringLiteral("Filename")),
                          c.isNull(QStringLiteral("Filename"))});
      }
      if (rows.empty()) break;
      first = false;
      after = rows.back().uid;

      // One chunk commits together; the names go to the log once they are committed.
      QStringList written, skipped;
      // Errors are kept here and handled after the transaction's block has ended without a commit.
      // Chunks committed earlier stay changed, and their names are already in the log.
      QString error, failedSql;
      {
        QString begin;
        if (!conn->writeTransaction(&begin)) return EditOutcome::Failure(begin);
        db::Transaction t(*conn, true);
        for (const Row& row : rows) {
          // A stop leaves the row loop but not the commit: pressed before the fifth row of a
          // chunk, it keeps the changes made to the first four.
          if (StopConnectionFlag && *StopConnectionFlag) {
            out.stopped = true;
            break;
          }
          // Counts skipped rows too, so that the progress figure can reach the total. The total
          // was taken before the pass, so rows added meanwhile can carry the count beyond it.
          ++done;
          if (row.null) {
            skipped << QStringLiteral("No Filename, row left alone: ") + row.uid;
            continue;
          }
          const QString newName = Utilities::ReplaceDriveRoot(row.name, root);
          if (!files::logicalToFile(newName.toStdString(), &why)) {
            skipped << QStringLiteral("Not changed, the new name leaves its drive: ") + newName;
            continue;
          }
          const db::Statement s(QStringLiteral("UPDATE ImageTable SET Filename = ? WHERE InstanceUID = ?"),
                                {newName, row.uid});
          const db::Cursor c = conn->exec(s);
          if (!c.ok()) {
            error = c.error();
            failedSql = s.sql;
            break;
          }
          written << newName;
        }
        if (error.isEmpty() && !t.commit()) error = QStringLiteral("The changes could not be committed.");
      }
      if (!error.isEmpty()) {
        // failedSql is set when an UPDATE fails and stays empty when the commit does; in that case
        // the error reaches the caller without a line for a statement.
        if (!failedSql.isEmpty()) log_.LogError(QStringLiteral("db execute ") + error + QLatin1Char(' ') + failedSql, -1);
        out.ok = false;
        out.message = error;
        return out;
      }
      out.rows += static_cast<int>(written.size());
      for (const QString& name : written) log_.AddLog(name);
      for (const QString& line : skipped) log_.AddLog(line);
      out.skipped << skipped;
      if (Progress) Progress(done, total);
      doEvents();
    }
    // The press that ended the pass is used up: it does not also refuse the next received image.
    if (out.stopped && StopConnectionFlag) *StopConnectionFlag = false;
    out.message = QStringLiteral("done.");
    return out;
  } catch (const std::exception& e) {
    return EditOutcome::Failure(QString::fromLocal8Bit(e.what()));
  }
}

// An empty location is passed on as an empty key, which makes checkedUpdate return without doing
// anything; otherwise a blank box would erase the stored name. The check below runs after the
// image row is found and before the UPDATE.
EditOutcome Maintenance::cmdUpdateLocation_Click() {
  return Trapped([&] {
    return checkedUpdate(txtFileLocation.isEmpty() ? QString() : txtInstanceUID, imageLookup(txtInstanceUID),
                         "InstanceUID UID not Found",
                         db::Statement(QStringLiteral("UPDATE ImageTable SET Filename = ? WHERE InstanceUID = ?"),
                                       {txtFileLocation, txtInstanceUID}),
                         [&](EditOutcome& out) {
                           std::string why;
                           if (!files::logicalToFile(txtFileLocation.toStdString(), &why)) {
                             out = EditOutcome::Failure(QStringLiteral("Not changed, the new name leaves its drive: ") +
                                                        txtFileLocation);
                             return false;
                           }
                           // The resolved location serves the test alone; the row gets the text as
                           // typed.
                           const auto file = files::logicalToFile(ResolveImageLocation(txtFileLocation).toStdString());
                           std::error_code ec;
                           if (file && std::filesystem::is_regular_file(*file, ec)) return true;
                           out = EditOutcome::Failure(QStringLiteral("No image file at ") + txtFileLocation +
                                                      QStringLiteral(": a retrieve would find nothing there. Nothing "
                                                                     "was changed."));
                           return false;
                         });
  });
}

bool Maintenance::storedFilename(const QString& instanceUID, std::optional<QString>& name, EditOutcome& out) {
  name.reset();
  bool ok = false;
  db::Cursor c =
      query(db::Statement(QStringLiteral("SELECT Filename FROM ImageTable WHERE InstanceUID = ?"), {instanceUID}), ok);
  if (!ok) {
    out.ok = false;
    out.message = c.error();
    return false;
  }
  if (!c.next()) return false;
  if (c.isNull(QStringLiteral("Filename"))) {
    const QString why = QStringLiteral("No Filename, row left alone: ") + instanceUID;
    out.skipped << why;
    log_.AddLog(why);
  } else {
    name = c.text(QStringLiteral("Filename"));
  }
  return true;
}

EditOutcome Maintenance::cmdUpdatePath_Click() {
  EditOutcome out;
  try {
    const QString drive = QString::fromStdString(serverSettings().text(Setting::txtDrive));
    const int studies = static_cast<int>(fgridPacs.rows.size());
    // Grid rows are counted from 1 here. Selecting the row and running its double-click handler
    // loads the study whose images the loop then visits.
    for (int study = 1; study <= studies; ++study) {
      fgridPacs.Row = study;
      fgridPacs_DblClick();
      // Carries a stop out of the callback: a database error or an empty InstanceUID ends the
      // remaining studies as well, not just this one. An image without a row, or one that needs no
      // repair, lets the pass continue.
      bool goOn = true;
      forEachStudyImage([&] {
        if (txtInstanceUID.isEmpty()) return goOn = false;
        std::optional<QString> name;
        if (!storedFilename(txtInstanceUID, name, out)) return goOn = out.ok;
        if (!name) return true;
        const QString stored = *name;
        const auto repaired = RepairedImagePath(stored, drive);
        if (!repaired) return true;
        // The old name is logged before the row changes, so the log still holds it once the row no
        // longer does.
        log_.AddLog(stored);
        rewriteFilename(txtInstanceUID, *repaired, out);
        if (!out.ok) return goOn = false;
        doEvents();
        return true;
      });
      if (!goOn) return out;
    }
    // The browser stays on the last image, shown.
    if (GridImages.hasDataRow()) ShowSelectedImage();
  } catch (const std::exception& e) {
    // The failure replaces the outcome built so far, including its row count. This method opens no
    // transaction around the pass, so it does not take back names already rewritten.
    return EditOutcome::Failure(QString::fromLocal8Bit(e.what()));
  }
  return out;
}

}  // namespace tavren::server::admin

/*
 * Fits the shared identity edit to this workstation by giving it the client's database connection
 * and the client's way of finding image files. An edit is gathered into one job, run, and reported
 * back as an error text that is empty on success. Edits that were cut off go through the same
 * connection and the same file lookup when they are finished later.
 */
#include "IdentityFiles.h"

#include "ClientState.h"
#include "DbRoutines.h"
#include "ImageLocation.h"
#include "LogRoutines.h"

namespace tavren::client {

// Only the name is resolved here; a path that comes back may still point to no file.
std::optional<std::filesystem::path> WorkstationImageFile(const QString& stored) {
  const QString path = ImageFilePath(stored);
  if (path.isEmpty()) return std::nullopt;
  return std::filesystem::path(path.toStdString());
}

// The condition follows WHERE as it stands, so it must be complete SQL and not empty. It is joined
// on after arg() has filled in the table names, so a "%1" inside it stays untouched. The inner
// joins drop images that lack a series or study row.
db::Statement IdentityImagesWhere(const QString& condition, const QVariantList& values) {
  return db::Statement(QStringLiteral("SELECT I.Filename FROM %1 I INNER JOIN %2 SE ON I.SeriesUID_FKey = SE.SeriesUID "
                                      "INNER JOIN %3 ST ON SE.StudyUID_FKey = ST.StudyUID WHERE ")
                               .arg(ClientTable("DICOM", "ImageTable"), ClientTable("DICOM", "SeriesTable"),
                                    ClientTable("DICOM", "StudyTable")) +
                           condition,
                       values);
}

QString WorkstationIdentityEdit(const db::Statement& images, const dicom::FileValues& values,
                                const std::vector<db::Statement>& statements, QString* note,
                                const dicom::NamePartsChange* name,
                                std::function<QString(db::Connection&)> confirm) {
  db::Connection* connection = Client().DBConnection;
  if (!connection || !connection->ensureOpen()) return QStringLiteral("The database connection is not open.");
  dicom::IdentityEdit edit;
  edit.images = images;
  edit.values = values;
  edit.changes = statements;
  edit.locate = WorkstationImageFile;
  edit.missingRefuses = true;
  edit.leaveCopiesToServers = true;
  if (name) edit.name = *name;
  edit.confirm = std::move(confirm);
  // Resolves the name a second time just for the reason and the path to show. No reason means the
  // name resolved well, so the file itself is what is missing.
  edit.unreachable = [](const QString& name) {
    QString why, shown;
    ImageFilePath(name, &why, &shown);
    return QStringLiteral("The file %1 cannot be reached from this workstation (%2), so it cannot take the change.")
               .arg(shown.isEmpty() ? name : shown, why.isEmpty() ? QStringLiteral("no such file") : why) +
           dicom::kNothingChanged;
  };
  const dicom::IdentityEditOutcome r = dicom::RunIdentityEdit(*connection, edit);
  // The note is written only when copies are left, so the caller's text otherwise keeps what it
  // held.
  if (note && !r.copiesLeft.isEmpty())
    *note = QStringLiteral("Left for the archive server to rewrite, at once where it runs (before it sends any of "
                           "them), else at its start: ") +
            r.copiesLeft.join(QStringLiteral("; ")) + QLatin1Char('.');
  return r.ok ? QString() : r.error;
}

QString FinishWorkstationEdits(int waitMs) {
  db::Connection* connection = Client().DBConnection;
  if (!connection || !connection->ensureOpen()) return {};
  // Most starts find nothing recorded: no lock is taken for them.
  if (waitMs >= 0) {
    // No answer to this query ends the call just as zero rows do. A negative wait skips the look
    // and goes straight to finishing.
    const auto pending = dicom::PendingRewritesHere(*connection);
    if (!pending || pending->rows == 0) return {};
  }
  return dicom::FinishIdentityEdits(*connection, WorkstationImageFile, {}, waitMs).report();
}

void FinishEditsAtLogIn() {
  if (const QString left = FinishWorkstationEdits(0); !left.isEmpty()) LogToFile(left);
}

}  // namespace tavren::client

// Edits of a patient's or a study's identity change the stored files along with the rows, so that
// what a move or get sends agrees with what a query answers: dicom::RunIdentityEdit makes them
// whole or not at all, across a crash, under the archive lock that the receive path takes too.
// A file that cannot be read, written or replaced refuses the whole edit and changes nothing.
#include "EditSupport.h"

#include "platform/dicom/IdentityEdit.h"
#include "platform/files/DriveMap.h"
#include "server/core/ArchiveFile.h"
#include "server/core/ImageReceiver.h"
#include "server/service/ServerLog.h"

#include <filesystem>
#include <system_error>

namespace tavren::server::admin {

namespace fs = std::filesystem;
namespace tags = dicom::tags;

namespace {

// The images of a patient's studies, or of one study.
const QString kImagesOfStudies = QStringLiteral(
    "SELECT I.Filename AS Filename FROM ImageTable I INNER JOIN SeriesTable SE ON I.SeriesUID_FKey = "
    "SE.SeriesUID INNER JOIN StudyTable ST ON SE.StudyUID_FKey = ST.StudyUID WHERE ");

}  // namespace

db::Statement Maintenance::ImagesOfPatient(const QString& patientID) {
  return db::Statement(kImagesOfStudies + QStringLiteral("ST.PatientID_FKey = ?"), {patientID});
}

db::Statement Maintenance::ImagesOfStudy(const QString& studyUID) {
  return db::Statement(kImagesOfStudies + QStringLiteral("ST.StudyUID = ?"), {studyUID});
}

std::optional<Maintenance::FileValues> Maintenance::valuesInFiles(const db::Statement& images,
                                                                const std::vector<dicom::DicomTag>& tags) {
  db::Connection* conn = db_.MainConnection();
  if (!conn) return std::nullopt;
  const auto fileOf = [](const QString& stored) -> std::optional<fs::path> {
    for (const QString& logical : ImageReceiver::StoredCopyNames(stored)) {
      const auto file = files::logicalToFile(logical.toStdString());
      std::error_code ec;
      if (file && fs::is_regular_file(*file, ec)) return file;
    }
    return std::nullopt;
  };
  return dicom::ValuesInFiles(*conn, images, fileOf, tags);
}

std::optional<Maintenance::FileValues> Maintenance::patientFileValues(const QString& patientID, EditOutcome& out) {
  bool ok = false;
  db::Cursor c = query(db::Statement(QStringLiteral("SELECT Name_Last, Name_First, Name_Middle, Name_Title, "
                                                    "DateOfBirth, Sex FROM PatientTable WHERE PatientID = ?"),
                                     {patientID}),
                       ok);
  if (!ok || !c.next()) {
    out = EditOutcome::Failure(ok ? QStringLiteral("Patient not found.") : c.error());
    return std::nullopt;
  }
  const auto birth = c.date(QStringLiteral("DateOfBirth"));
  FileValues row = PatientValues(patientID, c.text(QStringLiteral("Name_Last")), c.text(QStringLiteral("Name_First")),
                                 c.text(QStringLiteral("Name_Middle")), c.text(QStringLiteral("Name_Title")), birth,
                                 c.text(QStringLiteral("Sex")));
  c = db::Cursor();
  // The row splits the name into fewer components than a file holds (a suffix has no column).
  const auto held = valuesInFiles(ImagesOfPatient(patientID),
                                  {tags::PatientName, tags::PatientBirthDate, tags::PatientSex});
  if (!held) return row;
  FileValues values{{tags::PatientID, patientID.trimmed()}};
  values.insert(values.end(), held->begin(), held->end());
  return values;
}

Maintenance::FileValues Maintenance::PatientValues(const QString& id, const QString& last, const QString& first,
                                                   const QString& middle, const QString& title,
                                                   const std::optional<QDate>& birth, const QString& sex) {
  return dicom::PatientFileValues(id, last, first, middle, title, birth, sex);
}

EditOutcome Maintenance::identityEdit(const db::Statement& images, const FileValues& values,
                                      const std::vector<db::Statement>& changes, const dicom::NamePartsChange* name) {
  db::Connection* conn = db_.MainConnection();
  if (!conn) return EditOutcome::Failure(QStringLiteral("No database connection."));
  dicom::IdentityEdit edit;
  edit.images = images;
  edit.values = values;
  edit.changes = changes;
  edit.locate = ArchiveFileLocator();
  // The stored file, its cached or archived copy where the retrieve finds it elsewhere, and the
  // receipt's cache copy, which another release would send.
  edit.copies = [](const QString& stored) { return ImageReceiver::StoredCopyNames(stored); };
  // Another archive server on this database rewrites its own copies.
  edit.leaveCopiesToServers = true;
  if (name) edit.name = *name;
  // No window messages meanwhile: another edit must not run between these files and the rows.
  const dicom::IdentityEditOutcome r = dicom::RunIdentityEdit(*conn, edit);
  // Logged after the rollback, so its Events row stays.
  if (!r.failedStatement.isEmpty())
    log_.LogError(QStringLiteral("db execute ") + r.error + QLatin1Char(' ') + r.failedStatement, -1);
  if (!r.rowsChanged) return EditOutcome::Failure(r.error);
  EditOutcome out;
  out.message = kDone;
  for (const QString& file : r.notReplaced)
    log_.LogError(QStringLiteral("Not rewritten after an edit of its patient or study: ") + file, 0);
  for (const QString& missing : r.missing) {
    log_.AddLog(QStringLiteral("Not on disk, not rewritten: ") + missing);
    out.skipped << QStringLiteral("not on disk: ") + missing;
  }
  for (const QString& left : r.copiesLeft) {
    log_.AddLog(QStringLiteral("Left to rewrite at its next look: ") + left);
    out.skipped << QStringLiteral("left to rewrite: ") + left;
  }
  if (!r.ok) {
    out.ok = false;
    out.message = r.error;
  }
  // The receive path checks the study row of its next image again, against the edited rows.
  if (ClearLastStoredStudy) ClearLastStoredStudy();
  return out;
}

}  // namespace tavren::server::admin

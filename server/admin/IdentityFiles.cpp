// Edits of a patient's or a study's identity change the stored files along with the rows, so that
// what a move or get sends agrees with what a query answers. Each file touched is written whole
// under a temporary name in its own folder before any row changes; the rows change in one
// transaction; only then are the files renamed into place. A file that cannot be read or written
// refuses the whole edit and changes nothing.
#include "EditSupport.h"

#include "platform/dicom/IdentityRewrite.h"
#include "platform/files/DriveMap.h"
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
  return PatientValues(patientID, c.text(QStringLiteral("Name_Last")), c.text(QStringLiteral("Name_First")),
                       c.text(QStringLiteral("Name_Middle")), c.text(QStringLiteral("Name_Title")), birth,
                       c.text(QStringLiteral("Sex")));
}

Maintenance::FileValues Maintenance::PatientValues(const QString& id, const QString& last, const QString& first,
                                                   const QString& middle, const QString& title,
                                                   const std::optional<QDate>& birth, const QString& sex) {
  return dicom::PatientFileValues(id, last, first, middle, title, birth, sex);
}

bool Maintenance::prepareFiles(const db::Statement& images, const FileValues& values, FileRewrite& rewrite,
                               EditOutcome& out) {
  bool ok = false;
  db::Cursor c = query(images, ok);
  if (!ok) {
    out = EditOutcome::Failure(c.error());
    return false;
  }
  QStringList stored;
  while (c.next()) stored << c.text(QStringLiteral("Filename"));
  c = db::Cursor();

  for (const QString& name : stored) {
    // The stored file, and its cached or archived copy where the retrieve finds it elsewhere.
    bool found = false;
    for (const QString& logical : {name, ResolveImageLocation(name)}) {
      const auto file = logical.isEmpty() ? std::nullopt : files::logicalToFile(logical.toStdString());
      std::error_code ec;
      if (!file || !fs::is_regular_file(*file, ec)) continue;
      found = true;
      // No window messages meanwhile: another edit must not run between these files and the rows.
      QString error;
      if (!rewrite.files.prepare(*file, values, error)) {
        out = EditOutcome::Failure(error);
        return false;
      }
    }
    if (!found) rewrite.missing << name;
  }
  return true;
}

void Maintenance::commitFiles(FileRewrite& rewrite, EditOutcome& out) {
  QStringList failed;
  for (const fs::path& file : rewrite.files.commit()) {
    failed << QString::fromStdString(file.string());
    log_.LogError(QStringLiteral("Not rewritten after an edit of its patient or study: ") + failed.last(), 0);
  }
  for (const QString& name : rewrite.missing) {
    log_.AddLog(QStringLiteral("Not on disk, not rewritten: ") + name);
    out.skipped << QStringLiteral("not on disk: ") + name;
  }
  if (!failed.isEmpty()) {
    out.ok = false;
    out.message = QStringLiteral("The rows are changed, but these files still carry the old values:\n") +
                  failed.join(QLatin1Char('\n'));
  }
}

EditOutcome Maintenance::identityEdit(const db::Statement& images, const FileValues& values,
                                      const std::vector<db::Statement>& changes) {
  EditOutcome out;
  FileRewrite rewrite;
  if (!values.empty() && !prepareFiles(images, values, rewrite, out)) return out;
  db::Connection* conn = db_.MainConnection();
  if (!conn) {
    rewrite.files.discard();
    return EditOutcome::Failure(QStringLiteral("No database connection."));
  }
  QString error, failedSql;
  if (!conn->writeTransaction(&error)) {
    rewrite.files.discard();
    return EditOutcome::Failure(error);
  }
  {
    db::Transaction t(*conn, true);
    for (const db::Statement& s : changes) {
      const db::Cursor c = conn->exec(s);
      if (!c.ok()) {
        error = c.error();
        failedSql = s.sql;
        break;
      }
    }
    if (error.isEmpty() && !t.commit()) error = QStringLiteral("The change could not be committed.");
  }
  // Logged after the rollback, so its Events row stays.
  if (!failedSql.isEmpty()) log_.LogError(QStringLiteral("db execute ") + error + QLatin1Char(' ') + failedSql, -1);
  if (!error.isEmpty()) {
    rewrite.files.discard();
    return EditOutcome::Failure(error);
  }
  out.message = kDone;
  commitFiles(rewrite, out);
  // The receive path checks the study row of its next image again, against the edited rows.
  if (ClearLastStoredStudy) ClearLastStoredStudy();
  return out;
}

}  // namespace tavren::server::admin

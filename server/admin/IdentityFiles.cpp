// Edits of a patient's or a study's identity change the stored files along with the rows, so that
// what a move or get sends agrees with what a query answers. Each file touched is written whole
// under a temporary name in its own folder before any row changes; the rows change in one
// transaction; only then are the files renamed into place. A file that cannot be read or written
// refuses the whole edit and changes nothing.
#include "EditSupport.h"

#include "platform/dicom/DicomAnswerValues.h"
#include "platform/dicom/DicomDataSet.h"
#include "platform/files/DriveMap.h"
#include "server/core/ArchiveFile.h"
#include "server/service/ServerLog.h"

#include <cstdio>
#include <filesystem>
#include <set>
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
  // As a query answers them: the name parts trimmed and joined, the date as a DICOM date.
  const QString name = dicom::DicomAnswerName(
      QStringList{last.trimmed(), first.trimmed(), middle.trimmed(), title.trimmed()}.join(QLatin1Char('^')));
  FileValues values;
  if (!id.isNull()) values.push_back({tags::PatientID, id.trimmed()});
  values.push_back({tags::PatientName, name});
  values.push_back({tags::PatientBirthDate, birth ? birth->toString(QStringLiteral("yyyyMMdd")) : QString()});
  values.push_back({tags::PatientSex, sex.trimmed()});
  return values;
}

void Maintenance::FileRewrite::discard() {
  for (const Pending& p : pending) {
    std::error_code ec;
    fs::remove(p.temp, ec);
  }
  pending.clear();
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

  const auto refuse = [&](const QString& file, const QString& why) {
    rewrite.discard();
    out = EditOutcome::Failure(
        QStringLiteral("The file %1 cannot be rewritten: %2. Nothing was changed.").arg(file, why));
    return false;
  };
  std::set<fs::path> seen;
  for (const QString& name : stored) {
    // The stored file, and its cached or archived copy where the retrieve finds it elsewhere.
    bool found = false;
    for (const QString& logical : {name, ResolveImageLocation(name)}) {
      const auto file = logical.isEmpty() ? std::nullopt : files::logicalToFile(logical.toStdString());
      std::error_code ec;
      if (!file || !fs::is_regular_file(*file, ec)) continue;
      found = true;
      const fs::path real = fs::weakly_canonical(*file, ec);
      if (!seen.insert(ec ? *file : real).second) continue;
      const QString shown = QString::fromStdString(file->string());
      dicom::DicomDataSet ds;
      std::string error;
      if (!ds.readFile(file->string(), &error)) return refuse(shown, QString::fromStdString(error));
      bool same = true;
      for (const auto& [tag, value] : values) same = same && ds.getString(tag) == value.toStdString();
      if (same) continue;
      for (const auto& [tag, value] : values)
        if (!ds.setString(tag, value.toStdString()))
          return refuse(shown, QStringLiteral("the attribute (%1,%2) cannot be set")
                                   .arg(tag.group, 4, 16, QLatin1Char('0'))
                                   .arg(tag.element, 4, 16, QLatin1Char('0')));
      const std::string syntax = ds.transferSyntax();
      std::string bytes, written;
      if (!ds.encodeFile(bytes, syntax, 0, &error, &written)) return refuse(shown, QString::fromStdString(error));
      if (written != syntax)
        return refuse(shown,
                      QStringLiteral("it cannot be written in its transfer syntax ") + QString::fromStdString(syntax));
      fs::path temp;
      if (!WriteArchiveTemp(*file, bytes, temp, &error, nullptr, false))
        return refuse(shown, QString::fromStdString(error));
      // No window messages meanwhile: another edit must not run between these files and the rows.
      rewrite.pending.push_back({*file, temp});
    }
    if (!found) rewrite.missing << name;
  }
  return true;
}

void Maintenance::commitFiles(FileRewrite& rewrite, EditOutcome& out) {
  QStringList failed;
  for (const FileRewrite::Pending& p : rewrite.pending) {
    if (std::rename(p.temp.c_str(), p.file.c_str()) == 0) continue;
    std::error_code ec;
    fs::remove(p.temp, ec);
    failed << QString::fromStdString(p.file.string());
    log_.LogError(QStringLiteral("Not rewritten after an edit of its patient or study: ") + failed.last(), 0);
  }
  rewrite.pending.clear();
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
    rewrite.discard();
    return EditOutcome::Failure(QStringLiteral("No database connection."));
  }
  QString error, failedSql;
  if (!conn->writeTransaction(&error)) {
    rewrite.discard();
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
    rewrite.discard();
    return EditOutcome::Failure(error);
  }
  out.message = kDone;
  commitFiles(rewrite, out);
  // The receive path checks the study row of its next image again, against the edited rows.
  if (ClearLastStoredStudy) ClearLastStoredStudy();
  return out;
}

}  // namespace tavren::server::admin

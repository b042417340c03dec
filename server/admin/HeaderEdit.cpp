// The image header edit of "Study Info" ("Edit Image Details"): six patient and study attributes
// written back into the stored file and its cached or archived copy. The rows stay as they are,
// except for "Fix Study Location" of the study pass.
#include "Maintenance.h"

#include "platform/db/ArchiveSchema.h"
#include "platform/dicom/DicomDataSet.h"
#include "platform/dicom/IdentityEdit.h"
#include "platform/files/DriveMap.h"
#include "server/service/ArchivePaths.h"
#include "server/service/ServerLog.h"
#include "server/service/ServerRelease.h"
#include "server/settings/ReplaceFile.h"
#include "server/settings/ServerSettings.h"

#include <filesystem>
#include <vector>

namespace tavren::server::admin {

namespace {

namespace fs = std::filesystem;
namespace tags = dicom::tags;

struct Attribute {
  dicom::DicomTag tag;
  QString Maintenance::*box;
  const char* name;
};

#define HEADER_BOX(tag, name) {tags::tag, &Maintenance::name, #name}
const Attribute kAttributes[] = {HEADER_BOX(PatientName, txtPatName),           HEADER_BOX(PatientID, txtPatID),
                                 HEADER_BOX(PatientBirthDate, txtPatBdate),     HEADER_BOX(StudyDescription, txtStudyDesc),
                                 HEADER_BOX(AccessionNumber, txtAccessionNum), HEADER_BOX(PatientSex, txtSexUpdate)};
#undef HEADER_BOX

bool isBirthDate(const Attribute& a) { return a.tag == tags::PatientBirthDate; }

}  // namespace

QStringList Maintenance::HeaderBoxNames() {
  QStringList names;
  for (const Attribute& a : kAttributes) names << QString::fromLatin1(a.name);
  return names;
}

void Maintenance::cmdUpdateImgDetails_Click() {
  lblStatus.clear();
  fraImgDetailsVisible = Release().imageDetailsStatus;
  if (ViewerFile.isEmpty()) return;
  dicom::DicomDataSet ds;
  if (!ds.readFile(ViewerFile.toStdString())) return;
  for (const Attribute& a : kAttributes) {
    QString value = QString::fromStdString(ds.getString(a.tag));
    if (isBirthDate(a)) {
      const QDate d = QDate::fromString(value, QStringLiteral("yyyyMMdd"));
      if (d.isValid()) value = d.toString(QStringLiteral("yyyy-MM-dd"));
    }
    this->*(a.box) = value;
  }
  fraImgDetailsVisible = true;
}

bool Maintenance::cmdUpdateDetails_Click() {
  lblStatus.clear();
  const auto fail = [this](const QString& reason) {
    lblStatus = QStringLiteral("Cannot update file, ") + reason + QStringLiteral(", Make sure image is not open elsewhere.");
    if (!Release().imageDetailsStatus) log_.LogError(lblStatus, 0);
    return false;
  };
  try {
    if (ViewerFile.isEmpty()) return fail(QStringLiteral("no image is shown"));
    // A conversion or identity edit of another program must not put its file over this one.
    std::optional<db::ArchiveLock> archive;
    db::Connection* conn = db_.MainConnection();
    if (conn) {
      // The count of edits that forwarding reads may be newer than the server that last ran here.
      if (const db::MigrationResult r = db::migrateArchiveTables(*conn); !r.ok) return fail(r.error);
      archive.emplace(*conn);
      if (!archive->held()) return fail(archive->error());
    }
    // An image without a Patient ID is one archives refuse, this one included.
    if (txtPatID.trimmed().isEmpty()) return fail(QStringLiteral("the Patient ID is empty"));
    dicom::DicomDataSet ds;
    std::string error;
    if (!ds.readFile(ViewerFile.toStdString(), &error)) return fail(QString::fromStdString(error));
    for (const Attribute& a : kAttributes) {
      QString value = this->*(a.box);
      // A birth date goes into the file as a DICOM date, whatever form it was typed in.
      if (isBirthDate(a) && !value.trimmed().isEmpty()) {
        const auto d = TypedDate(value);
        if (!d) return fail(QStringLiteral("Not a date: ") + value);
        value = d->toString(QStringLiteral("yyyyMMdd"));
      }
      if (!ds.setString(a.tag, value.toStdString()))
        return fail(QStringLiteral("the attribute (%1,%2) cannot be set")
                        .arg(a.tag.group, 4, 16, QLatin1Char('0'))
                        .arg(a.tag.element, 4, 16, QLatin1Char('0')));
    }

    // The stored file, and its cached or archived copy where that lies elsewhere; both must be
    // there and under their roots before either is written.
    std::vector<fs::path> targets;
    const auto target = [&](const QString& logical) {
      std::string why;
      const auto file = files::logicalToFile(logical.toStdString(), &why);
      if (!file) return fail(logical + QStringLiteral(" is not a path under its drive"));
      std::error_code ec;
      if (!fs::is_regular_file(*file, ec)) return fail(logical + QStringLiteral(" not found"));
      targets.push_back(*file);
      return true;
    };
    const QString stored = GridImages.cell(GridImages.Row, 3);
    if (!target(stored)) return false;
    if (Release().imageDetailsStatus && txtFileLocation != txtFileLocation2 && !target(txtFileLocation2)) return false;

    const std::string syntax = ds.transferSyntax();
    std::string bytes, written;
    if (!ds.encodeFile(bytes, syntax, 0, &error, &written)) return fail(QString::fromStdString(error));
    if (written != syntax)
      return fail(QStringLiteral("the image cannot be written in its transfer syntax ") + QString::fromStdString(syntax));
    // Forwarding takes the new file for an edit of the image: a node that has the image, or is
    // being sent it, gets it again as written now. Counted before any file is written, so that
    // none is written unseen; one that then fails makes no more than one send too many.
    if (conn) {
      QString why;
      if (!conn->writeTransaction(&why)) return fail(why);
      db::Transaction t(*conn, true);
      why = dicom::CountFileRewrite(*conn, QStringLiteral("Filename = ?"), {stored});
      if (!why.isEmpty() || !t.commit())
        return fail(QStringLiteral("the edit could not be recorded for forwarding") +
                    (why.isEmpty() ? QString() : QStringLiteral(": ") + why));
    }
    for (const fs::path& file : targets)
      if (!replaceFile(file, bytes, &error))
        return fail(QString::fromStdString(file.string()) + QStringLiteral(": ") + QString::fromStdString(error));

    Picture = QImage();
    ViewerFile.clear();
    lblStatus = QStringLiteral("Updated.");
    if (!Release().imageDetailsStatus) fraImgDetailsVisible = false;
    return true;
  } catch (const std::exception& e) {
    return fail(QString::fromLocal8Bit(e.what()));
  }
}

EditOutcome Maintenance::cmdUpdatedStudy_Click() {
  EditOutcome out;
  try {
    if (!chkUpdateImageDetails && !chkFixStudyLocation) return out;
    const QString drive = QString::fromStdString(serverSettings().text(Setting::txtDrive));
    forEachStudyImage([&] {
      // Every image takes the same six values; a failure leaves its status and the pass goes on.
      if (chkUpdateImageDetails) cmdUpdateDetails_Click();
      if (chkFixStudyLocation) {
        std::optional<QString> stored;
        if (!storedFilename(txtInstanceUID, stored, out)) {
          if (out.ok) {
            out.ok = false;
            out.message = QStringLiteral("InstanceUID UID not Found");
          }
          return false;
        }
        if (!stored) return true;
        // The stored name moved to the server drive, as a retrieve reads it.
        rewriteFilename(txtInstanceUID, Utilities::StoredPathOnDrive(*stored, drive), out);
        if (!out.ok) return false;
      }
      doEvents();
      return true;
    });
  } catch (const std::exception& e) {
    out.ok = false;
    out.message = QString::fromLocal8Bit(e.what());
  }
  return out;
}

}  // namespace tavren::server::admin

// Receiving images as the 2014 release: its archive layout, its rows and its one error ending,
// and its acceptance of associations by their abstract syntaxes.
//
// What the release answered with success although nothing was stored (no patient ID, another
// name under "Disregard", a patient missing from the master list) is refused here like the
// current release refuses: a failure status and an Events row (the releases keep no copy of
// what they refuse); so is an image
// that can never be filed (a value that is not a UID, no series or instance UID), before any
// row, and one whose values make a name too long for the file system. A store that fails leaves
// no row of the image and no file without its row: the rows of a receipt are one transaction.
#include "EarlierRoutines.h"

#include "platform/db/Connection.h"
#include "platform/dicom/DicomDataSet.h"
#include "platform/dicom/DicomTypes.h"
#include "platform/dicomcore/Uid.h"
#include "platform/files/DriveMap.h"
#include "server/admin/TempPatientID.h"
#include "server/core/ArchiveFile.h"
#include "server/core/ImageReceiver.h"
#include "server/core/ServerCore.h"
#include "server/service/ArchivePaths.h"
#include "server/settings/ServerSettings.h"

#include <QDateTime>

#include <filesystem>
#include <stdexcept>

namespace tavren::server {

namespace tags = dicom::tags;

namespace {

using dicom::DicomDataSet;
using dicom::DicomStatus;
namespace iv = imagevalues;

constexpr uint16_t kStopped2014 = 0xA801;    // "Stop Connection"
constexpr uint16_t kNotStored2014 = 0xA700;  // the error ending
constexpr uint16_t kRefused2014 = 0xC000;    // a check refused the image

// Read from the data set each time: this receipt sets the patient ID and the study UID, which
// the receipt's kept values would not see.
QString value2014(const DicomDataSet& image, dicom::DicomTag tag) {
  return QString::fromStdString(image.getString(tag)).trimmed();
}

QVariant dateOrNull2014(const std::optional<QDate>& d) {
  return d ? QVariant(*d) : QVariant(QMetaType(QMetaType::QDate));
}

// One folder level from a value of the image: separators and parent references cannot survive.
QString folderLevel2014(QString part) {
  for (QChar c : {QLatin1Char('\\'), QLatin1Char('/'), QLatin1Char(':')}) part.replace(c, QLatin1Char('_'));
  part.replace(QStringLiteral(".."), QStringLiteral("__"));
  return part;
}

// drive + "IMAGES\" + [institution + "\"] + year\modality\m_d_yyyy\patient ID\instance UID + ".dcm"
QString archiveName2014(const DicomDataSet& image, const ServerSettings& opt) {
  const QString drive = QString::fromStdString(opt.text(Setting::txtDrive));
  QString name = drive + Utilities::ImagesFolderFor(drive);
  if (opt.value(Setting::chkStorebyInst) == 1) name += folderLevel2014(value2014(image, tags::InstitutionName)) + '\\';
  const auto studyDate = iv::date(value2014(image, tags::StudyDate));
  const QDate date = studyDate ? *studyDate : QDate::currentDate();
  const QString levels[] = {QString::number(date.year()), value2014(image, tags::Modality),
                            QStringLiteral("%1_%2_%3").arg(date.month()).arg(date.day()).arg(date.year()),
                            Release2014::QuoteSQL(value2014(image, tags::PatientID)), value2014(image, tags::SOPInstanceUID)};
  QStringList cleaned;
  for (const QString& level : levels) cleaned << folderLevel2014(Release2014::SafeFileName(level));
  return name + cleaned.join(QLatin1Char('\\')) + QStringLiteral(".dcm");
}

bool insertStudy2014(ImageReceiver& receiver, ServerCore& core, DicomDataSet& image) {
  ServerLog& log = core.log();
  DataBase& db = core.database();
  const QString name = value2014(image, tags::PatientName);
  QString description = value2014(image, tags::StudyDescription);
  if (description.isEmpty()) {
    const struct {
      dicom::DicomTag tag;
      const char* note;
    } fallbacks[] = {{tags::BodyPartExamined, "No Study Description, using: Body Part Examined"},
                     {tags::CodeMeaning, "Study Description using: Code Meaning"},
                     {tags::ProtocolName, "Study Description using: ' Protocol Name"}};
    for (const auto& f : fallbacks) {
      description = value2014(image, f.tag);
      if (!description.isEmpty()) {
        log.AddLog(QString::fromLatin1(f.note));
        break;
      }
    }
    if (description.isEmpty()) log.LogError(QStringLiteral("No Study Description. ") + name, -1);
  }
  const bool trace = core.TraceMode;
  const QString studyUID = value2014(image, tags::StudyInstanceUID);
  std::int16_t flag = 0;
  db::Cursor row = db.ExecuteQuery(
      db::Statement(QStringLiteral("SELECT PatientID_FKey, AccessionNumber, StudyID, StudyDescription, "
                                   "BodyPartExamined FROM StudyTable WHERE StudyUID = ?"),
                    {studyUID}),
      flag);
  if (flag == -1) return false;
  if (!row.next()) {
    const auto date = iv::date(value2014(image, tags::StudyDate));
    const QString timeText = value2014(image, tags::StudyTime);
    std::optional<QTime> time = iv::time(timeText);
    if (timeText.isEmpty()) {
      log.LogError(QStringLiteral("No Study Time. ") + name, -1);
      time = QTime(12, 0, 0);
    }
    const QString doctorName = value2014(image, tags::ReferringPhysicianName);
    const PersonNameParts doctor = Utilities::SplitPersonName(
        doctorName.isEmpty() ? std::optional<QString>() : std::optional<QString>(doctorName), nullptr);
    const QStringList columns{
        QStringLiteral("StudyUID"), QStringLiteral("PatientID_FKey"), QStringLiteral("StudyDate"),
        QStringLiteral("StudyTime"), QStringLiteral("AccessionNumber"), QStringLiteral("StudyID"),
        QStringLiteral("ReferringPhysician_First"), QStringLiteral("ReferringPhysician_Middle"),
        QStringLiteral("ReferringPhysician_Last"), QStringLiteral("ReferringPhysician_Title"),
        QStringLiteral("StudyDescription"), QStringLiteral("BodyPartExamined"), QStringLiteral("ProtocolName")};
    const db::Statement insert(
        db.MainConnection()->dialect().upsert(QStringLiteral("StudyTable"), {QStringLiteral("StudyUID")}, columns, {}),
        {studyUID, value2014(image, tags::PatientID), dateOrNull2014(date),
         time ? QVariant(*time) : QVariant(QMetaType(QMetaType::QTime)), value2014(image, tags::AccessionNumber),
         value2014(image, tags::StudyID), doctor.first, doctor.middle, doctor.last, doctor.title, description,
         value2014(image, tags::BodyPartExamined), value2014(image, tags::ProtocolName)});
    if (trace) log.AddLog(QStringLiteral("InsertStudy: ") + insert.sql);
    db.ExecuteQuery(insert, flag);
    if (flag == -1) log.AddLog(insert.sql);
    return flag == 0;
  }
  if (trace) log.AddLog(QStringLiteral("study exists: ") + studyUID);
  if (!core.UpdateImageData) return true;
  QStringList sets;
  QVariantList values;
  const auto differs = [&](const char* column, const QString& now) {
    const QString col = QString::fromLatin1(column);
    if (row.text(col) == now) return;
    sets << col + QStringLiteral(" = ?");
    values << now;
  };
  const QString heldBy = row.text(QStringLiteral("PatientID_FKey")).trimmed();
  differs("PatientID_FKey", value2014(image, tags::PatientID));
  const bool patientChanged = !sets.isEmpty();
  differs("AccessionNumber", value2014(image, tags::AccessionNumber));
  differs("StudyID", value2014(image, tags::StudyID));
  differs("StudyDescription", value2014(image, tags::StudyDescription));
  differs("BodyPartExamined", value2014(image, tags::BodyPartExamined));
  if (sets.isEmpty()) return true;
  log.AddLog(QStringLiteral("Data Updated"));
  values << studyUID;
  db.ExecuteQuery(
      db::Statement(QStringLiteral("UPDATE StudyTable SET %1 WHERE StudyUID = ?").arg(sets.join(u',')), values), flag);
  if (flag == 0 && patientChanged) receiver.LogStudyPatientChange(studyUID, heldBy, value2014(image, tags::PatientID));
  return flag == 0;
}

bool insertSeries2014(ServerCore& core, DicomDataSet& image) {
  ServerLog& log = core.log();
  DataBase& db = core.database();
  const QString seriesUID = value2014(image, tags::SeriesInstanceUID);
  if (seriesUID.isEmpty()) {
    log.LogError(QStringLiteral("No SeriesUID"), 0);
    return false;
  }
  QString number = value2014(image, tags::SeriesNumber);
  if (number.isEmpty()) {
    log.LogError(QStringLiteral("No Series Number"), 0);
    number = QStringLiteral("0");
  } else {
    number = iv::numberText(number);
  }
  std::int16_t flag = 0;
  db::Cursor row = db.ExecuteQuery(
      db::Statement(QStringLiteral("SELECT SeriesUID FROM SeriesTable WHERE SeriesUID = ?"), {seriesUID}), flag);
  if (flag == -1) return false;
  if (row.next()) return true;
  const db::Statement insert(
      db.MainConnection()->dialect().upsert(
          QStringLiteral("SeriesTable"), {QStringLiteral("SeriesUID")},
          {QStringLiteral("SeriesUID"), QStringLiteral("StudyUID_FKey"), QStringLiteral("Modality"),
           QStringLiteral("SeriesNumber"), QStringLiteral("SeriesDescription")},
          {}),
      {seriesUID, value2014(image, tags::StudyInstanceUID), value2014(image, tags::Modality), number,
       value2014(image, tags::SeriesDescription)});
  if (core.TraceMode) log.AddLog(QStringLiteral("InsertSeries: ") + insert.sql);
  db.ExecuteQuery(insert, flag);
  if (flag == -1) log.AddLog(insert.sql);
  return flag == 0;
}

// The file, then its row (never the one without the other); a duplicate changes nothing.
bool insertImage2014(ImageReceiver& receiver, ServerCore& core, DicomDataSet& image, DicomStatus& status) {
  ServerLog& log = core.log();
  DataBase& db = core.database();
  const ServerSettings& opt = serverSettings();
  try {
    const QString instanceUID = value2014(image, tags::SOPInstanceUID);
    if (instanceUID.isEmpty()) {
      log.LogError(QStringLiteral("No InstanceUID"), 0);
      return false;
    }
    std::int16_t flag = 0;
    if (opt.value(Setting::chkDisregardDuplicates) == 1) {
      db::Cursor c = db.ExecuteQuery(
          db::Statement(QStringLiteral("SELECT count(*) AS count FROM ImageTable WHERE InstanceUID = ?"), {instanceUID}),
          flag);
      if (flag == -1) throw std::runtime_error("the duplicate check failed");
      if (c.next() && c.value(0).toLongLong() != 0) {
        log.AddLog(QStringLiteral("Duplicate received for ") + instanceUID);
        status = {dicom::Status::Success, {}};
        return true;
      }
    }

    // The row is never updated, so the same instance again replaces the file its row names.
    db::Cursor held = db.ExecuteQuery(
        db::Statement(QStringLiteral("SELECT Filename FROM ImageTable WHERE InstanceUID = ?"), {instanceUID}), flag);
    if (flag == -1) throw std::runtime_error("the image lookup failed");
    const bool rowAdded = !held.next();
    const QString heldName = rowAdded ? QString() : held.text(QStringLiteral("Filename")).trimmed();
    held = db::Cursor();
    const QString file = heldName.isEmpty() ? archiveName2014(image, opt) : heldName;
    std::string why;
    const auto onDisk = files::logicalToFile(file.toStdString(), &why);
    if (!onDisk) throw std::runtime_error(why.empty() ? "the file name leaves the drive root" : why);

    QString number = value2014(image, tags::InstanceNumber);
    if (number.isEmpty())
      log.AddLog(QStringLiteral("No image number"));
    else
      number = iv::numberText(number);
    // Inserted when missing, never updated.
    const db::Statement row(
        db.MainConnection()->dialect().upsert(QStringLiteral("ImageTable"), {QStringLiteral("InstanceUID")},
                                              {QStringLiteral("InstanceUID"), QStringLiteral("SeriesUID_FKey"),
                                               QStringLiteral("InstanceNumber"), QStringLiteral("Filename")},
                                              {}),
        {instanceUID, value2014(image, tags::SeriesInstanceUID), number, file});
    // "Save image data to DB before saving image." writes the row first; the receipt's
    // transaction takes it back when the file cannot be written.
    const bool rowFirst = opt.SaveDataBeforeImage() == 1;
    if (rowFirst) {
      db.ExecuteQuery(row, flag);
      if (flag == -1) {
        log.AddLog(instanceUID + QStringLiteral("|") + row.sql);
        return false;
      }
    }

    // The release saves in JPEG Lossless; pixels that arrived lossy stay as they came.
    const std::string received = image.transferSyntax();
    const std::string syntax = image.exists(tags::PixelData) && !dicom::isLossyTransferSyntax(received)
                                   ? std::string(dicom::TransferSyntax::JpegLossless)
                                   : received;
    // Read before the file is written over: the copy stored so far is the one to compare with.
    const bool changed = !rowAdded && receiver.ChangesForwardedCopy(image, instanceUID, heldName);
    std::string written;
    bool existed = false;
    int errorNumber = 0;
    receiver.ListPlaced(*onDisk);
    if (!WriteImageFile(*onDisk, image, syntax, written, existed, &why, nullptr, nullptr, &errorNumber)) {
      if (rowFirst && rowAdded)
        log.AddLog(QStringLiteral("Image row of ") + instanceUID + QStringLiteral(" taken back: its file was not written"));
      // The release's path has no length check: a value the file system cannot take as a folder
      // or file name (a very long Modality) refuses the image whenever it is sent.
      if (NameTooLong(errorNumber)) status = {kRefused2014, "A value of the image makes its file name too long"};
      throw std::runtime_error(why);
    }
    // A file this receipt made goes when its rows do not commit.
    if (!existed)
      receiver.OnRollback([file = *onDisk] {
        std::error_code ec;
        std::filesystem::remove(file, ec);
      });
    log.AddLog(QStringLiteral("Image saved for ") + value2014(image, tags::PatientName) + QStringLiteral(" to ") +
               file);
    // The release keeps no cache copy, but one another release kept of the row's file is read
    // first by a retrieve: it takes the same bytes, copied from the file just written.
    const QString cacheFolder = QString::fromStdString(opt.text(Setting::txtCache));
    if (!heldName.isEmpty() && !cacheFolder.isEmpty()) {
      std::error_code ec;
      const auto cacheCopy = files::logicalToFile((cacheFolder + heldName.mid(3)).toStdString());
      bool cacheExisted = false;
      if (cacheCopy && std::filesystem::is_regular_file(*cacheCopy, ec)) receiver.ListPlaced(*cacheCopy);
      if (cacheCopy && std::filesystem::is_regular_file(*cacheCopy, ec) &&
          !WriteArchiveFile(*cacheCopy, [&](int fd) { return CopyFileInto(fd, *onDisk); }, cacheExisted, &why))
        log.LogError(QStringLiteral("Cache copy ") + cacheFolder + heldName.mid(3) + ' ' + QString::fromStdString(why), 0);
    }

    if (!rowFirst) {
      db.ExecuteQuery(row, flag);
      if (flag == -1) {
        log.AddLog(instanceUID + QStringLiteral("|") + row.sql);
        return false;
      }
    }
    log.AddLog(QStringLiteral("Complete:  action:SaveImage"));
    log.AddLog(QStringLiteral("\r\n"));
    if (!receiver.ForwardWhenFiled(instanceUID, changed))
      throw std::runtime_error("the image could not be recorded as owed to the storage node");
    status = {dicom::Status::Success, {}};
    return true;
  } catch (const std::exception& e) {
    log.LogError(QStringLiteral("InsertImage ") + QString::fromUtf8(e.what()), 0);
    return false;
  }
}

DicomStatus refuse2014(ImageReceiver& /*receiver*/, ServerLog& log, DicomDataSet& image, const QString& reason,
                       const std::string& comment = {}) {
  log.LogError(reason, -1, value2014(image, tags::PatientID));
  return {kRefused2014, comment.empty() ? reason.toStdString() : comment};
}

// Same ID with another last name, and the hospital master list: as the current release.
std::optional<DicomStatus> checkPatient2014(ImageReceiver& receiver, ServerCore& core, DicomDataSet& image,
                                            const PersonNameParts& parts, QString& lookup) {
  ServerLog& log = core.log();
  DataBase& db = core.database();
  const ServerSettings& opt = serverSettings();
  const QString name = value2014(image, tags::PatientName);
  QString patientID = value2014(image, tags::PatientID);
  const auto upper = [](QString s) {
    s = s.toUpper();
    s.replace(QChar(0x00D1), QLatin1Char('N'));
    return s;
  };
  std::int16_t flag = 0;
  if (opt.value(Setting::chkDisregardDifferentName) == 1) {
    lookup = QStringLiteral("SELECT Name_Last FROM PatientTable WHERE PatientID = ?");
    db::Cursor c = db.ExecuteQuery(db::Statement(lookup, {patientID}), flag);
    if (flag == -1) throw std::runtime_error("the patient lookup failed");
    if (c.next()) {
      const QString stored = upper(c.text(QStringLiteral("Name_Last")));
      const QString received = upper(parts.last);
      if (!stored.contains(received)) {
        const QString why = QStringLiteral("Same ID, Different Last Name.DB:") + stored + QStringLiteral(" <> sending ") +
                            received + QStringLiteral(" for ") + patientID;
        if (opt.selected(Setting::optDisregard)) return refuse2014(receiver, log, image, why);
        log.LogError(why, -1);
        lookup = QStringLiteral("SELECT PatientID FROM PatientTable WHERE Name_First = ? AND Name_Middle = ? AND "
                                "Name_Last = ? AND DateOfBirth = ?");
        db::Cursor same = db.ExecuteQuery(
            db::Statement(lookup, {parts.first, parts.middle, parts.last,
                                   dateOrNull2014(iv::date(value2014(image, tags::PatientBirthDate)))}),
            flag);
        if (flag == -1) throw std::runtime_error("the patient lookup failed");
        const QString arrived = patientID;
        if (same.next()) {
          patientID = same.text(QStringLiteral("PatientID"));
          log.LogError(QStringLiteral("Using existing ID:") + patientID + QStringLiteral(" instead of ") + arrived, -1);
        } else {
          const auto temporary = admin::NewTempPatientID(db);
          if (!temporary) throw std::runtime_error("the temporary patient ID lookup failed");
          patientID = *temporary;
        }
        image.setString(tags::PatientID, patientID.toStdString());
      }
    }
  }
  if (opt.value(Setting::chkHospNumExist) == 1 && !patientID.left(2).toUpper().startsWith(QLatin1String("OS"))) {
    db::Connection* c = db.MainConnection();
    if (c) c->ensureDatabase(QStringLiteral("Patient_Data"));
    const QString table = c ? c->dialect().table(QStringLiteral("Patient_Data"), QStringLiteral("tbMaster"))
                            : QStringLiteral("tbMaster");
    lookup = QStringLiteral("SELECT LastName FROM %1 WHERE HospNum = ?").arg(table);
    db::Cursor m = db.ExecuteQuery(db::Statement(lookup, {patientID}), flag);
    if (flag == -1) throw std::runtime_error("the hospital patient lookup failed");
    if (!m.next())
      return refuse2014(receiver, log, image,
                        QStringLiteral("Name ") + name + QStringLiteral(" not for in Master database for ID:") + patientID);
  }
  return std::nullopt;
}

}  // namespace

namespace {

DicomStatus receive2014(ImageReceiver& receiver, ServerCore& core, DicomDataSet& image) {
  ServerLog& log = core.log();
  core.BlinkReceiveIndicator();
  if (core.StopRequested) {
    core.StopRequested = false;
    return {kStopped2014, "Receiving was stopped at the archive"};
  }
  log.AddLog(QStringLiteral("----RECEIVING---- "));
  const qint64 valueRefusals = core.database().ValueRefusals();
  QString lookup;
  DicomStatus status{dicom::Status::Success, {}};
  QString error;
  try {
    const QString name = value2014(image, tags::PatientName);
    if (const QString why = ImageReceiver::PatientIdRefusal(value2014(image, tags::PatientID), name); !why.isEmpty())
      return refuse2014(receiver, log, image, why, ImageReceiver::PatientIdComment(value2014(image, tags::PatientID)));
    const PersonNameParts parts = Utilities::SplitPersonName(name, &log);
    if (auto refused = checkPatient2014(receiver, core, image, parts, lookup)) return *refused;

    const QString patientID = value2014(image, tags::PatientID);
    if (auto refused = receiver.RefuseNonUIDs(image)) return *refused;
    // The study UID is made before the UIDs are checked against what the archive holds.
    QString studyUID = value2014(image, tags::StudyInstanceUID);
    if (studyUID.isEmpty()) {
      log.LogError(QStringLiteral("No STUDY UID. ") + name, 0);
      studyUID = receiver.StudyUIDForBlank(patientID, value2014(image, tags::SeriesInstanceUID), {}, {});
      image.setString(tags::StudyInstanceUID, studyUID.toStdString());
      // A made UID is checked as a received one is.
      if (auto refused = receiver.RefuseNonUIDs(image)) return *refused;
    }
    // An image without a series or instance UID cannot be filed, now or when sent again: it is
    // refused before any row is written rather than ended as "out of resources".
    if (value2014(image, tags::SeriesInstanceUID).isEmpty())
      return refuse2014(receiver, log, image, QStringLiteral("No SeriesUID. ") + name);
    if (value2014(image, tags::SOPInstanceUID).isEmpty())
      return refuse2014(receiver, log, image, QStringLiteral("No InstanceUID. ") + name);
    QString studyMovesFrom;
    if (auto refused = receiver.RefuseHeldUIDs(image, patientID, studyMovesFrom)) return *refused;
    const auto steps = [&] {
      if (receiver.NeedsPatientRow(patientID)) {
        if (!receiver.InsertPatient(image)) return false;
        receiver.LastPatientID = patientID;
      }
      if (receiver.NeedsStudyRow(studyUID)) {
        if (!insertStudy2014(receiver, core, image)) return false;
        receiver.LastStudyUID = studyUID;
      }
      return insertSeries2014(core, image) && insertImage2014(receiver, core, image, status);
    };
    bool ok = false;
    if (auto refused = receiver.WriteReceiptRows(image, studyMovesFrom, steps, ok)) return *refused;
    // A step that refused the image (its rows rolled back) says why; nothing is stored.
    if (!ok && status.code == kRefused2014) {
      log.LogError(QStringLiteral("Image not stored: ") + QString::fromStdString(status.errorComment), -1,
                   value2014(image, tags::PatientID));
      log.AddLog(QStringLiteral("----------- "));
      return status;
    }
    if (ok) {
      const QString nameLine = QStringLiteral(" L: ") + parts.last + QStringLiteral(" F: ") + parts.first +
                               QStringLiteral(" M:") + parts.middle;
      if (nameLine != receiver.LastNameLine) {
        receiver.LastNameLine = nameLine;
        core.AddReceived(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                         QStringLiteral(": ") + nameLine);
        log.LogEvent(QStringLiteral("Received ") + nameLine, QString(), 0);
      }
      receiver.UpdateHISOrderStatus(image);
      log.AddLog(QStringLiteral("----------- "));
      return status;
    }
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  } catch (...) {
    error = QStringLiteral("unknown error");
  }
  // The error ending: one line (the description, the source, the last lookup) and A700H.
  log.LogError(error + QStringLiteral(" : ") + QStringLiteral(" ") + QStringLiteral(" / ") + lookup, 0);
  log.AddLog(QStringLiteral("----------- "));
  // A value the database cannot hold fails the image whenever it is sent: refused, not "out of
  // resources", which asks for it again.
  if (core.database().ValueRefusals() != valueRefusals) {
    log.LogError(QStringLiteral("A value of the image does not fit the archive: ") + error, -1,
                 value2014(image, tags::PatientID));
    return {kRefused2014, "A value of the image does not fit the archive"};
  }
  return {kNotStored2014, error.isEmpty() ? std::string("The image was not stored") : error.toStdString()};
}

}  // namespace

DicomStatus Release2014::ImageReceived(ImageReceiver& receiver, ServerCore& core, DicomDataSet& image) {
  const DicomStatus status = receive2014(receiver, core, image);
  // The store is complete when it is answered: its end clears the receive indicator.
  core.ReceiveDots.clear();
  emit core.changed();
  return status;
}

bool Release2014::AssociationRequest(ServerCore& core, const dicom::DicomAssociationInfo& a,
                                     std::vector<dicom::DicomPresentationContext>& contexts) {
  ServerLog& log = core.log();
  log.AddLog(QStringLiteral("Association Request."));
  log.AddLog(QStringLiteral("Association request from ") + QString::fromStdString(a.callingAe) + QStringLiteral(" to ") +
             QString::fromStdString(a.calledAe));
  // Only the abstract syntaxes the standard defines; an association left with none is rejected.
  bool accepted = false;
  for (auto& c : contexts) {
    if (c.abstractSyntax.compare(0, 14, "1.2.840.10008.") != 0)
      c.refusal = dicom::DicomPresentationContext::Refusal::AbstractSyntaxNotSupported;
    else
      accepted = true;
  }
  return accepted;
}

}  // namespace tavren::server

#include "RetrieveResponder.h"

#include "ArchiveSendHold.h"
#include "platform/files/DriveMap.h"
#include "server/service/ArchivePaths.h"
#include "server/service/Database.h"
#include "server/service/ServerLog.h"
#include "server/settings/ServerSettings.h"

#include <QDate>

#include <algorithm>
#include <exception>

namespace tavren::server {

namespace {

using dicom::DicomRetrieveAnswer;
namespace tags = dicom::tags;

// Sub-operation counts travel as 16-bit numbers.
constexpr int kMaxReportedBeyondCap = 65535 - RetrieveResponder::kMaxFiles;

DicomRetrieveAnswer refused(ServerLog& log, uint16_t code, const QString& comment) {
  log.AddLog(comment);
  DicomRetrieveAnswer a;
  a.status = {code, comment.left(64).toStdString()};
  return a;
}

QString settingText(Setting s) { return QString::fromStdString(serverSettings().text(s)); }

// The archive lock a retrieve's files are sent under (ArchiveSendHold), with the count of edits
// read before they were listed: one made since sends them to be listed again.
class RetrieveHold : public dicom::DicomRetrieveHold {
 public:
  RetrieveHold(db::ConnectionSettings settings, std::optional<qint64> edits)
      : settings_(std::move(settings)), edits_(edits) {}
  Taken take(const std::function<bool()>& giveUp, dicom::DicomStatus& refusal) override {
    try {
      QString why;
      hold_ = ArchiveSendHold::Take(settings_, ArchiveSendHold::kWaitMs, giveUp, &why);
      if (!hold_) {
        refusal = {dicom::Status::UnableToProcess, (QStringLiteral("Not sent: ") + why).left(64).toStdString()};
        return Taken::Refused;
      }
      if (!hold_->EditedSince(edits_)) return Taken::Held;
    } catch (...) {
    }
    hold_.reset();
    return Taken::Changed;
  }

 private:
  db::ConnectionSettings settings_;
  std::optional<qint64> edits_;
  std::unique_ptr<ArchiveSendHold> hold_;
};

}  // namespace

dicom::DicomRetrieveAnswer RetrieveResponder::onMove(const dicom::DicomRetrieveRequest& request) {
  return answer(request, true);
}

dicom::DicomRetrieveAnswer RetrieveResponder::onGet(const dicom::DicomRetrieveRequest& request) {
  return answer(request, false);
}

dicom::DicomRetrieveAnswer RetrieveResponder::answer(const dicom::DicomRetrieveRequest& request, bool move) {
  ServerLog& log = ctx_.log;
  try {
    log.AddLog(QStringLiteral("Query Request."));
    if (ctx_.trace()) log.AddLog(QStringLiteral("LEVEL: ") + QString::fromStdString(request.level));
    DicomRetrieveAnswer out;
    if (move) {
      const QString destination = QString::fromStdString(request.moveDestination).trimmed();
      QString lookupError;
      const auto peer = peers_.Find(destination, &lookupError);
      // A destination the records could not be read for may well be known: the move cannot be
      // processed now, which is not what "unknown destination" tells the requester.
      if (!peer && !lookupError.isEmpty())
        return refused(log, dicom::Status::UnableToProcess,
                       QStringLiteral("The move destination cannot be looked up: ") + lookupError);
      if (!peer)
        return refused(log, dicom::Status::MoveDestinationUnknown,
                       QStringLiteral("Unknown Move Destination: ") + destination);
      QString node = peer->address;
      if (serverSettings().value(Setting::chkUseCallingRemoteIP) == 1) {
        log.AddLog(QStringLiteral("RemoteIP: ") + QString::fromStdString(request.association.peerAddress));
        node = QString::fromStdString(request.association.peerAddress).trimmed();
      }
      // Nothing can be sent to a destination without an address or a port however often the move
      // is asked for: the requester is told it cannot be reached, not that the archive lacks
      // resources.
      if (node.isEmpty())
        return refused(log, dicom::Status::MoveDestinationUnknown,
                       QStringLiteral("Move destination %1 has no address").arg(destination));
      if (!peer->port || *peer->port <= 0 || *peer->port > 65535)
        return refused(log, dicom::Status::MoveDestinationUnknown, QStringLiteral("No valid port for ") + destination);
      out.destination = {node.toStdString(), *peer->port, destination.toStdString()};
    }

    QStringList files, instances;
    int beyondCap = 0;
    QString error;
    // Read before what edits left half done is finished and the files are listed: an edit
    // after it has the list made again under the archive lock (see RetrieveHold).
    db::Connection* conn = ctx_.database.MainConnection();
    const auto edits = conn ? ArchiveSendHold::EditCount(*conn) : std::nullopt;
    if (ctx_.beforeRetrieve) ctx_.beforeRetrieve();
    if (!SendRetrievedImages(request, files, beyondCap, &error, &instances))
      return refused(log, dicom::Status::UnableToProcess, error);
    if (conn && (!files.isEmpty() || beyondCap > 0))
      out.hold = std::make_shared<RetrieveHold>(ctx_.database.ConnectionSettings(), edits);

    bool numeric = false;
    const int quality = settingText(Setting::txtJPEGQuality).trimmed().toInt(&numeric);
    if (numeric && quality > 0) {
      out.transferSyntax = dicom::TransferSyntax::Jpeg2000;
      out.quality = std::min(quality, 100);
    }
    log.AddLog(QStringLiteral("Sending to: ") + QString::fromStdString(request.association.peerAddress));
    for (const QString& f : files) out.files.push_back(f.toStdString());
    for (const QString& uid : instances) out.instanceUids.push_back(uid.toStdString());
    // Images past the cap are not sent: reported as failed sub-operations, never as success.
    if (beyondCap > 0) {
      log.AddLog(QStringLiteral("Retrieve holds %1 more images than the %2 sent at once.").arg(beyondCap).arg(kMaxFiles));
      out.files.resize(out.files.size() + static_cast<size_t>(std::min(beyondCap, kMaxReportedBeyondCap)));
    }
    out.status = {dicom::Status::Success, {}};
    return out;
  } catch (const std::exception& e) {
    return refused(log, dicom::Status::UnableToProcess, QStringLiteral(" Server_QueryRequest ") + QString::fromUtf8(e.what()));
  } catch (...) {
    return refused(log, dicom::Status::UnableToProcess, QStringLiteral(" Server_QueryRequest unexpected error"));
  }
}

bool RetrieveResponder::SendRetrievedImages(const dicom::DicomRetrieveRequest& request, QStringList& files,
                                            int& beyondCap, QString* error, QStringList* instances) {
  ServerLog& log = ctx_.log;
  log.AddLog(QStringLiteral("Sending Image."));
  const QString level = QString::fromStdString(request.level).trimmed().toUpper();
  struct Key {
    const char* level;
    const char* column;
    dicom::DicomTag tag;
  };
  static const Key keys[] = {{"PATIENT", "PatientID", tags::PatientID},
                             {"STUDY", "StudyUID", tags::StudyInstanceUID},
                             {"SERIES", "SeriesUID", tags::SeriesInstanceUID},
                             {"IMAGE", "InstanceUID", tags::SOPInstanceUID}};
  const Key* key = nullptr;
  for (const Key& k : keys)
    if (level == QLatin1String(k.level)) key = &k;
  if (!key) {
    if (error) *error = QStringLiteral("Invalid LEVEL ") + level.left(40);
    return false;
  }
  db::Connection* conn = ctx_.database.MainConnection();
  if (!conn) {
    if (error) *error = QStringLiteral("database not connected");
    return false;
  }
  const db::Dialect& d = conn->dialect();
  // A list of keys ("a\b") retrieves each of them.
  QStringList values = QString::fromStdString(request.identifier.getString(key->tag))
                           .split(QLatin1Char('\\'), Qt::SkipEmptyParts);
  if (values.isEmpty()) values << QString();
  QString where;
  QVariantList bound;
  for (const QString& v : values) {
    where += (where.isEmpty() ? QString() : QStringLiteral(" OR ")) + d.textEquals(QLatin1String(key->column));
    bound << db::Dialect::textValue(v.trimmed());
  }
  const QString sql = QStringLiteral("SELECT Filename, InstanceUID FROM ImageRetrievalView WHERE (%1) ORDER BY StudyDate, StudyUID, %2, %3")
                          .arg(where, d.safeInteger(QStringLiteral("SeriesNumber")),
                               d.safeInteger(QStringLiteral("InstanceNumber")));
  db::Cursor c = ctx_.database.ExecuteQuery(db::Statement(sql, bound));
  if (!c.ok()) {
    if (error) *error = QStringLiteral("Retrieve query failed");
    return false;
  }
  beyondCap = 0;
  while (c.next()) {
    if (instances && instances->size() < kMaxFiles + kMaxReportedBeyondCap)
      *instances << c.text(QStringLiteral("InstanceUID")).trimmed();
    if (files.size() >= kMaxFiles) {
      ++beyondCap;
      continue;
    }
    // An empty entry counts as an image not sent.
    files << StoredFileOnDisk(c.text(QStringLiteral("Filename")), &log);
  }
  return true;
}

QString RetrieveResponder::StoredFileOnDisk(const QString& stored, ServerLog* log) {
  const Utilities::LocationFolders folders{settingText(Setting::txtCache), settingText(Setting::txtArchive),
                                           settingText(Setting::txtDrive)};
  const QString where = Utilities::ResolveImageLocation(stored, folders, QDate::currentDate().year(), log);
  // The stored text is mapped to the file system and must stay under its drive root. A file
  // found nowhere keeps the place it is stored at, so that what cannot be sent names it.
  const auto file = files::logicalToFile((where.isEmpty() ? stored : where).toStdString());
  return file ? QString::fromStdString(file->string()) : QString();
}

}  // namespace tavren::server

// The receipt's quarantine copy of an image it does not store, and the HIS order it marks
// served once an image is filed.
#include "ImageReceiver.h"

#include "ServerCore.h"
#include "platform/dicom/DicomDataSet.h"
#include "platform/files/Folders.h"
#include "server/service/ServerLog.h"
#include "server/settings/ServerSettings.h"

#include <QDateTime>
#include <QRegularExpression>

#include <filesystem>

namespace tavren::server {

using dicom::DicomDataSet;
namespace tags = dicom::tags;

void ImageReceiver::TraceCopy(DicomDataSet& image) {
  if (core_.TraceMode) SaveQuarantineCopy(image);
}

db::Statement ImageReceiver::lookup(db::Statement statement) {
  QStringList values;
  for (const QVariant& v : statement.values) values << (v.isNull() ? QStringLiteral("NULL") : v.toString());
  lastLookup_ = statement.sql + QStringLiteral(" [") + values.join(QStringLiteral(", ")) + QLatin1Char(']');
  return statement;
}

QString ImageReceiver::SaveQuarantineCopy(DicomDataSet& image) {
  // The name comes from the image, so only plain characters of it are kept. One copy per image:
  // a sender that tries the same image again and again replaces its copy each time rather than
  // filling the disc with one per try. Only an image without a UID, which nothing tells apart,
  // gets a copy per refusal.
  QString base = imagevalues::text(image, tags::SOPInstanceUID);
  base.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
  base = base.isEmpty() ? QStringLiteral("noinstanceuid-") + QString::number(QDateTime::currentMSecsSinceEpoch())
                        : base.left(100);
  const std::filesystem::path folder = files::dataDir() / "quarantine";
  std::string error;
  if (!files::ensureDir(folder, &error)) {
    core_.log().LogError(QStringLiteral("Quarantine folder: ") + QString::fromStdString(error), 0);
    return {};
  }
  const std::filesystem::path file = folder / (base.toStdString() + ".dcm");
  // The bytes as they came: neither a change made on receipt nor pixels that cannot be written
  // again stand in the way of the copy.
  const bool written = image.hasReceivedBytes() ? image.writeReceivedFile(file.string(), &error)
                                                : image.writeFile(file.string(), image.transferSyntax(), 0, &error);
  if (!written) {
    core_.log().LogError(QStringLiteral("Quarantine copy: ") + QString::fromStdString(error), 0);
    return {};
  }
  const QString path = QString::fromStdString(file.string());
  // No caller stores the image: the line must not read as the saves' "Image saved for".
  core_.log().AddLog(QStringLiteral("Image not stored for ") + imagevalues::text(image, tags::PatientName) +
                     QStringLiteral("; a copy was kept at ") + path);
  return path;
}

void ImageReceiver::UpdateHISOrderStatus(DicomDataSet& image) {
  const QString accession = imagevalues::text(image, tags::AccessionNumber);
  if (accession.isEmpty()) return;
  const HisLink link = serverSettings().hisLink();
  if (link != HisLink::HOMIS && link != HisLink::PalVane) return;
  db::Connection* his = core_.HisConnection();
  QString error = QStringLiteral("The HIS link is not open.");
  if (his) {
    db::Statement s;
    if (link == HisLink::HOMIS)
      s = db::Statement(QStringLiteral("UPDATE %1 SET estatus = 'S' WHERE requestnum = ?")
                            .arg(his->dialect().table(core_.HOMISDatabaseName, QStringLiteral("hdocOrd"))),
                        {accession});
    else
      s = db::Statement(QStringLiteral("UPDATE worksheet SET status = 1 WHERE qnumber = ?"), {accession});
    db::Cursor c = his->exec(s);
    if (c.ok()) return;
    error = c.error();
  }
  core_.log().LogError(QStringLiteral("Cannot update custom DB. Reconnecting... ") + error, 0);
  core_.ReconnectCustomDB();
}

}  // namespace tavren::server

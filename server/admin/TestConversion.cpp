#include "TestConversion.h"

#include "platform/dicom/DicomBitmap.h"
#include "platform/dicom/DicomCalls.h"
#include "platform/dicom/DicomDataSet.h"
#include "platform/files/Folders.h"

#include <QDateTime>

#include <exception>

namespace tavren::server::admin {

TestConversion::TestConversion() { txtFile = ConvertFolder() + QStringLiteral("/test.bmp"); }

QString TestConversion::ConvertFolder() {
  return QString::fromStdString((files::dataDir() / "convert").string());
}

TestConversion::Outcome TestConversion::cmdConvert_Click() {
  Outcome out;
  try {
    ++n;
    dicom::DicomDataSet image;
    // The UIDs in the order study, series, instance.
    const std::string study = dicom::DicomNewUID();
    const std::string series = dicom::DicomNewUID();
    const std::string instance = dicom::DicomNewUID();
    const QDateTime now = QDateTime::currentDateTime();
    const std::string number = std::to_string(n);
    const std::pair<std::pair<uint16_t, uint16_t>, std::string> attributes[] = {
        {{0x0020, 0x000D}, study},
        {{0x0020, 0x000E}, series},
        {{0x0008, 0x0018}, instance},
        {{0x0008, 0x1030}, "TEMP"},
        {{0x0010, 0x0010}, "Test PAT"},
        {{0x0010, 0x0020}, "Test PAT ID" + number},
        {{0x0008, 0x0020}, now.date().toString(QStringLiteral("yyyyMMdd")).toStdString()},
        {{0x0008, 0x0030}, now.time().toString(QStringLiteral("HHmmss")).toStdString()},
        {{0x0004, 0x1500}, number + ".dcm"},
    };
    for (const auto& [tag, value] : attributes)
      if (!image.setString(tag.first, tag.second, value)) {
        out.message = QStringLiteral("(%1,%2) could not be set.")
                          .arg(tag.first, 4, 16, QLatin1Char('0'))
                          .arg(tag.second, 4, 16, QLatin1Char('0'));
        return out;
      }
    std::string error;
    if (!dicom::DicomImportBitmap(image, txtFile.toStdString(), &error)) {
      out.message = QString::fromStdString(error);
      return out;
    }
    const QString folder = ConvertFolder();
    if (!files::ensureDir(folder.toStdString(), &error)) {
      out.message = QString::fromStdString(error);
      return out;
    }
    const QString file = folder + QLatin1Char('/') + QString::number(n) + QStringLiteral(".dcm");
    if (!image.writeFile(file.toStdString(), kTransferSyntax, kQuality, &error)) {
      out.message = QString::fromStdString(error);
      return out;
    }
    out.ok = true;
    out.file = file;
    out.message = QStringLiteral("Done. ") + file;
  } catch (const std::exception& e) {
    out.message = QString::fromLocal8Bit(e.what());
  }
  return out;
}

}  // namespace tavren::server::admin

/*
 * Turns one bitmap into a numbered DICOM file: the click handler fills a data set with fresh UIDs
 * and test attributes, imports the bitmap into it and writes it to the convert folder. A step that
 * fails returns early with its reason in the outcome, and ok is set only after the write has
 * succeeded. The counter n ties together the patient ID, the file ID attribute and the file name
 * of one run.
 */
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
    // Raised before anything can fail, so a failed run uses up its number too: after a failure at
    // 1 the next file is 2.dcm.
    ++n;
    dicom::DicomDataSet image;
    // The UIDs in the order study, series, instance.
    const std::string study = dicom::DicomNewUID();
    const std::string series = dicom::DicomNewUID();
    const std::string instance = dicom::DicomNewUID();
    const QDateTime now = QDateTime::currentDateTime();
    const std::string number = std::to_string(n);
    const std::pair<dicom::DicomTag, std::string> attributes[] = {
        {dicom::tags::StudyInstanceUID, study},
        {dicom::tags::SeriesInstanceUID, series},
        {dicom::tags::SOPInstanceUID, instance},
        {dicom::tags::StudyDescription, "TEMP"},
        {dicom::tags::PatientName, "Test PAT"},
        {dicom::tags::PatientID, "Test PAT ID" + number},
        {dicom::tags::StudyDate, now.date().toString(QStringLiteral("yyyyMMdd")).toStdString()},
        {dicom::tags::StudyTime, now.time().toString(QStringLiteral("HHmmss")).toStdString()},
        {dicom::tags::ReferencedFileID, number + ".dcm"},
    };
    for (const auto& [tag, value] : attributes)
      if (!image.setString(tag, value)) {
        // Prints the tag as two hex halves of four digits, filled with zeros: group 0x10 and
        // element 0x20 give (0010,0020).
        out.message = QStringLiteral("(%1,%2) could not be set.")
                          .arg(tag.group, 4, 16, QLatin1Char('0'))
                          .arg(tag.element, 4, 16, QLatin1Char('0'));
        return out;
      }
    std::string error;
    if (!dicom::DicomImportBitmap(image, txtFile.toStdString(), &error)) {
      out.message = QString::fromStdString(error);
      return out;
    }
    const QString folder = ConvertFolder();
    // The folder is made only after the import, so a bitmap that cannot be read leaves no new
    // folder behind.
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

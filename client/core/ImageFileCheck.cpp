/*
 * Decides in two stages whether a file can stand for an image: first whether it is a whole,
 * readable image file, then whether the identifiers in it are those the caller expects. An empty
 * text means no objection at each stage, and also that nothing is at the path, so callers must
 * test for a missing file themselves.
 */
#include "ImageFileCheck.h"

#include "platform/dicom/DicomDataSet.h"
#include "viewer/dicom/OpenFailure.h"

#include <QFile>
#include <QStringList>

#include <filesystem>

namespace tavren::client {

// Only the end is trimmed: "1.2.3" with a NUL after it becomes "1.2.3", while a leading blank
// stays and counts as a difference.
QString UnpaddedText(const std::string& value) {
  QString text = QString::fromStdString(value);
  while (!text.isEmpty() && (text.back() == QLatin1Char(' ') || text.back() == QChar(0))) text.chop(1);
  return text;
}

QString IdentityDifference(const dicom::DicomDataSet& data, const ImageIdentity& expected) {
  const struct {
    const char* name;
    dicom::DicomTag tag;
    const QString& value;
  } fields[] = {{"Patient ID", dicom::tags::PatientID, expected.PatientID},
                {"Study Instance UID", dicom::tags::StudyInstanceUID, expected.StudyUID},
                {"Series Instance UID", dicom::tags::SeriesInstanceUID, expected.SeriesUID},
                {"SOP Instance UID", dicom::tags::SOPInstanceUID, expected.InstanceUID}};
  QStringList differences;
  for (const auto& f : fields) {
    const QString want = UnpaddedText(f.value.toStdString());
    const QString found = UnpaddedText(data.getString(f.tag));
    // Both sides are unpadded, so "A " in the index equals "A" in the file. The four texts go in
    // with one arg() call, so a "%2" inside an identifier is not taken for a placeholder.
    if (!want.isEmpty() && found != want)
      differences << QStringLiteral("%1 \"%2\" where %3 has \"%4\"").arg(QLatin1String(f.name), found, expected.Keeper, want);
  }
  return differences.join(QStringLiteral(", "));
}

QString ImageFileProblem(const QString& file) {
  namespace fs = std::filesystem;
  const std::string path = QFile::encodeName(file).toStdString();
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) return QString::fromStdString(dicom::imageFileProblem(path));
  // symlink_status does not follow the link, so a link loop or a link to nowhere still counts as
  // present and gets a described failure.
  if (!fs::exists(fs::symlink_status(path, ec))) return {};
  return QString::fromStdString(dicom::DescribeOpenFailure(path));
}

QString ImageFileProblem(const QString& file, const ImageIdentity& expected) {
  if (QString problem = ImageFileProblem(file); !problem.isEmpty() || !QFile::exists(file)) return problem;
  dicom::DicomDataSet data;
  std::string why;
  if (!data.readFileAttributes(QFile::encodeName(file).toStdString(), &why)) return QString::fromStdString(why);
  const QString other = IdentityDifference(data, expected);
  return other.isEmpty() ? QString() : QStringLiteral("it holds ") + other;
}

}  // namespace tavren::client

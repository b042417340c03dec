/*
 * Builds the stored, backslash-separated path of a received image and later finds the filed image
 * again. BuildImagePaths fits the name parts to the length limits, lets RelativeImagePath join the
 * cleaned parts, puts the roots in front and maps the results to disk paths. ResolveImageLocation
 * works from the stored text, cutting it at fixed positions to form candidates in other folders
 * and testing each. The two sides share one layout, a three-character root, "IMAGES\" and then the
 * year at index 10, so a change to one has to be matched in the other.
 */
#include "ArchivePaths.h"

#include "ServerLog.h"
#include "ServerRelease.h"
#include "TextHelpers.h"
#include "platform/files/DriveMap.h"

#include <algorithm>

namespace tavren::server::Utilities {

namespace {

constexpr qsizetype kMaxFolderNameBytes = 255;

// One folder or file-name part: the stored form's character rules, and nothing that could
// make a folder level or end the text early.
QString pathPart(const QString& value) {
  QString out = SafeFileName(QuoteSQL(value));
  // A backslash is the separator of the stored path, so one inside a value would add a folder
  // level.
  for (QChar& c : out)
    if (c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f) c = QLatin1Char('_');
  return out;
}

// The leading whole number of a text, as the original's number reading gave it.
std::optional<qlonglong> leadingNumber(const QString& text) {
  // "12abc" gives 12 and " -3" gives -3, while "abc" or a lone sign gives nothing. At most 18
  // digits are read, which keeps the value within qlonglong.
  const QString t = text.trimmed();
  qsizetype i = 0;
  if (i < t.size() && (t.at(i) == QLatin1Char('+') || t.at(i) == QLatin1Char('-'))) ++i;
  const qsizetype digitsFrom = i;
  while (i < t.size() && t.at(i).isDigit() && i - digitsFrom < 18) ++i;
  if (i == digitsFrom) return std::nullopt;
  return t.left(i).toLongLong();
}

}  // namespace

QString SeriesNumberFolder(const std::optional<QString>& seriesNumber) {
  if (!seriesNumber) return QStringLiteral("1");
  // A text that is present but empty gives "0", not the "1" of a null value.
  return QString::number(leadingNumber(*seriesNumber).value_or(0));
}

QString InstanceNumberPrefix(const QString& instanceNumber) {
  const QString t = instanceNumber.trimmed();
  bool ok = false;
  // Unlike leadingNumber, this needs the whole text to be a number: "12a" is returned as it came.
  const qlonglong n = t.toLongLong(&ok);
  if (!ok) return instanceNumber;
  // The padding goes on the digits alone, so "-5" becomes "-0005"; "12345" is already longer than
  // four and stays whole.
  const QString digits = QString::number(n < 0 ? -n : n).rightJustified(4, QLatin1Char('0'));
  return n < 0 ? QLatin1Char('-') + digits : digits;
}

QString RelativeImagePath(const ImagePathParts& p) {
  const QString sep = QStringLiteral("\\");
  QString r = QString::number(p.studyDate.year()) + sep;
  if (p.storeByInstitution) {
    // Trimming only decides whether the name counts as blank; the 50 characters are taken from the
    // untrimmed name.
    const QString inst = p.institutionName.trimmed().isEmpty() ? QStringLiteral("Inst") : p.institutionName.left(50);
    r += pathPart(inst) + sep;
  }
  r += pathPart(p.modality) + sep;
  r += QStringLiteral("%1_%2_%3").arg(p.studyDate.month()).arg(p.studyDate.day()).arg(p.studyDate.year()) + sep;
  r += pathPart(p.patientID) + sep;
  r += pathPart(p.studyUID) + sep;
  r += pathPart(SeriesNumberFolder(p.seriesNumber)) + sep;
  r += pathPart(InstanceNumberPrefix(p.instanceNumber)) + pathPart(p.sopInstanceUID);
  return r;
}

QString ImagesFolderFor(const QString& root) {
  return root.endsWith(QStringLiteral("IMAGES\\"), Qt::CaseInsensitive) ? QString() : QStringLiteral("IMAGES\\");
}

QString ReplaceDriveRoot(const QString& stored, const QString& root) { return root + stored.mid(3); }

QString StoredPathOnDrive(const QString& stored, const QString& drive) {
  if (!drive.isEmpty() && stored.startsWith(drive, Qt::CaseInsensitive)) return stored;
  const QString images = QStringLiteral("IMAGES\\");
  // With drive "E:\IMAGES\", the stored "D:\IMAGES\2022\CT" loses its first 3 + 7 characters and
  // becomes "E:\IMAGES\2022\CT". With drive "E:\" the last line gives the same result, since the
  // stored images folder is kept.
  if (!drive.isEmpty() && ImagesFolderFor(drive).isEmpty() && stored.mid(3).startsWith(images, Qt::CaseInsensitive))
    return drive + stored.mid(3 + images.size());
  return ReplaceDriveRoot(stored, drive);
}

std::optional<ImagePaths> BuildImagePaths(const QString& archiveRoot, const QString& cacheFolder,
                                          const ImagePathParts& parts, QString* error, bool* tooLong) {
  // Cleared first, so that only the length check below can leave it true.
  if (tooLong) *tooLong = false;
  auto fail = [&](const QString& why) -> std::optional<ImagePaths> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (!parts.studyDate.isValid()) return fail(QStringLiteral("No study date."));
  const QString images = ImagesFolderFor(archiveRoot);
  // A path past the limit is shortened in its name parts (institution, then patient ID), never
  // in its UIDs, which keep each study and image apart.
  ImagePathParts fitted = parts;
  // The patient ID is one folder name too, which the file system holds to 255 bytes: 64
  // characters outside the Basic Multilingual Plane take 256. It is cut on a character boundary.
  while (pathPart(fitted.patientID).toUtf8().size() > kMaxFolderNameBytes)
    fitted.patientID.chop(fitted.patientID.back().isLowSurrogate() && fitted.patientID.size() >= 2 ? 2 : 1);
  QString relative = RelativeImagePath(fitted);
  // The 4 stands for ".dcm", which is added after the relative path.
  const qsizetype fixed = archiveRoot.size() + images.size() + 4;
  const qsizetype kShortest = 8;
  for (QString* name : {&fitted.institutionName, &fitted.patientID}) {
    // A name that is not in the path cannot shorten it.
    if (name == &fitted.institutionName && !fitted.storeByInstitution) continue;
    // One cut may not be enough, because only 50 characters of the institution reach the path. An
    // 80-character name on a path 10 over the limit goes to 70, 60 and 50 with no gain, then to
    // 40, which fits. Each pass removes at least one character, so the loop ends at the limit or
    // at kShortest.
    while (fixed + relative.size() > kMaxStoredPathLength && name->size() > kShortest) {
      const qsizetype over = fixed + relative.size() - kMaxStoredPathLength;
      *name = name->left(std::max(kShortest, name->size() - over));
      relative = RelativeImagePath(fitted);
    }
  }
  ImagePaths out;
  out.file = archiveRoot + images + relative + QStringLiteral(".dcm");
  // The images folder is named here because ResolveImageLocation looks in the cache for the stored
  // text from its fourth character, which begins with it.
  if (!cacheFolder.isEmpty()) out.cacheCopy = cacheFolder + QStringLiteral("IMAGES\\") + relative + QStringLiteral(".dcm");
  // Still possible after the cuts, as the UIDs are left whole.
  if (out.file.size() > kMaxStoredPathLength) {
    if (tooLong) *tooLong = true;
    return fail(QStringLiteral("Filename too long.") + out.file);
  }
  for (auto [path, onDisk] : {std::pair{&out.file, &out.fileOnDisk}, std::pair{&out.cacheCopy, &out.cacheCopyOnDisk}}) {
    if (path->isEmpty()) continue;
    std::string why;
    auto mapped = files::logicalToFile(path->toStdString(), &why);
    // Either path failing to map fails the whole result, so a caller gets no half-filled
    // ImagePaths.
    if (!mapped) return fail(QStringLiteral("Not a path under an archive root: ") + QString::fromStdString(why));
    *onDisk = std::move(*mapped);
  }
  return out;
}

QString ResolveImageLocation(const QString& stored, const LocationFolders& folders, int currentYear, ServerLog* log,
                             const std::function<bool(const QString&)>& exists) {
  // A release with its own lookup replaces all the rules below.
  if (const auto variant = Release().ResolveImageLocation) return variant(stored, folders, currentYear, log, exists);
  const auto found = [&](const QString& path) { return exists ? exists(path) : FileExists(path); };
  QString candidate;
  const QString yearText = stored.mid(10, 4);
  bool numeric = false;
  const double year = yearText.trimmed().toDouble(&numeric);
  // Without a readable year the dated folders are skipped, but the stored path, the drive and the
  // archive are still tried.
  if (!numeric) {
    if (log) log->AddLog(QStringLiteral("Imgyear: ") + yearText);
  } else if (year > 1900) {
    // With current year 2024, a 2024 study is looked for in the cache first and one of 2022 or
    // earlier in the archive first; a 2023 study goes straight to its stored path.
    if (!folders.cache.isEmpty() && year == currentYear) {
      candidate = folders.cache + stored.mid(3);
      if (found(candidate)) return candidate;
    }
    if (!folders.archive.isEmpty() && currentYear - year >= 2) {
      // The archive folder holds the year folders directly, so the root and "IMAGES\" are both
      // dropped.
      candidate = folders.archive + stored.mid(10);
      if (found(candidate)) return candidate;
    }
  }
  if (found(stored)) return stored;
  // The fallback when nothing is found: the dated candidate, or empty when no dated rule applied.
  // The drive and archive tries below change the answer only when their file exists.
  QString result = candidate;
  if (!folders.drive.isEmpty()) {
    const QString onDrive = StoredPathOnDrive(stored, folders.drive);
    if (found(onDrive)) return onDrive;
  }
  // Tried whatever the age of the study, which also covers one whose year could not be read.
  if (!folders.archive.isEmpty()) {
    const QString inArchive = folders.archive + stored.mid(10);
    if (found(inArchive)) result = inArchive;
  }
  return result;
}

}  // namespace tavren::server::Utilities

#pragma once
// Where a received image is filed, and where a filed image is found again.
//
// Stored path (kept in ImageTable.Filename, logical form):
//   archive root + "IMAGES\" + year + "\" + [institution (first 50 characters, or "Inst") + "\"]
//   + modality + "\" + m_d_yyyy + "\" + patient ID + "\" + study UID + "\" + series number + "\"
//   + instance number as "0000" directly followed by the SOP instance UID + ".dcm"
// Each part has blanks, "/", "'", ".", ":" turned into "_" (a quote into "__"), so no UID, ID
// or name can climb out of the archive root or add a folder level. Readers find the year at
// characters 11 to 14 when the root has three characters ("D:\").
//
// Location rules: a study of the current year may sit in the cache folder, one two or more
// years old in the archive folder, and the drive may have moved; ResolveImageLocation tries
// those places in the order the retrieve expects.

#include <QDate>
#include <QString>

#include <filesystem>

#include <functional>
#include <optional>

namespace tavren::server {

class ServerLog;

inline constexpr int kMaxStoredPathLength = 240;

// The values of one received image that name its file.
struct ImagePathParts {
  QDate studyDate;                     // (0008,0020); the caller chooses a stand-in when it is missing
  bool storeByInstitution = false;     // "Store Images by Institution Name"
  QString institutionName;             // (0008,0080)
  QString modality;                    // (0008,0060)
  QString patientID;
  QString studyUID;
  std::optional<QString> seriesNumber;  // (0020,0011) as text; nothing when the value is null
  QString instanceNumber;              // (0020,0013) as text; empty stays empty
  QString sopInstanceUID;
};

struct ImagePaths {
  QString file;       // archive root + "IMAGES\" + relative + ".dcm"
  QString cacheCopy;  // the same under the cache folder; empty without a cache folder
  // Where the two stand on disk (through the drive map); checked to lie under their roots.
  std::filesystem::path fileOnDisk;
  std::filesystem::path cacheCopyOnDisk;
};

namespace Utilities {

// The images folder a root gets: none for a root that is itself the images folder (the default
// "D:\IMAGES\"), else "IMAGES\", so the year stands where the retrieve reads it.
QString ImagesFolderFor(const QString& root);
// A stored path moved to another drive root: the root as given, then the stored text from its
// fourth character (its first three are its own root, "D:\").
QString ReplaceDriveRoot(const QString& stored, const QString& root);
// A stored path on the drive setting `drive`: unchanged when it lies under it already, else its
// drive replaced; a drive setting that is itself an images folder (the default "D:\IMAGES\")
// also takes the place of the stored images folder, which is never named twice.
QString StoredPathOnDrive(const QString& stored, const QString& drive);

// "2022\CT\3_7_2022\12345\1_2_3\2\00071_2_3_4"
QString RelativeImagePath(const ImagePathParts& parts);
// The stored path (and the cache copy path). Nothing, with the reason, when the study date is
// missing, the path passes 240 characters ("Filename too long." + path; `tooLong` set: the
// image's own values make it so, and it can never be filed) or it would not lie under its
// drive root.
std::optional<ImagePaths> BuildImagePaths(const QString& archiveRoot, const QString& cacheFolder,
                                          const ImagePathParts& parts, QString* error = nullptr,
                                          bool* tooLong = nullptr);

// The series number folder: "1" for a null value, else the number the text starts with ("007"
// gives "7", text without a number "0").
QString SeriesNumberFolder(const std::optional<QString>& seriesNumber);
// The instance number as four digits at least; text that is not a number stays as it is.
QString InstanceNumberPrefix(const QString& instanceNumber);

struct LocationFolders {
  QString cache;    // "Latest Cache:"  (studies of this year)       "IMAGES\" + year + rest
  QString archive;  // "Archive:"       (studies two or more years)  year + rest
  QString drive;    // the image drive in its current place          "IMAGES\" + year + rest
};

// Where a stored image lies now. The current year is passed in so the rules can be tested;
// existence is tested on the mapped path, so a stored text that would leave its root is never
// found. A file found nowhere gives the last candidate tried (or empty).
QString ResolveImageLocation(const QString& stored, const LocationFolders& folders, int currentYear,
                             ServerLog* log = nullptr,
                             const std::function<bool(const QString&)>& exists = {});

}  // namespace Utilities
}  // namespace tavren::server

#pragma once
// The Export Manager's builder: one study of the archive written into an export folder. Its series
// come from the DICOM database in series-number order; CT and MR studies get one "SERIES<n>" folder
// per series ("SER" and the folder's place in five digits where "SERIES<n>" is no File ID part),
// every other study puts all series into the folder of its first. Each image is found through the
// core's image path resolution, or as its copy in the local images folder, and is written named by
// its number ("1", "2" ...) as the viewer list and the DICOMDIR name it, counted per folder so that
// series sharing a folder never overwrite each other's images, and beside that under its instance
// UID without dots and ".dcm" (a name the DICOMDIR does not list). A file whose Patient ID,
// Study, Series or SOP Instance UID is not its row's is another image: it is named and left out.
//
// The staging-folder rules live here too: the Multi-Patient folder name and the emptying of the
// staging folder, which acts only on a folder that is safe to delete.

#include "client/output/export/ExportOptions.h"

#include <QDateTime>
#include <QString>

#include <functional>

namespace tavren::client {

// What the builder tells its window: every failure as one message (a message box in the window),
// the images not found in one message after the images (as the viewer says them: each missing
// folder once with the setting that maps it, then the count), and the moments it lets events run.
struct ArchiveExportHooks {
    std::function<void(const QString&)> Message;
    std::function<void()> ImageDone;
};

// Writes the study into Root (made when missing): the images (skipped in the no-database mode),
// then the root files and the DICOMDIR. Failures before the images are thrown as ClientError;
// failures after are handed to Message and skipped, except a folder or file the export cannot
// write, which ends it (false). A study the archive does not hold, or none of whose images is
// found, writes nothing at all (no empty disc): false, after its one message.
bool WriteArchiveStudy(const QString& root, const QString& studyUID, const ExportOptions& options,
                       const ArchiveExportHooks& hooks);

// The Multi-Patient folder for one study: "<ID> <name> burn <MMddyyyyHHmmss>", or
// "Anonymous burn <time>" when anonymizing, as one path component: the ID and name without the
// blanks around them (an empty one left out with its blank); separators, "..", a leading ".",
// control characters and the characters Windows forbids in names become "_".
QString MultiPatientFolderName(const QString& patientID, const QString& patientName, const QDateTime& when,
                               bool anonymize);

// Whether a new study would share the staging folder with another: a One Patient study with
// anything the folder holds, a Multi-Patient one with a study written into the folder itself (a
// DICOMDIR there), beside which the patients' own folders are not listed.
bool StagingHoldsStudy(const QString& folder, bool multiPatient);

// The question both windows ask before they empty the staging folder for a new study.
inline constexpr const char* kStagingHoldsStudyQuestion =
    "The CD staging folder holds a study already. Empty it for this study?";

// Whether the folder may be emptied: an empty path, "/", the home folder, the data folder, or a
// folder that holds one of them is refused with the reason.
bool SafeToEmpty(const QString& folder, QString* why);

// Deletes the folder with everything in it (when it exists) and makes it again; false with the
// reason when the folder is refused or cannot be made.
bool EmptyStagingFolder(const QString& folder, QString* why);

}  // namespace tavren::client

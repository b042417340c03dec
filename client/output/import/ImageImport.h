#pragma once
// The import of "Import Images": every ".dcm" file of one folder (the extension compared without
// regard to case, the files in name order), then every file the folder's DICOMDIR names (a disc:
// its files have no extension and may lie in other letter case than the DICOMDIR says) or, when it
// has none, the DICOMDIR of each of its subfolders (a multi-patient disc: one complete export per
// patient folder), read and sent one at a time as a storage request to the storage node, with a
// log of what was done. Nothing is written to the database; no file is moved, renamed or deleted.
//
// Every step from "starting" on is guarded: a failing step asks its description followed by
// ". Resume?"; Yes goes on with the step after it, No ends the import without "done". A file
// that could not be read leaves nothing to send, so its send step fails and asks too; either way
// the file counts as not sent.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tavren::client {

// The storage association: the Settings window's boxes as they are when a file is sent.
struct ImportNode {
    QString Node;       // StorageNode
    QString Port;       // StoragePort, taken as a whole number
    QString CallingAE;  // AEName
    QString CalledAE;   // CallingAE: the archive's own AE title, not StorageAE
};

struct ImportHooks {
    // Appends one entry to the log.
    std::function<void(const QString&)> Log;
    // Asks the question; true for Yes.
    std::function<bool(const QString&)> Resume;
    // The node at the moment of a send; the Settings window's boxes unless set.
    std::function<ImportNode()> Node;
    // Lets pending window events run after every file.
    std::function<void()> LetEventsRun;
    // Told why the import does not start (a storage node it could send nothing to); nothing is
    // read or sent then.
    std::function<void(const QString&)> Refused;
    // Whether the archive holds an image of this SOP Instance UID already, or nothing when that
    // cannot be looked up; the client's database (ArchiveHoldsImage) unless set.
    std::function<std::optional<bool>(const QString& instanceUID)> Held;
};

// The folder text as the import uses it: with its closing separator ("c:\temp" and "c:\temp\"
// are one folder: "c:\temp\"; a native folder gets "/").
QString ImportFolderText(const QString& folderText);

// The Settings window's storage boxes.
ImportNode SettingsImportNode();

// Why nothing could be sent to the node, naming the setting to fill in; empty for a usable node.
QString ImportNodeRefusal(const ImportNode& node);

// Whether the archive's index (the client's database) holds an image of this SOP Instance UID;
// nothing without a database or when the lookup fails.
std::optional<bool> ArchiveHoldsImage(const QString& instanceUID);

// What one import did: the files it found, how many of them went to the storage node (how many
// of those the archive's index held before they were sent, and those the node took with a
// warning, as it answered), the files that did not, each with why (those a "no" left untried
// too), the DICOMDIRs whose files could not be listed, the patient folders without one and the
// records refused for a File ID that leaves the disc or is malformed.
struct ImportSummary {
    bool folderFound = true;
    // Why the folder itself cannot be listed ("Permission denied"); empty when it can.
    QString folderUnreadable;
    int found = 0;
    int sent = 0;
    // An archive answers an image it holds as it answers a new one: its index says which it held.
    int sentHeldBefore = 0;
    // "<file>: status B000H: <the node's Error Comment>" for each file the node took with a
    // warning status (one it held already, one it changed or kept in part: what it says).
    QStringList sentWithWarning;
    QStringList failed;           // "<file>: <reason>"
    QStringList unreadDicomdirs;  // full paths
    // The folders of a multi-patient disc that hold DICOM files but no DICOMDIR (full paths): none
    // of their images is imported.
    QStringList foldersWithoutDicomdir;
    // The DICOMDIR records whose File ID leaves the disc, refused: the path they would name.
    QStringList refusedRecords;
    // The DICOMDIR records whose File ID is no File ID at all ("IMAGES/IM2", an empty component),
    // refused even where a file of that name is on the disc.
    QStringList malformedRecords;
    // The links of the folder left out ("<path>: why"): a ".dcm" link to a file outside the
    // folder, a linked subfolder.
    QStringList refusedLinks;
    // The subfolders of a folder without a DICOMDIR of its own that cannot be listed ("<path>:
    // why"): whatever images they hold are not imported.
    QStringList unreadFolders;
};

// Runs one import of the folder; false when it was ended by a No, refused before its start or
// its folder cannot be listed (then the log ends at "starting").
bool RunImageImport(const QString& folderText, const ImportHooks& hooks, ImportSummary* summary = nullptr);

// How an import ended, for its log's end: how many files were sent, how many of them the archive
// held already, those the node took with a warning, each one that was not sent, each DICOMDIR that could not be read, each folder
// without one or that could not be read and each record refused; or that the folder is not there,
// cannot be read or holds nothing to import.
// Whether the import was whole: every file found sent, nothing left out.
bool ImportWhole(const ImportSummary& summary);
QStringList ImportSummaryLines(const ImportSummary& summary, const QString& folderText);

}  // namespace tavren::client

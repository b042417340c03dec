#pragma once
// What the Export Studio does besides building export folders, without widgets: the patient
// folders of the local images folder, the packing of an e-mail export into its attachment
// archive, the sending of a patient's saved images to the storage node, and the clearing of the
// local images folder. Folder texts are drive paths ("c:\temp") through the drive map or native
// folders as typed; patient folder names are single path components.

#include <QString>
#include <QStringList>

#include <functional>

namespace tavren::client {

// The patient folders of the local images folder in name order; empty when it cannot be read.
QStringList StudioPatients(const QString& localFolder);

// The attachment archive of one export: "<File>.rename to zp" in the attachment folder.
QString AttachmentArchiveName(const QString& file);

// Packs the export folder File under ExportFolder into a ZIP archive AttachmentArchiveName(File)
// in AttachFolder, its entries under "File/". An empty File packs the whole ExportFolder, its
// entries under that folder's own name, into ".rename to zp". The archive is written under a
// temporary name and put in place whole, replacing an older one. A File that is not one plain
// folder name or a missing folder is refused. True with the archive's native path; false with the
// reason.
bool PackExportFolder(const QString& attachFolder, const QString& exportFolder, const QString& file,
                      QString* archive, QString* why);

// The storage node of the Transmit tab.
struct StudioNode {
    QString Node;       // StorageNode
    QString Port;       // StoragePort, taken as a whole number
    QString CallingAE;  // AEName
    QString CalledAE;   // StorageAE
};

// Every file of the patient's study and series folders, in name order (native paths), pipes,
// sockets and dangling links among them.
QStringList StudioPatientFiles(const QString& localFolder, const QString& patient);

// How a transmit ended: the node ("STORE at host:port"), the files found and sent, and each file
// not sent with why ("<file>: MRImageStorage: <reason>", those after the failure as not tried).
struct TransmitReport {
    QString Peer;
    int Files = 0;
    int Sent = 0;
    QStringList NotSent;
    // "4 images went to STORE at host:port.", or "6 of 10 images went to ...; not sent (4):" and
    // the files, or that the patient folder holds nothing to send; nothing before a send was tried.
    QStringList Lines() const;
    // A send was tried, and every image of the patient went (one at the least).
    bool Whole() const { return !Peer.isEmpty() && Files > 0 && NotSent.isEmpty(); }
};

// Sends every file of the patient to the node, one storage request each; with Anonymize each
// image goes without its patient group from a copy held in memory (the files never change).
// A file that is not a whole image (cut short, a pipe) is not sent but named ("<file>: not
// whole: <why>"), and the others still go. Stops at the first failure: false; so is a patient
// folder without a file to send, or one that holds a file not whole. Why gets the report's lines
// (a refusal before any send: its reason alone); each sent file is reported to Sent.
bool TransmitPatient(const QString& localFolder, const QString& patient, const StudioNode& node, bool anonymize,
                     QString* why, const std::function<void()>& sent = {}, TransmitReport* report = nullptr);

// Deletes the local images folder with its content and makes it again, through the core's guarded
// folder removal: an empty setting, a root, the home folder, a link or a folder outside the
// client's folders is refused. False with the reason.
bool ClearLocalImages(const QString& localFolder, QString* why);

}  // namespace tavren::client

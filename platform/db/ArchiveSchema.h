#pragma once
// The archive server's own tables and indexes in the DICOM database, brought up on every start
// of the server (component "archive"), whatever version the DICOM schema records:
//
// - PendingConversions: the archive files still in the form they arrived in, one row per
//   file (its logical name, as ImageTable.Filename has it). A row is written before the image
//   row that names the file, and removed once the file was replaced by its converted form, so
//   a start after a crash takes up every conversion that had not finished.
// - PendingFileRewrites: the stored files an edit of a patient's or study's identity is
//   rewriting (their logical names), by edit; State "P" while the rows are not yet changed, "C"
//   from the commit that changed them, with the stored name of the image each file belongs to
//   (Image). A start finds there what a killed edit left to finish or to undo
//   (dicom::FinishIdentityEdits). Each row also says which program's own folder holds the file
//   (Instance, empty where every program reaches it alike), the identities of the file and of its
//   temporary when that was written (Original, Temporary) and the values the file takes
//   (FileValues, JSON); a row of Kind "S" stands for the copies that the program named by
//   Instance keeps of the image in its own cache or archive folder.
// - ArchiveInstances: the archive servers that keep such copies of their own (their data
//   folder's instance, the folder and the host), so that an edit made elsewhere leaves each of
//   them a record of the copies it has to rewrite.
// - ArchiveEdits: one row counting those edits, so a program that remembers rows between images
//   (the receive path) can tell that they may have changed under it.
// - ForwardingOwed: what each server's forwarding took on for its storage node, one row per
//   image and server (InstanceUID; Server, the server's AE title): each image received while that
//   server's "Auto Echo Image when received" is on (written with its image row), each image it
//   parked, and each image its node confirmed however it was sent. Owed is 1 while the server
//   owes the image, 0 once its node confirmed it as it stands; the row stays, so that
//   an identity edit, a header edit or putting parked images back, made by any program, makes
//   the image owed again to the very servers that forward it. Each server sends only its own
//   rows, by its own row alone: a confirmation by another server's node, which marks the image
//   sent, leaves it owed here; marking images sent by hand makes them owed by none. The SyncStatus
//   marks keep their own meaning beside it ('0' or none unsent, '1' sent, 'P' parked).
// - ForwardingServers: the servers (Server, the AE title) whose "Echo Server" batch is on
//   (Batch 1), which forwards every image of the database that the SyncStatus mark calls unsent.
//   A confirmation by one server's node marks the image sent for all: so that what another
//   server's node holds does not decide what such a server forwards, the confirming server
//   records an image it takes out of the batch as owed by each of them (in ForwardingOwed).
// - ArchiveCopies: which archive server (Instance, its data folder's instance) filed each image
//   (InstanceUID) it received, and whether it keeps a copy in its own folders (Own 1): an edit
//   names, of the servers left their own copies to rewrite, only those that keep some (an image
//   filed before this record, by no server on it, counts as kept by each).
// - Indexes on the patient names as queries compare them (without regard to case, trailing
//   blanks ignored; see Dialect::textLike), so a name search reads a small index instead of
//   the patient table.

#include "Migrations.h"

namespace tavren::db {

inline constexpr const char* kArchiveComponent = "archive";
inline constexpr const char* kPendingConversionsTable = "PendingConversions";
inline constexpr const char* kPendingFileRewritesTable = "PendingFileRewrites";
inline constexpr const char* kArchiveEditsTable = "ArchiveEdits";
inline constexpr const char* kArchiveInstancesTable = "ArchiveInstances";
inline constexpr const char* kForwardingOwedTable = "ForwardingOwed";
inline constexpr const char* kForwardingServersTable = "ForwardingServers";
inline constexpr const char* kArchiveCopiesTable = "ArchiveCopies";

std::vector<Migration> archiveMigrations();

// Runs the archive server's migrations on a connection that has the DICOM database.
MigrationResult migrateArchiveTables(Connection& connection);

// Records the images of ImageTable that `imageCondition` selects (with `values` bound) as
// forwarded by the server whose AE title is `server`: owed to its storage node, or confirmed by it.
Statement RecordForwarding(const Connection& connection, const QString& server, bool owed,
                           const QString& imageCondition, const QVariantList& values);
// Before the server whose AE title is `server` marks the images that `imageCondition` selects
// sent: those still unsent by the mark are owed by every other server whose batch is on.
Statement OweToOtherBatchServers(const Connection& connection, const QString& server, const QString& imageCondition,
                                 const QVariantList& values);
// Records whether the batch of the server whose AE title is `server` is on.
Statement RecordBatchServer(const Connection& connection, const QString& server, bool batch);
// Makes the images that `imageCondition` selects owed again by every server whose forwarding
// recorded them; images no server recorded stay as they are.
Statement OweAgainWhereForwarded(const Connection& connection, const QString& imageCondition,
                                 const QVariantList& values);
// The images that `imageCondition` selects were marked sent by hand ("Mark Listed:Sent" and the
// like): owed no more by any server that recorded them.
Statement OweNoMoreWhere(const Connection& connection, const QString& imageCondition, const QVariantList& values);

}  // namespace tavren::db

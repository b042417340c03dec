#pragma once
// An edit of a patient's, study's or series' identity in the archive index, with the stored image
// files it touches, made whole or not at all, also across a crash. Every program that makes such
// edits (the archive server's maintenance screen, srvtool, the workstation's Database Utilities)
// runs them here:
//
//   1. the archive lock (db::ArchiveLock) is taken, so an edit, a receipt and a conversion that
//      touch the same rows and files follow one another, across programs;
//   2. what a killed edit left is finished or undone (FinishIdentityEdits);
//   3. the files are listed, and each checked to be there and replaceable: one that is not
//      refuses the edit before anything is written;
//   4. the files are recorded in PendingFileRewrites (state "P"), committed, and only then
//      written under temporary names beside them (name + ".tmp-edit" + the edit's number),
//      complete and flushed to disk;
//   5. one write transaction checks that the index still lists the same files, runs the row
//      changes and marks the record "C": the commit is the point of no return;
//   6. the temporaries are renamed into place and the record removed.
// A start after a crash (FinishIdentityEdits) removes the temporaries of an edit still at "P"
// (its rows never changed) and renames those of an edit at "C" into place (its rows changed).
// A temporary never replaces a file written since it was made (a receipt refiled the image, the
// server rewrote it): that file takes the values the edit recorded for it instead.
// A file out of the finishing program's sight (a workstation without the drive map or the cache
// folder) keeps its part of the record, and is named, until a program that reaches it finishes
// it or its image row is gone. What proves that a program reaches the very file recorded, and
// not another one of the same name: the temporary, or the file as it was or as the temporary
// made it (their identities are recorded); a file in a program's own data folder (its default
// drive folders, its cache) is recorded as that program's, and only that program settles it
// without such a proof.
// The copies an archive server keeps of the images in its own cache or archive folder are out
// of the sight of every other program: an edit records, for each archive server registered
// (RegisterCopyHolder) whose copies it does not rewrite itself, one row per image for that
// server to rewrite its copies with (Kind "S"), which that server's FinishIdentityEdits does;
// also for the images whose files this program finds nowhere, where such a server keeps them:
// a stored file in that server's own folder (it files without a drive map) is its to rewrite,
// and the images are owed to the storage nodes again as after any edit.

#include "IdentityRewrite.h"
#include "platform/db/Connection.h"

#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavren::dicom {

// Where a program finds a stored file: the file on disk for a logical stored name
// ("D:\IMAGES\..."); nothing when it has none there.
using FileLocator = std::function<std::optional<std::filesystem::path>(const QString& logical)>;

struct IdentityEdit {
  db::Statement images;                // the stored names (first column) of the images touched
  FileValues values;                   // what their files take; none: the rows alone change
  std::vector<db::Statement> changes;  // the row changes, run in one transaction
  FileLocator locate;
  // The logical names under which one stored image lies (itself, a cached or archived copy);
  // unset: the stored name alone.
  std::function<QStringList(const QString& stored)> copies;
  // An image with no file on disk refuses the edit (a workstation that cannot reach the files);
  // otherwise it is listed in `missing` and its row changes alone.
  bool missingRefuses = false;
  // Why an image with no file is refused: the stored name, the name it was looked for under.
  std::function<QString(const QString& stored)> unreachable;
  // A change of the patient's name parts, which each file applies to its own name.
  std::optional<NamePartsChange> name;
  // The archive servers keep copies of the files this edit does not reach (each server's own
  // cache or archive folder, `copies` naming those of this program): each is left a record of
  // the images whose copies it has to rewrite.
  bool leaveCopiesToServers = false;
  // Run inside the commit's transaction before `changes`, for rows that writers without the
  // archive lock may change: it takes their locks and checks them against what the edit was
  // planned on. Its error refuses the edit and nothing changes.
  std::function<QString(db::Connection&)> confirm;
};

struct IdentityEditOutcome {
  bool ok = false;          // the rows changed and every file carries the values
  bool rowsChanged = false;
  QString error;            // why not; "... Nothing was changed." when nothing was
  QString failedStatement;  // the change that failed, when one did
  QStringList missing;      // stored names with no file on disk
  QStringList notReplaced;  // files still carrying the old values after the rows changed
  QStringList copiesLeft;   // the archive servers left a record of their copies to rewrite, a line each
};

IdentityEditOutcome RunIdentityEdit(db::Connection& connection, const IdentityEdit& edit);

struct FinishedEdits {
  int finished = 0;         // files put in place for edits whose rows had changed
  int reapplied = 0;        // of them, files written since their temporary, which took the edit's values
  int undone = 0;           // temporaries removed of edits whose rows had not changed
  int copies = 0;           // this archive server's own copies rewritten for edits made elsewhere
  QStringList notReplaced;  // files that still could not be put in place (kept for the next start)
  QStringList unreachable;  // logical names of files out of this program's sight (kept for one that sees them)
  int forOthers = 0;        // records of files in other programs' own folders, left for them
  QString error;            // the record could not be read or cleared
  bool busy = false;        // asked not to wait, it found the archive lock held (nothing done)
  bool any() const {
    return finished || undone || copies || !notReplaced.isEmpty() || !unreachable.isEmpty() || !error.isEmpty();
  }
  // Something was put in place, undone or rewritten.
  bool progress() const { return finished || undone || copies; }
  // What a program logs of it: empty when there was nothing to do.
  QString report() const;
};

// The logical names under which a program keeps copies of one stored image (its cache or
// archive folder), the stored name itself among them or not.
using CopyNames = std::function<QStringList(const QString& stored)>;

// Finishes or undoes what edits killed on their way left (see above). Every program that makes
// identity edits runs it at its start, and each edit before it begins; a running archive server
// also whenever there is something for it (PendingRewrites). An archive server gives `copies`
// (its own copies of a stored image) and rewrites the copies edits made elsewhere left to it.
// `waitMs` >= 0: gives up (busy) when the archive lock is not free by then.
FinishedEdits FinishIdentityEdits(db::Connection& connection, const FileLocator& locate, const CopyNames& copies = {},
                                  int waitMs = -1);

// The records this program may act on (all but other archive servers' copies): how many, and the
// newest edit among them. Nothing when they cannot be read.
struct PendingRewrites {
  qint64 rows = 0;
  qint64 newest = 0;
  bool operator==(const PendingRewrites&) const = default;
};
std::optional<PendingRewrites> PendingRewritesHere(db::Connection& connection);

// The instance of this program's data folder (made on first use, kept in the folder): the name
// under which the copies in its own folders are recorded. Empty when it cannot be made.
QString ArchiveInstance();
// An archive server keeps copies of its own (a cache or archive folder of its data folder): it
// registers its instance, so that edits made elsewhere leave it its part. The error, or empty.
QString RegisterCopyHolder(db::Connection& connection);
// An archive server filed the image `instanceUID` in `files` (the stored file, its cache copy):
// records whether it keeps a copy of its own, so that an edit made elsewhere names it only then.
// The statement, run in the transaction of the image's rows.
db::Statement NoteFiledCopies(db::Connection& connection, const QString& instanceUID,
                              const std::vector<std::filesystem::path>& files);

// The values of `tags` as the first readable file of `images` (stored names in the first column,
// each found through `fileOf`) holds them: what an image moved next to them takes, where the
// index keeps other values (a study's date and time are its first image's) or fewer (the name's
// components). Nothing when the statement fails or no file of them can be read.
std::optional<FileValues> ValuesInFiles(db::Connection& connection, const db::Statement& images,
                                        const FileLocator& fileOf, const std::vector<DicomTag>& tags);

// The number of identity edits made so far, read under the archive lock by a program that keeps
// rows in mind between images: a different number means they may have changed. Nothing when it
// cannot be read.
std::optional<qint64> IdentityEditCount(db::Connection& connection);

// A stored image's file written anew outside an identity edit (the image header edit, a receipt
// that replaces the file), run in the writer's own write transaction, under the archive lock,
// with the file in place or about to be: counted as an edit, so that forwarding does not take a
// node's confirmation of the file as it was for the image as it now stands; and the images
// `imageCondition` selects (with `values` bound) that were forwarded already are owed to the
// storage node again, as after an edit. The error, or empty.
QString CountFileRewrite(db::Connection& connection, const QString& imageCondition, const QVariantList& values);

// A program that changes rows inside a write transaction of its own, under the archive lock
// (the receipt's auto-update), records the files it rewrites in that same transaction, so that
// the commit that changes the rows also says the files are due (state "C"):
//   1. BeginRecordedRewrite numbers the rewrite; its temporaries take IdentityEditSuffix(number)
//      (FileRewrite::nameTemporaries) before any is written;
//   2. RecordRewrite lists the files prepared, each with the stored name of its image, so that a
//      program finishing the rewrite can tell a file whose image row is gone from one out of its
//      sight, and leaves every other registered archive server a row per image for its own
//      copies, as an edit does; then the transaction commits;
//   3. once every file is in place, ForgetRewrite removes the record of this program's files (the
//      rows left to other servers stay until they have done them); a file that stayed behind
//      keeps it, and FinishIdentityEdits puts it in place at the next start.
// The temporaries are written before that commit: NoteRewriteTemporaries lists them in a file of
// the data folder first (flushed to disk), and DoneWithRewriteTemporaries removes the list when
// the transaction has ended either way. A program killed in between leaves the list, and
// FinishIdentityEdits removes those temporaries whose rewrite has no record (its rows never
// changed).
// Each returns the error, or an empty text (BeginRecordedRewrite: nothing on an error).
std::optional<qint64> BeginRecordedRewrite(db::Connection& connection, QString& error);
std::string IdentityEditSuffix(qint64 edit);
// A file of a recorded rewrite: its logical name (as the FileLocator takes it) and the stored
// name of the image it belongs to (its image row's Filename; the file itself or a copy of it).
struct RecordedFile {
  QString file;
  QString image;
};
// RecordRewrite also records what `prepared` found of each file (its identities, the values it
// takes), so that a file written again before it is put in place takes those values instead; and,
// as an edit does, makes the images already forwarded owed again (SyncStatus '0', ForwardingOwed).
QString RecordRewrite(db::Connection& connection, qint64 edit, const std::vector<RecordedFile>& files,
                      const FileRewrite* prepared = nullptr);
QString ForgetRewrite(db::Connection& connection, qint64 edit);
QString NoteRewriteTemporaries(qint64 edit, const std::vector<std::filesystem::path>& temporaries);
void DoneWithRewriteTemporaries();

// For tests that stop an edit on its way: called at each step ("recorded", "written" after each
// temporary, "committed", "renamed" after each rename) with the number of files done. A receipt's
// recorded rewrite reports "committed" too.
extern void (*IdentityEditStep)(const char* step, int done);
// Tests stop a program's identity edit on its way as a crash would: TAVREN_TEST_KILL_EDIT=STEP:N
// kills the process (SIGKILL) when an edit reaches STEP with N files done. Each tool that makes
// identity edits calls this once at its start; without the variable it does nothing.
void KillEditsWhereTestsAsk();

}  // namespace tavren::dicom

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
// A file out of the finishing program's sight (a workstation without the drive map or the cache
// folder) keeps its part of the record, and is named, until a program that sees it finishes it
// or its image row is gone.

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
};

struct IdentityEditOutcome {
  bool ok = false;          // the rows changed and every file carries the values
  bool rowsChanged = false;
  QString error;            // why not; "... Nothing was changed." when nothing was
  QString failedStatement;  // the change that failed, when one did
  QStringList missing;      // stored names with no file on disk
  QStringList notReplaced;  // files still carrying the old values after the rows changed
};

IdentityEditOutcome RunIdentityEdit(db::Connection& connection, const IdentityEdit& edit);

struct FinishedEdits {
  int finished = 0;         // files put in place for edits whose rows had changed
  int undone = 0;           // temporaries removed of edits whose rows had not changed
  QStringList notReplaced;  // files that still could not be put in place (kept for the next start)
  QStringList unreachable;  // logical names of files out of this program's sight (kept for one that sees them)
  QString error;            // the record could not be read or cleared
  bool any() const {
    return finished || undone || !notReplaced.isEmpty() || !unreachable.isEmpty() || !error.isEmpty();
  }
  // What a program logs of it: empty when there was nothing to do.
  QString report() const;
};

// Finishes or undoes what edits killed on their way left (see above). Every program that makes
// identity edits runs it at its start, and each edit before it begins.
FinishedEdits FinishIdentityEdits(db::Connection& connection, const FileLocator& locate);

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

// A program that changes rows inside a write transaction of its own, under the archive lock
// (the receipt's auto-update), records the files it rewrites in that same transaction, so that
// the commit that changes the rows also says the files are due (state "C"):
//   1. BeginRecordedRewrite numbers the rewrite; its temporaries take IdentityEditSuffix(number)
//      (FileRewrite::nameTemporaries) before any is written;
//   2. RecordRewrite lists the files prepared, each with the stored name of its image, so that a
//      program finishing the rewrite can tell a file whose image row is gone from one out of its
//      sight; then the transaction commits;
//   3. once every file is in place, ForgetRewrite removes the record; a file that stayed behind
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
QString RecordRewrite(db::Connection& connection, qint64 edit, const std::vector<RecordedFile>& files);
QString ForgetRewrite(db::Connection& connection, qint64 edit);
QString NoteRewriteTemporaries(qint64 edit, const std::vector<std::filesystem::path>& temporaries);
void DoneWithRewriteTemporaries();

// For tests that stop an edit on its way: called at each step ("recorded", "written" after each
// temporary, "committed", "renamed" after each rename) with the number of files done. A receipt's
// recorded rewrite reports "committed" too.
extern void (*IdentityEditStep)(const char* step, int done);

}  // namespace tavren::dicom

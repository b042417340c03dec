#pragma once
// The workstation's edits of a patient's, study's or series' identity with the stored image files
// they touch (dicom::RunIdentityEdit): Database Utilities and the HIS link's updates make theirs
// here, so that what a retrieve sends agrees with what a query answers.

#include "platform/db/Connection.h"
#include "platform/dicom/IdentityEdit.h"

#include <QString>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace tavren::client {

// Where the workstation reads a stored image: nothing when the name leaves its root.
std::optional<std::filesystem::path> WorkstationImageFile(const QString& stored);

// The image rows (their stored names first) of the studies, series or images `condition` picks,
// over ImageTable I, SeriesTable SE and StudyTable ST.
db::Statement IdentityImagesWhere(const QString& condition, const QVariantList& values);

// Each image file of `images`, read where the workstation reads the archive's files, takes
// `values` with the row changes, whole or not at all across a crash, under the lock the archive's
// receipts take. A file the workstation cannot reach or rewrite refuses the edit before any row
// changes. A row without a file name has no file to follow. The archive servers keep copies of
// the files in their own cache or archive folders, which this workstation does not reach: each is
// left a record of them to rewrite, which a running server does at once (before it sends any of
// them) and a stopped one at its start; `note` says so. `confirm`: see dicom::IdentityEdit. The
// error, or empty.
QString WorkstationIdentityEdit(const db::Statement& images, const dicom::FileValues& values,
                                const std::vector<db::Statement>& statements, QString* note,
                                const dicom::NamePartsChange* name = nullptr,
                                std::function<QString(db::Connection&)> confirm = {});

// Finishes or undoes what identity edits killed on their way left of the files this workstation
// reaches (dicom::FinishIdentityEdits): at the workstation's start and before Database Utilities
// opens. `waitMs` >= 0: nothing is done when the archive lock is not free by then (the next edit
// finishes them first). What was done or is left, for the log; empty when there was nothing.
QString FinishWorkstationEdits(int waitMs = -1);

// As a user's session opens the database (the workstation's start, a tool's verb run for a user):
// an edit killed in the middle is finished or undone then, not left until the next edit, without
// waiting for a busy archive lock. What was done goes to the log file.
void FinishEditsAtLogIn();

}  // namespace tavren::client

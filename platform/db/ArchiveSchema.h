#pragma once
// The archive server's own tables and indexes in the DICOM database, brought up on every start
// of the server (component "archive"), whatever version the DICOM schema records:
//
// - PendingConversions: the archive files still in the form they arrived in, one row per
//   file (its logical name, as ImageTable.Filename has it). A row is written before the image
//   row that names the file, and removed once the file was replaced by its converted form, so
//   a start after a crash takes up every conversion that had not finished.
// - Indexes on the patient names as queries compare them (without regard to case, trailing
//   blanks ignored; see Dialect::textLike), so a name search reads a small index instead of
//   the patient table.

#include "Migrations.h"

namespace tavren::db {

inline constexpr const char* kArchiveComponent = "archive";
inline constexpr const char* kPendingConversionsTable = "PendingConversions";

std::vector<Migration> archiveMigrations();

// Runs the archive server's migrations on a connection that has the DICOM database.
MigrationResult migrateArchiveTables(Connection& connection);

}  // namespace tavren::db

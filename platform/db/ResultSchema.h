#pragma once
// The result tables of the DICOM database: tblExamResult, one radiology result per study and
// modality (unique key on StudyUID and Modality), and tblExamResultHist, the copies of earlier
// result rows, a column-for-column twin of tblExamResult without its key. Component "result";
// the client runs it at start, the archive server at start and from its database window.

#include "Migrations.h"

namespace tavren::db {

inline constexpr const char* kResultComponent = "result";

std::vector<Migration> resultMigrations();

// Brings both result tables to their final columns; a second run changes nothing.
MigrationResult migrateResultTables(Connection& connection);

}  // namespace tavren::db

#pragma once
// The exam tables of the PACS database: tblExam, the exam areas of each modality (exam_id,
// exam_name, modality_code), and tblExamCode, the interpretation templates of an area
// (examcode_id, a 64-bit number the database assigns; exam_id; the template text examcode; the
// owning radiologist_id; Gender; the audit columns). Component "exam"; the client's shell
// migration runs it.

#include "Migrations.h"

namespace tavren::db {

inline constexpr const char* kExamComponent = "exam";
inline constexpr const char* kPacsDatabase = "PACS";

std::vector<Migration> examMigrations();

// Brings both exam tables to their columns; a second run changes nothing.
MigrationResult migrateExamTables(Connection& connection);

}  // namespace tavren::db

#pragma once
// The client's front-desk registrations: DICOM.Registration, one row per accession number
// registered for a patient. The registration list reads its first three columns by position, so
// ID (given by the database), RegDate and PatientID come first, in that order; Status starts "N"
// (not done) from the column's default. Component "registration"; the client's shell migration
// and the registration worklist window run it.

#include "Migrations.h"

namespace tavren::db {

inline constexpr const char* kRegistrationComponent = "registration";

std::vector<Migration> registrationMigrations();

// Brings DICOM.Registration to its columns; a second run changes nothing.
MigrationResult migrateRegistrationTable(Connection& connection);

}  // namespace tavren::db

#pragma once
// The tables and the view of the DICOM database that every program of the suite reads:
// PatientTable, StudyTable, SeriesTable, ImageTable, ImageRetrievalView, Events,
// Configuration, Fields, RemoteAETs, InstitutionTable, KeyImages, PredefWL and Settings.
// Other owners add their tables through their own migration lists (see Migrations.h).
//
// Unique keys guard the patient, study, series, image and key-image rows, so inserts can be
// upserts. The version the server's start-up check reads (Configuration.DBVersion) is
// kDicomDBVersion after the migrations ran.

#include "Migrations.h"

namespace tavren::db {

inline constexpr const char* kDicomComponent = "dicom";
inline constexpr const char* kDicomDatabase = "DICOM";
inline constexpr const char* kDicomDBVersion = "9";

std::vector<Migration> dicomMigrations();

// Runs the DICOM database's migrations on a connection that has the DICOM database.
MigrationResult migrateDicomDatabase(Connection& connection);

}  // namespace tavren::db

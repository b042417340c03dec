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

// A study of several exams (modalities) holds one status code (StudyTable.ResultStatus); each
// exam's result row keeps its own (tblExamResult.ResultStatus: its result state, printed and
// revised marks). A row that keeps none was written when the study's code was its own: by a
// study of one exam, or before rows kept a code, when the study's code was the state of its last
// save, whichever exam that was. Such a row's own code is the study's, except that a row that
// keeps its verification date was verified, and one without it, of a study whose code says
// verified while another of its rows keeps such a date, was left reported by its last save.
QString keptExamResultStatus(const QString& studyStatus, bool dated, bool otherDated);
// Gives every result row of study `studyUid` (of every study of more than one result row when it
// is empty) that keeps no code of its own the code above, and a verified one without its
// verification date the date of its last save, so that another exam's later save or verification
// changes neither. `results` and `studies` are the tables as the connection names them. False,
// with the error, when a statement fails.
bool keepExamResultStates(Connection& c, const QString& results, const QString& studies, const QString& studyUid,
                          QString* error);

}  // namespace tavren::db

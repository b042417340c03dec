#pragma once
// The client's schema checks over the tables it reads from the DICOM, PACS and build_file
// databases, in the groups of its "Database Updates" window. Component "client-admin" (recorded
// in DICOM's SchemaVersion): one version per group, in the order "UpdateDB" runs them. Each
// group checks before it changes: a column another migration already made is "Present", a text
// column is only ever widened, and a table this component does not own (the result tables,
// Settings, KeyImages, the exam tables, the doctors) is never created here: a missing one fails
// its group with its name, and a later run completes it. Every column a group gives
// tblExamResult it gives tblExamResultHist too, so the twins stay column for column.
//
// A group reports one line per column or table: "Added DICOM.StudyTable.RequestNum",
// "Widened build_file.tbCoDoctor.UserID to 30", "Present DICOM.Settings".

#include "Migrations.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

namespace tavren::db {

inline constexpr const char* kClientAdminComponent = "client-admin";

struct ClientAdminGroup {
  QString name;  // the window's button caption, or the routine's name for the three without one
  bool hasButton = true;
  std::function<bool(MigrationContext&)> apply;  // lines into ctx.log(); false with ctx.fail()
};
// The groups in "UpdateDB"'s order.
const std::vector<ClientAdminGroup>& clientAdminGroups();
std::vector<Migration> clientAdminMigrations();

// Brings the component to its newest version (run when the client opens its databases).
MigrationResult migrateClientAdmin(Connection& connection);
// Runs one group now, in its own transaction, whatever the recorded version: its lines, or its
// failure in error. Unknown names fail.
MigrationResult runClientAdminGroup(Connection& connection, const QString& name);

// A study row as the client's study insert writes it; RequestNum and ResultStatus start empty.
struct StudyInsert {
  QString StudyUID, PatientID_FKey;
  QDate StudyDate;
  QTime StudyTime;
  QString AccessionNumber, StudyID, ReferringPhysician_first, ReferringPhysician_middle, ReferringPhysician_last,
      ReferringPhysician_title, StudyDescription;
};
enum class InsertStudyOutcome { Inserted, Present, Failed };
// Inserts the study when its UID is not in StudyTable (named columns, bound values).
InsertStudyOutcome InsertStudy(Connection& connection, const StudyInsert& study, QString* error = nullptr);

}  // namespace tavren::db

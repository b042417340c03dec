#pragma once
// The Fields table: which request attribute is matched against which column at which query
// level, and which column answers it. The standard rows are written into an empty table by a
// migration on first start; "UpdateFields table" puts them back over whatever a site changed.

#include "platform/db/Migrations.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace tavren::server {

class DataBase;
class ServerLog;

struct FieldRow {
  int fieldID = 0;
  int groupID = 0;
  int elementID = 0;
  const char* fieldName = "";
  const char* fieldSource = "";
  const char* fieldMatch = nullptr;  // NULL in the table
  int forMatching = 0, forStoring = 0, isName = 0, isDate = 0;
  int patient = 0, studyStudy = 0, studyPatient = 0, series = 0, image = 0, filename = 0;
};

namespace QueryFields {

inline constexpr const char* kComponent = "queryfields";

// The 31 standard rows in FieldID order.
const std::vector<FieldRow>& StandardRows();
// The migrations of the component: the standard rows into an empty table.
std::vector<db::Migration> Migrations();
// Runs them on the server's connection; the outcome goes to the log.
db::MigrationResult EnsureFields(DataBase& database, ServerLog& log);
// "UpdateFields table": empties the table and writes the standard rows in one transaction.
// "Done" in the log on success; false (logged) otherwise, leaving the table as it was.
bool cmdUpdateFields_Click(DataBase& database, ServerLog& log);

}  // namespace QueryFields
}  // namespace tavren::server

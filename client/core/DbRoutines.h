#pragma once
// modMain's database routines: every statement of the client's windows reaches the shared
// connection (Client().DBConnection) through these, each with its own way of failing. Values
// are bound; a logged statement shows its placeholders, never the values.

#include "platform/db/Connection.h"

#include <QString>
#include <optional>

class QWidget;

namespace tavren::client {

// A statement on the shared connection; a failed cursor when it is not open.
db::Cursor RunOnClient(const db::Statement& sql);
// database.table in the shared connection's dialect.
QString ClientTable(const char* database, const char* name);

// Runs a statement; a failure is logged (its description alone) and goes no further.
void ExecuteSQL(const db::Statement& sql);
// The same for statements that return no rows.
void OpenSQL(const db::Statement& sql);
// The rows, or nothing with failed set (the log line: the description, a blank, the statement).
std::optional<db::Cursor> QueryOnce(const db::Statement& sql, bool& failed);
// As QueryOnce; on a failure reopens the connection (ReconnectDB) and tries once more.
std::optional<db::Cursor> QueryWithReconnect(const db::Statement& sql, bool& failed);
// Closes and reopens the shared connection and says how that went.
void ReconnectDB();
// A one-off change: "Updated." on success; "Update already done." when the database says the
// change is there already; any other failure logs its own text. An empty statement logs
// "No query." and leaves failed as it was.
void RunUpdateSQL(const db::Statement& sql, bool& failed);
// Each single quote doubled (for texts shown or stored in that form; no SQL is built with it).
QString QuoteSQL(const QString& text);

// "LAST, FIRST MIDDLE" of an employee, trimmed; "" for an empty ID or no row. Throws ClientError.
QString GetEmployeeName(const QString& employeeId);
// The ID of the one employee whose name GetEmployeeName gives as `employeeName` (letter case
// aside); "" when no employee or more than one has that name. Throws ClientError.
QString GetEmployeeIdByName(const QString& employeeName);
// "LAST, FIRST MIDDLE DOCTORID" of a doctor, or ""; email and cellPhone are set only when a row
// is found (emailadd, else email).
QString GetDoctorContact(const QString& doctorId, QString& email, QString& cellPhone);
// The host's browse grid on the doctors table. Throws ClientError without the host.
void BrowseDoctors(bool allowDelete, QWidget* parent);
// Fills WLPresets from PredefWL ordered by modality and sort order.
void LoadPredefWL();

// A full name from parts that may be NULL: "LAST, FIRST MIDDLE", trimmed.
QString JoinName(const QString& last, const QString& first, const QString& middle);
// The same for a printed page or a subject, of the parts that are there: the comma stands only
// between a last name and given names, so a name without parts is "", never ",".
QString JoinPresentName(const QString& last, const QString& first, const QString& middle);

}  // namespace tavren::client

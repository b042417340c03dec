/*
 * Sends SQL over the client's one shared connection and builds employee lookups, doctor contacts
 * and display presets on top of it. RunOnClient is the single point where statements are executed,
 * and it reports a missing connection as a failed cursor, so the other functions need only test
 * ok(). From there they part: some log and carry on, some set a flag, and the employee lookups
 * throw ClientError. ReconnectDB is the only function here that reopens the connection explicitly,
 * and QueryWithReconnect calls it between two attempts.
 */
#include "DbRoutines.h"

#include "ClientError.h"
#include "ClientState.h"
#include "LogRoutines.h"

#include "platform/shell/Shell.h"
#include "platform/ui/PromptService.h"

#include <QCoreApplication>
#include <QWidget>
#include <QRegularExpression>

namespace tavren::client {

namespace {

// Whether a failed change reports that what it adds is there already.
bool alreadyPresent(const QString& error) {
  // Compiled once and kept for later calls. Letter case is ignored, so "Duplicate column name:
  // Width" and "table X already exists" both count.
  static const QRegularExpression re(QStringLiteral("duplicate column|already exists"),
                                     QRegularExpression::CaseInsensitiveOption);
  return re.match(error).hasMatch();
}

}  // namespace

db::Cursor RunOnClient(const db::Statement& sql) {
  db::Connection* c = Client().DBConnection;
  if (!c) return db::Cursor::failed(QStringLiteral("The database connection is not open."));
  // A lost connection is opened again first; when it cannot be, the cursor says why.
  return c->exec(sql);
}

QString ClientTable(const char* database, const char* name) {
  db::Connection* c = Client().DBConnection;
  // Without a connection the name is built in the SQLite form, so callers get text instead of a
  // null access; the statement using it then fails in RunOnClient.
  const db::Dialect d = c ? c->dialect() : db::Dialect(db::Backend::SQLite);
  return d.table(QString::fromLatin1(database), QString::fromLatin1(name));
}

void ExecuteSQL(const db::Statement& sql) {
  auto c = RunOnClient(sql);
  if (!c.ok()) LogMessage(c.error());
}

void OpenSQL(const db::Statement& sql) { ExecuteSQL(sql); }

std::optional<db::Cursor> QueryOnce(const db::Statement& sql, bool& failed) {
  auto c = RunOnClient(sql);
  if (!c.ok()) {
    LogMessage(c.error() + QLatin1Char(' ') + sql.sql);
    failed = true;
    return std::nullopt;
  }
  failed = false;
  return c;
}

// The flag ends up describing the last attempt: a first failure that the retry cures leaves it
// false. When both attempts fail, the log holds two lines, one from here and one from QueryOnce.
std::optional<db::Cursor> QueryWithReconnect(const db::Statement& sql, bool& failed) {
  auto c = RunOnClient(sql);
  if (c.ok()) {
    failed = false;
    return c;
  }
  LogMessage(c.error() + QLatin1Char(' ') + sql.sql);
  ReconnectDB();
  return QueryOnce(sql, failed);
}

void ReconnectDB() {
  db::Connection* c = Client().DBConnection;
  // A connection that was never created gives the same message as one that cannot be reopened.
  const bool ok = c && c->reopen();
  ui::prompts().message(ok ? "DB Connected. Try saving again. "
                           : "Cannot connect to db. Copy result and save result to text file or try again later.");
}

void RunUpdateSQL(const db::Statement& sql, bool& failed) {
  if (sql.sql.trimmed().isEmpty()) {
    LogMessage(QStringLiteral("No query."));
    return;
  }
  auto c = RunOnClient(sql);
  if (!c.ok()) {
    // Set for a change that is already there too; only the log line tells that case from a real
    // failure.
    failed = true;
    LogMessage(alreadyPresent(c.error()) ? QStringLiteral("Update already done.") : c.error());
    return;
  }
  failed = false;
  LogMessage(QStringLiteral("Updated."));
  // Pending window events are handled here, so other handlers may run before this function returns
  // to its caller.
  QCoreApplication::processEvents();
}

QString QuoteSQL(const QString& text) {
  // Works on a copy because replace() changes the string in place. "O'Brien" becomes "O''Brien".
  QString t = text;
  return t.replace(QLatin1Char('\''), QStringLiteral("''"));
}

QString JoinName(const QString& last, const QString& first, const QString& middle) {
  // The comma stays even when parts are empty: "CRUZ" alone gives "CRUZ,", and three empty parts
  // give ",". GetEmployeeIdByName compares against exactly this form.
  return (last.trimmed() + QStringLiteral(", ") + first.trimmed() + QLatin1Char(' ') + middle.trimmed()).trimmed();
}

QString JoinPresentName(const QString& last, const QString& first, const QString& middle) {
  const QString family = last.trimmed();
  const QString given = (first.trimmed() + QLatin1Char(' ') + middle.trimmed()).trimmed();
  // With one side empty, joining the two simply gives the other, so "CRUZ" stays "CRUZ" and no
  // comma appears.
  if (family.isEmpty() || given.isEmpty()) return family + given;
  return family + QStringLiteral(", ") + given;
}

QString GetEmployeeName(const QString& employeeId) {
  if (employeeId.isEmpty()) return {};
  auto c = RunOnClient(db::Statement(
      QStringLiteral("SELECT Lastname, FirstName, MiddleName FROM %1 WHERE EmployeeID = ?").arg(ClientTable("Password", "tbPasswordMaster")),
      {employeeId}));
  if (!c.ok()) throw ClientError(c.error());
  if (!c.next()) return {};
  return JoinName(c.text(QStringLiteral("Lastname")), c.text(QStringLiteral("FirstName")),
                  c.text(QStringLiteral("MiddleName")));
}

QString GetEmployeeIdByName(const QString& employeeName) {
  const QString wanted = employeeName.trimmed();
  if (wanted.isEmpty()) return {};
  // The wanted text is a composed name, not a column, so every employee is read and composed with
  // JoinName before comparing.
  auto c = RunOnClient(db::Statement(QStringLiteral("SELECT EmployeeID, Lastname, FirstName, MiddleName FROM %1")
                                         .arg(ClientTable("Password", "tbPasswordMaster"))));
  if (!c.ok()) throw ClientError(c.error());
  QString id;
  while (c.next()) {
    const QString name = JoinName(c.text(QStringLiteral("Lastname")), c.text(QStringLiteral("FirstName")),
                                  c.text(QStringLiteral("MiddleName")));
    if (name.compare(wanted, Qt::CaseInsensitive) != 0) continue;
    // A repeated row with the same ID is no conflict; only a second, different ID makes the name
    // ambiguous.
    const QString found = c.text(QStringLiteral("EmployeeID"));
    // Two employees of one name: either could be meant, so neither is named.
    if (!id.isEmpty() && id != found) return {};
    id = found;
  }
  return id;
}

QString GetDoctorContact(const QString& doctorId, QString& email, QString& cellPhone) {
  if (doctorId.trimmed().isEmpty()) return {};
  QString name;
  auto c = RunOnClient(db::Statement(QStringLiteral("SELECT doctorid, lastname, firstname, middlename, emailadd, email, CellPhone "
                                            "FROM %1 WHERE doctorid = ?")
                                 .arg(ClientTable("build_file", "tbcodoctor")),
                             {doctorId}));
  if (!c.ok()) {
    LogMessage(c.error());
    return name;
  }
  if (!c.next()) return name;
  // The ID comes from the row and follows the name after a blank, as in "CRUZ, ANA B 17".
  name = JoinName(c.text(QStringLiteral("lastname")), c.text(QStringLiteral("firstname")),
                  c.text(QStringLiteral("middlename"))) +
         QLatin1Char(' ') + c.text(QStringLiteral("doctorid"));
  email = c.text(QStringLiteral("emailadd"));
  if (email.isEmpty()) email = c.text(QStringLiteral("email"));
  cellPhone = c.text(QStringLiteral("CellPhone"));
  return name;
}

void BrowseDoctors(bool allowDelete, QWidget* parent) {
  ClientState& s = Client();
  if (!s.HostAvailable || !s.HostProgram || !s.HostTVrn) throw ClientError(QStringLiteral("The host program is not available."));
  s.HostTVrn->setStaffAllowEdit(true);
  s.HostProgram->setStaffAllowDelete(allowDelete);
  QObject* browse = s.HostProgram->Browse();
  if (!browse) throw ClientError(QStringLiteral("The host has no browse grid."));
  // Init runs before any property is set, so the values below are applied after whatever it does.
  QMetaObject::invokeMethod(browse, "Init");
  const std::pair<const char*, QVariant> properties[] = {
      {"PropTable", QStringLiteral("tbCoDoctor")},
      {"PropDatabaseName", QStringLiteral("Build_File")},
      {"PropOperation", allowDelete ? QStringLiteral("FAED") : QStringLiteral("FAE")},
      {"PropFindField1", QStringLiteral("LastName")},
      {"PropFindLabel1", QStringLiteral("LastName")},
      {"PropParentWindow", QVariant::fromValue(static_cast<QObject*>(parent))},
      {"propviewtoload", QStringLiteral("AddDoctor")},
      {"PropFieldNameID", QStringLiteral("DoctorID")},
      {"PropFormUseOnlyBrowseFields", true},
      {"PropFieldNameDesc", QStringLiteral("LastName")},
      {"PropUseAuditStamps", false},
      {"PropFieldNameID", QStringLiteral("DoctorID")},
      {"PropAutoFillField3", QStringLiteral("A")}};
  // Properties are set by name at run time, in the order listed; a misspelt name brings no compile
  // error.
  for (const auto& [name, value] : properties) browse->setProperty(name, value);
  // Comes last, once the grid has its table, fields and parent window.
  s.HostProgram->newbrowse();
}

void LoadPredefWL() {
  ClientState& s = Client();
  auto c = RunOnClient(db::Statement(QStringLiteral("SELECT ID, Description, Modality, Width, %1, SortOrder FROM %2 "
                                            "ORDER BY Modality, SortOrder")
                                 .arg(QStringLiteral("Level"), ClientTable("DICOM", "PredefWL"))));
  // A table that cannot be read leaves the presets counted as they were.
  if (!c.ok()) {
    LogMessage(QStringLiteral("Create PredefWL under admin options"));
    return;
  }
  // Reset only after the read has succeeded. From here the count grows row by row.
  s.WLPresetCount = 0;
  while (c.next()) {
    ++s.WLPresetCount;
    // The array grows but does not shrink, so after a shorter reload old entries remain behind the
    // count. Readers must stop at WLPresetCount, not at the array's size.
    if (s.WLPresets.size() < s.WLPresetCount) s.WLPresets.resize(s.WLPresetCount);
    s.WLPresets[s.WLPresetCount - 1] = {c.value(0), c.value(1), c.value(2), c.value(3), c.value(4), c.value(5)};
  }
}

}  // namespace tavren::client

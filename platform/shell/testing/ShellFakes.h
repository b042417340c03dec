/*
 * Lets shell code run against in-memory objects, so a test can set the answers first and compare
 * plain string lists afterwards. One host object plays program, database and browse object at
 * once, so calls made through any of those roles land in a single list whose order can be checked.
 * Rows take a longer path: the host hands out a recordset, which collects fields and gives the
 * finished row back to the host on Update. The user and report objects keep lists of their own, so
 * order between objects is not recorded.
 */
#pragma once
// Recording stand-ins of the shell's objects for tests: a host program object with its database
// object, a current-user object and a report component. Each records what it was asked, in
// order; a member named in `failing` fails with the reason "<member> failed".

#include "platform/shell/Shell.h"

#include <QObject>
#include <QTimer>

#include <stdexcept>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

namespace tavren::shell::testing {

class RecordingHost : public QObject, public HostProgram, public HostDatabase {
  Q_OBJECT
  Q_INTERFACES(tavren::shell::HostProgram)
 public:
  QStringList log;             // AddLog lines
  QList<QVariantMap> records;  // rows written through opentable, with their "table"
  QStringList calls;           // every other member, with its arguments
  // Matched exactly, case included, against the member name. "Update" belongs here too, although
  // it is a recordset member: with only that name set, opentable succeeds and the later Update
  // fails.
  QSet<QString> failing;       // members that fail
  QString name = QStringLiteral("Host");

  HostDatabase* DB() override { return this; }
  void AddLog(const QString& text) override { log << text; }
  QString Name() const override { return name; }
  // The browse object: the properties set on it stay on this object.
  QObject* Browse() override { return this; }
  void newbrowse() override { calls << QStringLiteral("newbrowse"); }
  // The flag is formatted as a number: true gives "StaffAllowDelete 1", false "StaffAllowDelete
  // 0".
  void setStaffAllowDelete(bool allow) override { calls << QStringLiteral("StaffAllowDelete %1").arg(allow); }
  void setStaffAllowadd(bool allow) override { calls << QStringLiteral("StaffAllowadd %1").arg(allow); }
  void setStaffAllowEdit(bool allow) override { calls << QStringLiteral("StaffAllowEdit %1").arg(allow); }

  void setLogon(const QString& server, const QString& user, const QString& password, int driver,
                const QString& method) override {
    // Only the bare name goes into `calls`; the arguments, password included, are kept in `logon`,
    // which each call replaces.
    calls << "setLogon";
    logon = {server, user, password, QString::number(driver), method};
  }
  QStringList logon;  // server, user, password, driver, method of the last setLogon
  // Has no error parameter, so it bypasses step() and a failure is just false.
  bool Connect() override {
    calls << "Connect";
    return !failing.contains("Connect");
  }
  bool addfield(const QString& table, const QString& field, const QString& type, QString* error) override {
    return step(QStringLiteral("addfield %1 %2 %3").arg(table, field, type), "addfield", error);
  }
  // The brackets keep an empty `extra` visible: module M and table T give "MakeTable M T []".
  bool MakeTable(const QString& module, const QString& table, const QString& extra, QString* error) override {
    return step(QStringLiteral("MakeTable %1 %2 [%3]").arg(module, table, extra), "MakeTable", error);
  }
  // Defined below RecordingRecordset, because creating one needs its complete type.
  std::unique_ptr<HostRecordset> opentable(const QString& table, QString* error) override;
  bool SaveValue(const QString& section, const QString& key, const QString& value, QString* error) override {
    return step(QStringLiteral("SaveValue %1 %2 %3").arg(section, key, value), "SaveValue", error);
  }
  bool SaveModuleSettings(ShellModule& module, QString* error) override {
    return step(QStringLiteral("SaveModuleSettings %1").arg(module.DBVersionDetected()), "SaveModuleSettings", error);
  }
  QString DBTableSeprator() const override { return QStringLiteral(".."); }
  bool OpenTableSQL(const QString& statement, QString* error) override {
    return step(QStringLiteral("OpenTableSQL %1").arg(statement), "OpenTableSQL", error);
  }
  bool DefaultSettingsWindowSize(const QString& window, int size, QString* error) override {
    return step(QStringLiteral("DefaultSettingsWindowSize %1 %2").arg(window).arg(size), "DefaultSettingsWindowSize", error);
  }
  // `module` is only read, so the caller's pointer stays as it was; a null one is recorded with an
  // empty name.
  bool ShowDBUtils(ShellModule*& module, QString* error) override {
    return step(QStringLiteral("ShowDBUtils %1").arg(module ? module->ModuleName() : QString()), "ShowDBUtils", error);
  }

  // Records the call before looking at `failing`, so a refused attempt still shows up in `calls`.
  // With "addfield" in `failing`, the attempt is listed, `error` becomes "addfield failed" and the
  // result is false. On success `error` is left untouched, so old text in it survives; it may be
  // null. Public because the recordset reports through it as well.
  bool step(const QString& call, const char* member, QString* error) {
    calls << call;
    if (!failing.contains(QLatin1String(member))) return true;
    if (error) *error = QStringLiteral("%1 failed").arg(QLatin1String(member));
    return false;
  }
};

// Expects AddNew, then setField for each column, then Update. Only Update leaves a trace in the
// host.
class RecordingRecordset : public HostRecordset {
 public:
  // Keeps a reference to the host, which must therefore outlive the recordset.
  RecordingRecordset(RecordingHost& host, QString table) : host_(host), table_(std::move(table)) {}
  // Starts a fresh row holding just the table name; fields set since the last Update are dropped.
  void AddNew() override { row_ = {{"table", table_}}; }
  void setField(const QString& column, const QVariant& value) override { row_[column] = value; }
  // A failed Update adds nothing to `records` but keeps the row, so it can be tried again. The row
  // also stays after a success: a second Update without AddNew appends it once more.
  bool Update(QString* error) override {
    if (!host_.step(QStringLiteral("Update %1").arg(table_), "Update", error)) return false;
    host_.records << row_;
    return true;
  }

 private:
  RecordingHost& host_;
  QString table_;
  QVariantMap row_;
};

// `inline` lets several source files include this header without duplicate definitions.
inline std::unique_ptr<HostRecordset> RecordingHost::opentable(const QString& table, QString* error) {
  if (!step(QStringLiteral("opentable %1").arg(table), "opentable", error)) return nullptr;
  return std::make_unique<RecordingRecordset>(*this, table);
}

// The second host object: it keeps the program it is given and passes the edit flag on.
class RecordingHostCore : public QObject, public HostFramework {
  Q_OBJECT
  Q_INTERFACES(tavren::shell::HostFramework)
 public:
  // Not owned; while it is null, the edit flag is dropped silently.
  HostProgram* program = nullptr;
  void setProgram(HostProgram* value) override { program = value; }
  void setStaffAllowEdit(bool allow) override {
    if (program) program->setStaffAllowEdit(allow);
  }
};

// A logged-in user whose answers the test sets.
class RecordingUser : public QObject, public CurrentUser {
  Q_OBJECT
  Q_INTERFACES(tavren::shell::CurrentUser)
 public:
  QStringList calls;
  QString deptCode, company, employeeCode, employeeName, userID, serverName, serverPassword, database, driver;
  bool connected = true;
  // Not owned, and handed out whatever `connected` says.
  db::Connection* connection = nullptr;
  QString validatedCode;         // what ValidateUserID answers
  bool updateSucceeds = true;    // what GetUpdates answers
  QWidget* owner = nullptr;

  QString PasswordDeptCode() const override { return deptCode; }
  void setPasswordDeptCode(const QString& code) override { deptCode = code; }
  void ShowMain() override { calls << "ShowMain"; }
  bool Connected() const override { return connected; }
  void setConnected(bool value) override { connected = value; }
  db::Connection* SqlConnection() override { return connection; }
  QString CompanyName() const override { return company; }
  QString EmployeeCode() const override { return employeeCode; }
  QString EmployeeName() const override { return employeeName; }
  QString UserID() const override { return userID; }
  QString ServerName() const override { return serverName; }
  QString ServerPassword() const override { return serverPassword; }
  QString TavrenPassword() const override { return {}; }
  QString driverconnection() const override { return driver; }
  QString Database() const override { return database; }
  // The answer is `validatedCode` whatever code is passed, and `ask` is only recorded.
  QString ValidateUserID(const QString& code, bool ask) override {
    calls << QStringLiteral("ValidateUserID %1 %2").arg(code).arg(ask);
    return validatedCode;
  }
  bool GetUpdates(const QString& folder, const QString& location, const QString& file, bool ask, QString* error) override {
    calls << QStringLiteral("GetUpdates %1 %2 %3 %4").arg(folder, location, file).arg(ask);
    if (!updateSucceeds && error) *error = QStringLiteral("GetUpdates failed");
    return updateSucceeds;
  }
  // ChangeServer drops the connection; it stands again after this many ms (-1: never). An error
  // text makes ChangeServer throw it.
  int connectAfterMs = 0;
  QString changeServerThrows;
  bool ChangeServer(const QString& server, const QString& password, bool& sameUser, QString* error) override {
    (void)error;
    calls << QStringLiteral("ChangeServer %1 %2 %3").arg(server, password).arg(sameUser);
    // Thrown after the call is recorded but before the connection drops, so `connected` keeps its
    // value.
    if (!changeServerThrows.isEmpty()) throw std::runtime_error(changeServerThrows.toStdString());
    connected = false;
    // Needs a running event loop, even with 0 ms: `connected` is still false when ChangeServer
    // returns. Passing `this` as context cancels the callback if the user is destroyed first.
    if (connectAfterMs >= 0) QTimer::singleShot(connectAfterMs, this, [this] { connected = true; });
    return true;
  }
  // Succeeds for any code and password and leaves `connected` alone; after ChangeServer only the
  // timer or setConnected restores it.
  bool loginuser(const QString& code, const QString& password, QString* error) override {
    (void)error;
    calls << QStringLiteral("loginuser %1 %2").arg(code, password);
    return true;
  }
  QWidget* hwndParentForm() const override { return owner; }
  void setHwndParentForm(QWidget* window) override { owner = window; }
};

// A report component that records the reports it was asked to show.
class RecordingReport : public QObject, public ReportComponent {
  Q_OBJECT
  Q_INTERFACES(tavren::shell::ReportComponent)
 public:
  QStringList calls;
  CurrentUser* user = nullptr;
  QString exepath;
  bool succeeds = true;

  void setTAVRENUser(CurrentUser* value) override { user = value; }
  void setExepath(const QString& folder) override { exepath = folder; }
  bool OpenMainReport(const QString& file, const QString& selection, const QString& formula, const QString& reserved,
                      QString* error) override {
    // The bars keep empty arguments apart: a file "a.rpt" with nothing else gives "OpenMainReport
    // a.rpt|||".
    calls << QStringLiteral("OpenMainReport %1|%2|%3|%4").arg(file, selection, formula, reserved);
    if (!succeeds && error) *error = QStringLiteral("OpenMainReport failed");
    return succeeds;
  }
};

}  // namespace tavren::shell::testing

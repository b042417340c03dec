#pragma once
// What a module hosted by the workstation shell sees of it, and what the shell sees of a module.
//
// The shell is outside the system: its host framework objects (the program object with its
// database object, the second framework object) and its current-user object reach the client
// through these interfaces. Members keep the names the client calls them by. A failing call
// returns false with its reason, which the caller handles as its own rules say.

#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

class QWidget;

namespace tavren::db {
class Connection;
}

namespace tavren::shell {

class ShellModule;

// One open table of the host database that accepts new records.
class HostRecordset {
 public:
  virtual ~HostRecordset() = default;
  virtual void AddNew() = 0;
  virtual void setField(const QString& column, const QVariant& value) = 0;
  virtual bool Update(QString* error) = 0;
};

// The host database object (the program object's DB).
class HostDatabase {
 public:
  virtual ~HostDatabase() = default;
  // Stored for Connect: server, user, password, driver number, driver connection text.
  virtual void setLogon(const QString& dbServerName, const QString& dbUser, const QString& dbPassword, int dbDriver,
                        const QString& driverMethod) = 0;
  virtual bool Connect() = 0;
  virtual bool addfield(const QString& table, const QString& field, const QString& type, QString* error) = 0;
  // The table in the module's database with the host's ID and Name columns, then the extra ones.
  virtual bool MakeTable(const QString& module, const QString& table, const QString& extraColumns, QString* error) = 0;
  virtual std::unique_ptr<HostRecordset> opentable(const QString& table, QString* error) = 0;
  virtual bool SaveValue(const QString& section, const QString& key, const QString& value, QString* error) = 0;
  virtual bool SaveModuleSettings(ShellModule& module, QString* error) = 0;

  // Members a host may lack; the defaults say so.
  // The text between a database or module name and a table name ("DICOM..RemoteAETs").
  virtual QString DBTableSeprator() const { return QStringLiteral(".."); }
  // Runs one statement of the module's own (never text taken from outside).
  virtual bool OpenTableSQL(const QString& statement, QString* error) {
    Q_UNUSED(statement) return unsupported("OpenTableSQL", error);
  }
  virtual bool DefaultSettingsWindowSize(const QString& windowName, int size, QString* error) {
    Q_UNUSED(windowName) Q_UNUSED(size) return unsupported("DefaultSettingsWindowSize", error);
  }
  // One transaction over the rows the next recordsets write, so that rows meant together are
  // written all or none. A host without them writes each row as it is updated.
  virtual bool HasTransactions() const { return false; }
  virtual bool BeginTrans(QString* error) { return unsupported("BeginTrans", error); }
  virtual bool CommitTrans(QString* error) { return unsupported("CommitTrans", error); }
  virtual void RollbackTrans() {}
  // The host's database utilities for the module. The host may hand back another module object
  // in `module`, which the caller keeps from then on.
  virtual bool ShowDBUtils(ShellModule*& module, QString* error) {
    Q_UNUSED(module) return unsupported("ShowDBUtils", error);
  }

 protected:
  static bool unsupported(const char* member, QString* error) {
    if (error) *error = QStringLiteral("The host database object has no %1.").arg(QLatin1String(member));
    return false;
  }
};

// The host framework's program object.
class HostProgram {
 public:
  virtual ~HostProgram() = default;
  virtual HostDatabase* DB() = 0;
  virtual void AddLog(const QString& text) = 0;
  // The database that holds the host's ListView table.
  virtual QString Name() const = 0;
  // The browse grid: its properties are set by name (PropTable, PropOperation, ...), then
  // newbrowse shows it.
  virtual QObject* Browse() = 0;
  virtual void newbrowse() = 0;
  virtual void setStaffAllowDelete(bool allow) = 0;
  // The other rights flags of the next browse; a host without them ignores them.
  virtual void setStaffAllowadd(bool allow) { Q_UNUSED(allow) }
  virtual void setStaffAllowEdit(bool allow) { Q_UNUSED(allow) }
};

// The second host framework object.
class HostFramework {
 public:
  virtual ~HostFramework() = default;
  virtual void setProgram(HostProgram* program) = 0;
  virtual void setStaffAllowEdit(bool allow) = 0;
};

// The logged-in user of the shell and the connection every statement of the client runs on.
class CurrentUser {
 public:
  virtual ~CurrentUser() = default;
  virtual QString PasswordDeptCode() const = 0;
  virtual void setPasswordDeptCode(const QString& code) = 0;
  // The shell's login; returns when it is over, Connected tells how it went.
  virtual void ShowMain() = 0;
  virtual bool Connected() const = 0;
  virtual void setConnected(bool connected) = 0;
  // Nothing while nobody is logged in.
  virtual db::Connection* SqlConnection() = 0;
  virtual QString CompanyName() const = 0;
  virtual QString EmployeeCode() const = 0;
  virtual QString EmployeeName() const = 0;
  virtual QString UserID() const = 0;
  virtual QString ServerName() const = 0;
  virtual QString ServerPassword() const = 0;
  virtual QString TavrenPassword() const = 0;
  virtual QString driverconnection() const = 0;
  virtual QString Database() const = 0;

  // Members a shell may lack; the defaults say so.
  // Asks the user to prove who they are: the validated code, anything else when not validated.
  virtual QString ValidateUserID(const QString& employeeCode, bool ask) {
    Q_UNUSED(employeeCode) Q_UNUSED(ask) return {};
  }
  // Updates the program; true on success, else the reason.
  virtual bool GetUpdates(const QString& programFolder, const QString& updateLocation, const QString& programFile,
                          bool ask, QString* error) {
    Q_UNUSED(programFolder) Q_UNUSED(updateLocation) Q_UNUSED(programFile) Q_UNUSED(ask)
    if (error) *error = QStringLiteral("This shell offers no program update.");
    return false;
  }
  // Moves the login's SQL connection to another database server (the site's server password
  // given); with sameUser the caller logs the same user in again there, else the shell may ask
  // for another. Connected tells when the new connection stands. False with the reason when it
  // cannot be started.
  virtual bool ChangeServer(const QString& serverName, const QString& serverPassword, bool& sameUser, QString* error) {
    Q_UNUSED(serverName) Q_UNUSED(serverPassword) Q_UNUSED(sameUser)
    if (error) *error = QStringLiteral("This shell offers no change of server.");
    return false;
  }
  // Logs a user in on the current server; false with the reason.
  virtual bool loginuser(const QString& employeeCode, const QString& password, QString* error) {
    Q_UNUSED(employeeCode) Q_UNUSED(password)
    if (error) *error = QStringLiteral("This shell offers no login by code.");
    return false;
  }
  // The window the shell's own dialogs belong to.
  virtual QWidget* hwndParentForm() const { return nullptr; }
  virtual void setHwndParentForm(QWidget* owner) { Q_UNUSED(owner) }
};

// The shell's report component ("TAVRENClasses.clsTAVREN").
class ReportComponent {
 public:
  virtual ~ReportComponent() = default;
  virtual void setTAVRENUser(CurrentUser* user) = 0;
  virtual void setExepath(const QString& programFolder) = 0;
  // Shows the report file with its selection and formula; false with the reason when it cannot.
  virtual bool OpenMainReport(const QString& reportFile, const QString& selectionFormula, const QString& formulaText,
                              const QString& reserved, QString* error) = 0;
};

// The module side of a program the shell hosts (the same members in every module).
class ShellModule {
 public:
  virtual ~ShellModule() = default;
  virtual QString ModuleName() const = 0;
  virtual int VersionProgram() const = 0;
  virtual int DBVersionProgram() const = 0;
  virtual int DBVersionDetected() const = 0;
  virtual void setDBVersionDetected(int version) = 0;
  virtual HostProgram* Program() const = 0;
  virtual void setProgram(HostProgram* program) = 0;
  virtual QString EXEPath() const = 0;
  virtual void setEXEPath(const QString& path) = 0;
  virtual void ShowMenu() = 0;
  // False (with the reason) when a step that reaches the shell as an error failed.
  virtual bool DBConvert(QString* error) = 0;
  virtual bool MakeTable(const QString& tableName, QString* error) = 0;
  virtual bool MakeDB(QString* error) = 0;
  virtual void MakeRecords(const QString& tableName) = 0;
  virtual void RemakeRecords() = 0;
  virtual void DefaultListViews(const QString& table) = 0;
  virtual bool DefaultWindowSettings(QString* error) = 0;
  virtual bool DefaultOptions(QString* error) = 0;
  virtual void CloseAllWindows() = 0;
};

}  // namespace tavren::shell

Q_DECLARE_INTERFACE(tavren::shell::CurrentUser, "org.tavren.shell.CurrentUser/1")
Q_DECLARE_INTERFACE(tavren::shell::ShellModule, "org.tavren.shell.ShellModule/1")
Q_DECLARE_INTERFACE(tavren::shell::HostProgram, "org.tavren.shell.HostProgram/1")
Q_DECLARE_INTERFACE(tavren::shell::HostFramework, "org.tavren.shell.HostFramework/1")
Q_DECLARE_INTERFACE(tavren::shell::ReportComponent, "org.tavren.shell.ReportComponent/1")

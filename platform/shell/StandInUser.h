#pragma once
// The stand-in of the shell's current-user object ("TAVREN_User.clsCurrentUser"): logs a user
// in from the password database and holds the connection every statement of the client runs
// on, with the DICOM, PACS and fixture databases. The connection settings come from the
// configuration folder's DBServer.txt (the embedded SQLite files without it); its password is
// kept in memory only and never logged.

#include "Shell.h"

#include "platform/db/Connection.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace tavren::shell {

class StandInUser : public QObject, public CurrentUser {
  Q_OBJECT
  Q_INTERFACES(tavren::shell::CurrentUser)

 public:
  // Asks for a user code and password; false when the person gave up.
  using CredentialsSource = std::function<bool(QString& code, QString& password)>;

  explicit StandInUser(CredentialsSource credentials = {}, QObject* parent = nullptr);
  ~StandInUser() override;

  // Logs the user in: true and Connected when code and password are right. A wrong password
  // (or any failure) leaves no connection; the reason goes to lastError().
  Q_INVOKABLE bool LogIn(const QString& code, const QString& password);
  // Asks the logged-in user (through the credentials source) to prove who they are: the code
  // whose password was given, nothing when not validated or not asked.
  QString ValidateUserID(const QString& employeeCode, bool ask) override;
  QString lastError() const { return lastError_; }
  // Runs the suite's checked program update (platform/net/ProgramUpdate.h) for ProgramFile in
  // ProgramFolder, fetched from the update server's place for the location ("PACS\server" ->
  // "/apps/pacs/server/"). With Ask, "Done. Run Program?" is put through the confirmation (when
  // one is set): Yes starts the new program with this one's arguments and ends this one.
  bool GetUpdates(const QString& programFolder, const QString& updateLocation, const QString& programFile, bool ask,
                  QString* error) override;
  using Confirmation = std::function<bool(const QString& question)>;
  void setConfirmation(Confirmation confirm) { confirm_ = std::move(confirm); }

  // Opens the same backend on another server (a folder for SQLite, a host for PostgreSQL) with
  // the server password given. Without sameUser the user is asked (credentials source) and
  // checked there at once; with it, loginuser does that. The former connection stays usable
  // until the new login stands.
  bool ChangeServer(const QString& serverName, const QString& serverPassword, bool& sameUser, QString* error) override;
  bool loginuser(const QString& employeeCode, const QString& password, QString* error) override;

  QString PasswordDeptCode() const override { return deptCode_; }
  void setPasswordDeptCode(const QString& code) override { deptCode_ = code; }
  void ShowMain() override;
  bool Connected() const override { return connected_; }
  void setConnected(bool connected) override;
  db::Connection* SqlConnection() override { return connection_.get(); }
  QString CompanyName() const override { return company_; }
  QString EmployeeCode() const override { return employeeCode_; }
  QString EmployeeName() const override { return employeeName_; }
  QString UserID() const override { return settings_.user; }
  QString ServerName() const override { return settings_.backend == db::Backend::SQLite ? settings_.directory : settings_.host; }
  QString ServerPassword() const override { return settings_.password; }
  // The password of the login in force, which "Connect using current User ID" gives a remote
  // site; kept in memory only, never logged or shown.
  QString TavrenPassword() const override { return password_; }
  QString driverconnection() const override { return settings_.provider; }
  QString Database() const override { return settings_.database; }

 private:
  CredentialsSource credentials_;
  Confirmation confirm_;
  bool adopt(std::unique_ptr<db::Connection> connection, const db::ConnectionSettings& settings, const QString& code,
             const QString& password, QString* error);
  std::unique_ptr<db::Connection> connection_, pending_;
  // Connections replaced by a change of server: callers may still hold them until they read
  // the new one.
  std::vector<std::unique_ptr<db::Connection>> retired_;
  db::ConnectionSettings settings_, pendingSettings_;
  QString deptCode_, company_, employeeCode_, employeeName_, password_, lastError_;
  bool connected_ = false;
};

// Opens the shell's connection (DBServer.txt or the embedded default) with its databases, made
// on first run.
std::unique_ptr<db::Connection> openShellConnection(QString* error, db::ConnectionSettings* used = nullptr);

}  // namespace tavren::shell

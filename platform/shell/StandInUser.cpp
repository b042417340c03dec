/*
 * Opens the shell's database connection, signs a user in over it and can swap it for another
 * server's while the program runs. A connection is opened and migrated first, then checkUser reads
 * the password row through it, and the members that describe the login are filled only once that
 * check has passed. LogIn drops the old login before it tries the new one, while ChangeServer and
 * loginuser go through adopt, which replaces the old connection only after the new user is
 * confirmed. With sameUser set, ChangeServer has to come before loginuser, since it leaves the
 * connection that loginuser takes over.
 */
#include "StandInUser.h"

#include "UserStore.h"
#include "platform/net/ProgramUpdate.h"
#include "platform/settings/Settings.h"

#include <QCoreApplication>
#include <QDir>

namespace tavren::shell {

namespace {

// On the embedded database the archive server runs beside the workstation, and it answers
// queries and retrieves only for the AE titles in RemoteAETs: while that table is empty, the
// workstation's calling AE and its own AE (with its listening port) are put there. The client
// reads a node key that its settings do not hold as "0", so what was registered from a default
// is written to the settings as well: the workstation then calls with the title it registered.
void registerWorkstationAEs(db::Connection& connection) {
  // One row in the table, whatever its title, is enough to keep both titles from being added. A
  // failed query ends the work here too.
  db::Cursor rows = connection.exec(db::Statement(QStringLiteral("SELECT COUNT(*) FROM DICOM.RemoteAETs")));
  if (!rows.ok() || !rows.next() || rows.value(0).toInt() > 0) return;
  // A setting of blanks only is not empty here, so the default does not replace it; it is trimmed
  // to nothing and then fails the tests below.
  const auto node = [](const char* key, const char* registered) {
    std::string value = GetSetting("TAVRENPACS", "MAIN", key, "");
    if (value.empty()) {
      value = registered;
      SaveSetting("TAVRENPACS", "MAIN", key, value);
    }
    return QString::fromStdString(value).trimmed();
  };
  bool ok = false;
  const int port = node("Port", "104").toInt(&ok);
  QStringList titles;
  for (const char* key : {"CallingAE", "AEName"}) {
    const QString title = node(key, "TAVREN");
    // An AE title holds at most 16 characters in DICOM. With neither key set, both read TAVREN and
    // the second is dropped, so one row is written.
    if (!title.isEmpty() && title.size() <= 16 && !titles.contains(title, Qt::CaseInsensitive)) titles << title;
  }
  for (const QString& title : titles)
    connection.exec(db::Statement(QStringLiteral("INSERT INTO DICOM.RemoteAETs (RemoteAET, IPAddress, Port) VALUES (?, ?, ?)"),
                                  {title, QStringLiteral("127.0.0.1"), ok ? QVariant(port) : QVariant()}));
}

}  // namespace

std::unique_ptr<db::Connection> openShellConnection(QString* error, db::ConnectionSettings* used) {
  QString why;
  auto settings = db::readConnectionFile(QStringLiteral("DBServer.txt"), &why);
  if (!settings) {
    if (error) *error = why;
    return nullptr;
  }
  auto connection = db::Connection::open(*settings, &why, shellDatabases());
  if (!connection || !migrateShellDatabases(*connection, &why)) {
    if (error) *error = why;
    return nullptr;
  }
  // Has to follow the migrations, which set up the DICOM database whose table it counts and fills.
  if (settings->backend == db::Backend::SQLite) registerWorkstationAEs(*connection);
  if (used) *used = *settings;
  return connection;
}

StandInUser::StandInUser(CredentialsSource credentials, QObject* parent)
    : QObject(parent), credentials_(std::move(credentials)) {}

StandInUser::~StandInUser() = default;

bool StandInUser::LogIn(const QString& code, const QString& password) {
  // The old login is gone before the new one is tried, so pointers taken earlier from
  // SqlConnection() end here even when the password proves wrong.
  setConnected(false);
  QString why;
  db::ConnectionSettings settings;
  auto connection = openShellConnection(&why, &settings);
  std::optional<UserRecord> user;
  // Skipped when no connection was opened: user then stays empty and why still holds the reason
  // for that, so the one test below covers both failures.
  if (connection) user = checkUser(*connection, code, password, &why);
  if (!user) {
    lastError_ = why;
    return false;
  }
  connection_ = std::move(connection);
  settings_ = settings;
  employeeCode_ = user->employeeCode;
  employeeName_ = user->employeeName;
  company_ = user->companyName;
  password_ = password;
  lastError_.clear();
  connected_ = true;
  return true;
}

QString StandInUser::ValidateUserID(const QString& employeeCode, bool ask) {
  if (!ask || !credentials_ || !connection_) return {};
  // The code starts as employeeCode but is passed by reference, so the person may enter another;
  // the code returned is the one whose password was checked. The login in force is not touched.
  QString code = employeeCode, password, why;
  if (!credentials_(code, password)) return {};
  auto user = checkUser(*connection_, code, password, &why);
  return user ? user->employeeCode : QString();
}

bool StandInUser::GetUpdates(const QString& programFolder, const QString& updateLocation, const QString& programFile,
                             bool ask, QString* error) {
  net::UpdateSource source = net::updateSourceFromSettings({});
  source.object = net::updateObjectFor(updateLocation, programFile);
  const net::UpdateOutcome outcome = net::updateProgram(source, programFolder, programFile);
  if (!outcome.installed) {
    if (error) *error = outcome.message;
    return false;
  }
  // The new program is in place by now, so not asking, having no confirmation set or a No all
  // count as success.
  if (!ask || !confirm_ || !confirm_(QStringLiteral("Done. Run Program?"))) return true;
  QString why;
  // The first argument is this program's own path, hence mid(1). If the start fails, the result is
  // false although the update stays installed, and this program keeps running.
  if (!net::startProgram(QDir(programFolder).filePath(programFile), QCoreApplication::arguments().mid(1), &why)) {
    if (error) *error = why;
    return false;
  }
  QCoreApplication::quit();
  return true;
}

void StandInUser::ShowMain() {
  QString code, password;
  // Giving up keeps the present login; once credentials are given, LogIn drops it whatever the
  // outcome.
  if (!credentials_ || !credentials_(code, password)) return;
  LogIn(code, password);
}

bool StandInUser::adopt(std::unique_ptr<db::Connection> connection, const db::ConnectionSettings& settings,
                        const QString& code, const QString& password, QString* error) {
  QString why;
  // The connection must not be null. This method owns it, so on a wrong password it is closed on
  // return.
  const auto user = checkUser(*connection, code, password, &why);
  if (!user) {
    if (error) *error = why;
    // The former login goes on as it was.
    connected_ = connection_ != nullptr;
    return false;
  }
  // Moved away before the assignment below, which would otherwise destroy it while callers still
  // hold its pointer.
  if (connection_) retired_.push_back(std::move(connection_));
  connection_ = std::move(connection);
  settings_ = settings;
  employeeCode_ = user->employeeCode;
  employeeName_ = user->employeeName;
  company_ = user->companyName;
  password_ = password;
  connected_ = true;
  return true;
}

bool StandInUser::ChangeServer(const QString& serverName, const QString& serverPassword, bool& sameUser,
                               QString* error) {
  // Drops a connection left by an earlier change of server that no loginuser call followed.
  pending_.reset();
  db::ConnectionSettings settings = settings_;
  // Settings are empty before the first login and after a logout; the file then supplies the
  // backend and the other values.
  if (settings.provider.isEmpty()) {
    QString why;
    auto file = db::readConnectionFile(QStringLiteral("DBServer.txt"), &why);
    if (!file) {
      if (error) *error = why;
      return false;
    }
    settings = *file;
  }
  if (settings.backend == db::Backend::SQLite) settings.directory = serverName;
  else settings.host = serverName;
  settings.password = serverPassword;
  QString why;
  auto connection = db::Connection::open(settings, &why, shellDatabases());
  if (!connection || !migrateShellDatabases(*connection, &why)) {
    if (error) *error = why;
    return false;
  }
  // The new server's login is not made yet.
  connected_ = false;
  if (sameUser) {
    pending_ = std::move(connection);
    pendingSettings_ = settings;
    return true;
  }
  QString code, password;
  if (!credentials_ || !credentials_(code, password)) {
    if (error) *error = QStringLiteral("No login was given.");
    connected_ = connection_ != nullptr;
    return false;
  }
  return adopt(std::move(connection), settings, code, password, error);
}

bool StandInUser::loginuser(const QString& employeeCode, const QString& password, QString* error) {
  if (!pending_) {
    if (error) *error = QStringLiteral("No server to log in to.");
    return false;
  }
  // The move empties pending_ even if the password is wrong, so another try needs a new
  // ChangeServer call first.
  return adopt(std::move(pending_), pendingSettings_, employeeCode, password, error);
}

void StandInUser::setConnected(bool connected) {
  connected_ = connected;
  // Setting true only raises the flag and opens nothing; setting false also closes the connection.
  if (connected) return;
  // Logged out: nothing of the former login stays usable.
  connection_.reset();
  settings_ = {};
  company_.clear();
  employeeCode_.clear();
  employeeName_.clear();
  password_.clear();
}

}  // namespace tavren::shell

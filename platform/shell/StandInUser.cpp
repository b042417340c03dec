#include "StandInUser.h"

#include "UserStore.h"

namespace tavren::shell {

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
  if (used) *used = *settings;
  return connection;
}

StandInUser::StandInUser(CredentialsSource credentials, QObject* parent)
    : QObject(parent), credentials_(std::move(credentials)) {}

StandInUser::~StandInUser() = default;

bool StandInUser::LogIn(const QString& code, const QString& password) {
  setConnected(false);
  QString why;
  db::ConnectionSettings settings;
  auto connection = openShellConnection(&why, &settings);
  std::optional<UserRecord> user;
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
  lastError_.clear();
  connected_ = true;
  return true;
}

QString StandInUser::ValidateUserID(const QString& employeeCode, bool ask) {
  if (!ask || !credentials_ || !connection_) return {};
  QString code = employeeCode, password, why;
  if (!credentials_(code, password)) return {};
  auto user = checkUser(*connection_, code, password, &why);
  return user ? user->employeeCode : QString();
}

void StandInUser::ShowMain() {
  QString code, password;
  if (!credentials_ || !credentials_(code, password)) return;
  LogIn(code, password);
}

void StandInUser::setConnected(bool connected) {
  connected_ = connected;
  if (connected) return;
  // Logged out: nothing of the former login stays usable.
  connection_.reset();
  settings_ = {};
  company_.clear();
  employeeCode_.clear();
  employeeName_.clear();
}

}  // namespace tavren::shell

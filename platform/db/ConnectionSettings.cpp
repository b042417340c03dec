/*
 * Turns one line of text from the connection file into a filled ConnectionSettings, and describes
 * such settings for messages. readConnectionFile hands the file's first line to
 * parseConnectionString, which splits it into fields and lets backendFor choose the backend from
 * the provider name. embeddedDefault steps in when the file is missing, and supplies the folder
 * when SQLite settings name none. Failures come back as nullopt, with the reason in the error
 * string if the caller passed one.
 */
#include "ConnectionSettings.h"

#include "platform/files/Folders.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sys/stat.h>

namespace tavren::db {

QString ConnectionSettings::describe() const {
  switch (backend) {
    case Backend::SQLite: return QStringLiteral("SQLite ") + directory;
    case Backend::PostgreSQL:
      return QStringLiteral("PostgreSQL ") + host + (port ? QStringLiteral(":%1").arg(port) : QString()) +
             QStringLiteral("/") + database;
    case Backend::ODBC: return QStringLiteral("ODBC ") + host + QStringLiteral("/") + database;
  }
  return {};
}

ConnectionSettings ConnectionSettings::embeddedDefault() {
  ConnectionSettings s;
  s.backend = Backend::SQLite;
  s.provider = QStringLiteral("SQLite");
  s.directory = QString::fromStdString((files::dataDir() / "db").string());
  return s;
}

namespace {

// An empty name means SQLite, so a string without a provider still parses. The OLE DB names are
// matched by their beginning because they can carry a version: "SQLNCLI11" gives ODBC.
std::optional<Backend> backendFor(const QString& provider) {
  const QString p = provider.trimmed().toUpper();
  if (p.isEmpty() || p == "SQLITE" || p == "QSQLITE") return Backend::SQLite;
  if (p == "QPSQL" || p == "POSTGRESQL" || p == "POSTGRES" || p == "PGSQL") return Backend::PostgreSQL;
  if (p == "QODBC" || p == "ODBC" || p.startsWith("SQLOLEDB") || p.startsWith("SQLNCLI") ||
      p.startsWith("MSOLEDBSQL"))
    return Backend::ODBC;
  return std::nullopt;
}

}  // namespace

std::optional<ConnectionSettings> parseConnectionString(const QString& text, QString* error) {
  ConnectionSettings s;
  bool haveProvider = false;
  // There is no quoting, so a value cannot contain ";". Only the first "=" of a field separates,
  // so "pwd=a=b" gives the password "a=b". When a key is repeated, its last value stands.
  const QStringList fields = text.split(u';', Qt::SkipEmptyParts);
  for (const QString& field : fields) {
    if (field.trimmed().isEmpty()) continue;
    const qsizetype eq = field.indexOf(u'=');
    if (eq < 0) {
      if (error) *error = QStringLiteral("Connection string field without '=': ") + field.left(40).trimmed();
      return std::nullopt;
    }
    const QString key = field.left(eq).trimmed().toLower();
    const QString value = field.mid(eq + 1).trimmed();
    if (key == "provider" || key == "driver") {
      s.provider = value;
      haveProvider = true;
    } else if (key == "server" || key == "host" || key == "hostname" || key == "address") {
      s.host = value;
    } else if (key == "data source") {
      // The provider may come later in the string, so the value is kept both as server and as
      // folder; the one the backend does not use is cleared after the loop.
      s.host = value;
      s.directory = value;
    } else if (key == "uid" || key == "user id" || key == "user") {
      s.user = value;
    } else if (key == "pwd" || key == "password") {
      s.password = value;
    } else if (key == "database" || key == "initial catalog" || key == "dsn") {
      s.database = value;
    } else if (key == "port") {
      bool ok = false;
      const int port = value.toInt(&ok);
      // toInt also fails on empty text, so "Port=" is refused, while 0 passes and means the
      // driver's default.
      if (!ok || port < 0 || port > 65535) {
        if (error) *error = QStringLiteral("Connection string port is not a number: ") + value;
        return std::nullopt;
      }
      s.port = port;
    } else if (key == "default database") {
      s.defaultDatabase = value;
    }
  }
  const auto backend = backendFor(haveProvider ? s.provider : QString());
  if (!backend) {
    if (error) *error = QStringLiteral("Unknown database provider: ") + s.provider;
    return std::nullopt;
  }
  s.backend = *backend;
  if (s.backend == Backend::SQLite) {
    if (s.directory.isEmpty()) s.directory = ConnectionSettings::embeddedDefault().directory;
    s.host.clear();
  } else {
    s.directory.clear();
  }
  if (s.defaultDatabase.isEmpty()) s.defaultDatabase = QStringLiteral("DICOM");
  return s;
}

std::optional<ConnectionSettings> readConnectionFile(const QString& fileName, QString* error,
                                                     QString* warning) {
  const QString path = QString::fromStdString((files::configDir() / fileName.toStdString()).string());
  QFile file(path);
  if (!file.exists()) return ConnectionSettings::embeddedDefault();
  // A file that exists but cannot be opened is an error: falling back to the default here would
  // quietly put the program on another database.
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    if (error) *error = QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + file.errorString();
    return std::nullopt;
  }
  const QString firstLine = QString::fromUtf8(file.readLine()).trimmed();
  file.close();
  auto settings = parseConnectionString(firstLine, error);
  if (settings && !settings->password.isEmpty()) {
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    // The mask 077 covers the group and other bits: mode 0640 leaves 040 and is narrowed, 0600
    // leaves 0 and is left alone.
    if (::stat(native.constData(), &st) == 0 && (st.st_mode & 077) != 0) {
      ::chmod(native.constData(), S_IRUSR | S_IWUSR);
      if (warning) *warning = path + QStringLiteral(" holds a password; its mode was narrowed to 0600.");
    }
  }
  return settings;
}

}  // namespace tavren::db

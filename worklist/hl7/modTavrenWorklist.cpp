/*
 * Opens the connection the HL7 import works on and brings the tables it writes to up to date.
 * ConnectHL7DB first reads DBServer.txt, which yields the parsed settings and, in
 * HL7ConnectionString, the raw first line for the log. HL7Connection is set after a successful
 * open; failures on the way are reported through the AppendLog callback.
 */
#include "modTavrenWorklist.h"

#include "modHL7.h"

#include "platform/db/ConnectionSettings.h"
#include "platform/files/Folders.h"
#include "server/service/TextHelpers.h"

#include <QFile>
#include <QRegularExpression>

namespace tavren::worklist {

QString TakeWord(QString& text, const QString& separator) {
  // The archive server reads its connection files with the same rule.
  return server::Utilities::TakeToken(text, separator);
}

QString maskPassword(const QString& connectionString) {
  // The key must open the text or follow a ";", and its value runs to the next one:
  // "Uid=a;PWD=b;X=c" becomes "Uid=a;PWD=****;X=c".
  static const QRegularExpression re(QStringLiteral("((?:^|;)\\s*(?:pwd|password)\\s*=)[^;]*"),
                                     QRegularExpression::CaseInsensitiveOption);
  QString s = connectionString;
  return s.replace(re, QStringLiteral("\\1****"));
}

bool modTavrenWorklist::ReadDBServerFile(db::ConnectionSettings& settings, QString* error) {
  QString warning;
  auto s = db::readConnectionFile(QStringLiteral("DBServer.txt"), error, &warning);
  if (!s) return false;
  settings = *s;
  QFile f(QString::fromStdString((files::configDir() / "DBServer.txt").string()));
  HL7ConnectionString = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readLine()).trimmed()
                                                     : QStringLiteral("Provider=SQLite");
  return true;
}

void modTavrenWorklist::ConnectHL7DB(const std::function<void(const QString&)>& AppendLog) {
  db::ConnectionSettings settings;
  QString error;
  if (!ReadDBServerFile(settings, &error)) {
    AppendLog(error);
    return;
  }
  AppendLog(QStringLiteral("Connecting to HL7 DB...") + maskPassword(HL7ConnectionString) + QStringLiteral("\n"));
  // Unqualified names reach the DICOM database, where the Orders table lives.
  settings.defaultDatabase = QStringLiteral("DICOM");
  auto c = db::Connection::open(settings, &error, {QStringLiteral("DICOM")});
  if (!c) {
    AppendLog(error);
    return;
  }
  // The Orders table the import writes comes with the connection.
  const db::MigrationResult migrated = migrateWorklistTables(*c);
  // A failed migration is logged and the connection is kept all the same.
  if (!migrated.ok) AppendLog(migrated.error);
  HL7Connection = std::move(c);
  // TakeWord shortens the text it is given, hence the copy. "Provider=X;Server=db;Uid=a" logs
  // "Server=db".
  QString rest = HL7ConnectionString;
  TakeWord(rest, QStringLiteral(";"));
  AppendLog(QStringLiteral("Connected to DB. ") + maskPassword(TakeWord(rest, QStringLiteral(";"))) + QStringLiteral("\n"));
}

void modTavrenWorklist::ReconnectHL7DB(const std::function<void(const QString&)>& AppendLog) {
  // If connecting again fails, HL7Connection stays null.
  HL7Connection.reset();
  ConnectHL7DB(AppendLog);
}

}  // namespace tavren::worklist

/*
 * Keeps the server's database connection and everything that goes through it: connecting and
 * retrying, running statements with their outcome logged, storing Events rows and upgrading the
 * schema. ConnectDB sets up the shared state, namely the settings, the connection, its
 * checkpointer and the connected flag, and the other methods build on that. The log and this
 * object call each other: the log hands events to WriteEvent, and a row that cannot be written
 * goes back to the log in a form that asks for no further row. UpdateDatabase needs an open
 * connection and runs its migrations in a fixed order.
 */
#include "Database.h"

#include "ServerRelease.h"
#include "TextHelpers.h"

#include "platform/db/DicomSchema.h"
#include "platform/db/ResultSchema.h"
#include "platform/files/Folders.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QDateTime>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <thread>

namespace tavren::server {

namespace {

// Decides whether ConnectDB may reopen the present connection object. A difference in any one
// field, the password included, leads to a new object.
bool sameDatabase(const db::ConnectionSettings& a, const db::ConnectionSettings& b) {
  return a.backend == b.backend && a.provider == b.provider && a.host == b.host && a.port == b.port &&
         a.user == b.user && a.password == b.password && a.database == b.database && a.directory == b.directory &&
         a.defaultDatabase == b.defaultDatabase;
}

}  // namespace

QString DataBase::ProgramDBVersion() { return QString::fromLatin1(db::kDicomDBVersion); }

DataBase::DataBase(ServerLog& log) : log_(log) {
  // The writer captures this object, so the log may hold it only as long as the object lives.
  log_.setEventWriter([this](const QString& d, const QString& p, std::int16_t s) { return WriteEvent(d, p, s); });
}

// Takes back the writer that points at this object. The log is held by reference and has to
// outlive it.
DataBase::~DataBase() { log_.setEventWriter({}); }

// Fills settings_ from the fixed settings when there are any, otherwise from DBServer.txt. On
// failure settings_ keeps its former value and the reason goes to the caller; a warning is logged
// in either case.
bool DataBase::ReadConnectionString(QString* error) {
  if (fixedSettings_) {
    settings_ = *fixedSettings_;
    return true;
  }
  QString why, warning;
  auto s = db::readConnectionFile(QStringLiteral("DBServer.txt"), &why, &warning);
  if (!warning.isEmpty()) log_.AddLog(warning);
  if (!s) {
    if (error) *error = why;
    return false;
  }
  settings_ = *s;
  return true;
}

// Returns nothing: callers read connected_ and settingsError_. Only unusable settings fill
// settingsError_; a database that does not open leaves it empty, and ConnectDBAndWait relies on
// that difference to know whether to try again.
void DataBase::ConnectDB() {
  QString error;
  settingsError_.clear();
  if (!ReadConnectionString(&error)) {
    settingsError_ = fixedSettings_ ? error
                                    : QStringLiteral("The connection file %1 cannot be used: %2")
                                          .arg(QString::fromStdString((files::configDir() / "DBServer.txt").string()), error);
    log_.LogError(settingsError_, 0);
    return;
  }
  log_.AddLogDirect(QStringLiteral("Connecting to DB..."));
  connected_ = false;
  // The checkpointer was built on the connection object, so it goes before that object is reopened
  // or replaced.
  checkpointer_.reset();
  if (connection_ && sameDatabase(connection_->settings(), settings_)) {
    // Opened again in place: a schema lock or a transaction that holds the connection (a
    // statement failing under it may reconnect) keeps a valid object.
    if (!connection_->reopen(&error)) {
      log_.LogError(error, 0);
      return;
    }
  } else {
    // The old connection is released before the new one is opened. If the opening fails,
    // connection_ stays null, which the statement methods test for.
    connection_.reset();
    auto c = db::Connection::open(settings_, &error);
    if (!c) {
      // Flag 0, because an Events row would need the very connection that did not open.
      log_.LogError(error, 0);
      return;
    }
    connection_ = std::move(c);
  }
  checkpointer_ = std::make_unique<db::WalCheckpointer>(*connection_);
  connected_ = true;
  log_.AddLogDirect(QStringLiteral("Connected to DB. ") + settings_.describe());
}

// Tries at once, then every retryMs until connected, until giveUp says stop or until the settings
// prove unusable. It can therefore return unconnected, and the caller has to check.
void DataBase::ConnectDBAndWait(int retryMs, const std::function<bool()>& giveUp) {
  ConnectDB();
  while (!connected_) {
    if (!settingsError_.isEmpty() || (giveUp && giveUp())) return;
    // With an application object the wait runs an event loop, so timers and other events are still
    // handled, and their handlers may run in the middle of this call. Without one the thread
    // simply sleeps.
    if (QCoreApplication::instance()) {
      QEventLoop loop;
      QTimer::singleShot(retryMs, &loop, &QEventLoop::quit);
      loop.exec();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(retryMs));
    }
    // Asked again because the answer may have changed during the wait; this spares one more
    // connection attempt.
    if (giveUp && giveUp()) return;
    ConnectDB();
  }
}

// Closes the connection but keeps its object, so that ConnectDB can reopen it in place when the
// settings are the same.
void DataBase::Reconnect() {
  checkpointer_.reset();
  if (connection_) connection_->close();
  ConnectDB();
}

// Sets flag to 0 on success and -1 on failure, and the cursor carries the error text. An empty
// statement gives a failed cursor and leaves flag as the caller passed it.
db::Cursor DataBase::ExecuteQuery(const db::Statement& statement, std::int16_t& flag) {
  if (const auto variant = Release().ExecuteQuery) {
    db::Cursor c = variant(*this, statement, flag);
    // Refused values are counted here too, so the total holds whether or not a release supplies
    // its own query.
    if (c.valueRefused()) ++valueRefusals_;
    return c;
  }
  if (statement.sql.trimmed().isEmpty()) {
    log_.LogError(QStringLiteral("No query."), 0);
    return db::Cursor::failed(QStringLiteral("No query."));
  }
  db::Cursor c = connection_ ? connection_->exec(statement)
                             : db::Cursor::failed(QStringLiteral("The database connection is not open."));
  if (c.ok()) {
    flag = 0;
    return c;
  }
  flag = -1;
  if (c.valueRefused()) ++valueRefusals_;
  log_.LogError(QStringLiteral("db execute ") + c.error() + QLatin1Char(' ') + statement.sql, -1);
  return c;
}

// Returns an empty text on success and the error otherwise. An empty statement returns "No query."
// without touching flag.
QString DataBase::ExecuteUpdate(const db::Statement& statement, std::int16_t& flag) {
  if (statement.sql.trimmed().isEmpty()) {
    log_.LogError(QStringLiteral("No query."), 0);
    return QStringLiteral("No query.");
  }
  db::Cursor c = connection_ ? connection_->exec(statement)
                             : db::Cursor::failed(QStringLiteral("The database connection is not open."));
  if (c.ok()) {
    flag = 0;
    log_.AddLog(QStringLiteral("DB Updated."));
    return {};
  }
  flag = -1;
  // Every failed statement gets this wording, a missing connection included; the error text after
  // it tells the cases apart.
  log_.AddLog(QStringLiteral("Update already done.") + c.error());
  return c.error();
}

// While events are held, true means only that the event was queued; it reaches the table through
// WriteHeldEvents.
bool DataBase::WriteEvent(const QString& description, const QString& patientID, std::int16_t severity) {
  if (eventsHeld_ > 0) {
    heldEvents_.push_back({description, patientID, severity});
    return true;
  }
  // The release's own writer gets the description as given, before any characters are replaced.
  if (const auto variant = Release().LogEvent) return variant(*this, description, patientID, severity);
  // Stored as every release stores it: its blanks, "/", "'", "." and ":" made "_".
  return InsertEventRow(Utilities::SafeFileName(description), patientID, severity);
}

void DataBase::WriteHeldEvents() {
  std::vector<HeldEvent> held;
  // The list is emptied before the loop because WriteEvent may append to heldEvents_. If events
  // are still held, each one returns to the queue in its old order instead of changing the list
  // being walked.
  held.swap(heldEvents_);
  for (const HeldEvent& e : held) WriteEvent(e.description, e.patientID, e.severity);
}

db::Statement DataBase::EventInsert(const QString& description, const QString& patientID, std::int16_t severity) {
  // Events.PatientID holds 64 characters, as a Patient ID may; a longer one is what a refusal
  // names, and PostgreSQL refuses the whole row for it. Characters, not UTF-16 units: a valid ID
  // of letters outside the BMP stays whole.
  constexpr qsizetype kPatientIdColumn = 64;
  // No patient given is the empty text, as the row has always held it, not NULL.
  QString id = patientID.isNull() ? QStringLiteral("") : patientID;
  qsizetype characters = 0;
  for (qsizetype at = 0; at < id.size(); ++at) {
    // An ID of 70 plain letters is cut at index 64. One of 64 surrogate pairs has 128 units but
    // counts as 64 characters, so the loop ends without a cut.
    if (characters == kPatientIdColumn) {
      id.truncate(at);
      break;
    }
    ++characters;
    // Steps over the second half of a pair, so that a cut cannot fall between the two.
    if (id.at(at).isHighSurrogate() && at + 1 < id.size() && id.at(at + 1).isLowSurrogate()) ++at;
  }
  return db::Statement(QStringLiteral("INSERT INTO Events (DateTime, Severity, PatientID, Description) VALUES (?, ?, ?, ?)"),
                       {QDateTime::currentDateTime(), static_cast<int>(severity), id, description});
}

// Runs the insert directly on the connection, since ExecuteQuery logs a failure with flag -1 where
// this needs 0. The reason starts as the closed connection and is replaced only when the statement
// itself was run and failed.
bool DataBase::InsertEventRow(const QString& description, const QString& patientID, std::int16_t severity) {
  QString why = QStringLiteral("the database connection is not open");
  if (connection_ && connection_->ensureOpen()) {
    db::Cursor c = connection_->exec(EventInsert(description, patientID, severity));
    if (c.ok()) return true;
    why = c.error();
  }
  // Flag 0: this line must not ask for another Events row.
  log_.LogError(QStringLiteral("Events row not written: ") + description + QStringLiteral(" (") + why +
                    QLatin1Char(')'),
                0);
  return false;
}

namespace {

// The upgrade's statements by what each adds, checked before the migrations run: what a run finds
// there already is logged as "Update already done.", as each statement a second run meets.
struct UpgradeStep {
  const char* table;   // a table, or the table of `column`
  const char* column;  // nullptr: the table itself
  const char* index;   // instead of both: an index
  QString what() const {
    if (index) return QStringLiteral("index ") + QString::fromLatin1(index);
    QString out = QString::fromLatin1(table);
    if (column) out += QLatin1Char('.') + QString::fromLatin1(column);
    return out;
  }
  // Tests the index first, then the column, then the table, so a row with an index needs no table
  // name.
  bool present(db::MigrationContext& d) const {
    if (index) return d.indexExists(QLatin1String(index));
    return column ? d.columnExists(QLatin1String(table), QLatin1String(column)) : d.tableExists(QLatin1String(table));
  }
};

// Used only for the log lines; the changes themselves are made by migrateDicomDatabase.
const UpgradeStep kUpgradeSteps[] = {
    {"StudyTable", "ModalitiesinStudy", nullptr}, {"StudyTable", "BodyPartExamined", nullptr},
    {"StudyTable", "ProtocolName", nullptr},
    {"StudyTable", "SendStatus", nullptr},  // its forwarding marks are set only with it
    {"StudyTable", "InstitutionName", nullptr},   {nullptr, nullptr, "by_InstitutionName"},
    {"InstitutionTable", nullptr, nullptr},
};

}  // namespace

// Needs a non-null connection_, which UpdateDatabase checks before calling. The outcome is only
// logged, so a missing doctor table does not fail the upgrade.
void DataBase::AddDoctorEmailColumn() {
  // The client's doctor table, in its own database: never made here. Where it is missing the
  // statement is said to have failed, as every failed statement of the upgrade is.
  const QString database = QStringLiteral("build_file");
  bool there = false;
  if (connection_->backend() == db::Backend::SQLite) {
    there = QFileInfo(connection_->location(database)).isFile();
  } else {
    db::Cursor c = connection_->exec(db::Statement(
        QStringLiteral("SELECT 1 FROM information_schema.schemata WHERE schema_name = ?"), {database.toLower()}));
    there = c.next();
  }
  QString error;
  // ensureDatabase runs only when the database was found, so an empty error here means it was
  // missing, and the message is chosen by that.
  if (!there || !connection_->ensureDatabase(database, &error)) {
    log_.AddLog(QStringLiteral("Update already done.") +
                (error.isEmpty() ? QStringLiteral("There is no database build_file.") : error));
    return;
  }
  db::MigrationContext doctors(*connection_, database);
  if (!doctors.tableExists(QStringLiteral("tbcodoctor"))) {
    log_.AddLog(QStringLiteral("Update already done.There is no table build_file.tbcodoctor."));
    return;
  }
  switch (doctors.addColumn(QStringLiteral("tbcodoctor"), QStringLiteral("email"),
                            connection_->dialect().type(db::ColumnType::Text, 50))) {
    case db::MigrationContext::Outcome::Added: log_.AddLog(QStringLiteral("DB Updated.")); break;
    case db::MigrationContext::Outcome::Present:
      log_.AddLog(QStringLiteral("Update already done. build_file.tbcodoctor.email"));
      break;
    case db::MigrationContext::Outcome::Failed: log_.AddLog(QStringLiteral("Update already done.") + doctors.error()); break;
  }
}

// Notes what is already present, migrates the DICOM database, tries the doctor column and then
// updates the result tables. The returned log holds the DICOM migration's lines; those of the
// result tables are written to the server log only.
db::MigrationResult DataBase::UpdateDatabase() {
  if (!connection_) {
    db::MigrationResult r;
    r.error = QStringLiteral("The database connection is not open.");
    log_.LogError(r.error, 0);
    return r;
  }
  // Collected before the migration, because afterwards the steps it has just added would look as
  // if they had been there before.
  QStringList done;
  if (connection_->ensureDatabase(QString::fromLatin1(db::kDicomDatabase))) {
    db::MigrationContext dicom(*connection_, QString::fromLatin1(db::kDicomDatabase));
    for (const UpgradeStep& step : kUpgradeSteps)
      if (step.present(dicom)) done << step.what();
  }
  db::MigrationResult r = db::migrateDicomDatabase(*connection_);
  for (const QString& line : r.log) log_.AddLog(line);
  for (const QString& what : done) log_.AddLog(QStringLiteral("Update already done. ") + what);
  AddDoctorEmailColumn();
  // The result tables are touched only after the DICOM migration succeeded. Their failure becomes
  // the failure of the whole upgrade.
  if (r.ok) {
    const db::MigrationResult results = UpdateResultTables();
    if (!results.ok) r.error = results.error;
    r.ok = results.ok;
  }
  if (r.ok) log_.AddLog(QStringLiteral("Update Complete."));
  else log_.LogError(r.error, 0);
  return r;
}

// Logs the migration's lines but leaves an error in the result for the caller to log, as
// UpdateDatabase does.
db::MigrationResult DataBase::UpdateResultTables() {
  if (!connection_) {
    db::MigrationResult r;
    r.error = QStringLiteral("The database connection is not open.");
    return r;
  }
  db::MigrationResult r = db::migrateResultTables(*connection_);
  for (const QString& line : r.log) log_.AddLog(line);
  return r;
}

// True only for a strictly older recorded version; equal versions give false.
bool DataBase::IsOlderVersion(const QString& recorded, const QString& program) {
  return db::compareVersions(recorded, program) < 0;
}

}  // namespace tavren::server

#pragma once
// The archive server's main database connection and its two statement runners.
//
//   DataBase db(log);
//   db.ConnectDBAndWait();                    // start-up: retries until the database answers
//   db::Cursor c = db.ExecuteQuery(db::Statement("SELECT ... WHERE PatientID = ?", {id}));
//   if (!c.ok()) ...                           // logged, with an Events row; c.error() says why
//
// The connection file DBServer.txt (config folder) chooses the backend; without it the
// embedded SQLite files are used. The connection belongs to the thread that connected.
// Statements carry their values bound; nothing is quoted into the text.

#include "ServerLog.h"
#include "platform/db/Connection.h"
#include "platform/db/Migrations.h"
#include "platform/db/WalCheckpointer.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavren::server {

class DataBase {
 public:
  // The version this program's schema records in Configuration.DBVersion.
  static QString ProgramDBVersion();

  explicit DataBase(ServerLog& log);
  ~DataBase();
  DataBase(const DataBase&) = delete;
  DataBase& operator=(const DataBase&) = delete;

  // Uses these settings instead of reading DBServer.txt (tests, tools).
  void SetConnectionSettings(const db::ConnectionSettings& settings) { fixedSettings_ = settings; }

  // Reads DBServer.txt; false with the reason when it cannot be read or parsed.
  bool ReadConnectionString(QString* error = nullptr);
  // Opens the main connection and logs the attempt; never throws. Failures go to the error log.
  void ConnectDB();
  // ConnectDB, then again every retryMs until connected or giveUp() says so. The wait sleeps
  // on the calling thread (it runs the Qt event loop when there is an application object).
  // A connection file that cannot be read or parsed ends the wait at once: retrying does not
  // mend it (SettingsError() says why).
  void ConnectDBAndWait(int retryMs = 60000, const std::function<bool()>& giveUp = {});
  // Closes and reopens the main connection, ignoring failures.
  void Reconnect();
  bool DBConnected() const { return connected_; }
  // The SQL dialect of DriverMode.txt as the server read it at start (0 SQL Server, 1 Oracle);
  // the releases whose statements pass the dialect translation read it here.
  std::int16_t DriverMode() const { return driverMode_; }
  void SetDriverMode(std::int16_t mode) { driverMode_ = mode; }
  // Why the connection file could not be used at the last attempt; empty when it could.
  const QString& SettingsError() const { return settingsError_; }
  db::Connection* MainConnection() { return connection_.get(); }
  ServerLog& Log() { return log_; }
  // The settings of the main connection (read at the last connect).
  const db::ConnectionSettings& ConnectionSettings() const { return settings_; }
  // The SQL pieces of the backend in use (valid before connecting, once settings were read).
  db::Dialect Dialect() const { return db::Dialect(settings_.backend); }

  // Runs any statement. Flag: the caller sets 0; -1 after a failure, which is logged
  // ("db execute " + reason + " " + statement) with an Events row. An empty statement logs
  // "No query." and leaves the flag alone. The cursor carries rows or the error.
  db::Cursor ExecuteQuery(const db::Statement& statement, std::int16_t& flag);
  // The same without the flag: our own callers read the cursor's ok() and error().
  db::Cursor ExecuteQuery(const db::Statement& statement) {
    std::int16_t flag = 0;
    return ExecuteQuery(statement, flag);
  }
  // How many statements run here so far failed on a value the database cannot hold as it is
  // (see db::Cursor::valueRefused): work that saw the count grow failed on its values, and the
  // same values fail again, whoever sends them.
  qint64 ValueRefusals() const { return valueRefusals_; }
  // Runs a statement without rows: "DB Updated." on success; on failure flag -1 and
  // "Update already done." + reason in the activity log only. Returns the error ("" on success).
  QString ExecuteUpdate(const db::Statement& statement, std::int16_t& flag);

  // Writes one Events row with bound values and the current time; false when it could not.
  // While an EventHold lasts the row waits for its end (true).
  bool WriteEvent(const QString& description, const QString& patientID, std::int16_t severity);
  // The row itself on the main connection; a failure goes to the error log without an Events row.
  bool InsertEventRow(const QString& description, const QString& patientID, std::int16_t severity);
  // The insert of one Events row, every release's: the Patient ID cut to its column, so that
  // the row of a refused ID too long for the archive is written.
  static db::Statement EventInsert(const QString& description, const QString& patientID, std::int16_t severity);

  // Events rows asked for while one lasts are written when the last one ends, after the
  // transaction it spans: a receipt's rows are one transaction, and the Events row of its
  // refusal must outlast the rollback (nor may it fail that transaction itself).
  class EventHold {
   public:
    explicit EventHold(DataBase& db) : db_(db) { ++db_.eventsHeld_; }
    ~EventHold() {
      if (--db_.eventsHeld_ == 0) db_.WriteHeldEvents();
    }
    EventHold(const EventHold&) = delete;
    EventHold& operator=(const EventHold&) = delete;

   private:
    DataBase& db_;
  };

  // Brings the DICOM database to the program's schema (the "DB Update" command); the steps
  // go to the activity log.
  db::MigrationResult UpdateDatabase();
  // The upgrade's column of the client's doctor table (build_file.tbcodoctor.email), added
  // where the table is there; each outcome logged as the upgrade's statements are.
  void AddDoctorEmailColumn();
  // Brings the result tables (tblExamResult, tblExamResultHist) to their final columns; start-up
  // runs it whatever the recorded version. Steps go to the activity log, a failure only back.
  db::MigrationResult UpdateResultTables();
  // True when the recorded version is older than the program's, comparing as numbers.
  static bool IsOlderVersion(const QString& recorded, const QString& program = ProgramDBVersion());

 private:
  ServerLog& log_;
  std::optional<db::ConnectionSettings> fixedSettings_;
  db::ConnectionSettings settings_;
  std::unique_ptr<db::Connection> connection_;
  // Receiving writes a row per image on this connection and waits for it: SQLite's
  // checkpoints (with their flushes to disk) run on a thread of their own instead.
  std::unique_ptr<db::WalCheckpointer> checkpointer_;
  bool connected_ = false;
  std::int16_t driverMode_ = 0;
  QString settingsError_;
  struct HeldEvent {
    QString description, patientID;
    std::int16_t severity;
  };
  qint64 valueRefusals_ = 0;
  int eventsHeld_ = 0;
  std::vector<HeldEvent> heldEvents_;
  void WriteHeldEvents();
};

}  // namespace tavren::server

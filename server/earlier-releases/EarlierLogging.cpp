// Event and error logging of the earlier releases. Entries go in front of their box, newest
// first, as in the current release.
#include "EarlierRoutines.h"

#include "server/service/Database.h"

#include <QDateTime>

namespace tavren::server {

namespace {

// "Insert into events ..." of the 2014 and 2016 releases, with its values bound. The
// description goes through the release's SafeFileName.
db::Statement eventInsert(const QString& description, const QString& patientID, std::int16_t severity) {
  return DataBase::EventInsert(Utilities::SafeFileName(description), patientID, severity);
}

}  // namespace

namespace Release2014 {

void AddLog(ServerLog& log, const QString& text) {
  if (!log.enableLog()) return;
  log.PrependLog(text, kEarlierBoxBound, kEarlierBoxBound);
}

void LogError(ServerLog& log, const QString& text, std::int16_t flag, [[maybe_unused]] const QString& patientID) {
  log.PrependError(text);
  // The log box is not written; a headless run still shows the entry.
  log.Echo(text);
  if (flag == -1) log.LogEvent(text, QString(), 0);
  log.ShowLogTab();
  log.CutErrors(kEarlierBoxBound, kEarlierBoxBound);
  log.NotifyChanged();
}

bool LogEvent(DataBase& db, const QString& description, const QString& patientID, std::int16_t severity) {
  // A failing insert is logged inside ExecuteQuery with flag 0: no further Events row.
  std::int16_t flag = 0;
  db.ExecuteQuery(eventInsert(description, patientID, severity), flag);
  return flag == 0;
}

}  // namespace Release2014

namespace Release2016 {

void LogError(ServerLog& log, const QString& text, std::int16_t flag, [[maybe_unused]] const QString& patientID) {
  log.PrependError(text);
  log.AddLog(text);
  if (flag == -1) log.LogEvent(text, QString(), 0);
  log.CutErrors(kEarlierBoxBound, kEarlierBoxBound);
  log.NotifyChanged();
}

}  // namespace Release2016

namespace Release2021 {

// The current routine without its "Out of Memory" restart.
void LogError(ServerLog& log, const QString& text, std::int16_t flag, [[maybe_unused]] const QString& patientID) {
  log.PrependError(text);
  log.AddLog(text);
  if (flag == -1) log.LogEvent(text, QString(), 0);
  log.CutErrors(ServerLog::kErrorLimit, ServerLog::kKeep);
  log.NotifyChanged();
}

// The current row on the main connection, its description through SafeFileName.
bool LogEvent(DataBase& db, const QString& description, const QString& patientID, std::int16_t severity) {
  return db.InsertEventRow(Utilities::SafeFileName(description), patientID, severity);
}

}  // namespace Release2021

}  // namespace tavren::server

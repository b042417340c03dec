#include "ServerLog.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>

namespace tavren::server {

ServerLog::ServerLog() : errorText_(QStringLiteral("---\n")) {
  outOfMemory_ = [] {
    if (QCoreApplication::instance()) QCoreApplication::exit(75);
  };
}

void ServerLog::changed() {
  if (onChange_) onChange_();
}

void ServerLog::prependLog(const QString& text) {
  logText_.prepend(text + QLatin1Char('\n'));
  if (logText_.size() > kLogLimit) logText_.truncate(kKeep);
  if (echo_) {
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  changed();
}

void ServerLog::AddLog(const QString& text) {
  if (!enableLog_) return;
  prependLog(text);
}

void ServerLog::AddLogDirect(const QString& text) { prependLog(text); }

void ServerLog::LogError(const QString& text, std::int16_t flag) {
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  errorText_.prepend(stamp + QStringLiteral(" :  ") + text + QLatin1Char('\n'));
  AddLog(text);
  if (flag == -1) LogEvent(text, QString(), 0);
  if (text.contains(QStringLiteral("Out of Memory")) && outOfMemory_) outOfMemory_();
  if (errorText_.size() > kErrorLimit) errorText_.truncate(kKeep);
  changed();
}

void ServerLog::LogEvent(const QString& description, const QString& patientID, std::int16_t severity) {
  if (eventWriter_) eventWriter_(description, patientID, severity);
}

void ServerLog::ClearLog() {
  logText_.clear();
  changed();
}

void ServerLog::ClearErrors() {
  errorText_.clear();
  changed();
}

}  // namespace tavren::server

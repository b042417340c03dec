/*
 * Keeps the activity and error texts in memory, newest first, and passes entries on to the change
 * callback, standard output and the Events writer. LogError takes the longest path: it stamps the
 * error text, goes through AddLog, writes an Events row for flag -1 and cuts the error text last.
 * AddLog and LogError ask the release table first and return the variant's result if there is one.
 * Activity lines wait in newLines_ until logText() joins them, so logSize_ has to count both
 * stores.
 */
#include "ServerLog.h"

#include "ServerRelease.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>

namespace tavren::server {

ServerLog::ServerLog() : errorText_(QStringLiteral("---\n")) {
  outOfMemory_ = [] {
    if (QCoreApplication::instance()) QCoreApplication::exit(75);
  };
}

ServerLog::~ServerLog() {
  QObject::disconnect(echoFlush_);
  // Lines echoed since the event loop last went idle may still sit in the stdio buffer.
  if (echo_) std::fflush(stdout);
}

void ServerLog::setEcho(bool on) {
  echo_ = on;
  // The earlier hook goes first, so calling this twice does not leave two flushes connected.
  QObject::disconnect(echoFlush_);
  echoFlush_ = {};
  if (!on) return;
  // The dispatcher belongs to the calling thread; if it has none, echoFlush_ stays empty and Echo
  // flushes after every line.
  if (auto* loop = QAbstractEventDispatcher::instance())
    echoFlush_ = QObject::connect(loop, &QAbstractEventDispatcher::aboutToBlock, [] { std::fflush(stdout); });
}

const QString& ServerLog::logText() const {
  if (!newLines_.empty()) {
    QString text;
    text.reserve(logSize_);
    // New lines are stored oldest first, so walking them backwards puts the newest at the front.
    for (auto it = newLines_.rbegin(); it != newLines_.rend(); ++it) text += *it;
    text += logText_;
    logText_ = std::move(text);
    newLines_.clear();
  }
  return logText_;
}

void ServerLog::changed() {
  if (onChange_) onChange_();
}

void ServerLog::PrependLog(const QString& text, qsizetype limit, qsizetype keep) {
  newLines_.push_back(text + QLatin1Char('\n'));
  logSize_ += newLines_.back().size();
  // Cutting well below the limit keeps joins rare: at 24950 characters a 100-character line makes
  // 25051 with its line break, over 25000, and the text drops to its newest 5000.
  if (logSize_ > limit) {
    logText();
    logText_.truncate(keep);
    logSize_ = logText_.size();
  }
  Echo(text);
  changed();
}

void ServerLog::Echo(const QString& text) {
  if (!echo_) return;
  const QByteArray line = text.toUtf8();
  std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
  std::fputc('\n', stdout);
  // Without an event loop nothing else would flush.
  if (!echoFlush_) std::fflush(stdout);
}

// Neither cuts the text nor reports the change; callers follow up with CutErrors and
// NotifyChanged, as LogError does with its own calls.
void ServerLog::PrependError(const QString& text) {
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  errorText_.prepend(stamp + QStringLiteral(" :  ") + text + QLatin1Char('\n'));
}

void ServerLog::CutErrors(qsizetype limit, qsizetype keep) {
  if (errorText_.size() > limit) errorText_.truncate(keep);
}

void ServerLog::ShowLogTab() {
  if (showLogTab_) showLogTab_();
}

void ServerLog::AddLog(const QString& text) {
  if (const auto variant = Release().AddLog) return variant(*this, text);
  if (!enableLog_) return;
  PrependLog(text, kLogLimit, kKeep);
}

void ServerLog::AddLogDirect(const QString& text) {
  // The release's AddLog with the switch on, so the log box keeps that release's bound.
  const bool on = enableLog_;
  enableLog_ = true;
  AddLog(text);
  enableLog_ = on;
}

void ServerLog::LogError(const QString& text, std::int16_t flag, [[maybe_unused]] const QString& patientID) {
  if (const auto variant = Release().LogError) return variant(*this, text, flag, patientID);
  PrependError(text);
  AddLog(text);
  // The error's row names no patient: only LogEvent's own callers give one.
  if (flag == -1) LogEvent(text, QString(), 0);
  if (text.contains(QStringLiteral("Out of Memory")) && outOfMemory_) outOfMemory_();
  CutErrors(kErrorLimit, kKeep);
  // AddLog announces nothing while the log is switched off, so the error text's change is
  // announced here.
  changed();
}

void ServerLog::LogEvent(const QString& description, const QString& patientID, std::int16_t severity) {
  if (eventWriter_) eventWriter_(description, patientID, severity);
}

void ServerLog::ClearLog() {
  // The pending lines, the joined text and the size are reset together; a stale size would trigger
  // the next cut too early.
  newLines_.clear();
  logText_.clear();
  logSize_ = 0;
  changed();
}

void ServerLog::ClearErrors() {
  errorText_.clear();
  changed();
}

}  // namespace tavren::server

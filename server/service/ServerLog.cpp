#include "ServerLog.h"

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
  if (echo_) std::fflush(stdout);
}

void ServerLog::setEcho(bool on) {
  echo_ = on;
  QObject::disconnect(echoFlush_);
  echoFlush_ = {};
  if (!on) return;
  if (auto* loop = QAbstractEventDispatcher::instance())
    echoFlush_ = QObject::connect(loop, &QAbstractEventDispatcher::aboutToBlock, [] { std::fflush(stdout); });
}

const QString& ServerLog::logText() const {
  if (!newLines_.empty()) {
    QString text;
    text.reserve(logSize_);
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

void ServerLog::prependLog(const QString& text) {
  newLines_.push_back(text + QLatin1Char('\n'));
  logSize_ += newLines_.back().size();
  if (logSize_ > kLogLimit) {
    logText();
    logText_.truncate(kKeep);
    logSize_ = logText_.size();
  }
  if (echo_) {
    const QByteArray line = text.toUtf8();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    // Without an event loop nothing else would flush.
    if (!echoFlush_) std::fflush(stdout);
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

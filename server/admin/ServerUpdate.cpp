/*
 * Finds the server's program file on disk and runs the suite's shared update on it, logging the
 * outcome's message whatever the result.
 */
#include "ServerUpdate.h"

#include "server/service/ServerLog.h"

#include <QCoreApplication>
#include <QDir>

namespace tavren::server::admin {

QString ServerUpdate::programFolder() const {
  return folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
}

QString ServerUpdate::programPath() const { return QDir(programFolder()).filePath(programFile); }

net::UpdateOutcome ServerUpdate::run(ServerLog& log, int timeoutMs) const {
  // The default place ends in programFile, so changing that field moves both the download and the
  // file it replaces.
  const auto source = net::updateSourceFromSettings(QStringLiteral("/apps/pacs/server/") + programFile);
  auto outcome = net::updateProgram(source, programFolder(), programFile, timeoutMs);
  log.AddLog(QStringLiteral("Program Update: ") + outcome.message);
  return outcome;
}

}  // namespace tavren::server::admin

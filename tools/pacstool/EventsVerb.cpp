/*
 * Prints the archive's newest events to standard output through a sink that the client's
 * EventsList fills. The verb checks its options before it starts the client, so a usage error
 * exits with 2 without touching the database, while a failed start or list gives 1.
 */
#include "EventsVerb.h"

#include "ClientVerbs.h"
#include "client/admin/EventsList.h"
#include "client/core/ClientState.h"
#include "client/core/LogRoutines.h"

#include <QCoreApplication>

#include <cstdio>

namespace tavren::pacstool {

namespace {

int listEvents(int top) {
  auto connection = startClientWithSettings();
  if (!connection) return 1;
  client::EventsList list(top);
  client::EventsList::Sink sink;
  sink.add = [](const QString& line) { std::fprintf(stdout, "%s\n", line.toUtf8().constData()); };
  QString error;
  if (!list.Refresh(client::Client().DBConnection, sink, &error)) {
    client::LogMessage(QStringLiteral("Events: ") + error);
    return 1;
  }
  return 0;
}

}  // namespace

bool runEventsVerb(int argc, char** argv, const std::vector<std::string>& args, int& rc) {
  if (args.empty() || args[0] != "events") return false;
  int top = client::EventsList::kNewestRows;
  for (size_t i = 1; i < args.size(); ++i) {
    bool number = false;
    if (args[i] == "--top" && i + 1 < args.size()) top = QString::fromStdString(args[++i]).toInt(&number);
    // The flag starts false for each argument, so a stray word, a --top with no value, "abc" and
    // "0" all end here with the usage line.
    if (!number || top < 1) {
      std::fputs("usage: pacstool [--config DIR] events [--top N]   (N a whole number above 0)\n", stderr);
      rc = 2;
      return true;
    }
  }
  QCoreApplication app(argc, argv);
  rc = listEvents(top);
  std::fflush(stdout);
  return true;
}

}  // namespace tavren::pacstool

#pragma once
// What the query and retrieve answers need from the server: its database connection, its log
// and the trace switch of the service window. All of it belongs to the server's logic thread,
// where the listener calls the handlers.

#include <functional>

namespace tavren::server {

class DataBase;
class ServerLog;

struct QueryContext {
  DataBase& database;
  ServerLog& log;
  std::function<bool()> traceMode;
  // Told when the images of a move or get have been sent (the send queue logs it).
  std::function<void()> sendComplete;
  // Told before a move or get lists its files: what edits left half done is finished first.
  std::function<void()> beforeRetrieve;
  bool trace() const { return traceMode && traceMode(); }
};

}  // namespace tavren::server

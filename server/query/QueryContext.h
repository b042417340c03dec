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
  bool trace() const { return traceMode && traceMode(); }
};

}  // namespace tavren::server

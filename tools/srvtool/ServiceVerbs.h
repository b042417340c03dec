#pragma once
// srvtool's service verbs. Each returns the exit code, 2 for a usage error, or -1 when the verb
// is not one of them.

#include <string>

namespace tavren::server {
class DataBase;
class ServerLog;
}  // namespace tavren::server

namespace tavren::server::srvtool {

// echo HOST PORT CALLING CALLED; folder-transmit FOLDER [...]; move-folder FOLDER [--delete --yes]
int runWithoutDatabase(const std::string& verb, int argc, char** argv, ServerLog& log);
// events [--after MM/DD/YYYY]; delete-events --yes; default-list-views
int runWithDatabase(const std::string& verb, int argc, char** argv, DataBase& db, ServerLog& log);

}  // namespace tavren::server::srvtool

#pragma once
// srvtool's verbs of the forwarding marks, the checks and the reports. Each returns the exit
// code, 2 for a usage error, or -1 when the verb is not one of them.

#include <functional>
#include <string>

namespace tavren::server {
class DataBase;
class ServerLog;
namespace admin {
class Maintenance;
struct StudyFilter;
}  // namespace admin
}  // namespace tavren::server

namespace tavren::server::srvtool {

// The search filters from argument `from` on: 0 when taken, else the exit status (2 for an
// argument it does not know, 1 for a date it said is wrong).
using FilterParser = std::function<int(int argc, char** argv, int from, admin::StudyFilter& filter)>;

// convert BMP
int runConversion(const std::string& verb, int argc, char** argv);
// count-report --from D --to D [--institution X] [--studies] [--details] [--pdf OUT]; makes its
// own application (the printed report needs one with fonts).
int runCountReport(int argc, char** argv);
// sync-report [filters]; mark-sent 0|1 [filters]; reset-sync INSTANCEUID; resend-parked;
// send-image INSTANCEUID;
// mismatch FOLDER [--transmit]
int runForwarding(const std::string& verb, int argc, char** argv, DataBase& db, ServerLog& log,
                  admin::Maintenance& m, const FilterParser& parseFilter);

}  // namespace tavren::server::srvtool

#pragma once
// The archive server's program update ("Program Update" on the "Tools" tab, `srvtool update`):
// the suite's one checked update (platform/net/ProgramUpdate.h) for the server's program file,
// with the update service's place for it ("/apps/pacs/server/TavrenServer") unless the settings
// name another. Its outcome goes to the server's log; the password never does.

#include "platform/net/ProgramUpdate.h"

#include <QString>

namespace tavren::server {

class ServerLog;

namespace admin {

inline constexpr const char* kServerProgramFile = "TavrenServer";

struct ServerUpdate {
  // The program folder; empty: the folder the running program was started from.
  QString folder;
  QString programFile = QString::fromLatin1(kServerProgramFile);

  QString programFolder() const;
  QString programPath() const;
  // Fetches, checks and installs the new program; the outcome is logged (AddLog).
  net::UpdateOutcome run(ServerLog& log, int timeoutMs = 30000) const;
};

}  // namespace admin
}  // namespace tavren::server

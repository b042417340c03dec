#pragma once
// The server's link to the host framework: its program object and second object, created once
// per run by programmatic identifier and logged on with the main connection's server, user and
// password (the password is handed over, never logged).

#include "platform/shell/Shell.h"

#include <QObject>
#include <QString>

#include <memory>

namespace tavren::server {

class DataBase;
class ServerLog;

namespace Utilities {

// Creates the host objects and logs the program object on, once per run until it succeeds.
// When an object cannot be created, "Cannot create prjTVrnMain prjTVrn dlls" goes to the log,
// nothing is kept and the next call tries again. True when the host is ready.
// Once ready, the module's browse views (Remote AETs and the others) are written when the host's
// view table holds none of them yet (EnsureListViews).
bool InitHostFramework(DataBase& database, ServerLog& log);
void EnsureListViews(DataBase& database);
// The host program object once InitHostFramework succeeded; nothing before.
shell::HostProgram* HostProgram();
shell::HostFramework* HostCore();
// Forgets the host objects (tests; a new run).
void ResetHostFramework();

// Creates the object into `object`: true; on failure asks " <identifier> not registerd. Continue? "
// (Yes, No; the answer is not used) and returns false.
bool TryCreateObject(std::shared_ptr<QObject>& object, const QString& progId);

}  // namespace Utilities

}  // namespace tavren::server

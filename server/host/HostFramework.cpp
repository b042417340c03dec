#include "HostFramework.h"

#include "clsThisClass.h"
#include "platform/com/Components.h"
#include "platform/shell/UserStore.h"
#include "platform/ui/PromptService.h"
#include "server/service/Database.h"
#include "server/service/ServerLog.h"
#include "server/service/ServerRelease.h"

namespace tavren::server::Utilities {

namespace {

struct HostState {
  bool HostFrameworkReady = false;
  std::shared_ptr<QObject> programObject, coreObject;
  shell::HostProgram* program = nullptr;
  shell::HostFramework* core = nullptr;
};

HostState& state() {
  static HostState s;
  return s;
}

}  // namespace

bool InitHostFramework(DataBase& database, ServerLog& log) {
  HostState& s = state();
  if (s.HostFrameworkReady) return true;
  QString programError, coreError;
  auto program = com::createObject(QStringLiteral("prjTVrnMain.clsProgram"), &programError);
  auto core = com::createObject(QStringLiteral("prjTVrn.clsTVrn"), &coreError);
  auto* p = qobject_cast<shell::HostProgram*>(program.get());
  auto* c = qobject_cast<shell::HostFramework*>(core.get());
  shell::HostDatabase* hostDb = p ? p->DB() : nullptr;
  if (!hostDb || !c) {
    if (const auto report = Release().HostFrameworkFailed) {
      // The reason of the step that failed, as the release hands it up.
      report(log, !program ? programError
                  : !core  ? coreError
                           : QStringLiteral("prjTVrnMain.clsProgram or prjTVrn.clsTVrn is not a host framework object"));
    } else {
      log.AddLog(QStringLiteral("Cannot create prjTVrnMain prjTVrn dlls"));
    }
    return false;
  }
  // The main connection's provider, server, user and password, as its connection string gives them.
  const db::ConnectionSettings& main = database.ConnectionSettings();
  const QString provider = main.provider.isEmpty() ? QStringLiteral("SQLite") : main.provider;
  const QString server = main.backend == db::Backend::SQLite ? main.directory : main.host;
  hostDb->setLogon(server, main.user, main.password, 1, QStringLiteral("Provider=") + provider);
  hostDb->Connect();  // its outcome shows in the host's own log
  c->setProgram(p);
  s.programObject = program;
  s.coreObject = core;
  s.program = p;
  s.core = c;
  ThisClass()->setProgram(p);
  s.HostFrameworkReady = true;
  EnsureListViews(database);
  return true;
}

void EnsureListViews(DataBase& database) {
  // A workstation shell writes a module's browse views when it installs the module; a server
  // started on its own has had no such install, and its Remote AETs button would find no view.
  db::Connection* c = database.MainConnection();
  if (!c || !ThisClass()->Program()) return;
  QString why;
  if (!c->ensureDatabase(shell::hostDatabase(), &why)) return;
  db::Cursor r = c->exec(db::Statement(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE ModuleTPX = ?")
                                           .arg(c->dialect().table(shell::hostDatabase(), QStringLiteral("ListView"))),
                                       {ThisClass()->ModuleName()}));
  if (r.next() && r.value(0).toInt() == 0) ThisClass()->DefaultListViews(QString());
}

shell::HostProgram* HostProgram() { return state().HostFrameworkReady ? state().program : nullptr; }
shell::HostFramework* HostCore() { return state().HostFrameworkReady ? state().core : nullptr; }

void ResetHostFramework() {
  if (clsThisClass* module = ThisClass(); module->Program() == state().program) module->setProgram(nullptr);
  state() = HostState{};
}

bool TryCreateObject(std::shared_ptr<QObject>& object, const QString& progId) {
  auto created = com::createObject(progId);
  if (created) {
    object = std::move(created);
    return true;
  }
  ui::prompts().messageBox({(QStringLiteral(" ") + progId + QStringLiteral(" not registerd. Continue? ")).toStdString(),
                            std::string(), ui::MsgButtons::YesNo, ui::MsgIcon::Question, 0});
  return false;
}

}  // namespace tavren::server::Utilities

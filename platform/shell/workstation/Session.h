#pragma once
// One run of the workstation shell stand-in: it logs a user in, creates the client's public
// class ("PACS.clsThisClass") from the installation's library folder, starts it in a role and
// drives it from a script. TavrenWorkstation and pacstool are thin mains over it.

#include "platform/ui/ScriptRunner.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavren::shell {

class StandInUser;

struct SessionOptions {
  QString role;       // --role
  QString start;      // --start: the command given to Start
  QString user;       // --user: logs in with this code, the password read from standard input
  QString password;   // read for --user
};

class Session {
 public:
  Session();
  ~Session();

  // Adds a user (--add-user), linked to the doctor ID when one is given (--doctor); the message
  // says what happened, never the password. Once any user exists it asks administratorPassword
  // (called then only) for the Settings window's administrator password and changes nothing
  // without it; a doctor ID another user holds is refused either way.
  static bool addUser(const QString& code, const QString& name, const QString& password, QString* message,
                      const QString& doctorId = QString(),
                      const std::function<QString()>& administratorPassword = {});
  // The text a first run without users prints.
  static QString noUsersHelp();
  // False with the reason when no user exists yet.
  static bool haveUsers(QString* message);

  // Takes "--config DIR" off the arguments and makes it the configuration folder of the program
  // and of the client library it loads; false with the reason for a bad option.
  static bool applyConfigOption(std::vector<std::string>& args, std::string* error);
  // One line of standard input without its line end (a password given to --user or --add-user).
  static QString readPasswordLine();

  // The shell has no window of its own: once the client's last window is gone (closed or hidden,
  // and no other window shown in its place a moment later) the program's event loop ends with 0.
  // For the interactive run; a script ends the program itself.
  static void quitWithLastWindow();

  // Creates the client and starts it in the role.
  bool start(const SessionOptions& options, QString* error);
  ui::ScriptRunner& runner() { return runner_; }
  QObject* client() const { return client_.get(); }
  // Modes, open windows and the log, as "dump state" writes them.
  QJsonObject state() const;

 private:
  void addEntries();
  std::shared_ptr<QObject> client_;
  ui::ScriptRunner runner_;
  SessionOptions options_;
  bool firstLogin_ = true;
};

}  // namespace tavren::shell

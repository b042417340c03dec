#include "Session.h"

#include "platform/shell/host/InTreeHost.h"

#include "platform/com/Components.h"
#include "platform/files/Folders.h"
#include "platform/shell/SiteSecret.h"
#include "platform/shell/StandInUser.h"
#include "platform/shell/UserStore.h"
#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QJsonArray>
#include <QJsonObject>
#include <QMetaMethod>

#include <cstdlib>
#include <iostream>

namespace tavren::shell {

namespace {

// Calls a member of the client by name with text arguments converted to its parameter types.
bool callByName(QObject* target, const std::string& name, const std::vector<std::string>& args, std::string* result,
                std::string& error) {
  const QMetaObject* meta = target->metaObject();
  for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
    const QMetaMethod m = meta->method(i);
    if (QString::fromLatin1(m.name()).compare(QString::fromStdString(name), Qt::CaseInsensitive) != 0) continue;
    if (m.parameterCount() != static_cast<int>(args.size())) continue;
    QVariantList values;
    for (int p = 0; p < m.parameterCount(); ++p) {
      QVariant v = QString::fromStdString(args[p]);
      if (m.parameterType(p) == QMetaType::Bool) v = args[p] == "1" || QString::fromStdString(args[p]).toLower() == "true";
      else if (!v.convert(QMetaType(m.parameterType(p)))) return error = "argument " + args[p] + " does not fit", false;
      values << v;
    }
    QGenericArgument a[3];
    for (int p = 0; p < values.size() && p < 3; ++p) a[p] = QGenericArgument(values[p].typeName(), values[p].constData());
    try {
      if (!m.invoke(target, Qt::DirectConnection, a[0], a[1], a[2])) return error = "cannot call " + name, false;
    } catch (const std::exception& e) {
      // An entry without handling of its own reports its failure to the shell.
      error = name + ": " + e.what();
      return false;
    }
    if (result) result->clear();
    return true;
  }
  error = "the client has no entry " + name + " with " + std::to_string(args.size()) + " argument(s)";
  return false;
}

// Watches the program's windows going and ends the event loop once none is shown. The client
// unloads a window by hiding it, which Qt's own last-window rule does not count as closing.
class LastWindowWatch : public QObject {
 public:
  LastWindowWatch() : QObject(QCoreApplication::instance()) {
    check_.setSingleShot(true);
    // A window that one handler hides while it shows the next, or shows from a timer it starts,
    // is no end of the program.
    check_.setInterval(250);
    connect(&check_, &QTimer::timeout, this, [] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowType() != Qt::ToolTip) return;
      QCoreApplication::exit(0);
    });
    QCoreApplication::instance()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if ((type == QEvent::Hide || type == QEvent::Close || type == QEvent::DeferredDelete) && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow())
      check_.start();
    return false;
  }

 private:
  QTimer check_;
};

}  // namespace

Session::Session() { addEntries(); }

void Session::quitWithLastWindow() {
  if (QCoreApplication::instance()) new LastWindowWatch();
}

bool Session::applyConfigOption(std::vector<std::string>& args, std::string* error) {
  if (!files::takeConfigOption(args, error)) return false;
  // The client library carries its own copy of the folder rules: it reads the environment.
  ::setenv("TAVREN_CONFIG_DIR", files::configDir().c_str(), 1);
  return true;
}

QString Session::readPasswordLine() {
  std::string line;
  std::getline(std::cin, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return QString::fromStdString(line);
}
Session::~Session() {
  // The client's windows end with the session (the hidden wait window too), so none outlives the
  // program's end.
  if (auto* module = qobject_cast<ShellModule*>(client_.get())) module->CloseAllWindows();
  // So do the host's windows (browse grids, database utilities), which its program object
  // would otherwise delete only once the client's state ends, after the application.
  closeInTreeHostWindows();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QString Session::noUsersHelp() {
  return QStringLiteral(
      "No user can log in yet. Add one with\n"
      "  TavrenWorkstation --add-user CODE --name \"LAST^FIRST^MIDDLE\" [--doctor ID]\n"
      "and type the password on standard input.");
}

bool Session::haveUsers(QString* message) {
  auto c = openShellConnection(message);
  if (!c) return false;
  if (userCount(*c) > 0) return true;
  if (message) *message = noUsersHelp();
  return false;
}

bool Session::addUser(const QString& code, const QString& name, const QString& password, QString* message,
                      const QString& doctorId, const std::function<QString()>& administratorPassword) {
  auto c = openShellConnection(message);
  if (!c) return false;
  // Anyone may make the first user of an empty database; after that a new user, a new password
  // or a doctor link is the administrator's to give.
  bool defaultAdministrator = false;
  if (userCount(*c) > 0) {
    const QString given = administratorPassword ? administratorPassword() : QString();
    if (!adminPasswordMatches(c.get(), given)) {
      if (message)
        *message = given.isEmpty()
                       ? QStringLiteral("Refused: --add-user %1: users exist, so adding or changing a user needs the "
                                        "Settings window's administrator password (the next line of standard input "
                                        "after the user's password).")
                             .arg(code.trimmed())
                       : QStringLiteral("Refused: --add-user %1: the administrator password is wrong.")
                             .arg(code.trimmed());
      return false;
    }
    defaultAdministrator = adminPasswordIsDefault(c.get());
  }
  NewUser user;
  user.code = code;
  user.name = name;
  user.doctorId = doctorId;
  if (!shell::addUser(*c, user, password, message)) return false;
  if (message)
    *message = doctorId.trimmed().isEmpty()
                   ? QStringLiteral("User %1 added.").arg(code.trimmed())
                   : QStringLiteral("User %1 added as doctor %2.").arg(code.trimmed(), doctorId.trimmed());
  if (message && defaultAdministrator) *message += QLatin1Char('\n') + adminPasswordDefaultNotice();
  return true;
}

bool Session::start(const SessionOptions& options, QString* error) {
  options_ = options;
  // The host framework's objects, which the client logs on and browses through.
  registerInTreeHost();
  // The client makes its current user by identifier; the first login uses the code and password
  // given to the shell, later ones (after a log-out) ask.
  com::registerFactory(QStringLiteral("TAVREN_User.clsCurrentUser"), [this] {
    auto user = std::make_shared<StandInUser>([this](QString& code, QString& password) {
      if (firstLogin_ && !options_.user.isEmpty()) {
        firstLogin_ = false;
        code = options_.user;
        password = options_.password;
        return true;
      }
      auto c = ui::prompts().inputBox("User code", "Login");
      if (!c) return false;
      auto p = ui::prompts().passwordBox("Password", "Login");
      if (!p) return false;
      code = QString::fromStdString(*c);
      password = QString::fromStdString(*p);
      return true;
    });
    user->setConfirmation([](const QString& question) {
      ui::MessageRequest r;
      r.text = question.toStdString();
      r.buttons = ui::MsgButtons::YesNo;
      r.icon = ui::MsgIcon::Question;
      return ui::prompts().messageBox(r) == ui::MsgResult::Yes;
    });
    return user;
  });
  client_ = com::createObject(QStringLiteral("PACS.clsThisClass"), error);
  if (!client_) return false;
  client_->setProperty("ViewerType", options.role);
  std::string why;
  if (options.role == QStringLiteral("byLoc") && !options.user.isEmpty()) {
    // This role has no login of its own: the shell logs in and hands the user over.
    static std::shared_ptr<StandInUser> byLocUser;
    byLocUser = std::make_shared<StandInUser>();
    firstLogin_ = false;
    if (!byLocUser->LogIn(options.user, options.password)) {
      if (error) *error = byLocUser->lastError();
      return false;
    }
    QObject* user = byLocUser.get();
    if (!QMetaObject::invokeMethod(client_.get(), "SetTavrenUser", Q_ARG(QObject*, user))) {
      if (error) *error = QStringLiteral("SetTavrenUser failed");
      return false;
    }
  }
  if (!callByName(client_.get(), "Start", {options.start.toStdString()}, nullptr, why)) {
    if (error) *error = QString::fromStdString(why);
    return false;
  }
  return true;
}

void Session::addEntries() {
  runner_.setStateDump([this] { return state(); });
  runner_.addVerb("call", [this](const ui::ScriptStep& s, std::string& error) {
    if (s.args.empty()) return error = "call needs an entry", false;
    if (!client_) return error = "no client", false;
    return callByName(client_.get(), s.args[0], {s.args.begin() + 1, s.args.end()}, nullptr, error);
  });
}

QJsonObject Session::state() const {
  QJsonObject state;
  if (client_) QMetaObject::invokeMethod(client_.get(), "ScriptState", Q_RETURN_ARG(QJsonObject, state));
  state[QStringLiteral("role")] = options_.role;
  // What was asked (the texts only: an answer may be a password).
  QJsonArray prompts;
  for (const auto& r : ui::prompts().transcript()) prompts.append(QString::fromStdString(r.text));
  state[QStringLiteral("prompts")] = prompts;
  return state;
}

}  // namespace tavren::shell

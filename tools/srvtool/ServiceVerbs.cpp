// srvtool's service verbs: the verification test, the Events list and its delete, the host's
// list views, and the two folder tools. Destructive verbs act only with --yes.
#include "ServiceVerbs.h"

#include "platform/shell/host/InTreeHost.h"
#include "server/admin/FolderTransmit.h"
#include "server/admin/ServiceControls.h"
#include "server/host/HostFramework.h"
#include "server/host/clsThisClass.h"
#include "server/service/Database.h"
#include "server/service/ServerLog.h"
#include "server/settings/ServerSettings.h"

#include <QThread>

#include <cstdio>

namespace tavren::server::srvtool {

namespace {

// Decodes with the locale's encoding, as the shell passed it. The caller must have checked that i
// is below argc.
QString arg(char** argv, int i) { return QString::fromLocal8Bit(argv[i]); }

void notADate(const char* option, const QString& typed) {
  std::fprintf(stderr, "srvtool: %s %s is not a date: write it as mm/dd/yyyy or yyyy-mm-dd\n", option,
               typed.toLocal8Bit().constData());
}

// Reads the options, searches the folder, then runs the tool step by step. All refusals come
// before BeginRun, so a run that is turned down has only searched. Returns 2 for a usage error or
// a missing --yes, and 1 for a failed search, no node or any failed file.
int folderTool(admin::FolderTool::Kind kind, int argc, char** argv, ServerLog& log) {
  if (argc < 3) return 2;
  admin::FolderTool tool(kind, log);
  tool.txtDir = arg(argv, 2);
  tool.Test = false;
  tool.txtSleepTime = QStringLiteral("0");
  bool yes = false;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    const bool transmit = kind == admin::FolderTool::Kind::Transmit;
    // The options tied to transmit fall through to the usage error for a move, so "move-folder D
    // --test" returns 2. So does an option whose value is missing at the end of the line.
    if (transmit && a == "--pattern" && i + 1 < argc) tool.txtExt = arg(argv, ++i);
    else if (transmit && a == "--subfolders") tool.Subfolders = true;
    else if (transmit && a == "--institution" && i + 1 < argc) tool.txtInstitutionName = arg(argv, ++i);
    else if (transmit && a == "--test") tool.Test = true;
    else if (transmit && a == "--stop-on-fail") tool.StopOnFail = true;
    else if (a == "--delete") tool.DeleteAfterTransmit = true;
    else if (a == "--yes") yes = true;
    else return 2;
  }
  serverSettings().load();
  // Makes a getter for each setting: the inner lambda keeps its own copy of s and reads the
  // setting when the tool calls it, not here.
  const auto setting = [](Setting s) { return [s] { return QString::fromStdString(serverSettings().text(s)); }; };
  tool.StorageNode = setting(Setting::StorageNode);
  tool.StoragePort = setting(Setting::StoragePort);
  tool.CallingAE = setting(Setting::AEName);
  tool.CalledAE = setting(Setting::StorageAE);
  tool.Search();
  if (!tool.SearchError.isEmpty()) {
    std::fprintf(stderr, "srvtool: %s\n", tool.SearchError.toUtf8().constData());
    return 1;
  }
  std::fprintf(stderr, "files %d, matches %d\n", tool.Files, tool.Matched);
  // Only a real transmit needs a node; a test or a move goes on without one.
  if (kind == admin::FolderTool::Kind::Transmit && !tool.Test && !storageNodeSet()) return 1;
  // Asked after the search so that the message can give the number of files at stake. A test run
  // needs no --yes.
  if (tool.DeleteAfterTransmit && !tool.Test && !yes) {
    std::fprintf(stderr, "srvtool: --delete removes the %d listed files of %s after their step; add --yes\n",
                 static_cast<int>(tool.List.size()), tool.txtDir.toUtf8().constData());
    return 2;
  }
  log.setEnableLog(true);
  log.setEcho(true);
  tool.BeginRun();
  // Step returns the pause wanted before the next one in milliseconds. Sleeping is enough here, as
  // this loop has no window to keep alive.
  while (!tool.done()) {
    const int pause = tool.Step();
    if (pause > 0) QThread::msleep(static_cast<unsigned long>(pause));
  }
  // The failed names are joined by line breaks; skipping empty parts turns "a\r\nb\r\n" into two
  // lines and prints nothing when no file failed.
  for (const QString& f : tool.txtFailed.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
    std::printf("failed\t%s\n", f.toUtf8().constData());
  return tool.Failed == 0 ? 0 : 1;
}

}  // namespace

// Returns the exit code, or -1 for a verb it does not know, which lets the caller try elsewhere.
int runWithoutDatabase(const std::string& verb, int argc, char** argv, ServerLog& log) {
  if (verb == "echo") {
    // Six counts the program, the verb and exactly four values.
    if (argc != 6) return 2;
    QString why;
    const QString shown = admin::EchoTest(arg(argv, 2), arg(argv, 3), arg(argv, 4), arg(argv, 5), &why);
    std::printf("%s\n", shown.toUtf8().constData());
    if (!why.isEmpty()) std::fprintf(stderr, "srvtool: %s\n", why.toUtf8().constData());
    // The exit code follows the shown text, which must be exactly "OK"; a reason in why is printed
    // but does not decide.
    return shown == QLatin1String("OK") ? 0 : 1;
  }
  if (verb == "folder-transmit") return folderTool(admin::FolderTool::Kind::Transmit, argc, argv, log);
  if (verb == "move-folder") return folderTool(admin::FolderTool::Kind::Move, argc, argv, log);
  return -1;
}

// Looks at the settings as they are in memory, so serverSettings().load() must come first. Says on
// standard error what is missing.
bool storageNodeSet() {
  const QString node = QString::fromStdString(serverSettings().text(Setting::StorageNode));
  const QString portText = QString::fromStdString(serverSettings().text(Setting::StoragePort));
  bool portOk = false;
  const int port = portText.trimmed().toInt(&portOk);
  // Blanks around the port are allowed: " 104 " passes, while "0", "70000" and "abc" are refused.
  if (!node.trimmed().isEmpty() && portOk && port > 0 && port <= 65535) return true;
  std::fprintf(stderr,
               "srvtool: no storage node to send to: set StorageNode (now \"%s\") and StoragePort (now \"%s\") "
               "under [SERVER] in PACS.ini\n",
               node.toUtf8().constData(), portText.toUtf8().constData());
  return false;
}

// Gives back the date as month-first text, and date only proves that this text can be read. On
// failure out has been overwritten already, so the caller must not go on using it.
bool readDateOption(const char* option, const QString& typed, QString& out) {
  out = monthFirstDate(typed);
  QDate date;
  if (admin::ReadEventDate(out, &date)) return true;
  notADate(option, typed);
  return false;
}

// Like readDateOption, but hands over a QDate; on failure out is left invalid.
bool readSearchDate(const char* option, const QString& typed, QDate& out) {
  out = isoOrMonthFirstDate(typed);
  if (out.isValid()) return true;
  notADate(option, typed);
  return false;
}

bool rangeInOrder(const QDate& from, const QDate& to) {
  // An invalid date stands for an open end and passes. Equal dates are a range of one day; from
  // 2024-03-05 to 2024-03-01 is refused.
  if (!from.isValid() || !to.isValid() || from <= to) return true;
  std::fprintf(stderr, "srvtool: --from %s is later than --to %s: no date lies between them\n",
               from.toString(Qt::ISODate).toUtf8().constData(), to.toString(Qt::ISODate).toUtf8().constData());
  return false;
}

int runWithDatabase(const std::string& verb, int argc, char** argv, DataBase& db, ServerLog& log) {
  if (verb == "events") {
    QString after;
    // Takes either no option or exactly "--after DATE"; without it after stays empty when the
    // events are loaded.
    if (argc == 4 && std::string(argv[2]) == "--after") {
      if (!readDateOption("--after", arg(argv, 3), after)) return 1;
    } else if (argc != 2) {
      return 2;
    }
    admin::Grid events;
    QString why;
    if (!admin::LoadEvents(db, after, events, &why)) {
      std::fprintf(stderr, "srvtool: %s\n", why.toUtf8().constData());
      return 1;
    }
    std::printf("%s\n", events.captions.join(QLatin1Char('\t')).toUtf8().constData());
    for (const auto& row : events.rows) std::printf("%s\n", row.join(QLatin1Char('\t')).toUtf8().constData());
    return 0;
  }
  if (verb == "delete-events") {
    // Anything but a lone --yes is refused before the table is touched, extra arguments included.
    if (argc != 3 || std::string(argv[2]) != "--yes") {
      std::fprintf(stderr, "srvtool: delete-events empties the Events table; add --yes to confirm\n");
      return 2;
    }
    return admin::DeleteEvents(db) ? 0 : 1;
  }
  if (verb == "default-list-views") {
    if (argc != 2) return 2;
    shell::registerInTreeHost();
    // ThisClass() is used only once this has succeeded.
    if (!Utilities::InitHostFramework(db, log)) {
      std::fprintf(stderr, "srvtool: the host framework is not available\n");
      return 1;
    }
    ThisClass()->DefaultListViews(QString());
    return 0;
  }
  return -1;
}

}  // namespace tavren::server::srvtool

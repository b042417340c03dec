// srvtool's verbs of the forwarding marks ("Sync Status", "Reset Sync.", the listed marks), the
// name mismatch check, the test conversion and the count reports.
#include "ForwardingVerbs.h"
#include "ServiceVerbs.h"

#include "platform/print/Print.h"
#include "server/admin/CountReports.h"
#include "server/admin/FolderTransmit.h"
#include "server/admin/Maintenance.h"
#include "server/admin/NameMismatch.h"
#include "server/admin/TestConversion.h"
#include "server/core/ServerCore.h"
#include "server/earlier-releases/EarlierReleases.h"
#include "server/forward/SendQueue.h"
#include "server/service/Database.h"
#include "server/service/ServerLog.h"
#include "server/settings/ServerSettingKeys.h"
#include "server/settings/ServerSettings.h"

#include <QApplication>
#include <QEventLoop>
#include <QTextDocument>
#include <QTimer>

#include <cstdio>
#include <filesystem>

namespace tavren::server::srvtool {

namespace {

void print(const QString& text) {
  QString t = text;
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  std::printf("%s\n", t.toUtf8().constData());
}

int told(const admin::EditOutcome& r) {
  if (!r.message.isEmpty()) std::printf("%s\n", r.message.toUtf8().constData());
  return r.ok ? 0 : 1;
}

bool hasDateOption(int argc, char** argv, int from) {
  for (int i = from; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--date" || a == "--from" || a == "--to") return true;
  }
  return false;
}

// The image's forwarding mark; nothing when there is no such image row.
std::optional<QString> syncStatus(DataBase& db, const QString& instanceUID) {
  db::Cursor c = db.ExecuteQuery(
      db::Statement(QStringLiteral("SELECT SyncStatus FROM ImageTable WHERE InstanceUID = ?"), {instanceUID}));
  if (!c.next()) return std::nullopt;
  return c.text(QStringLiteral("SyncStatus"));
}

// "Send Image": the image goes through a send queue of the tool's own to the storage node, so it
// works beside a running server (which keeps the DICOM port). The tool's service core neither
// listens nor runs the periodic batch: it sends the one image. Done once the node confirmed it
// (SyncStatus '1'), an attempt failed (the reason said in full), or a minute passed.
int sendImage(int argc, char** argv, DataBase& db) {
  if (argc != 3) return 2;
  const QString uid = QString::fromLocal8Bit(argv[2]);
  // The queue takes its node from the service window's "transmit to" box, not StorageNode; with
  // no node or port it would only ask for the destination again until the wait ran out.
  serverSettings().load();
  const QString node = QString::fromStdString(readServerKey(ServerKey::txtSendTO));
  const QString portText = QString::fromStdString(serverSettings().text(Setting::StoragePort));
  bool portOk = false;
  const double port = portText.trimmed().toDouble(&portOk);
  if (node.trimmed().isEmpty() || !portOk || port < 1 || port >= 65536) {
    std::fprintf(stderr,
                 "srvtool: no node to send the image to: set txtSendTO (\"transmit to\" of the service window, now "
                 "\"%s\") and StoragePort (now \"%s\") under [SERVER] in PACS.ini\n",
                 node.toUtf8().constData(), portText.toUtf8().constData());
    return 1;
  }
  if (!syncStatus(db, uid)) {
    std::fprintf(stderr, "srvtool: no image %s\n", argv[2]);
    return 1;
  }
  ServerCore::Options options;
  options.headless = true;
  options.commandLine = QStringLiteral("1");
  ServerCore core(options);
  core.Form_Load();
  if (!core.StartFailure.isEmpty()) {
    std::fprintf(stderr, "srvtool: %s\n", core.StartFailure.toUtf8().constData());
    return 1;
  }
  core.SendEveryMin = false;  // for this run only: the saved switch stays the running server's
  core.EnableTimerSend();
  forward::SendQueue queue(core);
  core.SendImage(uid);
  // Sent is what the node confirmed in this run: the mark may say 1 before it (an image marked
  // sent by hand, or sent before), and going by it would end the run before anything went.
  const auto confirmed = [&] { return queue.CompletedText.split(QStringLiteral("\r\n")).contains(uid); };
  QEventLoop wait;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &wait, [&] {
    // The first failure ends the run: a node that is down or refuses is not waited for.
    if (confirmed() || queue.Parked.contains(uid) || !queue.LastFailure.isEmpty()) wait.quit();
  });
  poll.start(50);
  QTimer::singleShot(60000, &wait, &QEventLoop::quit);
  wait.exec();
  const QString mark = syncStatus(db, uid).value_or(QString());
  const bool sent = confirmed();
  if (!sent) {
    std::fprintf(stderr, "%s\n", queue.LogText.toUtf8().constData());
    std::fprintf(stderr, "srvtool: %s was not sent: %s\n", argv[2],
                 queue.LastFailure.isEmpty() ? "no answer from the node within a minute"
                                             : queue.LastFailure.toUtf8().constData());
  }
  core.Shutdown();
  std::printf("SyncStatus %s\n", mark.isEmpty() ? "(none)" : mark.toUtf8().constData());
  return sent ? 0 : 1;
}

}  // namespace

int runConversion(const std::string& verb, int argc, char** argv) {
  if (verb != "convert") return -1;
  if (argc != 3) return 2;
  admin::TestConversion convert;
  convert.txtFile = QString::fromLocal8Bit(argv[2]);
  const auto r = convert.cmdConvert_Click();
  std::printf("%s\n", r.message.toUtf8().constData());
  return r.ok ? 0 : 1;
}

int runCountReport(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ServerLog log;
  log.setEnableLog(false);
  DataBase db(log);
  db.ConnectDB();
  if (!db.DBConnected()) {
    std::fprintf(stderr, "srvtool: no database: %s\n", log.errorText().toUtf8().constData());
    return 1;
  }
  admin::CountReports reports(db, log);
  reports.txtStartDate.clear();
  reports.txtEndDate.clear();
  bool studies = false;
  QString pdf;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](QString& out) {
      if (i + 1 >= argc) return false;
      out = QString::fromLocal8Bit(argv[++i]);
      return true;
    };
    // A date that cannot be read is a mistake on the command line, for either report (the window's
    // text report reads a box that holds no date as no bound).
    if (a == "--from" || a == "--to") {
      QString typed;
      if (!value(typed)) return 2;
      if (!readDateOption(a.c_str(), typed, a == "--from" ? reports.txtStartDate : reports.txtEndDate)) return 1;
      continue;
    }
    bool ok = true;
    if (a == "--institution") ok = value(reports.txtInst);
    else if (a == "--studies") studies = true;
    else if (a == "--details") reports.chkDetails = true;
    else if (a == "--pdf") ok = value(pdf);
    else ok = false;
    if (!ok) return 2;
  }
  if (!rangeInOrder(admin::CountReports::TypedReportDate(reports.txtStartDate),
                    admin::CountReports::TypedReportDate(reports.txtEndDate)))
    return 1;
  if (pdf.isEmpty()) {
    reports.RunCountReport(studies);
    std::printf("%s", reports.txtRep.toUtf8().constData());
    return 0;
  }
  // The printed report without the shell's login: the tool runs as the operator already.
  QString error;
  const auto document = reports.ImageCountDocument(&error);
  print::SetPdfOutput(pdf);
  const bool printed = document && print::PrintDocument(*document, 1, &error);
  print::SetPdfOutput(QString());
  if (!printed) std::fprintf(stderr, "srvtool: %s\n", error.toUtf8().constData());
  return printed ? 0 : 1;
}

int runForwarding(const std::string& verb, int argc, char** argv, DataBase& db, ServerLog& log,
                  admin::Maintenance& m, const FilterParser& parseFilter) {
  if (verb == "sync-report") {
    if (const int r = parseFilter(argc, argv, 2, m.filter)) return r;
    m.Search_Exam(true);
    m.cmdSyncStatusReport_Click();
    for (int r = 1; r < m.fgridPacs.rowCount(); ++r)
      std::printf("%s\t%s\n", m.fgridPacs.cell(r, 3).toUtf8().constData(), m.fgridPacs.cell(r, 20).toUtf8().constData());
    print(m.txtSyncStatus);
    return 0;
  }
  if (verb == "mark-sent") {
    if (argc < 3 || (std::string(argv[2]) != "0" && std::string(argv[2]) != "1")) return 2;
    if (const int r = parseFilter(argc, argv, 3, m.filter)) return r;
    // The server's release decides whether the command exists at all.
    const ReleaseRoutines release = EarlierReleases::RoutinesFor(EarlierReleases::ReadReleaseSetting());
    if (!release.syncStatusCommands) {
      std::fprintf(stderr,
                   "srvtool: the %s release (setting \"Release\" under [SERVER] in PACS.ini) has no \"Update all "
                   "listed Sync Status\" command\n",
                   release.name.toUtf8().constData());
      return 1;
    }
    // The window changes the marks of a date's or a range's studies only, and refuses them
    // under "&All Dates"; the tool's line names no Browse tab to go back to, so it says what to
    // give instead.
    if (!hasDateOption(argc, argv, 3) || m.filter.AllDates) {
      std::fprintf(stderr,
                   "srvtool: mark-sent changes the marks of the studies of a date or a range only: give --date D "
                   "or --from D --to D%s; no mark was changed\n",
                   m.filter.AllDates ? " in place of --all" : "");
      return 1;
    }
    return told(m.cmdUpdatetoSent_Click(std::atoi(argv[2])));
  }
  if (verb == "send-image") return sendImage(argc, argv, db);
  if (verb == "resend-parked") {
    if (argc != 2) return 2;
    return told(m.ResendParked());
  }
  if (verb == "reset-sync") {
    if (argc != 3 || !*argv[2]) return 2;  // an empty UID names no image
    m.txtInstanceUID = QString::fromLocal8Bit(argv[2]);
    return told(m.cmdResetSyncStatus_Click());
  }
  if (verb == "mismatch") {
    if (argc < 3 || argc > 4 || (argc == 4 && std::string(argv[3]) != "--transmit")) return 2;
    serverSettings().load();
    admin::NameMismatchCheck check(db);
    check.txtCheckDir = QString::fromLocal8Bit(argv[2]);
    check.chkTransmitNotFound = argc == 4;
    // A folder that is not there is no check done; files of unknown patients are sent only where
    // a node is set.
    const auto folder = admin::FolderOnDisk(check.txtCheckDir);
    std::error_code ec;
    if (!folder || !std::filesystem::is_directory(*folder, ec)) {
      std::fprintf(stderr, "srvtool: no folder %s\n", argv[2]);
      return 1;
    }
    if (check.chkTransmitNotFound && !storageNodeSet()) return 1;
    check.cmdRead_Click();
    print(check.txtCheck.mid(2));  // the output opens with its first line break
    // A file that was not checked leaves the check unfinished: each is named in the lines above.
    if (check.Unread > 0) std::fprintf(stderr, "srvtool: %d file(s) could not be checked\n", check.Unread);
    if (check.Failed > 0) std::fprintf(stderr, "srvtool: %d file(s) of unknown patients were not sent\n", check.Failed);
    return check.Failed == 0 && check.Unread == 0 ? 0 : 1;
  }
  (void)log;
  return -1;
}

}  // namespace tavren::server::srvtool

/*
 * Runs two verbs without a display: one presses the export or import button of the template
 * transfer window, the other builds the studies report and prints it to a PDF. Both check their
 * words before creating a QApplication and then connect through startTransferClient. The transfer
 * learns its outcome from the prompt transcript, and its import needs an administrator's login.
 * The report opens no window and learns of failure from the print call's result or from an
 * exception.
 */
#include "TransferVerbs.h"

#include "ClientVerbs.h"
#include "client/admin/StudiesReport.h"
#include "client/admin/TemplateTransfer.h"
#include "client/core/ClientState.h"
#include "client/core/LogRoutines.h"
#include "platform/files/Folders.h"
#include "platform/print/Print.h"
#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QPushButton>
#include <QTextDocument>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace tavren::pacstool {

namespace {

void transferOut(const QString& line) { std::fprintf(stdout, "%s\n", line.toUtf8().constData()); }

// Returns the exit code for a wrong command line, so a caller can print and leave in one
// statement.
int transferUsage(const char* text) {
  std::fprintf(stderr, "usage: %s\n", text);
  return 2;
}

const char* kTransferUsage = "pacstool [--config DIR] [--user CODE] template-transfer export|import tblExamCode|tblExam";
const char* kReportUsage =
    "pacstool [--config DIR] studies-report --pdf OUT [--start D] [--end D] [--details] "
    "[--with-result|--without-result]";

// The data folder stands in only when the settings left SystemDrive empty, so this has to follow
// the reading of the settings.
std::unique_ptr<db::Connection> startTransferClient() {
  auto connection = startClientWithSettings();
  if (connection && client::Client().SystemDrive.isEmpty())
    client::Client().SystemDrive = QString::fromStdString(files::dataDir().string());
  return connection;
}

int runTemplateTransfer(int argc, char** argv, const std::vector<std::string>& args, const QString& user) {
  if (args.size() != 3 || (args[1] != "export" && args[1] != "import")) return transferUsage(kTransferUsage);
  // The index picks the table and, further down, that table's button in cmdImport or cmdExport, so
  // both must keep the same order. The dot makes the whole table name match: "ExamCode" does not
  // pass for ".tblExamCode".
  int index = -1;
  for (int i = 0; i < 2; ++i)
    if (client::TransferTableName(i).endsWith(QStringLiteral(".") + QString::fromStdString(args[2]), Qt::CaseInsensitive))
      index = i;
  if (index < 0) return transferUsage(kTransferUsage);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  // Has to be in place before the window exists, as the messages read back below come from this
  // service's transcript.
  ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
  auto connection = startTransferClient();
  if (!connection) return 1;
  const bool import = args[1] == "import";
  // The import is on the Settings window's administrator tab "Institution-Wide Settings".
  if (QString why; import && !logInForChange(user, QStringLiteral("template-transfer import ") + QString::fromStdString(args[2]),
                                             &why, ChangeRight::Administrator)) {
    std::fprintf(stderr, "%s\n", why.toUtf8().constData());
    // This early return skips the reset at the end of the function, so it is done here too, while
    // the application still exists.
    client::ResetClientState();
    return 1;
  }
  // The window's log lines go to standard output only for the length of the click.
  client::SetLogSink([](const QString& line) { transferOut(line); });
  // An opener that does nothing keeps the exported file from being opened on the machine running
  // the tool.
  client::frmExamExport::FileOpener() = [](const QString&) {};
  auto* window = new client::frmExamExport;
  (import ? window->cmdImport[index] : window->cmdExport[index])->click();
  client::SetLogSink({});
  // The window speaks only to say where the file went or why the transfer stopped.
  int rc = 0;
  // An import succeeds by staying silent: any message at all gives 1. An export may say "Saved to:
  // ..." and still return 0. A failing message goes to both output streams.
  for (const auto& r : ui::prompts().transcript()) {
    const QString text = QString::fromStdString(r.text);
    transferOut(text);
    if (import || !text.startsWith(QLatin1String("Saved to: "))) {
      std::fprintf(stderr, "%s\n", text.toUtf8().constData());
      rc = 1;
    }
  }
  // The window was made with new and is given up through UnloadForm, before the client state it
  // works with is reset.
  client::UnloadForm(window);
  std::fflush(stdout);
  // The logged-in user's connection goes while the application is still there.
  client::ResetClientState();
  return rc;
}

int runStudiesReport(int argc, char** argv, const std::vector<std::string>& args) {
  QString pdf, start, end;
  bool details = false;
  // Without a choice the report takes every study, as "With or without Result" does.
  std::optional<QString> withResult = QString();
  for (size_t i = 1; i < args.size(); ++i) {
    // True when a word follows. An option that needs a value but stands last matches no branch
    // with its value and ends in the usage text.
    const bool value = i + 1 < args.size();
    if (args[i] == "--pdf" && value) pdf = QString::fromStdString(args[++i]);
    else if (args[i] == "--start" && value) start = QString::fromStdString(args[++i]);
    else if (args[i] == "--end" && value) end = QString::fromStdString(args[++i]);
    else if (args[i] == "--details") details = true;
    else if (args[i] == "--with-result") withResult = QStringLiteral("Y");
    else if (args[i] == "--without-result") withResult = QStringLiteral("N");
    else return transferUsage(kReportUsage);
  }
  if (pdf.isEmpty()) return transferUsage(kReportUsage);
  // A date left out is not checked. Start is tested before End, so with two bad dates only Start
  // is named; the result is 1, not the usage code 2.
  for (const auto& [box, text] : {std::pair{"Start", start}, std::pair{"End", end}})
    if (!text.isEmpty() && !client::StudiesReportDate(text)) {
      std::fprintf(stderr, "Invalid %s Date. Format is mm/dd/yyyy.\n", box);
      return 1;
    }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  auto connection = startTransferClient();
  if (!connection) return 1;
  // This text is the report's whole input: BuildStudiesReport gets nothing else. withResult always
  // holds a string here, empty, "Y" or "N", and the later of two contrary options wins.
  const QString options = client::StudiesReportOptionsText(start, end, details, withResult);
  transferOut(options);
  try {
    QTextDocument document;
    client::BuildStudiesReport(options, document);
    // The target is a setting of the print module, not an argument, so it must come before
    // PrintDocument. It is emptied before the result is looked at, which covers a failed print as
    // well.
    print::SetPdfOutput(pdf);
    QString why;
    const bool printed = print::PrintDocument(document, 1, &why);
    print::SetPdfOutput(QString());
    if (!printed) {
      std::fprintf(stderr, "%s\n", why.toUtf8().constData());
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace

// Works on a copy, so the caller's list keeps its --user for other verbs. studies-report takes no
// user: with one given it is not claimed here.
bool runTransferVerb(int argc, char** argv, const std::vector<std::string>& all, int& rc) {
  std::vector<std::string> args = all;
  const QString user = takeUserOption(args);
  if (args.empty()) return false;
  if (args[0] == "template-transfer") rc = runTemplateTransfer(argc, argv, args, user);
  else if (args[0] == "studies-report" && user.isEmpty()) rc = runStudiesReport(argc, argv, args);
  else return false;
  return true;
}

}  // namespace tavren::pacstool

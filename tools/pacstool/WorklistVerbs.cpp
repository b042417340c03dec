/*
 * Answers three command-line verbs over the client library: one keeps a window answering worklist
 * queries until a stop signal, one sends a single query, one adds a registration. Control enters
 * at the bottom, where the verb picks its list of known options and the arguments become a map of
 * option to value. Only then are the offscreen application and the scripted prompts set up, and
 * one function runs and returns the exit code: 2 for wrong arguments, otherwise 1 for a failure
 * and 0 for success. Results go to standard output and reasons to standard error, so a script can
 * read the two apart.
 */
#include "WorklistVerbs.h"

#include "ClientVerbs.h"
#include "client/core/ClientState.h"
#include "client/core/FlexGrid.h"
#include "client/core/LogRoutines.h"
#include "client/his/worklist/RegistrationData.h"
#include "client/his/worklist/frmPatientWorklist.h"
#include "client/his/worklist/frmWorklistQuery.h"
#include "platform/db/RegistrationSchema.h"
#include "platform/ui/PromptService.h"
#include "server/app/ShutdownSignals.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <cstdio>
#include <cstdlib>
#include <map>

namespace tavren::pacstool {

namespace {

void worklistOut(const QString& text) {
  std::fputs(text.toUtf8().constData(), stdout);
  // Flushed at once: serve stays in its event loop after its line, and a reader on a pipe would
  // otherwise not see it until the end.
  std::fflush(stdout);
}
void worklistErr(const QString& line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); }

// "--key value" pairs; false with the reason for anything else.
bool worklistOptions(const std::vector<std::string>& args, const std::vector<std::string>& known,
                     std::map<std::string, QString>& values, QString* why) {
  // Starts at 1 because args[0] is the verb. A value is taken as it stands, so "--port --date"
  // gives --port the value "--date"; an option given twice keeps its last value.
  for (size_t i = 1; i < args.size(); ++i) {
    bool listed = false;
    for (const auto& k : known) listed = listed || args[i] == k;
    // The comma operator stores the reason first and then makes false the returned value.
    if (!listed) return *why = QStringLiteral("unknown option \"%1\"").arg(QString::fromStdString(args[i])), false;
    if (i + 1 >= args.size()) return *why = QString::fromStdString(args[i]) + QStringLiteral(" needs a value"), false;
    values[args[i]] = QString::fromStdString(args[i + 1]);
    ++i;
  }
  return true;
}

int serve(const std::map<std::string, QString>& o) {
  auto connection = startClientWithSettings();
  if (!connection) return 1;
  client::SetLogSink([](const QString& line) { worklistErr(line); });
  auto* w = new client::frmPatientWorklist;
  // toInt needs no check here: runWorklistVerb has already refused a --port that is not a number.
  if (auto it = o.find("--port"); it != o.end()) w->WorklistPort = it->second.toInt();
  // shown lives in the lambda between calls and counts the characters already printed. With 100
  // shown and 120 in the log, the last 20 go out; if the log then holds only 40, it was replaced
  // and all 40 go out.
  QObject::connect(w->Logger, &QPlainTextEdit::textChanged, w, [w, shown = qsizetype(0)]() mutable {
    const QString text = w->Logger->toPlainText();
    // The log grows at its end and is replaced per query: new text is what follows the old.
    const QString fresh = text.size() >= shown ? text.mid(shown) : text;
    // Counts the untrimmed text, so that the next mid() starts at the right place even when only
    // blank lines were added.
    shown = text.size();
    if (!fresh.trimmed().isEmpty()) std::fprintf(stderr, "%s\n", fresh.trimmed().toUtf8().constData());
  });
  w->show();
  if (auto it = o.find("--date"); it != o.end()) {
    w->txtRegDate->setText(it->second);
    w->cmdRefresh_Click();
  }
  // The prompts' texts are printed before the port is looked at, so they appear on the failing
  // path too.
  for (const auto& r : ui::prompts().transcript()) worklistErr(QString::fromStdString(r.text));
  // Port 0 means that the window is not listening; the run ends here instead of waiting in an
  // event loop that could answer nobody.
  if (w->ListeningPort() == 0) {
    client::UnloadForm(w);
    return 1;
  }
  worklistOut(QStringLiteral("%1 registrations listed; port %2, listening\n").arg(w->Registrations().size()).arg(w->ListeningPort()));
  server::ShutdownSignals stopSignals;
  // Closes the window while the application still runs, then ends exec() below so that serve can
  // return.
  QObject::connect(&stopSignals, &server::ShutdownSignals::requested, qApp, [w] {
    w->close();
    QCoreApplication::quit();
  });
  QCoreApplication::exec();
  client::SetLogSink({});
  return 0;
}

int query(const std::map<std::string, QString>& o) {
  client::WorklistQueryBoxes boxes;
  // An option that was not given leaves its box with the value WorklistQueryBoxes starts with.
  const auto take = [&](const char* key, QString& into) {
    if (auto it = o.find(key); it != o.end()) into = it->second;
  };
  take("--node", boxes.RemoteNode);
  take("--port", boxes.RemotePort);
  take("--aet", boxes.RemoteAE);
  take("--name", boxes.PatientName);
  take("--id", boxes.PatientID);
  take("--date", boxes.StudyDate);
  take("--modality", boxes.Modality);
  std::vector<dicom::DicomDataSet> results;
  QString why;
  if (!client::RunWorklistQuery(boxes, &results, &why)) {
    worklistErr(why);
    return 1;
  }
  // Printed before its reason is checked, so whatever could be listed reaches standard output even
  // when the exit code is 1.
  worklistOut(client::WorklistQueryListing(results, &why));
  if (!why.isEmpty()) {
    worklistErr(why);
    return 1;
  }
  return 0;
}

// Checks what was typed first, then connects, logs in, brings the table up to date, looks up the
// patient and inserts. Every refusal returns before the insert, so a non-zero result means that
// this function reported no new registration.
int registerAccession(const std::map<std::string, QString>& o, const QString& user) {
  const QString accession = o.count("--accession") ? o.at("--accession") : QString();
  const QString patient = o.count("--patient") ? o.at("--patient") : QString();
  // A missing option and an empty value are treated alike, here and for the patient.
  if (accession.isEmpty()) {
    worklistErr(QStringLiteral("Enter the Accession Number."));
    return 1;
  }
  if (patient.isEmpty()) {
    worklistErr(QStringLiteral("pacstool register: --patient needs a patient ID"));
    return 2;
  }
  if (const QString why = client::AccessionNumberProblem(accession); !why.isEmpty()) {
    worklistErr(why);
    return 1;
  }
  auto connection = startClientWithSettings();
  if (!connection) return 1;
  // "Register &New" registers in a logged-in session.
  if (QString why; !logInForChange(user, QStringLiteral("register --accession ") + accession, &why)) {
    worklistErr(why);
    return 1;
  }
  // Comes before the first lookup, since the statements below work on the registration table.
  if (const db::MigrationResult m = db::migrateRegistrationTable(*connection); !m.ok) {
    worklistErr(m.error);
    return 1;
  }
  QDateTime now = QDateTime::currentDateTime();
  // Drops the milliseconds: 10:15:30.412 is registered as 10:15:30.000.
  now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
  QString error;
  // Two answers come back: the returned text refuses the patient, while error says that the lookup
  // itself failed. Both must be empty to go on.
  if (const QString why = client::RegistrationPatientProblem(*connection, patient, &error); !why.isEmpty()) {
    worklistErr(why);
    return 1;
  }
  if (!error.isEmpty()) {
    worklistErr(error);
    return 1;
  }
  // A script cannot be asked: it is told, and the registration goes ahead as the window's Yes.
  if (const QStringList others = client::AccessionOtherPatients(*connection, accession, patient, &error);
      !others.isEmpty())
    worklistErr(QStringLiteral("Warning: ") + client::AccessionInUseText(accession, others));
  // Other patients with this number only bring a warning, but a failed lookup of them stops the
  // registration.
  if (!error.isEmpty()) {
    worklistErr(error);
    return 1;
  }
  if (!client::InsertRegistration(*connection, patient, accession, now, &error)) {
    worklistErr(error);
    return 1;
  }
  db::Cursor c = connection->exec(db::Statement(QStringLiteral("SELECT MAX(ID) AS ID FROM DICOM.Registration")));
  const QString id = c.next() ? c.text(QStringLiteral("ID")) : QString();
  // Reuses the list's own statement without a date, so the printed row has the columns of the
  // list. The ID condition is put in before ORDER BY, and as it starts with AND it relies on a
  // condition already standing there.
  auto statement = client::RegistrationsStatement(QString(), nullptr);
  statement->sql.replace(QStringLiteral(" ORDER BY"), QStringLiteral(" AND R.ID = ? ORDER BY"));
  statement->bind(id.toLongLong());
  db::Cursor row = connection->exec(*statement);
  if (row.next()) worklistOut(client::ReadRegistration(row).cells().join(QLatin1Char('\t')) + QLatin1Char('\n'));
  return 0;
}

}  // namespace

bool runWorklistVerb(int argc, char** argv, const std::vector<std::string>& all, int& rc) {
  // Works on a copy, so the caller's list stays whole for the verbs tried after this one.
  std::vector<std::string> args = all;
  const QString user = takeUserOption(args);
  if (args.empty()) return false;
  const std::string& verb = args[0];
  std::vector<std::string> known;
  // With --user, this verb and mwl-query are not recognised: the function returns false with rc
  // untouched. Only register takes a user.
  if (verb == "worklist-serve" && user.isEmpty()) known = {"--port", "--date"};
  else if (verb == "mwl-query" && user.isEmpty()) known = {"--node", "--port", "--aet", "--name", "--id", "--date", "--modality"};
  else if (verb == "register") known = {"--accession", "--patient"};
  else return false;
  std::map<std::string, QString> options;
  QString why;
  if (!worklistOptions(args, known, options, &why)) {
    worklistErr(QStringLiteral("pacstool ") + QString::fromStdString(verb) + QStringLiteral(": ") + why);
    rc = 2;
    return true;
  }
  // Checked before the application is built, so "--port abc" costs no start-up and ends with 2.
  if (verb == "worklist-serve" && options.count("--port")) {
    bool number = false;
    options["--port"].toInt(&number);
    if (!number) {
      worklistErr(QStringLiteral("pacstool worklist-serve: --port takes a number, not \"%1\"").arg(options["--port"]));
      rc = 2;
      return true;
    }
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Must exist before serve creates its window. Qt reads the platform name when the application is
  // constructed, so the environment has to be set before this line.
  QApplication app(argc, argv);
  ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
  if (verb == "worklist-serve") rc = serve(options);
  else if (verb == "mwl-query") rc = query(options);
  else rc = registerAccession(options, user);
  std::fflush(stdout);
  // The logged-in user's connection goes while the application is still there.
  client::ResetClientState();
  // True says that the verb was handled, even if it failed; success or failure is in rc.
  return true;
}

}  // namespace tavren::pacstool

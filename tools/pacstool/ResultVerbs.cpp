/*
 * Runs the result verbs: reading or setting a study's status code, naming a code, copying a result
 * into the history, running the client's scrambler on a text, and printing a result into a PDF
 * file. runResultVerb picks the verb by name and argument count, builds an offscreen application
 * with scripted prompts, and hands over to one function per verb, which returns the exit status.
 * The verbs that touch the database open the client connection first and log the user in before
 * they change anything. Results go to standard output and reasons to standard error, with 1 for a
 * failed run and 2 for a bad print-result command line. The client state is shared by the whole
 * process, so it is reset at the end while the application object still exists.
 */
#include "ResultVerbs.h"

#include "ClientVerbs.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/Encryption.h"
#include "client/core/Exam.h"
#include "client/core/Forms.h"
#include "client/core/FrmMain.h"
#include "client/core/IdentityFiles.h"
#include "client/core/ResultPrint.h"
#include "client/core/ResultStatus.h"
#include "platform/print/Print.h"
#include "platform/print/ReportViewer.h"
#include "platform/shell/UserStore.h"
#include "platform/shell/workstation/Session.h"
#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>
#include <map>

namespace tavren::pacstool {

namespace {

void printOut(const QString& line) { std::fprintf(stdout, "%s\n", line.toUtf8().constData()); }
void printErr(const QString& line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); }

// Runs a step of the client; an error it throws is the tool's failure.
template <class F>
int guarded(F&& step) {
  // Errors derived from std::exception become one line on standard error and status 1. Steps hand
  // results back through captured references, since the return value is taken by the status.
  try {
    step();
  } catch (const std::exception& e) {
    printErr(client::ErrorDescription(e));
    return 1;
  }
  return 0;
}

// A null position means a read. Position and value are given together or not at all, because value
// is dereferenced wherever position is set.
int status(const QString& uid, const QString* position, const QString* value, const QString& user) {
  auto connection = startClientWithSettings();
  if (!connection) return 1;
  // A read for a user logs in too, as a change does, and so settles what a killed edit left.
  if (position || !user.isEmpty()) {
    // The same wording goes to the login and to the check of the right, so a refusal names the
    // exact change asked for.
    const QString what = position ? QStringLiteral("status \"%1\" at position %2 of study %3").arg(*value, *position, uid)
                                  : QStringLiteral("status of study %1").arg(uid);
    if (QString why; !logInForChange(user, what, &why)) return printErr(why), 1;
    // The refusal names what was asked on standard error.
    if (position && !client::MayChangeResult(what)) return 1;
  }
  // Both the unknown study and a failing database call end here as a thrown error, so they share
  // one way out with status 1.
  return guarded([&] {
    // An unknown study has no status to read or set: the update would store nothing.
    if (!client::clsExam::StudyInArchive(uid)) throw client::ClientError(client::clsExam::NoSuchStudy(uid));
    // The code is read back from the database after the update, so the printed line shows what is
    // stored rather than what was asked. The quotes keep an empty or blank code visible.
    if (position) client::SetResultStatus(uid, static_cast<std::int16_t>(position->toInt()), *value);
    printOut(QLatin1Char('"') + client::GetResultStatus(uid) + QLatin1Char('"'));
  });
}

// Needs no connection of its own and always returns 0. The colour starts invalid and is filled by
// reference; if the lookup leaves it so, the second line reads "unchanged" instead of a #rrggbb
// value.
int statusName(const QString& code) {
  QColor colour;
  const QString name = client::ResultStatusName(code, colour);
  printOut(name);
  printOut(colour.isValid() ? colour.name() : QStringLiteral("unchanged"));
  return 0;
}

int history(const QString& uid, const QString& modality, const QString& user) {
  auto connection = startClientWithSettings();
  if (!connection) return 1;
  // A history row is written by a save of the result, so it takes the same login and right.
  const QString what = QStringLiteral("history of the %1 result of study %2").arg(modality, uid);
  // The login comes before the check of the right, which depends on who is logged in; either
  // refusal ends the run before the history is touched.
  if (QString why; !logInForChange(user, what, &why)) return printErr(why), 1;
  if (!client::MayChangeResult(what)) return 1;
  // The exam carries just the study and the modality, the two values that pick the result to copy.
  client::clsExam exam;
  exam.StudyUID = uid;
  exam.Modality = modality;
  client::MakeResultHistory(exam);
  // The call's outcome is judged by the prompts: a message it raised lands in the transcript, is
  // repeated on standard error and turns the exit status to 1. An empty transcript counts as
  // success.
  for (const auto& r : ui::prompts().transcript()) printErr(QString::fromStdString(r.text));
  return ui::prompts().transcript().empty() ? 0 : 1;
}

int crypt(const QString& action, const QString& text) {
  // Crypt gets named local copies, so the caller's constant strings stay as they are whatever it
  // does with its arguments.
  QString a = action, key = client::CryptKey(), src = text;
  return guarded([&] { printOut(client::Encryption().Crypt(a, key, src)); });
}

// Expects the verb in args[0] and the study UID in args[1]; options start at index 2. The checks
// run from cheap to costly: options, connection, study, login, and then the print.
int printResult(std::vector<std::string> args, const QString& user) {
  const QString uid = QString::fromStdString(args[1]);
  std::map<std::string, QString> options;
  bool preview = false;
  // A name is stored without its dashes and takes the next argument as its value, whatever that
  // looks like: "--copies 2" gives options["copies"] = "2". A repeated option keeps its last
  // value, and one standing last without a value is reported as unknown. "--preview" is tested
  // first because it takes no value.
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--preview") preview = true;
    else if (args[i].rfind("--", 0) == 0 && i + 1 < args.size()) {
      options[args[i].substr(2)] = QString::fromStdString(args[i + 1]);
      ++i;
    }
    else return printErr(QStringLiteral("unknown option ") + QString::fromStdString(args[i])), 2;
  }
  // Looking up a missing name in the map adds an empty string, which is why optional texts can be
  // read below without a test. The get-code is the exception: it is tested with count(), so it
  // must not be looked up before that test.
  if (options["pdf"].isEmpty()) return printErr(QStringLiteral("print-result needs --pdf FILE")), 2;
  auto connection = startClientWithSettings();
  if (!connection) return 1;
  // An unknown study would print a page with nothing on it.
  bool known = false;
  // The lookup can throw, so a database error returns through guarded with its own message, apart
  // from the answer that the study is unknown.
  if (const int rc = guarded([&] { known = client::clsExam::StudyInArchive(uid); }); rc != 0) return rc;
  if (!known) return printErr(client::clsExam::NoSuchStudy(uid)), 1;
  if (!user.isEmpty()) {
    QString why;
    // The password is read from standard input at this late point, so a bad option or an unknown
    // study fails without waiting for one.
    auto record = shell::checkUser(*connection, user, shell::Session::readPasswordLine(), &why);
    if (!record) return printErr(why), 1;
    // The name has to be in the client state before the result is printed, because the page takes
    // its "Printed by" from there.
    client::Client().EmployeeName = record->employeeName;
    client::FinishEditsAtLogIn();
  }
  client::RegisterCoreForms();
  // A relative file name is resolved against the current directory now. The output must be set
  // before PrintResult runs, since that call is not given the file.
  print::SetPdfOutput(QDir::current().absoluteFilePath(options["pdf"]));
  // Without --preview the tool prints as "Direct Print (no preview)" does.
  client::Client().Options.setValue(QStringLiteral("chkAutoPrintResult"), preview ? 0 : 1);
  client::clsExam exam;
  exam.StudyUID = uid;
  // A missing or empty --copies means one copy; otherwise the number is narrowed to the 16 bits
  // that PrintResult takes.
  std::int16_t copies = static_cast<std::int16_t>(options["copies"].isEmpty() ? 1 : options["copies"].toInt());
  return guarded([&] {
    // The exam's stored details are loaded first, and the modality and the caller's texts are laid
    // over them afterwards; the other way round the load could overwrite them. The patient number
    // from this load also feeds the default get-code.
    exam.GetExamInfo();
    if (QString why; !takeExamModality(exam, options["modality"], &why)) throw client::ClientError(why);
    exam.HMO = options["hmo"];
    exam.RegNum = options["admission"];
    // The code result entry prints, unless the caller gives one.
    if (!options.count("get-code")) options["get-code"] = client::ImageGetCode(exam.PatientID, uid);
    // The zero timer is queued before PrintResult because it can fire only when an event loop
    // runs, and by then the preview has to be among the loaded forms. Without it nobody would
    // close the preview and the tool would wait.
    if (preview) {
      // The preview is closed as soon as its pages are laid out.
      QTimer::singleShot(0, [] {
        // Other loaded windows are passed over by the cast; a report form has its title and page
        // count printed before it is rejected.
        for (QWidget* w : client::LoadedForms())
          if (auto* form = qobject_cast<client::frmReport*>(w)) {
            printOut(QStringLiteral("Preview: ") + form->windowTitle());
            printOut(QStringLiteral("Pages: ") + QString::number(form->crvReport->pageCount()));
            form->reject();
          }
      });
    }
    // A missing --signature converts to 0, and missing detail texts go in as empty strings.
    client::PrintResult(uid, options["details1"], options["details2"], exam,
                        static_cast<std::int16_t>(options["signature"].toInt()), options["get-code"], options["radson"],
                        copies, preview);
    printOut(QStringLiteral("Copies: ") + QString::number(copies));
  });
}

}  // namespace

// Works on a copy of the arguments because takeUserOption removes the user option from it, which
// leaves the verb at args[0] with or without a user. A verb that is not one of these returns
// before any application object is made, so another runner can still make its own.
bool runResultVerb(int argc, char** argv, const std::vector<std::string>& all, int& rc) {
  std::vector<std::string> args = all;
  const QString user = takeUserOption(args);
  if (args.empty()) return false;
  const std::string& verb = args[0];
  if (verb != "status" && verb != "status-name" && verb != "history" && verb != "crypt" && verb != "print-result")
    return false;
  // The verbs without a login, status-name and crypt, are not accepted together with --user.
  if (!user.isEmpty() && verb != "print-result" && verb != "status" && verb != "history") return false;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The platform is set before the application is built, since Qt reads it at construction. The
  // last argument 0 of setenv keeps a value the caller has already set.
  QApplication app(argc, argv);
  // Prompts are recorded instead of waiting for a person, and history depends on that record to
  // tell whether it failed.
  ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
  const auto arg = [&](size_t i) { return QString::fromStdString(args[i]); };
  // Each verb is matched together with its argument count, so args is not indexed past its end.
  // With another count the chain falls through to false and rc keeps its value.
  if (verb == "status" && args.size() == 2) rc = status(arg(1), nullptr, nullptr, user);
  else if (verb == "status" && args.size() == 4) {
    const QString position = arg(2), value = arg(3);
    rc = status(arg(1), &position, &value, user);
  } else if (verb == "status-name" && args.size() == 2) rc = statusName(arg(1));
  else if (verb == "history" && args.size() == 3) rc = history(arg(1), arg(2), user);
  else if (verb == "crypt" && args.size() == 3) rc = crypt(arg(1), arg(2));
  else if (verb == "print-result" && args.size() >= 2) rc = printResult(args, user);
  else return false;
  std::fflush(stdout);
  // The logged-in user's connection goes while the application is still there.
  client::ResetClientState();
  return true;
}

}  // namespace tavren::pacstool

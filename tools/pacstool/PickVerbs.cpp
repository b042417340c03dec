/*
 * Drives the client's picker and signature windows offscreen and prints what they show. The entry
 * point installs a scripted prompt service, then hands over to the pick or the signature branch.
 * Both branches start the client, log the user in for a change and register the forms before they
 * open a window. The windows are worked through their own fields and click methods, and questions
 * they ask are met by answers queued beforehand. Messages are read back from the prompt
 * transcript, which also decides whether a signature counts as stored.
 */
#include "PickVerbs.h"

#include "ClientVerbs.h"

#include "client/core/ClientState.h"
#include "client/core/FlexGrid.h"
#include "client/core/Forms.h"
#include "client/core/FrmMain.h"
#include "client/results/ResultForms.h"
#include "client/results/frmDocSig.h"
#include "client/results/frmExams.h"
#include "client/results/frmSelectDoc.h"
#include "client/results/frmSelectExamCoded.h"
#include "client/results/frmSelectRad.h"
#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTimer>

#include <cstdio>
#include <map>

namespace tavren::pacstool {

namespace {

void pickOut(const QString& line) { std::fprintf(stdout, "%s\n", line.toUtf8().constData()); }
void pickErr(const QString& line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); }

void printGrid(const client::FlexGrid& grid) {
  for (int r = 0; r < grid.Rows(); ++r) {
    QStringList cells;
    // Row 0 is printed like the others, which is how the header line comes first.
    for (int c = 0; c < grid.Cols(); ++c) cells << grid.TextMatrix(r, c);
    pickOut(cells.join(QLatin1Char('\t')));
  }
}

// Keeps just the transcript entries of the message kind, in the order they were recorded;
// questions and their answers are left out.
QStringList messages() {
  QStringList out;
  for (const auto& r : ui::prompts().transcript())
    if (r.kind == ui::PromptKind::Message) out << QString::fromStdString(r.text);
  return out;
}

void printMessages() {
  for (const QString& m : messages()) pickOut(QStringLiteral("Message: ") + m);
}

// Options after the window's name: "--key value" pairs of the known keys.
bool readOptions(const std::vector<std::string>& args, size_t from, const std::vector<std::string>& known,
                 std::map<std::string, QString>& opt) {
  for (size_t i = from; i < args.size(); ++i) {
    // The prefix test yields "search" for "--search" and an empty key for a word without dashes,
    // which the next check refuses.
    const std::string key = args[i].rfind("--", 0) == 0 ? args[i].substr(2) : std::string();
    bool ok = !key.empty() && i + 1 < args.size();
    if (ok) {
      ok = false;
      for (const std::string& k : known) ok = ok || k == key;
    }
    if (!ok) {
      pickErr(QStringLiteral("unknown or incomplete option ") + QString::fromStdString(args[i]));
      return false;
    }
    // Stepping i here consumes the value, so a value that itself starts with "--" is still taken
    // as one. A key given twice keeps its last value.
    opt[key] = QString::fromStdString(args[++i]);
  }
  return true;
}

// A picker whose list could not be read listed nothing: the status says so (its message is printed).
int listed(const client::PickerDialog& w) {
  // The grid has already been printed when this runs, so a failed list still leaves its rows, if
  // there are any, on standard output; only the status differs.
  if (w.ListError().isEmpty()) return 0;
  pickErr(QStringLiteral("pacstool pick: the list could not be read: ") + w.ListError());
  return 1;
}

int pickDoctor(bool radiologist, const std::map<std::string, QString>& opt) {
  if (radiologist) {
    auto* w = client::DefaultFormAs<client::frmSelectRad>(QStringLiteral("frmSelectRad"));
    // The search text is set before the window is shown, so that it is there when the window
    // opens.
    w->valSearch = opt.count("search") ? opt.at("search") : QString();
    w->show();
    if (opt.count("all-doctors")) {
      w->chkAllDoctors->setChecked(opt.at("all-doctors") != QStringLiteral("0"));
      // The grid is refilled explicitly after the box is set, so the rows printed below match the
      // new choice.
      w->fgridUser_refresh();
    }
    printGrid(*w->fgridUser);
    return listed(*w);
  }
  auto* w = client::DefaultFormAs<client::frmSelectDoc>(QStringLiteral("frmSelectDoc"));
  w->valSearch = opt.count("search") ? opt.at("search") : QString();
  w->show();
  printGrid(*w->fgridDoc);
  return listed(*w);
}

int pickExam(const std::map<std::string, QString>& opt) {
  auto* w = client::DefaultFormAs<client::frmSelectExamCoded>(QStringLiteral("frmSelectExamCoded"));
  if (opt.count("pacs"))
    client::Client().Options.setValue(QStringLiteral("chkUsePacsDBExamCodes"), opt.at("pacs") == QStringLiteral("0") ? 0 : 1);
  // The at() call would throw without a modality; pick() refuses such a line before it gets here.
  w->ShowModeless(opt.at("modality"));
  if (opt.count("add")) {
    // "12,Chest,PA,lateral" gives ID 12, name "Chest" and text "PA,lateral": everything after the
    // second comma is joined again, so the text may contain commas.
    const QStringList parts = opt.at("add").split(QLatin1Char(','));
    if (parts.size() < 2) return pickErr(QStringLiteral("--add takes ID,NAME[,TEXT]")), 2;
    w->txtExamIDAdd->setText(parts[0]);
    w->txtExamNameAdd->setText(parts[1]);
    w->txtInterpret->setPlainText(parts.mid(2).join(QLatin1Char(',')));
    w->cmdAdd_Click();
  }
  printGrid(*w->fgridExam);
  return listed(*w);
}

int pickArea(const std::map<std::string, QString>& opt) {
  auto* w = client::DefaultFormAs<client::frmExams>(QStringLiteral("frmExams"));
  w->Modality = opt.at("modality");
  w->show();
  if (opt.count("search")) {
    w->txtSearch->setText(opt.at("search"));
    w->btnSearch_Click();
  }
  if (opt.count("delete")) {
    for (int r = 1; r < w->fgridExam->Rows(); ++r)
      if (w->fgridExam->TextMatrix(r, 1) == opt.at("delete")) w->fgridExam->setCurrentCell(r - 1, 1);
    w->cmdDel_Click();
  }
  if (opt.count("add")) {
    // The answer must be queued before the click below, because the dialog opens inside that call
    // and control does not come back until it closes.
    ui::prompts().queueAnswer("txtExamNameAdd=" + opt.at("add").toStdString());
    // A refused name leaves "Add Area" open: it is cancelled once the answer is used.
    QTimer guard;
    guard.setInterval(100);
    QObject::connect(&guard, &QTimer::timeout, [] {
      auto* open = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      // The dialog is rejected only when no queued answer remains; an earlier reject would cancel
      // it before the name was entered. The timer can do this because a modal dialog runs its own
      // event loop while the click is still waiting.
      if (open && !ui::prompts().hasAnswer()) open->reject();
    });
    guard.start();
    w->cmdAdd_Click();
  }
  printGrid(*w->fgridExam);
  return listed(*w);
}

// Option names, missing values and the needed modality are checked before the client starts, so a
// wrong line returns 2 without opening a connection.
int pick(const std::vector<std::string>& args, const QString& user) {
  if (args.size() < 2) return pickErr(QStringLiteral("pick doctor|radiologist|exam|area ...")), 2;
  const std::string& what = args[1];
  std::map<std::string, QString> opt;
  std::vector<std::string> known;
  if (what == "doctor") known = {"search"};
  else if (what == "radiologist") known = {"search", "all-doctors"};
  else if (what == "exam") known = {"modality", "pacs", "add"};
  else if (what == "area") known = {"modality", "search", "add", "delete"};
  else return pickErr(QStringLiteral("pick doctor|radiologist|exam|area ...")), 2;
  if (!readOptions(args, 2, known, opt)) return 2;
  if ((what == "exam" || what == "area") && !opt.count("modality"))
    return pickErr(QStringLiteral("--modality is needed")), 2;
  auto connection = startClientWithSettings();
  if (!connection) return 1;
  // An exam or area added or deleted is the pickers' change of the catalogue, made in a
  // logged-in session.
  for (const char* change : {"add", "delete"})
    if (opt.count(change)) {
      // The text describes the change for the login step, for example "pick area --add Knee". With
      // both changes on one line the login step runs once for each, before any window opens.
      const QString asked = QStringLiteral("pick %1 --%2 %3").arg(QString::fromStdString(what), QLatin1String(change), opt.at(change));
      if (QString why; !logInForChange(user, asked, &why)) return pickErr(why), 1;
    }
  client::RegisterCoreForms();
  client::RegisterResultForms();
  int rc = 0;
  if (what == "doctor" || what == "radiologist") rc = pickDoctor(what == "radiologist", opt);
  else if (what == "exam") rc = pickExam(opt);
  else rc = pickArea(opt);
  printMessages();
  return rc;
}

int sig(const std::vector<std::string>& args, const QString& user) {
  // Exactly four words are needed, counted after the user option was taken out: the verb, the
  // kind, the ID and the file.
  if (args.size() != 4 || (args[1] != "doctor" && args[1] != "logo"))
    return pickErr(QStringLiteral("[--user CODE] sig doctor|logo ID FILE")), 2;
  auto connection = startClientWithSettings();
  if (!connection) return 1;
  // The window is one of the Settings window's administrator buttons.
  const QString what = QStringLiteral("sig %1 %2").arg(QString::fromStdString(args[1]), QString::fromStdString(args[2]));
  if (QString why; !logInForChange(user, what, &why, ChangeRight::Administrator)) return pickErr(why), 1;
  client::RegisterCoreForms();
  client::RegisterResultForms();
  auto* w = client::DefaultFormAs<client::frmDocSig>(QStringLiteral("frmDocSig"));
  w->show();
  QRadioButton* option = args[1] == "logo" ? w->optHospLogo : w->optDocSIg;
  option->click();
  w->txtDocID->setText(QString::fromStdString(args[2]));
  // The path is made absolute against the caller's folder: "img/a.png" run from /data is queued as
  // /data/img/a.png. It has to be queued before the click that asks for it.
  ui::prompts().queueAnswer(QDir::current().absoluteFilePath(QString::fromStdString(args[3])).toStdString());
  w->cmdSetSig_Click();
  // An answer that was not asked for is dropped here, so that it cannot be given to a later
  // question.
  ui::prompts().clearAnswers();
  printMessages();
  // The list is searched for a whole message equal to "Saved.", so a longer text that merely
  // contains the word does not count. Changing the window's wording would turn every success into
  // status 1.
  return messages().contains(QStringLiteral("Saved.")) ? 0 : 1;
}

}  // namespace

bool runPickVerb(int argc, char** argv, const std::vector<std::string>& all, int& rc) {
  std::vector<std::string> args = all;
  const QString user = takeUserOption(args);
  if (args.empty() || (args[0] != "pick" && args[0] != "sig")) return false;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  // The service has to be in place before the branches run, since they queue answers and read the
  // transcript through it.
  ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
  ui::installDialogAnswerer(true);
  rc = args[0] == "pick" ? pick(args, user) : sig(args, user);
  std::fflush(stdout);
  // The logged-in user's connection goes while the application is still there.
  client::ResetClientState();
  return true;
}

}  // namespace tavren::pacstool

/*
 * Runs one templates command by driving the client's own catalogue, add and edit windows
 * offscreen. runTemplateVerb sets up the application and a scripted prompt service, then run
 * checks the words, connects, logs in for the changing verbs and calls one function per verb.
 * Those functions fill the windows' fields and call their click handlers directly. The prompt
 * transcript is the shared state: what the windows say is read back from it, for export even to
 * decide success. The prompt service must exist before a window opens, the forms must be
 * registered before the catalogue is asked for, and the client state is reset while the
 * QApplication still lives.
 */
#include "TemplateVerbs.h"

#include "ClientVerbs.h"

#include "client/core/ClientState.h"
#include "client/core/FlexGrid.h"
#include "client/core/Forms.h"
#include "client/core/FrmMain.h"
#include "client/results/ResultForms.h"
#include "client/results/TemplateEditor.h"
#include "client/results/TemplateQueries.h"
#include "client/results/frmExamCoded.h"
#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTextEdit>
#include <QTimer>

#include <cstdio>
#include <map>

namespace tavren::pacstool {

namespace templates_verb {

using Options = std::map<std::string, QString>;

void out(const QString& line) { std::fprintf(stdout, "%s\n", line.toUtf8().constData()); }
int fail(const QString& line, int rc) {
  std::fprintf(stderr, "%s\n", line.toUtf8().constData());
  return rc;
}

// Takes only the entries of kind Message, so other prompts in the transcript, such as questions,
// are not repeated to the user.
QStringList shownMessages() {
  QStringList texts;
  for (const auto& r : ui::prompts().transcript())
    if (r.kind == ui::PromptKind::Message) texts << QString::fromStdString(r.text);
  return texts;
}

// "--key value" pairs of the known keys from `from` on.
bool readOptions(const std::vector<std::string>& args, size_t from, const std::vector<std::string>& known, Options& opt) {
  for (size_t i = from; i < args.size(); ++i) {
    // A word without leading dashes gives an empty key, so a stray value is refused in the same
    // way as a mistyped option.
    const std::string key = args[i].rfind("--", 0) == 0 ? args[i].substr(2) : std::string();
    // The next word is taken as the value whatever it looks like, so a --text value may itself
    // begin with dashes.
    bool ok = !key.empty() && i + 1 < args.size();
    if (ok) {
      ok = false;
      for (const std::string& k : known) ok = ok || k == key;
    }
    if (!ok) {
      fail(QStringLiteral("unknown or incomplete option ") + QString::fromStdString(args[i]), 2);
      return false;
    }
    // The increment steps over the value. A key given twice keeps its last value.
    opt[key] = QString::fromStdString(args[++i]);
  }
  // Checked here for every verb, which lets setSex treat anything but F as M.
  if (opt.count("sex") && opt.at("sex") != QStringLiteral("F") && opt.at("sex") != QStringLiteral("M")) {
    fail(QStringLiteral("--sex takes F or M"), 2);
    return false;
  }
  return true;
}

QString option(const Options& opt, const char* key) { return opt.count(key) ? opt.at(key) : QString(); }

// Button 0 is F and button 1 is M. Without --sex no button is touched, so the window's own choice
// stands.
void setSex(QRadioButton* const (&options)[3], const Options& opt) {
  if (opt.count("sex")) options[opt.at("sex") == QStringLiteral("F") ? 0 : 1]->setChecked(true);
}

// Common start of list and exportFile. The filters are fields of the window and are set before it
// is shown; an option left out leaves its filter empty.
client::frmExamCoded* openCatalogue(const Options& opt) {
  auto* w = client::DefaultFormAs<client::frmExamCoded>(QStringLiteral("frmExamCoded"));
  w->Modality = option(opt, "modality");
  w->Gender = option(opt, "sex");
  w->RadCode = option(opt, "rad");
  w->show();
  return w;
}

int list(const Options& opt) {
  client::frmExamCoded* w = openCatalogue(opt);
  // The area goes through the search box instead of a filter field, so the grid must be refreshed
  // again once the text is in.
  if (opt.count("area")) {
    w->txtSearch->setText(opt.at("area"));
    w->fgridExam_refresh();
  }
  for (int r = 0; r < w->fgridExam->Rows(); ++r) {
    QStringList cells;
    for (int c = 0; c < w->fgridExam->Cols(); ++c) cells << w->fgridExam->TextMatrix(r, c);
    out(cells.join(QLatin1Char('\t')));
  }
  // Looked at only after the rows are out, so a failed read still prints what the grid holds and
  // then returns 1.
  if (!w->ListError().isEmpty()) return fail(QStringLiteral("the templates could not be read: ") + w->ListError(), 1);
  return 0;
}

// Relies on run having refused a command line without modality, area or text, as opt.at throws on
// a missing key.
int add(const Options& opt) {
  client::frmExamCode_Add w;
  w.ExamName = opt.at("area");
  w.Modality = opt.at("modality");
  // An area the modality lacks is added under the asked name. A name "Add Area" refuses leaves
  // it open: it is cancelled once the answer is used.
  ui::prompts().queueAnswer("yes");
  // Both answers are queued ahead because the question and "Add Area" come up inside Form_Load,
  // which does not return until they are closed.
  ui::prompts().queueAnswer("ok");
  // Ticks inside the event loop of a modal dialog, the only code here that can run while Form_Load
  // waits.
  QTimer guard;
  guard.setInterval(100);
  QObject::connect(&guard, &QTimer::timeout, [] {
    auto* open = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    // A dialog is rejected only when the queue is empty, so one whose answer is still waiting gets
    // the chance to use it.
    if (open && !ui::prompts().hasAnswer()) open->reject();
  });
  guard.start();
  w.Form_Load();
  guard.stop();
  // An area that was found leaves the answers unused; left in the queue they could answer a prompt
  // raised by btnAdd_Click.
  ui::prompts().clearAnswers();
  w.txtDesc->setPlainText(opt.at("text"));
  w.txtRadId->setText(option(opt, "rad"));
  // Setting the text from code moves no focus, so the handler for leaving the field is called by
  // hand.
  w.txtRadId_LostFocus();
  setSex(w.optSex, opt);
  w.btnAdd_Click();
  return w.result() == QDialog::Accepted ? 0 : 1;
}

int edit(const QString& id, const Options& opt) {
  const auto number = client::results::TemplateNumber(id);
  if (!number) return fail(QStringLiteral("not a template number: ") + id, 2);
  client::frmExamCode_Edit w;
  w.Modality = option(opt, "modality");
  // The number has to be set before Form_Load, which loads by it; a false from there ends the verb
  // before anything is changed.
  w.setValExamCodeID(*number);
  if (!w.Form_Load()) return 1;
  w.txtDesc->setPlainText(opt.at("text"));
  // Only the text is always replaced. Without --rad or --sex, whatever Form_Load put in those
  // fields is saved again.
  if (opt.count("rad")) w.txtRadId->setText(opt.at("rad"));
  setSex(w.optSex, opt);
  w.btnUpdate_Click();
  return w.result() == QDialog::Accepted ? 0 : 1;
}

int exportFile(const Options& opt) {
  client::frmExamCoded::TextFileOpener() = nullptr;
  client::frmExamCoded* w = openCatalogue(opt);
  w->cmdExport_Click();
  const QString saved = QStringLiteral("Saved to: ");
  const QStringList said = shownMessages();
  for (const QString& m : said)
    if (m.startsWith(saved)) return 0;
  // Without a message nothing matched; a message without "Saved to: " is why the file is not there.
  return fail(said.isEmpty() ? QStringLiteral("no template matches")
                             : QStringLiteral("The templates were not exported: ") + said.join(QStringLiteral("; ")),
              1);
}

// Returns 2 for a wrong command line and 1 when connecting, logging in or the window fails. The
// words are checked before the connection is made.
int run(const std::vector<std::string>& args, const QString& user) {
  const QString usage = QStringLiteral("templates list|add|edit|export ...");
  if (args.size() < 2) return fail(usage, 2);
  const std::string& what = args[1];
  Options opt;
  size_t from = 2;
  std::vector<std::string> known;
  if (what == "list") known = {"modality", "area", "rad", "sex"};
  else if (what == "add") known = {"modality", "area", "text", "rad", "sex"};
  else if (what == "edit") known = {"text", "modality", "rad", "sex"}, from = 3;
  else if (what == "export") known = {"modality", "rad"};
  else return fail(usage, 2);
  // Without this test a bare "templates edit" would be told that --text is missing instead of the
  // number.
  if (what == "edit" && args.size() < 3) return fail(QStringLiteral("templates edit ID --text TEXT ..."), 2);
  if (!readOptions(args, from, known, opt)) return 2;
  // add needs all three, edit only the text, export only the modality and list none.
  for (const char* needed : {"modality", "area", "text"}) {
    const bool wanted = (what == "add") || (what == "edit" && std::string(needed) == "text") ||
                        (what == "export" && std::string(needed) == "modality");
    if (wanted && !opt.count(needed)) return fail(QStringLiteral("--%1 is needed").arg(QLatin1String(needed)), 2);
  }
  auto connection = startClientWithSettings();
  if (!connection) return 1;
  // Only the verbs that change templates need a login; the text passed along names the request,
  // for example "templates edit 12".
  if (what == "add" || what == "edit") {
    const QString asked = QStringLiteral("templates %1%2")
                              .arg(QString::fromStdString(what), what == "edit" ? QLatin1Char(' ') + QString::fromStdString(args[2]) : QString());
    if (QString why; !logInForChange(user, asked, &why)) return fail(why, 1);
  }
  client::RegisterCoreForms();
  client::RegisterResultForms();
  int rc = 0;
  if (what == "list") rc = list(opt);
  else if (what == "add") rc = add(opt);
  else if (what == "edit") rc = edit(QString::fromStdString(args[2]), opt);
  else rc = exportFile(opt);
  for (const QString& m : shownMessages()) out(QStringLiteral("Message: ") + m);
  if (what == "export" && rc == 0) out(client::frmExamCoded::ExportFile());
  return rc;
}

}  // namespace templates_verb

bool runTemplateVerb(int argc, char** argv, const std::vector<std::string>& all, int& rc) {
  std::vector<std::string> args = all;
  const QString user = takeUserOption(args);
  if (args.empty() || args[0] != "templates") return false;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The platform variable has to be set before this object is built; the 0 passed to setenv keeps
  // a value already in the environment.
  QApplication app(argc, argv);
  FontConfigurationRelease fonts;
  ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
  ui::installDialogAnswerer(true);
  rc = templates_verb::run(args, user);
  std::fflush(stdout);
  // The logged-in user's connection goes while the application is still there.
  client::ResetClientState();
  return true;
}

}  // namespace tavren::pacstool

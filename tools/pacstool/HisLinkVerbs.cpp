/*
 * Drives the HIS link form from the command line, to search for requests, show a study, or change
 * its accession number or modality. runHisLinkVerb checks the arguments, creates the application
 * and a scripted prompt service, and passes the options to hisRequests or hisLink. Both connect
 * before they create the form; for a search or a change they fill its boxes and call the button
 * handler directly. What the form says lands in the prompt transcript, which is printed afterwards
 * and decides the exit status of a change.
 */
#include "HisLinkVerbs.h"

#include "ClientVerbs.h"
#include "client/core/ClientState.h"
#include "client/core/FlexGrid.h"
#include "client/core/LogRoutines.h"
#include "client/core/SettingsLoad.h"
#include "client/his/link/frmHISLink.h"
#include "platform/ui/PromptService.h"
#include "platform/ui/ScriptRunner.h"

#include <QApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdio>
#include <cstdlib>
#include <map>

namespace tavren::pacstool {

namespace {

void linkOut(const QString& line) { std::fprintf(stdout, "%s\n", line.toUtf8().constData()); }
void linkErr(const QString& line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); }

constexpr const char* kRequestsUsage =
    "usage: pacstool his-requests --modality M [--request R] [--hospnum H] [--last L] [--first F] [--date D]";
constexpr const char* kLinkUsage = "usage: pacstool [--user CODE] his-link --study UID (--accession R | --modality M | --show [--grab PNG])";

// Options as NAME VALUE pairs; nothing when one is not among the known or has no value.
std::optional<std::map<std::string, QString>> options(const std::vector<std::string>& args,
                                                      const std::vector<std::string>& known,
                                                      const std::vector<std::string>& flags = {}) {
  std::map<std::string, QString> out;
  // Starts at 1 because args[0] is the verb. A repeated option keeps its last value; --study 1.2
  // --show gives study = 1.2 and show = 1.
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i].rfind("--", 0) != 0) return std::nullopt;
    const std::string name = args[i].substr(2);
    if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
      out[name] = QStringLiteral("1");
      continue;
    }
    if (std::find(known.begin(), known.end(), name) == known.end() || i + 1 >= args.size()) return std::nullopt;
    // The next argument is taken as the value whatever it looks like, so a value may itself begin
    // with two dashes.
    out[name] = QString::fromStdString(args[++i]);
  }
  return out;
}

void printMessages(void (*print)(const QString&)) {
  for (const auto& r : ui::prompts().transcript())
    if (r.kind == ui::PromptKind::Message) print(QStringLiteral("Message: ") + QString::fromStdString(r.text));
}

// The client as after a login: the settings' Custom DB Type in force.
std::unique_ptr<db::Connection> startClient() {
  auto connection = startClientAsAfterLogIn();
  if (connection) client::SetLogSink(linkErr);
  return connection;
}

int hisRequests(const std::map<std::string, QString>& opt) {
  auto connection = startClient();
  if (!connection) return 1;
  // Not shown: no load, no search of its own; the boxes are the criteria.
  auto* w = new client::frmHISLink;
  // An option that was not given yields an empty string, which leaves its box empty.
  const auto value = [&](const char* name) { return opt.count(name) ? opt.at(name) : QString(); };
  w->txtModality->setText(value("modality"));
  w->txtReqNum->setText(value("request"));
  w->txtHISHospNum->setText(value("hospnum"));
  w->txtHisLastName->setText(value("last"));
  w->txtHisFirstName->setText(value("first"));
  w->txtReqDate->setText(value("date"));
  w->cmdListRequests_Click();
  // Row 0 is skipped, so a grid of one row prints nothing.
  for (int r = 1; r < w->grdReq->Rows(); ++r) {
    QStringList cells;
    for (int c = 0; c < w->grdReq->Cols(); ++c) cells << w->grdReq->TextMatrix(r, c);
    linkOut(cells.join(QLatin1Char('\t')));
  }
  linkErr(w->lblRequestInfo->text());
  printMessages(linkErr);
  // An empty list from a search that failed is no answer.
  const QString failed = w->SearchError;
  // SearchError is copied before this call because the form must not be touched once it is
  // unloaded.
  client::UnloadForm(w);
  if (!failed.isEmpty()) return linkErr(QStringLiteral("pacstool his-requests: the requests could not be read: ") + failed), 1;
  return 0;
}

int hisLink(const std::map<std::string, QString>& opt, const QString& user) {
  auto connection = startClient();
  if (!connection) return 1;
  // The window changes the archive's index only in a logged-in session.
  if (!opt.count("show")) {
    const QString what = opt.count("accession")
                             ? QStringLiteral("--accession %1 on study %2").arg(opt.at("accession"), opt.at("study"))
                             : QStringLiteral("--modality %1 on study %2").arg(opt.at("modality"), opt.at("study"));
    if (QString why; !logInForChange(user, what, &why)) return linkErr(why), 1;
  }
  auto exam = std::make_shared<client::clsExam>();
  exam->StudyUID = opt.at("study");
  try {
    // A study that cannot be loaded ends the run here, before there is a form to unload.
    exam->GetExamInfo();
  } catch (const std::exception& e) {
    linkErr(QString::fromUtf8(e.what()));
    return 1;
  }
  auto* w = new client::frmHISLink;
  w->SetMyobjExam(exam);
  int rc = 0;
  if (opt.count("show")) {
    w->show();
    linkOut(QString::fromUtf8(QJsonDocument(ui::DumpForm(w)).toJson(QJsonDocument::Indented)));
    // A failed grab only sets the status, so the messages are still printed and the form is still
    // unloaded.
    if (opt.count("grab") && !w->grab().save(opt.at("grab"))) {
      linkErr(QStringLiteral("Cannot write ") + opt.at("grab"));
      rc = 1;
    }
    printMessages(linkErr);
  } else {
    // As the window holds the study after its load.
    w->txtStudyUID->setText(exam->StudyUID);
    // runHisLinkVerb lets exactly one action through, so without show and accession the modality
    // is present and at() cannot throw.
    if (opt.count("accession")) {
      w->txtNewAccessionNum->setText(opt.at("accession"));
      w->cmdUpdateStudy_Click();
    } else {
      w->txtUpdateModality->setText(opt.at("modality"));
      w->cmdUpdateModality_Click();
    }
    printMessages(linkOut);
    // Both values are printed after a refusal too, so the exit status and not these lines tells
    // whether the change was stored.
    linkOut(QStringLiteral("AccessionNum=") + exam->AccessionNum);
    linkOut(QStringLiteral("Modality=") + exam->Modality);
    // The window says "Saved." last when it stored the change; any other last word is a refusal.
    const auto& said = ui::prompts().transcript();
    if (said.empty() || said.back().text != "Saved.") rc = 1;
  }
  client::UnloadForm(w);
  return rc;
}

}  // namespace

bool runHisLinkVerb(int argc, char** argv, const std::vector<std::string>& all, int& rc) {
  std::vector<std::string> args = all;
  const QString user = takeUserOption(args);
  if (args.empty() || (args[0] != "his-requests" && args[0] != "his-link")) return false;
  if (!user.isEmpty() && args[0] != "his-link") return false;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Qt picks its platform while this object is built, so the variable is set before it; the 0
  // given to setenv keeps a value already in the environment.
  QApplication app(argc, argv);
  // Must be in place before the form can raise a box, since printMessages and hisLink read its
  // transcript.
  ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
  if (args[0] == "his-requests") {
    const auto opt = options(args, {"modality", "request", "hospnum", "last", "first", "date"});
    if (!opt || !opt->count("modality") || opt->at("modality").isEmpty()) {
      linkErr(QLatin1String(kRequestsUsage));
      rc = 2;
      return true;
    }
    rc = hisRequests(*opt);
  } else {
    const auto opt = options(args, {"study", "accession", "modality", "grab"}, {"show"});
    // Counts the actions given: accession with modality makes 2 and a bare study makes 0, and both
    // are refused. The grab option is accepted only beside show.
    const int actions = opt ? int(opt->count("accession")) + int(opt->count("modality")) + int(opt->count("show")) : 0;
    if (!opt || !opt->count("study") || actions != 1 || (opt->count("grab") && !opt->count("show"))) {
      linkErr(QLatin1String(kLinkUsage));
      rc = 2;
      return true;
    }
    rc = hisLink(*opt, user);
  }
  std::fflush(stdout);
  // The logged-in user's connection goes while the application is still there.
  client::ResetClientState();
  return true;
}

}  // namespace tavren::pacstool

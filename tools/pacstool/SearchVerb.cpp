#include "SearchVerb.h"

#include "ClientVerbs.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/FlexGrid.h"
#include "client/core/Forms.h"
#include "client/core/FrmMain.h"
#include "client/core/LogRoutines.h"
#include "client/core/ResultStatus.h"
#include "client/core/StartUp.h"
#include "client/core/frmPasswordCheck.h"
#include "client/output/export/frmBurnManager.h"
#include "client/search/frmSearchExamAdv.h"
#include "platform/shell/UserStore.h"
#include "platform/shell/workstation/Session.h"
#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPixmap>

#include <cstdio>
#include <map>
#include <set>

namespace tavren::pacstool {

namespace {

void searchOut(const QString& line) { std::fprintf(stdout, "%s\n", line.toUtf8().constData()); }
void searchErr(const QString& line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); }

// The row options, in this order: marks, opening, Open Multiple, fetches, status, ToText, Add all.
int rowActions(client::frmSearchExamAdv* w, std::map<std::string, QString>& opt, const std::set<std::string>& flags,
               const QString& statusRow, const QString& statusValue) {
  const auto rowNumber = [&](const QString& text, int* row) {
    bool ok = false;
    *row = text.trimmed().toInt(&ok);
    if (!ok || *row < 1 || *row >= w->fgridPacs->Rows()) return searchErr(QStringLiteral("no such row: ") + text), false;
    return true;
  };
  bool first = true;
  for (const QString& part : opt["mark"].split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    int row = 0;
    if (!rowNumber(part, &row)) return 2;
    w->ClickRow(row, first ? Qt::NoModifier : Qt::ControlModifier);
    first = false;
  }
  if (opt.count("open")) {
    int row = 0;
    if (!rowNumber(opt["open"], &row)) return 2;
    w->ClickRow(row, Qt::NoModifier);
    w->OpenExam(flags.count("new-window") > 0);
  }
  if (flags.count("open-multiple")) w->cmdOpenMultiple_Click();
  if (flags.count("get-selected")) w->cmdGetThisImage_Click();
  if (flags.count("cache")) w->cmdCache_Click();
  if (flags.count("get-all")) w->cmdGetImages_Click();
  if (!statusRow.isEmpty()) {
    int row = 0;
    if (!rowNumber(statusRow, &row)) return 2;
    w->ClickRow(row, Qt::NoModifier);
    if (statusValue == QLatin1String("Pending")) w->mStatP_Click();
    else if (statusValue == QLatin1String("Read")) w->mStatRead_Click();
    else if (statusValue == QLatin1String("Reported")) w->mStatReported_Click();
    else return searchErr(QStringLiteral("status is Pending, Read or Reported")), 2;
    searchOut(QStringLiteral("Status cell: ") + w->fgridPacs->TextMatrix(row, client::search::colStatus));
    searchOut(QStringLiteral("ResultStatus: [") +
              client::GetResultStatus(w->fgridPacs->TextMatrix(row, client::search::colStudyUID).trimmed()) + QLatin1Char(']'));
  }
  if (flags.count("to-text")) {
    // The lines ToText writes into the log, on standard output; other log lines stay on stderr.
    client::SetLogSink([](const QString& line) { searchOut(QStringLiteral("ToText:") + line); });
    w->mToText_Click();
    client::SetLogSink(searchErr);
  }
  if (flags.count("add-all")) w->cmdAddAll_Click();
  return 0;
}

int search(const std::vector<std::string>& args, const QString& user) {
  std::map<std::string, QString> opt;
  std::set<std::string> flags;
  static const std::set<std::string> flagNames = {"--no-date", "--pending", "--sort-by-date", "--new-window", "--open-multiple",
                                                  "--get-selected", "--cache", "--get-all", "--to-text", "--burn", "--add-all"};
  QString statusRow, statusValue;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (flagNames.count(a)) flags.insert(a.substr(2));
    else if (a == "--status" && i + 2 < args.size()) {
      statusRow = QString::fromStdString(args[++i]);
      statusValue = QString::fromStdString(args[++i]);
    } else if (a.rfind("--", 0) == 0 && i + 1 < args.size()) opt[a.substr(2)] = QString::fromStdString(args[++i]);
    else return searchErr(QStringLiteral("unknown option ") + QString::fromStdString(a)), 2;
  }
  const bool noDate = flags.count("no-date"), pending = flags.count("pending"), sortByDate = flags.count("sort-by-date");
  static const char* known[] = {"last", "first", "middle", "hosp", "acc",    "study-no", "desc", "mod",  "from",
                                "to",   "sort",  "past",   "answer", "grab", "role",     "open", "mark", "size"};
  for (const auto& [key, value] : opt) {
    bool ok = false;
    for (const char* k : known) ok = ok || key == k;
    if (!ok) return searchErr(QStringLiteral("unknown option --") + QString::fromStdString(key)), 2;
  }
  const auto date = [&](const char* key, QDate* d) {
    *d = QDate::fromString(opt[key], Qt::ISODate);
    if (!d->isValid()) searchErr(QStringLiteral("not a date (yyyy-mm-dd): ") + opt[key]);
    return d->isValid();
  };

  auto connection = startClientWithSettings();
  if (!connection) return 1;
  client::ClientState& s = client::Client();
  if (!user.isEmpty()) {
    QString why;
    auto record = shell::checkUser(*connection, user, shell::Session::readPasswordLine(), &why);
    if (!record) return searchErr(why), 1;
    s.EmployeeName = record->employeeName;
    s.ActiveCompanyName = s.HomeCompanyName = record->companyName;
    // A doctor's rights (the status items) follow the user's doctor row, as at a login.
    s.User.UserID = record->employeeCode;
    try {
      client::LoadUserDoctor();
    } catch (const std::exception& e) {
      return searchErr(client::ErrorDescription(e)), 1;
    }
  }
  for (const QString& answer : opt["answer"].split(QLatin1Char(','), Qt::SkipEmptyParts))
    ui::prompts().queueAnswer(answer.trimmed().toStdString());
  if (opt.count("role")) s.ViewerType = opt["role"];
  client::RegisterCoreForms();
  client::RegisterSearchForms();
  // The viewer and study fetch are recording stand-ins (each call is printed); the CD list goes
  // to the Export Manager itself.
  client::RegisterBurnManagerForms();
  client::search::RecordingPeers peers;
  peers.sink = searchOut;
  peers.recordBurnManager = false;
  peers.Install();
  auto* w = qobject_cast<client::frmSearchExamAdv*>(client::NewForm(QStringLiteral("frmSearchExamAdv")));
  if (!w) return searchErr(QStringLiteral("Window not available: frmSearchExamAdv")), 1;
  w->BurnCDMode = flags.count("burn") > 0;
  QSize size(1300, 870);
  if (opt.count("size")) {
    const QStringList wh = opt["size"].split(QLatin1Char('x'));
    bool okW = false, okH = false;
    if (wh.size() == 2) size = QSize(wh[0].toInt(&okW), wh[1].toInt(&okH));
    if (!okW || !okH || size.isEmpty()) return searchErr(QStringLiteral("--size is WIDTHxHEIGHT: ") + opt["size"]), 2;
  }
  w->resize(size);
  if (!opt["past"].isEmpty()) {
    w->SearchByHospNum(opt["past"], true);
  } else {
    w->DontAutoSearch = true;
    w->Form_Load();
    client::search::SearchFilters f = w->Filters();
    f.lastName = opt["last"];
    f.firstName = opt["first"];
    f.middleName = opt["middle"];
    f.hospNum = opt["hosp"];
    f.accession = opt["acc"];
    f.studyNo = opt["study-no"];
    f.studyDesc = opt["desc"];
    const QStringList mods = opt["mod"].toUpper().split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& m : mods) {
      bool found = false;
      for (int i = 0; i < client::search::kModalityBoxes; ++i)
        if (client::search::ModalityBoxes()[i].codes.first() == m.trimmed()) f.modality[i] = found = true;
      if (!found) return searchErr(QStringLiteral("no modality box for ") + m), 2;
    }
    f.fromDate = f.toDate = QDate::currentDate();
    if (noDate) f.from = f.to = false;
    else if (opt.count("from") || opt.count("to")) {
      f.from = opt.count("from") && date("from", &f.fromDate);
      f.to = opt.count("to") && date("to", &f.toDate);
      if ((opt.count("from") && !f.from) || (opt.count("to") && !f.to)) return 2;
    }
    f.pendingResult = pending;
    f.sortByDate = sortByDate;
    w->SetFilters(f);
    if (opt.count("sort")) w->model.sortKey = opt["sort"];
    w->show();
    w->btnFilter_Click();
  }
  QApplication::processEvents();
  for (int r = 0; r < w->fgridPacs->Rows(); ++r) {
    QStringList cells;
    for (int c = 0; c < w->fgridPacs->Cols(); ++c) cells << w->fgridPacs->TextMatrix(r, c);
    searchOut(cells.join(QLatin1Char('\t')));
  }
  if (const int rc = rowActions(w, opt, flags, statusRow, statusValue); rc != 0) return rc;
  for (const auto& r : ui::prompts().transcript()) {
    // A password check shows its prompt; what was typed stays unprinted.
    if (r.kind == ui::PromptKind::Dialog && r.text == "Password Check")
      searchOut(QStringLiteral("Password Check:") + client::frmPasswordCheck::Shared().lblInfo->text());
    else if (r.kind != ui::PromptKind::Dialog)
      searchOut(QStringLiteral("Message: ") + QString::fromStdString(r.text));
  }
  if (!opt["grab"].isEmpty() && !w->grab().save(QDir::current().absoluteFilePath(opt["grab"]))) {
    searchErr(QStringLiteral("cannot write ") + opt["grab"]);
    return 1;
  }
  return 0;
}

}  // namespace

bool runSearchVerb(int argc, char** argv, const std::vector<std::string>& all, int& rc) {
  std::vector<std::string> args = all;
  QString user;
  if (args.size() > 2 && args[0] == "--user") {
    user = QString::fromStdString(args[1]);
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty() || args[0] != "search") return false;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
  ui::installDialogAnswerer(true);
  rc = search(args, user);
  std::fflush(stdout);
  return true;
}

}  // namespace tavren::pacstool

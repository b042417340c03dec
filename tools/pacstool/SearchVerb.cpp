#include "SearchVerb.h"

#include "ClientVerbs.h"

#include "client/core/ClientState.h"
#include "client/core/FlexGrid.h"
#include "client/core/Forms.h"
#include "client/core/FrmMain.h"
#include "client/search/frmSearchExamAdv.h"
#include "platform/shell/UserStore.h"
#include "platform/shell/workstation/Session.h"
#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>

#include <cstdio>
#include <map>

namespace tavren::pacstool {

namespace {

void searchOut(const QString& line) { std::fprintf(stdout, "%s\n", line.toUtf8().constData()); }
void searchErr(const QString& line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); }

int search(const std::vector<std::string>& args, const QString& user) {
  std::map<std::string, QString> opt;
  bool noDate = false, pending = false, sortByDate = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--no-date") noDate = true;
    else if (a == "--pending") pending = true;
    else if (a == "--sort-by-date") sortByDate = true;
    else if (a.rfind("--", 0) == 0 && i + 1 < args.size()) opt[a.substr(2)] = QString::fromStdString(args[++i]);
    else return searchErr(QStringLiteral("unknown option ") + QString::fromStdString(a)), 2;
  }
  static const char* known[] = {"last", "first", "middle", "hosp", "acc", "study-no", "desc", "mod",
                                "from", "to",    "sort",   "past", "answer", "grab"};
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
  }
  for (const QString& answer : opt["answer"].split(QLatin1Char(','), Qt::SkipEmptyParts))
    ui::prompts().queueAnswer(answer.trimmed().toStdString());
  client::RegisterCoreForms();
  client::RegisterSearchForms();
  auto* w = qobject_cast<client::frmSearchExamAdv*>(client::NewForm(QStringLiteral("frmSearchExamAdv")));
  if (!w) return searchErr(QStringLiteral("Window not available: frmSearchExamAdv")), 1;
  w->resize(1300, 870);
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
  for (const auto& r : ui::prompts().transcript()) searchOut(QStringLiteral("Message: ") + QString::fromStdString(r.text));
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

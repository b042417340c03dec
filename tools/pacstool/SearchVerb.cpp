/*
 * Runs the study search, the HIS patient search and the remote site windows from the command line
 * and prints their contents as tab-separated lines. The study search drives the real search
 * window: options are parsed, the user is logged in, the filters are set, the window's own button
 * starts the search, and the listed rows can then be marked, opened, fetched or given a status
 * through its click handlers. The HIS search queries without a window, and the remote verbs list
 * the site slots or run a ping. Messages raised on the way are collected by the scripted prompt
 * service and printed after the work is done. Status 2 stands for bad input and 1 for a failed
 * run.
 */
#include "SearchVerb.h"

#include "ClientVerbs.h"

#include "client/admin/AdminForms.h"
#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/FlexGrid.h"
#include "client/core/Forms.h"
#include "client/core/FrmMain.h"
#include "client/core/IdentityFiles.h"
#include "client/core/LogRoutines.h"
#include "client/core/ResultStatus.h"
#include "client/core/StartUp.h"
#include "client/core/frmPasswordCheck.h"
#include "client/output/export/frmBurnManager.h"
#include "client/result-entry/frmResultEntryTech.h"
#include "client/search/HisSearch.h"
#include "client/search/RequestCheck.h"
#include "client/search/frmRemoteConnections.h"
#include "client/search/frmSearchExamAdv.h"
#include "platform/shell/UserStore.h"
#include "platform/shell/workstation/Session.h"
#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QDir>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTextBlock>
#include <QPixmap>

#include <cstdio>
#include <map>
#include <set>

namespace tavren::pacstool {

namespace {

void searchOut(const QString& line) { std::fprintf(stdout, "%s\n", line.toUtf8().constData()); }
void searchErr(const QString& line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); }

// The request check over the listed rows through the HIS link in force: each row's request colour
// ("Request N<TAB>red|blue", nothing for a row not reached), then the report rows after "Report".
void checkRequests(client::frmSearchExamAdv* w) {
  // The forms are registered before the click, because windows are created by name and the check
  // may open some of them.
  client::RegisterAdminForms();
  client::RegisterResultEntryForms();
  w->cmdCheckRequestNum_Click();
  // Row 0 of the grid is its header, but the model counts data rows only: grid row 1 is model row
  // 0, hence r - 1.
  for (int r = 1; r < w->fgridPacs->Rows(); ++r) {
    const QVariant c =
        w->fgridPacs->model()->index(r - 1, client::search::colAccession).data(client::search::kRequestColourRole);
    // An invalid value means that the check set no colour, and the second column stays empty. A
    // valid colour other than the request red is printed as blue.
    const QColor colour = c.value<QColor>();
    searchOut(QStringLiteral("Request %1\t%2")
                  .arg(r)
                  .arg(!c.isValid()                             ? QString()
                       : colour == client::search::RequestRed() ? QStringLiteral("red")
                                                                : QStringLiteral("blue")));
  }
  searchOut(QStringLiteral("Report"));
  if (QWidget* info = client::LoadedDefaultForm(QStringLiteral("frmTempGrid")))
    if (auto* grid = info->findChild<client::FlexGrid*>(QStringLiteral("Grid1")))
      for (int r = 0; r < grid->Rows(); ++r) {
        // Starts at row 0, so the report's header line is printed too.
        QStringList cells;
        for (int c = 0; c < grid->Cols(); ++c) cells << grid->TextMatrix(r, c);
        searchOut(cells.join(QLatin1Char('\t')));
      }
}

// The row options, in this order: marks, opening, Open Multiple, fetches, status, ToText, Add all.
int rowActions(client::frmSearchExamAdv* w, std::map<std::string, QString>& opt, const std::set<std::string>& flags,
               const QString& statusRow, const QString& statusValue) {
  // Accepts 1 to Rows() - 1, as row 0 is the header: a grid with Rows() of 4 takes 1, 2 and 3. A
  // refused number has already been reported, so callers just return 2.
  const auto rowNumber = [&](const QString& text, int* row) {
    bool ok = false;
    *row = text.trimmed().toInt(&ok);
    if (!ok || *row < 1 || *row >= w->fgridPacs->Rows()) return searchErr(QStringLiteral("no such row: ") + text), false;
    return true;
  };
  // The first row is clicked plainly and the others with Ctrl, as a user builds up a selection:
  // "2,4,5" clicks 2, then Ctrl+4 and Ctrl+5.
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
    // Opening works on the clicked row, so the click has to come first.
    w->ClickRow(row, Qt::NoModifier);
    w->OpenExam(flags.count("new-window") > 0);
  }
  // These flags come from a set, so their order on the command line has no effect; marks are made
  // above because the buttons act on the chosen rows.
  if (flags.count("open-multiple")) w->cmdOpenMultiple_Click();
  if (flags.count("get-selected")) w->cmdGetThisImage_Click();
  if (flags.count("cache")) w->cmdCache_Click();
  if (flags.count("get-all")) w->cmdGetImages_Click();
  if (!statusRow.isEmpty()) {
    int row = 0;
    if (!rowNumber(statusRow, &row)) return 2;
    // A user who is no doctor changes nothing: the refusal is logged and the run fails.
    if (!client::MayChangeResult(QStringLiteral("--status %1 %2").arg(statusRow, statusValue))) return 1;
    // Clicked once the number and the user's right are settled, since the status items act on the
    // current row.
    w->ClickRow(row, Qt::NoModifier);
    if (statusValue == QLatin1String("Pending")) w->mStatP_Click();
    else if (statusValue == QLatin1String("Read")) w->mStatRead_Click();
    else if (statusValue == QLatin1String("Reported")) w->mStatReported_Click();
    else return searchErr(QStringLiteral("status is Pending, Read or Reported")), 2;
    // Both places are shown after the change: the cell in the grid and the code read again from
    // the database under the row's study UID. The brackets make an empty code visible.
    searchOut(QStringLiteral("Status cell: ") + w->fgridPacs->TextMatrix(row, client::search::colStatus));
    searchOut(QStringLiteral("ResultStatus: [") +
              client::GetResultStatus(w->fgridPacs->TextMatrix(row, client::search::colStudyUID).trimmed()) + QLatin1Char(']'));
  }
  if (flags.count("to-text")) {
    // The lines ToText writes into the log, on standard output; other log lines stay on stderr.
    client::SetLogSink([](const QString& line) { searchOut(QStringLiteral("ToText:") + line); });
    w->mToText_Click();
    // The sink is shared by the process, so it is put back at once; otherwise log lines from the
    // steps below would appear on standard output marked as ToText.
    client::SetLogSink(searchErr);
  }
  if (flags.count("add-all")) w->cmdAddAll_Click();
  if (flags.count("check-requests")) checkRequests(w);
  return 0;
}

// The site slots as the window shows them; passwords only as "***".
int listSites() {
  client::RegisterSearchForms();
  auto* w = qobject_cast<client::frmRemoteConnections*>(client::NewForm(QStringLiteral("frmRemoteConnections")));
  if (!w) return searchErr(QStringLiteral("Window not available: frmRemoteConnections")), 1;
  // The window is not shown, so its load handler is called directly to fill the slots.
  w->Form_Load();
  searchOut(QStringLiteral("Slot\tCompany\tEnabled\tNode\tPort\tAE\tDBServer\tDBPassword\tDBType\tDicomRetrieve\tDicomStudyList"));
  // The local slot is listed first, followed by the remote slots 0 to 2.
  for (int i : {client::frmRemoteConnections::kLocalSlot, 0, 1, 2}) {
    auto& s = w->slot(i);
    // An empty password field stays empty in the output, which tells a slot without a password
    // from one that has it.
    searchOut(QStringList{QString::number(i), s.txtCompany->text(), QString::number(s.chkSync->isChecked()),
                          s.txtRemoteNode->text(), s.txtRemotePort->text(), s.txtRemoteAE->text(), s.txtDBServer->text(),
                          s.txtDBPassword->text().isEmpty() ? QString() : QStringLiteral("***"), s.txtDatabaseType->text(),
                          QString::number(s.chkDicomRetrieve->isChecked()), QString::number(s.chkDicomStudyList->isChecked())}
                  .join(QLatin1Char('\t')));
  }
  return 0;
}

// Connects site slot N as its "Connect using other User ID" button does; the messages are printed.
bool connectSite(const QString& site) {
  // Returns false after printing the reason for a bad number or a missing window. True means that
  // the button's handler ran, not that the site was reached.
  bool ok = false;
  const int n = site.toInt(&ok);
  if (!ok || n < 0 || (n > 2 && n != client::frmRemoteConnections::kLocalSlot))
    return searchErr(QStringLiteral("--site is 0, 1, 2 or 99: ") + site), false;
  // This is the shared default window rather than a new one.
  auto* w = client::DefaultFormAs<client::frmRemoteConnections>(QStringLiteral("frmRemoteConnections"));
  if (!w) return searchErr(QStringLiteral("Window not available: frmRemoteConnections")), false;
  w->cmdConnectRemote_Click(n);
  return true;
}

int search(const std::vector<std::string>& args, const QString& user, const QString& site) {
  std::map<std::string, QString> opt;
  std::set<std::string> flags;
  static const std::set<std::string> flagNames = {
      "--no-date", "--pending", "--sort-by-date", "--new-window", "--open-multiple", "--get-selected",
      "--cache",   "--get-all", "--to-text",      "--burn",       "--add-all",       "--check-requests"};
  QString statusRow, statusValue;
  for (size_t i = 1; i < args.size(); ++i) {
    // Flags are tested first, or "--burn --mod CT" would take "--mod" as the value of "--burn".
    // "--status" comes next because it takes two values, as in "--status 2 Read". With one value
    // it falls into the general case and is refused below as an unknown option.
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
  // The names are checked before the map is read with [], which adds an empty entry for a missing
  // key. For the same reason an option that is tested with count() must not be looked up by []
  // earlier.
  for (const auto& [key, value] : opt) {
    bool ok = false;
    for (const char* k : known) ok = ok || key == k;
    if (!ok) return searchErr(QStringLiteral("unknown option --") + QString::fromStdString(key)), 2;
  }
  // Reports a text that is not an ISO date and returns false; the target date is then invalid and
  // must not be used.
  const auto date = [&](const char* key, QDate* d) {
    *d = QDate::fromString(opt[key], Qt::ISODate);
    if (!d->isValid()) searchErr(QStringLiteral("not a date (yyyy-mm-dd): ") + opt[key]);
    return d->isValid();
  };

  if (!statusRow.isEmpty() && user.isEmpty())
    return searchErr(needsLogIn(QStringLiteral("--status %1 %2").arg(statusRow, statusValue))), 1;

  auto connection = startClientWithSettings();
  if (!connection) return 1;
  client::ClientState& s = client::Client();
  if (!user.isEmpty()) {
    QString why;
    // A wrong user or password ends the run before any window exists.
    auto record = shell::checkUser(*connection, user, shell::Session::readPasswordLine(), &why);
    if (!record) return searchErr(why), 1;
    s.EmployeeName = record->employeeName;
    s.ActiveCompanyName = s.HomeCompanyName = record->companyName;
    // A doctor's rights (the status items) follow the user's doctor row, as at a login.
    s.User.UserID = record->employeeCode;
    // Needs the UserID set just above. An error here stops the run, so the search does not go on
    // with doctor's rights left unsettled.
    try {
      client::LoadUserDoctor();
    } catch (const std::exception& e) {
      return searchErr(client::ErrorDescription(e)), 1;
    }
    client::FinishEditsAtLogIn();
  }
  // Answers are queued before the windows are made, so questions asked while connecting or
  // searching can take them as well. "yes, no" is split at the comma and trimmed into two answers,
  // used in that order.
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
  client::frmSearchExamAdv* w = nullptr;
  if (!site.isEmpty()) {
    // The connect reloads the shared search window; the listing below is that window's.
    auto* shared = client::DefaultFormAs<client::frmSearchExamAdv>(QStringLiteral("frmSearchExamAdv"));
    // Set before the connect, because the reload it causes would otherwise start a search of its
    // own before the filters are in place.
    if (shared) shared->DontAutoSearch = true;
    // The connect has to succeed before the shared window is taken over; a refused site ends with
    // 2.
    if (!connectSite(site)) return 2;
    w = shared;
  } else {
    // Without a site the search gets a window of its own.
    w = qobject_cast<client::frmSearchExamAdv*>(client::NewForm(QStringLiteral("frmSearchExamAdv")));
  }
  if (!w) return searchErr(QStringLiteral("Window not available: frmSearchExamAdv")), 1;
  w->BurnCDMode = flags.count("burn") > 0;
  QSize size(1300, 870);
  if (opt.count("size")) {
    // "1600x900" gives two parts and passes. Any other number of parts leaves both flags false,
    // and a width or height of 0 or less makes the size empty; both are refused.
    const QStringList wh = opt["size"].split(QLatin1Char('x'));
    bool okW = false, okH = false;
    if (wh.size() == 2) size = QSize(wh[0].toInt(&okW), wh[1].toInt(&okH));
    if (!okW || !okH || size.isEmpty()) return searchErr(QStringLiteral("--size is WIDTHxHEIGHT: ") + opt["size"]), 2;
  }
  w->resize(size);
  if (!opt["past"].isEmpty()) {
    // The past exams of a hospital number are a search of their own: the filter, date and sort
    // options are read in the other branch and have no effect here.
    w->SearchByHospNum(opt["past"], true);
  } else {
    // The automatic search is switched off before the load, so the button below starts the one
    // that counts, with the filters set.
    w->DontAutoSearch = true;
    w->Form_Load();
    // Starts from the filters the window holds after its load, so fields that are not set below
    // keep the window's values.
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
      // A box is found by its first code, compared in capitals and without blanks: "ct, mr" looks
      // for CT and MR. A code that stands later in a box's list does not match, and a name without
      // a box ends the run with 2.
      bool found = false;
      for (int i = 0; i < client::search::kModalityBoxes; ++i)
        if (client::search::ModalityBoxes()[i].codes.first() == m.trimmed()) f.modality[i] = found = true;
      if (!found) return searchErr(QStringLiteral("no modality box for ") + m), 2;
    }
    // Both dates start as today. "--no-date" wins over "--from" and "--to". With "--from" alone
    // the lower limit is on and the upper one off. With none of the three, the window's own on and
    // off settings stay, applied to today.
    f.fromDate = f.toDate = QDate::currentDate();
    if (noDate) f.from = f.to = false;
    else if (opt.count("from") || opt.count("to")) {
      f.from = opt.count("from") && date("from", &f.fromDate);
      f.to = opt.count("to") && date("to", &f.toDate);
      // A limit that was given but is still off had a bad date, which has already been reported.
      if ((opt.count("from") && !f.from) || (opt.count("to") && !f.to)) return 2;
    }
    f.pendingResult = pending;
    f.sortByDate = sortByDate;
    w->SetFilters(f);
    // The key is set before the filter button is pressed, so the listing comes out in that order.
    if (opt.count("sort")) w->model.sortKey = opt["sort"];
    w->show();
    w->btnFilter_Click();
  }
  // Lets the events queued by the search run before the grid is read.
  QApplication::processEvents();
  // Row 0 is the column titles, so the first line printed is the header.
  for (int r = 0; r < w->fgridPacs->Rows(); ++r) {
    QStringList cells;
    for (int c = 0; c < w->fgridPacs->Cols(); ++c) cells << w->fgridPacs->TextMatrix(r, c);
    searchOut(cells.join(QLatin1Char('\t')));
  }
  // The window's word on an empty list ("No studies found on ..."), apart from the rows.
  if ((w->fgridPacs->Rows() <= 1 || w->LastSearchFailed()) && !w->StatusPanel2->text().isEmpty())
    searchErr(w->StatusPanel2->text());
  // A failed search still prints what the grid holds and the status text, but no row action may
  // run on such a list.
  if (w->LastSearchFailed()) return 1;
  if (const int rc = rowActions(w, opt, flags, statusRow, statusValue); rc != 0) return rc;
  // Read after the row actions, so their messages are included. Dialogs other than the password
  // check are left out.
  for (const auto& r : ui::prompts().transcript()) {
    // A password check shows its prompt; what was typed stays unprinted.
    if (r.kind == ui::PromptKind::Dialog && r.text == "Password Check")
      searchOut(QStringLiteral("Password Check:") + client::frmPasswordCheck::Shared().lblInfo->text());
    else if (r.kind != ui::PromptKind::Dialog)
      searchOut(QStringLiteral("Message: ") + QString::fromStdString(r.text));
  }
  // Taken last, so the picture shows the window after the row actions. A relative name is resolved
  // against the current directory.
  if (!opt["grab"].isEmpty() && !w->grab().save(QDir::current().absoluteFilePath(opt["grab"]))) {
    searchErr(QStringLiteral("cannot write ") + opt["grab"]);
    return 1;
  }
  return 0;
}

// The HIS patient search's list for the given filters, header first: the window's query and cells
// without the window (which would store its sort column when it closes).
int hisSearch(const std::vector<std::string>& args) {
  // Without a date option both ends of the period are today.
  client::search::HisSearchFilters f;
  f.start = f.end = QDate::currentDate();
  QString sort;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Moves the outer loop's index on to the value it takes, so the loop does not read that value
    // as an option. Returns false when the option is the last argument.
    const auto value = [&](QString* out) {
      if (i + 1 >= args.size()) return false;
      *out = QString::fromStdString(args[++i]);
      return true;
    };
    // Fails for a missing value as well as for a bad date; the bad date also gets a line of its
    // own before the usage text.
    const auto day = [&](QDate* out) {
      QString text;
      if (!value(&text)) return false;
      *out = QDate::fromString(text, Qt::ISODate);
      if (!out->isValid()) searchErr(QStringLiteral("not a date (yyyy-mm-dd): ") + text);
      return out->isValid();
    };
    bool ok = true;
    // Each branch leaves in ok whether its value could be taken, and an unknown name sets it to
    // false, so one test below covers all failures. "--range-to" turns the range on only when its
    // date is valid; without "--date" the range starts today.
    if (a == "--all-dates")
      f.allDates = true;
    else if (a == "--last")
      ok = value(&f.lastName);
    else if (a == "--first")
      ok = value(&f.firstName);
    else if (a == "--hosp")
      ok = value(&f.hospNum);
    else if (a == "--acc")
      ok = value(&f.accession);
    else if (a == "--sort")
      ok = value(&sort);
    else if (a == "--date")
      ok = day(&f.start);
    else if (a == "--range-to")
      ok = (f.range = day(&f.end));
    else
      ok = false;
    if (!ok)
      return searchErr(QStringLiteral("his-search [--last T] [--first T] [--hosp T] [--acc T] [--all-dates] "
                                      "[--date D [--range-to D]] [--sort \"<TITLE\"]")),
             2;
  }
  // A bare title sorts ascending.
  if (!sort.isEmpty() && sort.at(0) != QLatin1Char('<') && sort.at(0) != QLatin1Char('>'))
    sort.prepend(QLatin1Char('<'));
  auto connection = startClientWithSettings();
  if (!connection) return 1;
  // Printed before the query runs, so the header is there even when no patient is found or the
  // query fails. The sort is passed in as well, with its leading "<" or ">".
  const client::search::HisCells header = client::search::HisHeaderCells(sort);
  searchOut(QStringList(header.begin(), header.end()).join(QLatin1Char('\t')));
  const bool ok =
      client::search::SearchHisPatients(f, sort, [](const client::search::HisCells& cells, const QVariant& code) {
        // Rows are printed as the query delivers them. The cells arrive as constant, so a copy is
        // made in which a filled status cell is replaced by the text belonging to its code; an
        // empty one stays empty.
        QStringList row(cells.begin(), cells.end());
        if (!row[client::search::hisStatus].isEmpty())
          row[client::search::hisStatus] = client::search::StatusCellOf(code).text;
        searchOut(row.join(QLatin1Char('\t')));
      });
  return ok ? 0 : 1;
}

}  // namespace

// Returns false for a verb that is not handled here, before an application object is made and with
// rc unchanged.
bool runSearchVerb(int argc, char** argv, const std::vector<std::string>& all, int& rc) {
  std::vector<std::string> args = all;
  QString user, site;
  // The two options may stand before the verb in either order: "--site 1 --user A search" leaves
  // "search" at args[0]. The size test makes sure that something remains after a pair is removed.
  while (args.size() > 2 && (args[0] == "--user" || args[0] == "--site")) {
    (args[0] == "--user" ? user : site) = QString::fromStdString(args[1]);
    args.erase(args.begin(), args.begin() + 2);
  }
  // "remote" counts only with a second word, which makes args[1] valid in the branch below.
  const bool remote = args.size() >= 2 && args[0] == "remote";
  if (!args.empty() && args[0] == "his-search") {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // This verb opens no window of its own, so it finishes before the prompt service and the
    // dialog answerer are installed.
    QApplication app(argc, argv);
    rc = hisSearch(args);
    std::fflush(stdout);
    return true;
  }
  if (args.empty() || (args[0] != "search" && !remote)) return false;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  // With nobody at the screen, a question or a modal dialog would wait without end; the scripted
  // service and the answerer take them instead. Both must be in place before the first window is
  // made.
  ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
  ui::installDialogAnswerer(true);
  if (remote) {
    if (args[1] == "list" && args.size() == 2) {
      rc = listSites();
    } else if (args[1] == "ping" && args.size() == 3) {
      // The ping runs until its window is closed: here, until the tool is interrupted.
      client::RegisterSearchForms();
      auto* w = qobject_cast<client::frmRemoteConnections*>(client::NewForm(QStringLiteral("frmRemoteConnections")));
      bool ok = false;
      const int n = QString::fromStdString(args[2]).toInt(&ok);
      // Unlike --site, the ping does not accept the local slot.
      if (!w || !ok || n < 0 || n > 2) {
        rc = 2;
        searchErr(QStringLiteral("remote ping N: N is 0, 1 or 2"));
      } else {
        w->Form_Load();
        // The messages are printed straight after the click, so the reason is seen when no ping
        // window came up.
        w->cmdPing_Click(n);
        for (const auto& r : ui::prompts().transcript()) searchOut(QStringLiteral("Message: ") + QString::fromStdString(r.text));
        QWidget* pingWindow = nullptr;
        // The ping window is found by its object name among the top-level widgets; if there is
        // none, the ping did not start and the run ends with 1.
        for (QWidget* top : QApplication::topLevelWidgets())
          if (top->objectName() == QLatin1String("PingWindow")) pingWindow = top;
        if (pingWindow) {
          auto* text = qobject_cast<QPlainTextEdit*>(pingWindow);
          // Each change of the text prints its last line, so replies appear as they come in. The
          // text widget is also the context object, so the connection ends with it.
          QObject::connect(text, &QPlainTextEdit::textChanged, text, [text] {
            searchOut(text->document()->lastBlock().text());
          });
          // The ping needs a running event loop to go on, and the loop's exit code becomes the
          // tool's.
          rc = app.exec();
        } else {
          rc = 1;
        }
      }
    } else {
      searchErr(QStringLiteral("remote list | remote ping N"));
      rc = 2;
    }
    std::fflush(stdout);
    return true;
  }
  // The arguments passed on still have the verb at args[0], which is why search starts reading at
  // index 1.
  rc = search(args, user, site);
  std::fflush(stdout);
  return true;
}

}  // namespace tavren::pacstool

// srvtool: the archive server's maintenance tool, over the maintenance model with the server's
// configuration and data folders (DBServer.txt, or the embedded database).
//   srvtool search [--cr --dx --ct --mr --us --nm --mg] [--other M] [--pending] [--id ID] [--last L]
//                  [--first F] [--accession A] [--study-num N]
//                  [--all | --date YYYY-MM-DD | --from D --to D]     (default: today, as the window)
//   srvtool series STUDYUID | images SERIESUID | dump INSTANCEUID
//   srvtool delete-study STUDYUID --yes | delete-result STUDYUID --yes
//   srvtool edit HANDLER [BOX=VALUE ...]          (a record edit by its handler name, e.g.
//                                                  edit cmdNewPat_Click txtIDNEW=P9 txtLast=ROE;
//                                                  an edit of a patient's or study's identity
//                                                  rewrites the stored files too)
//   srvtool temp-id
//   srvtool repair-paths --drive ROOT --yes
//   srvtool edit-header INSTANCEUID BOX=VALUE ...  (txtPatName, txtPatID, txtPatBdate, txtStudyDesc,
//                                                  txtAccessionNum, txtSexUpdate)
//   srvtool window --tab N [--search] [--min] --grab OUT.png      (offscreen)
//   srvtool update --yes                          ("Program Update" for the TavrenServer in this
//                                                  tool's own folder)
//   srvtool echo HOST PORT CALLING CALLED
//   srvtool events [--after YYYY-MM-DD] | delete-events --yes | default-list-views
//   srvtool folder-transmit FOLDER [--pattern P] [--subfolders] [--institution X] [--test]
//                  [--stop-on-fail] [--delete --yes]  (to the StorageNode of the settings)
//   srvtool move-folder FOLDER [--delete --yes]
//   srvtool sync-report [filters] | mark-sent 0|1 [filters] | reset-sync INSTANCEUID | resend-parked
//                  (filters: those of search; mark-sent: a date or a range only, not --all, and
//                  not under Release=2014, whose server has no such command;
//                  resend-parked: every image the forwarding parked waits to be sent again)
//   srvtool send-image INSTANCEUID                ("Send Image", beside a running server: to txtSendTO,
//                                                  the service window's "transmit to" address, at
//                                                  StoragePort and StorageAE; prints the image's
//                                                  SyncStatus after)
//   srvtool mismatch FOLDER [--transmit] | convert BMP
//   srvtool count-report --from YYYY-MM-DD --to YYYY-MM-DD [--institution X] [--studies] [--details]
//                  [--pdf OUT]

#include "tools/batch/VerbUsage.h"
#include "server/admin/Maintenance.h"
#include "server/admin/ServerUpdate.h"
#include "server/admin/TempPatientID.h"
#include "server/core/ArchiveFile.h"
#include "platform/db/DicomSchema.h"
#include "platform/db/Migrations.h"
#include "platform/dicom/DicomDataSet.h"
#include "server/core/ServerCore.h"
#include "server/service/Database.h"
#include "server/service/ServerLog.h"
#include "server/settings/ServerSettingKeys.h"
#include "server/window/ServerForm.h"
#include "ForwardingVerbs.h"
#include "ServiceVerbs.h"

#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace tavren;
using namespace tavren::server;

namespace {

const char* const kUsage =
    "Usage: srvtool search [--cr --dx --ct --mr --us --nm --mg] [--other M] [--pending] [--id ID]\n"
    "                      [--last L] [--first F] [--accession A] [--study-num N]\n"
    "                      [--all | --date YYYY-MM-DD | --from YYYY-MM-DD --to YYYY-MM-DD]"
    " (default: today)\n"
    "       srvtool series STUDYUID | images SERIESUID | dump INSTANCEUID\n"
    "       srvtool delete-study STUDYUID --yes | delete-result STUDYUID --yes\n"
    "       srvtool edit HANDLER [BOX=VALUE ...] | temp-id | repair-paths --drive ROOT --yes\n"
    "                      (edit: a record edit of the window by its handler and boxes, e.g.\n"
    "                      edit cmdChangeID_Click txtChangeOLDID=P1 txtChangeNEWID=P2; an edit that\n"
    "                      would leave a row no query reaches is refused, exit 1; one of a patient's\n"
    "                      or study's identity rewrites the stored image files as well;\n"
    "                      cmdUpdatePatient_Click and cmdUpdateStudy2_Click start from the row,\n"
    "                      so a box not given keeps its value; HANDLER is one of\n"
    "                      cmdNewPat_Click cmdUpdatePatient_Click cmdChangeID_Click\n"
    "                      cmdGenerateStudyUID_Click cmdCreateStudyUID_Click cmdUpdateStudy_Click\n"
    "                      cmdUpdateStudy2_Click cmdCreateSeries_Click cmdUpdateSeries_Click\n"
    "                      cmdUpdateSeriesStudyUID_Click cmdUpdateImageSeriesUID_Click, or the loaders\n"
    "                      txtUpdatePatientID_KeyDown txtUpdateStudyUID_KeyDown, which print the row;\n"
    "                      image paths are repaired by repair-paths, an image's header by edit-header)\n"
    "       srvtool edit-header INSTANCEUID BOX=VALUE [BOX=VALUE ...]\n"
    "                      (the image's header boxes: txtPatName txtPatID txtPatBdate txtStudyDesc\n"
    "                      txtAccessionNum txtSexUpdate)\n"
    "       srvtool window --tab N [--search] [--min] --grab OUT.png\n"
    "       srvtool update --yes\n"
    "       srvtool echo HOST PORT CALLING CALLED\n"
    "       srvtool events [--after YYYY-MM-DD] | delete-events --yes | default-list-views\n"
    "       srvtool folder-transmit FOLDER [--pattern P] [--subfolders] [--institution X] [--test]\n"
    "                      [--stop-on-fail] [--delete --yes]\n"
    "                      (to StorageNode, at StoragePort and StorageAE)\n"
    "       srvtool move-folder FOLDER [--delete --yes]\n"
    "       srvtool sync-report [filters] | mark-sent 0|1 [filters] | reset-sync INSTANCEUID | resend-parked\n"
    "                      (filters: search's --cr --dx --ct --mr --us --nm --mg --other M --pending\n"
    "                      --id ID --last L --first F --accession A --study-num N and --all, --date D\n"
    "                      or --from D --to D, default today; mark-sent marks the studies of a date\n"
    "                      or a range only, so it takes no --all, and not under Release=2014, whose\n"
    "                      server has no such command; resend-parked: every image the forwarding\n"
    "                      parked waits to be sent again)\n"
    "       srvtool send-image INSTANCEUID   (to txtSendTO, the service window's \"transmit to\",\n"
    "                      at StoragePort and StorageAE)\n"
    "       srvtool mismatch FOLDER [--transmit] | convert BMP\n"
    "       srvtool count-report --from YYYY-MM-DD --to YYYY-MM-DD [--institution X] [--studies]\n"
    "                      [--details] [--pdf OUT]\n"
    "Dates are YYYY-MM-DD; MM/DD/YYYY is taken as well. The settings named are under [SERVER] in PACS.ini.\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// A verb given arguments it does not take is told so, with its own lines of the usage.
int badArguments(const std::string& verb) { return tavren::tools::BadArguments(kUsage, "srvtool", verb); }

void printGrid(const admin::Grid& g) {
  QStringList header;
  for (const QString& c : g.captions) header << c.trimmed();
  std::printf("%s\n", header.join(QLatin1Char('\t')).toUtf8().constData());
  for (const auto& row : g.rows) std::printf("%s\n", row.join(QLatin1Char('\t')).toUtf8().constData());
}

// Without a date option the search is the window's own first one: studies of today. 0 when
// every argument was taken; 1 for a date that is no date or a range that ends before it starts
// (said so); 2 for anything else.
int parseFilter(int argc, char** argv, int from, admin::StudyFilter& f) {
  f.AllDates = false;
  f.Range = false;
  f.Start = f.End = QDate::currentDate();
  for (int i = from; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](QString& out) {
      if (i + 1 >= argc) return false;
      out = QString::fromLocal8Bit(argv[++i]);
      return true;
    };
    if (a == "--date" || a == "--from" || a == "--to") {
      QString typed;
      if (!value(typed)) return 2;
      if (!srvtool::readSearchDate(a.c_str(), typed, a == "--to" ? f.End : f.Start)) return 1;
      f.AllDates = false;
      f.Range = a != "--date";
      continue;
    }
    bool ok = true;
    if (a == "--cr") f.CR = true;
    else if (a == "--dx") f.DX = true;
    else if (a == "--ct") f.CT = true;
    else if (a == "--mr") f.MR = true;
    else if (a == "--us") f.US = true;
    else if (a == "--nm") f.NM = true;
    else if (a == "--mg") f.MG = true;
    else if (a == "--pending") f.NoResult = true;
    else if (a == "--other") ok = value(f.OtherModality);
    else if (a == "--id") ok = value(f.HospNum);
    else if (a == "--last") ok = value(f.Lastname);
    else if (a == "--first") ok = value(f.FirstName);
    else if (a == "--accession") ok = value(f.AccessionNumber);
    else if (a == "--study-num") ok = value(f.FileNum);
    else if (a == "--all") f.AllDates = true;
    else ok = false;
    if (!ok) return 2;
  }
  if (f.Range && !f.AllDates && !srvtool::rangeInOrder(f.Start, f.End)) return 1;
  return 0;
}

// A study or series the archive does not hold is a mistake, not an empty list: false, said so.
// The UID counts as held when any of `queries` (each binding it once) finds a row.
bool archiveHolds(DataBase& db, const char* what, const QString& uid, std::initializer_list<const char*> queries) {
  for (const char* sql : queries) {
    db::Cursor c = db.ExecuteQuery(db::Statement(QString::fromLatin1(sql), {uid}));
    if (!c.ok()) {
      std::fprintf(stderr, "srvtool: %s\n", c.error().toUtf8().constData());
      return false;
    }
    if (c.next()) return true;
  }
  std::fprintf(stderr, "srvtool: the archive holds no %s %s\n", what, uid.toUtf8().constData());
  return false;
}

// Files left on disk are a failure too: their rows are gone.
int finish(const admin::DeleteOutcome& r) {
  std::fprintf(r.complete() ? stdout : stderr, "%s\n", r.message.toUtf8().constData());
  return r.complete() ? 0 : 1;
}

// BOX=VALUE arguments into the model's boxes; false for a name the model does not have.
bool setBoxes(admin::Maintenance& m, int argc, char** argv, int from) {
  for (int i = from; i < argc; ++i) {
    const QString a = QString::fromLocal8Bit(argv[i]);
    const qsizetype eq = a.indexOf(QLatin1Char('='));
    QString* box = eq > 0 ? m.EditBox(a.left(eq)) : nullptr;
    if (!box) {
      std::fprintf(stderr, "srvtool: no box %s\n", argv[i]);
      return false;
    }
    *box = a.mid(eq + 1);
  }
  return true;
}

// A refused or failed edit says why on standard error and exits 1.
int told(const admin::EditOutcome& r) {
  if (!r.message.isEmpty()) std::fprintf(r.ok ? stdout : stderr, "%s\n", r.message.toUtf8().constData());
  for (const QString& s : r.skipped) std::fprintf(stderr, "%s\n", s.toUtf8().constData());
  return r.ok ? 0 : 1;
}

// Selects an image the way the browser does (its series listed, its row current, shown).
bool selectImage(admin::Maintenance& m, DataBase& db, const QString& instanceUID) {
  db::Cursor c = db.ExecuteQuery(
      db::Statement(QStringLiteral("SELECT SeriesUID_FKey FROM ImageTable WHERE InstanceUID = ?"), {instanceUID}));
  if (!c.next()) {
    std::fprintf(stderr, "srvtool: no image %s\n", instanceUID.toUtf8().constData());
    return false;
  }
  m.txtSeriesUID = c.text(QStringLiteral("SeriesUID_FKey"));
  c = db::Cursor();
  m.LoadImageGrid();
  for (int r = 1; r < m.GridImages.rowCount(); ++r)
    if (m.GridImages.cell(r, 0) == instanceUID) m.GridImages.Row = r;
  m.ShowSelectedImage();
  return true;
}

// Why the configured database holds no archive (empty when it holds one): it is opened only
// as it stands, and the archive's schema must be recorded there.
QString noArchive(DataBase& db) {
  QString why;
  if (!db.ReadConnectionString(&why)) return QStringLiteral("the connection file DBServer.txt cannot be used: ") + why;
  const db::ConnectionSettings& settings = db.ConnectionSettings();
  const QString where = settings.backend == db::Backend::SQLite ? settings.directory : settings.describe();
  QStringList databases{QString::fromLatin1(db::kDicomDatabase)};
  if (!databases.contains(settings.defaultDatabase, Qt::CaseInsensitive)) databases << settings.defaultDatabase;
  const auto probe = db::Connection::openExisting(settings, &why, databases);
  if (!probe) return QStringLiteral("there is no archive at %1 (%2); nothing was made").arg(where, why);
  if (db::schemaVersion(*probe, QString::fromLatin1(db::kDicomComponent), &why) <= 0)
    return QStringLiteral("there is no archive at %1: its DICOM database holds no archive tables%2; nothing was made")
        .arg(where, why.isEmpty() ? QString() : QStringLiteral(" (") + why + QLatin1Char(')'));
  return {};
}

int window(int argc, char** argv) {
  int tab = 0;
  bool search = false, smallest = false;
  QString out;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--tab" && i + 1 < argc) tab = std::atoi(argv[++i]);
    else if (a == "--search") search = true;
    else if (a == "--min") smallest = true;
    else if (a == "--grab" && i + 1 < argc) out = QString::fromLocal8Bit(argv[++i]);
    else return badArguments("window");
  }
  if (out.isEmpty() || tab < 0 || tab > 8) return badArguments("window");
  ServerCore::Options o;
  o.headless = true;
  o.commandLine = QStringLiteral("1");  // the window's whole start-up, without taking the DICOM port
  ServerCore core(o);
  ServerForm form(core);
  form.ask = [](const QString&) { return false; };
  form.tell = [](const QString& t) { std::fprintf(stderr, "%s\n", t.toUtf8().constData()); };
  form.Form_Load();
  if (!core.StartFailure.isEmpty()) {
    std::fprintf(stderr, "srvtool: %s\n", core.StartFailure.toUtf8().constData());
    return 1;
  }
  form.resize(1300, 800);
  form.show();
  if (search) {
    form.optAll->setChecked(true);
    form.btnFilter->click();
    if (tab == 6) form.cmdSyncStatusReport->click();  // "Sync Status" shows the listed studies' report
  }
  form.SSTab1->setCurrentIndex(tab);
  QCoreApplication::processEvents();
  if (smallest) {
    form.resize(form.minimumSizeHint());
    QCoreApplication::processEvents();
    std::fprintf(stderr, "%dx%d\n", form.width(), form.height());
  }
  if (!form.grab().save(out)) {
    std::fprintf(stderr, "srvtool: cannot write %s\n", out.toUtf8().constData());
    return 1;
  }
  core.Shutdown();
  return 0;
}

}  // namespace

// Leaks inside system libraries that keep their allocations until exit (sanitized builds only).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdcmdata\nleak:libfontconfig\nleak:libQt6Core\nleak:libQt6Gui\nleak:libQt6Widgets\nleak:libdbus\n"
         "leak:libglib\n";
}

// The server's program update, run on the TavrenServer beside the tool. It replaces a program
// file, so nothing happens without --yes.
int update(int argc, char** argv) {
  if (argc != 3 || std::string(argv[2]) != "--yes") {
    if (argc > 2) return badArguments("update");
    const admin::ServerUpdate u;
    std::fprintf(stderr, "srvtool: this replaces %s with the update server's build; add --yes to confirm\n",
                 u.programPath().toUtf8().constData());
    return 2;
  }
  ServerLog log;
  log.setEnableLog(true);
  log.setEcho(true);
  const auto outcome = admin::ServerUpdate{}.run(log);
  return outcome.installed ? 0 : 1;
}

int main(int argc, char** argv) {
  if (tavren::tools::PrintHelpIfAsked(argc, argv, kUsage, "srvtool")) return 0;
  if (argc < 2) return usage();
  const std::string verb = argv[1];
  if (verb == "window") {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return window(argc, argv);
  }
  if (verb == "count-report") {
    const int r = srvtool::runCountReport(argc, argv);
    return r == 2 ? badArguments(verb) : r;
  }
  QCoreApplication app(argc, argv);
  // The folder tools and conversions read files as the server does, within its inflate limit.
  dicom::setMaxInflatedSize(readMaxInflatedBytes());
  if (verb == "update") return update(argc, argv);
  if (const int r = srvtool::runConversion(verb, argc, argv); r >= 0) return r == 2 ? badArguments(verb) : r;
  ServerLog log;
  log.setEnableLog(false);
  if (const int r = srvtool::runWithoutDatabase(verb, argc, argv, log); r >= 0) return r == 2 ? badArguments(verb) : r;
  DataBase db(log);
  // The tool works on an archive the server made: where there is none, it says so and makes
  // nothing (no folder, database file or schema).
  if (const QString none = noArchive(db); !none.isEmpty()) {
    std::fprintf(stderr, "srvtool: %s\n", none.toUtf8().constData());
    return 1;
  }
  db.ConnectDB();
  if (!db.DBConnected()) {
    std::fprintf(stderr, "srvtool: no database: %s\n", log.errorText().toUtf8().constData());
    return 1;
  }
  // What an identity edit killed on its way left is finished or undone first, whatever the verb.
  if (const dicom::FinishedEdits left = FinishInterruptedEdits(db); left.any() || left.forOthers)
    std::fprintf(stderr, "srvtool: %s\n", left.report().toUtf8().constData());
  dicom::KillEditsWhereTestsAsk();
  if (const int r = srvtool::runWithDatabase(verb, argc, argv, db, log); r >= 0) return r == 2 ? badArguments(verb) : r;
  admin::Maintenance m(db, log);
  m.Tell = [](const QString& t) { std::fprintf(stderr, "%s\n", t.toUtf8().constData()); };
  if (const int r = srvtool::runForwarding(verb, argc, argv, db, log, m, parseFilter); r >= 0)
    return r == 2 ? badArguments(verb) : r;
  const QString arg = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
  const bool yes = argc > 3 && std::string(argv[3]) == "--yes";

  if (verb == "search") {
    if (const int r = parseFilter(argc, argv, 2, m.filter)) return r == 2 ? badArguments(verb) : r;
    m.Search_Exam(true);
    if (!m.SearchError.isEmpty()) {
      std::fprintf(stderr, "srvtool: the search failed: %s\n", m.SearchError.toUtf8().constData());
      return 1;
    }
    // Each column once by its name, without the grid's always empty last one.
    const QStringList headings = admin::Maintenance::StudyGridHeadings();
    std::printf("%s\n", headings.join(QLatin1Char('\t')).toUtf8().constData());
    for (const auto& row : m.fgridPacs.rows)
      std::printf("%s\n", row.mid(0, headings.size()).join(QLatin1Char('\t')).toUtf8().constData());
    std::fprintf(stderr, "%s\n", m.lblCount.toUtf8().constData());
    return 0;
  }
  if (verb == "temp-id") {
    const auto id = admin::NewTempPatientID(db);
    if (!id) return 1;
    std::printf("%s\n", id->toUtf8().constData());
    return 0;
  }
  if (verb == "repair-paths") {
    QString root;
    bool confirmed = false;
    for (int i = 2; i < argc; ++i) {
      const std::string a = argv[i];
      if (a == "--drive" && i + 1 < argc) root = QString::fromLocal8Bit(argv[++i]);
      else if (a == "--yes") confirmed = true;
      else return badArguments(verb);
    }
    if (root.isEmpty()) return badArguments(verb);
    // Every stored path changes: the count is named, and nothing runs without --yes.
    if (!confirmed) {
      std::fprintf(stderr, "srvtool: %d image rows would move to %s; add --yes to confirm\n", m.ImageRowCount(),
                   root.toUtf8().constData());
      return 2;
    }
    m.txtNewDriveLocation = root;
    log.setEnableLog(true);
    log.setEcho(true);
    const admin::EditOutcome r = m.cmdUpdateDriveLoc_Click();
    std::fprintf(stderr, "%d rows rewritten\n", r.rows);
    return told(r);
  }
  if (arg.isEmpty()) return badArguments(verb);
  if (verb == "edit") {
    if (!setBoxes(m, argc, argv, 3)) return 2;
    // The update frames start from the row, as the window's after Enter in the key box: a box
    // not given keeps its value instead of being emptied.
    const std::pair<const char*, const char*> loaders[] = {{"cmdUpdatePatient_Click", "txtUpdatePatientID_KeyDown"},
                                                           {"cmdUpdateStudy2_Click", "txtUpdateStudyUID_KeyDown"}};
    for (const auto& [command, loader] : loaders)
      if (arg == QLatin1String(command)) {
        m.RunEditCommand(QString::fromLatin1(loader));
        setBoxes(m, argc, argv, 3);
      }
    const auto r = m.RunEditCommand(arg);
    if (!r) {
      std::fprintf(stderr,
                   "srvtool: no command %s; edit takes %s. Image paths are repaired by \"srvtool repair-paths "
                   "--drive ROOT --yes\", an image's header by \"srvtool edit-header INSTANCEUID\".\n",
                   argv[2], admin::Maintenance::EditCommandNames().join(QStringLiteral(", ")).toUtf8().constData());
      return 2;
    }
    // The window says nothing when a command's key box is empty; the tool says nothing was done.
    const bool loader = arg.endsWith(QLatin1String("_KeyDown"));
    const QString* loaderKey =
        m.EditBox(arg == QLatin1String("txtUpdatePatientID_KeyDown") ? QStringLiteral("txtUpdatePatientID")
                                                                     : QStringLiteral("txtUpdateStudyUID"));
    if (r->nothing && (loader ? loaderKey->isEmpty() : arg != QLatin1String("cmdGenerateStudyUID_Click"))) {
      std::fprintf(stderr, "srvtool: %s did nothing: its key box is empty\n", argv[2]);
      return 1;
    }
    // What a loader or the UID generator put into the boxes.
    if (loader || arg == QLatin1String("cmdGenerateStudyUID_Click")) {
      const char* boxes[] = {"txtNewStudyUID",      "txtUpdateLastName", "txtUpdateFirstName",
                             "txtUpdateMiddleName", "txtUpdateBdate",    "txtUpdateSex",
                             "txtUpdateStudyPatientID", "txtUpdateStudyDate", "txtUpdateStudyTime",
                             "txtUpdateStudyAccessionNumber", "txtUpdateStudyDesc"};
      for (const char* b : boxes)
        if (const QString* v = m.EditBox(QString::fromLatin1(b)); !v->isEmpty())
          std::printf("%s=%s\n", b, v->toUtf8().constData());
    }
    return told(*r);
  }
  if (verb == "series") {
    if (!archiveHolds(db, "study", arg,
                      {"SELECT StudyUID FROM StudyTable WHERE StudyUID = ?",
                       "SELECT SeriesUID FROM SeriesTable WHERE StudyUID_FKey = ?"}))
      return 1;
    m.txtStudyUID = arg;
    m.LoadSeriesGrid();
    printGrid(m.GridSeries);
    return 0;
  }
  if (verb == "images") {
    if (!archiveHolds(db, "series", arg,
                      {"SELECT SeriesUID FROM SeriesTable WHERE SeriesUID = ?",
                       "SELECT InstanceUID FROM ImageTable WHERE SeriesUID_FKey = ?"}))
      return 1;
    m.txtSeriesUID = arg;
    m.LoadImageGrid();
    printGrid(m.GridImages);
    return 0;
  }
  if (verb == "dump") {
    if (!selectImage(m, db, arg)) return 1;
    if (m.AttributeList.isEmpty()) {
      std::fprintf(stderr, "srvtool: %s cannot be read\n", m.txtFileLocation2.toUtf8().constData());
      return 1;
    }
    std::printf("%s", m.AttributeList.toUtf8().constData());
    return 0;
  }
  if (verb == "edit-header") {
    if (!selectImage(m, db, arg)) return 1;
    // As edit with an empty key box: writing the file back unchanged would only have it sent again.
    if (argc <= 3) {
      std::fprintf(stderr, "srvtool: edit-header did nothing: no box was given\n");
      return 1;
    }
    // Only the header boxes reach the file; any other box would be taken and left unread.
    for (int i = 3; i < argc; ++i) {
      const QString a = QString::fromLocal8Bit(argv[i]);
      if (!admin::Maintenance::HeaderBoxNames().contains(a.section(QLatin1Char('='), 0, 0)) ||
          !a.contains(QLatin1Char('='))) {
        std::fprintf(stderr, "srvtool: no header box %s; edit-header takes %s\n", argv[i],
                     admin::Maintenance::HeaderBoxNames().join(QLatin1Char(' ')).toUtf8().constData());
        return 2;
      }
    }
    m.cmdUpdateImgDetails_Click();
    if (!setBoxes(m, argc, argv, 3)) return 2;
    const bool ok = m.cmdUpdateDetails_Click();
    std::printf("%s\n", m.lblStatus.toUtf8().constData());
    return ok ? 0 : 1;
  }
  // Destructive verbs act only when told so on the command line.
  if (verb == "delete-study" || verb == "delete-result") {
    if (!yes) {
      std::fprintf(stderr, "srvtool: %s deletes; add --yes to confirm\n", verb.c_str());
      return 2;
    }
    return finish(verb == "delete-study" ? m.DeleteStudyWithFiles(arg) : m.DeleteResult(arg));
  }
  return badArguments(verb);
}

// The search window's load on 20,000 studies (SQLite, embedded default):
//
//   search_bench [studies]
//
// For a name prefix and a one-year range it times the query alone (all rows read), the whole
// load (query and up to 1000 rows into the grid with their status cells) and the sqlite3 shell
// running the same statement. Targets: query within 1.5 times sqlite3, whole load under 0.5 s.
// Build it in a release tree; needs the sqlite3 shell.
#include "client/core/ClientState.h"
#include "client/core/FlexGrid.h"
#include "client/core/Forms.h"
#include "client/search/frmSearchExamAdv.h"
#include "platform/db/ConnectionSettings.h"
#include "platform/shell/UserStore.h"
#include "platform/testing/TestSupport.h"

#include <QApplication>
#include <QProcess>

#include <chrono>
#include <cstdio>

using namespace tavren;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The statement with its values written in, for the sqlite3 shell.
QString literal(const db::Statement& s) {
  // Values are taken in order, one for each question mark. Question marks left over after the last
  // value are copied as they stand.
  QString out;
  int next = 0;
  for (QChar c : s.sql) {
    if (c != QLatin1Char('?') || next >= s.values.size()) {
      out += c;
      continue;
    }
    const QVariant v = s.values[next++];
    // Dates are written in ISO form, so 1 January 2018 becomes '2018-01-01'. Everything else goes
    // through its string form and is quoted too, numbers included. A quote inside a value is
    // doubled: O'BRIEN becomes 'O''BRIEN'.
    const QString text = v.typeId() == QMetaType::QDate ? v.toDate().toString(Qt::ISODate) : v.toString();
    out += QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Qt chooses its platform plugin while this object is constructed, so the variable has to be set
  // first. The 0 in setenv keeps a platform the caller has already chosen.
  QApplication app(argc, argv);
  const int studies = argc > 1 ? std::atoi(argv[1]) : 20000;
  // Declared before the connection and so destroyed after it: the database files lie below this
  // root.
  test::TempSuiteFolders folders;
  db::ConnectionSettings settings;
  settings.backend = db::Backend::SQLite;
  settings.provider = QStringLiteral("SQLite");
  settings.directory = QString::fromStdString((folders.root() / "db").string());
  QString error;
  auto c = db::Connection::open(settings, &error, shell::shellDatabases());
  if (!c || !shell::migrateShellDatabases(*c, &error)) return std::fprintf(stderr, "%s\n", qPrintable(error)), 1;
  const char* names[] = {"SMITH", "JONES", "BROWN", "TAYLOR", "WILSON", "DAVIES", "EVANS", "THOMAS", "JOHNSON", "ROBERTS"};
  const char* modalities[] = {"CT", "MR", "CR", "US"};
  {
    // One transaction holds the whole seeding. Without it SQLite would commit after each INSERT,
    // and seeding would take far longer.
    db::Transaction t(*c);
    // Four studies share a patient: with 20000 studies there are 5000 patients, and study 5003
    // belongs to P3. The minimum of one keeps the modulo below from dividing by zero when fewer
    // than four studies are asked for.
    const int patients = std::max(1, studies / 4);
    for (int p = 0; p < patients; ++p)
      c->exec(db::Statement("INSERT INTO DICOM.PatientTable (PatientID, Name_Last, Name_First, DateOfBirth, Sex) VALUES (?, ?, ?, ?, ?)",
                            {QStringLiteral("P%1").arg(p), QStringLiteral("%1%2").arg(QLatin1String(names[p % 10])).arg(p),
                             QStringLiteral("ANN"), QDate(1950, 1, 1).addDays(p % 20000), QStringLiteral("F")}));
    // Study dates run day by day from 2015-01-01 and start again after 3650 studies. Every third
    // study has a NULL status, and each study gets a single series, its modality going round the
    // four in turn.
    for (int s = 0; s < studies; ++s) {
      const QString uid = QStringLiteral("1.2.%1").arg(s);
      c->exec(db::Statement("INSERT INTO DICOM.StudyTable (StudyUID, PatientID_FKey, StudyDate, StudyTime, AccessionNumber, "
                            "ResultStatus, InstitutionName) VALUES (?, ?, ?, ?, ?, ?, ?)",
                            {uid, QStringLiteral("P%1").arg(s % patients), QDate(2015, 1, 1).addDays(s % 3650),
                             QTime(8, 0).addSecs(s % 36000), QStringLiteral("A%1").arg(s),
                             s % 3 ? QVariant(QStringLiteral("V  P ")) : QVariant(), QStringLiteral("General Hospital")}));
      c->exec(db::Statement("INSERT INTO DICOM.SeriesTable (SeriesUID, StudyUID_FKey, Modality) VALUES (?, ?, ?)",
                            {uid + QStringLiteral(".1"), uid, QString::fromLatin1(modalities[s % 4])}));
    }
    if (!t.commit()) return std::fprintf(stderr, "seeding failed\n"), 1;
  }
  // The client state gets a bare pointer while c keeps ownership, so the form has to be unloaded
  // before c goes out of scope.
  client::Client().DBConnection = c.get();
  client::Client().NoDatabaseMode = 0;
  client::RegisterSearchForms();
  auto* w = qobject_cast<client::frmSearchExamAdv*>(client::NewForm(QStringLiteral("frmSearchExamAdv")));
  w->DontAutoSearch = true;
  w->Form_Load();

  struct Case {
    const char* name;
    client::search::SearchFilters filters;
  } cases[2];
  cases[0].name = "name prefix";
  cases[0].filters.from = false;
  // SMITH goes to the patients whose number ends in 0, so this prefix fits 10, 100 to 190 and 1000
  // to 1990. That is 111 patients and 444 studies at the default size.
  cases[0].filters.lastName = QStringLiteral("SMITH1");
  cases[1].name = "one-year range";
  cases[1].filters.from = cases[1].filters.to = true;
  // 2018 covers day offsets 1096 to 1460. The default 20000 studies pass over that stretch six
  // times, which gives 2190 studies, more than the 1000 rows the grid takes.
  cases[1].filters.fromDate = QDate(2018, 1, 1);
  cases[1].filters.toDate = QDate(2018, 12, 31);
  int failed = 0;
  for (const Case& k : cases) {
    // The same statement is run through the connection and, with its values written in, through
    // the shell, so both times are for equal work.
    const db::Statement s = client::search::BuildStudyListStatement(k.filters, QString(), c->dialect());
    // The best of three runs each, so the first run's page-cache warming does not count.
    int rows = 0;
    double query = 1e9, load = 1e9;
    for (int run = 0; run < 3; ++run) {
      auto started = Clock::now();
      rows = 0;
      // The cursor is read to its end inside the timed part, because SQLite produces rows as they
      // are fetched and the exec alone would not show the cost.
      for (auto cur = c->exec(s); cur.next();) ++rows;
      query = std::min(query, seconds(started));
      w->SetFilters(k.filters);
      // The clock is restarted after the filters are set, so the load time covers only the click
      // handler.
      started = Clock::now();
      w->btnFilter_Click();
      load = std::min(load, seconds(started));
    }

    QProcess shell;
    const QString dir = settings.directory;
    // The main database is an empty one in memory, and the two files are attached under the schema
    // names the statement uses. The two-argument arg fills both markers in one pass, so a percent
    // sign in the statement's own text is not taken for a marker.
    const QString script = QStringLiteral("ATTACH '%1/DICOM.sqlite' AS DICOM; ATTACH '%1/BUILD_FILE.sqlite' AS build_file; %2;")
                               .arg(dir, literal(s));
    const auto started = Clock::now();
    shell.start(QStringLiteral("sqlite3"), {QStringLiteral(":memory:"), script});
    shell.waitForFinished(60000);
    // This time includes starting the process, attaching the files and printing the rows, not just
    // the query.
    const double cli = seconds(started);
    // The shell prints one line per row, so newlines count rows; the seeded values contain none
    // themselves.
    const int cliRows = QString::fromUtf8(shell.readAllStandardOutput()).count(QLatin1Char('\n'));
    std::printf("%-15s rows %4d (grid %4d, sqlite3 %4d)  query %.3f s  load %.3f s  sqlite3 %.3f s\n", k.name, rows,
                w->fgridPacs->Rows() - 1, cliRows, query, load, cli);
    // A case counts once even if it misses both targets. If sqlite3 takes 0.040 s, the query may
    // take up to 0.060 s; the load limit is fixed.
    if (query > 1.5 * cli || load > 0.5) ++failed;
  }
  client::UnloadForm(w);
  std::printf(failed ? "target missed\n" : "targets met\n");
  return failed ? 1 : 0;
}

// Fills the DICOM database with image rows (patient, study, series, image) and times the
// study-level searches the archive answers most: by patient name prefix and by date range.
//
//   db_bench [--rows N] [--conn "Provider=QPSQL;Server=/socket/dir;uid=u;Database=empty_db"]
//
// Without --conn the embedded SQLite files go to a temporary folder. With --conn the database
// named there must be empty.
#include "platform/db/Connection.h"
#include "platform/db/DicomSchema.h"
#include "server/service/WhereBuilder.h"

#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

using namespace tavren;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Reports a failed statement under the label given and hands back its state, so that callers can
// stop with a plain if.
bool must(db::Cursor c, const char* what) {
  if (!c.ok()) std::fprintf(stderr, "%s: %s\n", what, c.error().toUtf8().constData());
  return c.ok();
}

}  // namespace

int main(int argc, char** argv) {
  int rows = 100000;
  QString conn;
  // Options are read in pairs of name and value. A last name without a value is ignored, and so is
  // a pair with an unknown name.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--rows")) rows = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--conn")) conn = QString::fromLocal8Bit(argv[i + 1]);
  }
  // Declared before the connection, so the SQLite files are removed only after the connection has
  // been closed.
  QTemporaryDir tmp;
  db::ConnectionSettings settings;
  if (conn.isEmpty()) {
    settings.backend = db::Backend::SQLite;
    settings.directory = tmp.path();
  } else {
    QString error;
    auto parsed = db::parseConnectionString(conn, &error);
    if (!parsed) {
      std::fprintf(stderr, "%s\n", error.toUtf8().constData());
      return 2;
    }
    settings = *parsed;
  }
  QString error;
  auto c = db::Connection::open(settings, &error);
  if (!c) {
    std::fprintf(stderr, "%s\n", error.toUtf8().constData());
    return 2;
  }
  // The tables must exist before the first upsert. Failures up to this point exit with 2, failed
  // inserts with 1.
  auto migrated = db::migrateDicomDatabase(*c);
  if (!migrated.ok) {
    std::fprintf(stderr, "%s\n", migrated.error.toUtf8().constData());
    return 2;
  }
  const auto& d = c->dialect();
  // The four statements are built once and run many times. Their column lists fix the order in
  // which the loop below has to bind the values.
  const QString patient = d.upsert("PatientTable", {"PatientID"}, {"PatientID", "Name_Last", "Name_First", "DateOfBirth", "Sex"},
                                   {"Name_Last", "Name_First"});
  const QString study = d.upsert("StudyTable", {"StudyUID"},
                                 {"StudyUID", "PatientID_FKey", "StudyDate", "StudyTime", "AccessionNumber", "StudyDescription",
                                  "ModalitiesinStudy", "InstitutionName"},
                                 {});
  const QString series = d.upsert("SeriesTable", {"SeriesUID"},
                                  {"SeriesUID", "StudyUID_FKey", "Modality", "SeriesNumber", "SeriesDescription"}, {});
  const QString image = d.upsert("ImageTable", {"InstanceUID"},
                                 {"InstanceUID", "SeriesUID_FKey", "InstanceNumber", "Filename"}, {"Filename"});

  // 5 images per series, 5 series per study, 2 studies per patient.
  const char* surnames[] = {"ROE", "DOE", "SMITH", "MILLER", "NOVAK", "GARCIA", "KIM", "OBRIEN", "ROSSI", "WEBER"};
  const auto start = Clock::now();
  c->transaction();
  for (int i = 0; i < rows; ++i) {
    // Integer division gives each image its parents. Image 137 is in series 27, study 5 and
    // patient 2; its series and image numbers, counted from 1 within their parents, are both 3.
    const int s = i / 5, st = s / 5, p = st / 2;
    const QString pid = QStringLiteral("P%1").arg(p, 7, 10, QLatin1Char('0'));
    const QString stUid = QStringLiteral("1.2.826.0.1.3680043.10.1.%1").arg(st);
    const QString seUid = stUid + QStringLiteral(".%1").arg(s % 5 + 1);
    const QString inUid = seUid + QStringLiteral(".%1").arg(i % 5 + 1);
    // 37 shares no factor with 3650, so 3650 studies in a row fall on 3650 different days,
    // scattered and not in date order. Study 5 lands 185 days after the start, on 2015-07-05.
    const QDate date = QDate(2015, 1, 1).addDays((st * 37) % 3650);
    // Parents are written at their first image: a patient every 50 images, a study every 25, a
    // series every 5. The order patient, study, series, image means that a row's foreign key
    // already has its target. Image 0 writes all four.
    if (i % 50 == 0 &&
        !must(c->exec(db::Statement(patient, {pid, QStringLiteral("%1%2").arg(surnames[p % 10]).arg(p), "ANNA",
                                              QDate(1950, 1, 1).addDays(p % 20000), "F"})),
              "patient"))
      return 1;
    if (i % 25 == 0 && !must(c->exec(db::Statement(study, {stUid, pid, date, QTime(10, 30), QString::number(st),
                                                           "CHEST", "CT", "GENERAL"})),
                             "study"))
      return 1;
    if (i % 5 == 0 &&
        !must(c->exec(db::Statement(series, {seUid, stUid, "CT", QString::number(s % 5 + 1), "AXIAL"})), "series"))
      return 1;
    // Only the text of the path is stored; no such file is made. Image 137 gets the folder
    // D:\IMAGES\2015\CT\P0000002.
    const QString file = QStringLiteral("D:\\IMAGES\\%1\\CT\\%2\\%3.dcm").arg(date.year()).arg(pid, inUid);
    if (!must(c->exec(db::Statement(image, {inUid, seUid, QString::number(i % 5 + 1), file})), "image")) return 1;
    // Commits come in batches of 1000 images, at i = 999, 1999 and so on. A new transaction is
    // opened at once, so the commit after the loop has one to close, even if it is empty.
    if (i % 1000 == 999) {
      c->commit();
      c->transaction();
    }
  }
  c->commit();
  // The time includes the commits, the last one too, as well as building the values.
  const double insertMs = ms(Clock::now() - start);

  // The text ends in a space because the condition is appended to it directly.
  const QString select = QStringLiteral(
      "SELECT PatientTable.PatientID, Name_Last, Name_First, StudyTable.StudyUID, StudyDate, StudyDescription "
      "FROM StudyTable INNER JOIN PatientTable ON StudyTable.PatientID_FKey = PatientTable.PatientID ");
  // Returns the mean of 20 runs, each with its statement built, executed and read to the end. The
  // count handed back is that of the last run, and the limit keeps it at 800 or below.
  auto timeSearch = [&](const server::WhereClause& w, int* found) {
    const int runs = 20;
    const auto t0 = Clock::now();
    for (int r = 0; r < runs; ++r) {
      auto cur = c->exec(db::Statement(select + w.text + d.limit(800), w.values));
      int n = 0;
      while (cur.next()) ++n;
      *found = n;
    }
    return ms(Clock::now() - t0) / runs;
  };
  server::WhereClause byName, byDate;
  // ROSSI goes to patients whose number ends in 8. With 100000 rows the prefix fits 18, 108 to 198
  // and 1008 to 1998: 111 patients with two studies each, so 222 hits, well under the limit.
  server::Utilities::AddNameCondition(byName, d, "Name", QStringLiteral("ROSSI1*"));
  // With 100000 rows there are 4000 studies, enough to cover each day of the ten-year spread at
  // least once, so this month has 31 hits or more.
  server::Utilities::AddDateRangeCondition(byDate, "StudyDate", server::DateRange{QDate(2020, 3, 1), QDate(2020, 3, 31)});
  int nameHits = 0, dateHits = 0;
  const double nameMs = timeSearch(byName, &nameHits);
  const double dateMs = timeSearch(byDate, &dateHits);

  std::printf("backend %s, %d image rows (%d studies)\n", settings.backend == db::Backend::SQLite ? "SQLite" : "PostgreSQL",
              rows, rows / 25);
  // The rate counts image rows only: 100000 rows in 20000 ms print as 5000 rows/s, although the
  // time also covers the parent rows.
  std::printf("insert: %.0f ms total, %.0f image rows/s (with their patient, study and series upserts)\n", insertMs,
              rows / (insertMs / 1000.0));
  std::printf("study search by name prefix ROSSI1*: %.2f ms per search, %d studies\n", nameMs, nameHits);
  std::printf("study search by date range 2020-03: %.2f ms per search, %d studies\n", dateMs, dateHits);
  return 0;
}

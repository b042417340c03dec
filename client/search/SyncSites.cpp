/*
 * Builds the settings and SQL for reaching another site's database, and runs that SQL on one
 * background thread. A caller gets connection settings from SiteSettings, passes them to Open for
 * a slot, then uses Query, Execute, ReadExam or ReadSeries on the same slot. Those calls all go
 * through run, which queues the job to the worker thread and spins a local event loop until the
 * job has ended. Connections are touched on the worker thread alone; each slot's backend is
 * mirrored under a mutex so that DialectOf can answer on the caller's thread.
 */
#include "SyncSites.h"

#include "frmRemoteConnections.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/DbRoutines.h"
#include "client/core/Exam.h"
#include "platform/settings/Settings.h"
#include "platform/text/VbRuntime.h"

#include <QDir>
#include <QEventLoop>
#include <QThread>

#include <array>
#include <mutex>

namespace tavren::client::sync {

namespace {

QString siteValue(const char* section, const QString& key) {
  return QString::fromStdString(GetSetting("TAVRENPACS", section, key.toStdString(), ""));
}

}  // namespace

// A setting that was never stored reads as "0", so such a site counts as off.
bool SiteEnabled(int n) { return vb::Val(GetSetting("TAVRENPACS", "Sync", "chkSync" + std::to_string(n), "0")) != 0; }
QString SiteServer(int n) { return siteValue("Searching", QStringLiteral("txtDBServer") + QString::number(n)); }
QString SitePasswordOf(int n) { return SitePassword(QStringLiteral("txtDBPassword") + QString::number(n)); }

// Starts from a copy of the client's own settings, so whatever is not replaced below, the backend
// included, stays as the client has it. The connection file is read only when the client has no
// open connection.
std::optional<db::ConnectionSettings> SiteSettings(const QString& server, const QString& password, QString* error) {
  std::optional<db::ConnectionSettings> settings;
  if (const db::Connection* own = Client().DBConnection)
    settings = own->settings();
  else
    settings = db::readConnectionFile(QStringLiteral("DBServer.txt"), error);
  if (!settings) return std::nullopt;
  if (settings->backend == db::Backend::SQLite) {
    // Opening a folder that is not there would make empty databases in its place.
    if (!QDir(server).exists()) {
      if (error) *error = QStringLiteral("The site's database folder does not exist: ") + server;
      return std::nullopt;
    }
    settings->directory = server;
  } else {
    settings->host = server;
  }
  // The client's own login must not carry over to the site, so user and password are both
  // replaced.
  settings->user = QStringLiteral("sa");
  settings->password = password;
  return settings;
}

// The outer join with the IS NULL test keeps a study that has no row in tblExamResult as well as
// one whose exam_result is null. A study with CT and SR series gives two rows, because Modality is
// part of the DISTINCT.
db::Statement PendingStudyStatement(const db::Dialect& d, bool cacheMode, const QDate& today) {
  const QString sql =
      QStringLiteral(
          "SELECT DISTINCT PL.StudyUID AS StudyUID, P.PatientID AS PatientID, P.Name_Last AS Name_Last, "
          "P.Name_First AS Name_First, P.Name_Middle AS Name_Middle, PL.StudyDate AS StudyDate, PL.StudyTime AS "
          "StudyTime, "
          "PL.StudyDescription AS StudyDescription, SE.Modality AS Modality "
          "FROM %1 PL INNER JOIN %2 P ON P.PatientID = PL.PatientID_FKey "
          "INNER JOIN %3 SE ON SE.StudyUID_FKey = PL.StudyUID "
          "LEFT OUTER JOIN %4 ER ON PL.StudyUID = ER.StudyUID "
          "WHERE ER.exam_result IS NULL%5 AND PL.StudyDate >= ? "
          "ORDER BY PL.StudyDate, PL.StudyTime, PL.StudyUID, SE.Modality")
          .arg(d.table(QStringLiteral("DICOM"), QStringLiteral("StudyTable")),
               d.table(QStringLiteral("DICOM"), QStringLiteral("PatientTable")),
               d.table(QStringLiteral("DICOM"), QStringLiteral("SeriesTable")),
               d.table(QStringLiteral("DICOM"), QStringLiteral("tblExamResult")),
               cacheMode ? QStringLiteral(" AND PL.SendStatus IS NULL") : QString()) +
      d.limit(1000);
  // With today the 10th the bound is the 5th, so six calendar dates count, today included. There
  // is no upper bound, so a study dated after today passes too.
  return db::Statement(sql, {today.addDays(-5)});
}

// SyncStatus null or 0 both count as pending. The inner joins drop a series without images. The
// ordering keeps the images of one series together, and the series of one study.
db::Statement PendingImageStatement(const db::Dialect& d, const QDate& today) {
  const QString sql =
      QStringLiteral(
          "SELECT DISTINCT PL.StudyUID AS StudyUID, SE.SeriesUID AS SeriesUID, IMG.InstanceUID AS IUID, "
          "SE.Modality AS Modality, P.PatientID AS PatientID, P.Name_Last AS Name_Last, P.Name_First AS Name_First, "
          "P.Name_Middle AS Name_Middle "
          "FROM %1 PL INNER JOIN %2 P ON P.PatientID = PL.PatientID_FKey "
          "INNER JOIN %3 SE ON SE.StudyUID_FKey = PL.StudyUID "
          "INNER JOIN %4 IMG ON SE.SeriesUID = IMG.SeriesUID_FKey "
          "WHERE (IMG.SyncStatus IS NULL OR %5 = 0) AND PL.StudyDate >= ? "
          "ORDER BY PL.StudyUID, SE.SeriesUID, IMG.InstanceUID")
          .arg(d.table(QStringLiteral("DICOM"), QStringLiteral("StudyTable")),
               d.table(QStringLiteral("DICOM"), QStringLiteral("PatientTable")),
               d.table(QStringLiteral("DICOM"), QStringLiteral("SeriesTable")),
               d.table(QStringLiteral("DICOM"), QStringLiteral("ImageTable")),
               d.safeInteger(QStringLiteral("IMG.SyncStatus"))) +
      d.limit(1000);
  // With today the 10th, images of studies dated from the 7th on are listed. The study's date
  // decides, not the time the image arrived.
  return db::Statement(sql, {today.addDays(-3)});
}

// Any value in SendStatus takes the study out of PendingStudyStatement in cache mode, which asks
// for null; outside cache mode the mark changes nothing there.
db::Statement MarkSentStatement(const db::Dialect& d, const QString& studyUid) {
  return db::Statement(QStringLiteral("UPDATE %1 SET SendStatus = '1' WHERE StudyUID = ?")
                           .arg(d.table(QStringLiteral("DICOM"), QStringLiteral("StudyTable"))),
                       {studyUid});
}

// Holds everything the two threads share. The connections need no lock because one thread uses
// them; the mutex guards backends and nothing else.
struct SiteDatabases::Worker {
  QThread thread;
  QObject context;  // lives in the thread: work is queued to it
  // Touched on the worker thread only.
  std::array<std::unique_ptr<db::Connection>, kConnectionSlots> connections;
  mutable std::mutex mutex;
  std::array<std::optional<db::Backend>, kConnectionSlots> backends;  // read by the window's thread
};

// A functor queued to context runs in the thread context belongs to, so moving it is what sends
// the jobs to the worker. The thread starts its own event loop, which takes the jobs one after
// another.
SiteDatabases::SiteDatabases() : worker_(std::make_unique<Worker>()) {
  worker_->thread.setObjectName(QStringLiteral("SiteDatabases"));
  worker_->context.moveToThread(&worker_->thread);
  worker_->thread.start();
}

// Must not run on the worker thread itself: the blocking call would wait for a thread that is
// waiting for it.
SiteDatabases::~SiteDatabases() {
  // The connections end on the thread that opened them.
  QMetaObject::invokeMethod(
      &worker_->context,
      [w = worker_.get()] {
        for (auto& c : w->connections) c.reset();
      },
      Qt::BlockingQueuedConnection);
  // A QThread must not be destroyed while it runs, so the loop is told to end and the end is
  // awaited before worker_ goes.
  worker_->thread.quit();
  worker_->thread.wait();
}

// Returns only once the job has ended, so a job may capture the caller's locals by reference.
// Events are handled meanwhile, so a slot called from the window can start a second run before the
// first returns; its job queues behind the first.
void SiteDatabases::run(const std::function<void()>& work) {
  QEventLoop loop;
  bool done = false;
  QMetaObject::invokeMethod(
      &worker_->context,
      [&] {
        try {
          work();
        } catch (...) {
          // Each job reports through its own error text; nothing leaves the thread.
        }
        // Posted back to loop, which lives in the caller's thread, so done is written and read by
        // one thread and needs no lock. If the job ends before exec starts, the event waits in the
        // queue. The while keeps waiting should exec return for another reason.
        QMetaObject::invokeMethod(
            &loop,
            [&] {
              done = true;
              loop.quit();
            },
            Qt::QueuedConnection);
      },
      Qt::QueuedConnection);
  while (!done) loop.exec();
}

// A slot outside 0 to 4 is refused at once and leaves company and error as they were. Otherwise
// both are overwritten, with empty text where there is nothing to tell.
bool SiteDatabases::Open(int n, const db::ConnectionSettings& settings, QString* company, QString* error) {
  if (n < 0 || n >= kConnectionSlots) return false;
  bool ok = false;
  QString name, why;
  run([&, w = worker_.get()] {
    // The old connection goes before the new one is tried, so after a failed open the slot is
    // empty and does not still point at the previous site.
    if (w->connections[n]) w->connections[n]->close();
    w->connections[n].reset();
    {
      std::lock_guard<std::mutex> lock(w->mutex);
      // From here until the new backend is known, DialectOf answers with the client's own.
      w->backends[n].reset();
    }
    auto c = db::Connection::open(settings, &why, {QStringLiteral("DICOM"), QStringLiteral("Patient_Data")});
    if (!c) return;
    db::Cursor r = c->exec(
        db::Statement(QStringLiteral("SELECT company FROM %1")
                          .arg(c->dialect().table(QStringLiteral("Patient_Data"), QStringLiteral("tbhospitalinfo")))));
    {
      std::lock_guard<std::mutex> lock(w->mutex);
      w->backends[n] = c->backend();
    }
    // Moving the pointer leaves the connection object in place, so r still reads from it below.
    // The slot keeps the connection even when the hospital name cannot be read and the result is
    // false.
    w->connections[n] = std::move(c);
    if (!r.ok()) {
      why = r.error();
      return;
    }
    if (!r.next()) {
      why = QStringLiteral(
          "The site's hospital name is not set: the table tbhospitalinfo of the site's patient_data database has "
          "no row. Enter the hospital's name in its column company at the site (the site's list and cache folder "
          "are named by it).");
      return;
    }
    name = r.text(QStringLiteral("company"));
    ok = true;
  });
  if (company) *company = name;
  if (error) *error = why;
  return ok;
}

// An empty list means the statement ran and found nothing; no value means it failed.
std::optional<QList<Row>> SiteDatabases::Query(int n, const db::Statement& statement, QString* error) {
  std::optional<QList<Row>> rows;
  QString why;
  run([&, w = worker_.get()] {
    // A slot out of range is treated like one that is not open.
    db::Connection* c = n >= 0 && n < kConnectionSlots ? w->connections[n].get() : nullptr;
    if (!c) {
      why = QStringLiteral("The site's database is not open.");
      return;
    }
    db::Cursor r = c->exec(statement);
    if (!r.ok()) {
      why = r.error();
      return;
    }
    QList<Row> list;
    while (r.next()) {
      Row row;
      for (int i = 0; i < r.columnCount(); ++i) {
        const QString column = r.columnName(i);
        // Dates and times read the same from either backend.
        if (column.compare(QLatin1String("StudyDate"), Qt::CaseInsensitive) == 0) {
          const auto d = r.date(column);
          // Gives text such as 2024-06-05. A value that does not parse as a date is passed on as
          // the database has it, and the same goes for times.
          row.insert(QStringLiteral("studydate"), d ? d->toString(Qt::ISODate) : r.text(column));
        } else if (column.compare(QLatin1String("StudyTime"), Qt::CaseInsensitive) == 0) {
          const auto t = r.time(column);
          row.insert(QStringLiteral("studytime"), t ? t->toString(QStringLiteral("HH:mm:ss")) : r.text(column));
        } else {
          // Lower-case keys make lookups independent of how a backend spells column names. Two
          // columns differing only in case would share a key, and the later one would win.
          row.insert(column.toLower(), r.text(column));
        }
      }
      list << row;
    }
    // Assigned after the last row, so a job that breaks off midway leaves no value and never a
    // partial list.
    rows = std::move(list);
  });
  if (error) *error = why;
  return rows;
}

// Success means the statement ran, not that it changed a row: an update matching nothing is also
// true.
bool SiteDatabases::Execute(int n, const db::Statement& statement, QString* error) {
  bool ok = false;
  QString why;
  run([&, w = worker_.get()] {
    db::Connection* c = n >= 0 && n < kConnectionSlots ? w->connections[n].get() : nullptr;
    if (!c) {
      why = QStringLiteral("The site's database is not open.");
      return;
    }
    db::Cursor r = c->exec(statement);
    ok = r.ok();
    why = r.error();
  });
  if (error) *error = why;
  return ok;
}

// exam.StudyUID must be set beforehand, as it selects the study. The exam is filled from the first
// row, and on failure SetExamInfo is not reached.
bool SiteDatabases::ReadExam(int n, clsExam& exam, QString* error) {
  const auto rows = Query(n, clsExam::ExamInfoStatement(DialectOf(n), exam.StudyUID), error);
  if (!rows) return false;
  if (rows->isEmpty()) {
    if (error) *error = QStringLiteral("The site's database does not hold the study ") + exam.StudyUID + QLatin1Char('.');
    return false;
  }
  exam.SetExamInfo(rows->front());
  return true;
}

// The outer join lets a series without images come back with a count of 0. A series the site does
// not know gives a Series with an empty number and 0 images, so no value means the query itself
// failed.
std::optional<SiteDatabases::Series> SiteDatabases::ReadSeries(int n, const QString& seriesUid, QString* error) {
  const auto rows = Query(
      n,
      db::Statement(QStringLiteral("SELECT SE.SeriesNumber AS SeriesNumber, COUNT(IMG.InstanceUID) AS Images FROM %1 SE "
                                   "LEFT OUTER JOIN %2 IMG ON IMG.SeriesUID_FKey = SE.SeriesUID WHERE SE.SeriesUID = ? "
                                   "GROUP BY SE.SeriesNumber")
                        .arg(clsExam::DicomTable("SeriesTable"), clsExam::DicomTable("ImageTable")),
                    {seriesUid}),
      error);
  if (!rows) return std::nullopt;
  Series series;
  if (!rows->isEmpty()) {
    series.number = rows->front().value(QStringLiteral("seriesnumber"));
    series.images = rows->front().value(QStringLiteral("images")).toInt();
  }
  return series;
}

// Called on the caller's thread while the worker may be in Open, hence the lock around both the
// test and the read. Without a slot backend or a client connection it settles on SQLite.
db::Dialect SiteDatabases::DialectOf(int n) const {
  {
    std::lock_guard<std::mutex> lock(worker_->mutex);
    if (n >= 0 && n < kConnectionSlots && worker_->backends[n]) return db::Dialect(*worker_->backends[n]);
  }
  const db::Connection* own = Client().DBConnection;
  return db::Dialect(own ? own->backend() : db::Backend::SQLite);
}

}  // namespace tavren::client::sync

#pragma once
// The remote sites' own DICOM databases as the prefetch windows read them: a site's connection
// settings (the client's backend, the site's server, the login "sa" and the site's password from
// the credentials file, never a connection string joined from text), the pending queries, and a
// worker thread that owns the site connections. A connect can take its full 10 seconds; the
// window's thread waits in its event loop meanwhile, so the windows stay usable, and gets the
// rows back as plain values.

#include "platform/db/Connection.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace tavren::client {
class clsExam;
}

namespace tavren::client::sync {

// The site slots the checks go through, and the connection slots a window keeps.
inline constexpr int kSites = 3;
inline constexpr int kConnectionSlots = 5;

// The settings that reach site n's database: the client's own backend, with the site's server as
// the SQLite folder or the database host. Nothing, with the reason, when the client has no
// backend to go by or the SQLite folder does not exist.
std::optional<db::ConnectionSettings> SiteSettings(const QString& server, const QString& password, QString* error);
// The stored values of site n: chkSync (section Sync), txtDBServer (section Searching), its password.
bool SiteEnabled(int n);
QString SiteServer(int n);
QString SitePasswordOf(int n);

// One row of a result, by the query's own column names in lower case ("studyuid").
using Row = QHash<QString, QString>;

// The studies of the last five days without a result (in cache mode only those not yet marked
// sent), one row per study and modality, at most 1000. Columns: StudyUID, PatientID, Name_Last,
// Name_First, Name_Middle, ExamDateTime, StudyDescription, Modality.
db::Statement PendingStudyStatement(const db::Dialect& dialect, bool cacheMode, const QDate& today);
// The images of the last three days not yet forwarded, at most 1000. Columns: StudyUID,
// SeriesUID, IUID, Modality, PatientID, Name_Last, Name_First, Name_Middle.
db::Statement PendingImageStatement(const db::Dialect& dialect, const QDate& today);
// The study's prefetch mark, on the site.
db::Statement MarkSentStatement(const db::Dialect& dialect, const QString& studyUid);

class SiteDatabases {
 public:
  SiteDatabases();
  ~SiteDatabases();
  SiteDatabases(const SiteDatabases&) = delete;
  SiteDatabases& operator=(const SiteDatabases&) = delete;

  // Closes slot n's connection (if any) and opens it again on settings, then reads the site's
  // hospital name. False with the error text when either fails (an empty hospital table too).
  bool Open(int n, const db::ConnectionSettings& settings, QString* company, QString* error);
  // Runs a statement on slot n's open connection; its rows, or nothing with the error text.
  std::optional<QList<Row>> Query(int n, const db::Statement& statement, QString* error);
  bool Execute(int n, const db::Statement& statement, QString* error);
  // The dialect of slot n's backend (the client's when the slot is not open).
  db::Dialect DialectOf(int n) const;

  // The exam of a study as the site's database has it, read as the exam opened on that site reads
  // it, so that a prefetch files the study in the cache where that exam looks (its date,
  // institution and modality name the folder). False with why when the site does not hold the
  // study or cannot be read.
  bool ReadExam(int n, clsExam& exam, QString* error);
  // A series of the site's archive, as an image prefetch files what it retrieves of it: its number
  // and how many images the site lists for it; nothing, with why, when it cannot be read.
  struct Series {
    QString number;
    int images = 0;
  };
  std::optional<Series> ReadSeries(int n, const QString& seriesUid, QString* error);

 private:
  // Runs work on the worker thread; the caller's thread goes on with its events until it ends.
  void run(const std::function<void()>& work);
  struct Worker;
  std::unique_ptr<Worker> worker_;
};

}  // namespace tavren::client::sync

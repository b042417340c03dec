/*
 * Lists the studies pending on each enabled remote site and, with the cache box checked, fetches
 * them into the local cache. A check goes site by site: the site's database is opened and queried,
 * the rows become packed strings in pending_, and the caching steps unpack those strings before
 * the next site's list replaces them. Window events are let in between rows, so the busy state has
 * to turn away a second check. A study is marked on its site only after it was cached without an
 * error or a stop; those that failed are collected in NotCached.
 */
#include "frmSyncImage.h"

#include "SearchPeers.h"
#include "frmRemoteConnections.h"

#include "client/core/ClientState.h"
#include "client/core/Exam.h"
#include "client/core/FlexGrid.h"
#include "client/core/General.h"
#include "client/core/LogRoutines.h"
#include "platform/ui/ControlNames.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTimer>

namespace tavren::client {

// The two check boxes are the only controls made here; the rest come from the base class. They
// have to exist before the loop below puts them into the top row.
frmSyncImage::frmSyncImage(QWidget* parent) : SyncSiteForm(QStringLiteral("frmSyncImage"), parent) {
  setWindowTitle(QStringLiteral("Check Remote Connections"));
  chkCacheMode = ui::named(new QCheckBox(QStringLiteral("Cache Mode"), this), "chkCacheMode");
  chkReGet = ui::named(new QCheckBox(QStringLiteral("re-Get"), this), "chkReGet");
  cmdCheckPending->setDefault(true);
  Grid1->setColWidth(0, 3500);
  Grid1->setColWidth(1, 5500);

  auto* top = new QHBoxLayout;
  for (QWidget* w : std::initializer_list<QWidget*>{cmdCheckPending, chkCacheMode, chkReGet, chkAutoCheck, lblTmr})
    top->addWidget(w);
  top->addStretch();
  top->addWidget(chkAutoOpen);
  top->addWidget(cmdConnectRemote);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(Grid1);
  layout->addWidget(ProgressBar1);
  layout->addWidget(txtLog, 1);
  resize(640, 480);
}

void frmSyncImage::showEvent(QShowEvent* event) {
  SyncSiteForm::showEvent(event);
  // The window can be shown more than once, but its boxes are loaded at the first showing only.
  if (!loaded_) Form_Load();
}

void frmSyncImage::Form_Load() {
  loaded_ = true;
  LoadSyncBoxes();
}

void frmSyncImage::cmdCheckPending_Click() {
  ClearLog();
  if (Busy()) return;
  ClientState& c = Client();
  try {
    Timer1->stop();
    // A stop left raised by an earlier load would end every cache of this check at once (and
    // used to mark the studies all the same).
    c.StopRequested = false;
    NotCached.clear();
    SitesNotChecked.clear();
    const bool cacheMode = chkCacheMode->isChecked();
    const QString company = c.ActiveCompanyName;
    for (int n = 0; n < sync::kSites; ++n)
      if (sync::SiteEnabled(n)) CheckSitePending(n);
    if (cacheMode) c.ActiveCompanyName = company;
  } catch (const std::exception& e) {
    LogMessage(QString::fromUtf8(e.what()));
  }
  // re-Get holds for one check: the next one fetches anew only if the box is checked again.
  chkReGet->setChecked(false);
  // Outside the try block, so that the countdown stopped above starts again even after a failed
  // check.
  RestartCountdown();
}

// Row n + 1 of Grid1 belongs to site n. A standard exception is logged here and not passed on, so
// the caller's loop goes on to the next site.
void frmSyncImage::CheckSitePending(int n) {
  if (Busy()) return;
  Grid1->setTextMatrix(n + 1, 1, QString());
  const QString server = sync::SiteServer(n);
  // A site without a server keeps its blank cell, and pending_ still holds the list of the site
  // before it.
  if (server.isEmpty()) return;
  AddLog(server);
  pending_.clear();
  // Set before events are let in, so that a click handled by processEvents finds the window busy
  // and returns.
  SetBusy(true);
  QApplication::processEvents();
  try {
    const bool cacheMode = chkCacheMode->isChecked();
    if (OpenSiteDatabase(n, cacheMode)) {
      QString error;
      const auto rows = SiteConnections.Query(
          n, sync::PendingStudyStatement(SiteConnections.DialectOf(n), cacheMode, QDate::currentDate()), &error);
      // No result at all means that the query failed; an empty result is a valid answer with
      // nothing pending.
      if (!rows) {
        SiteNotChecked(n, error);
      } else {
        if (rows->isEmpty()) Grid1->setTextMatrix(n + 1, 1, QStringLiteral("(no Pending studies)"));
        for (const sync::Row& r : *rows) {
          const QString name = r.value("name_last") + QLatin1Char('^') + r.value("name_first") + QLatin1Char('^') +
                               r.value("name_middle");
          // An entry reads, for example, SMITH^JOHN^Q|P1|S1. CachePendingStudies takes the study
          // from the third field and CachePendingStudy takes the fields off in this order, so a
          // change here has to be made in both.
          pending_ << name + QLatin1Char('|') + r.value("patientid") + QLatin1Char('|') + r.value("studyuid");
          AddLog(r.value("studydate") + QLatin1Char(' ') + r.value("studytime") + QLatin1Char(' ') + name +
                 QLatin1Char(' ') + r.value("studydescription") + QLatin1Char(' ') + r.value("modality"));
          QApplication::processEvents();
        }
        if (!rows->isEmpty())
          Grid1->setTextMatrix(n + 1, 1, QStringLiteral("Pending : %1 studies.").arg(pending_.size()));
        if (cacheMode) {
          if (frmRemoteConnections* sites = RemoteSites()) sites->SetConnection(n);
          CachePendingStudies(n);
        }
      }
    }
  } catch (const std::exception& e) {
    LogMessage(QString::fromUtf8(e.what()));
  }
  SetBusy(false);
}

void frmSyncImage::CachePendingStudies(int n) {
  if (pending_.isEmpty()) return;
  try {
    ProgressBar1->setMaximum(static_cast<int>(pending_.size()));
    ProgressBar1->show();
    // The list holds a study once per modality of its series: it is fetched and marked once.
    QSet<QString> cached;
    // A stop does not end this loop: while the flag stays raised, each study left goes unmarked
    // through CachePendingStudy and is noted in NotCached.
    for (int i = 0; i < pending_.size(); ++i) {
      if (const QString study = pending_.value(i).section(QLatin1Char('|'), 2); !cached.contains(study)) {
        cached.insert(study);
        CachePendingStudy(i, n);
      }
      // Repeated studies move the bar too, because its maximum counts list entries.
      ProgressBar1->setValue(i);
      QApplication::processEvents();
    }
  } catch (const std::exception& e) {
    LogMessage(QStringLiteral("Sync ") + QString::fromUtf8(e.what()));
  }
  ProgressBar1->hide();
}

void frmSyncImage::CachePendingStudy(int i, int n) {
  try {
    QString entry = pending_.value(i);
    // Each call cuts the leading part off its text: SMITH^JOHN^Q|P1|S1 leaves P1|S1 once the name
    // is taken, and the name is then split at ^ in the same way.
    QString name = NextToken(entry, QStringLiteral("|"));
    const QString patientId = NextToken(entry, QStringLiteral("|"));
    const QString studyUid = NextToken(entry, QStringLiteral("|"));
    clsExam exam;
    exam.Name_Last = NextToken(name, QStringLiteral("^"));
    exam.Name_First = NextToken(name, QStringLiteral("^"));
    exam.Name_Middle = NextToken(name, QStringLiteral("^"));
    exam.StudyUID = studyUid;
    exam.PatientID = patientId;
    // The cache path is built from the study's date, institution and modality: without them the
    // study would land where the exam, opened later on the site's database, never looks.
    QString error;
    if (!SiteConnections.ReadExam(n, exam, &error)) {
      NotCached << studyUid + QStringLiteral(": ") + error;
      return;
    }
    search::Fetcher().CacheStudy(exam, chkReGet->isChecked());
    // A study whose cache was cut short by a stop is not all here: it stays pending.
    if (!exam.ErrCode.isEmpty() || Client().StopRequested) {
      NotCached << studyUid + QStringLiteral(": ") +
                       (exam.ErrCode.isEmpty() ? QStringLiteral("stopped before it was cached whole") : exam.ErrCode);
      return;
    }
    // The mark comes last, so a study that failed earlier is never marked. If the mark itself
    // fails, the study is cached but unmarked on its site, which is logged and not added to
    // NotCached.
    if (!SiteConnections.Execute(n, sync::MarkSentStatement(SiteConnections.DialectOf(n), studyUid), &error))
      LogMessage(QStringLiteral("Sync ") + error);
  } catch (const std::exception& e) {
    LogMessage(QStringLiteral("Sync ") + QString::fromUtf8(e.what()));
    NotCached << pending_.value(i).section(QLatin1Char('|'), 2) + QStringLiteral(": ") + QString::fromUtf8(e.what());
  }
}

}  // namespace tavren::client

/*
 * Builds the controls two site-checking windows have in common and runs their countdown, log, busy
 * state and site opening. Timer1 lowers the number in lblTmr once a second and at 0 calls
 * cmdCheckPending_Click, which the derived window supplies. That check can use OpenSiteDatabase,
 * AddLog and SetBusy for its work, and RestartCountdown to arm the next round. Sites that fail are
 * gathered in SitesNotChecked. The constructor starts no timer; LoadSyncBoxes does so from the
 * stored settings.
 */
#include "SyncSiteForm.h"

#include "frmRemoteConnections.h"
#include "frmSyncByImage.h"
#include "frmSyncImage.h"

#include "client/core/ClientState.h"
#include "client/core/FlexGrid.h"
#include "client/core/LogRoutines.h"
#include "client/core/StartUp.h"
#include "platform/settings/Settings.h"
#include "platform/text/VbRuntime.h"
#include "platform/ui/ControlNames.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace tavren::client {

SyncSiteForm::SyncSiteForm(const QString& name, QWidget* parent) : ClientForm(name, parent) {
  Grid1 = ui::named(new FlexGrid(this), "Grid1");
  Grid1->setCols(2);
  // One header row comes before the sites, so site n is always at grid row n + 1.
  Grid1->setRows(1 + sync::kSites);
  Grid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The header row carries no captions.
  for (int c = 0; c < 2; ++c) Grid1->setTextMatrix(0, c, QString());
  ProgressBar1 = ui::named(new QProgressBar(this), "ProgressBar1");
  ProgressBar1->hide();
  txtLog = ui::named(new QPlainTextEdit(this), "txtLog");
  txtLog->setReadOnly(true);
  txtLog->setLineWrapMode(QPlainTextEdit::NoWrap);
  chkAutoCheck = ui::named(new QCheckBox(QStringLiteral("Auto-check"), this), "chkAutoCheck");
  chkAutoOpen = ui::named(new QCheckBox(QStringLiteral("Auto-open this window"), this), "chkAutoOpen");
  lblTmr = ui::named(new QLabel(QStringLiteral("60"), this), "lblTmr");
  cmdCheckPending = ui::named(new QPushButton(QStringLiteral("Check Pending"), this), "cmdCheckPending");
  cmdConnectRemote = ui::named(new QPushButton(QStringLiteral("Remote Connections..."), this), "cmdConnectRemote");
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(1000);

  connect(cmdConnectRemote, &QPushButton::clicked, this, &SyncSiteForm::cmdConnectRemote_Click);
  connect(cmdCheckPending, &QPushButton::clicked, this, &SyncSiteForm::cmdCheckPending_Click);
  // clicked is emitted for the user's clicks but not for setChecked, which is why LoadSyncBoxes
  // calls the handlers itself.
  connect(chkAutoCheck, &QCheckBox::clicked, this, &SyncSiteForm::chkAutoCheck_Click);
  connect(chkAutoOpen, &QCheckBox::clicked, this, &SyncSiteForm::chkAutoOpen_Click);
  connect(Timer1, &QTimer::timeout, this, &SyncSiteForm::Timer1_Timer);
}

// The QPointer is null once the window has been destroyed elsewhere, so it is not unloaded twice.
SyncSiteForm::~SyncSiteForm() {
  if (remoteSites_) UnloadForm(remoteSites_);
}

// Form_Load runs once per window made. If the window has been destroyed or could not be made, the
// next call tries again, so callers must handle null.
frmRemoteConnections* SyncSiteForm::RemoteSites() {
  if (!remoteSites_) {
    remoteSites_ = qobject_cast<frmRemoteConnections*>(NewForm(QStringLiteral("frmRemoteConnections")));
    if (remoteSites_) remoteSites_->Form_Load();
  }
  return remoteSites_;
}

void SyncSiteForm::cmdConnectRemote_Click() {
  if (frmRemoteConnections* w = RemoteSites()) w->show();
}

// An exception while reading or storing a setting is logged and ends only that part; the busy flag
// is cleared either way.
void SyncSiteForm::LoadSyncBoxes() {
  try {
    chkAutoOpen->setChecked(vb::Val(GetSetting("TAVRENPACS", "Sync", "AutoOpenSync", "0")) != 0);
    chkAutoCheck->setChecked(vb::Val(GetSetting("TAVRENPACS", "Sync", "AutoCheck", "0")) != 0);
    // Setting the boxes stores their values again, as their click handlers do.
    chkAutoOpen_Click();
    chkAutoCheck_Click();
  } catch (const std::exception& e) {
    LogMessage(QString::fromUtf8(e.what()));
  }
  SetBusy(false);
}

// Stopping the timer leaves lblTmr as it is, so ticking the box again continues from the number
// shown.
void SyncSiteForm::chkAutoCheck_Click() {
  SaveSetting("TAVRENPACS", "Sync", "AutoCheck", chkAutoCheck->isChecked() ? "1" : "0");
  if (chkAutoCheck->isChecked())
    Timer1->start();
  else
    Timer1->stop();
}

void SyncSiteForm::chkAutoOpen_Click() {
  SaveSetting("TAVRENPACS", "Sync", "AutoOpenSync", chkAutoOpen->isChecked() ? "1" : "0");
}

// The label's text is the counter itself: "60" becomes 59 on the first tick and reaches 0 on the
// sixtieth. Only exactly 0 starts a check, so later ticks count on below zero without another one
// until RestartCountdown sets 60 again.
void SyncSiteForm::Timer1_Timer() {
  const int left = static_cast<int>(vb::Val(lblTmr->text().toStdString())) - 1;
  lblTmr->setText(QString::number(left));
  if (left == 0) cmdCheckPending_Click();
}

// Starting a timer that is already running begins its interval anew, so the first second is a full
// one.
void SyncSiteForm::RestartCountdown() {
  lblTmr->setText(QStringLiteral("60"));
  if (chkAutoCheck->isChecked())
    Timer1->start();
  else
    Timer1->stop();
}

// Both copies must be emptied, since AddLog refills the box from log_.
void SyncSiteForm::ClearLog() {
  log_.clear();
  txtLog->clear();
}

// Each line is preceded by a newline, so the text begins with an empty line. setPlainText puts the
// cursor back at the start; moving it to the end keeps the newest line in view.
void SyncSiteForm::AddLog(const QString& line) {
  log_ += QLatin1Char('\n') + line;
  txtLog->setPlainText(log_);
  txtLog->moveCursor(QTextCursor::End);
}

// Qt stacks override cursors, and each one set needs its own restore. Ignoring a repeated state
// keeps them paired, so two calls with true need only one with false.
void SyncSiteForm::SetBusy(bool on) {
  if (on == busy_) return;
  busy_ = on;
  if (on)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

// The name is blanked first so that a failed attempt does not leave an earlier one showing. Either
// step can fail, reading the settings or opening the connection, and both report through error. On
// failure ActiveCompanyName and the cache folder stay untouched.
bool SyncSiteForm::OpenSiteDatabase(int n, bool takeCompany) {
  Grid1->setTextMatrix(n + 1, 0, QString());
  QString error, company;
  const auto settings = sync::SiteSettings(sync::SiteServer(n), sync::SitePasswordOf(n), &error);
  if (!settings || !SiteConnections.Open(n, *settings, &company, &error)) {
    // Under the site's line of this window too, where the clerk looking at it reads why.
    AddLog(error);
    SiteNotChecked(n, error);
    return false;
  }
  Grid1->setTextMatrix(n + 1, 0, company);
  if (takeCompany) {
    Client().ActiveCompanyName = company;
    SelectCacheFolder();
  }
  return true;
}

// Entries add up from call to call; ClearLog does not remove them.
void SyncSiteForm::SiteNotChecked(int n, const QString& why) {
  LogMessage(why);
  SitesNotChecked << QStringLiteral("Site %1: %2").arg(n).arg(why);
}

// Ties each name to a function that makes a new window per call, so it has to run before these
// forms are requested by name.
void RegisterSyncForms() {
  RegisterFormType(QStringLiteral("frmSyncImage"), [] { return new frmSyncImage; });
  RegisterFormType(QStringLiteral("frmSyncByImage"), [] { return new frmSyncByImage; });
}

}  // namespace tavren::client

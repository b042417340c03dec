#pragma once
// What the two prefetch windows share: the sites grid, the log box, the 60-second countdown with
// its "Auto-check" box, the hidden "Auto-open this window" box, the progress bar, the window's
// own remote sites window (for SetConnection) and the site connections with their open step.

#include "SyncSites.h"

#include "client/core/Forms.h"

#include <QPointer>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace tavren::client {

class FlexGrid;
class frmRemoteConnections;

class SyncSiteForm : public ClientForm {
  Q_OBJECT
 public:
  SyncSiteForm(const QString& name, QWidget* parent);
  ~SyncSiteForm() override;

  FlexGrid* Grid1;
  QProgressBar* ProgressBar1;
  QPlainTextEdit* txtLog;
  QCheckBox *chkAutoCheck, *chkAutoOpen;
  QLabel* lblTmr;
  QPushButton *cmdCheckPending, *cmdConnectRemote;
  QTimer* Timer1;

  // A site is being checked.
  bool Busy() const { return busy_; }
  // The log box's text, as the lines were added.
  QString LogText() const { return log_; }
  // The window's own remote sites window, made (and loaded) on first use.
  frmRemoteConnections* RemoteSites();
  // The enabled sites the last check could not list ("Site 0: why"): their database out of reach,
  // or its list refused. Nothing of theirs was fetched or marked.
  QStringList SitesNotChecked;

 public slots:
  void cmdConnectRemote_Click();
  void chkAutoCheck_Click();
  void chkAutoOpen_Click();
  void Timer1_Timer();
  virtual void cmdCheckPending_Click() = 0;

 protected:
  // The shared part of the load: the stored boxes, the busy flag and the countdown.
  void LoadSyncBoxes();
  void ClearLog();
  void AddLog(const QString& line);
  // Reaches site n's database again and shows its hospital name; with takeCompany the client
  // takes that name as ActiveCompanyName and its cache folder is chosen again. The error text
  // goes to the client log, and the site to SitesNotChecked.
  bool OpenSiteDatabase(int n, bool takeCompany);
  // Site n could not be listed: said in the client log and kept in SitesNotChecked.
  void SiteNotChecked(int n, const QString& why);
  // The countdown after a check: back at 60, running when "Auto-check" is on.
  void RestartCountdown();
  // Sets or clears the busy flag and the hourglass with it.
  void SetBusy(bool on);

  sync::SiteDatabases SiteConnections;

 private:
  bool busy_ = false;
  QString log_;
  QPointer<frmRemoteConnections> remoteSites_;
};

void RegisterSyncForms();

}  // namespace tavren::client

#pragma once
// frmSyncImage, "Check Remote Connections": each enabled remote site's studies of the last five
// days that have no result yet, listed per site; in Cache Mode each is cached into this
// workstation's cache (through the exam object) and marked as sent on its site.

#include "SyncSiteForm.h"

#include <QStringList>

namespace tavren::client {

class frmSyncImage : public SyncSiteForm {
  Q_OBJECT
 public:
  explicit frmSyncImage(QWidget* parent = nullptr);

  QCheckBox *chkCacheMode, *chkReGet;
  // The pending list of the site last checked: Last^First^Middle|PatientID|StudyUID.
  QStringList PendingList() const { return pending_; }
  // The studies the last check was to cache and did not cache whole: "StudyUID: why" (they stay
  // pending on their site).
  QStringList NotCached;

 public slots:
  void Form_Load();
  void cmdCheckPending_Click() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void CheckSitePending(int SiteNumber);
  void CachePendingStudies(int SiteNumber);
  void CachePendingStudy(int ListIndex, int SiteNumber);
  QStringList pending_;
  bool loaded_ = false;
};

}  // namespace tavren::client

#pragma once
// frmSyncByImage, "Image SYNC": each enabled remote site's images of the last three days not yet
// forwarded, listed per image; "Cache Now" asks the site to retrieve each of them, one image at a
// time, over one association kept open for the run. Nothing is marked: an image is listed again
// by the next run within its three days.

#include "SyncSiteForm.h"

#include "platform/dicom/DicomTypes.h"

#include <QStringList>

#include <functional>

namespace tavren::client {

class frmSyncByImage : public SyncSiteForm {
  Q_OBJECT
 public:
  explicit frmSyncByImage(QWidget* parent = nullptr);

  FlexGrid* Grid2;
  QPushButton* cmdCacheNow;
  // Told of every image retrieve with the archive's sub-operation counts (tools and tests).
  std::function<void(const QString& InstanceUID, const dicom::DicomSubOperationCounts& counts)> ImageRetrieved;
  // The last "Cache Now": the images it listed, those of them that arrived, and a line for each
  // one that did not, with why (the run's log ends with the count when any is missing).
  int ImagesListed = 0;
  int ImagesArrived = 0;
  QStringList NotArrived;

 public slots:
  void Form_Load();
  void cmdCheckPending_Click() override;
  void cmdCacheNow_Click();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void CheckAllSiteImages();
  void CheckSiteImages(int SiteNumber);
  // The site's rows of Grid2 begin at FirstRow.
  void RetrievePendingImages(int SiteNumber);
  // Why the site's archive cannot be asked at all (no node or port, the association refused or
  // out of reach), which ends the site's run; empty otherwise.
  QString RetrievePendingImage(int Row, int SiteNumber, dicom::DicomQuery& query);
  bool cacheNow_ = false;
  bool loaded_ = false;
};

}  // namespace tavren::client

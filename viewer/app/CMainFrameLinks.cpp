// What the main frame does for the document's history steps and frame lists: the thumbnails pane
// and the panes after an Undo or Redo.
#include "viewer/app/CMainFrame.h"

#include "viewer/app/ViewerCommands.h"

#include <QDockWidget>
#include <QListWidget>
#include <QPixmap>

namespace tavren::viewer {

void CMainFrame::AttachDocument(CZeltoDICOMDoc* doc) {
  if (!doc || doc != ActiveDocument()) return;
  doc->UpdateFramePanes();
  RefreshFrameControls();
  router_->refresh();
}

void CMainFrame::FillThumbnailsPane(CZeltoDICOMDoc* doc) {
  QDockWidget* dock = Pane(ID_PANE_THUMBNAILS);
  if (!dock || !doc || doc != ActiveDocument()) return;
  auto* list = qobject_cast<QListWidget*>(dock->widget());
  if (!list) {
    list = MakeThumbnailList();
    dock->setWidget(list);
  }
  FillThumbnailList(list, *doc);
}

QListWidget* CMainFrame::MakeThumbnailList() {
  auto* list = new QListWidget;
  list->setObjectName("thumbnails");
  list->setViewMode(QListView::IconMode);
  list->setIconSize(QSize(96, 96));
  return list;
}

void CMainFrame::FillThumbnailList(QListWidget* list, const CZeltoDICOMDoc& doc) {
  list->clear();
  const auto& thumbnails = doc.GetThumbnails();
  const auto& order = doc.m_ImageList.order;
  std::size_t next = 0;
  for (std::size_t p = 0; p < order.size() && next < thumbnails.size(); ++p) {
    if (!order[p].visible) continue;
    auto* item = new QListWidgetItem(QString("Frame: %1").arg(p + 1), list);
    item->setIcon(QPixmap::fromImage(thumbnails[next++]));
  }
}

}  // namespace tavren::viewer

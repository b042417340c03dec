// The thumbnails pane's list: one item per shown frame, carrying its frame position.
#include "viewer/app/CMainFrame.h"

#include "viewer/app/ViewerCommands.h"

#include <QDockWidget>
#include <QListWidget>
#include <QPixmap>

namespace tavren::viewer {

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
  // The walk ends with the shorter list, so visible entries past the last thumbnail get no item.
  for (std::size_t p = 0; p < order.size() && next < thumbnails.size(); ++p) {
    // A hidden entry takes up a position but no thumbnail: with entries shown, hidden, shown, the
    // second thumbnail is labelled "Frame: 3" and carries 2, its index in the whole order.
    if (!order[p].visible) continue;
    auto* item = new QListWidgetItem(QString("Frame: %1").arg(p + 1), list);
    item->setData(Qt::UserRole, static_cast<int>(p));
    item->setIcon(QPixmap::fromImage(thumbnails[next++]));
  }
}

}  // namespace tavren::viewer

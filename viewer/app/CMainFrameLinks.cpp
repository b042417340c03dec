// What the main frame does for the document's per-frame loops and history steps: the wait
// cursor, the progress window, the thumbnails pane and the panes after an Undo or Redo.
#include "viewer/app/CMainFrame.h"

#include "viewer/app/ViewerCommands.h"
#include "viewer/ui/controls/MCDlgWait.h"

#include <QApplication>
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

void CMainFrame::BeginWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
void CMainFrame::EndWaitCursor() { QApplication::restoreOverrideCursor(); }

void CMainFrame::CreateProgress(std::int32_t count) {
  progress_ = std::make_unique<ui::MCDlgWaitProgress>();
  progress_->Create(this);
  // The bar's range is sent as a 16-bit value.
  progress_->m_Progress->SetRange(1, static_cast<std::uint16_t>(count));
}

void CMainFrame::SetProgress(std::int32_t position) {
  if (progress_ && progress_->m_Progress) progress_->m_Progress->SetPos(position);
}

void CMainFrame::DestroyProgress() {
  if (progress_) progress_->DestroyWindow();
  progress_.reset();
}

}  // namespace tavren::viewer

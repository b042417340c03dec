// What the main frame shows of its documents: the Thumbnails, Documents, Document List and
// DICOMDIR panes, the zoom and frame combos, and the refreshes that keep them on the active
// document. The list panes are rebuilt whole on every refresh, so that no item is left pointing at a
// window that has gone; the windows of one opening are refreshed for once, at its end.
#include "viewer/app/CMainFrame.h"

#include "viewer/app/AnnotationCommandIds.h"
#include "viewer/app/CChildFrame.h"
#include "viewer/app/CZeltoDICOMView.h"
#include "viewer/app/FrameRendering.h"
#include "viewer/app/MCAnnotationDefaults.h"
#include "viewer/app/MCAppState.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/media/MCStudyList.h"
#include "viewer/media/dialogs/MCDicomdirDialog.h"
#include "viewer/media/dialogs/MCTreeDicomDir.h"
#include "viewer/processing/dialogs/MCDlgColorScheme.h"
#include "viewer/ui/panes/MCDlgNavigation.h"

#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QTableWidget>
#include <QToolBar>

#include <cstdio>

namespace tavren::viewer {

namespace {

constexpr const char* kOpenInNewWindow = "Open in new window?    \n(press no to open it in the same window)";
constexpr int kPresetZoomItems = 14;

struct ListColumn {
  const char* title;
  int width;
};
// The Document List's columns: "#" and the patient, study and series values of each document.
constexpr ListColumn kDocumentListColumns[] = {
    {"#", 30},
    {"Patient Name", 140},
    {"Patient ID", 80},
    {"Accession", 80},
    {"Study Description", 110},
    {"Study Date", 80},
    {"Series Description", 110},
    {"Acquisition Date", 80},
    {"Acquisition Time", 80},
};

QString ZoomText(double zoom) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %%", zoom * 100.0);
  return QString::fromLatin1(text);
}

QListWidget* MakeDocumentsList() {
  auto* list = new QListWidget;
  list->setObjectName("documents");
  list->setViewMode(QListView::IconMode);
  list->setIconSize(QSize(96, 96));
  list->setResizeMode(QListView::Adjust);
  list->setMovement(QListView::Static);
  return list;
}

QTableWidget* MakeDocumentListTable() {
  auto* table = new QTableWidget;
  table->setObjectName("documentList");
  table->setColumnCount(static_cast<int>(std::size(kDocumentListColumns)));
  QStringList titles;
  for (const ListColumn& c : kDocumentListColumns) titles << QString::fromLatin1(c.title);
  table->setHorizontalHeaderLabels(titles);
  for (int i = 0; i < table->columnCount(); ++i) {
    table->setColumnWidth(i, kDocumentListColumns[i].width);
    table->horizontalHeaderItem(i)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  }
  table->verticalHeader()->hide();
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setShowGrid(true);
  table->setSortingEnabled(false);
  table->horizontalHeader()->setSectionsClickable(false);
  return table;
}

// A hidden current frame gives way to the first shown one before the document is described.
MCDicomFile* CurrentFileOf(CZeltoDICOMDoc& doc) {
  doc.m_ImageList.GoToFirstVisibleFrame();
  return doc.m_ImageList.FileOfFrame(doc.m_ImageList.currentFrame);
}

// The Documents pane's text: the patient of the shown frame for DICOM, else the title.
QString DocumentsText(CZeltoDICOMDoc& doc) {
  if (doc.IsDicom())
    if (MCDicomFile* f = CurrentFileOf(doc))
      if (std::string name = f->dicom.GetPatientName(); !name.empty()) return QString::fromStdString(name);
  return QString::fromStdString(doc.GetTitle());
}

QImage DocumentPreview(CZeltoDICOMDoc& doc) {
  if (doc.GetFrameCount() < 1) return {};
  const MCBitmap* first = doc.GetFrameBitmap(0);
  if (!first) return {};
  QImage preview;
  if (!RenderFramePreview(CurrentFileOf(doc), first, preview, 96, doc.GetPixelAspect(0))) return {};
  return preview;
}

void ClearListSelection(QAbstractItemView* view) {
  const QSignalBlocker block(view);
  view->clearSelection();
  view->setCurrentIndex(QModelIndex());
}

}  // namespace

const std::vector<double>& CMainFrame::ZoomFactors() {
  static const std::vector<double> factors = {0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0, 5.0, 6.0, 7.0, 8.0};
  return factors;
}

void CMainFrame::InstallDocumentPanes() {
  // The thumbnails list made here carries the click that chooses the frame.
  RegisterPaneFactory(ID_PANE_THUMBNAILS, [](CMainFrame* frame) -> QWidget* {
    QListWidget* list = MakeThumbnailList();
    connect(list, &QListWidget::itemClicked, frame, [frame] { frame->OnClickThumbnails(); });
    if (CZeltoDICOMDoc* d = frame->ActiveDocument()) FillThumbnailList(list, *d);
    return list;
  });
  // The lists act as buttons that activate a window: they are answered once the click is over,
  // since activation rebuilds the very list that was clicked.
  if (!HasPaneFactory(ID_PANE_DOCUMENTS))
    RegisterPaneFactory(ID_PANE_DOCUMENTS, [](CMainFrame* frame) -> QWidget* {
      QListWidget* list = MakeDocumentsList();
      connect(list, &QListWidget::itemSelectionChanged, frame, &CMainFrame::OnDocumentsSelChanged,
              Qt::QueuedConnection);
      frame->FillDocumentsList(list);
      return list;
    });
  if (!HasPaneFactory(ID_PANE_DOCUMENT_LIST))
    RegisterPaneFactory(ID_PANE_DOCUMENT_LIST, [](CMainFrame* frame) -> QWidget* {
      QTableWidget* table = MakeDocumentListTable();
      connect(table, &QTableWidget::itemSelectionChanged, frame, &CMainFrame::OnDocumentListSelChanged,
              Qt::QueuedConnection);
      frame->FillDocumentListTable(table);
      return table;
    });
  if (!HasPaneFactory(ID_PANE_DICOMDIR))
    RegisterPaneFactory(ID_PANE_DICOMDIR, [](CMainFrame* frame) -> QWidget* {
      auto* tree = new media::MCTreeDicomDir;
      tree->setObjectName("dicomdirTree");
      CZeltoDICOMDoc* d = frame->ActiveDocument();
      tree->SetStudyList(d ? &d->m_ImageList.StudyList() : nullptr, true, !d);
      // Loading a series rebuilds the tree, so a selection too is answered after its signal.
      connect(tree, &QTreeWidget::itemSelectionChanged, frame, &CMainFrame::OnDicomdirTreeSelChanged,
              Qt::QueuedConnection);
      return tree;
    });

  // The bars made the box; its presets are the zoom factors.
  zoomCombo_->clear();
  for (double zoom : ZoomFactors()) zoomCombo_->addItem(ZoomText(zoom));
  zoomCombo_->setCurrentIndex(3);
  zoomCombo_->setEnabled(false);
  connect(zoomCombo_, qOverload<int>(&QComboBox::activated), this, &CMainFrame::OnSelectZoom);

  commands_.onCommand(ID_REFRESH_PANES, [this] { RefreshFrameControls(); });
}

void CMainFrame::SetDocumentOpener(media::MCDocumentOpener opener) {
  opener_ = std::make_shared<media::MCDocumentOpener>(std::move(opener));
}

// ---- The panes and controls

QListWidget* CMainFrame::ThumbnailsList() const {
  QDockWidget* dock = Pane(ID_PANE_THUMBNAILS);
  return dock ? qobject_cast<QListWidget*>(dock->widget()) : nullptr;
}

QListWidget* CMainFrame::DocumentsList() const {
  QDockWidget* dock = Pane(ID_PANE_DOCUMENTS);
  return dock ? qobject_cast<QListWidget*>(dock->widget()) : nullptr;
}

QTableWidget* CMainFrame::DocumentListTable() const {
  QDockWidget* dock = Pane(ID_PANE_DOCUMENT_LIST);
  return dock ? qobject_cast<QTableWidget*>(dock->widget()) : nullptr;
}

media::MCTreeDicomDir* CMainFrame::DicomdirTree() const {
  QDockWidget* dock = Pane(ID_PANE_DICOMDIR);
  return dock ? qobject_cast<media::MCTreeDicomDir*>(dock->widget()) : nullptr;
}

QList<QComboBox*> CMainFrame::FrameCombos() const {
  QList<QComboBox*> combos;
  if (frameCombo_) combos.push_back(frameCombo_);
  // The full-screen bar carries a second one.
  if (fullScreenFrameCombo_) combos.push_back(fullScreenFrameCombo_);
  return combos;
}

QList<CChildFrame*> CMainFrame::DocumentOrder() const {
  QList<CChildFrame*> out;
  for (const QPointer<QMdiSubWindow>& w : m_DocumentOrder)
    if (auto* c = qobject_cast<CChildFrame*>(w.data())) out.push_back(c);
  return out;
}

// ---- Refreshes

void CMainFrame::FollowActiveDocument(CZeltoDICOMDoc* doc) {
  RefreshNavigator(true);
  const MCBitmap* shown = doc && doc->GetFrameCount() > 0 ? doc->GetCurrentBitmap() : nullptr;
  ShowFramePalette(shown ? shown->GetColorMap() : 7);
  FillThumbnailsPane(doc);
  RefreshDocumentPanes();
  media::MCTreeDicomDir* tree = DicomdirTree();
  if (!doc) {
    // No document left: no window to speak of.
    windowLevelLabel_->clear();
    if (tree) tree->SetStudyList(nullptr, true, true);
    FillFrameCombos();
    if (zoomCombo_) zoomCombo_->setEnabled(false);
    return;
  }
  // The tree shows the active document's own folder or DICOMDIR model; a single file has none to
  // show, and the tree is then empty.
  if (tree) tree->SetStudyList(&doc->m_ImageList.StudyList(), true, false);
  CZeltoDICOMView* view = nullptr;
  for (CChildFrame* c : Children())
    if (c->GetDocument() == doc) view = c->GetView();
  ShowZoom(view ? view->GetZoom() : 1.0);
  if (zoomCombo_) zoomCombo_->setEnabled(true);
  // The crop tool cannot cut frames that are decoded one at a time.
  if (doc->m_ImageList.framesOnDemand && AppState().currentTool == kToolCrop) router_->execute(ID_TOOL_PAN);
  FillFrameCombos();
}

void CMainFrame::AttachDocument(CZeltoDICOMDoc* doc) {
  if (!doc) return;
  if (documentBatch_ > 0) {
    batchRefreshDue_ = true;
    return;
  }
  if (doc != ActiveDocument()) {
    // A document loading before its window is active changes only its entries in the lists.
    RefreshDocumentPanes();
    return;
  }
  doc->UpdateFramePanes();
  BindPanes();
  FollowActiveDocument(doc);
  router_->refresh();
}

void CMainFrame::BeginDocumentBatch() {
  // The windows are drawn once, when the last is in: a paint of the area goes over every window
  // behind the top one.
  if (documentBatch_++ == 0) mdi_->setUpdatesEnabled(false);
}

void CMainFrame::EndDocumentBatch() {
  if (documentBatch_ > 0) --documentBatch_;
  if (documentBatch_ > 0) return;
  mdi_->setUpdatesEnabled(true);
  if (!batchRefreshDue_) return;
  batchRefreshDue_ = false;
  SetActiveDocument();
}

void CMainFrame::RefreshDocumentPanes() {
  const QList<CChildFrame*> seen = ChildrenInStackingOrder();
  for (CChildFrame* c : seen)
    if (!m_DocumentOrder.contains(c)) m_DocumentOrder.push_back(c);
  m_DocumentOrder.removeIf(
      [&seen](const QPointer<QMdiSubWindow>& w) { return !seen.contains(qobject_cast<CChildFrame*>(w.data())); });
  if (QTableWidget* table = DocumentListTable()) FillDocumentListTable(table);
  if (QListWidget* list = DocumentsList()) FillDocumentsList(list);
}

void CMainFrame::FillDocumentListTable(QTableWidget* table) const {
  const QList<CChildFrame*> order = DocumentOrder();
  const QSignalBlocker block(table);
  table->setUpdatesEnabled(false);
  table->clearContents();
  table->setRowCount(static_cast<int>(order.size()));
  for (int n = 0; n < order.size(); ++n) {
    table->setItem(n, 0, new QTableWidgetItem(QString::number(n + 1)));
    CZeltoDICOMDoc* d = order[n]->GetDocument();
    if (!d) continue;
    const MCImageList& l = d->m_ImageList;
    if ((l.isDicom || l.isSeries) && l.workDataset) {
      const dicom::MCDicom& ds = l.workDataset->dicom;
      const std::string values[] = {ds.GetPatientName(),      ds.GetPatientID(),      ds.GetAccessionNumber(),
                                    ds.GetStudyDescription(), ds.GetStudyDate(),      ds.GetSeriesDescription(),
                                    ds.GetAcquisitionDate(),  ds.GetAcquisitionTime()};
      for (int i = 0; i < 8; ++i) table->setItem(n, i + 1, new QTableWidgetItem(QString::fromStdString(values[i])));
    } else {
      table->setItem(n, 1, new QTableWidgetItem(QString::fromStdString(d->GetTitle())));
    }
  }
  table->setUpdatesEnabled(true);
}

void CMainFrame::FillDocumentsList(QListWidget* list) const {
  const QList<CChildFrame*> order = DocumentOrder();
  const QSignalBlocker block(list);
  list->setUpdatesEnabled(false);
  list->clear();
  for (int n = 0; n < order.size(); ++n) {
    CZeltoDICOMDoc* d = order[n]->GetDocument();
    auto* item = new QListWidgetItem(list);
    if (!d) {
      item->setText(QString("Document: %1").arg(n));
      continue;
    }
    const QImage preview = DocumentPreview(*d);
    if (!preview.isNull()) item->setIcon(QPixmap::fromImage(preview));
    item->setText(DocumentsText(*d));
  }
  list->setUpdatesEnabled(true);
}

void CMainFrame::FillThumbnailsPane(CZeltoDICOMDoc* doc) {
  // The pane shows the active document's frames: another document rebuilding its own leaves it be.
  if (doc && doc != ActiveDocument()) return;
  if (documentBatch_ > 0) {
    batchRefreshDue_ = true;
    return;
  }
  // The other documents' thumbnails are shown nowhere: they are made again when their document is.
  for (CChildFrame* c : Children())
    if (CZeltoDICOMDoc* other = c->GetDocument(); other && other != doc) other->DropThumbnails();
  QListWidget* list = ThumbnailsList();
  if (!list) return;
  list->clear();
  if (doc && doc->GetFrameCount() > 0) FillThumbnailList(list, *doc);
}

void CMainFrame::ShowZoom(double zoom) {
  if (navigationPane_) navigationPane_->ShowZoom(zoom);
  if (!zoomCombo_) return;
  const QSignalBlocker block(zoomCombo_);
  while (zoomCombo_->count() > kPresetZoomItems) zoomCombo_->removeItem(zoomCombo_->count() - 1);
  const std::vector<double>& presets = ZoomFactors();
  for (int i = 0; i < kPresetZoomItems; ++i) {
    if (presets[static_cast<std::size_t>(i)] == zoom) {
      zoomCombo_->setCurrentIndex(i);
      return;
    }
  }
  zoomCombo_->addItem(ZoomText(zoom));
  zoomCombo_->setCurrentIndex(kPresetZoomItems);
}

void CMainFrame::FillFrameCombos() {
  CZeltoDICOMDoc* d = ActiveDocument();
  const int n = d ? d->GetFrameCount() : 0;
  for (QComboBox* combo : FrameCombos()) {
    const QSignalBlocker block(combo);
    // The full-screen bar's box shows the frame box's own list and passes its choice on to it.
    if (combo == frameCombo_ || combo->model() != frameCombo_->model()) {
      combo->clear();
      for (int i = 1; i <= n; ++i) combo->addItem(QString::number(i));
    }
    if (n > 1) combo->setCurrentIndex(d->GetCurrentFrameIndex());
    combo->setEnabled(n > 1);
  }
}

void CMainFrame::UpdateFrameCombos() {
  CZeltoDICOMDoc* d = ActiveDocument();
  const int n = d ? d->GetFrameCount() : 0;
  for (QComboBox* combo : FrameCombos()) {
    // A document whose frames changed under a window that stayed active gets its numbers anew.
    if (combo->count() != n) {
      FillFrameCombos();
      return;
    }
  }
  if (n <= 1) return;
  const int current = d->GetCurrentFrameIndex();
  for (QComboBox* combo : FrameCombos()) {
    const QSignalBlocker block(combo);
    if (combo->currentIndex() != current) combo->setCurrentIndex(current);
  }
}

void CMainFrame::RefreshFontPane() {
  if (AnnotationUi().reloadFontPane) AnnotationUi().reloadFontPane();
}

void CMainFrame::ShowToolPane(std::int32_t tool) {
  if (tool == kToolColorPicker) ShowPane(ID_PANE_COLORS);
  if (tool == kToolMeasureDistance || tool == kToolMeasureAngle ||
      (tool >= kToolAnnotationText && tool <= kToolEraseAnnotation))
    ShowPane(ID_PANE_ANNOTATIONS);
}

void CMainFrame::ReleaseDocumentPanes(CZeltoDICOMDoc* doc) {
  media::MCTreeDicomDir* tree = DicomdirTree();
  if (doc && tree && tree->StudyList() == &doc->m_ImageList.StudyList()) tree->SetStudyList(nullptr, true, true);
}

// ---- Control and pane events

void CMainFrame::OnSelectZoom(int index) {
  try {
    CZeltoDICOMView* v = ActiveView();
    if (index < 0 || index >= kPresetZoomItems || !ActiveDocument() || !v) return;
    const double zoom = ZoomFactors()[static_cast<std::size_t>(index)];
    if (v->GetZoom() != zoom) v->SetZoomFactor(true, zoom);
  } catch (const std::exception&) {
  }
}

void CMainFrame::OnSelectFrame(int index) {
  try {
    CZeltoDICOMDoc* d = ActiveDocument();
    if (index >= 0 && d && index != d->GetCurrentFrameIndex()) d->GoToFrame(index);
  } catch (const std::exception&) {
  }
}

void CMainFrame::OnClickThumbnails() {
  try {
    QListWidget* list = ThumbnailsList();
    CZeltoDICOMDoc* d = ActiveDocument();
    QListWidgetItem* item = list ? list->currentItem() : nullptr;
    if (!item || !item->isSelected() || !d) return;
    const int position = item->data(Qt::UserRole).toInt();
    if (position < 0 || position >= d->GetFrameCount()) return;
    BeginWaitCursor();
    d->m_ImageList.currentFrame = static_cast<std::uint32_t>(position);
    d->m_ImageList.UpdateCurrentFile();
    EndWaitCursor();
    d->OnFrameChanged();
    setFocus();
  } catch (const std::exception&) {
    EndWaitCursor();
  }
}

void CMainFrame::ActivateDocumentAt(int n) {
  const QList<CChildFrame*> order = DocumentOrder();
  if (n < 0 || n >= order.size()) return;
  CChildFrame* child = order[n];
  mdi_->setActiveSubWindow(child);
  child->setFocus();
}

void CMainFrame::OnDocumentsSelChanged() {
  try {
    QListWidget* list = DocumentsList();
    if (!list) return;
    const QList<QListWidgetItem*> selected = list->selectedItems();
    const int n = selected.isEmpty() ? -1 : list->row(selected.front());
    ClearListSelection(list);
    ActivateDocumentAt(n);
  } catch (const std::exception&) {
  }
}

void CMainFrame::OnDocumentListSelChanged() {
  try {
    QTableWidget* table = DocumentListTable();
    if (!table) return;
    const QList<QTableWidgetItem*> selected = table->selectedItems();
    const int n = selected.isEmpty() ? -1 : selected.front()->row();
    ClearListSelection(table);
    ActivateDocumentAt(n);
  } catch (const std::exception&) {
  }
}

void CMainFrame::OnDicomdirTreeSelChanged() {
  try {
    media::MCTreeDicomDir* tree = DicomdirTree();
    if (!tree) return;
    const QList<QTreeWidgetItem*> selected = tree->selectedItems();
    const media::MCTreeItemRecord* record =
        selected.isEmpty() ? nullptr : media::MCTreeDicomDir::RecordOf(selected.front());
    if (!record || record->level == media::MCTreeItemRecord::kRoot) return;
    // The indices, not the record: loading a series rebuilds the tree.
    const media::MCTreeItemRecord picked = *record;
    media::MCStudyList* model = tree->StudyList();
    if (picked.level == media::MCTreeItemRecord::kSeries) {
      ui::MessageRequest ask;
      ask.text = kOpenInNewWindow;
      ask.buttons = ui::MsgButtons::YesNoCancel;
      ask.icon = ui::MsgIcon::Question;
      const ui::MsgResult answer = ui::prompts().messageBox(ask, this);
      if (answer == ui::MsgResult::Cancel) return;
      ClearListSelection(tree);
      if (answer == ui::MsgResult::No) {
        if (CZeltoDICOMDoc* d = ActiveDocument()) d->NavigateToSeries(picked.patient, picked.study, picked.series);
      } else if (model && opener_ && opener_->openSeries) {
        const std::unique_ptr<MCSeriesProgress> progress = BeginSeriesProgress();
        opener_->openSeries(*model, picked.patient, picked.study, picked.series, progress.get(), true);
      }
    } else {
      ClearListSelection(tree);
    }
    setFocus();
  } catch (const std::exception&) {
  }
}

}  // namespace tavren::viewer

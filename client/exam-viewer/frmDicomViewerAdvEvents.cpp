// The exam viewer's answers to its panes' events: the selected pane drives its partners (sync
// scrolling and reference lines) and the linked past-exam and secondary windows, a finished
// mouse function refreshes or hides what it used, a right click places the mouse-function panel
// and a key typed on a pane runs its command. The rules themselves are PaneEvents'.
#include "frmDicomViewerAdv.h"

#include "client/core/ClientError.h"
#include "client/core/LogRoutines.h"
#include "client/exam-viewer/PaneEvents.h"

#include <QCheckBox>
#include <QFrame>
#include <QMetaObject>
#include <QPushButton>

namespace tavren::client {

namespace {

bool FollowsSelectedPane(const frmDicomViewerAdv& w, int i) {
  const DViewer* pane = w.ViewerH[static_cast<std::size_t>(i)];
  return paneevents::IsPartnerPane({pane->HasData(), pane->Is3DImage, pane->Used}, i, w.ViewerMSel);
}

}  // namespace

void frmDicomViewerAdv::ConnectPaneEvents(int Index) {
  DViewer* pane = ViewerH[static_cast<std::size_t>(Index)];
  connect(pane, &DViewer::ImageChanged, this,
          [this, Index](int NewImg, int Direction) { ViewerH_ImageChanged(Index, NewImg, Direction); });
  connect(pane, &DViewer::DoneFunction, this,
          [this, Index](const QString& FunctionDone) { ViewerH_DoneFunction(Index, FunctionDone); });
  connect(pane, &DViewer::ShowContext, this, [this, Index](int X, int Y) { ViewerH_ShowContext(Index, X, Y); });
  connect(pane, &DViewer::ViewerKeypressed, this,
          [this, Index](int KeyAscii) { ViewerH_ViewerKeypressed(Index, KeyAscii); });
}

void frmDicomViewerAdv::PaneEvent(const char* handler, const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& e) {
    LogMessage(QLatin1String(handler) + QLatin1Char(' ') + ErrorDescription(e));
  }
}

void frmDicomViewerAdv::SliceLine(DicomViewer* Viewer, const std::shared_ptr<DicomImage>& SourceImage) {
  if (!Viewer) return;
  paneevents::SliceLineImages(Viewer->Images(), SourceImage.get());
  Viewer->Refresh();
}

void frmDicomViewerAdv::Slice_Show(const std::shared_ptr<DicomImage>& SliceImage) { SliceLine(CurrentViewer(), SliceImage); }

void frmDicomViewerAdv::ViewerH_ImageChanged(int Index, int IntImg, int Direction) {
  (void)Index;  // the selected pane leads, whichever pane raised the change
  PaneEvent("ViewerH_ImageChanged", [&] {
    const std::shared_ptr<DicomImage> shown = CurrentImage();
    for (int i = 1; i <= 5; ++i) {
      if (!FollowsSelectedPane(*this, i)) continue;
      DViewer* pane = ViewerH[static_cast<std::size_t>(i)];
      // The partner moves without an event of its own, so it never leads in turn.
      if (pane->SyncScroll() == 1) pane->ChangeImage(IntImg, Direction, true);
      SliceLine(pane->ViewerM(), shown);
    }
    MoveLinkedViewers(IntImg, Direction);
  });
}

void frmDicomViewerAdv::ViewerH_DoneFunction(int Index, const QString& FunctionDone) {
  (void)Index;
  PaneEvent("ViewerH_DoneFunction", [&] {
    if (FunctionDone == QLatin1String("Scroll")) {
      for (int i = 1; i <= 5; ++i)
        if (FollowsSelectedPane(*this, i)) ViewerH[static_cast<std::size_t>(i)]->Labels_RefreshAll();
    } else if (FunctionDone == QLatin1String("Magnify")) {
      SetIsMagnifyingImage(false);
      ViewerMagnify_->hide();
    }
  });
}

void frmDicomViewerAdv::ViewerH_ShowContext(int Index, int X, int Y) {
  (void)Index;  // the panel goes by the selected pane
  PaneEvent("ViewerH_ShowContext", [&] {
    const DViewer* pane = CurrentViewerH();
    paneevents::ContextPlacement p;
    p.paneLeft = pane->x();
    p.paneTop = pane->y();
    p.X = X;
    p.Y = Y;
    p.panelWidth = fraContextA->width();
    p.panelHeight = fraContextA->height();
    p.scaleWidth = width();
    p.scaleHeight = height();
    fraContextA->move(paneevents::ContextPanelPlace(p));
    fraContextA->raise();
    fraContextA->show();
  });
}

void frmDicomViewerAdv::ViewerH_ViewerKeypressed(int Index, int KeyAscii) {
  (void)Index;
  PaneEvent("ViewerH_ViewerKeypressed", [&] {
    const paneevents::PaneKeyAction action = paneevents::KeyAction(KeyAscii);
    switch (action.key) {
      case paneevents::PaneKey::MouseFunction:
        StartMouseFunction(static_cast<std::int16_t>(action.tool));
        break;
      case paneevents::PaneKey::SliceAll:
        cmdSliceAll_Click();
        break;
      case paneevents::PaneKey::StretchToFit:
        cmdStretchtoFit_Click();
        break;
      case paneevents::PaneKey::Result:
        cmdResult_Click();
        break;
      case paneevents::PaneKey::ExamInfoFocusClose:
        ShowExamInfo();
        cmdImgInfoClose->setFocus();
        break;
      case paneevents::PaneKey::ExamInfo:
        ShowExamInfo();
        break;
      case paneevents::PaneKey::NewViewer:
        cmdNewViewer_Click();
        break;
      case paneevents::PaneKey::None:
        break;
    }
  });
}

void frmDicomViewerAdv::ViewerH_ViewerSelected(int Index) {
  if (Index < 1 || Index > 5 || Index == ViewerMSel) return;
  PaneEvent("ViewerH_ViewerSelected", [&] {
    if (ViewerMSel >= 1 && ViewerMSel <= 5) ViewerH[static_cast<std::size_t>(ViewerMSel)]->SetFormSelected(false);
    // The selection moves first: the boxes below write their values back into the selected
    // pane, which must be the new one.
    ViewerMSel = static_cast<std::int16_t>(Index);
    DViewer* pane = ViewerH[static_cast<std::size_t>(Index)];
    // Setting a box runs its click handler, as the user's click would.
    optAllChange->setChecked(pane->ChangeAll == 1);
    optAllChange_Click();
    if (pane->MouseWheelFunction == 0) {
      optWheelZoom();
      optWheelZoom_Click();
    } else if (pane->MouseWheelFunction == 1) {
      optWheelNextImage();
      optWheelNextImage_Click();
    }
    pane->SetFormSelected(true);
    // The information panel on show follows the selection: it shows the exam result entry and
    // "Print Result" now act on.
    if (!fraImgInfo->isHidden() && pane->MyobjExam) ShowExamInfo();
  });
}

void frmDicomViewerAdv::cmdSliceAll_Click() {
  // The "Slice" button has no command of its own yet; the key "S" reaches it all the same.
}

void frmDicomViewerAdv::cmdStretchtoFit_Click() {
  PaneEvent("cmdStretchtoFit_Click", [&] {
    DViewer* pane = CurrentViewerH();
    const DicomImages& images = pane->ViewerM()->Images();
    if (images.Count() == 0) return;
    if (pane->ChangeAll == 1) {
      for (int i = 1; i <= images.Count(); ++i) images.Item(i)->StretchToFit = true;
    } else if (const std::shared_ptr<DicomImage> image = pane->ShownImage()) {
      image->StretchToFit = true;
    }
    pane->ViewerM()->Refresh();
  });
}

}  // namespace tavren::client

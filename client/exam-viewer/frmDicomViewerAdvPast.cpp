// The exam viewer's past exams (the patient's other studies in the exam tree, the newest opened
// at once on request) and the windows linked to it: the past-exam window, the secondary view and
// the history search window.
#include "frmDicomViewerAdv.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/LogRoutines.h"

#include <QLabel>
#include <QPushButton>

namespace tavren::client {

// Lists the patient's other studies in the tree and, if the settings ask for it, opens the first
// of them. cmdTools2[0] is hidden first and comes back when at least one study is found. A
// selected pane without an exam is an error, but an exam lacking a patient ID or study UID just
// ends the check.
void frmDicomViewerAdv::CheckPast() {
  ClientState& s = Client();
  cmdTools2[0]->hide();
  if (s.NoDatabaseMode == 1) return;
  DViewer* selected = CurrentViewerH();
  if (!selected->MyobjExam) throw ClientError(QStringLiteral("Object variable or With block variable not set"));
  // Copied now because opening a past study below can select another pane.
  const QString patientId = selected->MyobjExam->PatientID;
  const QString studyUid = selected->MyobjExam->StudyUID;
  const QString modality = selected->MyobjExam->Modality;
  if (patientId.isEmpty() || studyUid.isEmpty()) return;

  db::Cursor rows = clsExam::PastStudies(patientId, studyUid);
  if (!rows.ok()) throw ClientError(rows.error());
  if (!rows.next()) {
    lblNoPrev->show();
    return;
  }
  cmdTools2[0]->show();

  // The list object serves the tree only; a pane that opens a past study gets its own.
  auto list = std::make_shared<clsExam>();
  AttachExamTree(*list);
  bool opened = false;
  const bool openLast = s.Options.value(QStringLiteral("chkAutoOpenLastExam")) == 1;
  const bool dualMonitor = s.Options.value(QStringLiteral("chkOpenSecondary")) == 1;
  // Keeps linked windows from opening further windows in turn. The contains test also covers
  // "OTHER EXAM SPLIT".
  const bool mayOpen = !ViewerType.contains(QLatin1String("OTHER EXAM")) && ViewerType != QLatin1String("SECONDARY VIEW") &&
                       ViewerType != QLatin1String("MULTI VIEW");
  // The test above has already moved the cursor to the first row, so the row is handled before
  // next() is called again; a plain while loop would lose it.
  do {
    const QString pastUid = rows.text(QStringLiteral("StudyUID"));
    const std::optional<QDate> date = rows.date(QStringLiteral("StudyDate"));
    list->AddStudyTree(pastUid, rows.text(QStringLiteral("PatientID_FKey")), rows.text(QStringLiteral("StudyDescription")),
                       date ? clsExam::DateText(*date) : QString());
    // One list object serves all the rows, so its StudyUID must be changed before the series are
    // loaded.
    list->StudyUID = pastUid;
    list->LoadgrdSeries();
    if (openLast && !opened && mayOpen) {
      if (dualMonitor) {
        if (!past_) past_ = qobject_cast<frmDicomViewerAdv*>(NewForm(QStringLiteral("frmDicomViewerAdv")));
        if (!past_) throw ClientError(QStringLiteral("The exam viewer window is not available."));
        // Set before LoadData, so that the window already counts as a linked one while it loads.
        past_->ViewerType = QStringLiteral("OTHER EXAM");
        past_->LoadData(pastUid);
        past_->show();
      } else if (modality == QLatin1String("CR")) {
        cmdViewConfig_Click(s.Settings.chkPortraitMonitor == 1 ? 3 : 2);
        // Selects the second pane, so that CurrentViewerH() below puts the past study beside the
        // current exam and not over it.
        ViewerMSel = 2;
        // The shared list takes another StudyUID with the next row, which would change the exam
        // under this pane.
        auto shown = std::make_shared<clsExam>();
        AttachExamTree(*shown);
        shown->StudyUID = pastUid;
        shown->GetExamInfo();
        shown->LoadgrdSeries();
        DViewer* pane = CurrentViewerH();
        pane->MyobjExam = shown;
        pane->LoadSeriesNo(1);
        pane->AddCaption(QStringLiteral("(Past Exam)"));
      }
      // Set after the first row even if neither branch opened anything, so later rows are listed
      // but not opened.
      opened = true;
    }
  } while (rows.next());
  // Returns the selection to the first pane, since the past study may have moved it to the second.
  ViewerH_ViewerSelected(1);
}

void frmDicomViewerAdv::ChangeImage(int imgChange, int Direction, bool NoEvent) {
  // MoveLinkedViewers can thus call a linked window that has no pane selected yet.
  if (ViewerMSel == 0) return;
  CurrentViewerH()->ChangeImage(imgChange, Direction, NoEvent);
}

void frmDicomViewerAdv::MoveLinkedViewers(int IntImg, int Direction) {
  // A linked window moves only its own panes: an image change never travels back.
  if (ViewerType == QLatin1String("OTHER EXAM SPLIT") || ViewerType == QLatin1String("OTHER EXAM") ||
      ViewerType == QLatin1String("SECONDARY VIEW"))
    return;
  const ClientState& s = Client();
  // A flag may outlive its window (it is cleared only by that window's reset).
  if (s.PastExamViewerOpen && past_) past_->ChangeImage(IntImg, Direction, false);
  if (s.SecondaryViewerOpen && SecondaryViewer) {
    // The secondary window changes its own image first and then receives this window's current
    // image through Slice_Show.
    SecondaryViewer->ChangeImage(IntImg, Direction, false);
    SecondaryViewer->Slice_Show(CurrentImage());
  }
}

void frmDicomViewerAdv::CloseLinkedViewers() {
  ClientState& s = Client();
  // An empty type marks the viewer that owns a past-exam window. It runs on to the last branch and
  // closes the history search window too.
  if (ViewerType.isEmpty() && s.PastExamViewerOpen && past_) UnloadForm(past_);
  if (ViewerType == QLatin1String("SECONDARY VIEW")) {
    s.SecondaryViewerOpen = false;
    return;
  }
  if (ViewerType == QLatin1String("OTHER EXAM")) {
    s.PastExamViewerOpen = false;
  } else if (ViewerType == QLatin1String("OTHER EXAM SPLIT")) {
    // Runs before the flag is cleared and brings back the viewer this window was split from.
    RestoreSourceViewer();
    s.PastExamViewerOpen = false;
  } else if (ViewerType != QLatin1String("MULTI VIEW")) {
    if (auto* history = qobject_cast<QWidget*>(s.HistorySearchWindow.data())) UnloadForm(history);
  }
}

void frmDicomViewerAdv::RestoreSourceViewer() {
  // A handle of 0 means there is no source viewer. Otherwise the loaded forms are searched for the
  // handle, so a source that has been closed in the meantime simply matches nothing.
  if (SourceViewerHWND == 0) return;
  for (QWidget* form : LoadedForms()) {
    if (FormHandle(form) != SourceViewerHWND) continue;
    form->showMaximized();
    if (auto* viewer = qobject_cast<frmDicomViewerAdv*>(form)) viewer->IsSplit = false;
  }
}

}  // namespace tavren::client

// The exam viewer's opening of a study (LoadData) and of a single file (OpenDICOMFile), the
// layouts, and closing the patient.
#include "frmDicomViewerAdv.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/Forms.h"
#include "client/core/ImageLocation.h"
#include "client/core/LogRoutines.h"
#include "client/exam-viewer/PaneArrangement.h"
#include "client/exam-viewer/ViewerRules.h"
#include "client/imaging/VolumeView.h"
#include "client/viewer-control/frm3D.h"
#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace tavren::client {

namespace tags = dicom::tags;

namespace {

// Re-enables the close buttons however LoadData ends.
class CloseButtonsBack {
 public:
  CloseButtonsBack(QPushButton* a, QPushButton* b) : a_(a), b_(b) {}
  ~CloseButtonsBack() {
    if (a_) a_->setEnabled(true);
    if (b_) b_->setEnabled(true);
  }
  CloseButtonsBack(const CloseButtonsBack&) = delete;
  CloseButtonsBack& operator=(const CloseButtonsBack&) = delete;

 private:
  QPointer<QPushButton> a_, b_;
};

QString AttributeText(const DicomImage& image, dicom::DicomTag tag) {
  return image.Attributes().Item(tag).Value().toString().trimmed();
}

}  // namespace

void frmDicomViewerAdv::LoadStep(const std::function<void()>& step) {
  // A step whose condition cannot be evaluated fails inside here too, so the step it guards
  // is skipped rather than run.
  try {
    step();
  } catch (const std::exception& e) {
    ui::prompts().message(ErrorDescription(e).toStdString());
  }
}

void frmDicomViewerAdv::LoadData(const QString& StudyUID) {
  EnsureLoaded();
  ClientState& s = Client();
  CloseButtonsBack closeButtons(cmdCloseExam, cmdClosePatient);
  // The exam model's own steps hide the wait window started below; a load that failed before
  // them must not leave it up, nor the study search that waits while it is shown.
  struct ProgressDown {
    ~ProgressDown() {
      if (Client().ProgressShown) HideProgress();
    }
  } progressDown;
  // The opener's row is for this opening only: an opener that names no row (the HIS patient
  // search, a past exam, the shell's open calls, a second window) must not get the study and
  // patient of the row opened before it.
  struct RowHandedOver {
    ExamPtr& row;
    ~RowHandedOver() { row.reset(); }
  } rowHandedOver{DICOMObjExamPtr};
  // The exam the opener asked for: its search row names the modality (a study of a CT and an MR
  // series is listed once per modality); an opener without a row opened the first series' one.
  QString openedModality;
  LoadStep([&] {
    const clsExam& row = DICOMObjExam();
    if (row.StudyUID.trimmed() == StudyUID.trimmed() && row.Modality != QLatin1String("DefModality"))
      openedModality = row.Modality;
  });
  LoadStep([&] {
    cmdCloseExam->setEnabled(false);
    cmdClosePatient->setEnabled(false);
  });
  LoadStep([&] { LoadStartTime = QDateTime::currentDateTime(); });
  LoadStep([&] { ResetViewer(); });
  LoadStep([&] {
    ShowProgress(0);
    show();
    QApplication::processEvents();
  });
  LoadStep([&] { LoadExam(StudyUID); });
  const auto exam = [&]() -> clsExam& {
    const ExamPtr& e = CurrentViewerH()->MyobjExam;
    if (!e) throw ClientError(QStringLiteral("Object variable or With block variable not set"));
    return *e;
  };
  LoadStep([&] {
    clsExam& e = exam();
    const std::int16_t layout =
        ChooseLayout(e.Modality, e.SeriesCount(), e.ExamName, s.Settings.chkPortraitMonitor, s.Settings.chkBigLandscape);
    if (layout != 0) SetLayout(layout);
  });
  LoadStep([&] { CurrentViewerH()->LoadSeriesNo(1); });
  LoadStep([&] {
    if (openedModality.isEmpty()) openedModality = exam().Modality;
    openedStudy_ = StudyUID.trimmed();
    openedModality_ = openedModality;
  });
  LoadStep([&] { txtImageLoc->setText(exam().ImageLocation); });
  LoadStep([&] {
    if (!ViewerType.isEmpty()) return;
    if (auto* history = qobject_cast<QWidget*>(s.HistorySearchWindow.data())) UnloadForm(history);
  });
  LoadStep([&] {
    if (s.Settings.chkAutoSearchPast == 1 && ViewerType != QLatin1String("SECONDARY VIEW")) CheckPast();
  });
  LoadStep([&] {
    int nodes = 0;
    for (QTreeWidgetItemIterator it(TreeView1); *it; ++it) ++nodes;
    if (nodes > 3) {
      ViewerThumb->show();
      TreeView1->move(panes::ToPixels(panes::ToTwips(ViewerThumb->width()) + 1), TreeView1->y());
      exam().LoadThumbs(ViewerThumb);
      cmdExamList_Click();
    } else {
      ViewerThumb->hide();
      TreeView1->move(panes::ToPixels(1), TreeView1->y());
      cmdCloseExamList_Click();
    }
  });
  LoadStep([&] {
    ArrangePanes();
    FitTreeWidth();
  });
  LoadStep([&] {
    const double height = panes::ExamListFrameHeight(ExamListHeight(), panes::WindowHeightTwips(this));
    fraSeries->resize(fraSeries->width(), panes::ToPixels(height));
    PlaceExamList();
  });
  LoadStep([&] { IsShown = true; });
  LoadStep([&] {
    if (ViewerType == QLatin1String("SECONDARY VIEW")) s.SecondaryViewerOpen = true;
    if (ViewerType == QLatin1String("OTHER EXAM") || ViewerType == QLatin1String("OTHER EXAM SPLIT")) s.PastExamViewerOpen = true;
  });
  LoadStep([&] { CaptionClear(); });
  LoadStep([&] {
    if (isMinimized()) showMaximized();
  });
  LoadStep([&] {
    if (s.NoDatabaseMode == 0 && !ViewerType.contains(QLatin1String("OTHER EXAM")) &&
        ViewerType != QLatin1String("SECONDARY VIEW") && ViewerType != QLatin1String("MULTI VIEW") &&
        s.Options.value(QStringLiteral("chkAutoOpenResultEntry")) == 1 && !s.ViewOnlyMode)
      cmdResult_Click();
  });
  try {
    CurrentViewer()->setFocus();
  } catch (const std::exception&) {
  }
  LoadStep([&] { lblLoadTime->setText(QString::number(LoadStartTime.secsTo(QDateTime::currentDateTime())) + QLatin1Char('s')); });
  LoadStep([&] {
    if (chkAutoShowInfo->isChecked()) ShowExamInfo();
  });
  LoadStep([&] {
    cmdCloseExam->setEnabled(true);
    cmdClosePatient->setEnabled(true);
    SelectTree(3);
    CurrentViewerH()->Is3DImage = false;
  });
  LoadStep([&] { LoadSecondSeries(); });
  LoadStep([&] { SelectOpenedExam(); });
  LoadStep([&] {
    QApplication::processEvents();
    TreeView1->viewport()->update();
  });
}

void frmDicomViewerAdv::LoadExam(const QString& StudyUID) {
  DViewer* pane = CurrentViewerH();
  if (!pane->MyobjExam) {
    pane->MyobjExam = std::make_shared<clsExam>();
    AttachExamTree(*pane->MyobjExam);
  }
  clsExam& exam = *pane->MyobjExam;
  exam.CopyObject(DICOMObjExam(), exam);
  exam.StudyUID = StudyUID;
  if (Client().NoDatabaseMode != 1) exam.GetExamInfo();
  exam.AddPatTree(exam.PatientID, exam.PatientName());
  exam.AddStudyTree(StudyUID, exam.PatientID, exam.ExamName, clsExam::DateText(exam.StudyDate.date()));
  exam.LoadgrdSeries();
  DisplayObjExamInfo(exam);
}

void frmDicomViewerAdv::LoadSecondSeries() {
  const QString modality = CurrentViewerH()->MyobjExam ? CurrentViewerH()->MyobjExam->Modality : QString();
  const bool ct = modality == QLatin1String("CT");
  const bool bigCR = modality == QLatin1String("CR") && Client().Settings.chkBigLandscape == 1;
  if (!ct && !bigCR) return;
  if (ViewerThumb->Images().Count() > 1 && ViewerMSel != 2) {
    ViewerH_ViewerSelected(2);
    const std::shared_ptr<DicomImage> second = ViewerThumb->Images().Item(2);
    CurrentViewerH()->LoadSeries(second->SeriesInstanceUID(), second->StudyInstanceUID(),
                                 AttributeText(*second, tags::SeriesNumber), AttributeText(*second, tags::Modality));
  }
  if (ct && Client().Settings.chkAutoMPR == 1) AutoMPR();
}

bool frmDicomViewerAdv::ShowsOpenedExam(const DViewer* pane) const {
  return pane && pane->MyobjExam && !pane->Is3DImage && !openedModality_.isEmpty() &&
         pane->MyobjExam->StudyUID.trimmed() == openedStudy_ && pane->MyobjExam->Modality == openedModality_;
}

void frmDicomViewerAdv::SelectOpenedExam() {
  // Result entry and the other commands of the selected pane write to that pane's exam, and a
  // result is filed by modality: left on a second series of another modality, "Result Entry"
  // would file the text under the modality the user did not open. A second series of the same
  // modality is the same result, and its pane stays selected. Past exams beside the study are
  // never chosen.
  if (openedModality_.isEmpty() || ShowsOpenedExam(CurrentViewerH())) return;
  for (int i = 1; i <= 4; ++i)
    if (ViewerH[i]->Used && ShowsOpenedExam(ViewerH[i])) {
      ViewerH_ViewerSelected(i);
      return;
    }
}

ExamPtr frmDicomViewerAdv::ResultEntryExam() {
  DViewer* pane = CurrentViewerH();
  const ExamPtr& own = pane->MyobjExam;
  if (!own || pane->Is3DImage || openedModality_.isEmpty() || own->StudyUID.trimmed() != openedStudy_) return own;
  // Once made, the opened exam stays the one of its modality, so the window that result entry
  // opened for it before its series was on show (automatic result entry runs before the second
  // series loads) comes back rather than a second window on the same result.
  if (own->Modality == openedModality_) return openedExam_ ? openedExam_ : own;
  // Another modality of the study: the user's choice of pane where the opened one is on show too.
  for (int i = 1; i <= 4; ++i)
    if (ViewerH[i]->Used && ShowsOpenedExam(ViewerH[i])) return own;
  // Nowhere on show (its series is not the first and no second series was loaded, or not yet):
  // the study's exam under the modality the user opened, without the series on show.
  if (!openedExam_) {
    openedExam_ = std::make_shared<clsExam>();
    own->CopyObject(*own, *openedExam_);
    openedExam_->Modality = openedModality_;
    openedExam_->SeriesUID.clear();
    openedExam_->SeriesNum.clear();
    openedExam_->SeriesDesc.clear();
    openedExam_->MyfrmResultEntryDisplayed = openedExam_->MyfrmTechEntryDisplayed = false;
  }
  return openedExam_;
}

void frmDicomViewerAdv::AutoMPR() {
  // The images come from the selected pane's own series and exam (pane 2 after a second series,
  // else pane 1); when the pane gives no image, the step ends here.
  DViewer* source = CurrentViewerH();
  const auto make = [&] { return hooks().MakeMPRImage ? hooks().MakeMPRImage(*source) : source->MakeMPRImage(); };
  const std::shared_ptr<DicomImage> first = make();
  if (!first) return;
  const std::shared_ptr<DicomImage> second = make();
  if (!second) return;
  DViewer* target = ViewerH[3];
  target->ViewerM()->SetColumns(2);
  if (first->View3D()) first->View3D()->ResetView(VolumeView::Coronal);
  target->ViewerM()->Images().Add(first);
  if (!target->MyobjExam) target->MyobjExam = std::make_shared<clsExam>();
  target->MyobjExam->StudyUID = source->MyobjExam ? source->MyobjExam->StudyUID : QString();
  target->MyobjExam->GetExamInfo();
  target->Is3DImage = true;
  if (second->View3D()) second->View3D()->ResetView(VolumeView::Sagittal);
  target->ViewerM()->Images().Add(second);
  target->ViewerM()->SetColumns(2);
  // The pane's counter counts the two reformats, not what the pane showed before.
  target->IntImg = 0;
  target->ChangeImage(1, 0, true);
  // Each shows where the other cuts it.
  if (auto* window = DefaultFormAs<frm3D>(QStringLiteral("frm3D"))) {
    window->AddLabels(first, second);
    window->AddLabels(second, first);
  }
  target->ViewerM()->Refresh();
}


void frmDicomViewerAdv::OpenDICOMFile(const QString& Filename) {
  if (Filename.isEmpty()) return;
  EnsureLoaded();
  try {
    show();
    // A stored path in its logical form ("D:\IMAGES\...") is read where the archive keeps it.
    QString path = Filename;
    if (path.size() > 2 && path[1] == QLatin1Char(':')) {
      QString why;
      path = ImageFilePath(path, &why);
      if (path.isEmpty()) throw ClientError(why);
    }
    DViewer* pane = CurrentViewerH();
    std::string why;
    if (!pane->ViewerM()->Images().ReadFile(path.toStdString(), &why))
      throw ClientError(QStringLiteral("Cannot show ") + path + QStringLiteral(": ") + QString::fromStdString(why));
    pane->IntImg = 1;
    show();
    pane->RefreshLabels();
    pane->ViewerM()->Refresh();
    pane->StartMouseF();
    pane->sNewImg();
    SetLayout(1);
    ArrangePanes();
  } catch (const std::exception& e) {
    // Callers reach this through the window factory by name; the failure ends here in the log.
    LogMessage(QStringLiteral("OpenDICOMFile ") + ErrorDescription(e));
  }
}

void frmDicomViewerAdv::ClosePatient() {
  Client().StopRequested = true;
  try {
    ResetViewer();
  } catch (const std::exception& e) {
    LogMessage(QStringLiteral("ClosePatient ") + ErrorDescription(e));
  }
}

void frmDicomViewerAdv::SetLayout(std::int16_t Mode) {
  int layout = LayoutMode;
  panes::PaneFlags used{};
  for (int i = 1; i <= 5; ++i) used[static_cast<std::size_t>(i - 1)] = ViewerH[i]->Used;
  if (!panes::SetLayout(Mode, layout, used)) return;
  LayoutMode = static_cast<std::int16_t>(layout);
  for (int i = 1; i <= 5; ++i) ViewerH[i]->Used = used[static_cast<std::size_t>(i - 1)];
}

void frmDicomViewerAdv::cmdViewConfig_Click(int Index) {
  SetLayout(static_cast<std::int16_t>(Index));
  ArrangePanes();
}

void frmDicomViewerAdv::cmdExamList_Click() {
  fraSeries->show();
  Picture3->show();
  picResizeTop->show();
  fraSeries->raise();
  Picture3->raise();
  picResizeTop->raise();
}

void frmDicomViewerAdv::cmdCloseExamList_Click() {
  fraSeries->hide();
  Picture3->hide();
  picResizeTop->hide();
  fraSeries->lower();
  Picture3->lower();
  picResizeTop->lower();
}

}  // namespace tavren::client

/*
 * Shows one study or one file in a single viewer pane, under a bar with the wheel options, the
 * full-screen box and an image counter. LoadData fills an exam and the form's own tree, then hands
 * the exam to the pane and loads series 1. OpenDICOMFile goes past the exam and reads a file
 * straight into the pane's image collection. Both log a failure and return normally, so a caller
 * learns of it only from the log.
 */
#include "StandInForms.h"

#include "client/core/ClientState.h"
#include "client/core/ImageLocation.h"
#include "client/core/LogRoutines.h"
#include "client/viewer-control/LabelForm.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tavren::client {

frmDicomViewerAdv::frmDicomViewerAdv(QWidget* parent) : ClientForm(QStringLiteral("frmDicomViewerAdv"), parent) {
  setWindowTitle(QStringLiteral("DICOM Viewer"));
  ViewerH1 = new DViewer(this);
  ViewerH1->setObjectName(QStringLiteral("ViewerH1"));
  ViewerH1->SetShowFrame(true);
  lblInfo = new QLabel(this);
  lblInfo->setObjectName(QStringLiteral("lblInfo"));
  optWheelNextImage_ = new QRadioButton(QStringLiteral("Next Image"), this);
  optWheelNextImage_->setObjectName(QStringLiteral("optWheelNextImage"));
  optWheelZoom_ = new QRadioButton(QStringLiteral("Zoom"), this);
  optWheelZoom_->setObjectName(QStringLiteral("optWheelZoom"));
  chkFullScreen_ = new QCheckBox(QStringLiteral("Full Screen (F11)"), this);
  chkFullScreen_->setObjectName(QStringLiteral("chkFullScreen"));
  auto* bar = new QHBoxLayout;
  bar->addWidget(optWheelNextImage_);
  bar->addWidget(optWheelZoom_);
  bar->addWidget(chkFullScreen_);
  bar->addWidget(lblInfo, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(bar);
  layout->addWidget(ViewerH1, 1);
  // Keeps the counter in step when the pane changes its image by itself; the second argument of
  // the signal is not used. With `this` as context the connection ends with the form.
  connect(ViewerH1, &DViewer::ImageChanged, this,
          [this](int image, int) { lblInfo->setText(QStringLiteral("%1 / %2").arg(image).arg(ViewerH1->MyViewerM->Images().Count())); });
  resize(800, 600);
}

void frmDicomViewerAdv::LoadData(const QString& StudyUID) {
  studyUID_ = StudyUID;
  try {
    // A fresh tree drops the nodes of the study loaded before. The exam gets the address of this
    // member, not a tree of its own.
    tree_ = ExamTreeList();
    auto exam = std::make_shared<clsExam>();
    exam->myTreeView = &tree_;
    exam->StudyUID = StudyUID;
    // Until here the exam has only its StudyUID; the patient and study fields that label the tree
    // nodes are read after this call.
    exam->GetExamInfo();
    exam->AddPatTree(exam->PatientID, exam->PatientName());
    exam->AddStudyTree(exam->StudyUID, exam->PatientID, exam->ExamName, clsExam::DateText(exam->StudyDate.date()));
    exam->LoadgrdSeries();
    // Leaving here keeps the pane's earlier exam and images, although studyUID_ already names the
    // new study.
    if (exam->SeriesCount() == 0) {
      LogMessage(QStringLiteral("No images for study ") + StudyUID);
      return;
    }
    ViewerH1->MyobjExam = exam;
    ViewerH1->LoadSeriesNo(1);
    lblInfo->setText(ViewerH1->lblImgCount->text());
  } catch (const std::exception& e) {
    LogMessage(QStringLiteral("LoadData ") + ErrorDescription(e));
  }
}

void frmDicomViewerAdv::OpenDICOMFile(const QString& FileName) {
  if (FileName.isEmpty()) return;
  try {
    ViewerH1->Init();
    // A stored path in its logical form ("D:\IMAGES\...") is read where the archive keeps it.
    QString path = FileName;
    // A drive letter puts the colon at index 1 and sends the path through ImageFilePath; any other
    // path is read as it stands. An empty result ends the call with the reason in the log.
    if (path.size() > 2 && path[1] == QLatin1Char(':')) {
      QString why;
      path = ImageFilePath(path, &why);
      if (path.isEmpty()) {
        LogMessage(why);
        return;
      }
    }
    std::string why;
    if (!ViewerH1->MyViewerM->Images().ReadFile(path.toStdString(), &why)) {
      LogMessage(QStringLiteral("Cannot show ") + path + QStringLiteral(": ") + QString::fromStdString(why));
      return;
    }
    ViewerH1->SetSmoothing();
    ViewerH1->AdjustGrid();
    lblInfo->setText(ViewerH1->lblImgCount->text());
  } catch (const std::exception& e) {
    LogMessage(QStringLiteral("OpenDICOMFile ") + ErrorDescription(e));
  }
}

void frmDicomViewerAdv::StartMouseFunction(std::int16_t Index) {
  // Until the mouse tools come, the stand-in only remembers the tool of each button: the tool
  // table decides which; here the last two asked for stand as left and right.
  mouseL_ = mouseR_;
  // Starting from 0 and 0, calls with 1 and then 2 leave 1 on the left and 2 on the right.
  mouseR_ = Index;
}

void frmDicomViewerAdv::optWheelNextImage() { optWheelNextImage_->setChecked(true); }
void frmDicomViewerAdv::optWheelZoom() { optWheelZoom_->setChecked(true); }
int frmDicomViewerAdv::chkFullScreen() const { return chkFullScreen_->isChecked() ? 1 : 0; }
void frmDicomViewerAdv::SetChkFullScreen(int value) { chkFullScreen_->setChecked(value != 0); }

QJsonObject frmDicomViewerAdv::scriptState() const {
  // There may be no current image; the dump then has an empty file name.
  const auto image = ViewerH1->CurrentImage();
  return {{QStringLiteral("StudyUID"), studyUID_},
          {QStringLiteral("image"), ViewerH1->IntImg},
          {QStringLiteral("images"), ViewerH1->MyViewerM->Images().Count()},
          {QStringLiteral("file"), image ? QString::fromStdString(image->Path()) : QString()},
          {QStringLiteral("ViewerH1"), ViewerH1->scriptState()}};
}

void RegisterViewerForms() {
  RegisterFormType(QStringLiteral("frmDicomViewerAdv"), [] { return new frmDicomViewerAdv; });
  // The label windows are registered along with the viewer, so one call covers both.
  RegisterLabelWindows();
}

}  // namespace tavren::client

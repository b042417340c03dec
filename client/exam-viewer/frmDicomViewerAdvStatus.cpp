// The exam viewer's status line (the stored result, the HIS view of the patient) and its actions
// on the study: quality and void marks, technologist entry, deleting one image from the index.

#include "client/exam-viewer/frmDicomViewerAdv.h"

#include "client/core/Forms.h"
#include "client/exam-viewer/PaneArrangement.h"
#include "platform/ui/ControlNames.h"

#include <QCheckBox>
#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>

namespace tavren::client {

void frmDicomViewerAdv::BuildStatusControls() {
  using ui::named;
  const auto place = [](QWidget* w, int left, int top, int width, int height) {
    w->setGeometry(panes::ToPixels(left), panes::ToPixels(top), panes::ToPixels(width), panes::ToPixels(height));
  };
  txtQAPassed->setText(QStringLiteral("Q.A. Passed"));
  txtStudyDeleted->setText(QStringLiteral("Study VOID"));
  chkQualityOK = named(new QCheckBox(QStringLiteral("&Quality Assurance Passed"), fraImgInfo), "chkQualityOK");
  place(chkQualityOK, 60, 1140, 3000, 300);
  cmdTechEntry = named(new QPushButton(QStringLiteral("Technologist Entry"), fraImgInfo), "cmdTechEntry");
  place(cmdTechEntry, 3100, 1140, 1500, 300);
  cmdPrintResult = named(new QPushButton(QStringLiteral("Print Result"), fraImgInfo), "cmdPrintResult");
  place(cmdPrintResult, 4650, 1140, 1250, 300);
  txtIdNum = named(new QLineEdit(fraImgInfo), "txtIdNum");
  place(txtIdNum, 60, 1460, 2000, 300);
  txtHISInfo = named(new QPlainTextEdit(fraImgInfo), "txtHISInfo");
  txtHISInfo->setReadOnly(true);
  txtHISInfo->setAutoFillBackground(true);
  place(txtHISInfo, 60, 5140, 5880, 900);
  txtHISInfo2 = named(new QTextEdit(fraImgInfo), "txtHISInfo2");
  txtHISInfo2->setReadOnly(true);
  place(txtHISInfo2, 60, 6080, 5880, 1500);
  fraImgInfo->resize(fraImgInfo->width(), panes::ToPixels(7700));
  cmdDeleteImage = named(new QPushButton(QStringLiteral("Delete Image"), fraTools[3]), "cmdDeleteImage");
  cmdDeleteImage->setFocusPolicy(Qt::NoFocus);
  place(cmdDeleteImage, 60, 1500, 2880, 360);

  connect(chkQualityOK, &QCheckBox::clicked, this, [this] { chkQualityOK_Click(); });
  connect(cmdTechEntry, &QPushButton::clicked, this, [this] { cmdTechEntry_Click(); });
  connect(cmdQAPassed, &QPushButton::clicked, this, [this] { cmdQAPassed_Click(); });
  connect(cmdDelStudy, &QPushButton::clicked, this, [this] { cmdDelStudy_Click(); });
  connect(cmdDeleteImage, &QPushButton::clicked, this, [this] { cmdDeleteImage_Click(); });
  connect(cmdPrintResult, &QPushButton::clicked, this, [this] { cmdPrintResult_Click(); });
  connect(cmdCloseExam, &QPushButton::clicked, this, [this] { cmdCloseExam_Click(); });
}

void frmDicomViewerAdv::ShowInterpretation() {}

void frmDicomViewerAdv::CheckHISPatient() {}

void frmDicomViewerAdv::ShowQAState(const QString& Mark) {
  const bool passed = Mark == QLatin1String("Q");
  cmdQAPassed->setText(passed ? QStringLiteral("Reset Quality Assurance") : QStringLiteral("Pass Quality Assurance"));
  txtQAPassed->setVisible(passed);
}

void frmDicomViewerAdv::ShowVoidState(const QString& Mark) {
  const bool isVoid = Mark == QLatin1String("V");
  cmdDelStudy->setText(isVoid ? QStringLiteral("Undo VOID Study") : QStringLiteral("VOID Study"));
  txtStudyDeleted->setVisible(isVoid);
}

QString frmDicomViewerAdv::Description(const DicomDataSet& Study) const {
  // The imaging component's data set carries no name of its own, so every study is "STUDY".
  QString text = QStringLiteral("STUDY");
  const DicomAttribute date = Study.Attributes().Item(0x0008, 0x0020);
  if (date.Exists()) text += QStringLiteral(" on ") + date.Value().toString();
  return text;
}

void frmDicomViewerAdv::chkQualityOK_Click() {}
void frmDicomViewerAdv::cmdTechEntry_Click() {}
void frmDicomViewerAdv::cmdQAPassed_Click() {}
void frmDicomViewerAdv::cmdDelStudy_Click() {}
void frmDicomViewerAdv::cmdDeleteImage_Click() {}
void frmDicomViewerAdv::cmdCloseExam_Click() { UnloadForm(this); }

}  // namespace tavren::client

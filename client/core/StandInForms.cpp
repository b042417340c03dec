/*
 * Shows DICOM images one at a time in a window that can be opened for a study or for a single
 * file. Both entries fill the same file list and hand over to showImage, which resolves the path,
 * decodes the first frame and puts it on the label; the previous and next buttons go through it
 * too. The current index is -1 until an image has been chosen, and showImage ignores an index
 * outside the list, so its callers need no range checks.
 */
#include "StandInForms.h"

#include "ClientState.h"
#include "DbRoutines.h"
#include "ImageLocation.h"
#include "LogRoutines.h"

#include "platform/db/Connection.h"
#include "platform/ui/PromptService.h"
#include "viewer/imaging/MCDicomFile.h"
#include "viewer/imaging/qt/MCDisplayBitmap.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tavren::client {

namespace {

QString table(const char* name) { return ClientTable("DICOM", name); }

}  // namespace

// ---- frmDicomViewerAdv ----

frmDicomViewerAdv::frmDicomViewerAdv(QWidget* parent) : ClientForm(QStringLiteral("frmDicomViewerAdv"), parent) {
  setWindowTitle(QStringLiteral("DICOM Viewer"));
  ViewerH1 = new QLabel(this);
  ViewerH1->setObjectName(QStringLiteral("ViewerH1"));
  ViewerH1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblInfo = new QLabel(this);
  lblInfo->setObjectName(QStringLiteral("lblInfo"));
  cmdPrevImage = new QPushButton(QStringLiteral("<"), this);
  cmdPrevImage->setObjectName(QStringLiteral("cmdPrevImage"));
  cmdNextImage = new QPushButton(QStringLiteral(">"), this);
  cmdNextImage->setObjectName(QStringLiteral("cmdNextImage"));
  auto* bar = new QHBoxLayout;
  bar->addWidget(cmdPrevImage);
  bar->addWidget(cmdNextImage);
  bar->addWidget(lblInfo, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(bar);
  layout->addWidget(ViewerH1, 1);
  connect(cmdPrevImage, &QPushButton::clicked, this, &frmDicomViewerAdv::cmdPrevImage_Click);
  connect(cmdNextImage, &QPushButton::clicked, this, &frmDicomViewerAdv::cmdNextImage_Click);
  resize(800, 600);
}

// The list and index are reset before the query, so after a failed or empty read the buttons have
// nothing to step through.
void frmDicomViewerAdv::LoadData(const QString& StudyUID) {
  studyUID_ = StudyUID;
  files_.clear();
  current_ = -1;
  db::Connection* c = Client().DBConnection;
  // Without a connection the SQLite dialect stands in, so that the statement text can still be
  // built.
  const db::Dialect d = c ? c->dialect() : db::Dialect(db::Backend::SQLite);
  // The first series by its number, its images by theirs.
  auto rows = RunOnClient(db::Statement(
      QStringLiteral("SELECT I.Filename FROM %1 I WHERE I.SeriesUID_FKey = (SELECT SE.SeriesUID FROM %2 SE "
                     "WHERE SE.StudyUID_FKey = ? ORDER BY %3, SE.SeriesUID%4) ORDER BY %5, I.InstanceUID")
          .arg(table("ImageTable"), table("SeriesTable"), d.safeInteger(QStringLiteral("SE.SeriesNumber")), d.limit(1),
               d.safeInteger(QStringLiteral("I.InstanceNumber"))),
      {StudyUID}));
  if (!rows.ok()) {
    LogMessage(rows.error());
    return;
  }
  while (rows.next()) files_ << rows.text(QStringLiteral("Filename"));
  if (files_.isEmpty()) {
    LogMessage(QStringLiteral("No images for study ") + StudyUID);
    return;
  }
  showImage(0);
}

// Replaces the list with this one file, so both buttons then lead outside the list and do nothing.
void frmDicomViewerAdv::OpenDICOMFile(const QString& FileName) {
  if (FileName.isEmpty()) return;
  files_ = {FileName};
  showImage(0);
}

// At the first image this asks for index -1, which showImage drops without changing the current
// one.
void frmDicomViewerAdv::cmdPrevImage_Click() { showImage(current_ - 1); }
void frmDicomViewerAdv::cmdNextImage_Click() { showImage(current_ + 1); }

void frmDicomViewerAdv::showImage(int index) {
  if (index < 0 || index >= files_.size()) return;
  // Set before the file is read, so an unreadable image does not block the way: if the third one
  // fails, next still goes on to the fourth.
  current_ = index;
  // A stored path in its logical form ("D:\IMAGES\...") is read where the archive keeps it.
  QString path = files_[index];
  // A colon as second character marks the logical form, as in "D:\IMAGES\1.dcm". Other paths, such
  // as one beginning with a slash, are opened as given.
  if (path.size() > 2 && path[1] == QLatin1Char(':')) {
    QString why;
    path = ImageFilePath(path, &why);
    if (path.isEmpty()) {
      LogMessage(why);
      return;
    }
  }
  imaging::MCDicomFile dicom;
  imaging::MCBitmap* frame = dicom.OpenOnDemand(path.toStdString(), true) ? dicom.GetFrame(0) : nullptr;
  // Covers a file that did not open, one without a first frame and a frame without pixel data,
  // before the conversion dereferences the frame.
  if (!frame || !frame->GetBlock()) {
    LogMessage(QStringLiteral("Cannot show ") + path);
    return;
  }
  // The conversion reads the frame together with its file object, so it runs while dicom is still
  // in scope. It is also told whether the image is MONOCHROME1, where the lowest value is
  // displayed as white.
  const QImage image = imaging::MCBitmapToGdiplusBitmap(*frame, &dicom, dicom.dicom.IsMonochrome1(), false);
  ViewerH1->setPixmap(QPixmap::fromImage(image));
  lblInfo->setText(QStringLiteral("%1 / %2").arg(index + 1).arg(files_.size()));
}

QJsonObject frmDicomViewerAdv::scriptState() const {
  // Where the image's top left corner stands in the window, so a grab can be probed.
  const QPoint origin = ViewerH1->mapTo(this, QPoint(0, 0));
  // The image number counts from 1 like the label, so 0 means that none is chosen. A current index
  // of 0 or more always lies within files_, because showImage checks it and LoadData resets it
  // along with the list.
  return {{QStringLiteral("StudyUID"), studyUID_},
          {QStringLiteral("imageX"), origin.x()},
          {QStringLiteral("imageY"), origin.y()},
          {QStringLiteral("image"), current_ + 1},
          {QStringLiteral("images"), static_cast<int>(files_.size())},
          {QStringLiteral("file"), current_ >= 0 ? files_[current_] : QString()}};
}

void RegisterStandInForms() {
  // StartByViewerType asks for the window by this exact name through ShowForm. It is created
  // without a parent.
  RegisterFormType(QStringLiteral("frmDicomViewerAdv"), [] { return new frmDicomViewerAdv; });
}

}  // namespace tavren::client

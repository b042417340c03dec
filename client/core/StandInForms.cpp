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

enum Column { colStatus, colPatientID, colName, colDate, colModality, colAccession, colDescription, colStudyUID, colCount };

QString table(const char* name) { return ClientTable("DICOM", name); }

}  // namespace

// ---- frmSearchExamAdv ----

frmSearchExamAdv::frmSearchExamAdv(QWidget* parent) : ClientForm(QStringLiteral("frmSearchExamAdv"), parent) {
  setWindowTitle(QStringLiteral("Search Exam"));
  txtHospNum = new QLineEdit(this);
  txtHospNum->setObjectName(QStringLiteral("txtHospNum"));
  cmdSearch = new QPushButton(QStringLiteral("&Search"), this);
  cmdSearch->setObjectName(QStringLiteral("cmdSearch"));
  fgridPacs = new QTableWidget(0, colCount, this);
  fgridPacs->setObjectName(QStringLiteral("fgridPacs"));
  fgridPacs->setHorizontalHeaderLabels({QStringLiteral("Status"), QStringLiteral("Patient ID"), QStringLiteral("Name"),
                                        QStringLiteral("Date"), QStringLiteral("Modality"), QStringLiteral("Accession"),
                                        QStringLiteral("Description"), QStringLiteral("StudyUID")});
  fgridPacs->setColumnHidden(colStudyUID, true);
  fgridPacs->setSelectionBehavior(QAbstractItemView::SelectRows);
  fgridPacs->setEditTriggers(QAbstractItemView::NoEditTriggers);
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(QStringLiteral("Hosp. No."), this));
  top->addWidget(txtHospNum);
  top->addWidget(cmdSearch);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(fgridPacs);
  connect(cmdSearch, &QPushButton::clicked, this, &frmSearchExamAdv::cmdSearch_Click);
  connect(fgridPacs, &QTableWidget::cellDoubleClicked, this, &frmSearchExamAdv::fgridPacs_DblClick);
  resize(800, 500);
}

void frmSearchExamAdv::cmdSearch_Click() {
  fgridPacs->setRowCount(0);
  // Patient ID compared as the archive compares names: case and trailing blanks ignored.
  db::Connection* c = Client().DBConnection;
  const db::Dialect d = c ? c->dialect() : db::Dialect(db::Backend::SQLite);
  QString sql = QStringLiteral("SELECT ST.StudyUID, ST.PatientID_FKey, ST.StudyDate, ST.AccessionNumber, ST.StudyDescription, "
                               "P.Name_Last, P.Name_First, P.Name_Middle, "
                               "(SELECT MIN(SE.Modality) FROM %1 SE WHERE SE.StudyUID_FKey = ST.StudyUID) AS Modality "
                               "FROM %2 ST LEFT JOIN %3 P ON P.PatientID = ST.PatientID_FKey")
                    .arg(table("SeriesTable"), table("StudyTable"), table("PatientTable"));
  db::Statement s(sql);
  if (!txtHospNum->text().trimmed().isEmpty()) {
    s.sql += QStringLiteral(" WHERE ") + d.textEquals(QStringLiteral("ST.PatientID_FKey"));
    s.bind(db::Dialect::textValue(txtHospNum->text()));
  }
  s.sql += QStringLiteral(" ORDER BY ST.StudyDate DESC, ST.StudyUID");
  auto rows = RunOnClient(s);
  if (!rows.ok()) {
    LogMessage(rows.error());
    return;
  }
  while (rows.next()) {
    const int r = fgridPacs->rowCount();
    fgridPacs->insertRow(r);
    const QString name = rows.text(QStringLiteral("Name_Last")) + QStringLiteral(", ") + rows.text(QStringLiteral("Name_First")) +
                         QLatin1Char(' ') + rows.text(QStringLiteral("Name_Middle"));
    const QString cells[colCount] = {QString(), rows.text(QStringLiteral("PatientID_FKey")), name.trimmed(),
                                     rows.text(QStringLiteral("StudyDate")), rows.text(QStringLiteral("Modality")),
                                     rows.text(QStringLiteral("AccessionNumber")), rows.text(QStringLiteral("StudyDescription")),
                                     rows.text(QStringLiteral("StudyUID"))};
    for (int col = 0; col < colCount; ++col) fgridPacs->setItem(r, col, new QTableWidgetItem(cells[col]));
  }
}

void frmSearchExamAdv::SearchByHospNum(const QString& HospNum, bool IsPastExam) {
  txtHospNum->setText(HospNum);
  txtHospNum->setEnabled(false);
  isPastExam_ = IsPastExam;
  cmdSearch_Click();
  show();
}

void frmSearchExamAdv::OpenExam(bool NewWindow) {
  const int row = fgridPacs->currentRow();
  if (row < 0) return;
  const QString uid = fgridPacs->item(row, colStudyUID)->text();
  Client().FocusSearchOnStart = false;
  QObject* viewer = NewWindow ? NewForm(QStringLiteral("frmDicomViewerAdv")) : MyDicomViewer;
  if (!viewer) viewer = DefaultForm(QStringLiteral("frmDicomViewerAdv"));
  if (auto* w = qobject_cast<QWidget*>(viewer)) w->show();
  if (viewer) QMetaObject::invokeMethod(viewer, "LoadData", Q_ARG(QString, uid));
}

void frmSearchExamAdv::fgridPacs_DblClick() { OpenExam(false); }

void frmSearchExamAdv::hideEvent(QHideEvent* event) {
  ClientForm::hideEvent(event);
  Client().FocusSearchOnStart = false;
}

QJsonObject frmSearchExamAdv::scriptState() const {
  QJsonArray rows;
  for (int r = 0; r < fgridPacs->rowCount(); ++r)
    rows.append(QJsonObject{{QStringLiteral("PatientID"), fgridPacs->item(r, colPatientID)->text()},
                            {QStringLiteral("StudyUID"), fgridPacs->item(r, colStudyUID)->text()},
                            {QStringLiteral("Accession"), fgridPacs->item(r, colAccession)->text()}});
  return {{QStringLiteral("rows"), rows}};
}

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

void frmDicomViewerAdv::LoadData(const QString& StudyUID) {
  studyUID_ = StudyUID;
  files_.clear();
  current_ = -1;
  db::Connection* c = Client().DBConnection;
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

void frmDicomViewerAdv::OpenDICOMFile(const QString& FileName) {
  if (FileName.isEmpty()) return;
  files_ = {FileName};
  showImage(0);
}

void frmDicomViewerAdv::cmdPrevImage_Click() { showImage(current_ - 1); }
void frmDicomViewerAdv::cmdNextImage_Click() { showImage(current_ + 1); }

void frmDicomViewerAdv::showImage(int index) {
  if (index < 0 || index >= files_.size()) return;
  current_ = index;
  // A stored path in its logical form ("D:\IMAGES\...") is read where the archive keeps it.
  QString path = files_[index];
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
  if (!frame || !frame->GetBlock()) {
    LogMessage(QStringLiteral("Cannot show ") + path);
    return;
  }
  const QImage image = imaging::MCBitmapToGdiplusBitmap(*frame, &dicom, dicom.dicom.IsMonochrome1(), false);
  ViewerH1->setPixmap(QPixmap::fromImage(image));
  lblInfo->setText(QStringLiteral("%1 / %2").arg(index + 1).arg(files_.size()));
}

QJsonObject frmDicomViewerAdv::scriptState() const {
  // Where the image's top left corner stands in the window, so a grab can be probed.
  const QPoint origin = ViewerH1->mapTo(this, QPoint(0, 0));
  return {{QStringLiteral("StudyUID"), studyUID_},
          {QStringLiteral("imageX"), origin.x()},
          {QStringLiteral("imageY"), origin.y()},
          {QStringLiteral("image"), current_ + 1},
          {QStringLiteral("images"), static_cast<int>(files_.size())},
          {QStringLiteral("file"), current_ >= 0 ? files_[current_] : QString()}};
}

void RegisterStandInForms() {
  RegisterFormType(QStringLiteral("frmSearchExamAdv"), [] { return new frmSearchExamAdv; });
  RegisterFormType(QStringLiteral("frmDicomViewerAdv"), [] { return new frmDicomViewerAdv; });
}

}  // namespace tavren::client

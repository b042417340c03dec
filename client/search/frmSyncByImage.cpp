#include "frmSyncByImage.h"

#include "frmRemoteConnections.h"

#include "client/core/ClientState.h"
#include "client/core/Exam.h"
#include "client/core/FlexGrid.h"
#include "client/core/General.h"
#include "client/core/LogRoutines.h"
#include "platform/dicom/DicomQuery.h"
#include "platform/settings/Settings.h"
#include "platform/ui/ControlNames.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>

namespace tavren::client {

namespace tags = dicom::tags;

namespace {

// A blocking network call on a pool thread while this thread's events go on.
void runOffWindowThread(const std::function<void()>& work) {
  QEventLoop loop;
  bool done = false;
  QThreadPool::globalInstance()->start([&] {
    try {
      work();
    } catch (...) {
      // The calls report through their status.
    }
    QMetaObject::invokeMethod(
        &loop,
        [&] {
          done = true;
          loop.quit();
        },
        Qt::QueuedConnection);
  });
  while (!done) loop.exec();
}

}  // namespace

frmSyncByImage::frmSyncByImage(QWidget* parent) : SyncSiteForm(QStringLiteral("frmSyncByImage"), parent) {
  setWindowTitle(QStringLiteral("Image SYNC"));
  Grid2 = ui::named(new FlexGrid(this), "Grid2");
  Grid2->setFixedRows(0);
  Grid2->setCols(6);
  Grid2->setRows(0);
  Grid2->setEditTriggers(QAbstractItemView::NoEditTriggers);
  cmdCacheNow = ui::named(new QPushButton(QStringLiteral("Cache Now"), this), "cmdCacheNow");
  cmdCacheNow->setDefault(true);
  chkAutoOpen->hide();
  connect(cmdCacheNow, &QPushButton::clicked, this, &frmSyncByImage::cmdCacheNow_Click);

  auto* top = new QHBoxLayout;
  for (QWidget* w :
       std::initializer_list<QWidget*>{cmdConnectRemote, cmdCheckPending, cmdCacheNow, chkAutoCheck, lblTmr})
    top->addWidget(w);
  top->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(Grid1);
  layout->addWidget(Grid2, 2);
  layout->addWidget(ProgressBar1);
  layout->addWidget(txtLog, 1);
  resize(800, 600);
  setWindowState(Qt::WindowMaximized);
}

void frmSyncByImage::showEvent(QShowEvent* event) {
  SyncSiteForm::showEvent(event);
  if (!loaded_) Form_Load();
}

void frmSyncByImage::Form_Load() {
  loaded_ = true;
  const int widths[] = {0, 0, 0, 300, 1000, 3000};
  for (int col = 0; col < 6; ++col) Grid2->setColWidth(col, widths[col]);
  LoadSyncBoxes();
}

void frmSyncByImage::cmdCheckPending_Click() {
  cacheNow_ = false;
  CheckAllSiteImages();
}

void frmSyncByImage::cmdCacheNow_Click() {
  cacheNow_ = true;
  CheckAllSiteImages();
}

void frmSyncByImage::CheckAllSiteImages() {
  ClearLog();
  if (Busy()) return;
  ClientState& c = Client();
  try {
    Timer1->stop();
    c.StopRequested = false;
    SitesNotChecked.clear();
    const bool cacheNow = cacheNow_;
    const QString company = c.ActiveCompanyName;
    if (cacheNow) {
      ImagesListed = ImagesArrived = 0;
      NotArrived.clear();
    }
    for (int n = 0; n < sync::kSites && !c.StopRequested; ++n)
      if (sync::SiteEnabled(n)) CheckSiteImages(n);
    if (cacheNow) c.ActiveCompanyName = company;
    if (cacheNow && ImagesArrived < ImagesListed) {
      const QString line = QStringLiteral("Cache Now: %1 of %2 images arrived.").arg(ImagesArrived).arg(ImagesListed);
      AddLog(line);
      LogMessage(line);
      // Under it in the window, why each did not, as the log says it.
      for (const QString& why : NotArrived) AddLog(QStringLiteral("Not arrived: ") + why);
    }
  } catch (const std::exception& e) {
    LogMessage(QString::fromUtf8(e.what()));
  }
  RestartCountdown();
}

void frmSyncByImage::CheckSiteImages(int n) {
  if (Busy()) return;
  Grid1->setTextMatrix(n + 1, 1, QString());
  const QString server = sync::SiteServer(n);
  if (server.isEmpty()) return;
  AddLog(server);
  // The grid holds the pending images of the site being checked.
  Grid2->setRows(0);
  SetBusy(true);
  QApplication::processEvents();
  try {
    if (OpenSiteDatabase(n, cacheNow_)) {
      QString error;
      const auto rows = SiteConnections.Query(
          n, sync::PendingImageStatement(SiteConnections.DialectOf(n), QDate::currentDate()), &error);
      if (!rows) {
        SiteNotChecked(n, error);
      } else if (rows->isEmpty()) {
        Grid1->setTextMatrix(n + 1, 1, QStringLiteral("(no Pending studies)"));
      } else {
        for (const sync::Row& r : *rows) {
          if (Client().StopRequested) break;
          Grid2->AddItem(QStringList{r.value("studyuid"), r.value("seriesuid"), r.value("iuid"), r.value("modality"),
                                     r.value("patientid"),
                                     r.value("name_last") + QLatin1Char('^') + r.value("name_first") +
                                         QLatin1Char('^') + r.value("name_middle")}
                             .join(QLatin1Char('\t')));
          QApplication::processEvents();
        }
        // The number counts the site's pending images, whatever the line calls them.
        Grid1->setTextMatrix(n + 1, 1, QStringLiteral("Pending : %1 studies.").arg(Grid2->Rows()));
      }
      if (rows && cacheNow_) {
        if (frmRemoteConnections* sites = RemoteSites()) sites->SetConnection(n);
        RetrievePendingImages(n);
      }
    }
  } catch (const std::exception& e) {
    LogMessage(QString::fromUtf8(e.what()));
  }
  SetBusy(false);
}

void frmSyncByImage::RetrievePendingImages(int n) {
  const int rows = Grid2->Rows();
  if (rows == 0) return;
  ProgressBar1->setMaximum(rows);
  ProgressBar1->show();
  Grid2->setEnabled(false);
  // One association (and one move listener) for the whole run.
  dicom::DicomQuery query;
  query.KeepOpen = true;
  try {
    int d = 0;
    // Why the site's archive cannot be asked at all (no node, its port closed): every other row
    // would fail the same way, so the site's run ends at the first.
    QString unreachable;
    for (; d < rows && !Client().StopRequested && unreachable.isEmpty(); ++d) {
      Grid2->setRow(d);
      unreachable = RetrievePendingImage(d, n, query);
      ProgressBar1->setValue(d);
      QApplication::processEvents();
    }
    if (!unreachable.isEmpty()) AddLog(QStringLiteral("The archive of the site could not be asked: ") + unreachable);
    // The rows a stop, a failed retrieve or an archive out of reach left behind were listed and
    // did not arrive.
    for (; d < rows; ++d) {
      ++ImagesListed;
      NotArrived << Grid2->TextMatrix(d, 2) +
                        (unreachable.isEmpty() ? QStringLiteral(": not retrieved, the run ended first")
                                               : QStringLiteral(": not retrieved, the archive could not be asked: ") + unreachable);
    }
  } catch (const std::exception& e) {
    LogMessage(QStringLiteral("Sync ") + QString::fromUtf8(e.what()));
  }
  runOffWindowThread([&] { query.Close(); });
  Grid2->setEnabled(true);
  ProgressBar1->hide();
}

QString frmSyncByImage::RetrievePendingImage(int d, int n, dicom::DicomQuery& q) {
  clsExam exam;
  exam.SeriesUID = Grid2->TextMatrix(d, 1);
  // The listed image against what arrived for it, whichever way the row ends: the exam's one check.
  struct Checked {
    frmSyncByImage& window;
    clsExam& exam;
    QString uid, why;
    int seriesImages = 0;  // the series' images in the database; 0 when not known
    bool asked = false;    // whether the archive was asked for the image
    ~Checked() {
      // Asked for and failed before the retrieve named it (the archive out of reach): missing.
      if (asked && !why.isEmpty() && exam.LoadProblems.isEmpty() && exam.ImagesReceived == 0)
        exam.NoteImageNotArrived(uid, why);
      exam.CheckRetrieved(1, std::min(exam.ImagesReceived, 1));
      // One image whole is not the series whole: the cache series stays marked until it holds
      // every image of the series, so that it is never read as the whole series.
      if (const QString folder = exam.SaveFiles ? exam.CacheSeriesFolder() : QString(); !folder.isEmpty() && QDir(folder).exists()) {
        const auto cached = static_cast<int>(QDir(folder).entryList({QStringLiteral("*.dcm")}, QDir::Files).size());
        if (seriesImages == 0 || cached < seriesImages)
          clsExam::WriteNotWholeNote(folder, QStringLiteral("%1 of %2 images of the series are cached.\r\n")
                                                 .arg(cached)
                                                 .arg(seriesImages == 0 ? QStringLiteral("?") : QString::number(seriesImages)));
      }
      window.ImagesListed += exam.ImagesListed;
      window.ImagesArrived += exam.ImagesArrived;
      if (exam.ImagesArrived >= exam.ImagesListed) return;
      if (!exam.LoadProblems.isEmpty()) window.NotArrived << exam.LoadProblems;
      else window.NotArrived << uid + QStringLiteral(": ") + (why.isEmpty() ? QStringLiteral("the archive listed no such image") : why);
    }
  } checked{*this, exam, Grid2->TextMatrix(d, 2), {}};
  try {
    ClientState& c = Client();
    QString name = Grid2->TextMatrix(d, 5);
    exam.Name_Last = NextToken(name, QStringLiteral("^"));
    exam.Name_First = NextToken(name, QStringLiteral("^"));
    exam.Name_Middle = NextToken(name, QStringLiteral("^"));
    exam.StudyUID = Grid2->TextMatrix(d, 0);
    exam.PatientID = Grid2->TextMatrix(d, 4);
    if (const QString problem = clsExam::ArchiveAddressProblem(); !problem.isEmpty()) {
      checked.why = problem;
      LogMessage(QStringLiteral("Sync ") + problem);
      return problem;
    }
    // The image is kept in the cache where the exam, opened on the site's database later, looks:
    // the study's date, institution and modality and the series' number name the folder.
    QString error;
    const std::optional<sync::SiteDatabases::Series> series = SiteConnections.ReadSeries(n, exam.SeriesUID, &error);
    if (!series || !SiteConnections.ReadExam(n, exam, &error)) throw std::runtime_error(error.toStdString());
    exam.SeriesNum = series->number;
    checked.seriesImages = series->images;
    exam.SaveFiles = true;
    exam.ShowImages = false;
    exam.CopyMode = 2;

    q.Node = c.ActiveRemoteNode.toStdString();
    q.Port = c.ActiveRemotePort.trimmed().toInt();
    q.CallingAE = c.ActiveCallingAE.toStdString();
    q.CalledAE = c.ActiveRemoteAE.toStdString();
    q.Root = "STUDY";
    q.Level = "IMAGE";
    q.StudyUID = exam.StudyUID.toStdString();
    q.SeriesUID = Grid2->TextMatrix(d, 1).toStdString();
    q.InstanceUID = Grid2->TextMatrix(d, 2).toStdString();
    q.PatientID.clear();
    q.TransferSyntax = GetSetting("PACS", "Viewer", "TransferSyntax", "");

    std::vector<dicom::DicomDataSet> answers;
    dicom::DicomStatus status;
    checked.asked = true;
    runOffWindowThread([&] { answers = q.DoQuery(&status); });
    if (dicom::isFailureStatus(status.code)) {
      const std::string why = status.errorComment.empty() ? "The image query failed." : status.errorComment;
      if (why.rfind("association failed", 0) != 0) throw std::runtime_error(why);
      checked.why = QString::fromStdString(why);
      LogMessage(QStringLiteral("Sync ") + checked.why);
      return checked.why;
    }
    // Marked before the image comes, so that a run killed part way leaves the series marked; a
    // folder that gets no image is taken away again (CheckRetrieved).
    if (const QString folder = exam.CacheSeriesFolder(); !folder.isEmpty() && !answers.empty()) {
      MakePath(folder + QLatin1Char('/'));
      clsExam::WriteNotWholeNote(folder, QStringLiteral("An image prefetch of the series began (%1) and has not ended.\r\n")
                                             .arg(QDateTime::currentDateTime().toString(Qt::ISODate)));
    }
    for (const dicom::DicomDataSet& answer : answers) {
      if (c.StopRequested) break;
      q.InstanceUID = answer.getString(tags::SOPInstanceUID);
      const QString uid = QString::fromStdString(q.InstanceUID);
      LogMessage(uid);
      QString IMGID;
      q.Counts = {};
      exam.ImageRetrieveDICOMFIle(q, IMGID);
      if (ImageRetrieved) ImageRetrieved(uid, q.Counts);
      if (!c.StopRequested) StepProgress();
    }
  } catch (const std::exception& e) {
    checked.why = QString::fromUtf8(e.what());
    LogMessage(QStringLiteral("Sync ") + checked.why);
  }
  return {};
}

}  // namespace tavren::client

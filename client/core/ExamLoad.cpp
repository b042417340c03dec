// clsExam: putting a series into a viewer, from the cache first, and one thumbnail per series.
#include "Exam.h"

#include "ClientError.h"
#include "ClientState.h"
#include "ImageLocation.h"
#include "LogRoutines.h"
#include "platform/text/VbRuntime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace tavren::client {

void clsExam::ReadIntoViewer(const QString& path) {
  if (!ViewerIMG) throw ClientError(QStringLiteral("Object variable or With block variable not set"));
  std::string why;
  if (!ViewerIMG->Images().ReadFile(path.toStdString(), &why)) throw ClientError(QString::fromStdString(why));
}

void clsExam::NoteLoadProblem(const QString& file, const QString& why) {
  // A reason that names the file again says "it": the line names it once.
  QString reason = why;
  if (!file.isEmpty()) reason.replace(file, QStringLiteral("it"));
  LoadProblems << (file.isEmpty() ? reason : file + QStringLiteral(": ") + reason);
}

void clsExam::NoteImageNotArrived(const QString& image, const QString& why) {
  NoteLoadProblem(image, why);
  ++RetrieveMissesNamed;
}

QString clsExam::MissingFolderOf(const QString& storedFilename, const QString& file) {
  if (file.isEmpty() || QFileInfo::exists(file)) return {};
  const QString root = QDir::cleanPath(ImageRootFolder(storedFilename));
  QString folder = QFileInfo(file).path();
  if (QFileInfo::exists(folder)) return {};
  // Up to the root at most: above it the setting that maps the root is not the one to mend.
  while (folder != root && folder.startsWith(root + QLatin1Char('/')) && !QFileInfo::exists(QFileInfo(folder).path()))
    folder = QFileInfo(folder).path();
  return folder;
}

bool MissingImageFolders::Note(const QString& storedFilename, const QString& file) {
  const QString missing = clsExam::MissingFolderOf(storedFilename, file);
  if (missing.isEmpty()) return false;
  for (size_t i = 0; i < paths_.size(); ++i)
    if (paths_[i] == missing) return ++folders_[i].images, true;
  QString mapping;
  ImageRootFolder(storedFilename, &mapping);
  paths_.push_back(missing);
  folders_.push_back({QStringLiteral("The folder %1 is missing (%2).").arg(missing, mapping), 1});
  return true;
}

QStringList MissingImageFolders::Lines() const {
  QStringList lines;
  for (const Folder& f : folders_) lines << f.line;
  return lines;
}

int MissingImageFolders::Images() const {
  int images = 0;
  for (const Folder& f : folders_) images += f.images;
  return images;
}

QStringList UnreadImagesLines(const QStringList& missingFolders, int missingFolderImages, const QStringList& failed,
                              int NotTried) {
  constexpr int kShown = 8;
  QStringList lines = missingFolders;
  const int unread = static_cast<int>(failed.size()) + missingFolderImages;
  const QString end = failed.isEmpty() ? QStringLiteral(".") : QStringLiteral(":");
  // A series the archive could not be asked for says so in its own line: no count of nothing read.
  if (unread > 0)
    lines << (unread == 1 ? QStringLiteral("1 image could not be read") : QStringLiteral("%1 images could not be read").arg(unread)) + end;
  lines << failed.mid(0, kShown);
  if (failed.size() > kShown) lines << QStringLiteral("... and %1 more (see the Log).").arg(failed.size() - kShown);
  if (NotTried > 0)
    lines << (NotTried == 1 ? QStringLiteral("1 image was not tried: the fetch ended first.")
                            : QStringLiteral("%1 images were not tried: the fetch ended first.").arg(NotTried));
  return lines;
}

void clsExam::ClearLoadProblems() {
  LoadProblems.clear();
  MissingFolders.clear();
  MissingFolderImages = 0;
  ImagesListed = ImagesArrived = SeriesNotFetched = SeriesNotListed = ImagesNotTried = 0;
}

QString clsExam::MissingAndNotTried(int Missing, int NotTried) {
  QString text;
  if (Missing > 0) text += QStringLiteral(", %1 missing").arg(Missing);
  if (NotTried > 0) text += QStringLiteral(", %1 not tried").arg(NotTried);
  return text;
}

QString clsExam::NotWholeText() const {
  if (ImagesArrived >= ImagesListed && SeriesNotFetched == 0 && SeriesNotListed == 0) return {};
  QString text = QStringLiteral("%1 of %2 images arrived").arg(ImagesArrived).arg(ImagesListed);
  if (ImagesNotTried > 0) text += MissingAndNotTried(std::max(0, ImagesListed - ImagesArrived - ImagesNotTried), ImagesNotTried);
  if (SeriesNotFetched > 0)
    text += SeriesNotFetched == 1 ? QStringLiteral(", and 1 more series was not fetched")
                                  : QStringLiteral(", and %1 more series were not fetched").arg(SeriesNotFetched);
  if (SeriesNotListed > 0)
    text += SeriesNotListed == 1 ? QStringLiteral(", and 1 series was not listed whole")
                                 : QStringLiteral(", and %1 series were not listed whole").arg(SeriesNotListed);
  return text + QLatin1Char('.');
}

void clsExam::LoadSeries(const QString& SeriesUID, const QString& SeriesNum, const QString& pModality,
                         DicomViewer* TViewer, bool Thumbs) {
  ClearLoadProblems();
  this->SeriesUID = SeriesUID;
  this->SeriesNum = SeriesNum;
  Modality = pModality;
  ThumbMode = Thumbs;
  ViewerIMG = TViewer;
  ShowImages = true;
  if (!TViewer) throw ClientError(QStringLiteral("Object variable or With block variable not set"));
  // Hidden while it fills, and shown again afterwards unless its holder had hidden it (a viewer
  // outside any window stays as it was instead of popping up).
  struct Reveal {
    QPointer<DicomViewer> viewer;
    bool show;
    ~Reveal() {
      if (viewer && show) viewer->setVisible(true);
    }
  } reveal{TViewer, !TViewer->isHidden()};
  TViewer->setVisible(false);

  if (!GetLocalImages()) {
    ClientState& s = Client();
    if (s.Settings.chkAutoGet == 1) {
      SaveFiles = true;
      CopyMode = 2;
    }
    if (s.RemoteSiteMode && s.Options.value(QStringLiteral("chkGetUseCachedOnly")) == 1)
      LogMessage(QStringLiteral("Image not cached."));
    else
      FetchSeriesImages();
  }
  if (!Thumbs) HideProgress();
  TViewer->SetCurrentIndex(0);
}

bool clsExam::GetLocalImages() {
  ClientState& s = Client();
  if (!ShowImages || s.Settings.chkGetUseCache == 0) return false;
  if (CopyMode != 0 && CopyMode != 2) return false;
  const QString folder = CacheSeriesFolder();
  if (Tracing()) LogMessage(QStringLiteral(" GetLocalImages ") + folder);
  UseMappedDrive = false;
  try {
    // Without a cache folder there is nothing to look in (and no folder to list by mistake).
    QStringList names;
    if (!folder.isEmpty())
      names = QDir(folder).entryList({QStringLiteral("*.dcm")}, QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    if (names.isEmpty()) {
      if (Tracing()) LogMessage(QStringLiteral("No files found in cache."));
      return false;
    }
    // A fetch that came short left the series here with its note: it is fetched again rather
    // than shown as though it were whole.
    if (QFile note(folder + QLatin1Char('/') + QLatin1String(kFetchNotWholeNote)); note.exists()) {
      const QString said = note.open(QIODevice::ReadOnly) ? QString::fromUtf8(note.readLine()).trimmed() : QString();
      LogMessage(QStringLiteral("The cached series %1 is not whole%2: it is fetched again.")
                     .arg(folder, said.isEmpty() ? QString() : QStringLiteral(" (") + said + QLatin1Char(')')));
      return false;
    }
    if (Tracing()) LogMessage(QStringLiteral("Files found in cache."));
    SortDirs(names, 1);
    for (const QString& name : names) {
      ReadImageFile(folder, name);
      if (ThumbMode) break;
    }
    IsCached = true;
    return true;
  } catch (const std::exception& e) {
    LogMessage(QStringLiteral("GetLocalImages - Error opening image ") + ErrorDescription(e));
    NoteLoadProblem(folder, ErrorDescription(e));
    return false;
  }
}

void clsExam::ReadImageFile(const QString& Folder, const QString& FileName) {
  try {
    ReadIntoViewer(UseMappedDrive ? MapServerShare(Folder, FileName) : Folder + QLatin1Char('/') + FileName);
  } catch (const std::exception&) {
    ReadImgAlternate(Folder, FileName);
  }
}

void clsExam::ReadImgAlternate(const QString& Folder, const QString& FileName) {
  try {
    ReadIntoViewer(MapServerShare(Folder, FileName));
    UseMappedDrive = true;
  } catch (const std::exception& e) {
    LogMessage(QStringLiteral("ReadImgAlternate ") + ErrorDescription(e));
    NoteLoadProblem(Folder + QLatin1Char('/') + FileName, ErrorDescription(e));
  }
}

QString clsExam::NameWithoutExtension(const QString& Text) {
  const qsizetype dot = Text.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? Text : Text.left(dot);
}

QString clsExam::NameExtension(const QString& Text) {
  const qsizetype dot = Text.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? Text : Text.mid(dot + 1);
}

void clsExam::SortDirs(QStringList& sArray, long lCompareMethod) {
  const auto key = [](const QString& name) {
    QString first = NameWithoutExtension(name);
    const QString second = NameExtension(name);
    // Numbers sort by value: ten leading zeros, then the last ten characters.
    if (vb::IsNumeric(first.toStdString())) first = (QStringLiteral("0000000000") + first).right(10);
    return second.isEmpty() ? first : first + QLatin1Char('.') + second;
  };
  const Qt::CaseSensitivity cs = lCompareMethod == 1 ? Qt::CaseInsensitive : Qt::CaseSensitive;
  std::stable_sort(sArray.begin(), sArray.end(),
                   [&](const QString& a, const QString& b) { return QString::compare(key(a), key(b), cs) < 0; });
}

void clsExam::LoadThumbs(DicomViewer* TViewer) {
  if (!TViewer) throw ClientError(QStringLiteral("Object variable or With block variable not set"));
  // Each thumbnail goes through LoadSeries, which makes its series the exam's current one. The
  // series the exam shows stays its current one afterwards: its key images are stored, and its
  // files handed to 3D, under that series, not under the last thumbnail's.
  struct KeepSeries {
    clsExam& exam;
    const QString uid = exam.SeriesUID, number = exam.SeriesNum, modality = exam.Modality;
    ~KeepSeries() {
      exam.SeriesUID = uid;
      exam.SeriesNum = number;
      exam.Modality = modality;
    }
  } keep{*this};
  const std::int16_t count = SeriesCount();
  ShowProgress(count);
  // Hidden whatever ends the loop: the study search waits while it is shown.
  struct Hide {
    ~Hide() { HideProgress(); }
  } hide;
  // Each series' load says only its own problems: what every thumbnail could not show is kept
  // for the exam to say when they are all drawn.
  QStringList problems, missingFolders;
  int missingFolderImages = 0, notTried = 0;
  for (std::int16_t i = 1; i <= count && !Client().StopRequested; ++i) {
    ImageCount = 0;
    LoadSeries(SeriesListItem(i, 1).trimmed(), SeriesListItem(i, 3), SeriesListItem(i, 4), TViewer, true);
    problems << LoadProblems;
    missingFolders << MissingFolders;
    missingFolderImages += MissingFolderImages;
    notTried += ImagesNotTried;
    if (TViewer->Images().Count() >= i) {
      const std::shared_ptr<DicomImage> image = TViewer->Images().Item(i);
      auto label = std::make_shared<DicomLabel>();
      // The caption of a thumbnail is its series' description.
      label->LabelText = image->SeriesDescription();
      if (ImageCount != 0) {
        label->LabelText += QStringLiteral(" (") + QString::number(ImageCount) + QLatin1Char(')');
        label->ForeColour = 0x9999FF;
      }
      image->Labels().Add(label);
    }
    StepProgress();
  }
  LoadProblems = problems;
  MissingFolders = missingFolders;
  MissingFolderImages = missingFolderImages;
  ImagesNotTried = notTried;
  TViewer->SetColumns(count);
  if (TViewer->Images().Count() >= 1) TViewer->SetCurrentIndex(1);
  TViewer->Refresh();
}

}  // namespace tavren::client

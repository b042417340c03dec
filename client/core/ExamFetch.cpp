// clsExam: getting a series' image files from the archive, by file copy through the image server
// folder or by DICOM retrieve, into the get or cache folders; and the two whole-study operations.
#include "Exam.h"

#include "ClientError.h"
#include "ClientState.h"
#include "DbRoutines.h"
#include "General.h"
#include "ImageLocation.h"
#include "LogRoutines.h"
#include "platform/db/Connection.h"
#include "platform/dicom/DicomDataSet.h"
#include "platform/dicom/DicomQuery.h"
#include "platform/settings/Settings.h"
#include "platform/text/VbRuntime.h"
#include "platform/ui/PromptService.h"
#include "viewer/dicom/OpenFailure.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>

namespace tavren::client {

namespace tags = dicom::tags;

namespace {

// A number as "0000" formats it: at least four digits; a text that is no number stays as it is.
QString format0000(const QString& text) {
  const std::string t = text.toStdString();
  if (!vb::IsNumeric(t)) return text;
  const long long n = std::llround(vb::BankersRound(*vb::ParseNumber(t)));
  const QString digits = QString::number(n < 0 ? -n : n).rightJustified(4, QLatin1Char('0'));
  return n < 0 ? QLatin1Char('-') + digits : digits;
}

// Moves a finished file into place: renamed where it can be, else copied beside the target under
// a temporary name and renamed, so a half-written file never stands under the target's name.
bool placeFile(const QString& source, const QString& target, bool move, QString* why = nullptr) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (move) {
    fs::rename(source.toStdString(), target.toStdString(), ec);
    if (!ec) return true;
  }
  const std::string part = target.toStdString() + ".part";
  fs::copy_file(source.toStdString(), part, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    if (why) *why = QString::fromStdString(ec.message());
    fs::remove(part, ec);
    return false;
  }
  fs::rename(part, target.toStdString(), ec);
  if (ec) {
    if (why) *why = QString::fromStdString(ec.message());
    fs::remove(part, ec);
    return false;
  }
  if (move) QFile::remove(source);
  return true;
}

// Explorer on a failed retrieve: the folder through the desktop, only where there is a display.
void showFolder(const QString& folder) {
  const QString platform = QGuiApplication::platformName();
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || platform == QStringLiteral("offscreen") ||
      platform == QStringLiteral("minimal"))
    return;
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return;
  QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

QString statusText(const dicom::DicomStatus& status) {
  if (!status.errorComment.empty()) return QString::fromStdString(status.errorComment);
  return QStringLiteral("The retrieve failed (status %1H).").arg(status.code, 4, 16, QLatin1Char('0')).toUpper();
}

// Why a retrieve that asked for one image brought none, as far as the archive's answer tells.
QString noImageReason(const dicom::DicomStatus& status, const dicom::DicomSubOperationCounts& counts) {
  QString why = QStringLiteral("the archive sent no image");
  if (!status.errorComment.empty()) why += QStringLiteral(": ") + QString::fromStdString(status.errorComment);
  if (status.code != 0 || counts.failed > 0)
    why += QStringLiteral(" (status %1H, %2 failed)")
               .arg(QStringLiteral("%1").arg(status.code, 4, 16, QLatin1Char('0')).toUpper())
               .arg(counts.failed);
  return why;
}

// The fetch's own failure after its count: "Not whole: 83 of 300 images arrived. <failure> <fate>".
QString notWholeError(const QString& count, const QString& failure, const QString& fate) {
  QString text = QStringLiteral("Not whole: ") + count;
  if (!failure.isEmpty()) text += QLatin1Char(' ') + failure + (failure.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral("."));
  return text + QLatin1Char(' ') + fate;
}

}  // namespace

void clsExam::GetStudy(bool pOverwrite) {
  LogMessage(QStringLiteral("Start Cache ") + Name_Last);
  ErrCode.clear();
  ClearLoadProblems();
  try {
    OverwriteStudy = pOverwrite;
    if (!OverwriteStudy && QDir(GetStudyFolder()).exists()) {
      LogMessage(QStringLiteral("Folder exists already.  Try checking reget if no images.") + GetStudyFolder());
      ErrCode = QStringLiteral("Folder Exists");
      return;
    }
    ShowProgress(0);
    // The get folder is read by the export, the disc and the transmit as the study itself. A
    // retrieve, which writes over the images it brings, fetches the study into a hidden folder
    // beside it (which those readers pass over, and which a fetch killed part way leaves for the
    // next fetch of the study to clear); it takes the study's place only when whole, so a fetch
    // that came short leaves an earlier copy as it was. A copy adds what is missing in place and
    // leaves the files that hold their image; what stands in its way waits aside until the study
    // is whole.
    const QString target = GetStudyFolder();
    const bool earlier = QDir(target).exists();
    std::optional<GetStagingFolder> staging;
    if (Client().ActiveDicomRetrieve == 1) staging.emplace(*this);
    ClearSeriesList();
    GetFileChanges.clear();
    GetImagesBrought.clear();
    GettingStudy = true;
    struct Getting {
      bool& on;
      ~Getting() { on = false; }
    } getting{GettingStudy};
    SaveFiles = true;
    ShowImages = false;
    ThumbMode = false;
    CopyMode = 1;
    RetrieveSeriesList();
    LogMessage(QStringLiteral("Series count:") + QString::number(SeriesCount()));
    CheckSeriesListed();
    FetchListedSeries(false);
    CheckImagesListed();
    if (const QString count = NotWholeText(); !count.isEmpty()) {
      TakeBackGetFiles();
      throw ClientError(notWholeError(count, ErrCode,
                                      QStringLiteral("What arrived was taken out of ") + target + QStringLiteral(" again.") +
                                          (earlier && staging ? QStringLiteral(" The copy that stood there before is left as it was.")
                                                   : QString())));
    }
    if (Client().ActiveDicomRetrieve != 1) {
      // Every exam's result of the study, as the export's result.txt carries them.
      const QString text = StudyResultText(StudyUID) + QStringLiteral("\r\n");
      const QString file = GetStudyFolder() + QStringLiteral("/result.txt");
      QFile part(file + QStringLiteral(".part"));
      if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate) || part.write(text.toUtf8()) < 0)
        throw ClientError(QStringLiteral("Path not found: ") + file);
      part.close();
      QString why;
      if (!placeFile(part.fileName(), file, true, &why)) throw ClientError(why);
    }
    if (staging) staging->PutInPlace(target);
    KeepGetFileChanges();
    HideProgress();
    LogMessage(QStringLiteral("Finished Get."));
  } catch (const std::exception& e) {
    HideProgress();
    const QString error = ErrorDescription(e);
    LogMessage(QStringLiteral("Get  ") + error + QLatin1Char(' '));
    ErrCode = error;
    // What the failed get changed goes back; an empty study folder would be taken for the study
    // ("Folder exists already") by the next get.
    TakeBackGetFiles();
  }
}

clsExam::GetStagingFolder::GetStagingFolder(clsExam& exam) : exam(exam) {
  const QString name = QStringLiteral(".STU ") + SafeName(exam.StudyUID);
  folder = exam.GetPatientFolder() + QLatin1Char('/') + name + QStringLiteral(".fetching");
  replaced = exam.GetPatientFolder() + QLatin1Char('/') + name + QStringLiteral(".replaced");
  // What a fetch killed part way left of its own.
  QDir(folder).removeRecursively();
  QDir(replaced).removeRecursively();
  exam.GetStudyStaging = folder;
}

clsExam::GetStagingFolder::~GetStagingFolder() {
  exam.GetStudyStaging.clear();
  QDir(folder).removeRecursively();
  QDir().rmdir(exam.GetPatientFolder());
}

void clsExam::GetStagingFolder::PutInPlace(const QString& target) {
  exam.GetStudyStaging.clear();
  if (!QDir(target).exists()) {
    if (!QDir().rename(folder, target)) throw ClientError(QStringLiteral("Cannot put the study in place as ") + target);
    return;
  }
  // Over an earlier copy: its files the fetch did not bring stay (as writing over it in place
  // kept them), and the two folders change places, so that a reader finds the one or the other.
  // An earlier copy of an image the fetch brought again, under another name (the copy's running
  // number where the retrieve names it by its UID too), goes with the earlier folder.
  QHash<QString, QSet<QString>> brought;
  for (const BroughtImage& image : exam.GetImagesBrought) brought[QFileInfo(image.file).absolutePath()].insert(image.uid);
  for (QDirIterator it(target, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories); it.hasNext();) {
    const QString file = it.next();
    const QString staged = folder + QLatin1Char('/') + QDir(target).relativeFilePath(file);
    if (QFileInfo::exists(staged)) continue;
    if (const auto uids = brought.constFind(QFileInfo(staged).absolutePath()); uids != brought.cend()) {
      dicom::DicomDataSet data;
      if (data.readFileAttributes(QFile::encodeName(file).toStdString()) &&
          uids->contains(UnpaddedText(data.getString(tags::SOPInstanceUID))))
        continue;
    }
    QString why;
    if (!QDir().mkpath(QFileInfo(staged).absolutePath()) || !placeFile(file, staged, false, &why))
      throw ClientError(QStringLiteral("Cannot keep ") + file + QStringLiteral(": ") + why);
  }
  if (!QDir().rename(target, replaced)) throw ClientError(QStringLiteral("Cannot put the study in place as ") + target);
  if (!QDir().rename(folder, target)) {
    QDir().rename(replaced, target);
    throw ClientError(QStringLiteral("Cannot put the study in place as ") + target);
  }
  QDir(replaced).removeRecursively();
}

void clsExam::CacheStudy(bool pOverwrite) {
  if (Tracing()) LogMessage(QStringLiteral("Start Cache ") + Name_Last);
  ErrCode.clear();
  ClearLoadProblems();
  try {
    OverwriteStudy = pOverwrite;
    ClearSeriesList();
    SaveFiles = true;
    ShowImages = false;
    ThumbMode = false;
    CopyMode = 2;
    RetrieveSeriesList();
    if (Tracing()) LogMessage(QStringLiteral("Series count:") + QString::number(SeriesCount()));
    CheckSeriesListed();
    FetchListedSeries(true);
    CheckImagesListed();
    if (const QString count = NotWholeText(); !count.isEmpty())
      throw ClientError(notWholeError(count, ErrCode,
                                      QStringLiteral("The cache keeps what arrived, marked as not whole (\"%1\"), and "
                                                     "fetches the series again when it is opened.")
                                          .arg(QLatin1String(kFetchNotWholeNote))));
    HideProgress();
    if (Tracing()) LogMessage(QStringLiteral("Finished Cache."));
  } catch (const std::exception& e) {
    HideProgress();
    const QString error = ErrorDescription(e);
    LogMessage(QStringLiteral("CacheStudy  ") + error + QLatin1Char(' '));
    ErrCode = error;
    DropEmptyCacheFolders();
  }
}

void clsExam::CheckImagesListed() const {
  if (ImagesListed == 0 && ImagesArrived == 0 && SeriesNotListed == 0 && SeriesNotFetched > 0)
    throw ClientError(QStringLiteral("No image of the study was listed: nothing was fetched."));
}

std::optional<int> clsExam::SeriesListImageCount() const {
  for (std::size_t i = 0; i < SeriesList.size() && i < SeriesListImages.size(); ++i)
    if (SeriesList[i][0] == SeriesUID) return SeriesListImages[i];
  return std::nullopt;
}

void clsExam::NoteSeriesNotFetched(const QString& line) {
  LogMessage(line);
  MissingFolders << line;
  ++SeriesNotFetched;
  ImagesListed += SeriesListImageCount().value_or(0);
  if (!SaveFiles) return;
  // Nothing of it is here: a folder holding nothing, or only the note that its fetch began, would
  // stand for a series the study folder holds.
  if (CopyMode == 1) DropEmptyGetFolders(true);
  if (CopyMode != 2) return;
  const QString folder = CacheSeriesFolder();
  if (folder.isEmpty() || !QDir(folder).entryList({QStringLiteral("*.dcm")}, QDir::Files).isEmpty()) return;
  QFile::remove(folder + QLatin1Char('/') + QLatin1String(kFetchNotWholeNote));
  DropEmptyCacheLevels(folder);
}

void clsExam::CheckSeriesListed() const {
  if (!SeriesListError.isEmpty())
    throw ClientError(QStringLiteral("The series of the study could not be listed: ") + SeriesListError);
  if (SeriesCount() == 0) throw ClientError(QStringLiteral("No series of the study was listed: nothing was fetched."));
}

void clsExam::FetchListedSeries(bool setSeriesNum) {
  const std::int16_t count = SeriesCount();
  struct Kept {
    std::shared_ptr<dicom::DicomQuery>& query;
    ~Kept() { query.reset(); }
  } kept{StudyRetrieve};
  if (Client().ActiveDicomRetrieve == 1) StudyRetrieve = std::make_shared<dicom::DicomQuery>();
  for (std::int16_t i = 1; i <= count; ++i) {
    SeriesUID = SeriesListItem(i, 1);
    if (setSeriesNum) SeriesNum = SeriesListItem(i, 3);
    ProgressInfo(QStringLiteral("Loading Series: %1 of %2").arg(i).arg(count));
    FetchSeriesImages();
    if (!Client().StopRequested) continue;
    // The series a stop or a failed retrieve left behind are part of what did not arrive: each is
    // short of all its images, counted as not tried, and marked as a short one is. They are
    // counted as the series list counted them; a list that gave no count is asked again, and once
    // their images cannot be listed (the archive gone), the rest are not asked either.
    bool listing = true;
    for (std::int16_t j = i + 1; j <= count; ++j) {
      SeriesUID = SeriesListItem(j, 1);
      if (setSeriesNum) SeriesNum = SeriesListItem(j, 3);
      SeriesGetFilesFrom = static_cast<qsizetype>(GetFileChanges.size());
      SeriesBroughtFrom = static_cast<qsizetype>(GetImagesBrought.size());
      std::optional<int> listed = SeriesListImageCount();
      if (!listed && listing) {
        listed = ListedImageCount();
        listing = listed.has_value();
      }
      if (!listed) {
        ++SeriesNotFetched;
        continue;
      }
      RetrieveMissesNamed = 0;
      if (*listed > 0) CheckRetrieved(*listed, 0);
    }
    break;
  }
}

std::optional<int> clsExam::ListedImageCount() {
  try {
    if (Client().ActiveDicomRetrieve == 1) {
      dicom::DicomQuery own;
      dicom::DicomQuery& q = StudyRetrieve ? *StudyRetrieve : own;
      PrepareImageQuery(q);
      std::vector<dicom::DicomDataSet> matches;
      dicom::DicomStatus status;
      RunOnWorker([&] { matches = q.DoQuery(&status); });
      if (dicom::isFailureStatus(status.code)) return std::nullopt;
      return static_cast<int>(matches.size());
    }
    db::Cursor r = RunOnClient(db::Statement(
        QStringLiteral("SELECT COUNT(*) AS Images FROM %1 WHERE SeriesUID_FKey = ?").arg(DicomTable("ImageTable")), {SeriesUID}));
    if (!r.ok() || !r.next()) return std::nullopt;
    return r.value(QStringLiteral("Images")).toInt();
  } catch (const std::exception& e) {
    LogMessage(ErrorDescription(e));
    return std::nullopt;
  }
}

void clsExam::TakeBackGetFiles(bool CurrentSeriesOnly) {
  const auto from = static_cast<std::size_t>(
      CurrentSeriesOnly ? std::min<qsizetype>(SeriesGetFilesFrom, static_cast<qsizetype>(GetFileChanges.size())) : 0);
  // The latest first: a file set aside and then written over goes back over what replaced it.
  for (std::size_t i = GetFileChanges.size(); i-- > from;) {
    const GetFileChange& change = GetFileChanges[i];
    if (change.earlier.isEmpty()) {
      QFile::remove(change.file);
      continue;
    }
    QString why;
    if (!placeFile(change.earlier, change.file, true, &why))
      LogMessage(QStringLiteral("Cannot put %1 back as %2: %3").arg(change.earlier, change.file, why));
    QDir().rmdir(QFileInfo(change.earlier).path());
  }
  GetFileChanges.erase(GetFileChanges.begin() + static_cast<std::ptrdiff_t>(from), GetFileChanges.end());
  DropEmptyGetFolders(CurrentSeriesOnly);
}

void clsExam::KeepGetFileChanges(bool CurrentSeriesOnly) {
  const auto from = static_cast<std::size_t>(
      CurrentSeriesOnly ? std::min<qsizetype>(SeriesGetFilesFrom, static_cast<qsizetype>(GetFileChanges.size())) : 0);
  for (std::size_t i = from; i < GetFileChanges.size(); ++i) {
    if (GetFileChanges[i].earlier.isEmpty()) continue;
    QFile::remove(GetFileChanges[i].earlier);
    QDir().rmdir(QFileInfo(GetFileChanges[i].earlier).path());
  }
  GetFileChanges.erase(GetFileChanges.begin() + static_cast<std::ptrdiff_t>(from), GetFileChanges.end());
}

bool clsExam::SetAsideGetFile(const QString& file) {
  const QFileInfo info(file);
  const QString aside = info.path() + QLatin1Char('/') + QLatin1String(kEarlierFolder) + QLatin1Char('/') + info.fileName();
  std::error_code ec;
  std::filesystem::create_directories(QFile::encodeName(QFileInfo(aside).path()).toStdString(), ec);
  if (!ec) std::filesystem::rename(QFile::encodeName(file).toStdString(), QFile::encodeName(aside).toStdString(), ec);
  if (ec) {
    LogMessage(QStringLiteral("Cannot move %1 aside: %2").arg(file, QString::fromStdString(ec.message())));
    QDir().rmdir(QFileInfo(aside).path());
    return false;
  }
  GetFileChanges.push_back({file, aside});
  return true;
}

void clsExam::PutBackLeftEarlierFiles(const QString& folder) {
  const QString earlier = folder + QLatin1Char('/') + QLatin1String(kEarlierFolder);
  if (!QFileInfo(earlier).isDir()) return;
  for (const QString& name : QDir(earlier).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
    const QString file = folder + QLatin1Char('/') + name;
    if (!QFileInfo::exists(file) && !QFileInfo(file).isSymLink()) QFile::rename(earlier + QLatin1Char('/') + name, file);
  }
  QDir(earlier).removeRecursively();
}

bool clsExam::HoldsImage(const QString& file, const ImageIdentity& expected) {
  return QFileInfo(file).isFile() && ImageFileProblem(file, expected).isEmpty();
}

void clsExam::SetAsideEarlierCopies() {
  QSet<QString> uids, files;
  for (auto i = static_cast<std::size_t>(SeriesBroughtFrom); i < GetImagesBrought.size(); ++i) {
    uids.insert(GetImagesBrought[i].uid);
    files.insert(QFileInfo(GetImagesBrought[i].file).absoluteFilePath());
  }
  if (uids.isEmpty()) return;
  const QString folder = GetSeriesFolder();
  for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::NoSymLinks)) {
    const QString file = folder + QLatin1Char('/') + name;
    if (files.contains(QFileInfo(file).absoluteFilePath())) continue;
    dicom::DicomDataSet data;
    if (data.readFileAttributes(QFile::encodeName(file).toStdString()) &&
        uids.contains(UnpaddedText(data.getString(tags::SOPInstanceUID))))
      SetAsideGetFile(file);
  }
}

void clsExam::DropEmptyGetFolders(bool CurrentSeriesOnly) {
  // Only folders left empty go (rmdir removes nothing else): the current series' (and, for the
  // whole study, every listed series'), then the study's and the patient's when nothing else
  // stands in them.
  QDir().rmdir(GetSeriesFolder());
  if (!CurrentSeriesOnly) {
    const QString current = SeriesUID;
    for (std::int16_t i = 1; i <= SeriesCount(); ++i) {
      SeriesUID = SeriesListItem(i, 1);
      QDir().rmdir(GetSeriesFolder());
    }
    SeriesUID = current;
  }
  QDir().rmdir(GetStudyFolder());
  QDir().rmdir(GetPatientFolder());
}

void clsExam::DropEmptyCacheFolders() {
  if (cacheRoot().isEmpty()) return;
  const QString current = SeriesNum;
  for (std::int16_t i = 1; i <= SeriesCount(); ++i) {
    SeriesNum = SeriesListItem(i, 3);
    QDir().rmdir(CacheSeriesFolder());
  }
  SeriesNum = current;
  // The study's folder, then the levels that name it (patient, date, modality...) up to the root.
  DropEmptyCacheLevels(CacheStudyFolder());
}

void clsExam::DropEmptyCacheLevels(const QString& from) const {
  const QString root = QDir::cleanPath(cacheRoot());
  if (root.isEmpty()) return;
  for (QString folder = QDir::cleanPath(from); folder.startsWith(root + QLatin1Char('/')) && QDir().rmdir(folder);)
    folder = QFileInfo(folder).path();
}

QString clsExam::SeriesLabel() const {
  // The get folder's fetch keeps no series number of its own: the series list has it.
  for (const auto& row : SeriesList)
    if (row[0] == SeriesUID && !row[2].isEmpty()) return row[2];
  return SeriesNum.isEmpty() ? SeriesUID : SeriesNum;
}

void clsExam::CheckRetrieved(int Listed, int Arrived, const QString& ListCutShort) {
  ImagesListed += Listed;
  ImagesArrived += Arrived;
  // A list that broke off names only some of the series' images: whatever of them arrived, the
  // series is not whole.
  const bool listCut = !ListCutShort.isEmpty();
  const int expected = ThumbMode ? std::min(Listed, 1) : Listed;
  // Those not named with their reason were never asked for: the fetch ended first. They are not
  // missing (nothing says the archive lacks them), only not tried.
  const int notTried = std::max(0, expected - Arrived - RetrieveMissesNamed);
  if (Arrived < expected || (listCut && !ThumbMode)) {
    QString count = QStringLiteral("%1 of %2 images arrived").arg(Arrived).arg(Listed);
    if (notTried > 0) count += MissingAndNotTried(expected - Arrived - notTried, notTried);
    const QString line =
        listCut ? QStringLiteral("Series %1: %2 of the %3 images listed arrived, but the list of its images broke off: %4")
                      .arg(SeriesLabel())
                      .arg(Arrived)
                      .arg(Listed)
                      .arg(ListCutShort)
                : QStringLiteral("Series %1: %2.").arg(SeriesLabel(), count);
    LogMessage(line);
    MissingFolders << line;
    ImagesNotTried += notTried;
  }
  if (listCut) ++SeriesNotListed;
  RetrieveMissesNamed = 0;
  const bool whole = Arrived >= Listed && !listCut;
  // The get folder is read as the study by the export, the disc and the transmit: a series that
  // is not whole there loses what this fetch wrote into it, and what it set aside goes back.
  // Whole, it holds each image once: an earlier copy under another name goes (at the end of a
  // whole study's get, which may still be taken back until then).
  if (SaveFiles && CopyMode == 1 && !whole && static_cast<qsizetype>(GetFileChanges.size()) > SeriesGetFilesFrom) {
    TakeBackGetFiles(true);
    LogMessage(QStringLiteral("Series %1 is not whole: what arrived was taken out of %2 again.").arg(SeriesLabel(), GetSeriesFolder()));
  } else if (SaveFiles && CopyMode == 1 && !whole) {
    // Nothing of it arrived: the folders made for it would stand for a series the folder lacks.
    DropEmptyGetFolders(true);
  }
  if (SaveFiles && CopyMode == 1 && whole && GetStudyStaging.isEmpty()) {
    SetAsideEarlierCopies();
    if (!GettingStudy) KeepGetFileChanges(true);
  }
  if (!SaveFiles || CopyMode != 2) return;
  const QString folder = CacheSeriesFolder();
  // A series the fetch never reached may have no folder: nothing of it stands there to be taken
  // for whole.
  if (folder.isEmpty() || !QDir(folder).exists()) return;
  const QString note = folder + QLatin1Char('/') + QLatin1String(kFetchNotWholeNote);
  if (whole) {
    QFile::remove(note);
    return;
  }
  // Nothing of the series is here: a folder holding only the note would stand for a series it
  // does not hold, and the opening road fetches a series without files anyway.
  if (QDir(folder).entryList({QStringLiteral("*.dcm")}, QDir::Files).isEmpty()) {
    QFile::remove(note);
    DropEmptyCacheLevels(folder);
    return;
  }
  WriteNotWholeNote(folder, QStringLiteral("%1 of %2 images of the series arrived (%3).\r\n")
                                .arg(Arrived)
                                .arg(Listed)
                                .arg(QDateTime::currentDateTime().toString(Qt::ISODate)));
}

QString clsExam::ArchiveAddressProblem() {
  const ClientState& s = Client();
  if (s.ActiveRemoteNode.trimmed().isEmpty())
    return QStringLiteral("No archive node is set: \"RemoteNode\" of the settings' Connection tab (a remote site's "
                          "\"Remote Node\" while it is the connection) is empty.");
  bool ok = false;
  const int port = s.ActiveRemotePort.trimmed().toInt(&ok);
  if (!ok || port <= 0 || port > 65535) return QStringLiteral("Invalid port number: ") + s.ActiveRemotePort;
  return {};
}

void clsExam::WriteNotWholeNote(const QString& folder, const QString& text) {
  const QString note = folder + QLatin1Char('/') + QLatin1String(kFetchNotWholeNote);
  QSaveFile out(note);
  const QByteArray bytes = text.toUtf8();
  if (!QDir(folder).exists() || !out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
    LogMessage(QStringLiteral("Cannot write ") + note + QStringLiteral(": ") + out.errorString());
}

void clsExam::FetchSeriesImages() {
  // A stop belongs to the fetch it was raised in: left raised by a failed retrieve or an earlier
  // load, it would end this one after its first image.
  Client().StopRequested = false;
  SeriesGetFilesFrom = static_cast<qsizetype>(GetFileChanges.size());
  SeriesBroughtFrom = static_cast<qsizetype>(GetImagesBrought.size());
  const QString folder = !SaveFiles ? QString() : CopyMode == 1 ? GetSeriesFolder() : CopyMode == 2 ? CacheSeriesFolder() : QString();
  if (!folder.isEmpty()) {
    // Receiving folders a fetch killed part way left behind, and the files it had set aside.
    for (const QString& left : QDir(folder).entryList({QStringLiteral(".receiving-*")}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks))
      QDir(folder + QLatin1Char('/') + left).removeRecursively();
    if (CopyMode == 1) PutBackLeftEarlierFiles(folder);
    // The cache series is marked before its first image comes and cleared only when it is whole
    // (CheckRetrieved), so that a fetch killed part way leaves it marked.
    if (CopyMode == 2) MakePath(folder + QLatin1Char('/'));
    if (CopyMode == 2)
      WriteNotWholeNote(folder, QStringLiteral("The fetch of the series began (%1) and has not ended.\r\n")
                                    .arg(QDateTime::currentDateTime().toString(Qt::ISODate)));
  }
  if (Client().ActiveDicomRetrieve == 1) RetrieveImagesDicom();
  else CopySeriesToCache();
}

void clsExam::CopySeriesToCache() {
  ClientState& s = Client();
  struct Row {
    QString filename, instanceNumber, instanceUid;
  };
  std::vector<Row> rows;
  {
    db::Connection* c = s.DBConnection;
    const db::Dialect dialect = c ? c->dialect() : db::Dialect(db::Backend::SQLite);
    const QString number = dialect.safeInteger(QStringLiteral("InstanceNumber"));
    db::Cursor r = RunOnClient(db::Statement(
        QStringLiteral("SELECT Filename, %1 AS InstanceNum, InstanceUID FROM %2 WHERE SeriesUID_FKey = ? "
                       "ORDER BY %1, InstanceUID")
            .arg(number, DicomTable("ImageTable")),
        {SeriesUID}));
    if (!r.ok()) {
      LogMessage(r.error());
      // Nothing says how many images the series holds: it is not fetched, and the fetch is not whole.
      const QString line = QStringLiteral("Series %1: the list of its images could not be read: %2").arg(SeriesLabel(), r.error());
      LogMessage(line);
      MissingFolders << line;
      ++SeriesNotListed;
      return;
    }
    while (r.next())
      rows.push_back({r.text(QStringLiteral("Filename")), r.text(QStringLiteral("InstanceNum")),
                      r.text(QStringLiteral("InstanceUID"))});
  }
  if (rows.empty()) {
    LogMessage(QStringLiteral("Series does not contain any image!"));
    // Shown, the series has nothing to show; in a whole study it is a series the study lists and
    // the fetch did not bring (emptied under it, as a retrieve finds it).
    if (ShowImages) NoteLoadProblem(QString(), QStringLiteral("Series does not contain any image!"));
    else if (SaveFiles && (CopyMode == 1 || CopyMode == 2))
      NoteSeriesNotFetched(QStringLiteral("Series %1: the archive lists no image of it.").arg(SeriesLabel()));
    return;
  }
  ResetProgressBar(static_cast<int>(rows.size()) + 2);
  ImageCount = static_cast<std::int16_t>(std::min<size_t>(rows.size(), 32767));
  QString folder;
  if (CopyMode == 0) IsCached = false;
  if (CopyMode == 1) {
    // Made when missing, as a retrieve does: a get that came short took its folders back, and the
    // exam it left in get mode copies the next series it opens into them again.
    folder = GetSeriesFolder();
    if (!QDir(folder).exists()) MakePath(folder + QLatin1Char('/'));
  }
  if (CopyMode == 2) {
    folder = CacheSeriesFolder();
    MakePath(folder + QLatin1Char('/'));
    if (Tracing()) LogMessage(QStringLiteral("CacheSeriesFolder: ") + folder);
  }

  int number = 0;
  QString source;
  // Images under a folder that cannot be reached, by that folder: said once, with their count.
  MissingImageFolders missing;
  // A copy that saves is checked as a retrieve is: the images now in the folder against the rows
  // listed, those that did not come and were named already apart. Shown in place, nothing stays
  // behind to be taken for the series, and each image not read is named on its own.
  const bool saving = CopyMode == 1 || CopyMode == 2;
  int copied = 0;
  RetrieveMissesNamed = 0;
  const auto checkCopied = [&] {
    if (saving) CheckRetrieved(static_cast<int>(rows.size()), copied);
  };
  // Where a cache copy ended the series at an image it could not get.
  std::size_t endedAt = rows.size();
  for (std::size_t at = 0; at < rows.size(); ++at) {
    const Row& row = rows[at];
    if (s.StopRequested) break;
    bool endSeries = false;
    // Whether the image's file stands in the folder, and whether the image has been counted yet.
    bool inPlace = false, counted = false;
    try {
      QString file;
      file = ImageFilePath(row.filename, nullptr, &source);
      ++number;
      if (missing.Note(row.filename, file)) {
        ++RetrieveMissesNamed;
        StepProgress();
        continue;
      }
      QString destination;
      // The file must be the whole image its row names, and the copy already in the folder too: a
      // name another image may hold tells nothing.
      const ImageIdentity expected{QString(), StudyUID, SeriesUID, row.instanceUid};
      const QString unfit = !saving || file.isEmpty() ? QString() : ImageFileProblem(file, expected);
      if (CopyMode == 1) {
        destination = folder + QLatin1Char('/') + format0000(QString::number(number)) + QStringLiteral(".dcm");
        if (!unfit.isEmpty()) {
          LogMessage(source + QStringLiteral(": ") + unfit);
          NoteLoadProblem(source, unfit);
        } else if (file.isEmpty() || !QFile::exists(file)) {
          LogMessage(source + QStringLiteral(" not found"));
          NoteLoadProblem(source, QStringLiteral("not found"));
        } else if (HoldsImage(destination, expected)) {
          inPlace = true;
        } else if (const bool replacing = QFileInfo::exists(destination) || QFileInfo(destination).isSymLink();
                   replacing && !SetAsideGetFile(destination)) {
          NoteLoadProblem(source, QStringLiteral("cannot move the file in its place aside"));
        } else {
          // At the window the user retries as often as they like. A run without one answers with
          // the default Yes, which would try the same copy for ever: unanswered, it is tried once
          // more and then given up as after No.
          int unansweredRetries = 0;
          while (!(inPlace = placeFile(file, destination, false))) {
            ui::PromptService& prompts = ui::prompts();
            const auto answer = prompts.messageBox(
                {"Cannot get file. Retry?", std::string(), ui::MsgButtons::YesNo, ui::MsgIcon::None});
            const bool unanswered = prompts.scripted() && !prompts.transcript().back().scripted;
            if (answer != ui::MsgResult::Yes || (unanswered && ++unansweredRetries > 1)) break;
          }
          // A file set aside for it is the change already: put back when the series comes short.
          if (inPlace && !replacing) GetFileChanges.push_back({destination, {}});
          if (!inPlace) NoteLoadProblem(source, QStringLiteral("cannot get the file"));
        }
        if (inPlace) GetImagesBrought.push_back({destination, row.instanceUid});
      } else if (CopyMode == 2) {
        destination = folder + QLatin1Char('/') +
                      SafeName(format0000(row.instanceNumber) + QLatin1Char(' ') + row.instanceUid) +
                      QStringLiteral(".dcm");
        if (HoldsImage(destination, expected)) {
          LogMessage(QStringLiteral("Already Exists ") + destination);
          inPlace = true;
        } else if (!unfit.isEmpty() || file.isEmpty() || !placeFile(file, destination, false)) {
          LogMessage(QStringLiteral("Cannot get file \n") + source + QStringLiteral(" \n") + destination +
                     (unfit.isEmpty() ? QString() : QStringLiteral("\n") + unfit));
          NoteLoadProblem(source, !unfit.isEmpty()                             ? unfit
                                  : file.isEmpty() || !QFileInfo::exists(file) ? QStringLiteral("not found")
                                                                               : QStringLiteral("cannot get the file"));
          endSeries = true;
        } else {
          inPlace = true;
        }
      }
      counted = true;
      if (inPlace) ++copied;
      else ++RetrieveMissesNamed;
      if (!endSeries && ShowImages) ReadIntoViewer(SaveFiles ? destination : file);
      if (!endSeries && ThumbMode) {
        ImageLocation = source;
        checkCopied();
        return;
      }
    } catch (const std::exception& e) {
      LogMessage(ErrorDescription(e));
      NoteLoadProblem(source, ErrorDescription(e));
      // Named here: short, unless its file stands in the folder and only the viewer failed.
      if (!counted) ++RetrieveMissesNamed;
    }
    if (endSeries) {
      endedAt = at;
      break;
    }
    StepProgress();
  }
  // The series ends at the image it could not get; of the images after it, those whose file is
  // not there are missing as well, and only the others were not tried. A thumbnail asks for none.
  for (std::size_t at = endedAt + 1; !ThumbMode && at < rows.size(); ++at) {
    try {
      QString shown;
      const QString file = ImageFilePath(rows[at].filename, nullptr, &shown);
      if (missing.Note(rows[at].filename, file)) {
        ++RetrieveMissesNamed;
      } else if (file.isEmpty() || !QFileInfo::exists(file)) {
        LogMessage(shown + QStringLiteral(" not found"));
        NoteLoadProblem(shown, QStringLiteral("not found"));
        ++RetrieveMissesNamed;
      }
    } catch (const std::exception& e) {
      LogMessage(ErrorDescription(e));
    }
  }
  checkCopied();
  for (const MissingImageFolders::Folder& folder : missing.Folders()) {
    LogMessage(folder.line + QStringLiteral(" %1 images of the series are not read.").arg(folder.images));
    MissingFolders << folder.line;
    MissingFolderImages += folder.images;
  }
  ImageLocation = source;
}

struct clsExam::SeriesReceiving {
  std::unique_ptr<QTemporaryDir> folder;
};

void clsExam::RetrieveImagesDicom() {
  ClientState& s = Client();
  SeriesReceiving receiving;
  struct Scope {
    SeriesReceiving*& current;
    ~Scope() { current = nullptr; }
  } scope{Receiving};
  Receiving = &receiving;
  // One association and one move listener for all the series' images (for the whole study's
  // when it fetches every series), instead of one of each per image.
  dicom::DicomQuery own;
  dicom::DicomQuery& q = StudyRetrieve ? *StudyRetrieve : own;
  q.KeepOpen = true;
  try {
    PrepareImageQuery(q);
  } catch (const std::exception& e) {
    LogMessage(ErrorDescription(e));
    ErrCode = ErrorDescription(e);
    ++SeriesNotFetched;
    return;
  }

  std::vector<dicom::DicomDataSet> matches;
  dicom::DicomStatus status;
  RunOnWorker([&] { matches = q.DoQuery(&status); });
  if (dicom::isFailureStatus(status.code)) {
    LogMessage(statusText(status));
    ErrCode = statusText(status);
  }
  // A series of the study's list with no image listed (the study deleted meanwhile, or the list
  // refused) brought nothing of what the study holds.
  if (matches.empty()) {
    const bool unreached = dicom::isFailureStatus(status.code) && status.errorComment.rfind("association failed", 0) == 0;
    const QString line =
        unreached ? QStringLiteral("Series %1: the archive could not be reached (%2).").arg(SeriesLabel(), statusText(status))
                  : QStringLiteral("Series %1: the archive listed no image of it%2")
                        .arg(SeriesLabel(), dicom::isFailureStatus(status.code)
                                                ? QStringLiteral(" (") + statusText(status) + QLatin1Char(')')
                                                : QStringLiteral("."));
    NoteSeriesNotFetched(line);
    return;
  }
  // The running number stands in the get folder's names where an image has no Instance Number.
  int running = 0;
  RetrieveMissesNamed = 0;
  const int before = ImagesReceived;
  for (const dicom::DicomDataSet& match : matches) {
    q.InstanceUID = match.getString(tags::SOPInstanceUID);
    QString IMGID = QString::number(++running);
    ImageRetrieveDICOMFIle(q, IMGID);
    if (ThumbMode || s.StopRequested) break;
    StepProgress();
  }
  // The receiving folder goes first: a get folder that is taken back is left empty.
  receiving.folder.reset();
  // A failure after some matches came leaves the list short of the series.
  CheckRetrieved(static_cast<int>(matches.size()), ImagesReceived - before,
                 dicom::isFailureStatus(status.code) ? statusText(status) : QString());
}

void clsExam::PrepareImageQuery(dicom::DicomQuery& q) const {
  const ClientState& s = Client();
  if (const QString problem = ArchiveAddressProblem(); !problem.isEmpty()) throw ClientError(problem);
  q.Node = s.ActiveRemoteNode.toStdString();
  q.Port = s.ActiveRemotePort.trimmed().toInt();
  q.CallingAE = s.ActiveCallingAE.toStdString();
  q.CalledAE = s.ActiveRemoteAE.toStdString();
  q.Root = "STUDY";
  q.StudyUID = StudyUID.toStdString();
  q.SeriesUID = SeriesUID.toStdString();
  q.PatientID.clear();
  q.Level = "IMAGE";
  q.InstanceUID.clear();  // the last image of the study's series before
  q.TransferSyntax = GetSetting("PACS", "Viewer", "TransferSyntax", "");
}

void clsExam::ImageRetrieveDICOMFIle(dicom::DicomQuery& Src, QString& IMGID) {
  ClientState& s = Client();
  QString path;
  bool received = false;
  try {
    const std::string ownAe = s.Options.text(QStringLiteral("AEName")).trimmed().toStdString();
    bool ok = false;
    const int ownPort = s.Options.text(QStringLiteral("Port")).trimmed().toInt(&ok);
    if (s.Settings.RetrieveMode == 1 && (!ok || ownPort <= 0 || ownPort > 65535))
      throw ClientError(QStringLiteral("Invalid port number: ") + s.Options.text(QStringLiteral("Port")));

    // Received files wait beside their destination (so placing them is a rename), or in the
    // temporary folder when they are only shown.
    const QString folder = !SaveFiles ? QString() : CopyMode == 1 ? GetSeriesFolder() : CopyMode == 2 ? CacheSeriesFolder() : QString();
    if (!folder.isEmpty() && !QDir(folder).exists()) MakePath(folder + QLatin1Char('/'));
    const QString beside = folder.isEmpty() || !QDir(folder).exists() ? QDir::tempPath() : folder;
    // One folder serves all the images of a series retrieve.
    std::unique_ptr<QTemporaryDir> own;
    std::unique_ptr<QTemporaryDir>& receiving = Receiving ? Receiving->folder : own;
    if (!receiving || QFileInfo(receiving->path()).absolutePath() != QFileInfo(beside).absoluteFilePath())
      receiving = std::make_unique<QTemporaryDir>(beside + (beside == folder ? QStringLiteral("/.receiving-XXXXXX")
                                                                             : QStringLiteral("/tavren-receive-XXXXXX")));
    if (!receiving->isValid()) {
      const QString why = receiving->errorString();
      receiving.reset();
      throw ClientError(QStringLiteral("Cannot make a folder to receive in: ") + why);
    }

    std::vector<std::string> files;
    dicom::DicomStatus status;
    const std::string into = receiving->path().toStdString();
    if (s.Settings.RetrieveMode == 1)
      RunOnWorker([&] { files = Src.RetrieveByMove(ownAe, ownPort, into, &status); });
    else
      RunOnWorker([&] { files = Src.RetrieveByGet(into, &status); });
    if (files.empty()) {
      if (dicom::isFailureStatus(status.code)) throw ClientError(statusText(status));
      // Taken as done before, though the image asked for is not here: named, and counted short.
      const QString why = noImageReason(status, Src.Counts);
      LogMessage(QStringLiteral("ImageRetrieveDICOMFIle ") + QString::fromStdString(Src.InstanceUID) + QStringLiteral(": ") + why);
      NoteLoadProblem(QString::fromStdString(Src.InstanceUID), why);
      ++RetrieveMissesNamed;
      return;
    }

    // Only an image of the SOP Instance UID asked for is that image: another one the archive sent
    // in its place (a file of the archive overwritten with another's) does not count as arrived,
    // nor is it saved, where it would stand under another image's name.
    dicom::DicomDataSet first;
    std::string why;
    std::size_t asked = files.size();
    QStringList others;
    for (std::size_t i = 0; i < files.size() && asked == files.size(); ++i) {
      dicom::DicomDataSet ds;
      if (!ds.readFile(files[i], &why)) continue;
      const std::string uid = ds.getString(tags::SOPInstanceUID);
      if (uid == Src.InstanceUID) {
        first = std::move(ds);
        asked = i;
      } else {
        others << QString::fromStdString(uid);
      }
    }
    for (std::size_t i = 0; i < files.size(); ++i)
      if (i != asked) QFile::remove(QString::fromStdString(files[i]));
    if (asked == files.size()) {
      if (others.isEmpty()) throw ClientError(QString::fromStdString(why));
      const QString sent = QStringLiteral("the archive sent %1 in its place").arg(others.join(QStringLiteral(", ")));
      LogMessage(QStringLiteral("ImageRetrieveDICOMFIle ") + QString::fromStdString(Src.InstanceUID) + QStringLiteral(": ") + sent);
      NoteLoadProblem(QString::fromStdString(Src.InstanceUID), sent);
      ++RetrieveMissesNamed;
      return;
    }
    // The received image's instance text is its SOP Instance UID.
    const QString instance = QString::fromStdString(Src.InstanceUID);
    // Nor is a file the archive sent whole as it had it, but cut (where an element ends it still
    // reads: without its pixels, or without the UIDs that file it) the image: the copy road counts
    // such a file as not arrived, and so does the retrieve.
    QString unfit = ImageFileProblem(QString::fromStdString(files[asked]));
    if (unfit.isEmpty()) {
      const ImageIdentity expected{QString(), QString::fromStdString(Src.StudyUID), QString::fromStdString(Src.SeriesUID),
                                   QString(), QStringLiteral("the query")};
      if (const QString other = IdentityDifference(first, expected); !other.isEmpty()) unfit = QStringLiteral("it holds ") + other;
    }
    if (!unfit.isEmpty()) {
      QFile::remove(QString::fromStdString(files[asked]));
      const QString why = QStringLiteral("what the archive sent is not the whole image: ") + unfit;
      LogMessage(QStringLiteral("ImageRetrieveDICOMFIle ") + instance + QStringLiteral(": ") + why);
      NoteLoadProblem(instance, why);
      ++RetrieveMissesNamed;
      return;
    }
    const QString instanceNumber = QString::fromStdString(first.getString(tags::InstanceNumber)).trimmed();
    QString shown = QString::fromStdString(files[asked]);
    if (SaveFiles && (CopyMode == 1 || CopyMode == 2)) {
      if (CopyMode == 1) {
        if (!instanceNumber.isEmpty()) IMGID = instanceNumber;
        path = MapServerShare(GetSeriesFolder(), format0000(IMGID) + QLatin1Char(' ') + instance + QStringLiteral(".dcm"));
      } else {
        IMGID = instanceNumber;
        path = CacheSeriesFolder() + QLatin1Char('/') + SafeName(format0000(IMGID) + QLatin1Char(' ') + instance) +
               QStringLiteral(".dcm");
        if (Tracing()) LogMessage(path);
      }
      QString failed;
      const bool fresh = !QFileInfo::exists(path);
      if (!placeFile(shown, path, true, &failed)) throw ClientError(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + failed);
      if (CopyMode == 1) {
        if (fresh) GetFileChanges.push_back({path, {}});
        GetImagesBrought.push_back({path, instance});
      }
      shown = path;
      ++ImagesReceived;
      received = true;
    }
    if (ShowImages) ReadIntoViewer(shown);
    if (!received) ++ImagesReceived;
    // A file only shown leaves the series' receiving folder empty for the next.
    if (shown != path) QFile::remove(shown);
  } catch (const std::exception& e) {
    const QString error = ErrorDescription(e);
    LogMessage(QStringLiteral("ImageRetrieveDICOMFIle ") + error);
    NoteLoadProblem(QString::fromStdString(Src.InstanceUID), error);
    if (!received) ++RetrieveMissesNamed;
    LogMessage(path);
    showFolder(GetSeriesFolder());
    s.StopRequested = true;
    ErrCode = error;
  }
}

QString clsExam::MapServerShare(const QString& Folder, const QString& FileName) {
  // No drive letters to map and no length limit to get round: the plain path.
  return Folder + QLatin1Char('/') + FileName;
}

}  // namespace tavren::client

#pragma once
// clsExam: one study as every client window holds it. Patient and study data from the DICOM
// database, the list of its series (from SeriesTable or by a series-level C-FIND to the
// archive), its nodes in the holder's tree, the names of its get and cache folders, the key
// images of the current series and the study's result text. Widget-free: the holders share one
// exam through a shared pointer and give it their tree through ExamTree.
//
// Folders are native paths: the levels a name holds ("\") become directories, and SafeName
// leaves no "." or "/" in a name, so nothing climbs out of its root.

#include "ExamTree.h"
#include "ImageFileCheck.h"
#include "client/imaging/DicomViewer.h"
#include "platform/db/Connection.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavren::dicom {
class DicomQuery;
}

namespace tavren::client {

// Left in a cache series folder that holds fewer images than the archive listed, with the line
// that said so; the opening road fetches such a series again, and a whole fetch removes it.
inline constexpr const char* kFetchNotWholeNote = "FETCH NOT WHOLE.txt";

// Images whose file is missing because a folder on its way is: each such folder once, with the
// setting that maps its root, and the number of images it hid. The fetch and the export count them
// so, to say each folder once rather than each image.
class MissingImageFolders {
 public:
  struct Folder {
    QString line;  // "The folder F is missing (how its root is mapped)."
    int images = 0;
  };
  // Counts the image when its file (resolved from the stored path) is missing for a missing folder.
  bool Note(const QString& storedFilename, const QString& file);
  const std::vector<Folder>& Folders() const { return folders_; }
  QStringList Lines() const;
  int Images() const;

 private:
  std::vector<Folder> folders_;
  std::vector<QString> paths_;
};

// What a reader is told of images that could not be read, as the viewer's pane says it: each
// missing folder once, the count of the images not read, then the files that failed apart (the
// first eight; the rest are in the log), and the count of those a fetch that ended early never
// tried (NotTried), which are no images that could not be read.
QStringList UnreadImagesLines(const QStringList& missingFolders, int missingFolderImages, const QStringList& failed,
                              int NotTried = 0);

class clsExam {
  friend class MissingImageFolders;

 public:
  clsExam() { InitMembers(); }

  // The zero date: 30 December 1899, midnight.
  static QDateTime ZeroDate();
  // A date as the client writes it in texts ("3/7/2016").
  static QString DateText(const QDate& date);
  // The patient's other studies, later ones included, newest first: StudyUID, PatientID_FKey,
  // StudyDescription, StudyDate. The cursor carries the error when they cannot be read.
  static db::Cursor PastStudies(const QString& PatientID, const QString& StudyUID);
  // Whether StudyTable holds the study; throws ClientError when the statement fails. A study
  // that is not there gives empty members, so what is written from them (a disc, a folder, a
  // page) must be refused with NoSuchStudy.
  static bool StudyInArchive(const QString& StudyUID);
  static QString NoSuchStudy(const QString& StudyUID);
  // The modalities of the study's series, each once, in the order of the series' numbers: the
  // study's exams. Throws ClientError when the statement fails.
  static QStringList StudyModalities(const QString& StudyUID);

  // Properties (stored as written).
  QDateTime StudyDate = ZeroDate();
  QString Name_First, Name_Middle, Name_Last, Sex;
  // "LAST, FIRST MIDDLE": a comma and two blanks when all three are empty.
  QString PatientName() const;
  QString Age;  // the date of birth as text
  QString PatientID, RevenueID, ExamName, StudyID, StudyUID, SeriesUID, SeriesNum, SeriesDesc;

  // Public variables.
  QString ExamAndSeriesName;
  QString KeyImages;
  QString Institution;
  QString LinkHospNum, LinkPatName;
  QString AccessionNum;
  QString Modality;
  QString HMO;
  QString RegNum;
  ExamTree* myTreeView = nullptr;  // the holder's tree; not owned
  QPointer<DicomViewer> ViewerIMG;  // the viewer that receives the images
  std::int16_t ImageCount = 0;
  bool AlreadyExists = false;
  QString ResultStatus;
  std::int32_t UseSeries = 0;
  QPointer<QObject> ThumbImgList;
  QPointer<QObject> ThumbIMG;
  bool ThumbMode = false;
  bool MyfrmResultEntryDisplayed = false;
  bool MyfrmTechEntryDisplayed = false;
  QString ErrCode;
  QString ImageLocation;
  bool IsCached = false;
  // What the last LoadSeries could not show, one line each ("file: why"), for the pane to say
  // (the log window is apart and often closed); each folder of the series that cannot be reached
  // is one line of its own, with the count of the images in it.
  QStringList LoadProblems;
  QStringList MissingFolders;
  int MissingFolderImages = 0;
  void ClearLoadProblems();

  // Every image ImageRetrieveDICOMFIle saved or showed since the exam was made: what a caller that
  // retrieves by itself compares with what it asked for (CheckRetrieved).
  int ImagesReceived = 0;
  // The images the archive listed for the retrieves and copies since the load or whole-study
  // fetch began, those of them that arrived, and the listed series the fetch never reached (a
  // stop or a failure ended it first) whose images could not be listed. A series that came short
  // says so in MissingFolders ("Series 9: 83 of 300 images arrived."), its images that did not
  // arrive are named (LoadProblems, a missing folder) or counted in ImagesNotTried, and its saved
  // copy is never taken for the whole series: the cache folder holds kFetchNotWholeNote, which the
  // opening road honours by fetching the series again, and a get folder loses what the fetch
  // wrote into it (GetStudy).
  int ImagesListed = 0;
  int ImagesArrived = 0;
  int SeriesNotFetched = 0;
  // The series whose list of images could not be read, or broke off part way.
  int SeriesNotListed = 0;
  // Of the images listed, those never asked for or copied because the fetch of their series (or
  // of the study) ended first; the rest of those that did not arrive are missing. A series the
  // whole-study fetch never reached counts its images here, when the archive still lists them.
  int ImagesNotTried = 0;
  // "83 of 300 images arrived." ("117 of 300 images arrived, 1 missing, 182 not tried." when the
  // fetch ended early; with the series not fetched or not listed whole) when the fetch came
  // short, else empty.
  QString NotWholeText() const;
  // The one check of a retrieve or a saving copy of the current series: Listed images asked for,
  // Arrived of them saved or shown. Counts them, says a short series and marks or clears its
  // cache folder. In ThumbMode only the first image is asked for, so only its absence is a fault,
  // but a cache folder holding fewer than the listed images is marked all the same.
  // ListCutShort: why the archive's list of the series broke off after the Listed images, when it
  // did; the series is then not whole whatever arrived.
  void CheckRetrieved(int Listed, int Arrived, const QString& ListCutShort = {});
  // An image the fetch asked the archive for and did not get, with why: missing, not "not tried",
  // in the next CheckRetrieved.
  void NoteImageNotArrived(const QString& image, const QString& why);
  // Writes kFetchNotWholeNote in a cache series folder, saying why.
  static void WriteNotWholeNote(const QString& folder, const QString& text);
  // Why the archive the fetch reaches (ActiveRemoteNode, ActiveRemotePort) cannot be asked: no node
  // set, or a port that is no port number; empty when both are usable.
  static QString ArchiveAddressProblem();

  // The working state of listing, caching and loading: 0 shows in place, 1 copies into the
  // get folders, 2 into the cache folders.
  std::int16_t CopyMode = 0;
  bool SaveFiles = false;
  bool ShowImages = false;

  // Copies the members a second holder needs from Source to Target (not the key images, the
  // controls, the series list or the working state). The exam it is called on is not used.
  void CopyObject(const clsExam& Source, clsExam& Target) const;
  // Fills the patient and study members from the database by StudyUID. Nothing changes for an
  // unknown study or in the no-database mode. Throws ClientError when the statement fails.
  void GetExamInfo();
  // The statement GetExamInfo reads them with, for a database of the client's tables other than
  // its own (a prefetch site's), and the members set from one of its rows: by column name in lower
  // case, as text, dates and times in ISO form.
  static db::Statement ExamInfoStatement(const db::Dialect& dialect, const QString& StudyUID);
  void SetExamInfo(const QHash<QString, QString>& row);

  // Tree nodes: "PAT " + patient ID, "STU " + study UID under it, "SER " + series UID under
  // the exam's study. The add routines throw ClientError for a missing parent or tree.
  bool NodeExists(const QString& strKey) const;
  void AddPatTree(const QString& pPatID, const QString& PatName);
  void AddStudyTree(const QString& pStudUID, const QString& pPatID, const QString& pStudDesc, const QString& pStudDate);
  void AddSeriesTree(const QString& SeriesUID, const QString& SeriesDesc, const QString& SeriesNum,
                     const QString& SeriesModality);

  // The exam's folders under the local get folder and the cache folder in use. The cache
  // folders are empty (and that is logged) while no cache folder is set.
  QString GetPatientFolder() const;
  // Whether a patient folder's name (its last part) is the one GetPatientFolder gives a patient
  // of this Patient ID, whatever the name beside it.
  static bool IsPatientFolderOf(const QString& folderName, const QString& patientID);
  QString GetStudyFolder() const;
  QString GetSeriesFolder() const;
  QString CachePatientFolder() const;
  QString CacheStudyFolder() const;
  QString CacheSeriesFolder() const;

  // Rebuilds the series list for display (and the series nodes). Throws ClientError when the
  // database listing fails; the rows listed before stay.
  void LoadgrdSeries();
  // The number of series listed since the list was last emptied.
  std::int16_t SeriesCount() const;
  // Column 1 SeriesUID, 2 description, 3 number, 4 modality of row 1..SeriesCount; throws
  // ClientError ("Subscript out of range") outside.
  QString SeriesListItem(std::int16_t Row, std::int16_t FieldCol) const;
  // The series by a series-level C-FIND to the archive node; a failure is logged and ends it.
  void SeriesRetrieveDicom();
  // The series folders of the study's get folder, as UIDs without their "SER " prefix.
  void SeriesRetrieveCache();

  // Key images of the current series: read, and stored (one row per series). Failures logged.
  void LoadKeyImages();
  void SaveKeyImages();
  // Marks image `number` of the series as a key image, or takes its mark away, in the list as
  // stored now (read and written in one write transaction, the row held), so the marks another
  // workstation set since this exam read the list stay; KeyImages becomes the stored list. False,
  // logged, when it failed.
  bool MarkKeyImage(int number, bool marked);
  // The study's result text of this exam's modality; empty without such a row or in the
  // no-database mode.
  // Throws ClientError when the statement fails.
  QString GetResult(const QString& StudyUID) const;
  // The study's result text as result.txt carries it: the result of its one exam as it stands; a
  // study of several exams holds a result per modality, and the text holds each under a line
  // naming its modality, in the order they were first saved, a blank line between them. Empty in
  // the no-database mode. Throws ClientError when the statement fails.
  static QString StudyResultText(const QString& StudyUID);

  // A whole-study fetch has nothing to fetch when its series could not be listed, or none was:
  // throws ClientError saying so, before anything is fetched.
  void CheckSeriesListed() const;
  // After the fetch: a study whose series list no image at all fails plainly, with nothing fetched.
  void CheckImagesListed() const;

  // Whole studies: every series copied (or retrieved) into the get folder, with the study's
  // result text beside it, or into the cache. ErrCode is empty after success, else the error text
  // or "Folder Exists" (GetStudy without pOverwrite on a study folder that exists).
  void GetStudy(bool pOverwrite);
  void CacheStudy(bool pOverwrite);
  // Retrieves the instance Src names (by C-MOVE to our AE title and port, or by C-GET), writes it
  // where the exam saves and shows it where the exam shows. In get mode IMGID gives the number in
  // the file name when the image has no Instance Number; in cache mode it takes the image's.
  void ImageRetrieveDICOMFIle(dicom::DicomQuery& Src, QString& IMGID);

  // One series into TViewer, from the cache when it holds the series' files, else fetched from
  // the archive; with Thumbs only its first image.
  void LoadSeries(const QString& SeriesUID, const QString& SeriesNum, const QString& pModality, DicomViewer* TViewer,
                  bool Thumbs);
  // The first image of every listed series into TViewer, labelled with the series' image count
  // where it was copied from the archive.
  void LoadThumbs(DicomViewer* TViewer);
  // Sorts file names by their name part, numbers by value (padded to ten digits), then their
  // extension; lCompareMethod 1 compares without regard to case.
  static void SortDirs(QStringList& sArray, long lCompareMethod);
  long GetImageCount() const { return 0; }

 protected:
  void ClearSeriesList();
  // Images: how many images the listing counted in the series, where it said.
  void AddSeriesToList(const QString& SeriesUID, const QString& SeriesDescription, const QString& SeriesNumber,
                       const QString& Modality, std::optional<int> Images = std::nullopt);
  void RetrieveSeriesList();

 public:
  // A table of the DICOM database, by the settings' database name.
  static QString DicomTable(const char* name);

 private:
  void InitMembers();
  void LoadSeriesFromDB();
  void PrepareStudyFolder();
  void MakeSeriesFolder();
  QString cacheRoot() const;

  static bool Tracing();

  void FetchSeriesImages();
  // Each listed series in turn, until Stop; the cache names its folders by series number.
  void FetchListedSeries(bool setSeriesNum);
  // The number of images the archive lists for the current series (by the road that fetches it:
  // an image-level query, or the database); none when they cannot be listed.
  std::optional<int> ListedImageCount();
  // The current series' image count as the series list gave it.
  std::optional<int> SeriesListImageCount() const;
  // The current series of a whole-study fetch lists no image now: it is not fetched, its images
  // (as the series list counted them) did not arrive, and the folders made for it go.
  void NoteSeriesNotFetched(const QString& line);
  // The image-level query of the current series by the archive's node; throws ClientError for a
  // port that is no port number.
  void PrepareImageQuery(dicom::DicomQuery& q) const;
  // The folders a fetch that failed made and left empty: the listed series' folders, the study's,
  // and above it up to the get folder or the cache root (rmdir removes only empty ones).
  void DropEmptyGetFolders(bool CurrentSeriesOnly = false);
  void DropEmptyCacheFolders();
  // The cache folder and those above it, up to the cache root, that hold nothing.
  void DropEmptyCacheLevels(const QString& folder) const;
  // Reads one file into ViewerIMG; throws ClientError with the reason.
  void ReadIntoViewer(const QString& path);
  // Keeps a file the load could not show in LoadProblems (the caller logs it as before).
  void NoteLoadProblem(const QString& file, const QString& why);
  // When the image file of a stored path is missing because a folder on its way is, the highest
  // such folder below the image root; empty otherwise.
  static QString MissingFolderOf(const QString& storedFilename, const QString& file);
  void CopySeriesToCache();
  void RetrieveImagesDicom();
  static QString MapServerShare(const QString& Folder, const QString& FileName);
  bool GetLocalImages();
  void ReadImageFile(const QString& Folder, const QString& FileName);
  void ReadImgAlternate(const QString& Folder, const QString& FileName);
  static QString NameWithoutExtension(const QString& Text);
  static QString NameExtension(const QString& Text);
  // Runs a blocking network call on a worker while this thread's events go on.
  static void RunOnWorker(const std::function<void()>& work);

  std::vector<std::array<QString, 4>> SeriesList;
  // Beside each row of SeriesList: its image count as the series list gave it. A fetch that ends
  // early, or finds a series emptied meanwhile, counts the series by it without asking again.
  std::vector<std::optional<int>> SeriesListImages;
  // The retrieve of a whole study's series: its association and move listener stay open from
  // one image and series to the next.
  std::shared_ptr<dicom::DicomQuery> StudyRetrieve;
  // While a series is retrieved: the folder its images wait in before they take their names.
  struct SeriesReceiving;
  SeriesReceiving* Receiving = nullptr;
  // Images of the running retrieve or copy that did not arrive and were named already (in
  // LoadProblems, or counted under a missing folder).
  int RetrieveMissesNamed = 0;
  // What a get-folder fetch (by retrieve or by copy) changed in the folder: each file it made
  // where none stood (Earlier empty), and each file that stood in its way (another image under the
  // name an image takes, or an earlier copy of an image it brought again under another name), moved
  // to Earlier, in the hidden folder kEarlierFolder beside it. A fetch that came short takes its
  // changes back, with the folders it leaves empty; a whole one drops the earlier files. The
  // current series' changes begin at SeriesGetFilesFrom.
  struct GetFileChange {
    QString file, earlier;
  };
  static constexpr const char* kEarlierFolder = ".earlier";
  std::vector<GetFileChange> GetFileChanges;
  qsizetype SeriesGetFilesFrom = 0;
  void TakeBackGetFiles(bool CurrentSeriesOnly = false);
  void KeepGetFileChanges(bool CurrentSeriesOnly = false);
  // Moves a file of a get series folder out of the fetch's way (a change of it); false, logged,
  // when it cannot be moved.
  bool SetAsideGetFile(const QString& file);
  // Earlier files a killed fetch left set aside go back where no file took their name.
  static void PutBackLeftEarlierFiles(const QString& folder);
  // Every image a get-folder fetch saved (or found there already as that image): its file and its
  // SOP Instance UID; the current series' begin at SeriesBroughtFrom. An image is told by its UID,
  // never by a file name another image may hold: an earlier copy of an image brought again, under
  // whatever name, does not stay beside the new one.
  struct BroughtImage {
    QString file, uid;
  };
  std::vector<BroughtImage> GetImagesBrought;
  qsizetype SeriesBroughtFrom = 0;
  // The current get series folder, fetched whole in place: its files holding an image the fetch
  // brought under another name are set aside.
  void SetAsideEarlierCopies();
  // Whether a file is the whole image Expected names.
  static bool HoldsImage(const QString& file, const ImageIdentity& expected);
  // While GetStudy runs: its changes are kept or taken back for the whole study at its end.
  bool GettingStudy = false;
  // The current series as a line names it: its number, else its UID.
  QString SeriesLabel() const;
  // What follows "N of M images arrived" when some were not tried: ", 1 missing, 182 not tried".
  static QString MissingAndNotTried(int Missing, int NotTried);
  bool OverwriteStudy = false;
  bool UseMappedDrive = false;
  // Why the last series-level query could not list the study's series (the archive's port closed,
  // this workstation not known there, no node set); empty when it listed them.
  QString SeriesListError;
  // While GetStudy fetches: the hidden folder beside the study's get folder that the fetch
  // writes into (GetStudyFolder gives it), put in the study's place only when the study is whole.
  QString GetStudyStaging;
  struct GetStagingFolder {
    explicit GetStagingFolder(clsExam& exam);
    ~GetStagingFolder();
    GetStagingFolder(const GetStagingFolder&) = delete;
    GetStagingFolder& operator=(const GetStagingFolder&) = delete;
    // The staged study as the study's folder; an earlier copy's files it lacks are kept, but not
    // those holding an image the fetch brought into the same series.
    void PutInPlace(const QString& target);
    clsExam& exam;
    QString folder, replaced;
  };
};

using ExamPtr = std::shared_ptr<clsExam>;

}  // namespace tavren::client

#pragma once
// The maintenance screen of the archive server without widgets: the study browser's filters,
// grids and selection boxes as values, and the commands that act on them. The window
// (ServerForm) mirrors these values into its controls; srvtool drives the same object.
//
//   Maintenance m(core.database(), core.log());
//   m.filter.CT = true;
//   m.Search_Exam(true);              // fills fgridPacs
//   m.fgridPacs.Row = 1;
//   m.fgridPacs_DblClick();           // txtStudyUID, GridSeries, GridImages, AttributeList...
//   DeleteOutcome r = m.DeleteStudyWithFiles(m.txtStudyUID);
//
// Every value goes to the database bound; stored image paths reach the disk only through the
// drive map and only under their root.

#include "platform/dicom/DicomTags.h"
#include "platform/dicom/IdentityRewrite.h"
#include "server/service/Database.h"

#include <QDate>
#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariantList>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace tavren::server {

class ServerLog;

namespace admin {

// A grid as the window shows it: row 0 is the header, data rows start at 1.
struct Grid {
  QStringList captions;
  std::vector<int> widths;  // twips; 0 hides the column
  std::vector<QStringList> rows;
  int Row = 0;  // the current row

  int rowCount() const { return static_cast<int>(rows.size()) + 1; }
  bool hasDataRow() const { return !rows.empty(); }
  // The text of a cell of a data row ("" outside the grid).
  QString cell(int row, int col) const;
  void clear(int columns);
};

// The inputs of "Browse &Data".
struct StudyFilter {
  bool CR = false, DX = false, CT = false, MR = false, US = false, NM = false, MG = false;
  QString OtherModality;   // txtOtherModality
  bool NoResult = false;   // chkNoResult "Pending Interpretation"
  QString HospNum;         // txtHospNum: exact patient ID
  QString Lastname;        // txtLastname: prefix
  QString FirstName;       // txtFirstName: prefix
  QString AccessionNumber; // txtAccessionNumber
  QString FileNum;         // txtFileNum: exact StudyID
  bool AllDates = false;   // optAll (optSpecified otherwise)
  bool Range = false;      // chkRange
  QDate Start = QDate::currentDate();  // dtPickerStart
  QDate End = QDate::currentDate();    // dtPicker
};

// What an edit, repair or header command did. `message` is the operator's message box; empty
// shows nothing.
struct EditOutcome {
  bool ok = true;         // every statement of the command succeeded
  bool nothing = false;   // the key box was empty: nothing ran
  QString message;
  int rows = 0;           // rows rewritten (path repair)
  QStringList skipped;    // rows left as they were, with the reason (path repair)
  bool stopped = false;   // "Stop Connection" ended the pass

  static EditOutcome Failure(const QString& message) {
    EditOutcome out;
    out.ok = false;
    out.message = message;
    return out;
  }
  static EditOutcome Nothing() {
    EditOutcome out;
    out.nothing = true;
    return out;
  }
};

// What a delete command did. ok false: a read or statement failed and the command stopped.
struct DeleteOutcome {
  bool ok = true;
  bool nothing = false;   // the input named nothing to delete
  int files = 0;          // image files deleted
  QStringList skipped;    // stored paths refused because they leave their root
  QStringList notRemoved;  // image files still on disk after their rows went, with the reason
  QString error;          // the failure that stopped the command
  QString message;        // what the operator is told

  void fail(const QString& why) {
    ok = false;
    error = why;
  }
  // Every row and every file of the command is gone.
  bool complete() const { return ok && skipped.isEmpty() && notRemoved.isEmpty(); }
};

// A date the operator typed: "yyyy-MM-dd" (as the loaders show dates), DICOM "yyyyMMdd" or
// month/day/year. Nothing for empty text or text that is no date.
std::optional<QDate> TypedDate(const QString& text);

class Maintenance {
 public:
  static constexpr int kMaxStudies = 1000;
  static constexpr int kMaxImages = 1000;
  static constexpr const char* kNoHistory = "Study data not found.  Cannot make history.";
  static constexpr const char* kHistoryFailed = "Create History Table under utilities. ";

  Maintenance(DataBase& database, ServerLog& log);

  // Hooks to the window or the core; each may stay unset.
  std::function<void()> DoEvents;             // let pending window messages run
  std::function<void()> BeginBrowseRun;       // stops the log-clearing timer
  std::function<void()> EndBrowseRun;         // starts it
  std::function<void()> ShowLogTab;           // a failed search shows "&Log"
  std::function<bool()> TestMode;             // "Test Mode": the search's SQL goes to the log
  std::function<void()> ClearLastStoredStudy; // the next received image writes its study row
  std::function<void(const QString&)> Tell;   // a message box of the history step
  // "Stop Connection" (the service's stop flag): ends the drive-location pass.
  bool* StopConnectionFlag = nullptr;
  // Progress of the long repair passes: rows done of rows in all.
  std::function<void(int done, int total)> Progress;

  // Form state.
  bool Loading = false;
  bool CountImagesOnly = false;
  long ImageCount = 0;
  long SentImageCount = 0;
  StudyFilter filter;
  QString lblCount;

  Grid fgridPacs, GridSeries, GridImages;

  // Selection boxes of "Study Info" (and "Add/Update Data").
  QString txtStudyUID, txtNewPATIDforSTUDY, txtUpdateStudyUID;
  QString txtSeriesUID, txtSeriesUIDtoUpdate, txtSeriesStudyUID, txtUpdatesSeriesUID;
  QString txtInstanceUID, txtImageSeriesUID, txtFileLocation, txtFileLocation2;
  QString AttributeList;
  QImage Picture;  // DicomViewer1: empty when nothing is shown or the file cannot be read
  // The file the viewer holds (a path on disk): empty when its image list is empty.
  QString ViewerFile;

  // "Add/Update Data": the six frames.
  QString txtNewStudyUID, txtNewStudyPatientID, txtNewStudyDate, txtNewStudyTime, txtNewStudyAccessionNum;
  QString txtNewSeriesUID, txtNewSeriesStudyUID, txtNewSeriesModality, txtNewSeriesSeriesNo, txtNewSeriesSeriesDesc;
  QString txtIDNEW, txtLast, txtFirst, txtMiddle, txtBDATE, txtSEX;
  QString txtUpdatePatientID, txtUpdateLastName, txtUpdateFirstName, txtUpdateMiddleName, txtUpdateBdate,
      txtUpdateSex;
  QString txtUpdateStudyPatientID, txtUpdateStudyDate, txtUpdateStudyTime, txtUpdateStudyAccessionNumber,
      txtUpdateStudyDesc;
  QString txtChangeOLDID, txtChangeNEWID;
  // "Tools": "new drive location:".
  QString txtNewDriveLocation = QStringLiteral("D:\\");
  // "Edit Image Details" (fraImgDetails).
  bool fraImgDetailsVisible = false;
  QString txtPatName, txtPatID, txtPatBdate, txtStudyDesc, txtAccessionNum, txtSexUpdate;
  bool chkUpdateImageDetails = false;
  bool chkFixStudyLocation = false;
  QString lblStatus;

  // A text box of the model by its control name (the edit and header boxes); null for another.
  QString* EditBox(const QString& controlName);
  // Runs a record-edit command by its handler name (a loader as if Enter was pressed);
  // nothing for another name.
  std::optional<EditOutcome> RunEditCommand(const QString& handler);
  // The handler names RunEditCommand takes.
  static QStringList EditCommandNames();
  // The boxes of the image header edit, as EditBox names them.
  static QStringList HeaderBoxNames();

  // Study search.
  void Search_Exam(bool NoFocus);
  // Why the last search listed nothing because its query failed; empty after a search that ran.
  QString SearchError;
  // The study grid's columns for a script: the captions, where the window repeats one or leaves
  // it empty the query column's name; the grid's last column, always empty, is left out.
  static QStringList StudyGridHeadings();
  void SetupStudyGrid();
  void BeginStudyLoad();
  void SearchDatabase();
  void EndStudyLoad();
  // Appends the filter ("WHERE ...") with its bound values.
  void AppendStudyFilter(QString& Sql, QVariantList& values) const;
  // The whole study query as it runs.
  db::Statement StudyQuery() const;
  void SortStudyGridByColumn(int col);
  static void RemoveGridRow(Grid& grid, int row);

  // "Study Info".
  void fgridPacs_DblClick();
  void ResetSeriesGrid();
  void ClearSeriesSelection();
  void ClearImageSelection();
  void LoadSeriesGrid();
  void GridSeries_Click();
  void LoadImageGrid();
  void ShowSelectedImage();
  void ShowImageAttributes(const QString& file);

  // Deletes. Each traps its own errors and says what it did.
  DeleteOutcome DeleteStudyWithFiles(const QString& StudyUID);
  DeleteOutcome DeleteSeriesWithFiles(const QString& SeriesUID);
  // "Delete" of the "Series" frame: the rows only, the files stay.
  DeleteOutcome DeleteSeriesRows(const QString& SeriesUID);
  // "Delete Image": the row of txtInstanceUID in txtImageSeriesUID and that row's file; the
  // image list is reloaded.
  DeleteOutcome DeleteImage();
  // "Delete Result": every result row of the study goes to the history table and is deleted,
  // and the study's result status is emptied, in one transaction.
  DeleteOutcome DeleteResult(const QString& StudyUID);

  // Record edits ("Add/Update Data" and the edit column of "Study Info"). Values are bound and
  // stored as typed: dates and times are read from the box's text, an empty box stores NULL.
  static constexpr int kEnterKey = 13;
  static constexpr int kChunkRows = 500;
  EditOutcome cmdGenerateStudyUID_Click();
  EditOutcome cmdCreateStudyUID_Click();
  EditOutcome cmdCreateSeries_Click();
  EditOutcome cmdNewPat_Click();
  EditOutcome txtUpdatePatientID_KeyDown(int KeyCode);
  EditOutcome cmdUpdatePatient_Click();
  EditOutcome txtUpdateStudyUID_KeyDown(int KeyCode);
  EditOutcome cmdUpdateStudy2_Click();
  // The patient row takes the new ID and every study of the old ID follows it, in one transaction.
  EditOutcome cmdChangeID_Click();
  EditOutcome cmdUpdateStudy_Click();
  EditOutcome cmdUpdateSeries_Click();
  EditOutcome cmdUpdateSeriesStudyUID_Click();
  EditOutcome cmdUpdateImageSeriesUID_Click();

  // Image path repair. Only rows change; a new name that would leave its drive root is refused.
  // The number of image rows the drive-location pass would rewrite; -1 when it cannot be read.
  int ImageRowCount();
  // "Update location of Images": every row to txtNewDriveLocation, in committed chunks of
  // ChunkRows, each new name logged; ends at the stop flag.
  EditOutcome cmdUpdateDriveLoc_Click();
  int ChunkRows = kChunkRows;
  // "Update Loc.": the selected image's row takes txtFileLocation.
  EditOutcome cmdUpdateLocation_Click();
  // "Update Image Path": the images of the listed studies to the server drive, with the repair
  // of their images folder.
  EditOutcome cmdUpdatePath_Click();
  // The repaired form of one stored name for that command; nothing when it is left alone.
  static std::optional<QString> RepairedImagePath(const QString& stored, const QString& serverDrive);

  // Image header edit ("Edit Image Details").
  void cmdUpdateImgDetails_Click();
  // Writes the six boxes into the shown image's file(s); false with lblStatus saying why.
  bool cmdUpdateDetails_Click();
  // The study pass over the series and image grids.
  EditOutcome cmdUpdatedStudy_Click();
  void cmdCancelUpdate_Click() { fraImgDetailsVisible = false; }

  // Forwarding marks. "Reset Sync.": txtInstanceUID's image waits again.
  EditOutcome cmdResetSyncStatus_Click();
  // "Update All Sync Status to Sent": every image and study of the database.
  EditOutcome cmdSyncStatusUpdate_Click();
  // Index 0 "...to unsent", 1 "...to Sent": the studies and images the browse filter lists.
  EditOutcome cmdUpdatetoSent_Click(int Index);
  // Every image the forwarding parked (the node refused it for good) waits again: mark '0'; the
  // server that parked it recorded it as owed (ForwardingOwed), and notices it at once.
  EditOutcome ResendParked();
  // "Sync Status": per listed study its sent and seen images into column 20, the colour of its
  // column 19, and the report into txtSyncStatus. Loading false ("&Stop") ends it after a study.
  void cmdSyncStatusReport_Click();
  QString txtSyncStatus;
  // The colour (0xRRGGBB) the report gave a listed study's " SendStatus" cell, by Study UID.
  QHash<QString, int> SendStatusColour;
  static constexpr int kSentColour = 0xFFFFFF;
  static constexpr int kUnsentColour = 0xFF80FF;

  // Where a stored image lies now (cache, archive or its drive), as the retrieve finds it.
  QString ResolveImageLocation(const QString& stored) const;

  // Attribute values an identity edit writes into the stored files of the images it touches.
  using FileValues = dicom::FileValues;
  // A patient's attributes as a query answers them (the Patient ID left out when `id` is null).
  static FileValues PatientValues(const QString& id, const QString& last, const QString& first, const QString& middle,
                                  const QString& title, const std::optional<QDate>& birth, const QString& sex);
  // The image files of a patient's studies, and of one study (column Filename).
  static db::Statement ImagesOfPatient(const QString& patientID);
  static db::Statement ImagesOfStudy(const QString& studyUID);

 private:
  db::Cursor query(const db::Statement& statement, bool& ok);
  // The report's last block: how many images of the whole archive are parked, and each of them
  // (its InstanceUID, Patient ID and name), after `gap`.
  void ParkedImagesReport(const QString& gap);
  // Runs one statement of a delete; a failure stops the command and says why.
  bool step(const db::Statement& statement, DeleteOutcome& out);
  // The common start of a delete: the list load stops; an empty input names nothing.
  bool begin(const QString& uid, DeleteOutcome& out);
  // Names the files, deletes the rows in one transaction, then the files.
  bool deleteRowsThenFiles(const db::Statement& files, const std::vector<db::Statement>& deletes, DeleteOutcome& out);
  void deleteFile(const QString& stored, DeleteOutcome& out);
  // Selects the current image row: its boxes, its attributes and, when rendering, its picture.
  void selectImage(bool render);
  // Selects every image of the study shown, series by series, and hands each to `perImage`; the
  // walk ends when it returns false.
  void forEachStudyImage(const std::function<bool()>& perImage);
  // A command's existence query: true with a row, false without; a failure sets `out`.
  bool exists(const db::Statement& statement, EditOutcome& out);
  // One statement of an edit; a failure sets `out`.
  bool run(const db::Statement& statement, EditOutcome& out);
  // True when `key` is not empty and `table` holds it in `column`; otherwise `out` says why
  // (`what` names the key, e.g. "Patient ID").
  bool referenceHeld(const char* what, const char* table, const char* column, const QString& key, EditOutcome& out);
  // The common shape of a correcting command: nothing for an empty key, the key looked up (the
  // missing message without a row), the new values checked by `allowed` (false: refused, `out`
  // says why), the change made, "DONE.".
  EditOutcome checkedUpdate(const QString& key, const db::Statement& lookup, const char* missing,
                            const db::Statement& change, const std::function<bool(EditOutcome&)>& allowed = {});
  // An image row's stored name. False without a row, or when the read failed (`out` then says
  // why). A NULL name is logged and listed as skipped, and comes back as nothing.
  bool storedFilename(const QString& instanceUID, std::optional<QString>& name, EditOutcome& out);
  // Rewrites one image row's Filename; false (with the reason in `out.skipped`) when the new name
  // leaves its root; a failed statement sets `out`.
  bool rewriteFilename(const QString& instanceUID, const QString& newName, EditOutcome& out);
  // One statement through the update runner ("Update already done." in the log on failure);
  // a failure sets `out`.
  bool runUpdate(const db::Statement& statement, EditOutcome& out);
  // The images `imageCondition` selects, marked sent by hand, owed no more by any archive server
  // (db::OweNoMoreWhere); a failure sets `out`.
  bool oweNoMore(const QString& imageCondition, const QVariantList& values, EditOutcome& out);
  // An edit of a patient's or study's identity (dicom::RunIdentityEdit): the files of `images` and
  // their copies take `values` (and the name parts `name` changes) with the `changes` of the
  // rows; "DONE." when all of it held.
  EditOutcome identityEdit(const db::Statement& images, const FileValues& values,
                           const std::vector<db::Statement>& changes, const dicom::NamePartsChange* name = nullptr);
  // Gives a study to a patient the archive holds (the study's key looked up first), its files
  // following when the patient changes, and taking the `fields` that differ from the row.
  // The study's own values an edit gives it ("Update Study" of the frame).
  struct StudyFields {
    std::optional<QDate> date;
    std::optional<QTime> time;
    QString accession, description;
  };
  EditOutcome moveStudy(const QString& studyUID, const QString& patientID, const db::Statement& change,
                        const StudyFields* fields = nullptr);
  // The first column of the first row of `sql` (binding `key`): empty text without a row,
  // nothing when the query failed (`out` says why).
  std::optional<QString> lookUp(const char* sql, const QString& key, EditOutcome& out);
  // What a file moving from study `fromStudy` to `toStudy` takes: the Study UID, the new study's
  // own values, and its patient's attributes when the patient changes. False when a lookup failed.
  bool placeValues(const QString& fromStudy, const QString& toStudy, FileValues& values, EditOutcome& out);
  // The attributes of `toStudy`'s patient when it is not `fromStudy`'s; false when a lookup failed.
  bool patientOfPlace(const QString& fromStudy, const QString& toStudy, FileValues& values, EditOutcome& out);
  // What an image moving into series `seriesUID` takes of it: its Modality, Series Number and
  // Series Description. False when a lookup failed.
  bool seriesValues(const QString& seriesUID, FileValues& values, EditOutcome& out);
  // The attributes of a patient as the files of its studies carry them (its row's where none can be
  // read); nothing ("Patient not found.") without a row.
  std::optional<FileValues> patientFileValues(const QString& patientID, EditOutcome& out);
  // The values of `tags` as the first readable file of `images` (or a copy of it) holds them.
  std::optional<FileValues> valuesInFiles(const db::Statement& images, const std::vector<dicom::DicomTag>& tags);
  void doEvents() const {
    if (DoEvents) DoEvents();
  }

  DataBase& db_;
  ServerLog& log_;
};

}  // namespace admin
}  // namespace tavren::server

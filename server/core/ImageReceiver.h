#pragma once
// Receiving an image: the checks of a C-STORE, the patient, study, series and image rows, the
// archive file, and the answer to the sender. Also the association and verification answers of
// the listener. Runs on the service core's thread; the listener's workers wait for it.
//
// Writes are never half done: the patient, study, series and image rows of one image are one
// transaction, which commits only once the archive file is complete; rows that cannot be
// written remove the file they would have described and fail the store, leaving no row of it.
// A refused image is answered with a failure status and an Error Comment and an Events row says
// why. A copy is kept in the quarantine folder (<data dir>/quarantine) of an image whose image
// step failed, and in Trace Mode of one refused for lack of a study UID or whose series row
// could not be written; an image whose file the archive's disc could not take is answered "out
// of resources" without a copy, the sender keeping its own. An image that can
// never be filed as it is (a value that is not a UID, a missing one, a path too long) is
// refused with C000 (cannot understand), never "out of resources", which asks for a retry.

#include "platform/db/Connection.h"
#include "platform/dicom/DicomHandlers.h"
#include "platform/files/ListedTemporary.h"

#include <QDate>
#include <QString>
#include <QTime>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavren::dicom {
class DicomServer;
}

namespace tavren::server {

class ServerCore;
struct ImagePaths;
struct PersonNameParts;

class ImageReceiver : public dicom::DicomAssociationHandler,
                      public dicom::DicomStoreHandler,
                      public dicom::DicomEchoHandler {
 public:
  // Written into the first Configuration row.
  static constexpr const char* kImplementationUID = "2.25.186029137148937432391426071254640815503";

  explicit ImageReceiver(ServerCore& core) : core_(core) {}

  // Hands this object to the listener as its association, store and echo handler.
  void attach(dicom::DicomServer& server);

  // Listener callbacks.
  bool onAssociationRequest(const dicom::DicomAssociationInfo& association,
                            std::vector<dicom::DicomPresentationContext>& contexts) override;
  dicom::DicomStatus onImageReceived(const dicom::DicomAssociationInfo& association, dicom::DicomDataSet& image,
                                     const std::string& transferSyntax) override;
  uint16_t onVerify(const dicom::DicomAssociationInfo& association) override;
  void onAssociationClosed(const dicom::DicomAssociationInfo& association) override;

  // The steps of one receipt; each is true when its row exists or was written, false when the
  // image lacks what the row needs. A failed statement does not return: it ends the receipt
  // through the error ending (logged, the sender told it was not stored).
  bool InsertPatient(dicom::DicomDataSet& image);
  bool InsertStudy(dicom::DicomDataSet& image);
  bool InsertSeries(dicom::DicomDataSet& image);
  // Files the image and writes its row; sets `status` to the answer for the sender. `heldFile` is
  // the Filename of the instance's row as RefuseHeldUIDs read it (nothing: no row).
  bool InsertImage(dicom::DicomDataSet& image, dicom::DicomStatus& status, const std::optional<QString>& heldFile);
  // Keeps a copy of an image not stored under <data dir>/quarantine, the data set as its bytes
  // arrived (the received file itself under a second name where it can be), one per SOP
  // Instance UID: a later refusal of the same image replaces it. The file written or empty.
  QString SaveQuarantineCopy(dicom::DicomDataSet& image);
  void UpdateHISOrderStatus(dicom::DicomDataSet& image);
  // The UIDs of an image against what the archive holds, before any row is written. One study
  // belongs to one patient, one series to one study, one instance to one series: an image whose
  // study the archive holds under another Patient ID, whose series it holds under another study,
  // or whose SOP Instance UID it holds under another series is refused (a failure status whose
  // Error Comment names the holder, nothing stored, an error line and an
  // Events row naming both sides). "Auto-update Study and Patient data" moves a study held
  // under another patient instead (`studyMovesFrom` then names that Patient ID; see WritePatientAndStudy).
  // The same instance in the same series is a duplicate, handled by the image step. The refusal,
  // or nothing when the image may be filed. `heldFile`, where given, takes the Filename of the
  // instance's row when the archive holds one (in the image's series).
  std::optional<dicom::DicomStatus> RefuseHeldUIDs(dicom::DicomDataSet& image, const QString& patientID,
                                                   QString& studyMovesFrom, std::optional<QString>* heldFile = nullptr);
  // The row steps of a receipt (`steps`: patient, study, series and image, false when one
  // failed), in one write transaction: steps that fail, or throw, leave no row of the image
  // (`written` false; the files written for it are removed, see OnRollback). Before the commit
  // the rows are read again against the image's UIDs: another program filing a conflicting
  // image at the same moment (receipts run together) refuses this one, as RefuseHeldUIDs does.
  // With "Auto-update Study and Patient data" the files follow the rows as an identity edit's
  // do: when the steps change the patient row, every file of the patient takes what changed,
  // and when the study moves to the image's patient (`studyMovesFrom` set), every file of the
  // study takes the patient's attributes; a name goes in as the image carries it, every other
  // element keeps its bytes. Each file (and its cached or archived copy) is written under a
  // temporary name before the transaction commits, and renamed into place after it; the same
  // commit records them as due (see dicom::BeginRecordedRewrite), so that a program killed
  // before the renames are done has them finished at its next start. A file that cannot be
  // rewritten refuses the image with nothing changed (returned and logged). Events
  // rows asked for on the way are written after the transaction ends.
  std::optional<dicom::DicomStatus> WriteReceiptRows(dicom::DicomDataSet& image, const QString& studyMovesFrom,
                                                     const std::function<bool()>& steps, bool& written);
  // Work that waits for the end of the receipt's transaction: what follows its commit (removing
  // the files a replaced row named, queueing conversions and forwards), and what undoes a file
  // written for rows that were rolled back. Outside a receipt's transaction `work` runs at once
  // and `undo` never.
  void AfterCommit(std::function<void()> work);
  void OnRollback(std::function<void()> undo);
  // Lists `file`, about to be put in place, as placed before the receipt's rows until their
  // transaction ends: a kill before the commit leaves it to the next start to look up.
  void ListPlaced(const std::filesystem::path& file);
  // With "Auto Echo Image when received": the image just filed is owed to the storage node,
  // recorded with its rows (so a restart before it went still sends it), and queued for
  // forwarding once they are committed. `changed`: its file replaced the one its row named with
  // other values (see ChangesForwardedCopy); that counts as a rewrite of the file
  // (dicom::CountFileRewrite), so every node that has or is getting the old copy gets the new
  // one, whichever server forwards to it. False when the record could not be written.
  bool ForwardWhenFiled(const QString& instanceUID, bool changed);
  // Before an image received again is stored over the file its row names (`held`): whether it
  // changes what forwarding sent or is sending of it. Only its values count, not its transfer
  // syntax: the same image sent again is not owed again. Looked at only where forwarding plays
  // a part (either mode on here, or the image forwarded or owed by any server); a copy whose
  // values cannot be read counts as changed.
  bool ChangesForwardedCopy(const dicom::DicomDataSet& image, const QString& instanceUID, const QString& held);
  // The Study, Series and SOP Instance UIDs of the image, each that is there: one that is not a
  // UID (digits and periods, at most 64 characters, no empty component) is refused as the
  // identity edits refuse it (logged, quarantined, C000 with an Error Comment); nothing when all
  // are UIDs. A query could not name such a value, and a path could be made of it. Values that
  // came over the network are checked on their bytes as they came too, where a NUL, CR or LF the
  // toolkit's reading drops or stops at would file the image under another UID than its file's.
  std::optional<dicom::DicomStatus> RefuseNonUIDs(dicom::DicomDataSet& image);
  // The Study UID an image without one is filed under ("Create new StudyUID if blank"): the
  // study its series is held in already for this patient, so that the images of one series meet;
  // else `made` where no other patient's study holds it (two joins of Study ID and Patient ID can
  // give one text), else one derived under the suite's root from `seed`; else a new UID where
  // `made` is empty.
  QString StudyUIDForBlank(const QString& patientID, const QString& seriesUID, const QString& made,
                           const QString& seed);
  // Whether a received value may stand as a UID. Components with a leading zero, which some
  // modalities write, are taken.
  static bool IsReceivedUID(const QString& value);
  // The Patient ID check of a receipt: the reason an ID (trimmed) is refused, as the identity
  // edits refuse it; empty when it may be filed.
  static QString PatientIdRefusal(const QString& patientID, const QString& patientName);
  // The Error Comment of that refusal: the ID, shortened where needed, then why, within the 64
  // characters an Error Comment holds.
  static std::string PatientIdComment(const QString& patientID);
  // An Error Comment naming a value: `before` + the value in quotes + `after`, the value cut
  // (with "...") so that what is said after it fits the 64 characters too.
  static std::string CommentWithValue(const QString& before, const QString& value, const QString& after);
  void LogStudyPatientChange(const QString& studyUID, const QString& from, const QString& to);
  // The stored forms of the files that hold one stored image: the stored path, its cached or
  // archived copy where the retrieve finds it, and the receipt's copy in the cache folder.
  // Whatever rewrites an image's file rewrites each of them that is on disk.
  static QStringList StoredCopyNames(const QString& name);

  // Whether the image's patient (study) row is to be written: not when the last image wrote it
  // and it is still there. Other programs (the client, srvtool, the maintenance windows) delete
  // studies and patients on the same database without telling this server, so a row kept in
  // mind is looked up again rather than trusted.
  bool NeedsPatientRow(const QString& patientID);
  bool NeedsStudyRow(const QString& studyUID);

  QString LastPatientID;
  QString LastStudyUID;
  QString LastNameLine;
  // How long an image waits for an edit of the archive before it is refused (the sender may
  // send it again).
  int ArchiveLockWaitMs = 20000;

 private:
  // Takes the archive lock for one receipt, shared with the receipts of other programs (alone
  // under "Auto-update Study and Patient data"; false: an edit held it too long, `lock` says
  // so); forgets the rows kept in mind when an identity edit was made since the last image.
  bool lockArchive(std::optional<db::ArchiveLock>& lock);
  dicom::DicomStatus receive(dicom::DicomDataSet& image, const std::string& transferSyntax);
  // Logs a refused image; its answer, with `comment` (the reason when empty) as the Error Comment.
  dicom::DicomStatus refuse(dicom::DicomDataSet& image, const QString& reason, uint16_t code,
                            const std::string& comment = {});
  struct StoredCopy {
    QString logical;  // its stored form ("D:\IMAGES\...")
    std::filesystem::path file;
  };
  // The files on disk of a stored path: the file itself, its cached or archived copy where the
  // retrieve finds it, and the receipt's copy in the cache folder (each once).
  static std::vector<StoredCopy> StoredCopies(const QString& name);
  // Removes the files of a stored path an image row no longer names (its instance came again
  // under another path), except those that are the new file or its cache copy.
  void RemoveReplacedCopies(const QString& replaced, const ImagePaths& now);

  ServerCore& core_;
  qint64 editsSeen_ = -1;  // the count of identity edits at the last receipt
  // The last patient lookup of the receipt (same ID with another name, the hospital master
  // list) with its values, for the error ending's line; empty when none ran.
  QString lastLookup_;
  // The image step of the current receipt has begun (its errors keep a quarantine copy).
  bool imageStepRunning_ = false;
  // Remembers a patient lookup for the error ending and hands it on.
  db::Statement lookup(db::Statement statement);
  // The quarantine copy of a refusal that keeps one only in Trace Mode.
  void TraceCopy(dicom::DicomDataSet& image);
  // Set by InsertImage when the archive file could not be written for a reason of the disc.
  bool archiveDiscFailed_ = false;
  // Within WriteReceiptRows: the work that waits for its commit, and the undo of a rollback.
  bool inReceipt_ = false;
  std::vector<std::function<void()>> afterCommit_, onRollback_;
  // The files this receipt put in place, listed as such until its rows committed or rolled back.
  std::vector<std::unique_ptr<files::ListedTemporary>> placed_;
};

// Helpers over a data set's values, shared by the receipt steps.
namespace imagevalues {
// The element's text, trimmed; empty when absent.
QString text(const dicom::DicomDataSet& image, dicom::DicomTag tag);
// A DICOM date (YYYYMMDD, also with separators); nothing when it does not parse.
std::optional<QDate> date(const QString& text);
// A DICOM time (HHMMSS.frac, HH:MM:SS); nothing when it does not parse.
std::optional<QTime> time(const QString& text);
// The number a text starts with ("007" gives "7", no number gives "0").
QString numberText(const QString& text);
}  // namespace imagevalues

}  // namespace tavren::server

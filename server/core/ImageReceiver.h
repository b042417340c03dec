#pragma once
// Receiving an image: the checks of a C-STORE, the patient, study, series and image rows, the
// archive file, and the answer to the sender. Also the association and verification answers of
// the listener. Runs on the service core's thread; the listener's workers wait for it.
//
// Writes are never half done: the archive file is complete before its image row is written,
// and a row that cannot be written removes the file it would have described and fails the
// store. A refused image is answered with a failure status and an Error Comment, a copy is
// kept in the quarantine folder (<data dir>/quarantine) and an Events row says why.

#include "platform/db/Connection.h"
#include "platform/dicom/DicomHandlers.h"

#include <QDate>
#include <QString>
#include <QTime>

#include <optional>

namespace tavren::dicom {
class DicomServer;
}

namespace tavren::server {

class ServerCore;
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

  // The steps of one receipt; each is true when its row exists or was written, false when the
  // image lacks what the row needs. A failed statement does not return: it ends the receipt
  // through the error ending (logged, quarantined, the sender told it was not stored).
  bool InsertPatient(dicom::DicomDataSet& image);
  bool InsertStudy(dicom::DicomDataSet& image);
  bool InsertSeries(dicom::DicomDataSet& image);
  // Files the image and writes its row; sets `status` to the answer for the sender.
  bool InsertImage(dicom::DicomDataSet& image, dicom::DicomStatus& status);
  // Keeps a copy of a refused image under <data dir>/quarantine, the data set as its bytes
  // arrived; the file written or empty.
  QString SaveQuarantineCopy(dicom::DicomDataSet& image);
  void UpdateHISOrderStatus(dicom::DicomDataSet& image);
  // One study belongs to one patient. An image whose study the archive holds under another
  // Patient ID is refused (nothing stored, the reason logged with an Events row naming both
  // IDs) unless "Auto-update Study and Patient data" is set, with which the study step moves
  // the study to the image's patient and LogStudyPatientChange says so. The refusal, or
  // nothing when the image may be filed.
  std::optional<dicom::DicomStatus> RefuseStudyOfAnotherPatient(dicom::DicomDataSet& image, const QString& patientID);
  void LogStudyPatientChange(const QString& studyUID, const QString& from, const QString& to);

  QString LastPatientID;
  QString LastStudyUID;
  QString LastNameLine;

 private:
  // How long an image waits for an edit of the archive before it is refused (the sender may
  // send it again).
  static constexpr int kArchiveLockWaitMs = 20000;
  // Takes the archive lock for one receipt (false: an edit held it too long, `lock` says so);
  // forgets the rows kept in mind when an identity edit was made since the last image.
  bool lockArchive(std::optional<db::ArchiveLock>& lock);
  dicom::DicomStatus receive(dicom::DicomDataSet& image, const std::string& transferSyntax);
  dicom::DicomStatus refuse(dicom::DicomDataSet& image, const QString& reason, uint16_t code);

  ServerCore& core_;
  qint64 editsSeen_ = -1;  // the count of identity edits at the last receipt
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

#pragma once
// Answers modality worklist queries from the patient list, on the DICOM layer's listener limited
// to find and verification. Queries come only from the AEs listed in the program's settings
// (application "TavrenRegistration", section "RemoteAETs", key = AE title, value = an optional
// address); verification from any peer.

#include "PatientList.h"
#include "platform/dicom/DicomDispatcher.h"
#include "platform/dicom/DicomHandlers.h"
#include "platform/dicom/DicomServer.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QObject;

namespace tavren::registration {

class RegistrationLog;

inline constexpr const char* kSettingsApp = "TavrenRegistration";
inline constexpr int kDefaultPort = 105;
// The failure status of a query the list cannot answer (it cannot be read), with an Error Comment
// naming the cause: the one the suite's worklist server gives for a source it cannot read.
inline constexpr uint16_t kListFailureStatus = 99;

class WorklistResponder : public dicom::DicomAssociationHandler,
                          public dicom::DicomFindHandler,
                          public dicom::DicomEchoHandler,
                          public dicom::DicomPeerCheck {
 public:
  WorklistResponder(PatientList& list, RegistrationLog& log);
  ~WorklistResponder() override;

  // Today's date and time; the clock by default.
  std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
  // "Requested Elements": list each request's attributes in the log.
  std::atomic<bool> showRequests{false};

  // Listens on the port; requests are answered on the dispatcher's thread. The layer's own
  // lines (refused peers, failures) reach the log on logContext's thread, or at once without one.
  bool StartListening(int port, dicom::DicomDispatcher& dispatcher, QObject* logContext, QString* error);
  void StopListening();
  bool isListening() const;
  int port() const { return port_; }

  // The query event: re-reads the list, keeps the request's keys and answers them.
  dicom::DicomFindAnswer DicomViewer1_QueryRequest(const dicom::DicomQueryRequest& request);

  // Every association is taken as the layer offers it.
  bool onAssociationRequest(const dicom::DicomAssociationInfo&, std::vector<dicom::DicomPresentationContext>&) override {
    return true;
  }
  // An answer's matches are gone once it is sent: what they took goes back to the system.
  void onAssociationClosed(const dicom::DicomAssociationInfo&) override;
  dicom::DicomFindAnswer onQuery(const dicom::DicomQueryRequest& request) override;
  uint16_t onVerify(const dicom::DicomAssociationInfo&) override { return 0; }
  bool isKnownPeer(const std::string& callingAe, const std::string& peerAddress) override;

 private:
  // The keys of the query being answered; each query replaces them.
  struct Keys {
    QString patientId;
    QString name;
    QString accession;
    dicom::DicomDataSet request;
    dicom::DicomDataSet requestItem;
  };

  void AnswerWorklistQuery(dicom::DicomFindAnswer& answer);
  bool Matches(const ExamRow& row) const;
  // rank: the rows identical to this one above it in the list.
  dicom::DicomDataSet Response(const ExamRow& row, int rank);
  // The rows of the list holding each accession number that is a full UID.
  using UidRows = QHash<QString, QList<int>>;
  // Logs once per query and accession number where a full-UID accession number of the row at
  // `place` is held by another patient's row too.
  void WarnSharedUid(const std::vector<ExamRow>& rows, const UidRows& uidRows, int place, QSet<QString>& warned);
  // Puts one attribute into the response when the request (or request item) holds its tag.
  // `listed`: the list's own text for the value where the value was built from it (a name from its
  // fields); else the value itself. An answer that differs from it is logged.
  void SetResponseAttribute(dicom::DicomDataSet& response, const dicom::DicomDataSet& request, uint16_t group,
                            uint16_t element, const QString& value, const QString* listed = nullptr);
  // Runs `put` when the request holds the tag, and logs the attribute or the failure.
  void PutAttribute(const dicom::DicomDataSet& request, uint16_t group, uint16_t element,
                    const std::function<bool()>& put, const QString& value);
  void LogAttribute(uint16_t group, uint16_t element, const QString& value);
  static QString AttributeLine(dicom::DicomTag tag, const QString& value);
  // Why a row went unanswered or a value out changed: on top of the log box, and in the log file
  // the first time the problem `key` names (the line itself where it has none) is met.
  void LogReason(const QString& line, const QString& key = {});
  void LogAttributeFailure(const QString& why, uint16_t group, uint16_t element);
  void SetResponseAttribute(dicom::DicomDataSet& response, const dicom::DicomDataSet& request, dicom::DicomTag tag,
                            const QString& value, const QString* listed = nullptr) {
    SetResponseAttribute(response, request, tag.group, tag.element, value, listed);
  }
  void PutAttribute(const dicom::DicomDataSet& request, dicom::DicomTag tag, const std::function<bool()>& put,
                    const QString& value) {
    PutAttribute(request, tag.group, tag.element, put, value);
  }

  PatientList& list_;
  RegistrationLog& log_;
  Keys keys_;
  QSet<QString> keptReasons_;  // the reasons the log file has had
  QStringList* pending_ = nullptr;  // the attribute lines of the response being built
  int charsetLine_ = -1;            // the one of them naming its character set
  QString answeredPatient_;         // the Patient ID of the row answered, which its log lines name
  QDateTime queryTime_;
  bool answered_ = false;  // a query was answered since memory was last given back
  std::unique_ptr<dicom::DicomServer> server_;
  int port_ = 0;
};

// A list field as a DICOM date (mm/dd/yyyy and the other forms the entry window reads); empty
// when the text does not read as a date.
QString DicomDateText(const QString& listDate);

// An exam's Study Instance UID, by the suite's rule for an order: its accession number where that
// is a full UID, else one derived from it and the patient (so two patients' rows with one queue
// number are two studies); a row without one gets a UID derived from the row's own content (its
// "done" mark aside), so lines added or removed elsewhere leave it as it is; `rank`, the number of
// identical rows above it, tells identical rows apart.
QString StudyInstanceUid(const ExamRow& row, int rank);
// For each row, the rows above it identical to it (the "done" mark aside).
std::vector<int> IdenticalRowRanks(const std::vector<ExamRow>& rows);

}  // namespace tavren::registration

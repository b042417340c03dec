#pragma once
// The client's modality worklist provider: while the registration worklist window is open, the
// DICOM layer's listener (worklist find and echo only) answers worklist queries from the
// registrations the window lists that the query's keys select (WorklistKeys.h). Queries are
// answered on the window's thread, from the list as
// loaded; only calling AEs in RemoteAETs may query (address checked when their row has one),
// unless the site opens queries to any peer. Every association and every refusal is logged.
//
// Settings (application "PACS", section "Worklist"): "Port" (default 105) and
// "AcceptQueriesFromAnyPeer" (1 opens queries to any peer; default 0).

#include "RegistrationData.h"

#include "platform/dicom/DicomDispatcher.h"
#include "platform/dicom/DicomHandlers.h"
#include "platform/dicom/DicomServer.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace tavren::client {

inline constexpr int kDefaultWorklistPort = 105;
// The worklist port of the client's settings.
int WorklistPortSetting();

// What the provider shows and reads of its window.
struct WorklistProviderView {
  std::function<std::vector<RegistrationRow>()> rows;    // the list as loaded
  std::function<void(const QString&)> setComm;           // lblComm
  std::function<void(const QString&)> appendLog;         // a line break and the text, at the log's end
  std::function<void(const QString&)> prependLog;        // the text and a line break, at the log's top
  std::function<void(const QString&)> replaceLog;        // the log's whole text
  std::function<bool()> showRequests;                    // "Requested Elements"
  std::function<QString()> procedureId, procedureDesc;   // txtProcID, txtProcDesc
};

class WorklistProvider : public dicom::DicomFindHandler,
                         public dicom::DicomEchoHandler,
                         public dicom::DicomPeerCheck,
                         public dicom::DicomAssociationHandler {
 public:
  // The final status of a query that failed while it was answered: the one failure status the
  // worklist answers of this suite give, always with an Error Comment saying why.
  static constexpr uint16_t kFailureStatus = 99;

  explicit WorklistProvider(WorklistProviderView view);
  ~WorklistProvider() override;

  // The moment an answer is stamped with; the clock by default.
  std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };

  // Listens on the port; requests come to `owner`'s thread. False with the reason when the port
  // cannot be bound.
  bool Listen(int port, QObject* owner, QString* error);
  void Stop();
  bool isListening() const;

  // The query event.
  dicom::DicomFindAnswer DicomViewer1_QueryRequest(const dicom::DicomQueryRequest& request);

  dicom::DicomFindAnswer onQuery(const dicom::DicomQueryRequest& request) override;
  uint16_t onVerify(const dicom::DicomAssociationInfo&) override { return dicom::Status::Success; }
  bool isKnownPeer(const std::string& callingAe, const std::string& peerAddress) override;
  bool onAssociationRequest(const dicom::DicomAssociationInfo& association,
                            std::vector<dicom::DicomPresentationContext>& contexts) override;

 private:
  dicom::DicomDataSet Answer(const RegistrationRow& row, const dicom::DicomDataSet& request,
                             const dicom::DicomDataSet& requestItem, const QDateTime& at);
  // Puts one attribute into the answer when the request (or its item) carries its tag; a failure
  // is logged at the log's top and the answer goes on.
  void AddAnswerAttribute(dicom::DicomDataSet& answer, const dicom::DicomDataSet& request, dicom::DicomTag tag,
                          const QString& value);
  void AddAnswerValue(const dicom::DicomDataSet& request, dicom::DicomTag tag, const QString& value,
                      const std::function<bool()>& put);
  void log(const QString& text) const;

  WorklistProviderView view_;
  std::unique_ptr<dicom::DicomQtDispatcher> dispatcher_;
  std::unique_ptr<dicom::DicomServer> server_;
};

}  // namespace tavren::client

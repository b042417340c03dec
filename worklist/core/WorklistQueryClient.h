#pragma once
// The worklist query client of the server window: one worklist C-FIND to any worklist provider,
// this server included, shown as one block of lines per response. The query runs on a worker
// thread (an answer from this very server needs the window's thread free); the result comes
// back on the thread that asked.
//
//   client.cmdQuery(keys, log);   // finished(text) follows

#include "platform/dicom/DicomDataSet.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>
#include <vector>

namespace tavren::worklist {

// The boxes of the "DICOM &Query" tab.
struct WorklistQueryKeys {
  QString RemoteNode, RemotePort = QStringLiteral("105"), RemoteAE = QStringLiteral("REMOTE_AET");
  QString txtLastname, txtAccessionNumber, txtHospNum, txtRequestDate, txtReqModality = QStringLiteral("CR");
};

// The calling AE title of every query, whatever the "Calling AE Name to Use" box holds.
inline constexpr const char* kQueryCallingAE = "TAVREN";

// The request data set. The date box's mm/dd/yyyy text goes out as a DICOM date; a text that
// is no such date is sent as typed, and logged.
dicom::DicomDataSet BuildWorklistRequest(const WorklistQueryKeys& keys, const std::function<void(const QString&)>& AppendLog);

// The result box's text for the responses: "No results found", or one "Name=" ... "-----" block
// per response, read from its top level; an attribute a response lacks shows empty.
QString WorklistQueryResultText(const std::vector<dicom::DicomDataSet>& responses);

class WorklistQueryClient : public QObject {
  Q_OBJECT

 public:
  explicit WorklistQueryClient(QObject* parent = nullptr) : QObject(parent) {}
  // Waits for a query still running.
  ~WorklistQueryClient() override;

  // Starts one query; false while another runs. Each step that fails is logged and the query
  // goes on; a query that fails as a whole shows "No results found".
  bool cmdQuery(const WorklistQueryKeys& keys, const std::function<void(const QString&)>& AppendLog);
  bool running() const { return worker_ != nullptr; }

 signals:
  void finished(const QString& resultText);

 private:
  QThread* worker_ = nullptr;
};

}  // namespace tavren::worklist

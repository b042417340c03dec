#pragma once
// The worklist server as its 2012 release ran: the order source comes from the two check boxes
// "HOMIS" and "CALDMOOR" (HOMIS wins, neither: the TAVREN schema), the connection string from
// the first line of that source's file, and each query is answered by the source's own answer.
// Everything else is the current server's: the log, the listener and its peer check, the
// condition builders, the listing runner. Runs on the thread that made it.
//
//   worklist::MWLServer core;
//   release2012::MWLServer server(core, tell);
//   server.Form_Load(port);   // boxes, connection string, connection, listener, base statement

#include "worklist/core/MWLServer.h"
#include "worklist/core/WorklistListing.h"
#include "worklist/core/WorklistStatements.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace tavren::worklist::release2012 {

// The settings value that selects this release: "Modality Worklist"/"Setting"/"Release".
bool selected();

class MWLServer : public QObject {
  Q_OBJECT

 public:
  static constexpr int kPort = 105;
  // The release's row limits.
  static constexpr int kTavrenRows = 200, kCaldmoorRows = 500, kHOMISRows = 200;

  // tell: where a start-up failure goes (a message box in the window; standard output headless).
  MWLServer(worklist::MWLServer& core, std::function<void(const QString&)> tell = {}, QObject* parent = nullptr);
  ~MWLServer() override;

  // The window's check boxes.
  bool chkHOMIS = false, chkCaldmoor = false, chkShowRequests = false;
  QString lblComm = QStringLiteral("...");
  QString ConnectionString;
  std::unique_ptr<db::Connection> DBConnection;
  // Why DBConnection could not be opened (empty while it is open).
  QString ConnectError;
  // The base statement of the source chosen at start; empty for the TAVREN schema.
  WorklistStatement BaseSQL;
  // False only for a window shown as a picture (the developer tool): the load then reads the
  // boxes and opens no listener, file or database.
  bool listenOnLoad = true;

  // Start-up; false when a step failed (the error told, the program then ends). port 0: 105.
  bool Form_Load(int port = 0);
  // The connection-string file of the boxes; throws when it cannot be read.
  void ReadINI();
  // Closes and opens the connection again; nothing is logged, whatever the outcome.
  void ReopenConnection();
  // A click stores the box; the connection and base statement follow at the next start.
  void chkHOMIS_Click(bool checked);
  void chkCaldmoor_Click(bool checked);
  // "HOMIS", "CALDMOOR" or "TAVREN", as the boxes stand now.
  QString source() const;

  dicom::DicomFindAnswer DicomViewer1_QueryRequest(const dicom::DicomQueryRequest& request);
  dicom::DicomFindAnswer AnswerTavrenQuery(const dicom::DicomQueryRequest& request);
  dicom::DicomFindAnswer AnswerCaldmoorQuery(const dicom::DicomQueryRequest& request);
  dicom::DicomFindAnswer AnswerHOMISQuery(const dicom::DicomQueryRequest& request);

  // The "Test" button, its three listings and "Exams Done...": each runs on the event loop a
  // few rows at a time; toolFinished() follows.
  void cmdTest_Click();
  void ListTavrenRows();
  void ListCaldmoorRows();
  void ListHOMISRows();
  void cmdDoneExams_Click();
  bool toolRunning() const { return listing_.running(); }

  worklist::MWLServer& core() { return core_; }

 signals:
  void changed();
  void toolFinished();

 private:
  db::Dialect dialect() const;
  void runListing(const db::Statement& statement, std::vector<ListingItem> items, int cap);

  worklist::MWLServer& core_;
  std::function<void(const QString&)> tell_;
  db::ConnectionSettings settings_;
  bool haveSettings_ = false;
  QStringList databases_;
  WorklistListing listing_;
};

// The statements of the release, through the dialect (the base statements as started, the
// TAVREN statement for one requested modality: empty for a modality without request table).
WorklistStatement HOMISBaseStatement(const db::Dialect& d);
WorklistStatement CaldmoorBaseStatement(const db::Dialect& d);
WorklistStatement TavrenStatement(const QString& modality, const db::Dialect& d);
// One part of the patient's name as the TAVREN statement answers it: the registered patient's
// (tbmaster) or the cash patient's (tbcashpatient), whichever holds the order's hospital number.
QString TavrenPatientNamePart(const char* part, const db::Dialect& d);

}  // namespace tavren::worklist::release2012

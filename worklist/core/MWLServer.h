#pragma once
// The worklist server's core, without widgets: its settings and connection mode, the main
// database connection, the log, the listener and the worklist query handler. The window and
// the headless program drive it; everything runs on the thread that made it.
//
//   MWLServer server;
//   server.Form_Load();      // settings, mode, connection string, listening, base statement
//   // two ticks of tmrConnectDB later ReconnectDB opens the order source

#include "WorklistListing.h"
#include "WorklistOptions.h"
#include "WorklistStatements.h"
#include "worklist/hl7/HL7Import.h"
#include "worklist/hl7/modTavrenWorklist.h"
#include "platform/db/Connection.h"
#include "platform/dicom/DicomDispatcher.h"
#include "platform/dicom/DicomHandlers.h"
#include "platform/dicom/DicomServer.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

namespace tavren::server {
class DataBase;
class ServerLog;
class RemoteAETs;
}  // namespace tavren::server

namespace tavren::worklist {

class MWLServer : public QObject,
                  public dicom::DicomAssociationHandler,
                  public dicom::DicomFindHandler,
                  public dicom::DicomEchoHandler {
  Q_OBJECT

 public:
  // The one failure status of the worklist answers, always with an Error Comment.
  static constexpr uint16_t kFailureStatus = 99;
  // The log keeps its newest text within this bound; a listing of every order fits well.
  static constexpr int kLogLimit = 2000000;
  // Every query is refused while no order source is chosen: the Error Comment, and with
  // `whole` the log's text naming the keys that choose one.
  static QString NoSourceChosen(bool whole);

  // tell: where load failures go (a message box in the window; the log when headless).
  explicit MWLServer(std::function<void(const QString&)> tell = {}, QObject* parent = nullptr);
  ~MWLServer() override;

  // Members of the server window.
  QString ConnectionMode;
  QString BaseSQL;  // the base statement's text, for the log and the test tools
  QString ConnectionString;
  std::unique_ptr<db::Connection> DBConnection;
  bool StudyDescriptionEnabled = false;
  bool RequestedProcDescEnabled = false;
  bool IsLoading = false;
  WorklistOptions options;
  modTavrenWorklist module;
  QString lblComm;
  QString lblConnecting = QStringLiteral("2");
  // False only for a window shown as a picture (the developer tool): the load then opens no
  // listener and no peer database.
  bool listenOnLoad = true;
  // The "--port N" option: the port for this run in place of the stored one; 0 for none.
  int portOverride = 0;
  // Another release's query handler, answering in place of DicomViewer1_QueryRequest.
  std::function<dicom::DicomFindAnswer(const dicom::DicomQueryRequest&)> queryOverride;

  // The load road; false when a step group failed (IsLoading then stays true).
  bool Form_Load();
  void SelectConnectionMode();
  bool ReadINI();
  void ConnectDB();
  void ReconnectDB();
  // The click of a connection-mode option button: mode is "TAVREN", "HOMIS", "CALDMOOR",
  // "HL7", "PALVANE" or "CUSTOM".
  void ApplyModeChange(const QString& mode);
  void SaveModeOptions() { options.SaveModeOptions(); }
  void tmrConnectDB_Timer();
  void cmdConnecting_Click();
  // The countdown runs until it reaches 0 or "Stop Connect" stops it; it never starts again.
  bool countdownRunning() const { return tmrConnectDB_.isActive(); }
  void cmdClear_Click() { setLogText(QString()); }
  void cmdSaveCustom_Click() { options.SaveCustom(); }

  // HL7 mode: the poll timer's cycle, "Process HL7 Files" (shown only in HL7 mode), the test
  // run of "Test", and "Drop/Create Orders Table", which asks first and acts only on a yes.
  void tmrHL7_Timer() { hl7_.tmrHL7_Timer(); }
  void cmdProcessHL7Now_Click() { hl7_.tmrHL7_Timer(); }
  bool cmdProcessHL7NowVisible() const { return hl7_.active(); }
  void TestHL7Files() { hl7_.TestHL7Files(); }
  bool cmdCreateDB_Click(const std::function<bool(const QString&)>& ask);
  HL7Import& hl7() { return hl7_; }

  // A line with the date and time, and an undated one.
  void Log(const QString& text);
  void AppendLog(const QString& text);
  // Text added as it stands, without date or line break.
  void AppendText(const QString& text) { append(text); }
  const QString& Logger() const { return logger_; }
  // Changes whenever the log's text is replaced or trimmed (not when it is appended to).
  quint64 logGeneration() const { return logGeneration_; }
  // Every appended text also goes here (headless: standard output).
  void setLogEcho(std::function<void(const QString&)> echo) { echo_ = std::move(echo); }

  // Replaces the whole text of the log.
  void ReplaceLog(const QString& text) { setLogText(text); }

  // Opens the known peers' database and listens on port; false (the reason logged) when the
  // port cannot be opened. Form_Load does this itself; another release's start-up calls it.
  bool StartListener(int port);
  bool isListening() const;
  int listenPort() const { return listenPort_; }
  void Shutdown();

  // The operator's test tools. A listing or the SQL test runs in steps on the event loop, so
  // the window and the worklist queries go on between its rows; a new run replaces a running
  // one. Each line of the SQL test is added to txtSQLResult.
  void cmdTest_Click();
  void cmdDoneExams_Click();
  void cmdRunSQL_Click();
  void ListTavrenRows();
  void ListHOMISRows();
  void ListCaldmoorRows();
  void ListPalVaneRows();
  void ListCustomRows();
  bool toolRunning() const { return listing_.running() || hl7_.running(); }
  QString txtSQLResult;

  // The worklist query handler.
  dicom::DicomFindAnswer DicomViewer1_QueryRequest(const dicom::DicomQueryRequest& request);

  // The listener's events.
  bool onAssociationRequest(const dicom::DicomAssociationInfo&, std::vector<dicom::DicomPresentationContext>&) override {
    return true;
  }
  dicom::DicomFindAnswer onQuery(const dicom::DicomQueryRequest& request) override;
  uint16_t onVerify(const dicom::DicomAssociationInfo&) override { return 0; }

 signals:
  // The log, the countdown, the SQL test's result or the mode's buttons changed.
  void changed();
  // A listing, the SQL test or the HL7 test run ended.
  void toolFinished();

 private:
  // Every replacement of DBConnection goes through here: a listing still reading from the old
  // connection is stopped first.
  void dropConnection();
  // Runs one listing on DBConnection; its failure logs the reason and reconnects.
  void runListing(const db::Statement& statement, std::vector<ListingItem> items, int cap,
                  WorklistListing::Sink sink);
  void setLogText(const QString& text);
  void append(const QString& text);
  // `why`: the listener's reason when it cannot listen (else logged).
  bool listen(int port, QString* why = nullptr);
  QStringList modeDatabases() const;
  bool foreignSource() const;
  // Where the mode's connection string comes from: its file's name, or the custom box.
  QString sourceName() const;
  // Why the order source cannot be opened as it is named (a missing folder, database file or
  // schema), short first, then whole; nothing when it can: an order source is opened, never made.
  // `absent`: the source's own database where it is not there (and not required).
  std::pair<QString, QString> missingSource(QStringList* absent = nullptr) const;
  // Records why there is no order source: `comment` short enough for an Error Comment, `whole`
  // for the log (and, with `tell`, for the operator at once).
  void sourceFailed(const QString& comment, const QString& whole, bool tell = true);
  void openPeerDatabase();
  db::Dialect dialect() const;
  // The Study Instance UID of one order: its own, or looked up and written back. `orderKey`
  // tells an order without a request number from the patient's other orders.
  QString StudyUID(const QString& modality, const QString& requestNum, const QString& hn, const QString& orderKey);
  QStringList sharedUidsWarned_;  // this query's Study UIDs already warned of as two patients'

  std::function<void(const QString&)> tell_;
  std::function<void(const QString&)> echo_;
  QString logger_;
  quint64 logGeneration_ = 0;
  QTimer tmrConnectDB_;
  db::ConnectionSettings settings_;
  bool haveSettings_ = false;
  // Why the last reading or opening of the order source failed; empty once it is open.
  QString sourceComment_, sourceWhole_;
  std::unique_ptr<dicom::DicomQtDispatcher> dispatcher_;
  std::unique_ptr<dicom::DicomServer> listener_;
  int listenPort_ = 0;
  // The DICOM database's known peers, read through DBServer.txt whatever the mode.
  std::unique_ptr<server::ServerLog> peerLog_;
  std::unique_ptr<server::DataBase> peerDb_;
  std::unique_ptr<server::RemoteAETs> remoteAets_;
  std::unique_ptr<dicom::DicomPeerCheck> peerCheck_;
  HL7Import hl7_;
  WorklistListing listing_;
};

}  // namespace tavren::worklist

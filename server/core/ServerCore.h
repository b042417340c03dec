#pragma once
// The archive server's service core: everything the service window shows and does, without
// widgets. The window (ServerForm) and the headless face both drive one of these.
//
//   ServerCore core(options);
//   core.Form_Load();          // start-up in the server's order; returns when it has finished
//   ...                        // the event loop runs timers and DICOM requests
//   core.Shutdown();           // stops listening, closes open associations
//
// All of its logic runs on the thread that owns it (the program's main thread). The DICOM
// listener's workers hand their requests to this thread through a queued dispatcher.

#include "ArchiveConversions.h"
#include "ArchiveFile.h"
#include "ImageReceiver.h"
#include "server/service/Database.h"
#include "server/service/ServerLog.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavren::db {
class Connection;
}
namespace tavren::dicom {
class DicomServer;
class DicomQtDispatcher;
}  // namespace tavren::dicom

namespace tavren::server {

class ServerSettings;

class ServerCore : public QObject {
  Q_OBJECT

 public:
  // A yes/no question to the operator; the headless face answers for itself.
  using Ask = std::function<bool(const QString& question)>;

  struct Options {
    QString commandLine;          // only the exact text "1" changes behaviour
    bool headless = false;        // the schema upgrade runs without asking
    int dbRetryMs = 60000;        // wait between database connection attempts
    Ask ask;                      // unset: every question is answered "No"
    std::function<void(const QString&)> tell;  // a notice to the operator; unset: the error log
    std::optional<db::ConnectionSettings> database;  // instead of DBServer.txt (tests)
    std::optional<int> maxAssociations;  // fewer slots than the listener's own number (tests)
  };

  static constexpr const char* kAlreadyRunning =
      "This application is already running with this data folder: stop that copy first "
      "(\"systemctl stop tavrenserver\" when it runs as the service, otherwise \"kill\" with its "
      "process id from \"pgrep -a TavrenServer\"), or give this one its own data folder (TAVREN_DATA_DIR).";
  static constexpr const char* kUpdateQuestion = "Database needs to be updated, do you wish to update?";
  static constexpr int kReceivedLimit = 15000;
  static constexpr int kKeep = 5000;

  explicit ServerCore(Options options, QObject* parent = nullptr);
  ~ServerCore() override;

  ServerLog& log() { return log_; }
  DataBase& database() { return db_; }
  ServerSettings& settings();
  ImageReceiver& receiver() { return *receiver_; }
  // Conversions of received files to the archive's syntax after the answer; null when they
  // do not run (an image is then converted before it is answered).
  ArchiveConversions* conversions() { return conversions_ && conversions_->running() ? conversions_.get() : nullptr; }
  const Options& options() const { return options_; }

  // Start-up, in order: switches from the store, database (waiting as long as it takes),
  // caption, listener switch, schema check, listening, HIS link, forwarding timer, banner.
  void Form_Load();
  // The second-instance warning of the main routine (written only while "Enable Log" is on).
  void WarnAlreadyRunning();
  // Stops listening (open associations are closed) and stops the timers.
  void Shutdown();
  bool stopping() const { return stopping_; }

  void CheckConfiguration();
  void ReadDriverMode();
  void StartListening();
  // Brings up the conversions after the answer, taking up those the last run left.
  void StartConversions();
  void LoadCustomDB();
  void ReconnectCustomDB();
  void BlinkReceiveIndicator();
  void EnableTimerSend();
  // Runs the schema upgrade and records the program's version; true when it succeeded.
  bool UpdateDatabase();

  // Switches of the service window; each click handler stores its value like the window does.
  void chkListenServer_Click(bool ticked);
  void chkSendEveryMin_Click(bool ticked);
  void chkEnableLog_Click(bool ticked);
  void chkLogEvents_Click(bool ticked);
  void chkUpdateImageData_Click(bool ticked);
  void chkTraceMode_Click(bool ticked);
  void setSendTo(const QString& text);
  void cmdClearLog_Click();
  void cmdStopConnection_Click() { StopRequested = true; }

  // Timers (public so tests can tick them).
  void Timer1_Timer();
  void Timer2_Timer();
  void tmrConnectDB_Timer();
  void TimerSend_Timer();
  QTimer& Timer1() { return timer1_; }
  QTimer& Timer2() { return timer2_; }
  QTimer& TimerSend() { return timerSend_; }
  // What edits left for this server to finish (a killed edit's files, the copies it keeps of
  // images another program edited), done while it runs: on a timer, and before a receipt writes
  // or a retrieve reads (see PendingEditsFinisher).
  void tmrPendingEdits_Timer() { FinishPendingEdits(0); }
  void FinishPendingEdits(int waitMs);

  // An association of the listener ended (its slot is free again).
  void AssociationEnded();
  // Memory a burst of work took goes back to the system once the server is idle: no association
  // open and nothing left to convert, for this long. Else it stays with the idle process (the
  // allocator keeps what the association and conversion threads freed for their next use).
  static constexpr int kGiveBackAfterIdleMs = 2000;
  void GiveBackWhenIdle();
  QTimer& GiveBackTimer() { return giveBack_; }
  // Times memory was given back (tests).
  int MemoryGivenBack() const { return memoryGivenBack_; }

  // A study search of the maintenance screen: the log clearing pauses while it runs and
  // starts with the end of the first one.
  void BeginBrowseRun() { timer1_.stop(); }
  void EndBrowseRun() { timer1_.start(); }

  // The "Received" box: one line per received patient, newest first.
  void AddReceived(const QString& line);
  void ClearReceived();

  // State the window shows.
  QString CommandLine;
  std::int16_t DriverMode = 0;
  QString Caption = QStringLiteral("TAVREN PACS DICOM Server");
  QString CompanyCaption = QStringLiteral("TAVREN PACS SERVER");
  bool CompanyVisible = false;
  bool ActiveVisible = false;       // "ACTIVE"
  QString ReceiveDots = QStringLiteral(".");  // lblRec
  QString ReceivedText;             // txtInBox
  bool StopConnectionVisible = false;
  bool StopRequested = false;
  int LogClearTicks = 0;
  bool ListenServer = true;         // chkListenServer
  bool SendEveryMin = false;        // chkSendEveryMin "Echo Server"
  bool EnableLog = true;            // chkEnableLog
  bool LogEvents = false;           // chkLogEvents
  bool UpdateImageData = false;     // chkUpdateImageData
  bool TraceMode = false;           // chkTraceMode
  bool TestMode = false;            // chkTestMode, never stored
  QString SendTO;                   // txtSendTO
  QString HISConnectionString;
  QString HOMISDatabaseName;
  db::Connection* HisConnection() { return his_.get(); }

  bool isListening() const;
  // Why the last attempt to listen failed (empty after a success).
  QString ListenError;
  // Set when start-up could not go on (a connection file that cannot be used); the program
  // ends with this reason.
  QString StartFailure;
  // The port and AE title the listener uses (from the settings).
  int listenPort(bool* ok = nullptr) const;
  QString aeTitle() const;

  // Hooks of the forwarding road (another part of the server).
  std::function<void()> sendBatch;
  std::function<void(const QString& instanceUID)> queueImageForSending;  // "Send Image": whatever its mark
  // An image received with "Auto Echo Image when received": owed to the node while recorded so.
  std::function<void(const QString& instanceUID)> queueReceivedImage;
  // "Send &Highlighted" and "Mark Listed:Sent" of the study browser, by Study UID.
  std::function<void(const QStringList& studyUIDs)> transmitStudies;
  std::function<void(const QStringList& studyUIDs)> markStudiesSent;
  std::function<void(const QString& line)> sendQueueLog;
  // Drops the send queue's outgoing connection, so its next association uses a new choice.
  std::function<void()> newOutgoing;
  // Shows the send queue (loading its window where there is one).
  std::function<void()> showOutbox;
  // Run at the end of start-up: the send queue takes up the images still owed to the node.
  std::function<void()> resumeForwarding;
  // Run when a stored file was put in place in the archive's storage syntax (its values
  // unchanged): the file on disk and its identity before.
  std::function<void(const std::filesystem::path& disk, const std::string& before)> fileConverted;

  // Entry points of the maintenance screen: "Send Image" queues the typed InstanceUID for
  // forwarding (an empty one is ignored by the queue); "Outbox" shows the send queue.
  void SendImage(const QString& instanceUID);
  void ShowOutbox();
  // "Send &Highlighted" queues the studies; "Mark Listed:Sent" marks them forwarded unsent.
  void TransmitStudies(const QStringList& studyUIDs);
  void MarkStudiesSent(const QStringList& studyUIDs);
  // The window's database window (frmDB); set: the upgrade offer opens it and runs its upgrade.
  std::function<void(bool runUpgrade)> openDatabaseWindow;

 signals:
  // Any state the window shows has changed.
  void changed();

 private:
  void storeCheck(const char* key, bool ticked);
  bool readConfiguration(QString& version, QString* error);

  Options options_;
  ServerLog log_;
  DataBase db_;
  std::unique_ptr<ImageReceiver> receiver_;
  std::unique_ptr<ArchiveConversions> conversions_;
  std::unique_ptr<dicom::DicomQtDispatcher> dispatcher_;
  std::unique_ptr<dicom::DicomServer> server_;
  std::unique_ptr<db::Connection> his_;
  QTimer timer1_, timer2_, tmrConnectDB_, timerSend_, tmrPendingEdits_, giveBack_;
  int memoryGivenBack_ = 0;
  std::unique_ptr<PendingEditsFinisher> pendingEdits_;
  bool stopping_ = false;
};

}  // namespace tavren::server

#pragma once
// Forwarding to the one storage node: the triggers that choose what goes out (the periodic
// batch of unsent images, highlighted studies, one typed image, each image just stored) and
// the send queue that sends them one at a time over one association and marks every image the
// node confirmed. It is a model without widgets: the headless server runs it as it is, the
// window frmOutBox2 shows its state and forwards its buttons.
//
//   SendQueue queue(core);      // hooks itself into the core's forwarding timer and store road
//   queue.QueueImageForSending(uid);
//
// Everything runs on the thread that owns the core; the connection's completions come back to
// this thread through a queued dispatcher.

#include "platform/dicom/DicomOutgoingConnection.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavren::db {
class Connection;
}
namespace tavren::dicom {
class DicomQtDispatcher;
}

namespace tavren::server {
class ServerCore;
}

namespace tavren::server::forward {

class SendQueue : public QObject, private dicom::DicomOutgoingEvents {
  Q_OBJECT

 public:
  static constexpr const char* kNoDestination = "...";
  static constexpr int kLogKeep = 10000;
  static constexpr int kWaitLimitSeconds = 400;
  static constexpr int kDestinationSteps = 5;
  // Failed reads of one image's file before it is parked (a refusal the node can never take
  // back parks it at once; a node that is down or refuses for now is waited for).
  static constexpr int kMaxAttempts = 3;
  static constexpr int kBatchSize = 100;
  // A node that is down or refuses for now is tried again after these, doubling in between.
  static constexpr int kRetryFirstMs = 3000;
  static constexpr int kRetryMostMs = 300000;
  // The forwarding mark of an image the node refused for good; "Reset Sync." or
  // `srvtool resend-parked` put it back to '0'.
  static constexpr const char* kParkedMark = "P";

  struct QueueRow {
    QString level;  // "STUDY" or "IMAGE"
    QString uid;    // as added, with its leading blank
    bool owed = false;  // queued as owed to the node (received, the batch), not sent by hand
  };
  struct ImageRow {
    QString file;  // the stored file name, as the image row holds it
    QString uid;
    // Queued as owed to the node: not sent once it is owed no more (marked sent by hand
    // meanwhile). What is sent by hand goes whatever its mark.
    bool owed = false;
  };

  explicit SendQueue(ServerCore& core, QObject* parent = nullptr);
  ~SendQueue() override;

  // Triggers.
  void TimerSend_Timer();
  // At start (and when the node answers again) the images owed to the node are queued again, a
  // batch at a time, so that nothing queued in memory before a stop or crash is lost: with "Echo
  // Server" every unsent one (mark '0' or none); in either mode those of ForwardingOwed (received
  // with "Auto Echo Image when received" on, or made owed again by an identity edit or by putting
  // parked images back), which are also looked for whenever the queue has nothing to send.
  void ResumeOwed();
  void QueueImageForSending(const QString& instanceUID, bool owed = false);
  // "Send &Highlighted": the Study UIDs of the highlighted rows, top to bottom.
  void cmdTransmit_Click(const QStringList& studyUIDs);
  // "Mark Listed:Sent": every listed study, without sending.
  void cmdMarkListtedAsSent_Click(const QStringList& studyUIDs);
  void StartSendQueue();

  // The queue.
  void NewOutgoing();
  void myAddlog(const QString& text);
  void tmrQueue_Timer();
  void QImages(const QString& level, const QString& uid, bool owed = false);
  void SendProcess();
  void SetDestination();
  void SetTransferSyntax(dicom::DicomOutgoingConnection& connection);
  void DestinationSetComplete();
  bool SendImgFile();
  void SendDone(const QString& tag);
  void Completed();
  void ClearOut();
  void cmdReset_Click();
  void ResetAll();
  void cmdSkip_Click();
  void cmdSkipOnly_Click();
  void chkPause_Click(bool down);
  void grdOutGoing_DblClick(int row);
  void StopQueue();
  void tmrReady_Timer();
  void tmrWaiting_Timer();
  void tmrClearLog_Timer();

  // The destination text: node, port, calling and called AE title, blank separated.
  QString DestinationText() const;

  // State the window shows.
  QList<QueueRow> Incoming;        // grdOutGoing
  QList<ImageRow> Images;          // grdImages
  bool DestinationSet = false;
  QString Destination = QString::fromLatin1(kNoDestination);  // lblDestination
  int DestCount = 0;               // lblDestCount
  QString Status = QStringLiteral("Initialize.");            // lblStatus
  QString CurrentUID, CurrentFile;  // lblUID, lblFile
  QString Level;                   // lblLevel
  bool Waiting = false;            // "waiting for response"
  int WaitTime = 0;                // lblWaitTime
  bool Ready = false;              // Shape1 green
  bool Failing = false;            // the last action on the connection failed
  QString LastFailure;             // the last failed action and its reason, in full
  bool Paused = false;             // chkPause
  bool UseCustomContext = false;   // chkUseCustomContext
  bool Closing = false;
  bool OutboxLogEnabled = true;
  QString LogText;                 // txtLog
  QString CompletedText;           // txtCompleted
  // Images parked in this run; their rows carry kParkedMark.
  QSet<QString> Parked;
  // The wait before the next attempt (0: none), and the node's state, each change logged once.
  int RetryFirstMs = kRetryFirstMs;
  int RetryMostMs = kRetryMostMs;
  int RetryDelayMs = 0;
  bool NodeDown = false;      // no association could be opened
  bool NodeRefusing = false;  // the node answers images with a refusal for now
  bool NodeDropping = false;  // the node drops (aborts) the association while an image goes

  dicom::DicomOutgoingConnection* connection() { return outgoing_.get(); }
  QTimer& tmrQueue() { return tmrQueue_; }
  QTimer& tmrWaiting() { return tmrWaiting_; }
  // Called when the triggers want the queue shown (the window's face sets it).
  std::function<void()> show;

 signals:
  void changed();

 private:
  void onActionUpdate(const std::string& action, const std::string& tag) override;
  void onActionComplete(const dicom::DicomActionResult& result) override;
  void onAssociationClosed() override;
  void handleComplete(const dicom::DicomActionResult& result);
  void addQueueRow(const QString& level, const QString& uid, bool owed = false);
  void sendFailed(const QString& uid, const QString& why);
  void park(const QString& uid, const QString& why);
  void dropHead(const QString& uid);
  void holdOff();
  // A change of the node's state (down, refusing for now), logged once each way.
  void troubleBegins(bool& state, const QString& what, const QString& why);
  void troubleEnds(bool& state, const QString& what);
  void sendRefused(const dicom::DicomActionResult& result, const QString& why);
  // The images owed to the node that are not waiting yet, up to a batch, as queue rows or
  // (direct) straight into the image list; how many were queued. `unsent`: those the batch owes
  // (mark '0' or none); otherwise those this server's own rows of ForwardingOwed owe, unless
  // parked (whatever another server's node confirmed).
  int queueUnsent(bool direct, bool unsent = true);
  // Each image's file as it was taken for sending: the count of edits then, the row's name of
  // the file and the file's identity.
  struct Taken {
    qint64 edits = 0;
    QString file;
    std::string identity;
  };
  // Marks a confirmed image sent, unless an edit of the archive came between the taking of its
  // file and now that rewrote or moved the file (an identity or header edit, a receipt of the
  // image again): what the node has is the image as it was, so it stays owed and first in the
  // image list, to go again as it now stands. False when it was not marked.
  bool markConfirmed(db::Connection& c, const QString& uid);
  // Within the mark's transaction: the image's file is still the one taken (no edit since, or
  // none that rewrote or moved it).
  bool takenAsItStands(db::Connection& c, const QString& uid, const Taken& taken);
  // The current image's file, taken as it stands under the archive lock (so an edit of its
  // study does not interleave with its reading) into a file of this queue's own.
  enum class Take { Taken, Busy, Gone, Withdrawn, Failed };
  Take takeFile(QString& why);
  void dropSpool();
  // Records for the other servers on the database whether this one's batch is on, when that
  // changed (a server's own queue alone).
  void recordBatch();
  QString forDisplay(QString text) const;
  bool alreadyWaiting(const QString& uid) const;
  void showQueue();

  ServerCore& core_;
  std::unique_ptr<dicom::DicomQtDispatcher> dispatcher_;
  std::unique_ptr<dicom::DicomOutgoingConnection> outgoing_;
  QTimer tmrQueue_, tmrReady_, tmrWaiting_, tmrClearLog_;
  QHash<QString, int> attempts_;
  qint64 sendStarted_ = 0;
  qint64 retryAt_ = 0;       // no attempt before this (ms since the epoch)
  bool owedScans_ = false;   // started by ResumeOwed: this queue is the server's own
  // Whether this server's batch is on, as recorded for the other servers on the database (they
  // leave it owed what their nodes take out of the batch); nothing until recorded.
  std::optional<bool> batchRecorded_;
  bool owedPending_ = false; // owed images may be left to queue
  QSet<QString> unmarked_;   // confirmed by the node, mark not yet written
  QHash<QString, Taken> takenAt_;
  // An image was answered on the association now open: a failure to send on it later, without
  // an answer, is the association having died meanwhile (the node restarted), not the node.
  bool associationUsed_ = false;
  bool currentOwed_ = false; // the image being sent was queued as owed
  std::string spool_;        // the file being sent, this queue's own copy
  std::string spoolDisk_;    // the archive file it was taken from
};

}  // namespace tavren::server::forward

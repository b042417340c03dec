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
  // Failed sends of one image (with the association still open) before it is parked.
  static constexpr int kMaxAttempts = 3;
  static constexpr int kBatchSize = 100;

  struct QueueRow {
    QString level;  // "STUDY" or "IMAGE"
    QString uid;    // as added, with its leading blank
  };
  struct ImageRow {
    QString file;  // the stored file name, as the image row holds it
    QString uid;
  };

  explicit SendQueue(ServerCore& core, QObject* parent = nullptr);
  ~SendQueue() override;

  // Triggers.
  void TimerSend_Timer();
  void QueueImageForSending(const QString& instanceUID);
  // "Send &Highlighted": the Study UIDs of the highlighted rows, top to bottom.
  void cmdTransmit_Click(const QStringList& studyUIDs);
  // "Mark Listed:Sent": every listed study, without sending.
  void cmdMarkListtedAsSent_Click(const QStringList& studyUIDs);
  void StartSendQueue();

  // The queue.
  void NewOutgoing();
  void myAddlog(const QString& text);
  void tmrQueue_Timer();
  void QImages(const QString& level, const QString& uid);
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
  // Images given up after kMaxAttempts failed sends; their rows stay unsent.
  QSet<QString> Parked;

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
  void addQueueRow(const QString& level, const QString& uid);
  void sendFailed(const QString& uid, const QString& why);
  bool alreadyWaiting(const QString& uid) const;
  void showQueue();

  ServerCore& core_;
  std::unique_ptr<dicom::DicomQtDispatcher> dispatcher_;
  std::unique_ptr<dicom::DicomOutgoingConnection> outgoing_;
  QTimer tmrQueue_, tmrReady_, tmrWaiting_, tmrClearLog_;
  QHash<QString, int> attempts_;
  qint64 sendStarted_ = 0;
};

}  // namespace tavren::server::forward

#include "SendQueue.h"

#include "platform/dicom/DicomDispatcher.h"
#include "platform/files/DriveMap.h"
#include "server/core/ServerCore.h"
#include "server/settings/ServerSettings.h"
#include "server/settings/TransferSyntaxSettings.h"

#include <QDateTime>

#include <exception>

namespace tavren::server::forward {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

QString settingText(Setting s) { return q(serverSettings().text(s)); }

int settingNumber(Setting s) {
  bool ok = false;
  const double v = settingText(s).trimmed().toDouble(&ok);
  return ok && v > -2147483648.0 && v < 2147483648.0 ? static_cast<int>(v) : 0;
}

constexpr const char* kImplicitLittle = "1.2.840.10008.1.2";
constexpr const char* kJpeg2000 = "1.2.840.10008.1.2.4.91";

}  // namespace

SendQueue::SendQueue(ServerCore& core, QObject* parent)
    : QObject(parent), core_(core), dispatcher_(std::make_unique<dicom::DicomQtDispatcher>(this)) {
  tmrQueue_.setInterval(3000);
  tmrReady_.setInterval(500);
  tmrWaiting_.setInterval(1000);
  tmrClearLog_.setInterval(60000);
  connect(&tmrQueue_, &QTimer::timeout, this, &SendQueue::tmrQueue_Timer);
  connect(&tmrReady_, &QTimer::timeout, this, &SendQueue::tmrReady_Timer);
  connect(&tmrWaiting_, &QTimer::timeout, this, &SendQueue::tmrWaiting_Timer);
  connect(&tmrClearLog_, &QTimer::timeout, this, &SendQueue::tmrClearLog_Timer);
  tmrReady_.start();
  tmrClearLog_.start();
  core_.sendBatch = [this] { TimerSend_Timer(); };
  core_.queueImageForSending = [this](const QString& uid) { QueueImageForSending(uid); };
  core_.sendQueueLog = [this](const QString& line) { myAddlog(line); };
  core_.newOutgoing = [this] { NewOutgoing(); };
  core_.showOutbox = [this] { showQueue(); };
  core_.transmitStudies = [this](const QStringList& uids) { cmdTransmit_Click(uids); };
  core_.markStudiesSent = [this](const QStringList& uids) { cmdMarkListtedAsSent_Click(uids); };
  ClearOut();
  NewOutgoing();
}

SendQueue::~SendQueue() {
  core_.sendBatch = nullptr;
  core_.queueImageForSending = nullptr;
  core_.sendQueueLog = nullptr;
  core_.newOutgoing = nullptr;
  core_.showOutbox = nullptr;
  core_.transmitStudies = nullptr;
  core_.markStudiesSent = nullptr;
  StopQueue();
  outgoing_.reset();
}

// ---- triggers ----

void SendQueue::showQueue() {
  if (show) show();
}

bool SendQueue::alreadyWaiting(const QString& uid) const {
  for (const auto& r : Incoming)
    if (r.level == QLatin1String("IMAGE") && r.uid.trimmed() == uid) return true;
  for (const auto& r : Images)
    if (r.uid.trimmed() == uid) return true;
  return false;
}

void SendQueue::addQueueRow(const QString& level, const QString& uid) {
  Incoming.append({level, QStringLiteral(" ") + uid});
}

void SendQueue::TimerSend_Timer() {
  if (!core_.SendEveryMin) return;
  try {
    db::Connection* c = core_.database().MainConnection();
    if (!c) return;
    // Parked and waiting images are left out here rather than in the statement, so the
    // statement stays the same for every backend; ask for enough rows to fill the batch.
    const int skip = static_cast<int>(Parked.size() + Images.size() + Incoming.size());
    db::Cursor r = core_.database().ExecuteQuery(
        db::Statement(QStringLiteral("SELECT InstanceUID FROM %1 WHERE SyncStatus='0' OR SyncStatus IS NULL%2")
                          .arg(c->dialect().table(QStringLiteral("DICOM"), QStringLiteral("ImageTable")),
                               c->dialect().limit(kBatchSize + skip))));
    if (!r.ok()) return;
    int added = 0;
    while (added < kBatchSize && r.next()) {
      const QString uid = r.text(QStringLiteral("InstanceUID"));
      if (uid.isEmpty() || Parked.contains(uid) || alreadyWaiting(uid)) continue;
      addQueueRow(QStringLiteral("IMAGE"), uid);
      ++added;
    }
    if (added > 0) {
      showQueue();
      StartSendQueue();
    }
  } catch (const std::exception& e) {
    core_.log().LogError(QString::fromLocal8Bit(e.what()), 0);
  }
}

void SendQueue::QueueImageForSending(const QString& instanceUID) {
  addQueueRow(QStringLiteral("IMAGE"), instanceUID);
  showQueue();
  StartSendQueue();
}

void SendQueue::cmdTransmit_Click(const QStringList& studyUIDs) {
  try {
    if (studyUIDs.isEmpty()) return;
    showQueue();
    for (const QString& uid : studyUIDs) addQueueRow(QStringLiteral("STUDY"), uid);
    StartSendQueue();
  } catch (const std::exception& e) {
    core_.log().LogError(QString::fromLocal8Bit(e.what()), 0);
  }
}

void SendQueue::cmdMarkListtedAsSent_Click(const QStringList& studyUIDs) {
  try {
    db::Connection* c = core_.database().MainConnection();
    if (!c || studyUIDs.isEmpty()) return;
    const db::Dialect& d = c->dialect();
    const QString study = d.table(QStringLiteral("DICOM"), QStringLiteral("StudyTable"));
    const QString series = d.table(QStringLiteral("DICOM"), QStringLiteral("SeriesTable"));
    const QString image = d.table(QStringLiteral("DICOM"), QStringLiteral("ImageTable"));
    for (const QString& uid : studyUIDs) {
      core_.database().ExecuteQuery(
          db::Statement(QStringLiteral("UPDATE %1 SET SendStatus='1' WHERE StudyUID=?").arg(study), {uid}));
      db::Cursor s = core_.database().ExecuteQuery(
          db::Statement(QStringLiteral("SELECT SeriesUID FROM %1 WHERE StudyUID_FKey=?").arg(series), {uid}));
      if (!s.ok()) return;
      QStringList seriesUIDs;
      while (s.next()) seriesUIDs << s.text(QStringLiteral("SeriesUID"));
      for (const QString& se : seriesUIDs) {
        std::int16_t f = 0;
        core_.database().ExecuteQuery(
            db::Statement(QStringLiteral("UPDATE %1 SET SyncStatus='1' WHERE SeriesUID_FKey=?").arg(image), {se}), f);
      }
    }
  } catch (const std::exception& e) {
    core_.log().LogError(QString::fromLocal8Bit(e.what()), 0);
  }
}

void SendQueue::StartSendQueue() {
  tmrQueue_Timer();
  tmrQueue_.start();
}

// ---- the queue ----

void SendQueue::NewOutgoing() {
  myAddlog(QStringLiteral("New Connection"));
  try {
    outgoing_.reset();
    outgoing_ = std::make_unique<dicom::DicomOutgoingConnection>(
        *dispatcher_, static_cast<dicom::DicomOutgoingEvents*>(this));
    // A new connection has no association: nothing may be sent on it before a destination.
    DestinationSet = false;
    Destination = QString::fromLatin1(kNoDestination);
    DestCount = 0;
  } catch (const std::exception& e) {
    myAddlog(QStringLiteral("NewOutgoing ") + QString::fromLocal8Bit(e.what()));
  }
  emit changed();
}

void SendQueue::myAddlog(const QString& text) {
  if (!OutboxLogEnabled || Closing) return;
  LogText = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + QLatin1Char(' ') + text +
            QStringLiteral("\r\n") + LogText.left(kLogKeep);
  emit changed();
}

void SendQueue::tmrQueue_Timer() {
  if (!Incoming.isEmpty()) {
    if (Closing) return;
    const QueueRow head = Incoming.first();
    QImages(head.level, head.uid.trimmed());
    if (Closing) return;
    if (!Incoming.isEmpty()) Incoming.removeFirst();
  }
  try {
    SendProcess();
  } catch (const std::exception& e) {
    core_.log().LogError(QString::fromLocal8Bit(e.what()), 0);
  }
  emit changed();
}

void SendQueue::QImages(const QString& level, const QString& uid) {
  if (uid.isEmpty()) return;
  QString where;
  QString order;
  if (level == QLatin1String("STUDY")) {
    where = QStringLiteral("StudyUID=?");
    order = QStringLiteral(" ORDER BY StudyDate, StudyUID, CAST(SeriesNumber AS int), CAST(InstanceNumber AS int)");
  } else if (level == QLatin1String("IMAGE")) {
    where = QStringLiteral("InstanceUID=?");
  } else {
    return;
  }
  db::Connection* c = core_.database().MainConnection();
  if (c) order.replace(QStringLiteral("CAST(SeriesNumber AS int)"), c->dialect().safeInteger(QStringLiteral("SeriesNumber")))
             .replace(QStringLiteral("CAST(InstanceNumber AS int)"),
                      c->dialect().safeInteger(QStringLiteral("InstanceNumber")));
  db::Cursor r = core_.database().ExecuteQuery(
      db::Statement(QStringLiteral("SELECT Filename, InstanceUID FROM ImageRetrievalView WHERE ") + where + order, {uid}));
  if (!r.ok()) {
    core_.database().Reconnect();
    return;
  }
  while (r.next()) {
    if (Closing) return;
    Images.append({r.text(QStringLiteral("Filename")), r.text(QStringLiteral("InstanceUID"))});
  }
}

void SendQueue::SendProcess() {
  if (!outgoing_ || !outgoing_->ready() || Waiting) return;
  if (Images.isEmpty()) {
    core_.EnableTimerSend();
    return;
  }
  core_.TimerSend().stop();
  if (Destination == QLatin1String(kNoDestination)) {
    DestinationSet = false;
    SetDestination();
  }
  if (DestinationSet) {
    DestCount = 0;
    if (Paused) return;
    if (Images.isEmpty() || Closing) return;
    CurrentUID = Images.first().uid.trimmed();
    CurrentFile = Images.first().file;
    if (SendImgFile()) {
      Waiting = true;
      WaitTime = 0;
      tmrWaiting_.start();
    } else if (!outgoing_ || !outgoing_->isOpen()) {
      ResetAll();
    }
  } else if (++DestCount > kDestinationSteps) {
    NewOutgoing();
    ClearOut();
    DestCount = 0;
    Destination = QString::fromLatin1(kNoDestination);
  }
  emit changed();
}

QString SendQueue::DestinationText() const {
  return core_.SendTO + QLatin1Char(' ') + QString::number(settingNumber(Setting::StoragePort)) + QLatin1Char(' ') +
         settingText(Setting::AEName) + QLatin1Char(' ') + settingText(Setting::StorageAE);
}

void SendQueue::SetDestination() {
  if (DestinationSet || !outgoing_) return;
  Destination = QStringLiteral("Setting Destination.") + DestinationText();
  myAddlog(Destination);
  try {
    SetTransferSyntax(*outgoing_);
  } catch (...) {
  }
  try {
    outgoing_->setDestination(
        {core_.SendTO.trimmed().toStdString(), settingNumber(Setting::StoragePort), serverSettings().text(Setting::StorageAE)},
        serverSettings().text(Setting::AEName));
  } catch (...) {
  }
}

void SendQueue::SetTransferSyntax(dicom::DicomOutgoingConnection& connection) {
  try {
    if (core_.TraceMode) {
      for (const auto& ctx : connection.presentationContexts()) {
        QString line = QStringLiteral("Connection Context: Abstract Syntax: ") + q(ctx.abstractSyntax);
        for (std::size_t i = 1; i < ctx.offeredTransferSyntaxes.size(); ++i)
          line += QStringLiteral(" Offered Trasfer Syntax: ") + q(ctx.offeredTransferSyntaxes[i]);
        core_.log().AddLog(line);
      }
    }
    const std::string extra = AdditionalContexts();
    if (UseCustomContext && !extra.empty()) {
      const std::string ts = OutgoingTransferSyntax();
      for (const QString& abstract : q(extra).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (!ts.empty()) {
          connection.addPresentationContext(abstract.trimmed().toStdString(), {ts});
          myAddlog(QStringLiteral("Using TransferSyntax ") + q(ts));
        } else {
          connection.addPresentationContext(abstract.trimmed().toStdString(), {kImplicitLittle});
        }
      }
    }
    const int quality = settingNumber(Setting::txtJPEGQuality);
    if (quality > 0) {
      myAddlog(QStringLiteral("setting jpeg quality"));
      connection.setTransferSyntax(kJpeg2000, quality);
    }
  } catch (const std::exception& e) {
    myAddlog(QStringLiteral("Err on SetTransferSyntax ") + QString::fromLocal8Bit(e.what()));
  }
}

void SendQueue::DestinationSetComplete() {
  DestinationSet = true;
  Status = QStringLiteral("Destination Set.");
  Destination = DestinationText();
  SendProcess();
  emit changed();
}

bool SendQueue::SendImgFile() {
  Status = QStringLiteral("SENDING");
  Ready = false;
  // The stored name is a drive path; it is sent only from under its drive's root.
  std::string why;
  const auto file = files::logicalToFile(CurrentFile.toStdString(), &why);
  if (!file) {
    sendFailed(CurrentUID, QStringLiteral("the file name ") + CurrentFile + QStringLiteral(" cannot be used: ") + q(why));
    return false;
  }
  try {
    sendStarted_ = QDateTime::currentMSecsSinceEpoch();
    outgoing_->sendFiles({file->string()}, CurrentUID.toStdString());
    return true;
  } catch (const std::exception& e) {
    core_.log().LogError(QString::fromLocal8Bit(e.what()), 0);
    return false;
  }
}

void SendQueue::sendFailed(const QString& uid, const QString& why) {
  if (uid.isEmpty()) return;
  const int n = ++attempts_[uid];
  if (n < kMaxAttempts) return;
  // Parked: the row stays unsent, so it can be forwarded again once the cause is fixed.
  attempts_.remove(uid);
  Parked.insert(uid);
  for (int i = 0; i < Images.size(); ++i)
    if (Images[i].uid.trimmed() == uid) {
      Images.removeAt(i);
      break;
    }
  if (CurrentUID == uid) ClearOut();
  const QString text = QStringLiteral("Forwarding parked after %1 failed attempts: %2 %3").arg(n).arg(uid, why);
  myAddlog(text);
  core_.log().LogError(text, -1);
}

void SendQueue::SendDone(const QString& tag) {
  if (tag.isEmpty()) {
    if (!Images.isEmpty()) Images.removeFirst();
    emit changed();
    return;
  }
  try {
    db::Connection* c = core_.database().MainConnection();
    if (!c) throw std::runtime_error("database not connected");
    const db::Cursor marked = core_.database().ExecuteQuery(
        db::Statement(QStringLiteral("UPDATE %1 SET SyncStatus='1' WHERE InstanceUID=?")
                          .arg(c->dialect().table(QStringLiteral("DICOM"), QStringLiteral("ImageTable"))),
                      {tag}));
    if (!marked.ok()) throw std::runtime_error("the image row could not be marked");
    attempts_.remove(tag);
    CompletedText = tag + QStringLiteral("\r\n") + CompletedText;
    for (int i = 0; i < Images.size(); ++i) {
      if (Closing) return;
      if (Images[i].uid.trimmed() == tag) {
        Images.removeAt(i);
        break;
      }
    }
    myAddlog(QStringLiteral("Send Time: ") +
             QString::number((QDateTime::currentMSecsSinceEpoch() - sendStarted_) / 1000.0) + QStringLiteral(" secs"));
  } catch (const std::exception& e) {
    core_.log().LogError(QStringLiteral("SendDone ") + QString::fromLocal8Bit(e.what()), -1);
    core_.database().Reconnect();
  }
  emit changed();
}

void SendQueue::Completed() {
  if (Closing) return;
  ClearOut();
  Status = QStringLiteral("done.");
  SendProcess();
}

void SendQueue::ClearOut() {
  Level.clear();
  CurrentUID.clear();
  emit changed();
}

void SendQueue::cmdReset_Click() {
  try {
    ResetAll();
  } catch (...) {
  }
}

void SendQueue::ResetAll() {
  tmrWaiting_.stop();
  ClearOut();
  if (outgoing_) {
    try {
      outgoing_->abort();
    } catch (...) {
    }
    try {
      outgoing_->close();
    } catch (...) {
    }
  }
  DestinationSet = false;
  NewOutgoing();
  Status = QStringLiteral("Initialize.");
  Destination = QString::fromLatin1(kNoDestination);
  Waiting = false;
  emit changed();
}

void SendQueue::cmdSkip_Click() {
  if (!CurrentUID.isEmpty()) SendDone(CurrentUID);
}

void SendQueue::cmdSkipOnly_Click() {
  if (!CurrentUID.isEmpty()) SendDone(QString());
}

void SendQueue::chkPause_Click(bool down) {
  Paused = down;
  emit changed();
}

void SendQueue::grdOutGoing_DblClick(int row) {
  if (row >= 0 && row < Incoming.size()) Incoming.removeAt(row);
  emit changed();
}

void SendQueue::StopQueue() {
  Closing = true;
  tmrQueue_.stop();
  tmrWaiting_.stop();
  core_.EnableTimerSend();
  OutboxLogEnabled = false;
}

void SendQueue::tmrReady_Timer() {
  // An idle connection is not ready while its last action failed: a node that refuses or is
  // down would otherwise show "Is Ready" through every failed attempt.
  const bool ready = outgoing_ && outgoing_->ready() && Status != QLatin1String("SENDING") && !Failing;
  if (ready != Ready) {
    Ready = ready;
    emit changed();
  }
}

void SendQueue::tmrWaiting_Timer() {
  if (++WaitTime > kWaitLimitSeconds) {
    Waiting = false;
    tmrWaiting_.stop();
  }
  emit changed();
}

void SendQueue::tmrClearLog_Timer() {
  if (CompletedText.size() > 5000) CompletedText.truncate(3000);
  if (LogText.size() > 5000) LogText.truncate(3000);
  emit changed();
}

// ---- completions of the outgoing connection ----

void SendQueue::onActionUpdate(const std::string& action, const std::string&) {
  myAddlog(QStringLiteral("Outging1 Action Update:") + q(action));
}

void SendQueue::onAssociationClosed() { myAddlog(QStringLiteral("Asso. Closed:")); }

void SendQueue::onActionComplete(const dicom::DicomActionResult& result) {
  try {
    handleComplete(result);
  } catch (const std::exception& e) {
    core_.log().LogError(QString::fromLocal8Bit(e.what()), 0);
  }
}

void SendQueue::handleComplete(const dicom::DicomActionResult& result) {
  const QString action = q(result.action);
  const QString status = QString::number(result.status);
  myAddlog(QStringLiteral("Outgoing Action Complete:") + action);
  Waiting = false;
  tmrWaiting_.stop();
  Failing = !result.success;
  if (result.success) {
    if (action == QLatin1String(dicom::DicomAction::SetDestination)) {
      DestinationSetComplete();
    } else if (action == QLatin1String(dicom::DicomAction::SendImages)) {
      const QString tag = q(result.tag);
      if (!tag.isEmpty()) {
        myAddlog(QStringLiteral("Marking tag: tag:") + tag);
        SendDone(tag);
      } else {
        myAddlog(QStringLiteral("Not ok: ") + status);
      }
      Completed();
    } else if (action == QLatin1String(dicom::DicomAction::Sendverify)) {
      myAddlog(QStringLiteral("  SetConnectionOK "));
    } else if (action == QLatin1String(dicom::DicomAction::Close)) {
      ClearOut();
    }
    emit changed();
    return;
  }
  LastFailure = action + QStringLiteral(": ") + q(result.errorText);
  myAddlog(QStringLiteral("Err. on ") + LastFailure);
  // A refusal on an open association counts against the image and the association stays for
  // the next one; a lost association, like any other failure, starts again from a new one.
  if (action == QLatin1String(dicom::DicomAction::SendImages) && outgoing_ && outgoing_->isOpen()) {
    // The text names the peer's status where the peer answered one.
    sendFailed(q(result.tag), q(result.errorText));
  } else {
    if (action == QLatin1String(dicom::DicomAction::Sendverify)) myAddlog(QStringLiteral("  SetConnectionOK "));
    ResetAll();
  }
  emit changed();
}

}  // namespace tavren::server::forward

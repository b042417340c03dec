#include "SendQueue.h"

#include "platform/db/ArchiveSchema.h"
#include "platform/db/Connection.h"
#include "platform/db/DicomSchema.h"
#include "platform/dicom/DicomDispatcher.h"
#include "platform/dicom/IdentityEdit.h"
#include "platform/files/DriveMap.h"
#include "platform/files/Folders.h"
#include "server/core/ServerCore.h"
#include "server/settings/ServerSettings.h"
#include "server/settings/TransferSyntaxSettings.h"

#include <QDateTime>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <exception>
#include <filesystem>
#include <system_error>

#include <unistd.h>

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

namespace fs = std::filesystem;

qint64 now() { return QDateTime::currentMSecsSinceEpoch(); }

// A table of the DICOM database, as the connection names it.
QString dicomTable(const db::Connection& c, const char* name) {
  return c.dialect().table(QString::fromLatin1(db::kDicomDatabase), QString::fromLatin1(name));
}

// Statuses a node gives while it cannot store for now (a full disk, a lock it waits for): the
// image is offered again. Every other refusal would be answered the same way again.
bool refusedForNow(uint16_t status) { return (status & 0xFF00) == 0xA700 || status == 0x0213; }

// This program's copies of the files being sent; those of programs that ended are removed.
fs::path spoolDir() { return files::dataDir() / "forwarding"; }

std::string spoolName(long pid) { return "sending-" + std::to_string(pid) + ".dcm"; }

void clearStaleSpools() {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(spoolDir(), ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("sending-", 0) != 0) continue;
    const long pid = std::atol(name.c_str() + 8);
    if (pid == ::getpid() || (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH))
      fs::remove(e.path(), ec);
  }
}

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
  core_.queueReceivedImage = [this](const QString& uid) { QueueImageForSending(uid, true); };
  core_.sendQueueLog = [this](const QString& line) { myAddlog(line); };
  core_.newOutgoing = [this] { NewOutgoing(); };
  core_.showOutbox = [this] { showQueue(); };
  core_.transmitStudies = [this](const QStringList& uids) { cmdTransmit_Click(uids); };
  core_.markStudiesSent = [this](const QStringList& uids) { cmdMarkListtedAsSent_Click(uids); };
  core_.resumeForwarding = [this] { ResumeOwed(); };
  // A file converted to the storage syntax after it was taken is still the image the node is
  // sent: its values are the same, so its confirmation marks it sent.
  core_.fileConverted = [this](const std::filesystem::path& disk, const std::string& before) {
    for (auto it = takenAt_.begin(); it != takenAt_.end(); ++it) {
      if (before.empty() || it->identity != before) continue;
      const auto file = files::logicalToFile(it->file.toStdString());
      if (file && *file == disk) it->identity = dicom::FileIdentity(disk);
    }
  };
  clearStaleSpools();
  ClearOut();
  NewOutgoing();
}

SendQueue::~SendQueue() {
  core_.sendBatch = nullptr;
  core_.queueImageForSending = nullptr;
  core_.queueReceivedImage = nullptr;
  core_.sendQueueLog = nullptr;
  core_.newOutgoing = nullptr;
  core_.showOutbox = nullptr;
  core_.transmitStudies = nullptr;
  core_.markStudiesSent = nullptr;
  core_.resumeForwarding = nullptr;
  core_.fileConverted = nullptr;
  StopQueue();
  outgoing_.reset();
  dropSpool();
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

void SendQueue::addQueueRow(const QString& level, const QString& uid, bool owed) {
  Incoming.append({level, QStringLiteral(" ") + uid, owed});
}

void SendQueue::TimerSend_Timer() {
  if (!core_.SendEveryMin) return;
  if (queueUnsent(false) > 0) {
    showQueue();
    StartSendQueue();
  }
}

int SendQueue::queueUnsent(bool direct, bool unsent) {
  try {
    db::Connection* c = core_.database().MainConnection();
    if (!c) return 0;
    // Waiting images are left out here rather than in the statement, so the statement stays
    // the same for every backend; ask for enough rows to fill the batch.
    const int skip = static_cast<int>(Images.size() + Incoming.size() + unmarked_.size());
    const QString images = dicomTable(*c, "ImageTable"), limit = c->dialect().limit(kBatchSize + skip);
    db::Cursor r = core_.database().ExecuteQuery(db::Statement(
        unsent ? QStringLiteral("SELECT InstanceUID, Filename FROM %1 WHERE SyncStatus='0' OR SyncStatus IS NULL%2")
                     .arg(images, limit)
               : QStringLiteral("SELECT I.InstanceUID AS InstanceUID, I.Filename AS Filename FROM %1 O INNER JOIN %2 I "
                                "ON I.InstanceUID = O.InstanceUID WHERE O.Server = ? AND O.Owed = 1 AND "
                                "(I.SyncStatus IS NULL OR I.SyncStatus <> ?)%3")
                     .arg(dicomTable(*c, db::kForwardingOwedTable), images, limit),
        unsent ? QVariantList{} : QVariantList{core_.aeTitle(), QString::fromLatin1(kParkedMark)}));
    if (!r.ok()) return 0;
    int added = 0;
    while (added < kBatchSize && r.next()) {
      const QString uid = r.text(QStringLiteral("InstanceUID"));
      if (uid.isEmpty() || unmarked_.contains(uid) || alreadyWaiting(uid)) continue;
      if (direct) Images.append({r.text(QStringLiteral("Filename")), uid, true});
      else addQueueRow(QStringLiteral("IMAGE"), uid, true);
      ++added;
    }
    return added;
  } catch (const std::exception& e) {
    core_.log().LogError(QString::fromLocal8Bit(e.what()), 0);
    return 0;
  }
}

void SendQueue::ResumeOwed() {
  owedScans_ = true;
  owedPending_ = true;
  // What is recorded no longer: the image row went. (A mark '1' says nothing of this server's
  // node: another server's confirmation sets it too.)
  if (db::Connection* c = core_.database().MainConnection()) {
    const QString owed = dicomTable(*c, db::kForwardingOwedTable), images = dicomTable(*c, "ImageTable");
    core_.database().ExecuteQuery(db::Statement(
        QStringLiteral("DELETE FROM %1 WHERE InstanceUID IN (SELECT O.InstanceUID FROM %1 O LEFT OUTER JOIN %2 I ON "
                       "I.InstanceUID = O.InstanceUID WHERE I.InstanceUID IS NULL)")
            .arg(owed, images)));
  }
  StartSendQueue();
}

void SendQueue::QueueImageForSending(const QString& instanceUID, bool owed) {
  // Queued already (by the look for owed images at start): it goes once.
  if (!instanceUID.isEmpty() && alreadyWaiting(instanceUID.trimmed())) return;
  addQueueRow(QStringLiteral("IMAGE"), instanceUID, owed);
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
        // Each server sends by its own record, which the mark alone would leave owing them.
        if (f != -1) core_.database().ExecuteQuery(db::OweNoMoreWhere(*c, QStringLiteral("SeriesUID_FKey=?"), {se}), f);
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
    associationUsed_ = false;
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

void SendQueue::recordBatch() {
  if (!owedScans_ || batchRecorded_ == std::optional<bool>(core_.SendEveryMin)) return;
  db::Connection* c = core_.database().MainConnection();
  if (c && core_.database().ExecuteQuery(db::RecordBatchServer(*c, core_.aeTitle(), core_.SendEveryMin)).ok())
    batchRecorded_ = core_.SendEveryMin;
}

void SendQueue::tmrQueue_Timer() {
  recordBatch();
  if (!Incoming.isEmpty()) {
    if (Closing) return;
    const QueueRow head = Incoming.first();
    QImages(head.level, head.uid.trimmed(), head.owed);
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

void SendQueue::QImages(const QString& level, const QString& uid, bool owed) {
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
    Images.append({r.text(QStringLiteral("Filename")), r.text(QStringLiteral("InstanceUID")), owed});
  }
}

void SendQueue::SendProcess() {
  if (!outgoing_ || !outgoing_->ready() || Waiting) return;
  // Confirmed images whose mark could not be written are marked before anything else goes.
  for (const QString& uid : QStringList(unmarked_.begin(), unmarked_.end())) SendDone(uid);
  if (Images.isEmpty()) {
    // What the rules still owe the node follows what was queued, a batch at a time, straight
    // into the image list: a backlog does not wait a queue tick per image.
    if (owedScans_ && Incoming.isEmpty() && !Closing &&
        (core_.SendEveryMin || serverSettings().value(Setting::chkAuotEcho) == 1)) {
      // Every unsent image is the "Echo Server" batch's alone; auto-forwarding owes only what it
      // recorded.
      if (owedPending_ && (!core_.SendEveryMin || queueUnsent(true) == 0)) owedPending_ = false;
      // Looked for at every step with nothing to send: what another program made owed (an edit,
      // parked images put back) goes at once.
      if (Images.isEmpty()) queueUnsent(true, false);
    }
    if (Images.isEmpty()) {
      core_.EnableTimerSend();
      return;
    }
  }
  core_.TimerSend().stop();
  // A node that is down or refuses for now is not asked again before its time.
  if (retryAt_ > now()) return;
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
    currentOwed_ = Images.first().owed;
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
  QString why;
  switch (takeFile(why)) {
    case Take::Taken: break;
    case Take::Busy:
      // An edit of the archive runs: the image goes after it, as the edit left it.
      myAddlog(QStringLiteral("Waiting for an edit of the archive: ") + why);
      return false;
    case Take::Gone:
      myAddlog(QStringLiteral("No longer in the archive, not sent: ") + CurrentUID);
      dropHead(CurrentUID);
      return false;
    case Take::Withdrawn:
      myAddlog(QStringLiteral("Marked sent by hand, owed no more, not sent: ") + CurrentUID);
      dropHead(CurrentUID);
      return false;
    case Take::Failed:
      sendFailed(CurrentUID, why);
      return false;
  }
  try {
    sendStarted_ = now();
    outgoing_->sendFiles({spool_}, CurrentUID.toStdString(), {CurrentUID.toStdString()});
    return true;
  } catch (const std::exception& e) {
    dropSpool();
    core_.log().LogError(QString::fromLocal8Bit(e.what()), 0);
    return false;
  }
}

SendQueue::Take SendQueue::takeFile(QString& why) {
  dropSpool();
  // A file an edit left half done is finished before it is sent.
  core_.FinishPendingEdits(0);
  db::Connection* c = core_.database().MainConnection();
  if (!c) {
    why = QStringLiteral("the database is not connected");
    return Take::Failed;
  }
  // Held only while the file is looked up and taken: every writer puts a whole new file in
  // place by renaming, so the copy taken (a link where the file system allows) stays as it was.
  db::ArchiveLock lock(*c, 0, db::Connection::LockMode::Shared);
  if (!lock.held()) {
    why = lock.error();
    return Take::Busy;
  }
  // Owed still: unsent, or sent and owed by this server's own record (another server's node
  // confirming it leaves it owed here). Marked sent by hand, it is owed by no server.
  db::Cursor r = core_.database().ExecuteQuery(db::Statement(
      QStringLiteral("SELECT Filename, CASE WHEN SyncStatus IS NULL OR SyncStatus<>'1' OR InstanceUID IN (SELECT "
                     "InstanceUID FROM %2 WHERE Server = ? AND Owed = 1) THEN 1 ELSE 0 END AS StillOwed FROM %1 "
                     "WHERE InstanceUID=?")
          .arg(dicomTable(*c, "ImageTable"), dicomTable(*c, db::kForwardingOwedTable)),
      {core_.aeTitle(), CurrentUID}));
  if (!r.ok()) {
    why = r.error();
    return Take::Failed;
  }
  if (!r.next()) return Take::Gone;
  if (currentOwed_ && r.value(1).toInt() == 0) return Take::Withdrawn;
  // The row's name now: an edit may have moved the file since the image was queued.
  CurrentFile = r.text(QStringLiteral("Filename"));
  std::string problem;
  const auto file = files::logicalToFile(CurrentFile.toStdString(), &problem);
  if (!file) {
    why = QStringLiteral("the file name ") + CurrentFile + QStringLiteral(" cannot be used: ") + q(problem);
    return Take::Failed;
  }
  // What the node confirms is this file only while no edit came since, or none that rewrote it.
  // Its identity is read before it is taken: a writer that replaces it in between makes them
  // differ, and the image goes again.
  if (const auto edits = dicom::IdentityEditCount(*c))
    takenAt_.insert(CurrentUID, {*edits, CurrentFile, dicom::FileIdentity(*file)});
  else
    takenAt_.remove(CurrentUID);
  std::string error;
  if (!files::ensureDir(spoolDir(), &error)) {
    why = q(error);
    return Take::Failed;
  }
  const fs::path spool = spoolDir() / spoolName(::getpid());
  std::error_code ec;
  fs::create_hard_link(*file, spool, ec);
  if (ec) {
    ec.clear();
    fs::copy_file(*file, spool, fs::copy_options::overwrite_existing, ec);
  }
  if (ec) {
    fs::remove(spool, ec);
    why = QStringLiteral("cannot read ") + CurrentFile + QStringLiteral(": ") + q(ec.message());
    return Take::Failed;
  }
  spool_ = spool.string();
  spoolDisk_ = file->string();
  return Take::Taken;
}

void SendQueue::dropSpool() {
  if (spool_.empty()) return;
  std::error_code ec;
  fs::remove(spool_, ec);
  spool_.clear();
}

// The connection names the file it sent; the log names it as the rows do.
QString SendQueue::forDisplay(QString text) const {
  if (!spool_.empty()) text.replace(q(spool_), CurrentFile);
  if (!spoolDisk_.empty()) text.replace(q(spoolDisk_), CurrentFile);
  return text;
}

void SendQueue::sendFailed(const QString& uid, const QString& why) {
  if (uid.isEmpty()) return;
  const int n = ++attempts_[uid];
  if (n < kMaxAttempts) {
    holdOff();
    return;
  }
  park(uid, QStringLiteral("%1 failed attempts: %2").arg(n).arg(why));
}

void SendQueue::dropHead(const QString& uid) {
  attempts_.remove(uid);
  takenAt_.remove(uid);
  for (int i = 0; i < Images.size(); ++i)
    if (Images[i].uid.trimmed() == uid) {
      Images.removeAt(i);
      break;
    }
  if (CurrentUID == uid) ClearOut();
}

void SendQueue::park(const QString& uid, const QString& why) {
  if (uid.isEmpty()) return;
  // Persisted: the image is not offered again, here or after a restart, until it is put back;
  // then it is this server's to send again (recorded first, so no parked image lacks it). Not
  // one marked sent that this server's own record does not owe (marked by hand, or confirmed by
  // its node meanwhile); one that only another server's node confirmed is parked all the same.
  try {
    if (db::Connection* c = core_.database().MainConnection()) {
      const QString stillOwed = QStringLiteral("InstanceUID = ? AND (SyncStatus IS NULL OR SyncStatus<>'1' OR "
                                               "InstanceUID IN (SELECT InstanceUID FROM %1 WHERE Server = ? AND Owed = 1))")
                                    .arg(dicomTable(*c, db::kForwardingOwedTable));
      const QVariantList values{uid, core_.aeTitle()};
      core_.database().ExecuteQuery(db::RecordForwarding(*c, core_.aeTitle(), true, stillOwed, values));
      core_.database().ExecuteQuery(db::Statement(
          QStringLiteral("UPDATE %1 SET SyncStatus=? WHERE %2").arg(dicomTable(*c, "ImageTable"), stillOwed),
          QVariantList{QString::fromLatin1(kParkedMark)} + values));
    }
  } catch (const std::exception& e) {
    core_.log().LogError(QString::fromLocal8Bit(e.what()), 0);
  }
  Parked.insert(uid);
  const QString file = CurrentUID == uid ? CurrentFile : QString();
  QString reason = why;
  if (!file.isEmpty() && reason.startsWith(file + QStringLiteral(": "))) reason.remove(0, file.size() + 2);
  dropHead(uid);
  const QString text = QStringLiteral("Forwarding parked: %1%2: %3 (sent again once put back: \"Reset Sync.\" or "
                                      "srvtool resend-parked)")
                           .arg(uid, file.isEmpty() ? QString() : QStringLiteral(" ") + file, reason);
  myAddlog(text);
  core_.log().LogError(text, -1);
}

void SendQueue::holdOff() {
  RetryDelayMs = RetryDelayMs <= 0 ? RetryFirstMs : std::min(RetryDelayMs * 2, RetryMostMs);
  retryAt_ = now() + RetryDelayMs;
}

void SendQueue::troubleBegins(bool& state, const QString& what, const QString& why) {
  holdOff();
  if (state) return;
  state = true;
  const QString text = QStringLiteral("Forwarding: the storage node %1 %2 (%3); the images wait and are offered again "
                                      "at growing intervals, up to every %4 s.")
                           .arg(DestinationText(), what, why)
                           .arg(RetryMostMs / 1000);
  myAddlog(text);
  core_.log().LogError(text, 0);
}

void SendQueue::troubleEnds(bool& state, const QString& what) {
  if (!state) return;
  state = false;
  const QString text = QStringLiteral("Forwarding: the storage node %1 %2.").arg(DestinationText(), what);
  myAddlog(text);
  core_.log().AddLog(text);
}

void SendQueue::sendRefused(const dicom::DicomActionResult& result, const QString& why) {
  const QString uid = q(result.tag);
  if (result.answered && refusedForNow(result.status))
    return troubleBegins(NodeRefusing, QStringLiteral("refuses images for now"), why);
  // A refusal the node would give again, or a class it does not take on an association
  // offered for it.
  if (result.answered || result.notAccepted) return park(uid, why);
  sendFailed(uid, why);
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
    if (!markConfirmed(*c, tag)) {
      unmarked_.remove(tag);
      if (!alreadyWaiting(tag)) Images.prepend({QString(), tag});
      myAddlog(QStringLiteral("Sent as it was before an edit of the archive; it goes again as it now stands: ") + tag);
      emit changed();
      return;
    }
    unmarked_.remove(tag);
    attempts_.remove(tag);
    takenAt_.remove(tag);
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
    // The node has it: it leaves the list all the same and is not offered again; its mark is
    // written at the next send step.
    if (!unmarked_.contains(tag)) {
      unmarked_.insert(tag);
      for (int i = 0; i < Images.size(); ++i)
        if (Images[i].uid.trimmed() == tag) {
          Images.removeAt(i);
          break;
        }
      core_.log().LogError(QStringLiteral("SendDone ") + QString::fromLocal8Bit(e.what()), -1);
    }
    core_.database().Reconnect();
  }
  emit changed();
}

bool SendQueue::markConfirmed(db::Connection& c, const QString& uid) {
  const auto taken = takenAt_.constFind(uid);
  const bool checked = taken != takenAt_.cend();
  // Held while the mark is written, so that no edit is half way meanwhile: the count read below
  // is the one the rows and files agree with. An edit that runs now may be rewriting the image.
  std::optional<db::ArchiveLock> lock;
  if (checked) {
    lock.emplace(c, 0, db::Connection::LockMode::Shared);
    if (!lock->held()) return false;
  }
  DataBase::EventHold events(core_.database());
  QString why;
  if (!c.writeTransaction(&why)) throw std::runtime_error("the image row could not be marked: " + why.toStdString());
  db::Transaction t(c, true);
  if (checked && !takenAsItStands(c, uid, *taken)) return false;
  // The mark takes it out of every server's batch: those whose batch is on owe it still.
  if (!core_.database()
           .ExecuteQuery(db::OweToOtherBatchServers(c, core_.aeTitle(), QStringLiteral("I.InstanceUID = ?"), {uid}))
           .ok())
    throw std::runtime_error("the image row could not be marked");
  const db::Cursor marked = core_.database().ExecuteQuery(db::Statement(
      QStringLiteral("UPDATE %1 SET SyncStatus='1' WHERE InstanceUID=?").arg(dicomTable(c, "ImageTable")), {uid}));
  if (!marked.ok()) throw std::runtime_error("the image row could not be marked");
  // Confirmed: owed no more by this server; recorded as forwarded by it, so that an edit makes it
  // owed again here.
  const db::Cursor owed = core_.database().ExecuteQuery(
      db::RecordForwarding(c, core_.aeTitle(), false, QStringLiteral("InstanceUID = ?"), {uid}));
  if (!owed.ok() || !t.commit()) throw std::runtime_error("the image row could not be marked");
  return true;
}

bool SendQueue::takenAsItStands(db::Connection& c, const QString& uid, const Taken& taken) {
  // The count's row is written first: a writer that counts a rewrite in a transaction of its own
  // (a receipt on another server, which holds the archive lock beside this one) then either
  // waits for this mark, and owes the image again after it, or has committed before the count
  // is read below.
  if (!core_.database()
           .ExecuteQuery(
               db::Statement(QStringLiteral("UPDATE %1 SET Edits = Edits").arg(dicomTable(c, db::kArchiveEditsTable))))
           .ok())
    throw std::runtime_error("the count of edits could not be read");
  const auto edits = dicom::IdentityEditCount(c);
  if (!edits) throw std::runtime_error("the count of edits could not be read");
  if (*edits == taken.edits) return true;
  // Edits came since: what the node has is the image as it stands only where none of them
  // rewrote its file or moved it (every writer puts a new file in place).
  db::Cursor row = core_.database().ExecuteQuery(db::Statement(
      QStringLiteral("SELECT Filename FROM %1 WHERE InstanceUID=?").arg(dicomTable(c, "ImageTable")), {uid}));
  if (!row.ok()) throw std::runtime_error("the image row could not be read");
  if (!row.next() || row.text(QStringLiteral("Filename")) != taken.file) return false;
  const auto file = files::logicalToFile(taken.file.toStdString());
  return file && !taken.identity.empty() && dicom::FileIdentity(*file) == taken.identity;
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
  if (CurrentUID.isEmpty()) return;
  // Marked as the operator says, whatever an edit changed meanwhile.
  takenAt_.remove(CurrentUID);
  SendDone(CurrentUID);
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
  const bool send = action == QLatin1String(dicom::DicomAction::SendImages);
  const QString why = forDisplay(q(result.errorText));
  if (send) dropSpool();
  const bool keptFromBefore = associationUsed_;
  if (send && result.answered) associationUsed_ = true;
  if (result.success) {
    if (action == QLatin1String(dicom::DicomAction::SetDestination)) {
      associationUsed_ = false;
      // What it missed meanwhile, queued in memory or not, goes now.
      if (NodeDown) owedPending_ = owedScans_;
      troubleEnds(NodeDown, QStringLiteral("answers again"));
      DestinationSetComplete();
    } else if (send) {
      const QString tag = q(result.tag);
      RetryDelayMs = 0;
      retryAt_ = 0;
      troubleEnds(NodeRefusing, QStringLiteral("takes images again"));
      troubleEnds(NodeDropping, QStringLiteral("keeps the association again"));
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
  LastFailure = action + QStringLiteral(": ") + why;
  myAddlog(QStringLiteral("Err. on ") + LastFailure);
  if (action == QLatin1String(dicom::DicomAction::SetDestination) || (send && result.unreachable)) {
    // Down, or it refuses the association: waited for, at growing intervals.
    troubleBegins(NodeDown, QStringLiteral("does not answer"), why);
    ResetAll();
  } else if (send && outgoing_ && outgoing_->isOpen()) {
    // The node answered, or the file could not be read: the association stays for the next.
    sendRefused(result, why);
  } else if (send && keptFromBefore && !result.answered) {
    // The association kept from earlier images died meanwhile (the node was restarted): that
    // says nothing of the node, and a new one is opened at once.
    myAddlog(QStringLiteral("The association kept from before is gone; a new one is opened."));
    ResetAll();
    SendProcess();
  } else {
    // The association is gone (the node was stopped, or dropped it): a new one, a little later.
    if (send) troubleBegins(NodeDropping, QStringLiteral("dropped the association"), why);
    if (action == QLatin1String(dicom::DicomAction::Sendverify)) myAddlog(QStringLiteral("  SetConnectionOK "));
    ResetAll();
  }
  emit changed();
}

}  // namespace tavren::server::forward

/*
 * Takes the shared archive lock on a connection of its own by repeating short attempts until one
 * succeeds, the time runs out, the caller gives up or the lock fails for another reason. The edit
 * count is compared separately, so that a sender holding the lock can tell whether its file list
 * is out of date.
 */
#include "ArchiveSendHold.h"

#include "platform/dicom/IdentityEdit.h"

#include <QElapsedTimer>

namespace tavren::server {

std::unique_ptr<ArchiveSendHold> ArchiveSendHold::Take(const db::ConnectionSettings& settings, int waitMs,
                                                       const std::function<bool()>& giveUp, QString* error) {
  try {
    QString why;
    auto connection = db::Connection::open(settings, &why);
    if (!connection) {
      if (error) *error = QStringLiteral("The database cannot be opened: ") + why;
      return nullptr;
    }
    std::unique_ptr<ArchiveSendHold> hold(new ArchiveSendHold(std::move(connection)));
    // Waited for in short steps, so that a listener that stops is not kept by an edit.
    constexpr int kStepMs = 250;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
      // With `waitMs` 600 the steps are about 250, 250 and 100. A negative rest becomes 0 below,
      // so `waitMs` 0 still gets one attempt.
      const int step = waitMs < 0 ? kStepMs : static_cast<int>(std::min<qint64>(kStepMs, waitMs - waited.elapsed()));
      hold->lock_.emplace(*hold->connection_, std::max(step, 0), db::Connection::LockMode::SharedAfterEdits);
      if (hold->lock_->held()) return hold;
      const QString lockError = hold->lock_->error();
      hold->lock_.reset();
      const bool timedOut = hold->connection_->lastLockTimedOut();
      // Only a timeout is worth another attempt; a different lock error ends the loop at once.
      if (!timedOut || (waitMs >= 0 && waited.elapsed() >= waitMs) || (giveUp && giveUp())) {
        if (error) *error = timedOut ? QStringLiteral("An edit of the archive is in progress") : lockError;
        return nullptr;
      }
    }
  } catch (const std::exception& e) {
    if (error) *error = QString::fromUtf8(e.what());
  } catch (...) {
    if (error) *error = QStringLiteral("The archive lock cannot be taken");
  }
  return nullptr;
}

std::optional<qint64> ArchiveSendHold::EditCount(db::Connection& connection) {
  try {
    return dicom::IdentityEditCount(connection);
  } catch (...) {
    return std::nullopt;
  }
}

bool ArchiveSendHold::EditedSince(std::optional<qint64> before) {
  return EditCount(*connection_) != before;
}

}  // namespace tavren::server

#pragma once
// Pieces the maintenance commands share (record edits, path repair, header edit).

#include "Maintenance.h"

#include <exception>

namespace tavren::server::admin {

inline const QString kDone = QStringLiteral("DONE.");

// Commands trap their own errors: an unexpected one is shown as their failure.
template <typename Work>
EditOutcome Trapped(Work&& work) {
  try {
    return work();
  } catch (const std::exception& e) {
    return EditOutcome::Failure(QString::fromLocal8Bit(e.what()));
  }
}

// An edit of a patient's or study's identity reads the rows its files take their values from under
// the archive lock, so that no other edit or receipt changes them before its commit.
template <typename Work>
auto ArchiveLocked(DataBase& database, Work&& work) {
  return [&database, &work]() -> EditOutcome {
    db::Connection* c = database.MainConnection();
    if (!c) return work();
    db::ArchiveLock lock(*c);
    if (!lock.held()) return EditOutcome::Failure(lock.error());
    return work();
  };
}

inline db::Statement imageLookup(const QString& instanceUID) {
  return db::Statement(QStringLiteral("SELECT InstanceUID FROM ImageTable WHERE InstanceUID = ?"), {instanceUID});
}

}  // namespace tavren::server::admin

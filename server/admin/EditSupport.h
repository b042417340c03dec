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

inline db::Statement imageLookup(const QString& instanceUID) {
  return db::Statement(QStringLiteral("SELECT InstanceUID FROM ImageTable WHERE InstanceUID = ?"), {instanceUID});
}

}  // namespace tavren::server::admin

/*
 * Runs tasks inline under a mutex, or queues them through Qt.
 */
#include "DicomDispatcher.h"

#include <QMetaObject>
#include <QObject>

namespace tavren::dicom {

void DicomSerialDispatcher::post(std::function<void()> task) {
  // The mutex is not recursive, so a task must not post here again.
  std::lock_guard<std::mutex> lock(mutex_);
  task();
}

void DicomQtDispatcher::post(std::function<void()> task) {
  QMetaObject::invokeMethod(context_, std::move(task), Qt::QueuedConnection);
}

}  // namespace tavren::dicom

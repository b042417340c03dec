#pragma once
// Turns SIGTERM and SIGINT into a Qt signal on the main thread, so a headless server stops
// through its ordinary shutdown path (listener closed, log flushed) instead of dying mid-write.

#include <QObject>

class QSocketNotifier;

namespace tavren::server {

class ShutdownSignals : public QObject {
  Q_OBJECT

 public:
  explicit ShutdownSignals(QObject* parent = nullptr);
  ~ShutdownSignals() override;

 signals:
  void requested(int signalNumber);

 private:
  void readSignal();
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace tavren::server

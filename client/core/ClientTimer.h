#pragma once
// The client's timers (the wait window's show timer, the launcher's focus timer). They run on
// Qt's timers, or on a fake clock that a test moves forward by hand.

#include <QObject>
#include <QTimer>

#include <functional>

namespace tavren::client {

class ClientTimer : public QObject {
  Q_OBJECT
 public:
  explicit ClientTimer(int intervalMs, QObject* parent = nullptr);
  ~ClientTimer() override;
  void setInterval(int ms) { interval_ = ms; }
  int interval() const { return interval_; }
  void setEnabled(bool on);
  bool isEnabled() const { return enabled_; }

 signals:
  void Timer();

 private:
  friend class FakeClock;
  void fire();
  QTimer timer_;
  int interval_;
  bool enabled_ = false;
  long long due_ = 0;  // on the fake clock
};

// While one exists, every client timer runs on it.
class FakeClock {
 public:
  FakeClock();
  ~FakeClock();
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;
  // Moves time on, firing each timer that falls due (in order).
  void advance(int ms);
  long long now() const { return now_; }

 private:
  friend class ClientTimer;
  long long now_ = 0;
};

}  // namespace tavren::client

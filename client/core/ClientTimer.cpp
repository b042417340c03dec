/*
 * Timers list themselves in a shared list; while a FakeClock exists, enabling one records a due
 * time instead of starting Qt's timer, and advance() fires it.
 */
#include "ClientTimer.h"

#include <QList>
#include <QPointer>

#include <algorithm>

namespace tavren::client {

namespace {
FakeClock* fakeClock = nullptr;
QList<QPointer<ClientTimer>>& timers() {
  static QList<QPointer<ClientTimer>> list;
  return list;
}
}  // namespace

ClientTimer::ClientTimer(int intervalMs, QObject* parent) : QObject(parent), interval_(intervalMs) {
  connect(&timer_, &QTimer::timeout, this, &ClientTimer::fire);
  timers() << this;
}

ClientTimer::~ClientTimer() { timers().removeAll(this); }

void ClientTimer::setEnabled(bool on) {
  enabled_ = on;
  timer_.stop();
  if (!on) return;
  if (fakeClock) due_ = fakeClock->now() + interval_;
  else timer_.start(interval_);
}

void ClientTimer::fire() {
  if (!enabled_) return;
  if (fakeClock) due_ += interval_;
  emit Timer();
}

FakeClock::FakeClock() { fakeClock = this; }
FakeClock::~FakeClock() { fakeClock = nullptr; }

void FakeClock::advance(int ms) {
  // The earliest due timer fires first, then the list is searched again, since a handler may
  // change it. Intervals 30 and 50 enabled at 0 and advanced by 100 fire at 30, 50, 60, 90 and
  // 100.
  const long long end = now_ + ms;
  for (;;) {
    ClientTimer* next = nullptr;
    for (const auto& t : timers())
      if (t && t->enabled_ && t->due_ <= end && (!next || t->due_ < next->due_)) next = t;
    if (!next) break;
    now_ = next->due_;
    next->fire();
  }
  now_ = end;
}

}  // namespace tavren::client

#include "viewer/ui/controls/PumpMessages.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

namespace tavren::ui {

int PumpMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QAbstractEventDispatcher* dispatcher = QThread::currentThread()->eventDispatcher();
    if (!dispatcher) return 0;
    // A zero-interval timer is always pending; the bound keeps such a timer from holding the
    // caller here for ever. What is left simply waits for the next pump.
    for (int round = 0; round < 1000; ++round) {
        if (!dispatcher->processEvents(QEventLoop::AllEvents)) break;
    }
    return 0;
}

}  // namespace tavren::ui

/*
 * Carries SIGTERM and SIGINT out of the handler into the event loop. The handler writes the signal
 * number as one byte to a socket pair; the notifier at the other end wakes readSignal, which emits
 * it. The pair is file-wide, so only one object may exist at a time.
 */
#include "ShutdownSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavren::server {

namespace {

int pipeFds[2] = {-1, -1};

void onSignal(int sig) {
  const unsigned char byte = static_cast<unsigned char>(sig);
  // Only async-signal-safe calls here.
  [[maybe_unused]] ssize_t n = ::write(pipeFds[1], &byte, 1);
}

}  // namespace

ShutdownSignals::ShutdownSignals(QObject* parent) : QObject(parent) {
  // On failure no handler is installed, and both signals keep their previous action.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pipeFds) != 0) return;
  ::fcntl(pipeFds[1], F_SETFL, O_NONBLOCK);
  notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &ShutdownSignals::readSignal);
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

ShutdownSignals::~ShutdownSignals() {
  // Handlers go first, so none can write to a closed descriptor.
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGINT, SIG_DFL);
  delete notifier_;
  for (int& fd : pipeFds) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void ShutdownSignals::readSignal() {
  unsigned char byte = 0;
  if (::read(pipeFds[0], &byte, 1) == 1) emit requested(byte);
}

}  // namespace tavren::server

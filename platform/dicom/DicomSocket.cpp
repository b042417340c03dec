// The association's socket, kept apart from the rest of the toolkit helpers so that a program
// that only reads and writes files does not load the network library.
#include "DicomNetUtil.h"

#include <dcmtk/dcmnet/dcmtrans.h>
#include <dcmtk/dcmnet/dul.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>

namespace tavren::dicom {

namespace {

// The toolkit keeps the socket of a connection to itself; reach it through
// a derived class's view of the protected member.
struct SocketOf : DcmTransportConnection {
  static DcmNativeSocketType get(DcmTransportConnection* c) { return (c->*(&SocketOf::getSocket))(); }
};

}  // namespace

int associationSocket(T_ASC_Association* assoc) {
  if (assoc == nullptr || assoc->DULassociation == nullptr) return -1;
  DcmTransportConnection* conn = DUL_getTransportConnection(assoc->DULassociation);
  return conn ? static_cast<int>(SocketOf::get(conn)) : -1;
}

void disableNagle(T_ASC_Association* assoc) {
  const int fd = associationSocket(assoc);
  if (fd < 0) return;
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void acknowledgeAtOnce(T_ASC_Association* assoc) {
#ifdef TCP_QUICKACK
  const int fd = associationSocket(assoc);
  if (fd < 0) return;
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#else
  (void)assoc;
#endif
}

void setReceiveTimeout(T_ASC_Association* assoc, int seconds) {
  const int fd = associationSocket(assoc);
  if (fd < 0 || seconds <= 0) return;
  timeval limit{};
  limit.tv_sec = seconds;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

OFCondition abortAssociationNow(T_ASC_Association* assoc) {
  // Nothing more is read from the peer: the toolkit's wait for it to close ends at once, and
  // the A-ABORT still goes out.
  const int fd = associationSocket(assoc);
  if (fd >= 0) ::shutdown(fd, SHUT_RD);
  return ASC_abortAssociation(assoc);
}

}  // namespace tavren::dicom

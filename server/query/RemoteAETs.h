#pragma once
// The site's known DICOM peers (table RemoteAETs): only they may query and retrieve, and a
// move goes only to a destination registered here.

#include "QueryContext.h"
#include "platform/dicom/DicomHandlers.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace tavren::server {

struct RemoteAET {
  QString title;
  QString address;  // trimmed
  std::optional<int> port;  // nothing when the column is not a number
};

class RemoteAETs : public dicom::DicomPeerCheck {
 public:
  explicit RemoteAETs(QueryContext context) : ctx_(std::move(context)) {}

  // The first row registered for the title (compared as the database compares text). Nothing
  // also when the table cannot be read: `error` (where given) then says why, and is empty
  // otherwise.
  std::optional<RemoteAET> Find(const QString& title, QString* error = nullptr);
  // Known: the title is registered and, with "chkCheckPeerAddress" set, the row's address (when
  // it has one) is the caller's, or a host name that resolves to it.
  bool isKnownPeer(const std::string& callingAe, const std::string& peerAddress) override;
  dicom::PeerLookup lookUpPeer(const std::string& callingAe, const std::string& peerAddress) override;
  // A registered host name is looked up at most once a minute: every query of such a peer would
  // otherwise wait on the name service while the server's other work waits with it.
  bool SameHost(const QString& registered, const QString& peerAddress);

  static constexpr qint64 kNameLifetimeMs = 60000;
  using Resolver = std::function<QList<QHostAddress>(const QString& host)>;
  // The name look-up (tests count its calls); by default the system's resolver.
  void setResolver(Resolver resolver) { resolver_ = std::move(resolver); }

 private:
  struct Resolved {
    QList<QHostAddress> addresses;
    QElapsedTimer age;
  };
  QueryContext ctx_;
  Resolver resolver_;
  std::map<QString, Resolved> names_;
};

}  // namespace tavren::server

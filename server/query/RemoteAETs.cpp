/*
 * Decides whether a caller is a registered peer and, where the setting asks for it, whether it
 * calls from its registered address. lookUpPeer reads the row through Find and compares addresses
 * through SameHost, which keeps resolved host names in names_. A failed read is kept apart from a
 * missing row: Find reports it in its error text, and lookUpPeer turns that into Failed instead of
 * Unknown.
 */
#include "RemoteAETs.h"

#include "server/service/Database.h"
#include "server/service/ServerLog.h"
#include "server/settings/ServerSettingKeys.h"

#include <QHostAddress>
#include <QHostInfo>

namespace tavren::server {

std::optional<RemoteAET> RemoteAETs::Find(const QString& title, QString* error) {
  if (error) error->clear();
  db::Connection* conn = ctx_.database.MainConnection();
  if (!conn) {
    if (error) *error = QStringLiteral("The database connection is not open.");
    return std::nullopt;
  }
  if (title.trimmed().isEmpty()) return std::nullopt;
  db::Cursor c = ctx_.database.ExecuteQuery(
      db::Statement(QStringLiteral("SELECT RemoteAET, IPAddress, Port FROM RemoteAETs WHERE ") +
                        conn->dialect().textEquals(QStringLiteral("RemoteAET")),
                    {db::Dialect::textValue(title.trimmed())}));
  if (!c.ok() && error) *error = c.error();
  if (!c.next()) return std::nullopt;
  RemoteAET r;
  r.title = c.text(QStringLiteral("RemoteAET")).trimmed();
  r.address = c.text(QStringLiteral("IPAddress")).trimmed();
  bool ok = false;
  const int port = c.text(QStringLiteral("Port")).trimmed().toInt(&ok);
  if (ok) r.port = port;
  return r;
}

bool RemoteAETs::SameHost(const QString& registered, const QString& peerAddress) {
  const QHostAddress peer(peerAddress.trimmed());
  if (peer.isNull()) return false;
  const QString host = registered.trimmed();
  const QHostAddress literal(host);
  // A registered IP literal is settled here without the resolver. Tolerant conversion lets an IPv4
  // address match the same address in its IPv4-mapped IPv6 form.
  if (!literal.isNull()) return literal.isEqual(peer, QHostAddress::TolerantConversion);
  auto known = names_.find(host.toLower());
  // An empty result is kept like any other, so a name that did not resolve matches no peer until
  // its 60000 ms are over.
  if (known == names_.end() || known->second.age.hasExpired(kNameLifetimeMs)) {
    Resolved fresh;
    fresh.addresses = resolver_ ? resolver_(host) : QHostInfo::fromName(host).addresses();
    fresh.age.start();
    known = names_.insert_or_assign(host.toLower(), std::move(fresh)).first;
  }
  for (const QHostAddress& a : known->second.addresses)
    if (a.isEqual(peer, QHostAddress::TolerantConversion)) return true;
  return false;
}

bool RemoteAETs::isKnownPeer(const std::string& callingAe, const std::string& peerAddress) {
  // Failed gives false here, just as Unknown does; a caller that must tell them apart uses
  // lookUpPeer.
  return lookUpPeer(callingAe, peerAddress) == dicom::PeerLookup::Known;
}

dicom::PeerLookup RemoteAETs::lookUpPeer(const std::string& callingAe, const std::string& peerAddress) {
  using dicom::PeerLookup;
  try {
    QString error;
    const auto row = Find(QString::fromStdString(callingAe), &error);
    if (!row) return error.isEmpty() ? PeerLookup::Unknown : PeerLookup::Failed;
    // A row without an address is accepted on its title alone, even with the check switched on.
    if (row->address.isEmpty() || readServerCheck(ServerKey::chkCheckPeerAddress) != 1) return PeerLookup::Known;
    if (SameHost(row->address, QString::fromStdString(peerAddress))) return PeerLookup::Known;
    ctx_.log.AddLog(QStringLiteral("Refused ") + row->title + QStringLiteral(": calling from ") +
                    QString::fromStdString(peerAddress) + QStringLiteral(", registered at ") + row->address);
    return PeerLookup::Unknown;
  } catch (...) {
    return PeerLookup::Failed;
  }
}

}  // namespace tavren::server

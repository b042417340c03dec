#include "RemoteAETs.h"

#include "server/service/Database.h"
#include "server/service/ServerLog.h"
#include "server/settings/ServerSettingKeys.h"

#include <QHostAddress>
#include <QHostInfo>

namespace tavren::server {

std::optional<RemoteAET> RemoteAETs::Find(const QString& title) {
  db::Connection* conn = ctx_.database.MainConnection();
  if (!conn || title.trimmed().isEmpty()) return std::nullopt;
  db::Cursor c = ctx_.database.ExecuteQuery(
      db::Statement(QStringLiteral("SELECT RemoteAET, IPAddress, Port FROM RemoteAETs WHERE ") +
                        conn->dialect().textEquals(QStringLiteral("RemoteAET")),
                    {db::Dialect::textValue(title.trimmed())}));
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
  if (!literal.isNull()) return literal.isEqual(peer, QHostAddress::TolerantConversion);
  auto known = names_.find(host.toLower());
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
  try {
    const auto row = Find(QString::fromStdString(callingAe));
    if (!row) return false;
    if (row->address.isEmpty() || readServerCheck(ServerKey::chkCheckPeerAddress) != 1) return true;
    if (SameHost(row->address, QString::fromStdString(peerAddress))) return true;
    ctx_.log.AddLog(QStringLiteral("Refused ") + row->title + QStringLiteral(": calling from ") +
                    QString::fromStdString(peerAddress) + QStringLiteral(", registered at ") + row->address);
    return false;
  } catch (...) {
    return false;
  }
}

}  // namespace tavren::server

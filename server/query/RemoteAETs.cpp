#include "RemoteAETs.h"

#include "server/service/Database.h"

namespace tavren::server {

std::optional<RemoteAET> RemoteAETs::Find(const QString& title) {
  db::Connection* conn = ctx_.database.MainConnection();
  if (!conn || title.trimmed().isEmpty()) return std::nullopt;
  std::int16_t flag = 0;
  db::Cursor c = ctx_.database.ExecuteQuery(
      db::Statement(QStringLiteral("SELECT RemoteAET, IPAddress, Port FROM RemoteAETs WHERE ") +
                        conn->dialect().textEquals(QStringLiteral("RemoteAET")),
                    {db::Dialect::textValue(title.trimmed())}),
      flag);
  if (flag == -1 || !c.next()) return std::nullopt;
  RemoteAET r;
  r.title = c.text(QStringLiteral("RemoteAET")).trimmed();
  r.address = c.text(QStringLiteral("IPAddress")).trimmed();
  bool ok = false;
  const int port = c.text(QStringLiteral("Port")).trimmed().toInt(&ok);
  if (ok) r.port = port;
  return r;
}

bool RemoteAETs::isKnownPeer(const std::string& callingAe, const std::string&) {
  try {
    return Find(QString::fromStdString(callingAe)).has_value();
  } catch (...) {
    return false;
  }
}

}  // namespace tavren::server

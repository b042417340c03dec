#include "HTTPClass.h"

#include <QAuthenticator>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslSocket>
#include <QTimer>

#include <cstring>

namespace tavren::net {
namespace {

constexpr int kFirstSlots = 11;
constexpr int kGrowBy = 10;

bool isLoopbackHost(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

// Qt's own text names the whole URL, query and all, which may carry a password field.
QString failureText(const QNetworkReply& reply, bool urlHasQuery) {
  if (!urlHasQuery) return reply.errorString();
  switch (reply.error()) {
    case QNetworkReply::ConnectionRefusedError: return QStringLiteral("the connection was refused.");
    case QNetworkReply::HostNotFoundError: return QStringLiteral("no such host.");
    case QNetworkReply::SslHandshakeFailedError: return QStringLiteral("the TLS handshake failed.");
    case QNetworkReply::RemoteHostClosedError: return QStringLiteral("the server closed the connection.");
    default: return QStringLiteral("the request failed (network error %1).").arg(int(reply.error()));
  }
}

}  // namespace

HTTPClass::HTTPClass() : fields_(kFirstSlots) {}

HTTPClass::~HTTPClass() = default;

int HTTPClass::FindField(const QString& Name, bool Add) {
  for (int i = 0; i < used_; ++i)
    if (fields_[i].first.compare(Name, Qt::CaseInsensitive) == 0) return i;
  if (!Add) return -1;
  // The highest slot index equal to the count in use means the table is full.
  if (static_cast<int>(fields_.size()) - 1 == used_) fields_.resize(fields_.size() + kGrowBy);
  fields_[used_].first = Name;
  return used_++;
}

QString HTTPClass::Fields(const QString& Name) const {
  for (int i = 0; i < used_; ++i)
    if (fields_[i].first.compare(Name, Qt::CaseInsensitive) == 0) return fields_[i].second;
  return {};
}

void HTTPClass::setFields(const QString& Name, const QString& Value) { fields_[FindField(Name, true)].second = Value; }

QString HTTPClass::URLEncode(const QString& Data) {
  static const char kHex[] = "0123456789ABCDEF";
  QString out;
  out.reserve(Data.size() * 3);
  for (const QChar c : Data) {
    const auto b = static_cast<unsigned char>(c.unicode() & 0xFF);
    if ((b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')) {
      out += QLatin1Char(static_cast<char>(b));
    } else {
      out += QLatin1Char('%');
      out += QLatin1Char(kHex[b >> 4]);
      out += QLatin1Char(kHex[b & 0xF]);
    }
  }
  return out;
}

QString HTTPClass::BuildFormData() const {
  QString out;
  for (int i = 0; i < used_; ++i) {
    if (i) out += QLatin1Char('&');
    out += URLEncode(fields_[i].first) + QLatin1Char('=') + URLEncode(fields_[i].second);
  }
  return out;
}

bool HTTPClass::OpenHTTP(const QString& Server, int Port, const QString& UserName, const QString& Password) {
  CloseHTTP();
  lastError_.clear();
  QString host = Server.trimmed();
  QString scheme = QStringLiteral("http");
  for (const char* prefix : {"https://", "http://"}) {
    if (host.startsWith(QLatin1String(prefix), Qt::CaseInsensitive)) {
      scheme = QString::fromLatin1(prefix).chopped(3);
      host = host.mid(static_cast<int>(std::strlen(prefix)));
      break;
    }
  }
  if (host.endsWith(QLatin1Char('/'))) host.chop(1);
  QUrl url;
  url.setScheme(scheme);
  url.setHost(host, QUrl::StrictMode);
  if (host.isEmpty() || !url.isValid() || url.host().isEmpty() || host.contains(QLatin1Char('/')) ||
      host.contains(QLatin1Char('@'))) {
    lastError_ = QStringLiteral("\"%1\" is not a web server's name or address.").arg(Server);
    return false;
  }
  if (Port <= 0 || Port > 65535) {
    lastError_ = QStringLiteral("%1 is not a port number.").arg(Port);
    return false;
  }
  if (scheme == QLatin1String("http") && !isLoopbackHost(url.host())) {
    lastError_ = QStringLiteral("Plain http reaches only this machine; give the server as https://%1.").arg(host);
    return false;
  }
  if (scheme == QLatin1String("https") && !QSslSocket::supportsSsl()) {
    lastError_ = QStringLiteral("This installation has no TLS support for https://%1.").arg(host);
    return false;
  }
  url.setPort(Port);
  base_ = url;
  user_ = UserName;
  password_ = Password;
  manager_ = std::make_unique<QNetworkAccessManager>();
  // Redirects stay on the server that was opened: the login never goes elsewhere.
  manager_->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
  open_ = true;
  return true;
}

void HTTPClass::CloseHTTP() {
  manager_.reset();
  base_.clear();
  user_.clear();
  password_.clear();
  open_ = false;
}

QByteArray HTTPClass::SendRequest(const QString& File, const QString& Method, const QString& Referer, int Reload) {
  Q_UNUSED(Referer)
  status_ = 0;
  lastError_.clear();
  if (!open_) {
    lastError_ = QStringLiteral("No connection is open.");
    return {};
  }
  const QByteArray method = Method.toUpper().toLatin1();
  const QString form = BuildFormData();
  QString path = File;
  path.replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (!path.startsWith(QLatin1Char('/'))) path.prepend(QLatin1Char('/'));
  QUrl url = base_;
  url.setPath(path);
  QByteArray body;
  const bool post = method == "POST";
  if (!form.isEmpty() && !post) url.setQuery(form, QUrl::StrictMode);
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("HTTP Client"));
  request.setTransferTimeout(timeoutMs_);
  if (!form.isEmpty() && post) {
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    body = form.toLatin1();
  }
  if (Reload) {
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setRawHeader("Pragma", "no-cache");
    request.setRawHeader("Cache-Control", "no-cache");
  }
  QNetworkReply* reply = body.isEmpty() ? manager_->sendCustomRequest(request, method)
                                        : manager_->sendCustomRequest(request, method, body);
  // The login is given once, when the server asks; a second challenge means it was refused.
  bool loginGiven = false;
  QObject::connect(manager_.get(), &QNetworkAccessManager::authenticationRequired, reply,
                   [&](QNetworkReply* r, QAuthenticator* auth) {
                     if (r != reply || loginGiven || user_.isEmpty()) return;
                     loginGiven = true;
                     auth->setUser(user_);
                     auth->setPassword(password_);
                   });
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  status_ = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  QByteArray result = reply->isOpen() ? reply->readAll() : QByteArray();
  const auto error = reply->error();
  if (status_ == 0) {
    result.clear();
    lastError_ = error == QNetworkReply::OperationCanceledError
                     ? QStringLiteral("%1 did not answer within %2 s.").arg(base_.host()).arg(timeoutMs_ / 1000.0)
                     : QStringLiteral("%1: %2").arg(base_.host(), failureText(*reply, url.hasQuery()));
  } else if (error != QNetworkReply::NoError && result.isEmpty() && status_ < 300) {
    // The reply broke off before its body was complete.
    lastError_ = QStringLiteral("%1: the reply broke off.").arg(base_.host());
  }
  reply->deleteLater();
  return result;
}

}  // namespace tavren::net

/*
 * Speaks HTTP/1.1 over a TCP or TLS socket and waits for the reply in a local event loop, so a
 * request looks like a plain blocking call. OpenHTTP only checks and stores the server, port and
 * login; the socket is made in exchange, new for each request, and is gone when it returns.
 * SendRequest turns the path and the field table into request text and repeats it once with the
 * login after a Basic challenge. Within exchange the socket's signals pass through feed to take,
 * which parts headers from body and decides when the reply is whole. Status, headers and error
 * text are reset by the next SendRequest, so read them before it.
 */
#include "HTTPClass.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <cstring>
#include <memory>
#include <utility>

namespace tavren::net {
namespace {

constexpr int kFirstSlots = 11;
constexpr int kGrowBy = 10;

bool isLoopbackHost(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

// The value of a header, empty when absent (names compare without regard to case).
QByteArray headerValue(const QList<QByteArray>& lines, const char* name) {
  // The colon is part of the match, so "Content" cannot match "Content-Length". The first matching
  // line wins, and its value keeps its own case.
  const QByteArray wanted = QByteArray(name).toLower() + ':';
  for (const QByteArray& line : lines)
    if (line.toLower().startsWith(wanted)) return line.mid(wanted.size()).trimmed();
  return {};
}

// Decodes a chunked body; true once its last chunk has come.
bool decodeChunked(const QByteArray& raw, QByteArray& out) {
  // Each call decodes from the start. On false, out still holds the chunks that were whole, which
  // exchange relies on for a reply that broke off.
  out.clear();
  qsizetype at = 0;
  for (;;) {
    const qsizetype eol = raw.indexOf("\r\n", at);
    if (eol < 0) return false;
    bool ok = false;
    // The size is hexadecimal and anything after ";" is dropped. For "4\r\nWiki\r\n0\r\n\r\n" the
    // size is 4 and the data starts at 3; the next size line is at 3 + 4 + 2 = 9, where the 0 ends
    // the body.
    const qint64 size = raw.mid(at, eol - at).split(';').value(0).trimmed().toLongLong(&ok, 16);
    if (!ok || size < 0) return false;
    at = eol + 2;
    if (size == 0) return true;
    if (raw.size() < at + size + 2) return false;
    out += raw.mid(at, size);
    at += size + 2;
  }
}

// The path as it may stand on the request line. An escape already in it ("%20") is sent as it
// is: paths often come from an address that was encoded once, and encoding its "%" again would ask
// for another file. Anything else that may not stand there (a space, a control) is escaped once.
QByteArray requestTarget(const QByteArray& path) {
  static const char kHex[] = "0123456789ABCDEF";
  const auto hex = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  // "?" passes, so a path may bring its own query; "#" and a lone "%" do not.
  const auto plain = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           std::strchr("/-._~!$&'()*+,;=:@?", c) != nullptr;
  };
  QByteArray out;
  out.reserve(path.size());
  for (qsizetype i = 0; i < path.size(); ++i) {
    const char c = path[i];
    const bool escape = c == '%' && i + 2 < path.size() && hex(path[i + 1]) && hex(path[i + 2]);
    // strchr also finds the terminating zero of its list, so a zero byte must be ruled out before
    // plain is asked. "/a b%20c%" becomes "/a%20b%20c%25".
    if ((c != 0 && plain(c)) || escape) {
      out += c;
    } else {
      const auto b = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  return out;
}

}  // namespace

// What one exchange brought back.
struct HTTPClass::Exchange {
  // Stays 0 when the reply does not open with a readable HTTP status line.
  int status = 0;
  QList<QByteArray> headers;
  QByteArray body;
  bool complete = false;
};

// Slots are made in advance; those from used_ onwards are empty and are not searched or sent.
HTTPClass::HTTPClass() : fields_(kFirstSlots) {}

HTTPClass::~HTTPClass() = default;

// Returns the slot of the first match, so setting a field again keeps its place in the table and
// in the form data.
int HTTPClass::FindField(const QString& Name, bool Add) {
  for (int i = 0; i < used_; ++i)
    if (fields_[i].first.compare(Name, Qt::CaseInsensitive) == 0) return i;
  if (!Add) return -1;
  // The highest slot index equal to the count in use means the table is full.
  if (static_cast<int>(fields_.size()) - 1 == used_) fields_.resize(fields_.size() + kGrowBy);
  // There is room here because the table grew while one slot was still free: with 11 slots and 10
  // in use it becomes 21 before slot 10 is filled.
  fields_[used_].first = Name;
  return used_++;
}

QString HTTPClass::Fields(const QString& Name) const {
  for (int i = 0; i < used_; ++i)
    if (fields_[i].first.compare(Name, Qt::CaseInsensitive) == 0) return fields_[i].second;
  return {};
}

// With Add true FindField cannot return -1, so the index is valid.
void HTTPClass::setFields(const QString& Name, const QString& Value) { fields_[FindField(Name, true)].second = Value; }

QString HTTPClass::URLEncode(const QString& Data) {
  static const char kHex[] = "0123456789ABCDEF";
  QString out;
  out.reserve(Data.size() * 3);
  for (const QChar c : Data) {
    // A space becomes "%20", not "+", and "a-b" becomes "a%2Db".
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
  // The old connection is dropped before any check, so a failed call leaves the object closed
  // rather than still aimed at the previous server.
  CloseHTTP();
  lastError_.clear();
  QString host = Server.trimmed();
  bool tls = false;
  for (const char* prefix : {"https://", "http://"}) {
    if (host.startsWith(QLatin1String(prefix), Qt::CaseInsensitive)) {
      tls = std::strlen(prefix) == 8;
      host = host.mid(static_cast<int>(std::strlen(prefix)));
      break;
    }
  }
  if (host.endsWith(QLatin1Char('/'))) host.chop(1);
  QUrl check;
  // Strict mode leaves the host empty when the text is not a valid one. The form QUrl gives back
  // is what gets stored, an IPv6 address without its brackets.
  check.setHost(host, QUrl::StrictMode);
  if (host.isEmpty() || check.host().isEmpty() || host.contains(QLatin1Char('/')) || host.contains(QLatin1Char('@')) ||
      host.contains(QLatin1Char(' '))) {
    lastError_ = QStringLiteral("\"%1\" is not a web server's name or address.").arg(Server);
    return false;
  }
  if (Port <= 0 || Port > 65535) {
    lastError_ = QStringLiteral("%1 is not a port number.").arg(Port);
    return false;
  }
  if (!tls && !isLoopbackHost(check.host())) {
    lastError_ = QStringLiteral("Plain http reaches only this machine; give the server as https://%1.").arg(host);
    return false;
  }
  if (tls && !QSslSocket::supportsSsl()) {
    lastError_ = QStringLiteral("This installation has no TLS support for https://%1.").arg(host);
    return false;
  }
  tls_ = tls;
  host_ = check.host();
  port_ = Port;
  user_ = UserName;
  password_ = Password;
  open_ = true;
  return true;
}

// Forgets the server and login but keeps the fields and the last reply's status and headers. There
// is no socket to shut, since none outlives a request.
void HTTPClass::CloseHTTP() {
  open_ = false;
  tls_ = false;
  host_.clear();
  port_ = 0;
  user_.clear();
  password_.clear();
}

bool HTTPClass::exchange(const QByteArray& request, Exchange& out) {
  out = {};
  std::unique_ptr<QTcpSocket> socket;
  if (tls_)
    socket = std::make_unique<QSslSocket>();
  else
    socket = std::make_unique<QTcpSocket>();
  // Declared after the socket, so it is destroyed first. As the context of the connections below
  // it takes them with it, and no handler can run on dead locals while the socket goes.
  QEventLoop loop;
  QTimer quiet;  // restarted whenever something moves
  quiet.setSingleShot(true);
  quiet.setInterval(timeoutMs_);
  bool timedOut = false, closed = false, headersDone = false;
  qint64 length = -1;
  bool chunked = false;
  QByteArray raw;
  QString failure;

  // Bytes go to `raw` until the headers are complete, then straight to `body`: a large program
  // is appended once, never copied again per piece.
  QByteArray body;
  // A sink takes a 2xx body that is not chunked piece by piece; `streamed` counts what it took.
  bool streaming = false, stopped = false;
  qint64 streamed = 0;
  // Called with each piece in order, and with an empty one at the close. Sets out.complete and
  // ends the loop once the reply is whole.
  auto take = [&](const QByteArray& data) {
    if (headersDone) {
      body += data;
    } else {
      // The blank line may be split between two pieces, so the search runs over all the bytes
      // gathered so far.
      raw += data;
      const qsizetype headerEnd = raw.indexOf("\r\n\r\n");
      if (headerEnd < 0) return;
      headersDone = true;
      const QList<QByteArray> lines = raw.left(headerEnd).split('\n');
      const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
      bool ok = false;
      out.status = statusLine.value(0).startsWith("HTTP/") ? statusLine.value(1).toInt(&ok) : 0;
      if (!ok) out.status = 0;
      for (qsizetype i = 1; i < lines.size(); ++i) out.headers << lines[i].trimmed();
      chunked = headerValue(out.headers, "Transfer-Encoding").toLower().contains("chunked");
      const QByteArray len = headerValue(out.headers, "Content-Length");
      if (!len.isEmpty()) {
        // An unreadable or negative length counts as none, and the body then runs to the close of
        // the connection.
        length = len.toLongLong(&ok);
        if (!ok || length < 0) length = -1;
      }
      // A HEAD reply may announce the size a GET would bring, yet no body follows; without the 0
      // the request would wait for it.
      if (request.startsWith("HEAD ") || out.status == 204 || out.status == 304 ||
          (out.status >= 100 && out.status < 200))
        length = 0;
      body = raw.mid(headerEnd + 4);
      raw.clear();
      // Error pages and redirects are not streamed, so a sink that writes a file does not receive
      // their text.
      streaming = sink_ && !chunked && out.status >= 200 && out.status < 300 && !request.startsWith("HEAD ");
    }
    if (streaming) {
      // Bytes past the announced length are cut off: with length 10, 8 already taken and 5
      // arriving, the sink gets 2. Its first call may bring an empty piece, when the headers came
      // alone.
      const QByteArray piece = length >= 0 ? body.left(length - streamed) : body;
      body.clear();
      streamed += piece.size();
      if (!sink_(piece, streamed, length)) {
        stopped = true;
        loop.quit();
        return;
      }
      // The connection may have closed while the sink let events run.
      out.complete = length >= 0 ? streamed >= length : closed;
      if (out.complete) loop.quit();
      return;
    }
    // The last chunk ends in an empty line: only then is a chunked body worth decoding.
    if (chunked)
      out.complete = (closed || body.endsWith("\r\n\r\n")) && decodeChunked(body, out.body);
    else if (length >= 0)
      out.complete = body.size() >= length;
    else
      out.complete = closed;
    if (out.complete) loop.quit();
  };

  QObject::connect(&quiet, &QTimer::timeout, &loop, [&] {
    timedOut = true;
    loop.quit();
  });
  // A sink that lets events run may bring more data, or the close, while a piece is being taken:
  // that waits in the backlog and is taken in order once the piece is done.
  bool taking = false;
  QByteArray backlog;
  // Keeps take from being entered again while the sink is running; a nested call only adds to the
  // backlog and leaves it to the outer one.
  auto feed = [&](const QByteArray& data) {
    backlog += data;
    if (taking) return;
    taking = true;
    // The body must run at least once even with nothing in the backlog: at the close an empty
    // piece is what lets take mark a reply without a length as complete.
    do {
      const QByteArray piece = std::exchange(backlog, QByteArray());
      if (!stopped) take(piece);
    } while (!backlog.isEmpty());
    taking = false;
  };
  QObject::connect(socket.get(), &QTcpSocket::readyRead, &loop, [&] {
    quiet.start();
    feed(socket->readAll());
  });
  // Sending counts as movement too, so a long form on a slow line does not run into the timeout.
  QObject::connect(socket.get(), &QTcpSocket::bytesWritten, &loop, [&] { quiet.start(); });
  QObject::connect(socket.get(), &QTcpSocket::disconnected, &loop, [&] {
    // Set before feed, because take reads it to decide whether the reply is whole.
    closed = true;
    feed(socket->readAll());
    loop.quit();
  });
  QObject::connect(socket.get(), &QTcpSocket::errorOccurred, &loop, [&](QAbstractSocket::SocketError e) {
    if (e == QAbstractSocket::RemoteHostClosedError) return;  // the end of a reply read to its close
    // The first cause is kept: a refused certificate is recorded by the sslErrors handler, and the
    // handshake error that follows must not replace its text.
    if (failure.isEmpty()) {
      switch (e) {
        case QAbstractSocket::ConnectionRefusedError:
          failure = QStringLiteral("the connection was refused.");
          break;
        case QAbstractSocket::HostNotFoundError:
          failure = QStringLiteral("no such host.");
          break;
        case QAbstractSocket::SslHandshakeFailedError:
          failure = QStringLiteral("the TLS handshake failed: ") + socket->errorString();
          break;
        default:
          failure = socket->errorString();
          break;
      }
    }
    loop.quit();
  });
  if (tls_) {
    auto* ssl = static_cast<QSslSocket*>(socket.get());
    QObject::connect(ssl, &QSslSocket::sslErrors, &loop, [&](const QList<QSslError>& errors) {
      // Never ignored: a certificate that does not check out ends the request.
      if (failure.isEmpty() && !errors.isEmpty())
        failure = QStringLiteral("the server's certificate was not accepted: ") + errors.first().errorString();
    });
    // The request is written only after the handshake, so the fields and login do not leave before
    // the certificate has been accepted.
    QObject::connect(ssl, &QSslSocket::encrypted, &loop, [&] {
      quiet.start();
      socket->write(request);
    });
    ssl->connectToHostEncrypted(host_, static_cast<quint16>(port_));
  } else {
    QObject::connect(socket.get(), &QTcpSocket::connected, &loop, [&] {
      quiet.start();
      socket->write(request);
    });
    socket->connectToHost(host_, static_cast<quint16>(port_));
  }
  // Started before the loop, so the name lookup and the connecting fall under the timeout as well.
  quiet.start();
  // A failure raised while connecting has already asked the loop to end, before it ran.
  if (!out.complete && !closed && failure.isEmpty()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  // Signals are cut before abort, which could otherwise emit disconnected and call the sink again
  // after the result is settled.
  socket->disconnect();
  socket->abort();
  stopped_ = stopped;
  // A stop counts as an exchange that took place: the status and headers still reach the caller,
  // and stopped() tells it from a reply that broke off.
  if (stopped) {
    lastError_ = QStringLiteral("%1: the transfer was stopped.").arg(host_);
    return true;
  }

  // Once a status has come, a timeout or socket error no longer makes the call fail; what arrived
  // is returned, with lastError_ set if it is incomplete.
  if (out.status > 0) {
    if (streaming) {
      if (!out.complete) lastError_ = QStringLiteral("%1: the reply broke off.").arg(host_);
      return true;
    }
    if (chunked) {
      // Saves the whole chunks of a body that did not reach its end.
      if (!out.complete) decodeChunked(body, out.body);
    } else {
      out.body = length >= 0 ? body.left(length) : body;
    }
    if (!out.complete) lastError_ = QStringLiteral("%1: the reply broke off.").arg(host_);
    return true;
  }
  out.body.clear();
  if (timedOut)
    lastError_ = QStringLiteral("%1 did not answer within %2 s.").arg(host_).arg(timeoutMs_ / 1000.0);
  else if (!failure.isEmpty())
    lastError_ = QStringLiteral("%1: %2").arg(host_, failure);
  else
    lastError_ = QStringLiteral("%1: no HTTP reply came.").arg(host_);
  return false;
}

QByteArray HTTPClass::SendRequest(const QString& File, const QString& Method, const QString& Referer, int Reload) {
  Q_UNUSED(Referer)
  status_ = 0;
  headers_.clear();
  stopped_ = false;
  lastError_.clear();
  if (!open_) {
    lastError_ = QStringLiteral("No connection is open.");
    return {};
  }
  const QByteArray method = Method.trimmed().toUpper().toLatin1();
  // The method goes into the request line as given, where a space or line break would split it.
  if (method.isEmpty() || method.contains(' ') || method.contains('\r') || method.contains('\n')) {
    lastError_ = QStringLiteral("\"%1\" is not a request method.").arg(Method);
    return {};
  }
  const bool post = method == "POST";
  const QByteArray form = BuildFormData().toLatin1();
  QString path = File;
  path.replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (!path.startsWith(QLatin1Char('/'))) path.prepend(QLatin1Char('/'));
  QByteArray target = requestTarget(path.toLatin1());
  // Added after requestTarget has run, so the encoded fields go out exactly as BuildFormData made
  // them.
  if (!form.isEmpty() && !post) target += '?' + form;

  QByteArray head = method + ' ' + target + " HTTP/1.1\r\n";
  // The colons of an IPv6 address would be confused with the port's, hence brackets: "[::1]:88".
  // Port 443 with TLS, or 80 without, is left out.
  const bool ipv6 = host_.contains(QLatin1Char(':'));
  const bool defaultPort = port_ == (tls_ ? 443 : 80);
  head += "Host: " + (ipv6 ? '[' + host_.toLatin1() + ']' : host_.toLatin1()) +
          (defaultPort ? QByteArray() : ':' + QByteArray::number(port_)) + "\r\n";
  // Asking for the close is what lets a reply with neither length nor chunks have an end.
  head += "User-Agent: HTTP Client\r\nConnection: close\r\n";
  if (Reload) head += "Pragma: no-cache\r\nCache-Control: no-cache\r\n";
  QByteArray body;
  if (post && !form.isEmpty()) {
    head += "Content-Type: application/x-www-form-urlencoded\r\n";
    body = form;
  }
  // A POST without fields still states a length of 0.
  if (post || !body.isEmpty()) head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";

  Exchange reply;
  // On failure the status stays 0 and the headers empty, as reset above.
  if (!exchange(head + "\r\n" + body, reply)) return {};
  // The login is given once, when the server asks for it.
  if (reply.status == 401 && !user_.isEmpty() &&
      headerValue(reply.headers, "WWW-Authenticate").toLower().startsWith("basic")) {
    const QByteArray login = (user_ + QLatin1Char(':') + password_).toUtf8().toBase64();
    Exchange again;
    // Works because head has no closing blank line yet, so a header can still be added. The body
    // is sent again too, and a second 401 is returned like any other reply.
    if (!exchange(head + "Authorization: Basic " + login + "\r\n\r\n" + body, again)) return {};
    reply = std::move(again);
  }
  status_ = reply.status;
  headers_ = reply.headers;
  return reply.body;
}

// After a login challenge these are the headers of the second reply, not of the 401.
QByteArray HTTPClass::ResponseHeader(const char* name) const { return headerValue(headers_, name); }

}  // namespace tavren::net

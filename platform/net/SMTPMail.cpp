#include "SMTPMail.h"

#include "platform/settings/Secrets.h"
#include "platform/settings/Settings.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLocale>
#include <QRegularExpression>
#include <QUuid>

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace tavren::net {

namespace {

QString mailSetting(const char* key) { return QString::fromStdString(GetSetting("PACS", "Mail", key)).trimmed(); }

bool fail(QString* error, const QString& why) {
  if (error) *error = why;
  return false;
}

bool isLoopback(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

// A host name or address and nothing that would change what the URL names.
bool plainHost(const QString& host) {
  static const QRegularExpression form(QStringLiteral(R"(^[A-Za-z0-9._:-]+$)"));
  return form.match(host).hasMatch();
}

// An address as the envelope takes it: no blanks, line breaks or angle brackets.
bool plainAddress(const QString& address) {
  static const QRegularExpression form(QStringLiteral(R"(^[^\s<>,;"]+$)"));
  return form.match(address).hasMatch();
}

// A header value on one line; words outside ASCII go as one encoded word.
QByteArray headerText(QString text) {
  text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  for (QChar c : text)
    if (c.unicode() > 126) return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
  return text.toLatin1();
}

void startCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
  void operator()(curl_mime* m) const { curl_mime_free(m); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

SMTPSettings SMTPSettings::Load() {
  SMTPSettings s;
  s.SMTPServer = mailSetting("SMTPServer");
  bool ok = false;
  const int port = mailSetting("SMTPPort").toInt(&ok);
  if (ok && port > 0 && port < 65536) s.SMTPPort = port;
  s.SMTPTLS = mailSetting("SMTPTLS").toInt();
  s.SMTPFrom = mailSetting("SMTPFrom");
  s.User = mailSetting("SMTPUser");
  s.Password = QString::fromStdString(GetSecret("SMTPPassword", ""));
  return s;
}

bool SendMail(const SMTPSettings& settings, const MailMessage& message, QString* error) {
  const QString host = settings.SMTPServer.trimmed();
  if (host.isEmpty()) return fail(error, QStringLiteral("No mail server is set (PACS, Mail, SMTPServer)."));
  if (!plainHost(host)) return fail(error, QStringLiteral("The mail server %1 is not a host name or address.").arg(host));
  const QString from = settings.SMTPFrom.trimmed();
  if (from.isEmpty()) return fail(error, QStringLiteral("No sender address is set (PACS, Mail, SMTPFrom)."));
  if (!plainAddress(from)) return fail(error, QStringLiteral("The sender address %1 cannot be used.").arg(from));
  if (message.To.isEmpty()) return fail(error, QStringLiteral("The mail has no recipient."));
  for (const QString& to : message.To)
    if (!plainAddress(to)) return fail(error, QStringLiteral("The recipient %1 is not an e-mail address.").arg(to));
  for (const QString& path : message.Attachments) {
    const QFileInfo file(path);
    if (!file.isFile() || !file.isReadable())
      return fail(error, QStringLiteral("The attachment %1 cannot be read.").arg(path));
  }
  const bool login = !settings.User.isEmpty();
  if (login && settings.SMTPTLS != 1 && settings.SMTPTLS != 2 && !isLoopback(host))
    return fail(error, QStringLiteral("The mail server %1 needs TLS (PACS, Mail, SMTPTLS) for a login.").arg(host));

  startCurl();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return fail(error, QStringLiteral("The mail transport could not start."));
  CURL* c = curl.get();
  char curlError[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, curlError);

  const QString bracketed = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
  const QByteArray url = (settings.SMTPTLS == 2 ? QStringLiteral("smtps://") : QStringLiteral("smtp://")).toLatin1() +
                         bracketed.toLatin1() + ':' + QByteArray::number(settings.SMTPPort);
  curl_easy_setopt(c, CURLOPT_URL, url.constData());
  if (settings.SMTPTLS == 1) curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  const QByteArray user = settings.User.toUtf8(), password = settings.Password.toUtf8();
  if (login) {
    curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
  }
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  // A server that stops answering ends the send; a slow but moving one does not.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);

  const QByteArray sender = '<' + from.toLatin1() + '>';
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, sender.constData());
  std::unique_ptr<curl_slist, CurlDeleter> recipients;
  QList<QByteArray> to;
  for (const QString& address : message.To) {
    to << address.toUtf8();
    recipients.reset(curl_slist_append(recipients.release(), ('<' + to.last() + '>').constData()));
  }
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());

  std::unique_ptr<curl_slist, CurlDeleter> headers;
  const QByteArray headerLines[] = {
      "Date: " + QLocale::c().toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")).toLatin1() +
          " +0000",
      "From: " + sender,
      "To: " + to.join(", "),
      "Subject: " + headerText(message.Subject),
      // Unique per message, at the sender's domain, so that a mail system does not take it for spam
      // or for a copy of another message.
      "Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + '@' +
          (from.contains(QLatin1Char('@')) ? from.section(QLatin1Char('@'), -1).toLatin1() : QByteArrayLiteral("localhost")) + '>',
  };
  for (const QByteArray& line : headerLines) headers.reset(curl_slist_append(headers.release(), line.constData()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  // Body and attachments travel base64-encoded, so every blank and line break arrives as sent.
  std::unique_ptr<curl_mime, CurlDeleter> mime(curl_mime_init(c));
  const QByteArray body = message.Body.toUtf8();
  curl_mimepart* text = curl_mime_addpart(mime.get());
  curl_mime_data(text, body.constData(), static_cast<size_t>(body.size()));
  curl_mime_type(text, "text/plain; charset=UTF-8");
  curl_mime_encoder(text, "base64");
  QList<QByteArray> paths, names;
  for (const QString& path : message.Attachments) {
    paths << QFile::encodeName(path);
    names << QFileInfo(path).fileName().toUtf8();
    curl_mimepart* part = curl_mime_addpart(mime.get());
    if (curl_mime_filedata(part, paths.last().constData()) != CURLE_OK)
      return fail(error, QStringLiteral("The attachment %1 cannot be read.").arg(path));
    curl_mime_filename(part, names.last().constData());
    // A report goes as what it is, so that the reader's mail program opens it as one.
    curl_mime_type(part, path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive) ? "application/pdf"
                                                                                   : "application/octet-stream");
    curl_mime_encoder(part, "base64");
  }
  curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());

  const CURLcode result = curl_easy_perform(c);
  if (result != CURLE_OK) {
    const QString detail = QString::fromUtf8(curlError).trimmed();
    return fail(error, QStringLiteral("The mail could not be sent: %1")
                           .arg(detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(result)) : detail));
  }
  return true;
}

}  // namespace tavren::net

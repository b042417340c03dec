#pragma once
// Outgoing mail: one message with its recipients, subject, plain-text body and file attachments,
// handed to the site's SMTP server through libcurl.
//
// The server comes from the settings store (application "PACS", section "Mail": SMTPServer,
// SMTPPort, SMTPTLS, SMTPFrom, SMTPUser); the password is the secret "SMTPPassword"
// (platform/settings/Secrets.h). SMTPTLS "1" asks for STARTTLS and refuses a server without it,
// "2" speaks TLS from the start (smtps), anything else plain SMTP. The login is handed over a
// plain connection only to a loopback server: a password never crosses the network in the clear.
// Neither the password nor the login appears in an error text or a log line.
//
// A send blocks until the server accepted the message or refused it; callers with a window run
// it off the window's thread. Every call is independent (no shared state but libcurl's own
// global start, done once).

#include <QString>
#include <QStringList>

namespace tavren::net {

struct SMTPSettings {
  QString SMTPServer;  // host name or address
  int SMTPPort = 25;
  int SMTPTLS = 0;  // 0 plain, 1 STARTTLS required, 2 TLS from the start
  QString SMTPFrom;  // the envelope and header sender
  QString User;      // empty: no login
  QString Password;

  // The settings in force (port 25, plain, no login where nothing is set).
  static SMTPSettings Load();
};

struct MailMessage {
  QStringList To;  // addresses, each one envelope recipient
  QString Subject;
  QString Body;             // sent as it stands (line breaks and blanks kept)
  QStringList Attachments;  // file paths; each part is named after its file
};

// Sends the message; false with a description when it could not be handed over.
bool SendMail(const SMTPSettings& settings, const MailMessage& message, QString* error);

}  // namespace tavren::net

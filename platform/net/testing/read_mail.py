#!/usr/bin/python3
# Prints the messages of a maildir (as aiosmtpd's Mailbox handler leaves them) as one JSON list:
# envelope sender and recipients, the headers the tests read, the plain-text body and every
# attachment's name and type with its bytes in hex. Exact text, no decoding guesses beyond MIME's own.
import email
import email.policy
import json
import mailbox
import sys

out = []
for message in mailbox.Maildir(sys.argv[1], factory=None, create=False):
    parsed = email.message_from_bytes(message.as_bytes(), policy=email.policy.default)
    body = None
    attachments = []
    for part in parsed.walk():
        if part.is_multipart():
            continue
        name = part.get_filename()
        if name is None and body is None and part.get_content_type() == "text/plain":
            body = part.get_payload(decode=True).decode("utf-8")
        elif name is not None:
            attachments.append({"name": name, "type": part.get_content_type(),
                                "hex": part.get_payload(decode=True).hex()})
    out.append({
        "mailfrom": parsed.get("X-MailFrom", ""),
        "rcptto": parsed.get("X-RcptTo", ""),
        "from": parsed.get("From", ""),
        "to": parsed.get("To", ""),
        "subject": parsed.get("Subject", ""),
        "messageid": parsed.get("Message-ID", ""),
        "body": body,
        "attachments": attachments,
    })
json.dump(out, sys.stdout)

#pragma once
// modINI: the client's key=value text files (tavrenpacs.ini, tavrenpacscomp.ini in the program
// folder). Windows-1252 text, CR LF lines, no sections: a line without "=" is never an entry;
// keys match ignoring case and the first line of a key wins; a value may contain "=".
// Every lookup reads the file from its start, so it sees the file as it is now.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

namespace tavren::client {

// The file every routine works on; the caller sets it before OpenINI.
QString& CurrentINIFile();

// Whether anything is at Path, readable or not: a pipe, a folder or a link that leads nowhere is
// a file there that cannot be read, never a missing one.
bool INIFileThere(const QString& path);

// Whether CurrentINIFile exists; a missing file is created empty (and false returned).
// Throws ClientError when the file cannot be made.
bool OpenINI();
// The value text of the first entry of Key; the integer 0 when there is none.
// Throws ClientError when the file cannot be read, or is not a regular file (never opened then).
QVariant ReadINI(const QString& key);
// ReadINI into a text: an absent key reads "0".
QString ReadINIText(const QString& key);
// ReadINI into a text where an absent key reads "": the film settings, whose boxes stay empty
// when neither the user's store nor the file holds them.
QString ReadINILine(const QString& key);
// Creates CurrentINIFile empty, replacing it. Throws ClientError on failure.
void CreateINI();
// One entry as the file holds it: "Key = Value", CR LF, in Windows-1252.
QByteArray INILine(const QString& key, const QString& value);
// Appends "Key = Value" (the file must exist). Throws ClientError when a write fails.
void AppendINI(const QString& key, const QString& value);
// Writes CurrentINIFile anew with these entries, in this order, through a temporary file renamed
// into place: a failed write keeps the old file. Throws ClientError with the reason.
void WriteINI(const QList<QPair<QString, QString>>& entries);

}  // namespace tavren::client

#pragma once
// The one program update every program of the suite runs: it fetches a new build of a program
// file from the update service and puts it in place of the old one, keeping the old one.
//
// The reply is installed only after HTTP status 200, a non-empty body and a SHA-256 check against
// the checksum the service publishes beside it (the object's path + ".sha256"). It is written to a
// temporary file in the program's folder ("TavrenServer - new") and made executable; the program file is kept under the
// smallest free numbered name ("TavrenServer.1", "libTavrenPacs.1.so"), and the new file takes the
// program's name by one atomic rename. Any failure before that rename leaves the program file as
// it was and no new numbered file. A running program goes on running from its kept file.
//
// The program folder is otherwise never written: the update writes there only when it is
// configured and the folder is writable by the user it runs as.

#include <QString>
#include <QStringList>

namespace tavren::net {

struct UpdateSource {
  QString host;  // "host" (loopback only), "http://host" or "https://host"; empty: not configured
  int port = 88;
  QString object;  // the file's path on the update server
  QString user;
  QString password;
};

// The settings of the update ("PACS", "SERVER": "UpdateHost", "UpdatePort", "UpdateObject",
// "UpdateUser") and the secret "UpdatePassword", with the update service's own defaults; the
// object is the setting when set, else defaultObject.
UpdateSource updateSourceFromSettings(const QString& defaultObject);
// The object of a program file at an update location: "PACS\server" and "TavrenWorklistServer"
// give "/apps/pacs/server/TavrenWorklistServer".
QString updateObjectFor(const QString& location, const QString& programFile);
// The n-th kept copy of a program file: "TavrenServer" 1 gives "TavrenServer.1", "libX.so" 2
// gives "libX.2.so", "TavrenServer.exe" 1 gives "TavrenServer.1.exe".
QString backupName(const QString& programFile, int n);

struct UpdateOutcome {
  bool installed = false;
  bool requested = false;  // something was asked of the update server
  int status = 0;          // the HTTP status of the program's reply
  QString backup;          // the name the old program file was kept under, empty when none
  QString message;         // for the operator and the log; never holds the password
};

// Fetches source.object and installs it as folder/programFile (see above).
UpdateOutcome updateProgram(const UpdateSource& source, const QString& folder, const QString& programFile,
                            int timeoutMs = 30000);

// Starts the program detached with the arguments (no shell); false with the reason when it
// cannot be started.
bool startProgram(const QString& path, const QStringList& arguments, QString* error);

}  // namespace tavren::net

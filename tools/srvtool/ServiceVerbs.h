#pragma once
// srvtool's service verbs. Each returns the exit code, 2 for a usage error, or -1 when the verb
// is not one of them.

#include <QDate>
#include <QString>

#include <string>

namespace tavren::server {
class DataBase;
class ServerLog;
}  // namespace tavren::server

namespace tavren::server::srvtool {

// A date of the command line as the verbs' own form takes it: YYYY-MM-DD becomes MM/DD/YYYY;
// anything else stays as typed, for the verb to read or refuse.
inline QString monthFirstDate(const QString& typed) {
  const QDate iso = typed.size() == 10 ? QDate::fromString(typed, Qt::ISODate) : QDate();
  return iso.isValid() ? iso.toString(QStringLiteral("MM/dd/yyyy")) : typed;
}
// The other way: a search takes YYYY-MM-DD and MM/DD/YYYY alike.
inline QDate isoOrMonthFirstDate(const QString& typed) {
  const QDate iso = QDate::fromString(typed, Qt::ISODate);
  return iso.isValid() ? iso : QDate::fromString(typed, QStringLiteral("MM/dd/yyyy"));
}

// The StorageNode and StoragePort of the loaded settings that folder transmit and the mismatch
// check send to; false, with both settings named on standard error, when one is not set.
bool storageNodeSet();

// A date option of the event list or the count report, in the form they read (see above); false
// for text that is no date, with the option and both forms it takes named on standard error.
bool readDateOption(const char* option, const QString& typed, QString& out);
// The same for a date option of the search filters, read as a date.
bool readSearchDate(const char* option, const QString& typed, QDate& out);
// A range that ends before it starts matches nothing: said on standard error, for the caller's
// exit status 1.
bool rangeInOrder(const QDate& from, const QDate& to);

// echo HOST PORT CALLING CALLED; folder-transmit FOLDER [...]; move-folder FOLDER [--delete --yes]
int runWithoutDatabase(const std::string& verb, int argc, char** argv, ServerLog& log);
// events [--after YYYY-MM-DD or MM/DD/YYYY]; delete-events --yes; default-list-views
int runWithDatabase(const std::string& verb, int argc, char** argv, DataBase& db, ServerLog& log);

}  // namespace tavren::server::srvtool

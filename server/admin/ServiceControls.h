#pragma once
// The small service commands of the maintenance screen without widgets: the two verification
// tests and the Events list with its delete. The window and srvtool both run these.
//
//   QString shown = admin::EchoTest(node, portText, calling, called);    // "OK", "fail" or why
//   admin::Grid events; QString why;
//   if (!admin::LoadEvents(db, "12/14/2026", events, &why)) ...
//   admin::DeleteEvents(db);

#include "server/admin/Maintenance.h"

#include <QString>

namespace tavren::server {

class DataBase;

namespace admin {

// The wait of one verification, in seconds: a silent peer cannot hold the window longer.
constexpr int kEchoTimeoutSeconds = 10;
// The Events list shows at most this many rows, newest first.
constexpr int kEventRows = 1000;

// A verification of the "Echo" frame: "OK" when the peer answers success, "fail" for any other
// answer, and the error description alone when the port text is no whole number. With "fail",
// `why` gets the reason: no association (and why not) or the status the peer answered.
QString EchoTest(const QString& node, const QString& portText, const QString& callingAe, const QString& calledAe,
                 QString* why = nullptr);

// "Test Echo" of the storage node: as EchoTest, with the port text taken to the nearest whole
// number; an error shows its description followed by node, port, calling and called AE title,
// each after a blank.
QString StorageEchoTest(const QString& node, const QString& portText, const QString& callingAe,
                        const QString& calledAe);

// The date box of the Events tab read as mm/dd/yyyy ("" gives no date and is valid).
bool ReadEventDate(const QString& text, QDate* date);

// The newest kEventRows rows of Events (later than the date box when it holds one), highest
// EventID first, every column. An unreadable date or a failing query: false with the reason
// (nothing logged here), and the grid is left as it was.
bool LoadEvents(DataBase& db, const QString& dateText, Grid& events, QString* error);

// Empties the Events table; a failure is reported by the database runner. True on success.
bool DeleteEvents(DataBase& db);

// The database window's re-creation of the administrator, user 8 ("ADMIN") of the password
// database: its rows are deleted and written again, with the departments 20 and IMG and both
// right codes "A". There is no built-in password: the re-created user gets the one the operator
// typed, kept only as its salted hash. Every statement runs whatever the one before did; a
// failing one is logged by the database runner. The number of statements that failed.
int RecreateAdministrator(DataBase& db, const QString& password);

}  // namespace admin

}  // namespace tavren::server

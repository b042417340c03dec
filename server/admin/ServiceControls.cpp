/*
 * Runs connection tests, lists and clears the event log, and rebuilds the administrator's login
 * rows. Standard exceptions from the network and database calls are caught here, so callers get a
 * text, a flag or a failure count instead. Both echo tests go through one helper but differ in how
 * they read the port and report a failure. The event list queries the main connection directly,
 * while the deletes and inserts go through DataBase::ExecuteQuery.
 */
#include "ServiceControls.h"

#include "platform/dicom/DicomCalls.h"
#include "platform/shell/UserStore.h"
#include "server/service/Database.h"
#include "server/service/ServerRelease.h"

#include <QDateTime>

#include <cmath>

namespace tavren::server::admin {

namespace {

// Sends one DICOM echo and returns "OK" for status 0, "fail" for any other. The reason goes to why
// only on failure, so a caller's text is left alone on success.
QString verify(const QString& node, int port, const QString& callingAe, const QString& calledAe,
               QString* why = nullptr) {
  dicom::DicomNode peer;
  peer.host = node.toStdString();
  peer.port = port;
  peer.aeTitle = calledAe.toStdString();
  const dicom::DicomStatus s = dicom::DicomVerify(peer, callingAe.toStdString(), kEchoTimeoutSeconds);
  if (s.code == 0) return QStringLiteral("OK");
  // The status is used only when there is no error comment, padded to four hex digits: 290 reads
  // as 0122.
  if (why)
    *why = s.errorComment.empty() ? QStringLiteral("the peer answered status %1").arg(s.code, 4, 16, QLatin1Char('0'))
                                  : QString::fromStdString(s.errorComment);
  return QStringLiteral("fail");
}

QString typeMismatch() { return QStringLiteral("Type mismatch"); }

}  // namespace

QString EchoTest(const QString& node, const QString& portText, const QString& callingAe, const QString& calledAe,
                 QString* why) {
  try {
    bool ok = false;
    // Only whole numbers pass: "104" is used, while "104.0" or an empty text gives "Type mismatch"
    // before any connection is tried.
    const int port = portText.trimmed().toInt(&ok);
    if (!ok) return typeMismatch();
    return verify(node, port, callingAe, calledAe, why);
  } catch (const std::exception& e) {
    return QString::fromLocal8Bit(e.what());
  }
}

// A plain "fail" is returned as it is. Only an unreadable port or an exception gives the longer
// text with the node, port and AE titles.
QString StorageEchoTest(const QString& node, const QString& portText, const QString& callingAe,
                        const QString& calledAe) {
  bool ok = false;
  const double number = portText.trimmed().toDouble(&ok);
  // Fractions are rounded, so "104.6" becomes 105. The bound keeps the result within int; a number
  // beyond it, or "inf", becomes port 0 and is still tried, because ok stays true.
  const int port = ok && std::isfinite(number) && std::fabs(number) < 2147483647.0
                       ? static_cast<int>(std::lround(number))
                       : 0;
  QString why;
  if (!ok) {
    why = typeMismatch();
  } else {
    try {
      return verify(node, port, callingAe, calledAe);
    } catch (const std::exception& e) {
      why = QString::fromLocal8Bit(e.what());
    }
  }
  const QString blank = QStringLiteral(" ");
  return why + blank + node + blank + (ok ? QString::number(port) : portText) + blank + callingAe + blank + calledAe;
}

// Blank text succeeds with a null date, which LoadEvents takes as no date filter. On failure *date
// is left unchanged.
bool ReadEventDate(const QString& text, QDate* date) {
  const QString t = text.trimmed();
  if (t.isEmpty()) {
    *date = QDate();
    return true;
  }
  // The second format takes dates without leading zeros, such as 3/7/2024, which the first one
  // rejects.
  for (const char* format : {"MM/dd/yyyy", "M/d/yyyy"}) {
    const QDate d = QDate::fromString(t, QString::fromLatin1(format));
    if (d.isValid()) {
      *date = d;
      return true;
    }
  }
  return false;
}

// Fills events only on success; every failure leaves the caller's grid as it was and, if error is
// given, sets its text.
bool LoadEvents(DataBase& db, const QString& dateText, Grid& events, QString* error) {
  try {
    QDate date;
    if (!ReadEventDate(dateText, &date)) {
      if (error) *error = QStringLiteral("Not a date (mm/dd/yyyy): ") + dateText;
      return false;
    }
    QString sql = QStringLiteral("SELECT EventID, DateTime, Severity, PatientID, Description FROM Events WHERE 1=1");
    QVariantList values;
    if (date.isValid()) {
      // The date is a lower bound, not a single day: 03/07/2024 lists events after midnight that
      // day and on all later days.
      sql += QStringLiteral(" AND DateTime > ?");
      values << QDateTime(date, QTime(0, 0));
    }
    // With descending IDs, the row limit drops the lowest ones. A zero eventRows falls back to
    // kEventRows.
    sql += QStringLiteral(" ORDER BY EventID DESC") + db.Dialect().limit(Release().eventRows ? Release().eventRows : kEventRows);
    // Run on the connection itself: a failing list is reported by the caller, without adding
    // an Events row of its own to the table it lists.
    db::Connection* connection = db.MainConnection();
    if (!connection || !connection->ensureOpen()) {
      if (error) *error = QStringLiteral("The database connection is not open.");
      return false;
    }
    db::Cursor c = connection->exec(db::Statement(sql, values));
    if (!c.ok()) {
      if (error) *error = c.error();
      return false;
    }
    Grid g;
    g.captions = {QStringLiteral("EventID"), QStringLiteral("DateTime"), QStringLiteral("Severity"),
                  QStringLiteral("PatientID"), QStringLiteral("Description")};
    g.widths = {800, 2500, 200, 200, 10000};
    while (c.next()) {
      QStringList row;
      // The count must match the selected columns, the captions and the widths; change them
      // together.
      for (int i = 0; i < 5; ++i) {
        const QVariant v = c.value(i);
        if (v.isNull()) {
          row << QString();
        } else if (v.metaType().id() == QMetaType::QDateTime) {
          row << v.toDateTime().toString(QStringLiteral("MM/dd/yyyy hh:mm:ss"));
        } else {
          row << v.toString();
        }
      }
      g.rows.push_back(row);
    }
    g.Row = g.rows.empty() ? 0 : 1;
    events = std::move(g);
    return true;
  } catch (const std::exception& e) {
    if (error) *error = QString::fromLocal8Bit(e.what());
    return false;
  }
}

// Empties the whole table, whatever date the list was filtered by.
bool DeleteEvents(DataBase& db) {
  try {
    db::Cursor c = db.ExecuteQuery(db::Statement(QStringLiteral("DELETE FROM Events")));
    return c.ok();
  } catch (const std::exception&) {
    return false;
  }
}

// Returns how many statements failed, 0 meaning success. A missing connection or an exception also
// gives 1.
int RecreateAdministrator(DataBase& db, const QString& password) {
  try {
    db::Connection* c = db.MainConnection();
    if (!c) return 1;
    // A missing password database makes each statement fail, and each failure is logged.
    c->ensureDatabase(QStringLiteral("password"));
    const QString master = c->dialect().table(QStringLiteral("password"), QStringLiteral("tbPasswordMaster"));
    const QString main = c->dialect().table(QStringLiteral("password"), QStringLiteral("tbPasswordMain"));
    const QString hash = shell::hashPassword(password);
    const QString department =
        QStringLiteral("INSERT INTO %1 (EmployeeID, DepartmentID, OriginalDepartment, Right_Code1, Right_Code2, "
                       "PasswordHash) VALUES ('8', ?, ?, 'A', 'A', ?)")
            .arg(main);
    // The deletes come before the inserts, so a repeated run replaces employee 8's rows instead of
    // adding more. The two department rows, 20 and IMG, share one password hash.
    const db::Statement statements[] = {
        db::Statement(QStringLiteral("DELETE FROM %1 WHERE EmployeeID = '8'").arg(master)),
        db::Statement(QStringLiteral("DELETE FROM %1 WHERE EmployeeID = '8'").arg(main)),
        db::Statement(QStringLiteral("INSERT INTO %1 (EmployeeID, Lastname, FirstName, MiddleName) "
                                     "VALUES ('8', 'ADMIN', 'ADMIN', 'ADMIN')")
                          .arg(master)),
        db::Statement(department, {QStringLiteral("20"), QStringLiteral("20"), hash}),
        db::Statement(department, {QStringLiteral("IMG"), QStringLiteral("IMG"), hash})};
    int failed = 0;
    // A failed statement does not stop the ones after it.
    for (const db::Statement& s : statements)
      if (!db.ExecuteQuery(s).ok()) ++failed;
    return failed;
  } catch (const std::exception&) {
    return 1;
  }
}

}  // namespace tavren::server::admin

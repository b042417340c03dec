#include "HomisImport.h"

#include "client/core/ClientState.h"
#include "client/result-entry/CustomDBLink.h"
#include "platform/db/Connection.h"
#include "platform/shell/UserStore.h"

#include <QCoreApplication>

#include <vector>

namespace tavren::client {

namespace {

struct Provider {
  QString empId, licno, password, last, first, middle, clscode, alias;
};

QString text(const db::Cursor& c, const char* column) { return c.text(QString::fromLatin1(column)); }

}  // namespace

bool ImportHomisDoctors(const std::function<void(const QString& line)>& line, QString* error) {
  const auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  db::Connection* homis = resultentry::CustomHisConnection();
  if (!homis || !homis->ensureOpen()) return fail(QStringLiteral("The HOMIS connection is not open."));
  const QString database = resultentry::HomisDatabaseName();
  if (!db::Connection::isIdentifier(database))
    return fail(QStringLiteral("The HOMIS database name \"%1\" cannot be used.").arg(database));
  db::Connection* suite = Client().DBConnection;
  if (!suite || !suite->ensureOpen()) return fail(QStringLiteral("The database connection is not open."));

  // Every provider is read and checked before anything of the suite changes.
  std::vector<Provider> providers;
  {
    const db::Dialect& d = homis->dialect();
    db::Cursor c = homis->exec(db::Statement(
        QStringLiteral("SELECT PROVIDER.employeeid AS EMPID, PROVIDER.licno AS licno, PROVIDER.provpassw AS provpassw, "
                       "PROVIDER.clscode AS clscode, DOC.lastname AS lastname, DOC.firstname AS firstname, "
                       "DOC.middlename AS middlename, DOC.empalias AS empalias FROM %1 PROVIDER INNER JOIN %2 DOC "
                       "ON PROVIDER.employeeid = DOC.employeeid WHERE PROVIDER.licno LIKE ?")
            .arg(d.table(database, QStringLiteral("hprovider")), d.table(database, QStringLiteral("hpersonal"))),
        {QStringLiteral("%MD%")}));
    if (!c.ok()) return fail(c.error());
    while (c.next()) {
      Provider p{text(c, "EMPID"), text(c, "licno"), text(c, "provpassw"), text(c, "lastname"), text(c, "firstname"),
                 text(c, "middlename"), text(c, "clscode"), text(c, "empalias")};
      if (c.isNull(QStringLiteral("provpassw")) || p.password.isEmpty())
        return fail(QStringLiteral("Provider %1 has no password; nothing was imported.").arg(p.empId));
      if (p.empId.isEmpty() || p.licno.isEmpty())
        return fail(QStringLiteral("A provider has no employee ID or licence number; nothing was imported."));
      providers.push_back(std::move(p));
    }
  }

  const db::Dialect& d = suite->dialect();
  const QString doctors = d.table(QStringLiteral("build_file"), QStringLiteral("tbCoDoctor"));
  const QString users = d.table(QStringLiteral("Password"), QStringLiteral("tbPasswordMain"));
  db::Transaction t(*suite);
  if (!t.active()) return fail(QStringLiteral("Cannot start a transaction."));
  const auto run = [&](const db::Statement& s, QString* why) {
    db::Cursor c = suite->exec(s);
    if (!c.ok()) *why = c.error();
    return c;
  };
  QString why;
  line(QStringLiteral("START DELETE"));
  run(db::Statement(QStringLiteral("DELETE FROM %1 WHERE DoctorID <> '1'").arg(doctors)), &why);
  if (why.isEmpty()) run(db::Statement(QStringLiteral("DELETE FROM %1 WHERE EmployeeID <> '8'").arg(users)), &why);
  if (!why.isEmpty()) return fail(why);
  line(QStringLiteral("DONE DELETE"));

  for (const Provider& p : providers) {
    line(QStringLiteral("%1: %2, %3 %4 : %5").arg(p.empId, p.last, p.first, p.middle, p.licno));
    db::Cursor known = run(db::Statement(QStringLiteral("SELECT DoctorID FROM %1 WHERE DoctorID = ?").arg(doctors), {p.licno}), &why);
    const bool doctorThere = why.isEmpty() && known.next();
    known = {};
    if (why.isEmpty() && !doctorThere)
      run(db::Statement(QStringLiteral("INSERT INTO %1 (DoctorID) VALUES (?)").arg(doctors), {p.licno}), &why);
    const bool radiologist = p.clscode == QLatin1String("RADIO");
    if (why.isEmpty())
      run(db::Statement(
              QStringLiteral("UPDATE %1 SET LastName = ?, FirstName = ?, MiddleName = ?, UserID = ?%2, Status = 'A', "
                             "License = ?, Title = ? WHERE DoctorID = ?")
                  .arg(doctors, radiologist ? QStringLiteral(", Radiologist = 'Y', Sonologist = 'Y'") : QString()),
              {p.last, p.first, p.middle, p.empId, p.licno, QStringLiteral(",MD ") + p.alias, p.licno}),
          &why);
    if (why.isEmpty()) {
      known = run(db::Statement(QStringLiteral("SELECT EmployeeID FROM %1 WHERE EmployeeID = ?").arg(users), {p.empId}), &why);
      const bool userThere = why.isEmpty() && known.next();
      known = {};
      if (why.isEmpty() && !userThere)
        run(db::Statement(QStringLiteral("INSERT INTO %1 (EmployeeID, DepartmentID) VALUES (?, '00')").arg(users), {p.empId}),
            &why);
    }
    if (why.isEmpty())
      run(db::Statement(QStringLiteral("UPDATE %1 SET PasswordHash = ?, LastName = ?, FirstName = ?, MiddleName = ?, "
                                       "Right_Code1 = 'A', Right_Code2 = 'A', DepartmentID = '00', "
                                       "OriginalDepartment = 'IMG', Birthdate = '1/01', DoctorID = ? WHERE EmployeeID = ?")
                            .arg(users),
                        {shell::hashPassword(p.password), p.last, p.first, p.middle, p.licno, p.empId}),
          &why);
    if (!why.isEmpty()) return fail(why);
    QCoreApplication::processEvents();
  }
  if (!t.commit()) return fail(QStringLiteral("The import could not be committed."));
  return true;
}

}  // namespace tavren::client

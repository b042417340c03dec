/*
 * Fills the order-source fixture databases with made-up patients and x-ray orders, and writes the
 * connection files that lead to them. Data starts from a plain index: patient() turns it into a
 * person, and writeOrderFixtures() derives a day, a time and a request number from it and stores
 * that one order in the tables of each source. The rows join through literal keys such as X01,
 * D01, XR, RAD01, L01 and E01, so a key changed in one insert has to change in the others. The
 * connection comes from the caller, for instance from openFixtureFolder().
 */
#include "WorklistFixtures.h"

#include "platform/shell/OrderSourceFixtures.h"
#include "platform/shell/UserStore.h"

#include <QDir>
#include <QFile>

namespace tavren::worklist {

namespace {

// One person's details, written unchanged to every table that holds them, so that the sources
// agree on whom an order is for.
struct Patient {
  QString id, last, first, middle;
  QDate birth;
  QString sex;
};

// Depends on the index alone, so a repeated run gives the same people. Index 2 gives H00003,
// PATIENT3, FIRST3, born 74 days after 1950-01-01 (1950-03-16), sex M.
Patient patient(int i) {
  if (i == 0) return {QStringLiteral("H00001"), QStringLiteral("DOE"), QStringLiteral("JOHN"), QString(), QDate(1970, 5, 17), QStringLiteral("M")};
  // The second order is a cash patient's (hospital number beginning with "T").
  const QString id = i == 1 ? QStringLiteral("T%1").arg(i + 1, 5, 10, QLatin1Char('0'))
                            : QStringLiteral("H%1").arg(i + 1, 5, 10, QLatin1Char('0'));
  // The remainder keeps births within 20000 days of 1950: index 541 gives 20017, which wraps to 17
  // and so to 1950-01-18. Odd indexes are F, even ones M.
  return {id, QStringLiteral("PATIENT%1").arg(i + 1), QStringLiteral("FIRST%1").arg(i + 1), QStringLiteral("M"),
          QDate(1950, 1, 1).addDays(i * 37 % 20000), i % 2 ? QStringLiteral("F") : QStringLiteral("M")};
}

}  // namespace

std::unique_ptr<db::Connection> openFixtureFolder(const QString& folder, QString* error) {
  db::ConnectionSettings s;
  s.backend = db::Backend::SQLite;
  s.provider = QStringLiteral("SQLite");
  // An absolute path keeps the connection independent of the working directory.
  s.directory = QDir(folder).absolutePath();
  return db::Connection::open(s, error, shell::shellDatabases());
}

// Migrates the schemas first, then writes everything in one transaction. Returns false at the
// first failure, and a failing insert leaves its text in `error` when one is given. With no orders
// asked for, only the shared lookup rows are written.
bool writeOrderFixtures(db::Connection& c, int orders, const QDate& firstDay, QString* error, int days) {
  if (!shell::migrateShellDatabases(c, error)) return false;
  const db::Dialect& d = c.dialect();
  const auto t = [&](const char* database, const char* table) {
    return d.table(QString::fromLatin1(database), QString::fromLatin1(table));
  };
  db::Transaction tx(c);
  // Returning the outcome lets the inserts be chained with &&, so the first failure skips the rest
  // and its error text is not overwritten.
  const auto run = [&](const QString& sql, const QVariantList& values) {
    db::Cursor r = c.exec(db::Statement(sql, values));
    if (!r.ok() && error) *error = r.error();
    return r.ok();
  };
  // The lookup rows every order refers to. E01 ties the provider's licence L01 to a name, and
  // RAD01 has to begin with RAD because the HOMIS query filters on that prefix. The revenue's
  // modalities are one text parted by backslashes, which the query handler splits.
  bool ok = run(QStringLiteral("INSERT INTO %1 (XrayExamID, XrayExam, isSupply, XraySectionID) VALUES (?, ?, 0, ?)")
                    .arg(t("build_file", "tbCoXrayExam")),
                {QStringLiteral("X01"), QStringLiteral("CHEST PA"), QStringLiteral("XR")}) &&
            run(QStringLiteral("INSERT INTO %1 (DoctorID, LastName, FirstName, MiddleName) VALUES (?, ?, ?, ?)")
                    .arg(t("build_file", "tbCoDoctor")),
                {QStringLiteral("D01"), QStringLiteral("HOUSE"), QStringLiteral("GREGORY"), QStringLiteral("M")}) &&
            run(QStringLiteral("INSERT INTO %1 (RevenueID, Revenue, DICOMModality) VALUES (?, ?, ?)")
                    .arg(t("Radiology", "tbRadiologyRevenues")),
                {QStringLiteral("XR"), QStringLiteral("X-RAY"), QStringLiteral("CR\\DR\\DX\\MG")}) &&
            run(QStringLiteral("INSERT INTO %1 (proccode, procdesc) VALUES (?, ?)").arg(t("HOMIS", "hprocm")),
                {QStringLiteral("RAD01"), QStringLiteral("CHEST PA")}) &&
            run(QStringLiteral("INSERT INTO %1 (licno, employeeid) VALUES (?, ?)").arg(t("HOMIS", "hprovider")),
                {QStringLiteral("L01"), QStringLiteral("E01")}) &&
            run(QStringLiteral("INSERT INTO %1 (employeeid, lastname, firstname, middlename) VALUES (?, ?, ?, ?)")
                    .arg(t("HOMIS", "hpersonal")),
                {QStringLiteral("E01"), QStringLiteral("HOUSE"), QStringLiteral("GREGORY"), QStringLiteral("M")});
  for (int i = 0; ok && i < orders; ++i) {
    const Patient p = patient(i);
    // Orders go round the days in turn: with 3 days, order 4 falls on the second day (4 % 3 = 1)
    // as that day's second order (4 / 3 = 1). A day count of 1 or less never reaches the division.
    const QDate day = firstDay.addDays(days > 1 ? i % days : 0);
    const int slot = days > 1 ? i / days : i;
    // Orders stand five minutes apart from 07:00 and wrap after 14 hours: slot 167 is 20:55 and
    // slot 168 is 07:00 again. Times may therefore repeat within a day, while request numbers do
    // not.
    const QDateTime when(day, QTime(7, 0).addSecs((slot * 5 % (14 * 60)) * 60));
    // The day and the slot counted from 1 make the number unique in a run: the second order of
    // 2024-03-05 is R24030500002.
    const QString number =
        QStringLiteral("R%1%2").arg(day.toString(QStringLiteral("yyMMdd"))).arg(slot + 1, 5, 10, QLatin1Char('0'));
    // The query handler tells cash patients by the same first letter and then reads birth date and
    // sex from the cash columns, so the row has to go into the matching table.
    const bool cash = p.id.startsWith(QLatin1Char('T'));
    // One order in every source: `number` serves as RequestNum, worklistid and qnumber, and `when`
    // as the date in each, so the same order can be compared across modes.
    ok = run(QStringLiteral("INSERT INTO %1 (hospnum, lastname, firstname, middlename, birthdate, sex) VALUES (?, ?, ?, ?, ?, ?)")
                 .arg(t("patient_data", cash ? "tbcashpatient" : "tbmaster")),
             {p.id, p.last, p.first, p.middle, p.birth, p.sex}) &&
         run(QStringLiteral("INSERT INTO %1 (IDNum, Transdate, RequestNum, RoomID, RefNum, HospNum, DoctorName, Code, "
                            "RequestDoctorCode, swfin, RevenueID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                 .arg(t("Radiology", "tbXRRequest")),
             {QStringLiteral("I%1").arg(i + 1), when, number, QStringLiteral("RM1"), number, p.id,
              QStringLiteral("HOUSE, GREGORY"), QStringLiteral("X01"), QStringLiteral("D01"), QStringLiteral("N"),
              QStringLiteral("XR")}) &&
         run(QStringLiteral("INSERT INTO %1 (hpercode, patlast, patfirst, patmiddle, patbdate, patsex) VALUES (?, ?, ?, ?, ?, ?)")
                 .arg(t("HOMIS", "hperson")),
             {p.id, p.last, p.first, p.middle, p.birth, p.sex}) &&
         run(QStringLiteral("INSERT INTO %1 (prikey, dodate, hpercode, enccode, proccode, licno, RequestNum) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?)")
                 .arg(t("HOMIS", "hdocOrd")),
             {QStringLiteral("K%1").arg(i + 1), when, p.id, QStringLiteral("E%1").arg(i + 1), QStringLiteral("RAD01"),
              QStringLiteral("L01"), number}) &&
         run(QStringLiteral("INSERT INTO %1 (worklistid, created, patientid, last_name, first_name, middle_name, "
                            "birthdate, gender, is_done, is_valid, pemeid) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, 1, ?)")
                 .arg(t("CALDMOOR", "xray_worklist")),
             {number, when, p.id, p.last, p.first, p.middle, p.birth, p.sex, QStringLiteral("P") + number}) &&
         run(QStringLiteral("INSERT INTO %1 (qnumber, patient_id, patient_fname, patient_mname, patient_lname, gender, "
                            "birthdate, doctor_id, doctor_lname, doctor_fname, doctor_mname, modality, item_code, "
                            "study_desc, Status, TimeStamp, branch_code) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?)")
                 .arg(t("PALVANE", "worksheet")),
             {number, p.id, p.first, p.middle, p.last, p.sex, p.birth, QStringLiteral("D01"), QStringLiteral("HOUSE"),
              QStringLiteral("GREGORY"), QStringLiteral("M"), QStringLiteral("CR"), QStringLiteral("X01"),
              QStringLiteral("CHEST PA"), when, QStringLiteral("MAIN")});
  }
  // The commit is tried only after every insert has succeeded.
  return ok && tx.commit();
}

// Each file gets one line of connection text. Stops at the first file that cannot be opened; those
// written before it stay.
bool writeFixtureConnectionFiles(const QString& folder, const QString& configDir, QString* error) {
  const QString source = QStringLiteral("Provider=SQLite;Data Source=") + QDir(folder).absolutePath();
  // A null default database leaves that part out of the line.
  const struct {
    const char* file;
    const char* defaultDatabase;
  } files[] = {{"DBServer.txt", nullptr}, {"HOMIS.txt", nullptr}, {"CALDMOOR.txt", "CALDMOOR"}, {"PALVANE.txt", "PALVANE"}};
  // A folder that cannot be made shows up as a failed open below.
  QDir().mkpath(configDir);
  for (const auto& f : files) {
    QFile out(QDir(configDir).filePath(QString::fromLatin1(f.file)));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      if (error) *error = out.fileName() + QStringLiteral(": ") + out.errorString();
      return false;
    }
    // For a folder /tmp/fx the CALDMOOR line reads "Provider=SQLite;Data Source=/tmp/fx;Default
    // Database=CALDMOOR".
    QString line = source;
    if (f.defaultDatabase) line += QStringLiteral(";Default Database=") + QString::fromLatin1(f.defaultDatabase);
    out.write((line + QStringLiteral("\n")).toUtf8());
  }
  return true;
}

}  // namespace tavren::worklist

/*
 * Builds the databases and tables the client works on, and stores and checks its users with
 * salted, iterated password hashes. migrateShellDatabases makes the databases first and then runs
 * the migration sets in order; addUser calls it before writing, while checkUser and userCount
 * expect the tables to be there. A password goes through hashPassword into tbPasswordMain, and
 * checkUser later has verifyPassword derive the key again from the salt and iteration count kept
 * in that text. Both sides share derivePasswordKey, so a change to it makes the hashes already
 * stored useless.
 */
#include "UserStore.h"

#include "HisFixtures.h"
#include "OrderSourceFixtures.h"
#include "platform/db/DicomSchema.h"
#include "platform/db/ClientAdminSchema.h"
#include "platform/db/ExamSchema.h"
#include "platform/db/RegistrationSchema.h"
#include "platform/db/ResultSchema.h"

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <algorithm>
#include <vector>

namespace tavren::shell {

namespace {

using db::MigrationContext;
using db::Statement;

// Whatever is not Failed counts as done, so a chain of steps joined with && stops at the first one
// that failed.
bool ok(MigrationContext::Outcome o) { return o != MigrationContext::Outcome::Failed; }

QString text(MigrationContext& ctx, int width) { return ctx.dialect().type(db::ColumnType::Text, width); }

// tbPasswordMaster has one row per employee with the name, tbPasswordMain one per employee and
// department with the hash. The two unique indexes cover exactly the columns that addUser's
// upserts match on. A marker used several times in the column text, such as %2 here, is replaced
// at each place, so those columns share one type.
std::vector<db::Migration> passwordMigrations() {
  return {{1, QStringLiteral("employees and their department rows"), [](MigrationContext& ctx) {
             return ok(ctx.createTable(QStringLiteral("tbPasswordMaster"),
                                       QStringLiteral("EmployeeID %1 NOT NULL, Lastname %2, FirstName %2, MiddleName %2")
                                           .arg(text(ctx, 20), text(ctx, 50)))) &&
                    ok(ctx.createIndex(QStringLiteral("ux_tbPasswordMaster_EmployeeID"), QStringLiteral("tbPasswordMaster"),
                                       {QStringLiteral("EmployeeID")}, true)) &&
                    ok(ctx.createTable(QStringLiteral("tbPasswordMain"),
                                       QStringLiteral("EmployeeID %1 NOT NULL, DepartmentID %2 NOT NULL, Right_Code1 %2, "
                                                      "PasswordHash %3")
                                           .arg(text(ctx, 20), text(ctx, 10), text(ctx, 200)))) &&
                    ok(ctx.createIndex(QStringLiteral("ux_tbPasswordMain_Employee_Dept"), QStringLiteral("tbPasswordMain"),
                                       {QStringLiteral("EmployeeID"), QStringLiteral("DepartmentID")}, true));
           }},
          // What a user row imported from the HIS carries besides its password.
          {2, QStringLiteral("imported user names, rights and home department"), [](MigrationContext& ctx) {
             // OriginalDepartment gives checkUser its second way to accept a row. The name columns
             // added here are not the ones shown after a login: checkUser reads those from
             // tbPasswordMaster.
             const std::pair<const char*, int> columns[] = {{"LastName", 50},          {"FirstName", 50}, {"MiddleName", 50},
                                                            {"Right_Code2", 10},       {"OriginalDepartment", 10},
                                                            {"Birthdate", 10},         {"DoctorID", 20}};
             for (const auto& [name, width] : columns)
               if (!ok(ctx.addColumn(QStringLiteral("tbPasswordMain"), QString::fromLatin1(name), text(ctx, width)))) return false;
             return true;
           }}};
}

// Status, Radiologist and Sonologist hold one character each; addUser writes 'A', 'Y' and 'N'
// there for a new doctor row. DoctorID gets no unique index, which is why addUser looks for the
// row first instead of using an upsert.
std::vector<db::Migration> buildFileMigrations() {
  return {{1, QStringLiteral("doctors and specialisations"), [](MigrationContext& ctx) {
             return ok(ctx.createTable(
                        QStringLiteral("tbCoDoctor"),
                        QStringLiteral("DoctorID %1 NOT NULL, LastName %2, FirstName %2, MiddleName %2, Title %3, "
                                       "Status %4, Radiologist %4, Sonologist %4, UserID %1, EmailAdd %5, Email %5, "
                                       "CellPhone %6, SpecializationID %1")
                            .arg(text(ctx, 20), text(ctx, 50), text(ctx, 20), text(ctx, 1), text(ctx, 100),
                                 text(ctx, 50)))) &&
                    ok(ctx.createTable(QStringLiteral("tbcospecialization"),
                                       QStringLiteral("SpecializationID %1 NOT NULL, Specialization %2")
                                           .arg(text(ctx, 20), text(ctx, 100))));
           }},
          // One picture per table, field and key: a new signature or logo replaces the old row.
          {2, QStringLiteral("signature and logo pictures"), [](MigrationContext& ctx) {
             return ok(ctx.createTable(
                        QStringLiteral("tbDBImage"),
                        QStringLiteral("TableName %1 NOT NULL, FieldName %1 NOT NULL, IDKEY %1 NOT NULL, DBImage %2, "
                                       "TransDate %3, imgnote %4")
                            .arg(text(ctx, 50), ctx.dialect().type(db::ColumnType::Bytes),
                                 ctx.dialect().type(db::ColumnType::DateTime), text(ctx, 255)))) &&
                    ok(ctx.createIndex(QStringLiteral("ux_tbDBImage_key"), QStringLiteral("tbDBImage"),
                                       {QStringLiteral("TableName"), QStringLiteral("FieldName"), QStringLiteral("IDKEY")},
                                       true));
           }},
          // The radiologist lookup names a doctor's second specialisation as well.
          {3, QStringLiteral("second specialisation"), [](MigrationContext& ctx) {
             return ok(ctx.addColumn(QStringLiteral("tbCoDoctor"), QStringLiteral("SpecializationID2"), text(ctx, 20)));
           }},
          {4, QStringLiteral("doctor's licence number"), [](MigrationContext& ctx) {
             return ok(ctx.addColumn(QStringLiteral("tbCoDoctor"), QStringLiteral("License"), text(ctx, 20)));
           }}};
}

std::vector<db::Migration> patientDataMigrations() {
  return {{1, QStringLiteral("HIS patients and the hospital"), [](MigrationContext& ctx) {
             // Two column lists serve four tables: tbmaster and tbcashpatient get the same person
             // columns, tbpatient and tboutpatient the same admission columns. An edit to either
             // text changes both tables of its pair.
             const QString names = QStringLiteral("hospnum %1 NOT NULL, lastname %2, firstname %2, middlename %2, "
                                                  "birthdate %3, sex %4")
                                       .arg(text(ctx, 20), text(ctx, 50), ctx.dialect().type(db::ColumnType::Date),
                                            text(ctx, 1));
             const QString admission = QStringLiteral("hospnum %1 NOT NULL, admissionnum %1, dcrdate %2")
                                           .arg(text(ctx, 20), ctx.dialect().type(db::ColumnType::DateTime));
             return ok(ctx.createTable(QStringLiteral("tbmaster"), names)) &&
                    ok(ctx.createTable(QStringLiteral("tbcashpatient"), names)) &&
                    ok(ctx.createTable(QStringLiteral("tbpatient"), admission)) &&
                    ok(ctx.createTable(QStringLiteral("tboutpatient"), admission)) &&
                    ok(ctx.createTable(QStringLiteral("tbhospitalinfo"), QStringLiteral("company %1").arg(text(ctx, 100))));
           }},
          {2, QStringLiteral("patient pictures"), [](MigrationContext& ctx) {
             // The index is made without the unique flag that tbDBImage gets in the build_file
             // set.
             return ok(ctx.createTable(
                        QStringLiteral("tbdbimage"),
                        QStringLiteral("TableName %1, FieldName %1, IDKEY %2, FileType %3, ImgNote %4, TransDate %5, "
                                       "DbImage %6, FileSize %3")
                            .arg(text(ctx, 50), text(ctx, 50), text(ctx, 20), text(ctx, 255),
                                 ctx.dialect().type(db::ColumnType::DateTime), ctx.dialect().type(db::ColumnType::Bytes)))) &&
                    ok(ctx.createIndex(QStringLiteral("ix_tbdbimage_key"), QStringLiteral("tbdbimage"),
                                       {QStringLiteral("TableName"), QStringLiteral("FieldName"), QStringLiteral("IDKEY")}));
           }},
          // A photo is kept under the patient's Patient ID, which holds up to 64 characters.
          {3, QStringLiteral("patient pictures of every Patient ID"), [](MigrationContext& ctx) {
             // The step before made this column 50 characters wide, too short for the longest IDs.
             return ok(ctx.widenColumn(QStringLiteral("tbdbimage"), QStringLiteral("IDKEY"), 64));
           }}};
}

// The host framework's own tables: browse-grid definitions, module settings, options and
// default window sizes.
std::vector<db::Migration> hostMigrations() {
  return {{1, QStringLiteral("list views, module settings, options and window sizes"), [](MigrationContext& ctx) {
             const QString t = text(ctx, 4000), name = text(ctx, 100), integer = ctx.dialect().type(db::ColumnType::Integer);
             // The whole definition of the ID column comes from the dialect, because backends
             // write self-numbering columns differently.
             return ok(ctx.createTable(QStringLiteral("ListView"),
                                       QStringLiteral("%1, TableName %2, ModuleTPX %2, ViewName %2, FieldList %3, "
                                                      "FieldSizes %3, JoinClause %3, FilterClause %3")
                                           .arg(ctx.dialect().identityColumn(QStringLiteral("ID")), name, t))) &&
                    ok(ctx.createTable(QStringLiteral("ModuleSettings"),
                                       QStringLiteral("ModuleName %1 NOT NULL PRIMARY KEY, VersionProgram %2, "
                                                      "DBVersionProgram %2, DBVersionDetected %2")
                                           .arg(name, integer))) &&
                    ok(ctx.createTable(QStringLiteral("Options"),
                                       QStringLiteral("Section %1 NOT NULL, OptionKey %1 NOT NULL, OptionValue %2, "
                                                      "PRIMARY KEY (Section, OptionKey)")
                                           .arg(name, t))) &&
                    ok(ctx.createTable(QStringLiteral("WindowSettings"),
                                       QStringLiteral("WindowName %1 NOT NULL PRIMARY KEY, WindowSize %2").arg(name, integer)));
           }}};
}

// Leaves it to the dialect how a database and a table name are joined, so the statements below
// work on either backend.
QString table(db::Connection& c, const char* database, const char* name) {
  return c.dialect().table(QString::fromLatin1(database), QString::fromLatin1(name));
}

}  // namespace

// openShellConnection and ChangeServer open their connections with this list, and
// migrateShellDatabases creates each entry. A migration set for a further database needs its name
// added here, or the database is not made before its tables.
QStringList shellDatabases() {
  return {QStringLiteral("DICOM"), QStringLiteral("PACS"), QStringLiteral("password"), QStringLiteral("build_file"),
          QStringLiteral("patient_data"), hostDatabase()};
}

QString hostDatabase() { return QStringLiteral("Host"); }

bool migrateHostDatabase(db::Connection& connection, QString* error) {
  // Makes its own database, so it can be called without migrateShellDatabases; when called from
  // there, the database has already been ensured once.
  if (!connection.ensureDatabase(hostDatabase(), error)) return false;
  auto r = db::runMigrations(connection, QStringLiteral("host"), hostDatabase(), hostMigrations());
  if (!r.ok && error) *error = r.error;
  return r.ok;
}

bool migrateShellDatabases(db::Connection& connection, QString* error) {
  // All databases come first, since the migrations below create tables inside them. A failure at
  // any point returns at once with its reason in error, and nothing here undoes the steps before
  // it.
  for (const QString& d : shellDatabases())
    if (!connection.ensureDatabase(d, error)) return false;
  for (auto migrate : {db::migrateDicomDatabase, db::migrateResultTables, db::migrateExamTables,
                       db::migrateRegistrationTable}) {
    auto r = migrate(connection);
    if (!r.ok) {
      if (error) *error = r.error;
      return false;
    }
  }
  // The name of each entry serves twice below, as the name of the migration set and as the
  // database it runs in.
  const std::pair<const char*, std::vector<db::Migration>> fixtures[] = {
      {"password", passwordMigrations()}, {"build_file", buildFileMigrations()}, {"patient_data", patientDataMigrations()}};
  for (const auto& [database, migrations] : fixtures) {
    auto r = db::runMigrations(connection, QString::fromLatin1(database), QString::fromLatin1(database), migrations);
    if (!r.ok) {
      if (error) *error = r.error;
      return false;
    }
  }
  // The client's checks over the tables above, once their owners have made them.
  if (auto r = db::migrateClientAdmin(connection); !r.ok) {
    if (error) *error = r.error;
    return false;
  }
  // The && chain stops at the first failure, so error keeps the reason of the step that failed.
  return migrateHostDatabase(connection, error) && migrateOrderSourceFixtures(connection, error) &&
         migrateHisFixtures(connection, error);
}

namespace {
// Applies to new hashes for which the caller names no count. verifyPassword does not read it: each
// stored hash carries its own count, so hashes made under another value still match.
int hashIterations = 120000;
}  // namespace

// On the core library's HMAC: the network library, which has the same function, is then not
// loaded by every program that checks a password.
QByteArray derivePasswordKey(const QByteArray& password, const QByteArray& salt, int iterations, qsizetype length) {
  // This is PBKDF2 with HMAC-SHA-256. The password is the HMAC key and is set once; reset() below
  // clears only the message and keeps the key.
  QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password);
  QByteArray key;
  // Each block adds 32 bytes and blocks are numbered from 1. A length of 32 takes one block; a
  // length of 40 would take two, and the 64 bytes would then be cut to 40.
  for (quint32 block = 1; key.size() < length; ++block) {
    QByteArray u = salt;
    // Appends the block number as four bytes, highest first, so block 1 adds 00 00 00 01 to the
    // salt. PBKDF2 fixes this order; another one would give different keys.
    for (int shift = 24; shift >= 0; shift -= 8) u.append(static_cast<char>((block >> shift) & 0xFF));
    mac.reset();
    mac.addData(u);
    u = mac.result();
    QByteArray t = u;
    // Starts at 1 because the HMAC above was the first round: a count of 1000 runs 999 more here.
    // Each round hashes the result of the one before and is XORed into t, so the rounds must run
    // one after another and none can be left out.
    for (int i = 1; i < iterations; ++i) {
      mac.reset();
      mac.addData(u);
      u = mac.result();
      for (qsizetype j = 0; j < t.size(); ++j) t[j] = static_cast<char>(t[j] ^ u[j]);
    }
    key.append(t);
  }
  key.truncate(length);
  return key;
}

// 1000 is also the lowest count verifyPassword accepts. A setting of 10 becomes 1000; without the
// floor, new hashes would be stored that no password could match.
void setHashIterations(int iterations) { hashIterations = std::max(iterations, 1000); }

QString hashPassword(const QString& password, int iterations) {
  // Zero or a negative count means the shared setting. A positive one is used as given, so it has
  // to lie between 1000 and 10000000, or verifyPassword will refuse the result.
  if (iterations <= 0) iterations = hashIterations;
  QByteArray salt(16, '\0');
  // Fills the 16 bytes as four 32-bit words, so the salt's size has to stay a multiple of 4: with
  // 18 bytes the last two would remain zero. A new salt for each call gives the same password a
  // different text each time.
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), salt.size() / 4);
  const QByteArray key =
      derivePasswordKey(password.toUtf8(), salt, iterations, 32);
  // Base64 has no '$', so the text splits back into exactly four parts. With a count of 120000 it
  // is 13 + 6 + 24 + 44 characters and three separators, 90 in all, which fits the 200 of the
  // PasswordHash column.
  return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
      .arg(iterations)
      .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64()));
}

bool verifyPassword(const QString& password, const QString& stored) {
  const QStringList parts = stored.split(QLatin1Char('$'));
  // An empty text splits into one part, so a row without a hash matches no password.
  if (parts.size() != 4 || parts[0] != QStringLiteral("pbkdf2-sha256")) return false;
  bool numeric = false;
  const int iterations = parts[1].toInt(&numeric);
  // The count comes from the database and sets how long the check runs; the upper limit bounds
  // that time.
  if (!numeric || iterations < 1000 || iterations > 10000000) return false;
  // Strictly: a lenient decoder reads a stored hash with trailing text as a longer key, which a
  // password then matches by chance once in 256 tries.
  const auto strict = [](const QString& text) {
    // Text that does not decode becomes an empty array, which the test below turns into a
    // mismatch.
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
  };
  const QByteArray salt = strict(parts[2]);
  const QByteArray expected = strict(parts[3]);
  // An empty expected key must not get further: the derived key would be empty too, the loop would
  // compare nothing, and any password would match.
  if (salt.isEmpty() || expected.isEmpty()) return false;
  // Derived at the stored key's own length, so one index fits both arrays in the loop below.
  const QByteArray key = derivePasswordKey(password.toUtf8(), salt, iterations, expected.size());
  // Compared in constant time.
  unsigned char diff = 0;
  // Gathers the differing bits of all bytes instead of stopping at the first difference. A pair
  // such as 0x41 and 0x43 leaves 0x02 in diff, and no later byte can clear it.
  for (qsizetype i = 0; i < key.size(); ++i) diff |= static_cast<unsigned char>(key[i] ^ expected[i]);
  return key.size() == expected.size() && diff == 0;
}

bool addUser(db::Connection& connection, const NewUser& user, const QString& password, QString* error) {
  // The code is trimmed here and wherever it is stored, as checkUser trims the code it looks up.
  // The password is taken exactly as given, blanks included.
  if (user.code.trimmed().isEmpty() || password.isEmpty()) {
    if (error) *error = QStringLiteral("A user needs a code and a password.");
    return false;
  }
  if (!migrateShellDatabases(connection, error)) return false;
  // The name comes as last^first^middle. "DOE^JOHN" is filled up to three parts with an empty
  // middle name, so name[0] to name[2] can be read below; parts after the third are ignored.
  QStringList name = user.name.split(QLatin1Char('^'));
  while (name.size() < 3) name << QString();
  const auto& d = connection.dialect();
  // Begun before the doctor lookups, so that these reads and the writes that rest on them belong
  // together. The error returns below leave without reaching commit.
  db::Transaction t(connection);
  // Each upsert names the columns that identify a row, then all columns, then those to overwrite.
  // Adding a code that exists in the same department therefore replaces its name, right and
  // password, while columns not listed, such as OriginalDepartment, keep their values.
  const QString master = d.upsert(table(connection, "password", "tbPasswordMaster"), {QStringLiteral("EmployeeID")},
                                  {QStringLiteral("EmployeeID"), QStringLiteral("Lastname"), QStringLiteral("FirstName"),
                                   QStringLiteral("MiddleName")},
                                  {QStringLiteral("Lastname"), QStringLiteral("FirstName"), QStringLiteral("MiddleName")});
  const QString main = d.upsert(table(connection, "password", "tbPasswordMain"),
                                {QStringLiteral("EmployeeID"), QStringLiteral("DepartmentID")},
                                {QStringLiteral("EmployeeID"), QStringLiteral("DepartmentID"),
                                 QStringLiteral("Right_Code1"), QStringLiteral("PasswordHash")},
                                {QStringLiteral("Right_Code1"), QStringLiteral("PasswordHash")});
  // Only collected here and run at the end, so a refused doctor link returns before any user row
  // has been written.
  std::vector<Statement> statements{
      Statement(master, {user.code.trimmed(), name[0].trimmed(), name[1].trimmed(), name[2].trimmed()}),
      Statement(main, {user.code.trimmed(), user.department, user.rightCode, hashPassword(password)})};
  if (!user.doctorId.trimmed().isEmpty()) {
    // One doctor row per ID (the table has no key of its own here): the user is linked to it
    // unless another user holds it. That user signs as this doctor; a new link would put the
    // doctor's results under someone else's name.
    const QString doctors = table(connection, "build_file", "tbCoDoctor");
    auto holder = connection.exec(Statement(QStringLiteral("SELECT UserID FROM %1 WHERE DoctorID = ? AND UserID IS NOT NULL "
                                                           "AND TRIM(UserID) <> '' AND TRIM(UserID) <> ?")
                                                .arg(doctors),
                                            {user.doctorId.trimmed(), user.code.trimmed()}));
    if (!holder.ok()) {
      if (error) *error = holder.error();
      return false;
    }
    if (holder.next()) {
      if (error)
        *error = QStringLiteral("Doctor ID %1 belongs to user %2: a user is not linked to another user's doctor row.")
                     .arg(user.doctorId.trimmed(), holder.text(QStringLiteral("UserID")).trimmed());
      return false;
    }
    // Ends this cursor before the next statement runs on the same connection; existing is emptied
    // in the same way below.
    holder = {};
    // A row already there (a doctor of the HIS, who requested and signed under that name) keeps
    // its name and its other columns: the link adds the user and the doctor's right. Only the
    // user's own row follows the user's new name.
    auto existing = connection.exec(Statement(
        QStringLiteral("SELECT LastName, FirstName, MiddleName, UserID FROM %1 WHERE DoctorID = ?").arg(doctors),
        {user.doctorId.trimmed()}));
    if (!existing.ok()) {
      if (error) *error = existing.error();
      return false;
    }
    if (existing.next()) {
      // Copied out now, because the cursor is emptied before the names are used in the refusal
      // message.
      const QString rowName[3] = {existing.text(QStringLiteral("LastName")).trimmed(),
                                  existing.text(QStringLiteral("FirstName")).trimmed(),
                                  existing.text(QStringLiteral("MiddleName")).trimmed()};
      const bool own = existing.text(QStringLiteral("UserID")).trimmed() == user.code.trimmed();
      bool same = true;
      // Blanks at the ends and case do not count, so "Doe" equals "DOE". A part left out counts as
      // empty: "DOE^JOHN" differs from a row that also has a middle name.
      for (int i = 0; i < 3; ++i) same = same && rowName[i].compare(name[i].trimmed(), Qt::CaseInsensitive) == 0;
      existing = {};
      // A different name is refused only on a row that is not yet this user's. On the user's own
      // row it is taken as a new name and written by the longer UPDATE below.
      if (!same && !own) {
        if (error)
          *error = QStringLiteral(
                       "Doctor ID %1 is %2^%3^%4, not %5^%6^%7: a user linked to a doctor row keeps that "
                       "doctor's name (give --name \"%2^%3^%4\", or another doctor ID).")
                       .arg(user.doctorId.trimmed(), rowName[0], rowName[1], rowName[2], name[0].trimmed(),
                            name[1].trimmed(), name[2].trimmed());
        return false;
      }
      // The same test picks the statement and its values, and the two must stay in step: the
      // user's own row takes five values, any other row two, with the doctor ID last in both.
      statements.emplace_back(
          own ? QStringLiteral(
                    "UPDATE %1 SET UserID = ?, Status = 'A', Radiologist = 'Y', LastName = ?, FirstName = ?, "
                    "MiddleName = ? WHERE DoctorID = ?")
                    .arg(doctors)
              : QStringLiteral("UPDATE %1 SET UserID = ?, Status = 'A', Radiologist = 'Y' WHERE DoctorID = ?")
                    .arg(doctors),
          own ? QVariantList{user.code.trimmed(), name[0].trimmed(), name[1].trimmed(), name[2].trimmed(),
                             user.doctorId.trimmed()}
              : QVariantList{user.code.trimmed(), user.doctorId.trimmed()});
    } else {
      existing = {};
      // Only a new row gets Sonologist 'N'; the updates above leave that column as it was.
      statements.emplace_back(QStringLiteral("INSERT INTO %1 (DoctorID, LastName, FirstName, MiddleName, Status, "
                                             "Radiologist, Sonologist, UserID) VALUES (?, ?, ?, ?, 'A', 'Y', 'N', ?)")
                                  .arg(doctors),
                              QVariantList{user.doctorId.trimmed(), name[0].trimmed(), name[1].trimmed(),
                                           name[2].trimmed(), user.code.trimmed()});
    }
  }
  // Runs the user's two rows first and the doctor row, if there is one, last. The first failure
  // returns before the commit.
  for (const Statement& s : statements) {
    auto c = connection.exec(s);
    if (!c.ok()) {
      if (error) *error = c.error();
      return false;
    }
  }
  if (!t.commit()) {
    if (error) *error = QStringLiteral("The user could not be stored.");
    return false;
  }
  return true;
}

int userCount(db::Connection& connection) {
  // Counts rows with a password, not people: an employee with a password in two departments counts
  // twice. When no row comes back the answer is 0.
  auto c = connection.exec(Statement(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE PasswordHash IS NOT NULL")
                                         .arg(table(connection, "password", "tbPasswordMain"))));
  return c.next() ? c.value(0).toInt() : 0;
}

std::optional<UserRecord> checkUser(db::Connection& connection, const QString& code, const QString& password,
                                    QString* error) {
  // Only the first row is checked, and the sort puts the row of department IMG ahead of one that
  // merely has it as home department. A user with both must give the IMG row's password. The LEFT
  // JOIN keeps users who have no name row in tbPasswordMaster.
  auto c = connection.exec(Statement(
      // A user of imaging: the row of that department, or a row whose home department it is (as
      // the rows imported from the HIS are kept).
      QStringLiteral("SELECT m.PasswordHash, p.Lastname, p.FirstName, p.MiddleName FROM %1 m LEFT JOIN %2 p "
                     "ON p.EmployeeID = m.EmployeeID WHERE m.EmployeeID = ? AND (m.DepartmentID = ? OR "
                     "m.OriginalDepartment = ?) ORDER BY CASE WHEN m.DepartmentID = ? THEN 0 ELSE 1 END")
          .arg(table(connection, "password", "tbPasswordMain"), table(connection, "password", "tbPasswordMaster")),
      {code.trimmed(), QStringLiteral("IMG"), QStringLiteral("IMG"), QStringLiteral("IMG")}));
  if (!c.ok()) {
    if (error) *error = c.error();
    return std::nullopt;
  }
  // An unknown code and a wrong password give the same message, so the answer does not tell which
  // codes exist.
  if (!c.next() || !verifyPassword(password, c.text(QStringLiteral("PasswordHash")))) {
    if (error) *error = QStringLiteral("Wrong user code or password.");
    return std::nullopt;
  }
  UserRecord user;
  user.employeeCode = code.trimmed();
  // The outer trim removes the blank left by a missing middle name: "Doe, John " becomes "Doe,
  // John".
  user.employeeName = QStringLiteral("%1, %2 %3")
                          .arg(c.text(QStringLiteral("Lastname")).trimmed(), c.text(QStringLiteral("FirstName")).trimmed(),
                               c.text(QStringLiteral("MiddleName")).trimmed())
                          .trimmed();
  // Comes after the password check and cannot fail the login: with no row the company name is left
  // unset, and with several the first is taken.
  auto company = connection.exec(
      Statement(QStringLiteral("SELECT company FROM %1").arg(table(connection, "patient_data", "tbhospitalinfo"))));
  if (company.next()) user.companyName = company.text(QStringLiteral("company")).trimmed();
  return user;
}

}  // namespace tavren::shell

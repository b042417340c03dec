/*
 * Builds and runs the SQL behind the patient register and the registration list.
 * PatientSearchStatement and RegistrationsStatement only put together text and bound values for a
 * caller to execute; PatientSearchRow and ReadRegistration then turn the row under the cursor into
 * values, by column name. The remaining database functions execute at once and report a failure
 * through an error pointer that may be null and is left untouched on success.
 * AccessionNumberProblem and RegistrationPatientProblem return the reason against a registration
 * as text; InsertRegistration does not call them.
 */
#include "RegistrationData.h"

#include "platform/dicom/DicomAnswerValues.h"

namespace tavren::client {

namespace {

// A name box as a "begins with" pattern: the clerk's "%" and "_" stay wildcards, "*" is a plain
// character, and the escape character of the dialect's LIKE matches only itself.
QString beginsWithPattern(const QString& typed) {
  QString pattern = db::Dialect::textValue(typed);
  // Doubling comes before the closing "%" and touches backslashes alone: O\B becomes O\\B%, while
  // SM_TH becomes SM_TH% and still finds SMITH.
  pattern.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  return pattern + QLatin1Char('%');
}

// NULL is tested before the text is read, so the columns of an absent patient row become empty
// strings.
QString registerCell(const db::Cursor& c, const char* column) {
  return c.value(QString::fromLatin1(column)).isNull() ? QString() : c.text(QString::fromLatin1(column));
}

}  // namespace

QDate ParseTypedDate(const QString& text) {
  const QString t = text.trimmed();
  // The first format that gives a valid date wins, the month leading: 3/7/1980 is 7 March 1980,
  // while 13/7/1980 fits neither format and ends as an invalid date.
  for (const char* format : {"M/d/yyyy", "yyyy-MM-dd"}) {
    const QDate d = QDate::fromString(t, QString::fromLatin1(format));
    if (d.isValid()) return d;
  }
  return {};
}

QString ListDateText(const QDate& date) { return date.isValid() ? date.toString(QStringLiteral("MM/dd/yyyy")) : QString(); }

std::optional<db::Statement> PatientSearchStatement(const db::Dialect& dialect, const PatientRegisterBoxes& boxes,
                                                    QString* why) {
  if (boxes.LastName.isEmpty()) {
    if (why) *why = QStringLiteral("Enter the last name.");
    return std::nullopt;
  }
  // WHERE 1=1 lets each condition start with AND, whichever boxes are filled. Placeholders are
  // filled by position, so a condition and its bind must stay together and in the same order.
  db::Statement s(QStringLiteral("SELECT P.PatientID, P.Name_Last, P.Name_First, P.Name_Middle, P.Sex, P.DateOfBirth "
                                 "FROM DICOM.PatientTable P WHERE 1=1"));
  if (!boxes.PatientID.isEmpty()) {
    s.sql += QStringLiteral(" AND ") + dialect.textEquals(QStringLiteral("P.PatientID"));
    s.bind(db::Dialect::textValue(boxes.PatientID));
  }
  s.sql += QStringLiteral(" AND ") + dialect.textLike(QStringLiteral("P.Name_Last"));
  s.bind(beginsWithPattern(boxes.LastName));
  if (!boxes.BirthDate.isEmpty()) {
    const QDate born = ParseTypedDate(boxes.BirthDate);
    // An unreadable date stops the search; leaving the condition out would list patients of every
    // birth date.
    if (!born.isValid()) {
      if (why) *why = QStringLiteral("Please enter the valid Birthdate .");
      return std::nullopt;
    }
    s.sql += QStringLiteral(" AND P.DateOfBirth = ?");
    s.bind(born);
  }
  // An empty box adds no condition at all: a NULL middle name matches no LIKE pattern, so even a
  // bare "%" would hide that patient.
  if (!boxes.MiddleName.isEmpty()) {
    s.sql += QStringLiteral(" AND ") + dialect.textLike(QStringLiteral("P.Name_Middle"));
    s.bind(beginsWithPattern(boxes.MiddleName));
  }
  if (!boxes.FirstName.isEmpty()) {
    s.sql += QStringLiteral(" AND ") + dialect.textLike(QStringLiteral("P.Name_First"));
    s.bind(beginsWithPattern(boxes.FirstName));
  }
  if (!boxes.Sex.isEmpty()) {
    s.sql += QStringLiteral(" AND P.Sex = ?");
    s.bind(boxes.Sex);
  }
  return s;
}

// The cells follow the SELECT list of PatientSearchStatement, and the cursor must already stand on
// a row. A NULL birth date becomes an empty cell.
QStringList PatientSearchRow(db::Cursor& cursor) {
  const auto born = cursor.value(QStringLiteral("DateOfBirth")).isNull() ? std::nullopt : cursor.date(QStringLiteral("DateOfBirth"));
  return {registerCell(cursor, "PatientID"), registerCell(cursor, "Name_Last"), registerCell(cursor, "Name_First"),
          registerCell(cursor, "Name_Middle"), registerCell(cursor, "Sex"), born ? ListDateText(*born) : QString()};
}

// The checks run from lowest to highest precedence, each overwriting the word before it: with last
// name and first name both empty, the message asks for the first name. Middle name and sex are not
// required.
QString AddNewMissingField(const PatientRegisterBoxes& boxes) {
  QString word;
  if (boxes.PatientID.isEmpty()) word = QStringLiteral("Patient ID.");
  if (boxes.LastName.isEmpty()) word = QStringLiteral("Lastname");
  if (boxes.BirthDate.isEmpty()) word = QStringLiteral("Birthdate ");
  else if (!ParseTypedDate(boxes.BirthDate).isValid()) word = QStringLiteral("valid Birthdate ");
  if (boxes.FirstName.isEmpty()) word = QStringLiteral("FirstName ");
  return word.isEmpty() ? QString() : QStringLiteral("Please enter the ") + word + QLatin1Char('.');
}

// False means either no such patient or a failed query, so a caller has to look at error before
// taking the ID as free.
bool PatientIdExists(db::Connection& connection, const QString& patientId, QString* error) {
  db::Cursor c = connection.exec(db::Statement(
      QStringLiteral("SELECT PatientID FROM DICOM.PatientTable WHERE ") + connection.dialect().textEquals(QStringLiteral("PatientID")),
      {db::Dialect::textValue(patientId)}));
  if (!c.ok()) {
    if (error) *error = c.error();
    return false;
  }
  return c.next();
}

bool InsertRegisterPatient(db::Connection& connection, const PatientRegisterBoxes& boxes, QString* error) {
  // A birth date that does not parse is stored as NULL, not refused; AddNewMissingField is where
  // such a date is reported.
  const QDate born = ParseTypedDate(boxes.BirthDate);
  // Values match the column list by position, with birth date and sex between the last and the
  // first name, so both lists have to change together.
  db::Cursor c = connection.exec(db::Statement(
      QStringLiteral("INSERT INTO DICOM.PatientTable (PatientID, Name_Last, DateOfBirth, Sex, Name_First, Name_Middle) "
                     "VALUES (?, ?, ?, ?, ?, ?)"),
      {boxes.PatientID, boxes.LastName.toUpper(), born.isValid() ? QVariant(born) : QVariant(), boxes.Sex,
       boxes.FirstName.toUpper(), boxes.MiddleName.toUpper()}));
  if (!c.ok() && error) *error = c.error();
  return c.ok();
}

// A missing value still gives a cell, a lone blank where the display blank is added, so the ten
// positions never shift. The ID carries no display blank.
QStringList RegistrationRow::cells() const {
  const QString blank = QStringLiteral(" ");
  return {ID,
          blank + (RegDate.isValid() ? RegDate.toString(QStringLiteral("MM/dd/yyyy hh:mm:ss")) : QString()),
          blank + PatientID,
          LastName,
          FirstName,
          MiddleName,
          Sex,
          blank + ListDateText(BirthDate),
          blank + AccessionNumber,
          blank + Status};
}

// The outer join keeps a registration whose patient has no row in PatientTable; its name, sex and
// birth date are then NULL.
std::optional<db::Statement> RegistrationsStatement(const QString& regDateText, QString* why) {
  db::Statement s(QStringLiteral(
      "SELECT R.ID, R.RegDate, R.PatientID, P.Name_Last, P.Name_First, P.Name_Middle, P.Sex, P.DateOfBirth, "
      "R.AccessionNumber, R.Status FROM DICOM.Registration R LEFT OUTER JOIN DICOM.PatientTable P "
      "ON R.PatientID = P.PatientID WHERE 1=1"));
  if (!regDateText.trimmed().isEmpty()) {
    const QDate day = ParseTypedDate(regDateText);
    if (!day.isValid()) {
      if (why) *why = QStringLiteral("\"") + regDateText + QStringLiteral("\" is no date (mm/dd/yyyy).");
      return std::nullopt;
    }
    // After the day's first moment: a registration stamped at midnight itself is not listed.
    s.sql += QStringLiteral(" AND R.RegDate > ? AND R.RegDate < ?");
    // For 1/31/2024 the bounds are midnight of January 31 and midnight of February 1, as addDays
    // carries over the month end. The lower bound goes first, like its placeholder.
    s.bind(QDateTime(day, QTime(0, 0))).bind(QDateTime(day.addDays(1), QTime(0, 0)));
  }
  s.sql += QStringLiteral(" ORDER BY R.ID");
  return s;
}

// Reads the current row without moving the cursor, so next() must have succeeded before. A NULL
// date leaves its field invalid, which cells() shows as empty.
RegistrationRow ReadRegistration(db::Cursor& cursor) {
  RegistrationRow r;
  const auto cell = [&](const char* column) { return registerCell(cursor, column); };
  r.ID = cell("ID");
  if (!cursor.value(QStringLiteral("RegDate")).isNull())
    if (auto at = cursor.dateTime(QStringLiteral("RegDate"))) r.RegDate = *at;
  r.PatientID = cell("PatientID");
  r.LastName = cell("Name_Last");
  r.FirstName = cell("Name_First");
  r.MiddleName = cell("Name_Middle");
  r.Sex = cell("Sex");
  if (!cursor.value(QStringLiteral("DateOfBirth")).isNull())
    if (auto born = cursor.date(QStringLiteral("DateOfBirth"))) r.BirthDate = *born;
  r.AccessionNumber = cell("AccessionNumber");
  r.Status = cell("Status");
  return r;
}

// ID and Status are not in the column list and are left to the table. Other patients with the same
// accession number are not looked for here; AccessionOtherPatients finds them.
bool InsertRegistration(db::Connection& connection, const QString& patientId, const QString& accession,
                        const QDateTime& now, QString* error) {
  db::Cursor c = connection.exec(db::Statement(
      QStringLiteral("INSERT INTO DICOM.Registration (RegDate, PatientID, AccessionNumber, StudyCode, StudyDescription) "
                     "VALUES (?, ?, ?, '', '')"),
      {now, patientId, accession}));
  if (!c.ok() && error) *error = c.error();
  return c.ok();
}

QStringList AccessionOtherPatients(db::Connection& connection, const QString& accession, const QString& patientId,
                                   QString* error) {
  // Grouping lists a patient once, placed by the earliest registration: IDs 5 for B, 7 for A and 9
  // for B give B, A.
  db::Cursor c = connection.exec(db::Statement(
      QStringLiteral("SELECT PatientID, MIN(ID) AS First FROM DICOM.Registration WHERE AccessionNumber = ? "
                     "AND PatientID <> ? GROUP BY PatientID ORDER BY First"),
      {accession, patientId}));
  QStringList out;
  while (c.next()) out << c.text(QStringLiteral("PatientID")).trimmed();
  // The loop ends on a failure as well as after the last row, so the state is checked afterwards;
  // IDs read until then are still returned.
  if (!c.ok() && error) *error = c.error();
  return out;
}

QString AccessionNumberProblem(const QString& accession) {
  // DicomValueText changes a text that cannot stand as one value, so any difference from the input
  // gives such a character away.
  if (dicom::DicomValueText(accession) != accession)
    return QStringLiteral("An accession number cannot hold a backslash or a control character.");
  // The worklist leaves out a registration whose number does not fit: registered, it would wait
  // for a modality that never sees it.
  if (const QString why = dicom::DicomOrderIdentityProblem(accession, QString(), true); !why.isEmpty())
    return QStringLiteral("The accession number cannot be registered: ") + why + QLatin1Char('.');
  return {};
}

// An empty result means yes only when error was not set, since a failed read returns empty too.
QString RegistrationPatientProblem(db::Connection& connection, const QString& patientId, QString* error) {
  if (const QString why = dicom::DicomOrderIdentityProblem(QString(), patientId); !why.isEmpty())
    return QStringLiteral("The patient cannot be registered: ") + why + QLatin1Char('.');
  // The patient as the registration list joins it.
  db::Cursor c = connection.exec(db::Statement(
      QStringLiteral("SELECT Name_Last, Name_First, Name_Middle FROM DICOM.PatientTable WHERE PatientID = ?"),
      {patientId}));
  // next() is false both for no row and for a failure; ok() tells them apart, so a database error
  // is not reported as an unknown patient.
  if (!c.next()) {
    if (!c.ok()) {
      if (error) *error = c.error();
      return {};
    }
    return QStringLiteral("No patient has the ID %1: register the patient first.").arg(patientId);
  }
  // The empty third component keeps the middle name in the fourth, as in the worklist answer, so
  // the name tested is the one a modality would get.
  const QString name = dicom::DicomPersonName({registerCell(c, "Name_Last"), registerCell(c, "Name_First"), QString(),
                                               registerCell(c, "Name_Middle")});
  if (const QString why = dicom::DicomOrderPatientProblem(patientId, name); !why.isEmpty())
    return QStringLiteral("Patient %1 cannot be registered: %2.").arg(patientId, why);
  return {};
}

QString AccessionInUseText(const QString& accession, const QStringList& others) {
  // The two-argument arg() fills both markers in one pass, so a "%2" inside the accession number
  // stays plain text.
  return QStringLiteral("Accession number %1 is already registered for patient %2.")
      .arg(accession, others.join(QStringLiteral(", ")));
}

bool DeleteRegistration(db::Connection& connection, const QString& id, QString* error) {
  // Text that is no number returns true without running a statement or setting error; surrounding
  // blanks are allowed, so " 42 " deletes registration 42.
  bool number = false;
  const qlonglong value = id.trimmed().toLongLong(&number);
  if (!number) return true;
  db::Cursor c = connection.exec(db::Statement(QStringLiteral("DELETE FROM DICOM.Registration WHERE ID = ?"), {value}));
  if (!c.ok() && error) *error = c.error();
  return c.ok();
}

}  // namespace tavren::client

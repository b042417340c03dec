#pragma once
// The front desk's statements, without windows: the patient search and the new patient of the
// patient register, and the registrations of the registration worklist (list, register, delete).
// Every value is bound; names in a search compare without regard to case, "%" and "_" keep their
// wildcard meaning and "*" is a plain character; birth dates are typed as month/day/year and
// bound as dates.

#include "platform/db/Connection.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tavren::client {

// A birth date as the clerk types it (month/day/year, or yyyy-mm-dd); invalid when it is none.
QDate ParseTypedDate(const QString& text);
// A date as the lists show it: "mm/dd/yyyy".
QString ListDateText(const QDate& date);

// The boxes of the patient register window.
struct PatientRegisterBoxes {
  QString PatientID, LastName, BirthDate, MiddleName, FirstName;
  QString Sex;  // "M", "F" or empty
};

// The search over PatientTable, or nothing with why set (the message the window shows).
std::optional<db::Statement> PatientSearchStatement(const db::Dialect& dialect, const PatientRegisterBoxes& boxes,
                                                    QString* why);
// One found patient: PatientID, name_last, name_first, name_middle, sex, dateofbirth.
QStringList PatientSearchRow(db::Cursor& cursor);

// What "&Add New" must say before anything runs: "Please enter the " + word + ".", with the word
// of the last failing check; empty when every box needed holds a value.
QString AddNewMissingField(const PatientRegisterBoxes& boxes);
// Whether a patient has that ID already (compared as the database compares text).
bool PatientIdExists(db::Connection& connection, const QString& patientId, QString* error);
// The new patient: names upper-cased, ID as typed, birth date bound as a date.
bool InsertRegisterPatient(db::Connection& connection, const PatientRegisterBoxes& boxes, QString* error);

// One row of the registration list, values without the list's display blanks.
struct RegistrationRow {
  QString ID;
  QDateTime RegDate;
  QString PatientID, LastName, FirstName, MiddleName, Sex;
  QDate BirthDate;
  QString AccessionNumber, Status;
  // The ten cells of the list, the display blanks included.
  QStringList cells() const;
};

// The registrations of a date typed as month/day/year (from its midnight, inclusive, to the next
// one), or every registration when the text is empty; nothing with why set when the text is no
// date.
std::optional<db::Statement> RegistrationsStatement(const QString& regDateText, QString* why);
RegistrationRow ReadRegistration(db::Cursor& cursor);
// A new registration of the accession number for the patient, stamped now; Status from the
// column's default.
bool InsertRegistration(db::Connection& connection, const QString& patientId, const QString& accession,
                        const QDateTime& now, QString* error);
// The other patients (their IDs, in registration order) already registered with that accession
// number, compared as the database compares text; empty when none. Two patients under one
// accession number would share one study at a modality that keeps its number as the UID.
QStringList AccessionOtherPatients(db::Connection& connection, const QString& accession, const QString& patientId,
                                   QString* error);
// Why a typed accession number cannot be registered: a backslash (or a control character)
// would part it into two values at every modality, and one longer than the attribute holds is
// never answered (a full UID aside, which the worklist answers as the Study Instance UID). Empty
// for one that can.
QString AccessionNumberProblem(const QString& accession);
// Why the patient of that ID cannot be registered: no such patient (none the registration list
// joins to it), no patient name, or an ID longer than the attribute holds; the worklist answers
// none of these. Empty for one that can be, and when the database cannot be read (`error` set).
QString RegistrationPatientProblem(db::Connection& connection, const QString& patientId, QString* error);
// What a registration whose accession number other patients already hold is warned of.
QString AccessionInUseText(const QString& accession, const QStringList& others);
// Deletes the registration of that ID; an ID that is no number deletes nothing.
bool DeleteRegistration(db::Connection& connection, const QString& id, QString* error);

}  // namespace tavren::client

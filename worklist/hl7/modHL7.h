#pragma once
// HL7 order files: a hospital system drops HL7 version 2 files ("*.HL7") into the HL7 folder,
// each holding one message or more, each message one order or more (an ORC/OBR group each, all
// of the message's patient). Every order becomes a row of the Orders table of the DICOM database
// and the file moves into "bak\<year><month><day>" (unpadded) inside that folder. An order that
// cancels (ORC-1 "CA", "DC" or "OC") removes the row of its number and patient; a new order for a
// number the patient already holds ("NW" again, "XO") replaces that row. A file any of whose
// orders cannot be used (no MSH, PID and ORC or OBR, no patient) stores nothing and moves into
// "error" there, its reason logged.
//
// "|" and "^" are fixed, and each value is taken off the line with TakeWord in the field order
// the hospital systems write, so a field 4 of OBR without "^" shifts the later OBR values. A
// value that goes into a DICOM attribute is the part of its field that attribute means (the ID
// of a PID-3 or ORC-2, the text of an OBR-4, a doctor's name as a person name) with the HL7
// escapes undone; a modality would otherwise write "^^^HOSP" into its images. A decoded character
// that would split the DICOM value becomes a blank: a backslash (or a control character) in any
// value, and also "^" and "=" in a component of a person name, so "O\S\BRIEN" is the family
// name "O BRIEN".

#include "platform/db/Connection.h"
#include "platform/db/Migrations.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace tavren::worklist {

using LogFunction = std::function<void(const QString&)>;

// The values of one file, as read; the test run's summary line shows them.
struct HL7Order {
  QString OrderControl;  // ORC-1 in upper case ("NW", "CA", "XO"...); empty without one
  QString OrderDate;  // ORC-9 or OBR-7, whichever segment of its group came last
  QString PatID;      // PID-3: the first repetition's ID (CX.1)
  QString PatIDIssuer;  // PID-3: its assigning authority (CX.4)
  QString FullName;  // PID-5 whole
  QString PatNameL, PatNameF, PatNameM;
  QString BirthDate;
  QString PatSex;
  QString Agency;  // never in the file; stored empty
  QString ExaminationCode, Examination;  // OBR-4: code and text
  QString AccessionNum;  // ORC-2 or OBR-2, whichever segment of its group came last
  QString CompanyCode;   // never in the file; stored empty
  QString RequestingPhysician;  // PV1-8 as a person name
  QString Modality;
  QString StepID;               // OBR-20
  QString PerformingPhysician;  // OBR-34 as a person name
  QString HL7Text;  // every line of its message, back to back
  // What makes the file an order: its first segment is an MSH with a message type (MSH-9),
  // and it holds a PID and an ORC or OBR.
  bool StartsWithMSH = false;
  bool HasPID = false;
  bool HasOrderSegment = false;
};

// A value with the HL7 escapes (\F\ \S\ \T\ \R\ \E\ \Xhh..\) undone; formatting escapes
// (\H\, \N\, \.br\ ...) are dropped. The bytes of \Xhh..\ are in the file's character set,
// `codePage` as DecodeHL7Bytes gives it.
QString HL7Unescape(const QString& value, const QByteArray& codePage = {});

// Reads the segments of one message. Lines end at CR or CR LF; a lone LF stays in its line. One
// order for each ORC/OBR group (an ORC or OBR opens the next where the group read so far already
// has one of its kind), each with the patient of the message's PID and PV1; one without an
// order segment when the message has none.
std::vector<HL7Order> ReadHL7Orders(const QString& text, const QByteArray& codePage = {});
// The first of them.
HL7Order ReadHL7Order(const QString& text, const QByteArray& codePage = {});

// One message of a file, read in its own character set (DecodeHL7Bytes).
struct HL7Message {
  QString text;
  QByteArray codePage;
};
// The messages of a file: each starts at a segment "MSH|" (text before the first MSH is a
// message of its own, which is no order).
std::vector<HL7Message> SplitHL7Messages(const QByteArray& bytes);

// True for an order that cancels one held: ORC-1 "CA", "DC" or "OC".
bool IsHL7Cancel(const HL7Order& order);

// The file's bytes as text: UTF-16 or UTF-32 where its first bytes show it; else by the character
// set its MSH-18 declares, for every single-byte and Unicode set HL7 names ("8859/1" to
// "8859/9", "8859/15", "ISO IR14", "UNICODE UTF-8"; also their ISO-IR and DICOM names such as
// "ISO IR100" and "ISO_IR 126"); undeclared or ASCII: UTF-8 where the bytes are valid UTF-8,
// else the system code page, which also reads a set this reader does not know. `codePage`
// receives the set read (empty for undeclared or ASCII text).
QString DecodeHL7Bytes(const QByteArray& bytes, QByteArray* codePage = nullptr);
// Bytes in a code page DecodeHL7Bytes gives, as text.
QString DecodeHL7Text(const QByteArray& bytes, const QByteArray& codePage);

// Why the values read are no order a modality can use (empty for an order): a file of other
// bytes, a line of text or a cut MSH must never become a blank worklist entry, and an order
// without a patient ID or a patient name, or with an accession number or patient ID longer than
// its DICOM attribute holds, gives images the archive refuses or files under the wrong number.
// A cancel needs the patient ID and the number of the order it removes, not the name.
QString NotAnOrder(const HL7Order& order);

// The date texts as the Orders row receives them, by character position of the file's text:
// "MM/DD/YYYY HH:MM:SS" from YYYYMMDDHHMMSS, "MM/DD/YYYY" from YYYYMMDD. Missing characters
// leave their piece empty; the separators are always there.
QString OrderDateText(const QString& hl7Date);
QString BirthDateText(const QString& hl7Date);
// Such a text read month first. Empty time pieces count as 0 (a date given to the day or the
// minute); anything else that is not a date and time gives nothing.
std::optional<QDateTime> MonthFirstDateTime(const QString& text);

// The Orders table: its definition serves both the migration and the re-creation.
inline constexpr const char* kWorklistComponent = "worklist";
std::vector<db::Migration> worklistMigrations();
// Brings the worklist's tables in the DICOM database to their newest version.
db::MigrationResult migrateWorklistTables(db::Connection& connection);
// Drops Orders (all its rows are lost) and creates it and its four indexes again, each
// statement on its own: a failed one logs its error and the next runs.
void CreateOrdersTable(db::Connection& connection, const LogFunction& AppendLog);

// The folder of the "HL7 Folder:" box: a Linux path, or a drive path mapped through the
// drive map. `shown` is the box's text with its final separator, as the log shows paths.
struct HL7Folder {
  QString shown;
  QString dir;    // the directory on this machine
  QString error;  // why the box names no folder
  bool ok() const { return error.isEmpty(); }
};
HL7Folder ResolveHL7Folder(const QString& box);

// The "*.HL7" files directly in the folder (any case, no symbolic links), as the folder lists them.
QStringList ListHL7Files(const HL7Folder& folder, QString* error = nullptr);

// "bak\<year><month><day>" without leading zeros: 2024-03-05 gives "bak/202435".
QString DayFolder(const QString& dir, const QDate& day);
// Where files that are no order go, beside "bak".
QString ErrorFolder(const QString& dir);

struct ImportResult {
  enum class Outcome {
    Imported,   // stored and moved
    NotRead,    // the file could not be opened; it stays
    NotStored,  // the row could not be stored; the file stays
    NotMoved,   // the file could not be moved, so its row was undone; it stays
    NotAnOrder  // no order: moved into "error" inside the HL7 folder, nothing stored
  };
  Outcome outcome = Outcome::NotRead;
  QString error;
  QString backup;  // where the file went
  std::vector<HL7Order> orders;  // every order read, in file order
  bool imported() const { return outcome == Outcome::Imported; }
};

// Reads one file, stores each of its orders on `connection` (a cancel removes, a repeated number
// replaces) and moves the file into the day folder (a name taken there gets a numeric suffix),
// all in one transaction: when the move fails the rows are undone and the file waits for the
// next cycle. Logs the path, each value cut to its column, each date that is no date, each
// cancel and each replacement. A file any of whose orders cannot be used stores nothing and moves
// into the error folder; `error` then says why (and which message and order, in a file of more).
// `order` receives the first order's values read, `orders` in the result every one, even when
// nothing could be stored.
ImportResult ImportHL7File(db::Connection* connection, const HL7Folder& folder, const QString& name,
                           HL7Order& order, const LogFunction& AppendLog);

}  // namespace tavren::worklist

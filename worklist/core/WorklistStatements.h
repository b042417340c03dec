#pragma once
// The order sources' statements and the conditions a worklist request adds to them.
//
// A statement ends inside its WHERE clause; the conditions are appended as " AND ..." with
// every request value bound ("*" becomes "%" under LIKE; in a name "?" becomes "_"), then the ordering
// and the row cap of the mode. The custom statement and "Return this Query" run as typed.

#include "platform/db/Connection.h"
#include "platform/db/Dialect.h"
#include "platform/dicom/DicomDataSet.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <array>
#include <stdexcept>

namespace tavren::worklist {

// A request that cannot become a statement (a malformed date, a field box that is no column).
struct StatementError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct WorklistStatement {
  QString sql;  // empty: nothing to run
  QVariantList values;
  QString orderBy;
  int top = 0;  // the mode's own row cap; 0: none

  bool empty() const { return sql.trimmed().isEmpty(); }
  db::Statement statement(const db::Dialect& dialect) const {
    return db::Statement(sql + orderBy + (top > 0 ? dialect.limit(top) : QString()), values);
  }
  // How many rows the statement matches without its cap, to say how many a cut answer left out.
  db::Statement countStatement() const {
    return db::Statement(QStringLiteral("SELECT COUNT(*) FROM (") + sql + QStringLiteral(") matched"), values);
  }
  // The statement for the log: its text, then its bound values.
  QString describe(const db::Dialect& dialect) const;
};

// The TAVREN options read at each query.
struct TavrenOptions {
  bool includeSupply = false;  // "Include tagged supply"
  bool sectionBuild = false;   // "By XR-Section build"
};

// The order every source's orders are taken in, so that a limit cuts off the same ones each
// time: the latest scheduled first (an order without a date last), then by accession number.
// The names are the statements' own (TranD, RequestNum).
QString ScheduledOrder(const db::Dialect& d);

// Base statements of the fixed modes ("HOMIS", "CALDMOOR", "HL7", "PALVANE"), in the scheduled
// order; empty for the others.
WorklistStatement BaseStatement(const QString& mode, const db::Dialect& dialect);

// The ordering doctor as one name component from the doctor's own columns (DocL, DocF, DocM of
// the statements): "LAST,FIRST MIDDLE" (HOMIS), "LAST, FIRST" (the 2012 release's TAVREN);
// each column cleaned so that none of its characters opens another component or value. Empty
// where the order names no doctor.
QString DoctorComponent(const QString& last, const QString& first, const QString& middle, const QString& joiner,
                        bool withMiddle);

// The Caldmoor requests marked done, valid or not.
QString ExamsDoneSQL();

// The TAVREN statement for one requested modality, in the scheduled order; empty for a modality
// without request table.
WorklistStatement BuildTavrenRequestSQL(const QString& modality, const TavrenOptions& options,
                                        const db::Dialect& dialect);

// A name part of the TAVREN statement ("LastName", "FirstName", "MiddleName"): the registered
// patient's, else the cash patient's.
QString TavrenNameColumn(const db::Dialect& dialect, const char* part);

// The custom statement the conditions are appended to: as typed where it ends inside its WHERE
// clause; otherwise (no WHERE, or a GROUP BY, ORDER BY or the like after it) read as a table of
// its own, so that " AND ..." follows a WHERE and its result columns (those the field boxes
// name) are what the conditions compare.
QString CustomStatement(const QString& typed);

// True for a plain or alias-qualified column name ("HN", "ORD.dodate").
bool isColumnName(const QString& name);

// The condition builders, appending to a statement with their values bound.
class ConditionBuilder {
 public:
  explicit ConditionBuilder(const db::Dialect& dialect) : d_(dialect) {}

  void AddTextCondition(WorklistStatement& query, const QString& value, const QString& column) const;
  static QString StarToPercent(QString text);
  void AddMultiValueCondition(WorklistStatement& query, const dicom::DicomDataSet& level, uint16_t group,
                              uint16_t element, const QString& column) const;
  void AddDateTimeComparison(WorklistStatement& query, const QVariant& value, const QString& op,
                             const QString& column) const;
  // kind: the key holds dates (compared as date-and-time at midnight) or times.
  enum class Kind { DateTime, Date, Time };
  void AddDateRangeCondition(WorklistStatement& query, const dicom::DicomDataSet& level, uint16_t group,
                             uint16_t element, const QString& column, Kind kind = Kind::DateTime) const;
  void AddMultiValueCondition(WorklistStatement& query, const dicom::DicomDataSet& level, dicom::DicomTag tag,
                              const QString& column) const {
    AddMultiValueCondition(query, level, tag.group, tag.element, column);
  }
  void AddDateRangeCondition(WorklistStatement& query, const dicom::DicomDataSet& level, dicom::DicomTag tag,
                             const QString& column, Kind kind = Kind::DateTime) const {
    AddDateRangeCondition(query, level, tag.group, tag.element, column, kind);
  }
  // The step item's start date (0040,0002) and time (0040,0003) on one date-and-time column.
  void AddLinkedDateTimeCondition(WorklistStatement& query, const dicom::DicomDataSet& step,
                                  const QString& dbname) const;
  // The Patient's Name key: in its selecting component group (the alphabetic one, see
  // DicomNameKeyGroup), its surname (the text before the first "^") against `dbsurname` and
  // its forename (up to the second "^") against `dbforename`, each equal, or matching it where it
  // holds "*" (any run) or "?" (one character); an empty part or "*" adds nothing. Case and
  // trailing blanks are ignored, as every search of the suite does. An empty column text is a
  // part the source does not hold.
  void AddNameCondition(WorklistStatement& query, const dicom::DicomDataSet& level, const QString& dbsurname,
                        const QString& dbforename) const;
  // A key as a LIKE pattern ("\" escapes): "*" becomes "%", "?" becomes "_".
  static QString WildcardPattern(const QString& key);

 private:
  void AddNamePartCondition(WorklistStatement& query, const QString& part, const QString& column) const;

  const db::Dialect& d_;
};

// A failed order statement's reason (`error`), or where tables the mode ("TAVREN", "HOMIS",
// "CALDMOOR", "HL7", "PALVANE") reads are missing from the database, which ones and what makes
// them; `studyUids`: the radiology requests that keep generated Study UIDs count too.
// `comment`, where tables are missing: the first of them and where it was looked for, short
// enough for an Error Comment.
QString OrderSourceFailure(db::Connection& connection, const QString& mode, bool studyUids, const QString& error,
                           QString* comment = nullptr);

// DICOM DA and TM texts; nothing for a text that is no date or time.
std::optional<QDate> parseDicomDate(const std::string& text);
std::optional<QTime> parseDicomTime(const std::string& text);

}  // namespace tavren::worklist

#pragma once
// The few places where SQLite and PostgreSQL spell SQL differently. Statements are written once
// with "?" placeholders and ask the dialect for these pieces; identifiers are written unquoted
// (PostgreSQL folds them to lower case, SQLite compares them without regard to case), so the
// same text serves both. Every hook that takes a value takes it as a "?" placeholder: values
// are bound, never pasted into the text.

#include "ConnectionSettings.h"

#include <QString>

#include <optional>
#include <utility>
#include <QStringList>

namespace tavren::db {

enum class ColumnType { Text, Integer, BigInt, Date, Time, DateTime, Bytes };

class Dialect {
 public:
  explicit Dialect(Backend backend) : backend_(backend) {}
  Backend backend() const { return backend_; }

  // "DICOM.PatientTable": a table of a logical database.
  QString table(const QString& database, const QString& name) const;
  // A quoted identifier, for the few column names that are keywords ("Default").
  QString quoteIdentifier(const QString& name) const;

  // " LIMIT n" (appended at the end of a SELECT).
  QString limit(int rows) const;
  // a || b || c
  QString concat(const QStringList& parts) const;
  QString coalesce(const QString& expr, const QString& fallback) const;
  // An ORDER BY term: expr from the latest down, rows where it is NULL after all others.
  // SQLite and PostgreSQL say so with NULLS LAST; an ODBC source (SQL Server among them) does
  // not take it, so there a NULL test sorts first.
  QString descendingNullsLast(const QString& expr) const;

  // Text equality that ignores case, in every script, and trailing blanks; the value is one "?"
  // and should be bound through textValue(). SQLite's own UPPER, LOWER and LIKE fold ASCII
  // letters only, so there both sides go through kCaseFoldFunction, which every connection of
  // this layer registers; PostgreSQL's follow the database's locale (a C-locale database folds
  // ASCII only), so there they fold by caseFoldCollation() where the server has one.
  QString textEquals(const QString& column) const;
  // LIKE that ignores case (as textEquals) and trailing blanks, with "\" as escape; bind
  // likePattern(value).
  QString textLike(const QString& column) const;
  // The SQLite function a case-insensitive compare folds both sides by (Unicode case folding).
  static constexpr const char* kCaseFoldFunction = "tavren_casefold";
  // The PostgreSQL collation whose case mapping covers every script ("und-x-icu", "C.utf8"...),
  // as the connection found it on the server; empty: the database's own locale.
  const QString& caseFoldCollation() const { return caseFoldCollation_; }
  void setCaseFoldCollation(const QString& name) { caseFoldCollation_ = name; }
  // The key a person name is searched by, from its columns <stem>_Last, _First and _Middle: the
  // parts joined as DICOM writes a name ("LAST^FIRST^MIDDLE", trailing carets dropped), in
  // upper case, ordered by code point. An index on it (ArchiveSchema) serves a search by a
  // name's beginning as a range of keys (bound through keyRange).
  QString personNameKey(const QString& stem) const;
  // The key a text column is searched by (a Patient ID): in upper case without trailing blanks,
  // ordered by code point. An index on it (ArchiveSchema) serves a search for a value, or for a
  // value's beginning, before the comparison of textEquals or textLike picks the rows: bind the
  // key of a value as the low end of keyRange(value).
  QString textKey(const QString& column) const;
  // The range of keys (of a name or a text) that holds every one starting with `prefix` (plain
  // ASCII, compared as SQL's UPPER compares it): low <= key < high. Nothing for an empty or
  // non-ASCII prefix.
  static std::optional<std::pair<QString, QString>> keyRange(const QString& prefix);
  // The bound side of textEquals: the value without trailing blanks.
  static QString textValue(const QString& value);
  // Equality of a key as the archive keys its patients (a Patient ID): case counts, and blanks
  // around the value are the standard's padding. Bind keyValue(value); the same text on every
  // database.
  QString keyEquals(const QString& column) const;
  static QString keyValue(const QString& value);
  // A DICOM match value as LIKE pattern: "*" becomes "%", while "%", "_" and "\" of the value
  // match only themselves; trailing blanks are dropped.
  static QString likePattern(const QString& dicomValue);

  // An integer read from a text column: '' and non-numbers give 0, so such rows sort first
  // as they did in the original database.
  QString safeInteger(const QString& expr) const;

  // INSERT ... ON CONFLICT (keys) DO UPDATE SET updateColumns (or DO NOTHING when empty),
  // with one "?" per column in the order given. The keys need a unique index.
  QString upsert(const QString& table, const QStringList& keyColumns, const QStringList& columns,
                 const QStringList& updateColumns) const;

  // " FOR UPDATE" where a SELECT locks the rows it reads (PostgreSQL); SQLite's write
  // transaction locks the whole database instead.
  QString forUpdate() const;

  // The current local date and time as the database sees it.
  QString currentTimestamp() const;
  // expr moved by a number of days; days is an SQL expression (usually "?").
  QString addDays(const QString& expr, const QString& days) const;
  // The calendar day of a date-and-time expression, to compare with a bound QDate.
  QString datePart(const QString& expr) const;
  // The time of day of a date-and-time expression, to compare with a bound QTime.
  QString timeOfDay(const QString& expr) const;
  // A date column and a time column as one sortable date and time; NULL when either is NULL.
  QString dateAndTime(const QString& date, const QString& time) const;

  // DDL pieces.
  QString type(ColumnType type, int width = 0) const;
  QString identityColumn(const QString& name) const;
  QString createIndex(const QString& database, const QString& index, const QString& table,
                      const QStringList& columns, bool unique) const;

 private:
  // "expr" with the case-folding collation on PostgreSQL where there is one.
  QString folding(const QString& expr) const;

  Backend backend_;
  QString caseFoldCollation_;
};

}  // namespace tavren::db

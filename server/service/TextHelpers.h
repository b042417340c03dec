#pragma once
// The archive server's shared text routines: the person-name splitter, token cutting, safe
// file-name parts, folder helpers over logical paths ("D:\IMAGES\..."), and a monotonic
// stopwatch. None of them throws.

#include "platform/text/Words.h"

#include <QDate>
#include <QString>
#include <QTime>

#include <optional>

namespace tavren::server {

class ServerLog;

struct PersonNameParts {
  QString title;
  QString first;
  QString middle;
  QString last;
  QString extra;
};

namespace Utilities {

// Splits a person name ("ROE^ANNA^MAE", "ROE, ANNA", "Anna Mae ROE", "ROE_ANNA", ...) into the
// columns the database keeps. Quotes stay as they are; commas go, "^" and "_" become blanks.
// A NULL name gives empty parts and logs "No Name." when a log is given.
PersonNameParts SplitPersonName(const std::optional<QString>& name, ServerLog* log = nullptr);
// The separator of underscore names.
QString NamePartSeparator(const QString& ignored = QString());

using text::TakeToken;

// Blanks, "/", "'", "." and ":" become "_".
QString SafeFileName(const QString& value);
// Every single quote doubled (used where the stored path form expects it).
QString QuoteSQL(const QString& text);

// A statement in the SQL of the driver mode (DriverMode.txt): 0, SQL Server, as it is; 1, Oracle,
// logged as it came and then rewritten (upper case; CONVERT, "+", brackets and " AS " in Oracle's
// forms; a "SELECT  TOP n" limit as ROWNUM after its "WHERE 1=1", the rewritten text logged
// too); any other mode gives the empty text.
QString TranslateSQLDialect(const QString& sql, int driverMode, ServerLog* log = nullptr);

// "MM/DD/YYYY" and "hh:mm:ss", whatever the locale.
QString FormatDateMDY(const QDate& date);
QString FormatTimeHMS(const QTime& time);

// The text up to and including the last backslash; empty when there is none.
QString ParentFolder(const QString& path);
// Creates the folders of a logical path ("D:\A\B\file.dcm" makes D:\A and D:\A\B); the part
// after the last backslash is a file name and is never made. Nothing happens when the folder
// exists. False when the path maps to no place under a drive root or a folder cannot be made.
bool MakeFolderPath(const QString& path);
// True for an existing file (not a folder) / an existing folder (not a file).
bool FileExists(const QString& path);
bool FolderExists(const QString& path);

// Four upper-case hexadecimal digits (the last four for larger values).
QString HexWord(qint64 value);

// Monotonic timing of one piece of work.
void StartTimer();
float ElapsedSeconds();

}  // namespace Utilities
}  // namespace tavren::server

/*
 * Splits person names into columns, adapts SQL text, and handles archive paths and small formats.
 * SplitPersonName sets aside the groups after "=", picks one of four splitters by the separators
 * present, cleans the parts and puts the groups back. Path checks go through toFile, which maps a
 * logical path to a real one and may yield nothing. Several routines hand over to a release's
 * variant before doing their own work. The timer is one start time shared by all callers.
 */
#include "TextHelpers.h"

#include "ServerLog.h"
#include "ServerRelease.h"
#include "platform/files/DriveMap.h"

#include <QStringList>

#include <chrono>
#include <filesystem>

namespace tavren::server::Utilities {

namespace {

bool isNumeric(const QString& text) {
  bool ok = false;
  text.trimmed().toDouble(&ok);
  return ok;
}

// Text without cased letters, such as digits or ideographs, also passes.
bool isAllUpper(const QString& text) { return text == text.toUpper(); }

// Trimming comes last because a caret or underscore at either end has become a blank by then.
void cleanPart(QString& part) {
  part.remove(QLatin1Char(','));
  part.replace(QLatin1Char('^'), QLatin1Char(' '));
  part.replace(QLatin1Char('_'), QLatin1Char(' '));
  part = part.trimmed();
}

// Needs a comma in the name. "ROE, Anna^Mae" gives last "ROE", first "Anna" and middle "Mae"; the
// added carets let the later tokens come out empty when parts are absent.
void splitComma(QString name, PersonNameParts& p) {
  const qsizetype comma = name.indexOf(QLatin1Char(','));
  name += QStringLiteral("^^^^^");
  p.last = name.left(comma);
  // The comma and at most one blank after it are dropped.
  name = name.mid(comma + 1);
  if (name.startsWith(QLatin1Char(' '))) name.remove(0, 1);
  // A second comma ends the first name; otherwise the next caret does.
  p.first = TakeToken(name, name.contains(QLatin1Char(',')) ? QStringLiteral(",") : QStringLiteral("^"));
  p.middle = TakeToken(name, QStringLiteral("^"));
  p.title = TakeToken(name, QStringLiteral("^"));
}

void splitCaret(QString name, PersonNameParts& p) {
  const QString caret = QStringLiteral("^");
  name += QStringLiteral("^^^^^");
  p.last = TakeToken(name, caret);
  // A leading number is taken as an identifier in front of the family name: "123^ROE^Anna" gives
  // extra "123", last "(123) ROE" and first "Anna".
  if (!p.last.isEmpty() && isNumeric(p.last)) {
    p.extra = p.last;
    p.last = QStringLiteral("(") + p.extra + QStringLiteral(") ") + TakeToken(name, caret);
  }
  p.first = TakeToken(name, caret);
  p.middle = TakeToken(name, caret);
  p.title = TakeToken(name, caret);
  // A filled fourth part moves everything up one place: "ROE^Anna^Mae^Lee" ends with first "Anna
  // Mae", middle "Lee" and an empty title.
  if (!p.title.isEmpty()) {
    p.first = p.first + QLatin1Char(' ') + p.middle;
    p.middle = p.title;
    p.title.clear();
  }
}

// Each step stops once no separator remains and puts the rest into the next field. With more than
// five parts the tail stays whole: "A_B_C_D_E_F" leaves "E_F" in extra.
void splitUnderscore(QString name, PersonNameParts& p) {
  const QString sep = NamePartSeparator();
  p.last = TakeToken(name, sep);
  if (!name.contains(sep)) {
    p.first = name;
    return;
  }
  p.first = TakeToken(name, sep);
  if (!name.contains(sep)) {
    p.middle = name;
    return;
  }
  p.middle = TakeToken(name, sep);
  if (!name.contains(sep)) {
    p.title = name;
    return;
  }
  p.title = TakeToken(name, sep);
  p.extra = name;
}

void splitBlank(const QString& name, PersonNameParts& p) {
  // A comma wins over a blank, so "VAN ROE,Anna" splits after "ROE"; a name with neither goes
  // entirely into last.
  qsizetype at = name.indexOf(QLatin1Char(','));
  if (at < 0) at = name.indexOf(QLatin1Char(' '));
  if (at < 0) {
    p.last = name;
    return;
  }
  p.last = name.left(at);
  p.first = name.mid(at + 1);
  // "Anna Mae ROE": a capitalised last word is the family name.
  const qsizetype lastBlank = name.lastIndexOf(QLatin1Char(' '));
  // A name wholly in capitals gives no hint which word is the family name, so "ANNA ROE" keeps the
  // first split: last "ANNA", first "ROE".
  if (!isAllUpper(name) && lastBlank >= 0) {
    const QString word = name.mid(lastBlank + 1);
    if (isAllUpper(word)) {
      p.last = word;
      p.first = name.left(lastBlank);
    }
  }
}

std::optional<std::filesystem::path> toFile(const QString& path) {
  return files::logicalToFile(path.toStdString());
}

using Clock = std::chrono::steady_clock;
Clock::time_point timerStart = Clock::now();

}  // namespace

QString NamePartSeparator(const QString&) { return QStringLiteral("_"); }

PersonNameParts SplitPersonName(const std::optional<QString>& name, ServerLog* log) {
  if (const auto variant = Release().SplitPersonName) return variant(name, log);
  PersonNameParts p;
  if (!name) {
    if (log) log->AddLog(QStringLiteral("No Name."));
    return p;
  }
  QString n = name->trimmed();
  // Only the first component group is split into the columns; the ideographic and phonetic
  // groups stay whole after the last part, so the name reads back as it came.
  QString groups;
  // Done before the separators are looked for, so a caret inside a later group cannot choose the
  // splitter.
  if (const qsizetype eq = n.indexOf(QLatin1Char('=')); eq >= 0) {
    groups = n.mid(eq);
    n = n.left(eq).trimmed();
  }
  // The caret decides first; a comma alone does not select splitComma, so "ROE,Anna_Mae" goes to
  // splitUnderscore.
  const bool comma = n.contains(QLatin1Char(',')), caret = n.contains(QLatin1Char('^'));
  if (comma && caret) splitComma(n, p);
  else if (caret) splitCaret(n, p);
  else if (n.contains(NamePartSeparator())) splitUnderscore(n, p);
  else splitBlank(n, p);
  p.title = p.title.trimmed();
  cleanPart(p.first);
  cleanPart(p.last);
  cleanPart(p.middle);
  // Appended after cleaning, which would turn the groups' carets into blanks. They follow the last
  // filled part of the three: "ROE^Anna=X^Y" gives first "Anna=X^Y".
  if (!groups.isEmpty()) (!p.middle.isEmpty() ? p.middle : !p.first.isEmpty() ? p.first : p.last) += groups;
  return p;
}

// The dot is replaced as well, so an extension has to be added afterwards: "1.2 A" becomes
// "1_2_A".
QString SafeFileName(const QString& value) {
  if (const auto variant = Release().SafeFileName) return variant(value);
  QString out = value;
  for (QChar c : {QLatin1Char(' '), QLatin1Char('/'), QLatin1Char('\''), QLatin1Char('.'), QLatin1Char(':')})
    out.replace(c, QLatin1Char('_'));
  return out;
}

// Doubles single quotes only; the surrounding quotes are left to the caller.
QString QuoteSQL(const QString& text) {
  if (const auto variant = Release().QuoteSQL) return variant(text);
  QString out = text;
  out.replace(QLatin1Char('\''), QStringLiteral("''"));
  return out;
}

// Mode 0 returns the text untouched, mode 1 rewrites it for Oracle, and other modes return a null
// string.
QString TranslateSQLDialect(const QString& sql, int driverMode, ServerLog* log) {
  if (driverMode == 0) return sql;
  if (driverMode != 1) return {};
  if (log) log->AddLog(sql);
  // The search forms are upper case and matching is case-sensitive, so this comes first; the
  // mixed-case date formats are inserted afterwards and keep their case.
  QString out = sql.toUpper();
  const std::pair<const char*, const char*> forms[] = {
      {"CONVERT(VARCHAR,", "TO_CHAR("},         {"CONVERT(DATETIME,", "TO_DATE ("},
      {",8)", ",'hh24:MI:ss')"},                 {",101)", ",'mm/dd/yyyy')"},
      {",0)", ",'mm/dd/yyyy hh24:MI:ss')"},      {"+", "||"},
      {"[", "\""},                               {"]", "\""},
      {" AS ", " "}};
  for (const auto& [from, to] : forms) out.replace(QLatin1String(from), QLatin1String(to));
  // "SELECT  TOP 50 NAME FROM T WHERE 1=1" becomes "SELECT NAME FROM T WHERE 1=1 AND ROWNUM < 50".
  // The fixed position relies on two blanks before TOP, and the limit is attached only where
  // "WHERE 1=1" occurs.
  if (out.contains(QLatin1String(" TOP "))) {
    // "SELECT  TOP n ...": the number from the 13th character on.
    qsizetype end = 12;
    while (end < out.size() && out.at(end).isDigit()) ++end;
    QString rows = out.mid(12, end - 12);
    while (rows.size() > 1 && rows.startsWith(QLatin1Char('0'))) rows.remove(0, 1);
    if (rows.isEmpty()) rows = QStringLiteral("0");
    out = QStringLiteral("SELECT ") + out.mid(end + 1);
    const qsizetype where = out.indexOf(QLatin1String("WHERE 1=1"));
    if (where >= 0) out.insert(where + 9, QStringLiteral(" AND ROWNUM < ") + rows);
    // The operator sees the statement the limit was rewritten into.
    if (log) log->AddLog(out);
  }
  return out;
}

QString FormatDateMDY(const QDate& date) { return date.toString(QStringLiteral("MM/dd/yyyy")); }

QString FormatTimeHMS(const QTime& time) { return time.toString(QStringLiteral("HH:mm:ss")); }

// Keeps the trailing backslash, and a path that already ends in one comes back unchanged. Forward
// slashes are not treated as separators.
QString ParentFolder(const QString& path) {
  const qsizetype at = path.lastIndexOf(QLatin1Char('\\'));
  return at < 0 ? QString() : path.left(at + 1);
}

// Whatever follows the last backslash is taken as a file name and not created, so a folder path
// must end in a backslash to be made itself.
bool MakeFolderPath(const QString& path) {
  if (const auto variant = Release().MakeFolderPath) return variant(path);
  const QString folder = ParentFolder(path);
  if (folder.isEmpty()) return false;
  if (FolderExists(folder)) return true;
  const auto dir = toFile(folder);
  if (!dir) return false;
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  // The folder's presence is the answer, because create_directories also returns false when the
  // folder already exists, for example when another process made it meanwhile.
  return std::filesystem::is_directory(*dir, ec);
}

// An unmapped path or a file system error gives false; the error_code overload keeps the check
// from throwing.
bool FileExists(const QString& path) {
  const auto file = toFile(path);
  std::error_code ec;
  return file && std::filesystem::is_regular_file(*file, ec);
}

bool FolderExists(const QString& path) {
  const auto dir = toFile(path);
  std::error_code ec;
  return dir && std::filesystem::is_directory(*dir, ec);
}

// Keeps the low four hex digits: 16 gives "0010", 0x12345 gives "2345" and -1 gives "FFFF".
QString HexWord(qint64 value) {
  const QString digits = QStringLiteral("000") + QString::number(static_cast<quint64>(value), 16).toUpper();
  return digits.right(4);
}

// Restarts the shared start time for every caller, so overlapping measurements disturb each other.
void StartTimer() { timerStart = Clock::now(); }

float ElapsedSeconds() {
  return std::chrono::duration<float>(Clock::now() - timerStart).count();
}

}  // namespace tavren::server::Utilities

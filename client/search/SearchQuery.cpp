/*
 * Turns the search filters into the SQL of the study list, and the records it returns into the
 * texts of the grid's 24 cells. BuildStudyListStatement takes the SELECT and its bound values from
 * StudyListStatementBody, then adds the order OrderByClause picks and the row limit. RecordCells
 * reads each record by the aliases that SELECT gives its columns, so an alias renamed there must
 * be renamed in RecordCells and in kSortable too. Filter text enters the statement only as bound
 * values, and a sort key only selects an entry of a fixed table. No state is kept between calls
 * beyond constant tables.
 */
#include "SearchQuery.h"

#include "client/core/Exam.h"
#include "client/core/General.h"
#include "client/core/ResultStatus.h"
#include "platform/text/VbRuntime.h"

#include <QDateTime>
#include <QLocale>

#include <map>

namespace tavren::client::search {

namespace {

QString tbl(const db::Dialect& d, const char* database, const char* name) {
  return d.table(QString::fromLatin1(database), QString::fromLatin1(name));
}

// Names a row is read by, beside the header names the grid shows (which are no identifiers).
struct SortColumns {
  // Compared exactly, case included, with the sort key after its marker, so it must match the text
  // in ColumnHeaders.
  const char* header;
  // A select-list alias, not a table column: with SELECT DISTINCT, PostgreSQL accepts only sort
  // expressions that are in the select list.
  const char* orderBy;
};
// Every header that names a select-list column. "Room" (a constant) and the unnamed column 23
// are missing on purpose: they fall back to the default order.
const SortColumns kSortable[] = {
    {"Status", "Status"},
    {"ALLStatus", "Status"},
    {"Exam No.", "ExamNo"},
    {"Study UID", "StudyUID"},
    {"Accession Num.", "AccessionNum"},
    {"Patient ID", "PatientID"},
    {"Exam Date", "StudyDate"},
    {"Exam Date Time", "StudyDateTime2"},
    {"Last Name", "LastName"},
    {"First Name", "FirstName"},
    {"Middle Name", "MiddleName"},
    {"Birth Date", "BirthDate"},
    {"Sex", "Sex"},
    {"Modality", "Modality"},
    {"Study Description", "StudyDescription"},
    {"Protocol Name", "ProtocolName"},
    {"Body Part Examined", "BodyPart"},
    {"Study Date", "StudyDate"},
    {"Referring Physician", "RefLast"},
    {"StudyDateTime2", "StudyDateTime2"},
    {"InstitutionName", "InstitutionName"},
    {"Radiologist", "RadioLast"},
};

// A tie-break so equal keys list in one order on both databases.
const char* kTieBreak = ", StudyUID, Modality";

// Takes a typed date, a date with time, or text. Of text only the first ten characters are read as
// an ISO date, so "2024-03-05 00:00:00" counts as 2024-03-05; text that is no date is returned
// unchanged, and NULL gives an empty cell.
QString dateText(const QVariant& v) {
  if (v.isNull()) return {};
  if (v.typeId() == QMetaType::QDate) return clsExam::DateText(v.toDate());
  if (v.typeId() == QMetaType::QDateTime) return clsExam::DateText(v.toDateTime().date());
  const QString s = v.toString();
  const QDate d = QDate::fromString(s.left(10), Qt::ISODate);
  return d.isValid() ? clsExam::DateText(d) : s;
}

QString text(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

}  // namespace

// The position in this list is the column number, so the order must follow the Column enum.
const std::array<QString, kColumns>& ColumnHeaders() {
  static const std::array<QString, kColumns> headers = {
      QStringLiteral("Status"),          QStringLiteral("ALLStatus"),           QStringLiteral("Exam No."),
      QStringLiteral("Study UID"),       QStringLiteral("Accession Num."),      QStringLiteral("Patient ID"),
      QStringLiteral("Exam Date"),       QStringLiteral("Exam Date Time"),      QStringLiteral("Last Name"),
      QStringLiteral("First Name"),      QStringLiteral("Middle Name"),         QStringLiteral("Birth Date"),
      QStringLiteral("Sex"),             QStringLiteral("Modality"),            QStringLiteral("Study Description"),
      QStringLiteral("Protocol Name"),   QStringLiteral("Body Part Examined"),  QStringLiteral("Study Date"),
      QStringLiteral("Referring Physician"), QStringLiteral("Room"),            QStringLiteral("StudyDateTime2"),
      QStringLiteral("InstitutionName"), QStringLiteral("Radiologist"),         QString()};
  return headers;
}

// Indexed by column number like the headers. Columns at 0, such as Study UID, still hold their
// text in the row.
const std::array<int, kColumns>& DefaultColumnWidths() {
  static const std::array<int, kColumns> widths = {1300, 0, 0,    0,    1100, 1250, 0, 2300, 1500, 1800, 1000, 1300,
                                                   550,  550, 2500, 2000, 0,   0,    2500, 0,  0,    2500, 2500, -1};
  return widths;
}

// SearchFilters::modality refers to these boxes by position alone, so moving an entry changes
// which box a flag stands for. A box may list several codes, as the first does with CR and DX.
const std::array<ModalityBox, kModalityBoxes>& ModalityBoxes() {
  static const std::array<ModalityBox, kModalityBoxes> boxes = {{
      {"chkCR", "chkCR", "chkCR", {QStringLiteral("CR"), QStringLiteral("DX")}},
      {"chkCT", "chkct", "chkct", {QStringLiteral("CT")}},
      {"chkMR", "chkMR", "chkMR", {QStringLiteral("MR")}},
      {"chkUS", "chkUS", "chkUS", {QStringLiteral("US")}},
      {"chkNM", "chkNM", "chkNM", {QStringLiteral("NM")}},
      {"chkXC", "chkXC", "chkXC", {QStringLiteral("XC")}},
      {"chkMG", "chkMG", "chkMG", {QStringLiteral("MG")}},
      {"chkRF", "chkRF", "chkRF", {QStringLiteral("RF")}},
      {"chkEN", "chkEn", "chkEN", {QStringLiteral("EN")}},
      {"chkMOIVUS", "chkMOIVUS", "chkMOIVUS", {QStringLiteral("IVUS")}},
  }};
  return boxes;
}

// Doubles each backslash so that it stands for itself in the pattern: a\b becomes a\\b%.
QString PrefixPattern(const QString& typed) {
  QString out;
  for (QChar c : db::Dialect::textValue(typed)) {
    if (c == QLatin1Char('\\')) out += QLatin1Char('\\');
    out += c;
  }
  return out + QLatin1Char('%');
}

// The date flag wins over any sort key and lists the oldest study first. Otherwise "<Last Name"
// gives ORDER BY LastName ASC and ">Radiologist" gives ORDER BY RadioLast DESC, each followed by
// the tie-break.
QString OrderByClause(const QString& sortKey, bool sortByDate) {
  const QString byDefault = QStringLiteral(" ORDER BY StudyDateTime2 DESC") + QLatin1String(kTieBreak);
  if (sortByDate) return QStringLiteral(" ORDER BY StudyDateTime2 ASC") + QLatin1String(kTieBreak);
  // Trimming only tests for an all-blank key; the key itself keeps its leading blank, because its
  // first character is the marker.
  const QString key = sortKey.trimmed().isEmpty() ? QString() : sortKey;
  if (key.isEmpty()) return byDefault;
  const QChar marker = key.at(0);
  if (marker != QLatin1Char('<') && marker != QLatin1Char('>')) return byDefault;
  const QString name = key.mid(1);
  // The SQL gets the table's own orderBy text and never the key, so an unknown name ends in the
  // default order.
  for (const SortColumns& s : kSortable)
    if (name == QLatin1String(s.header))
      return QStringLiteral(" ORDER BY ") + QLatin1String(s.orderBy) +
             (marker == QLatin1Char('<') ? QStringLiteral(" ASC") : QStringLiteral(" DESC")) + QLatin1String(kTieBreak);
  return byDefault;
}

// The limit is applied after the sort, so the order also decides which studies are cut off: by
// default the newest 1000 rows stay, with sortByDate the oldest 1000. Neither addition binds a
// value, so the placeholders of the body keep their places.
db::Statement BuildStudyListStatement(const SearchFilters& f, const QString& sortKey, const db::Dialect& d) {
  db::Statement s = StudyListStatementBody(f, d);
  s.sql += OrderByClause(sortKey, f.sortByDate) + d.limit(kRowLimit);
  return s;
}

// The joined series table yields one row per series; DISTINCT folds them, so a study with CT and
// MR series is listed once for each modality. The outer joins keep studies that have no exam
// result or radiologist. WHERE 1=1 lets each filter below simply append its " AND ...".
// Placeholders are positional, so every filter must bind its values in the order it writes its
// question marks.
db::Statement StudyListStatementBody(const SearchFilters& f, const db::Dialect& d) {
  db::Statement s;
  s.sql = QStringLiteral(
              "SELECT DISTINCT PL.ResultStatus AS Status, PL.StudyID AS ExamNo, PL.StudyUID AS StudyUID, "
              "PL.AccessionNumber AS AccessionNum, PL.RequestNum AS RequestNum, P.PatientID AS PatientID, "
              "P.Name_Last AS LastName, P.Name_First AS FirstName, P.Name_Middle AS MiddleName, P.DateOfBirth AS BirthDate, P.Sex AS Sex, "
              "SE.Modality AS Modality, PL.StudyDescription AS StudyDescription, PL.ProtocolName AS ProtocolName, "
              "PL.StudyDate AS StudyDate, PL.StudyTime AS StudyTime, PL.BodyPartExamined AS BodyPart, "
              "PL.ReferringPhysician_Last AS RefLast, PL.ReferringPhysician_First AS RefFirst, "
              "PL.ReferringPhysician_Middle AS RefMiddle, PL.ReferringPhysician_Title AS RefTitle, "
              "%1 AS StudyDateTime2, PL.InstitutionName AS InstitutionName, "
              "Radio.LastName AS RadioLast, Radio.FirstName AS RadioFirst "
              "FROM %2 PL INNER JOIN %3 P ON P.PatientID = PL.PatientID_FKey "
              "INNER JOIN %4 SE ON SE.StudyUID_FKey = PL.StudyUID "
              "LEFT OUTER JOIN %5 ER ON PL.StudyUID = ER.StudyUID "
              "LEFT OUTER JOIN %6 Radio ON ER.radiologist_id = Radio.DoctorID WHERE 1=1")
              .arg(d.dateAndTime(QStringLiteral("PL.StudyDate"), QStringLiteral("PL.StudyTime")),
                   tbl(d, "DICOM", "StudyTable"), tbl(d, "DICOM", "PatientTable"), tbl(d, "DICOM", "SeriesTable"),
                   tbl(d, "DICOM", "tblExamResult"), tbl(d, "build_file", "tbCoDoctor"));
  // Ticking the CR and CT boxes gives IN (?, ?, ?) with CR, DX and CT bound. With no box ticked
  // there is no condition, and all modalities are listed.
  QStringList codes;
  for (int i = 0; i < kModalityBoxes; ++i)
    if (f.modality[i]) codes << ModalityBoxes()[i].codes;
  if (!codes.isEmpty()) {
    QStringList marks;
    for (const QString& c : codes) {
      marks << QStringLiteral("?");
      s.bind(c);
    }
    s.sql += QStringLiteral(" AND SE.Modality IN (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
  }
  // The comma operator keeps the bind under the same if as its condition; splitting it into two
  // statements without braces would bind a value that has no placeholder. A radiologist filter
  // also drops studies without a result row, whose radiologist_id is NULL.
  if (!f.radiologistId.isEmpty()) s.sql += QStringLiteral(" AND ER.radiologist_id = ?"), s.bind(f.radiologistId);
  if (!f.institution.isEmpty())
    s.sql += QStringLiteral(" AND ") + d.textEquals(QStringLiteral("PL.InstitutionName")),
        s.bind(db::Dialect::textValue(f.institution));
  // Pending: no result yet, or a result whose state is not Verified.
  if (f.pendingResult) s.sql += QStringLiteral(" AND (PL.ResultStatus IS NULL OR SUBSTR(PL.ResultStatus, 1, 1) <> 'V')");
  // An empty value adds neither condition nor binding, so an unfilled box does not narrow the
  // list.
  const auto equals = [&](const QString& value, const char* column) {
    if (value.isEmpty()) return;
    s.sql += QStringLiteral(" AND ") + d.textEquals(QString::fromLatin1(column));
    s.bind(db::Dialect::textValue(value));
  };
  // Matches from the start of the column, or anywhere in it with contains: "Smi" binds Smi%, while
  // the description "chest" binds %chest%.
  const auto like = [&](const QString& value, const char* column, bool contains) {
    if (value.isEmpty()) return;
    s.sql += QStringLiteral(" AND ") + d.textLike(QString::fromLatin1(column));
    s.bind(contains ? QStringLiteral("%") + PrefixPattern(value) : PrefixPattern(value));
  };
  equals(f.hospNum, "P.PatientID");
  like(f.lastName, "P.Name_Last", false);
  like(f.firstName, "P.Name_First", false);
  like(f.middleName, "P.Name_Middle", false);
  // From alone means that single day; it becomes a lower bound only when To is set as well. To
  // alone leaves the start open.
  if (f.from) {
    s.sql += f.to ? QStringLiteral(" AND PL.StudyDate >= ?") : QStringLiteral(" AND PL.StudyDate = ?");
    s.bind(f.fromDate);
  }
  if (f.to) s.sql += QStringLiteral(" AND PL.StudyDate <= ?"), s.bind(f.toDate);
  equals(f.accession, "PL.AccessionNumber");
  equals(f.studyNo, "PL.StudyID");
  like(f.studyDesc, "PL.StudyDescription", true);
  return s;
}

// Its cases must mirror the date conditions in StudyListStatementBody, or the message would name
// other dates than those searched. A date whose flag is off is left out of the text.
QString SearchedDatesText(const SearchFilters& f) {
  const QString from = clsExam::DateText(f.fromDate), to = clsExam::DateText(f.toDate);
  if (f.from && f.to) return QStringLiteral("from %1 to %2").arg(from, to);
  if (f.from) return QStringLiteral("on ") + from;
  if (f.to) return QStringLiteral("up to ") + to;
  return QStringLiteral("of any date");
}

QString NoStudiesText(const SearchFilters& f) {
  return QStringLiteral("No studies found ") + SearchedDatesText(f) + QLatin1Char('.');
}

// "2004-01-19" with "07:27:00" gives "1/19/2004 7:27 AM". The C locale keeps AM and PM the same
// whatever the system language.
QString ExamDateTimeText(const QVariant& date, const QVariant& time) {
  if (date.isNull() || time.isNull()) return {};
  QDate day = date.typeId() == QMetaType::QDate ? date.toDate() : QDate::fromString(date.toString().left(10), Qt::ISODate);
  // Eight characters cover HH:mm:ss and cut off fractions of a second; when they are no valid
  // time, the first five are tried as HH:mm.
  QTime at = time.typeId() == QMetaType::QTime ? time.toTime() : QTime::fromString(time.toString().left(8), Qt::ISODate);
  if (!at.isValid()) at = QTime::fromString(time.toString().left(5), QStringLiteral("HH:mm"));
  if (!day.isValid() || !at.isValid()) return date.toString() + QLatin1Char(' ') + time.toString();
  return QLocale::c().toString(QDateTime(day, at), QStringLiteral("M/dd/yyyy h:mm AP"));
}

// The lambda refers to the caller's record, which is enough because the other overload uses it
// only during the call.
std::array<QString, kColumns> RecordCells(const db::Cursor& r) {
  return RecordCells([&r](const QString& column) { return r.value(column); });
}

// Cells follow the Column enum; column 23 is never set and stays empty. The status cells hold the
// raw code, which StatusCellOf turns into a name and colour.
std::array<QString, kColumns> RecordCells(const std::function<QVariant(const QString& column)>& value) {
  std::array<QString, kColumns> c;
  const auto v = [&](const char* name) { return value(QString::fromLatin1(name)); };
  c[colStatus] = c[colAllStatus] = text(v("Status"));
  c[colExamNo] = text(v("ExamNo"));
  c[colStudyUID] = text(v("StudyUID"));
  c[colAccession] = text(v("AccessionNum"));
  c[colPatientID] = text(v("PatientID"));
  c[colExamDate] = c[colStudyDate] = dateText(v("StudyDate"));
  c[colExamDateTime] = ExamDateTimeText(v("StudyDate"), v("StudyTime"));
  c[colLastName] = text(v("LastName"));
  c[colFirstName] = text(v("FirstName"));
  c[colMiddleName] = text(v("MiddleName"));
  c[colBirthDate] = dateText(v("BirthDate"));
  c[colSex] = text(v("Sex"));
  c[colModality] = text(v("Modality"));
  c[colStudyDescription] = text(v("StudyDescription"));
  // The leading blank is added even when the value is NULL, so this cell is never empty; the
  // referring, institution and radiologist cells do the same.
  c[colProtocolName] = QLatin1Char(' ') + text(v("ProtocolName"));
  c[colBodyPart] = text(v("BodyPart"));
  // The referring physician as "LAST,  FIRST  MIDDLE. TITLE  "; any missing part leaves it
  // empty, as the joined text of the database did.
  const QVariant parts[] = {v("RefLast"), v("RefFirst"), v("RefMiddle"), v("RefTitle")};
  // Only NULL counts as missing. An empty middle name still gives a text: Smith, Ann, "" and MD
  // become "Smith,  Ann  . MD  ".
  bool whole = true;
  for (const QVariant& p : parts) whole = whole && !p.isNull();
  QString referring;
  if (whole) {
    const QString names = parts[0].toString() + QStringLiteral(",  ") + parts[1].toString() + QStringLiteral("  ") +
                          parts[2].toString();
    // Removes leading blanks only; the double blanks between the parts belong to the format.
    qsizetype lead = 0;
    while (lead < names.size() && names.at(lead) == QLatin1Char(' ')) ++lead;
    referring = names.mid(lead) + QStringLiteral(". ") + parts[3].toString() + QStringLiteral("  ");
  }
  c[colReferring] = QLatin1Char(' ') + referring;
  // StudyDateTime2 serves the ORDER BY in the database; its cell holds just a blank.
  c[colRoom] = c[colStudyDateTime2] = QStringLiteral(" ");
  c[colInstitution] = QLatin1Char(' ') + text(v("InstitutionName"));
  // Both names are needed; if either is NULL the cell is a single blank.
  const QVariant last = v("RadioLast"), first = v("RadioFirst");
  c[colRadiologist] = QLatin1Char(' ') + (last.isNull() || first.isNull() ? QString()
                                                                          : last.toString() + QStringLiteral(", ") + first.toString());
  return c;
}

// A NULL or empty code gives no text and no painting. Otherwise the colour starts out invalid, and
// the cell is painted only if ResultStatusName sets a valid one.
StatusCell StatusCellOf(const QVariant& code) {
  StatusCell cell;
  if (code.isNull() || code.toString().isEmpty()) return cell;
  QColor colour;
  cell.text = ResultStatusName(code.toString(), colour);
  cell.painted = colour.isValid();
  cell.colour = colour;
  return cell;
}

// Works on the marker OrderByClause reads, so repeated clicks on a header go through ascending,
// descending and the default order.
QChar NextSortMarker(QChar marker) {
  if (marker == QLatin1Char(' ')) return QLatin1Char('<');
  if (marker == QLatin1Char('<')) return QLatin1Char('>');
  if (marker == QLatin1Char('>')) return QLatin1Char(' ');
  return marker;
}

// An empty setting never enters the loop and gives 24 zeros. Each pass writes all 24 columns, so
// with 25 values the last one lands in column 0 and columns 1 to 23 become 0.
std::array<int, kColumns> ParseColumnWidths(const QString& stored) {
  std::array<int, kColumns> widths{};
  QString rest = stored;
  // As stored lists were read: a missing piece is 0, and pieces past the 24th start over.
  while (!rest.isEmpty())
    for (int col = 0; col < kColumns; ++col)
      widths[col] = static_cast<int>(vb::Val(NextToken(rest, QStringLiteral(",")).toStdString()));
  return widths;
}

// Writes all 24 values, the -1 of column 23 included, so ParseColumnWidths reads them back in
// exactly one pass.
QString FormatColumnWidths(const std::array<int, kColumns>& widths) {
  QStringList parts;
  for (int w : widths) parts << QString::number(w);
  return parts.join(QLatin1Char(','));
}

}  // namespace tavren::client::search

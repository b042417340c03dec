#include "QueryResponder.h"

#include "platform/dicom/DicomAnswerValues.h"
#include "server/service/Database.h"
#include "server/service/ServerLog.h"
#include "server/service/TextHelpers.h"
#include "server/service/WhereBuilder.h"

#include <QDate>
#include <QSet>
#include <QTime>

#include <algorithm>
#include <exception>
#include <optional>
#include <vector>

namespace tavren::server {

namespace {

using dicom::DicomDataSet;
using dicom::DicomTag;
namespace tags = dicom::tags;

struct Mapping {
  uint16_t group = 0, element = 0;
  QString name, source, match;
  bool forMatching = false, isName = false, isDate = false;
};

struct Tag {
  Tag(DicomTag tag, const char* column) : group(tag.group), element(tag.element), column(column) {}
  uint16_t group, element;
  const char* column;  // as the level's statement names it
};

struct LevelStatement {
  const char* word;
  const char* columns;
  const char* from;
  const char* orderColumn;  // sorted as an integer; nullptr: no order
  // Where the level joins the tables above it, its own columns are named with this table.
  const char* ownTable;
  // The higher-level keys a request may carry: matched here even where the Fields rows of the
  // level do not name them, so a request below the study level never answers the whole archive.
  std::vector<Tag> higherKeys;
  // The unique keys of the level and those above, in every answer.
  std::vector<Tag> uniqueKeys;
};

const LevelStatement kLevels[] = {
    {"PATIENT", "PatientID, Name_First, Name_Middle, Name_Last, Name_Title, DateOfBirth, Sex", "PatientTable",
     nullptr, nullptr, {}, {{tags::PatientID, "PatientID"}}},
    {"STUDYPATIENT",
     "StudyUID, PatientID_FKey, StudyDate, StudyTime, AccessionNumber, StudyID, ReferringPhysician_First, "
     "ReferringPhysician_Middle, ReferringPhysician_Last, ReferringPhysician_Title, StudyDescription, RequestNum, "
     "ResultStatus, BodyPartExamined, ProtocolName, SendStatus, InstitutionName, ModalitiesinStudy",
     "StudyTable", nullptr, nullptr, {}, {{tags::PatientID, "PatientID_FKey"}, {tags::StudyInstanceUID, "StudyUID"}}},
    {"STUDYSTUDY",
     "PatientTable.PatientID, PatientTable.Name_First, PatientTable.Name_Middle, PatientTable.Name_Last, "
     "PatientTable.Name_Title, PatientTable.DateOfBirth, PatientTable.Sex, StudyTable.StudyUID, "
     "StudyTable.PatientID_FKey, StudyTable.StudyDate, StudyTable.StudyTime, StudyTable.AccessionNumber, "
     "StudyTable.StudyID, StudyTable.ReferringPhysician_First, StudyTable.ReferringPhysician_Middle, "
     "StudyTable.ReferringPhysician_Last, StudyTable.ReferringPhysician_Title, StudyTable.StudyDescription, "
     "StudyTable.RequestNum, StudyTable.ResultStatus, StudyTable.BodyPartExamined, StudyTable.ProtocolName, "
     "StudyTable.SendStatus, StudyTable.InstitutionName, ModalitiesInStudy",
     "StudyTable INNER JOIN PatientTable ON StudyTable.PatientID_FKey = PatientTable.PatientID", nullptr, nullptr, {},
     {{tags::StudyInstanceUID, "StudyUID"}}},
    {"SERIES",
     "SeriesTable.SeriesUID, SeriesTable.StudyUID_FKey, SeriesTable.Modality, SeriesTable.SeriesNumber, "
     "SeriesTable.SeriesDescription, SeriesTable.StudyUID_FKey AS StudyUID, StudyTable.PatientID_FKey AS PatientID",
     "SeriesTable LEFT JOIN StudyTable ON SeriesTable.StudyUID_FKey = StudyTable.StudyUID", "SeriesTable.SeriesNumber",
     "SeriesTable",
     {{tags::PatientID, "StudyTable.PatientID_FKey"}, {tags::StudyInstanceUID, "SeriesTable.StudyUID_FKey"}},
     {{tags::StudyInstanceUID, "StudyUID"}, {tags::SeriesInstanceUID, "SeriesUID"}}},
    {"IMAGE",
     "ImageTable.InstanceUID, ImageTable.SeriesUID_FKey, ImageTable.InstanceNumber, ImageTable.Filename, "
     "ImageTable.SyncStatus, ImageTable.SeriesUID_FKey AS SeriesUID, SeriesTable.StudyUID_FKey AS StudyUID, "
     "StudyTable.PatientID_FKey AS PatientID",
     "ImageTable LEFT JOIN SeriesTable ON ImageTable.SeriesUID_FKey = SeriesTable.SeriesUID "
     "LEFT JOIN StudyTable ON SeriesTable.StudyUID_FKey = StudyTable.StudyUID",
     "ImageTable.InstanceNumber", "ImageTable",
     {{tags::PatientID, "StudyTable.PatientID_FKey"},
      {tags::StudyInstanceUID, "SeriesTable.StudyUID_FKey"},
      {tags::SeriesInstanceUID, "ImageTable.SeriesUID_FKey"}},
     {{tags::StudyInstanceUID, "StudyUID"}, {tags::SeriesInstanceUID, "SeriesUID"}, {tags::SOPInstanceUID, "InstanceUID"}}},
};

// The Fields rows of the levels above a level also match there: each such level's rows name the
// columns of its own table, and its condition picks the rows of that table through the keys
// that lead down to the level. Nearest first; a key the level or a nearer one matches is
// matched there only. A key such a row maps is answered from the same ancestor row.
struct LevelAbove {
  const char* word;     // the Fields flag column whose rows match that table alone
  const char* opening;  // the level's rows whose ancestor in that table meets the conditions
  const char* closing;
  const char* reach;    // a column (%1) of the ancestor row, in the level's statement
};

struct LevelAncestry {
  const char* word;
  std::vector<LevelAbove> above;
};

// The patient of a row whose statement holds StudyTable (joined, or the level's own).
constexpr const char kPatientColumn[] = "(SELECT a.%1 FROM PatientTable a WHERE a.PatientID = StudyTable.PatientID_FKey)";

const LevelAncestry kAncestry[] = {
    {"STUDYPATIENT",
     {{"PATIENT", "StudyTable.PatientID_FKey IN (SELECT PatientID FROM PatientTable ", ")", kPatientColumn}}},
    {"STUDYSTUDY", {{"PATIENT", "StudyTable.PatientID_FKey IN (SELECT PatientID FROM PatientTable ", ")", "PatientTable.%1"}}},
    {"SERIES",
     {{"STUDYPATIENT", "SeriesTable.StudyUID_FKey IN (SELECT StudyUID FROM StudyTable ", ")", "StudyTable.%1"},
      {"PATIENT",
       "SeriesTable.StudyUID_FKey IN (SELECT StudyUID FROM StudyTable WHERE PatientID_FKey IN "
       "(SELECT PatientID FROM PatientTable ",
       "))", kPatientColumn}}},
    {"IMAGE",
     {{"SERIES", "ImageTable.SeriesUID_FKey IN (SELECT SeriesUID FROM SeriesTable ", ")", "SeriesTable.%1"},
      {"STUDYPATIENT",
       "ImageTable.SeriesUID_FKey IN (SELECT SeriesUID FROM SeriesTable WHERE StudyUID_FKey IN "
       "(SELECT StudyUID FROM StudyTable ",
       "))", "StudyTable.%1"},
      {"PATIENT",
       "ImageTable.SeriesUID_FKey IN (SELECT SeriesUID FROM SeriesTable WHERE StudyUID_FKey IN "
       "(SELECT StudyUID FROM StudyTable WHERE PatientID_FKey IN (SELECT PatientID FROM PatientTable ",
       ")))", kPatientColumn}}},
};

const std::vector<LevelAbove>& levelsAbove(const QString& word) {
  static const std::vector<LevelAbove> none;
  for (const auto& a : kAncestry)
    if (word == QLatin1String(a.word)) return a.above;
  return none;
}

// A plain column of the level's own table, named with the table where the level joins others.
QString ownColumn(const LevelStatement& level, const QString& source) {
  if (!level.ownTable || source.contains(QLatin1Char('.')) || !Utilities::IsColumnName(source)) return source;
  return QLatin1String(level.ownTable) + QLatin1Char('.') + source;
}

const LevelStatement* levelStatement(const QString& word) {
  for (const auto& l : kLevels)
    if (word == QLatin1String(l.word)) return &l;
  return nullptr;
}

// The count keys, computed from the retrieve view for the row of the level's own table.
struct CountColumn {
  const char* name;
  const char* counted;
  const char* key;    // view column
  const char* outer;  // the level table's column
};

const CountColumn kCounts[] = {
    {"StudiesInPatient", "DISTINCT v.StudyUID", "PatientID", "PatientTable.PatientID"},
    {"SeriesInPatient", "DISTINCT v.SeriesUID", "PatientID", "PatientTable.PatientID"},
    {"InstancesInPatient", "v.InstanceUID", "PatientID", "PatientTable.PatientID"},
    {"SeriesInStudy", "DISTINCT v.SeriesUID", "StudyUID", "StudyTable.StudyUID"},
    {"InstancesInStudy", "v.InstanceUID", "StudyUID", "StudyTable.StudyUID"},
    {"InstancesInSeries", "v.InstanceUID", "SeriesUID", "SeriesTable.SeriesUID"},
};

const CountColumn* countColumn(const QString& name) {
  for (const auto& c : kCounts)
    if (name.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0) return &c;
  return nullptr;
}

bool tableInFrom(const LevelStatement& level, const char* outer) {
  const QString table = QString::fromLatin1(outer).section(QLatin1Char('.'), 0, 0);
  return QString::fromLatin1(level.from).split(QLatin1Char(' ')).contains(table);
}

// Text conditions: "*" is any run of characters and "?" one character; everything else,
// "%", "_" and "\" included, matches only itself.
bool hasWildcard(const QString& v) { return v.contains(QLatin1Char('*')) || v.contains(QLatin1Char('?')); }

// "*" alone (or only stars) matches every row, empty and NULL values included.
bool matchesAll(const QString& v) {
  const QString t = db::Dialect::textValue(v);
  return !t.isEmpty() && t.count(QLatin1Char('*')) == t.size();
}

bool matchesAll(const MatchValue& value) {
  if (value.kind == MatchValue::Kind::Text) return matchesAll(value.text);
  if (value.kind == MatchValue::Kind::List)
    return std::any_of(value.list.begin(), value.list.end(), [](const QString& v) { return matchesAll(v); });
  return false;
}

QString likePattern(const QString& v) {
  QString p = db::Dialect::likePattern(v);
  p.replace(QLatin1Char('?'), QLatin1Char('_'));
  return p;
}

// How many characters a match value begins with before its first wildcard.
qsizetype literalLength(const QString& value) {
  qsizetype plain = 0;
  while (plain < value.size() && value.at(plain) != QLatin1Char('*') && value.at(plain) != QLatin1Char('?')) ++plain;
  return plain;
}

// The columns whose text key has an index (ArchiveSchema): the Patient IDs of the patients and of
// their studies.
bool keyedColumn(const QString& column) {
  const QString name = column.section(QLatin1Char('.'), -1);
  return name.compare(QLatin1String("PatientID"), Qt::CaseInsensitive) == 0 ||
         name.compare(QLatin1String("PatientID_FKey"), Qt::CaseInsensitive) == 0;
}

bool addTextCondition(WhereClause& w, const db::Dialect& d, const QString& column, const MatchValue& value,
                      QString* error) {
  const bool empty = value.kind == MatchValue::Kind::Null ||
                     (value.kind == MatchValue::Kind::Text && value.text.isEmpty()) ||
                     (value.kind == MatchValue::Kind::List && value.list.isEmpty());
  if (empty || matchesAll(value)) return true;
  if (!Utilities::IsColumnName(column)) {
    if (error) *error = QStringLiteral("Not a column name: ") + column.left(64);
    return false;
  }
  Utilities::AddWhereJoiner(w);
  auto one = [&](const QString& v, bool like) {
    if (like) {
      w.text += d.textLike(column);
      w.values << likePattern(v);
    } else {
      w.text += d.textEquals(column);
      w.values << db::Dialect::textValue(v);
    }
  };
  if (value.kind == MatchValue::Kind::List) {
    w.text += QStringLiteral(" ( ");
    for (qsizetype i = 0; i < value.list.size(); ++i) {
      if (i > 0) w.text += QStringLiteral(" OR ");
      one(value.list.at(i), true);
    }
    w.text += QStringLiteral(" ) ");
  } else {
    one(value.text, hasWildcard(value.text));
    // The key's index finds the rows the value, or its literal beginning, can match before each
    // of them is compared.
    const QString literal = db::Dialect::textValue(value.text);
    const qsizetype plain = literalLength(literal);
    const auto range = keyedColumn(column) ? db::Dialect::keyRange(literal.left(plain)) : std::nullopt;
    if (range && plain == literal.size()) {
      w.text += QStringLiteral(" AND ") + d.textKey(column) + QStringLiteral(" = ?");
      w.values << range->first;
    } else if (range) {
      const QString key = d.textKey(column);
      w.text += QStringLiteral(" AND ") + key + QStringLiteral(" >= ? AND ") + key + QStringLiteral(" < ?");
      w.values << range->first << range->second;
    }
  }
  return true;
}

// The beginning of a patient's last name, where it is plain text, as a range of the name index
// (by_PatientNameKey), which finds the patients before their name parts are compared.
// `viaPatients` as for addWholeNameCondition.
void addLastNameRange(WhereClause& w, const db::Dialect& d, const QString& stem, const QString& last, bool viaPatients) {
  const auto range = db::Dialect::keyRange(last.left(literalLength(last)));
  if (!range) return;
  Utilities::AddWhereJoiner(w);
  if (viaPatients) w.text += QStringLiteral("PatientTable.PatientID IN (SELECT PatientID FROM PatientTable WHERE ");
  const QString key = d.personNameKey(stem);
  w.text += key + QStringLiteral(" >= ? AND ") + key + QStringLiteral(" < ?");
  w.values << range->first << range->second;
  if (viaPatients) w.text += QLatin1Char(')');
}

// A name value with a wildcard and no component separator is matched against the whole stored
// name ("*eter" finds SMITH^PETER), as the components are joined in a received name.
// `viaPatients`: the level joins the patients to its own rows, and the condition chooses the
// patients first (through their name index) to join the rest to, rather than looking at the
// name of every row's patient.
bool addWholeNameCondition(WhereClause& w, const db::Dialect& d, const QString& stem, const QString& value,
                           QString* error, bool viaPatients) {
  QStringList parts;
  for (const char* suffix : {"_last", "_first", "_middle"}) {
    const QString column = stem + QLatin1String(suffix);
    if (!Utilities::IsColumnName(column)) {
      if (error) *error = QStringLiteral("Not a column name: ") + column.left(64);
      return false;
    }
    if (!parts.isEmpty()) parts << QStringLiteral("'^'");
    parts << d.coalesce(column, QStringLiteral("''"));
  }
  Utilities::AddWhereJoiner(w);
  if (viaPatients) w.text += QStringLiteral("PatientTable.PatientID IN (SELECT PatientID FROM PatientTable WHERE ");
  // A name's literal beginning is a range of the name index.
  const QString literal = db::Dialect::textValue(value);
  if (const auto range = db::Dialect::keyRange(literal.left(literalLength(literal)))) {
    const QString key = d.personNameKey(stem);
    w.text += key + QStringLiteral(" >= ? AND ") + key + QStringLiteral(" < ? AND ");
    w.values << range->first << range->second;
  }
  w.text += d.textLike(QStringLiteral("RTRIM(%1, '^')").arg(d.concat(parts)));
  w.values << likePattern(value);
  if (viaPatients) w.text += QLatin1Char(')');
  return true;
}

std::optional<QDate> dicomDate(const std::string& text) {
  const QDate d = QDate::fromString(QString::fromStdString(text).trimmed(), QStringLiteral("yyyyMMdd"));
  return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
}

std::optional<QTime> dicomTime(const std::string& text, bool high) {
  QString t = QString::fromStdString(text).trimmed().section(QLatin1Char('.'), 0, 0).remove(QLatin1Char(':'));
  if (t.isEmpty() || t.size() > 6 || t.size() % 2) return std::nullopt;
  // An hour alone reaches to its last second at the high end.
  const QString fill = high ? QStringLiteral("5959") : QStringLiteral("0000");
  if (t.size() < 6) t += fill.right(6 - t.size());
  const QTime v = QTime::fromString(t, QStringLiteral("HHmmss"));
  return v.isValid() ? std::optional<QTime>(v) : std::nullopt;
}

// A request's date range; nothing for an absent or empty attribute. False for a value that
// is not a date range.
bool readDateRange(const DicomDataSet& ds, const Mapping& m, std::optional<DateRange>& out) {
  std::string low, high;
  if (!ds.range(m.group, m.element, low, high)) return true;
  DateRange r;
  if (!low.empty() && !(r.low = dicomDate(low))) return false;
  if (!high.empty() && !(r.high = dicomDate(high))) return false;
  out = r;
  return true;
}

// A time value with "-" is a range (Study Time); open ends reach to the start or end of day.
bool addTimeRange(WhereClause& w, const QString& column, const DicomDataSet& ds, const Mapping& m, QString* error) {
  std::string low, high;
  if (!ds.range(m.group, m.element, low, high)) return true;
  const auto lo = low.empty() ? std::optional<QTime>(QTime(0, 0, 0)) : dicomTime(low, false);
  const auto hi = high.empty() ? std::optional<QTime>(QTime(23, 59, 59)) : dicomTime(high, true);
  if (!lo || !hi || !Utilities::IsColumnName(column)) {
    if (error) *error = QStringLiteral("Invalid time range in ") + m.name;
    return false;
  }
  Utilities::AddWhereJoiner(w);
  w.text += column + QStringLiteral(" >= ? AND ") + column + QStringLiteral(" <= ?");
  w.values << *lo << *hi;
  return true;
}

QString fieldText(const db::Cursor& c, const QString& column) {
  return c.isNull(column) ? QString() : c.text(column);
}

// A column's value as the request attribute's representation wants it.
QString responseValue(const db::Cursor& c, const QString& column, const std::string& vr) {
  if (c.isNull(column)) return {};
  if (vr == "DA") {
    const auto d = c.date(column);
    return d ? d->toString(QStringLiteral("yyyyMMdd")) : QString();
  }
  if (vr == "TM") {
    const auto t = c.time(column);
    return t ? t->toString(QStringLiteral("HHmmss")) : QString();
  }
  return c.text(column).trimmed();
}

// The result columns that carry the keys above a level (the aliases of the level statements).
const Tag kHigherKeyColumns[] = {
    {tags::PatientID, "PatientID"}, {tags::StudyInstanceUID, "StudyUID"}, {tags::SeriesInstanceUID, "SeriesUID"}};

// Index columns that answer a requested key where the level's Fields rows do not map it.
const Tag kIndexColumns[] = {
    {tags::PatientBirthDate, "DateOfBirth"},     {tags::PatientSex, "Sex"},           {tags::AccessionNumber, "AccessionNumber"},
    {tags::StudyID, "StudyID"},         {tags::StudyDescription, "StudyDescription"}, {tags::BodyPartExamined, "BodyPartExamined"},
    {tags::ProtocolName, "ProtocolName"},    {tags::Modality, "Modality"},      {tags::SeriesNumber, "SeriesNumber"},
    {tags::SeriesDescription, "SeriesDescription"}, {tags::InstanceNumber, "InstanceNumber"}};

// Where the answer stood when it failed: the Fields row being handled and the last step
// reached with it (0 before any; 1 reading the mapping row of a present attribute, 2 its
// FieldName read).
struct FailurePlace {
  QString fieldName;
  int part = 0;
};

// The log line names the error, the FieldName and the step; the Error Comment the error and
// the FieldName of a condition that could not be made (an invalid date names its field itself).
dicom::DicomFindAnswer failure(ServerLog& log, const QString& comment, const FailurePlace& place = {}) {
  log.AddLog(QStringLiteral(" Server_QueryRequest ") + comment + QStringLiteral(" FieldName ") + place.fieldName +
             QStringLiteral("  PART:") + QString::number(place.part));
  const QString said = place.part >= 2 && !comment.startsWith(QLatin1String("Invalid date in "))
                           ? comment + QStringLiteral(" FieldName ") + place.fieldName
                           : comment;
  dicom::DicomFindAnswer a;
  a.status = {dicom::Status::UnableToProcess, said.left(64).toStdString()};
  return a;
}

}  // namespace

QString QueryResponder::LevelWord(const std::string& level, const std::string& root) {
  QString word = QString::fromStdString(level).trimmed().toUpper();
  if (word == QLatin1String("STUDY")) {
    const QString r = QString::fromStdString(root).trimmed().toUpper();
    if (r == QLatin1String("STUDY")) word = QStringLiteral("STUDYSTUDY");
    else if (r == QLatin1String("PATIENT") || r == QLatin1String("PATIENTSTUDYONLY")) word = QStringLiteral("STUDYPATIENT");
    else return {};
  }
  return levelStatement(word) ? word : QString();
}

dicom::DicomFindAnswer QueryResponder::onQuery(const dicom::DicomQueryRequest& request) {
  try {
    return answer(request);
  } catch (const std::exception& e) {
    return failure(ctx_.log, QString::fromUtf8(e.what()));
  } catch (...) {
    return failure(ctx_.log, QStringLiteral("unexpected error"));
  }
}

dicom::DicomFindAnswer QueryResponder::answer(const dicom::DicomQueryRequest& request) {
  ServerLog& log = ctx_.log;
  log.AddLog(QStringLiteral("Query Request."));
  const QString word = LevelWord(request.level, request.root);
  if (ctx_.trace()) log.AddLog(QStringLiteral("LEVEL: ") + (word.isEmpty() ? QString::fromStdString(request.level) : word));
  if (word.isEmpty()) {
    const QString shown = QString::fromStdString(request.level + request.root).left(40);
    log.AddLog(QStringLiteral("Invalid LEVEL ") + shown);
    dicom::DicomFindAnswer a;
    a.status = {dicom::Status::UnableToProcess, ("Invalid LEVEL " + shown).toStdString()};
    return a;
  }
  const LevelStatement& level = *levelStatement(word);
  db::Connection* conn = ctx_.database.MainConnection();
  if (!conn) return failure(log, QStringLiteral("database not connected"));
  const db::Dialect& dialect = conn->dialect();
  const DicomDataSet& ds = request.identifier;

  // The mapping rows of a level; the level word is one of the known flag columns.
  const auto readMappings = [&](const char* levelWord, std::vector<Mapping>& out) {
    db::Cursor rows = ctx_.database.ExecuteQuery(db::Statement(
        QStringLiteral("SELECT * FROM Fields WHERE %1 = 1 ORDER BY FieldID").arg(QLatin1String(levelWord))));
    if (!rows.ok()) return rows.error();
    while (rows.next()) {
      Mapping m;
      m.group = static_cast<uint16_t>(rows.value(QStringLiteral("GroupID")).toInt());
      m.element = static_cast<uint16_t>(rows.value(QStringLiteral("ElementID")).toInt());
      m.name = fieldText(rows, QStringLiteral("FieldName")).trimmed();
      m.source = fieldText(rows, QStringLiteral("FieldSource")).trimmed();
      m.match = fieldText(rows, QStringLiteral("FieldMatch")).trimmed();
      m.forMatching = rows.value(QStringLiteral("ForMatching")).toInt() == 1;
      m.isName = rows.value(QStringLiteral("IsName")).toInt() == 1;
      m.isDate = rows.value(QStringLiteral("isDate")).toInt() == 1;
      out.push_back(m);
    }
    return QString();
  };
  std::vector<Mapping> mappings;
  if (const QString error = readMappings(level.word, mappings); !error.isEmpty())
    return failure(log, QStringLiteral("Fields table: ") + error);
  if (mappings.empty())
    log.AddLog(QStringLiteral("No data in Fields table, click 'UpdateFields table' under Tools, DB Update."));

  // One mapping row's condition on `source` for the request's value; false with the reason.
  // `ownLevel`: the row is the level's own (a level above matches its table alone).
  const auto addRowCondition = [&](WhereClause& w, const Mapping& m, const QString& source, bool ownLevel,
                                   QString& error) {
    const std::string vr = ds.vr(m.group, m.element);
    MatchValue value = MatchValue::of(QString::fromStdString(ds.getString(m.group, m.element)));
    if (vr != "UT" && vr != "ST" && vr != "LT" && !Utilities::SplitMultiValue(value, &error)) return false;
    if (matchesAll(value)) return true;  // every row matches
    if (!m.match.isEmpty()) return Utilities::AddExistsCondition(w, m.match + QLatin1Char(' '), value, &error);
    if (m.isName) {
      if (value.kind == MatchValue::Kind::Text && hasWildcard(value.text) && !value.text.contains(QLatin1Char('^')) &&
          !value.text.contains(QLatin1Char(','))) {
        // The patient's own name, where the study level joins the patients.
        const bool viaPatients = ownLevel && QLatin1String(level.word) == QLatin1String("STUDYSTUDY") &&
                                 (source == QLatin1String("Name") || source == QLatin1String("PatientTable.Name"));
        return addWholeNameCondition(w, dialect, viaPatients ? QStringLiteral("Name") : source, value.text, &error,
                                     viaPatients);
      }
      if (value.kind == MatchValue::Kind::Text && !value.text.isEmpty()) {
        const PersonNameParts parts = Utilities::SplitPersonName(value.text, &log);
        const std::pair<const char*, const QString*> names[] = {
            {"_last", &parts.last}, {"_first", &parts.first}, {"_middle", &parts.middle}};
        for (const auto& [suffix, part] : names)
          if (!addTextCondition(w, dialect, source + QLatin1String(suffix), MatchValue::of(*part), &error))
            return false;
        // The patient's own name, in the patients' table or where the study level joins it.
        if (source == QLatin1String("Name") || source == QLatin1String("PatientTable.Name"))
          addLastNameRange(w, dialect, QStringLiteral("Name"), parts.last,
                           ownLevel && QLatin1String(level.word) == QLatin1String("STUDYSTUDY"));
      }
      return true;
    }
    if (m.isDate) {
      std::optional<DateRange> range;
      if (!readDateRange(ds, m, range)) {
        error = QStringLiteral("Invalid date in ") + m.name;
        return false;
      }
      return Utilities::AddDateRangeCondition(w, source, range, &error);
    }
    if (vr == "TM" && value.kind == MatchValue::Kind::Text && value.text.contains(QLatin1Char('-')))
      return addTimeRange(w, source, ds, m, &error);
    return addTextCondition(w, dialect, source, value, &error);
  };

  FailurePlace place;
  const auto addCondition = [&](WhereClause& w, const Mapping& m, const QString& source, bool ownLevel,
                                QString& error) {
    place = {m.name, 2};
    return addRowCondition(w, m, source, ownLevel, error);
  };

  WhereClause where;
  QStringList countColumns;
  // The keys a condition is made for, so that a level above does not match one again.
  QSet<quint32> matched;
  const auto tagKey = [](uint16_t group, uint16_t element) { return quint32(group) << 16 | element; };
  for (const Mapping& m : mappings) {
    if (ctx_.trace()) log.AddLog(m.name + QStringLiteral(" %1 %2").arg(m.group).arg(m.element));
    const bool present = ds.exists(m.group, m.element);
    if (!m.forMatching) {
      const CountColumn* count = present ? countColumn(m.name) : nullptr;
      if (count && tableInFrom(level, count->outer) && !countColumns.contains(QLatin1String(count->name)))
        countColumns << QLatin1String(count->name);
      continue;
    }
    matched.insert(tagKey(m.group, m.element));
    if (!present) continue;
    place.part = 1;
    QString error;
    if (!addCondition(where, m, ownColumn(level, m.source), true, error)) return failure(log, error, place);
  }
  for (const Tag& key : level.higherKeys) matched.insert(tagKey(key.group, key.element));
  // Requested keys that a level above maps, each read from the match's ancestor row under a name
  // of its own, so that no column of the level's statement is taken for it.
  std::vector<Mapping> aboveAnswers;
  QString aboveColumns;
  const auto answerFromAbove = [&](const LevelAbove& above, const Mapping& m) {
    const QStringList suffixes = m.isName ? QStringList{QStringLiteral("_last"), QStringLiteral("_first"),
                                                        QStringLiteral("_middle"), QStringLiteral("_title")}
                                          : QStringList{QString()};
    for (const QString& suffix : suffixes)
      if (m.name.contains(QLatin1Char('.')) || !Utilities::IsColumnName(m.name + suffix)) return;
    Mapping answer = m;
    answer.name = QStringLiteral("Above%1").arg(aboveAnswers.size() + 1);
    for (const QString& suffix : suffixes)
      aboveColumns += QStringLiteral(", ") + QLatin1String(above.reach).arg(m.name + suffix) + QStringLiteral(" AS ") +
                      answer.name + suffix;
    aboveAnswers.push_back(std::move(answer));
  };
  // A key of a level above, asked at this level, filters here too: a patient's birth date at the
  // study level, a series' modality at the image level.
  for (const LevelAbove& above : levelsAbove(QLatin1String(level.word))) {
    std::vector<Mapping> rows;
    if (const QString error = readMappings(above.word, rows); !error.isEmpty())
      return failure(log, QStringLiteral("Fields table: ") + error, place);
    WhereClause inner;
    for (const Mapping& m : rows) {
      if (!m.forMatching || matched.contains(tagKey(m.group, m.element))) continue;
      matched.insert(tagKey(m.group, m.element));
      if (!ds.exists(m.group, m.element)) continue;
      place.part = 1;
      answerFromAbove(above, m);
      QString error;
      if (!addCondition(inner, m, m.source, false, error)) return failure(log, error, place);
    }
    if (inner.isEmpty()) continue;
    Utilities::AddWhereJoiner(where);
    where.text += QLatin1String(above.opening) + inner.text + QLatin1String(above.closing);
    where.values += inner.values;
  }
  for (const Tag& key : level.higherKeys) {
    const bool mapped = std::any_of(mappings.begin(), mappings.end(), [&](const Mapping& m) {
      return m.forMatching && m.group == key.group && m.element == key.element;
    });
    if (mapped || !ds.exists(key.group, key.element)) continue;
    MatchValue value = MatchValue::of(QString::fromStdString(ds.getString(key.group, key.element)));
    QString error;
    if (!Utilities::SplitMultiValue(value, &error) ||
        !addTextCondition(where, dialect, QLatin1String(key.column), value, &error))
      return failure(log, error, place);
  }
  if (ctx_.trace()) log.AddLog(QStringLiteral("Level : ") + word);

  QString sql = QStringLiteral("SELECT ") + QLatin1String(level.columns);
  for (const QString& name : countColumns) {
    const CountColumn& c = *countColumn(name);
    sql += QStringLiteral(", (SELECT COUNT(%1) FROM ImageRetrievalView v WHERE v.%2 = %3) AS %4")
               .arg(QLatin1String(c.counted), QLatin1String(c.key), QLatin1String(c.outer), QLatin1String(c.name));
  }
  sql += aboveColumns + QStringLiteral(" FROM ") + QLatin1String(level.from) + QLatin1Char(' ') + where.text;
  if (level.orderColumn) sql += QStringLiteral(" ORDER BY ") + dialect.safeInteger(QLatin1String(level.orderColumn));
  // One row past the cap tells that the cap cut the answer.
  sql += dialect.limit(kMaxResponses + 1);
  if (ctx_.trace()) log.AddLog(sql);
  db::Cursor result = ctx_.database.ExecuteQuery(db::Statement(sql, where.values));
  if (!result.ok()) return failure(log, QStringLiteral("query failed"), place);

  QSet<QString> columns;
  dicom::DicomFindAnswer out;
  bool cut = false;
  while (result.next()) {
    if (columns.isEmpty())
      for (int i = 0; i < result.columnCount(); ++i) columns.insert(result.columnName(i).toLower());
    if (static_cast<int>(out.matches.size()) == kMaxResponses) {
      cut = true;
      break;
    }
    DicomDataSet response;
    // Every requested key comes back; those the index does not answer, empty.
    for (const auto& e : ds.elements()) {
      if (e.depth != 0 || (e.group == 0x0008 && (e.element == 0x0005 || e.element == 0x0052))) continue;
      if (e.vr == "SQ") response.setSequence(e.group, e.element, {});
      else response.setString(e.group, e.element, std::string());
    }
    response.setString(tags::QueryRetrieveLevel, request.level);
    if (word == QLatin1String("STUDYSTUDY")) {
      response.setString(tags::InstitutionName, fieldText(result, QStringLiteral("InstitutionName")).toStdString());
      response.setString(tags::Modality, fieldText(result, QStringLiteral("ModalitiesInStudy")).toStdString());
    }
    const auto mappedValue = [&](const Mapping& m) {
      if (m.isName) {
        QStringList parts;
        for (const char* suffix : {"_last", "_first", "_middle", "_title"})
          parts << fieldText(result, m.name + QLatin1String(suffix)).trimmed();
        return dicom::DicomAnswerName(parts.join(QLatin1Char('^')));
      }
      if (columns.contains(m.name.toLower())) return responseValue(result, m.name, ds.vr(m.group, m.element));
      return QString();
    };
    for (const Mapping& m : mappings)
      if (ds.exists(m.group, m.element)) response.setString(m.group, m.element, mappedValue(m).toStdString());
    for (const Tag& key : level.uniqueKeys)
      response.setString(key.group, key.element, fieldText(result, QLatin1String(key.column)).trimmed().toStdString());
    if (request.root == "PATIENT" && level.ownTable)
      response.setString(tags::PatientID, fieldText(result, QStringLiteral("PatientID")).trimmed().toStdString());
    // A key above the level that the request matched on comes back with its value.
    for (const Tag& key : kHigherKeyColumns)
      if (ds.exists(key.group, key.element) && response.getString(key.group, key.element).empty() &&
          columns.contains(QString::fromLatin1(key.column).toLower()))
        response.setString(key.group, key.element, fieldText(result, QLatin1String(key.column)).trimmed().toStdString());
    for (const Tag& key : kIndexColumns)
      if (ds.exists(key.group, key.element) && response.getString(key.group, key.element).empty() &&
          columns.contains(QString::fromLatin1(key.column).toLower()))
        response.setString(key.group, key.element,
                           responseValue(result, QLatin1String(key.column), ds.vr(key.group, key.element)).toStdString());
    for (const Mapping& m : aboveAnswers)
      if (response.getString(m.group, m.element).empty())
        response.setString(m.group, m.element, mappedValue(m).toStdString());
    out.matches.push_back(std::move(response));
  }
  if (cut)
    log.AddLog(QStringLiteral("Query matches more than %1 rows; only the first %1 are answered.").arg(kMaxResponses));
  log.AddLog(QStringLiteral("Queries :%1").arg(out.matches.size()));
  out.status = {dicom::Status::Success, {}};
  return out;
}

}  // namespace tavren::server

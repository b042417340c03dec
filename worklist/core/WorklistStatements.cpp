/*
 * Builds the SQL text and bound values that list a worklist's orders, and explains a failed order
 * query by finding which tables are absent. A mode's base statement, or a typed one passed through
 * CustomStatement, ends inside its WHERE clause; ConditionBuilder then appends " AND ..." pieces
 * to it, each with its value. Text and value are added in the same step, because the placeholders
 * are filled by position. Ordering and row cap stay in separate fields until
 * WorklistStatement::statement joins them, so conditions can still be added after a base statement
 * is built. A malformed date or time in a request throws StatementError out of the builders.
 */
#include "WorklistStatements.h"

#include "platform/dicom/DicomAnswerValues.h"
#include "platform/dicom/DicomKeyMatch.h"
#include "platform/dicom/DicomTags.h"

#include <QRegularExpression>

#include <algorithm>

namespace tavren::worklist {

namespace tags = dicom::tags;

namespace {

// Reads one byte as one character, so the literals passed here must stay plain ASCII.
QString q(const char* text) { return QString::fromLatin1(text); }

// The database-qualified names in the statements are spelled here. OrderSourceFailure makes its
// probes with the same dialect call, so a probe looks for the very table that a statement names.
QString tableOf(const db::Dialect& d, const char* database, const char* name) {
  return d.table(q(database), q(name));
}

// The tables a mode reads its orders from, and with "Generate Study UID" the radiology requests
// the UIDs are kept in: the logical database the statement names (empty where it names the table
// alone), the table, and the database the table belongs in.
struct OrderTable {
  QString database, table, home;
  // The home is left out of the comparison: a table listed twice under the same database name is
  // probed and reported once.
  bool operator==(const OrderTable& o) const { return database == o.database && table == o.table; }
};

// Keep these lists in step with the FROM and JOIN parts of the statements below; a table not
// listed here is never reported as missing. The order matters too, since the first missing table
// is the one named in the short comment.
std::vector<OrderTable> orderTables(const QString& mode, bool studyUids) {
  std::vector<OrderTable> out;
  const auto add = [&](const char* database, std::initializer_list<const char*> tables, const char* home = nullptr) {
    for (const char* t : tables) {
      const OrderTable entry{q(database), q(t), q(home ? home : database)};
      // With TAVREN and study UIDs on, the four request tables come up twice; the second round
      // adds only tbRequestMaster.
      if (std::find(out.begin(), out.end(), entry) == out.end()) out.push_back(entry);
    }
  };
  if (mode == QStringLiteral("TAVREN")) {
    add("Radiology", {"tbXRRequest", "tbMRIRequest", "tbULRequest", "tbCTRequest", "tbRadiologyRevenues"});
    add("build_file", {"tbCoXrayExam", "tbcootherrevenue", "tbCoUltraExam", "tbCoCTExam", "tbCoDoctor"});
    add("patient_data", {"tbmaster", "tbcashpatient"});
  } else if (mode == QStringLiteral("HOMIS")) {
    add("HOMIS", {"hdocOrd", "hperson", "henctr", "hprocm", "hprovider", "hpersonal"});
  } else if (mode == QStringLiteral("CALDMOOR")) {
    add("", {"xray_worklist"}, "CALDMOOR");
  } else if (mode == QStringLiteral("HL7")) {
    add("DICOM", {"Orders"});
  } else if (mode == QStringLiteral("PALVANE")) {
    add("", {"worksheet"}, "PALVANE");
  }
  // A custom statement's tables are not known here, so CUSTOM gives an empty list and
  // OrderSourceFailure hands back the plain database error.
  if (studyUids && mode != QStringLiteral("CUSTOM"))
    add("Radiology", {"tbXRRequest", "tbMRIRequest", "tbULRequest", "tbCTRequest", "tbRequestMaster"});
  return out;
}

// The trial step that puts an order the mode answers into its tables.
QString trialStep(const QString& mode) {
  if (mode == QStringLiteral("TAVREN")) return q("pacstool --user CODE his-fixture --demo");
  if (mode == QStringLiteral("CALDMOOR")) return q("pacstool --user CODE his-fixture --demo --custom caldmoor");
  // Of the named modes, HOMIS and PALVANE end up here; the HL7 message is worded without a trial
  // step.
  return q("wltool fixtures FOLDER --config DIR");
}

}  // namespace

// Called after an order statement has failed. It probes the mode's tables one by one rather than
// reading the table name out of the error, so it can name all the absent ones at once, where a
// database error usually names just one.
QString OrderSourceFailure(db::Connection& c, const QString& mode, bool studyUids, const QString& error,
                           QString* comment) {
  QStringList missing, places;
  for (const OrderTable& t : orderTables(mode, studyUids)) {
    const QString table = c.dialect().table(t.database, t.table);
    // The condition is never true, so the probe fetches no rows and still fails if the table is
    // absent.
    db::Cursor probe = c.exec(db::Statement(QStringLiteral("SELECT 1 FROM %1 WHERE 1 = 0").arg(table)));
    const QString why = probe.error();
    // These are the wordings of PostgreSQL and SQLite for an absent table. A probe that fails for
    // another reason, such as a lost connection, does not count as missing, and the original error
    // is then what the caller gets.
    if (!why.contains(QStringLiteral("does not exist")) && !why.contains(QStringLiteral("no such table"))) continue;
    missing << table;
    // Tables sharing a database give its place once. The first missing table also adds the first
    // place, so the two constFirst() calls below belong together and neither list can be empty
    // there.
    if (const QString place = c.location(t.home); !places.contains(place)) places << place;
  }
  // `comment` is left as the caller set it in this case.
  if (missing.isEmpty()) return error;
  if (comment) {
    // A file by its name alone, so that the place fits.
    const QString place = places.constFirst();
    // "/data/his/orders.sqlite" becomes "orders.sqlite"; a place written "orders of server1"
    // becomes "orders". A text with neither form is kept whole.
    const QString shortPlace = place.endsWith(QStringLiteral(".sqlite"), Qt::CaseInsensitive)
                                   ? place.mid(place.lastIndexOf(QLatin1Char('/')) + 1)
                                   : place.section(QStringLiteral(" of "), 0, 0);
    *comment = QStringLiteral("No table %1 in %2").arg(missing.constFirst(), shortPlace);
  }
  const QString made =
      mode == QStringLiteral("HL7")
          ? QStringLiteral(
                "the HL7 import makes it when it connects to its database (the log says why it could "
                "not)")
          : QStringLiteral(
                "they are the hospital system's order tables; on a database without that system, the "
                "workstation makes them, empty, on its first start with a DBServer.txt naming this "
                "database (TavrenWorkstation --add-user CODE --name NAME does it without a display), "
                "and the hospital system fills them (for a trial: %1)")
                .arg(trialStep(mode));
  // The four texts go in with one arg call, which replaces the markers in a single pass. Chained
  // calls would take a "%1" inside the database's error text for a marker.
  return QStringLiteral("The order source's database has no table %1: %2; looked for in %3 (%4)")
      .arg(missing.join(QStringLiteral(", ")), made, places.join(QStringLiteral(", ")), error);
}

// Shows the statement as it runs, ordering and cap included, with the values listed after it in
// placeholder order. An empty statement, or one without values, gets no brackets.
QString WorklistStatement::describe(const db::Dialect& dialect) const {
  QString text = statement(dialect).sql;
  if (values.isEmpty()) return text;
  QStringList shown;
  for (const QVariant& v : values) {
    // Cut to the minute for reading only: an end-of-day bound of 23:59:59.999 shows as 23:59,
    // while the bound value keeps its full precision.
    if (v.typeId() == QMetaType::QDateTime) shown << v.toDateTime().toString(q("yyyy-MM-dd HH:mm"));
    else shown << v.toString();
  }
  return text + q(" [") + shown.join(q(", ")) + q("]");
}

// Begins with a blank because it is joined straight onto the SQL. A statement using it must yield
// columns called TranD and RequestNum; the second settles ties between orders with equal times,
// which would otherwise come in no fixed order.
QString ScheduledOrder(const db::Dialect& d) { return q(" order by ") + d.descendingNullsLast(q("TranD")) + q(", RequestNum"); }

// Each source's columns are renamed to shared names, so one ordering fits all four. Conditions
// must still name the table's own column, such as ORD.dodate, because standard SQL does not see a
// select list's names inside WHERE. TAVREN and CUSTOM get an empty statement here, as their SQL is
// made elsewhere.
WorklistStatement BaseStatement(const QString& mode, const db::Dialect& d) {
  WorklistStatement s;
  if (mode == q("HOMIS")) {
    // The outer joins keep an order whose patient, encounter, procedure or doctor row is absent;
    // an inner join would drop it from the list. "where 1=1" selects nothing by itself and is
    // there so that the first condition can begin with " AND".
    s.sql = q("select ORD.dodate as TranD,ORD.Hpercode as HN,patlast as MLN,patfirst as MFN,patmiddle as MMN,"
              "prikey as IDN, ORD.enccode as Encounter,patbdate as MASBirthDate,patsex as MASS,"
              " ORD.proccode as ProcCode,procdesc as ProcDesc, ") +
            d.concat({q("DOC.lastname"), q("','"), q("DOC.firstname"), q("' '"), q("DOC.middlename")}) +
            q(" as DOCNAME  ,DOC.lastname as DocL, DOC.firstname as DocF, DOC.middlename as DocM,"
              " RequestNum from ") + tableOf(d, "HOMIS", "hdocOrd") + q(" as ORD left outer join ") +
            tableOf(d, "HOMIS", "hperson") + q(" as PER on PER.hpercode = ORD.hpercode left outer join ") +
            tableOf(d, "HOMIS", "henctr") + q(" as ENC on ORD.enccode = ENC.enccode left outer join ") +
            tableOf(d, "HOMIS", "hprocm") + q(" as PROCD on ORD.proccode = PROCD.proccode left outer join ") +
            tableOf(d, "HOMIS", "hprovider") + q(" as PROVIDER on ORD.licno = PROVIDER.licno left outer join ") +
            tableOf(d, "HOMIS", "hpersonal") + q(" as DOC on PROVIDER.employeeid = DOC.employeeid where 1=1  ");
    // Applied by statement() after the ordering, so the ten latest scheduled orders remain.
    // countStatement() leaves the cap out and can tell how many there were.
    s.top = 10;
  } else if (mode == q("CALDMOOR")) {
    s.sql = q("select worklistid as RequestNum,created as TranD, patientid as HN,last_name as MLN,"
              "first_name as MFN,middle_name as MMN , birthdate as MASBirthDate, gender as MASS "
              " from xray_worklist where is_done=0 and is_valid=1 ");
  } else if (mode == q("HL7")) {
    s.sql = q("SELECT AccessionNum as RequestNum, PatID as HN, PatNameL as MLN,PatNameF as MFN,PatNameM as MMN,"
              " PatSex as MASS, PatBDate as MASBirthDate, RequestingPhysician as DocName, modality,"
              "ExaminationCode as ProcCode, Examination as ProcDesc, ExamDate as TranD,"
              " PatIDIssuer as IssuerOfPatientID, StepID, PerformingPhysician from ") +
            tableOf(d, "DICOM", "Orders") + q(" where 1=1 ");
  } else if (mode == q("PALVANE")) {
    s.sql = q("SELECT qnumber as RequestNum, patient_id as HN, patient_fname as MFN, patient_mname as MMN,"
              " patient_lname as MLN, gender as MASS, birthdate as MASBirthDate, ") +
            d.concat({q("doctor_id"), q("'^'"), q("doctor_lname"), q("'^'"), q("doctor_fname"), q("'^'"),
                      q("doctor_mname")}) +
            q(" as DocName, doctor_id as DocID, doctor_lname as DocL, doctor_fname as DocF, doctor_mname as DocM,"
              " modality,item_code as ProcCode, study_desc as ProcDesc , Result, Status,"
              " TimeStamp as TranD, branch_code, remarks from worksheet where status=0 ");
  }
  // Kept apart from the SQL text: a condition appended after an ORDER BY would be a syntax error,
  // and the count has no use for an order.
  if (!s.empty()) s.orderBy = ScheduledOrder(d);
  return s;
}

QString DoctorComponent(const QString& last, const QString& first, const QString& middle, const QString& joiner,
                        bool withMiddle) {
  // The middle name counts only where it is to be shown, so with `withMiddle` false a doctor
  // having nothing but a middle name gives an empty text. With it true and "," as joiner, DOE,
  // JANE and A give "DOE,JANE A".
  if ((last + first + (withMiddle ? middle : QString())).trimmed().isEmpty()) return {};
  QString name = dicom::DicomNameComponent(last) + joiner + dicom::DicomNameComponent(first);
  if (withMiddle) name += QLatin1Char(' ') + dicom::DicomNameComponent(middle);
  return name;
}

// Reuses the select list of the open requests, so both give the same columns, and swaps the WHERE
// clause. The cut looks for a lowercase " where " in that base text, so keep it written that way.
// The backend chosen here has no effect: only the ordering of that statement depends on it, and
// the ordering is not taken.
QString ExamsDoneSQL() {
  QString sql = BaseStatement(q("CALDMOOR"), db::Dialect(db::Backend::SQLite)).sql;
  return sql.left(sql.indexOf(q(" where "))) + q(" where is_done=1");
}

// Picks the request table and exam catalogue for the modality, then writes one statement shape
// around them. The modality is compared without regard to case.
WorklistStatement BuildTavrenRequestSQL(const QString& requested, const TavrenOptions& options,
                                        const db::Dialect& d) {
  struct Group {
    const char* revenue;  // the revenue condition that follows the supply option
    const char* examColumn;
    const char* requestTable;
    const char* catalogue;
    const char* catalogueId;
  };
  // Has no fixed revenue condition, because its condition depends on the section option; the code
  // below must therefore not pass this null pointer to q().
  static const Group xray{nullptr, "XrayExam", "tbXRRequest", "tbCoXrayExam", "XrayExamID"};
  static const Group mr{" and xrr.revenueid in ('MI','RI')", "OtherRevenue", "tbMRIRequest", "tbcootherrevenue",
                        "OtherRevenueID"};
  static const Group us{" and xrr.revenueid = 'US'", "UltraExam", "tbULRequest", "tbCoUltraExam", "UltraExamID"};
  static const Group ct{" and xrr.revenueid = 'CT'", "CTExam", "tbCTRequest", "tbCoCTExam", "CTExamID"};
  const QString modality = requested.toUpper();
  const Group* g = nullptr;
  // A request that names no modality lists the X-ray orders.
  if (modality.isEmpty() || modality == q("MG") || modality == q("CR") || modality == q("DR") || modality == q("DX"))
    g = &xray;
  else if (modality == q("MR"))
    g = &mr;
  else if (modality == q("US"))
    g = &us;
  else if (modality == q("CT"))
    g = &ct;
  WorklistStatement s;
  // A modality without a request table has nothing to list.
  if (!g) return s;
  // An order's patient may be in tbmaster or in tbcashpatient, so both are joined as outer joins,
  // and the names fall back from one to the other and then to an empty text. Birth date and sex
  // are returned from both tables side by side, leaving the choice to the reader of the row.
  s.sql = q("SELECT XRR.IDNum as IDN,XRR.Transdate as TranD,RequestNum,XRR.RoomID as RUMID ,RefNum,"
            "XRR.hospnum as HN, DoctorName, XRR.RevenueID as RevenueID,") +
          d.coalesce(TavrenNameColumn(d, "FirstName"), q("''")) + q(" as MFN,") +
          d.coalesce(TavrenNameColumn(d, "LastName"), q("''")) + q(" as MLN,") +
          d.coalesce(TavrenNameColumn(d, "MiddleName"), q("''")) +
          q(" as MMN, MAS.Birthdate as MASBirthDate, CAS.BirthDate as CASBirthDate,MAS.Sex as MASS,"
            "CAS.Sex as CASS, code as PROCCODE, ") +
          d.concat({q("DOC.Doctorid"), q("'^'"), q("DOC.LastName"), q("'^'"), q("DOC.FirstName"), q("'^'"),
                    q("DOC.MiddleName")}) +
          q(" as DOCNAME, DOC.Doctorid as DocID, DOC.LastName as DocL, DOC.FirstName as DocF,"
            " DOC.MiddleName as DocM, ") +
          q(g->examColumn) + q(" as ProcDesc From ") + tableOf(d, "Radiology", g->requestTable) +
          q(" XRR LEFT OUTER JOIN ") + tableOf(d, "build_file", g->catalogue) + q(" XrE ON XRR.Code = XrE.") +
          q(g->catalogueId) + q(" left outer join ") + tableOf(d, "patient_data", "tbmaster") +
          q(" MAS on XRR.HospNum = MAS.HospNum LEFT OUTER JOIN ") + tableOf(d, "build_file", "tbCoDoctor") +
          q(" DOC ON XRR.RequestDoctorCode = DOC.Doctorid left outer join ") +
          tableOf(d, "patient_data", "tbcashpatient") +
          q(" CAS on XRR.HospNum = CAS.HospNum where not XRR.swfin in ('Y','C','R') ");
  // With the option set, the list narrows to exams whose catalogue row has isSupply at 1. An exam
  // with no value there, or no catalogue row, counts as 0 and is left out.
  if (options.includeSupply) s.sql += q(" and ") + d.coalesce(q("XrE.isSupply"), q("0")) + q(" = 1");
  if (g == &xray) {
    // The brackets hold the OR together; without them the conditions appended later would bind to
    // its second half only. The coalesce turns a missing section into an empty text, which is not
    // 'XR'.
    s.sql += options.sectionBuild ? q(" and (xrr.revenueid = 'XR' OR ") + d.coalesce(q("XRE.XraySectionID"), q("''")) +
                                        q(" = 'XR')")
                                  : q(" and xrr.revenueid = 'XR' ");
  } else {
    s.sql += q(g->revenue);
  }
  s.orderBy = ScheduledOrder(d);
  s.top = 200;
  return s;
}

// Relies on the aliases MAS and CAS, so the result is usable only in a statement that joins both,
// as BuildTavrenRequestSQL does. A condition on a name should use this same expression, so that it
// tests the name that is shown.
QString TavrenNameColumn(const db::Dialect& d, const char* part) {
  return d.coalesce(q("MAS.") + q(part), q("CAS.") + q(part));
}

// Walks the text once and remembers the last clause keyword at the outermost level. If that is
// WHERE, " AND ..." can follow directly; otherwise the text is wrapped. "select HN from v where
// a=1 order by HN" ends on ORDER and becomes "SELECT * FROM (...) custom WHERE 1=1".
QString CustomStatement(const QString& typed) {
  // Closing semicolons have to go, since anything appended after one would lie outside the
  // statement, and one inside the wrapping brackets would be a syntax error.
  QString sql = typed.trimmed();
  while (sql.endsWith(QLatin1Char(';'))) sql = sql.chopped(1).trimmed();
  // The last clause keyword outside brackets, quotes and comments decides.
  static const QStringList clauses = {q("WHERE"), q("GROUP"), q("ORDER"), q("HAVING"), q("LIMIT"), q("OFFSET"),
                                      q("UNION"), q("EXCEPT"), q("INTERSECT"), q("FETCH"), q("WINDOW")};
  QString last;
  int depth = 0;
  for (qsizetype i = 0; i < sql.size();) {
    const QChar c = sql.at(i);
    // Skips to the matching quote, so a keyword inside a literal or a quoted name does not count.
    // A doubled quote, as in 'it''s', reads as two literals side by side and is skipped just the
    // same. An unclosed quote takes the rest of the text.
    if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
      const qsizetype close = sql.indexOf(c, i + 1);
      i = close < 0 ? sql.size() : close + 1;
    } else if (c == QLatin1Char('-') && sql.mid(i, 2) == q("--")) {
      const qsizetype end = sql.indexOf(QLatin1Char('\n'), i);
      i = end < 0 ? sql.size() : end + 1;
    } else if (c == QLatin1Char('(') || c == QLatin1Char(')')) {
      // A WHERE inside a subselect sits at depth 1 or more and says nothing about where the outer
      // statement ends.
      depth += c == QLatin1Char('(') ? 1 : -1;
      ++i;
    } else if (c.isLetter() || c == QLatin1Char('_')) {
      // Words are taken whole, digits and underscores included, so a column called order_date is
      // not mistaken for ORDER.
      qsizetype end = i;
      while (end < sql.size() && (sql.at(end).isLetterOrNumber() || sql.at(end) == QLatin1Char('_'))) ++end;
      const QString word = sql.mid(i, end - i).toUpper();
      if (depth == 0 && clauses.contains(word)) last = word;
      i = end;
    } else {
      ++i;
    }
  }
  // An empty text is returned as it is, not wrapped, so that WorklistStatement::empty() still
  // recognises it.
  if (last == q("WHERE") || sql.isEmpty()) return sql;
  return q("SELECT * FROM (") + sql + q(") custom WHERE 1=1");
}

// Column names become part of the SQL text and cannot be bound like values, hence the narrow
// pattern. "HN" and "ORD.dodate" pass; "HN desc" and "db.t.col" do not.
bool isColumnName(const QString& name) {
  static const QRegularExpression re(q("^[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)?$"));
  return re.match(name).hasMatch();
}

void ConditionBuilder::AddTextCondition(WorklistStatement& query, const QString& value, const QString& column) const {
  // An empty key or a lone "*" asks for everything, so no condition is added.
  if (value.isEmpty() || value == q("*")) return;
  // "*" and "?" are a key's wildcards; LIKE's own "%" and "_" stay literal.
  if (value.contains(QLatin1Char('*')) || value.contains(QLatin1Char('?'))) {
    query.sql += q(" AND ") + d_.textLike(column);
    // textValue comes first and the pattern second: the backslashes must be added to the text in
    // its final form.
    query.values << WildcardPattern(db::Dialect::textValue(value));
  } else {
    query.sql += q(" AND ") + d_.textEquals(column);
    query.values << db::Dialect::textValue(value);
  }
}

QString ConditionBuilder::StarToPercent(QString text) { return text.replace(QLatin1Char('*'), QLatin1Char('%')); }

// An absent key adds nothing. A single value goes through AddTextCondition, where wildcards work
// and an empty value selects everything.
void ConditionBuilder::AddMultiValueCondition(WorklistStatement& query, const dicom::DicomDataSet& level,
                                              uint16_t group, uint16_t element, const QString& column) const {
  if (!level.exists(group, element)) return;
  const std::vector<std::string> values = level.values(group, element);
  if (values.size() <= 1) {
    AddTextCondition(query, QString::fromStdString(level.getString(group, element)), column);
    return;
  }
  // Each value of a multi-valued key matches as it stands.
  query.sql += q(" AND ( 1=0");
  // The group opens with "1=0", which is never true, so each value can be added alike as an OR.
  // Values A and B select rows equal to either one.
  for (const std::string& v : values) {
    query.sql += q(" OR ") + d_.textEquals(column);
    query.values << db::Dialect::textValue(QString::fromStdString(v));
  }
  query.sql += q(" )");
}

// Only the value is bound. The operator and the column go into the SQL text as given, so they must
// come from the code or have passed a check such as isColumnName.
void ConditionBuilder::AddDateTimeComparison(WorklistStatement& query, const QVariant& value, const QString& op,
                                             const QString& column) const {
  query.sql += q(" AND ") + column + op + q("?");
  query.values << value;
}

// Takes "20240305" or "2024.03.05". A range has to be split into its ends first:
// "20240101-20240131" is too long and gives nothing, as does a day that is not in the calendar,
// such as 20240230.
std::optional<QDate> parseDicomDate(const std::string& text) {
  QString t = QString::fromStdString(text).trimmed();
  t.remove(QLatin1Char('.'));  // the old "yyyy.mm.dd" form
  if (t.size() != 8) return std::nullopt;
  const QDate d = QDate::fromString(t, q("yyyyMMdd"));
  return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
}

std::optional<QTime> parseDicomTime(const std::string& text) {
  QString t = QString::fromStdString(text).trimmed();
  t.remove(QLatin1Char(':'));
  const qsizetype dot = t.indexOf(QLatin1Char('.'));
  // Fractions of a second are dropped: "101530.25" is read as 10:15:30.
  if (dot >= 0) t = t.left(dot);
  // Leaves the lengths 2, 4 and 6, that is hours, then minutes, then seconds. Parts not given stay
  // 0, so "09" is 09:00:00.
  if (t.size() < 2 || t.size() > 6 || t.size() % 2) return std::nullopt;
  bool ok = true;
  int parts[3] = {0, 0, 0};
  for (int i = 0; i * 2 < t.size(); ++i) {
    parts[i] = t.mid(i * 2, 2).toInt(&ok);
    if (!ok) return std::nullopt;
  }
  const QTime time(parts[0], parts[1], parts[2]);
  // Catches values out of range, such as hour 24 or minute 60.
  return time.isValid() ? std::optional<QTime>(time) : std::nullopt;
}

namespace {

// Turns an unreadable date into an exception, so the request fails with a message instead of
// running without the condition and listing too many orders.
QDate dateEnd(const std::string& text) {
  const auto d = parseDicomDate(text);
  if (!d) throw StatementError("Not a date: " + text);
  return *d;
}

QTime timeEnd(const std::string& text) {
  const auto t = parseDicomTime(text);
  if (!t) throw StatementError("Not a time: " + text);
  return *t;
}

// Comparisons are made to the minute.
QDateTime minutes(const QDate& d, const QTime& t) { return QDateTime(d, QTime(t.hour(), t.minute())); }

// A range's last day is taken whole: an order at 23:59:30 is still that day's.
QDateTime endOfDay(const QDate& d) { return QDateTime(d, QTime(23, 59, 59, 999)); }

// An empty value or "*" asks for nothing.
bool universal(const std::string& value) { return value.empty() || value == "*"; }

}  // namespace

// Turns one date or time key into a lower and an upper bound, both inclusive. An open end takes
// the far default passed to rangeLow or rangeHigh, so two comparisons are written in any case.
void ConditionBuilder::AddDateRangeCondition(WorklistStatement& query, const dicom::DicomDataSet& level,
                                             uint16_t group, uint16_t element, const QString& column,
                                             Kind kind) const {
  if (!level.exists(group, element)) return;
  // Must come before the bounds: a comparison is not true for a null column, so even the widest
  // range would drop orders without a date.
  if (universal(level.getString(group, element))) return;
  QVariant low, high;
  switch (kind) {
    // The key 20240105-20240107 becomes 2024-01-05 00:00 up to 2024-01-07 23:59:59.999.
    case Kind::DateTime:
      low = minutes(dateEnd(level.rangeLow(group, element, "18000101")), QTime(0, 0));
      high = endOfDay(dateEnd(level.rangeHigh(group, element, "29990101")));
      break;
    // Here the column holds a bare date, so the last day needs no time of day to be included.
    case Kind::Date:
      low = dateEnd(level.rangeLow(group, element, "18000101"));
      high = dateEnd(level.rangeHigh(group, element, "29990101"));
      break;
    case Kind::Time:
      low = QTime(timeEnd(level.rangeLow(group, element, "0000")).hour(),
                  timeEnd(level.rangeLow(group, element, "0000")).minute());
      high = QTime(timeEnd(level.rangeHigh(group, element, "2359")).hour(),
                   timeEnd(level.rangeHigh(group, element, "2359")).minute());
      break;
  }
  // Both ends are parsed by now, so a malformed one throws before the statement has been touched.
  AddDateTimeComparison(query, low, q(">="), column);
  AddDateTimeComparison(query, high, q("<="), column);
}

// With both keys present, date and time form one continuous span, not a daily window. Dates
// 20240105-20240107 with times 0800-1200 run from 5 January 08:00 to 7 January 12:00, so an order
// on 6 January at 15:00 is included.
void ConditionBuilder::AddLinkedDateTimeCondition(WorklistStatement& query, const dicom::DicomDataSet& step,
                                                  const QString& dbname) const {
  constexpr uint16_t g = 0x0040, date = 0x0002, time = 0x0003;
  if (step.exists(g, date) && step.exists(g, time)) {
    const bool anyDay = universal(step.getString(g, date)), anyTime = universal(step.getString(g, time));
    // Both keys empty select every order, those without a date too.
    if (anyDay && anyTime) return;
    // A time key without a date asks for that time of day on any date, as combined date and
    // time matching reads an empty date; orders without a time are then not selected, as
    // orders without a date are not by a date key.
    if (anyDay) {
      const QTime from = timeEnd(step.rangeLow(g, time, "0000"));
      const std::string to = step.rangeHigh(g, time, "");
      // Compares the time-of-day part of the column only, so the date of the order plays no role.
      const QString column = d_.timeOfDay(dbname.trimmed());
      AddDateTimeComparison(query, QTime(from.hour(), from.minute()), q(">="), column);
      // The last minute is taken whole: "2359" holds an order at 23:59:30.
      const QTime last = to.empty() ? QTime(23, 59) : timeEnd(to);
      AddDateTimeComparison(query, QTime(last.hour(), last.minute(), 59, 999), q("<="), column);
      return;
    }
    // One span from the first day at the start time to the last day at the end time (the whole
    // last day where the time's end is open).
    const QDateTime low = minutes(dateEnd(anyDay ? "18000101" : step.rangeLow(g, date, "18000101")),
                                  timeEnd(anyTime ? "0000" : step.rangeLow(g, time, "0000")));
    const std::string highTime = anyTime ? std::string() : step.rangeHigh(g, time, "");
    const QDate lastDay = dateEnd(anyDay ? "29990101" : step.rangeHigh(g, date, "29990101"));
    // With no end time the span runs to the end of the last day; stopping at its midnight would
    // lose that day's orders.
    const QDateTime high = highTime.empty() ? endOfDay(lastDay) : minutes(lastDay, timeEnd(highTime));
    AddDateTimeComparison(query, low, q(">="), dbname);
    AddDateTimeComparison(query, high, q("<="), dbname);
    return;
  }
  // Reached when at least one of the two keys is absent. AddDateRangeCondition skips an absent
  // key, so at most one of these calls adds a condition, on just the date or the time part of the
  // column.
  AddDateRangeCondition(query, step, g, date, d_.datePart(dbname.trimmed()), Kind::Date);
  AddDateRangeCondition(query, step, g, time, d_.timeOfDay(dbname.trimmed()), Kind::Time);
}

// "A_B*" becomes "A\_B%": the underscore is matched as itself, the star as any run of characters.
QString ConditionBuilder::WildcardPattern(const QString& key) {
  QString out;
  out.reserve(key.size() + 4);
  for (const QChar c : key) {
    if (c == QLatin1Char('*')) out += QLatin1Char('%');
    else if (c == QLatin1Char('?')) out += QLatin1Char('_');
    else {
      // The backslash is escaped as well, since it is the escape character and would otherwise
      // change the meaning of whatever follows it.
      if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\')) out += QLatin1Char('\\');
      out += c;
    }
  }
  return out;
}

void ConditionBuilder::AddNameCondition(WorklistStatement& query, const dicom::DicomDataSet& level,
                                        const QString& dbsurname, const QString& dbforename) const {
  if (!level.exists(tags::PatientName)) return;
  // The surname and the forename, each against its own column; the middle name and the rest of
  // the key select nothing, so "DOE" finds every DOE whatever the given names. The components are
  // those of one group: "DOE^JOHN=XYZ" asks for JOHN, not for "JOHN=XYZ".
  const QString key =
      dicom::DicomNameKeyGroup(QString::fromStdString(level.getString(tags::PatientName))) + QStringLiteral("^^^^");
  // The carets added above guarantee that parts 0 and 1 exist: "DOE" splits into "DOE" and empty
  // texts, and the empty forename then adds no condition.
  const QStringList parts = key.split(QLatin1Char('^'));
  AddNamePartCondition(query, parts.at(0), dbsurname);
  AddNamePartCondition(query, parts.at(1), dbforename);
}

void ConditionBuilder::AddNamePartCondition(WorklistStatement& query, const QString& part,
                                            const QString& column) const {
  const QString value = db::Dialect::textValue(part);
  // A part made up of stars alone, "**" as well as "*", selects everything and is skipped.
  if (value.isEmpty() || value.count(QLatin1Char('*')) == value.size()) return;
  // A source without this column holds no such name part: the condition then matches nothing.
  const QString expression = column.trimmed().isEmpty() ? q("''") : column.trimmed();
  if (value.contains(QLatin1Char('*')) || value.contains(QLatin1Char('?'))) {
    query.sql += q(" AND ") + d_.textLike(expression);
    query.values << WildcardPattern(value);
  } else {
    query.sql += q(" AND ") + d_.textEquals(expression);
    query.values << value;
  }
}

}  // namespace tavren::worklist

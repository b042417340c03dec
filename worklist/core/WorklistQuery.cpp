// The worklist query handler: the request's keys become one statement on the mode's base
// statement; its rows become one pending response each, then the final status.

#include "MWLServer.h"

#include "platform/dicom/DicomAnswerValues.h"
#include "platform/dicom/DicomCalls.h"
#include "platform/dicom/DicomTags.h"

#include <QDateTime>

#include <algorithm>
#include <map>
#include <optional>

namespace tavren::worklist {

namespace tags = dicom::tags;

namespace {

using dicom::DicomDataSet;

constexpr uint16_t kStepGroup = 0x0040, kStepSeq = 0x0100;
constexpr dicom::DicomTag kIssuerOfPatientID{0x0010, 0x0021};
constexpr dicom::DicomTag kScheduledProcedureStepID{0x0040, 0x0009};
constexpr dicom::DicomTag kScheduledPerformingPhysicianName{0x0040, 0x0006};

QString str(const DicomDataSet& ds, uint16_t g, uint16_t e) { return QString::fromStdString(ds.getString(g, e)); }
QString str(const DicomDataSet& ds, dicom::DicomTag t) { return str(ds, t.group, t.element); }

struct QueryFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A failure whose Error Comment says its cause first, within the comment's 64 characters; the
// log has it whole.
struct SourceFailure : QueryFailure {
  SourceFailure(const QString& comment, const QString& whole) : QueryFailure(whole.toStdString()), comment(comment) {}
  QString comment;
};

// One order row, read whole before the answers are built so that the Study UID look-up and
// write-back can use the same connection.
struct OrderRow {
  QStringList names;
  QVariantList values;

  bool has(const QString& column) const { return names.contains(column, Qt::CaseInsensitive); }
  QVariant value(const QString& column) const {
    for (qsizetype i = 0; i < names.size(); ++i)
      if (names[i].compare(column, Qt::CaseInsensitive) == 0) return values[i];
    throw QueryFailure("Item cannot be found in the collection: " + column.toStdString());
  }
  // Null counts as empty.
  QString text(const QString& column) const {
    const QVariant v = value(column);
    if (v.isNull()) return {};
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (v.typeId() == QMetaType::QDate) return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    return v.toString();
  }
  std::optional<QDateTime> dateTime(const QString& column) const {
    const QVariant v = value(column);
    if (v.isNull()) return std::nullopt;
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime();
    if (v.typeId() == QMetaType::QDate) return v.toDate().startOfDay();
    const QString s = v.toString().trimmed();
    QDateTime dt = QDateTime::fromString(s.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!dt.isValid()) dt = QDateTime::fromString(s.left(19), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (!dt.isValid()) dt = QDate::fromString(s.left(10), QStringLiteral("yyyy-MM-dd")).startOfDay();
    return dt.isValid() ? std::optional<QDateTime>(dt) : std::nullopt;
  }
};

// A value as the answer carries it, for the log: a source's column may hold far more than the
// attribute does, and the log (shown in the window at every query) takes only what goes out.
QString answered(uint16_t g, uint16_t e, const QString& value) {
  return dicom::DicomFitValue(dicom::DicomTag{g, e}, value, false);
}
QString answered(dicom::DicomTag t, const QString& value) { return answered(t.group, t.element, value); }

// The response of one row: the top level and its one step item. The values are kept until
// finish(), which labels the answer with the character set its text needs (none for plain
// ASCII unless asked, "ISO_IR 100" while the text fits Latin-1, else "ISO_IR 192"), so the
// top level and the item are written in one set.
struct Response {
  const DicomDataSet& request;
  const DicomDataSet& requestStep;
  bool withStep;  // the request holds the step sequence
  DicomDataSet top;
  DicomDataSet step;
  MWLServer& server;
  struct Value {
    bool inStep;
    uint16_t g, e;
    QString text;
  };
  std::vector<Value> values = {};
  QString order = {};  // the order's number, for the log

  // Added only where the request holds the tag at that level; a name without its empty
  // trailing components. Each is one value: a backslash an order source holds goes out as a
  // blank, never as a second value.
  void set(bool inStep, uint16_t g, uint16_t e, const QString& given) {
    const DicomDataSet& asked = inStep ? requestStep : request;
    if (!asked.exists(g, e)) return;
    const QString one = dicom::DicomValueText(given);
    const QString value = asked.vr(g, e) == "PN" ? dicom::DicomAnswerName(one) : one;
    values.push_back({inStep, g, e, value});
    if (server.options.chkShowRequests)
      server.AppendLog(QStringLiteral("returning: %1 %2 %3").arg(g).arg(e).arg(answered(g, e, value)));
  }
  void setDate(bool inStep, uint16_t g, uint16_t e, const std::optional<QDate>& d) {
    set(inStep, g, e, d ? d->toString(QStringLiteral("yyyyMMdd")) : QString());
  }
  void setTime(bool inStep, uint16_t g, uint16_t e, const std::optional<QTime>& t) {
    set(inStep, g, e, t ? t->toString(QStringLiteral("HHmmss")) : QString());
  }
  void emptySequence(uint16_t g, uint16_t e) {
    if (request.exists(g, e)) top.setSequence(g, e, {});
  }

  void set(bool inStep, dicom::DicomTag t, const QString& value) { set(inStep, t.group, t.element, value); }
  void setDate(bool inStep, dicom::DicomTag t, const std::optional<QDate>& d) { setDate(inStep, t.group, t.element, d); }
  void setTime(bool inStep, dicom::DicomTag t, const std::optional<QTime>& v) { setTime(inStep, t.group, t.element, v); }
  void emptySequence(dicom::DicomTag t) { emptySequence(t.group, t.element); }
  DicomDataSet finish() {
    bool ascii = true, latin1 = true;
    for (const Value& v : values)
      for (const QChar c : v.text) {
        ascii = ascii && c.unicode() < 0x80;
        latin1 = latin1 && c.unicode() < 0x100;
      }
    const char* charset = ascii ? nullptr : latin1 ? "ISO_IR 100" : "ISO_IR 192";
    if (charset) {
      top.setString(tags::SpecificCharacterSet, charset);
      step.setString(tags::SpecificCharacterSet, charset);
    }
    for (const Value& v : values) {
      if (v.g == 0x0008 && v.e == 0x0005 && !v.inStep) {
        if (!charset) top.setString(v.g, v.e, v.text.toStdString());
        continue;
      }
      DicomDataSet& level = v.inStep ? step : top;
      level.setString(v.g, v.e, v.text.toStdString());
      // A value its form cannot hold (a blank in a UID) is changed by the toolkit: say so.
      QString sent = QString::fromStdString(level.getString(v.g, v.e)), meant = v.text;
      while (sent.endsWith(QLatin1Char(' '))) sent.chop(1);
      while (meant.endsWith(QLatin1Char(' '))) meant.chop(1);
      if (sent != meant)
        server.Log(QStringLiteral("(%1,%2) answered as \"%3\", not \"%4\"")
                       .arg(QString::number(v.g, 16).toUpper().rightJustified(4, QLatin1Char('0')),
                            QString::number(v.e, 16).toUpper().rightJustified(4, QLatin1Char('0')),
                            answered(v.g, v.e, sent), answered(v.g, v.e, v.text)));
    }
    // The item goes in still declaring the set its bytes are in, so that the sequence can bring
    // it to the top level's set; it then drops the declaration.
    if (withStep) top.setSequence(kStepGroup, kStepSeq, {step});
    // Only now is the set known that the lengths count in.
    for (const dicom::DicomValueCut& cut : dicom::DicomFitAnswer(top))
      server.Log(QStringLiteral("Order %1: %2").arg(order, dicom::DicomValueCutText(cut)));
    return top;
  }
};

// The patient's name from its three columns; a "^" or "=" inside a column is a blank, so each
// column stays its own component.
QString nameParts(QString last, QString first, QString middle, bool replaceEnye, const QString& joiner) {
  QString* parts[] = {&last, &first, &middle};
  for (QString* p : parts) {
    *p = dicom::DicomNameComponent(*p).trimmed();
    if (replaceEnye) p->replace(QChar(0x00D1), QLatin1Char('N')).replace(QChar(0x00F1), QLatin1Char('n'));
  }
  return last + joiner + first + QLatin1Char('^') + middle;
}

// The ordering doctor's name from the source's own columns, each cleaned as a name component:
// HOMIS writes one component "LAST,FIRST MIDDLE", TAVREN and PalVane the doctor's code first
// ("CODE^LAST^FIRST^MIDDLE"). A statement of the site's own ("Return this Query") gives the name
// whole.
QString doctorName(const OrderRow& row, const QString& mode) {
  if (!row.has(QStringLiteral("DocL"))) return row.text(QStringLiteral("DocName"));
  const QString last = row.text(QStringLiteral("DocL")), first = row.text(QStringLiteral("DocF")),
                middle = row.text(QStringLiteral("DocM"));
  if (mode == QStringLiteral("HOMIS")) return DoctorComponent(last, first, middle, QStringLiteral(","), true);
  return dicom::DicomPersonName({row.text(QStringLiteral("DocID")), last, first, middle});
}

DicomDataSet UniversalStepItem() {
  DicomDataSet item;
  for (dicom::DicomTag t : {tags::Modality, tags::ScheduledProcedureStepStartDate,
                            tags::ScheduledProcedureStepStartTime, tags::ScheduledProcedureStepDescription,
                            tags::RequestingPhysician, kScheduledProcedureStepID, kScheduledPerformingPhysicianName})
    item.setString(t, "");
  return item;
}

// True when the response holds every key the request asked for at the same level.
bool answersEveryKey(const DicomDataSet& request, const DicomDataSet& requestStep, const DicomDataSet& response) {
  const DicomDataSet step = response.item(kStepGroup, kStepSeq, 0);
  const auto holds = [](const DicomDataSet& asked, const DicomDataSet& answered) {
    for (const auto& el : asked.elements())
      if (el.depth == 0 && !answered.exists(el.group, el.element)) return false;
    return true;
  };
  return holds(request, response) && holds(requestStep, step);
}

// One order keeps one Study Instance UID: derived from the order's source, number and patient
// under the suite's UID root, so every query (and every restart) gives the same one.
// An order without a request number is told from the patient's other orders by `orderKey`.
QString OrderStudyUID(const QString& mode, const QString& requestNum, const QString& hn, const QString& orderKey = {}) {
  QString seed = mode + QLatin1Char('|') + requestNum + QLatin1Char('|') + hn;
  if (!orderKey.isEmpty()) seed += QLatin1Char('|') + orderKey;
  return QString::fromStdString(dicom::DicomDerivedUID("9", seed.toStdString()));
}

// What tells an order without a request number from the patient's other orders: its own key,
// date and procedure where the source has them (every column of a custom row). Empty for an
// order with a number, whose UID stays as it was.
QString UnnumberedOrderKey(const OrderRow& row, const QString& requestNum, bool custom) {
  if (!requestNum.trimmed().isEmpty()) return {};
  QStringList parts;
  if (custom) {
    for (const QString& name : row.names) parts << row.text(name);
  } else {
    for (const char* c : {"IDN", "TranD", "ProcCode", "ProcDesc", "StepID"})
      if (row.has(QString::fromLatin1(c))) parts << row.text(QString::fromLatin1(c));
  }
  return parts.join(QLatin1Char('|'));
}

// The modalities each revenue serves ("CR\\DR\\DX"), as the hospital system keeps them; none
// where its revenue table cannot be read.
std::map<QString, QStringList> RevenueModalities(db::Connection& c, const std::function<void(const QString&)>& log) {
  std::map<QString, QStringList> out;
  db::Cursor r = c.exec(
      db::Statement(QStringLiteral("SELECT RevenueID, DICOMModality FROM %1")
                        .arg(c.dialect().table(QStringLiteral("Radiology"), QStringLiteral("tbRadiologyRevenues")))));
  if (!r.ok()) {
    log(QStringLiteral("The revenues' modalities cannot be read: ") + r.error());
    return out;
  }
  while (r.next()) {
    QStringList list;
    for (const QString& m : r.text(QStringLiteral("DICOMModality")).split(QLatin1Char('\\')))
      if (!m.trimmed().isEmpty()) list << m.trimmed().toUpper();
    out[r.text(QStringLiteral("RevenueID")).trimmed().toUpper()] = list;
  }
  return out;
}

// The modalities an order is for: its own column where the source keeps one; in TAVREN mode
// those its revenue serves, else the one its request table is kept for. The x-ray table serves
// several, so an x-ray order whose revenue names none says nothing.
QStringList orderModalities(const OrderRow& row, const QString& mode, const QString& askedUpper,
                            const std::map<QString, QStringList>& revenues) {
  if (row.has(QStringLiteral("modality"))) {
    const QString own = row.text(QStringLiteral("modality")).trimmed();
    return own.isEmpty() ? QStringList() : QStringList{own};
  }
  if (mode != QStringLiteral("TAVREN")) return {};
  const auto it = revenues.find(row.text(QStringLiteral("RevenueID")).trimmed().toUpper());
  if (it != revenues.end() && !it->second.isEmpty()) return it->second;
  if (askedUpper == QStringLiteral("MR") || askedUpper == QStringLiteral("US") || askedUpper == QStringLiteral("CT"))
    return {askedUpper};
  return {};
}

std::optional<QDate> dateOf(const std::optional<QDateTime>& dt) {
  return dt ? std::optional<QDate>(dt->date()) : std::nullopt;
}
std::optional<QTime> timeOf(const std::optional<QDateTime>& dt) {
  return dt ? std::optional<QTime>(dt->time()) : std::nullopt;
}

}  // namespace

dicom::DicomFindAnswer MWLServer::DicomViewer1_QueryRequest(const dicom::DicomQueryRequest& request) {
  dicom::DicomFindAnswer answer;
  answer.pendingStatus = dicom::Status::PendingWarning;
  answer.matchesBeforeFailure = true;
  lblComm = QStringLiteral("Communicating...");
  if (request.root != "WORKLIST") {
    Log(QStringLiteral("Not worklist query"));
    answer.status = {kFailureStatus, "Not worklist query: the worklist server answers only worklist queries"};
    return answer;
  }
  const DicomDataSet& req = request.identifier;
  try {
    // An empty step sequence is a universal match of the sequence: it gets the step attributes
    // the orders hold. A request without the sequence matches every step and gets none.
    const bool sequenceAsked = req.exists(kStepGroup, kStepSeq);
    const bool stepAsked = req.itemCount(kStepGroup, kStepSeq) > 0;
    const DicomDataSet reqStep = stepAsked ? req.item(kStepGroup, kStepSeq, 0) : DicomDataSet();
    const DicomDataSet askedStep = stepAsked ? reqStep : sequenceAsked ? UniversalStepItem() : DicomDataSet();
    QString modality = str(reqStep, tags::Modality);
    if (modality.isEmpty()) modality = str(req, tags::Modality);
    setLogText(modality + QStringLiteral("\r\n"));
    if (options.chkShowRequests)
      for (const auto& el : req.elements())
        if (el.depth == 0)
          append(QStringLiteral("\n%1 %2 %3 : ").arg(QString::fromStdString(el.name)).arg(el.group).arg(el.element));

    options.ReadLiveOptions();
    const db::Dialect d = dialect();
    const ConditionBuilder c(d);
    const auto logLine = [this](const char* label, const QString& value) {
      append(QString::fromLatin1(label) + value + QStringLiteral("\n"));
    };
    const bool custom = ConnectionMode == QStringLiteral("CUSTOM");
    const QString& mode = ConnectionMode;
    WorklistStatement st;
    const QString upper = modality.toUpper();
    const bool xrayGroup = upper.isEmpty() || upper == QStringLiteral("MG") || upper == QStringLiteral("CR") ||
                           upper == QStringLiteral("DR");
    QString emptyReason;
    if (mode == QStringLiteral("TAVREN")) {
      st = BuildTavrenRequestSQL(modality, {options.chkIncludeSupply, options.chkEnableSection}, d);
      if (st.empty()) emptyReason = QStringLiteral("No request table for modality ") + modality;
      logLine("Accession Requested: ", str(req, tags::AccessionNumber));
      c.AddMultiValueCondition(st, req, tags::AccessionNumber, QStringLiteral("RequestNum"));
      c.AddLinkedDateTimeCondition(st, reqStep, QStringLiteral("XRR.Transdate"));
      c.AddMultiValueCondition(st, req, tags::PatientID, QStringLiteral("XRR.HospNum"));
      logLine("Requesting HospNum: ", str(req, tags::PatientID));
      c.AddNameCondition(st, req, TavrenNameColumn(d, "LastName"), TavrenNameColumn(d, "FirstName"));
      logLine("Requesting Name: ", str(req, tags::PatientName));
    } else if (mode == QStringLiteral("HOMIS")) {
      st = BaseStatement(mode, d);
      if (xrayGroup) st.sql += QStringLiteral(" and ORD.proccode like 'RAD%'");
      else if (upper == QStringLiteral("US")) st.sql += QStringLiteral(" and ORD.proccode like 'ULTRA%'");
      else {
        st = {};
        emptyReason = QStringLiteral("HOMIS lists no orders for modality ") + modality;
      }
      if (!st.empty()) {
        if (!str(req, tags::PatientID).isEmpty()) {
          c.AddMultiValueCondition(st, req, tags::PatientID, QStringLiteral("ORD.Hpercode"));
        } else {
          c.AddLinkedDateTimeCondition(st, reqStep, QStringLiteral("ORD.dodate"));
          c.AddNameCondition(st, req, QStringLiteral("patlast"), QStringLiteral("patFirst"));
        }
      }
    } else if (mode == QStringLiteral("CALDMOOR")) {
      st = BaseStatement(mode, d);
    } else if (mode == QStringLiteral("HL7")) {
      st = BaseStatement(mode, d);
      if (!modality.isEmpty()) {
        if (modality != QStringLiteral("CR") && modality != QStringLiteral("DX")) {
          st.sql += QStringLiteral(" and ") + d.textEquals(QStringLiteral("Modality"));
          st.values << db::Dialect::textValue(modality);
        } else {
          // CR, DX or none, compared as the other modalities are.
          st.sql += QStringLiteral(" and (%1 or %1 or %1 )").arg(d.textEquals(QStringLiteral("Modality")));
          st.values << QStringLiteral("CR") << QStringLiteral("DX") << QString(QLatin1String(""));
        }
      }
      if (!str(req, tags::PatientID).isEmpty()) {
        c.AddMultiValueCondition(st, req, tags::PatientID, QStringLiteral("PatID"));
      } else {
        c.AddLinkedDateTimeCondition(st, reqStep, QStringLiteral("ExamDate "));
        c.AddNameCondition(st, req, QStringLiteral("PatNameL"), QStringLiteral("PatNameF"));
      }
      c.AddMultiValueCondition(st, req, tags::AccessionNumber, QStringLiteral("AccessionNum"));
    } else if (mode == QStringLiteral("PALVANE")) {
      st = BaseStatement(mode, d);
      logLine("Accession Requesteed: ", str(req, tags::AccessionNumber));
      c.AddMultiValueCondition(st, req, tags::AccessionNumber, QStringLiteral("qnumber"));
      c.AddMultiValueCondition(st, req, tags::Modality, QStringLiteral("modality"));
      if (!options.txtInstName.isEmpty()) c.AddTextCondition(st, options.txtInstName, QStringLiteral("branch_code"));
      else c.AddMultiValueCondition(st, req, tags::InstitutionName, QStringLiteral("branch_code"));
      c.AddLinkedDateTimeCondition(st, reqStep, QStringLiteral("TimeStamp "));
      logLine("ID Requesteed: ", str(req, tags::PatientID));
      c.AddMultiValueCondition(st, req, tags::PatientID, QStringLiteral("patient_id"));
      logLine("Requested Name: ", str(req, tags::PatientName));
      c.AddNameCondition(st, req, QStringLiteral("patient_lname"), QStringLiteral("patient_fname"));
    } else if (custom) {
      st.sql = CustomStatement(BaseSQL);
      if (!upper.isEmpty() && !xrayGroup && upper != QStringLiteral("US")) {
        st = {};
        emptyReason = QStringLiteral("The custom source lists no orders for modality ") + modality;
      } else if (st.empty()) {
        emptyReason = QStringLiteral("The custom statement is empty");
      } else {
        const auto& f = options.txtField;
        for (int i : {1, 2, 3, 4, 5})
          if (!f[i].trimmed().isEmpty() && !isColumnName(f[i].trimmed()))
            throw QueryFailure("Not a column name: " + f[i].left(64).toStdString());
        if (!str(req, tags::PatientID).isEmpty() && !f[2].trimmed().isEmpty())
          c.AddMultiValueCondition(st, req, tags::PatientID, f[2].trimmed());
        // The start date where the standard puts it, in the step item; else at the top level.
        const DicomDataSet& dated = reqStep.exists(tags::ScheduledProcedureStepStartDate) ? reqStep : req;
        if (!f[1].trimmed().isEmpty())
          c.AddDateRangeCondition(st, dated, tags::ScheduledProcedureStepStartDate, f[1].trimmed());
        if (!f[3].trimmed().isEmpty() || !f[4].trimmed().isEmpty())
          c.AddNameCondition(st, req, f[3].trimmed(), f[4].trimmed());
      }
    } else {
      // No mode of the six: the query cannot be answered, which an empty success would hide.
      throw SourceFailure(NoSourceChosen(false), NoSourceChosen(true));
    }
    if (!custom && options.chkReturnThis) {
      st = {};
      st.sql = options.txtSQLStr;
      if (st.empty()) emptyReason = QStringLiteral("\"Return this Query\" holds no statement");
    }
    if (st.empty()) {
      if (emptyReason.isEmpty()) emptyReason = QStringLiteral("No statement for this request");
      Log(emptyReason);
      answer.status = {kFailureStatus, emptyReason.toStdString()};
      return answer;
    }
    if (!DBConnection) ConnectDB();
    if (!DBConnection)
      throw SourceFailure(sourceComment_.isEmpty() ? QStringLiteral("The order source is not connected") : sourceComment_,
                          sourceWhole_.isEmpty() ? QStringLiteral("The order source is not connected") : sourceWhole_);

    Log(st.describe(d));
    sharedUidsWarned_.clear();
    std::map<QString, QStringList> uidPatients;  // the patients each answered Study UID is given to
    std::vector<OrderRow> rows;
    std::int64_t leftOut = 0;  // orders a limit kept out of the answer
    QString cutBy;             // the limit that did
    {
      db::Cursor cursor = DBConnection->exec(st.statement(d));
      if (!cursor.ok()) {
        const QString error = cursor.error();
        cursor = db::Cursor();
        QString comment;
        const QString whole = OrderSourceFailure(*DBConnection, mode, false, error, &comment);
        if (!comment.isEmpty()) throw SourceFailure(comment, whole);
        throw QueryFailure(whole.toStdString());
      }
      Log(QStringLiteral("looping"));
      std::int64_t count = 0;
      for (;;) {
        bool ok = false;
        const qint64 limit = WorklistOptions::ResultQueryNumber().trimmed().toLongLong(&ok);
        if (!ok) throw QueryFailure("The result limit is not a number");
        if (limit <= count) {
          // The rest is counted, not read: the log says how many orders the modality misses.
          while (cursor.next()) ++leftOut;
          if (leftOut > 0) cutBy = QStringLiteral("the query number (ResultQueryNumber) %1").arg(limit);
          break;
        }
        if (!cursor.next()) break;
        ++count;
        OrderRow row;
        for (int i = 0; i < cursor.columnCount(); ++i) {
          row.names << cursor.columnName(i);
          row.values << cursor.value(i);
        }
        rows.push_back(std::move(row));
      }
    }
    // The source's own cap cuts inside the statement: only a count says what lies beyond it.
    if (st.top > 0 && (leftOut > 0 || std::int64_t(rows.size()) == st.top)) {
      db::Cursor total = DBConnection->exec(st.countStatement());
      if (total.next()) {
        leftOut = std::max<std::int64_t>(leftOut, total.value(0).toLongLong() - std::int64_t(rows.size()));
        if (cutBy.isEmpty() && leftOut > 0) cutBy = QStringLiteral("the %1 source's cap of %2").arg(mode).arg(st.top);
      } else {
        Log(QStringLiteral("The orders past the answer could not be counted: ") + total.error());
      }
    }
    const std::map<QString, QStringList> revenues =
        mode == QStringLiteral("TAVREN") ? RevenueModalities(*DBConnection, [this](const QString& t) { Log(t); })
                                         : std::map<QString, QStringList>();
    for (const OrderRow& row : rows) {
      Response r{req, askedStep, sequenceAsked, {}, {}, *this};
      if (custom) {
        const auto& f = options.txtField;
        const auto col = [&](int i) { return row.text(f[i].trimmed()); };
        const auto has = [&](int i) { return !f[i].trimmed().isEmpty(); };
        r.order = has(0) ? col(0) : QString();
        const QString customName = nameParts(has(3) ? col(3) : QString(), has(4) ? col(4) : QString(),
                                             has(5) ? col(5) : QString(), options.chkReplaceEnye, QStringLiteral(",^"));
        QString why = dicom::DicomOrderIdentityProblem(r.order, has(2) ? col(2) : QString());
        // The name checked by its parts: the joiner's comma is no name.
        if (why.isEmpty())
          why = dicom::DicomOrderPatientProblem(
              has(2) ? col(2) : QString(),
              dicom::DicomPersonName(
                  {has(3) ? col(3) : QString(), has(4) ? col(4) : QString(), has(5) ? col(5) : QString()}));
        if (!why.isEmpty()) {
          Log(QStringLiteral("Order %1: %2: not answered").arg(r.order.left(64), why));
          continue;
        }
        if (options.chkGenStudyUID)
          r.set(false, tags::StudyInstanceUID,
                OrderStudyUID(mode, has(0) ? col(0) : QString(), has(2) ? col(2) : QString(),
                              UnnumberedOrderKey(row, has(0) ? col(0) : QString(), true)));
        if (options.chkReturnModality) r.set(false, tags::Modality, modality);
        r.set(false, tags::SpecificCharacterSet, QStringLiteral("ISO_IR 100"));
        r.set(false, tags::PatientName, customName);
        if (has(2)) r.set(false, tags::PatientID, col(2));
        if (has(6)) r.setDate(false, tags::PatientBirthDate, dateOf(row.dateTime(f[6].trimmed())));
        if (has(7)) r.set(false, tags::PatientSex, col(7).left(1));
        if (has(8)) {
          // One column: one component of the name.
          const QString doctor = dicom::DicomPersonName({col(8)});
          r.set(false, tags::ReferringPhysicianName, doctor);
          r.set(true, tags::RequestingPhysician, doctor);
          r.set(false, tags::RequestingPhysician, doctor);
        }
        if (has(9) && options.chkReturnProcCode) r.set(false, tags::RequestedProcedureID, col(9));
        if (has(10) && options.chkReturnProcCode) r.set(false, tags::RequestedProcedureDescription, col(10));
        r.emptySequence(tags::ReferencedStudySequence);
        r.set(false, tags::RequestedProcedurePriority, {});
        r.set(false, tags::PatientTransportArrangements, {});
        if (has(2)) r.set(false, tags::AdmissionID, col(2));
        r.set(false, tags::PatientWeight, {});
        r.set(false, tags::ConfidentialityConstraintOnPatientDataDescription, {});
        if (has(0)) {
          AppendLog(QStringLiteral("SENDING DATA  Req#  reqno:") + col(0));
          r.set(false, tags::AccessionNumber, col(0));
        }
        answer.matches.push_back(r.finish());
        QString line;
        for (int i = 0; i < 11; ++i)
          if (has(i)) line += QStringLiteral(" , ") + answered(tags::PatientName, col(i));
        Log(line);
        continue;
      }
      const QString requestNum = row.text(QStringLiteral("RequestNum"));
      const QStringList ownModalities = orderModalities(row, mode, upper, revenues);
      // The statement matched the modality where the source keeps it; the others are matched
      // here against what the order is for. HL7's CR and DX stand for each other.
      if (!modality.isEmpty() && !ownModalities.isEmpty() && mode != QStringLiteral("HL7") &&
          !modality.contains(QLatin1Char('*')) && !modality.contains(QLatin1Char('?')) &&
          !ownModalities.contains(modality, Qt::CaseInsensitive)) {
        Log(QStringLiteral("Order %1 is for %2, not %3: not answered")
                .arg(requestNum, ownModalities.join(QLatin1Char('\\')), modality));
        continue;
      }
      const QString hn = row.text(QStringLiteral("HN"));
      const QString last = row.text(QStringLiteral("MLN")), first = row.text(QStringLiteral("MFN")),
                    middle = row.text(QStringLiteral("MMN"));
      const QString name = nameParts(last, first, middle, options.chkReplaceEnye, QStringLiteral("^"));
      // An order without a patient ID or name gives images the archive refuses or cannot tell
      // apart; one whose numbers do not fit would file them under another order's. An accession
      // number too long to answer goes out empty only where the answer carries it as the Study
      // Instance UID, which is known (and may be stored) only once the rest has passed.
      QString why = dicom::DicomOrderPatientProblem(hn, name);
      if (why.isEmpty()) why = dicom::DicomOrderIdentityProblem(requestNum, hn, true);
      const bool uidStandIn = why.isEmpty() && !dicom::DicomOrderIdentityProblem(requestNum, hn).isEmpty();
      QString studyUid;
      if (why.isEmpty() && (!uidStandIn || req.exists(tags::StudyInstanceUID)))
        studyUid = StudyUID(modality, requestNum, hn, UnnumberedOrderKey(row, requestNum, false));
      if (uidStandIn && studyUid != requestNum.trimmed()) why = dicom::DicomOrderIdentityProblem(requestNum, hn);
      if (!why.isEmpty()) {
        Log(QStringLiteral("Order %1: %2: not answered").arg(requestNum.left(64), why));
        continue;
      }
      r.order = requestNum;
      const auto tranD = row.dateTime(QStringLiteral("TranD"));
      r.set(false, tags::SpecificCharacterSet, QStringLiteral("ISO_IR 100"));
      r.set(false, tags::AccessionNumber, requestNum);
      r.set(false, tags::InstitutionName, mode);
      r.set(false, tags::PatientName, name);
      r.set(false, tags::PatientID, hn);
      r.set(false, tags::StudyInstanceUID, studyUid);
      QStringList& holders = uidPatients[studyUid];
      if (!holders.contains(hn.trimmed())) holders << hn.trimmed();
      if (StudyDescriptionEnabled) r.set(false, tags::StudyDescription, row.text(QStringLiteral("ProcDesc")));
      const bool cash = mode == QStringLiteral("TAVREN") && hn.startsWith(QLatin1Char('T'));
      r.setDate(false, tags::PatientBirthDate, dateOf(row.dateTime(cash ? QStringLiteral("CASBirthDate") : QStringLiteral("MASBirthDate"))));
      r.set(false, tags::PatientSex, row.text(cash ? QStringLiteral("CASS") : QStringLiteral("MASS")));
      if (mode == QStringLiteral("CALDMOOR")) {
        const QDateTime now = QDateTime::currentDateTime();
        r.setDate(false, tags::StudyDate, dateOf(tranD));
        r.setTime(false, tags::StudyTime, now.time());
        r.setDate(false, tags::ScheduledProcedureStepStartDate, now.date());
        r.setTime(false, tags::ScheduledProcedureStepStartTime, now.time());
        r.setDate(true, tags::ScheduledProcedureStepStartDate, now.date());
        r.setTime(true, tags::ScheduledProcedureStepStartTime, now.time());
        r.set(false, tags::CurrentPatientLocation, QStringLiteral("OPD"));
      } else {
        // Kept in the step item, and answered at the top level, where they belong, when asked there.
        if (mode == QStringLiteral("TAVREN") || mode == QStringLiteral("HOMIS")) {
          r.set(true, tags::OtherPatientIDs, row.text(QStringLiteral("IDN")));
          r.set(false, tags::OtherPatientIDs, row.text(QStringLiteral("IDN")));
        }
        const QString docName = doctorName(row, mode);
        r.set(true, tags::RequestingPhysician, docName);
        r.set(false, tags::RequestingPhysician, docName);
        r.set(false, tags::RequestedProcedureID, row.text(QStringLiteral("ProcCode")));
        if (mode != QStringLiteral("TAVREN") || RequestedProcDescEnabled)
          r.set(false, tags::RequestedProcedureDescription, row.text(QStringLiteral("ProcDesc")));
        r.set(false, tags::ReferringPhysicianName, docName);
        r.setDate(false, tags::StudyDate, dateOf(tranD));
        r.setTime(false, tags::StudyTime, timeOf(tranD));
        r.setDate(false, tags::ScheduledProcedureStepStartDate, dateOf(tranD));
        r.setTime(false, tags::ScheduledProcedureStepStartTime, timeOf(tranD));
        r.setDate(true, tags::ScheduledProcedureStepStartDate, dateOf(tranD));
        r.setTime(true, tags::ScheduledProcedureStepStartTime, timeOf(tranD));
      }
      // The step's own attributes where the order holds them: its modality (never the one asked
      // for, which an order for another modality would otherwise echo), its ID, its performing
      // physician and its description.
      if (!ownModalities.isEmpty()) {
        const QString answered =
            ownModalities.contains(modality, Qt::CaseInsensitive) ? modality.toUpper() : ownModalities.constFirst();
        r.set(true, tags::Modality, answered);
        r.set(false, tags::Modality, answered);
      }
      if (row.has(QStringLiteral("IssuerOfPatientID")))
        r.set(false, kIssuerOfPatientID, row.text(QStringLiteral("IssuerOfPatientID")));
      if (row.has(QStringLiteral("StepID"))) {
        // One step per order: without a step ID of its own the order's number names it.
        const QString stepId = row.text(QStringLiteral("StepID"));
        r.set(true, kScheduledProcedureStepID, stepId.isEmpty() ? requestNum : stepId);
      }
      if (row.has(QStringLiteral("PerformingPhysician")))
        r.set(true, kScheduledPerformingPhysicianName, row.text(QStringLiteral("PerformingPhysician")));
      if (row.has(QStringLiteral("ProcDesc"))) r.set(true, tags::ScheduledProcedureStepDescription, row.text(QStringLiteral("ProcDesc")));
      r.emptySequence(tags::ReferencedStudySequence);
      r.set(false, tags::RequestedProcedurePriority, {});
      r.set(false, tags::PatientTransportArrangements, {});
      if (row.has(QStringLiteral("IDN"))) r.set(false, tags::AdmissionID, row.text(QStringLiteral("IDN")));
      r.set(false, tags::PatientWeight, {});
      r.set(false, tags::ConfidentialityConstraintOnPatientDataDescription, {});
      answer.matches.push_back(r.finish());
      const auto component = [](const QString& part) { return answered(tags::PatientName, part); };
      Log(QStringLiteral("done.. ") + hn + QStringLiteral(" Req# ") + requestNum + QStringLiteral(" HN: ") + hn +
          QStringLiteral(" name: ") + component(last) + QLatin1Char(',') + component(first) + QLatin1Char(' ') +
          component(middle) + QStringLiteral(" return:") + answered(tags::PatientName, name) + QLatin1Char(' ') +
          (tranD ? tranD->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString()));
    }
    // A full-UID request number is answered as it stands (with "Generate Study UID"): the
    // orders of two patients that hold it are one study to the modality.
    for (auto& [uid, patients] : uidPatients) {
      if (patients.size() < 2 || sharedUidsWarned_.contains(uid)) continue;
      patients.sort();
      Log(QStringLiteral("Warning: Study UID %1 is answered for patients %2: a modality files them in one study")
              .arg(uid, patients.join(QStringLiteral(" and "))));
    }
    // Said last, where the operator looks: the answer is not every order the request matched.
    if (leftOut > 0)
      Log(QStringLiteral("Answer cut at %1 orders by %2: %3 more matching orders left out")
              .arg(rows.size())
              .arg(cutBy)
              .arg(leftOut));
    // FF00 where every key asked for is answered; FF01 says some optional keys are not.
    bool everyKey = true;
    for (const DicomDataSet& m : answer.matches) everyKey = everyKey && answersEveryKey(req, reqStep, m);
    answer.pendingStatus = everyKey ? dicom::Status::Pending : dicom::Status::PendingWarning;
    answer.status = {dicom::Status::Success, {}};
    lblComm = QStringLiteral("Communicating...Done.");
    return answer;
  } catch (const std::exception& e) {
    const QString error = QString::fromLocal8Bit(e.what());
    Log(QStringLiteral("Query Request error: ") + error);
    const auto* source = dynamic_cast<const SourceFailure*>(&e);
    answer.status = {kFailureStatus,
                     (source ? dicom::DicomErrorCommentText(source->comment) : QStringLiteral("Query Request error: ") + error)
                         .toStdString()};
    ConnectDB();
    return answer;
  }
}

QString MWLServer::StudyUID(const QString& modality, const QString& requestNum, const QString& hn,
                            const QString& orderKey) {
  if (!options.chkGenStudyUID) return OrderStudyUID(ConnectionMode, requestNum, hn, orderKey);
  const QString upper = modality.toUpper();
  // MG requests are written back under the x-ray revenue, so they are looked up there too.
  const bool xray = upper.isEmpty() || upper == QStringLiteral("CR") || upper == QStringLiteral("DR") ||
                    upper == QStringLiteral("DX") || upper == QStringLiteral("MG");
  const QString section = xray                            ? QStringLiteral("XR")
                          : upper == QStringLiteral("MR") ? QStringLiteral("RI")
                          : upper == QStringLiteral("US") ? QStringLiteral("US")
                          : upper == QStringLiteral("CT") ? QStringLiteral("CT")
                                                          : modality;
  const char* table = xray ? "tbXRRequest"
                      : upper == QStringLiteral("MR") ? "tbMRIRequest"
                      : upper == QStringLiteral("US") ? "tbULRequest"
                      : upper == QStringLiteral("CT") ? "tbCTRequest"
                                                      : "tbRequestMaster";
  const db::Dialect d = DBConnection->dialect();
  const QString requests = d.table(QStringLiteral("Radiology"), QString::fromLatin1(table));
  // A request number is the order's within its patient only: two patients' requests of one
  // number are two orders, each with its own UID in its own row. The UID follows the suite's
  // rule for an order (the number itself where it is a full UID, else derived from it and the
  // patient). The look-up reads the table the UID is written to, which holds the patient.
  const QString derived = QString::fromStdString(
      dicom::DicomOrderStudyUID(requestNum.toStdString(), hn.trimmed().toStdString(),
                                (ConnectionMode + QLatin1Char('|') + requestNum + QLatin1Char('|') + hn +
                                 (orderKey.isEmpty() ? QString() : QLatin1Char('|') + orderKey))
                                    .toStdString()));
  // Without a number no row is this order's alone: its UID is answered, not stored.
  if (requestNum.trimmed().isEmpty()) {
    AppendLog(QStringLiteral("Order of patient %1 without a request number: Study UID %2 is not stored")
                  .arg(hn.trimmed(), derived));
    return derived;
  }
  std::optional<QVariant> ownPatient;
  QString stored;
  std::vector<std::pair<QString, QString>> others;  // other patients' (ID, stored UID)
  {
    db::Cursor look = DBConnection->exec(
        db::Statement(QStringLiteral("select HospNum, %1 as StudyUID from %2 where RevenueID = ? and RequestNum = ?")
                          .arg(d.coalesce(QStringLiteral("StudyUID"), QStringLiteral("''")), requests),
                      {section, requestNum}));
    if (!look.ok()) {
      const QString error = look.error();
      look = db::Cursor();
      throw QueryFailure(OrderSourceFailure(*DBConnection, ConnectionMode, true, error).toStdString());
    }
    while (look.next()) {
      const QVariant patient = look.value(QStringLiteral("HospNum"));
      const QString uid = look.text(QStringLiteral("StudyUID")).trimmed();
      if (patient.toString().trimmed() == hn.trimmed()) {
        if (!ownPatient || stored.isEmpty()) ownPatient = patient, stored = uid;
      } else {
        others.emplace_back(patient.toString().trimmed(), uid);
      }
    }
  }
  const QString uid = stored.isEmpty() ? derived : stored;
  // Said once per answer, though each of the patients' rows finds the other.
  for (const auto& [other, otherUid] : others)
    if (!sharedUidsWarned_.contains(uid) &&
        (otherUid == uid || (otherUid.isEmpty() && dicom::DicomIsFullUID(requestNum.toStdString())))) {
      sharedUidsWarned_ << uid;
      Log(QStringLiteral("Warning: Study UID %1 of request %2 under revenue %3 is patient %4's and patient %5's: a "
                         "modality files them in one study")
              .arg(uid, requestNum, section, hn.trimmed(), other));
    }
  if (!ownPatient) {
    AppendLog(QStringLiteral("No request %1 of patient %2 under revenue %3: Study UID %4 is not stored")
                  .arg(requestNum, hn.trimmed(), section, uid));
    return uid;
  }
  if (stored.isEmpty()) {
    // Only this patient's row takes it.
    const bool nullPatient = ownPatient->isNull();
    QVariantList values{uid, requestNum, section};
    if (!nullPatient) values << *ownPatient;
    db::Cursor write = DBConnection->exec(db::Statement(
        QStringLiteral("update %1 set StudyUID = ? where RequestNum = ? and RevenueID = ? and %2")
            .arg(requests, nullPatient ? QStringLiteral("HospNum is null") : QStringLiteral("HospNum = ?")),
        values));
    if (!write.ok()) throw QueryFailure(write.error().toStdString());
  }
  AppendLog(uid);
  return uid;
}

}  // namespace tavren::worklist

// The 2012 release's query dispatch and its three answers (TAVREN schema, Caldmoor, HOMIS).
// Each follows one frame: the root check, the requested step, a fresh log, the statement with
// its bound conditions, one pending response per row up to the source's limit, the final
// status; a failure logs its reason, ends with 99 and reopens the connection.

#include "MWLServer.h"

#include "platform/dicom/DicomAnswerValues.h"

#include <QDateTime>

#include <map>

namespace tavren::worklist::release2012 {

namespace tags = dicom::tags;

namespace {

using dicom::DicomDataSet;

constexpr dicom::DicomTag kReferencedPatientSequence{0x0008, 0x1120};

QString lat(const char* text) { return QString::fromLatin1(text); }

struct AnswerFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One row by its column names, compared without regard to case (PostgreSQL folds aliases).
struct SourceRow {
  std::map<QString, QVariant> values;

  QVariant value(const char* column) const {
    const auto it = values.find(lat(column).toLower());
    if (it == values.end()) throw AnswerFailure(std::string("Item cannot be found in the collection: ") + column);
    return it->second;
  }
  QString text(const char* column) const {
    const QVariant v = value(column);
    if (v.isNull()) return {};
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().toString(lat("yyyy-MM-dd HH:mm:ss"));
    if (v.typeId() == QMetaType::QDate) return v.toDate().toString(lat("yyyy-MM-dd"));
    return v.toString();
  }
  // A date and time column; null is the release's error ("Invalid use of Null").
  QDateTime dateTime(const char* column) const {
    const QVariant v = value(column);
    if (v.isNull()) throw AnswerFailure(std::string("Invalid use of Null: ") + column);
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime();
    if (v.typeId() == QMetaType::QDate) return v.toDate().startOfDay();
    const QString s = v.toString().trimmed().left(19);
    QDateTime dt = QDateTime::fromString(s, lat("yyyy-MM-dd HH:mm:ss"));
    if (!dt.isValid()) dt = QDateTime::fromString(s, lat("yyyy-MM-ddTHH:mm:ss"));
    if (!dt.isValid()) dt = QDate::fromString(s.left(10), lat("yyyy-MM-dd")).startOfDay();
    if (!dt.isValid()) throw AnswerFailure("Type mismatch: " + std::string(column));
    return dt;
  }
  // A date column as DICOM DA text; a value that is no date is sent as it stands.
  QString date(const char* column) const {
    const QVariant v = value(column);
    if (v.isNull()) return {};
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().date().toString(lat("yyyyMMdd"));
    if (v.typeId() == QMetaType::QDate) return v.toDate().toString(lat("yyyyMMdd"));
    const QDate d = QDate::fromString(v.toString().trimmed().left(10), lat("yyyy-MM-dd"));
    return d.isValid() ? d.toString(lat("yyyyMMdd")) : v.toString();
  }
};

// The Study Instance UID of a request, by the rule of every worklist of the suite: the request
// number where it is a full UID, else one derived from it and the patient, so a modality never
// files two patients, or two sites' requests of one number, under one study. A request without a
// number is told from the patient's others by its key, date and procedure.
QString requestStudyUID(const SourceRow& row, const char* procedureColumn) {
  const QString requestNum = row.text("RequestNum"), hn = row.text("HN");
  const QString seed = lat("2012|") + hn + QLatin1Char('|') + row.text("IDN") + QLatin1Char('|') + row.text("TranD") +
                       QLatin1Char('|') + row.text(procedureColumn);
  return QString::fromStdString(
      dicom::DicomOrderStudyUID(requestNum.toStdString(), hn.trimmed().toStdString(), seed.toStdString()));
}

// The Study Instance UID of a Caldmoor request, by the same rule; its rows hold no key or
// procedure of their own beside the request number.
QString caldmoorStudyUID(const SourceRow& row) {
  const QString requestNum = row.text("RequestNum"), hn = row.text("HN");
  const QString seed = lat("2012|CALDMOOR|") + hn + QLatin1Char('|') + row.text("TranD");
  return QString::fromStdString(
      dicom::DicomOrderStudyUID(requestNum.toStdString(), hn.trimmed().toStdString(), seed.toStdString()));
}

// The patient's name from the row's three name columns, each one component.
QString patientName(const SourceRow& row) {
  return dicom::DicomPersonName({row.text("MLN"), row.text("MFN"), row.text("MMN")});
}

// The ordering doctor from the doctor's own columns where the statement gives them.
QString doctorName(const SourceRow& row, bool homis) {
  if (!row.values.count(lat("docl"))) return row.text("DOCNAME");
  return homis ? DoctorComponent(row.text("DocL"), row.text("DocF"), row.text("DocM"), lat(","), true)
               : DoctorComponent(row.text("DocL"), row.text("DocF"), {}, lat(", "), false);
}

QString dateText(const QDateTime& t) { return t.date().toString(lat("yyyyMMdd")); }
QString timeText(const QDateTime& t) { return t.time().toString(lat("HHmmss")); }

// One response: set where the request names the attribute at that level. The text is labelled
// with the character set it needs, as the current answers do.
struct Response2012 {
  const DicomDataSet& request;
  const DicomDataSet& requestStep;
  struct Value {
    bool inStep;
    uint16_t g, e;
    QString text;
  };
  std::vector<Value> values = {};
  std::vector<dicom::DicomTag> emptySequences = {};
  std::vector<dicom::DicomValueCut> cuts = {};  // what finish() cut to its attribute, for the log

  // Each is one value: a backslash a source's column holds goes out as a blank. A name goes out
  // without its empty trailing components.
  void set(bool inStep, uint16_t g, uint16_t e, const QString& given) {
    const DicomDataSet& asked = inStep ? requestStep : request;
    if (!asked.exists(g, e)) return;
    const QString text = dicom::DicomValueText(given);
    values.push_back({inStep, g, e, asked.vr(g, e) == "PN" ? dicom::DicomAnswerName(text) : text});
  }
  // Answered as an empty sequence where the request names it.
  void emptySequence(dicom::DicomTag t = tags::ReferencedStudySequence) {
    if (request.exists(t)) emptySequences.push_back(t);
  }
  QString top(uint16_t g, uint16_t e) const {
    for (const Value& v : values)
      if (!v.inStep && v.g == g && v.e == e) return v.text;
    return {};
  }
  void set(bool inStep, dicom::DicomTag t, const QString& text) { set(inStep, t.group, t.element, text); }
  QString top(dicom::DicomTag t) const { return top(t.group, t.element); }
  // A text longer than its attribute holds goes out cut to it.
  DicomDataSet finish() {
    bool ascii = true, latin1 = true;
    for (const Value& v : values)
      for (const QChar c : v.text) {
        ascii = ascii && c.unicode() < 0x80;
        latin1 = latin1 && c.unicode() < 0x100;
      }
    DicomDataSet response, step;
    if (!ascii) response.setString(tags::SpecificCharacterSet, latin1 ? "ISO_IR 100" : "ISO_IR 192");
    for (const Value& v : values) (v.inStep ? step : response).setString(v.g, v.e, v.text.toStdString());
    for (const dicom::DicomTag& t : emptySequences) response.setSequence(t, {});
    response.setSequence(tags::ScheduledProcedureStepSequence, {step});
    cuts = dicom::DicomFitAnswer(response);
    return response;
  }
};

}  // namespace

dicom::DicomFindAnswer MWLServer::DicomViewer1_QueryRequest(const dicom::DicomQueryRequest& request) {
  lblComm = lat("Communicating...");
  emit changed();
  dicom::DicomFindAnswer answer = chkHOMIS      ? AnswerHOMISQuery(request)
                                  : chkCaldmoor ? AnswerCaldmoorQuery(request)
                                                : AnswerTavrenQuery(request);
  lblComm = lat("Communicating...Done.");
  emit changed();
  return answer;
}

namespace {

enum class Source { Tavren, Caldmoor, HOMIS };

}  // namespace

// A request number that is a full UID is answered as the Study Instance UID as it stands: where
// rows of two patients hold it, the modality files them in one study. Said once per number.
static void warnSharedUids(worklist::MWLServer& core, const std::vector<SourceRow>& rows) {
  std::map<QString, QStringList> patients;
  for (const SourceRow& row : rows) {
    const QString number = row.text("RequestNum"), hn = row.text("HN").trimmed();
    if (!dicom::DicomIsFullUID(number.toStdString())) continue;
    QStringList& ids = patients[number];
    if (!ids.contains(hn)) ids << hn;
  }
  for (auto& [number, ids] : patients) {
    if (ids.size() < 2) continue;
    ids.sort();
    core.Log(lat("Warning: request number %1 is a UID and is answered as the Study Instance UID of patients %2: "
                 "a modality files them in one study")
                 .arg(number, ids.join(lat(" and "))));
  }
}

// The frame shared by the three answers; `build` makes the statement (an empty one with its
// reason), `respond` one response from a row.
static dicom::DicomFindAnswer answerFrame2012(
    MWLServer& server, const dicom::DicomQueryRequest& request, Source source,
    const std::function<WorklistStatement(const DicomDataSet& req, const DicomDataSet& step, const QString& modality,
                                          QString& emptyReason)>& build,
    const std::function<void(Response2012& r, const SourceRow& row)>& respond,
    const std::function<void()>& reopen) {
  worklist::MWLServer& core = server.core();
  dicom::DicomFindAnswer answer;
  answer.matchesBeforeFailure = true;
  answer.pendingStatus = source == Source::Caldmoor ? dicom::Status::Pending : dicom::Status::PendingWarning;
  if (request.root != "WORKLIST") {
    core.Log(lat("Not worklist query"));
    answer.status = {worklist::MWLServer::kFailureStatus, "Not worklist query"};
    return answer;
  }
  try {
    const DicomDataSet& req = request.identifier;
    if (req.itemCount(tags::ScheduledProcedureStepSequence) < 1) throw AnswerFailure("The request holds no Scheduled Procedure Step Sequence");
    const DicomDataSet step = req.item(tags::ScheduledProcedureStepSequence, 0);
    const QString modality = QString::fromStdString(step.getString(tags::Modality));
    core.ReplaceLog(modality);
    QString emptyReason;
    const WorklistStatement st = build(req, step, modality, emptyReason);
    if (st.empty()) {
      const QString reason = emptyReason.isEmpty() ? lat("No statement for this request") : emptyReason;
      core.Log(reason);
      answer.status = {worklist::MWLServer::kFailureStatus, reason.toStdString()};
      return answer;
    }
    if (!server.DBConnection)
      throw AnswerFailure(("The order source is not connected" +
                           (server.ConnectError.isEmpty() ? QString() : lat(": ") + server.ConnectError))
                              .toStdString());
    const db::Dialect d = server.DBConnection->dialect();
    core.Log(st.describe(d));
    const int limit = source == Source::Tavren     ? MWLServer::kTavrenRows
                      : source == Source::Caldmoor ? MWLServer::kCaldmoorRows
                                                   : MWLServer::kHOMISRows;
    std::vector<SourceRow> rows;
    std::int64_t leftOut = 0;  // orders a limit kept out of the answer
    QString cutBy;             // the limit that did
    {
      db::Cursor cursor = server.DBConnection->exec(st.statement(d));
      if (!cursor.ok()) {
        const QString error = cursor.error();
        cursor = db::Cursor();
        const QString mode = source == Source::Tavren     ? lat("TAVREN")
                             : source == Source::Caldmoor ? lat("CALDMOOR")
                                                          : lat("HOMIS");
        throw AnswerFailure(OrderSourceFailure(*server.DBConnection, mode, false, error).toStdString());
      }
      if (source == Source::Caldmoor) core.Log(lat("Looking up records.."));
      if (source == Source::HOMIS) core.Log(lat("looping"));
      while (int(rows.size()) < limit && cursor.next()) {
        SourceRow row;
        for (int i = 0; i < cursor.columnCount(); ++i) row.values[cursor.columnName(i).toLower()] = cursor.value(i);
        rows.push_back(std::move(row));
      }
      // The rest is counted, not read: the log says how many orders the modality misses.
      if (int(rows.size()) == limit)
        while (cursor.next()) ++leftOut;
      if (leftOut > 0) cutBy = lat("this release's limit of %1").arg(limit);
    }
    // The statement's own cap cuts inside it: only a count says what lies beyond.
    if (st.top > 0 && std::int64_t(rows.size()) >= st.top) {
      db::Cursor total = server.DBConnection->exec(st.countStatement());
      if (total.next()) {
        const std::int64_t beyond = total.value(0).toLongLong() - std::int64_t(rows.size());
        if (beyond > leftOut) leftOut = beyond, cutBy = lat("the statement's cap of %1").arg(st.top);
      }
    }
    for (const SourceRow& row : rows) {
      if (source != Source::Tavren) core.Log(lat(" ") + QString::number(answer.matches.size()));
      const QString number = row.text("RequestNum");
      // Every source answers the Study Instance UID by the order rule, so a full-UID request
      // number too long for the Accession Number still names the study where the UID is asked.
      QString why = dicom::DicomOrderPatientProblem(row.text("HN"), patientName(row));
      if (why.isEmpty())
        why = dicom::DicomOrderIdentityProblem(number, row.text("HN"), req.exists(tags::StudyInstanceUID));
      if (!why.isEmpty()) {
        core.Log(lat("Request %1: %2: not answered").arg(number.left(64), why));
        continue;
      }
      Response2012 r{req, step};
      respond(r, row);
      if (server.chkShowRequests)
        for (const auto& el : req.elements())
          if (el.depth == 0)
            core.AppendText(QStringLiteral("\n%1 %2 %3").arg(QString::fromStdString(el.name)).arg(el.group).arg(el.element));
      answer.matches.push_back(r.finish());
      for (const dicom::DicomValueCut& cut : r.cuts)
        core.Log(lat("Request %1: %2").arg(number, dicom::DicomValueCutText(cut)));
      const QString id = r.top(tags::PatientID);
      // The name as answered: a source's column may hold far more than the attribute does.
      const auto part = [&row](const char* column) {
        return dicom::DicomFitValue(tags::PatientName, row.text(column), false);
      };
      if (source == Source::Caldmoor)
        core.Log(lat("done..") + id + lat(" ") + part("MLN") + lat(",") + part("MFN") + lat(" ") + part("MMN"));
      else
        core.Log(id);
    }
    if (source != Source::Caldmoor) warnSharedUids(core, rows);
    // The latest scheduled are answered; the rest is said, where the operator looks.
    if (leftOut > 0)
      core.Log(lat("Answer cut at %1 orders by %2: %3 more matching orders left out").arg(rows.size()).arg(cutBy).arg(leftOut));
    answer.status = {dicom::Status::Success, {}};
    return answer;
  } catch (const std::exception& e) {
    const QString error = QString::fromLocal8Bit(e.what());
    core.Log(error);
    answer.status = {worklist::MWLServer::kFailureStatus, error.toStdString()};
    reopen();
    return answer;
  }
}

dicom::DicomFindAnswer MWLServer::AnswerTavrenQuery(const dicom::DicomQueryRequest& request) {
  lblComm = lat("Communicating...");
  const db::Dialect d = dialect();
  auto answer = answerFrame2012(
      *this, request, Source::Tavren,
      [&](const DicomDataSet& req, const DicomDataSet& step, const QString& modality, QString& emptyReason) {
        WorklistStatement st = TavrenStatement(modality, d);
        if (st.empty()) {
          emptyReason = lat("No request table for modality ") + modality;
          return st;
        }
        const ConditionBuilder c(d);
        c.AddLinkedDateTimeCondition(st, step, lat("XRR.Transdate"));
        c.AddMultiValueCondition(st, req, tags::PatientID, lat("XRR.HospNum"));
        // The name as answered: a cash patient's is in tbcashpatient.
        c.AddNameCondition(st, req, TavrenPatientNamePart("LastName", d), TavrenPatientNamePart("FirstName", d));
        return st;
      },
      [](Response2012& r, const SourceRow& row) {
        const QString hn = row.text("HN"), requestNum = row.text("RequestNum"), doc = doctorName(row, false);
        const bool cash = hn.startsWith(QLatin1Char('T'));
        const QDateTime when = row.dateTime("TranD");
        r.set(false, tags::AccessionNumber, requestNum);
        r.set(false, tags::InstitutionName, lat("TAVREN"));
        r.set(false, tags::PatientName, patientName(row));
        r.set(false, tags::PatientID, hn);
        r.set(false, tags::PatientBirthDate, row.date(cash ? "CASBirthDate" : "MASBirthDate"));
        r.set(false, tags::PatientSex, row.text(cash ? "CASS" : "MASS"));
        r.set(true, tags::OtherPatientIDs, row.text("IDN"));
        r.set(false, tags::StudyInstanceUID, requestStudyUID(row, "code"));
        r.set(true, tags::RequestingPhysician, doc);
        r.set(false, tags::RequestedProcedureID, row.text("code"));
        r.set(false, tags::RequestedProcedureDescription, row.text("ExamName"));
        r.set(false, tags::ReferringPhysicianName, doc);
        r.set(false, tags::StudyDate, dateText(when));
        r.set(false, tags::StudyTime, timeText(when));
        r.set(false, tags::ScheduledProcedureStepStartDate, dateText(when));
        r.set(false, tags::ScheduledProcedureStepStartTime, timeText(when));
        r.set(true, tags::ScheduledProcedureStepStartDate, dateText(when));
        r.set(true, tags::ScheduledProcedureStepStartTime, timeText(when));
        r.emptySequence();
        r.set(false, tags::RequestedProcedurePriority, {});
        r.set(false, tags::PatientTransportArrangements, {});
        r.set(false, tags::AdmissionID, row.text("IDN"));
        r.set(false, tags::CurrentPatientLocation, row.text("RUMID"));
        r.set(false, tags::PatientWeight, {});
        r.set(false, tags::ConfidentialityConstraintOnPatientDataDescription, {});
      },
      [this] { ReopenConnection(); });
  lblComm = lat("Communicating...Done.");
  return answer;
}

dicom::DicomFindAnswer MWLServer::AnswerCaldmoorQuery(const dicom::DicomQueryRequest& request) {
  const db::Dialect d = dialect();
  return answerFrame2012(
      *this, request, Source::Caldmoor,
      [&](const DicomDataSet& req, const DicomDataSet& step, const QString&, QString& emptyReason) {
        // The stored base statement: its conditions go inside the WHERE, before any ordering.
        WorklistStatement st = BaseSQL;
        if (st.empty()) {
          emptyReason = lat("No Caldmoor statement: the source chosen at start was not Caldmoor");
          return st;
        }
        // The limit keeps the latest requests, the same ones each time, also after the test
        // listing dropped the ordering.
        st.orderBy = lat(" order by ") + d.descendingNullsLast(lat("created")) + lat(", worklistid");
        const ConditionBuilder c(d);
        if (!req.getString(tags::AccessionNumber).empty()) c.AddMultiValueCondition(st, req, tags::AccessionNumber, lat("pemeid"));
        c.AddLinkedDateTimeCondition(st, step, lat(" created "));
        c.AddNameCondition(st, req, lat("last_name"), lat("first_name"));
        return st;
      },
      [](Response2012& r, const SourceRow& row) {
        const QString hn = row.text("HN"), requestNum = row.text("RequestNum");
        r.set(false, tags::AccessionNumber, requestNum);
        r.set(false, tags::InstitutionName, lat("CALDMOOR"));
        r.set(false, tags::PatientName, patientName(row));
        r.set(false, tags::PatientID, hn);
        r.set(false, tags::PatientBirthDate, row.date("MASBirthDate"));
        r.set(false, tags::PatientSex, row.text("MASS"));
        r.set(true, tags::OtherPatientIDs, hn);
        r.set(false, tags::StudyInstanceUID, caldmoorStudyUID(row));
        // The day of the query, not of the request.
        r.set(false, tags::StudyDate, dateText(QDateTime::currentDateTime()));
        r.set(false, tags::StudyTime, timeText(QDateTime::currentDateTime()));
        r.set(false, tags::ScheduledProcedureStepStartDate, dateText(QDateTime::currentDateTime()));
        r.set(false, tags::ScheduledProcedureStepStartTime, timeText(QDateTime::currentDateTime()));
        r.set(true, tags::ScheduledProcedureStepStartDate, dateText(QDateTime::currentDateTime()));
        r.set(true, tags::ScheduledProcedureStepStartTime, timeText(QDateTime::currentDateTime()));
        r.emptySequence();
        r.set(false, tags::RequestedProcedurePriority, {});
        r.set(false, tags::PatientTransportArrangements, {});
        r.set(false, tags::AdmissionID, requestNum);
        r.set(false, tags::CurrentPatientLocation, lat("OPD"));
        r.emptySequence(kReferencedPatientSequence);
        r.set(false, tags::PatientWeight, {});
        r.set(false, tags::ConfidentialityConstraintOnPatientDataDescription, {});
      },
      [this] { ReopenConnection(); });
}

dicom::DicomFindAnswer MWLServer::AnswerHOMISQuery(const dicom::DicomQueryRequest& request) {
  lblComm = lat("Communicating...");
  const db::Dialect d = dialect();
  auto answer = answerFrame2012(
      *this, request, Source::HOMIS,
      [&](const DicomDataSet& req, const DicomDataSet& step, const QString& modality, QString& emptyReason) {
        WorklistStatement st = BaseSQL;
        if (st.empty()) {
          emptyReason = lat("No HOMIS statement: the source chosen at start was not HOMIS");
          return st;
        }
        const QString upper = modality.toUpper();
        if (upper.isEmpty() || upper == lat("MG") || upper == lat("CR") || upper == lat("DR")) {
          st.sql += lat(" and ORD.proccode like 'RAD%'");
        } else if (upper == lat("US")) {
          st.sql += lat(" and ORD.proccode like 'ULTRA%'");
        } else {
          emptyReason = lat("HOMIS lists no orders for modality ") + modality;
          return WorklistStatement();
        }
        const ConditionBuilder c(d);
        if (!req.getString(tags::PatientID).empty()) {
          c.AddMultiValueCondition(st, req, tags::PatientID, lat("ORD.Hpercode"));
        } else {
          c.AddLinkedDateTimeCondition(st, step, lat("ORD.dodate"));
          c.AddNameCondition(st, req, lat("patlast"), lat("patFirst"));
        }
        return st;
      },
      [](Response2012& r, const SourceRow& row) {
        const QString requestNum = row.text("RequestNum"), doc = doctorName(row, true);
        const QDateTime when = row.dateTime("TranD");
        r.set(false, tags::AccessionNumber, requestNum);
        r.set(false, tags::InstitutionName, lat("TAVREN"));
        r.set(false, tags::PatientName, patientName(row));
        r.set(false, tags::PatientID, row.text("HN"));
        r.set(false, tags::PatientBirthDate, row.date("MASBirthDate"));
        r.set(false, tags::PatientSex, row.text("MASS"));
        r.set(true, tags::OtherPatientIDs, row.text("IDN"));
        r.set(false, tags::StudyInstanceUID, requestStudyUID(row, "ProcCode"));
        r.set(true, tags::RequestingPhysician, doc);
        r.set(false, tags::RequestedProcedureID, row.text("ProcCode"));
        r.set(false, tags::RequestedProcedureDescription, row.text("ProcDesc"));
        r.set(false, tags::ReferringPhysicianName, doc);
        r.set(false, tags::StudyDate, dateText(when));
        r.set(false, tags::StudyTime, timeText(when));
        r.set(false, tags::ScheduledProcedureStepStartDate, dateText(when));
        r.set(false, tags::ScheduledProcedureStepStartTime, timeText(when));
        r.set(true, tags::ScheduledProcedureStepStartDate, dateText(when));
        r.set(true, tags::ScheduledProcedureStepStartTime, timeText(when));
        r.emptySequence();
        r.set(false, tags::RequestedProcedurePriority, {});
        r.set(false, tags::PatientTransportArrangements, {});
        r.set(false, tags::AdmissionID, row.text("IDN"));
        r.set(false, tags::PatientWeight, {});
        r.set(false, tags::ConfidentialityConstraintOnPatientDataDescription, {});
      },
      [this] { ReopenConnection(); });
  lblComm = lat("Communicating...Done.");
  return answer;
}

}  // namespace tavren::worklist::release2012

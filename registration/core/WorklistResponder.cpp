#include "WorklistResponder.h"

#include "RegistrationLog.h"
#include "platform/dicom/DicomAnswerValues.h"
#include "platform/dicom/DicomKeyMatch.h"
#include "platform/dicom/DicomTags.h"
#include "platform/settings/Settings.h"


#include <QHash>
#include <QHostAddress>
#include <QHostInfo>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <exception>
#include <mutex>
#include <stdexcept>
#include <utility>

#include <malloc.h>

namespace tavren::registration {

namespace tags = dicom::tags;

using dicom::DicomDataSet;

namespace {

constexpr uint16_t kStepSequence = 0x0100;  // (0040,0100) Scheduled Procedure Step Sequence

QString fromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

bool sameHost(const QString& registered, const QString& peerAddress) {
  const QHostAddress peer(peerAddress.trimmed());
  if (peer.isNull()) return false;
  const QHostAddress literal(registered.trimmed());
  if (!literal.isNull()) return literal.isEqual(peer, QHostAddress::TolerantConversion);
  for (const QHostAddress& a : QHostInfo::fromName(registered.trimmed()).addresses())
    if (a.isEqual(peer, QHostAddress::TolerantConversion)) return true;
  return false;
}

}  // namespace

namespace {

// The name as answered: each field one component, the middle name after an empty third.
QStringList NameFields(const ExamRow& row) { return {row[LastName], row[FirstName], QString(), row[MiddleName]}; }
QString AnsweredName(const ExamRow& row) { return dicom::DicomPersonName(NameFields(row)); }

// A name as the list's fields spell it, characters a name component cannot hold ("^", "=", "\")
// left in: what the clerk typed, to tell a changed name from one only laid out.
QString ListedName(const QStringList& fields) {
  QStringList trimmed;
  for (const QString& f : fields) trimmed << f.trimmed();
  return dicom::DicomAnswerName(trimmed.join(QLatin1Char('^')));
}

// A tag as the standard writes it: (0010,0030).
QString TagText(dicom::DicomTag tag) {
  const auto hex = [](uint16_t n) { return QString::number(n, 16).toUpper().rightJustified(4, QLatin1Char('0')); };
  return QStringLiteral("(%1,%2)").arg(hex(tag.group), hex(tag.element));
}

// A text for the log: control characters shown by their code, not written into the file.
QString Printable(const QString& text) {
  QString out;
  for (QChar c : text)
    out += c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F)
               ? QStringLiteral("\\x%1").arg(int(c.unicode()), 2, 16, QLatin1Char('0'))
               : QString(c);
  return out;
}

// The patient is told apart by the ID, or where the row has none by name and birth date.
QString patientKey(const ExamRow& row) {
  const QString id = row[PatientId].trimmed();
  return !id.isEmpty() ? id
                       : QStringList{row[LastName], row[FirstName], row[MiddleName], row[BirthDate]}
                             .join(QLatin1Char('^'))
                             .prepend(QLatin1Char('^'));
}

// The row's own content, its "done" mark aside: marking an exam done does not change it.
QString examContent(const ExamRow& row) {
  ExamRow content = row;
  content[Done].clear();
  return content.join(QLatin1Char('^'));
}

}  // namespace

std::vector<int> IdenticalRowRanks(const std::vector<ExamRow>& rows) {
  // One pass: a query over a long list answers each of its matches without looking at every
  // row above it again.
  std::vector<int> ranks;
  ranks.reserve(rows.size());
  QHash<QString, int> seen;
  for (const ExamRow& row : rows) ranks.push_back(seen[examContent(row)]++);
  return ranks;
}

QString StudyInstanceUid(const ExamRow& row, int rank) {
  // A line added or removed elsewhere in the list leaves the seed as it is; only a row identical
  // to this one, above it, tells the two apart.
  QString seed = examContent(row);
  if (rank > 0) seed += QLatin1Char('\x1f') + QString::number(rank);
  return QString::fromStdString(
      dicom::DicomOrderStudyUID(row[AccessionNumber].toStdString(), patientKey(row).toStdString(), seed.toStdString()));
}

QString DicomDateText(const QString& listDate) {
  const QDate date = ParseListDate(listDate);
  return date.isValid() ? date.toString(QStringLiteral("yyyyMMdd")) : QString();
}

WorklistResponder::WorklistResponder(PatientList& list, RegistrationLog& log) : list_(list), log_(log) {}

WorklistResponder::~WorklistResponder() { StopListening(); }

bool WorklistResponder::StartListening(int port, dicom::DicomDispatcher& dispatcher, QObject* logContext,
                                       QString* error) {
  StopListening();
  const auto config = dicom::DicomServerConfig::queryResponder(port, "TAVREN");
  server_ = std::make_unique<dicom::DicomServer>(config, dispatcher);
  server_->setAssociationHandler(this);
  server_->setFindHandler(this);
  server_->setEchoHandler(this);
  server_->setPeerCheck(this);
  // The layer logs from its network threads.
  QPointer<QObject> context(logContext);
  auto lock = std::make_shared<std::mutex>();
  RegistrationLog* log = &log_;
  server_->setLog([context, lock, log, hasContext = logContext != nullptr](dicom::DicomLogLevel level,
                                                                            const std::string& text) {
    if (level != dicom::DicomLogLevel::Warning && level != dicom::DicomLogLevel::Error) return;
    const QString line = fromUtf8(text);
    // A failed association (a peer that gave up waiting, a match that could not be sent) must
    // outlast the log box, which empties itself every minute.
    const bool keep = level == dicom::DicomLogLevel::Error;
    const auto write = [log, line, keep] {
      log->AppendLogLine(line);
      if (keep) log->KeepLogLine(line);
    };
    if (!hasContext) {
      std::lock_guard<std::mutex> guard(*lock);
      write();
    } else if (QObject* target = context.data()) {
      QMetaObject::invokeMethod(target, write, Qt::QueuedConnection);
    }
  });
  std::string why;
  if (!server_->listen(&why)) {
    if (error) *error = fromUtf8(why);
    log_.AddLogLine(QStringLiteral("Cannot listen on port %1: %2").arg(port).arg(fromUtf8(why)));
    server_.reset();
    return false;
  }
  port_ = port;
  return true;
}

void WorklistResponder::StopListening() {
  if (server_) server_->stop();
  server_.reset();
}

bool WorklistResponder::isListening() const { return server_ && server_->isListening(); }

bool WorklistResponder::isKnownPeer(const std::string& callingAe, const std::string& peerAddress) {
  QString ae = fromUtf8(callingAe);
  while (ae.endsWith(QLatin1Char(' '))) ae.chop(1);
  if (ae.trimmed().isEmpty()) return false;
  // Setting keys compare without regard to case; AE titles compare exactly.
  std::optional<std::string> address;
  for (const auto& [key, value] : GetAllSettings(kSettingsApp, "RemoteAETs")) {
    QString listed = fromUtf8(key);
    while (listed.endsWith(QLatin1Char(' '))) listed.chop(1);
    if (listed == ae) {
      address = value;
      break;
    }
  }
  if (!address) return false;
  const QString registered = fromUtf8(*address).trimmed();
  if (registered.isEmpty() || sameHost(registered, fromUtf8(peerAddress))) return true;
  log_.AppendLogLine(QStringLiteral("Refused ") + ae + QStringLiteral(": calling from ") + fromUtf8(peerAddress) +
                     QStringLiteral(", registered at ") + registered);
  return false;
}

void WorklistResponder::onAssociationClosed(const dicom::DicomAssociationInfo&) {
  // An answer of thousands of matches is built whole before it goes out; freed, its memory stays
  // with the program unless it is handed back, and a desk answering all day would keep the most
  // any answer took.
  if (!std::exchange(answered_, false)) return;
  ::malloc_trim(0);
}

dicom::DicomFindAnswer WorklistResponder::onQuery(const dicom::DicomQueryRequest& request) {
  answered_ = true;
  try {
    return DicomViewer1_QueryRequest(request);
  } catch (const std::exception& e) {
    log_.AddLogLine(QStringLiteral("error on search data.") + QString::fromUtf8(e.what()));
  } catch (...) {
    log_.AddLogLine(QStringLiteral("error on search data."));
  }
  return {{dicom::Status::UnableToProcess, "The worklist query could not be answered"}, {}};
}

dicom::DicomFindAnswer WorklistResponder::DicomViewer1_QueryRequest(const dicom::DicomQueryRequest& request) {
  // The window lets pending events through while it logs, so another modality's query may be
  // answered inside this one: it gets the state of the query it interrupted back as it ends, and
  // this one goes on with its own keys, never the other's.
  struct Interrupted {
    WorklistResponder& self;
    Keys keys;
    QDateTime queryTime;
    QStringList* pending;
    int charsetLine;
    ~Interrupted() {
      self.keys_ = std::move(keys);
      self.queryTime_ = queryTime;
      self.pending_ = pending;
      self.charsetLine_ = charsetLine;
    }
  } interrupted{*this, keys_, queryTime_, pending_, charsetLine_};
  log_.AddLogLine(QStringLiteral("Communicating..."));
  dicom::DicomFindAnswer answer;
  if (!list_.ReadPatientList()) {
    // No exams is an answer only from a list that was read: a modality must not take an
    // unreadable list for an empty one.
    answer.status = {kListFailureStatus, dicom::DicomErrorCommentText(list_.readError()).toStdString()};
    log_.AddLogLine(QStringLiteral("Communicating...Failed."));
    return answer;
  }
  if (request.root != "WORKLIST") {
    log_.AppendLogLine(QStringLiteral("Not worklist query"));
    answer.status = {dicom::Status::UnableToProcess, "Not worklist query"};
    return answer;
  }
  keys_ = Keys{};
  keys_.request = request.identifier;
  keys_.patientId = fromUtf8(request.identifier.getString(tags::PatientID));
  keys_.name = fromUtf8(request.identifier.getString(tags::PatientName));
  // A name of several component groups selects by one of them: "DOE=XYZ" asks for DOE.
  if (keys_.name.contains(QLatin1Char('='))) keys_.name = dicom::DicomNameKeyGroup(keys_.name);
  // The family name alone: a name of three characters or more holding "^" is cut at its first
  // "^" ("ABC^DEF" asks for ABC, "^DEF" for no name); "A^" stays whole.
  if (keys_.name.size() > 2 && keys_.name.contains(QLatin1Char('^')))
    keys_.name = keys_.name.section(QLatin1Char('^'), 0, 0);
  keys_.accession = fromUtf8(request.identifier.getString(tags::AccessionNumber));
  // Without a step item the answer carries no item attributes.
  keys_.requestItem = request.identifier.item(0x0040, kStepSequence, 0);
  AnswerWorklistQuery(answer);
  log_.AddLogLine(QStringLiteral("Communicating...Done."));
  return answer;
}

namespace {

// A key the query gives: "*" alone asks for any value, as an empty key does.
bool given(const QString& key) {
  const QString k = key.trimmed();
  return !k.isEmpty() && k.count(QLatin1Char('*')) != k.size();
}

}  // namespace

bool WorklistResponder::Matches(const ExamRow& row) const {
  if (row[Done] == QLatin1String("Y")) return false;
  // One key decides, the first the query gives: the Patient ID, else the family name found in the
  // last name, else the accession number; none selects every open exam. The ID and the name
  // compare without regard to case, the accession number with case; "*" and "?" are wildcards.
  if (given(keys_.patientId)) return dicom::DicomTextKeyMatches(keys_.patientId, row[PatientId]);
  // The last name as the list holds it, or as the answer gives it: a modality that asks again for
  // the name it was answered (O BRIEN for O=BRIEN) finds the exam.
  if (given(keys_.name))
    return dicom::DicomTextKeyContained(keys_.name, row[LastName]) ||
           dicom::DicomTextKeyContained(keys_.name, dicom::DicomNameComponent(row[LastName]).trimmed());
  if (given(keys_.accession)) return dicom::DicomTextKeyMatchesWithCase(keys_.accession, row[AccessionNumber]);
  return true;
}

void WorklistResponder::AnswerWorklistQuery(dicom::DicomFindAnswer& answer) {
  // The rows as read for this query: a refresh while the answer runs does not pull them away.
  const std::vector<ExamRow> rows = list_.rows();
  queryTime_ = now();
  answer.status = {dicom::Status::Success, {}};
  QSet<QString> warned;
  const std::vector<int> ranks = IdenticalRowRanks(rows);
  UidRows uidRows;
  for (int place = 0; place < static_cast<int>(rows.size()); ++place) {
    const QString& accession = rows[static_cast<size_t>(place)][AccessionNumber];
    if (dicom::DicomIsFullUID(accession.toStdString())) uidRows[accession].append(place);
  }
  for (int place = 0; place < static_cast<int>(rows.size()); ++place) {
    const ExamRow& row = rows[static_cast<size_t>(place)];
    if (!Matches(row)) continue;
    // A row without a patient ID gives images the archive cannot file: the desk fills it in
    // first. One with an ID alone is an exam the desk registered by its ID, and is answered. One
    // whose numbers do not fit would file its images under another exam's.
    QString why = dicom::DicomValueText(row[PatientId]).trimmed().isEmpty() ? QStringLiteral("it has no Patient ID")
                                                                            : QString();
    if (why.isEmpty()) why = dicom::DicomOrderIdentityProblem(row[AccessionNumber], row[PatientId], true);
    if (!why.isEmpty()) {
      // The log file hears of each exam's problem once, wherever its line stands: another exam
      // that comes to stand at the same row number with the same problem is news.
      LogReason(QStringLiteral("Row %1 (patient %2): %3: not answered")
                    .arg(place + 1)
                    .arg(row[PatientId].left(dicom::DicomMaxValueLength(tags::PatientID)), why),
                QStringList{why, examContent(row), QString::number(ranks[static_cast<size_t>(place)])}.join(
                    QLatin1Char('\x1f')));
      continue;
    }
    try {
      log_.AppendLogLine(QStringLiteral("Returning..") + dicom::DicomFitValue(tags::PatientName, row[LastName], false));
      WarnSharedUid(rows, uidRows, place, warned);
      answer.matches.push_back(Response(row, ranks[static_cast<size_t>(place)]));
    } catch (const std::exception& e) {
      const QString why = QString::fromUtf8(e.what());
      log_.AddLogLine(QStringLiteral("error on search data.") + why);
      answer.status = {dicom::Status::UnableToProcess, "error on search data. " + why.toStdString()};
      answer.matchesBeforeFailure = true;
      return;
    }
  }
}

void WorklistResponder::WarnSharedUid(const std::vector<ExamRow>& rows, const UidRows& uidRows, int place,
                                      QSet<QString>& warned) {
  const ExamRow& row = rows[static_cast<size_t>(place)];
  const QString accession = row[AccessionNumber];
  const auto holders = uidRows.constFind(accession);
  if (holders == uidRows.constEnd() || holders->size() < 2 || warned.contains(accession)) return;
  // A full UID is answered as it stands, so every row holding it is one study to the modality.
  const QString patient = patientKey(row);
  QStringList named{QStringLiteral("row %1 (patient %2)").arg(place + 1).arg(patient)};
  for (int i : *holders) {
    const ExamRow& other = rows[static_cast<size_t>(i)];
    if (i != place && patientKey(other) != patient)
      named << QStringLiteral("row %1 (patient %2)").arg(i + 1).arg(patientKey(other));
  }
  if (named.size() < 2) return;
  warned << accession;
  QStringList patients;
  for (int i : *holders) patients << patientKey(rows[static_cast<size_t>(i)]);
  patients.sort();
  patients.removeDuplicates();
  const QString line = QStringLiteral(
                           "Warning: accession number %1 is a UID and is answered as the Study Instance UID "
                           "of two patients, %2: a modality files them in one study; give each its own "
                           "accession number.")
                           .arg(accession, named.join(QStringLiteral(" and ")));
  LogReason(line, accession + QLatin1Char('\x1f') + patients.join(QLatin1Char('\x1f')));
}

void WorklistResponder::LogReason(const QString& line, const QString& key) {
  log_.AddLogLine(line);
  // The log file hears it once, not at every query.
  const QString& kept = key.isEmpty() ? line : key;
  if (keptReasons_.contains(kept)) return;
  keptReasons_.insert(kept);
  log_.KeepLogLine(line);
}

DicomDataSet WorklistResponder::Response(const ExamRow& row, int rank) {
  if (!queryTime_.isValid()) throw std::runtime_error("the clock cannot be read");
  const QDate today = queryTime_.date();
  const QTime time = queryTime_.time();
  const QString todayText = today.toString(QStringLiteral("yyyyMMdd"));
  const QString timeText = time.toString(QStringLiteral("HHmmss"));
  const DicomDataSet& request = keys_.request;
  const DicomDataSet& requestItem = keys_.requestItem;

  DicomDataSet response;
  DicomDataSet item;
  // The attribute lines go to the log once the response is whole, so that the character set
  // they name is the one the response declares: a value Latin-1 lacks turns it to UTF-8.
  struct Pending {
    WorklistResponder& self;
    const DicomDataSet& response;
    QStringList lines;
    void flush() {
      if (!self.pending_) return;
      if (self.charsetLine_ >= 0)
        lines[self.charsetLine_] = AttributeLine(tags::SpecificCharacterSet,
                                                 fromUtf8(response.getString(tags::SpecificCharacterSet)));
      self.pending_ = nullptr;
      self.charsetLine_ = -1;
      for (const QString& line : lines) self.log_.AppendLogLine(line);
    }
    // A response left part-way logs what it had set.
    ~Pending() { flush(); }
  } pending{*this, response, {}};
  pending_ = &pending.lines;
  answeredPatient_ = row[PatientId];
  const QString sex = row[Sex] == QLatin1String("blank") ? QString() : row[Sex];
  const QString birthDate = DicomDateText(row[BirthDate]);
  const QString studyDate = row[StudyDate].isEmpty() ? todayText : DicomDateText(row[StudyDate]);
  // A date the list holds that reads as none goes out empty: the clerk is told which, to mend it.
  const auto unreadableDate = [&](dicom::DicomTag tag, const QString& listed, const QString& answered) {
    if (answered.isEmpty() && !listed.trimmed().isEmpty() && request.exists(tag.group, tag.element))
      LogReason(QStringLiteral("Patient %1: %2 \"%3\" does not read as a date (mm/dd/yyyy): answered empty")
                    .arg(row[PatientId], TagText(tag), Printable(listed.left(64))));
  };
  unreadableDate(tags::PatientBirthDate, row[BirthDate], birthDate);
  unreadableDate(tags::StudyDate, row[StudyDate], studyDate);

  SetResponseAttribute(response, request, tags::SpecificCharacterSet, QStringLiteral("ISO_IR 100"));
  SetResponseAttribute(response, request, tags::AccessionNumber, row[AccessionNumber]);
  SetResponseAttribute(response, request, tags::InstitutionName, QStringLiteral("TAVREN"));
  const QString listedName = ListedName(NameFields(row));
  SetResponseAttribute(response, request, tags::PatientName, AnsweredName(row), &listedName);
  SetResponseAttribute(response, request, tags::PatientID, row[PatientId]);
  SetResponseAttribute(response, request, tags::PatientBirthDate, birthDate);
  SetResponseAttribute(response, request, tags::PatientSex, sex);
  SetResponseAttribute(item, requestItem, tags::OtherPatientIDs, row[PatientId]);
  // A modality writes this value into every image: one UID per exam, never shared by two rows.
  SetResponseAttribute(response, request, tags::StudyInstanceUID, StudyInstanceUid(row, rank));
  SetResponseAttribute(item, requestItem, tags::RequestingPhysician, QStringLiteral("ONSITE"));
  SetResponseAttribute(response, request, tags::RequestedProcedureID, row[ProcedureId]);
  SetResponseAttribute(response, request, tags::RequestedProcedureDescription, row[ProcedureDesc]);
  // The list's doctor field is one text: one component of the name.
  const QString listedDoctor = ListedName({row[Doctor]});
  SetResponseAttribute(response, request, tags::ReferringPhysicianName, dicom::DicomPersonName({row[Doctor]}),
                       &listedDoctor);
  SetResponseAttribute(response, request, tags::StudyDate, studyDate);
  SetResponseAttribute(response, request, tags::StudyTime, timeText);
  SetResponseAttribute(response, request, tags::ScheduledProcedureStepStartDate, todayText);
  SetResponseAttribute(response, request, tags::ScheduledProcedureStepStartTime, timeText);
  PutAttribute(requestItem, tags::ScheduledProcedureStepStartDate,
               [&] { return item.setDate(tags::ScheduledProcedureStepStartDate, today.year(), today.month(), today.day()); }, {});
  PutAttribute(requestItem, tags::ScheduledProcedureStepStartTime,
               [&] { return item.setTime(tags::ScheduledProcedureStepStartTime, time.hour(), time.minute(), time.second()); }, {});

  if (showRequests)
    for (const auto& el : request.elements())
      if (el.depth == 0)
        pending.lines << fromUtf8(el.name) + QLatin1Char(' ') + QString::number(el.group) + QLatin1Char(' ') +
                             QString::number(el.element);

  PutAttribute(request, tags::ReferencedStudySequence, [&] { return response.setSequence(tags::ReferencedStudySequence, {}); }, {});
  SetResponseAttribute(response, request, tags::RequestedProcedurePriority, {});
  SetResponseAttribute(response, request, tags::PatientTransportArrangements, {});
  SetResponseAttribute(response, request, tags::AdmissionID, row[PatientId]);
  SetResponseAttribute(response, request, tags::CurrentPatientLocation, QStringLiteral("ONSITE"));
  SetResponseAttribute(response, request, tags::PatientWeight, {});
  SetResponseAttribute(response, request, tags::ConfidentialityConstraintOnPatientDataDescription, {});

  if (!response.setSequence(0x0040, kStepSequence, {item}))
    throw std::runtime_error("cannot add the Scheduled Procedure Step Sequence");
  // A list line holds fields of any length; the answer what each attribute allows.
  for (const dicom::DicomValueCut& cut : dicom::DicomFitAnswer(response))
    LogReason(QStringLiteral("Patient %1: %2").arg(row[PatientId], dicom::DicomValueCutText(cut)));
  pending.flush();
  return response;
}

void WorklistResponder::PutAttribute(const DicomDataSet& request, uint16_t group, uint16_t element,
                                     const std::function<bool()>& put, const QString& value) {
  if (!request.exists(group, element)) return;
  if (!put())
    LogAttributeFailure(QStringLiteral("Cannot set the value"), group, element);
  else
    LogAttribute(group, element, value);
}

void WorklistResponder::SetResponseAttribute(DicomDataSet& response, const DicomDataSet& request, uint16_t group,
                                             uint16_t element, const QString& given, const QString* listed) {
  // One value: a backslash (or control character) of a list field goes out as a blank, never as
  // a second value.
  const QString value = dicom::DicomValueText(given);
  PutAttribute(request, group, element, [&] { return response.setString(group, element, value.toStdString()); },
               value);
  if (!request.exists(group, element) || !response.exists(group, element)) return;
  // The value's form may not hold every character (a UID takes digits and dots only, so the
  // accession number "A 12" answered as Study Instance UID loses its blank), nor may one value
  // (a backslash, a control character; "^" or "=" inside a name's field): say so, with what the
  // list holds, so that the clerk finds the exam.
  QString sent = fromUtf8(response.getString(group, element));
  QString meant = listed ? *listed : given;
  while (sent.endsWith(QLatin1Char(' '))) sent.chop(1);
  while (meant.endsWith(QLatin1Char(' '))) meant.chop(1);
  if (sent != meant)
    LogReason(QStringLiteral("Patient %1: %2 answered as \"%3\", not \"%4\"")
                  .arg(answeredPatient_, TagText({group, element}), dicom::DicomFitValue({group, element}, sent, false),
                       Printable(dicom::DicomFitValue({group, element}, meant, false))));
}

QString WorklistResponder::AttributeLine(dicom::DicomTag tag, const QString& value) {
  // The tag as the standard writes it, then the value as answered: cut to what the attribute
  // holds, as the answer cuts it, so a runaway list field does not fill the log at every query.
  return QLatin1Char(' ') + TagText(tag) + QLatin1Char(' ') + dicom::DicomFitValue(tag, value, false);
}

void WorklistResponder::LogAttribute(uint16_t group, uint16_t element, const QString& value) {
  const QString line = AttributeLine({group, element}, value);
  if (!pending_) {
    log_.AppendLogLine(line);
    return;
  }
  if (dicom::DicomTag{group, element} == tags::SpecificCharacterSet) charsetLine_ = static_cast<int>(pending_->size());
  pending_->append(line);
}

void WorklistResponder::LogAttributeFailure(const QString& why, uint16_t group, uint16_t element) {
  log_.AddLogLine(why + QLatin1Char(' ') + QString::number(group) + QLatin1Char(' ') + QString::number(element));
}

}  // namespace tavren::registration

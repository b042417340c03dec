/*
 * Answers DICOM modality worklist queries from the registrations the window supplies. Listen
 * creates the dispatcher and the server and registers this object as handler for queries, echoes,
 * peer checks and associations; Stop takes both down again. A query runs through onQuery into
 * DicomViewer1_QueryRequest, which filters the rows and has Answer build one data set for each
 * that remains, every value passing through AddAnswerValue. The window is reached only through the
 * callbacks in view_, each tested before its call because it may be unset.
 */
#include "WorklistProvider.h"

#include "WorklistKeys.h"

#include "client/core/ClientState.h"
#include "platform/dicom/DicomAnswerValues.h"
#include "platform/dicom/DicomTags.h"
#include "platform/settings/Settings.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QMetaObject>

#include <exception>
#include <stdexcept>

namespace tavren::client {

namespace tags = dicom::tags;
using dicom::DicomDataSet;

namespace {

QString fromStd(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Only trailing blanks go, the padding of an AE title; leading ones stay and count in the
// comparison.
QString withoutTrailingBlanks(QString s) {
  while (s.endsWith(QLatin1Char(' '))) s.chop(1);
  return s;
}

bool providerSameHost(const QString& registered, const QString& peerAddress) {
  const QHostAddress peer(peerAddress.trimmed());
  // A peer address that cannot be parsed matches no registered host.
  if (peer.isNull()) return false;
  const QHostAddress literal(registered);
  // Tolerant conversion lets an IPv4 address equal its IPv6-mapped form, which a socket listening
  // on both protocols may report.
  if (!literal.isNull()) return literal.isEqual(peer, QHostAddress::TolerantConversion);
  // A registered host name is looked up, and one matching address among its results is enough. The
  // lookup blocks the calling thread; if it fails, the list is empty and the peer does not match.
  for (const QHostAddress& a : QHostInfo::fromName(registered).addresses())
    if (a.isEqual(peer, QHostAddress::TolerantConversion)) return true;
  return false;
}

// The name an answer carries: the middle name in the fourth component, after an empty third;
// each column one component, whatever "^" or "=" it holds.
QString AnsweredName(const RegistrationRow& row) {
  // Key matching, the checks before answering and the answer itself all use this name, so a query
  // is tested against exactly what it would receive.
  return dicom::DicomPersonName({row.LastName, row.FirstName, QString(), row.MiddleName});
}

}  // namespace

int WorklistPortSetting() {
  bool ok = false;
  const int port = QString::fromStdString(GetSetting("PACS", "Worklist", "Port", std::to_string(kDefaultWorklistPort)))
                       .trimmed()
                       .toInt(&ok);
  // Text that is no number, or a port outside 1 to 65535 such as 0 or 70000, falls back to the
  // default port.
  return ok && port > 0 && port < 65536 ? port : kDefaultWorklistPort;
}

WorklistProvider::WorklistProvider(WorklistProviderView view) : view_(std::move(view)) {}

// The server holds a plain pointer to this object as its handler, so it has to be stopped before
// the object goes.
WorklistProvider::~WorklistProvider() { Stop(); }

void WorklistProvider::log(const QString& text) const {
  if (view_.appendLog) view_.appendLog(text);
}

bool WorklistProvider::Listen(int port, QObject* owner, QString* error) {
  // A second call replaces the running server. The old one goes first, as it may hold the very
  // port asked for.
  Stop();
  auto config = dicom::DicomServerConfig::queryResponder(port, "TAVREN");
  // Read once for each Listen, so a changed setting takes effect at the next call; only the exact
  // text "1" turns it on.
  config.acceptQueriesFromAnyPeer = GetSetting("PACS", "Worklist", "AcceptQueriesFromAnyPeer", "0") == "1";
  // The dispatcher is created before the server, which is given a reference to it.
  dispatcher_ = std::make_unique<dicom::DicomQtDispatcher>(owner);
  server_ = std::make_unique<dicom::DicomServer>(config, *dispatcher_);
  // All handlers are in place before listen() is called, so no association can arrive without
  // them.
  server_->setFindHandler(this);
  server_->setEchoHandler(this);
  server_->setPeerCheck(this);
  server_->setAssociationHandler(this);
  // The layer writes from its network threads; its lines reach the log on the window's thread.
  QPointer<QObject> context(owner);
  // The log function works on a copy of the callback and never on this object, so a line still
  // queued does not reach back into a destroyed provider.
  auto append = view_.appendLog;
  server_->setLog([context, append](dicom::DicomLogLevel level, const std::string& text) {
    if (level != dicom::DicomLogLevel::Warning && level != dicom::DicomLogLevel::Error) return;
    if (!context || !append) return;
    const QString line = fromStd(text);
    // The queued call runs later from the owner's event loop, when the owner may be gone; hence
    // the second look at context inside it.
    QMetaObject::invokeMethod(context.data(), [context, append, line] {
      if (context) append(line);
    }, Qt::QueuedConnection);
  });
  std::string why;
  if (!server_->listen(&why)) {
    if (error) *error = fromStd(why);
    // After a failure both objects are dropped, so isListening() is false and a later Listen
    // starts afresh.
    server_.reset();
    dispatcher_.reset();
    return false;
  }
  return true;
}

// The server is stopped and destroyed before the dispatcher it refers to. Calling this with
// nothing running does nothing, which Listen and the destructor rely on.
void WorklistProvider::Stop() {
  if (server_) server_->stop();
  server_.reset();
  dispatcher_.reset();
}

bool WorklistProvider::isListening() const { return server_ && server_->isListening(); }

// Logs the caller and accepts, leaving the presentation contexts as they were proposed; the
// caller's title and address are compared in isKnownPeer.
bool WorklistProvider::onAssociationRequest(const dicom::DicomAssociationInfo& association,
                                            std::vector<dicom::DicomPresentationContext>&) {
  log(QStringLiteral("Association from %1 (IP:%2)").arg(fromStd(association.callingAe).trimmed(), fromStd(association.peerAddress)));
  return true;
}

// A blank title, no database connection, a failed query or an exception all count as an unknown
// peer.
bool WorklistProvider::isKnownPeer(const std::string& callingAe, const std::string& peerAddress) {
  try {
    const QString title = withoutTrailingBlanks(fromStd(callingAe));
    db::Connection* c = Client().DBConnection;
    if (title.trimmed().isEmpty() || !c) return false;
    db::Cursor rows = c->exec(db::Statement(
        QStringLiteral("SELECT RemoteAET, IPAddress FROM DICOM.RemoteAETs WHERE ") + c->dialect().textEquals(QStringLiteral("RemoteAET")),
        {db::Dialect::textValue(title)}));
    if (!rows.ok()) {
      log(QStringLiteral("Refused %1: %2").arg(title, rows.error()));
      return false;
    }
    // The AE title itself compares exactly: "modality" is not the AE "MODALITY".
    while (rows.next()) {
      // Padding is removed on both sides before the exact comparison, because the SQL comparison
      // above may also return titles that differ in case.
      if (withoutTrailingBlanks(rows.text(QStringLiteral("RemoteAET"))) != title) continue;
      const QString address = rows.text(QStringLiteral("IPAddress")).trimmed();
      // A row without an address accepts its title from any host. The first row with the exact
      // title decides; later rows are not read.
      if (address.isEmpty() || providerSameHost(address, fromStd(peerAddress))) return true;
      log(QStringLiteral("Refused %1: calling from %2, registered at %3").arg(title, fromStd(peerAddress), address));
      return false;
    }
    return false;
  } catch (const std::exception& e) {
    log(QString::fromUtf8(e.what()));
    return false;
  }
}

// Keeps every exception from reaching the network layer: whatever escapes the query becomes a
// failure status without matches.
dicom::DicomFindAnswer WorklistProvider::onQuery(const dicom::DicomQueryRequest& request) {
  try {
    return DicomViewer1_QueryRequest(request);
  } catch (const std::exception& e) {
    log(QString::fromUtf8(e.what()));
  } catch (...) {
    log(QStringLiteral("The worklist query could not be answered."));
  }
  return {{kFailureStatus, "The worklist query could not be answered"}, {}};
}

// Checks the query level, then the step item, then goes through the rows. The status is set last
// on the normal path, so a query that selects nothing still ends in success with no matches.
dicom::DicomFindAnswer WorklistProvider::DicomViewer1_QueryRequest(const dicom::DicomQueryRequest& request) {
  if (view_.setComm) view_.setComm(QStringLiteral("Communicating..."));
  dicom::DicomFindAnswer answer;
  if (request.root != "WORKLIST") {
    log(QStringLiteral("Not worklist query"));
    // The modality gets a failure it reads, not a wait for a status that never comes.
    answer.status = {dicom::Status::UnableToProcess, "Not worklist query: only modality worklist queries are answered"};
    return answer;
  }
  // The moment the query is answered, taken once: every answer of the query carries the same.
  const QDateTime at = now();
  try {
    const DicomDataSet& identifier = request.identifier;
    // The exception is caught at the end of this method and becomes a failure status with this
    // text.
    if (identifier.itemCount(tags::ScheduledProcedureStepSequence) == 0)
      throw std::runtime_error("The request has no Scheduled Procedure Step Sequence item");
    // Only the first step item is read; further items have no influence on the answer.
    const DicomDataSet requestItem = identifier.item(tags::ScheduledProcedureStepSequence, 0);
    if (view_.replaceLog) view_.replaceLog(fromStd(requestItem.getString(tags::Modality)));
    const std::vector<RegistrationRow> rows = view_.rows ? view_.rows() : std::vector<RegistrationRow>{};
    // Set before the loop because an exception at a later row keeps the matches collected so far
    // beside the failure status; only an unreadable key clears them.
    answer.matchesBeforeFailure = true;
    for (const RegistrationRow& row : rows) {
      // The status must be exactly "N"; an empty or lower-case one is passed over.
      if (row.Status != QLatin1String("N")) continue;
      // Only the registrations the keys select: a modality takes the first answer as its patient.
      QString why;
      if (!RegistrationAnswersKeys(row, AnsweredName(row), identifier, requestItem, at, &why)) {
        // No reason given means the keys simply did not select this registration.
        if (why.isEmpty()) continue;
        // A key that is no date or time: the identifier is refused with a status the modality
        // knows, and no registration is answered.
        log(why);
        answer.matches.clear();
        answer.status = {dicom::Status::DataSetDoesNotMatch, why.toStdString()};
        return answer;
      }
      // A registration whose patient has no ID or name gives images the archive refuses or
      // cannot tell apart; one whose numbers do not fit would file them under another's.
      QString problem = dicom::DicomOrderPatientProblem(row.PatientID, AnsweredName(row));
      // The same checks that registering uses, with the same final argument for the accession
      // number. A problem leaves out this registration alone; the others are still answered.
      if (problem.isEmpty()) problem = dicom::DicomOrderIdentityProblem(row.AccessionNumber, row.PatientID, true);
      if (!problem.isEmpty()) {
        log(QStringLiteral("Registration %1: %2: not answered").arg(row.ID, problem));
        continue;
      }
      answer.matches.push_back(Answer(row, identifier, requestItem, at));
    }
  } catch (const std::exception& e) {
    const QString why = QString::fromUtf8(e.what());
    log(why);
    answer.status = {kFailureStatus, why.toStdString()};
    return answer;
  }
  answer.status = {dicom::Status::Success, {}};
  if (view_.setComm) view_.setComm(QStringLiteral("Communicating...Done."));
  return answer;
}

// Fills two data sets side by side: answer from the keys at the top level of the request, item
// from the keys of its step item. Each call has to pair the data set with the request part it
// answers, or values would be returned that nobody asked for.
DicomDataSet WorklistProvider::Answer(const RegistrationRow& row, const DicomDataSet& request, const DicomDataSet& requestItem,
                                      const QDateTime& at) {
  DicomDataSet answer, item;
  const QDate day = at.date();
  const QTime time = at.time();
  // The formatted text serves only the message for a failed write; the data set gets year, month
  // and day as numbers.
  const auto date = [&](DicomDataSet& into, const DicomDataSet& asked, dicom::DicomTag tag) {
    AddAnswerValue(asked, tag, ListDateText(day), [&] { return into.setDate(tag, day.year(), day.month(), day.day()); });
  };
  const auto clock = [&](DicomDataSet& into, const DicomDataSet& asked, dicom::DicomTag tag) {
    AddAnswerValue(asked, tag, time.toString(QStringLiteral("hh:mm:ss")),
                   [&] { return into.setTime(tag, time.hour(), time.minute(), time.second()); });
  };

  AddAnswerAttribute(answer, request, tags::AccessionNumber, row.AccessionNumber);
  AddAnswerAttribute(answer, request, tags::InstitutionName, QStringLiteral("TAVREN"));
  AddAnswerAttribute(answer, request, tags::PatientName, AnsweredName(row));
  AddAnswerAttribute(answer, request, tags::PatientID, row.PatientID);
  if (row.BirthDate.isValid()) {
    const QDate born = row.BirthDate;
    AddAnswerValue(request, tags::PatientBirthDate, ListDateText(born),
                   [&] { return answer.setDate(tags::PatientBirthDate, born.year(), born.month(), born.day()); });
  } else {
    // A requested birth date that is unknown is returned empty, so the key is still present in the
    // answer.
    AddAnswerAttribute(answer, request, tags::PatientBirthDate, QString());
  }
  AddAnswerAttribute(answer, request, tags::PatientSex, row.Sex);
  AddAnswerAttribute(item, requestItem, tags::OtherPatientIDs, row.PatientID);
  // A modality writes this value into every image: one valid UID per registration, by the rule of
  // every worklist of the suite (two patients never share one); the registration's own number
  // tells those without an accession number apart.
  AddAnswerAttribute(answer, request, tags::StudyInstanceUID,
                     QString::fromStdString(dicom::DicomOrderStudyUID(row.AccessionNumber.toStdString(),
                                                                      row.PatientID.trimmed().toStdString(),
                                                                      "registration|" + row.ID.toStdString())));
  AddAnswerAttribute(item, requestItem, tags::RequestingPhysician, QStringLiteral("ONSITE"));
  AddAnswerAttribute(answer, request, tags::RequestedProcedureID, view_.procedureId ? view_.procedureId() : QString());
  AddAnswerAttribute(answer, request, tags::RequestedProcedureDescription,
                     view_.procedureDesc ? view_.procedureDesc() : QString());
  AddAnswerAttribute(answer, request, tags::ReferringPhysicianName, QStringLiteral("ONSITE"));
  // Study date and time carry the same moment as the scheduled start, the one the date and time
  // keys were matched against.
  date(answer, request, tags::StudyDate);
  clock(answer, request, tags::StudyTime);
  date(answer, request, tags::ScheduledProcedureStepStartDate);
  clock(answer, request, tags::ScheduledProcedureStepStartTime);
  date(item, requestItem, tags::ScheduledProcedureStepStartDate);
  clock(item, requestItem, tags::ScheduledProcedureStepStartTime);
  AddAnswerValue(request, tags::ReferencedStudySequence, QString(),
                 [&] { return answer.setSequence(tags::ReferencedStudySequence, {}); });
  // Nothing is known for these keys, so when asked for they go out empty, like the weight and the
  // confidentiality constraint below.
  AddAnswerAttribute(answer, request, tags::RequestedProcedurePriority, QString());
  AddAnswerAttribute(answer, request, tags::PatientTransportArrangements, QString());
  AddAnswerAttribute(answer, request, tags::AdmissionID, row.PatientID);
  AddAnswerAttribute(answer, request, tags::CurrentPatientLocation, QStringLiteral("ONSITE"));
  AddAnswerAttribute(answer, request, tags::PatientWeight, QString());
  AddAnswerAttribute(answer, request, tags::ConfidentialityConstraintOnPatientDataDescription, QString());
  // The item has to be complete before it is placed in the sequence. A failure here ends the whole
  // query, while a single value that cannot be set is only logged.
  if (!answer.setSequence(tags::ScheduledProcedureStepSequence, {item}))
    throw std::runtime_error("Cannot add the Scheduled Procedure Step Sequence");
  // The name columns hold 64 characters each, so the name as a whole may not fit.
  for (const dicom::DicomValueCut& cut : dicom::DicomFitAnswer(answer))
    log(QStringLiteral("Registration %1: %2").arg(row.ID, dicom::DicomValueCutText(cut)));

  // Lists the top-level elements of the request once for each registration answered. Group and
  // element are printed in decimal, so the Patient's Name tag (0010,0010) appears as 16 16.
  if (view_.showRequests && view_.showRequests())
    for (const auto& el : request.elements())
      if (el.depth == 0)
        log(fromStd(el.name) + QLatin1Char(' ') + QString::number(el.group) + QLatin1Char(' ') + QString::number(el.element));
  return answer;
}

void WorklistProvider::AddAnswerAttribute(DicomDataSet& answer, const DicomDataSet& request, dicom::DicomTag tag,
                                          const QString& given) {
  // One value: a backslash (or control character) of a column goes out as a blank.
  const QString value = dicom::DicomValueText(given);
  // The converted value is both the one written and the one shown if writing fails.
  AddAnswerValue(request, tag, value, [&] { return answer.setString(tag, value.toStdString()); });
}

// The write is passed in as a function so that it runs only for a key present in the request. A
// refused write is reported to the window and the remaining values are still added.
void WorklistProvider::AddAnswerValue(const DicomDataSet& request, dicom::DicomTag tag, const QString& value,
                                      const std::function<bool()>& put) {
  if (!request.exists(tag)) return;
  if (put()) return;
  if (view_.prependLog)
    view_.prependLog(QStringLiteral("Cannot add the value %1 %2 %3").arg(QString::number(tag.group), QString::number(tag.element), value));
}

}  // namespace tavren::client

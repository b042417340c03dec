/*
 * Turns typed worklist search fields into a DICOM request, runs it on a worker thread and reports
 * the matches as plain text. cmdQuery builds the request on the calling thread, and the worker
 * touches only its own copy of the query and a shared outcome. When the thread finishes, the
 * outcome is formatted on the client object's thread and emitted through finished. The worker_
 * pointer doubles as the busy flag, so one query runs at a time.
 */
#include "WorklistQueryClient.h"

#include "platform/dicom/DicomQuery.h"
#include "platform/dicom/DicomTags.h"

#include <QDate>

namespace tavren::worklist {

namespace tags = dicom::tags;

namespace {

QString queryText(const dicom::DicomDataSet& ds, dicom::DicomTag t) { return QString::fromStdString(ds.getString(t)); }

}  // namespace

// Patient name is set even when blank, while modality and patient ID are left out of the request
// when their boxes are empty.
dicom::DicomDataSet BuildWorklistRequest(const WorklistQueryKeys& keys,
                                         const std::function<void(const QString&)>& AppendLog) {
  const auto log = [&](const QString& text) {
    if (AppendLog) AppendLog(text);
  };
  dicom::DicomDataSet request, step;
  request.setString(tags::PatientName, keys.txtLastname.toStdString());
  const QString dateText = keys.txtRequestDate.trimmed();
  if (!keys.txtRequestDate.isEmpty()) {
    // The box's own form (month/day/year) goes out as a DICOM date; any other text as typed,
    // for the worklist server to read as it reads it (a DICOM date or range among them).
    QDate date = QDate::fromString(dateText, QStringLiteral("MM/dd/yyyy"));
    // The first pattern needs two-digit months and days, so 3/7/2024 is matched only here and goes
    // out as 20240307.
    if (!date.isValid()) date = QDate::fromString(dateText, QStringLiteral("M/d/yyyy"));
    if (!date.isValid()) log(QStringLiteral("Date: \"%1\" is no mm/dd/yyyy date; it is sent as typed.").arg(keys.txtRequestDate));
    step.setString(tags::ScheduledProcedureStepStartDate,
                   date.isValid() ? date.toString(QStringLiteral("yyyyMMdd")).toStdString() : keys.txtRequestDate.toStdString());
  }
  step.setString(tags::ScheduledProcedureStepStartTime, "");
  if (!keys.txtReqModality.isEmpty()) request.setString(tags::Modality, keys.txtReqModality.toStdString());
  // The step is copied into the sequence, so its date and time must be set before this point.
  request.setSequence(tags::ScheduledProcedureStepSequence, {step});
  // In a DICOM query an empty key matches anything and asks for the value back. These blanks must
  // come before the accession number below, which overwrites its blank when one was typed.
  for (dicom::DicomTag t : {tags::AccessionNumber, tags::PatientBirthDate, tags::PatientSex}) request.setString(t, "");
  if (!keys.txtAccessionNumber.isEmpty()) request.setString(tags::AccessionNumber, keys.txtAccessionNumber.toStdString());
  if (!keys.txtHospNum.isEmpty()) request.setString(tags::PatientID, keys.txtHospNum.toStdString());
  return request;
}

QString WorklistQueryResultText(const std::vector<dicom::DicomDataSet>& responses) {
  if (responses.empty()) return QStringLiteral("\nNo results found");
  QString text = QStringLiteral("\n");
  for (const dicom::DicomDataSet& r : responses) {
    text += QStringLiteral("\nName=") + queryText(r, tags::PatientName) + QStringLiteral("\nID=") + queryText(r, tags::PatientID) +
            QStringLiteral("\nAccession num=") + queryText(r, tags::AccessionNumber) + QStringLiteral("\nDOB=") +
            queryText(r, tags::PatientBirthDate) + QStringLiteral("\nModality=") + queryText(r, tags::Modality) + QStringLiteral("  sex:") +
            queryText(r, tags::PatientSex) + QLatin1Char(' ') + queryText(r, tags::ScheduledProcedureStepStartDate) + QStringLiteral(" \n-----\n");
  }
  return text;
}

// Blocks until a running query ends, because a QThread must not be destroyed while it runs.
WorklistQueryClient::~WorklistQueryClient() {
  if (worker_) {
    worker_->wait();
    delete worker_;
  }
}

bool WorklistQueryClient::cmdQuery(const WorklistQueryKeys& keys, const std::function<void(const QString&)>& AppendLog) {
  // Refuses a second query until the finished handler has cleared worker_; the caller gets false
  // and no signal follows from this call.
  if (worker_) return false;
  const auto log = [&](const QString& text) {
    if (AppendLog) AppendLog(text);
  };
  dicom::DicomQuery query;
  query.Node = keys.RemoteNode.trimmed().toStdString();
  bool ok = false;
  query.Port = keys.RemotePort.trimmed().toInt(&ok);
  if (!ok) {
    log(QStringLiteral("Port Number: \"%1\" is no number.").arg(keys.RemotePort));
    query.Port = 0;
  }
  query.CalledAE = keys.RemoteAE.toStdString();
  query.CallingAE = kQueryCallingAE;
  query.Root = "WORKLIST";
  query.Keys = BuildWorklistRequest(keys, AppendLog);
  query.TimeoutSeconds = 15;

  // The worker hands its outcome back through this object's thread.
  struct Outcome {
    std::vector<dicom::DicomDataSet> matches;
    dicom::DicomStatus status;
  };
  // Shared ownership keeps the outcome alive for both the worker that fills it and the handler
  // that reads it after the thread has ended.
  auto outcome = std::make_shared<Outcome>();
  worker_ = QThread::create([query, outcome]() mutable { outcome->matches = query.DoQuery(&outcome->status); });
  // Passing this as context queues the handler to the client's thread, so worker_ needs no lock.
  connect(worker_, &QThread::finished, this, [this, outcome, AppendLog] {
    worker_->deleteLater();
    // Cleared before the emit, so a slot on finished can start the next query at once.
    worker_ = nullptr;
    // A failed query logs its error here and still emits finished, with the "No results found"
    // text.
    if (outcome->matches.empty() && outcome->status.code != 0 && AppendLog)
      AppendLog(QStringLiteral("Query: ") + QString::fromStdString(outcome->status.errorComment));
    emit finished(WorklistQueryResultText(outcome->matches));
  });
  worker_->start();
  return true;
}

}  // namespace tavren::worklist

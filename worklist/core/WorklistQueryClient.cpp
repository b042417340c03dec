#include "WorklistQueryClient.h"

#include "platform/dicom/DicomQuery.h"

#include <QDate>

namespace tavren::worklist {

namespace {

QString queryText(const dicom::DicomDataSet& ds, uint16_t g, uint16_t e) {
  return QString::fromStdString(ds.getString(g, e));
}

}  // namespace

dicom::DicomDataSet BuildWorklistRequest(const WorklistQueryKeys& keys,
                                         const std::function<void(const QString&)>& AppendLog) {
  const auto log = [&](const QString& text) {
    if (AppendLog) AppendLog(text);
  };
  dicom::DicomDataSet request, step;
  request.setString(0x0010, 0x0010, keys.txtLastname.toStdString());
  const QString dateText = keys.txtRequestDate.trimmed();
  if (!keys.txtRequestDate.isEmpty()) {
    QDate date = QDate::fromString(dateText, QStringLiteral("MM/dd/yyyy"));
    if (!date.isValid()) date = QDate::fromString(dateText, QStringLiteral("M/d/yyyy"));
    if (!date.isValid()) log(QStringLiteral("Date: \"%1\" is no mm/dd/yyyy date; the date is sent empty.").arg(dateText));
    step.setString(0x0040, 0x0002, date.isValid() ? date.toString(QStringLiteral("yyyyMMdd")).toStdString() : std::string());
  }
  step.setString(0x0040, 0x0003, "");
  if (!keys.txtReqModality.isEmpty()) request.setString(0x0008, 0x0060, keys.txtReqModality.toStdString());
  request.setSequence(0x0040, 0x0100, {step});
  for (auto [g, e] : {std::pair<uint16_t, uint16_t>{0x0008, 0x0050}, {0x0010, 0x0030}, {0x0010, 0x0040}})
    request.setString(g, e, "");
  if (!keys.txtAccessionNumber.isEmpty()) request.setString(0x0008, 0x0050, keys.txtAccessionNumber.toStdString());
  if (!keys.txtHospNum.isEmpty()) request.setString(0x0010, 0x0020, keys.txtHospNum.toStdString());
  return request;
}

QString WorklistQueryResultText(const std::vector<dicom::DicomDataSet>& responses) {
  if (responses.empty()) return QStringLiteral("\nNo results found");
  QString text = QStringLiteral("\n");
  for (const dicom::DicomDataSet& r : responses) {
    text += QStringLiteral("\nName=") + queryText(r, 0x0010, 0x0010) + QStringLiteral("\nID=") + queryText(r, 0x0010, 0x0020) +
            QStringLiteral("\nAccession num=") + queryText(r, 0x0008, 0x0050) + QStringLiteral("\nDOB=") +
            queryText(r, 0x0010, 0x0030) + QStringLiteral("\nModality=") + queryText(r, 0x0008, 0x0060) + QStringLiteral("  sex:") +
            queryText(r, 0x0010, 0x0040) + QLatin1Char(' ') + queryText(r, 0x0040, 0x0002) + QStringLiteral(" \n-----\n");
  }
  return text;
}

WorklistQueryClient::~WorklistQueryClient() {
  if (worker_) {
    worker_->wait();
    delete worker_;
  }
}

bool WorklistQueryClient::cmdQuery(const WorklistQueryKeys& keys, const std::function<void(const QString&)>& AppendLog) {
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
  auto outcome = std::make_shared<Outcome>();
  worker_ = QThread::create([query, outcome]() mutable { outcome->matches = query.DoQuery(&outcome->status); });
  connect(worker_, &QThread::finished, this, [this, outcome, AppendLog] {
    worker_->deleteLater();
    worker_ = nullptr;
    if (outcome->matches.empty() && outcome->status.code != 0 && AppendLog)
      AppendLog(QStringLiteral("Query: ") + QString::fromStdString(outcome->status.errorComment));
    emit finished(WorklistQueryResultText(outcome->matches));
  });
  worker_->start();
  return true;
}

}  // namespace tavren::worklist

/*
 * Sends one worklist C-FIND built from the window's boxes and shows the answers as text. A click
 * collects the boxes on the window's thread, a worker thread runs RunWorklistQuery, which checks
 * the port and builds the request, and the outcome comes back through a shared object once the
 * worker has ended. The listing is then made and shown on the window's thread. Failures travel as
 * text, in a why string or an exception, and end in a prompt; the listing on screen is replaced
 * only after a query that succeeded.
 */
#include "frmWorklistQuery.h"

#include "platform/dicom/DicomQuery.h"
#include "platform/dicom/DicomTags.h"
#include "platform/ui/PromptService.h"

#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QThread>

#include <exception>
#include <memory>

namespace tavren::client {

namespace tags = dicom::tags;

namespace {

QString queryValue(const dicom::DicomDataSet& ds, dicom::DicomTag t) { return QString::fromStdString(ds.getString(t)); }

}  // namespace

dicom::DicomDataSet WorklistQueryRequest(const WorklistQueryBoxes& boxes) {
  dicom::DicomDataSet request, step;
  // Boxes go into the request even when empty: in a C-FIND a key of zero length matches every
  // value, so an empty box does not narrow the query but still asks for the attribute.
  request.setString(tags::PatientName, boxes.PatientName.toStdString());
  request.setString(tags::PatientID, boxes.PatientID.toStdString());
  step.setString(tags::ScheduledProcedureStepStartDate, boxes.StudyDate.toStdString());
  step.setString(tags::ScheduledProcedureStepStartTime, "");
  step.setString(tags::Modality, boxes.Modality.toStdString());
  request.setSequence(tags::ScheduledProcedureStepSequence, {step});
  // A provider returns the attributes it is asked for; without these empty keys the listing would
  // have nothing to put after "Accession num=" and "DOB=".
  for (dicom::DicomTag t : {tags::AccessionNumber, tags::ReferringPhysicianName, tags::PatientBirthDate})
    request.setString(t, "");
  return request;
}

// why is written only when the listing is cut short, so a caller passes an empty string and tests
// it afterwards; the returned text is valid in both cases.
QString WorklistQueryListing(const std::vector<dicom::DicomDataSet>& results, QString* why) {
  if (results.empty()) return QStringLiteral("No results found");
  QString text;
  for (const dicom::DicomDataSet& r : results) {
    // Tested before item 0 is read. The loop stops here instead of skipping the result: of three
    // results whose second has no item, only the first is listed.
    if (r.itemCount(tags::ScheduledProcedureStepSequence) == 0) {
      if (why) *why = QStringLiteral("A result has no Scheduled Procedure Step Sequence item.");
      break;
    }
    // Modality belongs to the step item, the other four values to the result itself. Further step
    // items of the same result are not listed.
    const dicom::DicomDataSet step = r.item(tags::ScheduledProcedureStepSequence, 0);
    text += QStringLiteral("Name=") + queryValue(r, tags::PatientName) + QStringLiteral("\nID=") +
            queryValue(r, tags::PatientID) + QStringLiteral("\nAccession num=") + queryValue(r, tags::AccessionNumber) +
            QStringLiteral("\nDOB=") + queryValue(r, tags::PatientBirthDate) + QStringLiteral("\nModality=") +
            queryValue(step, tags::Modality) + QStringLiteral("\n-----\n");
  }
  return text;
}

// Touches no widget, so it may run on any thread. results must not be null, why may be; results
// stays untouched when the port is refused. Exceptions are left to the caller.
bool RunWorklistQuery(const WorklistQueryBoxes& boxes, std::vector<dicom::DicomDataSet>* results, QString* why) {
  bool number = false;
  // Blanks around the number are accepted, so " 105 " gives 105. "1O5" and an empty box fail the
  // conversion; 0 and 70000 convert but fall outside 1 to 65535.
  const int port = boxes.RemotePort.trimmed().toInt(&number);
  if (!number || port <= 0 || port > 65535) {
    if (why) *why = QStringLiteral("The Port Number must be a number, not \"%1\".").arg(boxes.RemotePort);
    return false;
  }
  dicom::DicomQuery query;
  query.Node = boxes.RemoteNode.trimmed().toStdString();
  query.Port = port;
  query.CalledAE = boxes.RemoteAE.toStdString();
  query.CallingAE = kWorklistQueryCallingAE;
  query.Root = "WORKLIST";
  query.Keys = WorklistQueryRequest(boxes);
  dicom::DicomStatus status;
  *results = query.DoQuery(&status);
  // Both conditions are needed: an empty answer with a success status is a valid "No results
  // found", and results that arrived before a failure status are still handed to the caller as a
  // success.
  if (results->empty() && dicom::isFailureStatus(status.code)) {
    // The provider's own comment is preferred; without one the status is shown in hexadecimal, so
    // 0xA900 reads "status A900H".
    if (why)
      *why = status.errorComment.empty() ? QStringLiteral("The worklist query failed (status %1H).")
                                               .arg(QString::number(status.code, 16).toUpper())
                                         : QString::fromStdString(status.errorComment);
    return false;
  }
  return true;
}

frmWorklistQuery::frmWorklistQuery(QWidget* parent) : ClientForm(QStringLiteral("frmWorklistQuery"), parent) {
  setWindowTitle(QStringLiteral("Worklist Query"));
  setFixedSize(TwipsToPixels(5700), TwipsToPixels(10680));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  Frame1 = new QGroupBox(QStringLiteral("Remote SCP"), this);
  Frame1->setObjectName(QStringLiteral("Frame1"));
  PlaceTwips(Frame1, 120, 120, 4575, 1575);
  // Makes one label and its edit box and stores the box through the reference e, so each member
  // pointer is set by its call. Positions are in twips relative to the given parent, which is the
  // frame for the first three boxes. The label ends 60 twips before its box: with left 2520 and
  // labelLeft 120 it is 2340 wide.
  const auto box = [](QWidget* parent, QLineEdit*& e, const char* name, const QString& caption, int left, int top,
                      int labelLeft, const QString& value) {
    auto* l = new QLabel(caption, parent);
    PlaceTwips(l, labelLeft, top, left - labelLeft - 60, 285);
    e = new QLineEdit(value, parent);
    e->setObjectName(QString::fromLatin1(name));
    PlaceTwips(e, left, top, 1935, 285);
  };
  // The starting texts come from the struct's own initializers, so the window and code that fills
  // a WorklistQueryBoxes itself begin with the same node, port and AE.
  const WorklistQueryBoxes defaults;
  box(Frame1, RemoteNode, "RemoteNode", QStringLiteral("Node Name or IP Address"), 2520, 240, 120, defaults.RemoteNode);
  box(Frame1, RemotePort, "RemotePort", QStringLiteral("Port Number"), 2520, 600, 120, defaults.RemotePort);
  box(Frame1, RemoteAE, "RemoteAE", QStringLiteral("AE Name"), 2520, 960, 120, defaults.RemoteAE);
  box(this, PatientName, "PatientName", QStringLiteral("Name"), 1200, 1920, 120, {});
  box(this, PatientID, "PatientID", QStringLiteral("ID"), 1200, 2400, 120, {});
  box(this, StudyDate, "StudyDate", QStringLiteral("StudyDate"), 1200, 2880, 120, {});
  box(this, Modality, "Modality", QStringLiteral("Modality"), 1200, 3360, 120, {});
  RunMWL = new QPushButton(QStringLiteral("Do MWL Query"), this);
  RunMWL->setObjectName(QStringLiteral("RunMWL"));
  PlaceTwips(RunMWL, 3840, 3120, 1575, 495);
  Text1 = new QPlainTextEdit(this);
  Text1->setObjectName(QStringLiteral("Text1"));
  Text1->setLineWrapMode(QPlainTextEdit::NoWrap);
  PlaceTwips(Text1, 120, 3840, 5295, 6615);
  connect(RunMWL, &QPushButton::clicked, this, &frmWorklistQuery::RunMWL_Click);
}

WorklistQueryBoxes frmWorklistQuery::Boxes() const {
  WorklistQueryBoxes b;
  b.RemoteNode = RemoteNode->text();
  b.RemotePort = RemotePort->text();
  b.RemoteAE = RemoteAE->text();
  b.PatientName = PatientName->text();
  b.PatientID = PatientID->text();
  b.StudyDate = StudyDate->text();
  b.Modality = Modality->text();
  return b;
}

void frmWorklistQuery::RunMWL_Click() {
  try {
    // Written by the worker and read here only after the worker has been waited for, so it needs
    // no lock.
    struct Outcome {
      std::vector<dicom::DicomDataSet> results;
      QString why;
      bool ok = false;
    };
    auto outcome = std::make_shared<Outcome>();
    const WorklistQueryBoxes boxes = Boxes();
    // The window's thread stays free meanwhile: the provider may be this client's own worklist.
    QEventLoop loop;
    // The boxes are captured by value and the window is not captured at all: widgets may be used
    // only on the window's thread.
    QThread* worker = QThread::create([boxes, outcome] {
      try {
        // An exception leaving the thread's function would end the program. Caught here, it leaves
        // ok false and its text in why, so it is prompted like any other failure.
        outcome->ok = RunWorklistQuery(boxes, &outcome->results, &outcome->why);
      } catch (const std::exception& e) {
        outcome->why = QString::fromUtf8(e.what());
      }
    });
    // Connected before the start so that the signal cannot be missed. The quit is queued to this
    // thread, so it takes effect inside loop.exec() even when the worker ends first.
    connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    // The local loop goes on handling clicks; an enabled button could start a second query inside
    // this one.
    RunMWL->setEnabled(false);
    // The window can be destroyed while the loop runs, so no member may be touched after it until
    // this pointer has been checked.
    QPointer<frmWorklistQuery> alive(this);
    worker->start();
    loop.exec();
    // finished is emitted shortly before the thread has really ended, and deleting a QThread that
    // still runs aborts the program.
    worker->wait();
    delete worker;
    if (!alive) return;
    RunMWL->setEnabled(true);
    if (!outcome->ok) {
      ui::prompts().message(outcome->why.toStdString(), "Worklist Query", ui::MsgIcon::Exclamation, this);
      return;
    }
    // The blocks listed so far are shown first, then the prompt tells why the listing ends early.
    QString why;
    Text1->setPlainText(WorklistQueryListing(outcome->results, &why));
    if (!why.isEmpty()) ui::prompts().message(why.toStdString(), "Worklist Query", ui::MsgIcon::Exclamation, this);
  } catch (const std::exception& e) {
    ui::prompts().message(e.what(), "Worklist Query", ui::MsgIcon::Exclamation, this);
  }
}

QJsonObject frmWorklistQuery::scriptState() const { return {{QStringLiteral("text"), Text1->toPlainText()}}; }

}  // namespace tavren::client

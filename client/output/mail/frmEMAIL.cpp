/*
 * Runs the window that sends an exam's result by e-mail and queues SMS messages for it. Form_Load
 * shows the window and compose fills the boxes from the exam, which is held once per process and
 * so outlives the form. Recipients are picked in the host's browse window: it works with a hidden
 * ID label, and RefreshControl turns that ID into entries in the boxes. Mail goes out on a worker
 * thread whose result comes back to the window's thread, while SMS rows are written to the host's
 * database in a transaction where it has them. OpenFor asks before a mail about one patient gives
 * way to another's.
 */
#include "frmEMAIL.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/DbRoutines.h"
#include "client/core/FlexGrid.h"
#include "client/core/General.h"
#include "platform/net/SMTPMail.h"
#include "platform/shell/Shell.h"
#include "platform/ui/FontMap.h"
#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGroupBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>

#include <exception>
#include <memory>

namespace tavren::client {

namespace {

const char* const kCaption = "Email Result/Images";

// One instance serves the whole process, so the exam set before the window opens, or left from an
// earlier window, is the one compose uses.
struct MailProcessState {
  ExamPtr exam;
  std::int16_t imgNum = 0;
};

MailProcessState& processState() {
  static MailProcessState state;
  return state;
}

// The hourglass for one handler, whatever way it ends.
class BusyPointer {
 public:
  // Override cursors are a stack in Qt, so each one set needs exactly one restore. Copying is
  // deleted because a copy would restore twice.
  BusyPointer() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyPointer() { QApplication::restoreOverrideCursor(); }
  BusyPointer(const BusyPointer&) = delete;
  BusyPointer& operator=(const BusyPointer&) = delete;
};

QPushButton* mailButton(QWidget* owner, const char* name, const QString& caption, int left, int top, int width,
                        int height = 375) {
  auto* b = new QPushButton(caption, owner);
  b->setObjectName(QLatin1String(name));
  PlaceTwips(b, left, top, width, height);
  return b;
}

QLabel* mailLabel(QWidget* owner, const char* name, const QString& caption, int left, int top, int width,
                  int height = 255) {
  auto* l = new QLabel(caption, owner);
  l->setObjectName(QLatin1String(name));
  PlaceTwips(l, left, top, width, height);
  return l;
}

QPlainTextEdit* mailBox(QWidget* owner, const char* name, int left, int top, int width, int height) {
  auto* box = new QPlainTextEdit(owner);
  box->setObjectName(QLatin1String(name));
  box->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  PlaceTwips(box, left, top, width, height);
  return box;
}

// Throws instead of returning null, so callers need no checks but must call it inside their try
// block. Once it has returned, Client().HostProgram is known to be set.
QObject* hostBrowse() {
  ClientState& s = Client();
  if (!s.HostProgram) throw ClientError(QStringLiteral("The host program is not available."));
  QObject* browse = s.HostProgram->Browse();
  if (!browse) throw ClientError(QStringLiteral("The host has no browse grid."));
  return browse;
}

void setBrowse(QObject* browse, std::initializer_list<std::pair<const char*, QVariant>> properties) {
  // The browse object is known only as a QObject, so everything goes by name at run time. The
  // compiler does not catch a misspelt property: setProperty then just adds a dynamic one. Init
  // runs first, before the properties of this request are set.
  QMetaObject::invokeMethod(browse, "Init");
  for (const auto& [name, value] : properties) browse->setProperty(name, value);
}

// Without a configured text the result is empty, and the sender built from it is then just "
// PACS".
QString companyNameSMS() {
  const auto& texts = Client().CompanyTexts;
  const auto it = texts.find(QStringLiteral("CompanyNameSMS"));
  return it == texts.end() ? QString() : it->second;
}

}  // namespace

frmEMAIL::frmEMAIL(QWidget* parent) : ClientForm(QStringLiteral("frmEMAIL"), parent) {
  setWindowTitle(QString::fromLatin1(kCaption));
  setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setProperty("BorderStyle", 1);
  // This gives 10545 by 7410 twips. The SMS frame ends at 7140 + 3300 = 10440 across and 60 + 7230
  // = 7290 down, so a larger or moved control needs these numbers raised too.
  setFixedSize(TwipsToPixels(10665 - 120), TwipsToPixels(7920 - 510));

  // The mail, on the left.
  lblFrom = mailLabel(this, "lblFrom", QStringLiteral("From:"), 120, 150, 900);
  txtFrom = new QLineEdit(this);
  txtFrom->setObjectName(QStringLiteral("txtFrom"));
  PlaceTwips(txtFrom, 1080, 120, 3960, 315);
  lblTo = mailLabel(this, "lblTo", QStringLiteral("To:"), 120, 540, 900);
  txtTo = mailBox(this, "txtTo", 1080, 510, 3960, 615);
  Label2 = mailLabel(this, "Label2", QStringLiteral("separate \"To\" recepients by semi-colon \";\""), 1080, 1150, 3960);
  Label2->setAlignment(Qt::AlignCenter);
  lblSubject = mailLabel(this, "lblSubject", QStringLiteral("Subject:"), 120, 1500, 900);
  txtSubject = new QLineEdit(this);
  txtSubject->setObjectName(QStringLiteral("txtSubject"));
  PlaceTwips(txtSubject, 1080, 1470, 3960, 315);
  txtMessage = mailBox(this, "txtMessage", 120, 1890, 4920, 3300);
  Label1 = mailLabel(this, "Label1", QStringLiteral("Attachments:"), 120, 5280, 1500);
  grdA = new FlexGrid(this);
  grdA->setObjectName(QStringLiteral("grdA"));
  grdA->setCols(1);
  // Row 0 is the heading and attachments start at row 1, so one row means no attachments. Sending,
  // adding, removing and scriptState all count on this.
  grdA->setRows(1);
  grdA->setTextMatrix(0, 0, QString());
  grdA->setEditTriggers(QAbstractItemView::NoEditTriggers);
  PlaceTwips(grdA, 120, 5550, 4920, 1740);

  // The buttons between mail and SMS.
  cmdEmailDoctors = mailButton(this, "cmdEmailDoctors", QStringLiteral("To &Doctors"), 5190, 510, 1860);
  cmdTo = mailButton(this, "cmdTo", QStringLiteral("To &Contacts"), 5190, 960, 1860);
  cmdSend = mailButton(this, "cmdSend", QStringLiteral("&Send"), 5190, 1890, 1860);
  cmdCancel = mailButton(this, "cmdCancel", QStringLiteral("Cancel"), 5190, 2340, 1860);
  cmdCancel->setShortcut(Qt::Key_Escape);
  cmdGetRadiologyResults = mailButton(this, "cmdGetRadiologyResults", QStringLiteral("Get Radiology Result"), 5190, 2970, 1860, 615);
  // Stays off until Form_Load has seen that a HIS type is set.
  cmdGetRadiologyResults->setEnabled(false);
  cmdOpenSMS = mailButton(this, "cmdOpenSMS", QStringLiteral("&Open SMS"), 5190, 3720, 1860);
  cmdAttachRemove = mailButton(this, "cmdAttachRemove", QStringLiteral("&Remove"), 5190, 5550, 1860);

  // The SMS frame, on the right.
  fraSMS = new QGroupBox(QStringLiteral("SMS"), this);
  fraSMS->setObjectName(QStringLiteral("fraSMS"));
  PlaceTwips(fraSMS, 7140, 60, 3300, 7230);
  txtToUserID = mailBox(fraSMS, "txtToUserID", 120, 300, 3120, 855);
  // The names box and the numbers box are both read-only, because entries belong together by
  // position. Code that changes one must change the other in the same way.
  txtToUserID->setReadOnly(true);
  txtToUserID->setStyleSheet(QStringLiteral("QPlainTextEdit { background: #E0E0E0; }"));
  txtToNumbers = mailBox(fraSMS, "txtToNumbers", 120, 1215, 3120, 615);
  txtToNumbers->setReadOnly(true);
  cmdLimit150 = mailButton(fraSMS, "cmdLimit150", QStringLiteral("Limit 150 chars"), 120, 1920, 1500);
  cmdSendSMS = mailButton(fraSMS, "cmdSendSMS", QStringLiteral("Send SMS"), 1740, 1920, 1500);
  cmdCleanSMS = mailButton(fraSMS, "cmdCleanSMS", QStringLiteral("Clean"), 120, 2340, 1000);
  cmdCleanSMS->setToolTip(QStringLiteral("Remove extra space and carriage returns"));
  cmdClr = mailButton(fraSMS, "cmdClr", QStringLiteral("Clear"), 1180, 2340, 1000);
  cmdClr->setToolTip(QStringLiteral("Clear"));
  lblChars = mailLabel(fraSMS, "lblChars", QString(), 2240, 2400, 1000);
  lblChars->setFrameShape(QFrame::Box);
  lblChars->setToolTip(QStringLiteral("characters"));
  txtMessageBody = mailBox(fraSMS, "txtMessageBody", 120, 2820, 3120, 3780);
  QFont courier = ui::FormFont(QStringLiteral("Courier New"), 0);
  courier.setPointSizeF(8.25);
  txtMessageBody->setFont(courier);
  cmdSMSLog = mailButton(fraSMS, "cmdSMSLog", QStringLiteral("SMS Log"), 120, 6720, 1500);

  // Not seen: they receive what the host's browse windows picked.
  lblDoctorID = mailLabel(this, "lblDoctorID", QString(), 7200, 7000, 600);
  lblEmailContactID = mailLabel(this, "lblEmailContactID", QString(), 7900, 7000, 600);
  lblDoctorID->hide();
  lblEmailContactID->hide();

  connect(cmdSend, &QPushButton::clicked, this, &frmEMAIL::cmdSend_Click);
  connect(cmdCancel, &QPushButton::clicked, this, &frmEMAIL::cmdCancel_Click);
  connect(cmdAttachRemove, &QPushButton::clicked, this, &frmEMAIL::cmdAttachRemove_Click);
  connect(cmdTo, &QPushButton::clicked, this, &frmEMAIL::cmdTo_Click);
  connect(cmdEmailDoctors, &QPushButton::clicked, this, &frmEMAIL::cmdEmailDoctors_Click);
  connect(cmdGetRadiologyResults, &QPushButton::clicked, this, &frmEMAIL::cmdGetRadiologyResults_Click);
  connect(cmdOpenSMS, &QPushButton::clicked, this, &frmEMAIL::cmdOpenSMS_Click);
  // The signal also comes when code sets the text, so the character count follows compose, the
  // limit and the clean button without further calls.
  connect(txtMessageBody, &QPlainTextEdit::textChanged, this, &frmEMAIL::txtMessageBody_Change);
  connect(cmdLimit150, &QPushButton::clicked, this, &frmEMAIL::cmdLimit150_Click);
  connect(cmdCleanSMS, &QPushButton::clicked, this, &frmEMAIL::cmdCleanSMS_Click);
  connect(cmdClr, &QPushButton::clicked, this, &frmEMAIL::cmdClr_Click);
  connect(cmdSendSMS, &QPushButton::clicked, this, &frmEMAIL::cmdSendSMS_Click);
  connect(cmdSMSLog, &QPushButton::clicked, this, &frmEMAIL::cmdSMSLog_Click);
}

frmEMAIL::~frmEMAIL() {
  // A send still running reports to nobody; its pointer goes back now.
  if (sending_) QApplication::restoreOverrideCursor();
}

// Never yields a null pointer: an empty exam is put in place first. It returns a reference to the
// shared pointer, so assigning to it changes the exam for the whole process.
ExamPtr& frmEMAIL::ObjExam() {
  ExamPtr& exam = processState().exam;
  if (!exam) exam = std::make_shared<clsExam>();
  return exam;
}

std::int16_t& frmEMAIL::ImgNum() { return processState().imgNum; }

frmEMAIL* frmEMAIL::Open() {
  auto* w = DefaultFormAs<frmEMAIL>(QStringLiteral("frmEMAIL"));
  if (!w) return nullptr;
  // Only the first opening composes. A window already loaded is just brought forward, with the
  // text typed so far untouched.
  if (!w->loaded_) {
    w->Form_Load();
  } else {
    w->show();
    w->raise();
  }
  return w;
}

// The widget keeps line breaks as "\n", while the mail and SMS texts use CR LF. Reading boxes
// through here makes a break count as two characters: "a", a break and "b" have size 4.
QString frmEMAIL::BoxText(const QPlainTextEdit* box) {
  return box->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

// The counterpart of BoxText; text read with one and written with the other comes back unchanged.
// Setting the text also resets the box's undo history.
void frmEMAIL::SetBoxText(QPlainTextEdit* box, const QString& text) {
  QString plain = text;
  box->setPlainText(plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

void frmEMAIL::Form_Load() {
  lblEmailContactID->clear();
  lblDoctorID->clear();
  grdA->setColWidth(0, 5000);
  // From here on nothing stops the window from opening.
  RestoreFormSize(this);
  // Shown and painted before compose, whose queries block this thread, so the user sees the window
  // under an hourglass instead of nothing.
  show();
  QApplication::processEvents();
  BusyPointer busy;
  QApplication::processEvents();
  compose();
  cmdGetRadiologyResults->setEnabled(Client().CustomDBType > 0);
  // Set last: Open, OpenFor and AddAttachment take it to mean that the boxes have been composed.
  loaded_ = true;
}

void frmEMAIL::compose() {
  mail::MailFields f;
  // The message is handed in because ComposeExamMail appends to it. The other fields start empty,
  // so their boxes are overwritten below, even with nothing when composing fails early.
  f.txtMessage = BoxText(txtMessage);
  const ExamPtr exam = ObjExam();
  try {
    mail::ComposeExamMail(exam, f);
  } catch (const std::exception&) {
    // What was composed before the failure stays; the window opens all the same.
  }
  txtFrom->setText(f.txtFrom);
  txtSubject->setText(f.txtSubject);
  SetBoxText(txtMessage, f.txtMessage);
  SetBoxText(txtMessageBody, f.txtMessageBody);
  SetBoxText(txtTo, f.txtTo);
  SetBoxText(txtToUserID, f.txtToUserID);
  SetBoxText(txtToNumbers, f.txtToNumbers);
  // Remembers whom the text is about, for samePatientOrRestart. Without a study it is empty, which
  // means the mail belongs to no patient yet.
  composedPatient_ = exam->StudyUID.isEmpty() ? QString() : exam->PatientID.trimmed();
}

bool frmEMAIL::samePatientOrRestart() {
  const ExamPtr& exam = ObjExam();
  const QString patient = exam->StudyUID.isEmpty() ? QString() : exam->PatientID.trimmed();
  // The question comes only when both sides name a patient and the IDs differ. Another study of
  // the same patient leaves the mail as it stands.
  if (composedPatient_.isEmpty() || patient.isEmpty() || patient == composedPatient_) return true;
  const std::string question = QStringLiteral("This mail is about patient %1. Start a new mail for %2 (%3)?")
                                   .arg(composedPatient_, exam->PatientName(), patient)
                                   .toStdString();
  if (ui::prompts().messageBox({question, kCaption, ui::MsgButtons::YesNo, ui::MsgIcon::Question}, this) !=
      ui::MsgResult::Yes)
    return false;
  // The message must be emptied first, since compose adds to what is there. The attachments go as
  // well, so the former patient's images do not travel with the new mail; compose replaces the
  // other boxes.
  txtMessage->clear();
  grdA->setRows(1);
  compose();
  return true;
}

bool frmEMAIL::OpenFor(const ExamPtr& exam) {
  if (!loaded_) {
    ObjExam() = exam ? exam : std::make_shared<clsExam>();
    Form_Load();
    return true;
  }
  // A copy of the pointer, not a reference: ObjExam returns the shared one, which the next line
  // overwrites.
  ExamPtr previous = ObjExam();
  ObjExam() = exam ? exam : std::make_shared<clsExam>();
  const bool kept = samePatientOrRestart();
  // The user kept the old mail, so its exam comes back; otherwise the HIS button would fetch a
  // result for a different patient than the text describes.
  if (!kept) ObjExam() = previous;
  show();
  raise();
  return kept;
}

bool frmEMAIL::AddAttachment(const QString& path) {
  if (!loaded_) Form_Load();
  // Rows() counts the heading, so it is also the index of the new row: with no attachments it is
  // 1, the grid grows to 2 and the path goes into row 1.
  const int row = grdA->Rows();
  grdA->setRows(row + 1);
  grdA->setTextMatrix(row, 0, path);
  return true;
}

void frmEMAIL::ShowExamCopy(const clsExam& exam) {
  // The window's own exam object: an exam a viewer handed over stays the viewer's.
  auto copy = std::make_shared<clsExam>();
  exam.CopyObject(exam, *copy);
  // The return value is not needed: if the user keeps the old mail, OpenFor puts the former exam
  // back and the copy is released here.
  OpenFor(copy);
}

void frmEMAIL::report(const QString& description) {
  ui::prompts().message(description.toStdString(), kCaption, ui::MsgIcon::Exclamation, this);
}

void frmEMAIL::cmdSend_Click() {
  // The window stays usable while the worker runs, so a second click has to be turned away here.
  if (sending_) return;
  if (txtMessage->toPlainText().isEmpty()) txtMessage->setPlainText(QStringLiteral(" "));
  net::MailMessage m;
  m.To = mail::MailRecipients(BoxText(txtTo));
  m.Subject = txtSubject->text();
  for (int r = 1; r < grdA->Rows(); ++r) m.Attachments << grdA->TextMatrix(r, 0);
  // Comes after the attachments are collected, because MailBody adds a blank for each. An empty
  // message was made one blank above, so with two attachments three blanks go out.
  m.Body = mail::MailBody(BoxText(txtMessage), static_cast<int>(m.Attachments.size()));

  sending_ = true;
  // Not a BusyPointer, since the wait outlasts this handler. The finished handler restores the
  // pointer, or the destructor if the form goes first.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Shared by the worker, which writes them, and the finished handler, which reads them. They live
  // as long as either needs them, even when the form is destroyed during the send.
  auto outcome = std::make_shared<QString>();
  auto sent = std::make_shared<bool>(false);
  // The message is captured by copy and all boxes were read before, so the worker touches no
  // widget; Qt allows those only on the GUI thread.
  QThread* worker = QThread::create([m, outcome, sent] {
    QString error;
    *sent = net::SendMail(net::SMTPSettings::Load(), m, &error);
    *outcome = error;
  });
  // Tied to the worker itself, not to the form, so the thread object is deleted even when the form
  // no longer exists.
  connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  // With this as the context object, the handler runs on the form's thread and is disconnected
  // when the form is destroyed. It reads the results after the thread's work has ended, so no lock
  // is needed.
  connect(worker, &QThread::finished, this, [this, outcome, sent] {
    sending_ = false;
    QApplication::restoreOverrideCursor();
    if (*sent) ui::prompts().message("E-mail Queued.", kCaption, ui::MsgIcon::None, this);
    else report(*outcome);
  });
  worker->start();
}

bool frmEMAIL::sendBlocking(const net::MailMessage& message, QString* error) {
  auto outcome = std::make_shared<QString>();
  auto sent = std::make_shared<bool>(false);
  QThread* worker = QThread::create([message, outcome, sent] {
    QString why;
    *sent = net::SendMail(net::SMTPSettings::Load(), message, &why);
    *outcome = why;
  });
  QEventLoop wait;
  // Connected before the start. The signal is queued to this thread, so a worker that finishes
  // before exec still ends the loop.
  connect(worker, &QThread::finished, &wait, &QEventLoop::quit);
  worker->start();
  // Painting and timers go on during the wait, but clicks and keys are held back, so the user
  // cannot start something else or close the window in the middle.
  wait.exec(QEventLoop::ExcludeUserInputEvents);
  // finished is emitted shortly before the thread has really ended, and deleting a QThread that
  // still runs aborts the program.
  worker->wait();
  delete worker;
  if (error) *error = *outcome;
  return *sent;
}

// Sends without the window's boxes and waits for the outcome. Failures come back only as false,
// with no message shown and the reason dropped; the text goes out as given, without MailBody.
bool frmEMAIL::send_mail(const QString& sendto, const QString& subject, const QString& text) {
  try {
    net::MailMessage m;
    m.To = mail::MailRecipients(sendto);
    m.Subject = subject;
    m.Body = text;
    return sendBlocking(m, nullptr);
  } catch (const std::exception&) {
    return false;
  }
}

void frmEMAIL::cmdCancel_Click() { close(); }

void frmEMAIL::closeEvent(QCloseEvent* event) {
  try {
    SaveFormSize(this);
  } catch (const std::exception&) {
    // The place is not kept; closing goes on.
  }
  UnloadForm(this);
  ClientForm::closeEvent(event);
}

void frmEMAIL::cmdAttachRemove_Click() {
  // Two rows are the heading and one attachment, which goes without having to be selected.
  if (grdA->Rows() == 2) {
    grdA->setRows(1);
    return;
  }
  // currentRow counts from 0 below the heading, the grid's own rows from 0 with it. For the second
  // attachment currentRow is 1 and row is 2, and removeRow gets 1 again. Without a selection
  // currentRow is -1, so row is 0 and is refused.
  const int row = grdA->currentRow() + 1;
  if (row < 1 || row >= grdA->Rows()) return report(QStringLiteral("Cannot remove last non-fixed row"));
  grdA->removeRow(row - 1);
}

void frmEMAIL::cmdTo_Click() {
  try {
    // Lives inside the try block, so the pointer is restored before the catch part shows its
    // message.
    BusyPointer busy;
    QObject* browse = hostBrowse();
    Client().HostProgram->setStaffAllowDelete(true);
    setBrowse(browse, {{"PropTable", QStringLiteral("EmailContacts")},
                       {"PropDatabaseName", QStringLiteral("PACS")},
                       {"PropOperation", QStringLiteral("AEDSF")},
                       {"PropControlNameToUpdate", QStringLiteral("lblEmailContactID")},
                       {"PropFindField1", QStringLiteral("Name")},
                       {"PropFindLabel1", QStringLiteral("Name")},
                       {"PropParentWindow", QVariant::fromValue(static_cast<QObject*>(this))},
                       {"PropShowViews", true},
                       {"propviewtoload", QStringLiteral("EmailContacts")}});
    Client().HostProgram->newbrowse();
  } catch (const std::exception& e) {
    report(ErrorDescription(e));
  }
}

void frmEMAIL::cmdEmailDoctors_Click() {
  if (Client().NoDatabaseMode != 0) return;
  try {
    BusyPointer busy;
    QObject* browse = hostBrowse();
    // Unlike HostProgram, which hostBrowse has checked, HostTVrn may be missing; the browse window
    // then opens without this setting.
    if (Client().HostTVrn) Client().HostTVrn->setStaffAllowEdit(true);
    setBrowse(browse, {{"PropTable", QStringLiteral("tbCoDoctor")},
                       {"PropDatabaseName", QStringLiteral("Build_File")},
                       {"PropOperation", QStringLiteral("AESF")},
                       {"PropControlNameToUpdate", QStringLiteral("lblDoctorID")},
                       {"PropFindField1", QStringLiteral("LastName")},
                       {"PropFindLabel1", QStringLiteral("LastName")},
                       {"PropParentWindow", QVariant::fromValue(static_cast<QObject*>(this))},
                       {"propviewtoload", QStringLiteral("EmailContacts")},
                       {"PropFieldNameID", QStringLiteral("DoctorID")},
                       {"PropFormUseOnlyBrowseFields", true},
                       {"PropFieldNameDesc", QStringLiteral("LastName")}});
    Client().HostProgram->newbrowse();
  } catch (const std::exception& e) {
    report(ErrorDescription(e));
  }
}

void frmEMAIL::RefreshControl(const QString& ControlName, const QVariant&) {
  try {
    std::optional<mail::MailContact> contact;
    if (ControlName == QLatin1String("lblEmailContactID"))
      contact = mail::EmailContact(lblEmailContactID->text());
    else if (ControlName == QLatin1String("lblDoctorID"))
      contact = mail::DoctorContact(lblDoctorID->text());
    // An unknown control name and an ID without a row both end here, with the boxes unchanged.
    if (!contact) return;
    SetBoxText(txtTo, mail::AddToFormula(BoxText(txtTo), contact->email));
    QString names = BoxText(txtToUserID), numbers = BoxText(txtToNumbers);
    mail::AddSmsRecipient(names, numbers, contact->name, contact->cellPhone);
    SetBoxText(txtToNumbers, numbers);
    SetBoxText(txtToUserID, names);
  } catch (const std::exception& e) {
    report(ErrorDescription(e));
  }
}

void frmEMAIL::cmdGetRadiologyResults_Click() {
  try {
    // The HIS text is fetched before the box is written, so a failure leaves the message as it
    // was. Each click adds one more line at the end.
    SetBoxText(txtMessage, BoxText(txtMessage) + mail::HisResultLine(ObjExam()));
  } catch (const std::exception& e) {
    report(ErrorDescription(e));
  }
}

void frmEMAIL::txtMessageBody_Change() { lblChars->setText(QString::number(BoxText(txtMessageBody).size())); }

void frmEMAIL::cmdLimit150_Click() {
  const QString text = BoxText(txtMessageBody);
  // Shorter text is not written back, which would only move the cursor and drop the undo history.
  if (text.size() > 150) SetBoxText(txtMessageBody, mail::Limit150(text));
}

// CleanSms looks for CR LF, so it needs the text from BoxText; in the widget's own "\n" form it
// would find no line breaks.
void frmEMAIL::cmdCleanSMS_Click() { SetBoxText(txtMessageBody, mail::CleanSms(BoxText(txtMessageBody))); }

void frmEMAIL::cmdClr_Click() {
  txtToUserID->clear();
  txtToNumbers->clear();
}

void frmEMAIL::cmdSendSMS_Click() { NewMessage(); }

namespace {

// Gives for example "Lee (555), Kim ()", where Kim has no number.
QString recipients(const std::vector<QVariantMap>& rows) {
  QStringList out;
  for (const QVariantMap& row : rows)
    out << QStringLiteral("%1 (%2)").arg(row.value(QStringLiteral("ToUserID")).toString(),
                                         row.value(QStringLiteral("ToNumber")).toString());
  return out.join(QStringLiteral(", "));
}

// What a send that stopped did and did not queue, in one line.
QString notQueued(const std::vector<QVariantMap>& queued, const std::vector<QVariantMap>& rest, const QString& why) {
  // An empty queued list chooses the first wording, which is how the all-or-none failures in
  // NewMessage report that nobody was queued.
  const QString head = queued.empty() ? QStringLiteral("No SMS was queued; not queued for %1.").arg(recipients(rest))
                                      : QStringLiteral("SMS queued for %1; not queued for %2.").arg(recipients(queued), recipients(rest));
  return head + QLatin1Char(' ') + why;
}

}  // namespace

void frmEMAIL::NewMessage() {
  try {
    {
      // The inner block ends the hourglass before the "SMS Queued" message; an exception ends it
      // before report.
      BusyPointer busy;
      shell::HostProgram* host = Client().HostProgram;
      shell::HostDatabase* database = host ? host->DB() : nullptr;
      if (!database) throw ClientError(QStringLiteral("The host program is not available."));
      QString why;
      auto table = database->opentable(QStringLiteral("TavSMS.dbo.SMSLog"), &why);
      if (!table) throw ClientError(why);
      // All rows are built before the first is written, so they share one time stamp and one text.
      const std::vector<QVariantMap> rows = mail::SmsRows(BoxText(txtToUserID), BoxText(txtToNumbers),
                                                          BoxText(txtMessageBody), companyNameSMS(),
                                                          QDateTime::currentDateTime());
      // The rows of one send are queued all or none, so a send that failed is sent again whole
      // and no patient gets a message twice. A host without transactions queues row by row: a
      // failure then says who was queued and leaves only the others in the boxes for the retry.
      const bool whole = database->HasTransactions();
      if (whole && !database->BeginTrans(&why)) throw ClientError(notQueued({}, rows, why));
      std::vector<QVariantMap> queued;
      for (size_t i = 0; i < rows.size(); ++i) {
        table->AddNew();
        for (auto it = rows[i].begin(); it != rows[i].end(); ++it) table->setField(it.key(), it.value());
        if (table->Update(&why)) {
          queued.push_back(rows[i]);
          continue;
        }
        // From the failing row to the end: of three rows with the second failing, queued holds the
        // first and rest the other two.
        const std::vector<QVariantMap> rest(rows.begin() + static_cast<std::ptrdiff_t>(i), rows.end());
        if (whole) {
          // The rollback also takes back the rows updated earlier in this send, so the message
          // names all of them as not queued.
          database->RollbackTrans();
          throw ClientError(notQueued({}, rows, why));
        }
        QStringList names, numbers;
        for (const QVariantMap& row : rest) {
          names << row.value(QStringLiteral("ToUserID")).toString();
          numbers << row.value(QStringLiteral("ToNumber")).toString();
        }
        // Done before the throw, so the next click sends only what is left. Empty numbers keep
        // their place in the join: "B;C" goes with ";555" when B has none.
        SetBoxText(txtToUserID, names.join(QLatin1Char(';')));
        SetBoxText(txtToNumbers, numbers.join(QLatin1Char(';')));
        throw ClientError(notQueued(queued, rest, why));
      }
      if (whole && !database->CommitTrans(&why)) throw ClientError(notQueued({}, rows, why));
    }
    ui::prompts().message("SMS Queued", kCaption, ui::MsgIcon::None, this);
  } catch (const std::exception& e) {
    report(ErrorDescription(e));
  }
}

void frmEMAIL::ShowMessages(const QString& Filter, const QString& Operation, const QString& WindowTitle) {
  try {
    QObject* browse = hostBrowse();
    setBrowse(browse, {{"PropTable", QStringLiteral("SMSLog")},
                       {"PropDatabaseName", QStringLiteral("TavSMS")},
                       {"PropWindowTitle", WindowTitle},
                       {"PropDateFilterField", QStringLiteral("CreateDATE")},
                       {"propfilter", Filter},
                       {"PropOperation", Operation},
                       {"propviewtoload", QStringLiteral("Main")}});
    Client().HostProgram->newbrowse();
  } catch (const std::exception& e) {
    report(ErrorDescription(e));
  }
}

void frmEMAIL::cmdSMSLog_Click() {
  // The host takes the filter in its one form, FIELD = 'value', quotes doubled, and binds the value.
  QString sender = companyNameSMS() + QStringLiteral(" PACS");
  // The sender has to be built exactly as SmsRows builds fromuserid, or the log would not show
  // this client's messages. A company text of "Lee's" gives FromUserID = 'Lee''s PACS'.
  ShowMessages(QStringLiteral(" FromUserID = '") + sender.replace(QLatin1Char('\''), QStringLiteral("''")) +
                   QStringLiteral("' "),
               QString(), QStringLiteral(" PACS Messages"));
}

// Only what the controls do not show: a dump of the form adds this to its controls (so it cannot
// dump the form itself).
QJsonObject frmEMAIL::scriptState() const {
  QJsonObject o;
  QJsonArray attachments;
  for (int r = 1; r < grdA->Rows(); ++r) attachments << grdA->TextMatrix(r, 0);
  o[QStringLiteral("attachments")] = attachments;
  return o;
}

void RegisterMailForms() {
  // The same name is used by Open to find the form and by the constructor, so the three have to
  // change together.
  RegisterFormType(QStringLiteral("frmEMAIL"), [] { return new frmEMAIL; });
}

}  // namespace tavren::client

#pragma once
// "Email Result/Images" (frmEMAIL): composes a study's result into a mail (MailText.h) and sends
// it with its attachments by SMTP (platform/net/SMTPMail.h); its SMS frame queues the SMS text as
// rows of the gateway's SMSLog through the host's database object.
//
// One shared window (the factory's "frmEMAIL"). ObjExam and ImgNum belong to the process, not to
// the window: a closed window is unloaded, and the next opener loads (and composes) a new one on
// what they hold. Openers go through Open(), which loads the window and composes once; while it
// stays open the composed text is not rebuilt, except when an opener hands in another patient's
// exam and the user agrees to start a new mail: one mail never mixes patients.
//
// "&Send" runs the SMTP hand-off off the window's thread: the busy pointer shows meanwhile and
// further presses wait for the outcome, which a message box then gives; the texts stay as they
// are either way.

#include "MailText.h"

#include "client/core/Forms.h"
#include "client/result-entry/ResultSave.h"
#include "platform/ui/ScriptRunner.h"

#include <QVariant>

#include <cstdint>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tavren::net {
struct MailMessage;
}

namespace tavren::client {

class FlexGrid;

class frmEMAIL : public ClientForm, public resultentry::MailWindow, public ui::ScriptDumpable {
  Q_OBJECT
 public:
  explicit frmEMAIL(QWidget* parent = nullptr);
  ~frmEMAIL() override;

  // The exam the mail is about and the exam viewer's running image number; they outlive the
  // window. ObjExam is made empty on first use.
  static ExamPtr& ObjExam();
  static std::int16_t& ImgNum();
  // The shared window, loaded (shown and composed) when it was not.
  static frmEMAIL* Open();

  // Openers: sets ObjExam to `exam` and opens the window; another patient's exam over an open
  // mail asks whether to start a new mail. False when the user kept the open mail.
  bool OpenFor(const ExamPtr& exam);
  // An opener's attachment row (the file's full path); false when it was not added.
  bool AddAttachment(const QString& path);
  // Result entry's opener: a copy of the exam in an exam object of the window's own.
  void ShowExamCopy(const clsExam& exam) override;

  bool Loaded() const { return loaded_; }
  bool Sending() const { return sending_; }
  QJsonObject scriptState() const override;

  // Controls.
  QLabel *lblFrom, *lblTo, *Label2, *lblSubject, *Label1, *lblChars, *lblDoctorID, *lblEmailContactID;
  QLineEdit *txtFrom, *txtSubject;
  QPlainTextEdit *txtTo, *txtMessage, *txtToUserID, *txtToNumbers, *txtMessageBody;
  FlexGrid* grdA;
  QPushButton *cmdEmailDoctors, *cmdTo, *cmdSend, *cmdCancel, *cmdGetRadiologyResults, *cmdOpenSMS, *cmdAttachRemove;
  QGroupBox* fraSMS;
  QPushButton *cmdLimit150, *cmdSendSMS, *cmdCleanSMS, *cmdClr, *cmdSMSLog;

  // A box's text with CR LF line ends, as the texts are composed and sent.
  static QString BoxText(const QPlainTextEdit* box);
  static void SetBoxText(QPlainTextEdit* box, const QString& text);

 public slots:
  void Form_Load();
  void cmdSend_Click();
  void cmdCancel_Click();
  void cmdAttachRemove_Click();
  void cmdTo_Click();
  void cmdEmailDoctors_Click();
  void cmdGetRadiologyResults_Click();
  void cmdOpenSMS_Click() {}
  void RefreshControl(const QString& ControlName, const QVariant& Reserved = {});
  // One plain message to one recipient; true when it was handed over. Shows nothing.
  bool send_mail(const QString& sendto, const QString& subject, const QString& text);

  // The SMS frame.
  void txtMessageBody_Change();
  void cmdLimit150_Click();
  void cmdCleanSMS_Click();
  void cmdClr_Click();
  void cmdSendSMS_Click();
  void cmdSMSLog_Click();
  void NewMessage();
  void ShowMessages(const QString& Filter, const QString& Operation, const QString& WindowTitle);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void compose();
  // Starts a new mail for the exam in ObjExam when the open one is about another patient and the
  // user agrees; false when the open mail stays.
  bool samePatientOrRestart();
  void report(const QString& description);
  bool sendBlocking(const net::MailMessage& message, QString* error);

  bool loaded_ = false;
  bool sending_ = false;
  QString composedPatient_;  // the PatientID the open mail was composed for
};

// Registers frmEMAIL with the window factory.
void RegisterMailForms();

}  // namespace tavren::client

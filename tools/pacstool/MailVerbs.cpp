/*
 * Composes an e-mail or SMS about one study through the client's mail window, run offscreen.
 * runMailVerb parses the words, sets up the application and the prompt service, and calls mail or
 * sms; both start the client, log the user in and only then open the window through openOn. The
 * outcome is read from the prompt transcript, as the window reports it in a message. The forms and
 * the client state are taken down at the end, while the application still exists.
 */
#include "MailVerbs.h"

#include "ClientVerbs.h"
#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/FlexGrid.h"
#include "client/output/mail/frmEMAIL.h"
#include "platform/shell/host/InTreeHost.h"
#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <cstdio>
#include <cstdlib>

namespace tavren::pacstool {

namespace {

void mailOut(const QString& line) { std::fprintf(stdout, "%s\n", line.toUtf8().constData()); }
void mailErr(const QString& line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); }

// Keeps a box of several lines on one line of output by writing each CR LF pair as the four
// visible characters \r\n.
QString oneLine(QString text) { return text.replace(QStringLiteral("\r\n"), QStringLiteral("\\r\\n")); }

// The count lives outside the function so that each call goes on where the last one stopped.
// Prompts of another kind are passed over but still counted.
size_t printedMessages = 0;
void printMessages() {
  const auto& t = ui::prompts().transcript();
  for (; printedMessages < t.size(); ++printedMessages)
    if (t[printedMessages].kind == ui::PromptKind::Message)
      mailOut(QStringLiteral("Message: ") + QString::fromStdString(t[printedMessages].text));
}

// Loads the exam and opens the window on it; a null result makes the caller end with 1. The forms
// are registered first, as the window is then fetched by its name.
client::frmEMAIL* openOn(const QString& study, const QString& modality = {}) {
  client::RegisterMailForms();
  auto exam = std::make_shared<client::clsExam>();
  exam->StudyUID = study;
  try {
    exam->GetExamInfo();
  } catch (const std::exception& e) {
    mailErr(client::ErrorDescription(e));
    return nullptr;
  }
  // An exam whose PatientID is still empty after GetExamInfo counts as a study that was not found,
  // so no window is opened for it.
  if (exam->PatientID.isEmpty()) {
    mailErr(QStringLiteral("No study ") + study);
    return nullptr;
  }
  if (QString why; !takeExamModality(*exam, modality, &why)) {
    mailErr(why);
    return nullptr;
  }
  auto* w = client::DefaultFormAs<client::frmEMAIL>(QStringLiteral("frmEMAIL"));
  if (w) w->OpenFor(exam);
  return w;
}

// A null `to` leaves the recipients the window filled in, while an empty one clears them. The
// fields are printed before the send, so --compose-only shows the same text that a real send would
// start from.
int mail(const QString& study, const QString& modality, const QString* to, const QStringList& attach, bool composeOnly,
         const QString& user) {
  auto connection = startClientWithSettings();
  if (!connection) return 1;
  // The window opens in a logged-in session only: the mail carries the patient's name and result.
  if (QString why; !logInForChange(user, QStringLiteral("mail --study ") + study, &why)) return mailErr(why), 1;
  client::frmEMAIL* w = openOn(study, modality);
  if (!w) return 1;
  if (to) client::frmEMAIL::SetBoxText(w->txtTo, *to);
  for (const QString& file : attach) w->AddAttachment(file);
  mailOut(QStringLiteral("txtFrom=") + w->txtFrom->text());
  mailOut(QStringLiteral("txtTo=") + oneLine(client::frmEMAIL::BoxText(w->txtTo)));
  mailOut(QStringLiteral("txtSubject=") + w->txtSubject->text());
  mailOut(QStringLiteral("txtMessage=") + oneLine(client::frmEMAIL::BoxText(w->txtMessage)));
  // Starts at 1, so row 0 is not listed as an attachment.
  for (int r = 1; r < w->grdA->Rows(); ++r) mailOut(QStringLiteral("grdA=") + w->grdA->TextMatrix(r, 0));
  mailOut(QStringLiteral("txtToUserID=") + oneLine(client::frmEMAIL::BoxText(w->txtToUserID)));
  mailOut(QStringLiteral("txtToNumbers=") + oneLine(client::frmEMAIL::BoxText(w->txtToNumbers)));
  mailOut(QStringLiteral("txtMessageBody=") + oneLine(client::frmEMAIL::BoxText(w->txtMessageBody)));
  printMessages();
  if (composeOnly) return 0;
  w->cmdSend_Click();
  // The send reports when it is over; the tool waits for it as the window does.
  while (w->Sending()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  const auto& t = ui::prompts().transcript();
  // Only this exact text in the last message counts as success. It is tested before printMessages,
  // which does not change the transcript.
  const bool queued = !t.empty() && t.back().text == "E-mail Queued.";
  printMessages();
  if (!queued)
    mailErr(QStringLiteral("The mail was not sent") +
            (t.empty() ? QStringLiteral(".") : QStringLiteral(": ") + QString::fromStdString(t.back().text)));
  return queued ? 0 : 1;
}

// The host is registered before the client starts, and is then taken from the client's state. It
// needs the connection's settings before Connect, and must be connected before the window's send
// is clicked.
int sms(const QString& study, const QString& names, const QString& numbers, const QString& user) {
  shell::registerInTreeHost();
  auto connection = startClientWithSettings();
  if (!connection) return 1;
  // "Send SMS" writes the institution's message log in a logged-in session.
  if (QString why; !logInForChange(user, QStringLiteral("sms --study ") + study, &why)) return mailErr(why), 1;
  // The cast gives null both when there is no host object and when it is of another type.
  auto* host = qobject_cast<shell::HostProgramObject*>(client::Client().HostProgramObject.get());
  if (!host) return mailErr(QStringLiteral("The host program is not available.")), 1;
  host->setBaseSettings(connection->settings());
  if (!host->Connect()) return mailErr(host->hostLog().join(QLatin1Char('\n'))), 1;
  client::frmEMAIL* w = openOn(study);
  if (!w) return 1;
  client::frmEMAIL::SetBoxText(w->txtToUserID, names);
  client::frmEMAIL::SetBoxText(w->txtToNumbers, numbers);
  // The length is noted before the click so that an older message cannot pass for the result of
  // this send.
  const size_t before = ui::prompts().transcript().size();
  w->cmdSendSMS_Click();
  printMessages();
  const auto& t = ui::prompts().transcript();
  if (t.size() > before && t.back().text == "SMS Queued") return 0;
  mailErr(QStringLiteral("The SMS was not queued") +
          (t.size() > before ? QStringLiteral(": ") + QString::fromStdString(t.back().text) : QStringLiteral(".")));
  return 1;
}

}  // namespace

bool runMailVerb(int argc, char** argv, const std::vector<std::string>& all, int& rc) {
  // The user option is taken out of this copy, so --user may precede the verb and args[0] is still
  // its name.
  std::vector<std::string> args = all;
  const QString user = takeUserOption(args);
  if (args.empty() || (args[0] != "sms" && args[0] != "mail")) return false;
  const bool isMail = args[0] == "mail";
  const QString usage =
      isMail ? QStringLiteral("usage: pacstool --user CODE mail --study UID [--modality M] [--to LIST] "
                              "[--attach FILE...] [--compose-only]")
             : QStringLiteral("usage: pacstool --user CODE sms --study UID --names LIST --numbers LIST");
  QString study, modality, to, names, numbers;
  bool toGiven = false, composeOnly = false, namesGiven = false, numbersGiven = false;
  QStringList attach;
  // A word that fits no option clears the study and ends the loop, which leads to the usage text
  // below. --attach takes words up to the next one that starts with two dashes: "--attach a.pdf
  // b.jpg --to X" adds two files.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--study" && hasValue) study = QString::fromStdString(args[++i]);
    else if (isMail && a == "--modality" && hasValue) modality = QString::fromStdString(args[++i]);
    else if (isMail && a == "--to" && hasValue) to = QString::fromStdString(args[++i]), toGiven = true;
    else if (isMail && a == "--compose-only") composeOnly = true;
    else if (isMail && a == "--attach" && hasValue) {
      while (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) attach << QString::fromStdString(args[++i]);
    } else if (!isMail && a == "--names" && hasValue) names = QString::fromStdString(args[++i]), namesGiven = true;
    else if (!isMail && a == "--numbers" && hasValue) numbers = QString::fromStdString(args[++i]), numbersGiven = true;
    else study.clear(), i = args.size();
  }
  // For sms both lists must be given, though either may be empty; mail needs the study alone.
  if (study.isEmpty() || (!isMail && !(namesGiven && numbersGiven))) {
    mailErr(usage);
    rc = 2;
    return true;
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
  rc = isMail ? mail(study, modality, toGiven ? &to : nullptr, attach, composeOnly, user)
              : sms(study, names, numbers, user);
  std::fflush(stdout);
  // The event loop no longer runs here, so deletions the forms have put off are carried out by
  // hand before the client state goes.
  for (QWidget* w : client::LoadedForms()) client::UnloadForm(w);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  client::ResetClientState();
  return true;
}

}  // namespace tavren::pacstool

/*
 * Carries log lines and progress from the client to its windows, and holds small helpers for
 * unloading forms, checking input and creating the webcam object. A log line goes to the installed
 * sink if there is one, and otherwise to the two log boxes or the log file. A progress run starts
 * with ShowProgress, advances with StepProgress and ends with HideProgress. Start and step let Qt
 * handle pending events, which is how the wait window paints and its Stop button is noticed while
 * the caller's loop runs.
 */
#include "LogRoutines.h"

#include "ClientError.h"
#include "ClientState.h"
#include "Forms.h"
#include "LogForms.h"

#include "platform/com/Components.h"
#include "platform/files/Folders.h"
#include "platform/ui/PromptService.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QLabel>

namespace tavren::client {

namespace {

QPlainTextEdit* launcherLog() {
  // Touching the launcher's box loads the launcher, hidden, when it is not loaded.
  QWidget* main = DefaultForm(QStringLiteral("frmMain"));
  // The box is found by object name among the launcher's children, so renaming it there silently
  // ends the copy.
  return main ? main->findChild<QPlainTextEdit*>(QStringLiteral("txtLog")) : nullptr;
}

// Loads the window if needed, so progress can be written to it before the show timer has brought
// it up.
frmPleaseWait* waitWindow() { return DefaultFormAs<frmPleaseWait>(QStringLiteral("frmPleaseWait")); }

}  // namespace

// A static inside the function exists from the first call on, whatever the order in which other
// static objects are set up.
std::function<void(const QString&)>& logSink() {
  static std::function<void(const QString&)> sink;
  return sink;
}

void SetLogSink(std::function<void(const QString&)> sink) { logSink() = std::move(sink); }

// Returns a copy, so a caller can keep the present sink, install its own and put the old one back
// later.
std::function<void(const QString&)> LogSinkInForce() { return logSink(); }

// A sink gets the bare text and atEnd has no effect on it. In the windows, A followed by B reads
// B, A from the top; with atEnd it reads A, B.
void LogMessage(const QString& text, bool atEnd) {
  if (logSink()) {
    logSink()(text);
    return;
  }
  if (auto* log = DefaultFormAs<frmLog>(QStringLiteral("frmLog"))) {
    const QString old = log->txtLog->toPlainText();
    log->txtLog->setPlainText(atEnd ? old + QLatin1Char('\n') + text : text + QLatin1Char('\n') + old);
    if (!log->isVisible()) log->show();
  }
  if (QPlainTextEdit* box = launcherLog()) box->setPlainText(text + QLatin1Char('\n') + box->toPlainText());
}

QString LogFilePath() { return QString::fromStdString((files::dataDir() / "TavrenPacs.log").string()); }

// Every failure returns silently. The line break is added after simplified(), which turns any run
// of white space into one blank.
void LogToFile(const QString& text) {
  if (logSink()) {
    logSink()(text);
    return;
  }
  std::string why;
  if (!files::ensureDir(files::dataDir(), &why)) return;
  // A log that cannot be written has no one left to tell on a public screen: the line is lost.
  QFile file(LogFilePath());
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
  // One entry a line, whatever line breaks a database's message holds.
  const QString line = QDateTime::currentDateTime().toString(Qt::ISODate) + QLatin1Char(' ') + text.simplified();
  file.write((line + QLatin1Char('\n')).toUtf8());
}

QString LogWindowText() {
  auto* log = qobject_cast<frmLog*>(LoadedDefaultForm(QStringLiteral("frmLog")));
  return log ? log->txtLog->toPlainText() : QString();
}

QString LauncherLogText() {
  QWidget* main = LoadedDefaultForm(QStringLiteral("frmMain"));
  auto* box = main ? main->findChild<QPlainTextEdit*>(QStringLiteral("txtLog")) : nullptr;
  return box ? box->toPlainText() : QString();
}

// The option counts as ticked only at the value 1. The counter lives in the client state, so
// numbering runs on across callers.
void DebugStep() {
  if (Client().Options.value(QStringLiteral("chkDebugMode")) != 1) return;
  ++Client().DebugStepCount;
  ui::prompts().message(QString::number(Client().DebugStepCount).toStdString());
}

void ShowProgress(int count) {
  Client().ProgressShown = true;
  // Clears a stop left over from an earlier run, which would otherwise end the new one at its
  // first test.
  Client().StopRequested = false;
  if (auto* w = waitWindow()) {
    w->lblInfo->setText(QStringLiteral("Starting..."));
    w->TimerShow->setEnabled(true);
    w->setCursor(Qt::WaitCursor);
    // One more than the count keeps the bar short of full: with 10 items the maximum is 11 and ten
    // steps reach 10. The maximum comes first because Qt resets a bar whose value lies outside the
    // new range.
    w->ProgressBar1->setMaximum(count + 1);
    w->ProgressBar1->setValue(0);
  }
  QCoreApplication::processEvents();
}

void HideProgress() {
  // Takes the window only if it is loaded, and stops the timer before hiding, since a later tick
  // would show it again.
  if (auto* w = qobject_cast<frmPleaseWait*>(LoadedDefaultForm(QStringLiteral("frmPleaseWait")))) {
    w->TimerShow->setEnabled(false);
    w->hide();
  }
  Client().ProgressShown = false;
}

void StepProgress() {
  if (auto* w = waitWindow()) w->UpdateProgressBar();
  QCoreApplication::processEvents();
}

void ProgressInfo(const QString& text) {
  if (auto* w = waitWindow()) w->lblInfo->setText(text);
}

void ResetProgressBar(int maximum) {
  if (auto* w = waitWindow()) {
    w->ProgressBar1->setMaximum(maximum);
    w->ProgressBar1->setValue(0);
  }
}

// Forms are compared by name, not by pointer, so another loaded form with the kept form's name
// stays as well.
void UnloadOtherForms(QWidget* keepForm) {
  const QString keep = FormName(keepForm);
  for (QWidget* f : LoadedForms())
    if (FormName(f) != keep) UnloadForm(f);
}

void UnloadAllFormsExcept(QWidget* keepForm) {
  if (!keepForm) {
    for (QWidget* f : LoadedForms()) UnloadForm(f);
    return;
  }
  UnloadOtherForms(keepForm);
}

// Ends at the first form with the handle. If that is the one to keep, or no form has it, nothing
// is unloaded.
void UnloadFormByHandle(qulonglong hWnd, qulonglong keepHwnd) {
  for (QWidget* f : LoadedForms()) {
    if (FormHandle(f) != hWnd) continue;
    if (hWnd != keepHwnd) UnloadForm(f);
    return;
  }
}

bool IsFilled(const QString& text, const QString& prompt) {
  if (!text.isEmpty()) return true;
  ui::prompts().messageBox({prompt.toStdString(), std::string(), ui::MsgButtons::Ok, ui::MsgIcon::Critical});
  return false;
}

// Works on the low byte: 7 (55) passes, a (97) becomes A (65) and then 0, and Backspace (8) passes
// as a control key.
void DigitsOnlyKey(short& keyAscii) {
  const QChar upper = QChar(static_cast<ushort>(keyAscii & 0xFF)).toUpper();
  keyAscii = static_cast<short>(upper.unicode() & 0xFF);
  if (keyAscii < 32) return;
  if (keyAscii < '0' || keyAscii > '9') keyAscii = 0;
}

void InitWebCam() {
  ClientState& s = Client();
  if (s.WebCamCreated) return;
  QString why;
  auto cam = com::createObject(QStringLiteral("TavrenWebCam.ClsTavRenWebCam"), &why);
  if (!cam) throw ClientError(why);
  QMetaObject::invokeMethod(cam.get(), "SetTavrenUser", Q_ARG(QObject*, s.CurrentUserObject.get()));
  cam->setProperty("SaveToDatabase", true);
  s.WebCam = cam;
  // Set last, so that a creation that throws leaves the flag false and the next call starts over.
  s.WebCamCreated = true;
}

}  // namespace tavren::client

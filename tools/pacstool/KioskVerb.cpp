/*
 * Runs the results kiosk once without its timers: it calls the refresh and the ready update
 * itself, prints the ready list, and can then type a number or save a picture of the window.
 * runKioskVerb parses the words and sets up the application and the prompt service; runKioskOnce
 * needs both in place before it creates the form.
 */
#include "KioskVerb.h"

#include "ClientVerbs.h"
#include "client/core/ClientTimer.h"
#include "client/core/LogRoutines.h"
#include "client/his/department/frmKiosk.h"
#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QLineEdit>
#include <QPixmap>

#include <cstdio>
#include <cstdlib>

namespace tavren::pacstool {

namespace {

void kioskOut(const QString& line) { std::fprintf(stdout, "%s\n", line.toUtf8().constData()); }
void kioskErr(const QString& line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); }

int runKioskOnce(const QString& enter, bool enterGiven, const QString& grab) {
  auto connection = startClientWithSettings();
  if (!connection) return 1;
  client::SetLogSink([](const QString& line) { kioskErr(line); });
  // The tool drives the timers' work itself; none runs on its own.
  client::FakeClock clock;
  QStringList reports;
  client::SetKioskReportCall([&](const QString& study, const client::clsExam& exam) {
    reports << QStringLiteral("Report: ") + study + QLatin1Char(' ') + exam.Modality;
  });
  auto* kiosk = new client::frmKiosk;
  // The refresh goes first, so the ready list is built from the results just read.
  kiosk->TimerRefresh_Timer();
  kiosk->TimerReady_Timer();
  for (const auto& r : ui::prompts().transcript()) kioskErr(QString::fromStdString(r.text));
  for (const QString& number : kiosk->Model().Ready()) kioskOut(number);
  // What the kiosk shows over an empty list.
  if (const QString why = kiosk->Model().EmptyReason(); !why.isEmpty()) kioskErr(why);
  if (enterGiven) {
    // Reports are collected by the call set above while Enter is handled, and printed afterwards.
    kiosk->txtIdNum->setText(enter);
    kiosk->txtIdNum_KeyPress(13);
    for (const QString& line : reports) kioskOut(line);
  }
  // The list is already printed by now; a failed read changes the status and adds a message but
  // does not stop the picture.
  int rc = 0;
  // An empty list read from a database that did not answer is no answer.
  if (const QString why = kiosk->Model().RefreshError(); !why.isEmpty()) {
    kioskErr(QStringLiteral("pacstool kiosk: the verified results could not be read: ") + why);
    rc = 1;
  }
  if (!grab.isEmpty()) {
    // Clears a maximised or full-screen state so that the size set next holds.
    kiosk->setWindowState(Qt::WindowNoState);
    kiosk->resize(800, 800);
    kiosk->show();
    if (!kiosk->grab().save(grab)) {
      kioskErr(QStringLiteral("Cannot write ") + grab);
      rc = 1;
    }
  }
  // The call refers to the local list of reports, so it has to be cleared before this function
  // returns.
  client::SetKioskReportCall({});
  client::UnloadForm(kiosk);
  client::SetLogSink({});
  return rc;
}

}  // namespace

bool runKioskVerb(int argc, char** argv, const std::vector<std::string>& args, int& rc) {
  if (args.empty() || args[0] != "kiosk") return false;
  // enterGiven tells an empty number passed with --enter from no --enter at all; the empty one is
  // still typed in.
  bool once = false, enterGiven = false;
  QString enter, grab;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--once") once = true;
    else if (args[i] == "--enter" && i + 1 < args.size()) enter = QString::fromStdString(args[++i]), enterGiven = true;
    else if (args[i] == "--grab" && i + 1 < args.size()) grab = QString::fromStdString(args[++i]);
    else {
      kioskErr(QStringLiteral("usage: pacstool kiosk --once [--enter REF] [--grab PNG]"));
      rc = 2;
      return true;
    }
  }
  if (!once) {
    kioskErr(QStringLiteral("usage: pacstool kiosk --once [--enter REF] [--grab PNG]"));
    rc = 2;
    return true;
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
  rc = runKioskOnce(enter, enterGiven, grab);
  std::fflush(stdout);
  return true;
}

}  // namespace tavren::pacstool

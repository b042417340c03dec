/*
 * Sets up the waiting time window from command-line options, refreshes it once and prints its grid
 * and average, with text, HTML and picture output on request. runWaitTimeVerb reads all options
 * into WaitTimeArgs before it creates the application, so a wrong command line never reaches the
 * connection. runWaitTime then drives the window. Report lines go to standard output, while the
 * log and the window's messages go to standard error, so the table can be piped on its own.
 */
#include "WaitTimeVerb.h"

#include "ClientVerbs.h"
#include "client/core/FlexGrid.h"
#include "client/core/LogRoutines.h"
#include "client/his/department/frmWaitTime.h"
#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>

#include <cstdio>
#include <cstdlib>

namespace tavren::pacstool {

namespace {

const char* kUsage =
    "usage: pacstool waittime [--from MM/DD/YYYY] [--to MM/DD/YYYY] [--modalities CR,CT,...] [--pending] "
    "[--over2h] [--no-exclude] [--html] [--text] [--grab PNG]";

void out(const QString& line) { std::fprintf(stdout, "%s\n", line.toUtf8().constData()); }
void err(const QString& line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); }

// The Given flags mark options whose absence leaves the window's own setting alone. The other
// switches have none because they are applied either way.
struct WaitTimeArgs {
  QDate from, to;
  bool fromGiven = false, toGiven = false;
  QStringList modalities;
  bool modalitiesGiven = false, pending = false, over2h = false, noExclude = false, html = false, text = false;
  QString grab;
};

int runWaitTime(const WaitTimeArgs& a) {
  // The window checks each request against the HIS as after a login: the institution's Custom
  // DB Type decides whether there is one to check.
  auto connection = startClientAsAfterLogIn();
  if (!connection) return 1;
  client::SetLogSink([](const QString& line) { err(line); });
  auto* w = new client::frmWaitTime;
  // Cleared before cmdOutHTML_Click can run; the path of the HTML file is printed instead.
  w->OpenInBrowser = nullptr;
  if (a.fromGiven) w->dtPickerStart->setDate(a.from);
  // The range box is ticked only for --to, so without it the window keeps its own way of reading
  // the start date.
  if (a.toGiven) {
    w->chkRange->setChecked(true);
    w->dtPicker->setDate(a.to);
  }
  if (a.modalitiesGiven) {
    // The code is the box's object name without its first three letters, so "chkCT" answers to
    // "CT" in either case. Boxes not listed are cleared, and a listed code without a box has no
    // effect.
    for (QCheckBox* b : {w->chkCR, w->chkMG, w->chkCT, w->chkMR, w->chkUS, w->chkNM, w->chkXC, w->chkRF, w->chkEN})
      b->setChecked(a.modalities.contains(b->objectName().mid(3), Qt::CaseInsensitive));
  }
  w->chkPendingOnly->setChecked(a.pending);
  w->chkOver2Hrs->setChecked(a.over2h);
  // The option is the reverse of the box: the exclusion is on unless --no-exclude is given.
  w->chkExclude5->setChecked(!a.noExclude);
  w->cmdRefresh_Click();
  for (const auto& r : ui::prompts().transcript()) err(QString::fromStdString(r.text));
  // Starts below row 0, the grid's heading.
  for (int r = 1; r < w->fgridPacs->Rows(); ++r) {
    QStringList cells;
    for (int c = 0; c < w->fgridPacs->Cols(); ++c) cells << w->fgridPacs->TextMatrix(r, c);
    out(cells.join(QLatin1Char('\t')));
  }
  out(QStringLiteral("Average of Total: ") + w->lblAverage->text());
  if (a.text) w->cmdOutText_Click();
  if (a.html) {
    w->cmdOutHTML_Click();
    out(w->LastHtmlPath);
  }
  int rc = 0;
  // The rows are already printed by now, so this message and the 1 are what tell a caller that
  // they are incomplete.
  if (!w->RefreshError.isEmpty()) {
    err(QStringLiteral("pacstool waittime: the report is not whole: ") + w->RefreshError);
    rc = 1;
  }
  if (!a.grab.isEmpty()) {
    // A maximised window would not keep the size set next, so the state is made normal first and
    // the picture comes out at 1200 by 700.
    w->setWindowState(Qt::WindowNoState);
    w->resize(1200, 700);
    w->show();
    if (!w->grab().save(a.grab)) {
      err(QStringLiteral("Cannot write ") + a.grab);
      rc = 1;
    }
  }
  // Closed before the sink is removed, so lines logged while closing still reach standard error.
  client::UnloadForm(w);
  client::SetLogSink({});
  return rc;
}

}  // namespace

// Returns true for a wrong command line too: the verb was recognised, and rc 2 carries the
// failure.
bool runWaitTimeVerb(int argc, char** argv, const std::vector<std::string>& args, int& rc) {
  if (args.empty() || args[0] != "waittime") return false;
  WaitTimeArgs a;
  // Moves i onto the value, so the loop does not read the date as an option. Fails when no word
  // follows or the date is not valid.
  const auto date = [&](size_t& i, QDate& d) {
    if (i + 1 >= args.size()) return false;
    d = QDate::fromString(QString::fromStdString(args[++i]), QStringLiteral("MM/dd/yyyy"));
    return d.isValid();
  };
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& s = args[i];
    bool ok = true;
    QString why;
    const bool takesValue = s == "--from" || s == "--to" || s == "--modalities" || s == "--grab";
    // The reason is written before the option is read, because date() moves i and args[i + 1]
    // would then no longer be the value. It is used only when ok ends up false.
    if (takesValue && i + 1 >= args.size()) why = QString::fromStdString(s) + QStringLiteral(" needs a value");
    else if ((s == "--from" || s == "--to"))
      why = QString::fromStdString(s) + QStringLiteral(" takes a date as MM/DD/YYYY, not \"") +
            QString::fromStdString(args[i + 1]) + QLatin1Char('"');
    else if (!takesValue) why = QStringLiteral("unknown option \"") + QString::fromStdString(s) + QLatin1Char('"');
    // The flag and ok both take the outcome of date().
    if (s == "--from") ok = a.fromGiven = date(i, a.from);
    else if (s == "--to") ok = a.toGiven = date(i, a.to);
    else if (s == "--modalities" && i + 1 < args.size())
      a.modalities = QString::fromStdString(args[++i]).split(QLatin1Char(','), Qt::SkipEmptyParts), a.modalitiesGiven = true;
    else if (s == "--pending") a.pending = true;
    else if (s == "--over2h") a.over2h = true;
    else if (s == "--no-exclude") a.noExclude = true;
    else if (s == "--html") a.html = true;
    else if (s == "--text") a.text = true;
    else if (s == "--grab" && i + 1 < args.size()) a.grab = QString::fromStdString(args[++i]);
    else ok = false;
    if (!ok) {
      err(QStringLiteral("pacstool waittime: ") + why);
      err(QString::fromLatin1(kUsage));
      rc = 2;
      return true;
    }
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
  rc = runWaitTime(a);
  std::fflush(stdout);
  return true;
}

}  // namespace tavren::pacstool

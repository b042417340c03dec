/*
 * Maps two options of the result entry run to button clicks on its window, and sets up printing
 * into a PDF. The options are first recognised by name, printing is prepared, and the actions then
 * run on the loaded window.
 */
#include "ResultEntryPrintActions.h"

#include "client/core/ClientState.h"
#include "client/result-entry/frmResultEntry.h"
#include "platform/print/Print.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>

#include <cstdio>

namespace tavren::pacstool {

namespace {

void printActionErr(const QString& line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); }

// Clicks a button as a user could: a hidden or disabled one stops the run.
bool clickAsUser(client::frmResultEntry& window, const char* name) {
  auto* button = window.findChild<QAbstractButton*>(QString::fromLatin1(name));
  if (!button) return printActionErr(QStringLiteral("no button ") + QString::fromLatin1(name)), false;
  // isHidden looks at the button's own state, while isVisible would also be false when just a
  // parent window is not shown.
  if (button->isHidden() || !button->isEnabled())
    return printActionErr(QStringLiteral("the button ") + button->text() + QStringLiteral(" is hidden or disabled")), false;
  button->click();
  // Events posted by the click are handled before the next action runs.
  QCoreApplication::processEvents();
  return true;
}

}  // namespace

bool isResultEntryPrintOption(const std::string& key, bool& takesValue) {
  // This is set to true for unknown keys as well, so it means something only when the function
  // returns true.
  takesValue = key != "reprint";
  return key == "second-opinion" || key == "reprint";
}

void prepareResultEntryPrint(const QString& pdf) {
  if (pdf.isEmpty()) return;
  // A relative path is resolved against the current folder now.
  print::SetPdfOutput(QDir::current().absoluteFilePath(pdf));
  client::Client().Options.setValue(QStringLiteral("chkAutoPrintResult"), 1);
}

bool runResultEntryPrintAction(client::frmResultEntry& window, const std::string& key, const QString& value) {
  if (key == "reprint") return clickAsUser(window, "cmdPrintOnly");
  if (key == "second-opinion") {
    window.SetChecked(QStringLiteral("chkSecondOpinion"), true);
    window.SetText(QStringLiteral("txtSecondOpinion"), value);
    return clickAsUser(window, "cmdSaveSecondOpinion");
  }
  return false;
}

}  // namespace tavren::pacstool

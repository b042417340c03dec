// "Program Update" on the "Tools" tab: the checked update of the server's program file
// (admin::ServerUpdate), with the wait panel shown while it downloads and, when the operator
// agrees, the new program started in this one's place.
#include "ServerForm.h"
#include "server/core/ServerCore.h"

#include <QApplication>
#include <QFrame>
#include <QPushButton>

namespace tavren::server {

void ServerForm::cmdDLLUpdate_Click() {
  if (!cmdDLLUpdate->isEnabled()) return;
  // The request waits in a local event loop: the window is drawn and the DICOM side goes on
  // meanwhile, and the button cannot start a second update.
  cmdDLLUpdate->setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  fraPlsWait->show();
  fraPlsWait->repaint();
  const net::UpdateOutcome outcome = programUpdate_.run(core_.log());
  fraPlsWait->hide();
  QApplication::restoreOverrideCursor();
  cmdDLLUpdate->setEnabled(true);
  if (!outcome.installed) {
    if (tell) tell(outcome.message);
    return;
  }
  if (!confirm(QStringLiteral("Done. Run Program?"))) return;
  QString error;
  if (!net::startProgram(programUpdate_.programPath(), QCoreApplication::arguments().mid(1), &error)) {
    core_.log().AddLog(QStringLiteral("Program Update: ") + error);
    if (tell) tell(error);
    return;
  }
  // The new program takes over: this one ends as closing its window ends it.
  close();
}

}  // namespace tavren::server

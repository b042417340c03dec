// The forwarding side of the maintenance screen: "Reset Sync." of "Study Info", the forwarding
// buttons of "Tools", the "Sync Status" report of the browse list with its tab, and the windows
// "Tools" opens (reports, name check, test conversion). The work lives in admin; these slots copy
// the inputs in, run it and show what it did.
#include "FormHelpers.h"
#include "ServerForm.h"
#include "frmCheckMismatch.h"
#include "frmConvert.h"
#include "frmReports.h"
#include "server/core/ServerCore.h"
#include "server/service/ServerRelease.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tavren::server {

namespace {

using forms::named;

QPushButton* toolButton(const char* caption, const char* name) {
  return named(new QPushButton(QString::fromLatin1(caption)), name);
}

// Shown without blocking the main window; an open one comes forward.
void bringForward(QWidget* window) {
  // An already visible window ignores show(), so raise() puts it on top of the others and
  // activateWindow() asks for the keyboard focus.
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace

// Sets txtSyncStatus, which cmdSyncStatusReport_Click writes to, so this page must be built before
// a report can run.
QWidget* ServerForm::syncStatusTab() {
  auto* tab = new QWidget;
  auto* l = new QVBoxLayout(tab);
  txtSyncStatus = named(new QPlainTextEdit, "txtSyncStatus");
  txtSyncStatus->setReadOnly(true);
  txtSyncStatus->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  l->addWidget(txtSyncStatus);
  return tab;
}

QWidget* ServerForm::forwardingTools() {
  auto* box = new QWidget;
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(0, 0, 0, 0);
  cmdSyncStatusUpdate = toolButton("Update All Sync Status to Sent", "cmdSyncStatusUpdate");
  cmdUpdatetoSent[0] = toolButton("Update all listed Sync Status to unsent", "cmdUpdatetoSent_0");
  cmdUpdatetoSent[1] = toolButton("Update all listed Sync Status to Sent", "cmdUpdatetoSent_1");
  cmdReports = toolButton("Reports", "cmdReports");
  cmdCheckMismatch = toolButton("Check Mismatch", "cmdCheckMismatch");
  // The three buttons are created and laid out whatever the release and at most hidden, so the
  // connects below have valid pointers in each case.
  l->addWidget(forms::sideBySide({cmdSyncStatusUpdate, cmdUpdatetoSent[0], cmdUpdatetoSent[1]}), 0, Qt::AlignLeft);
  // The 2014 release has none of the three.
  if (!Release().syncStatusCommands)
    for (QPushButton* b : {cmdSyncStatusUpdate, cmdUpdatetoSent[0], cmdUpdatetoSent[1]}) b->hide();
  l->addWidget(forms::sideBySide({cmdReports, cmdCheckMismatch}), 0, Qt::AlignLeft);
  connect(cmdSyncStatusUpdate, &QPushButton::clicked, this, &ServerForm::cmdSyncStatusUpdate_Click);
  // The lambda copies i, so each button keeps its own index after the loop ends: button 0 (unsent)
  // passes 0, button 1 (Sent) passes 1.
  for (int i : {0, 1})
    connect(cmdUpdatetoSent[i], &QPushButton::clicked, this, [this, i] { cmdUpdatetoSent_Click(i); });
  connect(cmdReports, &QPushButton::clicked, this, &ServerForm::cmdReports_Click);
  connect(cmdCheckMismatch, &QPushButton::clicked, this, &ServerForm::cmdCheckMismatch_Click);
  return box;
}

void ServerForm::cmdResetSyncStatus_Click() { edit(&admin::Maintenance::cmdResetSyncStatus_Click); }
void ServerForm::cmdSyncStatusUpdate_Click() { edit(&admin::Maintenance::cmdSyncStatusUpdate_Click); }

// The wait cursor is restored before tell runs, so a message does not appear under it. Override
// cursors stack, so the one set here needs exactly one restore. An empty message shows nothing.
void ServerForm::cmdUpdatetoSent_Click(int Index) {
  readMaintenance();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const admin::EditOutcome r = maintenance_->cmdUpdatetoSent_Click(Index);
  QApplication::restoreOverrideCursor();
  if (!r.message.isEmpty() && tell) tell(r.message);
}

// While Loading is set the click is dropped before any input is copied. The Stop button is
// visible, and the report and filter buttons disabled, just for the span of the call.
void ServerForm::cmdSyncStatusReport_Click() {
  if (maintenance_->Loading) return;
  readMaintenance();
  cmdStop->show();
  cmdSyncStatusReport->setEnabled(false);
  btnFilter->setEnabled(false);
  maintenance_->cmdSyncStatusReport_Click();
  cmdStop->hide();
  cmdSyncStatusReport->setEnabled(true);
  btnFilter->setEnabled(true);
  showMaintenance();
  forms::setIfChanged(txtSyncStatus, maintenance_->txtSyncStatus);
}

// Colours column 19 by the status in column 3 of the model's grid. The model's rows run one ahead
// of the table's: table row 0 takes its status from model row 1, row 4 from row 5. Both grids must
// therefore keep the same row order.
void ServerForm::paintSendStatus() {
  constexpr int kSendStatusColumn = 19;
  const admin::Maintenance& m = *maintenance_;
  // Columns count from 0, so column 19 needs a table of at least 20 columns.
  if (fgridPacs->columnCount() <= kSendStatusColumn) return;
  for (int r = 0; r < fgridPacs->rowCount(); ++r) {
    QTableWidgetItem* item = fgridPacs->item(r, kSendStatusColumn);
    if (!item) continue;
    const auto colour = m.SendStatusColour.constFind(m.fgridPacs.cell(r + 1, 3));
    // A status with no entry gets an empty brush, which also clears a colour left by an earlier
    // paint.
    item->setBackground(colour == m.SendStatusColour.constEnd() ? QBrush() : QBrush(QColor::fromRgb(*colour)));
  }
}

void ServerForm::cmdReports_Click() {
  // Created on the first click with this form as its parent, which deletes it; later clicks reuse
  // the pointer.
  if (!frmReports_) frmReports_ = new frmReports(core_.database(), core_.log(), this);
  frmReports_->showMaximized();
  frmReports_->raise();
  frmReports_->activateWindow();
}

void ServerForm::cmdCheckMismatch_Click() {
  // Closing this window only hides it, so the text of an earlier check is still there when it is
  // opened again.
  if (!frmCheckMismatch_) frmCheckMismatch_ = new frmCheckMismatch(core_.database(), this);
  bringForward(frmCheckMismatch_);
}

void ServerForm::cmdBMPtoDCM_Click() {
  if (!frmConvert_) frmConvert_ = new frmConvert(this);
  bringForward(frmConvert_);
}

}  // namespace tavren::server

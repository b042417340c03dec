/*
 * Checks the names of a folder tree through model_: a click copies the controls into the model,
 * runs its blocking cmdRead_Click and copies the resulting text back. All of it happens on the
 * window's own thread, so the model's DoEvents hook has to process pending events for a click on
 * "Stop" to arrive during a run. The same hook could let a second start in, which running_ turns
 * away.
 */
#include "frmCheckMismatch.h"

#include "FormHelpers.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace tavren::server {

using forms::named;

frmCheckMismatch::frmCheckMismatch(DataBase& database, QWidget* parent) : QWidget(parent), model_(database) {
  setObjectName(QStringLiteral("frmCheckMismatch"));
  // CustomizeWindowHint drops the default frame buttons, leaving the title and the close button.
  // The fixed size hint works on Windows only; setFixedSize below holds the size everywhere.
  setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::CustomizeWindowHint);
  setWindowTitle(QStringLiteral("Check Mismatched names"));
  Label32 = named(new QLabel(QStringLiteral("Check Mismatching names between DB and Image for folder:")), "Label32");
  txtCheckDir = forms::lineBox("txtCheckDir");
  cmdRead = named(new QPushButton(QStringLiteral("Read Names")), "cmdRead");
  cmdStopCheck = named(new QPushButton(QStringLiteral("Stop")), "cmdStopCheck");
  chkTransmitNotFound = named(new QCheckBox(QStringLiteral("Transmit not found")), "chkTransmitNotFound");
  txtCheck = named(new QPlainTextEdit, "txtCheck");
  txtCheck->setReadOnly(true);
  txtCheck->setLineWrapMode(QPlainTextEdit::NoWrap);
  txtCheck->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

  auto* l = new QGridLayout(this);
  l->addWidget(Label32, 0, 0, 1, 3);
  l->addWidget(txtCheckDir, 1, 0);
  l->addWidget(cmdRead, 1, 1);
  l->addWidget(cmdStopCheck, 1, 2);
  l->addWidget(chkTransmitNotFound, 2, 0);
  l->addWidget(new QLabel(QStringLiteral("Send to Remote SCP Storage (under settings)")), 3, 0, 1, 3);
  l->addWidget(txtCheck, 4, 0, 1, 3);
  setFixedSize(640, 480);

  model_.DoEvents = [] { QCoreApplication::processEvents(); };
  connect(cmdRead, &QPushButton::clicked, this, &frmCheckMismatch::cmdRead_Click);
  connect(cmdStopCheck, &QPushButton::clicked, this, &frmCheckMismatch::cmdStopCheck_Click);
  // Comes last because it writes to txtCheckDir, which has to exist by then.
  Form_Load();
}

void frmCheckMismatch::Form_Load() {
  model_.Form_Load();
  txtCheckDir->setText(model_.txtCheckDir);
}

// "Read Names" waits while a run is going: a second run would nest inside the first.
void frmCheckMismatch::cmdRead_Click() {
  // The disabled button stops clicks; this test also stops direct calls of the public slot.
  if (running_) return;
  running_ = true;
  cmdRead->setEnabled(false);
  model_.txtCheckDir = txtCheckDir->text();
  model_.chkTransmitNotFound = chkTransmitNotFound->isChecked();
  model_.txtCheck = txtCheck->toPlainText();
  model_.cmdRead_Click();
  forms::setIfChanged(txtCheck, model_.txtCheck);
  cmdRead->setEnabled(true);
  running_ = false;
}

// Only passes the request on: the button comes back when the model's cmdRead_Click returns.
void frmCheckMismatch::cmdStopCheck_Click() { model_.cmdStopCheck_Click(); }

}  // namespace tavren::server

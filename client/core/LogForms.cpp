#include "LogForms.h"

#include "ClientState.h"

#include <QFont>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavren::client {

frmLog::frmLog(QWidget* parent) : ClientForm(QStringLiteral("frmLog"), parent) {
  setWindowTitle(QStringLiteral("Log"));
  txtLog = new QPlainTextEdit(this);
  txtLog->setObjectName(QStringLiteral("txtLog"));
  txtLog->setFont(QFont(QStringLiteral("Consolas"), 9));
  txtLog->setLineWrapMode(QPlainTextEdit::NoWrap);
  txtLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  txtLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(txtLog);
  resize(640, 400);
}

frmPleaseWait::frmPleaseWait(QWidget* parent) : ClientForm(QStringLiteral("frmPleaseWait"), parent) {
  setWindowTitle(QStringLiteral("Loading... Please wait"));
  setWindowFlag(Qt::WindowStaysOnTopHint);
  lblInfo = new QLabel(this);
  lblInfo->setObjectName(QStringLiteral("lblInfo"));
  lblProg2 = new QLabel(this);
  lblProg2->setObjectName(QStringLiteral("lblProg2"));
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setTextVisible(false);
  cmdStop = new QPushButton(QStringLiteral("&Stop"), this);
  cmdStop->setObjectName(QStringLiteral("cmdStop"));
  TimerShow = new ClientTimer(1500, this);
  TimerShow->setObjectName(QStringLiteral("TimerShow"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblInfo);
  layout->addWidget(ProgressBar1);
  layout->addWidget(lblProg2);
  layout->addWidget(cmdStop);
  connect(TimerShow, &ClientTimer::Timer, this, &frmPleaseWait::TimerShow_Timer);
  connect(cmdStop, &QPushButton::clicked, this, &frmPleaseWait::cmdStop_Click);
}

void frmPleaseWait::UpdateProgressBar() {
  if (ProgressBar1->maximum() > ProgressBar1->value()) ProgressBar1->setValue(ProgressBar1->value() + 1);
  else if (ProgressBar1->maximum() == ProgressBar1->value()) ProgressBar1->setValue(1);
  QString dots = lblProg2->text();
  dots = dots == QStringLiteral("..........") ? QStringLiteral(".") : dots + QLatin1Char('.');
  lblProg2->setText(dots);
}

void frmPleaseWait::TimerShow_Timer() {
  TimerShow->setEnabled(false);
  show();
}

void frmPleaseWait::cmdStop_Click() { Client().StopRequested = true; }

}  // namespace tavren::client

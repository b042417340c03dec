#include "frmSplash.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavren::server {

frmSplash::frmSplash(int seconds, std::function<void()> showServer, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      showServer_(std::move(showServer)) {
  setWindowTitle(QStringLiteral("TAVREN DICOM Server: Auto-Delay"));
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel(QStringLiteral("Auto-delay to wait for Network and Server to be ready; or Click Start to proceed..."));
  text->setWordWrap(true);
  layout->addWidget(text);
  lblTime = new QLabel(QString::number(seconds));
  lblTime->setObjectName(QStringLiteral("lblTime"));
  lblTime->setAlignment(Qt::AlignCenter);
  QFont f = lblTime->font();
  f.setPointSize(f.pointSize() * 2);
  lblTime->setFont(f);
  layout->addWidget(lblTime);
  cmdSTART = new QPushButton(QStringLiteral("Start"));
  cmdSTART->setObjectName(QStringLiteral("cmdSTART"));
  cmdSTART->setDefault(true);
  cmdSTART->setStyleSheet(QStringLiteral("background-color: #2e9b3a; color: white; font-weight: bold;"));
  layout->addWidget(cmdSTART);
  setFixedSize(sizeHint().expandedTo(QSize(380, 160)));

  connect(cmdSTART, &QPushButton::clicked, this, &frmSplash::cmdSTART_Click);
  Timer1.setInterval(seconds * 1000);
  Timer2.setInterval(1000);
  connect(&Timer1, &QTimer::timeout, this, &frmSplash::Timer1_Timer);
  connect(&Timer2, &QTimer::timeout, this, &frmSplash::Timer2_Timer);
  Timer1.start();
  Timer2.start();
}

void frmSplash::Timer2_Timer() {
  // Goes on below zero while the service window waits for the database.
  lblTime->setText(QString::number(lblTime->text().toInt() - 1));
}

void frmSplash::Timer1_Timer() { cmdSTART_Click(); }

void frmSplash::cmdSTART_Click() {
  Timer1.stop();
  if (started_) return;
  started_ = true;
  if (showServer_) showServer_();
  Timer2.stop();
  hide();
  deleteLater();
}

}  // namespace tavren::server

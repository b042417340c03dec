#include "frmSplash.h"

#include "platform/ui/ControlNames.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavren::worklist::window {

using ui::named;

frmSplash::frmSplash(int seconds, std::function<void()> showServer, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      showServer_(std::move(showServer)) {
  setWindowTitle(QStringLiteral("Auto-Delay"));
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel(QStringLiteral("Auto-delay to wait for Network and Server to be ready.  Click Start."));
  text->setWordWrap(true);
  layout->addWidget(text);
  lblTime = named(new QLabel(QString::number(seconds)), "lblTime");
  lblTime->setAlignment(Qt::AlignCenter);
  QFont f = lblTime->font();
  f.setPointSize(f.pointSize() * 2);
  lblTime->setFont(f);
  layout->addWidget(lblTime);
  cmdSTART = named(new QPushButton(QStringLiteral("Start")), "cmdSTART");
  cmdSTART->setDefault(true);
  layout->addWidget(cmdSTART);
  setFixedSize(sizeHint().expandedTo(QSize(360, 150)));

  connect(cmdSTART, &QPushButton::clicked, this, &frmSplash::cmdSTART_Click);
  Timer1.setSingleShot(true);
  Timer1.setInterval(seconds * 1000);
  Timer2.setInterval(1000);
  connect(&Timer1, &QTimer::timeout, this, &frmSplash::Timer1_Timer);
  connect(&Timer2, &QTimer::timeout, this, &frmSplash::Timer2_Timer);
  Timer1.start();
  Timer2.start();
}

void frmSplash::Timer2_Timer() { lblTime->setText(QString::number(lblTime->text().toInt() - 1)); }

void frmSplash::Timer1_Timer() { cmdSTART_Click(); }

void frmSplash::cmdSTART_Click() {
  // Unloading the window stops both of its timers.
  Timer1.stop();
  Timer2.stop();
  if (started_) return;
  started_ = true;
  if (showServer_) showServer_();
  hide();
  deleteLater();
}

}  // namespace tavren::worklist::window

/*
 * Shows a countdown and opens the server window when the delay ends or the button is pressed. The
 * single-shot Timer1 ends the delay, while Timer2 lowers the displayed number each second. Both
 * ways in meet in cmdSTART_Click, which runs the callback at most once and then disposes of the
 * window.
 */
#include "platform/ui/AutoDelayWindow.h"

#include "platform/ui/ControlNames.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavren::ui {

AutoDelayWindow::AutoDelayWindow(const QString& caption, const QString& text, int seconds,
                                 std::function<void()> showServer, QSize smallest, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      showServer_(std::move(showServer)) {
  setWindowTitle(caption);
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  layout->addWidget(label);
  lblTime = named(new QLabel(QString::number(seconds)), "lblTime");
  lblTime->setAlignment(Qt::AlignCenter);
  QFont f = lblTime->font();
  f.setPointSize(f.pointSize() * 2);
  lblTime->setFont(f);
  layout->addWidget(lblTime);
  cmdSTART = named(new QPushButton(QStringLiteral("Start")), "cmdSTART");
  cmdSTART->setDefault(true);
  layout->addWidget(cmdSTART);
  setFixedSize(sizeHint().expandedTo(smallest));

  connect(cmdSTART, &QPushButton::clicked, this, &AutoDelayWindow::cmdSTART_Click);
  Timer1.setSingleShot(true);
  Timer1.setInterval(seconds * 1000);
  Timer2.setInterval(1000);
  connect(&Timer1, &QTimer::timeout, this, &AutoDelayWindow::Timer1_Timer);
  connect(&Timer2, &QTimer::timeout, this, &AutoDelayWindow::Timer2_Timer);
  Timer1.start();
  Timer2.start();
}

// The label's text is itself the counter, so it must stay a plain number: toInt gives 0 for other
// text and the count would go on from -1.
void AutoDelayWindow::Timer2_Timer() {
  // Goes on below zero while the server window waits for its database.
  lblTime->setText(QString::number(lblTime->text().toInt() - 1));
}

void AutoDelayWindow::Timer1_Timer() { cmdSTART_Click(); }

void AutoDelayWindow::cmdSTART_Click() {
  Timer1.stop();
  if (started_) return;
  // Set before the callback, because a click can arrive here again if the callback runs an event
  // loop.
  started_ = true;
  if (showServer_) showServer_();
  // Unloading the window stops both of its timers.
  Timer2.stop();
  hide();
  // Deletion waits for the event loop, since this slot may be running inside a signal of the
  // window's own button or timer. The window must therefore live on the heap.
  deleteLater();
}

}  // namespace tavren::ui

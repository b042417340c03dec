#pragma once
// The worklist server's auto-delay window: counts down so that the network and the database
// server can come up after a reboot, then shows the server window. "Start" shows it at once.

#include <QDialog>
#include <QTimer>

#include <functional>

class QLabel;
class QPushButton;

namespace tavren::worklist::window {

class frmSplash : public QDialog {
  Q_OBJECT

 public:
  // seconds: the delay (60 in use; TAVREN_SPLASH_SECONDS shortens it). showServer shows the
  // server window (not modal).
  frmSplash(int seconds, std::function<void()> showServer, QWidget* parent = nullptr);

  QLabel* lblTime = nullptr;
  QPushButton* cmdSTART = nullptr;
  QTimer Timer1, Timer2;

 public slots:
  void cmdSTART_Click();
  void Timer1_Timer();
  void Timer2_Timer();

 private:
  std::function<void()> showServer_;
  bool started_ = false;
};

}  // namespace tavren::worklist::window

#pragma once
// The start-up delay window: counts down so that the network and the database server can come
// up after a reboot, then shows the service window. "Start" skips the wait.

#include <QDialog>
#include <QTimer>

#include <functional>

class QLabel;
class QPushButton;

namespace tavren::server {

class frmSplash : public QDialog {
  Q_OBJECT

 public:
  // `seconds`: the delay (60 in use; tests shorten it). `showServer` loads and shows the
  // service window; it returns when the window's start-up has finished.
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

}  // namespace tavren::server

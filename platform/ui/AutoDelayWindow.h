#pragma once
// The servers' auto-delay window: counts down so that the network and the database server can
// come up after a reboot, then shows the server window. "Start" shows it at once.

#include <QDialog>
#include <QSize>
#include <QString>
#include <QTimer>

#include <functional>

class QLabel;
class QPushButton;

namespace tavren::ui {

class AutoDelayWindow : public QDialog {
  Q_OBJECT

 public:
  // `seconds`: the delay (60 in use; tests shorten it). `showServer` loads and shows the server
  // window; the count goes on (below zero) until it returns.
  AutoDelayWindow(const QString& caption, const QString& text, int seconds, std::function<void()> showServer,
                  QSize smallest, QWidget* parent = nullptr);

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

}  // namespace tavren::ui

#pragma once
// The send queue window "Send Images": a view over the forwarding queue. It shows the queue's
// lists, destination, current image, logs and ready indicator, and forwards its buttons.

#include <QWidget>

class QCheckBox;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace tavren::server::forward {
class SendQueue;
}

namespace tavren::server {

class frmOutBox2 : public QWidget {
  Q_OBJECT

 public:
  explicit frmOutBox2(forward::SendQueue& queue, QWidget* parent = nullptr);

  QTableWidget *grdOutGoing, *grdImages;
  QLabel *lblDestination, *lblDestCount, *lblStatus, *lblUID, *lblFile, *lblLevel, *lblWaiting, *lblWaitTime;
  QFrame* Shape1;
  QPushButton *cmdReset, *cmdSkip, *cmdSkipOnly, *chkPause;
  QCheckBox* chkUseCustomContext;
  QPlainTextEdit *txtLog, *txtCompleted;

 public slots:
  void refresh();
  void cmdReset_Click();
  void cmdSkip_Click();
  void cmdSkipOnly_Click();
  void chkPause_Click();
  void chkUseCustomContext_Click();
  void grdOutGoing_DblClick();

 private:
  forward::SendQueue& queue_;
};

}  // namespace tavren::server

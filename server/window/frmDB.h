#pragma once
// The database window: brings the DICOM database up to the program's schema.

#include <QDialog>

#include <functional>

class QPushButton;

namespace tavren::server {

class ServerCore;

class frmDB : public QDialog {
  Q_OBJECT

 public:
  using Ask = std::function<bool(const QString&)>;
  using Tell = std::function<void(const QString&)>;

  explicit frmDB(ServerCore& core, QWidget* parent = nullptr);
  // Questions and notices go through these (message boxes by default; tests answer them).
  void setAsk(Ask ask) { ask_ = std::move(ask); }
  void setTell(Tell tell) { tell_ = std::move(tell); }

  QPushButton* cmdUpdateDatabase = nullptr;
  QPushButton* cmdUpdateFields = nullptr;

 public slots:
  void cmdUpdateDatabase_Click();
  // Puts the standard rows of the Fields table back, once the user agrees.
  void cmdUpdateFields_Click();

 private:
  ServerCore& core_;
  Ask ask_;
  Tell tell_;
};

}  // namespace tavren::server

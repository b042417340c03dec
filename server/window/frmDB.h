#pragma once
// The database window: brings the DICOM database up to the program's schema.

#include <QDialog>

#include <functional>
#include <optional>

class QPushButton;

namespace tavren::server {

class ServerCore;

class frmDB : public QDialog {
  Q_OBJECT

 public:
  using Ask = std::function<bool(const QString&)>;
  using Tell = std::function<void(const QString&)>;
  // The password the re-created administrator gets; nothing when the operator cancelled.
  using AskPassword = std::function<std::optional<QString>()>;

  explicit frmDB(ServerCore& core, QWidget* parent = nullptr);
  // Questions and notices go through these (message boxes by default; tests answer them).
  void setAsk(Ask ask) { ask_ = std::move(ask); }
  void setTell(Tell tell) { tell_ = std::move(tell); }
  void setAskPassword(AskPassword ask) { askPassword_ = std::move(ask); }

  QPushButton* cmdUpdateDatabase = nullptr;
  QPushButton* cmdUpdateFields = nullptr;
  QPushButton* cmdRecreate8 = nullptr;

 public slots:
  void cmdUpdateDatabase_Click();
  // Puts the standard rows of the Fields table back, once the user agrees.
  void cmdUpdateFields_Click();
  // Re-creates the administrator, user 8, with the password the operator types.
  void cmdRecreate8_Click();

 private:
  ServerCore& core_;
  Ask ask_;
  Tell tell_;
  AskPassword askPassword_;
};

}  // namespace tavren::server

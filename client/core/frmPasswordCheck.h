#pragma once
// frmPasswordCheck, "Password Check": the supervisor password asked before a guarded action. One
// shared dialog: the caller names the institution secret that answers (none: the supervisor
// password), sets the prompt, shows it modally and reads CanAccess. The secret named is for that
// showing only, so a later caller that names none is answered by the supervisor password again.
// The typed text is compared with the stored hash and never kept, logged or shown.

#include <QDialog>
#include <QPointer>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tavren::client {

class frmPasswordCheck : public QDialog {
  Q_OBJECT
  Q_PROPERTY(bool CanAccess MEMBER CanAccess)
 public:
  explicit frmPasswordCheck(QWidget* parent = nullptr);

  // The name of the secret that answers this showing (InstitutionSecret.h); empty: the supervisor.
  QString Secret;
  bool CanAccess = false;

  QLabel* lblInfo;
  QLineEdit* txtPW;
  QPushButton *cmdOK, *cmdCancel;

  // The shared dialog, made on first use.
  static frmPasswordCheck& Shared();
  // Sets the secret and prompt, shows the shared dialog modally and returns CanAccess.
  static bool Ask(const QString& prompt, const QString& secret = {});

  // A dialog answerer's "accept" is the OK button.
  void accept() override;
  void reject() override;

 public slots:
  void cmdOK_Click();
  void cmdCancel_Click();
};

}  // namespace tavren::client

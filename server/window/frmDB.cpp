#include "frmDB.h"

#include "server/admin/ServiceControls.h"
#include "server/core/ServerCore.h"
#include "server/query/QueryFields.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavren::server {

frmDB::frmDB(ServerCore& core, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      core_(core) {
  setWindowTitle(QStringLiteral("DB"));
  auto* layout = new QVBoxLayout(this);
  cmdUpdateDatabase = new QPushButton(QStringLiteral("DB Update"));
  cmdUpdateDatabase->setObjectName(QStringLiteral("cmdUpdateDatabase"));
  layout->addWidget(cmdUpdateDatabase);
  connect(cmdUpdateDatabase, &QPushButton::clicked, this, &frmDB::cmdUpdateDatabase_Click);
  cmdUpdateFields = new QPushButton(QStringLiteral("UpdateFields table"));
  cmdUpdateFields->setObjectName(QStringLiteral("cmdUpdateFields"));
  layout->addWidget(cmdUpdateFields);
  connect(cmdUpdateFields, &QPushButton::clicked, this, &frmDB::cmdUpdateFields_Click);
  cmdRecreate8 = new QPushButton(QStringLiteral("Re-create user 8 (ADMIN) with the password you type"));
  cmdRecreate8->setObjectName(QStringLiteral("cmdRecreate8"));
  layout->addWidget(cmdRecreate8);
  connect(cmdRecreate8, &QPushButton::clicked, this, &frmDB::cmdRecreate8_Click);
  ask_ = [this](const QString& q) {
    return QMessageBox::question(this, windowTitle(), q, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  tell_ = [this](const QString& t) { QMessageBox::information(this, windowTitle(), t); };
  askPassword_ = [this]() -> std::optional<QString> {
    bool ok = false;
    const QString typed = QInputDialog::getText(this, windowTitle(), QStringLiteral("Password of user 8 (ADMIN):"),
                                                QLineEdit::Password, QString(), &ok);
    if (!ok) return std::nullopt;
    return typed;
  };
}

void frmDB::cmdUpdateDatabase_Click() {
  if (!ask_(QStringLiteral("Your database will be updated. This may take a while, please wait till operation "
                           "completes.  Continue?")))
    return;
  if (core_.UpdateDatabase()) tell_(QStringLiteral("Update Complete."));
  else tell_(QStringLiteral("The update failed; the Error LOG says why."));
}

// The button of the database window, which is itself opened only by an administrator, writes
// the standard rows at once, as the upgrade's own buttons do; the log says what it did.
void frmDB::cmdUpdateFields_Click() { QueryFields::cmdUpdateFields_Click(core_.database(), core_.log()); }

// The administrator's password is typed, never built in; an empty one would leave the account
// open, so nothing is done without one.
void frmDB::cmdRecreate8_Click() {
  const std::optional<QString> password = askPassword_();
  if (!password) return;
  if (password->isEmpty()) {
    tell_(QStringLiteral("A password is needed."));
    return;
  }
  admin::RecreateAdministrator(core_.database(), *password);
  tell_(QStringLiteral("done."));
}

}  // namespace tavren::server

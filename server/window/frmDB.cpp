#include "frmDB.h"

#include "server/core/ServerCore.h"
#include "server/query/QueryFields.h"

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
  ask_ = [this](const QString& q) {
    return QMessageBox::question(this, windowTitle(), q, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  tell_ = [this](const QString& t) { QMessageBox::information(this, windowTitle(), t); };
}

void frmDB::cmdUpdateDatabase_Click() {
  if (!ask_(QStringLiteral("Your database will be updated. This may take a while, please wait till operation "
                           "completes.  Continue?")))
    return;
  if (core_.UpdateDatabase()) tell_(QStringLiteral("Update Complete."));
  else tell_(QStringLiteral("The update failed; the Error LOG says why."));
}

// The reset drops every row the site changed, so it asks first.
void frmDB::cmdUpdateFields_Click() {
  if (!ask_(QStringLiteral("The Fields table will be reset to its standard rows; changes made to it will be lost.  "
                           "Continue?")))
    return;
  QueryFields::cmdUpdateFields_Click(core_.database(), core_.log());
}

}  // namespace tavren::server

/*
 * Hands the typed file name to the conversion in model_ and shows the message it returns, for
 * success and failure alike, through the replaceable tell.
 */
#include "frmConvert.h"

#include "FormHelpers.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace tavren::server {

frmConvert::frmConvert(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("frmConvert"));
  // Makes this a window of its own although it has a parent; without the flag it would be drawn
  // inside the parent's area.
  setWindowFlag(Qt::Window);
  setWindowTitle(QStringLiteral("Form1"));
  txtFile = forms::lineBox("txtFile");
  txtFile->setText(model_.txtFile);
  txtFile->setMinimumWidth(360);
  cmdConvert = forms::named(new QPushButton(QStringLiteral("Convert")), "cmdConvert");
  auto* l = new QHBoxLayout(this);
  l->addWidget(txtFile, 1);
  l->addWidget(cmdConvert);
  tell = [this](const QString& t) { QMessageBox::information(this, windowTitle(), t); };
  connect(cmdConvert, &QPushButton::clicked, this, &frmConvert::cmdConvert_Click);
}

// A failed conversion shows its reason; the server goes on.
void frmConvert::cmdConvert_Click() {
  model_.txtFile = txtFile->text();
  const admin::TestConversion::Outcome r = model_.cmdConvert_Click();
  if (tell) tell(r.message);
}

}  // namespace tavren::server

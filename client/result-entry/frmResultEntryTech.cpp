#include "frmResultEntryTech.h"

#include "CustomDBLink.h"
#include "client/core/ClsThisClass.h"

#include "frmResultEntry.h"

#include <QTextEdit>
#include <QVBoxLayout>

namespace tavren::client {

frmResultEntryTech::frmResultEntryTech() : ClientForm(QStringLiteral("frmResultEntryTech")) {
  setWindowTitle(QStringLiteral("Technologist Entry"));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  auto* layout = new QVBoxLayout(this);
  txtInterpretBox = new QTextEdit(this);
  txtInterpretBox->setObjectName(QStringLiteral("txtInterpret"));
  layout->addWidget(txtInterpretBox);
  resize(600, 400);
}

frmResultEntryTech::~frmResultEntryTech() = default;

QWidget* frmResultEntryTech::txtInterpret() const { return txtInterpretBox; }

void RegisterResultEntryForms() {
  RegisterFormType(QStringLiteral("frmResultEntry"), [] { return new frmResultEntry; });
  RegisterFormType(QStringLiteral("frmResultEntryTech"), [] { return new frmResultEntryTech; });
  SetCustomDBClassStart([] { resultentry::CustomDB().OpenCustomDBConnection(); });
}

}  // namespace tavren::client

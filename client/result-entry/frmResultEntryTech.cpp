/*
 * Builds the technologist's entry window in code, with one text box filling it, and wires result
 * entry into the rest of the client. The registration must run before either result window is made
 * by name. It also installs two hooks: one opens the custom HIS connection at class start, the
 * other gives the search window its request checker.
 */
#include "frmResultEntryTech.h"

#include "CustomDBLink.h"
#include "client/core/ClsThisClass.h"
#include "client/search/RequestCheck.h"

#include "frmResultEntry.h"

#include <QTextEdit>
#include <QVBoxLayout>

namespace tavren::client {

frmResultEntryTech::frmResultEntryTech() : ClientForm(QStringLiteral("frmResultEntryTech")) {
  setWindowTitle(QStringLiteral("Technologist Entry"));
  // With the hints named one by one, the title bar gets a close button but no minimize or maximize
  // button.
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
  // CustomDB() is looked up when the hook runs, not here, so hooks replaced later still take
  // effect.
  SetCustomDBClassStart([] { resultentry::CustomDB().OpenCustomDBConnection(); });
  // The search window's request check asks the HIS through one link object per window.
  search::SetRequestLink([] {
    // Held by shared_ptr so that the checker's closure can be copied, with all copies using the
    // same link.
    std::shared_ptr<resultentry::clsCustomDB> link = resultentry::CustomDB().create();
    return search::RequestChecker([link](search::HisRequestCheck& r) {
      // The inputs must be set before CheckRequest and the answers taken after it. Modality goes
      // both ways, so the caller gets back whatever the check leaves there.
      link->RequestNum = r.RequestNum;
      link->PatientID = r.PatientID;
      link->Modality = r.Modality;
      link->CheckRequest();
      r.RequestWarnings = link->RequestWarnings;
      r.Modality = link->Modality;
      r.INOUTPatType = link->INOUTPatType;
      r.Regdate = link->Regdate;
      r.ResultDate = link->ResultDate;
      r.Technologist = link->Technologist;
      r.Radiologist = link->Radiologist;
    });
  });
}

}  // namespace tavren::client

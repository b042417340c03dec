/*
 * Lists doctors by last name and keeps the picked row's name parts and code for the caller.
 * Form_Load starts from the caller's valSearch, and the search button reads the list again;
 * loading and the grid itself come from PickerDialog. SetupGrid and TakeRow must agree on the
 * column order.
 */
#include "frmSelectDoc.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/DbRoutines.h"
#include "client/core/FlexGrid.h"
#include "platform/ui/ControlNames.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

namespace tavren::client {

frmSelectDoc::frmSelectDoc()
    : PickerDialog("frmSelectDoc", QStringLiteral(" Select Doctor "), QStringLiteral(" List of Doctors "),
                   QStringLiteral("Last Name:"), "fgridDoc", QStringLiteral("Select")) {
  fgridDoc = grid();
  cmdDoctors = ui::named(new QPushButton(QStringLiteral("Doctors..."), this), "cmdDoctors");
  cmdDoctors->setAutoDefault(false);
  extras()->addWidget(cmdDoctors, 0, 0, Qt::AlignLeft);
  connect(btnSearch, &QPushButton::clicked, this, &frmSelectDoc::btnSearch_Click);
  connect(cmdDoctors, &QPushButton::clicked, this, &frmSelectDoc::cmdDoctors_Click);
}

// The host's doctor browser is offered only when all three host flags are set. The search text
// goes in before the refresh, which filters by it.
void frmSelectDoc::Form_Load() {
  const ClientState& s = Client();
  cmdDoctors->setEnabled(s.HostAvailable && s.HostProgram && s.HostTVrn);
  txtSearch->setText(valSearch);
  fgridDoc_refresh();
}

void frmSelectDoc::fgridDoc_refresh() { LoadList(results::DoctorList(ClientDialect(), txtSearch->text().trimmed())); }

// Moves the focus to the grid after a search by button; the first load in Form_Load does not do
// this.
void frmSelectDoc::btnSearch_Click() {
  fgridDoc_refresh();
  FocusGridIfEnabled();
}

// Errors from the browser are shown here and go no further, so they do not leave the slot.
void frmSelectDoc::cmdDoctors_Click() {
  try {
    BrowseDoctors(false, this);
  } catch (const std::exception& e) {
    Message(ErrorDescription(e));
  }
}

void frmSelectDoc::SetupGrid() {
  SetColumns(7, {0, 5100, 1200}, {"Full Name", "Code", "LastName", "FirstName", "MiddleName", "Title"});
}

// Column 1 holds the full name and column 2 the code; 3 to 6 carry the separate name parts.
void frmSelectDoc::TakeRow(int row) {
  docName_ = fgridDoc->TextMatrix(row, 1);
  docCode_ = fgridDoc->TextMatrix(row, 2);
  strDocNameL = fgridDoc->TextMatrix(row, 3);
  strDocNameF = fgridDoc->TextMatrix(row, 4);
  strDocNameM = fgridDoc->TextMatrix(row, 5);
  strDocNameT = fgridDoc->TextMatrix(row, 6);
}

bool frmSelectDoc::EscapeCloses(QWidget* focus) const { return focus == txtSearch || focus == fgridDoc; }

}  // namespace tavren::client

/*
 * Searches doctors by last name and hands back name, code and a qualification text. Loading, the
 * Search button and Enter in the search box all run fgridUser_refresh, which reads the search box
 * and the check box as they stand at that moment.
 */
#include "frmSelectRad.h"

#include "client/core/FlexGrid.h"
#include "platform/ui/ControlNames.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

namespace tavren::client {

frmSelectRad::frmSelectRad()
    : PickerDialog("frmSelectRad", QStringLiteral(" Select Radiologist / Sonologist"), QString(),
                   QStringLiteral("&Last Name:"), "fgridUser", QStringLiteral("Select")) {
  fgridUser = grid();
  chkAllDoctors = ui::named(new QCheckBox(QStringLiteral("&Radiologist / Sonologist Only"), this), "chkAllDoctors");
  // A change applies at the next loading of the list.
  extras()->addWidget(chkAllDoctors, 0, 0, Qt::AlignLeft);
  connect(btnSearch, &QPushButton::clicked, this, &frmSelectRad::btnSearch_Click);
}

// Both controls are set before the refresh because it reads them. A check box cleared at an
// earlier opening is therefore ticked again.
void frmSelectRad::Form_Load() {
  chkAllDoctors->setChecked(true);
  txtSearch->setText(valSearch);
  fgridUser_refresh();
}

void frmSelectRad::fgridUser_refresh() {
  LoadList(results::RadiologistList(ClientDialect(), txtSearch->text().trimmed(), chkAllDoctors->isChecked()));
}

void frmSelectRad::btnSearch_Click() {
  fgridUser_refresh();
  FocusGridIfEnabled();
}

void frmSelectRad::SetupGrid() {
  SetColumns(5, {0, 5100, 1200, 500, 1700}, {"Full Name", "Code", "Sonologist", "Specialization"});
}

// RadSon is built from columns 3 and 4: a "Y" with "Body" gives "Sonologist, Specialties: Body",
// an empty flag gives "Radiologist".
void frmSelectRad::TakeRow(int row) {
  strRadName = fgridUser->TextMatrix(row, 1);
  strRadCode = fgridUser->TextMatrix(row, 2);
  RadSon = results::RadSonText(fgridUser->TextMatrix(row, 3), fgridUser->TextMatrix(row, 4));
}

}  // namespace tavren::client

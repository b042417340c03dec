/*
 * Lets the user search, pick, add and delete exam areas, on top of PickerDialog, which supplies
 * the search box, the grid and the loading of rows. Form_Load sets up the columns and then fills
 * them through fgridExam_refresh, which adding and deleting also call at their end. Listing and
 * deleting go by the caller's Modality, while adding goes by the text in the modality box, so the
 * two can differ once the user edits that box.
 */
#include "frmExams.h"

#include "client/core/ClientState.h"
#include "client/core/DbRoutines.h"
#include "client/core/FlexGrid.h"
#include "client/core/Forms.h"
#include "client/core/General.h"
#include "client/core/LogRoutines.h"
#include "platform/ui/ControlNames.h"
#include "platform/ui/PromptService.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

namespace tavren::client {

using ui::named;

frmExams::frmExams()
    : PickerDialog("frmExams", QStringLiteral(" Area"), QString(), QStringLiteral("Area:"), "fgridExam",
                   QStringLiteral("S&elect")) {
  fgridExam = grid();
  lblModality = named(new QLineEdit(this), "lblModality");
  lblModality->setToolTip(QStringLiteral("modality"));
  lblModality->setMaximumWidth(80);
  cmdAdd = named(new QPushButton(QStringLiteral("&Add..."), this), "cmdAdd");
  cmdDel = named(new QPushButton(QStringLiteral("Delete"), this), "cmdDel");
  QGridLayout* g = extras();
  g->addWidget(new QLabel(QStringLiteral("Modality:"), this), 0, 0);
  g->addWidget(lblModality, 0, 1);
  g->addWidget(cmdAdd, 0, 2);
  g->addWidget(cmdDel, 0, 3);
  g->setColumnStretch(4, 1);
  for (QPushButton* b : {cmdAdd, cmdDel}) b->setAutoDefault(false);
  connect(btnSearch, &QPushButton::clicked, this, &frmExams::btnSearch_Click);
  connect(cmdAdd, &QPushButton::clicked, this, &frmExams::cmdAdd_Click);
  connect(cmdDel, &QPushButton::clicked, this, &frmExams::cmdDel_Click);
}

void frmExams::Form_Load() {
  lblModality->setText(Modality);
  RestoreFormSize(this);
  SetupGrid();
  fgridExam_refresh();
}

void frmExams::fgridExam_refresh() {
  LoadList(results::ExamAreaList(ClientDialect(), Modality, txtSearch->text().trimmed()));
  fgridExam->setFocus();
}

void frmExams::cmdAdd_Click() {
  auto* add = qobject_cast<QDialog*>(NewForm(QStringLiteral("frmExams_Add")));
  if (!add) {
    Message(QStringLiteral("Window not available: frmExams_Add"));
    return;
  }
  // The area goes under the modality the box shows, which the user may have changed.
  add->setProperty("Modality", lblModality->text());
  add->move(frameGeometry().center() - add->rect().center());
  add->exec();
  UnloadForm(add);
  fgridExam_refresh();
}

// Deletes without asking first. With no current row it takes row 1, and if the grid has only its
// heading the id stays empty instead of being read past the end. The list is read again even after
// an error.
void frmExams::cmdDel_Click() {
  const int row = std::max(fgridExam->Row(), 1);
  const QString id = row < fgridExam->Rows() ? fgridExam->TextMatrix(row, 1) : QString();
  db::Cursor c = RunOnClient(results::ExamAreaDelete(ClientDialect(), Modality, id));
  if (!c.ok()) Message(c.error());
  fgridExam_refresh();
}

// Column 0 gets zero width and the headings begin at column 1. TakeRow depends on this order: id
// in 1, name in 2.
void frmExams::SetupGrid() { SetColumns(4, {0, 1000, 6000, 500}, {"Exam ID", "Exam Name", "Mod."}); }

void frmExams::TakeRow(int row) {
  id_ = fgridExam->TextMatrix(row, 1);
  name_ = fgridExam->TextMatrix(row, 2);
}

// Minimising is spontaneous and saves nothing. A failed save is only logged, since an exception
// must not leave a Qt event handler.
void frmExams::hideEvent(QHideEvent* event) {
  PickerDialog::hideEvent(event);
  if (event->spontaneous()) return;
  try {
    SaveFormSize(this);
  } catch (const std::exception& e) {
    LogMessage(QString::fromStdString(e.what()));
  }
}

}  // namespace tavren::client

/*
 * Lists the coded exams of one modality, lets the user take one, and adds new ones. The list and
 * the add each decide on their own between the PACS and HIS tables: fgridExam_refresh reads the
 * live option, cmdAdd_Click the stored setting. Loading, searching and a successful add all end in
 * fgridExam_refresh, which works from the current Modality and search text. TakeRow copies the
 * chosen row into the members that the value getters return.
 */
#include "frmSelectExamCoded.h"

#include "client/core/ClientState.h"
#include "client/core/DbRoutines.h"
#include "client/core/FlexGrid.h"
#include "platform/ui/ControlNames.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace tavren::client {

using ui::named;

frmSelectExamCoded::frmSelectExamCoded()
    : PickerDialog("frmSelectExamCoded", QStringLiteral("Exams "), QStringLiteral(" List of Exams"),
                   QStringLiteral("Exam Name:"), "fgridExam", QStringLiteral("Select")) {
  fgridExam = grid();
  lblPacsDB = named(new QLabel(QStringLiteral("PACS DB EXAMS"), this), "lblPacsDB");
  lblPacsDB->setStyleSheet(QStringLiteral("color: #C00000; font-weight: bold"));
  txtExamIDAdd = named(new QLineEdit(this), "txtExamIDAdd");
  txtExamNameAdd = named(new QLineEdit(this), "txtExamNameAdd");
  txtInterpret = named(new QPlainTextEdit(this), "txtInterpret");
  txtInterpret->setLineWrapMode(QPlainTextEdit::NoWrap);
  txtInterpret->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  txtInterpret->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  txtInterpret->setFixedHeight(90);
  cmdAdd = named(new QPushButton(QStringLiteral("&Add"), this), "cmdAdd");
  // In a QDialog an auto-default button can be pressed by Enter, so this keeps Enter in another
  // field from adding an exam.
  cmdAdd->setAutoDefault(false);
  QGridLayout* g = extras();
  g->addWidget(lblPacsDB, 0, 0, 1, 3);
  g->addWidget(new QLabel(QStringLiteral("Exam ID:"), this), 1, 0);
  g->addWidget(txtExamIDAdd, 1, 1);
  g->addWidget(new QLabel(QStringLiteral("Exam Name:"), this), 2, 0);
  g->addWidget(txtExamNameAdd, 2, 1);
  g->addWidget(txtInterpret, 3, 0, 1, 2);
  g->addWidget(cmdAdd, 3, 2, Qt::AlignTop);
  connect(btnSearch, &QPushButton::clicked, this, &frmSelectExamCoded::btnSearch_Click);
  connect(cmdAdd, &QPushButton::clicked, this, &frmSelectExamCoded::cmdAdd_Click);
}

void frmSelectExamCoded::Form_Load() {
  SetupGrid();
  fgridExam_refresh();
}

// Modality is set before the visibility check so that both paths have it. A hidden window loads
// its list on show(), an open one keeps its rows until the next search or add.
void frmSelectExamCoded::ShowModeless(const QString& modality) {
  Modality = modality;
  if (isVisible()) {
    raise();
    activateWindow();
    return;
  }
  show();
}

void frmSelectExamCoded::fgridExam_refresh() {
  // The list follows the Settings window's box as it stands, saved or not.
  const bool pacs = Client().Options.value(QStringLiteral("chkUsePacsDBExamCodes")) == 1;
  lblPacsDB->setVisible(pacs);
  LoadList(results::CodedExamList(ClientDialect(), Modality, txtSearch->text().trimmed(), pacs));
}

void frmSelectExamCoded::cmdAdd_Click() {
  // Adding follows the stored setting as the settings load last read it.
  const bool pacs = Client().Settings.UsePacsDBExamCodes == 1;
  db::Cursor c = RunOnClient(results::CodedExamAdd(ClientDialect(), Modality, txtExamIDAdd->text(),
                                                   txtExamNameAdd->text(), txtInterpret->toPlainText(), pacs));
  // A failed insert returns before the reload and the "OK", leaving the list and the entry boxes
  // as they were.
  if (!c.ok()) {
    Message(c.error());
    return;
  }
  // The reload follows the option, not the table just written: with the option at 1 and the stored
  // setting at 0, the new exam goes to the HIS table while the list shows the PACS one.
  fgridExam_refresh();
  Message(QStringLiteral("OK"));
}

// Column 0 has width 0, so the data starts at column 1. Column 3 gets no heading here because its
// heading depends on which table the list came from.
void frmSelectExamCoded::SetupGrid() { SetColumns(4, {0, 1000, 4500}, {"Exam ID", "Exam Description"}); }

void frmSelectExamCoded::TakeRow(int row) {
  code_ = fgridExam->TextMatrix(row, 1);
  desc_ = fgridExam->TextMatrix(row, 2);
  result_ = fgridExam->TextMatrix(row, 3);
}

}  // namespace tavren::client

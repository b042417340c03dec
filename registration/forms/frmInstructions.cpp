/*
 * Shows which port and list file the program works with and what each column of a list line holds.
 * The constructor only stores port and path; the text is made from them by InstructionsText when
 * the window is shown. The window is not modal, and closing it deletes it, so a later opening
 * needs a new object.
 */
#include "frmInstructions.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavren::registration {

frmInstructions::frmInstructions(int port, std::filesystem::path listFile, QWidget* parent)
    : QDialog(parent), port_(port), listFile_(std::move(listFile)) {
  setObjectName(QStringLiteral("frmInstructions"));
  setWindowTitle(QStringLiteral("Instructions"));
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  Text1 = new QPlainTextEdit;
  Text1->setObjectName(QStringLiteral("Text1"));
  Text1->setStyleSheet(QStringLiteral("QPlainTextEdit { background: #ffffc0; }"));
  cmdClose = new QPushButton(QStringLiteral("&Close"));
  cmdClose->setObjectName(QStringLiteral("cmdClose"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdClose);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Text1, 1);
  layout->addLayout(buttons);
  connect(cmdClose, &QPushButton::clicked, this, &frmInstructions::cmdClose_Click);
  resize(520, 420);
}

// Static, so the text can be had without a window. The column numbers are the positions of the
// fields in a list line, counted from 0, and are written out by hand: a change in the field order
// has to be repeated here.
QString frmInstructions::InstructionsText(int port, const std::filesystem::path& listFile) {
  const QStringList lines = {
      QStringLiteral(" Instructions: "),
      QStringLiteral(" "),
      QStringLiteral(" "),
      QStringLiteral(" Port: %1 ").arg(port),
      QStringLiteral(" FileName: %1 ").arg(QString::fromStdString(listFile.string())),
      QStringLiteral(" Delimiter: ^  "),
      QStringLiteral("   "),
      QStringLiteral(" Columns:   "),
      QStringLiteral(" 0: Patient ID / Hosptial Number  "),
      QStringLiteral(" 1: Patient Last Name  "),
      QStringLiteral(" 2: Patient First Name  "),
      QStringLiteral(" 3: Patient Middle Name  "),
      QStringLiteral(" 4: Patient Sex  "),
      QStringLiteral(" 5: Patient Birthdate  "),
      QStringLiteral(" 6: Accession Number "),
      QStringLiteral(" 7: Procedure Done (Y/N)  "),
      QStringLiteral(" 8: Procedure Code  "),
      QStringLiteral(" 9: Procedure Description  "),
      QStringLiteral(" 10: Doctor Name  "),
  };
  QString text;
  for (const QString& line : lines) text += line + QStringLiteral("\r\n");
  return text;
}

// Fills the box before the base class handles the event. The text is set anew at each show, which
// replaces anything typed into the box, as it is not read-only.
void frmInstructions::showEvent(QShowEvent* event) {
  Text1->setPlainText(InstructionsText(port_, listFile_).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  QDialog::showEvent(event);
}

void frmInstructions::cmdClose_Click() { close(); }

}  // namespace tavren::registration

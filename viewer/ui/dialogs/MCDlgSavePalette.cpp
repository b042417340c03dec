/*
 * Fills a single name field from m_strName on show and copies it back on accept. Cancel leads to
 * reject, which leaves m_strName as it was.
 */
#include "viewer/ui/dialogs/MCDlgSavePalette.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavren::ui {

MCDlgSavePalette::MCDlgSavePalette(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("MCDlgSavePalette"));
  setWindowTitle(QStringLiteral("Save As Custom Palette"));
  auto* top = new QVBoxLayout(this);
  auto* box = new QGroupBox(QStringLiteral("Palette's Name"), this);
  auto* boxLayout = new QVBoxLayout(box);
  m_editName = new QLineEdit(box);
  m_editName->setObjectName(QStringLiteral("1167"));
  boxLayout->addWidget(m_editName);
  top->addWidget(box);
  auto* buttons = new QDialogButtonBox(this);
  auto* save = buttons->addButton(QStringLiteral("Save..."), QDialogButtonBox::AcceptRole);
  save->setObjectName(QStringLiteral("1"));
  save->setDefault(true);
  buttons->addButton(QDialogButtonBox::Cancel);
  top->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &MCDlgSavePalette::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &MCDlgSavePalette::reject);
}

void MCDlgSavePalette::showEvent(QShowEvent* event) {
  // Loading here instead of in the constructor lets the caller set m_strName after construction.
  // With the text selected, the first key typed replaces it.
  m_editName->setText(m_strName);
  m_editName->selectAll();
  m_editName->setFocus();
  QDialog::showEvent(event);
}

void MCDlgSavePalette::accept() {
  // Stored before the base call, because QDialog::accept ends the dialog and its signals let
  // callers read the name.
  m_strName = m_editName->text();
  QDialog::accept();
}

}  // namespace tavren::ui

// The "Image Information" window.
#include "client/viewer-control/frmInformationAdv.h"

#include "client/viewer-control/GeneralRoutines.h"
#include "platform/ui/ControlNames.h"
#include "platform/ui/FontMap.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace tavren::client {

using ui::named;

frmInformationAdv::frmInformationAdv(QWidget* parent) : ClientForm(QStringLiteral("frmInformationAdv"), parent) {
  setWindowTitle(QStringLiteral("Image Information"));
  // A fixed single border without minimise and maximise buttons.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  fraDataElements = named(new QGroupBox(QStringLiteral(" Data Elements "), this), "fraDataElements");
  AttributeList = named(new QPlainTextEdit(fraDataElements), "AttributeList");
  AttributeList->setReadOnly(true);
  AttributeList->setLineWrapMode(QPlainTextEdit::NoWrap);
  AttributeList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  AttributeList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The point size set next replaces the 8 asked for here with the fractional 8.25. The monospace
  // hint steers Qt to another fixed-pitch face where Courier New is not installed, which keeps the
  // columns aligned.
  QFont font = ui::FormFont(QStringLiteral("Courier New"), 8);
  font.setPointSizeF(8.25);
  font.setStyleHint(QFont::Monospace);
  AttributeList->setFont(font);
  auto* frame = new QVBoxLayout(fraDataElements);
  frame->addWidget(AttributeList);
  cmdClose = named(new QPushButton(QStringLiteral("&Close"), this), "cmdClose");
  connect(cmdClose, &QPushButton::clicked, this, &frmInformationAdv::cmdClose_Click);
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // Esc goes through the button's own click, so key and mouse share cmdClose_Click, and a disabled
  // button would ignore both.
  connect(escape, &QShortcut::activated, cmdClose, &QPushButton::click);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(fraDataElements);
  layout->addWidget(cmdClose, 0, Qt::AlignRight);
  // At 15 twips a pixel (96 dots per inch) this is 640 by 480 pixels.
  setFixedSize(TwipsToPixels(9600), TwipsToPixels(7200));
}

void frmInformationAdv::NewData() {
  // Cleared before the elements are read: if AttributesToText throws, the last line is not
  // reached, and the elements of the image listed before would otherwise stay on view. With no
  // image set, the text stays empty and so does the list.
  AttributeList->setPlainText(QString());
  QString text;
  if (DICOMImage) GeneralRoutines::AttributesToText(text, QString(), DICOMImage->Attributes());
  AttributeList->setPlainText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

void frmInformationAdv::cmdClose_Click() { close(); }

// The button, Esc and the title bar all arrive here, since close() sends this event. Nothing of
// the form is used after UnloadForm.
void frmInformationAdv::closeEvent(QCloseEvent* event) {
  event->accept();
  UnloadForm(this);
}

void RegisterInformationForms() {
  // Made without a parent, so no parent widget deletes the window.
  RegisterFormType(QStringLiteral("frmInformationAdv"), [] { return new frmInformationAdv; });
}

}  // namespace tavren::client

// The "Structured Report" window.
#include "client/viewer-control/frmSR.h"

#include "platform/ui/ControlNames.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>

namespace tavren::client {

using ui::named;

frmSR::frmSR(QWidget* parent) : ClientForm(QStringLiteral("frmSR"), parent) {
  setWindowTitle(QStringLiteral("Structured Report"));
  txtSR = named(new QPlainTextEdit(this), "txtSR");
  txtSR->setLineWrapMode(QPlainTextEdit::NoWrap);
  txtSR->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  txtSR->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  cmdClose = named(new QPushButton(QStringLiteral("&Close"), this), "cmdClose");
  cmdClose->resize(TwipsToPixels(1200), TwipsToPixels(400));
  connect(cmdClose, &QPushButton::clicked, this, &frmSR::cmdClose_Click);
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, cmdClose, &QPushButton::click);
  // No layout manages the children. These moves fix the box's corner and the button's top; the
  // button's left edge of 0 is provisional until Form_Resize works it out. Qt delivers a hidden
  // window's pending resize event before it is first shown, so that happens without a call here.
  txtSR->move(TwipsToPixels(120), TwipsToPixels(120));
  cmdClose->move(0, TwipsToPixels(120));
  resize(TwipsToPixels(9000), TwipsToPixels(7000));
}

// The argument is const and replace() works in place, hence the copy.
void frmSR::SetText(const QString& text) { txtSR->setPlainText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))); }

void frmSR::Form_Resize() {
  // In twips, as the window's design measures it; a size that cannot be set is passed over.
  const int w = PixelsToTwips(width()), h = PixelsToTwips(height());
  // At 9000 twips wide, with the button 1200 wide, closeLeft is 7500; the box then ends at 7300,
  // which makes it 7180 wide from its left edge at 120.
  const int closeLeft = w - PixelsToTwips(cmdClose->width()) - 300;
  if (closeLeft >= 0) cmdClose->move(TwipsToPixels(closeLeft), cmdClose->y());
  if (closeLeft - 200 - PixelsToTwips(txtSR->x()) > 0) txtSR->resize(TwipsToPixels(closeLeft - 200) - txtSR->x(), txtSR->height());
  // Width and height are tested apart, so a window too narrow for one still gets the other. This
  // keeps the width just set above.
  if (h - 800 > 0) txtSR->resize(txtSR->width(), TwipsToPixels(h - 800));
}

void frmSR::cmdClose_Click() { close(); }

void frmSR::resizeEvent(QResizeEvent* event) {
  ClientForm::resizeEvent(event);
  Form_Resize();
}

void frmSR::closeEvent(QCloseEvent* event) {
  event->accept();
  UnloadForm(this);
}

void RegisterReportForms() {
  RegisterFormType(QStringLiteral("frmSR"), [] { return new frmSR; });
}

}  // namespace tavren::client

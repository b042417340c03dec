// The "Image Tab" window.
#include "client/viewer-control/frmDicomViewerTab.h"

#include "client/core/ClientError.h"
#include "client/core/General.h"
#include "client/core/LogRoutines.h"
#include "client/viewer-control/DViewer.h"
#include "platform/ui/ControlNames.h"

#include <QCloseEvent>
#include <QPushButton>
#include <QShortcut>

namespace tavren::client {

using ui::named;

frmDicomViewerTab::frmDicomViewerTab(QWidget* parent) : ClientForm(QStringLiteral("frmDicomViewerTab"), parent) {
  setWindowTitle(QStringLiteral("Image Tab"));
  Viewer = named(new DicomViewer(this), "Viewer");
  Viewer->move(0, 0);
  cmdClose = named(new QPushButton(QStringLiteral("Close"), this), "cmdClose");
  connect(cmdClose, &QPushButton::clicked, this, &frmDicomViewerTab::cmdClose_Click);
  // The cancel button: Esc presses it.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // Esc goes through the button's own click, so it takes the same path as the mouse: clicked,
  // cmdClose_Click, close, closeEvent.
  connect(escape, &QShortcut::activated, cmdClose, &QPushButton::click);
  resize(Twips(9000), Twips(7000));
  setWindowState(Qt::WindowMaximized);
  Form_Load();
}

void frmDicomViewerTab::Form_Load() { RestoreFormSize(this); }

void frmDicomViewerTab::Form_Unload() {
  // Called from closeEvent, and Qt does not support exceptions leaving an event handler, so a
  // failed save is logged and closing goes on.
  try {
    SaveFormSize(this);
  } catch (const std::exception& e) {
    LogMessage(QStringLiteral("frmDicomViewerTab.Form_Unload: ") + ErrorDescription(e));
  }
}

void frmDicomViewerTab::cmdClose_Click() { close(); }

void frmDicomViewerTab::closeEvent(QCloseEvent* event) {
  // Saves the size before UnloadForm is given the window.
  Form_Unload();
  event->accept();
  UnloadForm(this);
}

void frmDicomViewerTab::resizeEvent(QResizeEvent* event) {
  ClientForm::resizeEvent(event);
  Form_Resize();
}

void frmDicomViewerTab::Form_Resize() {
  // In twips, as the window's design measures it; a size that cannot be set is passed over.
  const int w = PixelsToTwips(width()), h = PixelsToTwips(height());
  // A window 9000 twips wide gives a viewer of 8900; below 100 the viewer keeps its last width.
  if (w - 100 >= 0) Viewer->resize(Twips(w - 100), Viewer->height());
  if (h - 250 >= 0) Viewer->resize(Viewer->width(), Twips(h - 250));
  const int button = cmdClose->sizeHint().width();
  // The viewer starts at y 0, so its height is the button's top; max keeps the button at least one
  // pixel high.
  cmdClose->setGeometry(width() - button, Viewer->height(), button, std::max(1, height() - Viewer->height()));
  // Resizing a visible window re-enters this method through resizeEvent; it settles because
  // setting an unchanged size sends no event.
  if (w < 1000) resize(Twips(1000), height());
  if (h < 1000) resize(width(), Twips(1000));
}

}  // namespace tavren::client

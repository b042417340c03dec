#include "clsStyle.h"

#include "client/core/Forms.h"
#include "client/core/General.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QWindow>

#include <cstdint>

namespace tavren::client {

namespace {
constexpr Qt::WindowFlags kCaptionButtons = Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                                            Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint;
}

clsStyle::~clsStyle() {
  if (client_) client_->removeEventFilter(this);
}

void clsStyle::SetClient(QWidget* form) {
  if (client_) client_->removeEventFilter(this);
  client_ = form;
  fixedByUs_ = false;
  if (client_) client_->installEventFilter(this);
}

qulonglong clsStyle::hWnd() const { return client_ ? FormHandle(client_) : 0; }

bool clsStyle::hasFlag(Qt::WindowType flag) const { return client_ && (client_->windowFlags() & flag); }

void clsStyle::applyFlags(Qt::WindowFlags flags) {
  if (!client_ || client_->windowFlags() == flags) return;
  const QRect place = client_->geometry();
  const bool shown = client_->isVisible();
  const bool normal = !(client_->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
  // New flags take the window off the screen; it comes back where it was.
  client_->setWindowFlags(flags);
  if (normal) client_->setGeometry(place);
  if (shown) client_->show();
}

void clsStyle::setButtonHints(Qt::WindowFlags hints, bool on) {
  if (!client_) return;
  Qt::WindowFlags f = client_->windowFlags();
  f &= ~hints;
  if (on) f |= hints;
  // Qt gives a frameless window its caption back when a customised frame names a button, so a
  // frameless window keeps its hints without the customising flag until its caption returns.
  if (!(f & Qt::FramelessWindowHint)) f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  applyFlags(f);
}

bool clsStyle::ControlBox() const { return hasFlag(Qt::WindowSystemMenuHint); }

void clsStyle::SetControlBox(bool on) {
  if (!client_) return;
  // The caption buttons need the system menu: Qt puts it back while any of them is asked for.
  if (on) setButtonHints(Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint, true);
  else setButtonHints(Qt::WindowSystemMenuHint | kCaptionButtons, false);
}

bool clsStyle::MaxButton() const { return hasFlag(Qt::WindowMaximizeButtonHint); }
void clsStyle::SetMaxButton(bool on) { setButtonHints(Qt::WindowMaximizeButtonHint, on); }
bool clsStyle::MinButton() const { return hasFlag(Qt::WindowMinimizeButtonHint); }
void clsStyle::SetMinButton(bool on) { setButtonHints(Qt::WindowMinimizeButtonHint, on); }
bool clsStyle::WhatsThisButton() const { return hasFlag(Qt::WindowContextHelpButtonHint); }
void clsStyle::SetWhatsThisButton(bool on) { setButtonHints(Qt::WindowContextHelpButtonHint, on); }

bool clsStyle::Sizable() const { return client_ && client_->minimumSize() != client_->maximumSize(); }

void clsStyle::SetSizable(bool on) {
  if (!client_ || Sizable() == on) return;
  if (!on) {
    sizableMin_ = client_->minimumSize();
    sizableMax_ = client_->maximumSize();
    fixedByUs_ = true;
    client_->setFixedSize(client_->size());
    return;
  }
  client_->setMinimumSize(fixedByUs_ ? sizableMin_ : QSize(0, 0));
  client_->setMaximumSize(fixedByUs_ ? sizableMax_ : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
  // Limits that were one size before are no border to give back: the window sizes freely.
  if (!Sizable()) {
    client_->setMinimumSize(0, 0);
    client_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
  fixedByUs_ = false;
}

bool clsStyle::Titlebar() const { return client_ && !(client_->windowFlags() & Qt::FramelessWindowHint); }

void clsStyle::SetTitlebar(bool on) {
  if (!client_ || Titlebar() == on) return;
  Qt::WindowFlags f = client_->windowFlags();
  if (on) f = (f & ~Qt::FramelessWindowHint) | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  else f = (f | Qt::FramelessWindowHint) & ~Qt::CustomizeWindowHint;
  applyFlags(f);
}

bool clsStyle::ToolWindow() const { return client_ && client_->windowType() == Qt::Tool; }

void clsStyle::SetToolWindow(bool on) {
  if (!client_ || ToolWindow() == on) return;
  applyFlags((client_->windowFlags() & ~Qt::WindowType_Mask) | (on ? Qt::Tool : Qt::Window));
}

bool clsStyle::TopMost() const { return hasFlag(Qt::WindowStaysOnTopHint); }

void clsStyle::SetTopMost(bool on) {
  if (client_ && TopMost() != on) client::KeepOnTop(client_, on);
}

void clsStyle::pRedraw() {
  if (client_) client_->update();
}

bool clsStyle::frameOffers(Qt::WindowType hint) const {
  // A frame Qt does not customise has every caption button.
  return client_ && (!(client_->windowFlags() & Qt::CustomizeWindowHint) || (client_->windowFlags() & hint));
}

void clsStyle::ShowSysMenu(int x, int y) {
  // One menu at a time: a new one replaces what is open.
  if (sysMenu_) sysMenu_->close();
  sysMenu_ = nullptr;
  if (!client_) return;
  QWidget* window = client_->window();
  // A customised frame without the system menu has none to open.
  if (!frameOffers(Qt::WindowSystemMenuHint)) return;
  // The point travels as two 16-bit words, as the window message packs it.
  const QPoint at(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
  auto* menu = new QMenu(window);
  sysMenu_ = menu;
  menu->setObjectName(QStringLiteral("SysMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const bool normal = !(window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
  QPointer<QWidget> target(window);
  const auto add = [&](const QString& caption, bool enabled, auto act) {
    QAction* a = menu->addAction(caption);
    a->setEnabled(enabled);
    QObject::connect(a, &QAction::triggered, menu, [target, act] {
      if (target) act(target.data());
    });
  };
  add(QStringLiteral("&Restore"), !normal, [](QWidget* w) { w->showNormal(); });
  add(QStringLiteral("&Move"), normal, [](QWidget* w) {
    if (QWindow* handle = w->windowHandle()) handle->startSystemMove();
  });
  add(QStringLiteral("&Size"), normal && Sizable(), [](QWidget* w) {
    if (QWindow* handle = w->windowHandle()) handle->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
  });
  add(QStringLiteral("Mi&nimize"), frameOffers(Qt::WindowMinimizeButtonHint) && !window->isMinimized(),
      [](QWidget* w) { w->showMinimized(); });
  add(QStringLiteral("Ma&ximize"), frameOffers(Qt::WindowMaximizeButtonHint) && !window->isMaximized(),
      [](QWidget* w) { w->showMaximized(); });
  menu->addSeparator();
  add(QStringLiteral("&Close\tAlt+F4"), true, [](QWidget* w) { w->close(); });
  menu->popup(at);
}

bool clsStyle::eventFilter(QObject* watched, QEvent* event) {
  if (watched != client_) return false;
  if (event->type() == QEvent::MouseButtonPress && autoDrag_) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    // The window manager moves the window from here on, as if its caption were dragged.
    if (QWindow* window = client_->window()->windowHandle()) window->startSystemMove();
    return true;
  }
  if (event->type() == QEvent::MouseButtonRelease && autoSysMenu_) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::RightButton) ShowSysMenu(QCursor::pos().x(), QCursor::pos().y());
  }
  return false;
}

}  // namespace tavren::client

#include "clsStyle.h"

#include "client/core/Forms.h"

namespace tavren::client {

void clsStyle::SetClient(QWidget* form) { client_ = form; }

qulonglong clsStyle::hWnd() const { return client_ ? FormHandle(client_) : 0; }

bool clsStyle::Titlebar() const { return client_ && !(client_->windowFlags() & Qt::FramelessWindowHint); }

void clsStyle::SetTitlebar(bool on) {
  if (!client_ || Titlebar() == on) return;
  const bool shown = client_->isVisible();
  client_->setWindowFlag(Qt::FramelessWindowHint, !on);
  // Changing a window's flags hides it; it comes back as it was.
  if (shown) client_->show();
}

}  // namespace tavren::client

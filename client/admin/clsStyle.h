#pragma once
// clsStyle: changes the style of one bound window. Only what the exam viewer needs so far: the
// binding and the caption bar, which the full-screen switch takes away and gives back.

#include <QPointer>
#include <QWidget>

namespace tavren::client {

class clsStyle {
 public:
  // Binds the object to `form` (nothing unbinds it); hWnd is 0 while nothing is bound.
  void SetClient(QWidget* form);
  QWidget* Client() const { return client_; }
  qulonglong hWnd() const;

  // Shows (true) or takes away (false) the bound window's caption bar; nothing without a window.
  bool Titlebar() const;
  void SetTitlebar(bool on);

 private:
  QPointer<QWidget> client_;
};

}  // namespace tavren::client

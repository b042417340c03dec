#pragma once
// Small helpers the server's windows share.

#include <QPlainTextEdit>
#include <QString>

namespace tavren::server::forms {

// Names a control after its name on the form, so tests and styles can find it.
template <class W>
W* named(W* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

// Replacing equal text would move the view to the top at every refresh.
inline void setIfChanged(QPlainTextEdit* box, const QString& text) {
  if (box->toPlainText() != text) box->setPlainText(text);
}

}  // namespace tavren::server::forms

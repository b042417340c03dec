#pragma once

#include <QString>

namespace tavren::ui {

// Names a control after its name on the form, so that tests, scripts and styles find it.
template <class W>
W* named(W* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

}  // namespace tavren::ui

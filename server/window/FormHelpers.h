#pragma once
// Small helpers the server's windows share.

#include "platform/ui/ControlNames.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>

namespace tavren::server::forms {

using ui::named;

// Replacing equal text would move the view to the top at every refresh.
inline void setIfChanged(QPlainTextEdit* box, const QString& text) {
  if (box->toPlainText() != text) box->setPlainText(text);
}

inline QLineEdit* lineBox(const char* name, bool readOnly = false) {
  auto* b = named(new QLineEdit, name);
  b->setReadOnly(readOnly);
  return b;
}

// Widgets side by side, the first one taking the room that is left.
inline QWidget* sideBySide(std::initializer_list<QWidget*> widgets) {
  auto* row = new QWidget;
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 0, 0, 0);
  bool first = true;
  for (QWidget* w : widgets) {
    l->addWidget(w, first ? 1 : 0);
    first = false;
  }
  return row;
}

}  // namespace tavren::server::forms

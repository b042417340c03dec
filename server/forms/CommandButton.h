#pragma once

#include <QBoxLayout>
#include <QPushButton>

namespace tavren::server {

// A named button added to a window's button row or column and wired to its handler. Enter in a
// text box must not press it, so it is never the automatic default.
template <class Form>
QPushButton* addCommandButton(QBoxLayout* layout, Form* form, const char* name,
                              const QString& caption, void (Form::*handler)()) {
  auto* button = new QPushButton(caption);
  button->setObjectName(name);
  button->setAutoDefault(false);
  QObject::connect(button, &QPushButton::clicked, form, handler);
  layout->addWidget(button);
  return button;
}

}  // namespace tavren::server

#pragma once
// Small helpers the server's windows share.

#include "platform/ui/ControlNames.h"

#include <QPlainTextEdit>
#include <QString>

namespace tavren::server::forms {

using ui::named;

// Replacing equal text would move the view to the top at every refresh.
inline void setIfChanged(QPlainTextEdit* box, const QString& text) {
  if (box->toPlainText() != text) box->setPlainText(text);
}

}  // namespace tavren::server::forms

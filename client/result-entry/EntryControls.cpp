#include "EntryControls.h"

#include "platform/text/Rtf.h"

namespace tavren::client::resultentry {

void ControlsState::SetRichText(const QString& name, const QString& rtf) {
  ControlState& c = controls[name];
  c.rtf = rtf;
  c.text = rtf.startsWith(QLatin1String("{\\rtf")) ? text::RtfToPlainText(rtf.toStdString()) : rtf;
}

}  // namespace tavren::client::resultentry

#pragma once
// Text from a DICOM file, a database or the HIS is shown as it is written. Qt guesses: a label, a
// message box or a tool tip whose text looks like markup ("<b>", "<script>", "&amp;") is drawn as
// rich text, so a patient named "<b>Bob</b>" would show in bold and lose what looks like a tag.
//
// The suite takes the guess away in one place. Once an application object exists, every label of
// every window (a message box's text included) is made plain text when it is first polished, and
// a tool tip that Qt would take for markup is shown with its characters escaped. A label that
// means markup on purpose (a link) says so with setTextFormat(Qt::RichText) and keeps it.

#include <QString>

class QLabel;

namespace tavren::ui {

// Installs the rule on the running application; it installs itself when this library is loaded,
// so a program calls it only to be explicit. Calling it again changes nothing.
void keepTextPlain();
// A tool tip as Qt draws it literally: the text itself, or its escaped form where Qt would guess
// markup.
QString plainToolTip(const QString& text);

}  // namespace tavren::ui

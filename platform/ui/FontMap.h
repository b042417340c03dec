#pragma once
// The fonts the forms and printed pages name are Windows families; Debian has metric-compatible
// stand-ins for them. Every window, report and printed page asks this one map, so a text laid out
// for "Arial" keeps its width wherever it is drawn.

#include <QFont>
#include <QString>

namespace tavren::ui {

// The installed family that stands in for `named` ("Arial" -> "Liberation Sans", "Calibri" ->
// "Carlito", ...), compared without regard to case; any other name comes back trimmed, as given.
QString InstalledFontFamily(const QString& named);

// A font of the family a form names, at `points`, in its installed stand-in. The named family
// stays behind it as a fallback, so a machine that has the original still uses it.
QFont FormFont(const QString& named, int points, bool bold = false);

}  // namespace tavren::ui

#pragma once
// modGeneral and modXCopy: the small helpers every client window calls (window size and place
// kept in the settings store, a token splitter, file and folder names, always-on-top, grid output
// as text or HTML, a colour converter, a text inserter, making the folders of a path).

#include <QString>

class QWidget;

namespace tavren::client {

class FlexGrid;

// Width, Height, Left, Top and WinState of a window under "PACS"/"WindowSize", keyed by its
// caption ("<caption> Width" ...), sizes and places in twips (15 per pixel). A window with a
// fixed border (property "BorderStyle" 1, or a fixed size) never gets its size back.
// RestoreFormSize ignores every failure; SaveFormSize throws ClientError when a write fails.
void RestoreFormSize(QWidget* form);
void SaveFormSize(QWidget* form);

// The text before the first Delimiter (exact comparison); Text keeps what follows it. Without the
// delimiter, or with an empty one, the whole text comes back and Text becomes empty.
QString NextToken(QString& text, const QString& delimiter);
// The part after the last "\" ("C:\a\" gives "a": an empty last part does not count).
QString FileNameOfPath(const QString& path);
// " ", "'" and "." become "_", "/" goes; everything else stays.
QString SafeName(const QString& text);
// Keeps the window above the others (or not), where it is and at its size.
void KeepOnTop(QWidget* window, bool onTop);
// KeepOnTop, and either way the window moves to the screen's top left corner, keeping its size.
void SetTopMost(QWidget* window, bool onTop);
// One line per grid row into the log window, cells 24 characters wide at 25-character steps.
void GridToLogText(const FlexGrid& grid);
// The grid as an HTML table in "output.html" under the cache folder (a new file, or appended);
// cell texts are escaped and every cell takes the background of its row's sixth cell, when there
// is one. Failures are shown in a message box. Returns the file's path.
QString GridToHTML(FlexGrid& grid, bool append);
// "255" gives "FF0000": the platform's BGR colour number as HTML's RGB digits; 0 gives "".
QString ColorToHTML(const QString& colorText);
// Inserts Text into Line after its first Pos characters (Pos past the end appends).
void PutText(QString& line, const QString& text, int pos);

// Creates every folder level of Path up to its last separator ("C:\a\b\" makes a and a\b under
// the drive's directory; "/x/y/" makes /x and /x/y). Failures are silent: the caller finds out
// when it writes.
void MakePath(const QString& path);

// A folder setting as a native folder: a drive-form value ("D:\Cache") through the drive map,
// anything else as written. Empty when a drive-form value is refused.
QString NativeFolder(const QString& value);

}  // namespace tavren::client

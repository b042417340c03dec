#pragma once
// The suite's rich text: results, templates and HIS results are kept as RTF, and the text boxes
// that show them hold a QTextDocument. This is the one reader and writer between the two.
//
// Read: groups, font and colour tables, paragraphs and their alignment and indents, line breaks
// and tabs, bold, italic, underline, strike, size, font and colour, 8-bit characters in the
// document's code page (or in the code page of the font's character set), \u characters, and
// tables. Everything else is skipped. Any input gives a document: broken or hostile RTF gives
// what could be read of it, in bounded time and memory.
//
// Written RTF is 7-bit: characters outside ASCII as \'hh where Windows-1252 has them, else as \u
// with a "?" fallback. Lengths are twips in RTF and pixels at 96 dpi in the document
// (15 twips to the pixel).

#include <QString>
#include <QStringView>

#include <string>
#include <string_view>

class QTextDocument;

namespace tavren::text {

inline constexpr double kTwipsPerPixel = 15.0;

// Replaces the content of `doc` with the RTF text. Returns false when `rtf` is not RTF at all (it
// does not start with "{\rtf"); `doc` then holds it as plain text, read as UTF-8 when it is valid
// UTF-8 and as Windows-1252 otherwise.
bool ReadRtf(std::string_view rtf, QTextDocument& doc);

// The document as RTF.
std::string WriteRtf(const QTextDocument& doc);

// The plain text of an RTF text, as QTextDocument::toPlainText gives it.
QString RtfToPlainText(std::string_view rtf);

// `text` as it goes into the body of an RTF text so that a reader shows it literally: "\", "{"
// and "}" escaped, tabs as \tab, line separators as \line, paragraph breaks as \par, other
// characters outside ASCII as \'hh or \uN?.
std::string RtfEscape(QStringView text);

}  // namespace tavren::text

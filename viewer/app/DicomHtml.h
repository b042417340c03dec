#pragma once
// The HTML report of a DICOM file: a page listing the data set's top-level elements with the
// patient and study lines, and a folder of JPEG pictures of its frames.

#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

namespace tavren::imaging {
class MCDicomFile;
}

namespace tavren::viewer {

// Writes FOLDER/NAME.html and FOLDER/NAME_files/NAME_0001.jpg and onwards, one picture per frame
// that is not null (numbered over the pictures written). Nothing without a file object; the error
// box "I cannot create file   " when the page cannot be written.
void WriteDicomHtml(const std::string& folder, const std::string& name, imaging::MCDicomFile* file,
                    const std::vector<QImage>& frames, std::int32_t quality);

// A value as the exported page writes it, whatever the page's code page: every character, ASCII
// too, as its closed decimal reference "&#N;" (one for a character beyond the 16-bit range, not
// two halves), "&nbsp;" for none, so that any HTML or XML reader takes the page.
std::string HtmlValueText(const std::string& utf8);
// A value as the header comparison report writes it: every character, ASCII too, as its decimal
// reference "&#N" with no closing semicolon (one reference for a character beyond the
// 16-bit range, not two halves), "&nbsp" for an empty value. Browsers read both forms.
std::string HtmlCharacterReferences(const std::string& utf8);
// &, <, >, " and ' as entities.
std::string HtmlEscape(const std::string& text);

}  // namespace tavren::viewer

// The merge, the row classes and the HTML report of the file comparison.
#include "viewer/header/FileComparison.h"

#include "viewer/app/DicomHtml.h"

#include "platform/files/SafeWrite.h"

#include <QFile>
#include <QString>

#include <cstdio>

namespace tavren::header {

namespace {

// The order by group, then element, in which MergeTags expects both lists to be sorted already.
bool Less(const MCDicomTag& a, const MCDicomTag& b) {
    return a.group != b.group ? a.group < b.group : a.element < b.element;
}

// The charset must be that of the file the tag comes from, because the value's bytes are decoded
// with it.
std::string ValueCell(MCDicomTag* tag, const std::string& charset) {
    const std::string text = tag->GetValueText(charset);
    return viewer::HtmlCharacterReferences(text);
}

}  // namespace

// Walks both sorted lists side by side and always takes the smaller tag. Left (0008,0060),
// (0010,0010) and right (0010,0010), (0028,0010) give three rows: left only, both, right only. A
// null list counts as empty. The rows point into the lists, which must outlive them unchanged.
std::vector<ComparisonRow> MergeTags(const TagVector* left, const TagVector* right) {
    std::vector<ComparisonRow> rows;
    const std::size_t nl = left ? left->size() : 0, nr = right ? right->size() : 0;
    std::size_t i = 0, j = 0;
    while (i < nl || j < nr) {
        MCDicomTag* l = i < nl ? (*left)[i].get() : nullptr;
        MCDicomTag* r = j < nr ? (*right)[j].get() : nullptr;
        // Empty slots are stepped over first, so below this point a null pointer means that its
        // side is used up.
        if (i < nl && !l) { ++i; continue; }
        if (j < nr && !r) { ++j; continue; }
        // Both sides advance together, so repeated tags pair up one to one: two on the left
        // against one on the right give a pair and then a row for the left alone.
        if (l && r && l->group == r->group && l->element == r->element) {
            rows.push_back({l->group, l->element, l, r});
            ++i, ++j;
        } else if (l && (!r || Less(*l, *r))) {
            rows.push_back({l->group, l->element, l, nullptr});
            ++i;
        } else {
            // Reached when the left side is used up or the right tag is smaller; the right tag is
            // not null in either case.
            rows.push_back({r->group, r->element, nullptr, r});
            ++j;
        }
    }
    return rows;
}

// Only a row with both tags needs a comparison of values; otherwise the side that is present
// decides the class.
RowDifference ClassifyRow(const ComparisonRow& row, MCDicomFile* leftFile, MCDicomFile* rightFile) {
    if (row.left && row.right)
        return MCDicomFile::CompareTags(leftFile, row.left, rightFile, row.right) ? RowDifference::Equal
                                                                                  : RowDifference::Different;
    return row.left ? RowDifference::LeftOnly : RowDifference::RightOnly;
}

// A missing tag gives an empty text, and an undefined length is shown by its hexadecimal marker
// instead of a decimal number.
std::string LengthText(const MCDicomTag* tag) {
    if (!tag) return {};
    if (tag->IsUndefinedLength()) return "FFFFFFFF";
    // Unsigned: a value of 2 GiB or more has no negative length.
    return std::to_string(tag->GetLength());
}

// Gives a form that ParseTagText reads back, such as "0010, 0020": ten characters and the
// terminator fit the buffer.
std::string TagText(std::uint16_t group, std::uint16_t element) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X, %04X", group, element);
    return text;
}

bool ParseTagText(const std::string& text, std::uint16_t& group, std::uint16_t& element) {
    unsigned g = 0, e = 0;
    // Each number ends after four characters at the latest and a comma must follow, so "00080060"
    // fails at its fifth character. The outputs are assigned only after both numbers were read,
    // which leaves the caller's values alone on failure.
    if (std::sscanf(text.c_str(), "%4X, %4X", &g, &e) != 2 && std::sscanf(text.c_str(), "%4X,%4X", &g, &e) != 2)
        return false;
    group = static_cast<std::uint16_t>(g);
    element = static_cast<std::uint16_t>(e);
    return true;
}

std::string ComparisonReportHtml(MCDicomFile* leftFile, const std::string& leftPath, MCDicomFile* rightFile,
                                 const std::string& rightPath) {
    if (!leftFile || !rightFile) return {};
    std::string p;
    p += "<HTML>\n<HEAD>\n<TITLE>File comparison</TITLE>\n";
    p += "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"/>\n";
    p += "<STYLE type=\"text/css\">\n<!--\n\nTABLE{\n\tfont-family : Verdana;\n\tfont-weight : normal;\n"
         "\ttext-decoration : none;\n\tfont-size:90%;\n}\n-->\n</STYLE>\n";
    p += "</HEAD>\n";
    p += "\n<BODY bgcolor=\"#dedeff\">";
    p += "\n<HR><H3 ALIGN=\"left\"><FONT face=\"Verdana\">Left File: " + viewer::HtmlEscape(leftPath) + "</FONT></H3>";
    p += "\n<H3 ALIGN=\"left\"><FONT face=\"Verdana\">Right File: " + viewer::HtmlEscape(rightPath) +
         "</FONT></H3><HR><BR>";
    p += "\n<TABLE BORDER=\"1\" bordercolor=\"#666666\" rules=\"rows,columns\" cellpadding=\"5\" cellspacing=\"0\">";
    p += "\n<TBODY>";
    p += "\n<TR bgcolor=\"#96aeff\">";
    // Seven columns: three shared ones, then length and value of the left file, then of the right.
    // Every row below has to fill all seven.
    for (const char* title : {"Group, Element", "Tag Description", "VR", "Length", "Value", "Length", "Value"})
        p += std::string("\n<TD ALIGN=\"center\">") + "<B>" + title + "</B>" + "</TD>";
    p += "\n</TR>";

    // Each file declares its own character set, so one file's must not be used for the other's
    // values.
    const std::string leftCharset = leftFile->dicom.GetSpecificCharacterSet();
    const std::string rightCharset = rightFile->dicom.GetSpecificCharacterSet();
    const std::vector<ComparisonRow> rows = MergeTags(&leftFile->dicom.Tags(), &rightFile->dicom.Tags());
    for (const ComparisonRow& row : rows) {
        // The description and VR cells are shared, and the left tag supplies them whenever there
        // is one.
        MCDicomTag* t = row.left ? row.left : row.right;
        char number[16];
        std::snprintf(number, sizeof number, "%04X,%04X", row.group, row.element);
        p += "\n<TR bgcolor=\"#ffffee\">";
        p += std::string("\n<TD>") + number + "</TD>";
        p += "\n<TD>" + viewer::HtmlEscape(t->GetDescription()) + "</TD>";
        p += "\n<TD>" + viewer::HtmlEscape(t->GetVR()) + "</TD>";
        if (row.left && row.right) {
            // One opening cell tag serves all four cells, so a differing pair is coloured on both
            // sides, lengths included.
            const std::string s = MCDicomFile::CompareTags(leftFile, row.left, rightFile, row.right)
                                      ? "\n<TD>"
                                      : "\n<TD bgcolor=\"#ffdddd\">";
            p += s + LengthText(row.left) + "</TD>" + s + ValueCell(row.left, leftCharset) + "</TD>";
            p += s + LengthText(row.right) + "</TD>" + s + ValueCell(row.right, rightCharset) + "</TD>";
        } else if (row.left) {
            const std::string s = "\n<TD bgcolor=\"#ddffdd\">";
            p += s + LengthText(row.left) + "</TD>" + s + ValueCell(row.left, leftCharset) + "</TD>";
            // Two blank cells hold the right file's place; the branch for the right file puts them
            // first instead.
            p += "\n<TD>&nbsp</TD>\n<TD>&nbsp</TD>";
        } else {
            const std::string s = "\n<TD bgcolor=\"#bbeeff\">";
            p += "\n<TD>&nbsp</TD>\n<TD>&nbsp</TD>";
            p += s + LengthText(row.right) + "</TD>" + s + ValueCell(row.right, rightCharset) + "</TD>";
        }
        p += "\n</TR>";
    }
    p += "\n</TBODY>\n</TABLE>\n<BR><BR>\n<BR><BR><HR><BR><BR>\n</BODY>\n</HTML>";

    // The page has always been written in text mode: every line feed is stored as CR LF.
    std::string out;
    // Leaves an eighth more room for the added carriage returns; the string still grows if that is
    // too little.
    out.reserve(p.size() + p.size() / 8);
    for (char c : p) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

bool WriteComparisonReport(const std::string& outPath, MCDicomFile* leftFile, const std::string& leftPath,
                           MCDicomFile* rightFile, const std::string& rightPath) {
    // Covers building the page as well as writing it, so a standard exception from either becomes
    // a plain false.
    try {
        const std::string page = ComparisonReportHtml(leftFile, leftPath, rightFile, rightPath);
        if (!files::writeFileSafely(outPath, page)) return false;
        // Adds owner access to the permissions the saved file already has, so the other bits stay
        // as they are.
        QFile::setPermissions(QString::fromStdString(outPath),
                              QFile::permissions(QString::fromStdString(outPath)) | QFile::WriteOwner |
                                  QFile::ReadOwner);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace tavren::header

/*
 * Writes a DICOM file out as one HTML page with its frames as JPEG pictures in a folder beside it.
 * WriteDicomHtml gathers the whole page in a string: a heading with patient and study, a table row
 * for each data element, then a small table for each frame that is not null. The page is saved
 * first, with its line ends turned to CR LF, and the pictures follow. Header and element values go
 * in as numeric character references, while names, descriptions and VRs are only escaped.
 */
#include "viewer/app/DicomHtml.h"

#include "viewer/app/ExportHelpers.h"
#include "viewer/app/ViewerMessages.h"
#include "viewer/imaging/MCDicomFile.h"

#include <cstdio>
#include <filesystem>

namespace tavren::viewer {

namespace {

// The next code point of UTF-8 text; a byte that starts no valid sequence stands for itself.
std::uint32_t NextCodePoint(const std::string& s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  // The lead byte tells how many bytes follow. ASCII and a stray continuation byte both give 0 and
  // are returned as they are.
  const std::size_t extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
  // A sequence cut off by the end of the text also counts as a single byte. Each path moves `i`
  // forward by at least one, which the callers' loops need to end.
  if (extra == 0 || i + extra >= s.size()) {
    ++i;
    return c;
  }
  // The mask keeps the lead byte's own bits: 0x1F, 0x0F or 0x07 for one, two or three further
  // bytes. For C3 A9 that leaves 3, and 3 * 64 + 41 gives 233.
  std::uint32_t cp = c & (0x3Fu >> extra);
  for (std::size_t k = 1; k <= extra; ++k) {
    // Only the lead byte is used up when the sequence breaks off, so the byte that broke it is
    // read afresh by the next call.
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return c;
    }
    cp = (cp << 6) | (byte(i + k) & 0x3Fu);
  }
  i += extra + 1;
  return cp;
}

std::string WithCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    // Expects bare line feeds; text that already had CR LF would come out with the CR doubled.
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// SavePicture gives back an empty text on success, which becomes true here.
bool SaveJpeg(const QImage& image, const std::string& path, std::int32_t quality) {
  std::string format;
  if (GetEncoderClsid("image/jpeg", format) < 0) return false;
  return SavePicture(image, path, format, quality).empty();
}

}  // namespace

// Each code point is written as a number, so 'A' becomes "&#65;" and '<' becomes "&#60;", which is
// shown and not read as a tag. An empty value gives a blank that keeps the table cell from being
// empty.
std::string HtmlValueText(const std::string& utf8) {
  if (utf8.empty()) return "&nbsp;";
  std::string out;
  out.reserve(utf8.size() * 6);
  for (std::size_t i = 0; i < utf8.size();) out += "&#" + std::to_string(NextCodePoint(utf8, i)) + ';';
  return out;
}

// Like HtmlValueText but without the closing semicolons: "AB" gives "&#65&#66", where the next '&'
// ends the number before it.
std::string HtmlCharacterReferences(const std::string& utf8) {
  if (utf8.empty()) return "&nbsp";
  std::string out;
  out.reserve(utf8.size() * 5);
  for (std::size_t i = 0; i < utf8.size();) out += "&#" + std::to_string(NextCodePoint(utf8, i));
  return out;
}

// Works byte by byte; the five replaced characters are ASCII, so the longer UTF-8 sequences pass
// through unchanged. Quotes are replaced too, because the result is also used inside an attribute.
std::string HtmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

void WriteDicomHtml(const std::string& folder, const std::string& name, imaging::MCDicomFile* file,
                    const std::vector<QImage>& frames, std::int32_t quality) {
  if (!file) return;
  dicom::MCDicom& ds = file->dicom;
  std::string base = folder;
  // An empty folder stays empty, so that the paths are relative and do not start at the root.
  if (!base.empty() && base.back() != '/') base += '/';
  const std::string imageFolder = base + name + "_files";
  std::error_code ignored;
  // The error is dropped because a folder left by an earlier export may well be there. Only this
  // last level is made.
  std::filesystem::create_directory(imageFolder, ignored);

  // The escaped name is for the page's text only; the paths on disk are built from `name` itself.
  const std::string shownName = HtmlEscape(name);
  std::string out;
  out += "<HTML>\n<HEAD>\n<TITLE>" + shownName + "</TITLE>\n";
  out += "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"/>\n";
  out += "<STYLE type=\"text/css\">\n<!--\n\nTABLE{\n\tfont-family : Verdana;\n\tfont-weight : normal;\n"
         "\ttext-decoration : none;\n\tfont-size:90%;\n}\n-->\n</STYLE>\n";
  out += "</HEAD>\n";
  out += "\n<BODY bgcolor=\"#dedeff\">";
  out += "\n<HR><H2 ALIGN=\"left\"><FONT face=\"Verdana\">File: " + shownName + "</FONT></H2>";
  out += "<FONT face=\"Verdana\" size=\"+1\">";
  const std::pair<const char*, std::string> lines[] = {{"Patient Name: ", ds.GetPatientName()},
                                                       {"Study ID: ", ds.GetStudyID()},
                                                       {"Study Date: ", ds.GetStudyDate()}};
  for (const auto& [label, value] : lines) out += std::string(label) + HtmlValueText(value) + "<BR>\n";
  out += "</FONT>";
  out += "\n<HR><BR><BR>";
  out += "\n<TABLE width=\"90%\" BORDER=\"1\" bordercolor=\"#666666\" rules=\"rows,columns\" cellpadding=\"5\" "
         "cellspacing=\"0\">";
  out += "\n<TBODY>";
  out += "\n<TR bgcolor=\"#96aeff\">";
  for (const char* heading : {"<B>Group, Element</B>", "<B>Tag Description</B>", "<B>VR</B>", "<B>Length</B>",
                              "<B>Value</B>"})
    out += std::string("\n<TD ALIGN=\"CENTER\">") + heading + "</TD>";
  out += "\n</TR>";

  const std::string charset = ds.GetSpecificCharacterSet();
  int row = 0;
  char text[64];
  for (const auto& element : ds.Tags()) {
    if (!element) continue;
    // `row` counts only the elements written, so the two colours keep alternating past a null
    // entry.
    out += ++row % 2 == 1 ? "\n<TR bgcolor=\"#e8e8e8\">" : "\n<TR bgcolor=\"#c8ffd2\">";
    std::snprintf(text, sizeof text, "%04X,%04X", element->group, element->element);
    out += std::string("\n<TD>") + text + "</TD>";
    out += "\n<TD>" + HtmlEscape(element->GetDescription()) + "</TD>";
    out += "\n<TD>" + HtmlEscape(element->GetVR()) + "</TD>";
    // An undefined length is shown in its hexadecimal form, and other lengths in decimal.
    if (element->IsUndefinedLength()) std::snprintf(text, sizeof text, "FFFFFFFF");
    else std::snprintf(text, sizeof text, "%u", element->GetLength());
    out += std::string("\n<TD>") + text + "</TD>";
    out += "\n<TD>" + HtmlValueText(element->GetValueText(charset)) + "</TD>";
    out += "\n</TR>";
  }
  out += "\n</TBODY>";
  out += "\n</TABLE>";
  out += "\n<BR><BR>";

  // The page is written before its pictures: a page that cannot be written stops the export.
  std::vector<std::pair<const QImage*, std::string>> pictures;
  int n = 0;
  for (const QImage& frame : frames) {
    // Null frames take no number: with the second of three frames null, the pictures are _0001 and
    // _0002.
    if (frame.isNull()) continue;
    ++n;
    out += "\n<TABLE BORDER=\"1\" bordercolor=\"#666666\" rules=\"rows,columns\" cellpadding=\"5\" "
           "cellspacing=\"0\">";
    out += "\n<TBODY>";
    char number[16];
    std::snprintf(number, sizeof number, "_%04d.jpg", n);
    // Keeps a pointer into `frames`, which outlives the list, so no image is copied.
    pictures.emplace_back(&frame, imageFolder + "/" + name + number);
    std::snprintf(text, sizeof text, "Frame : %04d", n);
    out += "\n<TR bgcolor=\"#96aeff\">";
    out += "\n<TD ALIGN=\"CENTER\">";
    out += text;
    out += "\n</TD>";
    out += "\n</TR>";
    out += "\n<TR>";
    out += "\n<TD ALIGN=\"CENTER\">";
    // The link is relative to the page, so the page and its picture folder can be moved together.
    out += "<IMG SRC=\"" + HtmlEscape(name + "_files/" + name + number) + "\">";
    out += "\n</TD>";
    out += "\n</TR>";
    out += "\n</TBODY>";
    out += "\n</TABLE>";
    out += "\n<BR>";
  }
  out += "\n<BR><BR><HR><BR><BR>";
  out += "\n</BODY>";
  out += "\n</HTML>";

  // An empty result means the page was saved. Anything else is reported, and no picture is
  // written.
  if (!SaveFileBytes(base + name + ".html", WithCrLf(out)).empty()) {
    ShowErrorBox("I cannot create file   ");
    return;
  }
  // A picture that cannot be saved is not reported; the page still refers to it.
  for (const auto& [frame, path] : pictures) SaveJpeg(*frame, path, quality);
}

}  // namespace tavren::viewer

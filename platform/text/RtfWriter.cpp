// QTextDocument to RTF, in the shape the reader takes back: paragraphs joined by \par, each run
// in its own group with its whole format, tables as rows that each carry their definition.

#include "Rtf.h"

#include "CodePage.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <cmath>
#include <unordered_map>
#include <vector>

namespace tavren::text {
namespace {

// Width of a column whose width the document leaves open, as the table builder's default.
constexpr int kDefaultColumnTwips = 1600;
// Text width of a letter page with one-inch margins, for widths given as a percentage.
constexpr double kTextWidthTwips = 9360;

// Windows-1252 byte of each character of its upper half.
const std::unordered_map<char32_t, unsigned char>& Cp1252Upper() {
  static const auto table = [] {
    std::unordered_map<char32_t, unsigned char> t;
    for (int b = 0x80; b <= 0xFF; ++b) {
      QString s = QString::fromStdString(SystemToUtf8(std::string(1, static_cast<char>(b))));
      if (s.size() == 1 && s[0] != QChar::ReplacementCharacter)
        t[s[0].unicode()] = static_cast<unsigned char>(b);
    }
    return t;
  }();
  return table;
}

void AppendUnicodeUnit(std::string& out, char16_t unit) {
  out += "\\u";
  out += std::to_string(static_cast<int16_t>(unit));
  out += '?';
}

int Twips(double pixels) { return static_cast<int>(std::lround(pixels * kTwipsPerPixel)); }

// Writes the body first and gathers fonts and colours on the way, since the header's tables can
// only be complete after that. An object is good for one run(), because body_ is appended to and
// not cleared.
class Writer {
 public:
  explicit Writer(const QTextDocument& doc) : doc_(doc) {
    QFont font = doc.defaultFont();
    defaultFamily_ = font.family();
    // pointSizeF() is -1 for a font sized in pixels; 12 points then stand in.
    defaultPoints_ = font.pointSizeF() > 0 ? font.pointSizeF() : 12.0;
    // Index 0 has to be the default family, because the header says \deff0.
    fonts_.push_back(defaultFamily_);
  }

  std::string run() {
    writeFrame(doc_.rootFrame());
    std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl";
    for (size_t i = 0; i < fonts_.size(); ++i) {
      out += "{\\f" + std::to_string(i) + "\\fnil\\fcharset0 " + RtfEscape(fonts_[i]) + ";}";
    }
    // The lone ';' is entry 0, the automatic colour, so the entries of colors_ start at 1, as
    // colorIndex() counts them.
    out += "}\r\n{\\colortbl ;";
    for (const QColor& c : colors_) {
      out += "\\red" + std::to_string(c.red()) + "\\green" + std::to_string(c.green()) + "\\blue" +
             std::to_string(c.blue()) + ";";
    }
    out += "}\r\n";
    out += body_;
    out += "}\r\n";
    return out;
  }

 private:
  void writeFrame(QTextFrame* frame) {
    std::vector<QTextFrame::iterator> items;
    // Collected first so that each item can see its successor: \par goes between items, not after
    // the last one, where it would add an empty paragraph.
    for (auto it = frame->begin(); !it.atEnd(); ++it) items.push_back(it);
    for (size_t i = 0; i < items.size(); ++i) {
      QTextFrame* child = items[i].currentFrame();
      bool nextIsFrame = i + 1 < items.size() && items[i + 1].currentFrame();
      if (child) {
        if (auto* table = qobject_cast<QTextTable*>(child)) {
          writeTable(table);
        } else {
          writeFrame(child);
          if (i + 1 < items.size()) body_ += "\\par\r\n";
        }
        // A table needs no \par after it, as \row already ends its last row.
        continue;
      }
      // length() counts the block separator, so an empty block has length 1.
      QTextBlock block = items[i].currentBlock();
      // The block before a table exists in every document; an empty one at the start is no
      // paragraph of the text.
      if (i == 0 && nextIsFrame && block.length() <= 1) continue;
      writeParagraph(block, false);
      if (i + 1 < items.size()) body_ += "\\par\r\n";
    }
  }

  void writeParagraph(const QTextBlock& block, bool inTable) {
    QTextBlockFormat f = block.blockFormat();
    // \pard resets the paragraph format, so zero indents and left alignment need no code, but
    // \intbl must be repeated for each paragraph of a cell.
    body_ += "\\pard";
    if (inTable) body_ += "\\intbl";
    Qt::Alignment a = f.alignment() & Qt::AlignHorizontal_Mask;
    if (a & Qt::AlignHCenter) body_ += "\\qc";
    else if (a & (Qt::AlignRight | Qt::AlignTrailing)) body_ += "\\qr";
    else if (a & Qt::AlignJustify) body_ += "\\qj";
    if (int li = Twips(f.leftMargin())) body_ += "\\li" + std::to_string(li);
    if (int ri = Twips(f.rightMargin())) body_ += "\\ri" + std::to_string(ri);
    if (int fi = Twips(f.textIndent())) body_ += "\\fi" + std::to_string(fi);
    body_ += ' ';
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      QTextFragment fragment = it.fragment();
      if (!fragment.isValid()) continue;
      body_ += '{';
      body_ += formatCodes(fragment.charFormat());
      // The space ends the last control word; without it, a run starting with a digit would be
      // read as part of the \fs or \cf number.
      body_ += ' ';
      body_ += RtfEscape(fragment.text());
      body_ += '}';
    }
  }

  std::string formatCodes(const QTextCharFormat& f) {
    std::string codes;
    if (f.fontWeight() > QFont::Medium) codes += "\\b";
    if (f.fontItalic()) codes += "\\i";
    if (f.fontUnderline()) codes += "\\ul";
    if (f.fontStrikeOut()) codes += "\\strike";
    QString family = defaultFamily_;
    if (f.hasProperty(QTextFormat::FontFamilies)) {
      QStringList families = f.fontFamilies().toStringList();
      if (!families.isEmpty() && !families.front().isEmpty()) family = families.front();
    }
    codes += "\\f" + std::to_string(fontIndex(family));
    double points = f.fontPointSize() > 0 ? f.fontPointSize() : defaultPoints_;
    // \fs counts half points, so 10.5 points become \fs21.
    codes += "\\fs" + std::to_string(std::lround(points * 2));
    if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush) {
      codes += "\\cf" + std::to_string(colorIndex(f.foreground().color()));
    }
    return codes;
  }

  size_t fontIndex(const QString& family) {
    for (size_t i = 0; i < fonts_.size(); ++i)
      if (fonts_[i] == family) return i;
    fonts_.push_back(family);
    return fonts_.size() - 1;
  }

  // rgb() leaves out alpha, so colours that differ only in transparency share an entry. The result
  // is one above the vector index: the first colour stored returns 1.
  size_t colorIndex(const QColor& color) {
    QRgb rgb = color.rgb();
    for (size_t i = 0; i < colors_.size(); ++i)
      if (colors_[i].rgb() == rgb) return i + 1;
    colors_.push_back(color);
    return colors_.size();
  }

  void writeTable(QTextTable* table) {
    QTextTableFormat format = table->format();
    int left = Twips(format.leftMargin());
    QList<QTextLength> constraints = format.columnWidthConstraints();
    std::string definition = "\\trowd";
    Qt::Alignment a = format.alignment() & Qt::AlignHorizontal_Mask;
    if (a & Qt::AlignHCenter) definition += "\\trqc";
    else if (a & (Qt::AlignRight | Qt::AlignTrailing)) definition += "\\trqr";
    definition += "\\trgaph108\\trleft" + std::to_string(left);
    // \cellx gives the right edge of a cell, not its width, so widths add up from the left margin:
    // two open columns at margin 0 give 1600 and 3200. A column of 25 percent adds 2340.
    int boundary = left;
    for (int c = 0; c < table->columns(); ++c) {
      int width = kDefaultColumnTwips;
      if (c < constraints.size()) {
        const QTextLength& l = constraints[c];
        if (l.type() == QTextLength::FixedLength) width = Twips(l.rawValue());
        else if (l.type() == QTextLength::PercentageLength)
          width = static_cast<int>(std::lround(l.rawValue() / 100.0 * kTextWidthTwips));
      }
      boundary += width;
      definition += "\\cellx" + std::to_string(boundary);
    }
    for (int r = 0; r < table->rows(); ++r) {
      body_ += definition;
      body_ += "\r\n";
      for (int c = 0; c < table->columns(); ++c) {
        QTextTableCell cell = table->cellAt(r, c);
        // cellAt() returns the same merged cell for each position it covers, and row() and
        // column() name its top left one. The other positions still need an empty cell, so that
        // the row has as many \cell as \cellx.
        if (cell.row() != r || cell.column() != c) {
          body_ += "\\pard\\intbl \\cell ";  // covered by a merged cell
          continue;
        }
        // Blocks of a table nested in the cell are written as paragraphs of the cell.
        bool first = true;
        for (QTextBlock b = doc_.findBlock(cell.firstPosition());
             b.isValid() && b.position() <= cell.lastPosition(); b = b.next()) {
          if (!first) body_ += "\\par ";
          first = false;
          writeParagraph(b, true);
        }
        body_ += "\\cell ";
      }
      body_ += "\\row\r\n";
    }
  }

  const QTextDocument& doc_;
  QString defaultFamily_;
  double defaultPoints_ = 12.0;
  std::vector<QString> fonts_;
  std::vector<QColor> colors_;
  std::string body_;
};

}  // namespace

std::string RtfEscape(QStringView text) {
  std::string out;
  out.reserve(text.size());
  const auto& upper = Cp1252Upper();
  for (qsizetype i = 0; i < text.size(); ++i) {
    char16_t c = text[i].unicode();
    switch (c) {
      case '\\': out += "\\\\"; continue;
      case '{': out += "\\{"; continue;
      case '}': out += "\\}"; continue;
      case '\t': out += "\\tab "; continue;
      case 0x2028: out += "\\line "; continue;
      case '\r':
        // Of a CR LF pair only the LF writes \par, so the pair makes one paragraph break.
        if (i + 1 < text.size() && text[i + 1] == u'\n') continue;
        out += "\\par ";
        continue;
      case '\n': case 0x2029: out += "\\par "; continue;
      case 0xFFFC: continue;  // an embedded object's place holder
    }
    if (c < 0x20) continue;
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    // Two hex digits name the Windows-1252 byte: é (U+00E9) becomes \'e9 and the euro sign \'80.
    if (auto it = upper.find(c); it != upper.end()) {
      static const char hex[] = "0123456789abcdef";
      out += "\\'";
      out += hex[it->second >> 4];
      out += hex[it->second & 15];
      continue;
    }
    AppendUnicodeUnit(out, c);  // surrogate pairs go unit by unit, as readers expect them
  }
  return out;
}

std::string WriteRtf(const QTextDocument& doc) { return Writer(doc).run(); }

}  // namespace tavren::text

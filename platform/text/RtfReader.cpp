// RTF to QTextDocument. One pass over the bytes with a bounded stack of group states; the text
// goes into the document through a cursor as it is read.

#include "Rtf.h"

#include "CodePage.h"

#include <QColor>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace tavren::text {
namespace {

// Deeper groups are read for their braces only; their content is dropped.
constexpr size_t kMaxDepth = 128;
// endFontEntry drops new font numbers once this many are known, but one already in the map can
// still be redefined.
constexpr size_t kMaxFonts = 1024;
// Entries past this are parsed and not stored, so a \cf that names one finds no colour and leaves
// the text's foreground unset.
constexpr size_t kMaxColors = 1024;
constexpr int kMaxColumns = 63;  // the most a word processor's table row holds
// Cells of one table; a hostile text could otherwise make millions of empty cells from a few
// bytes per row. Rows beyond it go into the last row.
constexpr int kMaxCells = 10000;
constexpr int kMaxTwips = 31680;  // 22 inches, the widest page
constexpr int kDefaultHalfPoints = 24;

// Where deliver sends decoded text: into the document, nowhere, into the font name being built, or
// through the colour table, where just the semicolons count.
enum class Dest { Text, Skip, FontTable, ColorTable };

// The formatting in force in one group. An opening brace copies the parent's state and a closing
// brace drops the copy, so changes end with their group; whatever must outlive a group is a field
// of Reader instead.
struct State {
  Dest dest = Dest::Text;
  bool bold = false, italic = false, underline = false, strike = false;
  int halfPoints = kDefaultHalfPoints;
  int font = -1;  // -1: the document's default font
  int color = 0;
  int uc = 1;
  Qt::Alignment align = Qt::AlignLeft;
  int leftIndent = 0, rightIndent = 0, firstIndent = 0;
  bool inTable = false;

  void resetCharacter() {
    bold = italic = underline = strike = false;
    halfPoints = kDefaultHalfPoints;
    font = -1;
    color = 0;
  }
  // Clearing inTable matters beyond formatting: the next content without \intbl makes prepare
  // close the table.
  void resetParagraph() {
    align = Qt::AlignLeft;
    leftIndent = rightIndent = firstIndent = 0;
    inTable = false;
  }
};

struct Font {
  QString name;
  std::string codePage;  // empty: the document's
};

struct RowDefinition {
  // Right edges of the cells, measured from the same origin as `left`; startTable turns the
  // differences into widths.
  std::vector<int> boundaries;  // \cellx, twips
  int left = 0;
  Qt::Alignment align = Qt::AlignLeft;
};

// Code page of a font's character set (\fcharset).
std::string CharsetCodePage(int charset) {
  switch (charset) {
    case 77: return "MACINTOSH";
    case 128: return "CP932";
    case 129: return "CP949";
    case 130: return "JOHAB";
    case 134: return "CP936";
    case 136: return "CP950";
    case 161: return "CP1253";
    case 162: return "CP1254";
    case 163: return "CP1258";
    case 177: return "CP1255";
    case 178: return "CP1256";
    case 186: return "CP1257";
    case 204: return "CP1251";
    case 222: return "CP874";
    case 238: return "CP1250";
    case 254: return "CP437";
    case 255: return "CP850";
    default: return {};  // ANSI, default, symbol: the document's
  }
}

int ClampTwips(int v) { return std::clamp(v, -kMaxTwips, kMaxTwips); }

// Words whose group holds no text of the document.
bool IsSkippedDestination(std::string_view w) {
  // The array size must match the list: with too small a number it does not compile. fldinst is
  // listed and fldrslt is not, so a field shows its result and not its instruction.
  static constexpr std::array<std::string_view, 52> kWords = {
      "aftncn",      "aftnsep",  "aftnsepc",   "annotation", "atnauthor", "atnid",
      "author",      "bkmkend",  "bkmkstart",  "buptim",     "comment",   "company",
      "creatim",     "doccomm",  "docvar",     "falt",       "fldinst",   "filetbl",
      "footer",      "footerf",  "footerl",    "footerr",    "footnote",  "ftncn",
      "ftnsep",      "ftnsepc",  "generator",  "header",     "headerf",   "headerl",
      "headerr",     "info",     "keywords",   "listoverridetable",       "listtable",
      "nonshppict",  "object",   "objdata",    "operator",   "pict",      "printim",
      "private",     "revtbl",   "revtim",     "rsidtbl",    "stylesheet", "subject",
      "tc",          "template", "title",      "xe",         "xmlnstbl"};
  return std::find(kWords.begin(), kWords.end(), w) != kWords.end();
}

class Reader {
 public:
  explicit Reader(QTextDocument& doc) : doc_(doc), cursor_(&doc) {}

  // Expects the text after the opening brace, so the first state pushed stands for the outer
  // group. It stays on the stack to the end, which keeps st() valid.
  void run(std::string_view in) {
    in_ = in;
    stack_.push_back(State{});
    // Inside an edit block the cursor does not lay out its block after each insertion, which
    // would make reading a long paragraph quadratic.
    cursor_.beginEditBlock();
    while (pos_ < in_.size()) {
      unsigned char c = static_cast<unsigned char>(in_[pos_++]);
      if (c == '{') {
        group(true);
      } else if (c == '}') {
        if (!group(false)) break;  // the outer group closed: the document ends
      } else if (c == '\\') {
        control();
      } else if (c == '\r' || c == '\n') {
        // Line ends in the source are no text. The collected bytes are not flushed here, so a
        // multi-byte character split across two source lines still decodes whole.
        continue;
      } else if (c == '\t') {
        flush();
        if (consumeFallback()) continue;
        textCharacter(QStringLiteral("\t"));
      } else if (c < 0x20) {
        continue;
      } else {
        if (consumeFallback()) continue;
        // Bytes are collected and decoded as a run, because one byte may be half a character:
        // \'82\'a0 in a CP932 font is one character and would be lost if each byte were decoded
        // alone.
        bytes_.push_back(static_cast<char>(c));
      }
    }
    // The last bytes must reach the document before the open table is closed, or they would land
    // after it instead of in their cell.
    flush();
    finishDocument();
    cursor_.endEditBlock();
  }

 private:
  State& st() { return stack_.back(); }
  bool skipping() const { return overflow_ > 0 || stack_.back().dest == Dest::Skip; }

  // Opens or closes a group; false when the outer group closed.
  bool group(bool open) {
    // The collected bytes belong to the state before the brace: its font picks their code page and
    // its formatting goes with them.
    flush();
    fallback_ = 0;
    if (open) {
      // Groups past the depth limit are only counted, and closing braces use up that count before
      // the stack is popped. Three groups opened at depth 128 make overflow_ 3, and their three
      // closing braces bring it back to 0 with the stack untouched.
      if (overflow_ > 0 || stack_.size() >= kMaxDepth) ++overflow_;
      else stack_.push_back(stack_.back());
      return true;
    }
    if (overflow_ > 0) {
      --overflow_;
      return true;
    }
    if (stack_.size() <= 1) return false;
    Dest closing = stack_.back().dest;
    stack_.pop_back();
    // Stores an entry that ended without a semicolon; after a semicolon fontEntry_ is -1 and
    // nothing is stored. A \* group inside an entry closes as Skip, not FontTable, so the entry
    // around it stays open.
    if (closing == Dest::FontTable) endFontEntry();
    return true;
  }

  // After \u, the next `uc` characters are the fallback for readers without Unicode.
  bool consumeFallback() {
    if (fallback_ <= 0) return false;
    --fallback_;
    return true;
  }

  static bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }

  // Called with pos_ just past the backslash. Reads a word, an optional signed number and one
  // delimiting space, and hands them to controlWord; anything that does not start with a letter
  // goes to symbol.
  void control() {
    if (pos_ >= in_.size()) return;
    char c = in_[pos_];
    if (!isLetter(c)) {
      ++pos_;
      symbol(c);
      return;
    }
    size_t start = pos_;
    while (pos_ < in_.size() && isLetter(in_[pos_])) ++pos_;
    // Longer words exist in no version of the format; their tail is read and ignored.
    std::string_view word = in_.substr(start, std::min<size_t>(pos_ - start, 32));
    bool hasParam = false;
    bool negative = false;
    long long value = 0;
    // The minus belongs to the word only when a digit follows; otherwise it is left to be read as
    // text.
    if (pos_ < in_.size() && in_[pos_] == '-' && pos_ + 1 < in_.size() && isDigit(in_[pos_ + 1])) {
      negative = true;
      ++pos_;
    }
    while (pos_ < in_.size() && isDigit(in_[pos_])) {
      hasParam = true;
      // The value stops growing below 10^11, which fits a long long, while the loop still consumes
      // the remaining digits. The clamp below then brings it into int range.
      if (value < 10000000000LL) value = value * 10 + (in_[pos_] - '0');
      ++pos_;
    }
    // One space ends the word and is not text; a second one is.
    if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
    if (negative) value = -value;
    int param = static_cast<int>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));

    // Handled before the checks for dropped groups and fallback, since the raw data may contain
    // braces and backslashes that would upset the group count wherever they are read.
    if (word == "bin") {
      // Binary data: its length is taken as given, but never past the end of the text.
      flush();
      size_t n = hasParam && param > 0 ? static_cast<size_t>(param) : 0;
      pos_ += std::min(n, in_.size() - pos_);
      return;
    }
    // Text before the word must go out under the old formatting and code page. A word met while
    // fallback characters are due counts as one of them and is not carried out.
    flush();
    if (overflow_ > 0 || consumeFallback()) return;
    controlWord(word, hasParam, param);
  }

  void symbol(char c) {
    switch (c) {
      case '\'': {
        // \'e9 gives 14 * 16 + 9 = 233. Without two hex digits nothing more is consumed and the
        // characters that follow are read as text. There is no flush here, so the byte joins its
        // neighbours for decoding.
        int hi = pos_ < in_.size() ? hexValue(in_[pos_]) : -1;
        int lo = pos_ + 1 < in_.size() ? hexValue(in_[pos_ + 1]) : -1;
        if (hi < 0 || lo < 0) return;
        pos_ += 2;
        if (consumeFallback()) return;
        bytes_.push_back(static_cast<char>(hi * 16 + lo));
        return;
      }
      case '\\': case '{': case '}':
        flush();
        if (consumeFallback()) return;
        bytes_.push_back(c);
        return;
      case '*':
        flush();
        // Skips the group unless a following word, such as \fonttbl, sets another destination. In
        // the outer group it would drop the rest of the document, and past the depth limit st() is
        // an enclosing group's state, so both are left out.
        if (overflow_ == 0 && stack_.size() > 1) st().dest = Dest::Skip;
        return;
      // A backslash before a line end means the same as \par.
      case '\r': case '\n':
        flush();
        if (consumeFallback() || skipping() || st().dest != Dest::Text) return;
        paragraph();
        return;
    }
    flush();
    if (consumeFallback()) return;
    if (c == '~') textCharacter(QString(QChar(0x00A0)));
    else if (c == '_') textCharacter(QString(QChar(0x2011)));
    // "\-" (optional hyphen), "\|", "\:" and the rest show nothing.
  }

  static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // The order of the tests matters: destinations and document settings work anywhere, the two
  // tables then take all remaining words for themselves, formatting follows, and content words are
  // reached only in Text.
  void controlWord(std::string_view w, bool hasParam, int param) {
    State& s = st();
    // \b and \b1 switch on, \b0 switches off.
    bool on = !hasParam || param != 0;
    // Destinations.
    if (w == "fonttbl") { if (stack_.size() > 1) s.dest = Dest::FontTable; return; }
    // Destinations change only a nested group's state, which its closing brace undoes; in the
    // outer group the rest of the text would go with them.
    if (w == "colortbl") { if (stack_.size() > 1) s.dest = Dest::ColorTable; return; }
    if (IsSkippedDestination(w)) { if (stack_.size() > 1) s.dest = Dest::Skip; return; }
    // Document.
    if (w == "ansicpg") { if (hasParam) setCodePage("CP" + std::to_string(param)); return; }
    if (w == "ansi") { codePage_ = std::string(kSystemCodePage); return; }
    if (w == "mac") { codePage_ = "MACINTOSH"; return; }
    if (w == "pc") { codePage_ = "CP437"; return; }
    if (w == "pca") { codePage_ = "CP850"; return; }
    if (w == "deff") { defaultFont_ = param; return; }
    if (w == "uc") { s.uc = std::clamp(param, 0, 16); return; }
    if (w == "u") { if (hasParam) unicode(param); return; }
    // Font and colour tables.
    if (s.dest == Dest::FontTable) {
      if (w == "f") {
        endFontEntry();
        fontEntry_ = param;
      } else if (w == "fcharset") {
        fontCodePage_ = CharsetCodePage(param);
      } else if (w == "cpg") {
        // An unknown code page leaves the one \fcharset gave.
        std::string cp = "CP" + std::to_string(param);
        if (IsKnownCodePage(cp)) fontCodePage_ = cp;
      }
      return;
    }
    if (s.dest == Dest::ColorTable) {
      int v = std::clamp(param, 0, 255);
      if (w == "red") colorRgb_[0] = v, colorSet_ = true;
      else if (w == "green") colorRgb_[1] = v, colorSet_ = true;
      else if (w == "blue") colorRgb_[2] = v, colorSet_ = true;
      return;
    }
    // Character formatting.
    if (w == "plain") { s.resetCharacter(); return; }
    if (w == "b") { s.bold = on; return; }
    if (w == "i") { s.italic = on; return; }
    if (w == "ulnone") { s.underline = false; return; }
    if (w.starts_with("ul") && w != "ulc") { s.underline = on; return; }
    if (w == "strike" || w == "striked") { s.strike = on; return; }
    if (w == "fs") {
      // Sizes are half points: \fs21 is 10.5 pt, and the cap of 3276 is 1638 pt. Zero or a
      // negative size gives the default 12 pt.
      s.halfPoints = param > 0 ? std::min(param, 3276) : kDefaultHalfPoints;
      return;
    }
    if (w == "f") { s.font = param; return; }
    if (w == "cf") { s.color = param; return; }
    // Paragraph formatting.
    if (w == "pard") { s.resetParagraph(); return; }
    if (w == "ql") { s.align = Qt::AlignLeft; return; }
    if (w == "qc") { s.align = Qt::AlignHCenter; return; }
    if (w == "qr") { s.align = Qt::AlignRight; return; }
    if (w == "qj") { s.align = Qt::AlignJustify; return; }
    if (w == "li") { s.leftIndent = ClampTwips(param); return; }
    if (w == "ri") { s.rightIndent = ClampTwips(param); return; }
    if (w == "fi") { s.firstIndent = ClampTwips(param); return; }
    if (w == "intbl") { s.inTable = true; return; }
    // Table rows.
    if (w == "trowd") { row_ = RowDefinition{}; return; }
    if (w == "trqc") { row_.align = Qt::AlignHCenter; return; }
    if (w == "trqr") { row_.align = Qt::AlignRight; return; }
    if (w == "trql") { row_.align = Qt::AlignLeft; return; }
    if (w == "trleft") { row_.left = ClampTwips(param); return; }
    if (w == "cellx") {
      if (row_.boundaries.size() < kMaxColumns) row_.boundaries.push_back(ClampTwips(param));
      return;
    }
    if (skipping() || s.dest != Dest::Text) return;
    // Content.
    if (w == "par" || w == "page" || w == "sect") paragraph();
    else if (w == "line") textCharacter(QString(QChar(QChar::LineSeparator)));
    else if (w == "tab") textCharacter(QStringLiteral("\t"));
    else if (w == "cell") cell();
    else if (w == "row") rowEnd();
    else if (w == "emdash") textCharacter(QString(QChar(0x2014)));
    else if (w == "endash") textCharacter(QString(QChar(0x2013)));
    else if (w == "emspace") textCharacter(QString(QChar(0x2003)));
    else if (w == "enspace") textCharacter(QString(QChar(0x2002)));
    else if (w == "bullet") textCharacter(QString(QChar(0x2022)));
    else if (w == "lquote") textCharacter(QString(QChar(0x2018)));
    else if (w == "rquote") textCharacter(QString(QChar(0x2019)));
    else if (w == "ldblquote") textCharacter(QString(QChar(0x201C)));
    else if (w == "rdblquote") textCharacter(QString(QChar(0x201D)));
  }

  void setCodePage(const std::string& cp) {
    if (IsKnownCodePage(cp)) codePage_ = cp;
  }

  void unicode(int param) {
    long long v = param < 0 ? param + 65536LL : param;
    fallback_ = st().uc;
    if (v >= 0xD800 && v <= 0xDBFF) {
      highSurrogate_ = static_cast<char16_t>(v);
      return;
    }
    QString text;
    if (v >= 0xDC00 && v <= 0xDFFF) {
      if (highSurrogate_) {
        const QChar pair[2] = {QChar(highSurrogate_), QChar(static_cast<char16_t>(v))};
        text = QString(pair, 2);
      }
      else text = QString(QChar(QChar::ReplacementCharacter));
    } else if (v < 0 || v > 0x10FFFF) {
      text = QString(QChar(QChar::ReplacementCharacter));
    } else {
      char32_t cp = static_cast<char32_t>(v);
      text = QString::fromUcs4(&cp, 1);
    }
    // Must be cleared before deliver, which takes a half still waiting as unpaired and puts U+FFFD
    // in front of the text.
    highSurrogate_ = 0;
    deliver(text);
  }

  // Code page of the bytes now being read.
  std::string activeCodePage() {
    // A font's name is written in that font's own character set.
    if (st().dest == Dest::FontTable && !fontCodePage_.empty()) return fontCodePage_;
    int f = st().font >= 0 ? st().font : defaultFont_;
    auto it = fonts_.find(f);
    if (it != fonts_.end() && !it->second.codePage.empty()) return it->second.codePage;
    return codePage_;
  }

  // Decodes the collected bytes and delivers them. It has to run before anything that changes the
  // font, code page, destination or text order.
  void flush() {
    if (bytes_.empty()) return;
    std::string utf8;
    // The names from CharsetCodePage are not tested when stored, so a code page iconv lacks shows
    // up here and the bytes are read as Windows-1252.
    if (!ToUtf8(bytes_, activeCodePage(), utf8)) utf8 = SystemToUtf8(bytes_);
    bytes_.clear();
    deliver(QString::fromUtf8(utf8));
  }

  void textCharacter(const QString& text) { deliver(text); }

  // Text for the current destination.
  void deliver(const QString& text) {
    if (highSurrogate_) {
      // Cleared before the nested call, which would otherwise repeat without end.
      highSurrogate_ = 0;
      deliver(QString(QChar(QChar::ReplacementCharacter)));
    }
    if (text.isEmpty() || overflow_ > 0) return;
    switch (st().dest) {
      case Dest::Skip: return;
      case Dest::FontTable:
        for (QChar ch : text) {
          if (ch == u';') endFontEntry();
          else fontName_ += ch;
        }
        return;
      case Dest::ColorTable:
        for (QChar ch : text) {
          if (ch != u';') continue;
          // Each semicolon closes one entry, even an empty one, to keep the numbering. In
          // \colortbl;\red255\green0\blue0; entry 0 has no colour and entry 1 is red, so \cf1 is
          // red.
          if (colors_.size() < kMaxColors) {
            colors_.push_back(colorSet_ ? std::optional<QColor>(QColor(colorRgb_[0], colorRgb_[1],
                                                                       colorRgb_[2]))
                                        : std::nullopt);
          }
          colorSet_ = false;
          colorRgb_ = {0, 0, 0};
        }
        return;
      case Dest::Text: {
        // Control characters have no place in a text box; the writer drops them as well.
        QString shown = text;
        shown.removeIf([](QChar ch) { return ch.unicode() < 0x20 && ch != u'\t'; });
        if (shown.isEmpty()) return;
        // The cursor must be in its final cell and block before the block format is set, or the
        // previous paragraph would take this one's format.
        prepare(st());
        applyBlockFormat(st());
        cursor_.insertText(shown, charFormat(st()));
        return;
      }
    }
  }

  void endFontEntry() {
    if (fontEntry_ != -1 && (fonts_.size() < kMaxFonts || fonts_.count(fontEntry_))) {
      Font& f = fonts_[fontEntry_];
      QString name = fontName_.trimmed();
      // A redefinition without a name keeps the earlier name, though its code page is replaced.
      if (!name.isEmpty()) f.name = name;
      f.codePage = fontCodePage_;
    }
    fontEntry_ = -1;
    fontName_.clear();
    fontCodePage_.clear();
  }

  QTextCharFormat charFormat(const State& s) const {
    QTextCharFormat f;
    f.setFontWeight(s.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(s.italic);
    f.setFontUnderline(s.underline);
    f.setFontStrikeOut(s.strike);
    f.setFontPointSize(s.halfPoints / 2.0);
    auto it = fonts_.find(s.font >= 0 ? s.font : defaultFont_);
    if (it != fonts_.end() && !it->second.name.isEmpty())
      f.setFontFamilies(QStringList{it->second.name});
    // Colour 0, an unknown number and an entry without components all leave the foreground to the
    // document's default.
    if (s.color > 0 && static_cast<size_t>(s.color) < colors_.size() && colors_[s.color])
      f.setForeground(*colors_[s.color]);
    return f;
  }

  // Setting a block's format lays the block out again: only a change is set.
  void applyBlockFormat(const State& s) {
    QTextBlockFormat wanted = blockFormat(s);
    if (cursor_.blockFormat() != wanted) cursor_.setBlockFormat(wanted);
  }

  static QTextBlockFormat blockFormat(const State& s) {
    QTextBlockFormat b;
    b.setAlignment(s.align);
    b.setLeftMargin(s.leftIndent / kTwipsPerPixel);
    b.setRightMargin(s.rightIndent / kTwipsPerPixel);
    b.setTextIndent(s.firstIndent / kTwipsPerPixel);
    return b;
  }

  // --- the document ---

  // Puts the cursor where the next content of a paragraph in state `s` goes.
  void prepare(const State& s) {
    // The table comes first: leaving it or changing cell clears pendingBreak_, so the break
    // inserted below always belongs to the place the cursor has reached.
    if (table_ && !s.inTable) finishTable();
    if (s.inTable) enterCell();
    if (pendingBreak_) {
      cursor_.insertBlock();
      pendingBreak_ = false;
    }
  }

  void paragraph() {
    // Puts in the break left by an earlier \par first, so two in a row leave an empty paragraph
    // between their neighbours.
    prepare(st());
    applyBlockFormat(st());
    // The block is made when more content follows, so that a table after this paragraph goes
    // right after it and the text's last "\par" makes no stray block inside a cell.
    pendingBreak_ = true;
  }

  void cell() {
    // Works on a copy so that a \cell without \intbl still lands in a table.
    State s = st();
    s.inTable = true;
    prepare(s);
    applyBlockFormat(s);
    // Only counts; the table gains a column when content arrives for it.
    ++nextColumn_;
  }

  void rowEnd() {
    if (!table_) return;
    // The next row is made when more content comes, so the last \row leaves no empty row behind.
    rowEnded_ = true;
    pendingBreak_ = false;
  }

  // Only the row definition in force here shapes the table; later rows change it just by having
  // more cells than columns.
  void startTable() {
    int columns = std::max<int>(1, static_cast<int>(row_.boundaries.size()));
    QTextTableFormat format;
    format.setAlignment(row_.align);
    format.setLeftMargin(std::max(0, row_.left) / kTwipsPerPixel);
    QList<QTextLength> widths;
    int left = row_.left;
    for (int b : row_.boundaries) {
      // With \trleft0\cellx1440\cellx2880 both widths are 1440 twips, 96 pixels. An edge that does
      // not lie right of the one before gives a column without a fixed width.
      int w = b - left;
      widths.append(w > 0 ? QTextLength(QTextLength::FixedLength, w / kTwipsPerPixel)
                          : QTextLength());
      left = b;
    }
    if (!widths.isEmpty()) format.setColumnWidthConstraints(widths);
    pendingBreak_ = false;
    // insertTable leaves the cursor in the first cell, which the zeros below record.
    table_ = cursor_.insertTable(1, columns, format);
    tableRow_ = 0;
    nextColumn_ = 0;
    cellRow_ = 0;
    cellColumn_ = 0;
    rowEnded_ = false;
  }

  void enterCell() {
    if (!table_) startTable();
    if (rowEnded_) {
      rowEnded_ = false;
      // The next row is number tableRow_ + 2 counted from one. With 63 columns 158 rows fit (9954
      // cells); after that content is appended to the last row's cells.
      if ((tableRow_ + 2) * table_->columns() <= kMaxCells) {
        // Rows are added in steps: each change of the table's shape costs a pass over all its
        // cells, and so does dropping many rows left over at the end (finishTable).
        if (tableRow_ + 1 >= table_->rows()) table_->appendRows(std::clamp(table_->rows(), 1, 64));
        ++tableRow_;
      }
      nextColumn_ = 0;
    }
    // More cells than columns widens the table for all rows, within both limits. Where it cannot
    // grow, the surplus cells' content is appended to the last column.
    if (nextColumn_ >= table_->columns()) {
      int wanted = std::min(nextColumn_ + 1, kMaxColumns);
      if (wanted * table_->rows() > kMaxCells) wanted = table_->columns();
      if (wanted > table_->columns()) table_->appendColumns(wanted - table_->columns());
      nextColumn_ = std::min(nextColumn_, table_->columns() - 1);
    }
    // Moves only on a change of cell. Within the same cell a pending break survives and separates
    // its paragraphs.
    if (cellRow_ != tableRow_ || cellColumn_ != nextColumn_) {
      cursor_ = table_->cellAt(tableRow_, nextColumn_).lastCursorPosition();
      cellRow_ = tableRow_;
      cellColumn_ = nextColumn_;
      pendingBreak_ = false;
    }
  }

  void finishTable() {
    int spare = table_->rows() - (tableRow_ + 1);
    if (spare > 0) table_->removeRows(tableRow_ + 1, spare);
    // One past the table's last position is the block that follows it. That block already exists,
    // so the pending break is dropped below.
    cursor_.setPosition(table_->lastPosition() + 1);
    table_ = nullptr;
    rowEnded_ = false;
    pendingBreak_ = false;
  }

  void finishDocument() {
    if (table_) finishTable();
    // A final \par outside a table therefore leaves an empty last paragraph.
    if (pendingBreak_) cursor_.insertBlock();
    pendingBreak_ = false;
  }

  QTextDocument& doc_;
  QTextCursor cursor_;
  std::string_view in_;
  size_t pos_ = 0;
  std::vector<State> stack_;
  size_t overflow_ = 0;
  std::string bytes_;  // 8-bit text not yet decoded
  int fallback_ = 0;
  char16_t highSurrogate_ = 0;

  std::string codePage_{kSystemCodePage};
  int defaultFont_ = 0;
  std::map<int, Font> fonts_;
  int fontEntry_ = -1;
  QString fontName_;
  std::string fontCodePage_;
  std::vector<std::optional<QColor>> colors_;
  std::array<int, 3> colorRgb_{0, 0, 0};
  bool colorSet_ = false;

  RowDefinition row_;
  bool pendingBreak_ = false;
  // Owned by the document; null while no table is open.
  QTextTable* table_ = nullptr;
  // tableRow_ and nextColumn_ say where the next content goes, cellRow_ and cellColumn_ which cell
  // the cursor is in.
  int tableRow_ = 0, nextColumn_ = 0, cellRow_ = 0, cellColumn_ = 0;
  bool rowEnded_ = false;
};

bool LooksLikeRtf(std::string_view in) {
  size_t i = 0;
  while (i < in.size() && (in[i] == ' ' || in[i] == '\t' || in[i] == '\r' || in[i] == '\n')) ++i;
  return in.substr(i).starts_with("{\\rtf");
}

}  // namespace

bool ReadRtf(std::string_view rtf, QTextDocument& doc) {
  doc.clear();
  if (!LooksLikeRtf(rtf)) {
    QString text = QString::fromUtf8(rtf.data(), static_cast<qsizetype>(rtf.size()));
    // fromUtf8 puts U+FFFD where bytes are not valid UTF-8, which is the sign to read them as
    // Windows-1252.
    if (text.contains(QChar(QChar::ReplacementCharacter)))
      text = QString::fromStdString(SystemToUtf8(rtf));
    doc.setPlainText(text);
    return false;
  }
  // Only white space can precede this brace, so it is the one that opens the outer group.
  size_t start = rtf.find('{');
  Reader(doc).run(rtf.substr(start + 1));
  return true;
}

QString RtfToPlainText(std::string_view rtf) {
  QTextDocument doc;
  // The result is not needed: text that is not RTF is in the document as well.
  ReadRtf(rtf, doc);
  return doc.toPlainText();
}

}  // namespace tavren::text

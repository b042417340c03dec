/*
 * Holds the rules for entering a DICOM value by hand: which characters a key may add, what the
 * help says and whether a finished text is acceptable. While typing, RewriteVRChar has to run
 * before AcceptVRChar, since some character sets hold upper-case letters alone. CheckVRValue
 * judges the whole text again, because pasted text does not pass the key filter, and hands back
 * the number or bytes. FormatVRNumber goes the other way, from number to text. Two constant tables
 * found by VR supply the limits and help texts, and nothing is kept between calls.
 */
#include "viewer/header/VRValueEntry.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tavren::header {

namespace {

// The rows are initialised by position, so the order of the columns must follow the struct. A
// maximum length of 0 means that CheckVRValue sets no limit. The number kind steers both
// CheckVRValue and FormatVRNumber; None marks a VR whose value stays text, or bytes for AT. The
// limit of 10 for DA leaves room for the dotted form yyyy.mm.dd.
constexpr VRValueEntry kVREntries[] = {
    {"AE", "MCDlgTagAE", "Application Entity", VREditFilter::Plain, 16, VRNumber::None, false, false},
    {"AS", "MCDlgTagAS", "Age String", VREditFilter::Age, 4, VRNumber::None, false, false},
    {"AT", "MCDlgTagAT", "Attribute Tag", VREditFilter::Hex, 2, VRNumber::None, false, false},
    {"CS", "MCDlgTagCS", "Code String", VREditFilter::CodeString, 64, VRNumber::None, false, false},
    {"DA", "MCDlgTagDA", "Date", VREditFilter::Date, 10, VRNumber::None, false, false},
    {"DS", "MCDlgTagDS", "Decimal String", VREditFilter::DecimalString, 0, VRNumber::None, false, false},
    {"DT", "MCDlgTagDT", "Date Time", VREditFilter::DateTime, 26, VRNumber::None, false, false},
    {"FD", "MCDlgTagFD", "Floating Point Double", VREditFilter::DecimalString, 0, VRNumber::Float64, false, false},
    {"FL", "MCDlgTagFL", "Floating Point Single", VREditFilter::DecimalString, 0, VRNumber::Float32, false, false},
    {"IS", "MCDlgTagIS", "Integer String", VREditFilter::Integer, 0, VRNumber::IntText, false, false},
    {"LO", "MCDlgTagLO", "Long String", VREditFilter::LOString, 64, VRNumber::None, false, true},
    {"LT", "MCDlgTagLT", "Long Text", VREditFilter::Plain, 10240, VRNumber::None, true, true},
    {"PN", "MCDlgTagPNSmall", "Person's Name", VREditFilter::Plain, 64, VRNumber::None, false, true},
    {"SH", "MCDlgTagSH", "Short String", VREditFilter::LOString, 16, VRNumber::None, false, true},
    {"SL", "MCDlgTagSL", "Signed Long", VREditFilter::Plain, 0, VRNumber::Int32, false, false},
    {"SS", "MCDlgTagSS", "Signed Short", VREditFilter::Plain, 0, VRNumber::Int16, false, false},
    {"ST", "MCDlgTagST", "Short Text", VREditFilter::Plain, 1024, VRNumber::None, true, true},
    {"TM", "MCDlgTagTM", "Time", VREditFilter::Time, 16, VRNumber::None, false, false},
    {"UI", "MCDlgTagUI", "Unique Identifier (UI)", VREditFilter::UI, 64, VRNumber::None, false, false},
    {"UL", "MCDlgTagUL", "Unsigned Long", VREditFilter::Plain, 0, VRNumber::UInt32, false, false},
    {"US", "MCDlgTagUS", "Unsigned Short", VREditFilter::Plain, 0, VRNumber::UInt16, false, false},
    {"UT", "MCDlgTagUT", "Unlimited Text", VREditFilter::Plain, 0, VRNumber::None, true, true},
};

// A null repertoire makes VRHelpText answer with the definition and leave out name and length.
struct VRHelp {
    const char* vr;
    const char* name;
    const char* definition;
    const char* repertoire;  // null: the definition alone
    const char* length;
};

// Found by VR and not by position, so the order of the rows need not match kVREntries. FD and FL
// are the rows without a repertoire, and their length is null as well.
constexpr VRHelp kVRHelp[] = {
    {"AE", "Application Entity",
     "A name that identifies an application entity. Leading and trailing spaces carry no meaning; a value "
     "made of spaces alone must not be used.",
     "The default character set without backslash and control characters.", "16 bytes maximum"},
    {"AS", "Age String",
     "An age in days (D), weeks (W), months (M) or years (Y): three digits followed by the unit letter, "
     "for example 018M for eighteen months.",
     "0-9, D, W, M, Y.", "4 bytes fixed"},
    {"AT", "Attribute Tag",
     "The group and element numbers of a data element, each a 16-bit unsigned number, stored as two "
     "numbers in a row.",
     "Not applicable.", "4 bytes fixed"},
    {"CS", "Code String",
     "A term of a defined set: leading and trailing spaces carry no meaning.",
     "Upper-case letters, 0-9, space and underscore.", "16 bytes maximum"},
    {"DA", "Date",
     "A date as yyyymmdd: year, month and day. The older form yyyy.mm.dd is read too.",
     "0-9 (and the full stop of the older form).", "8 bytes fixed (10 in the older form)"},
    {"DS", "Decimal String",
     "A fixed or floating point number as text, with an optional sign and exponent; leading and trailing "
     "spaces are allowed.",
     "0-9, +, -, E, e, full stop and space.", "16 bytes maximum"},
    {"DT", "Date Time",
     "A date and time as YYYYMMDDHHMMSS.FFFFFF&ZZXX: year, month, day, hours, minutes, seconds, fraction "
     "of a second and an optional offset from universal time; the later parts may be left out.",
     "0-9, +, - and full stop.", "26 bytes maximum"},
    {"FD", "Floating Point Double", "A double precision binary floating point number.", nullptr, nullptr},
    {"FL", "Floating Point Single", "A single precision binary floating point number.", nullptr, nullptr},
    {"IS", "Integer String",
     "A whole number in decimal as text, with an optional sign, between -2147483648 and 2147483647.",
     "0-9, +, - and space.", "12 bytes maximum"},
    {"LO", "Long String",
     "A text that may be padded with spaces at either end; it holds no line breaks and no backslash.",
     "The default character set and the extended sets, without backslash and control characters "
     "other than ESC.",
     "64 characters maximum"},
    {"LT", "Long Text",
     "A text of one or more paragraphs; trailing spaces carry no meaning. A backslash is an ordinary "
     "character here.",
     "The default character set and the extended sets, with the line and page control characters.",
     "10240 characters maximum"},
    {"PN", "Person Name",
     "A name in five parts, family name, given name, middle name, prefix and suffix, separated by ^; "
     "groups for other writing systems follow after =.",
     "The default character set and the extended sets, without backslash and control characters "
     "other than ESC.",
     "64 characters maximum per group"},
    {"SH", "Short String",
     "A short text that may be padded with spaces at either end, such as a telephone number or an "
     "identifier.",
     "The default character set and the extended sets, without backslash and control characters "
     "other than ESC.",
     "16 characters maximum"},
    {"SL", "Signed Long", "A signed 32-bit binary whole number, between -2147483648 and 2147483647.",
     "Not applicable.", "4 bytes fixed"},
    {"SS", "Signed Short", "A signed 16-bit binary whole number, between -32768 and 32767.",
     "Not applicable.", "2 bytes fixed"},
    {"ST", "Short Text",
     "A text of one or more paragraphs; trailing spaces carry no meaning.",
     "The default character set and the extended sets, with the line and page control characters.",
     "1024 characters maximum"},
    {"TM", "Time",
     "A time as HHMMSS.FFFFFF: hours, minutes, seconds and a fraction of a second; the later parts "
     "may be left out. The older form HH:MM:SS.frac is read too.",
     "0-9, full stop and space (and the colon of the older form).", "16 bytes maximum"},
    {"UI", "Unique Identifier (UID)",
     "A unique identifier made of numbers separated by full stops.", "0-9 and full stop.",
     "64 bytes maximum"},
    {"UL", "Unsigned Long", "An unsigned 32-bit binary whole number, between 0 and 4294967295.",
     "Not applicable.", "4 bytes fixed"},
    {"US", "Unsigned Short", "An unsigned 16-bit binary whole number, between 0 and 65535.",
     "Not applicable.", "2 bytes fixed"},
    {"UT", "Unlimited Text",
     "A text of any length; trailing spaces carry no meaning.",
     "The default character set and the extended sets, with the line and page control characters.",
     "Up to the largest length a value may have, less two"},
};

// The set must not be null, as the loop reads it at once. The sets are plain ASCII, so a character
// from 128 up, such as a full-width digit, cannot belong to one.
bool InSet(QChar c, const char* set)
{
    if (c.unicode() >= 128)
        return false;
    for (const char* p = set; *p; ++p)
        if (c == QLatin1Char(*p))
            return true;
    return false;
}

// Plain and LOString have no set and give null; AcceptVRChar settles both before it comes here,
// and a new filter needs either a case here or a test there. CodeString and DecimalString include
// the backslash, which separates several values in DICOM. FD and FL share DecimalString, so
// "1.5\2" can be typed there but is refused later as a number.
const char* FilterSet(VREditFilter filter)
{
    switch (filter) {
    case VREditFilter::Age: return "0123456789DWMY";
    case VREditFilter::Hex: return "0123456789aAbBcCdDeEfF";
    case VREditFilter::CodeString: return " _/\\-.0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    case VREditFilter::Date: return ".0123456789";
    case VREditFilter::DecimalString: return "0123456789.Ee+-\\";
    case VREditFilter::DateTime: return ".0123456789+-";
    case VREditFilter::Integer: return "0123456789+-";
    case VREditFilter::Time: return "0123456789.:";
    case VREditFilter::UI: return "0123456789.";
    default: return nullptr;
    }
}

// The caller makes sure that from + count lies within the text, since at() must not go past the
// end. A count of 0 gives true.
bool AllDigits(const QString& s, int from, int count)
{
    for (int i = from; i < from + count; ++i)
        if (!s.at(i).isDigit() || s.at(i).unicode() >= 128)
            return false;
    return true;
}

// The whole text as a whole number (white space allowed at both ends).
bool ParseWhole(const QString& text, bool isSigned, std::int64_t& out)
{
    // toLatin1 puts a question mark for a character it cannot hold, and strtoll then stops there,
    // so such text is refused.
    const QByteArray bytes = text.trimmed().toLatin1();
    if (bytes.isEmpty())
        return false;
    // strtoll itself would take a minus sign; for an unsigned number even "-0" is refused.
    if (!isSigned && bytes.startsWith('-'))
        return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not reset it on success, so an old error would
    // otherwise refuse a good number.
    errno = 0;
    const long long v = std::strtoll(bytes.constData(), &end, 10);
    // The whole text must be used up: "12a" stops at the a, and "+" alone leaves end at the start.
    // On failure out keeps its former value.
    if (errno != 0 || end == bytes.constData() || *end != '\0')
        return false;
    out = v;
    return true;
}

}  // namespace

// Raises a typed m to M for an age or a code string, whose sets lack lower-case letters. The
// hexadecimal set holds both cases, so there the change just makes the text uniform. Other filters
// keep the character, as the e of a decimal exponent.
QChar RewriteVRChar(VREditFilter filter, QChar c)
{
    const char16_t u = c.unicode();
    if ((filter == VREditFilter::Age || filter == VREditFilter::CodeString) && u >= 'a' && u <= 'z')
        return QChar(u - 'a' + 'A');
    if (filter == VREditFilter::Hex && u >= 'a' && u <= 'f')
        return QChar(u - 'a' + 'A');
    return c;
}

bool AcceptVRChar(VREditFilter filter, QChar c)
{
    // Code 8 is the backspace character, let through under every filter.
    if (c.unicode() == 8)
        return true;
    if (filter == VREditFilter::Plain)
        return true;
    // Refuses nothing but the backslash; letters outside ASCII pass, which a search through a set
    // would not allow.
    if (filter == VREditFilter::LOString)
        return c != QLatin1Char('\\');
    return InSet(c, FilterSet(filter));
}

// The pointer leads to a constant table that lasts as long as the program, so the caller must not
// free it; count receives the number of rows.
const VRValueEntry* VRValueEntries(int& count)
{
    count = static_cast<int>(std::size(kVREntries));
    return kVREntries;
}

// Gives null for a VR without a row, such as SQ or OB, so the result has to be tested before use.
const VRValueEntry* FindVRValueEntry(const QString& vr)
{
    for (const VRValueEntry& e : kVREntries)
        if (vr.compare(QLatin1String(e.vr), Qt::CaseInsensitive) == 0)
            return &e;
    return nullptr;
}

QString VRHelpText(const QString& vr)
{
    for (const VRHelp& h : kVRHelp) {
        if (vr.compare(QLatin1String(h.vr), Qt::CaseInsensitive) != 0)
            continue;
        if (!h.repertoire)
            return QString::fromLatin1(h.definition);
        // One arg call with all the texts fills the places in a single pass; with chained calls, a
        // percent sign and digit inside an inserted text could be taken for a place.
        return QStringLiteral("%1 %2\r\n\r\n%3\r\n\r\n%4\r\n\r\nLength of value: %5")
            .arg(QLatin1String(h.vr), QLatin1String(h.name), QLatin1String(h.definition), QLatin1String(h.repertoire),
                 QLatin1String(h.length));
    }
    return QString();
}

// Reads the leading hexadecimal digits and stops at the first other character: "1Fz" gives 31,
// "z1" gives -1.
int HexValue(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    if (bytes.isEmpty())
        return -1;
    unsigned value = 0;
    bool any = false;
    for (char ch : bytes) {
        const int d = ch >= '0' && ch <= '9' ? ch - '0'
                      : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                      : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                                               : -1;
        if (d < 0)
            break;
        value = value * 16 + static_cast<unsigned>(d);
        any = true;
    }
    // Clearing the top bit keeps a number from turning negative and being mistaken for -1:
    // "FFFFFFFF" gives 2147483647. With more than eight digits the unsigned value wraps and the
    // last eight count.
    return any ? static_cast<int>(value & 0x7FFFFFFF) : -1;
}

// Just one of the two numbers is used, depending on the kind. Six digits suit a float: 0.1 held as
// a float is about 0.1000000015 as a double, and is still shown as 0.1. The default case covers
// the integer kinds, IntText among them.
QString FormatVRNumber(const VRValueEntry& entry, double number, std::int64_t integer)
{
    switch (entry.number) {
    case VRNumber::Float32: return QString::number(number, 'g', 6);
    case VRNumber::Float64: return QString::number(number, 'g', 15);
    case VRNumber::None: return QString();
    default: return QString::number(integer);
    }
}

// The first rule broken decides the result; a value that breaks none leaves kind at its default.
// AT comes first because it alone uses four fields, the others read just the first one. The tests
// by VR name come before those by number kind.
VRCheckResult CheckVRValue(const VRValueEntry& entry, const QStringList& fields)
{
    VRCheckResult r;
    const QString vr = QLatin1String(entry.vr);
    if (vr == QLatin1String("AT")) {
        for (int i = 0; i < 4; ++i) {
            // A field missing from the list counts as empty. The field index starts at 0, the
            // number in the message at 1, so an empty second field gives field 1 and "Value 2".
            if (i >= fields.size() || fields.at(i).isEmpty()) {
                r.kind = VRCheckResult::Message;
                r.error = false;
                r.field = i;
                r.message = QStringLiteral("Please complete Value %1 or press Cancel    ").arg(i + 1);
                return r;
            }
        }
        // Runs after all four fields are known to be filled, so no partly filled bytes are handed
        // back. Each field gives one byte, in the order of the fields: "1A" becomes 26.
        for (int i = 0; i < 4; ++i)
            r.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(HexValue(fields.at(i)) & 0xFF);
        return r;
    }
    const QString value = fields.isEmpty() ? QString() : fields.first();
    // Comes before the tests by VR, so an age of five characters gets this prompt and not the age
    // help. The size counts UTF-16 units, so a character outside the basic plane counts as two.
    if (entry.maxLength > 0 && value.size() > entry.maxLength) {
        r.kind = VRCheckResult::Prompt;
        r.message = QStringLiteral("Please enter no more than %1 characters.").arg(entry.maxLength);
        return r;
    }
    if (vr == QLatin1String("AE")) {
        // Starts as true, so that an empty value is refused together with one made of spaces.
        bool blank = true;
        for (QChar c : value)
            blank = blank && c == QLatin1Char(' ');
        if (blank) {
            r.kind = VRCheckResult::Message;
            r.message = QStringLiteral(
                "The value made of spaces, meaning\n \"no application name specified\",\n shall not be used.");
        }
        return r;
    }
    if (vr == QLatin1String("AS")) {
        // Has to come before the next test, because back() needs a character; it also leaves at
        // least one place for a digit.
        if (value.size() < 2) {
            r.kind = VRCheckResult::Message;
            r.message = QStringLiteral("Length must be 4 bytes    ");
        } else if (!InSet(value.back(), "DWMY") || !AllDigits(value, 0, value.size() - 1)) {
            r.kind = VRCheckResult::Help;
        }
        return r;
    }
    if (vr == QLatin1String("DA")) {
        // The size is tested first in both forms, which keeps at() and AllDigits within the text.
        // Only the shape is judged: eight digits, or ten characters with full stops at index 4 and
        // 6 + 1.
        const bool plain = value.size() == 8 && AllDigits(value, 0, 8);
        const bool dotted = value.size() == 10 && value.at(4) == QLatin1Char('.') && value.at(7) == QLatin1Char('.') &&
                            AllDigits(value, 0, 4) && AllDigits(value, 5, 2) && AllDigits(value, 8, 2);
        if (!plain && !dotted)
            r.kind = VRCheckResult::Help;
        return r;
    }
    // Fills the shared result by reference and returns a copy of it, so each refusal below can be
    // a single return.
    const auto refuse = [&](const char* text) {
        r.kind = VRCheckResult::Prompt;
        r.message = QString::fromLatin1(text);
        return r;
    };
    switch (entry.number) {
    // Text VRs without a rule of their own, such as LO, TM and DS, end here with just their length
    // checked. IS goes on, as its kind is IntText.
    case VRNumber::None:
        return r;
    case VRNumber::Float32:
    case VRNumber::Float64: {
        bool ok = false;
        const double d = value.trimmed().toDouble(&ok);
        if (!ok)
            return refuse("Please enter a number.");
        if (entry.number == VRNumber::Float32) {
            // Converting a double beyond the range of float is undefined, so the range is tested
            // before the cast: 1e39 is refused for FL and accepted for FD.
            if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max())
                return refuse("Please enter a number.");
            // Stores the value as rounded to float, so the caller gets the number that a float can
            // really hold.
            r.number = static_cast<float>(d);
        } else {
            r.number = d;
        }
        return r;
    }
    default:
        break;
    }
    // UInt16 counts as signed here on purpose of the later test: "-5" is parsed and then gets the
    // message that names 0 and 65535.
    const bool isSigned = entry.number != VRNumber::UInt32;
    std::int64_t v = 0;
    if (!ParseWhole(value, isSigned, v))
        return refuse(isSigned ? "Please enter an integer." : "Please enter a positive integer.");
    // The 32-bit signed range serves Int32, IntText and, as a first bound, UInt16. For US, 70000
    // therefore reaches the narrower test below, while 3000000000 is already refused here as no
    // integer.
    std::int64_t low = std::numeric_limits<std::int32_t>::min(), high = std::numeric_limits<std::int32_t>::max();
    if (entry.number == VRNumber::Int16) {
        low = -32768;
        high = 32767;
    } else if (entry.number == VRNumber::UInt32) {
        low = 0;
        // Needs the 64-bit literal and variables, as 4294967295 does not fit a signed 32-bit
        // number.
        high = 0xFFFFFFFFLL;
    }
    if (v < low || v > high)
        return refuse(isSigned ? "Please enter an integer." : "Please enter a positive integer.");
    if (entry.number == VRNumber::UInt16 && (v < 0 || v > 65535))
        return refuse("Please enter an integer between 0 and 65535.");
    // Set only after the range tests, so a refused result does not carry the number that was
    // typed.
    r.integer = v;
    return r;
}

}  // namespace tavren::header

#pragma once
// What the value-entry dialogs know per value representation: the dialog's class and caption,
// the characters its edit lets through, its length limit, the check on OK and the help text.
// Widget-free, so that the dialogs stay thin and the rules can be tried without windows.

#include <QChar>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

namespace tavren::header {

// The keystroke filter of a value edit.
enum class VREditFilter { Plain, Age, Hex, CodeString, Date, DecimalString, DateTime, Integer, LOString, Time, UI };

// The character as the edit takes it (a-z upper-cased by the age and code-string edits, a-f by
// the hex edit); then whether the edit lets it through. Backspace (8) always passes.
QChar RewriteVRChar(VREditFilter filter, QChar c);
bool AcceptVRChar(VREditFilter filter, QChar c);

// The number an entry must parse to on OK, or none for a text.
enum class VRNumber { None, Float32, Float64, IntText, Int32, Int16, UInt32, UInt16 };

struct VRValueEntry {
    const char* vr;
    const char* className;
    const char* caption;
    VREditFilter filter;
    int maxLength;  // characters; 0 for none
    VRNumber number;
    bool multiLine;
    bool withCharset;  // the element's value read in the caller's character set
};

// The entry of a VR code compared without regard to case, or null when no dialog takes it.
const VRValueEntry* FindVRValueEntry(const QString& vr);
const VRValueEntry* VRValueEntries(int& count);

// The help text of a VR (CR LF line ends).
QString VRHelpText(const QString& vr);

struct VRCheckResult {
    enum Kind {
        Accept,
        Message,  // `message` shown, the dialog stays open
        Help,     // the VR help opens, the dialog stays open
        Prompt,   // a parse, range or length prompt (`message`), the dialog stays open
    } kind = Accept;
    QString message;
    bool error = true;  // error icon, else information
    int field = 0;      // the edit that gets the focus (the byte edit of an attribute tag)
    // Results: the attribute tag's four bytes in stored order, or the parsed number.
    std::array<std::uint8_t, 4> bytes{};
    double number = 0;
    std::int64_t integer = 0;
};

// The OK check of the dialog of `entry` on its edit texts (four byte texts for AT, one text else).
VRCheckResult CheckVRValue(const VRValueEntry& entry, const QStringList& fields);

// An edit's hexadecimal text as a number; -1 when empty or not starting with a hex digit.
int HexValue(const QString& text);

// The number as the dialog's edit shows it.
QString FormatVRNumber(const VRValueEntry& entry, double number, std::int64_t integer);

}  // namespace tavren::header

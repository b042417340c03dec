/*
 * Turns mouse, key, character and scroll input into caret, selection and scroll state over a byte
 * buffer, and formats the bytes at the caret as text. New bytes enter through Show, which counts
 * the lines and sets up the scroll range. ComputeLayout fixes the cell edges that HitTest later
 * uses to turn a point into a byte offset, and HitTest also records which pane was hit, which
 * decides how Char reads the next character. An offset or line of -1 means none. Changes go out
 * through callbacks, which run once the state they report has been set.
 */
#include "viewer/ui/controls/MCHexEditorModel.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>

namespace tavren::ui {

namespace {

constexpr int kHexCell0 = 1;
constexpr int kCharCell0 = 17;

std::string Scientific(double v) {
    // printf's "%e", but never with the user's decimal comma.
    char buf[64];
    // to_chars ignores the locale. The longest finite result, such as "-1.797693e+308", fits the
    // buffer easily.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 6);
    if (r.ec != std::errc()) return {};
    return std::string(buf, r.ptr);
}

// The value of one hex digit, either case, so 'b' gives 11; -1 for any other code, which Char
// refuses.
int HexDigitValue(std::uint32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

}  // namespace

MCHexEditorModel::MCHexEditorModel(bool editable) : editable_(editable) {
    ComputeLayout(metrics_);
}

void MCHexEditorModel::ComputeLayout(const Metrics& m) {
    metrics_ = m;
    columns_[0] = {0, m.offsetWidth};
    for (int k = 0; k < 16; ++k)
        columns_[kHexCell0 + k] = {m.offsetWidth + k * m.hexWidth, m.offsetWidth + (k + 1) * m.hexWidth};
    // Four pixels separate the panes. With the default sizes the hex cells span 80 to 464 and the
    // character cells 468 to 628, so a point at 466 hits neither.
    const int x1 = m.offsetWidth + 16 * m.hexWidth + 4;
    for (int k = 0; k < 16; ++k)
        columns_[kCharCell0 + k] = {x1 + k * m.charWidth, x1 + (k + 1) * m.charWidth};
    lowNibble_ = true;
}

void MCHexEditorModel::SetClientHeight(int height) { clientHeight_ = std::max(0, height); }

std::int32_t MCHexEditorModel::VisibleLines() const {
    return metrics_.lineHeight > 0 ? clientHeight_ / metrics_.lineHeight : 0;
}

std::int64_t MCHexEditorModel::FirstLine() const {
    // Without this check an empty buffer would give line -1.
    if (lineCount_ == 0) return 0;
    return std::min<std::int64_t>(firstLine_, static_cast<std::int64_t>(lineCount_ - 1));
}

std::int64_t MCHexEditorModel::LastFirstLine() const {
    if (lineCount_ == 0) return 0;
    // Positions of several lines each fall short of the end by up to a few thousand lines (the
    // maximum is rounded): the last one shows the last page whatever it rounded to.
    const std::int64_t lines = static_cast<std::int64_t>(lineCount_);
    const std::int64_t lastPage = std::max<std::int64_t>(0, lines - VisibleLines());
    const std::int64_t atMaximum = static_cast<std::int64_t>(scrollMax_) * linesPerPos_;
    // With 100 lines loaded at 20 visible, scrollMax_ is 80. If the area then shrinks to 10 lines,
    // lastPage is 90 and wins, so the end stays in reach. The cap at lines - 1 covers a rounded-up
    // maximum: 100000 lines at 4 a position give 25000 * 4, one past the last line.
    return std::min(std::max(atMaximum, lastPage), lines - 1);
}

void MCHexEditorModel::SetData(const std::uint8_t* bytes, std::uint64_t length) {
    std::shared_ptr<const MCHexSource> source;
    try {
        // Null bytes leave the source null, and Show then keeps the older reload_, so Reload can
        // still bring that back. A non-null pointer with length 0 is a real, empty source.
        if (bytes) source = std::make_shared<MCHexMemory>(std::vector<std::uint8_t>(bytes, bytes + length));
    } catch (const std::bad_alloc&) {
        // Without memory for a copy of the bytes the window shows nothing.
    }
    Show(std::move(source));
}

void MCHexEditorModel::SetSource(std::shared_ptr<const MCHexSource> source) { Show(std::move(source)); }

void MCHexEditorModel::Show(std::shared_ptr<const MCHexSource> source) {
    hasData_ = source != nullptr;
    if (source) {
        // Kept before the pointer is moved into bytes_ below, after which `source` is empty.
        reload_ = source;
        hasReload_ = true;
    }
    bytes_.SetSource(std::move(source));
    // Rounds up without adding to the length first, which could overflow: 33 bytes give 2 + 1 = 3
    // lines. Length() must already be that of the new source.
    lineCount_ = Length() / 16 + (Length() % 16 != 0 ? 1 : 0);
    caret_ = -1;
    caretLine_ = -1;

    const std::uint64_t v = static_cast<std::uint64_t>(VisibleLines());
    std::uint64_t maximum = lineCount_ < v ? 0 : lineCount_ - v;
    linesPerPos_ = 1;
    if (maximum > kMaxScrollPositions) {
        // Adding 1 before the cut keeps the number of positions under the cap: 200000 lines /
        // 32736 is 6.1, so 7 lines a position, and 200000 / 7 rounds to 28571 positions.
        linesPerPos_ = static_cast<std::uint32_t>(double(lineCount_) / double(kMaxScrollPositions) + 1.0);
        maximum = static_cast<std::uint64_t>(double(lineCount_) / double(linesPerPos_) + 0.5);
    }
    scrollMax_ = static_cast<std::uint32_t>(maximum);
    scrollPos_ = 0;
    firstLine_ = 0;
    // Sent last, since the window may read the maximum and the position from inside the callback.
    Notify(onScrollChanged);
    Repaint();
}

void MCHexEditorModel::Reload() {
    caret_ = caretLine_ = -1;
    selStart_ = selEnd_ = -1;
    // The next digit typed writes the high half of its byte.
    lowNibble_ = false;
    bytes_.SetSource(reload_);
    hasData_ = hasReload_;
    Repaint();
}

void MCHexEditorModel::DeleteBytes() {
    if (!hasData_) return;
    const std::int64_t len = static_cast<std::int64_t>(Length());
    // A selection goes before the caret. Its ends can be in either order, because a drag may run
    // backwards, so they are sorted for Erase.
    if (HasSelection() && selStart_ >= 0 && selStart_ < len && selEnd_ >= 0 && selEnd_ < len) {
        bytes_.Erase(static_cast<std::uint64_t>(std::min(selStart_, selEnd_)),
                     static_cast<std::uint64_t>(std::max(selStart_, selEnd_)));
        caret_ = caretLine_ = -1;
        selStart_ = selEnd_ = -1;
    } else if (CaretInData()) {
        bytes_.Erase(static_cast<std::uint64_t>(caret_), static_cast<std::uint64_t>(caret_));
    }
    Repaint();
}

void MCHexEditorModel::SelectRange(std::int64_t first, std::int64_t last) {
    const bool clear = first == -1 && last == -1;
    const std::int64_t len = static_cast<std::int64_t>(Length());
    // A range with one end outside the data is ignored as a whole; selection, caret and scrolling
    // stay as they were. Only -1 for both ends clears.
    if (!clear && (first < 0 || first >= len || last < 0 || last >= len)) return;
    selStart_ = first;
    selEnd_ = last;
    caret_ = caretLine_ = -1;
    if (clear) {
        ScrollToLine(0);
    } else {
        const std::int64_t line = first / 16;
        const std::int64_t f = FirstLine();
        const std::int64_t end = std::min<std::int64_t>(f + VisibleLines(), lineCount_);
        if (line < f || line > end) ScrollToLine(line);
    }
    Repaint();
}

void MCHexEditorModel::ScrollToLine(std::int64_t line) {
    const std::int64_t last = LastFirstLine();
    // Leaves the repaint to the callers, which all do it after their own changes.
    const std::int64_t first = std::clamp<std::int64_t>(line, 0, last);
    // The bar shows where the line lies; the line itself goes on top, not the first of its position.
    const std::int64_t pos = first >= last ? scrollMax_ : std::min<std::int64_t>(first / linesPerPos_, scrollMax_);
    if (pos != scrollPos_ || first != firstLine_) {
        scrollPos_ = static_cast<std::int32_t>(pos);
        firstLine_ = first;
        Notify(onScrollChanged);
    }
}

void MCHexEditorModel::SetScrollPosition(std::int32_t position) {
    const std::int32_t pos = std::clamp<std::int64_t>(position, 0, scrollMax_);
    if (pos == scrollPos_) return;
    scrollPos_ = pos;
    // The last position goes to LastFirstLine, since multiplying the rounded maximum could stop
    // short of the end.
    firstLine_ = static_cast<std::uint32_t>(pos) >= scrollMax_
                     ? LastFirstLine()
                     : std::min<std::int64_t>(std::int64_t(pos) * linesPerPos_, std::int64_t(lineCount_) - 1);
    Notify(onScrollChanged);
    Repaint();
}

std::int64_t MCHexEditorModel::HitTest(int x, int y) {
    if (!hasData_ || x <= metrics_.offsetWidth) return -1;
    const std::int64_t line = FirstLine() + (metrics_.lineHeight > 0 ? y / metrics_.lineHeight : 0);
    if (x < columns_[kHexCell0 + 15].right) {
        for (int k = 0; k < 16; ++k) {
            const Cell& c = columns_[kHexCell0 + k];
            // Both edges count, so a pixel shared by two cells goes to the left one: x = 128 is
            // cell 1, not cell 2.
            if (c.left <= x && x <= c.right) {
                charPane_ = false;
                return line * 16 + k;
            }
        }
    } else if (x < columns_[kCharCell0 + 15].right) {
        for (int k = 0; k < 16; ++k) {
            const Cell& c = columns_[kCharCell0 + k];
            if (c.left <= x && x <= c.right) {
                charPane_ = true;
                return line * 16 + k;
            }
        }
    }
    return -1;
}

bool MCHexEditorModel::SetCaretFromPoint(int x, int y) {
    caret_ = caretLine_ = -1;
    if (hasData_ && x > metrics_.offsetWidth) {
        caretLine_ = FirstLine() + (metrics_.lineHeight > 0 ? y / metrics_.lineHeight : 0);
        caret_ = HitTest(x, y);
        if (caret_ == -1 || !CaretInData()) caret_ = caretLine_ = -1;
    }
    Repaint();
    // Sent even when the caret was lost, so that the value texts can go empty.
    Notify(onValueChanged);
    return caret_ != -1;
}

void MCHexEditorModel::ButtonDown(int x, int y) {
    if (!editable_) {
        // In a read-only view the caret exists only while the callback runs: the listener can read
        // the values at the clicked byte, then the caret is gone again.
        caret_ = HitTest(x, y);
        caretLine_ = -1;
        selStart_ = selEnd_ = -1;
        Notify(onValueChanged);
        caret_ = -1;
        return;
    }
    // Set even without data, so the matching ButtonUp ends the capture.
    captured_ = true;
    if (!hasData_) return;
    lowNibble_ = false;
    caret_ = caretLine_ = -1;
    selStart_ = selEnd_ = -1;
    SetCaretFromPoint(x, y);
    Notify(onValueChanged);
    // selEnd_ stays -1 until the pointer reaches another byte; ButtonUp tells a click from a drag
    // by that.
    selStart_ = HitTest(x, y);
    dragSelecting_ = selStart_ >= 0 && static_cast<std::uint64_t>(selStart_) < Length();
}

void MCHexEditorModel::MouseMove(int x, int y) {
    if (!dragSelecting_) return;
    const std::int64_t hit = HitTest(x, y);
    const std::int64_t len = static_cast<std::int64_t>(Length());
    if (selStart_ != -1 && hit != -1 && hit != selStart_ && hit <= len) {
        // The cell just past the end counts as the last byte: with 20 bytes, a hit on 20 selects
        // up to 19, while 21 is ignored and the old end stays.
        selEnd_ = hit == len ? len - 1 : hit;
        Repaint();
    }
}

void MCHexEditorModel::ButtonUp(int x, int y) {
    if (!captured_) return;
    captured_ = false;
    if (!hasData_ || !dragSelecting_) return;
    dragSelecting_ = false;
    // The pointer never reached another byte, so this was a click and places the caret instead of
    // a selection.
    if (selStart_ == -1 || selEnd_ == -1) {
        selStart_ = selEnd_ = -1;
        SetCaretFromPoint(x, y);
    }
    Notify(onEditChanged);
}

void MCHexEditorModel::DragTimer(int pointerX, int pointerY) {
    if (!dragSelecting_) return;
    const bool above = pointerY < 0;
    const bool below = pointerY > clientHeight_;
    if (!above && !below) return;
    const std::int64_t f = FirstLine();
    if (f <= 0 && above) return;
    // A line for each pixel the pointer is past the edge it left: from the bottom edge below, from
    // the top edge above (measured from the bottom, a pixel above went back a window's height).
    ScrollToLine(f + (above ? pointerY : pointerY - clientHeight_));
    // Taken after the scroll, so the hit is measured against the lines now shown. The pointer is
    // brought back to the nearest edge.
    const int y = std::clamp(pointerY, 0, clientHeight_);
    const std::int64_t hit = HitTest(pointerX, y);
    // Unlike MouseMove, the end never goes before the start: a start of 100 and a hit of 40 select
    // byte 100 alone.
    if (selStart_ != -1 && hit != -1 && hit != selStart_) selEnd_ = std::max(hit, selStart_);
    Repaint();
}

bool MCHexEditorModel::KeyDown(Key key) {
    if (!hasData_) return false;
    const std::int64_t len = static_cast<std::int64_t>(Length());
    const std::int64_t lines = static_cast<std::int64_t>(lineCount_);
    const std::int64_t page = 16LL * VisibleLines();
    std::int64_t caret = caret_;
    std::int64_t line = caretLine_;
    switch (key) {
    case Key::CtrlA:
        if (!editable_) return false;
        caret_ = caretLine_ = -1;
        selStart_ = 0;
        selEnd_ = len - 1;
        Repaint();
        return true;
    case Key::Up:
        if (caret_ == -1 || line <= 0) return false;
        caret -= 16;
        line -= 1;
        break;
    case Key::Down:
        if (line >= lines - 1) return false;
        line += 1;
        // Into a short last line the caret stops at the last byte: with 20 bytes, Down from 10
        // gives 19, not 26.
        caret = std::min(caret + 16, len - 1);
        break;
    case Key::Left:
        if (caret_ == -1 || caret <= 0) return false;
        caret -= 1;
        // Stepping from offset 16 to 15 crosses into the line above, so the line follows.
        if (caret % 16 == 15 && line > 0) line -= 1;
        break;
    case Key::Right:
        if (caret >= len - 1) return false;
        caret += 1;
        if (caret % 16 == 0 && line < lines - 1) line += 1;
        break;
    case Key::PageUp:
        if (caret_ == -1) return false;
        caret = caret > page ? caret - page : 0;
        line = std::min(caret / 16, lines - 1);
        break;
    case Key::PageDown:
        caret = std::min(caret + page, len - 1);
        line = std::min(caret / 16, lines - 1);
        break;
    case Key::Home:
        caret = 0;
        line = 0;
        break;
    case Key::End:
        caret = len - 1;
        line = lines - 1;
        break;
    case Key::Other:
        return false;
    }
    // The caret's line then goes to the top of the view, as far as LastFirstLine allows, even if
    // it was already visible.
    caret_ = caret;
    caretLine_ = line;
    // The half of a byte the next digit writes stays as it was: only a click starts a byte anew.
    ScrollToLine(caretLine_);
    Repaint();
    Notify(onValueChanged);
    return true;
}

bool MCHexEditorModel::Char(std::uint32_t code) {
    if (!editable_ || !hasData_ || !CaretInData()) return false;
    // Fixed before caret_ may advance, as the write below must hit the old offset.
    const std::uint64_t at = static_cast<std::uint64_t>(caret_);
    std::uint8_t byte = bytes_.At(at);
    const bool last = at + 1 >= Length();
    if (charPane_) {
        // The same range that ShownChar displays as itself.
        if (code < 32 || code > 122) return false;
        byte = static_cast<std::uint8_t>(code);
        if (!last) ++caret_;
    } else {
        const int v = HexDigitValue(code);
        if (v < 0) return false;
        if (!lowNibble_) {
            // The first digit fills the high half and the caret stays: over 3C, typing A gives AC,
            // then 5 gives A5 and moves on.
            byte = static_cast<std::uint8_t>((v << 4) | (byte & 0x0F));
            lowNibble_ = true;
        } else {
            byte = static_cast<std::uint8_t>((byte & 0xF0) | v);
            lowNibble_ = false;
            if (!last) ++caret_;
        }
    }
    // Written before EnsureCaretVisible, whose callbacks may read the new byte.
    bytes_.Overwrite(at, byte);
    EnsureCaretVisible();
    return true;
}

void MCHexEditorModel::EnsureCaretVisible() {
    const std::int64_t f = FirstLine();
    const std::int64_t v = VisibleLines();
    const std::int64_t end = std::min<std::int64_t>(f + v, static_cast<std::int64_t>(lineCount_));
    const std::int64_t line = caret_ / 16;
    if (caret_ >= end * 16) ScrollToLine(f + 1);
    else if (line < f || line > f + v) ScrollToLine(line);
    caretLine_ = caret_ / 16;
    Repaint();
    Notify(onValueChanged);
}

bool MCHexEditorModel::Fits(std::uint64_t need) const {
    const std::uint64_t len = Length();
    // The length is compared first because len - need is unsigned and would wrap. With 10 bytes, a
    // 4-byte value fits up to caret 6.
    return hasData_ && len >= need && caret_ >= 0 && static_cast<std::uint64_t>(caret_) <= len - need;
}

bool MCHexEditorModel::BytesAtCaret(std::uint8_t* out, std::size_t need) const {
    return Fits(need) && bytes_.Read(static_cast<std::uint64_t>(caret_), out, need) == need;
}

char MCHexEditorModel::ShownChar(std::uint8_t byte) {
    return byte >= 32 && byte <= 122 ? static_cast<char>(byte) : '.';
}

std::string MCHexEditorModel::ValueAsChar() const {
    std::uint8_t b[1];
    if (!BytesAtCaret(b, 1)) return {};
    return std::string(1, ShownChar(b[0]));
}

std::string MCHexEditorModel::ValueAsSignedByte() const {
    std::uint8_t b[1];
    if (!BytesAtCaret(b, 1)) return {};
    // The cast gives the sign: FF shows as -1 here and as 255 in ValueAsUnsignedByte.
    return std::to_string(static_cast<std::int8_t>(b[0]));
}

std::string MCHexEditorModel::ValueAsUnsignedByte() const {
    std::uint8_t b[1];
    if (!BytesAtCaret(b, 1)) return {};
    return std::to_string(b[0]);
}

std::string MCHexEditorModel::ValueAsSignedShort() const {
    std::uint8_t p[2];
    if (!BytesAtCaret(p, 2)) return {};
    // Low byte first: 34 12 is 4660, and FE FF is -2.
    return std::to_string(static_cast<std::int16_t>(p[0] | (p[1] << 8)));
}

std::string MCHexEditorModel::ValueAsUnsignedShort() const {
    std::uint8_t p[2];
    if (!BytesAtCaret(p, 2)) return {};
    return std::to_string(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

namespace {
// Builds the value low byte first, whatever the host's byte order. Each byte is widened before its
// shift, because a high byte of 80 or more would not fit a signed int.
std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
}  // namespace

std::string MCHexEditorModel::ValueAsLong() const {
    std::uint8_t p[4];
    if (!BytesAtCaret(p, 4)) return {};
    return std::to_string(static_cast<std::int32_t>(Le32(p)));
}

std::string MCHexEditorModel::ValueAsUnsignedLong() const {
    std::uint8_t p[4];
    if (!BytesAtCaret(p, 4)) return {};
    return std::to_string(Le32(p));
}

std::string MCHexEditorModel::ValueAsFloat() const {
    std::uint8_t p[4];
    if (!BytesAtCaret(p, 4)) return {};
    const std::uint32_t bits = Le32(p);
    float f;
    // Copies the bit pattern rather than converting the number: 00 00 80 3F shows as 1.000000e+00.
    std::memcpy(&f, &bits, 4);
    return Scientific(f);
}

std::string MCHexEditorModel::ValueAsDouble() const {
    std::uint8_t p[8];
    if (!BytesAtCaret(p, 8)) return {};
    // The upper half must be 64 bits wide before it is shifted by 32.
    const std::uint64_t bits = Le32(p) | (static_cast<std::uint64_t>(Le32(p + 4)) << 32);
    double d;
    std::memcpy(&d, &bits, 8);
    return Scientific(d);
}

std::string MCHexEditorModel::ValueAsString() const {
    if (!Fits(1)) return {};
    // A run longer than 254 bytes gives no text, so 255 bytes tell.
    std::uint8_t run[255];
    // Near the end of the data fewer bytes come back, so the loop runs to n and not to the array's
    // size.
    const std::size_t n = bytes_.Read(static_cast<std::uint64_t>(caret_), run, sizeof run);
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
        if (run[i] < 32 || run[i] > 121) break;
        text.push_back(static_cast<char>(run[i]));
        if (text.size() > 254) return {};
    }
    return text;
}

std::string MCHexEditorModel::CaretPositionText() const {
    if (!Fits(1)) return {};
    return std::to_string(caret_);
}

}  // namespace tavren::ui

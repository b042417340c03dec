#pragma once
// The rules of the hex editor window without the window: the bytes and what they were given as,
// caret, nibble, selection, scrolling, hit-testing and the value texts. The window measures its
// font, paints what the model holds and hands mouse, key and scroll input to it. Offsets are
// 64-bit: a file is shown a page at a time, whatever its size.

#include "viewer/ui/controls/MCHexBytes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavren::ui {

class MCHexEditorModel {
public:
    // The most positions the vertical scroll bar offers; longer buffers scroll several lines a
    // position. The last position shows the last line, and the keys bring any line to the top, so
    // no line of a file of several GiB is out of reach.
    static constexpr std::uint32_t kMaxScrollPositions = 32736;

    enum class Key { Up, Down, Left, Right, PageUp, PageDown, Home, End, CtrlA, Other };

    // Pixel sizes measured by the window from its font.
    struct Metrics {
        int offsetWidth = 80;   // "FFFFFFFFH: "
        int lineHeight = 18;    // its height + 4
        int hexWidth = 24;      // " 00 "
        int hexHeight = 18;
        int charWidth = 10;     // "0" + 2
        int charHeight = 18;
    };
    struct Cell {
        int left = 0;
        int right = 0;
    };

    explicit MCHexEditorModel(bool editable = true);

    // Called on a caret or byte change (the window's "Hex Value Changed"), at the end of a
    // drag selection ("Hex Edit Changed"), when the picture is stale and when the scroll
    // position changed (the window moves its scroll bar).
    std::function<void()> onValueChanged;
    std::function<void()> onEditChanged;
    std::function<void()> onRepaint;
    std::function<void()> onScrollChanged;

    // Layout from the measured sizes; the next hex digit typed then writes the low nibble.
    void ComputeLayout(const Metrics& metrics);
    // Height of the area that shows lines, in pixels.
    void SetClientHeight(int height);

    // Copies the bytes (the window owns its buffer) and keeps them for Reload; null and 0 empty it.
    void SetData(const std::uint8_t* bytes, std::uint64_t length);
    // Shows bytes read where they are shown (a file), kept for Reload as SetData keeps its copy.
    void SetSource(std::shared_ptr<const MCHexSource> source);
    void Reload();
    void DeleteBytes();
    void SelectRange(std::int64_t first, std::int64_t last);

    // Input. Coordinates are pixels of the line area (0, 0 = top left of the first shown line).
    void ButtonDown(int x, int y);
    void MouseMove(int x, int y);
    void ButtonUp(int x, int y);
    // One tick of the drag timer, with the pointer relative to the line area (it may lie
    // above or below it).
    void DragTimer(int pointerX, int pointerY);
    // True when the key moved the caret (or selected all); false hands it on.
    bool KeyDown(Key key);
    // True when the character was taken.
    bool Char(std::uint32_t code);
    // The scroll bar moved to `position`.
    void SetScrollPosition(std::int32_t position);

    std::int64_t HitTest(int x, int y);
    bool SetCaretFromPoint(int x, int y);

    // Texts that read the bytes at the caret; empty when they do not fit.
    std::string ValueAsChar() const;
    std::string ValueAsSignedByte() const;
    std::string ValueAsUnsignedByte() const;
    std::string ValueAsSignedShort() const;
    std::string ValueAsUnsignedShort() const;
    std::string ValueAsLong() const;
    std::string ValueAsUnsignedLong() const;
    std::string ValueAsFloat() const;
    std::string ValueAsDouble() const;
    std::string ValueAsString() const;
    std::string CaretPositionText() const;

    // The character a byte shows as in the character pane.
    static char ShownChar(std::uint8_t byte);

    bool HasData() const { return hasData_; }
    // The bytes as they are now, with the edits.
    const MCHexBytes& Bytes() const { return bytes_; }
    // All of them, for a block small enough to hold (a tag's value).
    std::vector<std::uint8_t> Data() const { return bytes_.All(); }
    std::uint8_t ByteAt(std::uint64_t offset) const { return bytes_.At(offset); }
    std::uint64_t Length() const { return bytes_.Length(); }
    std::uint64_t LineCount() const { return lineCount_; }
    std::int64_t CaretOffset() const { return caret_; }
    std::int64_t CaretLine() const { return caretLine_; }
    bool CharPaneActive() const { return charPane_; }
    bool LowNibbleNext() const { return lowNibble_; }
    std::int64_t SelectionStart() const { return selStart_; }
    std::int64_t SelectionEnd() const { return selEnd_; }
    bool HasSelection() const { return selStart_ != -1 && selEnd_ != -1; }
    // Whether the byte is shown selected; a selection whose end lies before its start shows
    // nothing.
    bool InSelection(std::int64_t offset) const {
        return HasSelection() && offset >= selStart_ && offset <= selEnd_;
    }
    bool Editable() const { return editable_; }
    bool DragSelecting() const { return dragSelecting_; }
    std::uint32_t LinesPerScrollPosition() const { return linesPerPos_; }
    std::uint32_t ScrollMaximum() const { return scrollMax_; }
    std::int32_t ScrollPosition() const { return scrollPos_; }
    // Whole lines that fit the line area.
    std::int32_t VisibleLines() const;
    // The first line shown.
    std::int64_t FirstLine() const;
    const Metrics& metrics() const { return metrics_; }
    // [0] offset column, [1..16] hex cells, [17..32] character cells.
    const Cell& Column(int index) const { return columns_[index]; }

private:
    void Notify(const std::function<void()>& f) { if (f) f(); }
    void Repaint() { Notify(onRepaint); }
    void Show(std::shared_ptr<const MCHexSource> source);
    void ScrollToLine(std::int64_t line);
    // The first line shown at the last scroll position: the last line is then on the screen.
    std::int64_t LastFirstLine() const;
    void EnsureCaretVisible();
    // Whether the caret is on a byte (-1, no caret, is out of range).
    bool CaretInData() const { return caret_ >= 0 && static_cast<std::uint64_t>(caret_) < Length(); }
    bool Fits(std::uint64_t need) const;
    // The `need` bytes at the caret, when they fit.
    bool BytesAtCaret(std::uint8_t* out, std::size_t need) const;

    bool editable_;
    bool hasData_ = false;
    MCHexBytes bytes_;
    // What SetData or SetSource gave last, which Reload brings back.
    std::shared_ptr<const MCHexSource> reload_;
    bool hasReload_ = false;
    std::uint64_t lineCount_ = 0;
    std::int64_t caret_ = -1;
    std::int64_t caretLine_ = -1;
    bool charPane_ = false;
    bool lowNibble_ = false;
    std::int64_t selStart_ = -1;
    std::int64_t selEnd_ = -1;
    bool dragSelecting_ = false;
    bool captured_ = false;
    std::uint32_t linesPerPos_ = 1;
    std::uint32_t scrollMax_ = 0;
    std::int32_t scrollPos_ = 0;
    // Kept apart from the position: a key brings its line to the top wherever the positions fall.
    std::int64_t firstLine_ = 0;
    int clientHeight_ = 0;
    Metrics metrics_;
    Cell columns_[33];
};

}  // namespace tavren::ui

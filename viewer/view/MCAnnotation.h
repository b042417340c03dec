#pragma once

#include <array>
#include <cstdint>

namespace tavren::view {

// The settings that size annotation text.
struct MCAnnotationFontSettings {
    std::int32_t fontSizeType = 0;    // "FontSizeType": 0 fixed, 1 scaled with the image width
    std::int32_t fontSizeFactor = 40; // "FontSizeFactor"
    std::int32_t annoHeight = 12;     // "AnnoHeight"
};

// The settings object hands its values over here; until then the defaults hold.
void SetAnnotationFontSettings(const MCAnnotationFontSettings& settings);
const MCAnnotationFontSettings& GetAnnotationFontSettings();

// The font sizes the annotation font list offers.
const std::array<std::int32_t, 23>& AnnotationFontSizes();
// The text size for an image `width` pixels wide: a fixed height, or the
// largest listed size not above width / factor.
std::int32_t AnnotationFontSizeFor(std::int32_t width);

// Image rectangle: left, top, width, height.
struct MCImageRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const MCImageRect&) const = default;
};

// One annotation of a frame, as far as the frame's size concerns it.
class MCAnnotation {
public:
    explicit MCAnnotation(std::int32_t kind = 0) : m_nKind(kind) {}

    // Bounds for moving; a record without a text size takes the default one for the image.
    void SetImageRect(const MCImageRect& rect);

    std::int32_t m_nKind = 0;  // 1 text, 2 arrow, 3 distance, 4 angle
    MCImageRect m_rcImage;
    std::int32_t m_nFontSize = 0;
};

}  // namespace tavren::view

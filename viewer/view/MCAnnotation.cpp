#include "viewer/view/MCAnnotation.h"

namespace tavren::view {

namespace {

MCAnnotationFontSettings g_fontSettings;

}  // namespace

void SetAnnotationFontSettings(const MCAnnotationFontSettings& settings) { g_fontSettings = settings; }

const MCAnnotationFontSettings& GetAnnotationFontSettings() { return g_fontSettings; }

const std::array<std::int32_t, 23>& AnnotationFontSizes()
{
    static const std::array<std::int32_t, 23> sizes = {1,  2,  3,  4,  6,  8,  9,  10, 11, 12, 14, 16,
                                                       18, 20, 22, 24, 26, 28, 36, 48, 64, 72, 96};
    return sizes;
}

std::int32_t AnnotationFontSizeFor(std::int32_t width)
{
    const MCAnnotationFontSettings& s = g_fontSettings;
    if (s.fontSizeType == 0 || s.fontSizeFactor == 0)
        return s.annoHeight;
    const double x = static_cast<double>(width) / s.fontSizeFactor;
    if (x <= 1)
        return 1;
    if (x >= 96)
        return 96;
    std::int32_t size = 1;
    for (std::int32_t candidate : AnnotationFontSizes())
        if (candidate <= x)
            size = candidate;
    return size;
}

void MCAnnotation::SetImageRect(const MCImageRect& rect)
{
    m_rcImage = rect;
    if (m_nFontSize == 0)
        m_nFontSize = AnnotationFontSizeFor(rect.width);
}

}  // namespace tavren::view

#pragma once
// One annotation of a frame (text, arrow, distance or angle) with its geometry: the label of a
// measurement, the hit band around a line, the hit test, moving inside the image and the text's
// extent. Text extents come from an injected measurer (font metrics in the program, a fixed rule
// in tests), so the label and band rules hold without a screen.

#include "viewer/view/MCSelection.h"
#include "platform/ui/PackedColour.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavren::dicom {
class MCDicomTag;
}

namespace tavren::view {

// The settings that size and style new annotations.
struct MCAnnotationFontSettings {
    std::int32_t fontSizeType = 0;    // "FontSizeType": 0 fixed, 1 scaled with the image width
    std::int32_t fontSizeFactor = 40; // "FontSizeFactor"
    std::int32_t annoHeight = 12;     // "AnnoHeight"
    std::string annoCharFont = "Verdana";  // "AnnoCharFont"
    std::string measCharFont = "Verdana";  // "MeasCharFont"
    std::uint32_t annoColor = 0xFFFF;      // "DAnnoColor", 0x00BBGGRR
    std::uint32_t distColor = 255;         // "DDistColor"
    std::uint32_t angleColor = 255;        // "DAngleColor"
    std::int32_t lineWidth = 1;            // "LineWidth"
};

// The settings object hands its values over here; until then the defaults hold.
void SetAnnotationFontSettings(const MCAnnotationFontSettings& settings);
const MCAnnotationFontSettings& GetAnnotationFontSettings();

// The font sizes the annotation font list offers.
const std::array<std::int32_t, 23>& AnnotationFontSizes();
// The text size for an image `width` pixels wide: a fixed height, or the
// largest listed size not above width / factor.
std::int32_t AnnotationFontSizeFor(std::int32_t width);

// Records keep 0x00RRGGBB, settings and dialogs 0x00BBGGRR: the one conversion, both ways.
constexpr std::uint32_t SwapRedBlue(std::uint32_t c)
{
    return ui::PackedOfRgb(c);
}

// Image rectangle: left, top, width, height.
struct MCImageRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const MCImageRect&) const = default;
};

// Text rectangle: left, top, right, bottom.
struct MCTextRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    bool operator==(const MCTextRect&) const = default;
};

struct MCTextSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const MCTextSize&) const = default;
};

struct MCAnnotationFont {
    std::string m_szFace;  // at most 255 characters
    bool m_bItalic = false;
    bool m_bUnderline = false;
    double m_dAngle = 0;  // label angle in degrees, -90 .. +90 for a distance
    std::int32_t m_nWeight = 400;
};

// The extent of `text` drawn upright in `font` at a character height of `size` pixels.
using MCTextMeasurer = std::function<MCTextSize(const std::string& text, const MCAnnotationFont& font, std::int32_t size)>;
// Null restores the fixed rule: every character size / 2 wide, one line size high.
void SetAnnotationTextMeasurer(MCTextMeasurer measurer);
// The extent of any text by the measurer in use (what records measure their own text with).
MCTextSize MeasureAnnotationText(const std::string& text, const MCAnnotationFont& font, std::int32_t size);

// Geometry in image pixels, y downwards; angles in degrees, +90 pointing up.
bool ComputeLineBand(std::array<MCPoint, 4>& band, std::int32_t width, std::int32_t x1, std::int32_t y1,
                     std::int32_t x2, std::int32_t y2);
double LineAngle(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
double AngleAtVertex(std::int32_t xv, std::int32_t yv, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                     std::int32_t y2);
bool PointInQuad(const std::array<MCPoint, 4>& quad, std::int32_t x, std::int32_t y);
std::int32_t PixelDistance(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
double MeasureDistance(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, double sx, double sy);
// "%.2f" in the C locale, whatever the program's locale says.
std::string FormatTwoDecimals(double value);

enum MCAnnotationKind : std::int32_t {
    kAnnotationText = 1,
    kAnnotationArrow = 2,
    kAnnotationDistance = 3,
    kAnnotationAngle = 4,
};

class MCAnnotation {
public:
    // A record of `kind` with the settings' face, colour and line width; it takes the next serial.
    explicit MCAnnotation(std::int32_t kind);
    MCAnnotation(const MCAnnotation&) = delete;
    MCAnnotation& operator=(const MCAnnotation&) = delete;

    // A deep copy with the source's serial and region.
    static std::unique_ptr<MCAnnotation> CopyConstruct(const MCAnnotation& source);
    // Takes every member of the source except the serial and the region.
    void Assign(const MCAnnotation& source);
    // Drops font, points and text and zeroes the rest; serial and region stay.
    void Free();

    void SetFont(const std::string& face, double angle, std::uint32_t colorWord);
    void SetFontFace(const std::string& face);
    void SetBold(bool bold);
    bool SetText(const std::string* text);
    bool SetText(const std::string& text) { return SetText(&text); }
    void ResetAsText(const std::string& text);
    void SetImageRect(const MCImageRect& rect);
    void SetPoint(std::int32_t index, std::int32_t x, std::int32_t y);
    bool UpdateLineBand(std::int32_t width);
    bool MoveBy(std::int32_t dx, std::int32_t dy);
    bool HitTest(std::int32_t x, std::int32_t y) const;
    MCTextSize MeasureText() const;

    std::int32_t PointCount() const { return static_cast<std::int32_t>(m_pPoints.size()); }
    // Point `index`, (0, 0) when the record has none there.
    MCPoint Point(std::int32_t index) const;
    const std::string& Text() const;
    bool IsLine() const { return m_nKind == kAnnotationArrow || m_nKind == kAnnotationDistance; }

    // The process-wide counter the serials are drawn from (0 at start).
    static std::int32_t s_nAnnotationSerial;

    std::int32_t m_nKind = 0;
    // The element the text was taken from; copies share the one immutable element.
    std::shared_ptr<const dicom::MCDicomTag> m_pHeaderTag;
    MCImageRect m_rcImage;
    MCTextRect m_rcText;
    std::array<MCPoint, 4> m_ptBand{};
    MCPoint m_ptPos;
    bool m_bSelected = false;
    std::int32_t m_nFontSize = 0;
    std::uint32_t m_nColor = 0;  // 0x00RRGGBB
    std::unique_ptr<MCAnnotationFont> m_pFont;
    std::vector<MCPoint> m_pPoints;
    std::optional<std::string> m_pszText;  // UTF-8
    std::int32_t m_nLineWidth = 0;
    std::int32_t m_nSerial = 0;
    std::int32_t m_nUSRegion = 0;

private:
    struct NoSerial {};
    explicit MCAnnotation(NoSerial) {}
    void CopyMembers(const MCAnnotation& source);
};

}  // namespace tavren::view

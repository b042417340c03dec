/*
 * Builds, shapes and hit-tests the annotation records: free functions do the arithmetic of angles,
 * bands, distances and text sizes, and the record's methods apply it to their own points and text.
 * Setting a point through SetPoint renews what hangs on it: the label angle and hit band of a line
 * with a font, or the text and text box of an angle. MoveBy leaves the points alone and shifts
 * only m_ptPos, which HitTest adds back for lines and text boxes. The font settings and the text
 * measurer are shared by all records, so replacing them changes later records and measurements,
 * not extents already stored.
 */
#include "viewer/view/MCAnnotation.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tavren::view {

namespace {

// The circle constant is the short 3.14159 throughout: labels and bands must come out as the
// stored pictures and earlier files show them.
constexpr double kPi = 3.14159;
// These four are worked out from the short constant too (3.14159 / 180, 180 / 3.14159, its half
// and its double), so a quarter turn converts to 90 degrees. Change them together or not at all.
constexpr double kDegToRad = 0.017453277777777776;
constexpr double kRadToDeg = 57.295827908797776;
constexpr double kQuarterTurn = 1.570795;
constexpr double kFullTurn = 6.28318;

MCAnnotationFontSettings g_fontSettings;
MCTextMeasurer g_measurer;

// Counts characters, not bytes: continuation bytes (binary 10xxxxxx) are passed over, so the
// two-byte degree sign counts once.
std::int32_t Utf8Length(const std::string& text)
{
    std::int32_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

}  // namespace

std::int32_t MCAnnotation::s_nAnnotationSerial = 0;

void SetAnnotationFontSettings(const MCAnnotationFontSettings& settings) { g_fontSettings = settings; }

const MCAnnotationFontSettings& GetAnnotationFontSettings() { return g_fontSettings; }

void SetAnnotationTextMeasurer(MCTextMeasurer measurer) { g_measurer = std::move(measurer); }

MCTextSize MeasureAnnotationText(const std::string& text, const MCAnnotationFont& font, std::int32_t size)
{
    if (g_measurer)
        return g_measurer(text, font, size);
    // For example "12.00" at size 10 is 5 * 10 / 2 = 25 wide and 10 high.
    return {Utf8Length(text) * size / 2, size};
}

const std::array<std::int32_t, 23>& AnnotationFontSizes()
{
    static const std::array<std::int32_t, 23> sizes = {1,  2,  3,  4,  6,  8,  9,  10, 11, 12, 14, 16,
                                                       18, 20, 22, 24, 26, 28, 36, 48, 64, 72, 96};
    return sizes;
}

std::int32_t AnnotationFontSizeFor(std::int32_t width)
{
    const MCAnnotationFontSettings& s = g_fontSettings;
    // A factor of 0 falls back to the fixed height too, which keeps the division below defined.
    if (s.fontSizeType == 0 || s.fontSizeFactor == 0)
        return s.annoHeight;
    const double x = static_cast<double>(width) / s.fontSizeFactor;
    if (x <= 1)
        return 1;
    if (x >= 96)
        return 96;
    std::int32_t size = 1;
    // The sizes ascend, so the last one that fits is the largest: width 1024 with factor 40 gives
    // 25.6 and so size 24.
    for (std::int32_t candidate : AnnotationFontSizes())
        if (candidate <= x)
            size = candidate;
    return size;
}

// ---- Geometry

bool ComputeLineBand(std::array<MCPoint, 4>& band, std::int32_t width, std::int32_t x1, std::int32_t y1,
                     std::int32_t x2, std::int32_t y2)
{
    // Two equal points have no direction; the caller's band is left as it was.
    if (x1 == x2 && y1 == y2)
        return false;
    const double r = LineAngle(x1, y1, x2, y2) * kDegToRad;
    const double h = width * 0.5;
    const double s = h * std::sin(r);
    const double c = h * std::cos(r);
    auto at = [](double x, double y) { return MCPoint{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)}; };
    // (s, c) is the half width at right angles to the line. The corners run round the outline, as
    // PointInQuad needs neighbours next to each other. A line from (0, 10) to (100, 10) with width
    // 20 gives (0, 0), (100, 0), (100, 20), (0, 20).
    band = {at(x1 - s, y1 - c), at(x2 - s, y2 - c), at(x2 + s, y2 + c), at(x1 + s, y1 + c)};
    return true;
}

double LineAngle(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2)
{
    if (x1 == x2) {
        if (y1 == y2)
            return 0;
        // Vertical lines use the short quarter turn: atan2 would give the full-precision one,
        // which this conversion turns into slightly more than 90, and SetPoint would then take the
        // line from its other end.
        return (y2 < y1 ? kQuarterTurn : -kQuarterTurn) * kRadToDeg;
    }
    return std::atan2(static_cast<double>(y1 - y2), static_cast<double>(x2 - x1)) * kRadToDeg;
}

double AngleAtVertex(std::int32_t xv, std::int32_t yv, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                     std::int32_t y2)
{
    double g;
    if (x1 == xv) {
        if (y1 == yv)
            return 0;
        g = y1 < yv ? kQuarterTurn : -kQuarterTurn;
    } else {
        g = std::atan2(static_cast<double>(yv - y1), static_cast<double>(x1 - xv));
    }
    const double dx = x2 - xv;
    const double dy = y2 - yv;
    // Turns the second arm by the first arm's angle, which puts the first arm on the positive x
    // axis; what is left of the second is the angle between them, 0 to 180 whichever side it lies
    // on. An arm of no length gives 0.
    const double u = dx * std::cos(g) - dy * std::sin(g);
    const double w = dx * std::sin(g) + dy * std::cos(g);
    if (u != 0)
        return std::fabs(std::atan2(-w, u)) * kRadToDeg;
    return w == 0 ? 0 : 90;
}

// Adds up the angles under which the four edges are seen from the point. From inside they make a
// full turn, from outside less. A corner counts as inside, and so does a point on an edge, which
// sees that edge under half a turn. The tolerance of 0.001 also takes up the short circle
// constant.
bool PointInQuad(const std::array<MCPoint, 4>& quad, std::int32_t x, std::int32_t y)
{
    double sum = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const MCPoint a = quad[i];
        const MCPoint b = quad[(i + 1) % 4];
        if ((a.x == x && a.y == y) || (b.x == x && b.y == y))
            return true;
        const double t = AngleAtVertex(x, y, a.x, a.y, b.x, b.y) * kPi / 180;
        if (std::fabs(t - kPi) < 0.001)
            return true;
        sum += t;
    }
    return std::fabs(sum - kFullTurn) < 0.001;
}

std::int32_t PixelDistance(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2)
{
    const double dx = x2 - x1;
    const double dy = y1 - y2;
    // Rounds to the nearest whole pixel: (0, 0) to (2, 2) is 2.83 and gives 3.
    return static_cast<std::int32_t>(std::sqrt(dx * dx + dy * dy) + 0.5);
}

double MeasureDistance(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, double sx, double sy)
{
    // Each axis is scaled before the root is taken, so pixels that are not square measure
    // correctly along a slant.
    const double dx = (x2 - x1) * sx;
    const double dy = (y2 - y1) * sy;
    return std::sqrt(dx * dx + dy * dy);
}

std::string FormatTwoDecimals(double value)
{
    char buffer[64];
    // to_chars takes no notice of the locale and writes no terminating zero, so the string is
    // built up to result.ptr. 5 becomes "5.00".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    return std::string(buffer, result.ptr);
}

// ---- Record

MCAnnotation::MCAnnotation(std::int32_t kind) : m_nKind(kind)
{
    // Counted up before use, so the first record gets serial 1.
    m_nSerial = ++s_nAnnotationSerial;
    const MCAnnotationFontSettings& s = g_fontSettings;
    // The points are created here at (0, 0) because SetPoint only fills existing ones and ignores
    // any other index. An arrow gets no font, and its font size stays 0 until SetImageRect chooses
    // one.
    switch (kind) {
    case kAnnotationText:
        SetFont(s.annoCharFont, 0, SwapRedBlue(s.annoColor));
        break;
    case kAnnotationArrow:
        m_pPoints.assign(2, MCPoint{});
        m_nColor = SwapRedBlue(s.annoColor);
        m_nLineWidth = 3;
        break;
    case kAnnotationDistance:
        m_pPoints.assign(2, MCPoint{});
        SetFont(s.measCharFont, 0, SwapRedBlue(s.distColor));
        m_nLineWidth = s.lineWidth;
        break;
    case kAnnotationAngle:
        m_pPoints.assign(3, MCPoint{});
        SetFont(s.measCharFont, 0, SwapRedBlue(s.angleColor));
        m_nLineWidth = s.lineWidth;
        break;
    default:
        break;
    }
}

// Copies everything but the serial and the region, which CopyConstruct adds and Assign leaves
// alone. The font is duplicated, since each record owns its own; the header element is shared.
void MCAnnotation::CopyMembers(const MCAnnotation& source)
{
    m_nKind = source.m_nKind;
    m_pHeaderTag = source.m_pHeaderTag;
    m_rcImage = source.m_rcImage;
    m_rcText = source.m_rcText;
    m_ptBand = source.m_ptBand;
    m_ptPos = source.m_ptPos;
    m_bSelected = source.m_bSelected;
    m_nFontSize = source.m_nFontSize;
    m_nColor = source.m_nColor;
    m_pFont = source.m_pFont ? std::make_unique<MCAnnotationFont>(*source.m_pFont) : nullptr;
    m_pPoints = source.m_pPoints;
    m_pszText = source.m_pszText;
    m_nLineWidth = source.m_nLineWidth;
}

std::unique_ptr<MCAnnotation> MCAnnotation::CopyConstruct(const MCAnnotation& source)
{
    // The private constructor draws no serial, so the many copies made for the undo history do not
    // use up numbers.
    std::unique_ptr<MCAnnotation> copy(new MCAnnotation(NoSerial{}));
    copy->CopyMembers(source);
    copy->m_nSerial = source.m_nSerial;
    copy->m_nUSRegion = source.m_nUSRegion;
    return copy;
}

void MCAnnotation::Assign(const MCAnnotation& source)
{
    // Without this check Free would wipe the source before it is copied.
    if (&source == this)
        return;
    Free();
    CopyMembers(source);
}

void MCAnnotation::Free()
{
    m_nKind = 0;
    m_pHeaderTag.reset();
    m_rcImage = {};
    m_rcText = {};
    m_ptBand = {};
    m_ptPos = {};
    m_bSelected = false;
    m_nFontSize = 0;
    m_nColor = 0;
    m_pFont.reset();
    m_pPoints.clear();
    m_pszText.reset();
    m_nLineWidth = 0;
}

// Makes a new font object, so italic, underline and weight return to their defaults, and sets the
// size to 10. A caller that wants another size must set it afterwards.
void MCAnnotation::SetFont(const std::string& face, double angle, std::uint32_t colorWord)
{
    m_pFont = std::make_unique<MCAnnotationFont>();
    m_pFont->m_szFace = face.substr(0, 255);
    m_pFont->m_dAngle = angle;
    m_nFontSize = 10;
    m_nColor = colorWord;
}

void MCAnnotation::SetFontFace(const std::string& face)
{
    if (m_pFont)
        m_pFont->m_szFace = face.substr(0, 255);
}

void MCAnnotation::SetBold(bool bold)
{
    if (m_pFont)
        m_pFont->m_nWeight = bold ? 800 : 400;
}

bool MCAnnotation::SetText(const std::string* text)
{
    // A null text keeps the old one, while an empty string is stored as a text. The text box and
    // the band are not renewed here.
    if (!text)
        return false;
    m_pszText = *text;
    return true;
}

void MCAnnotation::ResetAsText(const std::string& text)
{
    // Free has to come first, as it would drop the text and font set below. The serial survives
    // it. The colour is a fixed green, not the one in the settings.
    Free();
    SetText(text);
    m_nKind = kAnnotationText;
    SetFont(g_fontSettings.annoCharFont, 0, 0x00FF00u);
}

void MCAnnotation::SetImageRect(const MCImageRect& rect)
{
    m_rcImage = rect;
    // Only a size of 0 is filled in, so a later change of the image leaves a chosen size alone.
    if (m_nFontSize == 0)
        m_nFontSize = AnnotationFontSizeFor(rect.width);
}

MCPoint MCAnnotation::Point(std::int32_t index) const
{
    return index >= 0 && index < PointCount() ? m_pPoints[static_cast<std::size_t>(index)] : MCPoint{};
}

const std::string& MCAnnotation::Text() const
{
    static const std::string none;
    return m_pszText ? *m_pszText : none;
}

void MCAnnotation::SetPoint(std::int32_t index, std::int32_t x, std::int32_t y)
{
    if (index >= 0 && index < PointCount())
        m_pPoints[static_cast<std::size_t>(index)] = {x, y};
    if (m_pFont && PointCount() == 2) {
        const MCPoint a = m_pPoints[0];
        const MCPoint b = m_pPoints[1];
        double angle = LineAngle(a.x, a.y, b.x, b.y);
        // Beyond a quarter turn the label would stand on its head, so the angle is taken from the
        // other end: a line drawn from right to left gives 0 instead of 180.
        if (angle > 90 || angle < -90)
            angle = LineAngle(b.x, b.y, a.x, a.y);
        m_pFont->m_dAngle = angle;
        if (m_nKind == kAnnotationArrow) {
            UpdateLineBand(20);
        } else {
            UpdateLineBand(static_cast<std::int32_t>(MeasureText().height * 1.2));
        }
    } else if (PointCount() == 3) {
        const MCPoint v = m_pPoints[0];
        const MCPoint a = m_pPoints[1];
        const MCPoint b = m_pPoints[2];
        // Point 0 is the vertex. The text is overwritten at each call, so a text of the caller's
        // own must be set after the last point, and it has to be in place before it is measured
        // below.
        m_pszText = FormatTwoDecimals(AngleAtVertex(v.x, v.y, a.x, a.y, b.x, b.y)) + "\u00B0";
        const MCTextSize size = MeasureText();
        m_rcText = {0, 0, size.width, size.height};
    }
}

bool MCAnnotation::UpdateLineBand(std::int32_t width)
{
    // Callers may use this on any kind: a text or an angle returns false and keeps its band.
    if (!IsLine() || PointCount() != 2)
        return false;
    return ComputeLineBand(m_ptBand, width, m_pPoints[0].x, m_pPoints[0].y, m_pPoints[1].x, m_pPoints[1].y);
}

// Moves the whole record or nothing. The sums are made in 64 bits so that they cannot overflow
// before the test. The far edge is excluded: in an image 100 wide, a text box 0 to 30 at position
// 60 may move right by 9 but not by 10. For an angle only the text moves and only its box is
// tested.
bool MCAnnotation::MoveBy(std::int32_t dx, std::int32_t dy)
{
    if (dx == 0 && dy == 0)
        return false;
    const std::int64_t w = m_rcImage.width;
    const std::int64_t h = m_rcImage.height;
    if (IsLine()) {
        for (const MCPoint& p : m_pPoints) {
            const std::int64_t x = std::int64_t{p.x} + m_ptPos.x + dx;
            const std::int64_t y = std::int64_t{p.y} + m_ptPos.y + dy;
            if (x < 0 || x >= w || y < 0 || y >= h)
                return false;
        }
    } else {
        const std::int64_t px = std::int64_t{m_ptPos.x} + dx;
        const std::int64_t py = std::int64_t{m_ptPos.y} + dy;
        if (px + m_rcText.left < 0 || px + m_rcText.right >= w || py + m_rcText.top < 0 ||
            py + m_rcText.bottom >= h)
            return false;
    }
    m_ptPos.x += dx;
    m_ptPos.y += dy;
    return true;
}

bool MCAnnotation::HitTest(std::int32_t x, std::int32_t y) const
{
    auto near = [x, y](std::int64_t px, std::int64_t py) { return std::llabs(x - px) <= 3 && std::llabs(y - py) <= 3; };
    if (IsLine()) {
        for (std::int32_t i = 0; i < 2; ++i) {
            const MCPoint p = Point(i);
            if (near(std::int64_t{p.x} + m_ptPos.x, std::int64_t{p.y} + m_ptPos.y))
                return true;
        }
        // The band is stored without the record's position, so a shifted copy is tested.
        std::array<MCPoint, 4> band = m_ptBand;
        for (MCPoint& c : band) {
            c.x += m_ptPos.x;
            c.y += m_ptPos.y;
        }
        return PointInQuad(band, x, y);
    }
    // An angle's points stand unshifted; only its text box, tested below, follows m_ptPos.
    if (m_nKind == kAnnotationAngle)
        for (std::int32_t i = 0; i < 3; ++i)
            if (near(Point(i).x, Point(i).y))
                return true;
    return x >= m_ptPos.x + m_rcText.left && x <= m_ptPos.x + m_rcText.right && y >= m_ptPos.y + m_rcText.top &&
           y <= m_ptPos.y + m_rcText.bottom;
}

MCTextSize MCAnnotation::MeasureText() const
{
    if (!m_pszText || !m_pFont || m_nKind == kAnnotationArrow)
        return {};
    return MeasureAnnotationText(*m_pszText, *m_pFont, m_nFontSize);
}

}  // namespace tavren::view

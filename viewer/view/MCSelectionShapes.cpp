// The shapes a selection is built from (polygon, rectangle, circle, ellipse, the region of a
// mask around a seed, a whole mask) and the four ways of applying one: replace, add, intersect
// and subtract.
#include "viewer/view/MCSelection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace tavren::view {

namespace {

// A working mark that is gone from a finished shape: the polygon fill gives it to pixels the
// outside has not reached yet, and BuildRegion turns the pixels still carrying it after MarkRegion
// into kInside.
constexpr std::uint8_t kShapeReached = 64;

// Takes 64 bits so that callers can pass a sum such as centre plus radius without overflow. The
// lower limit is applied last and wins if the two limits cross.
std::int32_t ClampTo(std::int64_t v, std::int32_t low, std::int32_t high)
{
    return static_cast<std::int32_t>(std::max<std::int64_t>(low, std::min<std::int64_t>(v, high)));
}

// x to the integer power n by repeated squaring.
long double IntegerPower(long double x, int n)
{
    if (n < 0)
        return 1.0L / IntegerPower(x, -n);
    long double result = 1.0L;
    // Each turn squares x and multiplies it into the result where n has a bit set. For n = 2 the
    // first turn only squares, and the second multiplies x squared into the result; n = 0 gives 1.
    while (n) {
        if (n & 1)
            result *= x;
        x *= x;
        n >>= 1;
    }
    return result;
}

// The extent of the 128 bytes of a width x height mask; false when there is none.
bool OutlineExtent(const std::vector<std::uint8_t>& mask, std::int32_t w, std::int32_t h, MCRect& box)
{
    // The box is written only once a mark is found, so on false the caller still has its old box
    // and must choose what that means.
    bool any = false;
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x)
            if (mask[static_cast<std::size_t>(y) * w + x] == MCSelection::kOutline) {
                if (!any)
                    box = {x, y, x, y};
                box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x),
                       std::max(box.bottom, y)};
                any = true;
            }
    return any;
}

// Runs a builder; a shape that cannot be allocated is no shape.
template <typename F>
bool Built(F build)
{
    // Only a failed allocation is turned into false; other exceptions pass through. Callers then
    // hand on a null pointer instead of the shape, so a half-built mask is never applied.
    try {
        return build();
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// How a scan treats a pixel: Inside is marked and the scan goes on, Boundary is marked and ends
// the scan, Outside is passed over unmarked.
enum class Round { Inside, Boundary, Outside };

// Changes the caller's list in place, pulling points beyond the image onto its nearest edge. An
// empty image must return early, because std::clamp needs a lower limit that is not above the
// upper one.
void ClampPoints(MCPointList& points, std::int32_t w, std::int32_t h)
{
    if (w <= 0 || h <= 0)
        return;
    for (MCPoint& p : points.m_pPoints)
        p = {std::clamp(p.x, 0, w - 1), std::clamp(p.y, 0, h - 1)};
}

}  // namespace

// ---- The polygon fill

void MCSelection::FillPolygonMask(std::vector<std::uint8_t>& work, std::int32_t ww, const MCRect& box)
{
    // The outside is what the margin reaches through 4-neighbour steps that cross no point; the
    // box's last row and column lie in the margin and take no part.
    const std::int32_t l = box.left, t = box.top, r = box.right - 1, b = box.bottom - 1;
    if (r < l || b < t)
        return;
    auto index = [ww](std::int32_t x, std::int32_t y) { return static_cast<std::size_t>(y) * ww + x; };
    std::vector<std::size_t> pending;
    // The mark changes before the pixel is stacked, so a pixel enters the stack at most once.
    // Points carry kOutline and therefore stop the flood.
    auto reach = [&](std::int32_t x, std::int32_t y) {
        std::uint8_t& v = work[index(x, y)];
        if (v == kShapeReached) {
            v = kOutside;
            pending.push_back(index(x, y));
        }
    };
    // The flood starts from all four sides of the box. Two points that touch only at a corner
    // still form a wall, since the flood takes no diagonal steps, but a real gap in the chain lets
    // it in and the interior is then outside.
    for (std::int32_t x = l; x <= r; ++x) {
        reach(x, t);
        reach(x, b);
    }
    for (std::int32_t y = t; y <= b; ++y) {
        reach(l, y);
        reach(r, y);
    }
    // An explicit stack replaces recursion, so the size of the area does not load the call stack.
    while (!pending.empty()) {
        const std::size_t at = pending.back();
        pending.pop_back();
        const auto x = static_cast<std::int32_t>(at % static_cast<std::size_t>(ww));
        const auto y = static_cast<std::int32_t>(at / static_cast<std::size_t>(ww));
        if (x > l)
            reach(x - 1, y);
        if (x < r)
            reach(x + 1, y);
        if (y > t)
            reach(x, y - 1);
        if (y < b)
            reach(x, y + 1);
    }
    // The points lose their outline mark here and join the pixels the flood could not reach. The
    // outline is then derived afresh, so a point surrounded by enclosed pixels ends up as plain
    // inside.
    for (std::int32_t y = t; y <= b; ++y)
        for (std::int32_t x = l; x <= r; ++x) {
            std::uint8_t& v = work[index(x, y)];
            if (v == kShapeReached || v == kOutline)
                v = kInside;
        }
    // An inside pixel with an outside 4-neighbour is outline. Working in place is sound because
    // only kInside turns into kOutline, while the tests look for kOutside. For a ring of 8 points
    // round one pixel, the 8 become outline and the centre stays inside. Skipping the box's border
    // rows and columns keeps the neighbour indices within it.
    for (std::int32_t y = t + 1; y < b; ++y)
        for (std::int32_t x = l + 1; x < r; ++x)
            if (work[index(x, y)] == kInside &&
                (work[index(x, y - 1)] == kOutside || work[index(x - 1, y)] == kOutside ||
                 work[index(x + 1, y)] == kOutside || work[index(x, y + 1)] == kOutside))
                work[index(x, y)] = kOutline;
    // Pixels outside the box were never visited and still carry the starting mark.
    for (std::uint8_t& v : work)
        if (v == kShapeReached)
            v = kOutside;
}

// ---- Builders

bool MCSelection::BuildPolygon(MCPointList& points, Shape& shape) const
{
    // False means there is no shape at all, for an image without pixels or a list without points.
    if (m_nWidth <= 0 || m_nHeight <= 0)
        return false;
    // The clamp must come before the points are used as indices into the work mask. It alters the
    // caller's list.
    ClampPoints(points, m_nWidth, m_nHeight);
    if (points.m_pPoints.empty())
        return false;
    // Two extra pixels on each side let the flood pass round a shape that touches the image edge.
    // Image pixel (x, y) lies at (x + 2, y + 2) in the work mask.
    const std::int32_t ww = m_nWidth + 4, wh = m_nHeight + 4;
    std::vector<std::uint8_t> work(static_cast<std::size_t>(ww) * wh, kShapeReached);
    // Starts inverted, so the first point sets all four sides.
    MCRect extent{m_nWidth, m_nHeight, -1, -1};
    for (const MCPoint& p : points.m_pPoints) {
        work[static_cast<std::size_t>(p.y + 2) * ww + p.x + 2] = kOutline;
        extent = {std::min(extent.left, p.x), std::min(extent.top, p.y), std::max(extent.right, p.x),
                  std::max(extent.bottom, p.y)};
    }
    // The points' extent in work coordinates, widened by 2 into the margin.
    FillPolygonMask(work, ww, {extent.left, extent.top, extent.right + 4, extent.bottom + 4});
    // Copies the image part back out of the work mask, leaving the margin behind.
    shape.mask.resize(static_cast<std::size_t>(m_nWidth) * m_nHeight);
    for (std::int32_t y = 0; y < m_nHeight; ++y)
        std::copy_n(work.begin() + static_cast<std::ptrdiff_t>((y + 2) * static_cast<std::size_t>(ww) + 2), m_nWidth,
                    shape.mask.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * m_nWidth));
    shape.box = extent;
    shape.outline.Clear();
    // The outline is listed row by row, not in the order in which the points were drawn, and holds
    // each pixel once.
    for (std::int32_t y = extent.top; y <= extent.bottom; ++y)
        for (std::int32_t x = extent.left; x <= extent.right; ++x)
            if (shape.mask[static_cast<std::size_t>(y) * m_nWidth + x] == kOutline)
                shape.outline.m_pPoints.push_back({x, y});
    return true;
}

// Both corners are inclusive and may come in either order. The image must be at least 1 x 1, or
// the clamps below have crossed limits.
void MCSelection::BuildRectangle(MCRect rect, Shape& shape) const
{
    if (rect.right < rect.left)
        std::swap(rect.left, rect.right);
    if (rect.bottom < rect.top)
        std::swap(rect.top, rect.bottom);
    // A rectangle wholly beyond one side collapses onto that edge: columns 120 to 150 in an image
    // 100 wide become 99 to 99.
    rect = {std::clamp(rect.left, 0, m_nWidth - 1), std::clamp(rect.top, 0, m_nHeight - 1),
            std::clamp(rect.right, 0, m_nWidth - 1), std::clamp(rect.bottom, 0, m_nHeight - 1)};
    shape.mask.assign(static_cast<std::size_t>(m_nWidth) * m_nHeight, kOutside);
    auto at = [&](std::int32_t x, std::int32_t y) -> std::uint8_t& {
        return shape.mask[static_cast<std::size_t>(y) * m_nWidth + x];
    };
    for (std::int32_t y = rect.top + 1; y < rect.bottom; ++y)
        for (std::int32_t x = rect.left + 1; x < rect.right; ++x)
            at(x, y) = kInside;
    // The border clockwise from the top-left; each corner is listed twice.
    std::vector<MCPoint>& out = shape.outline.m_pPoints;
    // A rectangle 4 wide and 3 high gives 4 + 3 + 4 + 3 = 14 entries for its 10 border pixels, so
    // the length of the list is not a pixel count.
    out.clear();
    for (std::int32_t x = rect.left; x <= rect.right; ++x)
        out.push_back({x, rect.top});
    for (std::int32_t y = rect.top; y <= rect.bottom; ++y)
        out.push_back({rect.right, y});
    for (std::int32_t x = rect.right; x >= rect.left; --x)
        out.push_back({x, rect.bottom});
    for (std::int32_t y = rect.bottom; y >= rect.top; --y)
        out.push_back({rect.left, y});
    for (const MCPoint& p : out)
        at(p.x, p.y) = kOutline;
    shape.box = rect;
}

namespace {

// The four scans of a circle or an ellipse: each runs outward from the centre line inside the
// clipped box and stops right after the first boundary pixel it marks, so pixels beyond it on
// that line stay outside even when they would classify as inside.
template <typename Classify>
void ScanRound(std::vector<std::uint8_t>& mask, std::int32_t w, std::vector<MCPoint>& outline, std::int32_t cx,
               std::int32_t cy, const MCRect& box, Classify classify)
{
    // Returns true when the scan should stop. Columns and rows may visit the same pixel; the mark
    // comes out the same both times, but an outline pixel can be listed more than once.
    auto visit = [&](std::int32_t x, std::int32_t y) {
        const Round kind = classify(x, y);
        if (kind == Round::Outside)
            return false;
        std::uint8_t& v = mask[static_cast<std::size_t>(y) * w + x];
        // An inside pixel on the clipped box's border becomes outline, which closes a shape cut
        // off by the image edge. The scan does not stop there, as its kind is still Inside.
        if (kind == Round::Inside && x > box.left && x < box.right && y > box.top && y < box.bottom) {
            v = MCSelection::kInside;
            return false;
        }
        v = MCSelection::kOutline;
        outline.push_back({x, y});
        return kind == Round::Boundary;
    };
    // Starting at the clipped edge skips only the positions the scans would pass over.
    auto column = [&](std::int32_t x) {
        for (std::int32_t y = std::min(cy, box.bottom); y >= box.top; --y)
            if (visit(x, y))
                break;
        for (std::int32_t y = std::max(cy, box.top); y <= box.bottom; ++y)
            if (visit(x, y))
                break;
    };
    auto row = [&](std::int32_t y) {
        for (std::int32_t x = std::min(cx, box.right); x >= box.left; --x)
            if (visit(x, y))
                break;
        for (std::int32_t x = std::max(cx, box.left); x <= box.right; ++x)
            if (visit(x, y))
                break;
    };
    // Columns run only if the centre's column lies within the box, and rows only if its row does;
    // this also keeps x and y inside the mask. With the centre beyond a side, the other direction
    // does the work alone, and with both outside nothing is marked. Both are needed in the usual
    // case, because a column stops at its first boundary pixel and leaves the rest of a steep rim
    // to the rows.
    if (cx <= box.right)
        for (std::int32_t x = cx; x >= box.left; --x)
            column(x);
    if (cx >= box.left)
        for (std::int32_t x = cx; x <= box.right; ++x)
            column(x);
    if (cy <= box.bottom)
        for (std::int32_t y = cy; y >= box.top; --y)
            row(y);
    if (cy >= box.top)
        for (std::int32_t y = cy; y <= box.bottom; ++y)
            row(y);
}

}  // namespace

void MCSelection::BuildCircle(std::int32_t cx, std::int32_t cy, std::int32_t r, Shape& shape) const
{
    shape.mask.assign(static_cast<std::size_t>(m_nWidth) * m_nHeight, kOutside);
    shape.outline.Clear();
    // The near sides are limited only from below and the far sides only from above, so a circle
    // off the image gets a crossed box and no scan runs. With centre 200, radius 10 and width 100,
    // left is 190 and right is 99.
    shape.box = {ClampTo(std::int64_t{cx} - r, 0, std::numeric_limits<std::int32_t>::max()),
                 ClampTo(std::int64_t{cy} - r, 0, std::numeric_limits<std::int32_t>::max()),
                 ClampTo(std::int64_t{cx} + r, std::numeric_limits<std::int32_t>::min(), m_nWidth - 1),
                 ClampTo(std::int64_t{cy} + r, std::numeric_limits<std::int32_t>::min(), m_nHeight - 1)};
    // The rim lies at a rounded distance of r - 1. For r = 5, a pixel at (2, 3) has distance 3.61,
    // rounded to 4, and is boundary, while one at (2, 2) rounds to 3 and is inside; the circle is
    // thus 9 pixels wide. Both values are whole numbers, so the equality test is exact.
    const double edge = static_cast<double>(r) - 1;
    ScanRound(shape.mask, m_nWidth, shape.outline.m_pPoints, cx, cy, shape.box, [&](std::int32_t x, std::int32_t y) {
        const double dx = static_cast<double>(x) - cx, dy = static_cast<double>(y) - cy;
        const double d = std::trunc(std::sqrt(dx * dx + dy * dy) + 0.5);
        return d < edge ? Round::Inside : d == edge ? Round::Boundary : Round::Outside;
    });
}

// rx and ry only set the box that limits the scans; divX and divY give the curve itself.
void MCSelection::BuildEllipse(std::int32_t cx, std::int32_t cy, std::int32_t rx, std::int32_t ry, std::int32_t divX,
                               std::int32_t divY, Shape& shape) const
{
    shape.mask.assign(static_cast<std::size_t>(m_nWidth) * m_nHeight, kOutside);
    shape.outline.Clear();
    shape.box = {ClampTo(std::int64_t{cx} - rx, 0, std::numeric_limits<std::int32_t>::max()),
                 ClampTo(std::int64_t{cy} - ry, 0, std::numeric_limits<std::int32_t>::max()),
                 ClampTo(std::int64_t{cx} + rx, std::numeric_limits<std::int32_t>::min(), m_nWidth - 1),
                 ClampTo(std::int64_t{cy} + ry, std::numeric_limits<std::int32_t>::min(), m_nHeight - 1)};
    // A zero divisor gives no value below 1.02: such an ellipse has no pixel.
    if (divX <= 0 || divY <= 0)
        return;
    const long double ax = IntegerPower(divX, 2), ay = IntegerPower(divY, 2);
    // With both divisors 10, the pixel 10 to the right of the centre gives exactly 1.0 and is
    // boundary. At 5 across, 8 down gives 0.89, inside, and 9 down gives 1.06, outside, so a line
    // can cross the rim without meeting a boundary pixel and then runs on to the edge of the box.
    ScanRound(shape.mask, m_nWidth, shape.outline.m_pPoints, cx, cy, shape.box, [&](std::int32_t x, std::int32_t y) {
        const double v = static_cast<double>(IntegerPower(static_cast<long double>(x) - cx, 2) / ax +
                                             IntegerPower(static_cast<long double>(y) - cy, 2) / ay);
        return v < 1.0 ? Round::Inside : v < 1.02 ? Round::Boundary : Round::Outside;
    });
}

// mask must hold width x height bytes. A negative seed is refused, while one past the right or
// bottom edge is pulled back onto it.
bool MCSelection::BuildRegion(const std::uint8_t* mask, std::int32_t x, std::int32_t y, Shape& shape) const
{
    if (!mask || m_nWidth <= 0 || m_nHeight <= 0 || x < 0 || y < 0)
        return false;
    x = std::min(x, m_nWidth - 1);
    y = std::min(y, m_nHeight - 1);
    // MarkRegion works on this copy, so the caller's mask stays unchanged.
    shape.mask.assign(mask, mask + static_cast<std::size_t>(m_nWidth) * m_nHeight);
    MarkRegion(shape.mask.data(), x, y);
    shape.outline.Clear();
    if (!OutlineExtent(shape.mask, m_nWidth, m_nHeight, shape.box))
        return true;  // a seed outside every candidate pixel: an empty shape
    for (std::int32_t row = shape.box.top; row <= shape.box.bottom; ++row)
        for (std::int32_t col = shape.box.left; col <= shape.box.right; ++col)
            if (shape.mask[static_cast<std::size_t>(row) * m_nWidth + col] == kOutline)
                shape.outline.m_pPoints.push_back({col, row});
    for (std::uint8_t& b : shape.mask)
        if (b == kShapeReached)
            b = kInside;
    return true;
}

// mask must hold width x height bytes; it is copied before anything is changed.
bool MCSelection::BuildFromMask(const std::uint8_t* mask, Shape& shape) const
{
    if (!mask || m_nWidth <= 0 || m_nHeight <= 0)
        return false;
    shape.mask.assign(mask, mask + static_cast<std::size_t>(m_nWidth) * m_nHeight);
    // Every non-zero pixel is inside; no outline mark may be there before the trace.
    for (std::uint8_t& b : shape.mask)
        b = b != 0 ? kInside : kOutside;
    RebuildOutline(WholeImage(), shape.mask.data(), shape.outline);
    // CombineWith visits only the box when adding or subtracting, so a mask without outline marks
    // gets the whole image and no pixel is passed over.
    if (!OutlineExtent(shape.mask, m_nWidth, m_nHeight, shape.box))
        shape.box = WholeImage();
    return true;
}

// ---- Applying a shape

void MCSelection::ReplaceWith(Shape* shape)
{
    // A null shape leaves the selection cleared. Otherwise the mask and points are moved out, so
    // the caller's shape is spent afterwards.
    ClearShape();
    if (shape) {
        m_pMask = std::move(shape->mask);
        m_pPoints = std::move(shape->outline.m_pPoints);
        m_rcBounds = shape->box;
    }
    FinishShape();
}

// A null shape, from a builder that failed or refused, leaves the mask as it is. That differs from
// a shape without inside pixels, with which Intersect clears everything. The result is true in
// either case and does not tell whether anything changed.
bool MCSelection::CombineWith(Combine mode, Shape* shape)
{
    if (shape && HasMask()) {
        const MCRect whole = WholeImage();
        // The tests below match kInside alone, so an outline mark left in either mask would count
        // as not inside. Both are normalized first.
        NormalizeOutline(whole, m_pMask.data());
        NormalizeOutline(whole, shape->mask.data());
        // Adding and subtracting change nothing beyond the shape's box, but an intersection must
        // also clear what is selected there: with a box of columns 10 to 20, a selected pixel in
        // column 30 has to go.
        const MCRect r = mode == Combine::Intersect ? whole : ClampToImage(shape->box);
        for (std::int32_t y = r.top; y <= r.bottom; ++y) {
            std::uint8_t* to = m_pMask.data() + static_cast<std::size_t>(y) * m_nWidth;
            const std::uint8_t* from = shape->mask.data() + static_cast<std::size_t>(y) * m_nWidth;
            for (std::int32_t x = r.left; x <= r.right; ++x) {
                if (mode == Combine::Add) {
                    if (from[x] == kInside)
                        to[x] = kInside;
                    else if (from[x] == kOutside && to[x] != kInside)
                        to[x] = kOutside;
                } else if (mode == Combine::Intersect) {
                    to[x] = from[x] == kInside && to[x] == kInside ? kInside : kOutside;
                } else if (from[x] == kInside) {
                    to[x] = kOutside;
                }
            }
        }
        // Normalizing covered the old outline over the whole image, so the new one is traced over
        // the whole image too.
        RebuildOutline(whole, m_pMask.data());
    } else if (shape && mode == Combine::Add) {
        m_pMask = std::move(shape->mask);
        m_pPoints = std::move(shape->outline.m_pPoints);
    }
    // Intersecting or subtracting without a mask drops the shape: the count comes out 0.
    FinishShape();
    return true;
}

// ---- Polygon

void MCSelection::SelectPolygon(MCPointList& points)
{
    // The points are clamped before the count is tested, so the caller's list is changed even when
    // it is too short. Fewer than 5 points leave nothing selected; the combining forms have no
    // such minimum.
    ClearShape();
    ClampPoints(points, m_nWidth, m_nHeight);
    Shape shape;
    const bool built = points.PointCount() >= 5 && Built([&] { return BuildPolygon(points, shape); });
    ReplaceWith(built ? &shape : nullptr);
}

void MCSelection::AddPolygon(MCPointList& points)
{
    Shape shape;
    CombineWith(Combine::Add, Built([&] { return BuildPolygon(points, shape); }) ? &shape : nullptr);
}

bool MCSelection::IntersectPolygon(MCPointList& points)
{
    if (IsEmpty())
        return false;
    Shape shape;
    return CombineWith(Combine::Intersect, Built([&] { return BuildPolygon(points, shape); }) ? &shape : nullptr);
}

bool MCSelection::SubtractPolygon(MCPointList& points)
{
    if (IsEmpty())
        return false;
    Shape shape;
    return CombineWith(Combine::Subtract, Built([&] { return BuildPolygon(points, shape); }) ? &shape : nullptr);
}

// ---- Rectangle

void MCSelection::SelectRectangle(MCRect rect)
{
    ClearShape();
    Shape shape;
    bool built = false;
    if (m_nWidth > 0 && m_nHeight > 0)
        built = Built([&] {
            // Tested after clamping, so a rectangle beyond one side of the image is turned down as
            // well. The smallest one accepted is 2 x 2.
            BuildRectangle(rect, shape);
            // A rectangle of one row or one column selects nothing, a click neither.
            return shape.box.left != shape.box.right && shape.box.top != shape.box.bottom;
        });
    ReplaceWith(built ? &shape : nullptr);
}

void MCSelection::AddRectangle(MCRect rect)
{
    Shape shape;
    // BuildRectangle returns nothing, so the comma expression supplies true, and false can then
    // only mean a failed allocation. Unlike SelectRectangle, a single row or column is accepted
    // here.
    const bool built = m_nWidth > 0 && m_nHeight > 0 && Built([&] { return BuildRectangle(rect, shape), true; });
    CombineWith(Combine::Add, built ? &shape : nullptr);
}

bool MCSelection::IntersectRectangle(MCRect rect)
{
    if (IsEmpty())
        return false;
    Shape shape;
    const bool built = Built([&] { return BuildRectangle(rect, shape), true; });
    return CombineWith(Combine::Intersect, built ? &shape : nullptr);
}

bool MCSelection::SubtractRectangle(MCRect rect)
{
    if (IsEmpty())
        return false;
    Shape shape;
    const bool built = Built([&] { return BuildRectangle(rect, shape), true; });
    return CombineWith(Combine::Subtract, built ? &shape : nullptr);
}

// ---- Circle

namespace {

// A circle or ellipse too small to select: an all-zero mask without outline, the box left as
// it was, recorded as a state.
void SelectNothingTooSmall(MCSelection& selection)
{
    // The limit at 0 keeps a negative size from turning into a huge unsigned one. If the
    // allocation fails, the state is still recorded.
    try {
        selection.m_pMask.assign(
            static_cast<std::size_t>(std::max(selection.m_nWidth, 0)) * std::max(selection.m_nHeight, 0), MCSelection::kOutside);
    } catch (const std::bad_alloc&) {
    }
    selection.PushHistory();
}

}  // namespace

void MCSelection::SelectCircle(std::int32_t x, std::int32_t y, std::int32_t radius)
{
    ClearShape();
    // Radius 1 would mark only the centre, as the rim lies at distance 0, so a new circle needs at
    // least 2. The combining forms do take radius 1 and work with that single pixel.
    if (radius - 1 <= 0) {
        SelectNothingTooSmall(*this);
        return;
    }
    Shape shape;
    ReplaceWith(Built([&] { return BuildCircle(x, y, radius, shape), true; }) ? &shape : nullptr);
}

void MCSelection::AddCircle(std::int32_t x, std::int32_t y, std::int32_t radius)
{
    Shape shape;
    CombineWith(Combine::Add, Built([&] { return BuildCircle(x, y, radius, shape), true; }) ? &shape : nullptr);
}

bool MCSelection::IntersectCircle(std::int32_t x, std::int32_t y, std::int32_t radius)
{
    if (IsEmpty())
        return false;
    Shape shape;
    return CombineWith(Combine::Intersect,
                       Built([&] { return BuildCircle(x, y, radius, shape), true; }) ? &shape : nullptr);
}

bool MCSelection::SubtractCircle(std::int32_t x, std::int32_t y, std::int32_t radius)
{
    if (IsEmpty())
        return false;
    Shape shape;
    return CombineWith(Combine::Subtract,
                       Built([&] { return BuildCircle(x, y, radius, shape), true; }) ? &shape : nullptr);
}

// ---- Ellipse. The combining forms divide by the radii less one, so they reach one pixel less
// far along each axis than a new ellipse.

void MCSelection::SelectEllipse(std::int32_t x, std::int32_t y, std::int32_t rx, std::int32_t ry)
{
    ClearShape();
    // Radius 1 is accepted here: the centre is inside and its neighbour at distance 1 gives
    // exactly 1.0, which is boundary.
    if (rx <= 0 || ry <= 0) {
        SelectNothingTooSmall(*this);
        return;
    }
    Shape shape;
    ReplaceWith(Built([&] { return BuildEllipse(x, y, rx, ry, rx, ry, shape), true; }) ? &shape : nullptr);
}

void MCSelection::AddEllipse(std::int32_t x, std::int32_t y, std::int32_t rx, std::int32_t ry)
{
    // With a radius of 10 the divisor is 9, so the pixel 9 away is boundary and the one 10 away
    // gives 1.23, outside. With a radius of 1 the divisor is 0 and nothing is added.
    Shape shape;
    CombineWith(Combine::Add,
                Built([&] { return BuildEllipse(x, y, rx, ry, rx - 1, ry - 1, shape), true; }) ? &shape : nullptr);
}

bool MCSelection::IntersectEllipse(std::int32_t x, std::int32_t y, std::int32_t rx, std::int32_t ry)
{
    if (IsEmpty())
        return false;
    // A radius of 1 gives a shape without pixels, not a missing one, so the intersection clears
    // the selection.
    Shape shape;
    return CombineWith(Combine::Intersect,
                       Built([&] { return BuildEllipse(x, y, rx, ry, rx - 1, ry - 1, shape), true; }) ? &shape
                                                                                                     : nullptr);
}

bool MCSelection::SubtractEllipse(std::int32_t x, std::int32_t y, std::int32_t rx, std::int32_t ry)
{
    if (IsEmpty())
        return false;
    Shape shape;
    return CombineWith(Combine::Subtract,
                       Built([&] { return BuildEllipse(x, y, rx, ry, rx - 1, ry - 1, shape), true; }) ? &shape
                                                                                                     : nullptr);
}

// ---- Masks

void MCSelection::SelectRegionFromMask(const std::uint8_t* mask, std::int32_t x, std::int32_t y)
{
    // The mask is read only after ClearShape has run, so it must not point into this selection's
    // own m_pMask.
    ClearShape();
    Shape shape;
    ReplaceWith(Built([&] { return BuildRegion(mask, x, y, shape); }) ? &shape : nullptr);
}

void MCSelection::AddRegionFromMask(const std::uint8_t* mask, std::int32_t x, std::int32_t y)
{
    // The builder copies the mask before the selection's own is changed. A null mask or a negative
    // seed adds nothing.
    Shape shape;
    CombineWith(Combine::Add, Built([&] { return BuildRegion(mask, x, y, shape); }) ? &shape : nullptr);
}

bool MCSelection::IntersectRegionFromMask(const std::uint8_t* mask, std::int32_t x, std::int32_t y)
{
    if (IsEmpty())
        return false;
    // A refused seed or null mask leaves the selected pixels alone, yet the call still returns
    // true; false comes only from the test above.
    Shape shape;
    return CombineWith(Combine::Intersect, Built([&] { return BuildRegion(mask, x, y, shape); }) ? &shape : nullptr);
}

bool MCSelection::SubtractRegionFromMask(const std::uint8_t* mask, std::int32_t x, std::int32_t y)
{
    if (IsEmpty())
        return false;
    Shape shape;
    return CombineWith(Combine::Subtract, Built([&] { return BuildRegion(mask, x, y, shape); }) ? &shape : nullptr);
}

void MCSelection::SelectFromMask(const std::uint8_t* mask)
{
    ClearShape();
    Shape shape;
    ReplaceWith(Built([&] { return BuildFromMask(mask, shape); }) ? &shape : nullptr);
}

void MCSelection::AddFromMask(const std::uint8_t* mask)
{
    Shape shape;
    CombineWith(Combine::Add, Built([&] { return BuildFromMask(mask, shape); }) ? &shape : nullptr);
}

bool MCSelection::IntersectFromMask(const std::uint8_t* mask)
{
    if (IsEmpty())
        return false;
    // An all-zero mask clears the selection, whereas a null pointer leaves its pixels as they
    // were.
    Shape shape;
    return CombineWith(Combine::Intersect, Built([&] { return BuildFromMask(mask, shape); }) ? &shape : nullptr);
}

bool MCSelection::SubtractFromMask(const std::uint8_t* mask)
{
    if (IsEmpty())
        return false;
    // Every non-zero byte removes its pixel, whatever its value, because BuildFromMask reduces the
    // mask to inside and outside first.
    Shape shape;
    return CombineWith(Combine::Subtract, Built([&] { return BuildFromMask(mask, shape); }) ? &shape : nullptr);
}

}  // namespace tavren::view

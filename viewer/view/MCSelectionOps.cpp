// Operations on a whole selection beyond its shapes: the scaled copy for drawing, feathering,
// growing, shrinking, the contour band, filling the interior, and the two routines that turn the
// points the polygon and free-hand tools collect into a closed pixel chain.
#include "viewer/view/MCSelection.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

namespace tavren::view {

bool MCSelection::CreateScaledCopy(double factor, const MCSelection& source, std::unique_ptr<MCSelection>& out)
{
    out.reset();
    if (source.IsEmpty())
        return false;
    try {
        out = std::make_unique<MCSelection>(source);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // A source already at this factor is handed out as it is.
    out->Scale(factor);
    return true;
}

void MCSelection::Feather(std::int32_t r)
{
    const MCRect b = m_rcBounds;
    if (b.right - b.left + 1 < r || b.bottom - b.top + 1 < r) {
        Deselect();
        return;
    }
    try {
        MCSelection rounded(m_nWidth, m_nHeight);
        rounded.SelectRectangle({b.left + r, b.top, b.right - r, b.bottom});
        rounded.AddRectangle({b.left, b.top + r, b.right, b.bottom - r});
        rounded.AddCircle(b.left + r, b.top + r, r);
        rounded.AddCircle(b.right - r, b.top + r, r);
        rounded.AddCircle(b.left + r, b.bottom - r, r);
        rounded.AddCircle(b.right - r, b.bottom - r, r);
        rounded.IntersectWithOutline(*this);
    } catch (const std::bad_alloc&) {
    }
}

bool MCSelection::IntersectWithOutline(MCSelection& target)
{
    // As for the shapes, a target without an outline or with every pixel selected refuses.
    if (target.IsEmpty())
        return false;
    Shape shape;
    try {
        // An outline without points encloses nothing.
        if (!target.BuildPolygon(*this, shape))
            shape.mask.assign(target.m_pMask.size(), kOutside);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (target.HasMask()) {
        const MCRect whole = target.WholeImage();
        target.NormalizeOutline(whole, target.m_pMask.data());
        target.NormalizeOutline(whole, shape.mask.data());
        for (std::size_t i = 0; i < target.m_pMask.size(); ++i)
            target.m_pMask[i] = shape.mask[i] == kInside && target.m_pMask[i] == kInside ? kInside : kOutside;
        target.RebuildOutline(whole, target.m_pMask.data());
    }
    // Without a mask the shape is dropped and the count comes out 0.
    target.FinishShape();
    return true;
}

void MCSelection::DilateOnce()
{
    if (!HasMask())
        return;
    const std::int32_t w = m_nWidth, h = m_nHeight;
    auto at = [&](std::int32_t x, std::int32_t y) -> std::uint8_t& {
        return m_pMask[static_cast<std::size_t>(y) * w + x];
    };
    auto outline = [&](std::int32_t x, std::int32_t y) {
        return x >= 0 && y >= 0 && x < w && y < h && at(x, y) == kOutline;
    };
    // Pixels added in this pass are 255, not 128, so they do not spread further.
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x)
            if (at(x, y) == kOutside &&
                (outline(x, y - 1) || outline(x - 1, y) || outline(x + 1, y) || outline(x, y + 1) ||
                 outline(x - 1, y - 1) || outline(x + 1, y - 1) || outline(x - 1, y + 1) || outline(x + 1, y + 1)))
                at(x, y) = kInside;
    NormalizeOutline(WholeImage(), m_pMask.data());
    RebuildOutline(WholeImage(), m_pMask.data());
    ComputeBox(m_pMask.data());
    CountSelected();
}

void MCSelection::Expand(std::int32_t n)
{
    std::unique_ptr<MCSelection> grown = Clone();
    if (!grown)
        return;
    try {
        for (std::int32_t i = 0; i < n; ++i)
            grown->DilateOnce();
    } catch (const std::bad_alloc&) {
        return;
    }
    Assign(grown.get());
}

void MCSelection::Contract(std::int32_t n)
{
    std::unique_ptr<MCSelection> shrunk = Clone();
    if (!shrunk)
        return;
    // The count is not taken again here: Assign's test of more than 4 pixels sees the count
    // from before, so a 3 x 3 square keeps its centre.
    if (shrunk->HasMask())
        for (std::int32_t i = 0; i < n; ++i) {
            for (std::uint8_t& b : shrunk->m_pMask)
                if (b == kOutline)
                    b = kOutside;
            shrunk->RebuildOutline(shrunk->WholeImage(), shrunk->m_pMask.data());
        }
    Assign(shrunk.get());
}

void MCSelection::TraceContour(std::int32_t n)
{
    if (std::unique_ptr<MCSelection> band = Clone()) {
        if (band->HasMask())
            for (std::int32_t i = 0; i < n; ++i) {
                for (std::uint8_t& b : band->m_pMask)
                    b = b == kInside ? kOutside : b == kOutline ? kInside : b;
                band->RebuildOutline(band->WholeImage(), band->m_pMask.data());
            }
        Assign(band.get());
    }
    Expand(n);
}

void MCSelection::AddInterior()
{
    std::unique_ptr<MCSelection> copy = Clone();
    if (!copy || copy->m_pPoints.empty())
        return;
    MCPointList chain;
    chain.m_pPoints = std::move(copy->m_pPoints);
    SelectPolygon(chain);
}

namespace {

// The digital segment from p to q as ClosePath walks it: one pixel per step along the major
// axis, the minor offset rounded from single-precision extents.
template <typename Visit>
void WalkPathSegment(MCPoint p, MCPoint q, Visit visit)
{
    const std::int32_t dx = q.x - p.x, dy = q.y - p.y;
    const bool xMajor = std::abs(dx) > std::abs(dy);
    const std::int32_t major = xMajor ? std::abs(dx) : std::abs(dy);
    const float majorExtent = static_cast<float>(major);
    const float minorExtent = static_cast<float>(xMajor ? std::abs(dy) : std::abs(dx));
    const std::int32_t majorStep = (xMajor ? dx : dy) < 0 ? -1 : 1;
    const std::int32_t minorStep = (xMajor ? dy : dx) < 0 ? -1 : 1;
    const std::int32_t minorFrom = xMajor ? p.y : p.x, minorTo = xMajor ? q.y : q.x;
    for (std::int32_t k = 0; k <= major; ++k) {
        const auto offset = static_cast<std::int32_t>(std::trunc(static_cast<float>(k) / majorExtent * minorExtent + 0.5f));
        const std::int32_t minor =
            std::clamp(minorFrom + minorStep * offset, std::min(minorFrom, minorTo), std::max(minorFrom, minorTo));
        const std::int32_t m = (xMajor ? p.x : p.y) + majorStep * k;
        if (!visit(xMajor ? MCPoint{m, minor} : MCPoint{minor, m}))
            return;
    }
}

}  // namespace

void MCSelection::ClosePath()
{
    if (m_pPoints.empty())
        return;
    std::vector<MCPoint> corners = m_pPoints;
    corners.push_back(corners.front());
    std::vector<MCPoint> path;
    for (std::size_t i = 0; i + 1 < corners.size(); ++i) {
        const MCPoint p = corners[i], q = corners[i + 1];
        path.push_back(p);
        if (p == q)
            continue;
        WalkPathSegment(p, q, [&](MCPoint step) {
            if (step == q)
                return false;
            if (step != path.back())
                path.push_back(step);
            return true;
        });
    }
    ClearShape();
    m_pPoints = std::move(path);
}

void MCSelection::InsertSegmentPoints(MCPointList& points, std::int32_t from, std::int32_t to)
{
    const std::int32_t count = points.PointCount();
    if (from < 0 || to < 0 || from >= count || to >= count)
        return;
    const MCPoint p = points.m_pPoints[static_cast<std::size_t>(from)];
    const MCPoint q = points.m_pPoints[static_cast<std::size_t>(to)];
    const std::int32_t dx = q.x - p.x, dy = q.y - p.y;
    if (std::abs(dx) <= 1 && std::abs(dy) <= 1)
        return;
    const bool xMajor = std::abs(dy) < std::abs(dx);
    const std::int32_t major = xMajor ? std::abs(dx) : std::abs(dy);
    const std::int32_t minorExtent = xMajor ? std::abs(dy) : std::abs(dx);
    const std::int32_t majorStep = (xMajor ? dx : dy) < 0 ? -1 : 1;
    const std::int32_t minorStep = (xMajor ? dy : dx) < 0 ? -1 : 1;
    const std::int32_t minorFrom = xMajor ? p.y : p.x, minorTo = xMajor ? q.y : q.x;
    std::vector<MCPoint> between;
    for (std::int32_t k = 1; k < major; ++k) {
        const auto offset = static_cast<std::int32_t>(std::trunc(static_cast<double>(k) * minorExtent / major + 0.5));
        const std::int32_t minor =
            std::clamp(minorFrom + minorStep * offset, std::min(minorFrom, minorTo), std::max(minorFrom, minorTo));
        const std::int32_t m = (xMajor ? p.x : p.y) + majorStep * k;
        between.push_back(xMajor ? MCPoint{m, minor} : MCPoint{minor, m});
    }
    points.m_pPoints.insert(points.m_pPoints.end() - 1, between.begin(), between.end());
}

}  // namespace tavren::view

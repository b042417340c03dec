/*
 * Keeps a frame's selected pixels consistent across a byte mask, a list of outline points, a
 * bounding box and a pixel count. A change usually runs in one order: alter the mask, rebuild the
 * outline, find the box from the outline bytes, count within the box, clear the shape if nothing
 * is left, then record a state. The later steps rely on the earlier ones, so the order matters.
 * History holds full clones, and an index of -1 stands for the cleared selection before the first
 * recorded state. Flood marking, resampling for a zoom and splitting a mask into connected regions
 * work on the same byte values.
 */
#include "viewer/view/MCSelection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace tavren::view {

namespace {

// Work value for pixels the flood in MarkRegion has reached. It differs from 0, 128 and 255, so a
// reached pixel cannot be confused with one still waiting.
constexpr std::uint8_t kReached = 64;

// A work value of 64 does not count as selected here.
bool IsSelectedByte(std::uint8_t b)
{
    return b == MCSelection::kInside || b == MCSelection::kOutline;
}

}  // namespace

void MCPointList::Clear()
{
    // clear() alone keeps the capacity, so shrink_to_fit asks for a large outline's memory to be
    // given back.
    m_pPoints.clear();
    m_pPoints.shrink_to_fit();
}

MCSelection::MCSelection(std::int32_t width, std::int32_t height)
    : m_nWidth(width), m_nHeight(height)
{
}

MCSelection::MCSelection(const MCSelection& source) : MCPointList()
{
    CopyConstruct(&source);
}

// The history is dropped and not copied. With a null source the object keeps its width and height
// but has no points or mask.
void MCSelection::CopyConstruct(const MCSelection* source)
{
    ClearShape();
    FreeHistory();
    // ClearShape left 0 here; 1 is the value a newly constructed selection starts with.
    m_nSelected = 1;
    m_rcBounds = {};
    if (!source)
        return;
    m_pPoints = source->m_pPoints;
    m_crColor = source->m_crColor;
    m_nWidth = source->m_nWidth;
    m_nHeight = source->m_nHeight;
    m_nSelected = source->m_nSelected;
    m_rcBounds = source->m_rcBounds;
    m_pMask = source->m_pMask;
    m_dScale = source->m_dScale;
}

// Makes the states stored in the history. The copy carries neither colour nor history, so stored
// states never nest further histories. Returns null when memory runs out, which callers must
// check.
std::unique_ptr<MCSelection> MCSelection::Clone() const
{
    try {
        auto copy = std::make_unique<MCSelection>(m_nWidth, m_nHeight);
        copy->m_dScale = m_dScale;
        copy->m_nSelected = m_nSelected;
        copy->m_pPoints = m_pPoints;
        copy->m_rcBounds = m_rcBounds;
        copy->m_pMask = m_pMask;
        return copy;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Leaves the frame size, the box and the history alone, so a caller can clear the shape and then
// record or restore a state.
void MCSelection::ClearShape()
{
    MCPointList::Clear();
    m_pMask.clear();
    m_pMask.shrink_to_fit();
    m_crColor = 0;
    m_nSelected = 0;
    m_dScale = 1.0;
}

void MCSelection::Reset(std::int32_t width, std::int32_t height)
{
    ClearShape();
    FreeHistory();
    m_nWidth = width;
    m_nHeight = height;
}

// A rectangle wholly outside the image comes back with left > right or top > bottom. Loops over it
// then run zero times, which callers rely on in place of a separate test.
MCRect MCSelection::ClampToImage(const MCRect& rect) const
{
    return {std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, m_nWidth - 1),
            std::min(rect.bottom, m_nHeight - 1)};
}

// Looks at 128 bytes only, so the outline must be marked first: a mask holding nothing but 255
// gives the whole image and false.
bool MCSelection::ComputeBox(const std::uint8_t* mask)
{
    m_rcBounds = WholeImage();
    if (!mask || m_nWidth <= 0 || m_nHeight <= 0)
        return false;
    const std::size_t w = static_cast<std::size_t>(m_nWidth);
    auto at = [&](std::int32_t x, std::int32_t y) { return mask[y * w + x]; };

    std::int32_t top = -1;
    for (std::int32_t y = 0; y < m_nHeight && top < 0; ++y)
        for (std::int32_t x = 0; x < m_nWidth; ++x)
            if (at(x, y) == kOutline) {
                top = y;
                break;
            }
    if (top < 0)
        return false;

    std::int32_t bottom = top;
    for (std::int32_t y = m_nHeight - 1; y >= top; --y)
        if (std::find(mask + y * w, mask + (y + 1) * w, kOutline) != mask + (y + 1) * w) {
            bottom = y;
            break;
        }
    auto columnHasOutline = [&](std::int32_t x) {
        for (std::int32_t y = top; y <= bottom; ++y)
            if (at(x, y) == kOutline)
                return true;
        return false;
    };
    std::int32_t left = 0;
    // Needs no bounds test: row `top` is known to hold an outline byte, so both this search and
    // the one from the right must stop.
    while (!columnHasOutline(left))
        ++left;
    std::int32_t right = m_nWidth - 1;
    while (!columnHasOutline(right))
        --right;
    m_rcBounds = {left, top, right, bottom};
    return true;
}

// Counts only inside m_rcBounds, so ComputeBox has to run first; a stale box would miss pixels. A
// false result tells the caller that nothing is selected.
bool MCSelection::CountSelected()
{
    m_nSelected = 0;
    if (m_pMask.empty())
        return false;
    const MCRect r = ClampToImage(m_rcBounds);
    std::int32_t count = 0;
    for (std::int32_t y = r.top; y <= r.bottom; ++y) {
        const std::uint8_t* row = m_pMask.data() + static_cast<std::size_t>(y) * m_nWidth;
        for (std::int32_t x = r.left; x <= r.right; ++x)
            count += IsSelectedByte(row[x]) ? 1 : 0;
    }
    m_nSelected = count;
    return count != 0;
}

// `outline` may be this selection itself: the Clear called is the point list's own, which leaves
// the mask intact. Points are listed in scan order and then along the rectangle's sides, not as a
// connected chain. Example: a 3 x 3 block of 255 in the middle of a 5 x 5 image lists 8 points,
// and its centre stays 255.
void MCSelection::RebuildOutline(const MCRect& rect, std::uint8_t* mask, MCPointList& outline) const
{
    outline.Clear();
    if (!mask)
        return;
    const MCRect r = ClampToImage(rect);
    if (r.left > r.right || r.top > r.bottom)
        return;
    const std::size_t w = static_cast<std::size_t>(m_nWidth);
    auto at = [&](std::int32_t x, std::int32_t y) -> std::uint8_t& { return mask[y * w + x]; };
    // Testing for 255 before marking keeps a pixel from being listed twice, such as a corner that
    // both border loops visit.
    auto mark = [&](std::int32_t x, std::int32_t y) {
        if (at(x, y) == kInside) {
            at(x, y) = kOutline;
            outline.m_pPoints.push_back({x, y});
        }
    };

    // Pixels marked earlier in this pass hold 128, not 0, so they do not make
    // their neighbours outline pixels.
    for (std::int32_t y = r.top + 1; y < r.bottom; ++y)
        for (std::int32_t x = r.left + 1; x < r.right; ++x)
            if (at(x, y) == kInside &&
                (at(x, y - 1) == kOutside || at(x - 1, y) == kOutside || at(x + 1, y) == kOutside ||
                 at(x, y + 1) == kOutside))
                mark(x, y);
    // Inside pixels on the rectangle's border become outline whatever lies beyond it. The loop
    // above skips them, as their neighbours could lie outside the image.
    for (std::int32_t y = r.top; y <= r.bottom; ++y) {
        mark(r.left, y);
        mark(r.right, y);
    }
    for (std::int32_t x = r.left; x <= r.right; ++x) {
        mark(x, r.top);
        mark(x, r.bottom);
    }
}

// Turns outline bytes back into plain inside bytes, which RebuildOutline needs before it can mark
// a fresh outline.
void MCSelection::NormalizeOutline(const MCRect& rect, std::uint8_t* mask) const
{
    if (!mask)
        return;
    const MCRect r = ClampToImage(rect);
    for (std::int32_t y = r.top; y <= r.bottom; ++y) {
        std::uint8_t* row = mask + static_cast<std::size_t>(y) * m_nWidth;
        for (std::int32_t x = r.left; x <= r.right; ++x)
            if (row[x] == kOutline)
                row[x] = kInside;
    }
}

// Nothing is recorded while the history is empty and nothing is selected, so the first undo step
// is a real selection. Later on, a cleared selection is recorded like any other state.
void MCSelection::PushHistory()
{
    if (m_ppHistory.empty() && m_nSelected == 0)
        return;
    TruncateHistory();
    AppendHistoryState();
}

void MCSelection::AppendHistoryState()
{
    auto state = Clone();
    if (!state)
        return;  // unrecorded; the selection itself is intact
    try {
        // The index is 16-bit: past the limit the oldest state goes.
        if (m_ppHistory.size() >= static_cast<std::size_t>(kMaxHistory))
            m_ppHistory.erase(m_ppHistory.begin());
        m_ppHistory.push_back(std::move(state));
    } catch (const std::bad_alloc&) {
    }
    // Taken from the size, so it also fits when the oldest state was dropped or the append failed.
    // At the limit, 32767 states shrink to 32766, grow back to 32767, and the index is 32766.
    m_nHistoryIndex = static_cast<std::int16_t>(m_ppHistory.size() - 1);
}

// Drops the states a redo could reach. At index -1 that is all of them, since the new size is 0.
void MCSelection::TruncateHistory()
{
    if (m_ppHistory.empty())
        return;
    m_ppHistory.resize(static_cast<std::size_t>(m_nHistoryIndex + 1));
    if (m_ppHistory.empty())
        m_ppHistory.shrink_to_fit();
}

void MCSelection::FreeHistory()
{
    m_ppHistory.clear();
    m_ppHistory.shrink_to_fit();
    m_nHistoryIndex = -1;
}

// Expects ClearShape to have run: a state without a mask leaves m_pMask untouched, so an old mask
// would otherwise survive.
void MCSelection::CopyStateFrom(const MCSelection& state)
{
    m_dScale = state.m_dScale;
    m_nSelected = state.m_nSelected;
    m_pPoints = state.m_pPoints;
    m_rcBounds = state.m_rcBounds;
    if (state.HasMask())
        m_pMask = state.m_pMask;
}

// With states A and B recorded the index is 1. The first undo restores A, the second goes to -1
// and leaves the selection cleared, and a third returns false. Redo from -1 brings A back.
bool MCSelection::Undo()
{
    if (m_nHistoryIndex < 0)
        return false;
    ClearShape();
    --m_nHistoryIndex;
    if (m_nHistoryIndex >= 0)
        CopyStateFrom(*m_ppHistory[static_cast<std::size_t>(m_nHistoryIndex)]);
    return true;
}

bool MCSelection::Redo()
{
    if (m_ppHistory.empty() || m_nHistoryIndex >= HistoryCount() - 1)
        return false;
    ClearShape();
    ++m_nHistoryIndex;
    CopyStateFrom(*m_ppHistory[static_cast<std::size_t>(m_nHistoryIndex)]);
    return true;
}

// Takes over another selection's shape as a new undo step. `source` must be a different object,
// because this one is cleared before the source is read.
void MCSelection::Assign(const MCSelection* source)
{
    if (!source)
        return;
    ClearShape();
    // A source of fewer than five selected pixels counts as no selection: this one is left
    // cleared, and that is recorded if a history exists.
    if (source->m_nSelected < 5) {
        PushHistory();
        return;
    }
    m_dScale = source->m_dScale;
    m_nSelected = source->m_nSelected;
    m_pPoints = source->m_pPoints;
    m_rcBounds = source->m_rcBounds;
    // A mask of another frame size would be read out of bounds.
    if (source->HasMask() && source->m_pMask.size() == static_cast<std::size_t>(m_nWidth) * m_nHeight)
        m_pMask = source->m_pMask;
    // Box and count are derived again from the mask actually taken over. If the mask was not
    // copied, the count fails and the shape is cleared.
    ComputeBox(HasMask() ? m_pMask.data() : nullptr);
    if (!CountSelected())
        ClearShape();
    PushHistory();
}

void MCSelection::Invert()
{
    if (m_pPoints.empty() || m_pMask.empty())
        return;
    // Outline bytes must become 255 first, since the swap below handles only 0 and 255 and would
    // leave a 128 selected on both sides.
    NormalizeOutline(WholeImage(), m_pMask.data());
    for (std::uint8_t& b : m_pMask)
        if (b == kInside)
            b = kOutside;
        else if (b == kOutside)
            b = kInside;
    RebuildOutline(WholeImage(), m_pMask.data());
    ComputeBox(m_pMask.data());
    // Inverting a fully selected image leaves no pixel, so the shape is cleared.
    if (!CountSelected())
        ClearShape();
    PushHistory();
}

void MCSelection::Deselect()
{
    ClearShape();
    if (m_ppHistory.empty())
        return;
    TruncateHistory();
    AppendHistoryState();
}

// Changes the mask only; the outline list, box and count keep their values.
void MCSelection::Binarize()
{
    for (std::uint8_t& b : m_pMask)
        if (b != 0)
            b = kInside;
}

// Closing steps for a shape whose mask and outline are already in place; the box is found from the
// 128 bytes.
void MCSelection::FinishShape()
{
    ComputeBox(HasMask() ? m_pMask.data() : nullptr);
    if (!CountSelected())
        ClearShape();
    PushHistory();
}

// Works in place. The seed must lie inside the image, and the mask must not already hold 64, which
// would pass for reached. A seed on a 0 byte reaches nothing, so the whole mask ends up 0.
void MCSelection::MarkRegion(std::uint8_t* mask, std::int32_t seedX, std::int32_t seedY) const
{
    const std::int32_t w = m_nWidth, h = m_nHeight;
    const std::size_t size = static_cast<std::size_t>(w) * h;
    auto index = [w](std::int32_t x, std::int32_t y) { return static_cast<std::size_t>(y) * w + x; };
    // Pixels join through all eight neighbours.
    if (mask[index(seedX, seedY)] != 0) {
        // An explicit stack replaces recursion, so a large region cannot exhaust the call stack.
        // Pixels are marked before they are pushed, so each enters the stack at most once.
        std::vector<std::size_t> pending{index(seedX, seedY)};
        mask[pending.back()] = kReached;
        while (!pending.empty()) {
            const std::size_t at = pending.back();
            pending.pop_back();
            const auto x = static_cast<std::int32_t>(at % static_cast<std::size_t>(w));
            const auto y = static_cast<std::int32_t>(at / static_cast<std::size_t>(w));
            for (std::int32_t ny = std::max(y - 1, 0); ny <= std::min(y + 1, h - 1); ++ny)
                for (std::int32_t nx = std::max(x - 1, 0); nx <= std::min(x + 1, w - 1); ++nx) {
                    std::uint8_t& b = mask[index(nx, ny)];
                    if (b != 0 && b != kReached) {
                        b = kReached;
                        pending.push_back(index(nx, ny));
                    }
                }
        }
    }
    for (std::size_t i = 0; i < size; ++i)
        if (mask[i] != kReached)
            mask[i] = kOutside;
    // Outline: reached pixels with an outside 4-neighbour, and those on the image's edge.
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) {
            std::uint8_t& b = mask[index(x, y)];
            if (b != kReached)
                continue;
            // Tested first so that the neighbour reads are skipped on the image's edge, where they
            // would leave the mask. Neighbours already turned to 128 are not 0, so the pass can
            // write in place.
            const bool edge = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            if (edge || mask[index(x, y - 1)] == kOutside || mask[index(x - 1, y)] == kOutside ||
                mask[index(x + 1, y)] == kOutside || mask[index(x, y + 1)] == kOutside)
                b = kOutline;
        }
}

void MCSelection::Scale(double factor)
{
    if (!HasMask() || factor == m_dScale || m_nWidth == 0 || m_nHeight == 0 || m_pPoints.empty())
        return;
    const double w = std::trunc(factor * m_nWidth + 0.5), h = std::trunc(factor * m_nHeight + 0.5);
    // A zoom that leaves no pixel, or more than a mask can hold, is not drawn scaled.
    constexpr double kMax = std::numeric_limits<std::int32_t>::max();
    // Written as a negated condition so that a NaN size is refused too, before the conversion to
    // integers.
    if (!(w >= 1 && h >= 1 && w <= kMax && h <= kMax))
        return;
    const auto newWidth = static_cast<std::int32_t>(w), newHeight = static_cast<std::int32_t>(h);
    try {
        std::vector<std::uint8_t> source = m_pMask;
        // With the outline turned back to 255, the resampled mask holds no 128, as RebuildOutline
        // requires.
        NormalizeOutline(m_rcBounds, source.data());
        std::vector<std::uint8_t> scaled(static_cast<std::size_t>(newWidth) * newHeight);
        const double stepX = static_cast<double>(m_nWidth) / newWidth;
        const double stepY = static_cast<double>(m_nHeight) / newHeight;
        std::vector<std::int32_t> columns(static_cast<std::size_t>(newWidth));
        // Each new column takes one nearest source column, worked out once for all rows. Width 4
        // at factor 2 gives a step of 0.5 and the columns 0 1 1 2 2 3 3 3; the last would be 4
        // without the limit.
        for (std::int32_t i = 0; i < newWidth; ++i)
            columns[static_cast<std::size_t>(i)] =
                std::min(static_cast<std::int32_t>(std::trunc(i * stepX + 0.5)), m_nWidth - 1);
        for (std::int32_t j = 0; j < newHeight; ++j) {
            const std::int32_t row = std::min(static_cast<std::int32_t>(std::trunc(j * stepY + 0.5)), m_nHeight - 1);
            const std::uint8_t* from = source.data() + static_cast<std::size_t>(row) * m_nWidth;
            std::uint8_t* to = scaled.data() + static_cast<std::size_t>(j) * newWidth;
            for (std::int32_t i = 0; i < newWidth; ++i)
                to[i] = from[columns[static_cast<std::size_t>(i)]];
        }
        m_dScale = factor;
        m_nWidth = newWidth;
        m_nHeight = newHeight;
        m_pMask = std::move(scaled);
        RebuildOutline(WholeImage(), m_pMask.data());
    } catch (const std::bad_alloc&) {
        return;  // the selection stays as it was
    }
    ComputeBox(m_pMask.data());
    if (!CountSelected())
        ClearShape();
}

// Called repeatedly, with the region it last returned as `previous`; without that the same pixel
// would be found again. Only the mask of `remaining` is changed, not its outline, box or count.
// Null can also mean that memory ran out.
std::unique_ptr<MCSelection> MCSelection::NextRegion(MCSelection& remaining, const MCSelection* previous)
{
    if (!remaining.HasMask())
        return nullptr;
    const std::int32_t w = remaining.m_nWidth;
    std::vector<std::uint8_t>& mask = remaining.m_pMask;
    if (previous) {
        // A region only holds pixels inside its own box; a maskless empty one holds every pixel.
        MCRect area = remaining.WholeImage();
        if (previous->HasMask())
            area = remaining.ClampToImage(previous->m_rcBounds);
        for (std::int32_t y = area.top; y <= area.bottom; ++y)
            for (std::int32_t x = area.left; x <= area.right; ++x)
                if (previous->Contains(x, y))
                    mask[static_cast<std::size_t>(y) * w + x] = kOutside;
    }
    // Only a 255 byte can start a region, so a single pixel still marked 128 is passed over unless
    // Binarize or NormalizeOutline ran before. The search goes row by row, so the topmost region
    // comes first.
    const auto first = std::find(mask.begin(), mask.end(), kInside);
    if (first == mask.end())
        return nullptr;
    const auto at = static_cast<std::size_t>(first - mask.begin());
    try {
        auto region = std::make_unique<MCSelection>(w, remaining.m_nHeight);
        // The seed is the offset split by the width: offset 37 in a mask 10 wide is x 7, y 3.
        region->SelectRegionFromMask(mask.data(), static_cast<std::int32_t>(at % static_cast<std::size_t>(w)),
                                     static_cast<std::int32_t>(at / static_cast<std::size_t>(w)));
        return region;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace tavren::view

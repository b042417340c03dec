#pragma once

#include "viewer/imaging/MCRegion.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tavren::view {

struct MCPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const MCPoint&) const = default;
};

// All four edges inclusive.
struct MCRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    bool operator==(const MCRect&) const = default;
};

// A list of image points. A selection is one too (its outline), so the outline
// can be handed to anything that takes a polygon or a path.
class MCPointList {
public:
    std::vector<MCPoint> m_pPoints;

    std::int32_t PointCount() const { return static_cast<std::int32_t>(m_pPoints.size()); }
    void Clear();
};

// The selected pixels of one frame: a byte mask (255 inside, 128 inside and on
// the outline, 0 outside), the outline pixels, their bounding box, the count of
// selected pixels and an undo history of earlier states.
class MCSelection : public MCPointList {
public:
    static constexpr std::uint8_t kInside = imaging::MCRegion::kInside;
    static constexpr std::uint8_t kOutline = imaging::MCRegion::kOutline;
    static constexpr std::uint8_t kOutside = 0;
    static constexpr std::int32_t kMaxHistory = 32767;

    std::uint32_t m_crColor = 0;
    std::int32_t m_nWidth = 0;
    std::int32_t m_nHeight = 0;
    std::int32_t m_nSelected = 1;
    MCRect m_rcBounds;
    std::vector<std::uint8_t> m_pMask;  // empty: no mask
    double m_dScale = 1.0;
    std::vector<std::unique_ptr<MCSelection>> m_ppHistory;
    std::int16_t m_nHistoryIndex = -1;

    MCSelection(std::int32_t width = 0, std::int32_t height = 0);
    // Copies shape, size, colour and scale, never the history.
    MCSelection(const MCSelection& source);
    MCSelection& operator=(const MCSelection&) = delete;
    MCSelection(MCSelection&&) noexcept = default;
    MCSelection& operator=(MCSelection&&) noexcept = default;
    ~MCSelection() = default;

    void CopyConstruct(const MCSelection* source);
    std::unique_ptr<MCSelection> Clone() const;
    void ClearShape();
    void Reset(std::int32_t width, std::int32_t height);

    bool HasMask() const { return !m_pMask.empty(); }
    std::int16_t HistoryCount() const { return static_cast<std::int16_t>(m_ppHistory.size()); }

    // No restriction: pixel operations then act on the whole image.
    bool IsEmpty() const
    {
        return m_pPoints.empty() ||
               static_cast<std::int64_t>(m_nSelected) ==
                   static_cast<std::int64_t>(m_nWidth) * m_nHeight;
    }

    bool Contains(std::int32_t x, std::int32_t y) const { return Region().Contains(x, y); }

    // The selected pixels as the image core reads them; the region borrows the mask, so it is
    // good only while the selection is unchanged.
    imaging::MCRegion Region() const
    {
        return {m_nWidth, m_nHeight, m_pMask.empty() ? nullptr : m_pMask.data(), IsEmpty()};
    }

    // Box of the outline (128) bytes of a width x height mask; the whole image
    // and false when there is none.
    bool ComputeBox(const std::uint8_t* mask);
    bool CountSelected();
    // Marks and lists the outline of the inside pixels of `mask` within `rect`;
    // the rectangle must hold no 128 byte beforehand.
    void RebuildOutline(const MCRect& rect, std::uint8_t* mask, MCPointList& outline) const;
    void RebuildOutline(const MCRect& rect, std::uint8_t* mask) { RebuildOutline(rect, mask, *this); }
    void NormalizeOutline(const MCRect& rect, std::uint8_t* mask) const;

    void PushHistory();
    void TruncateHistory();
    void FreeHistory();
    bool Undo();
    bool Redo();

    void Assign(const MCSelection* source);
    void Invert();
    void Deselect();
    void Binarize();

    // Shapes from a width x height byte mask (non-zero: candidate pixel); the
    // mask is copied, never changed.
    void SelectRegionFromMask(const std::uint8_t* mask, std::int32_t x, std::int32_t y);
    void SelectFromMask(const std::uint8_t* mask);
    // Shapes, each in four modes: a new selection, added to it, intersected with it or
    // subtracted from it. Intersect and subtract refuse (false, nothing recorded) an empty
    // selection: none, or every pixel selected. Polygon points are clamped into the image in
    // place; the list must be a closed 8-connected chain for its inside to be filled. Rectangles
    // are inclusive; a new one of one row or one column selects nothing.
    void SelectPolygon(MCPointList& points);
    void AddPolygon(MCPointList& points);
    bool IntersectPolygon(MCPointList& points);
    bool SubtractPolygon(MCPointList& points);
    void SelectRectangle(MCRect rect);
    void AddRectangle(MCRect rect);
    bool IntersectRectangle(MCRect rect);
    bool SubtractRectangle(MCRect rect);
    void SelectCircle(std::int32_t x, std::int32_t y, std::int32_t radius);
    void AddCircle(std::int32_t x, std::int32_t y, std::int32_t radius);
    bool IntersectCircle(std::int32_t x, std::int32_t y, std::int32_t radius);
    bool SubtractCircle(std::int32_t x, std::int32_t y, std::int32_t radius);
    void SelectEllipse(std::int32_t x, std::int32_t y, std::int32_t radiusX, std::int32_t radiusY);
    void AddEllipse(std::int32_t x, std::int32_t y, std::int32_t radiusX, std::int32_t radiusY);
    bool IntersectEllipse(std::int32_t x, std::int32_t y, std::int32_t radiusX, std::int32_t radiusY);
    bool SubtractEllipse(std::int32_t x, std::int32_t y, std::int32_t radiusX, std::int32_t radiusY);
    void AddRegionFromMask(const std::uint8_t* mask, std::int32_t x, std::int32_t y);
    bool IntersectRegionFromMask(const std::uint8_t* mask, std::int32_t x, std::int32_t y);
    bool SubtractRegionFromMask(const std::uint8_t* mask, std::int32_t x, std::int32_t y);
    void AddFromMask(const std::uint8_t* mask);
    bool IntersectFromMask(const std::uint8_t* mask);
    bool SubtractFromMask(const std::uint8_t* mask);

    // Resamples outline and mask to `factor` x the size for drawing at a zoom;
    // records nothing.
    void Scale(double factor);
    // A copy of `source` (colour and scale included) scaled by `factor`; none and false when
    // the source is empty.
    static bool CreateScaledCopy(double factor, const MCSelection& source, std::unique_ptr<MCSelection>& out);
    // Keeps the part of the selection inside its bounding box with corners rounded to `radius`.
    void Feather(std::int32_t radius);
    // Grows or shrinks by n one-pixel steps (growing through all eight neighbours, shrinking
    // through four).
    void Expand(std::int32_t n);
    void Contract(std::int32_t n);
    // A band of width 2n + 1 around the outline; records two states.
    void TraceContour(std::int32_t n);
    // Fills every hole enclosed by the selection's own outline.
    void AddInterior();
    // Intersects `target` with the filled polygon of this selection's outline list; false
    // when the target is empty (no outline, or every pixel selected).
    bool IntersectWithOutline(MCSelection& target);
    // The outline list, taken as the corners of a closed path, becomes the path's pixels.
    void ClosePath();
    // Fills the gap between points `from` and `to` with the segment's pixels, inserted in front
    // of the list's last point.
    static void InsertSegmentPoints(MCPointList& points, std::int32_t from, std::int32_t to);
    // Fills a closed chain of points drawn on a work mask with a two-pixel margin
    // (workWidth = width + 4; 64 everywhere, 128 on the points) within `box`, the points' extent
    // widened by 2: pixels that reach the margin by 4-neighbour steps without crossing a point
    // become 0, the others 255, and inside pixels next to an outside one 128.
    static void FillPolygonMask(std::vector<std::uint8_t>& work, std::int32_t workWidth, const MCRect& box);
    // The next connected region of `remaining` after taking the pixels of
    // `previous` out of it; none when no inside pixel is left.
    static std::unique_ptr<MCSelection> NextRegion(MCSelection& remaining, const MCSelection* previous);

private:
    MCRect WholeImage() const { return {0, 0, m_nWidth - 1, m_nHeight - 1}; }
    MCRect ClampToImage(const MCRect& rect) const;
    void CopyStateFrom(const MCSelection& state);
    void AppendHistoryState();
    // Region of `mask` reached from the seed: 64 inside, 128 on its outline, 0 elsewhere.
    void MarkRegion(std::uint8_t* mask, std::int32_t x, std::int32_t y) const;
    void FinishShape();

    // A shape's own frame-sized mask (0, 255, 128), its outline list and its box.
    struct Shape {
        std::vector<std::uint8_t> mask;
        MCPointList outline;
        MCRect box;
    };
    enum class Combine { Add, Intersect, Subtract };
    bool BuildPolygon(MCPointList& points, Shape& shape) const;
    void BuildRectangle(MCRect rect, Shape& shape) const;
    void BuildCircle(std::int32_t x, std::int32_t y, std::int32_t radius, Shape& shape) const;
    void BuildEllipse(std::int32_t x, std::int32_t y, std::int32_t radiusX, std::int32_t radiusY,
                      std::int32_t divisorX, std::int32_t divisorY, Shape& shape) const;
    bool BuildRegion(const std::uint8_t* mask, std::int32_t x, std::int32_t y, Shape& shape) const;
    bool BuildFromMask(const std::uint8_t* mask, Shape& shape) const;
    // Replaces the selection by the shape (none: cleared), then box, count and history.
    void ReplaceWith(Shape* shape);
    // Combines the shape (none: only box, count and history) with the selection.
    bool CombineWith(Combine mode, Shape* shape);
    void DilateOnce();
};

// A selection handed to the image core for the length of one call, where no selection stays
// none: MCBitmap::MeanInSelection(block, bitmap, RegionOf(selection)). Keep no pointer it gives.
class MCSelectionRegion {
public:
    explicit MCSelectionRegion(const MCSelection* selection) : m_bGiven(selection != nullptr)
    {
        if (selection)
            m_region = selection->Region();
    }
    operator const imaging::MCRegion*() const { return m_bGiven ? &m_region : nullptr; }

private:
    imaging::MCRegion m_region;
    bool m_bGiven;
};

inline MCSelectionRegion RegionOf(const MCSelection* selection)
{
    return MCSelectionRegion(selection);
}

}  // namespace tavren::view

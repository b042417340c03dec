/*
 * Checks how a selection is built from polygons, rectangles, circles, ellipses and masks, and how
 * adding, intersecting and subtracting combine a shape with what is already selected. Small cases
 * compare the mask, drawn as rows of text by Art, with a picture spelled out in the test. The
 * polygon fill and the region walk also run on random input against two slow ray walks kept here:
 * RayFill must give the same bytes, while RayRegion gives a lower bound that the region walk may
 * exceed. In finished masks 0 is outside, 128 outline and 255 inside; 64 is a working value of the
 * ray walks.
 */
#include "viewer/view/MCSelection.h"
#include "viewer/view/tests/SelectionArt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>

namespace tavren::view {
namespace {

using test::Art;
using test::Points;

// ---- Polygons

struct PolygonCase {
    const char* name;
    MCPointList points;
    std::string expected;
    std::vector<MCPoint> plainInside;  // selected pixels that are not outline pixels
};

// Each case runs on a fresh 7 x 7 selection. Four points select nothing, a closed chain of five is
// filled, and a chain with a hole in it keeps its own pixels but gains no interior.
TEST(MCSelectionShapes, PolygonsFillClosedChainsOnly)
{
    // The border of the square (1,1)-(5,5), walked clockwise.
    MCPointList ring;
    // The four loops give 5 + 4 + 4 + 3 = 16 points with no corner repeated. The last one, (1, 2),
    // touches the first, (1, 1), which is what closes the chain.
    for (int x = 1; x <= 5; ++x) ring.m_pPoints.push_back({x, 1});
    for (int y = 2; y <= 5; ++y) ring.m_pPoints.push_back({5, y});
    for (int x = 4; x >= 1; --x) ring.m_pPoints.push_back({x, 5});
    for (int y = 4; y >= 2; --y) ring.m_pPoints.push_back({1, y});
    MCPointList gap = ring;
    gap.m_pPoints.erase(gap.m_pPoints.begin() + 2);  // (3, 1) missing
    MCPointList doubled = ring;
    // These three points lie within the ring. They are part of the list passed in, yet must end up
    // as plain inside pixels, because an outline pixel is one that borders the outside.
    doubled.m_pPoints.insert(doubled.m_pPoints.end(), {{2, 2}, {3, 3}, {3, 2}});

    const std::vector<PolygonCase> cases = {
        {"four points", Points({{1, 1}, {2, 1}, {2, 2}, {1, 2}}), Art({".......", ".......", ".......", ".......", ".......", ".......", "......."}), {}},
        {"five-point chain", Points({{1, 1}, {2, 1}, {3, 2}, {2, 3}, {1, 2}}),
         Art({".......", ".##....", ".###...", "..#....", ".......", ".......", "......."}), {{2, 2}}},
        {"chain with a gap", gap, Art({".......", ".##.##.", ".#...#.", ".#...#.", ".#...#.", ".#####.", "......."}), {}},
        {"doubled back", doubled, Art({".......", ".#####.", ".#####.", ".#####.", ".#####.", ".#####.", "......."}),
         {{2, 2}, {3, 3}, {3, 2}, {4, 4}}},
    };
    for (const PolygonCase& c : cases) {
        SCOPED_TRACE(c.name);
        MCSelection sel(7, 7);
        // SelectPolygon takes the list by reference and clamps its points in place, so it gets a
        // copy and the case table stays as written.
        MCPointList points = c.points;
        sel.SelectPolygon(points);
        EXPECT_EQ(Art(sel), c.expected);
        for (const MCPoint& p : c.plainInside) {
            EXPECT_EQ(sel.m_pMask[static_cast<std::size_t>(p.y) * 7 + p.x], MCSelection::kInside) << p.x << "," << p.y;
            // An inside pixel must be missing from the point list as well as carry the inside
            // byte; the mask and the list are two records of the same outline and have to agree.
            EXPECT_EQ(std::count(sel.m_pPoints.begin(), sel.m_pPoints.end(), p), 0);
        }
        // The outline list is every outline pixel, in scan order.
        for (std::size_t i = 1; i < sel.m_pPoints.size(); ++i)
            EXPECT_LT(sel.m_pPoints[i - 1].y * 7 + sel.m_pPoints[i - 1].x, sel.m_pPoints[i].y * 7 + sel.m_pPoints[i].x);
    }
    // The points reach past all four sides of the 7 x 7 image. Clamping works on each coordinate
    // by itself: (-3, 2) becomes (0, 2) and (9, 9) becomes (6, 6).
    MCSelection sel(7, 7);
    MCPointList outside = Points({{-3, 2}, {9, 2}, {9, 9}, {2, 9}, {2, -1}});
    sel.SelectPolygon(outside);
    EXPECT_EQ(outside.m_pPoints[0], (MCPoint{0, 2}));  // the caller's points are clamped
    EXPECT_EQ(outside.m_pPoints[2], (MCPoint{6, 6}));
}

// The fill as first written: rays cast from the box's corners to every pixel of its border, and
// again from every pixel they left next to a cleared one, until a scan casts none.
void RayFill(std::vector<std::uint8_t>& work, int ww, int wh, MCRect box)
{
    // On entry work holds 128 on the chain and 64 elsewhere; a ray turns 64 into 0, so whatever
    // stays 64 within the box was not reached from outside. The border the rays aim at ends at r -
    // 1 and b - 1, but column r and row b are read and written too, so they must lie inside the
    // buffer.
    const int l = box.left, t = box.top, r = box.right, b = box.bottom;
    auto px = [&](int x, int y) -> std::uint8_t& { return work[static_cast<std::size_t>(y) * ww + x]; };
    // The bounds test is needed because a ray also looks at the pixel behind it. A ray going left
    // from the last column asks for x + 1 == ww at k = 0, which has to count as no chain pixel.
    auto is128 = [&](int x, int y) { return x >= 0 && y >= 0 && x < ww && y < wh && px(x, y) == 128; };
    auto ray = [&](int x0, int y0, int x1, int y1) {
        const int dx = x1 - x0, dy = y1 - y0;
        // The longer axis advances one pixel per step and the other follows by rounding. On a tie,
        // as in a diagonal, y is the major axis.
        const bool xMajor = std::abs(dx) > std::abs(dy);
        const int major = xMajor ? std::abs(dx) : std::abs(dy);
        // A vertical ray has dx = 0 and an infinite slope, so k / slope is 0 and x stays put. A
        // ray to its own pixel gives NaN, but then major is 0 and the loop ends before the slope
        // is used.
        const float slope = static_cast<float>(std::abs(dy)) / static_cast<float>(std::abs(dx));
        const int step = (xMajor ? dx : dy) < 0 ? -1 : 1, minorStep = (xMajor ? dy : dx) < 0 ? -1 : 1;
        for (int k = 0; k <= major; ++k) {
            int offset = 0;
            // Rounds halves up. With dx = 4 and dy = 2 the slope is 0.5, and k = 1, 2, 3, 4 give
            // the offsets 1, 1, 2, 2.
            if (k > 0) offset = static_cast<int>(std::trunc(xMajor ? k * slope + 0.5f : k / slope + 0.5f));
            const int x = xMajor ? x0 + step * k : x0 + minorStep * offset;
            const int y = xMajor ? y0 + minorStep * offset : y0 + step * k;
            // Ends the ray if rounding carries the minor coordinate beyond either end point.
            if (xMajor ? (y < std::min(y0, y1) || y > std::max(y0, y1)) : (x < std::min(x0, x1) || x > std::max(x0, x1)))
                return;
            if (px(x, y) == 128) return;
            // The look-behind below skips one end of the ray, and which end depends on direction:
            // the start when stepping up, the target when stepping down. The fill under test is
            // compared byte for byte, so this asymmetry is part of the expected result.
            const bool guarded = step < 0 ? k != major : k != 0;
            // Stops a ray from slipping diagonally through the chain. Going from (2, 2) to (3, 3),
            // the ray looks at (3, 2) before taking (3, 3) and ends if that is a chain pixel. When
            // the minor coordinate has not moved, the pixel behind is the one the ray just passed.
            if (guarded && (xMajor ? is128(x - step, y) : is128(x, y - step))) return;
            if (px(x, y) == 64) px(x, y) = 0;
        }
    };
    // Sends a ray from one pixel to each pixel of the box's border: top, right, bottom, then left.
    // Corners are aimed at twice, which changes nothing, since a cleared pixel does not stop a
    // ray.
    auto cast = [&](int x, int y) {
        for (int tx = l; tx <= r - 1; ++tx) ray(x, y, tx, t);
        for (int ty = t; ty <= b - 1; ++ty) ray(x, y, r - 1, ty);
        for (int tx = r - 1; tx >= l; --tx) ray(x, y, tx, b - 1);
        for (int ty = b - 1; ty >= t; --ty) ray(x, y, l, ty);
    };
    // The box must leave a margin round the chain, so that these corners lie outside it. Started
    // on a chain pixel, a ray would end at once.
    cast(l, t);
    cast(l, b);
    cast(r, t);
    cast(r, b);
    for (int pass = 0;; ++pass) {
        // Each cast clears at least its own start pixel, because the ray along its row to the
        // right side is not guarded at k = 0, so the passes run out by themselves. The limit turns
        // an endless loop into a failure. ASSERT_LT returns without a value, so this function has
        // to stay void.
        ASSERT_LT(pass, 100000);
        bool cast_any = false;
        for (int y = t + 1; y <= b - 1; ++y)
            for (int x = l + 1; x <= r - 1; ++x)
                if (px(x, y) == 64 && (px(x - 1, y) == 0 || px(x + 1, y) == 0 || px(x, y - 1) == 0 || px(x, y + 1) == 0)) {
                    // The cast changes the mask while it is being scanned, so pixels further on in
                    // this pass already see what it cleared.
                    cast(x, y);
                    cast_any = true;
                }
        if (!cast_any) break;
    }
    // Chain pixels and unreached pixels become one filled area here. The outline is then derived
    // afresh, which is how a chain pixel deep inside the shape loses its 128.
    for (int y = t; y <= b - 1; ++y)
        for (int x = l; x <= r - 1; ++x)
            if (px(x, y) == 64 || px(x, y) == 128) px(x, y) = 255;
    // Marks filled pixels that have a cleared pixel among their four direct neighbours; touching
    // one by a corner does not count. Writing in place is harmless, as 128 is not mistaken for 0.
    for (int y = t + 1; y <= b - 1; ++y)
        for (int x = l + 1; x <= r - 1; ++x)
            if (px(x, y) == 255 && (px(x - 1, y) == 0 || px(x + 1, y) == 0 || px(x, y - 1) == 0 || px(x, y + 1) == 0))
                px(x, y) = 128;
    // Pixels beyond the box were not part of the fill and may still hold the 64 they started with.
    for (std::uint8_t& v : work)
        if (v == 64) v = 0;
}

// Builds 300 random chains, fills each with RayFill and with FillPolygonMask from the same
// starting bytes, and then checks that AddPolygon turns the chain into the same mask and outline.
TEST(MCSelectionShapes, PolygonFillMatchesTheRayFillOnRandomChains)
{
    // The fixed seed repeats the same engine output on each run, so a round named in a failure can
    // be reached again. The distributions may map that output differently in another standard
    // library.
    std::mt19937 random(20261214);
    const int w = 23, h = 17;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        // Corners joined into a closed chain, sometimes with pixels taken out or scattered in.
        MCSelection path(w, h);
        // Corners may fall up to two pixels outside the image. The coin shows 0 one time in four
        // on average, and separate throws decide on the missing pixel and the stray ones.
        std::uniform_int_distribution<int> cx(-2, w + 1), cy(-2, h + 1), corners(1, 7), coin(0, 3);
        const int n = corners(random);
        for (int i = 0; i < n; ++i) path.m_pPoints.push_back({cx(random), cy(random)});
        path.ClosePath();
        MCPointList points;
        points.m_pPoints = path.m_pPoints;
        // Taking out the middle point usually opens the chain, which tests that both fills leak
        // through the same gap. The size test keeps very short lists from being emptied.
        if (coin(random) == 0 && points.PointCount() > 3)
            points.m_pPoints.erase(points.m_pPoints.begin() + points.PointCount() / 2);
        if (coin(random) == 0)
            for (int i = 0; i < 6; ++i) points.m_pPoints.push_back({cx(random), cy(random)});
        // The points index the mask directly below, so they must lie within the image: x = -2
        // becomes 0 and x = 24 becomes 22.
        for (MCPoint& p : points.m_pPoints) p = {std::clamp(p.x, 0, w - 1), std::clamp(p.y, 0, h - 1)};

        // Two spare pixels on each side give a 27 x 21 buffer, and image pixel (x, y) sits at (x +
        // 2, y + 2). Rays can thus pass round a chain that touches the image's edge.
        const int ww = w + 4, wh = h + 4;
        std::vector<std::uint8_t> slow(static_cast<std::size_t>(ww) * wh, 64);
        // Starts inside out, with left at w and right at -1, so the first point replaces all four
        // sides. There is at least one point, since at least one corner is drawn.
        MCRect extent{w, h, -1, -1};
        for (const MCPoint& p : points.m_pPoints) {
            slow[static_cast<std::size_t>(p.y + 2) * ww + p.x + 2] = 128;
            extent = {std::min(extent.left, p.x), std::min(extent.top, p.y), std::max(extent.right, p.x),
                      std::max(extent.bottom, p.y)};
        }
        std::vector<std::uint8_t> fast = slow;
        // In buffer coordinates this leaves two columns free on either side of the chain, and two
        // rows above and below. At the far edge extent.right is 22 and box.right is 26, still the
        // last valid column of the 27.
        const MCRect box{extent.left, extent.top, extent.right + 4, extent.bottom + 4};
        RayFill(slow, ww, wh, box);
        MCSelection::FillPolygonMask(fast, ww, box);
        // Compares the whole buffer with its margin, so a stray write outside the image shows up
        // too.
        ASSERT_EQ(fast, slow);

        // And the selection made of it: the mask with the margin cut off, its outline in scan order.
        MCSelection sel(w, h);
        MCPointList copy = points;
        // Nothing was selected before, so adding the polygon leaves just the polygon.
        sel.AddPolygon(copy);
        std::vector<std::uint8_t> cut;
        std::vector<MCPoint> outline;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) cut.push_back(slow[static_cast<std::size_t>(y + 2) * ww + x + 2]);
        // Scanning the chain's own extent is enough, as a fill cannot reach past the outermost
        // chain pixels.
        for (int y = extent.top; y <= extent.bottom; ++y)
            for (int x = extent.left; x <= extent.right; ++x)
                if (cut[static_cast<std::size_t>(y) * w + x] == 128) outline.push_back({x, y});
        // Rounds that leave no mask are checked by the buffer comparison alone.
        if (sel.HasMask()) {
            EXPECT_EQ(sel.m_pMask, cut);
            EXPECT_EQ(sel.m_pPoints, outline);
        }
    }
}

// ---- Rectangles, circles, ellipses

TEST(MCSelectionShapes, RectanglesAndTheirDegenerateForms)
{
    MCSelection sel(8, 6);
    // A rectangle of one column or one row selects nothing, a single point (a click) neither; the
    // same rectangle added is a line.
    for (const MCRect& line : {MCRect{2, 1, 2, 4}, MCRect{1, 2, 5, 2}, MCRect{3, 3, 3, 3}, MCRect{9, 1, 12, 4}}) {
        // A proper rectangle goes first, so that the checks show the next call clearing it. The
        // last case of the list lies wholly to the right of the 8-pixel-wide image.
        sel.SelectRectangle({1, 1, 4, 3});
        sel.SelectRectangle(line);
        EXPECT_FALSE(sel.HasMask()) << line.left << "," << line.top;
        // A cleared selection counts 0 pixels, whereas a newly made one starts at 1.
        EXPECT_EQ(sel.m_nSelected, 0);
        EXPECT_EQ(sel.PointCount(), 0);
    }
    sel.AddRectangle({2, 1, 2, 4});  // the same rectangle added is a line
    EXPECT_EQ(Art(sel), Art({"........", "..#.....", "..#.....", "..#.....", "..#.....", "........"}));

    sel.SelectRectangle({4, 3, 1, 1});  // corners in either order
    EXPECT_EQ(sel.m_rcBounds, (MCRect{1, 1, 4, 3}));
    EXPECT_EQ(sel.m_nSelected, 12);
    // The 4 x 3 rectangle has 10 different border pixels, and its four corners are listed twice:
    // 14 points. This list follows the border, unlike the scan order that polygons and masks give.
    EXPECT_EQ(sel.PointCount(), 2 * (4 + 3));  // the border clockwise, corners twice
    EXPECT_EQ(sel.m_pPoints.front(), (MCPoint{1, 1}));
    EXPECT_EQ(sel.m_pPoints.back(), (MCPoint{1, 1}));

    sel.SelectRectangle({0, 0, 8, 6});  // Select All: right and bottom clamped
    EXPECT_EQ(sel.m_nSelected, 48);
    // All 8 x 6 pixels are selected, and that counts as empty because such a selection restricts
    // nothing. Code that needs to know whether pixels are selected must not go by IsEmpty alone.
    EXPECT_TRUE(sel.IsEmpty());
    EXPECT_TRUE(sel.Contains(7, 5));
}

TEST(MCSelectionShapes, CirclesScanOutwardAndStopAtTheirFirstBoundaryPixel)
{
    MCSelection sel(9, 9);
    // With radius 1 a mask exists but no pixel is set in it, so Contains says no everywhere
    // although IsEmpty says yes.
    sel.SelectCircle(4, 4, 1);
    EXPECT_TRUE(sel.HasMask());
    EXPECT_EQ(sel.PointCount(), 0);
    EXPECT_TRUE(sel.IsEmpty());
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) EXPECT_FALSE(sel.Contains(x, y));

    // Radius 2 gives five pixels: the centre is the only one with all four neighbours selected, so
    // it is inside and the four arms are outline.
    sel.SelectCircle(4, 4, 2);
    EXPECT_EQ(Art(sel), Art({".........", ".........", ".........", "....#....", "...###...", "....#....", ".........",
                             ".........", "........."}));
    EXPECT_EQ(sel.m_pMask[4 * 9 + 4], MCSelection::kInside);
    EXPECT_EQ(sel.m_pMask[3 * 9 + 4], MCSelection::kOutline);

    for (int r : {2, 3, 4, 6}) {
        MCSelection select(20, 20), add(20, 20);
        select.SelectCircle(9, 10, r);
        add.AddCircle(9, 10, r);
        EXPECT_EQ(Art(select), Art(add)) << r;
    }
    // Adding with radius 1 selects the centre pixel, where selecting with the same radius gave
    // none.
    MCSelection centre(5, 5);
    centre.AddCircle(2, 2, 1);  // no radius guard when adding
    EXPECT_EQ(centre.m_nSelected, 1);

    // The centre is the image's own corner. A selected pixel on the image's edge is outline even
    // if its neighbours within the image are selected, and this holds for the centre too.
    MCSelection corner(8, 8);
    corner.SelectCircle(0, 0, 3);
    for (const MCPoint& p : {MCPoint{0, 0}, MCPoint{1, 0}, MCPoint{0, 1}}) {
        EXPECT_EQ(corner.m_pMask[static_cast<std::size_t>(p.y) * 8 + p.x], MCSelection::kOutline) << p.x << "," << p.y;
        EXPECT_NE(std::find(corner.m_pPoints.begin(), corner.m_pPoints.end(), p), corner.m_pPoints.end());
    }
}

// The two ways of making the same ellipse are meant to differ. With radii 4 and 3 round (10, 10),
// selecting spans x 6 to 14 and y 7 to 13, and adding spans x 7 to 13 and y 8 to 12.
TEST(MCSelectionShapes, AnAddedEllipseReachesOnePixelLessAlongEachAxis)
{
    MCSelection select(21, 21), add(21, 21);
    select.SelectEllipse(10, 10, 4, 3);
    add.AddEllipse(10, 10, 4, 3);
    EXPECT_EQ(select.m_rcBounds, (MCRect{6, 7, 14, 13}));
    EXPECT_EQ(add.m_rcBounds, (MCRect{7, 8, 13, 12}));
    // One radius that is too small is enough to empty the shape, however large the other is.
    MCSelection flat(9, 9);
    flat.AddEllipse(4, 4, 1, 3);  // a radius of 1 contributes nothing
    EXPECT_FALSE(flat.HasMask());
    flat.SelectEllipse(4, 4, 0, 3);
    EXPECT_EQ(flat.PointCount(), 0);
}

// ---- Combining

TEST(MCSelectionShapes, EachModeCombinesTheShapeWithTheSelection)
{
    const int w = 14, h = 12;
    // The blob has two parts: 12 pixels round (7, 5) and a separate 2 x 2 block at (10, 7). The
    // region cases take the first part alone, the mask cases take all 16.
    const std::vector<std::uint8_t> blob = test::Mask({
        "..............", "..............", "..............", "..............", "......####....", ".....#####....",
        "......###.....", "..........##..", "..........##..", "..............", "..............", "..............",
    });
    // One shape with its four operations. Intersect and subtract return whether they were carried
    // out; select and add return nothing.
    struct ShapeCase {
        const char* name;
        std::function<void(MCSelection&)> select, add;
        std::function<bool(MCSelection&)> intersect, subtract;
    };
    const MCRect rect{5, 5, 10, 10};
    // Three corners joined by ClosePath into a chain of neighbouring pixels. The polygon cases
    // copy it for each call, because those calls may move the points they are given.
    const auto chain = [] {
        MCSelection path(14, 12);
        path.m_pPoints = {{4, 2}, {11, 4}, {6, 10}};
        path.ClosePath();
        MCPointList list;
        list.m_pPoints = path.m_pPoints;
        return list;
    }();
    const std::vector<ShapeCase> shapes = {
        {"rectangle", [&](MCSelection& s) { s.SelectRectangle(rect); }, [&](MCSelection& s) { s.AddRectangle(rect); },
         [&](MCSelection& s) { return s.IntersectRectangle(rect); }, [&](MCSelection& s) { return s.SubtractRectangle(rect); }},
        {"circle", [](MCSelection& s) { s.SelectCircle(8, 7, 4); }, [](MCSelection& s) { s.AddCircle(8, 7, 4); },
         [](MCSelection& s) { return s.IntersectCircle(8, 7, 4); }, [](MCSelection& s) { return s.SubtractCircle(8, 7, 4); }},
        {"polygon", [&](MCSelection& s) { MCPointList p = chain; s.SelectPolygon(p); },
         [&](MCSelection& s) { MCPointList p = chain; s.AddPolygon(p); },
         [&](MCSelection& s) { MCPointList p = chain; return s.IntersectPolygon(p); },
         [&](MCSelection& s) { MCPointList p = chain; return s.SubtractPolygon(p); }},
        {"region", [&](MCSelection& s) { s.SelectRegionFromMask(blob.data(), 7, 5); },
         [&](MCSelection& s) { s.AddRegionFromMask(blob.data(), 7, 5); },
         [&](MCSelection& s) { return s.IntersectRegionFromMask(blob.data(), 7, 5); },
         [&](MCSelection& s) { return s.SubtractRegionFromMask(blob.data(), 7, 5); }},
        {"mask", [&](MCSelection& s) { s.SelectFromMask(blob.data()); }, [&](MCSelection& s) { s.AddFromMask(blob.data()); },
         [&](MCSelection& s) { return s.IntersectFromMask(blob.data()); },
         [&](MCSelection& s) { return s.SubtractFromMask(blob.data()); }},
    };
    for (const ShapeCase& c : shapes) {
        SCOPED_TRACE(c.name);
        MCSelection alone(w, h);
        c.select(alone);
        // An empty shape would make the add and subtract checks pass without testing anything.
        ASSERT_GT(alone.m_nSelected, 0);
        auto start = [&] {
            MCSelection s(w, h);
            s.SelectRectangle({2, 3, 8, 8});
            return s;
        };
        MCSelection base = start();
        // Mode 0 adds, 1 intersects and 2 subtracts, each on a fresh 7 x 6 start of 42 pixels. The
        // 6 x 6 rectangle overlaps it in 16, so the three results hold 62, 16 and 26 pixels.
        for (int mode = 0; mode < 3; ++mode) {
            MCSelection s = start();
            s.PushHistory();  // a second state, so that the count of states below is plain
            const auto before = s.HistoryCount();
            if (mode == 0) c.add(s);
            else EXPECT_TRUE(mode == 1 ? c.intersect(s) : c.subtract(s));
            EXPECT_EQ(s.HistoryCount(), before + 1);
            std::string expected;
            for (int y = 0; y < h; ++y, expected += '\n')
                for (int x = 0; x < w; ++x) {
                    // The expected picture is worked out pixel by pixel from the start and the
                    // shape alone, without the combining code under test.
                    const bool a = base.Contains(x, y), b = alone.Contains(x, y);
                    expected += (mode == 0 ? a || b : mode == 1 ? a && b : a && !b) ? '#' : '.';
                }
            EXPECT_EQ(Art(s), expected) << "mode " << mode;
        }
        // A selection without an outline refuses to be intersected or subtracted from.
        MCSelection none(w, h);
        // Refusal must leave the object untouched: no state recorded, and the count still at the 1
        // that a new selection starts with.
        EXPECT_FALSE(c.intersect(none));
        EXPECT_FALSE(c.subtract(none));
        EXPECT_EQ(none.HistoryCount(), 0);
        EXPECT_EQ(none.m_nSelected, 1);
        // Added to nothing, the shape is the selection.
        c.add(none);
        EXPECT_EQ(Art(none), Art(alone));
    }
}

TEST(MCSelectionShapes, SubtractingEverythingAndTheWholeImage)
{
    MCSelection sel(10, 8);
    sel.SelectCircle(5, 4, 3);
    // The larger circle covers the smaller one completely. The call still succeeds and records a
    // state, unlike the refusals below.
    EXPECT_TRUE(sel.SubtractCircle(5, 4, 6));
    EXPECT_FALSE(sel.HasMask());
    EXPECT_EQ(sel.PointCount(), 0);
    EXPECT_EQ(sel.HistoryCount(), 2);
    EXPECT_EQ(sel.m_ppHistory[1]->m_nSelected, 0);  // the cleared state is recorded

    // A whole-image selection counts as empty: intersect and subtract refuse it and record
    // nothing, whatever the shape; the outline's own intersection too.
    sel.SelectRectangle({0, 0, 10, 8});
    const std::int16_t recorded = sel.HistoryCount();
    std::vector<std::uint8_t> ones(80, 1);
    // Corner points rather than a joined chain will do here, because the call has to refuse
    // whatever the shape is.
    const MCPointList square = Points({{2, 2}, {5, 2}, {5, 5}, {2, 5}, {2, 2}});
    MCSelection shape(10, 8);
    shape.SelectRectangle({2, 2, 5, 4});
    // The calls are held back as functions, so that each one runs right before its own checks and
    // a change to sel is tied to the call that made it.
    const std::vector<std::pair<const char*, std::function<bool()>>> refusals = {
        {"intersect rectangle", [&] { return sel.IntersectRectangle({2, 2, 5, 4}); }},
        {"subtract rectangle", [&] { return sel.SubtractRectangle({2, 2, 5, 4}); }},
        {"intersect circle", [&] { return sel.IntersectCircle(5, 4, 2); }},
        {"subtract ellipse", [&] { return sel.SubtractEllipse(5, 4, 3, 2); }},
        {"intersect mask", [&] { return sel.IntersectFromMask(ones.data()); }},
        {"subtract region", [&] { return sel.SubtractRegionFromMask(ones.data(), 1, 1); }},
        {"intersect polygon", [&] { MCPointList copy = square; return sel.IntersectPolygon(copy); }},
        {"outline", [&] { return shape.IntersectWithOutline(sel); }},
    };
    for (const auto& [what, refused] : refusals) {
        EXPECT_FALSE(refused()) << what;
        EXPECT_EQ(sel.m_nSelected, 80) << what;
        EXPECT_EQ(sel.HistoryCount(), recorded) << what;
    }
}

}  // namespace
}  // namespace tavren::view

namespace tavren::view {
namespace {

// The region walk as first written: rays from the seed to every border pixel, sweeps through the
// eight neighbours, and rays again from every pixel left next to a reached one.
std::vector<std::uint8_t> RayRegion(std::vector<std::uint8_t> m, int w, int h, int sx, int sy)
{
    // m is a copy of the caller's mask. In it 255 is a pixel not yet reached, 64 a reached one and
    // 0 one that blocks.
    auto px = [&](int x, int y) -> std::uint8_t& { return m[static_cast<std::size_t>(y) * w + x]; };
    auto ray = [&](int x0, int y0, int x1, int y1) {
        const int dx = x1 - x0, dy = y1 - y0;
        const bool xMajor = std::abs(dx) > std::abs(dy);
        const int major = xMajor ? std::abs(dx) : std::abs(dy);
        const float slope = static_cast<float>(std::abs(dy)) / static_cast<float>(std::abs(dx));
        const int step = (xMajor ? dx : dy) < 0 ? -1 : 1, minorStep = (xMajor ? dy : dx) < 0 ? -1 : 1;
        for (int k = 0; k <= major; ++k) {
            int offset = 0;
            if (k > 0) offset = static_cast<int>(std::trunc(xMajor ? k * slope + 0.5f : k / slope + 0.5f));
            const int x = xMajor ? x0 + step * k : x0 + minorStep * offset;
            const int y = xMajor ? y0 + minorStep * offset : y0 + step * k;
            if (xMajor ? (y < std::min(y0, y1) || y > std::max(y0, y1)) : (x < std::min(x0, x1) || x > std::max(x0, x1)))
                return;
            // Steps as the ray in RayFill does, but a 0 stops it and there is no look-behind, so
            // it may pass diagonally between two blocked pixels. That suits a region joined
            // through corners.
            if (px(x, y) == 0) return;
            px(x, y) = 64;
        }
    };
    auto cast = [&](int x, int y) {
        for (int tx = 0; tx < w; ++tx) ray(x, y, tx, 0);
        for (int ty = 0; ty < h; ++ty) ray(x, y, w - 1, ty);
        for (int tx = w - 1; tx >= 0; --tx) ray(x, y, tx, h - 1);
        for (int ty = h - 1; ty >= 0; --ty) ray(x, y, 0, ty);
    };
    cast(sx, sy);
    for (;;) {
        // Going down, each row is walked right and then left, taking pixels from the row above and
        // from the side just visited; the second half does the same going up. A reached pixel can
        // so carry on through the whole mask in one sweep.
        for (int y = 1; y < h; ++y) {
            for (int x = 1; x < w; ++x)
                if (px(x, y) == 255 && (px(x, y - 1) == 64 || px(x - 1, y - 1) == 64 || px(x - 1, y) == 64)) px(x, y) = 64;
            for (int x = w - 2; x >= 0; --x)
                if (px(x, y) == 255 && (px(x, y - 1) == 64 || px(x + 1, y - 1) == 64 || px(x + 1, y) == 64)) px(x, y) = 64;
        }
        for (int y = h - 2; y >= 0; --y) {
            for (int x = 1; x < w; ++x)
                if (px(x, y) == 255 && (px(x - 1, y) == 64 || px(x - 1, y + 1) == 64 || px(x, y + 1) == 64)) px(x, y) = 64;
            for (int x = w - 2; x >= 0; --x)
                if (px(x, y) == 255 && (px(x + 1, y) == 64 || px(x + 1, y + 1) == 64 || px(x, y + 1) == 64)) px(x, y) = 64;
        }
        // With two rows or fewer there are no inner pixels to scan.
        if (h - 1 <= 1) break;
        bool any = false;
        for (int y = 1; y <= h - 2; ++y)
            for (int x = 1; x <= w - 2; ++x)
                if (px(x, y) == 255 && (px(x - 1, y) == 64 || px(x + 1, y) == 64 || px(x, y - 1) == 64 || px(x, y + 1) == 64)) {
                    // The start pixel is not 0, so the cast marks at least that one; the number of
                    // waiting pixels falls and the loop ends.
                    cast(x, y);
                    any = true;
                }
        if (!any) break;
    }
    // Has to come before the outline is marked, so that pixels left out count as outside for their
    // neighbours.
    for (std::uint8_t& v : m)
        if (v == 255) v = 0;
    for (int y = 1; y <= h - 2; ++y)
        for (int x = 1; x <= w - 2; ++x)
            if (px(x, y) == 64 && (px(x - 1, y) == 0 || px(x + 1, y) == 0 || px(x, y - 1) == 0 || px(x, y + 1) == 0))
                px(x, y) = 128;
    // The loop above skips the image's edge, where a neighbour would lie off the mask. Reached
    // pixels there are outline without a test.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((x == 0 || y == 0 || x == w - 1 || y == h - 1) && px(x, y) == 64) px(x, y) = 128;
    for (std::uint8_t& v : m)
        if (v == 64) v = 255;
    return m;
}

// The ray walk ends its rounds when no inner pixel next to a reached one is left, so a pixel that
// joins only through a corner, or along the image's edge, after the upward sweep is left out of a
// region it belongs to. The region walk takes every pixel joined through any of the eight
// neighbours: it holds everything the ray walk reaches, and on some masks more.
TEST(MCSelectionShapes, RegionWalkHoldsEverythingTheRayWalkReaches)
{
    std::mt19937 random(1214);
    int larger = 0;
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        // Sides run from 2 to 24 and the share of set pixels from about 20 to 75 in 100, giving
        // both scattered specks and large joined areas.
        std::uniform_int_distribution<int> size(2, 24), percent(20, 75);
        const int w = size(random), h = size(random), fill = percent(random);
        std::uniform_int_distribution<int> cell(0, 99), cx(0, w - 1), cy(0, h - 1);
        std::vector<std::uint8_t> mask(static_cast<std::size_t>(w) * h);
        for (std::uint8_t& v : mask) v = cell(random) < fill ? 255 : 0;
        const int sx = cx(random), sy = cy(random);
        // The seed is forced on, because a region started on an outside pixel selects nothing and
        // has no mask.
        mask[static_cast<std::size_t>(sy) * w + sx] = 255;
        MCSelection sel(w, h);
        sel.SelectRegionFromMask(mask.data(), sx, sy);
        ASSERT_TRUE(sel.HasMask());
        const std::vector<std::uint8_t> slow = RayRegion(mask, w, h, sx, sy);
        // Checks one direction: a pixel the ray walk reached must be selected. Extra selected
        // pixels are allowed.
        for (std::size_t i = 0; i < slow.size(); ++i)
            ASSERT_TRUE(!slow[i] || sel.m_pMask[i]) << i;
        larger += sel.m_pMask != slow;
    }
    // At least one round has to differ, or the masks would not exercise the corner and edge joins
    // described above.
    EXPECT_GT(larger, 0);
}

}  // namespace
}  // namespace tavren::view

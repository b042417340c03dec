/*
 * Keeps the annotations of an image as a history of snapshots, each a full list of records, with
 * an index to the current one; an index of -1 stands for the empty list before the first. An edit
 * copies the current records, changes the copies and commits them as a new snapshot, which cuts
 * off whatever could still be redone. Undo and Redo only move the index. FollowPixels and PutBack
 * work on the stored records in place, so taking them back needs SaveState beforehand and
 * RestoreState afterwards. Pointers handed out belong to a snapshot and end with it.
 */
#include "viewer/view/MCAnnotationList.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavren::view {

const MCAnnotationItems& MCAnnotationList::Current() const
{
    // Shared empty list, so that callers can loop over the result without asking whether a
    // snapshot exists.
    static const MCAnnotationItems none;
    if (m_nSnapshotIndex < 0 || m_nSnapshotIndex >= SnapshotCount() ||
        !m_ppSnapshots[static_cast<std::size_t>(m_nSnapshotIndex)])
        return none;
    return m_ppSnapshots[static_cast<std::size_t>(m_nSnapshotIndex)]->m_ppItems;
}

MCAnnotation* MCAnnotationList::GetAt(std::int32_t index) const
{
    const MCAnnotationItems& items = Current();
    return index >= 0 && index < GetCount() ? items[static_cast<std::size_t>(index)].get() : nullptr;
}

MCImageRect MCAnnotationList::ImageRect() const
{
    // The sizes are unsigned but the rectangle is signed: a width of 3000000000 is held at
    // 2147483647 instead of turning negative.
    constexpr std::uint32_t kMax = std::numeric_limits<std::int32_t>::max();
    return {0, 0, static_cast<std::int32_t>(std::min(m_nImageWidth, kMax)),
            static_cast<std::int32_t>(std::min(m_nImageHeight, kMax))};
}

void MCAnnotationList::SetImageSize(std::uint32_t width, std::uint32_t height)
{
    // If either side shrinks, records could lie outside the image, so the whole history goes: 512
    // x 512 to 512 x 256 drops it, growing keeps it.
    if (m_nImageWidth > width || m_nImageHeight > height)
        FreeAll();
    m_nImageWidth = width;
    m_nImageHeight = height;
    const MCImageRect rect = ImageRect();
    for (const auto& annotation : Current())
        if (annotation)
            annotation->SetImageRect(rect);
}

// ---- Following the pixels

namespace {

// One record moved onto the new image; false when a point of it has no place there.
bool FollowRecord(MCAnnotation& a, const MCAnnotationList::PointMap& map, std::int32_t width, std::int32_t height)
{
    // Maps one place, rounds it and then tests it, so 99.4 still fits an image 100 wide (pixel 99)
    // and 99.5 does not. The target is written only on success.
    const auto place = [&](double x, double y, MCPoint& to) {
        double nx = 0, ny = 0;
        if (!map(x, y, nx, ny) || !std::isfinite(nx) || !std::isfinite(ny))
            return false;
        nx = std::round(nx);
        ny = std::round(ny);
        if (nx < 0 || ny < 0 || nx > width - 1.0 || ny > height - 1.0)
            return false;
        to = {static_cast<std::int32_t>(nx), static_cast<std::int32_t>(ny)};
        return true;
    };
    if (a.m_nKind == kAnnotationText) {
        // The text stays upright, its middle over the same place: a whole pixel's offset (the
        // half of an odd size dropped), so that a flip, a turn or a cut moves it exactly and a
        // change undone by its opposite puts the text back where it was. A half-pixel middle was
        // rounded once per change, and an odd-sized text crept a pixel further each time.
        const auto middleOf = [](std::int32_t low, std::int32_t high) {
            return static_cast<std::int32_t>(std::floor((static_cast<double>(low) + high) / 2));
        };
        const std::int32_t halfWidth = middleOf(a.m_rcText.left, a.m_rcText.right);
        const std::int32_t halfHeight = middleOf(a.m_rcText.top, a.m_rcText.bottom);
        MCPoint middle;
        if (!place(static_cast<double>(a.m_ptPos.x) + halfWidth, static_cast<double>(a.m_ptPos.y) + halfHeight,
                   middle))
            return false;
        // The same whole offset is added and taken off. With a box 0 to 15 at x 20 the middle is
        // 27; mirrored in a width of 100 it is 72, giving 65, and mirrored again it returns to 20.
        // Only the middle has to lie in the image.
        a.m_ptPos = {middle.x - halfWidth, middle.y - halfHeight};
        return true;
    }
    // A line's points are drawn shifted by its position; an angle's stand where they are.
    const MCPoint shift = a.IsLine() ? a.m_ptPos : MCPoint{};
    // All points are mapped before one is stored, so a record that fails stays unchanged.
    std::vector<MCPoint> moved(a.m_pPoints.size());
    for (std::size_t i = 0; i < moved.size(); ++i)
        if (!place(static_cast<double>(a.m_pPoints[i].x) + shift.x, static_cast<double>(a.m_pPoints[i].y) + shift.y,
                   moved[i]))
            return false;
    // The position is already contained in the moved points; left in place it would be counted
    // twice.
    if (a.IsLine())
        a.m_ptPos = {};
    // Each point set anew, so that the label's angle and text and the hit band follow.
    for (std::size_t i = 0; i < moved.size(); ++i)
        a.SetPoint(static_cast<std::int32_t>(i), moved[i].x, moved[i].y);
    if (a.PointCount() == 2) {
        const MCPoint p0 = a.Point(0), p1 = a.Point(1);
        if (a.m_nKind == kAnnotationDistance) {
            // The new length must be set before the band, whose width comes from the height of the
            // measured text.
            a.SetText(FormatTwoDecimals(PixelDistance(p0.x, p0.y, p1.x, p1.y)));
            ComputeLineBand(a.m_ptBand, static_cast<std::int32_t>(a.MeasureText().height * 1.2), p0.x, p0.y, p1.x,
                            p1.y);
        } else if (a.m_nKind == kAnnotationArrow) {
            // SetPoint renews the band only for a record with a font, which an arrow is made
            // without, so it is worked out here with the same width of 20.
            ComputeLineBand(a.m_ptBand, 20, p0.x, p0.y, p1.x, p1.y);
        }
    }
    return true;
}

}  // namespace

std::int32_t MCAnnotationList::FollowPixels(const PointMap& map, std::uint32_t width, std::uint32_t height,
                                           MCAnnotationItems* leftOut)
{
    m_nImageWidth = width;
    m_nImageHeight = height;
    const MCImageRect rect = ImageRect();
    std::int32_t left = 0;
    // Every snapshot is mapped, not just the current one, so that undo and redo still show records
    // that fit the new pixels.
    for (std::size_t s = 0; s < m_ppSnapshots.size(); ++s) {
        if (!m_ppSnapshots[s])
            continue;
        const bool current = static_cast<std::int32_t>(s) == m_nSnapshotIndex;
        MCAnnotationItems kept;
        for (auto& a : m_ppSnapshots[s]->m_ppItems) {
            // (A record that cannot follow is left as it was.)
            if (!a || FollowRecord(*a, map, rect.width, rect.height)) {
                // Empty entries are kept in their place. Kept records are moved by pointer, so
                // their addresses stay the same.
                if (a)
                    a->SetImageRect(rect);
                kept.push_back(std::move(a));
                continue;
            }
            // Only losses from the current snapshot are counted and handed over; those from other
            // snapshots are destroyed with the old list.
            if (current) {
                ++left;
                if (leftOut)
                    leftOut->push_back(std::move(a));
            }
        }
        m_ppSnapshots[s]->m_ppItems = std::move(kept);
    }
    ++m_nChanges;
    return left;
}

void MCAnnotationList::PutBack(MCAnnotationItems records)
{
    // Without a current snapshot there is nowhere to put the records, and they are destroyed on
    // return.
    if (m_nSnapshotIndex < 0 || m_nSnapshotIndex >= SnapshotCount() || !m_ppSnapshots[m_nSnapshotIndex])
        return;
    MCAnnotationItems& items = m_ppSnapshots[static_cast<std::size_t>(m_nSnapshotIndex)]->m_ppItems;
    const MCImageRect rect = ImageRect();
    for (auto& r : records) {
        // A serial already in the list is skipped, so putting the same record back twice adds it
        // once.
        if (!r || std::any_of(items.begin(), items.end(), [&](const auto& a) { return a && a->m_nSerial == r->m_nSerial; }))
            continue;
        // The image may have changed size since the record was taken out, so it gets the present
        // rectangle.
        r->SetImageRect(rect);
        items.push_back(std::move(r));
    }
    ++m_nChanges;
}

std::unique_ptr<MCAnnotationList::State> MCAnnotationList::SaveState() const
{
    auto state = std::make_unique<State>();
    for (const auto& snapshot : m_ppSnapshots) {
        MCAnnotationItems items;
        // A missing snapshot is saved as an empty list, which keeps the index pointing at the same
        // step.
        if (snapshot)
            for (const auto& a : snapshot->m_ppItems)
                items.push_back(a ? MCAnnotation::CopyConstruct(*a) : nullptr);
        state->snapshots.push_back(std::move(items));
    }
    state->index = m_nSnapshotIndex;
    state->width = m_nImageWidth;
    state->height = m_nImageHeight;
    return state;
}

// Copies the records again, so one State can be restored several times. Record pointers taken from
// the list before this call are no longer valid.
void MCAnnotationList::RestoreState(const State& state)
{
    m_ppSnapshots.clear();
    for (const MCAnnotationItems& items : state.snapshots) {
        auto snapshot = std::make_unique<MCAnnotationSnapshot>();
        for (const auto& a : items)
            snapshot->m_ppItems.push_back(a ? MCAnnotation::CopyConstruct(*a) : nullptr);
        m_ppSnapshots.push_back(std::move(snapshot));
    }
    m_nSnapshotIndex = state.index;
    // Set directly, because SetImageSize would throw away the history just restored if the saved
    // image is smaller than the present one.
    m_nImageWidth = state.width;
    m_nImageHeight = state.height;
    ++m_nChanges;
}

// ---- Commit

MCAnnotationItems MCAnnotationList::CopyCurrent() const
{
    MCAnnotationItems items;
    // Room for one more, as the adding methods append a record to the copy. Working on copies
    // keeps edits out of the earlier snapshots.
    items.reserve(Current().size() + 1);
    for (const auto& a : Current())
        items.push_back(a ? MCAnnotation::CopyConstruct(*a) : nullptr);
    return items;
}

void MCAnnotationList::TruncateHistory()
{
    // Keeps the snapshots up to the current one: at index 1 of four, two stay. At -1 nothing
    // stays.
    m_ppSnapshots.resize(static_cast<std::size_t>(m_nSnapshotIndex + 1));
    if (m_ppSnapshots.empty())
        m_ppSnapshots.shrink_to_fit();
    ++m_nChanges;
}

void MCAnnotationList::Commit(MCAnnotationItems items)
{
    TruncateHistory();
    auto snapshot = std::make_unique<MCAnnotationSnapshot>();
    snapshot->m_ppItems = std::move(items);
    m_ppSnapshots.push_back(std::move(snapshot));
    m_nSnapshotIndex = SnapshotCount() - 1;
    ++m_nChanges;
}

MCAnnotation* MCAnnotationList::CommitNew(std::unique_ptr<MCAnnotation> record)
{
    MCAnnotationItems items = CopyCurrent();
    // Taken before the move; the record itself stays at its address. After the next commit this
    // pointer belongs to an older snapshot, not to the current one.
    MCAnnotation* added = record.get();
    items.push_back(std::move(record));
    Commit(std::move(items));
    return added;
}

template <typename Change>
void MCAnnotationList::CommitSelected(Change change)
{
    // The change sees copies of the selected records only. A snapshot is committed even when
    // nothing is selected, so the call still makes an undo step.
    MCAnnotationItems items = CopyCurrent();
    for (auto& a : items)
        if (a && a->m_bSelected)
            change(*a);
    Commit(std::move(items));
}

// ---- Adding

MCAnnotation* MCAnnotationList::AddText(const std::string& text)
{
    // The constructor draws the serial, and the copy takes it over; ResetAsText leaves it alone.
    MCAnnotation made(kAnnotationText);
    auto record = MCAnnotation::CopyConstruct(made);
    record->ResetAsText(text);
    // Must follow ResetAsText, which sets the size to 10, and precede SetImageRect, which picks a
    // size from the image width when this one is 0.
    record->m_nFontSize = m_nDefaultFontSize;
    record->SetImageRect(ImageRect());
    return CommitNew(std::move(record));
}

MCAnnotation* MCAnnotationList::AddArrow(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2)
{
    auto record = std::make_unique<MCAnnotation>(kAnnotationArrow);
    record->SetImageRect(ImageRect());
    record->SetPoint(0, x1, y1);
    record->SetPoint(1, x2, y2);
    return CommitNew(std::move(record));
}

MCAnnotation* MCAnnotationList::AddDistance(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2)
{
    auto record = std::make_unique<MCAnnotation>(kAnnotationDistance);
    // Replaces the constructor's size of 10 before the points are set, since SetPoint measures
    // with it.
    record->m_nFontSize = m_nDefaultFontSize;
    record->SetImageRect(ImageRect());
    record->SetPoint(0, x1, y1);
    record->SetPoint(1, x2, y2);
    // The length is rounded to whole pixels first, so (0, 0) to (3, 4) reads "5.00".
    record->SetText(FormatTwoDecimals(PixelDistance(x1, y1, x2, y2)));
    return CommitNew(std::move(record));
}

MCAnnotation* MCAnnotationList::AddAngle(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                         std::int32_t x3, std::int32_t y3)
{
    auto record = std::make_unique<MCAnnotation>(kAnnotationAngle);
    record->m_nFontSize = m_nDefaultFontSize;
    record->SetImageRect(ImageRect());
    // The first point is the vertex. Each call rewrites the text, and the third leaves the final
    // one: (0, 0), (10, 0), (0, -10) gives 90.00 degrees.
    record->SetPoint(0, x1, y1);
    record->SetPoint(1, x2, y2);
    record->SetPoint(2, x3, y3);
    return CommitNew(std::move(record));
}

void MCAnnotationList::AddCopy(const MCAnnotation& source)
{
    MCAnnotationItems items = CopyCurrent();
    for (auto& a : items)
        if (a)
            a->m_bSelected = false;
    // Copied before the commit, which may destroy a source that lies in a snapshot still open to
    // redo.
    auto copy = MCAnnotation::CopyConstruct(source);
    copy->m_bSelected = true;
    items.push_back(std::move(copy));
    Commit(std::move(items));
}

// ---- Finding

MCAnnotation* MCAnnotationList::FindAnnotationAt(std::int32_t x, std::int32_t y) const
{
    // The first hit in list order wins, so of two overlapping records the one added earlier is
    // found.
    for (const auto& a : Current())
        if (a && a->HitTest(x, y))
            return a.get();
    return nullptr;
}

std::int32_t MCAnnotationList::FindMeasurementAt(std::int32_t x, std::int32_t y) const
{
    const MCAnnotation* a = FindAnnotationAt(x, y);
    // Gives the kind of whatever was hit, texts and arrows included, or 0 for none.
    return a ? a->m_nKind : 0;
}

// ---- Changing

void MCAnnotationList::Remove(std::int32_t serial)
{
    MCAnnotationItems items = CopyCurrent();
    // An unknown serial removes nothing but still makes an undo step.
    std::erase_if(items, [serial](const auto& a) { return a && a->m_nSerial == serial; });
    Commit(std::move(items));
    const MCAnnotationItems& current = Current();
    // Leaves just the last record selected, so a following change to the selection applies to it.
    for (std::size_t i = 0; i < current.size(); ++i)
        if (current[i])
            current[i]->m_bSelected = i + 1 == current.size();
}

void MCAnnotationList::Replace(const MCAnnotation& edited, std::int32_t textWidth, std::int32_t textHeight)
{
    CommitSelected([&](MCAnnotation& a) {
        a.Assign(edited);
        // Assign leaves out the serial and the region, so they are carried over here. The text box
        // comes after Assign, which would overwrite it.
        a.m_nSerial = edited.m_nSerial;
        a.m_nUSRegion = edited.m_nUSRegion;
        a.m_rcText = {0, 0, textWidth, textHeight};
        a.UpdateLineBand(static_cast<std::int32_t>(textHeight * 1.2));
    });
}

void MCAnnotationList::MoveSelectedText(std::int32_t x, std::int32_t y)
{
    // (x, y) is the new position itself, not a shift, and unlike in MoveBy it is not tested
    // against the image.
    CommitSelected([&](MCAnnotation& a) { a.m_ptPos = {x, y}; });
}

void MCAnnotationList::SetSelectedLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2)
{
    // SetPoint renews the label's angle and the band of a line with a font, but not a distance's
    // text or the record's position.
    CommitSelected([&](MCAnnotation& a) {
        a.SetPoint(0, x1, y1);
        a.SetPoint(1, x2, y2);
    });
}

void MCAnnotationList::SetSelectedAngle(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                        std::int32_t x3, std::int32_t y3, const std::string& text)
{
    CommitSelected([&](MCAnnotation& a) {
        a.SetPoint(0, x1, y1);
        a.SetPoint(1, x2, y2);
        a.SetPoint(2, x3, y3);
        // Has to follow the points, because SetPoint writes the measured angle as text. An empty
        // text keeps that one.
        if (!text.empty() && a.PointCount() == 3) {
            a.SetText(text);
            const MCTextSize size = a.MeasureText();
            a.m_rcText = {0, 0, size.width, size.height};
        }
    });
}

void MCAnnotationList::SetSelectedFontFace(const std::string& face, std::int32_t textWidth, std::int32_t textHeight)
{
    CommitSelected([&](MCAnnotation& a) {
        // Records without a font, such as new arrows, are left as they are.
        if (!a.m_pFont)
            return;
        a.SetFontFace(face);
        a.m_rcText = {0, 0, textWidth, textHeight};
        a.UpdateLineBand(static_cast<std::int32_t>(textHeight * 1.2));
    });
}

void MCAnnotationList::SetSelectedFontSize(std::int32_t size, std::int32_t textWidth, std::int32_t textHeight)
{
    CommitSelected([&](MCAnnotation& a) {
        if (!a.m_pFont)
            return;
        a.m_nFontSize = size;
        a.m_rcText = {0, 0, textWidth, textHeight};
        // The band is 1.2 times the text's height, cut to whole pixels: 12 gives 14. For a text or
        // an angle the call does nothing.
        a.UpdateLineBand(static_cast<std::int32_t>(textHeight * 1.2));
    });
}

void MCAnnotationList::SetColor(std::uint32_t colorWord)
{
    // Stored as given, so the caller must already have it in the records' order, 0x00RRGGBB.
    CommitSelected([&](MCAnnotation& a) { a.m_nColor = colorWord; });
}

// ---- History

void MCAnnotationList::Undo()
{
    // Goes down to -1, the empty list before the first snapshot. The snapshots stay for Redo until
    // the next commit cuts them off.
    if (m_nSnapshotIndex >= 0)
        --m_nSnapshotIndex;
    ++m_nChanges;
}

void MCAnnotationList::Redo()
{
    if (CanRedo())
        ++m_nSnapshotIndex;
    // Counted even when the index did not move, as in Undo, so a new count does not prove that the
    // records differ.
    ++m_nChanges;
}

void MCAnnotationList::FreeAll()
{
    // Drops the redo steps as well, so only a saved State can bring records back. The image size
    // is kept.
    m_ppSnapshots.clear();
    m_ppSnapshots.shrink_to_fit();
    m_nSnapshotIndex = -1;
    ++m_nChanges;
}

}  // namespace tavren::view

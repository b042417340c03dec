/*
 * Holds one frame of an image together with what the user does to it, with histories for the
 * bitmap and the window. An edit comes in through SetBitmap, which swaps the layer's bitmap,
 * stores it into the file and drops the display image; PushHistory then takes ownership of it, and
 * Undo and Redo go back through SetBitmap with an entry's bitmap. A geometry edit also carries
 * data set elements and annotations along. Items with frames on demand keep no bitmap history, so
 * there the layer holds the edited bitmap.
 */
#include "viewer/view/qt/MCImageItem.h"

#include "viewer/imaging/MCDicomFile.h"
#include "viewer/imaging/MCGeometryUpdates.h"
#include "platform/ui/PackedColour.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <string>

namespace tavren::imaging {

namespace {

constexpr std::uint32_t Rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return ui::PackedColour(r, g, b); }

std::unique_ptr<MCDicom> CopyElements(const MCDicom& from)
{
    auto copy = std::make_unique<MCDicom>();
    for (const auto& el : from.Tags())
        if (el)
            copy->SetTag(el.get());
    copy->pixelGridSinceRead = from.pixelGridSinceRead;
    return copy;
}

// Writes a COLORREF (0x00BBGGRR) into pixel x of row y, whose bits are `line`.
void PutColorRef(QImage& image, std::uint8_t* line, std::int64_t y, std::int64_t x, std::uint32_t color)
{
    const auto r = static_cast<std::uint8_t>(ui::PackedRed(color)), g = static_cast<std::uint8_t>(ui::PackedGreen(color)),
               b = static_cast<std::uint8_t>(ui::PackedBlue(color));
    if (image.format() == QImage::Format_RGB888) {
        std::uint8_t* px = line + 3 * x;
        px[0] = r;
        px[1] = g;
        px[2] = b;
    } else if (image.format() == QImage::Format_RGB32) {
        reinterpret_cast<QRgb*>(line)[x] = qRgb(r, g, b);
    } else {
        image.setPixel(static_cast<int>(x), static_cast<int>(y), qRgb(r, g, b));
    }
}

}  // namespace

// The order matters to two users: AddKeptSelection cycles from the first colour, while
// DrawOverlayPlanes starts at the fourth and stays on the last. They write the table's size as
// plain numbers, 27 and 26, which must follow a change here.
const std::array<std::uint32_t, 27>& MCImageItem::KeptSelectionColors()
{
    static const std::array<std::uint32_t, 27> colors = {
        Rgb(255, 0, 255),   Rgb(255, 255, 0),   Rgb(0, 255, 255),   Rgb(255, 128, 255), Rgb(255, 255, 128),
        Rgb(128, 255, 255), Rgb(255, 255, 192), Rgb(192, 255, 255), Rgb(255, 192, 255), Rgb(255, 192, 192),
        Rgb(192, 255, 192), Rgb(192, 192, 255), Rgb(255, 128, 128), Rgb(128, 255, 128), Rgb(128, 128, 255),
        Rgb(255, 0, 128),   Rgb(128, 255, 0),   Rgb(0, 128, 255),   Rgb(255, 0, 0),     Rgb(0, 255, 0),
        Rgb(0, 0, 255),     Rgb(192, 192, 0),   Rgb(0, 192, 192),   Rgb(192, 0, 192),   Rgb(192, 192, 128),
        Rgb(128, 192, 192), Rgb(192, 128, 192)};
    return colors;
}

std::shared_ptr<const MCDicom> MCImageItem::ShareAsLoaded(const MCDicomFile& file)
{
    auto copy = std::make_shared<MCDicom>();
    copy->CopyConstruct(&file.dicom);
    return copy;
}

MCDicom* MCImageItem::EditAsLoaded()
{
    if (!asLoaded)
        return nullptr;
    // Copy on write: other holders of the shared data set must not see the edit, so this item
    // first gets its own copy. A sole holder edits in place.
    if (asLoaded.use_count() > 1) {
        auto own = std::make_shared<MCDicom>();
        own->CopyConstruct(asLoaded.get());
        asLoaded = std::move(own);
    }
    return const_cast<MCDicom*>(asLoaded.get());
}

// Without a file, or without a bitmap when frames are not on demand, no layer is made and
// SetBitmap later returns false. Otherwise the history takes ownership of the bitmap and the layer
// uses the same one; an on-demand item leaves the bitmap with the caller.
MCImageItem::MCImageItem(bool onDemand, MCDicomFile* file, MCBitmap* bitmap, std::int32_t index,
                         std::shared_ptr<const MCDicom> asLoadedShared)
    : frameIndex(index), framesOnDemand(onDemand)
{
    if (!file)
        return;
    sourceFile = file;
    dataSet = &file->dicom;
    if (onDemand) {
        layer.reset(MCLayer::CreateFromFile(file, index));
    } else {
        asLoaded = asLoadedShared ? std::move(asLoadedShared) : ShareAsLoaded(*file);
        if (!bitmap)
            return;
        PushHistory(bitmap, nullptr);
        layer = std::make_unique<MCLayer>(file, bitmap, file->dicom.IsMonochrome1());
    }
    layer->name = "Background";
    layer->flags[2] = 1;
    // An on-demand item only reads size and window from the bitmap it is given.
    if (bitmap)
        Adopt(bitmap);
}

std::unique_ptr<MCImageItem> MCImageItem::CreateFromBitmap(MCBitmap* bitmap)
{
    std::unique_ptr<MCImageItem> item(new MCImageItem());
    if (!bitmap)
        return item;
    item->PushHistory(bitmap, nullptr);
    item->layer = std::make_unique<MCLayer>(nullptr, bitmap, false);
    item->layer->name = "Background";
    item->layer->flags[2] = 1;
    item->Adopt(bitmap);
    return item;
}

MCImageItem::~MCImageItem()
{
    // A file that does not own its frames points at this item's bitmaps, which go now.
    MCDicomFile* file = layer ? layer->sourceFile : nullptr;
    if (!file || file->ownsFrames || frameIndex < 0 || static_cast<std::size_t>(frameIndex) >= file->frames.size())
        return;
    // This runs before the members are destroyed, so the history and layer still hold their
    // bitmaps and can be compared. An entry that is not shown counts too; only a slot that belongs
    // to this item is handed to the file.
    const MCBitmap* slot = file->frames[static_cast<std::size_t>(frameIndex)];
    bool ours = slot && slot == layer->bitmap && layer->OwnsDecodedBitmap();
    for (const Entry& e : history)
        ours = ours || (slot && e.bitmap.get() == slot);
    if (ours)
        file->KeepFrameOfLeavingOwner(static_cast<std::uint32_t>(frameIndex));
}

void MCImageItem::Adopt(const MCBitmap* bitmap)
{
    const MCBitmapHeader h = bitmap->GetHeader();
    width = h.width;
    height = h.height;
    annotations.SetImageSize(static_cast<std::uint32_t>(std::max(width, 0)),
                             static_cast<std::uint32_t>(std::max(height, 0)));
    selection.Reset(width, height);
    annotations.m_nDefaultFontSize = ChooseAnnotationFontSize();
    // The widest window allowed: 0 to 4095 gives 2 * 4095 + 1 = 8191. The sum is done in 64 bits
    // because the full range of 32-bit values would overflow.
    const std::int64_t span = 2 * (static_cast<std::int64_t>(h.maximum) - h.minimum) + 1;
    // SetWindowLevel relies on these places: 0 is the centre and 2 and 3 its limits, 4 the width
    // and 6 and 7 its limits. Places 1 and 5 start as copies of centre and width.
    window = {h.windowCenter, h.windowCenter, h.minimum, h.maximum, h.windowWidth, h.windowWidth, 1,
              static_cast<std::int32_t>(std::clamp<std::int64_t>(span, INT32_MIN, INT32_MAX))};
    if (layer)
        layer->SetWindowLevel(window);
}

std::int32_t MCImageItem::ChooseAnnotationFontSize() const { return view::AnnotationFontSizeFor(width); }

std::string MCImageItem::GetFrameDamage() const
{
    return sourceFile && frameIndex >= 0 ? sourceFile->GetFrameDamage(static_cast<std::uint32_t>(frameIndex))
                                         : std::string();
}

// Shows a bitmap and stores it into the file without recording a history step. On false nothing
// was changed and the bitmap stays with the caller. On true, in an item that keeps a history, an
// entry has to own it, as SetGeometryBitmap and GoToEntry see to.
bool MCImageItem::SetBitmap(MCBitmap* bitmap)
{
    if (!bitmap || !layer)
        return false;
    MCBitmap* current = layer->GetBitmap();
    // A frame that cannot be decoded counts as depth 0: no window is carried over.
    const int currentDepth = current && current->GetBlock() ? current->GetHeader().bitsPerPixel : 0;
    if (current)
        bitmap->SetColorMap(current->GetColorMap());
    // At equal depth the window the user set goes on to the new bitmap, so Undo and Redo change
    // the pixels but not the window.
    if (bitmap->GetBlock() && currentDepth == bitmap->GetHeader().bitsPerPixel) {
        MCBitmapHeader h = bitmap->GetHeader();
        const MCBitmapHeader c = current->GetHeader();
        h.windowCenter = c.windowCenter;
        h.windowWidth = c.windowWidth;
        h.Write(bitmap->GetBlock());
    }
    if (layer->OwnsDecodedBitmap()) {
        // No history holds an on-demand frame: the layer keeps the edited bitmap.
        if (current != bitmap)
            delete current;
        editedOnDemand = true;
    }
    layer->bitmap = bitmap;
    if (bitmap->GetWidth() != width || bitmap->GetHeight() != height) {
        width = bitmap->GetWidth();
        height = bitmap->GetHeight();
        annotations.SetImageSize(static_cast<std::uint32_t>(std::max(width, 0)),
                                 static_cast<std::uint32_t>(std::max(height, 0)));
        selection.Reset(width, height);
        scaledSelection.reset();
        DeleteKeptSelections();
        // Before the frame is stored: an on-demand frame is coded at the data set's size.
        if (layer->sourceFile)
            layer->sourceFile->SetImageSize(width, height);
    }
    StoreIntoFile(bitmap);
    layer->displayBitmap = QImage();
    return true;
}

void MCImageItem::StoreIntoFile(MCBitmap* bitmap)
{
    MCDicomFile* file = layer->sourceFile;
    if (!file || frameIndex < 0 || frameIndex >= file->GetFrameCount())
        return;
    const auto index = static_cast<std::uint32_t>(frameIndex);
    try {
        if (file->onDemand) {
            // Coding converts the bitmap into the file's sample layout; the shown one stays as it is.
            MCBitmap copy(*bitmap);
            file->StoreFrame(index, &copy);
        } else if (!file->ownsFrames) {
            file->StoreFrame(index, bitmap);
        } else {
            // A file that frees its own frames gets a copy: the history owns this bitmap.
            file->StoreFrame(index, new MCBitmap(*bitmap));
        }
    } catch (const std::bad_alloc&) {
    }
}

void MCImageItem::SetWindowLevel(std::int32_t centre, std::int32_t newWidth)
{
    // The first change records the window it starts from, so there is something to undo to. The
    // new values are not recorded here; PushWindowLevel has to be called for that.
    if (windowHistory.empty())
        PushWindowLevel();
    if (!layer || (centre == layer->window[0] && newWidth == layer->window[4]))
        return;
    // Centre and width are checked apart, and one outside its limits is ignored, not clamped: with
    // limits 0 to 4095, a centre of 5000 keeps the old centre while a valid width still applies.
    if (centre >= window[2] && centre <= window[3])
        window[0] = centre;
    if (newWidth >= window[6] && newWidth <= window[7])
        window[4] = newWidth;
    // The new window is stamped into the decoded frame, which stays: a drag or cine on a
    // compressed series decodes each frame once, not at every step.
    layer->SetWindowLevel(window);
    layer->displayBitmap = QImage();
}

// Takes ownership of the bitmap and makes it the current entry, freeing any entries that Undo had
// stepped back over. With frames on demand it returns first, so the bitmap is not taken and the
// snapshot is dropped.
void MCImageItem::PushHistory(MCBitmap* bitmap, std::unique_ptr<MCDicom> snapshot)
{
    if (framesOnDemand)
        return;
    TruncateHistory();
    const std::int32_t previous = historyIndex;
    Entry entry;
    entry.bitmap.reset(bitmap);
    if (snapshot) {
        // The first change to elements finds a previous entry without any to go back to. It is
        // given the loaded values of just the elements that the new snapshot holds, so Undo can
        // restore them.
        if (asLoaded && previous >= 0 && !history[static_cast<std::size_t>(previous)].snapshot) {
            auto before = std::make_unique<MCDicom>();
            before->pixelGridSinceRead = asLoaded->pixelGridSinceRead;
            for (const auto& el : snapshot->Tags())
                if (el)
                    if (const dicom::MCDicomTag* original = asLoaded->FindTag(el->group, el->element))
                        before->SetTag(original);
            history[static_cast<std::size_t>(previous)].snapshot = std::move(before);
        }
        entry.snapshot = std::move(snapshot);
    } else if (previous >= 0 && history[static_cast<std::size_t>(previous)].snapshot) {
        // A pixel edit after a geometry edit still lies on the changed geometry, so it inherits
        // those elements; coming back to it by Undo then restores them.
        entry.snapshot = CopyElements(*history[static_cast<std::size_t>(previous)].snapshot);
    }
    history.push_back(std::move(entry));
    historyIndex = static_cast<std::int32_t>(history.size()) - 1;
}

void MCImageItem::TruncateHistory()
{
    if (framesOnDemand)
        return;
    // An index of -1 gives size 0. Dropped entries free their bitmaps, so the layer must not be
    // showing one of them.
    history.resize(static_cast<std::size_t>(historyIndex + 1));
}

void MCImageItem::ResetHistory()
{
    if (framesOnDemand)
        return;
    MCBitmap* current = layer ? layer->bitmap : nullptr;
    // The entry kept still says what the data set held with it, so a later
    // step back from it restores those elements and not the file's first ones.
    std::unique_ptr<MCDicom> snapshot;
    for (Entry& e : history)
        if (e.bitmap.get() == current) {
            // Released so that clear() does not free the bitmap still on screen; the new entry
            // below takes it over.
            e.bitmap.release();
            if (e.snapshot && !snapshot)
                snapshot = std::move(e.snapshot);
        }
    history.clear();
    historyIndex = -1;
    if (!current)
        return;
    Entry entry;
    entry.bitmap.reset(current);
    entry.snapshot = std::move(snapshot);
    history.push_back(std::move(entry));
    historyIndex = 0;
}

// Applies an edit of the data set to the elements kept in the history, so Undo or Redo does not
// bring old values back. `carry` gets each stored set with the grid change from the shown entry to
// it, empty when no grid changed in between.
void MCImageItem::CarryIntoHistory(std::unique_ptr<MCDicom> shown, const HistoryCarry& carry)
{
    if (framesOnDemand || historyIndex < 0 || historyIndex >= static_cast<std::int32_t>(history.size()))
        return;
    const auto s = static_cast<std::size_t>(historyIndex);
    // The grid change from the shown entry to entry `k`: forward through the entries after it, or
    // back through those before it.
    const auto toEntry = [this, s](std::size_t k) {
        // Each entry's grid says how it came from the one before. With s = 2, entry 4 chains grids
        // 3 and 4; entry 0 chains 1 and 2 and inverts the result.
        std::optional<PixelGridChange> change;
        const auto chain = [&change](const std::optional<PixelGridChange>& next) {
            if (next)
                change = change ? change->Then(*next) : *next;
        };
        if (k > s) {
            for (std::size_t i = s + 1; i <= k; ++i)
                chain(history[i].grid);
        } else {
            for (std::size_t i = k + 1; i <= s; ++i)
                chain(history[i].grid);
            if (change)
                change = change->Inverse();
        }
        return change;
    };
    for (std::size_t k = 0; k < history.size(); ++k)
        if (history[k].snapshot)
            carry(*history[k].snapshot, toEntry(k));
    // Stored after the loop above, so `carry` is not run on `shown`.
    if (!history[s].snapshot)
        history[s].snapshot = std::move(shown);
    if (!history[s].snapshot)
        return;
    // Entries without elements lie on the grid of the nearest entry with them: no entry that
    // changed the grid is without them.
    for (std::size_t k = s; k-- > 0;)
        if (!history[k].snapshot)
            history[k].snapshot = CopyElements(*history[k + 1].snapshot);
    // Works outward from s like the loop above, so the neighbour copied from already has its
    // elements.
    for (std::size_t k = s + 1; k < history.size(); ++k)
        if (!history[k].snapshot)
            history[k].snapshot = CopyElements(*history[k - 1].snapshot);
}

const MCDicom* MCImageItem::GetHistorySnapshot() const
{
    if (historyIndex < 0 || historyIndex >= static_cast<std::int32_t>(history.size()))
        return nullptr;
    return history[static_cast<std::size_t>(historyIndex)].snapshot.get();
}

void MCImageItem::GoToEntry()
{
    Entry& e = history[static_cast<std::size_t>(historyIndex)];
    if (!e.bitmap)
        return;
    // The elements go back first, so the data set already holds this entry's values when SetBitmap
    // stores its frame.
    if (dataSet && e.snapshot)
        RestoreGeometry(*dataSet, *e.snapshot);
    SetBitmap(e.bitmap.get());
}

bool MCImageItem::SetGeometryBitmap(MCBitmap* bitmap, std::unique_ptr<MCDicom> snapshot, const PixelGridChange& change)
{
    annotationsLeftOut = 0;
    if (!bitmap || !layer)
        return false;
    // A change that does not start from this frame's size says nothing of its pixels: the
    // annotations then go as a new size takes them.
    const bool follows = !framesOnDemand && change.columns == width && change.rows == height &&
                         change.newColumns == bitmap->GetWidth() && change.newRows == bitmap->GetHeight();
    // The annotations are carried before SetBitmap, while the item still has the old size;
    // SetBitmap then hands them a size they were already carried to.
    auto step = std::make_unique<GeometryStep>();
    step->change = change;
    if (follows)
        CarryAnnotations(*step, true);
    if (!SetBitmap(bitmap)) {
        if (step->otherSide)
            annotations.RestoreState(*step->otherSide);
        annotationsLeftOut = 0;
        return false;
    }
    PushHistory(bitmap, std::move(snapshot));
    // `grid` is kept for each change, since CarryIntoHistory chains them, but `geometry` only
    // where the annotations followed, so Undo moves them back just there.
    if (!framesOnDemand && !history.empty())
        history.back().grid = change;
    if (follows && !history.empty())
        history.back().geometry = std::move(step);
    return true;
}

// Moves the annotations across one geometry step, forward to the new grid or back to the old. The
// state saved on the other side is swapped in whole unless they were edited since; then their
// points are mapped.
void MCImageItem::CarryAnnotations(GeometryStep& step, bool forward)
{
    annotationsLeftOut = 0;
    std::unique_ptr<view::MCAnnotationList::State> here;
    try {
        here = annotations.SaveState();
        if (step.otherSide && step.changeCount == annotations.ChangeCount()) {
            // Nothing changed them since they were carried over: they go back exactly as they were.
            annotations.RestoreState(*step.otherSide);
        } else {
            const PixelGridChange& c = step.change;
            view::MCAnnotationList::PointMap map;
            if (forward)
                map = [&c](double x, double y, double& nx, double& ny) { return c.ToNew(x, y, nx, ny); };
            else
                map = [&c](double x, double y, double& ox, double& oy) {
                    c.ToOld(x, y, ox, oy);
                    return true;
                };
            view::MCAnnotationItems left;
            annotationsLeftOut =
                annotations.FollowPixels(map, static_cast<std::uint32_t>(forward ? c.newColumns : c.columns),
                                         static_cast<std::uint32_t>(forward ? c.newRows : c.rows), &left);
            // Those that had no place over there come back here as they were.
            view::MCAnnotationItems back;
            // Index 0 keeps annotations left on the old side, 1 those left on the new. Say a crop
            // leaves one outside: it goes to 0, and if others are edited before Undo, it is put
            // back here from 0 while the rest are mapped.
            for (const auto& a : step.stranded[forward ? 1 : 0])
                back.push_back(view::MCAnnotation::CopyConstruct(*a));
            annotations.PutBack(std::move(back));
            step.stranded[forward ? 0 : 1] = std::move(left);
        }
        // What was here before the move becomes the other side for the way back. The count is read
        // last, because the move itself may change it.
        step.otherSide = std::move(here);
        step.changeCount = annotations.ChangeCount();
    } catch (const std::bad_alloc&) {
        // Out of memory half way: none may be left pointing at other pixels, so none are left.
        annotations.FreeAll();
        annotationsLeftOut = 0;
        step.otherSide.reset();
        step.stranded[0].clear();
        step.stranded[1].clear();
    }
}

void MCImageItem::Undo()
{
    annotationsLeftOut = 0;
    if (framesOnDemand || historyIndex < 1)
        return;
    // A step is stored with the entry it led to: Undo from entry 1 to 0 runs entry 1's step
    // backward, and Redo runs the same step forward.
    Entry& leaving = history[static_cast<std::size_t>(historyIndex)];
    --historyIndex;
    if (leaving.geometry && history[static_cast<std::size_t>(historyIndex)].bitmap)
        CarryAnnotations(*leaving.geometry, false);
    GoToEntry();
}

void MCImageItem::Redo()
{
    annotationsLeftOut = 0;
    if (framesOnDemand || history.empty() || historyIndex >= static_cast<std::int32_t>(history.size()) - 1)
        return;
    ++historyIndex;
    Entry& entering = history[static_cast<std::size_t>(historyIndex)];
    if (entering.geometry && entering.bitmap)
        CarryAnnotations(*entering.geometry, true);
    GoToEntry();
}

void MCImageItem::PushWindowLevel()
{
    TruncateWindowLevelHistory();
    windowHistory.push_back(window);
    windowIndex = static_cast<std::int32_t>(windowHistory.size()) - 1;
}

void MCImageItem::TruncateWindowLevelHistory()
{
    windowHistory.resize(static_cast<std::size_t>(windowIndex + 1));
}

bool MCImageItem::RedoWindowLevel()
{
    if (windowHistory.empty() || windowIndex >= static_cast<std::int32_t>(windowHistory.size()) - 1)
        return false;
    ++windowIndex;
    const WindowValues& w = windowHistory[static_cast<std::size_t>(windowIndex)];
    SetWindowLevel(w[0], w[4]);
    return true;
}

bool MCImageItem::UndoWindowLevel()
{
    if (windowIndex < 1 || windowIndex >= static_cast<std::int32_t>(windowHistory.size()))
        return false;
    --windowIndex;
    const WindowValues& w = windowHistory[static_cast<std::size_t>(windowIndex)];
    SetWindowLevel(w[0], w[4]);
    return true;
}

void MCImageItem::ClearWindowLevelHistory()
{
    windowHistory.clear();
    windowIndex = -1;
}

bool MCImageItem::HasOverlayPlanes(bool overlaysOn) const
{
    // Looking at the first group is enough, because DrawOverlayPlanes stops at the first group
    // without a type.
    return overlaysOn && layer && dataSet && dataSet->FindTag(0x6000, 0x0040);
}

// Paints the planes into the display image itself, so hiding them again needs that image dropped
// and made anew.
void MCImageItem::DrawOverlayPlanes(std::int32_t frame, bool overlaysOn)
{
    if (!overlaysOn || !layer || !dataSet || !layer->GetBitmap() || !layer->GetDisplayBitmap())
        return;
    const MCBitmap* bitmap = layer->GetBitmap();
    QImage& image = layer->displayBitmap;
    std::size_t drawn = 0;
    for (std::uint32_t g = 0x6000; g < 0x6098; g += 2) {
        const auto group = static_cast<std::uint16_t>(g);
        const dicom::MCDicomTag* type = dataSet->FindTag(group, 0x0040);
        if (!type)
            return;
        std::string t(type->value.begin(), type->value.end());
        for (char& ch : t)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        // DICOM pads values to even length, so the single letter comes with a space; types other
        // than G are passed over without ending the search.
        if (t != "G" && t != "G " && t != " G")
            continue;
        const dicom::MCDicomTag* rowsEl = dataSet->FindTag(group, 0x0010);
        const dicom::MCDicomTag* colsEl = dataSet->FindTag(group, 0x0011);
        const std::int64_t rows = rowsEl ? rowsEl->GetUnsigned() : 0, cols = colsEl ? colsEl->GetUnsigned() : 0;
        const dicom::MCDicomTag* origin = dataSet->FindTag(group, 0x0051);
        // The origin counts frames from 1, `frame` from 0. A plane without one is drawn on
        // whichever frame is asked for.
        const std::int32_t planeFrame = origin && origin->HasValue() ? origin->GetInteger() - 1 : frame;
        const dicom::MCDicomTag* data = dataSet->FindTag(group, 0x3000);
        if (bitmap->GetWidth() < cols || bitmap->GetHeight() < rows || !data || planeFrame != frame)
            continue;
        // Planes past the table's end reuse its last colour.
        const std::uint32_t color = KeptSelectionColors()[std::min<std::size_t>(3 + drawn, 26)];
        ++drawn;
        const std::size_t bits = data->value.size() * 8;
        for (std::int64_t r = 0; r < rows && r < image.height(); ++r) {
            std::uint8_t* line = image.scanLine(static_cast<int>(r));
            for (std::int64_t c = 0; c < cols && c < image.width(); ++c) {
                const std::size_t n = static_cast<std::size_t>(r * cols + c);
                // The plane reaches only as far as its Overlay Data.
                if (n >= bits)
                    break;
                // Bits run on from row to row without padding, lowest bit first: with 10 columns,
                // row 1 column 3 is n = 13, bit 5 of byte 1.
                if (data->value[n / 8] & (1u << (n % 8)))
                    PutColorRef(image, line, r, c, color);
            }
        }
    }
}

bool MCImageItem::RedoSelection()
{
    if (selection.HistoryCount() == 0 || selection.m_nHistoryIndex >= selection.HistoryCount() - 1)
        return false;
    // The scaled copy was made from the selection as it was, so it goes before the selection
    // changes.
    scaledSelection.reset();
    selection.Redo();
    return true;
}

void MCImageItem::InvertSelection()
{
    const view::MCRect& box = selection.m_rcBounds;
    // The box is inclusive: a selection of the whole image ends at the last column and row.
    const bool whole = box.left == 0 && box.top == 0 && box.right == width - 1 && box.bottom == height - 1;
    if (selection.m_pPoints.empty() || !selection.HasMask() || whole)
        return;
    scaledSelection.reset();
    selection.Invert();
}

void MCImageItem::PopSelectionHistory()
{
    if (selection.HistoryCount() < 2)
        return;
    selection.m_ppHistory.pop_back();
    selection.m_nHistoryIndex = static_cast<std::int16_t>(selection.HistoryCount() - 1);
}

void MCImageItem::AddKeptSelection(std::unique_ptr<view::MCSelection> kept)
{
    if (!kept)
        return;
    keptSelections.push_back(std::move(kept));
    // The 28th selection starts the table again: (28 - 1) % 27 = 0. Removing one does not recolour
    // the rest.
    keptSelections.back()->m_crColor = KeptSelectionColors()[(keptSelections.size() - 1) % 27];
}

void MCImageItem::RemoveKeptSelection(std::int32_t index)
{
    if (index < 0 || index >= GetKeptSelectionCount())
        return;
    keptSelections.erase(keptSelections.begin() + index);
}

void MCImageItem::DeleteKeptSelections() { keptSelections.clear(); }

void MCImageItem::DropDisplayBitmap()
{
    if (layer)
        layer->displayBitmap = QImage();
}

void MCImageItem::ReleaseLayerBitmap()
{
    // An edited on-demand bitmap is in no history, so the layer keeps it.
    if (layer && !editedOnDemand)
        layer->ReleaseDecodedBitmap();
}

void MCImageItem::SelectRegionFromMask(const std::uint8_t* mask, view::MCPoint point)
{
    scaledSelection.reset();
    selection.SelectRegionFromMask(mask, point.x, point.y);
}

void MCImageItem::SelectFromMask(const std::uint8_t* mask)
{
    scaledSelection.reset();
    selection.SelectFromMask(mask);
}

const view::MCSelection* MCImageItem::GetScaledSelection(double factor)
{
    // One scaled copy is kept, for the last factor asked. The pointer is good until another factor
    // is asked for or the selection changes.
    if (scaledSelection && scaledSelection->m_dScale == factor)
        return scaledSelection.get();
    scaledSelection = selection.Clone();
    if (scaledSelection)
        scaledSelection->Scale(factor);
    return scaledSelection.get();
}

void MCImageItem::SeparateAndKeepSelection()
{
    std::unique_ptr<view::MCSelection> work = selection.Clone();
    if (!work)
        return;
    work->Binarize();
    std::unique_ptr<view::MCSelection> region = view::MCSelection::NextRegion(*work, nullptr);
    while (region) {
        // The next region is found from this one, so it must be looked up before this one is moved
        // away. Regions of fewer than 16 selected pixels are dropped.
        std::unique_ptr<view::MCSelection> next = view::MCSelection::NextRegion(*work, region.get());
        if (region->m_nSelected >= 16)
            AddKeptSelection(std::move(region));
        region = std::move(next);
    }
}

}  // namespace tavren::imaging

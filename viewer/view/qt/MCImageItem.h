#pragma once

#include "viewer/imaging/qt/MCLayer.h"

#include "viewer/imaging/MCGeometryUpdates.h"

#include "MCDicom.h"
#include "viewer/view/MCAnnotationList.h"
#include "viewer/view/MCSelection.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavren::imaging {

using dicom::MCDicom;

// One frame of an open document: its layer, its undo history of bitmaps and
// element snapshots (a geometry step's entry carrying the annotations with its
// pixels), and its window values with their own history.
//
// An item made for a file object hands every bitmap it shows back to that
// file (MCDicomFile::StoreFrame), so that a save writes what the item shows,
// and keeps the file's Rows and Columns at the bitmap's size. When the file
// does not own its frames (as when all its frames went to items) its slot
// refers to the item's bitmap; an item that goes away leaves the file a copy of
// an edited frame.
class MCImageItem {
public:
    using WindowValues = MCLayer::WindowValues;

    // Kept-selection colours as 0x00BBGGRR.
    static const std::array<std::uint32_t, 27>& KeptSelectionColors();

    // `asLoadedShared` is the file's elements as read, held once for all the frames of a file (a
    // header can hold megabytes: one copy per frame would cost frames x header); none makes the
    // item its own copy.
    MCImageItem(bool framesOnDemand, MCDicomFile* file, MCBitmap* bitmap, std::int32_t frameIndex,
                std::shared_ptr<const MCDicom> asLoadedShared = {});
    // One copy of the file's elements as they stand, to share among the items of its frames.
    static std::shared_ptr<const MCDicom> ShareAsLoaded(const MCDicomFile& file);
    static std::unique_ptr<MCImageItem> CreateFromBitmap(MCBitmap* bitmap);
    ~MCImageItem();
    MCImageItem(const MCImageItem&) = delete;
    MCImageItem& operator=(const MCImageItem&) = delete;

    bool SetBitmap(MCBitmap* bitmap);
    void SetWindowLevel(std::int32_t centre, std::int32_t width);

    // The history takes ownership of both. An on-demand item keeps no history:
    // its layer owns the bitmap given to SetBitmap.
    void PushHistory(MCBitmap* bitmap, std::unique_ptr<MCDicom> snapshot);
    void TruncateHistory();
    void ResetHistory();
    // A change of the data set that no entry may undo, such as a calibration, carried into every
    // entry kept, so that Undo and Redo still step through the pixels and the other elements but
    // never take the change away: `carry` rewrites each entry's elements, given the pixel grid
    // change from the shown entry's pixels to that entry's (none where the two lie on one grid).
    // An entry without elements takes them from its neighbour on the same grid, and the shown one
    // `shown` (the elements the data set holds now), so that none is later filled from the file
    // as it was read.
    using HistoryCarry = std::function<void(MCDicom& snapshot, const std::optional<PixelGridChange>& toEntry)>;
    void CarryIntoHistory(std::unique_ptr<MCDicom> shown, const HistoryCarry& carry);
    // A geometry command's new bitmap: the annotations follow `change` (old pixels to new) onto
    // it, it is shown, and its history entry carries them back and forth on Undo and Redo (as
    // they were left when nothing changed them since, else moved with the pixels). False, the
    // annotations as they were, when the bitmap cannot be shown.
    bool SetGeometryBitmap(MCBitmap* bitmap, std::unique_ptr<MCDicom> snapshot, const PixelGridChange& change);
    void Undo();
    void Redo();
    // How many annotations of the shown state the last geometry command, Undo or Redo removed
    // because they had no place on its image.
    std::int32_t GetAnnotationsLeftOut() const { return annotationsLeftOut; }
    // The elements the shown history entry restores; none when it has none.
    const MCDicom* GetHistorySnapshot() const;

    void PushWindowLevel();
    void TruncateWindowLevelHistory();
    bool RedoWindowLevel();
    // Steps back one window entry and applies it; false at the first entry.
    bool UndoWindowLevel();
    std::int32_t GetWindowLevelIndex() const { return windowIndex; }
    std::int32_t GetWindowLevelCount() const { return static_cast<std::int32_t>(windowHistory.size()); }
    void ClearWindowLevelHistory();

    // Read from the annotation font settings (view::SetAnnotationFontSettings).
    std::int32_t ChooseAnnotationFontSize() const;

    // Selection. Masks are width x height bytes.
    void SelectRegionFromMask(const std::uint8_t* mask, view::MCPoint point);
    void SelectFromMask(const std::uint8_t* mask);
    // The selection scaled by `factor`, cached for repaints at one zoom; none
    // when no copy can be made.
    const view::MCSelection* GetScaledSelection(double factor);
    // Keeps every connected region of 16 pixels or more of the selection as a kept selection.
    void SeparateAndKeepSelection();
    bool RedoSelection();
    void InvertSelection();
    void PopSelectionHistory();
    // The item takes ownership; the colour follows the kept-selection table.
    void AddKeptSelection(std::unique_ptr<view::MCSelection> selection);
    void RemoveKeptSelection(std::int32_t index);
    // An index out of range is ignored.
    void SetKeptSelectionColor(std::int32_t index, std::uint32_t color)
    {
        if (index >= 0 && index < GetKeptSelectionCount())
            keptSelections[static_cast<std::size_t>(index)]->m_crColor = color;
    }
    void DeleteKeptSelections();
    std::int32_t GetKeptSelectionCount() const { return static_cast<std::int32_t>(keptSelections.size()); }
    const view::MCSelection* GetKeptSelection(std::int32_t index) const
    {
        return index >= 0 && index < GetKeptSelectionCount() ? keptSelections[static_cast<std::size_t>(index)].get()
                                                              : nullptr;
    }
    // Paints the graphic overlay planes of frame `frame` into the display image
    // (the application's overlay switch is passed in).
    void DrawOverlayPlanes(std::int32_t frame, bool overlaysOn = true);
    // Whether DrawOverlayPlanes may draw anything: the data set has a first plane.
    bool HasOverlayPlanes(bool overlaysOn) const;
    void DropDisplayBitmap();
    // Frees a frame the layer decoded on demand, unless it was edited: an
    // edited frame stays until it is saved, so the edit is never lost.
    void ReleaseLayerBitmap();

    MCLayer* GetLayer() { return layer.get(); }
    std::int32_t GetHistoryIndex() const { return historyIndex; }
    std::int32_t GetHistoryCount() const { return static_cast<std::int32_t>(history.size()); }

    // Why the item's frame decoded only in part or not at all; empty for a sound frame.
    std::string GetFrameDamage() const;

    std::int32_t frameIndex = 0;
    MCDicomFile* sourceFile = nullptr;  // the file the frame came from, when it came from one
    MCDicom* dataSet = nullptr;
    view::MCSelection selection;
    std::unique_ptr<view::MCSelection> scaledSelection;
    // The elements as read, shared with the other frames of the file; EditAsLoaded gives this
    // frame its own copy before a change.
    std::shared_ptr<const MCDicom> asLoaded;
    MCDicom* EditAsLoaded();
    std::int32_t width = 0;
    std::int32_t height = 0;
    view::MCAnnotationList annotations;
    WindowValues window = MCLayer::kDefaultWindow;
    bool framesOnDemand = false;

private:
    // The change from the entry before a geometry entry to it; the annotations as they were left
    // on the other side of it, with the annotation list's change count when they were left; and
    // for each side (0 before, 1 after) the records of it that had no place on the other when
    // they were last carried across.
    struct GeometryStep {
        PixelGridChange change;
        std::unique_ptr<view::MCAnnotationList::State> otherSide;
        std::uint64_t changeCount = 0;
        view::MCAnnotationItems stranded[2];
    };
    struct Entry {
        std::unique_ptr<MCBitmap> bitmap;
        std::unique_ptr<MCDicom> snapshot;
        std::unique_ptr<GeometryStep> geometry;
        // The change the data set's elements followed from the entry before; none when the
        // entry kept the grid.
        std::optional<PixelGridChange> grid;
    };

    MCImageItem() = default;
    void MakeLayer(MCDicomFile* file, MCBitmap* bitmap, bool inverted);
    void Adopt(const MCBitmap* bitmap);
    void GoToEntry();
    // Takes the annotations across `step`, forward (to its entry) or back.
    void CarryAnnotations(GeometryStep& step, bool forward);
    void StoreIntoFile(MCBitmap* bitmap);

    std::unique_ptr<MCLayer> layer;
    std::vector<Entry> history;
    std::int32_t historyIndex = -1;
    std::vector<std::unique_ptr<view::MCSelection>> keptSelections;
    std::vector<WindowValues> windowHistory;
    std::int32_t windowIndex = -1;
    bool editedOnDemand = false;
    std::int32_t annotationsLeftOut = 0;
};

}  // namespace tavren::imaging

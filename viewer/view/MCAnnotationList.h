#pragma once

#include "viewer/view/MCAnnotation.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavren::view {

using MCAnnotationItems = std::vector<std::unique_ptr<MCAnnotation>>;

// One state of a frame's annotations.
struct MCAnnotationSnapshot {
    MCAnnotationItems m_ppItems;  // null entries are skipped
};

// The annotations of one frame with their history of whole snapshots: the
// current annotations are the snapshot at the index (none at index -1). Every
// change commits a complete new copy, so undo and redo only move the index.
class MCAnnotationList {
public:
    MCAnnotationList() = default;
    MCAnnotationList(const MCAnnotationList&) = delete;
    MCAnnotationList& operator=(const MCAnnotationList&) = delete;
    ~MCAnnotationList() { FreeAll(); }

    // The current annotations; empty when there is no current snapshot. The
    // records may be changed in place for changes that take no undo step.
    const MCAnnotationItems& Current() const;
    std::int32_t GetCount() const { return static_cast<std::int32_t>(Current().size()); }
    MCAnnotation* GetAt(std::int32_t index) const;
    std::int32_t SnapshotCount() const { return static_cast<std::int32_t>(m_ppSnapshots.size()); }

    // A smaller width or height discards every annotation and the whole
    // history; the current annotations are bounded by the new size.
    void SetImageSize(std::uint32_t width, std::uint32_t height);

    // Where a change of the image's geometry puts a point of the image (pixel centres on whole
    // numbers); false when it has no place.
    using PointMap = std::function<bool(double x, double y, double& newX, double& newY)>;
    // Every state follows the pixels onto an image of the new size: each record's points (a text's
    // middle) go where `map` puts them, to the nearest pixel, and a distance is labelled with its
    // new length; a record with a point outside the new image leaves that state. Returns how many
    // records left the current state; `leftOut`, when given, receives them as they were.
    std::int32_t FollowPixels(const PointMap& map, std::uint32_t width, std::uint32_t height,
                              MCAnnotationItems* leftOut = nullptr);
    // Puts records back into the current state (no new state), each where the state holds none
    // of its serial; nothing without a current state.
    void PutBack(MCAnnotationItems records);

    // The whole list as it stands (every state, the index and the image size), to be put back.
    struct State {
        std::vector<MCAnnotationItems> snapshots;
        std::int32_t index = -1;
        std::uint32_t width = 0, height = 0;
    };
    std::unique_ptr<State> SaveState() const;
    void RestoreState(const State& state);
    // Grows with every change of the states or of the current one.
    std::uint64_t ChangeCount() const { return m_nChanges; }

    // Each adds the new record as the newest entry of a new state and returns it
    // (it may be changed in place before anything else happens).
    MCAnnotation* AddText(const std::string& text);
    MCAnnotation* AddArrow(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
    MCAnnotation* AddDistance(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
    // Points in the order vertex, first arm, second arm.
    MCAnnotation* AddAngle(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t x3,
                           std::int32_t y3);
    // Appends a copy (same serial) and makes it the only selected record.
    void AddCopy(const MCAnnotation& source);

    MCAnnotation* FindAnnotationAt(std::int32_t x, std::int32_t y) const;
    std::int32_t FindMeasurementAt(std::int32_t x, std::int32_t y) const;

    // Each commits one state, also when nothing matched.
    void Remove(std::int32_t serial);
    void Replace(const MCAnnotation& edited, std::int32_t textWidth, std::int32_t textHeight);
    void MoveSelectedText(std::int32_t x, std::int32_t y);
    void SetSelectedLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
    // `text`, when given, labels the angle in place of its degrees between the pixels.
    void SetSelectedAngle(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t x3,
                          std::int32_t y3, const std::string& text = {});
    void SetSelectedFontFace(const std::string& face, std::int32_t textWidth, std::int32_t textHeight);
    void SetSelectedFontSize(std::int32_t size, std::int32_t textWidth, std::int32_t textHeight);
    void SetColor(std::uint32_t colorWord);

    void Undo();
    void Redo();
    bool CanUndo() const { return m_nSnapshotIndex >= 0; }
    bool CanRedo() const { return !m_ppSnapshots.empty() && m_nSnapshotIndex < SnapshotCount() - 1; }
    // Drops every state after the current one.
    void TruncateHistory();
    void FreeAll();

    std::vector<std::unique_ptr<MCAnnotationSnapshot>> m_ppSnapshots;
    std::int32_t m_nSnapshotIndex = -1;
    std::uint32_t m_nImageWidth = 0;
    std::uint32_t m_nImageHeight = 0;
    std::int32_t m_nDefaultFontSize = 14;

private:
    std::uint64_t m_nChanges = 0;

    MCImageRect ImageRect() const;
    MCAnnotationItems CopyCurrent() const;
    // Makes `items` the newest state and the current one.
    void Commit(MCAnnotationItems items);
    // Commits a copy of the current state after `change` ran on each of its selected records.
    template <typename Change>
    void CommitSelected(Change change);
    MCAnnotation* CommitNew(std::unique_ptr<MCAnnotation> record);
};

}  // namespace tavren::view

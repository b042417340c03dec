#pragma once

#include "viewer/view/MCAnnotation.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tavren::view {

// One state of a frame's annotations.
struct MCAnnotationSnapshot {
    std::vector<std::unique_ptr<MCAnnotation>> m_ppItems;  // null entries are skipped
};

// The annotations of one frame with their history of whole snapshots: the
// current annotations are the snapshot at the index (none at index -1).
class MCAnnotationList {
public:
    MCAnnotationList() = default;
    MCAnnotationList(const MCAnnotationList&) = delete;
    MCAnnotationList& operator=(const MCAnnotationList&) = delete;
    ~MCAnnotationList() { FreeAll(); }

    // The current annotations; empty when there is no current snapshot.
    const std::vector<std::unique_ptr<MCAnnotation>>& Current() const;
    std::int32_t GetCount() const { return static_cast<std::int32_t>(Current().size()); }
    std::int16_t SnapshotCount() const { return static_cast<std::int16_t>(m_ppSnapshots.size()); }

    // A smaller width or height discards every annotation and the whole
    // history; the current annotations are bounded by the new size.
    void SetImageSize(std::uint32_t width, std::uint32_t height);
    void FreeAll();

    std::vector<std::unique_ptr<MCAnnotationSnapshot>> m_ppSnapshots;
    std::int16_t m_nSnapshotIndex = -1;
    std::uint32_t m_nImageWidth = 0;
    std::uint32_t m_nImageHeight = 0;
    std::int32_t m_nDefaultFontSize = 14;
};

}  // namespace tavren::view

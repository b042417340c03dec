#include "viewer/view/MCAnnotationList.h"

#include <algorithm>
#include <limits>

namespace tavren::view {

const std::vector<std::unique_ptr<MCAnnotation>>& MCAnnotationList::Current() const
{
    static const std::vector<std::unique_ptr<MCAnnotation>> none;
    if (m_nSnapshotIndex < 0 || static_cast<std::size_t>(m_nSnapshotIndex) >= m_ppSnapshots.size() ||
        !m_ppSnapshots[static_cast<std::size_t>(m_nSnapshotIndex)])
        return none;
    return m_ppSnapshots[static_cast<std::size_t>(m_nSnapshotIndex)]->m_ppItems;
}

void MCAnnotationList::SetImageSize(std::uint32_t width, std::uint32_t height)
{
    if (m_nImageWidth > width || m_nImageHeight > height)
        FreeAll();
    m_nImageWidth = width;
    m_nImageHeight = height;
    constexpr std::uint32_t kMax = std::numeric_limits<std::int32_t>::max();
    const MCImageRect rect{0, 0, static_cast<std::int32_t>(std::min(width, kMax)),
                           static_cast<std::int32_t>(std::min(height, kMax))};
    for (const auto& annotation : Current())
        if (annotation)
            annotation->SetImageRect(rect);
}

void MCAnnotationList::FreeAll()
{
    m_ppSnapshots.clear();
    m_ppSnapshots.shrink_to_fit();
    m_nSnapshotIndex = -1;
}

}  // namespace tavren::view

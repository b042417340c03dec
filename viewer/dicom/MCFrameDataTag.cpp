/*
 * Keeps the pixel bytes as one owned buffer per frame, apart from the element part in the base
 * class, so clearing and copying handle both.
 */
#include "MCFrameDataTag.h"

#include <new>

namespace tavren::dicom {

void MCFrameDataTag::Clear() {
    frames_.clear();
    MCDicomTag::Clear();
}

void MCFrameDataTag::AddFrame(std::vector<uint8_t> buffer) { frames_.push_back(std::move(buffer)); }

void MCFrameDataTag::SetFrame(uint32_t index, std::vector<uint8_t> buffer) {
    // With two frames held, index 7 stores the buffer as frame 2, leaving no gap.
    if (index < frames_.size()) frames_[index] = std::move(buffer);
    else AddFrame(std::move(buffer));
}

// The pointer lasts until that frame is replaced or removed.
uint8_t* MCFrameDataTag::GetFrame(uint32_t index) {
    return index < frames_.size() ? frames_[index].data() : nullptr;
}

const uint8_t* MCFrameDataTag::GetFrame(uint32_t index) const {
    return index < frames_.size() ? frames_[index].data() : nullptr;
}

uint32_t MCFrameDataTag::GetFrameLength(uint32_t index) const {
    return index < frames_.size() ? static_cast<uint32_t>(frames_[index].size()) : 0;
}

uint64_t MCFrameDataTag::GetTotalFrameLength() const {
    uint64_t sum = 0;
    for (const auto& f : frames_) sum += f.size();
    return sum;
}

void MCFrameDataTag::CopyFrames(const MCFrameDataTag& source) {
    // Without this, the clear below would empty the source as well.
    if (&source == this) return;
    frames_.clear();
    MCDicomTag::CopyFrom(source);
    for (const auto& f : source.frames_) {
        try {
            frames_.push_back(f);
        } catch (const std::bad_alloc&) {
            // Frames already copied stay: if the fourth of five fails, GetFrameCount gives 3.
            break;
        }
    }
}

}  // namespace tavren::dicom

#pragma once
// The Pixel Data element of a data set with one owned buffer per frame.
// Native frames read from a file are exactly one frame block long, except that the last frame
// keeps any bytes of the value past its block, and a value shorter than one block is one frame:
// decoders read the leading block and check the length.

#include <cstdint>
#include <vector>

#include "MCDicomTag.h"

namespace tavren::dicom {

class MCFrameDataTag : public MCDicomTag {
public:
    MCFrameDataTag() = default;
    MCFrameDataTag(uint16_t group, uint16_t element) : MCDicomTag(group, element) {}
    ~MCFrameDataTag() override = default;

    void Clear() override;
    bool IsFrameData() const override { return true; }

    void AddFrame(std::vector<uint8_t> buffer);
    // Replaces frame `index`, or appends when `index` is at or beyond the frame count.
    void SetFrame(uint32_t index, std::vector<uint8_t> buffer);
    uint8_t* GetFrame(uint32_t index);
    const uint8_t* GetFrame(uint32_t index) const;
    uint32_t GetFrameLength(uint32_t index) const;
    uint32_t GetFrameCount() const { return static_cast<uint32_t>(frames_.size()); }
    // Sum of the frame lengths (the value length of native Pixel Data when written).
    uint64_t GetTotalFrameLength() const;
    void RemoveAllFrames() { frames_.clear(); }

    // Assignment from another frame-data element: element part and every frame.
    void CopyFrames(const MCFrameDataTag& source);
    // Copying a frame-data element over this one keeps the frames (the tag store's overwrite).
    void CopyFrom(const MCDicomTag& other) override { MCDicomTag::CopyFrom(other); }

private:
    std::vector<std::vector<uint8_t>> frames_;
};

}  // namespace tavren::dicom

#pragma once

#include "MCDicom.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tavren::imaging {

// One calibrated region of an ultrasound image, from an item of the
// Sequence of Ultrasound Regions (0018,6011).
class MCUSRegion {
public:
    // Fills the fields from the item's elements of group 0018; a pixel aspect
    // ratio other than 0 and 1 scales the region to the displayed pixels.
    void ReadFromItem(double aspectRatio);
    // The region's rectangle; true when it has a positive width and height.
    bool GetRect(std::int32_t& left, std::int32_t& top, std::int32_t& right, std::int32_t& bottom) const;

    const dicom::MCDicomTag* item = nullptr;  // not owned
    std::int32_t regionMinX0 = 0;
    std::int32_t regionMinY0 = 0;
    std::int32_t regionMaxX1 = 0;
    std::int32_t regionMaxY1 = 0;
    std::uint32_t referencePixelX0 = 0;
    std::uint32_t referencePixelY0 = 0;
    std::int16_t physicalUnitsX = 0;
    std::int16_t physicalUnitsY = 0;
    double physicalDeltaX = 0.0;
    double physicalDeltaY = 0.0;
    double referencePixelPhysicalValueX = 0.0;
    double referencePixelPhysicalValueY = 0.0;
    std::int16_t regionSpatialFormat = 0;
    std::int16_t regionDataType = 0;
    std::uint32_t regionFlags = 0;
    std::uint32_t transducerFrequency = 0;
    std::uint32_t pulseRepetitionFrequency = 0;
    double dopplerCorrectionAngle = 0.0;
    double steeringAngle = 0.0;
    std::uint32_t dopplerSampleVolumeX = 0;
    std::uint32_t dopplerSampleVolumeY = 0;
    std::int32_t tmLineX0 = 0;
    std::int32_t tmLineY0 = 0;
    std::int32_t tmLineX1 = 0;
    std::int32_t tmLineY1 = 0;
    std::int16_t pixelComponentOrganization = 0;
    std::uint32_t pixelComponentMask = 0;
    std::uint32_t pixelComponentRangeStart = 0;
    std::uint32_t pixelComponentRangeStop = 0;
    std::int16_t pixelComponentPhysicalUnits = 0;
    std::int16_t pixelComponentDataType = 0;
    std::uint32_t numberOfTableBreakPoints = 0;
    std::vector<std::uint8_t> tableOfXBreakPoints;  // 4 bytes each
    std::vector<std::uint8_t> tableOfYBreakPoints;  // 8 bytes each
    std::uint32_t numberOfTableEntries = 0;
    std::vector<std::uint8_t> tableOfPixelValues;      // 4 bytes each
    std::vector<std::uint8_t> tableOfParameterValues;  // 4 bytes each
};

using MCUSRegionList = std::vector<std::unique_ptr<MCUSRegion>>;

// Rebuilds the list from the data set: regions only for modality US.
void BuildUSRegions(MCUSRegionList& regions, const dicom::MCDicom* dataSet);
void DestroyUSRegions(MCUSRegionList& regions);

}  // namespace tavren::imaging

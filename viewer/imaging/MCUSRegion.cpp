/*
 * Turns the items of an ultrasound data set's region sequence into a list of calibrated regions.
 * BuildUSRegions empties the list, finds the sequence and has ReadFromItem fill a region from each
 * non-empty item, mapping element numbers to fields before applying an aspect ratio. A region owns
 * copies of its tables but borrows its item, so the data set must outlive any use of that pointer.
 */
#include "viewer/imaging/MCUSRegion.h"

#include <cctype>
#include <new>

namespace tavren::imaging {

namespace {

// A table is kept only when its length matches the count read before it.
void CopyTable(const dicom::MCDicomTag& el, std::uint32_t count, std::size_t entrySize, std::vector<std::uint8_t>& table)
{
    // The product is taken in 64 bits: a count of 0x40000001 with 4-byte entries would wrap to 4
    // in 32 bits and match a 4-byte value. On a mismatch the table stays as it was while the count
    // field keeps its number, so go by the table's size when reading entries.
    if (static_cast<std::uint64_t>(el.GetDataLength()) == static_cast<std::uint64_t>(count) * entrySize &&
        el.value.size() >= el.GetDataLength())
        table.assign(el.value.begin(), el.value.begin() + el.GetDataLength());
}

std::int32_t Scaled(std::int32_t value, double ratio)
{
    // Adding 0.5 before the cut to an integer rounds to the nearest pixel: 101 at ratio 1.5 gives
    // 151.5, then 152.
    return static_cast<std::int32_t>(static_cast<std::int64_t>(static_cast<std::uint32_t>(value) * ratio + 0.5));
}

}  // namespace

void MCUSRegion::ReadFromItem(double ratio)
{
    if (!item)
        return;
    for (const auto& child : item->children) {
        const dicom::MCDicomTag& el = *child;
        if (el.group != 0x0018)
            continue;
        const std::int32_t i = el.GetInteger();
        switch (el.element) {
        case 0x6018: regionMinX0 = i; break;
        case 0x601A: regionMinY0 = i; break;
        case 0x601C: regionMaxX1 = i; break;
        case 0x601E: regionMaxY1 = i; break;
        case 0x6020: referencePixelX0 = static_cast<std::uint32_t>(i); break;
        case 0x6022: referencePixelY0 = static_cast<std::uint32_t>(i); break;
        case 0x6024: physicalUnitsX = static_cast<std::int16_t>(i); break;
        case 0x6026: physicalUnitsY = static_cast<std::int16_t>(i); break;
        case 0x602C: physicalDeltaX = el.GetFloat(); break;
        case 0x602E: physicalDeltaY = el.GetFloat(); break;
        case 0x6028: referencePixelPhysicalValueX = el.GetFloat(); break;
        case 0x602A: referencePixelPhysicalValueY = el.GetFloat(); break;
        case 0x6012: regionSpatialFormat = static_cast<std::int16_t>(i); break;
        case 0x6014: regionDataType = static_cast<std::int16_t>(i); break;
        case 0x6016: regionFlags = static_cast<std::uint32_t>(i); break;
        case 0x6030: transducerFrequency = static_cast<std::uint32_t>(i); break;
        case 0x6032: pulseRepetitionFrequency = static_cast<std::uint32_t>(i); break;
        case 0x6034: dopplerCorrectionAngle = el.GetFloat(); break;
        case 0x6036: steeringAngle = el.GetFloat(); break;
        case 0x6039: dopplerSampleVolumeX = static_cast<std::uint32_t>(i); break;
        case 0x603B: dopplerSampleVolumeY = static_cast<std::uint32_t>(i); break;
        case 0x603D: tmLineX0 = i; break;
        case 0x603F: tmLineY0 = i; break;
        case 0x6041: tmLineX1 = i; break;
        case 0x6043: tmLineY1 = i; break;
        case 0x6044: pixelComponentOrganization = static_cast<std::int16_t>(i); break;
        case 0x6046: pixelComponentMask = static_cast<std::uint32_t>(i); break;
        case 0x6048: pixelComponentRangeStart = static_cast<std::uint32_t>(i); break;
        case 0x604A: pixelComponentRangeStop = static_cast<std::uint32_t>(i); break;
        case 0x604C: pixelComponentPhysicalUnits = static_cast<std::int16_t>(i); break;
        case 0x604E: pixelComponentDataType = static_cast<std::int16_t>(i); break;
        // A count has to precede its tables in the item, as ascending element order gives; in a
        // fresh region a table met first is compared with a count of 0 and dropped.
        case 0x6050: numberOfTableBreakPoints = static_cast<std::uint32_t>(i); break;
        case 0x6052: CopyTable(el, numberOfTableBreakPoints, 4, tableOfXBreakPoints); break;
        case 0x6054: CopyTable(el, numberOfTableBreakPoints, 8, tableOfYBreakPoints); break;
        case 0x6056: numberOfTableEntries = static_cast<std::uint32_t>(i); break;
        case 0x6058: CopyTable(el, numberOfTableEntries, 4, tableOfPixelValues); break;
        case 0x605A: CopyTable(el, numberOfTableEntries, 4, tableOfParameterValues); break;
        default: break;
        }
    }
    // 0 counts as no ratio, which also keeps it out of the divisions below.
    if (ratio == 1.0 || ratio == 0.0)
        return;
    // Above 1 the columns are stretched, otherwise the rows are shrunk. The spacing moves the
    // opposite way so that the physical extent holds: 200 columns of 0.01 at ratio 2 become 400 of
    // 0.005, still 2.
    if (ratio > 1.0) {
        physicalDeltaX /= ratio;
        regionMinX0 = Scaled(regionMinX0, ratio);
        regionMaxX1 = Scaled(regionMaxX1, ratio);
        tmLineX0 = Scaled(tmLineX0, ratio);
        tmLineX1 = Scaled(tmLineX1, ratio);
    } else {
        physicalDeltaY /= ratio;
        regionMinY0 = Scaled(regionMinY0, ratio);
        regionMaxY1 = Scaled(regionMaxY1, ratio);
        tmLineY0 = Scaled(tmLineY0, ratio);
        tmLineY1 = Scaled(tmLineY1, ratio);
    }
}

bool MCUSRegion::GetRect(std::int32_t& left, std::int32_t& top, std::int32_t& right, std::int32_t& bottom) const
{
    left = regionMinX0;
    top = regionMinY0;
    right = regionMaxX1;
    bottom = regionMaxY1;
    // The difference of two 32-bit edges can overflow 32 bits, hence the wider type. Equal edges
    // give false, yet the outputs above are set either way.
    return static_cast<std::int64_t>(regionMaxX1) - regionMinX0 > 0 &&
           static_cast<std::int64_t>(regionMaxY1) - regionMinY0 > 0;
}

void BuildUSRegions(MCUSRegionList& regions, const dicom::MCDicom* dataSet)
{
    // Emptied first, so an early return leaves no regions of an earlier image behind.
    DestroyUSRegions(regions);
    if (!dataSet || !dataSet->IsModalityUS())
        return;
    // The frames keep their stored grid whatever the Pixel Aspect Ratio, and so do the regions.
    const double ratio = 1.0;
    const dicom::MCDicomTag* sequence = dataSet->FindTag(0x0018, 0x6011);
    if (!sequence)
        return;
    for (const auto& item : sequence->children) {
        // Skipped items leave no gap, so a region's index can differ from its item's place in the
        // sequence.
        if (!item || item->children.empty())
            continue;
        // Running out of memory costs this one region: the list stays as it was and the loop goes
        // on.
        try {
            auto region = std::make_unique<MCUSRegion>();
            region->item = item.get();
            region->ReadFromItem(ratio);
            regions.push_back(std::move(region));
        } catch (const std::bad_alloc&) {
        }
    }
}

void DestroyUSRegions(MCUSRegionList& regions)
{
    regions.clear();
    regions.shrink_to_fit();
}

}  // namespace tavren::imaging

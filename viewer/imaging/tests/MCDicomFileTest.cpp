/*
 * Checks how an MCDicomFile turns dataset attributes and raw samples into display windows, pixel
 * ranges, path parts and a content kind. The window tests set the public rescale and window fields
 * directly, then compare conversions between stored and modality values. The range tests feed
 * little-endian 16-bit buffers built by one helper, with range and padding tags written by the
 * other. Several tests keep using one object, so values set in an earlier step still apply to
 * later ones.
 */
#include "viewer/imaging/MCDicomFile.h"

#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tavren::imaging {
namespace {

// Writes a group 0028 element from the first length bytes of value. With the default of 2, a
// little-endian host stores the low half, so -2000 becomes the bytes 30 F8.
void SetNumber(MCDicom& ds, std::uint16_t element, const char* vr, std::int32_t value, std::uint32_t length = 2)
{
    dicom::MCDicomTag el;
    el.ConstructWithValue(0x0028, element, length, &value);
    el.SetOwnVR(vr);
    ds.SetTag(&el);
}

// Packs each value as two bytes, low byte first; negatives keep their two's complement pattern, so
// -1000 (0xFC18) gives 18 FC.
std::vector<std::uint8_t> Samples(std::initializer_list<std::int32_t> values)
{
    std::vector<std::uint8_t> out;
    for (std::int32_t v : values) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return out;
}

TEST(MCDicomFileWindow, ModalityConversions)
{
    MCDicomFile file;
    file.dicom.rescaleGiven = true;
    file.dicom.rescaleIntercept = -1024;
    file.dicom.rescaleSlope = -2;  // the sign is dropped
    // 100 * 2 - 1024 = -824, while scaling a width leaves the intercept out: 10 * 2 = 20.
    EXPECT_EQ(file.StoredToModality(100), -824);
    EXPECT_EQ(file.ScaleToModality(10), 20);
    std::int32_t width = 400, centre = -824;
    // Both arguments are changed in place: the centre becomes (-824 + 1024) / 2 = 100 and the
    // width 400 / 2 = 200.
    file.WindowToStored(width, centre);
    EXPECT_EQ(centre, 100);
    EXPECT_EQ(width, 200);
    file.WindowToModality(width, centre);
    EXPECT_EQ(centre, -824);
    // Slope and intercept keep their values here; the flag alone turns the conversion into an
    // identity.
    file.dicom.rescaleGiven = false;
    EXPECT_EQ(file.StoredToModality(100), 100);
}

TEST(MCDicomFileWindow, DefaultWindows)
{
    // The minimum, maximum and wanted window are stored values, whereas the given centre and width
    // are modality values.
    struct Case {
        const char* name;
        bool given;
        std::int32_t centre, width;
        double intercept;
        std::int32_t minimum, maximum;
        std::int32_t wantCentre, wantWidth;
    };
    // In the first row the centre moves to 40 + 1024 = 1064. An unusable centre falls back to the
    // middle of the range and keeps its width; an excessive width becomes maximum - minimum + 1,
    // here 1001.
    const Case cases[] = {
        {"CT 40/400 in modality values", true, 40, 400, -1024, -1024, 3071, 1064, 400},
        {"8-bit without a window", false, 0, 0, 0, 0, 255, 128, 256},
        {"small range widens to 0..255", false, 0, 0, 0, 3, 180, 128, 256},
        {"centre far outside the range", true, 9000, 100, 0, 0, 1000, 500, 100},
        {"width above twice the range", true, 500, 5000, 0, 0, 1000, 500, 1001},
    };
    for (const Case& c : cases) {
        MCDicomFile file;
        file.dicom.windowGiven = c.given;
        file.dicom.windowCenter = c.centre;
        file.dicom.windowWidth = c.width;
        file.dicom.rescaleGiven = c.intercept != 0;
        file.dicom.rescaleIntercept = c.intercept;
        file.ComputeDefaultWindow(c.minimum, c.maximum);
        EXPECT_EQ(file.windowCentre, c.wantCentre) << c.name;
        EXPECT_EQ(file.windowWidth, c.wantWidth) << c.name;
        EXPECT_EQ(file.defaultWindowCentre, c.wantCentre) << c.name;
    }
}

TEST(MCDicomFileWindow, StoredRanges)
{
    MCDicomFile file;
    std::int32_t maximum, minimum;
    bool isSigned;
    std::vector<std::uint8_t> low = Samples({3, 180, 199});
    // The size is in bytes, so three samples pass 6. Values that fit 0..255 report that whole
    // range instead of 3..199.
    file.GetPixelRange(low.data(), low.size(), maximum, minimum, isSigned);
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(maximum, 255);
    EXPECT_FALSE(isSigned);

    // Padding pixels do not count.
    file.dicom.pixelRepresentation = 1;
    SetNumber(file.dicom, 0x0120, "SS", -2000);
    std::vector<std::uint8_t> padded = Samples({-2000, -1000, 500, -2000});
    file.GetPixelRange(padded.data(), padded.size(), maximum, minimum, isSigned);
    EXPECT_TRUE(isSigned);
    EXPECT_EQ(minimum, -1000);
    EXPECT_EQ(maximum, 500);
    EXPECT_EQ(file.storedMinimum, -1000);

    // An unsigned smallest value above the largest one is read as signed; the range is
    // clamped into it, the samples keep their values.
    MCDicomFile ranged;
    ranged.dicom.pixelRepresentation = 1;
    // 65024 exceeds 3000, so its 16 bits are reread as 65024 - 65536 = -512.
    SetNumber(ranged.dicom, 0x0106, "US", 65024);
    SetNumber(ranged.dicom, 0x0107, "US", 3000);
    std::int32_t smallest;
    ASSERT_TRUE(ranged.GetSmallestPixelValue(smallest));
    EXPECT_EQ(smallest, -512);
    // The tag was written as US, so the lookup above also corrects the VR in the dataset.
    EXPECT_EQ(ranged.dicom.FindTag(0x0028, 0x0106)->GetVR(), "SS");
    std::vector<std::uint8_t> wide = Samples({-3000, 0, 4000});
    ranged.GetPixelRange(wide.data(), wide.size(), maximum, minimum, isSigned);
    EXPECT_EQ(minimum, -512);
    EXPECT_EQ(maximum, 3000);
    EXPECT_EQ(static_cast<std::int16_t>(wide[0] | wide[1] << 8), -3000);

    const std::uint8_t bytes[3] = {10, 20, 30};
    // This object still has the signed representation and padding tag from above, yet 8-bit data
    // reports 0..255.
    file.GetPixelRange8(bytes, 3, maximum, minimum, isSigned);
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(maximum, 255);
}

TEST(MCDicomFile, PathsAndContentKinds)
{
    MCDicomFile file;
    file.SetPath("/data/study/IM0001");
    EXPECT_EQ(file.folder, "/data/study/");
    EXPECT_EQ(file.fileName, "IM0001");
    EXPECT_EQ(file.fullPath, "/data/study/IM0001");
    // Backslashes separate folders too, and the directory name is matched despite its mixed case.
    file.SetPath("C:\\cd\\DicomDir");
    EXPECT_EQ(file.fileName, "DicomDir");
    file.DetectContentKind();
    EXPECT_EQ(file.contentKind, MCDicomFile::kContentDirectory);

    char cwd[4096];
    ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
    file.SetPath("bare.dcm");
    EXPECT_EQ(file.folder, std::string(cwd) + "/");
    EXPECT_EQ(file.fullPath, std::string(cwd) + "//bare.dcm");

    file.SetPath("/x/image.dcm");
    dicom::MCDicomTag empty(0x5400, 0x0100);
    file.dicom.SetTag(&empty);
    file.DetectContentKind();
    EXPECT_EQ(file.contentKind, MCDicomFile::kContentImage);  // a waveform needs a length

    EXPECT_EQ(file.GetFrame(0), nullptr);  // no slots
}

}  // namespace
}  // namespace tavren::imaging

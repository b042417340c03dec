/*
 * Checks that ultrasound regions are read from a data set into a region list, and that file dates
 * are formatted and read from disk. The region tests build their input in memory: MakeUltrasound
 * assembles a one-item region sequence from parts made by Element, and BuildUSRegions turns it
 * into the list that is checked. The date test needs no data set, but creates and removes a small
 * file in the temporary folder.
 */
#include "viewer/imaging/MCFileDate.h"
#include "viewer/imaging/MCUSRegion.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>

namespace tavren::imaging {
namespace {

// T fixes the length of the value as well as its type: std::uint32_t gives the 4 bytes of a UL,
// double the 8 bytes of an FD. Callers name T so that it agrees with vr.
template <typename T>
std::unique_ptr<dicom::MCDicomTag> Element(std::uint16_t element, const char* vr, T value)
{
    auto el = std::make_unique<dicom::MCDicomTag>();
    el->ConstructWithValue(0x0018, element, sizeof value, &value);
    el->SetOwnVR(vr);
    return el;
}

// A data set of the given modality with one ultrasound region.
void MakeUltrasound(dicom::MCDicom& ds, const char* modality, double ratio, std::int32_t x1 = 300,
                    std::uint32_t breakPoints = 3)
{
    dicom::MCDicomTag mod;
    // Two bytes are taken whatever the text, so modality has to be a two-character code.
    mod.ConstructWithValue(0x0008, 0x0060, 2, modality);
    mod.SetOwnVR("CS");
    ds.SetTag(&mod);
    auto item = std::make_unique<dicom::MCDicomTag>(0xFFFE, 0xE000);
    item->children.push_back(Element<std::uint32_t>(0x6018, "UL", 100));
    item->children.push_back(Element<std::uint32_t>(0x601A, "UL", 50));
    // The left edge is fixed at 100, so x1 sets the width: 300 gives a real rectangle, 100 an
    // empty one.
    item->children.push_back(Element<std::uint32_t>(0x601C, "UL", static_cast<std::uint32_t>(x1)));
    item->children.push_back(Element<std::uint32_t>(0x601E, "UL", 250));
    item->children.push_back(Element<double>(0x602C, "FD", 0.04));
    item->children.push_back(Element<double>(0x602E, "FD", 0.02));
    item->children.push_back(Element<std::uint32_t>(0x6050, "UL", breakPoints));
    auto table = std::make_unique<dicom::MCDicomTag>();
    // The table stays at 12 bytes, three 4-byte values, whatever breakPoints says. A count of 3
    // agrees with it; 4 would need 16 bytes.
    const std::uint8_t bytes[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    table->ConstructWithValue(0x0018, 0x6052, 12, bytes);
    table->SetOwnVR("UL");
    item->children.push_back(std::move(table));
    dicom::MCDicomTag sequence(0x0018, 0x6011);
    sequence.SetOwnVR("SQ");
    sequence.AddItem(std::move(item));
    ds.SetTag(&sequence);
    ds.pixelAspectRatio = ratio;
}

TEST(MCUSRegion, RegionsOfUltrasoundImagesOnly)
{
    dicom::MCDicom us;
    // Lower case on purpose: the modality has to match without regard to case.
    MakeUltrasound(us, "us", 1.0);
    MCUSRegionList regions;
    BuildUSRegions(regions, &us);
    ASSERT_EQ(regions.size(), 1u);
    std::int32_t l, t, r, b;
    EXPECT_TRUE(regions[0]->GetRect(l, t, r, b));
    EXPECT_EQ(l, 100);
    EXPECT_EQ(b, 250);
    EXPECT_DOUBLE_EQ(regions[0]->physicalDeltaX, 0.04);
    // The size counts bytes, not break points: 3 x 4 = 12.
    EXPECT_EQ(regions[0]->tableOfXBreakPoints.size(), 12u);

    dicom::MCDicom ct;
    MakeUltrasound(ct, "CT", 1.0);
    // The list still holds the region of the first data set, so this also shows that a build
    // empties it.
    BuildUSRegions(regions, &ct);
    EXPECT_TRUE(regions.empty());

    // A break-point table whose length does not match its count is left out;
    // an empty region has no rectangle.
    dicom::MCDicom odd;
    // x1 = 100 equals the left edge, so the width is zero, and the count of 4 disagrees with the
    // 12-byte table. The region itself must still be listed.
    MakeUltrasound(odd, "US", 1.0, 100, 4);
    BuildUSRegions(regions, &odd);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_TRUE(regions[0]->tableOfXBreakPoints.empty());
    EXPECT_FALSE(regions[0]->GetRect(l, t, r, b));
}

// The frames keep their stored grid whatever their Pixel Aspect Ratio: so do the regions.
TEST(MCUSRegion, RegionsStayOnTheStoredGridWhateverTheAspectRatio)
{
    // One ratio on either side of 1, so that stretching along either axis would show: a 300 scaled
    // by these would become 600 or 150.
    for (const double ratio : {2.0, 0.5}) {
        dicom::MCDicom us;
        MakeUltrasound(us, "US", ratio);
        MCUSRegionList regions;
        BuildUSRegions(regions, &us);
        ASSERT_EQ(regions.size(), 1u);
        EXPECT_EQ(regions[0]->regionMinX0, 100) << ratio;
        EXPECT_EQ(regions[0]->regionMaxX1, 300) << ratio;
        EXPECT_EQ(regions[0]->regionMinY0, 50) << ratio;
        EXPECT_EQ(regions[0]->regionMaxY1, 250) << ratio;
        EXPECT_DOUBLE_EQ(regions[0]->physicalDeltaX, 0.04) << ratio;
        EXPECT_DOUBLE_EQ(regions[0]->physicalDeltaY, 0.02) << ratio;
    }
}

TEST(MCFileDate, Styles)
{
    MCFileDate date;
    date.year = 2009;
    date.month = 3;
    date.day = 7;
    date.hour = 14;
    date.minute = 5;
    date.second = 9;
    // The position in this list is the style number, and the loop bound must equal its length.
    // Month 3 and day 7 differ, so a swapped order is caught.
    const char* expected[] = {"2009/03/07", "03/07/2009", "03/07/09", "07/03/2009", "07/03/09", "2009/03/07 14:05:09", ""};
    for (int style = 0; style < 7; ++style)
        EXPECT_EQ(date.Format(style), expected[style]) << style;

    const std::string path = (std::filesystem::temp_directory_path() / "tavren-file-date.txt").string();
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    std::fclose(f);
    MCFileDate now;
    EXPECT_TRUE(now.FromFile(path));
    // Just a lower bound, since the file gets the date of the test run.
    EXPECT_GE(now.year, 2020);
    std::filesystem::remove(path);
    EXPECT_FALSE(now.FromFile(path));
}

}  // namespace
}  // namespace tavren::imaging

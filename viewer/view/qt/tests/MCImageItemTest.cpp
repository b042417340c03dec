#include "viewer/imaging/MCDicomFile.h"
#include "viewer/imaging/MCGeometryUpdates.h"
#include "viewer/view/qt/MCImageItem.h"
#include "viewer/imaging/tests/DataSetFixtures.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace tavren::imaging {
namespace {

MCBitmap* New16(std::int32_t w, std::int32_t h, std::int32_t value)
{
    std::vector<std::uint16_t> v(static_cast<std::size_t>(w * h), static_cast<std::uint16_t>(value));
    v[0] = 0;
    v[1] = 4095;
    return new MCBitmap(MCBitmap::CreateFromPixels(v.data(), 16, w, h, false, 2048, 4096));
}

using testing::PutRaw;
using testing::Text;
using testing::U16;

TEST(MCImageItem, RotateThenUndoRestoresElementsAndBitmap)
{
    MCDicomFile file;
    dicom::MCDicomTag po(0x0020, 0x0020);
    po.SetValueBytes("L\\F ", 4);
    file.dicom.SetTag(&po);
    MCBitmap* original = New16(4, 2, 100);
    MCImageItem item(false, &file, original, 0);
    EXPECT_EQ(item.GetHistoryCount(), 1);
    EXPECT_EQ(item.window[7], 8191);  // 2 x (4095 - 0) + 1

    // A rotate command: new bitmap, orientation update, snapshot of what changed.
    auto* turned = new MCBitmap(*original);
    ASSERT_TRUE(turned->Rotate90(1));
    dicom::MCDicomTag *patient, *image;
    RotateOrientationRight(file.dicom, patient, image);
    auto snapshot = std::make_unique<MCDicom>();
    snapshot->SetTag(patient);
    ASSERT_TRUE(item.SetBitmap(turned));
    item.PushHistory(turned, std::move(snapshot));
    EXPECT_EQ(Text(file.dicom, 0x0020, 0x0020), "H\\L ");
    EXPECT_EQ(item.width, 2);

    item.Undo();
    EXPECT_EQ(item.GetHistoryIndex(), 0);
    EXPECT_EQ(item.GetLayer()->GetBitmap(), original);
    EXPECT_EQ(Text(file.dicom, 0x0020, 0x0020), "L\\F ");  // as loaded
    EXPECT_EQ(item.width, 4);
    item.Undo();  // at the first entry: nothing
    EXPECT_EQ(item.GetHistoryIndex(), 0);

    item.Redo();
    EXPECT_EQ(item.GetLayer()->GetBitmap(), turned);
    EXPECT_EQ(Text(file.dicom, 0x0020, 0x0020), "H\\L ");
    item.Redo();  // at the last entry: nothing
    EXPECT_EQ(item.GetHistoryIndex(), 1);

    // A new command after an undo cuts the redo tail.
    item.Undo();
    auto* flipped = new MCBitmap(*original);
    item.SetBitmap(flipped);
    item.PushHistory(flipped, nullptr);
    EXPECT_EQ(item.GetHistoryCount(), 2);
}

TEST(MCImageItem, WindowLevelRangesAndHistory)
{
    std::unique_ptr<MCImageItem> item = MCImageItem::CreateFromBitmap(New16(4, 2, 100));
    item->SetWindowLevel(1000, 0);  // width below its minimum: only the centre is taken
    EXPECT_EQ(item->window[0], 1000);
    EXPECT_EQ(item->window[4], 4096);
    EXPECT_EQ(item->GetLayer()->GetBitmap()->GetHeader().windowCenter, 1000);
    item->PushWindowLevel();
    item->SetWindowLevel(1500, 300);
    item->PushWindowLevel();
    EXPECT_FALSE(item->RedoWindowLevel());  // already at the newest
    item->ClearWindowLevelHistory();
    EXPECT_FALSE(item->RedoWindowLevel());
}

TEST(MCImageItem, TablesAndFontSize)
{
    EXPECT_EQ(MCImageItem::KeptSelectionColors()[0], 0xFF00FFu);
    EXPECT_EQ(MCImageItem::KeptSelectionColors()[17], 0xFF8000u);  // 0, 128, 255
    EXPECT_EQ(MCImageItem::KeptSelectionColors()[26], 0xC080C0u);
    EXPECT_EQ(view::AnnotationFontSizes().back(), 96);

    view::SetAnnotationFontSettings({1, 40, 12});
    struct Case {
        std::int32_t width;
        std::int32_t size;
    };
    for (const Case& c : std::initializer_list<Case>{{512, 12}, {2000, 48}, {40, 1}, {5000, 96}}) {
        std::unique_ptr<MCImageItem> item = MCImageItem::CreateFromBitmap(New16(c.width, 2, 1));
        EXPECT_EQ(item->annotations.m_nDefaultFontSize, c.size) << c.width;
    }
    view::SetAnnotationFontSettings({0, 40, 17});
    EXPECT_EQ(MCImageItem::CreateFromBitmap(New16(512, 2, 1))->annotations.m_nDefaultFontSize, 17);
    view::SetAnnotationFontSettings({});
}

TEST(MCImageItem, OnDemandEditSurvivesWindowChange)
{
    const std::string mr = "/usr/lib/python3/dist-packages/pydicom/data/test_files/MR_small.dcm";
    if (!std::filesystem::exists(mr))
        TAVREN_MISSING_TOOL() << "pydicom's sample files are not installed";
    MCDicomFile file;
    ASSERT_TRUE(file.OpenOnDemand(mr, true));
    MCImageItem item(true, &file, nullptr, 0);
    MCBitmap* decoded = item.GetLayer()->GetBitmap();
    ASSERT_NE(decoded, nullptr);
    auto* edited = new MCBitmap(*decoded);
    ASSERT_TRUE(edited->FlipHorizontal());
    ASSERT_TRUE(item.SetBitmap(edited));
    item.PushHistory(edited, nullptr);  // no history on demand
    EXPECT_EQ(item.GetHistoryCount(), 0);
    item.window[3] = 5000;
    item.window[7] = 5000;
    item.SetWindowLevel(700, 1200);
    EXPECT_EQ(item.GetLayer()->bitmap, edited);
    EXPECT_EQ(edited->GetHeader().windowCenter, 700);
    item.ReleaseLayerBitmap();
    EXPECT_EQ(item.GetLayer()->GetBitmap(), edited);
}

// A window change dropped an unedited on-demand frame, so a drag or cine on a compressed series
// decoded the frame again at every step: the decoded frame stays and takes the new window.
TEST(MCImageItem, AWindowChangeKeepsTheDecodedFrame)
{
    const std::string rle = "/usr/lib/python3/dist-packages/pydicom/data/test_files/MR_small_RLE.dcm";
    if (!std::filesystem::exists(rle))
        TAVREN_MISSING_TOOL() << "pydicom's sample files are not installed";
    MCDicomFile file;
    ASSERT_TRUE(file.OpenOnDemand(rle, true));
    MCImageItem item(true, &file, nullptr, 0);
    MCBitmap* decoded = item.GetLayer()->GetBitmap();
    ASSERT_NE(decoded, nullptr);
    item.window[3] = 5000;
    item.window[7] = 5000;
    for (int step = 0; step < 5; ++step) {
        item.SetWindowLevel(600 + 10 * step, 1200);
        ASSERT_TRUE(item.GetLayer()->GetDisplayBitmap());
        EXPECT_EQ(item.GetLayer()->bitmap, decoded) << step;
        EXPECT_EQ(decoded->GetHeader().windowCenter, 600 + 10 * step);
    }
    // Leaving the screen still gives the frame back.
    item.ReleaseLayerBitmap();
    EXPECT_EQ(item.GetLayer()->bitmap, nullptr);
}

}  // namespace
}  // namespace tavren::imaging

namespace tavren::imaging {
namespace {

void AddPlane(MCDicom& ds, std::uint16_t g, const char* type, std::uint16_t rows, std::uint16_t cols,
              const std::string& data)
{
    PutRaw(ds, g, 0x0010, "US", U16(rows));
    PutRaw(ds, g, 0x0011, "US", U16(cols));
    PutRaw(ds, g, 0x0040, "CS", type);
    PutRaw(ds, g, 0x3000, "OW", data);
}

TEST(MCImageItem, OverlayPlanesDrawnByTypeFrameAndSize)
{
    MCDicomFile file;
    AddPlane(file.dicom, 0x6000, "g ", 1, 8, std::string{1, 0});          // lower case type: drawn
    AddPlane(file.dicom, 0x6002, "G ", 1, 8, std::string{2, 0});          // only on the second frame
    PutRaw(file.dicom, 0x6002, 0x0051, "IS", "2 ");
    AddPlane(file.dicom, 0x6004, "G ", 1, 600, std::string(76, char(4)));  // wider than the image
    AddPlane(file.dicom, 0x6006, "G ", 2, 8, std::string{8});             // data covers row 0 only
    auto* bitmap = new MCBitmap(MCBitmap::CreateFromPixels(nullptr, 8, 8, 2, false, 128, 256));
    MCImageItem item(false, &file, bitmap, 0);
    item.DrawOverlayPlanes(0);
    const QImage& img = item.GetLayer()->displayBitmap;
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.pixel(0, 0), qRgb(255, 128, 255));  // first plane drawn: colour entry 3
    EXPECT_EQ(img.pixel(1, 0), qRgb(0, 0, 0));        // 6002 belongs to frame 2
    EXPECT_EQ(img.pixel(2, 0), qRgb(0, 0, 0));        // 6004 does not fit
    EXPECT_EQ(img.pixel(3, 0), qRgb(255, 255, 128));  // second plane drawn: entry 4
    EXPECT_EQ(img.pixel(3, 1), qRgb(0, 0, 0));

    item.DropDisplayBitmap();
    item.DrawOverlayPlanes(0, false);  // overlays switched off
    EXPECT_TRUE(item.GetLayer()->displayBitmap.isNull());
}

}  // namespace
}  // namespace tavren::imaging

namespace tavren::imaging {
namespace {

TEST(MCImageItem, KeptSelectionColoursCycle)
{
    std::unique_ptr<MCImageItem> item = MCImageItem::CreateFromBitmap(
        new MCBitmap(MCBitmap::CreateFromPixels(nullptr, 8, 4, 4, false, 128, 256)));
    for (int i = 0; i < 28; ++i)
        item->AddKeptSelection(std::make_unique<view::MCSelection>(4, 4));
    EXPECT_EQ(item->GetKeptSelection(0)->m_crColor, MCImageItem::KeptSelectionColors()[0]);
    EXPECT_EQ(item->GetKeptSelection(26)->m_crColor, MCImageItem::KeptSelectionColors()[26]);
    EXPECT_EQ(item->GetKeptSelection(27)->m_crColor, MCImageItem::KeptSelectionColors()[0]);  // the 28th
    item->RemoveKeptSelection(99);
    item->RemoveKeptSelection(0);
    EXPECT_EQ(item->GetKeptSelectionCount(), 27);
    EXPECT_EQ(item->GetKeptSelection(0)->m_crColor, MCImageItem::KeptSelectionColors()[1]);
    EXPECT_FALSE(item->RedoSelection());

    // A bitmap of another size drops the kept selections and resets the selection.
    auto* larger = new MCBitmap(MCBitmap::CreateFromPixels(nullptr, 8, 8, 4, false, 128, 256));
    ASSERT_TRUE(item->SetBitmap(larger));
    item->PushHistory(larger, nullptr);
    EXPECT_EQ(item->GetKeptSelectionCount(), 0);
    EXPECT_EQ(item->selection.m_nWidth, 8);
}

}  // namespace
}  // namespace tavren::imaging

namespace tavren::imaging {
namespace {

std::unique_ptr<MCImageItem> Item8(std::int32_t w, std::int32_t h)
{
    return MCImageItem::CreateFromBitmap(new MCBitmap(MCBitmap::CreateFromPixels(nullptr, 8, w, h, false, 128, 256)));
}

TEST(MCImageItem, SeparateAndKeepSelectionKeepsRegionsOfSixteenPixels)
{
    std::unique_ptr<MCImageItem> item = Item8(12, 6);
    std::vector<std::uint8_t> mask(12 * 6, 0);
    for (int y = 0; y < 3; ++y)  // 15 pixels
        for (int x = 0; x < 5; ++x)
            mask[y * 12 + x] = 255;
    for (int y = 1; y < 5; ++y)  // 16 pixels
        for (int x = 7; x < 11; ++x)
            mask[y * 12 + x] = 255;
    item->SelectFromMask(mask.data());
    ASSERT_EQ(item->selection.m_nSelected, 31);
    item->SeparateAndKeepSelection();
    ASSERT_EQ(item->GetKeptSelectionCount(), 1);
    const view::MCSelection* kept = item->GetKeptSelection(0);
    EXPECT_EQ(kept->m_nSelected, 16);
    EXPECT_EQ(kept->m_rcBounds, (view::MCRect{7, 1, 10, 4}));
    EXPECT_EQ(kept->m_crColor, MCImageItem::KeptSelectionColors()[0]);
    // The live selection is not changed.
    EXPECT_EQ(item->selection.m_nSelected, 31);
    EXPECT_EQ(item->selection.HistoryCount(), 1);
}

// The whole-image test compared the inclusive box with the image size and never held: inverting
// a whole-image selection left only a ring of outline pixels.
TEST(MCImageItem, AWholeImageSelectionIsNotInverted)
{
    std::unique_ptr<MCImageItem> item = Item8(8, 6);
    item->selection.SelectRectangle({0, 0, 7, 5});
    ASSERT_EQ(item->selection.m_nSelected, 48);
    item->InvertSelection();
    EXPECT_EQ(item->selection.m_nSelected, 48);
    EXPECT_TRUE(item->selection.Contains(3, 3));
    // A part of the image is inverted as before.
    item->selection.SelectRectangle({0, 0, 3, 5});
    item->InvertSelection();
    EXPECT_FALSE(item->selection.Contains(1, 1));
    EXPECT_TRUE(item->selection.Contains(6, 3));
}

TEST(MCImageItem, ScaledSelectionIsCachedPerFactor)
{
    std::unique_ptr<MCImageItem> item = Item8(8, 8);
    std::vector<std::uint8_t> mask(64, 0);
    mask[2 * 8 + 2] = mask[2 * 8 + 3] = 255;
    item->SelectRegionFromMask(mask.data(), {2, 2});
    EXPECT_EQ(item->selection.m_nSelected, 2);
    const view::MCSelection* doubled = item->GetScaledSelection(2.0);
    ASSERT_TRUE(doubled);
    EXPECT_EQ(doubled->m_nWidth, 16);
    EXPECT_EQ(doubled->m_nSelected, 8);
    EXPECT_EQ(item->GetScaledSelection(2.0), doubled);
    const view::MCSelection* halved = item->GetScaledSelection(0.5);
    ASSERT_TRUE(halved);
    EXPECT_EQ(halved->m_nWidth, 4);
    // Changing the selection drops the cached copy.
    item->SelectFromMask(mask.data());
    EXPECT_FALSE(item->scaledSelection);
}

TEST(MCImageItem, AnnotationsFollowTheImageSize)
{
    view::SetAnnotationFontSettings({1, 40, 12});
    std::unique_ptr<MCImageItem> item = Item8(1000, 4);
    view::SetAnnotationFontSettings({});
    EXPECT_EQ(item->annotations.m_nImageWidth, 1000u);
    EXPECT_EQ(item->annotations.m_nImageHeight, 4u);
    EXPECT_EQ(item->annotations.m_nDefaultFontSize, 24);
    auto snapshot = std::make_unique<view::MCAnnotationSnapshot>();
    snapshot->m_ppItems.push_back(std::make_unique<view::MCAnnotation>(1));
    item->annotations.m_ppSnapshots.push_back(std::move(snapshot));
    item->annotations.m_nSnapshotIndex = 0;

    auto* wider = new MCBitmap(MCBitmap::CreateFromPixels(nullptr, 8, 1001, 4, false, 128, 256));
    ASSERT_TRUE(item->SetBitmap(wider));
    item->PushHistory(wider, nullptr);
    ASSERT_EQ(item->annotations.GetCount(), 1);
    EXPECT_EQ(item->annotations.Current()[0]->m_rcImage, (view::MCImageRect{0, 0, 1001, 4}));
    item->Undo();  // narrower again: the annotations go
    EXPECT_EQ(item->annotations.GetCount(), 0);
    EXPECT_EQ(item->annotations.SnapshotCount(), 0);
}

// A geometry entry takes the annotations with it: Undo and Redo put each side's annotations back
// as they were left, whole history and all; once they changed, they follow the pixels instead, and
// those a cut left out come back on the side they belong to.
TEST(MCImageItem, GeometryEntriesCarryTheAnnotationsBackAndForth)
{
    std::unique_ptr<MCImageItem> item = MCImageItem::CreateFromBitmap(New16(8, 6, 100));
    item->annotations.AddArrow(1, 1, 3, 1);
    item->annotations.AddArrow(6, 4, 7, 5);
    const auto cutGrid = PixelGridChange::Crop(8, 6, 1, 0, 4, 3);
    auto* cut = new MCBitmap(*item->GetLayer()->GetBitmap());
    ASSERT_TRUE(cut->Crop(1, 0, 4, 2));
    ASSERT_TRUE(item->SetGeometryBitmap(cut, nullptr, cutGrid));
    EXPECT_EQ(item->GetAnnotationsLeftOut(), 1);
    ASSERT_EQ(item->annotations.GetCount(), 1);
    EXPECT_EQ(item->annotations.GetAt(0)->Point(0), (view::MCPoint{0, 1}));

    item->Undo();
    EXPECT_EQ(item->width, 8);
    EXPECT_EQ(item->GetAnnotationsLeftOut(), 0);
    EXPECT_EQ(item->annotations.SnapshotCount(), 2);
    ASSERT_EQ(item->annotations.GetCount(), 2);
    EXPECT_EQ(item->annotations.GetAt(0)->Point(0), (view::MCPoint{1, 1}));
    EXPECT_EQ(item->annotations.GetAt(1)->Point(0), (view::MCPoint{6, 4}));
    item->Redo();
    ASSERT_EQ(item->annotations.GetCount(), 1);
    EXPECT_EQ(item->GetAnnotationsLeftOut(), 0);

    // An arrow drawn on the cut image: Undo moves both with the pixels and puts the left-out one back.
    item->annotations.AddArrow(2, 2, 3, 2);
    item->Undo();
    ASSERT_EQ(item->annotations.GetCount(), 3);
    EXPECT_EQ(item->annotations.GetAt(0)->Point(0), (view::MCPoint{1, 1}));
    EXPECT_EQ(item->annotations.GetAt(1)->Point(0), (view::MCPoint{3, 2}));
    EXPECT_EQ(item->annotations.GetAt(2)->Point(0), (view::MCPoint{6, 4}));
    item->Redo();
    ASSERT_EQ(item->annotations.GetCount(), 2);
    EXPECT_EQ(item->annotations.GetAt(1)->Point(0), (view::MCPoint{2, 2}));

    // A change that does not start from the frame's size leaves the annotations to the new size.
    auto* other = new MCBitmap(*cut);
    ASSERT_TRUE(item->SetGeometryBitmap(other, nullptr, PixelGridChange::FlipHorizontal(5, 3)));
    EXPECT_EQ(item->annotations.GetAt(0)->Point(0), (view::MCPoint{0, 1}));
}

const std::string kMrSmall = "/usr/lib/python3/dist-packages/pydicom/data/test_files/MR_small.dcm";

bool SamePixels(const MCBitmap& a, const MCBitmap& b)
{
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() ||
        a.GetHeader().bitsPerPixel != b.GetHeader().bitsPerPixel)
        return false;
    const std::size_t row = static_cast<std::size_t>(a.GetWidth()) * a.GetHeader().bitsPerPixel / 8;
    for (std::int32_t y = 0; y < a.GetHeight(); ++y)
        if (!std::equal(a.GetBits() + y * a.GetRowBytes(), a.GetBits() + y * a.GetRowBytes() + row,
                        b.GetBits() + y * b.GetRowBytes()))
            return false;
    return true;
}

class MCImageItemSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(kMrSmall))
            TAVREN_MISSING_TOOL() << "pydicom's sample files are not installed";
        out = (std::filesystem::temp_directory_path() / ("tavren-item-" + std::to_string(::getpid()) + ".dcm"))
                  .string();
    }
    void TearDown() override { std::filesystem::remove(out); }

    // The file saved to `out` and opened again holds `expected` as its frame.
    void ExpectSaved(MCDicomFile& file, const MCBitmap& expected)
    {
        ASSERT_TRUE(file.SaveAs(out));
        MCDicomFile again;
        ASSERT_TRUE(again.OpenDirect(out, true));
        EXPECT_EQ(again.dicom.rows, expected.GetHeight());
        EXPECT_EQ(again.dicom.columns, expected.GetWidth());
        const MCBitmap* frame = again.GetFrame(0);
        ASSERT_TRUE(frame);
        EXPECT_TRUE(SamePixels(*frame, expected));
    }

    std::string out;
};

// Edits, undo and redo through the item reach the file object, so a save writes what the item shows.
TEST_F(MCImageItemSave, EditsThroughTheItemSurviveSave)
{
    MCDicomFile file;
    ASSERT_TRUE(file.OpenDirect(kMrSmall, true));
    file.ownsFrames = false;  // the item's history owns the frames
    MCBitmap* original = file.GetFrame(0);
    ASSERT_TRUE(original);
    const MCBitmap source(*original);
    MCImageItem item(false, &file, original, 0);

    auto* resized = new MCBitmap(*original);
    ASSERT_TRUE(resized->Resize(32, 48, 0));
    ASSERT_TRUE(item.SetBitmap(resized));
    item.PushHistory(resized, nullptr);
    ExpectSaved(file, *resized);

    item.Undo();
    ExpectSaved(file, source);
    item.Redo();
    ExpectSaved(file, *resized);
}

// The file borrows the item's bitmaps: an edit is still saved after the item is gone, and the
// file holds no pointer into the freed history.
TEST_F(MCImageItemSave, EditOutlivesTheItem)
{
    MCDicomFile file;
    ASSERT_TRUE(file.OpenDirect(kMrSmall, true));
    file.ownsFrames = false;
    MCBitmap* original = file.GetFrame(0);
    ASSERT_TRUE(original);
    std::unique_ptr<MCBitmap> expected;
    {
        MCImageItem item(false, &file, original, 0);
        auto* flipped = new MCBitmap(*original);
        ASSERT_TRUE(flipped->FlipVertical());
        ASSERT_TRUE(item.SetBitmap(flipped));
        item.PushHistory(flipped, nullptr);
        expected = std::make_unique<MCBitmap>(*flipped);
    }
    ExpectSaved(file, *expected);
}

TEST_F(MCImageItemSave, OnDemandEditSurvivesSave)
{
    MCDicomFile file;
    ASSERT_TRUE(file.OpenOnDemand(kMrSmall, false));
    MCImageItem item(true, &file, nullptr, 0);
    MCBitmap* decoded = item.GetLayer()->GetBitmap();
    ASSERT_TRUE(decoded);
    auto* flipped = new MCBitmap(*decoded);
    ASSERT_TRUE(flipped->FlipHorizontal());
    ASSERT_TRUE(item.SetBitmap(flipped));
    ExpectSaved(file, *flipped);
}

}  // namespace
}  // namespace tavren::imaging

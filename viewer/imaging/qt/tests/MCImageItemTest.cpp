/*
 * Checks the item that holds one displayed image, mostly by comparing bitmap pointers and element
 * text before and after a command. An edit replaces the bitmap with SetBitmap and then records it
 * with PushHistory; Undo and Redo move an index over those records. Window values, overlay planes,
 * kept selections and the annotation font size are tested apart from that history. Where a test
 * has an MCDicomFile, it is declared before the item, so it outlives the item that was given its
 * address.
 */
#include "viewer/imaging/MCDicomFile.h"
#include "viewer/imaging/MCGeometryUpdates.h"
#include "viewer/imaging/qt/MCImageItem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tavren::imaging {
namespace {

// The first two pixels pin the sample range to 0 and 4095 for a fill value between them, so window
// limits derived from the range are predictable. The image needs at least two pixels.
MCBitmap* New16(std::int32_t w, std::int32_t h, std::int32_t value)
{
    std::vector<std::uint16_t> v(static_cast<std::size_t>(w * h), static_cast<std::uint16_t>(value));
    v[0] = 0;
    v[1] = 4095;
    return new MCBitmap(MCBitmap::CreateFromPixels(v.data(), 16, w, h, false, 2048, 4096));
}

// Keeps the padding, so comparisons include a trailing space. The marker tells an absent element
// from an empty one.
std::string Text(const MCDicom& ds, std::uint16_t g, std::uint16_t e)
{
    const dicom::MCDicomTag* el = ds.FindTag(g, e);
    return el ? std::string(el->value.begin(), el->value.end()) : "<none>";
}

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
    // The top row now runs along the old left column from bottom to top, so F turns into its
    // opposite, H. The columns run where the rows ran, towards L.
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
    // The undo went back to entry 0, so the push drops the rotation at entry 1 and puts the flip
    // there: two entries, not three.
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
    // Red sits in the lowest byte: 0xFF8000 splits into 0x00, 0x80 and 0xFF from low to high.
    EXPECT_EQ(MCImageItem::KeptSelectionColors()[17], 0xFF8000u);  // 0, 128, 255
    EXPECT_EQ(MCImageItem::KeptSelectionColors()[26], 0xC080C0u);
    EXPECT_EQ(MCImageItem::AnnotationFontSizes().back(), 96);

    MCImageItem::SetAnnotationFontSettings({1, 40, 12});
    struct Case {
        std::int32_t width;
        std::int32_t size;
    };
    // With scaling on, the width is divided by 40 and brought down to a listed size: 512 / 40
    // gives 12, 2000 / 40 gives 50 and then 48, and 5000 / 40 gives 125, held at the largest size,
    // 96.
    for (const Case& c : std::initializer_list<Case>{{512, 12}, {2000, 48}, {40, 1}, {5000, 96}}) {
        std::unique_ptr<MCImageItem> item = MCImageItem::CreateFromBitmap(New16(c.width, 2, 1));
        EXPECT_EQ(item->annotationFontSize, c.size) << c.width;
    }
    // A first value of 0 takes the third as the size itself; dividing 512 by 40 would give 12, not
    // 17.
    MCImageItem::SetAnnotationFontSettings({0, 40, 17});
    EXPECT_EQ(MCImageItem::CreateFromBitmap(New16(512, 2, 1))->annotationFontSize, 17);
    // The settings are static, so they are put back for tests that run later in the same process.
    MCImageItem::SetAnnotationFontSettings({});
}

TEST(MCImageItem, OnDemandEditSurvivesWindowChange)
{
    const std::string mr = "/usr/lib/python3/dist-packages/pydicom/data/test_files/MR_small.dcm";
    if (!std::filesystem::exists(mr))
        GTEST_SKIP() << "pydicom's sample files are not installed";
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
    // The edit has to stay in place both when the window changes and when the layer is told to
    // release its bitmap, since decoding the frame again would bring back the unflipped pixels.
    EXPECT_EQ(item.GetLayer()->bitmap, edited);
    EXPECT_EQ(edited->GetHeader().windowCenter, 700);
    item.ReleaseLayerBitmap();
    EXPECT_EQ(item.GetLayer()->GetBitmap(), edited);
}

}  // namespace
}  // namespace tavren::imaging

namespace tavren::imaging {
namespace {

void PutRaw(MCDicom& ds, std::uint16_t g, std::uint16_t e, const char* vr, const std::string& bytes)
{
    dicom::MCDicomTag el(g, e);
    el.SetOwnVR(vr);
    el.SetValueBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    ds.SetTag(&el);
}

// Low byte first: 600 is 0x0258 and becomes 0x58, 0x02.
std::string U16(std::uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }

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
    // Overlay bits count from the lowest one in each byte, so the values 1, 2, 4 and 8 mark
    // columns 0, 1, 2 and 3, and each plane can be checked at a pixel of its own.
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
    // Colours go by planes drawn, not by group number: the two skipped planes use none up, so 6006
    // comes right after 6000.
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
    // An index out of range is ignored: the count goes from 28 to 27 through the second call
    // alone.
    item->RemoveKeptSelection(99);
    item->RemoveKeptSelection(0);
    EXPECT_EQ(item->GetKeptSelectionCount(), 27);
    // A selection keeps its colour when an earlier one is removed, so the new first one still has
    // entry 1.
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

/*
 * Checks the viewer's RLE encoding and decoding against other decoders and against itself.
 * EncodeRle replaces a data set's native pixels with RLE fragments, the result is saved to a
 * temporary folder, and the saved file is then opened again by the viewer or converted by dcmdrle
 * and gdcmconv. NativeFrame copies plain pixels out for the comparisons. The inputs come from
 * pydicom's test files, and the first test also needs the two command-line tools.
 */
#include "viewer/imaging/MCDicomFile.h"
#include "platform/rle/RleCodec.h"
#include "viewer/imaging/codecs/tests/CodecFixture.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace tavren::imaging {
namespace {

namespace fs = std::filesystem;

using tavren::test::PydicomTestFile;

// Asks the shell to look the name up on the path without running the tool; exit status 0 means it
// was found.
bool HaveTool(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Rewrites a native data set as RLE Lossless with the viewer's encoder.
bool EncodeRle(MCDicom& ds)
{
    // Both failure returns come before the data set is touched, so on false it still holds its
    // native pixels.
    const dicom::MCDicomTag* found = ds.FindTag(0x7FE0, 0x0010);
    if (!found || !found->IsFrameData())
        return false;
    const auto* native = static_cast<const dicom::MCFrameDataTag*>(found);
    auto encoded = std::make_unique<dicom::MCFrameDataTag>(0x7FE0, 0x0010);
    encoded->SetOwnVR("OB");
    encoded->longLength = dicom::kUndefinedLength;
    // This item has to come first, ahead of the fragments. It shifts them by one: the fragment of
    // frame i is child i + 1.
    encoded->AddItem(std::make_unique<dicom::MCDicomTag>(0xFFFE, 0xE000));  // empty offset table
    // A data set that gives no sample count is encoded as one sample per pixel.
    const int samples = std::max<int>(ds.samplesPerPixel, 1);
    for (std::uint32_t i = 0; i < native->GetFrameCount(); ++i) {
        // Each frame becomes exactly one fragment.
        std::vector<std::uint8_t> fragment = rle::RleEncodeFrame(native->GetFrame(i), ds.columns, ds.rows, samples,
                                                            ds.bitsAllocated / 8, ds.planarConfiguration == 1);
        if (fragment.empty())
            return false;
        auto item = std::make_unique<dicom::MCDicomTag>(0xFFFE, 0xE000);
        item->SetValueBytes(fragment.data(), static_cast<std::uint32_t>(fragment.size()));
        encoded->AddItem(std::move(item));
    }
    // native points to the element removed here, so every frame must be encoded before this step.
    ds.RemoveTag(0x7FE0, 0x0010);
    ds.AttachTag(std::move(encoded));
    dicom::MCDicomTag syntax;
    // The transfer syntax has to name RLE Lossless, or a reader would take the fragments for
    // something else. That syntax is explicit VR, little endian, hence the two flags below.
    syntax.ConstructFromText(0x0002, 0x0010, "1.2.840.10008.1.2.5", "");
    ds.SetTag(&syntax);
    ds.explicitVR = true;
    ds.littleEndian = true;
    return true;
}

// Returns a copy of one frame, or an empty vector when there is no frame data or the index is past
// the last frame. The copy may include the value's padding byte, which callers cut off.
std::vector<std::uint8_t> NativeFrame(const MCDicom& ds, std::uint32_t index)
{
    const dicom::MCDicomTag* el = ds.FindTag(0x7FE0, 0x0010);
    if (!el || !el->IsFrameData())
        return {};
    const auto* pd = static_cast<const dicom::MCFrameDataTag*>(el);
    if (index >= pd->GetFrameCount())
        return {};
    return std::vector<std::uint8_t>(pd->GetFrame(index), pd->GetFrame(index) + pd->GetFrameLength(index));
}

TEST(RleReference, ViewerOutputDecodesWithTheReferenceTools)
{
    const fs::path source = PydicomTestFile("MR_small.dcm");
    const fs::path colour = PydicomTestFile("SC_rgb_small_odd.dcm");
    if (source.empty() || colour.empty())
        TAVREN_MISSING_TOOL() << "pydicom's test files are not installed";
    if (!HaveTool("dcmdrle") || !HaveTool("gdcmconv"))
        TAVREN_MISSING_TOOL() << "dcmdrle or gdcmconv is not installed";
    const tavren::test::TempDir work;
    for (const fs::path& input : {source, colour}) {
        MCDicom original;
        ASSERT_TRUE(original.OpenDirect(input.string()));
        std::vector<std::uint8_t> pixels = NativeFrame(original, 0);
        // The value's padding byte is not a pixel.
        pixels.resize(static_cast<std::size_t>(original.rows) * original.columns *
                      std::max<int>(original.samplesPerPixel, 1) * (original.bitsAllocated / 8));
        ASSERT_FALSE(pixels.empty());

        MCDicom rle;
        ASSERT_TRUE(rle.OpenDirect(input.string()));
        ASSERT_TRUE(EncodeRle(rle));
        const std::string written = (work / "viewer-rle.dcm").string();
        ASSERT_TRUE(rle.SaveFile(written));

        // Our own decoder reads it back.
        MCDicomFile back;
        ASSERT_TRUE(back.OpenOnDemand(written, true));
        std::vector<std::uint8_t> raw;
        ASSERT_TRUE(back.ReadRleFrame(0, raw));
        // Compared without trimming: the viewer's decoder must return the exact pixel length, with
        // no padding.
        EXPECT_EQ(raw, pixels) << input;

        // Both inputs use the same file names, so the second pass writes over the files of the
        // first.
        const std::string viaDcmtk = (work / "dcmdrle.dcm").string(), viaGdcm = (work / "gdcm.dcm").string();
        ASSERT_EQ(std::system(("dcmdrle " + written + " " + viaDcmtk).c_str()), 0) << input;
        ASSERT_EQ(std::system(("gdcmconv --raw " + written + " " + viaGdcm).c_str()), 0) << input;
        for (const std::string& decoded : {viaDcmtk, viaGdcm}) {
            MCDicom check;
            ASSERT_TRUE(check.OpenDirect(decoded)) << decoded;
            std::vector<std::uint8_t> frame = NativeFrame(check, 0);
            // The converted files hold padded values too, so they are cut to the pixel length
            // before comparing.
            frame.resize(pixels.size());
            EXPECT_EQ(frame, pixels) << input << " via " << decoded;
        }
    }
}

// A grey 16-bit series decoded at open (every frame straight into its bitmap) gives the bitmaps,
// ranges and window that decoding frame by frame gives; a damaged frame leaves the others shown.
TEST(RleReference, FramesDecodedAtOpenMatchFrameByFrame)
{
    const fs::path source = PydicomTestFile("MR_small.dcm");
    if (source.empty())
        TAVREN_MISSING_TOOL() << "pydicom's test files are not installed";
    const tavren::test::TempDir work;
    MCDicom ds;
    ASSERT_TRUE(ds.OpenDirect(source.string()));
    // The code below counts two bytes per pixel and shifts the second of each pair, so it holds
    // for 16-bit pixels alone.
    ASSERT_EQ(ds.bitsAllocated, 16);
    std::vector<std::uint8_t> first = NativeFrame(ds, 0);
    first.resize(static_cast<std::size_t>(ds.rows) * ds.columns * 2);
    auto series = std::make_unique<dicom::MCFrameDataTag>(0x7FE0, 0x0010);
    series->SetOwnVR("OW");
    for (int f = 0; f < 3; ++f) {
        std::vector<std::uint8_t> frame = first;
        // Shifts the high byte and leaves the low one: 0x0400 stays 1024 in frame 0, becomes 512
        // in frame 1 and 256 in frame 2. Equal frames would hide a mix-up of frames or of their
        // ranges.
        for (std::size_t i = 0; i < frame.size(); i += 2)
            frame[i + 1] = static_cast<std::uint8_t>(frame[i + 1] >> f);  // another range each frame
        series->AddFrame(std::move(frame));
    }
    ds.RemoveTag(0x7FE0, 0x0010);
    ds.AttachTag(std::move(series));
    dicom::MCDicomTag count;
    // Number of Frames must agree with the three frames added above.
    count.ConstructFromText(0x0028, 0x0008, "3", "");
    ds.SetTag(&count);
    ASSERT_TRUE(EncodeRle(ds));
    const std::string path = (work / "series.dcm").string();
    ASSERT_TRUE(ds.SaveFile(path));

    // The same file by two routes: atOpen decodes its frames while opening, byFrame when GetFrame
    // asks for them.
    MCDicomFile atOpen, byFrame;
    ASSERT_TRUE(atOpen.OpenDirect(path, true));
    ASSERT_TRUE(byFrame.OpenOnDemand(path, true));
    ASSERT_EQ(atOpen.GetFrameCount(), 3);
    for (std::uint32_t i = 0; i < 3; ++i) {
        const MCBitmap* a = atOpen.GetFrame(i);
        const MCBitmap* b = byFrame.GetFrame(i);
        ASSERT_TRUE(a && b) << i;
        const MCBitmapHeader ha = a->GetHeader(), hb = b->GetHeader();
        EXPECT_EQ(std::vector<std::uint8_t>(a->GetBits(), a->GetBits() + first.size()),
                  std::vector<std::uint8_t>(b->GetBits(), b->GetBits() + first.size()))
            << i;
        EXPECT_EQ(ha.minimum, hb.minimum) << i;
        EXPECT_EQ(ha.maximum, hb.maximum) << i;
        EXPECT_EQ(ha.windowCenter, hb.windowCenter) << i;
        EXPECT_EQ(ha.windowWidth, hb.windowWidth) << i;
        EXPECT_EQ(ha.isSigned, hb.isSigned) << i;
    }
    // The window of the whole file is compared after the loop, when byFrame has been asked for all
    // three frames.
    EXPECT_EQ(atOpen.windowCentre, byFrame.windowCentre);
    EXPECT_EQ(atOpen.windowWidth, byFrame.windowWidth);
    EXPECT_EQ(atOpen.dicom.FindTag(0x7FE0, 0x0010), nullptr);  // the bitmaps are the only copy

    // The second frame's fragment cut to its header: that frame is missing, the others are not.
    MCDicom damaged;
    ASSERT_TRUE(damaged.OpenDirect(path));
    auto* pixels = static_cast<dicom::MCFrameDataTag*>(damaged.FindTag(0x7FE0, 0x0010));
    // Four children are the offset table and three fragments, so child 2 belongs to frame index 1.
    ASSERT_TRUE(pixels && pixels->GetChildCount() == 4);
    dicom::MCDicomTag* fragment = pixels->GetChild(2);
    // The RLE header is 64 bytes long, so it survives and still names segments whose data is gone.
    // The bytes are copied out first because they come from the very value that is replaced.
    std::vector<std::uint8_t> cut(fragment->value.begin(), fragment->value.begin() + 64);
    fragment->SetValueBytes(cut.data(), static_cast<std::uint32_t>(cut.size()));
    const std::string broken = (work / "broken.dcm").string();
    ASSERT_TRUE(damaged.SaveFile(broken));
    MCDicomFile file;
    ASSERT_TRUE(file.OpenDirect(broken, true));
    // A frame that cannot be decoded gives a null bitmap, while opening the file still succeeds.
    EXPECT_EQ(file.GetFrame(1), nullptr);
    // The Pixel Data stays for the missing frame, every fragment read in whole.
    const dicom::MCDicomTag* kept = file.dicom.FindTag(0x7FE0, 0x0010);
    ASSERT_TRUE(kept);
    EXPECT_FALSE(file.dicom.HasDeferredFragments());
    ASSERT_EQ(kept->GetChildCount(), pixels->GetChildCount());
    // Starts at 1 to pass over the offset table. The reference is the data set in memory, so the
    // cut fragment is expected back at its 64 bytes.
    for (int i = 1; i < kept->GetChildCount(); ++i)
        EXPECT_EQ(kept->GetChild(i)->value, pixels->GetChild(i)->value) << i;
    // The frames on either side of the damaged one must match those of the undamaged file, still
    // open in byFrame.
    for (std::uint32_t i : {0u, 2u}) {
        const MCBitmap* frame = file.GetFrame(i);
        ASSERT_TRUE(frame) << i;
        EXPECT_EQ(std::vector<std::uint8_t>(frame->GetBits(), frame->GetBits() + first.size()),
                  std::vector<std::uint8_t>(byFrame.GetFrame(i)->GetBits(), byFrame.GetFrame(i)->GetBits() + first.size()))
            << i;
    }
}

TEST(RleReference, SixteenBitColourIsNotShownAsGrey)
{
    const fs::path colour = PydicomTestFile("SC_rgb_rle_16bit.dcm");
    if (colour.empty())
        TAVREN_MISSING_TOOL() << "pydicom's test files are not installed";
    MCDicomFile file;
    ASSERT_TRUE(file.OpenOnDemand(colour.string(), true));
    // Colour at 8 bits a sample, the way bitmaps hold colour.
    const MCBitmap* frame = file.GetFrame(0);
    ASSERT_NE(frame, nullptr);
    // Three samples of 8 bits make 24 bits per pixel.
    EXPECT_EQ(frame->GetHeader().bitsPerPixel, 24);
    std::vector<std::uint8_t> raw;
    EXPECT_TRUE(file.ReadRleFrame(0, raw));  // the fragment itself reads
}

}  // namespace
}  // namespace tavren::imaging

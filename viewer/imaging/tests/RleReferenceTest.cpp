#include "viewer/imaging/MCDicomFile.h"
#include "viewer/imaging/RleCodec.h"
#include "viewer/imaging/codecs/tests/CodecFixture.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace tavren::imaging {
namespace {

namespace fs = std::filesystem;

using tavren::test::PydicomTestFile;

bool HaveTool(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Rewrites a native data set as RLE Lossless with the viewer's encoder.
bool EncodeRle(MCDicom& ds)
{
    const dicom::MCDicomTag* found = ds.FindTag(0x7FE0, 0x0010);
    if (!found || !found->IsFrameData())
        return false;
    const auto* native = static_cast<const dicom::MCFrameDataTag*>(found);
    auto encoded = std::make_unique<dicom::MCFrameDataTag>(0x7FE0, 0x0010);
    encoded->SetOwnVR("OB");
    encoded->longLength = dicom::kUndefinedLength;
    encoded->AddItem(std::make_unique<dicom::MCDicomTag>(0xFFFE, 0xE000));  // empty offset table
    const int samples = std::max<int>(ds.samplesPerPixel, 1);
    for (std::uint32_t i = 0; i < native->GetFrameCount(); ++i) {
        std::vector<std::uint8_t> fragment = RleEncodeFrame(native->GetFrame(i), ds.columns, ds.rows, samples,
                                                            ds.bitsAllocated / 8, ds.planarConfiguration == 1);
        if (fragment.empty())
            return false;
        auto item = std::make_unique<dicom::MCDicomTag>(0xFFFE, 0xE000);
        item->SetValueBytes(fragment.data(), static_cast<std::uint32_t>(fragment.size()));
        encoded->AddItem(std::move(item));
    }
    ds.RemoveTag(0x7FE0, 0x0010);
    ds.AttachTag(std::move(encoded));
    dicom::MCDicomTag syntax;
    syntax.ConstructFromText(0x0002, 0x0010, "1.2.840.10008.1.2.5", "");
    ds.SetTag(&syntax);
    ds.explicitVR = true;
    ds.littleEndian = true;
    return true;
}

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
        GTEST_SKIP() << "pydicom's test files are not installed";
    if (!HaveTool("dcmdrle") || !HaveTool("gdcmconv"))
        GTEST_SKIP() << "dcmdrle or gdcmconv is not installed";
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
        EXPECT_EQ(raw, pixels) << input;

        const std::string viaDcmtk = (work / "dcmdrle.dcm").string(), viaGdcm = (work / "gdcm.dcm").string();
        ASSERT_EQ(std::system(("dcmdrle " + written + " " + viaDcmtk).c_str()), 0) << input;
        ASSERT_EQ(std::system(("gdcmconv --raw " + written + " " + viaGdcm).c_str()), 0) << input;
        for (const std::string& decoded : {viaDcmtk, viaGdcm}) {
            MCDicom check;
            ASSERT_TRUE(check.OpenDirect(decoded)) << decoded;
            std::vector<std::uint8_t> frame = NativeFrame(check, 0);
            frame.resize(pixels.size());
            EXPECT_EQ(frame, pixels) << input << " via " << decoded;
        }
    }
}

TEST(RleReference, SixteenBitColourIsNotShownAsGrey)
{
    const fs::path colour = PydicomTestFile("SC_rgb_rle_16bit.dcm");
    if (colour.empty())
        GTEST_SKIP() << "pydicom's test files are not installed";
    MCDicomFile file;
    ASSERT_TRUE(file.OpenOnDemand(colour.string(), true));
    EXPECT_EQ(file.GetFrame(0), nullptr);
    std::vector<std::uint8_t> raw;
    EXPECT_TRUE(file.ReadRleFrame(0, raw));  // the fragment itself reads
}

}  // namespace
}  // namespace tavren::imaging

#include "viewer/imaging/MCDicomFile.h"
#include "viewer/imaging/DataSetValues.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tavren::imaging {
namespace {

namespace fs = std::filesystem;

constexpr int kRows = 3;
constexpr int kColumns = 5;

// Sample (x, y) of frame f of the fixture.
int Sample(int f, int x, int y) { return 1000 + 300 * f + 17 * y + x * x; }

// A 5 x 3 16-bit (12 stored) grey image of two frames, native explicit little endian.
std::string WriteNative(const fs::path& folder)
{
    MCDicom ds;
    SetTextValue(ds, 0x0002, 0x0010, "1.2.840.10008.1.2.1");
    SetTextValue(ds, 0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.7");
    SetTextValue(ds, 0x0008, 0x0018, "1.2.826.0.1.3680043.9.7433.2.7");
    SetTextValue(ds, 0x0008, 0x0060, "OT");
    SetUSValue(ds, 0x0028, 0x0002, 1);
    SetTextValue(ds, 0x0028, 0x0004, "MONOCHROME2");
    SetTextValue(ds, 0x0028, 0x0008, "2");
    SetUSValue(ds, 0x0028, 0x0010, kRows);
    SetUSValue(ds, 0x0028, 0x0011, kColumns);
    SetUSValue(ds, 0x0028, 0x0100, 16);
    SetUSValue(ds, 0x0028, 0x0101, 12);
    SetUSValue(ds, 0x0028, 0x0102, 11);
    SetUSValue(ds, 0x0028, 0x0103, 0);
    auto pixels = std::make_unique<dicom::MCFrameDataTag>(0x7FE0, 0x0010);
    pixels->SetOwnVR("OW");
    for (int f = 0; f < 2; ++f) {
        std::vector<std::uint8_t> bytes;
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kColumns; ++x) {
                bytes.push_back(static_cast<std::uint8_t>(Sample(f, x, y)));
                bytes.push_back(static_cast<std::uint8_t>(Sample(f, x, y) >> 8));
            }
        pixels->AddFrame(std::move(bytes));
    }
    ds.AttachTag(std::move(pixels));
    const std::string path = (folder / "native.dcm").string();
    ds.SaveFile(path);
    return path;
}

int RunQuiet(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

bool HaveTool(const char* name) { return RunQuiet(std::string("command -v ") + name) == 0; }

std::uint16_t Value16(const MCBitmap& bitmap, int x, int y)
{
    const std::uint8_t* p = bitmap.GetBits() + static_cast<std::size_t>(y) * bitmap.GetRowBytes() + 2 * x;
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

class MCDicomFileEncode : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("tavren-encode-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        native = WriteNative(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // The source in the syntax a DCMTK tool writes; empty when the tool is missing.
    std::string Convert(const char* tool, const char* options, const char* name)
    {
        if (!HaveTool(tool))
            return {};
        const std::string out = (folder / name).string();
        if (RunQuiet(std::string(tool) + " " + options + " " + native + " " + out) != 0)
            return {};
        return out;
    }

    fs::path folder;
    std::string native;
};

struct Syntax {
    const char* tool;
    const char* options;
    const char* syntaxUid;
    const char* check;  // a tool that must read the output back, or null
};

// Every frame turned a quarter clockwise through its bitmap, saved, opened again: the frames hold
// the turned source samples in the file's own transfer syntax.
TEST_F(MCDicomFileEncode, QuarterTurnSurvivesSaveInEachLosslessSyntax)
{
    const Syntax syntaxes[] = {
        {nullptr, nullptr, "1.2.840.10008.1.2.1", nullptr},
        {"dcmcrle", "", "1.2.840.10008.1.2.5", "dcmdrle"},
        {"dcmcjpeg", "+e1", "1.2.840.10008.1.2.4.70", "dcmdjpeg"},
        {"gdcmconv", "--j2k", "1.2.840.10008.1.2.4.90", nullptr},
        {"dcmconv", "+tb", "1.2.840.10008.1.2.2", nullptr},
        {"dcmconv", "+ti", "1.2.840.10008.1.2", nullptr},
    };
    for (const Syntax& s : syntaxes) {
        SCOPED_TRACE(s.syntaxUid);
        const std::string source = s.tool ? Convert(s.tool, s.options, "source.dcm") : native;
        if (source.empty())
            continue;  // reference tool missing
        MCDicomFile file;
        ASSERT_TRUE(file.OpenDirect(source, true));
        ASSERT_EQ(file.GetFrameCount(), 2);
        for (std::uint32_t f = 0; f < 2; ++f) {
            auto* turned = new MCBitmap(*file.GetFrame(f));
            ASSERT_TRUE(turned->Rotate90(1));
            file.StoreFrame(f, turned);
        }
        file.SetImageSize(kRows, kColumns);
        const std::string out = (folder / "out.dcm").string();
        ASSERT_TRUE(file.SaveAs(out));

        MCDicomFile again;
        ASSERT_TRUE(again.OpenDirect(out, true));
        dicom::MCDicomTag* syntax = again.dicom.FindTag(0x0002, 0x0010);
        ASSERT_TRUE(syntax);
        EXPECT_EQ(syntax->GetValueString().substr(0, std::strlen(s.syntaxUid)), s.syntaxUid);
        EXPECT_EQ(again.dicom.rows, kColumns);
        EXPECT_EQ(again.dicom.columns, kRows);
        for (std::uint32_t f = 0; f < 2; ++f) {
            const MCBitmap* frame = again.GetFrame(f);
            ASSERT_TRUE(frame);
            ASSERT_EQ(frame->GetWidth(), kRows);
            ASSERT_EQ(frame->GetHeight(), kColumns);
            // Clockwise: new (x, y) is old (y, rows - 1 - x).
            for (int y = 0; y < kColumns; ++y)
                for (int x = 0; x < kRows; ++x)
                    EXPECT_EQ(Value16(*frame, x, y), Sample(static_cast<int>(f), y, kRows - 1 - x))
                        << "frame " << f << " at " << x << "," << y;
        }
        EXPECT_EQ(again.dicom.FindTag(0x0028, 0x2110), nullptr);  // nothing lossy
        if (s.check && HaveTool(s.check)) {
            EXPECT_EQ(RunQuiet(std::string(s.check) + " " + out + " " + (folder / "check.dcm").string()), 0);
        }
    }
}

// A save without edits writes the Pixel Data exactly as read, lossy streams included.
TEST_F(MCDicomFileEncode, UneditedResaveKeepsPixelDataBytes)
{
    const std::string sources[] = {native, Convert("dcmcjpeg", "+e1", "lossless.dcm"),
                                   Convert("dcmcjpeg", "+ee", "lossy.dcm"), Convert("dcmcrle", "", "rle.dcm"),
                                   Convert("gdcmconv", "--j2k", "j2k.dcm")};
    for (const std::string& source : sources) {
        if (source.empty())
            continue;
        SCOPED_TRACE(source);
        for (bool decode : {true, false}) {
            MCDicomFile file;
            ASSERT_TRUE(decode ? file.OpenDirect(source, true) : file.OpenOnDemand(source, false));
            ASSERT_TRUE(file.GetFrame(0));
            const std::string out = (folder / "resaved.dcm").string();
            ASSERT_TRUE(file.SaveAs(out));
            MCDicom before, after;
            ASSERT_TRUE(before.OpenDirect(source));
            ASSERT_TRUE(after.OpenDirect(out));
            const auto* a = static_cast<dicom::MCFrameDataTag*>(before.FindTag(0x7FE0, 0x0010));
            const auto* b = static_cast<dicom::MCFrameDataTag*>(after.FindTag(0x7FE0, 0x0010));
            ASSERT_TRUE(a && b);
            ASSERT_EQ(a->GetChildCount(), b->GetChildCount());
            for (int i = 0; i < a->GetChildCount(); ++i)
                EXPECT_EQ(a->GetChild(i)->value, b->GetChild(i)->value);
            ASSERT_EQ(a->GetFrameCount(), b->GetFrameCount());
            for (std::uint32_t i = 0; i < a->GetFrameCount(); ++i)
                EXPECT_EQ(0, std::memcmp(a->GetFrame(i), b->GetFrame(i), a->GetFrameLength(i)));
        }
    }
}

// Lossy JPEG re-coding marks the image as lossy.
TEST_F(MCDicomFileEncode, LossyRecodingSetsLossyImageCompression)
{
    const std::string source = Convert("dcmcjpeg", "+ee", "extended.dcm");
    if (source.empty())
        GTEST_SKIP() << "dcmcjpeg is not installed";
    MCDicomFile file;
    ASSERT_TRUE(file.OpenDirect(source, true));
    ASSERT_TRUE(file.GetFrame(0));
    ASSERT_EQ(file.GetFrame(0)->GetHeader().bitsPerPixel, 16);
    const int bottomLeft = Value16(*file.GetFrame(0), 0, kRows - 1);
    auto* inverted = new MCBitmap(*file.GetFrame(0));
    ASSERT_TRUE(inverted->FlipVertical());
    file.StoreFrame(0, inverted);
    const std::string out = (folder / "lossy.dcm").string();
    ASSERT_TRUE(file.SaveAs(out));
    MCDicomFile again;
    ASSERT_TRUE(again.OpenDirect(out, true));
    dicom::MCDicomTag* lossy = again.dicom.FindTag(0x0028, 0x2110);
    ASSERT_TRUE(lossy);
    EXPECT_EQ(lossy->GetValueString().substr(0, 2), "01");
    const MCBitmap* frame = again.GetFrame(0);
    ASSERT_TRUE(frame);
    // Top row is the decoded source's bottom row, within the lossy coding's error.
    EXPECT_NEAR(Value16(*frame, 0, 0), bottomLeft, 40);
    if (HaveTool("dcmdjpeg")) {
        EXPECT_EQ(RunQuiet("dcmdjpeg " + out + " " + (folder / "check.dcm").string()), 0);
    }
}

// A file object with no file behind it codes every frame into a new element; 12-bit grey
// samples are packed in pairs.
TEST(MCDicomFileEncodeNative, TwelveBitSamplesPackInPairs)
{
    MCDicomFile file;
    MCDicom& ds = file.dicom;
    SetTextValue(ds, 0x0002, 0x0010, "1.2.840.10008.1.2.1");
    SetTextValue(ds, 0x0028, 0x0004, "MONOCHROME2");
    SetUSValue(ds, 0x0028, 0x0002, 1);
    SetUSValue(ds, 0x0028, 0x0010, 1);
    SetUSValue(ds, 0x0028, 0x0011, 2);
    SetUSValue(ds, 0x0028, 0x0100, 12);
    SetUSValue(ds, 0x0028, 0x0101, 12);
    SetUSValue(ds, 0x0028, 0x0102, 11);
    ds.UpdateImageAttributes();
    ds.ApplyTransferSyntax();
    ASSERT_EQ(file.GetFrameCount(), 1);
    const std::uint16_t samples[2] = {0x234, 0xAB1};
    file.StoreFrame(0, new MCBitmap(MCBitmap::CreateFromPixels(samples, 16, 2, 1, false, 0, 0)));
    ASSERT_TRUE(file.RebuildPixelData());
    const auto* pixels = static_cast<dicom::MCFrameDataTag*>(ds.FindTag(0x7FE0, 0x0010));
    ASSERT_TRUE(pixels);
    ASSERT_EQ(pixels->GetFrameCount(), 1u);
    ASSERT_EQ(pixels->GetFrameLength(0), 3u);
    EXPECT_EQ(pixels->GetFrame(0)[0], 0x34);
    EXPECT_EQ(pixels->GetFrame(0)[1], 0x12);
    EXPECT_EQ(pixels->GetFrame(0)[2], 0xAB);
}

// An edit of a file read frame by frame goes into its Pixel Data at once: decoding the frame
// again gives the edit back, and the save writes it.
TEST_F(MCDicomFileEncode, OnDemandEditSurvivesDecodeAndSave)
{
    const std::string sources[] = {native, Convert("dcmcrle", "", "rle.dcm")};
    for (const std::string& source : sources) {
        if (source.empty())
            continue;
        SCOPED_TRACE(source);
        MCDicomFile file;
        ASSERT_TRUE(file.OpenOnDemand(source, false));
        ASSERT_TRUE(file.GetFrame(1));
        MCBitmap flipped(*file.GetFrame(1));
        ASSERT_TRUE(flipped.FlipHorizontal());
        file.StoreFrame(1, &flipped);
        file.ReleaseFrame(1);
        const MCBitmap* again = file.GetFrame(1);
        ASSERT_TRUE(again);
        EXPECT_EQ(Value16(*again, 0, 0), Sample(1, kColumns - 1, 0));
        const std::string out = (folder / "ondemand.dcm").string();
        ASSERT_TRUE(file.SaveAs(out));
        MCDicomFile saved;
        ASSERT_TRUE(saved.OpenDirect(out, true));
        ASSERT_TRUE(saved.GetFrame(1) && saved.GetFrame(0));
        EXPECT_EQ(Value16(*saved.GetFrame(1), 0, 0), Sample(1, kColumns - 1, 0));
        EXPECT_EQ(Value16(*saved.GetFrame(0), 0, 0), Sample(0, 0, 0));
    }
}

}  // namespace
}  // namespace tavren::imaging

#include "viewer/imaging/tests/PythonCheck.h"

namespace {

// `zvtool edit --rotate 90` in every written syntax: the reference decoders read the result and
// its pixels are the turned source wherever the coding is lossless.
TEST(ZvtoolEdit, QuarterTurnDecodesInReferenceTools)
{
    tavren::imaging::testing::RunPythonCheck("tools/zvtool/check_edit.py", "pydicom, numpy", "edit-check");
}

}  // namespace

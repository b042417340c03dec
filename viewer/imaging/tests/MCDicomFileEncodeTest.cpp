#include "viewer/imaging/MCDicomFile.h"
#include "viewer/imaging/DataSetValues.h"
#include "viewer/imaging/tests/DataSetFixtures.h"
#include "platform/dicomcore/Uid.h"
#include "platform/testing/TestSupport.h"

#include <array>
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

// The attributes of a native explicit little endian image; High Bit follows Bits Stored.
void SetImageHeader(MCDicom& ds, const char* model, int samples, int rows, int columns, int bitsAllocated,
                    int bitsStored)
{
    SetTextValue(ds, 0x0002, 0x0010, "1.2.840.10008.1.2.1");
    SetTextValue(ds, 0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.7");
    SetTextValue(ds, 0x0008, 0x0018, "1.2.826.0.1.3680043.9.7433.2.7");
    SetUSValue(ds, 0x0028, 0x0002, static_cast<std::uint16_t>(samples));
    SetTextValue(ds, 0x0028, 0x0004, model);
    if (samples > 1)
        SetUSValue(ds, 0x0028, 0x0006, 0);
    SetUSValue(ds, 0x0028, 0x0010, static_cast<std::uint16_t>(rows));
    SetUSValue(ds, 0x0028, 0x0011, static_cast<std::uint16_t>(columns));
    SetUSValue(ds, 0x0028, 0x0100, static_cast<std::uint16_t>(bitsAllocated));
    SetUSValue(ds, 0x0028, 0x0101, static_cast<std::uint16_t>(bitsStored));
    SetUSValue(ds, 0x0028, 0x0102, static_cast<std::uint16_t>(bitsStored - 1));
    SetUSValue(ds, 0x0028, 0x0103, 0);
}

// Saves `ds` with native Pixel Data of the given frames.
std::string SaveWithFrames(MCDicom& ds, const fs::path& path, const char* vr, std::vector<std::vector<std::uint8_t>> frames)
{
    auto pixels = std::make_unique<dicom::MCFrameDataTag>(0x7FE0, 0x0010);
    pixels->SetOwnVR(vr);
    for (auto& frame : frames)
        pixels->AddFrame(std::move(frame));
    ds.AttachTag(std::move(pixels));
    ds.SaveFile(path.string());
    return path.string();
}

// A 5 x 3 16-bit (12 stored) grey image of two frames, native explicit little endian.
std::string WriteNative(const fs::path& folder)
{
    MCDicom ds;
    SetImageHeader(ds, "MONOCHROME2", 1, kRows, kColumns, 16, 12);
    SetTextValue(ds, 0x0008, 0x0060, "OT");
    SetTextValue(ds, 0x0028, 0x0008, "2");
    std::vector<std::vector<std::uint8_t>> frames(2);
    for (int f = 0; f < 2; ++f)
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kColumns; ++x) {
                frames[f].push_back(static_cast<std::uint8_t>(Sample(f, x, y)));
                frames[f].push_back(static_cast<std::uint8_t>(Sample(f, x, y) >> 8));
            }
    return SaveWithFrames(ds, folder / "native.dcm", "OW", std::move(frames));
}

int RunQuiet(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

bool HaveEncodeTool(const char* name) { return RunQuiet(std::string("command -v ") + name) == 0; }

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

    // The source in the syntax a DCMTK tool writes; empty when the tool is missing or fails.
    // gdcmconv, the JPEG 2000 coder among the reference tools, crashes on an image this small,
    // so no JPEG 2000 source is made here.
    std::string Convert(const char* tool, const char* options, const char* name)
    {
        if (!HaveEncodeTool(tool))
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
        {"dcmconv", "+tb", "1.2.840.10008.1.2.2", nullptr},
        {"dcmconv", "+ti", "1.2.840.10008.1.2", nullptr},
    };
    for (const Syntax& s : syntaxes) {
        SCOPED_TRACE(s.syntaxUid);
        const std::string source = s.tool ? Convert(s.tool, s.options, "source.dcm") : native;
        if (source.empty())
            TAVREN_MISSING_TOOL() << s.tool << " is not installed or failed";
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
        if (s.check) {
            if (!HaveEncodeTool(s.check))
                TAVREN_MISSING_TOOL() << s.check << " is not installed";
            EXPECT_EQ(RunQuiet(std::string(s.check) + " " + out + " " + (folder / "check.dcm").string()), 0);
        }
    }
}

// A file decoded at open holds no Pixel Data (the bitmaps hold the pixels); a save builds it for
// the write and drops it once the file is written, but a write that failed keeps it in memory.
TEST_F(MCDicomFileEncode, FailedSaveKeepsThePixelData)
{
    MCDicomFile file;
    ASSERT_TRUE(file.OpenDirect(native, true));
    ASSERT_EQ(file.dicom.FindTag(0x7FE0, 0x0010), nullptr);
    EXPECT_FALSE(file.SaveAs((folder / "missing" / "out.dcm").string()));
    EXPECT_NE(file.dicom.FindTag(0x7FE0, 0x0010), nullptr);
    ASSERT_TRUE(file.SaveAs((folder / "out.dcm").string()));
    EXPECT_EQ(file.dicom.FindTag(0x7FE0, 0x0010), nullptr);
    MCDicomFile back;
    ASSERT_TRUE(back.OpenDirect((folder / "out.dcm").string(), true));
    EXPECT_EQ(back.GetFrameCount(), 2);
}

// A JPEG Lossless image of fewer than 16 stored bits, edited and saved: every sample comes back,
// negative ones included (a JPEG stream has no sign), and 10-bit data is labelled 16 bits.
TEST_F(MCDicomFileEncode, LosslessJpegKeepsSignedAndTenBitSamples)
{
    if (!HaveEncodeTool("dcmcjpeg"))
        TAVREN_MISSING_TOOL() << "dcmcjpeg is not installed";
    const struct {
        int bitsStored;
        bool isSigned;
        int savedBitsStored;
    } cases[] = {{12, true, 12}, {10, true, 16}, {10, false, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bitsStored) + (c.isSigned ? " signed" : " unsigned"));
        auto value = [&](int i) { return c.isSigned ? 37 * i - 300 : 60 * i; };
        MCDicom ds;
        SetImageHeader(ds, "MONOCHROME2", 1, kRows, kColumns, 16, c.bitsStored);
        SetUSValue(ds, 0x0028, 0x0103, c.isSigned ? 1 : 0);
        std::vector<std::uint8_t> frame;
        for (int i = 0; i < kRows * kColumns; ++i) {
            frame.push_back(static_cast<std::uint8_t>(value(i)));
            frame.push_back(static_cast<std::uint8_t>(value(i) >> 8));
        }
        const std::string plain = SaveWithFrames(ds, folder / "plain.dcm", "OW", {frame});
        const std::string source = (folder / "lossless.dcm").string();
        ASSERT_EQ(RunQuiet("dcmcjpeg +e1 " + plain + " " + source), 0);

        MCDicomFile file;
        ASSERT_TRUE(file.OpenDirect(source, true));
        ASSERT_TRUE(file.GetFrame(0));
        auto* turned = new MCBitmap(*file.GetFrame(0));
        ASSERT_TRUE(turned->Rotate180());
        file.StoreFrame(0, turned);
        const std::string out = (folder / "out.dcm").string();
        ASSERT_TRUE(file.SaveAs(out));

        MCDicomFile again;
        ASSERT_TRUE(again.OpenDirect(out, true));
        EXPECT_EQ(again.dicom.bitsStored, c.savedBitsStored);
        const MCBitmap* saved = again.GetFrame(0);
        ASSERT_TRUE(saved);
        for (int i = 0; i < kRows * kColumns; ++i) {
            const int x = kColumns - 1 - i % kColumns, y = kRows - 1 - i / kColumns;
            EXPECT_EQ(static_cast<std::int16_t>(Value16(*saved, x, y)), value(i)) << "sample " << i;
        }
    }
}

// A save without edits writes the Pixel Data exactly as read, lossy streams included.
TEST_F(MCDicomFileEncode, UneditedResaveKeepsPixelDataBytes)
{
    const std::string sources[] = {native, Convert("dcmcjpeg", "+e1", "lossless.dcm"),
                                   Convert("dcmcjpeg", "+ee", "lossy.dcm"), Convert("dcmcrle", "", "rle.dcm")};
    for (const std::string& source : sources) {
        if (source.empty())
            TAVREN_MISSING_TOOL() << "dcmcjpeg or dcmcrle is not installed or failed";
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

std::string TextOf(const MCDicom& ds, std::uint16_t group, std::uint16_t element)
{
    const dicom::MCDicomTag* el = ds.FindTag(group, element);
    std::string text = el ? el->GetValueString() : std::string();
    text.erase(text.find_last_not_of(std::string(" \0", 2)) + 1);
    return text;
}

// Changed pixels were written under the source's SOP Instance UID with Image Type still ORIGINAL,
// so a receiver kept one of the two images: a copy whose pixels differ is a new, derived instance;
// a copy of unchanged pixels stays the same instance.
TEST_F(MCDicomFileEncode, EditedCopyIsANewDerivedInstance)
{
    MCDicom source;
    ASSERT_TRUE(source.OpenDirect(native));
    SetTextValue(source, 0x0008, 0x0008, "ORIGINAL\\PRIMARY\\AXIAL");
    const std::string typed = (folder / "typed.dcm").string();
    source.SaveFile(typed);
    const std::string uid = "1.2.826.0.1.3680043.9.7433.2.7";
    struct Case {
        bool decodeAtOpen, edit;
    } cases[] = {{true, false}, {false, false}, {true, true}, {false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.decodeAtOpen ? "decoded at open" : "on demand") + (c.edit ? ", edited" : ""));
        MCDicomFile file;
        ASSERT_TRUE(c.decodeAtOpen ? file.OpenDirect(typed, true) : file.OpenOnDemand(typed, false));
        ASSERT_TRUE(file.GetFrame(0));
        MCBitmap flipped(*file.GetFrame(0));
        if (c.edit) {
            ASSERT_TRUE(flipped.FlipHorizontal());
            file.StoreFrame(0, c.decodeAtOpen ? new MCBitmap(flipped) : &flipped);
        }
        const std::string out = (folder / "copy.dcm").string();
        ASSERT_TRUE(file.SaveAs(out));
        MCDicom saved;
        ASSERT_TRUE(saved.OpenDirect(out));
        const std::string instance = TextOf(saved, 0x0008, 0x0018);
        // A copy of a data set without a file meta header has none either.
        if (saved.FindTag(0x0002, 0x0003)) {
            EXPECT_EQ(TextOf(saved, 0x0002, 0x0003), instance);
        }
        if (c.edit) {
            EXPECT_NE(instance, uid);
            EXPECT_EQ(instance.rfind(dicom::GetUIDRoot() + ".", 0), 0u) << instance;
            EXPECT_EQ(TextOf(saved, 0x0008, 0x0008), "DERIVED\\PRIMARY\\AXIAL");
        } else {
            EXPECT_EQ(instance, uid);
            EXPECT_EQ(TextOf(saved, 0x0008, 0x0008), "ORIGINAL\\PRIMARY\\AXIAL");
        }
    }
}

// Lossy JPEG re-coding marks the image as lossy.
TEST_F(MCDicomFileEncode, LossyRecodingSetsLossyImageCompression)
{
    const std::string source = Convert("dcmcjpeg", "+ee", "extended.dcm");
    if (source.empty())
        TAVREN_MISSING_TOOL() << "dcmcjpeg is not installed";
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
    if (!HaveEncodeTool("dcmdjpeg"))
        TAVREN_MISSING_TOOL() << "dcmdjpeg is not installed";
    EXPECT_EQ(RunQuiet("dcmdjpeg " + out + " " + (folder / "check.dcm").string()), 0);
}

// A file object with no file behind it codes every frame into a new element; 12-bit grey
// samples are packed in pairs.
TEST(MCDicomFileEncodeNative, TwelveBitSamplesPackInPairs)
{
    MCDicomFile file;
    MCDicom& ds = file.dicom;
    SetImageHeader(ds, "MONOCHROME2", 1, 1, 2, 12, 12);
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
            TAVREN_MISSING_TOOL() << "dcmcrle is not installed or failed";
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


// A 2 x 2 colour image of one frame in a native model; `bytes` are the stored samples.
std::string WriteColour(const fs::path& folder, const char* name, const char* model, int samples,
                        std::vector<std::uint8_t> bytes)
{
    MCDicom ds;
    SetImageHeader(ds, model, samples, 2, 2, 8, 8);
    return SaveWithFrames(ds, folder / name, "OB", {std::move(bytes)});
}

// R, G, B of pixel (x, y) of a 24- or 32-bit frame.
std::array<int, 3> Rgb(const MCBitmap& bitmap, int x, int y)
{
    const int bytes = bitmap.GetHeader().bitsPerPixel / 8;
    const std::uint8_t* p = bitmap.GetBits() + static_cast<std::size_t>(y) * bitmap.GetRowBytes() + bytes * x;
    return {p[0], p[1], p[2]};
}

std::string Photometric(const MCDicom& ds)
{
    std::string text = ds.FindTag(0x0028, 0x0004)->GetValueString();
    text.erase(text.find_last_not_of(std::string(" \0", 2)) + 1);
    return text;
}

// An 8-bit grey bitmap stored into 16-bit grey data is written as 16-bit samples of its values,
// whatever the syntax.
TEST_F(MCDicomFileEncode, EightBitBitmapIntoSixteenBitData)
{
    const std::string sources[] = {native, Convert("dcmcrle", "", "rle.dcm"), Convert("dcmcjpeg", "+e1", "jpeg.dcm")};
    std::uint8_t grey[kRows * kColumns];
    for (int i = 0; i < kRows * kColumns; ++i)
        grey[i] = static_cast<std::uint8_t>(11 * i);
    for (const std::string& source : sources) {
        if (source.empty())
            TAVREN_MISSING_TOOL() << "dcmcrle or dcmcjpeg is not installed or failed";
        SCOPED_TRACE(source);
        MCDicomFile file;
        ASSERT_TRUE(file.OpenDirect(source, true));
        file.StoreFrame(0, new MCBitmap(MCBitmap::CreateFromPixels(grey, 8, kColumns, kRows, false, 0, 0)));
        const std::string out = (folder / "eight.dcm").string();
        ASSERT_TRUE(file.SaveAs(out));
        MCDicomFile again;
        ASSERT_TRUE(again.OpenDirect(out, true));
        EXPECT_EQ(again.dicom.bitsAllocated, 16);
        const MCBitmap* frame = again.GetFrame(0);
        ASSERT_TRUE(frame && frame->GetHeader().bitsPerPixel == 16);
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kColumns; ++x)
                EXPECT_EQ(Value16(*frame, x, y), grey[y * kColumns + x]) << x << "," << y;
        ASSERT_TRUE(again.GetFrame(1));
        EXPECT_EQ(Value16(*again.GetFrame(1), 0, 0), Sample(1, 0, 0));
    }
}

// A second save after an edited one writes the edit again, also where the first changed the
// image's attributes (YBR_FULL written as RGB).
TEST_F(MCDicomFileEncode, SecondSaveKeepsTheEdit)
{
    const std::string colour =
        WriteColour(folder, "ybr.dcm", "YBR_FULL", 3, {76, 85, 255, 150, 44, 21, 29, 255, 107, 128, 128, 128});
    for (const std::string& source : {native, colour}) {
        SCOPED_TRACE(source);
        MCDicomFile file;
        ASSERT_TRUE(file.OpenDirect(source, true));
        ASSERT_TRUE(file.GetFrame(0));
        auto* flipped = new MCBitmap(*file.GetFrame(0));
        ASSERT_TRUE(flipped->FlipHorizontal());
        const MCBitmap want(*flipped);
        file.StoreFrame(0, flipped);
        const std::string first = (folder / "first.dcm").string(), second = (folder / "second.dcm").string();
        ASSERT_TRUE(file.SaveAs(first));
        ASSERT_TRUE(file.SaveAs(second));
        MCDicomFile a, b;
        ASSERT_TRUE(a.OpenDirect(first, true) && b.OpenDirect(second, true));
        ASSERT_TRUE(a.GetFrame(0) && b.GetFrame(0));
        EXPECT_EQ(Photometric(a.dicom), Photometric(b.dicom));
        const MCBitmap& got = *b.GetFrame(0);
        ASSERT_EQ(got.GetHeader().bitsPerPixel, want.GetHeader().bitsPerPixel);
        const std::size_t row = static_cast<std::size_t>(want.GetWidth()) * want.GetHeader().bitsPerPixel / 8;
        for (int y = 0; y < want.GetHeight(); ++y)
            EXPECT_EQ(0, std::memcmp(got.GetBits() + y * got.GetRowBytes(), want.GetBits() + y * want.GetRowBytes(), row));
    }
}

// A save writes native colour as RGB or ARGB with the colours the viewer showed; a frame coded
// on its own (frames read on demand) stays in the data set's own model.
TEST_F(MCDicomFileEncode, NativeColourModelsAgreeWithTheBytesWritten)
{
    struct Case {
        const char* model;
        int samples;
        std::vector<std::uint8_t> bytes;
        bool onDemand;
        const char* written;
        int writtenSamples;
        std::uint32_t frameBytes;
        int slack;  // YBR samples are written truncated
    };
    const std::vector<std::uint8_t> ybr = {76, 85, 255, 150, 44, 21, 29, 255, 107, 128, 128, 128};
    const std::vector<std::uint8_t> cmyk = {0, 255, 255, 0, 0, 0, 0, 127, 255, 0, 255, 0, 0, 0, 0, 255};
    // Y0 Y1 Cb Cr a pair of pixels.
    const std::vector<std::uint8_t> ybr422 = {60, 90, 100, 160, 120, 100, 140, 110};
    const Case cases[] = {
        {"YBR_FULL", 3, ybr, false, "RGB", 3, 12, 0},
        {"CMYK", 4, cmyk, false, "ARGB", 4, 16, 0},
        {"YBR_FULL_422", 3, ybr422, false, "RGB", 3, 12, 0},
        {"YBR_FULL", 3, ybr, true, "YBR_FULL", 3, 12, 3},
        {"CMYK", 4, cmyk, true, "CMYK", 4, 16, 0},
        {"YBR_FULL_422", 3, ybr422, true, "YBR_FULL_422", 3, 8, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + (c.onDemand ? " on demand" : ""));
        const std::string path = WriteColour(folder, "colour.dcm", c.model, c.samples, c.bytes);
        MCDicomFile file;
        ASSERT_TRUE(c.onDemand ? file.OpenOnDemand(path, false) : file.OpenDirect(path, true));
        ASSERT_TRUE(file.GetFrame(0));
        MCBitmap shown(*file.GetFrame(0));
        MCBitmap* edited = new MCBitmap(shown);
        file.StoreFrame(0, edited);
        if (c.onDemand)
            delete edited;
        const std::string out = (folder / "colour-out.dcm").string();
        ASSERT_TRUE(file.SaveAs(out));
        MCDicomFile again;
        ASSERT_TRUE(again.OpenDirect(out, true));
        EXPECT_EQ(Photometric(again.dicom), c.written);
        EXPECT_EQ(again.dicom.GetSamplesPerPixel(), c.writtenSamples);
        MCDicom raw;
        ASSERT_TRUE(raw.OpenDirect(out));
        const auto* pixels = static_cast<dicom::MCFrameDataTag*>(raw.FindTag(0x7FE0, 0x0010));
        ASSERT_TRUE(pixels && pixels->GetFrameCount() == 1);
        EXPECT_EQ(pixels->GetFrameLength(0), c.frameBytes);
        const MCBitmap* frame = again.GetFrame(0);
        ASSERT_TRUE(frame);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(Rgb(*frame, x, y)[k], Rgb(shown, x, y)[k], c.slack) << x << "," << y;
        if (std::string(c.written) == "ARGB") {
            // X, R, G, B: pure red is the first pixel.
            EXPECT_EQ(std::vector<std::uint8_t>(pixels->GetFrame(0) + 1, pixels->GetFrame(0) + 4),
                      (std::vector<std::uint8_t>{255, 0, 0}));
        }
    }
}

// An 8-bit PALETTE COLOR image of 2 x 2 pixels (indices 0 .. 3) with 256-entry 16-bit LUTs;
// entry i is (i, 2i, 255 - i).
std::string WritePalette(const fs::path& folder)
{
    MCDicom ds;
    SetImageHeader(ds, "PALETTE COLOR", 1, 2, 2, 8, 8);
    for (int c = 0; c < 3; ++c) {
        const std::uint8_t descriptor[6] = {0, 1, 0, 0, 16, 0};
        dicom::MCDicomTag d(0x0028, static_cast<std::uint16_t>(0x1101 + c));
        d.SetOwnVR("US");
        d.SetValueBytes(descriptor, 6);
        ds.SetTag(&d);
        std::vector<std::uint8_t> lut(512);
        for (int i = 0; i < 256; ++i) {
            const int v = c == 0 ? i : c == 1 ? (2 * i) & 0xFF : 255 - i;
            lut[2 * i] = lut[2 * i + 1] = static_cast<std::uint8_t>(v);
        }
        dicom::MCDicomTag data(0x0028, static_cast<std::uint16_t>(0x1201 + c));
        data.SetOwnVR("OW");
        data.SetValueBytes(lut.data(), 512);
        ds.SetTag(&data);
    }
    return SaveWithFrames(ds, folder / "palette.dcm", "OB", {{0, 1, 2, 3}});
}

// A palette bitmap whose palette changed is written back with its LUTs (colour byte x 256), where
// the syntax keeps the palette; JPEG and JPEG 2000 take it as three samples of its colours.
TEST_F(MCDicomFileEncode, ChangedPaletteIsWrittenWithTheFrame)
{
    const std::string native = WritePalette(folder);
    struct Case {
        const char* syntax;  // written into the file object, empty: the source's own
        const char* tool;    // converts the source, or null
        const char* written;
    };
    const Case cases[] = {
        {"", nullptr, "PALETTE COLOR"},
        {"", "dcmcrle", "PALETTE COLOR"},
        {"1.2.840.10008.1.2.4.70", nullptr, "RGB"},
        {"1.2.840.10008.1.2.4.90", nullptr, "YBR_RCT"},
    };
    std::uint8_t palette[1024] = {};
    for (int i = 0; i < 256; ++i) {
        palette[4 * i] = static_cast<std::uint8_t>(255 - i);
        palette[4 * i + 1] = static_cast<std::uint8_t>(i);
        palette[4 * i + 2] = 9;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.syntax) + (c.tool ? c.tool : ""));
        std::string source = native;
        if (c.tool) {
            if (!HaveEncodeTool(c.tool))
                TAVREN_MISSING_TOOL() << c.tool << " is not installed";
            source = (folder / "palette-in.dcm").string();
            ASSERT_EQ(RunQuiet(std::string(c.tool) + " " + native + " " + source), 0);
        }
        MCDicomFile file;
        ASSERT_TRUE(file.OpenDirect(source, true));
        ASSERT_TRUE(file.GetFrame(0));
        if (*c.syntax) {
            // Coded into a new element in that syntax: there is no file of it to read back.
            SetTextValue(file.dicom, 0x0002, 0x0010, c.syntax);
            file.dicom.ApplyTransferSyntax();
            file.dicom.UpdateImageAttributes();
            file.fullPath.clear();
        }
        auto* recoloured = new MCBitmap(*file.GetFrame(0));
        ASSERT_TRUE(recoloured->SetPalette(palette));
        file.StoreFrame(0, recoloured);
        const std::string out = (folder / "palette-out.dcm").string();
        ASSERT_TRUE(file.SaveAs(out));
        MCDicomFile again;
        ASSERT_TRUE(again.OpenDirect(out, true));
        EXPECT_EQ(Photometric(again.dicom), c.written);
        if (std::string(c.written) == "PALETTE COLOR") {
            const dicom::MCDicomTag* red = again.dicom.FindTag(0x0028, 0x1201);
            ASSERT_TRUE(red && red->value.size() == 512);
            EXPECT_EQ(red->value[0], 0);
            EXPECT_EQ(red->value[1], 255);  // entry 0: 255 x 256
            EXPECT_EQ(red->value[7], 252);  // entry 3
        } else {
            EXPECT_EQ(again.dicom.GetSamplesPerPixel(), 3);
            EXPECT_EQ(again.dicom.FindTag(0x0028, 0x1201), nullptr);
        }
        const MCBitmap* frame = again.GetFrame(0);
        ASSERT_TRUE(frame);
        MCBitmap rgb(*frame);
        rgb.ConvertTo24Bit();
        // Index 3 (bottom right) shows entry 3 of the new palette.
        EXPECT_EQ(Rgb(rgb, 1, 1), (std::array<int, 3>{252, 3, 9}));
        if (!HaveEncodeTool("gdcmconv"))
            TAVREN_MISSING_TOOL() << "gdcmconv is not installed";
        EXPECT_EQ(RunQuiet("gdcmconv --raw " + out + " " + (folder / "palette-raw.dcm").string()), 0);
    }
}

// A palette whose LUTs map from a first value other than 0 colours a value by LUT entry
// value - first, values below the first by entry 0 and those past the LUT by its last entry, at 8
// and 16 bits and for signed values (whose first value is signed too); a frame edited and saved
// keeps the LUTs and their descriptors as they were.
TEST_F(MCDicomFileEncode, APaletteLutIsIndexedFromItsFirstMappedValue)
{
    const auto colourOf = [](int entry) { return std::array<int, 3>{entry % 256, 255 - entry % 256, 7}; };
    const struct {
        int bits;
        bool isSigned;
        int first, entries;
        std::vector<int> values, shown;  // the stored values, and the LUT entry each shows
    } cases[] = {
        {8, false, 100, 120, {0, 99, 100, 101, 219, 255}, {0, 0, 0, 1, 119, 119}},
        {16, false, 100, 2000, {0, 99, 100, 101, 2099, 65535}, {0, 0, 0, 1, 1999, 1999}},
        {16, true, -100, 300, {-32768, -101, -100, 0, 199, 32767}, {0, 0, 0, 100, 299, 299}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + (c.isSigned ? " bits signed" : " bits"));
        MCDicom ds;
        SetImageHeader(ds, "PALETTE COLOR", 1, 1, static_cast<int>(c.values.size()), c.bits, c.bits);
        SetUSValue(ds, 0x0028, 0x0103, c.isSigned ? 1 : 0);
        for (int k = 0; k < 3; ++k) {
            const auto first = static_cast<std::uint16_t>(c.first);
            const std::uint8_t descriptor[6] = {static_cast<std::uint8_t>(c.entries & 0xFF),
                                                static_cast<std::uint8_t>(c.entries >> 8),
                                                static_cast<std::uint8_t>(first & 0xFF),
                                                static_cast<std::uint8_t>(first >> 8), 16, 0};
            dicom::MCDicomTag d(0x0028, static_cast<std::uint16_t>(0x1101 + k));
            d.SetOwnVR(c.isSigned ? "SS" : "US");
            d.SetValueBytes(descriptor, 6);
            ds.SetTag(&d);
            std::vector<std::uint8_t> lut(2 * static_cast<std::size_t>(c.entries));
            for (int i = 0; i < c.entries; ++i)
                lut[2 * i] = lut[2 * i + 1] = static_cast<std::uint8_t>(colourOf(i)[k]);
            dicom::MCDicomTag data(0x0028, static_cast<std::uint16_t>(0x1201 + k));
            data.SetOwnVR("OW");
            data.SetValueBytes(lut.data(), static_cast<std::uint32_t>(lut.size()));
            ds.SetTag(&data);
        }
        std::vector<std::uint8_t> frame;
        for (const int v : c.values) {
            frame.push_back(static_cast<std::uint8_t>(v & 0xFF));
            if (c.bits == 16)
                frame.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
        }
        const std::string path =
            SaveWithFrames(ds, folder / "palette-first.dcm", c.bits == 8 ? "OB" : "OW", {frame});
        MCDicom source;
        ASSERT_TRUE(source.OpenDirect(path));
        const std::size_t n = c.values.size();
        const auto colours = [&](MCDicomFile& file, bool flipped) {
            const MCBitmap* decoded = file.GetFrame(0);
            ASSERT_TRUE(decoded);
            MCBitmap rgb(*decoded);
            ASSERT_GT(rgb.ConvertTo24Bit(), 0);
            for (std::size_t x = 0; x < n; ++x)
                EXPECT_EQ(Rgb(rgb, static_cast<int>(x), 0), colourOf(c.shown[flipped ? n - 1 - x : x]))
                    << "value " << c.values[flipped ? n - 1 - x : x];
        };
        MCDicomFile file;
        ASSERT_TRUE(file.OpenDirect(path, true));
        colours(file, false);
        auto* flipped = new MCBitmap(*file.GetFrame(0));
        ASSERT_TRUE(flipped->FlipHorizontal());
        file.StoreFrame(0, flipped);
        const std::string out = (folder / "palette-first-out.dcm").string();
        ASSERT_TRUE(file.SaveAs(out));
        MCDicomFile again;
        ASSERT_TRUE(again.OpenDirect(out, true));
        for (const std::uint16_t e : {0x1101, 0x1102, 0x1103, 0x1201, 0x1202, 0x1203})
            EXPECT_EQ(imaging::testing::Text(again.dicom, 0x0028, e), imaging::testing::Text(source, 0x0028, e))
                << std::hex << e;
        colours(again, true);
    }
}

// Frames stored into a JPEG-LS file are coded as JPEG-LS (near-lossless for the lossy syntax);
// the toolkit's decoder reads them back and the other frame keeps its bytes.
TEST_F(MCDicomFileEncode, JpegLsFramesAreCoded)
{
    if (!HaveEncodeTool("dcmcjpls") || !HaveEncodeTool("dcmdjpls"))
        TAVREN_MISSING_TOOL() << "dcmcjpls and dcmdjpls are not installed";
    for (const char* options : {"+el", "+en"}) {
        SCOPED_TRACE(options);
        const bool lossy = std::string(options) == "+en";
        const std::string source = Convert("dcmcjpls", options, "jpegls.dcm");
        ASSERT_FALSE(source.empty());
        MCDicomFile file;
        ASSERT_TRUE(file.OpenDirect(source, true));
        // Nothing decodes JPEG-LS frames here: the new frame comes from elsewhere.
        std::uint16_t samples[kRows * kColumns];
        for (int i = 0; i < kRows * kColumns; ++i)
            samples[i] = static_cast<std::uint16_t>(4000 - 97 * i);
        MCBitmap stored = MCBitmap::CreateFromPixels(samples, 16, kColumns, kRows, false, 0, 0);
        file.StoreFrame(1, &stored);
        const std::string out = (folder / "jpegls-out.dcm").string();
        ASSERT_TRUE(file.SaveAs(out));
        const std::string raw = (folder / "jpegls-raw.dcm").string();
        ASSERT_EQ(RunQuiet("dcmdjpls " + out + " " + raw), 0);
        MCDicomFile back;
        ASSERT_TRUE(back.OpenDirect(raw, true));
        ASSERT_TRUE(back.GetFrame(0) && back.GetFrame(1));
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kColumns; ++x) {
                EXPECT_NEAR(Value16(*back.GetFrame(1), x, y), samples[y * kColumns + x], lossy ? 2 : 0);
                EXPECT_NEAR(Value16(*back.GetFrame(0), x, y), Sample(0, x, y), lossy ? 2 : 0);
            }
        const dicom::MCDicomTag* mark = back.dicom.FindTag(0x0028, 0x2110);
        EXPECT_EQ(mark && mark->GetValueString().substr(0, 2) == "01", lossy);
    }
}

// A 12-bit lossy JPEG decodes to what the toolkit's own decoder gives. (dcmcjpeg codes lossy
// 12-bit frames shifted to their smallest value, so the source samples are not the reference.)
TEST_F(MCDicomFileEncode, TwelveBitLossyJpegDecodesLikeTheReference)
{
    const std::string lossy = Convert("dcmcjpeg", "+ee", "extended.dcm");
    if (lossy.empty() || !HaveEncodeTool("dcmdjpeg"))
        TAVREN_MISSING_TOOL() << "dcmcjpeg and dcmdjpeg are not installed";
    const std::string reference = (folder / "reference.dcm").string();
    ASSERT_EQ(RunQuiet("dcmdjpeg " + lossy + " " + reference), 0);
    MCDicomFile ours, theirs;
    ASSERT_TRUE(ours.OpenDirect(lossy, true));
    ASSERT_TRUE(theirs.OpenDirect(reference, true));
    for (std::uint32_t f = 0; f < 2; ++f) {
        ASSERT_TRUE(ours.GetFrame(f) && theirs.GetFrame(f));
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kColumns; ++x)
                EXPECT_EQ(Value16(*ours.GetFrame(f), x, y), Value16(*theirs.GetFrame(f), x, y)) << f << ":" << x << "," << y;
    }
}

}  // namespace
}  // namespace tavren::imaging

#include "viewer/imaging/codecs/tests/CodecFixture.h"
#include "viewer/imaging/tests/PythonCheck.h"

namespace {

// `zvtool edit --rotate 90` in every written syntax: the reference decoders read the result and
// its pixels are the turned source wherever the coding is lossless. One row per source kind, so
// the kinds spread over the test runners.
class ZvtoolEdit : public ::testing::TestWithParam<const char*> {};
TEST_P(ZvtoolEdit, QuarterTurnDecodesInReferenceTools)
{
    tavren::imaging::testing::RunPythonCheck("tools/zvtool/check_edit.py", "pydicom, numpy",
                                             std::string("edit-check-") + GetParam(), GetParam());
}
INSTANTIATE_TEST_SUITE_P(Kinds, ZvtoolEdit, ::testing::Values("grey", "rgb", "ybr", "palette"));

// Frame 1 of three inverted in the viewer and saved: a reader that trusts the Basic Offset Table
// (dcmdjpeg, dcmdrle, pydicom's frame reader) gives frames 2 and 3 as the source had them, for
// JPEG Lossless (also with each frame split over several fragments) and RLE.
TEST(ZvtoolRun, UneditedFramesSurviveASaveForReadersOfTheOffsetTable)
{
    tavren::imaging::testing::RunPythonCheck("tools/zvtool/check_frames.py", "pydicom, numpy", "frames-check");
}

// Fragments of odd length (RLE, JPEG baseline) saved untouched and with frame 1 inverted: every
// item goes out even, dcmdump reads the file without a warning and the reference decoders give
// the frames nobody edited as the source's.
TEST(ZvtoolRun, OddFragmentsAreSavedEvenAndDecodeAsTheSource)
{
    tavren::imaging::testing::RunPythonCheck("tools/zvtool/check_odd_fragments.py", "pydicom, numpy, PIL",
                                             "odd-fragments-check");
}

// An edit that leaves every pixel as it was (no option, a flip of a mirror-symmetric image) saves
// the instance it read: the same SOP Instance UID and Image Type; one that changes them a derived
// one.
TEST(ZvtoolEditUid, UnchangedPixelsKeepTheInstance)
{
    const std::filesystem::path ct = tavren::test::PydicomTestFile("CT_small.dcm");
    if (ct.empty())
        TAVREN_MISSING_TOOL() << "pydicom's test files are not installed";
    const tavren::test::TempDir dir;
    const auto symmetric = dir.path() / "symmetric.dcm";
    ASSERT_EQ(tavren::test::RunProgram({TAVREN_TEST_PYTHON, "-c",
                                        "import sys, numpy, pydicom; d = pydicom.dcmread(sys.argv[1]); "
                                        "a = d.pixel_array; a[:, 64:] = a[:, :64][:, ::-1]; "
                                        "d.PixelData = a.tobytes(); d.save_as(sys.argv[2])",
                                        ct.string(), symmetric.string()}),
              0);
    const auto uidOf = [](const std::filesystem::path& path, std::uint16_t element) {
        tavren::dicom::MCDicom ds;
        const tavren::dicom::MCDicomTag* tag = ds.OpenDirect(path.string()) ? ds.FindTag(0x0008, element) : nullptr;
        return tag ? tag->GetValueString() : std::string("none");
    };
    const struct {
        std::vector<std::string> options;
        bool kept;
    } cases[] = {{{}, true}, {{"--flip", "h"}, true}, {{"--flip", "v"}, false}, {{"--rotate", "90"}, false}};
    for (const auto& c : cases) {
        const auto out = dir.path() / "out.dcm";
        std::vector<std::string> args = {TAVREN_BINARY_DIR "/bin/zvtool", "edit", symmetric.string(), out.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(tavren::test::RunProgram(args), 0) << c.options.size();
        EXPECT_EQ(uidOf(out, 0x0018) == uidOf(symmetric, 0x0018), c.kept) << (c.options.empty() ? "" : c.options[0]);
        EXPECT_EQ(uidOf(out, 0x0008).rfind("DERIVED", 0) == 0, !c.kept) << uidOf(out, 0x0008);
    }
}

}  // namespace

namespace {

// --rotate takes degrees clockwise (0, 90, 180, 270), as pacstool render does; anything else is
// refused with exit 2 and no file written.
TEST(ZvtoolEditRotate, TakesDegreesAndRefusesOtherAngles)
{
    const std::filesystem::path ct = tavren::test::PydicomTestFile("CT_small.dcm");
    if (ct.empty())
        TAVREN_MISSING_TOOL() << "pydicom's test files are not installed";
    const tavren::test::TempDir dir;
    for (const char* value : {"0", "90", "180", "270", "1", "45", "-90", "360"}) {
        const auto out = dir.path() / (std::string("out") + value + ".dcm");
        const bool taken = std::string(value) == "0" || std::string(value) == "90" || std::string(value) == "180" ||
                           std::string(value) == "270";
        EXPECT_EQ(tavren::test::RunProgram({TAVREN_BINARY_DIR "/bin/zvtool", "edit", ct.string(), out.string(),
                                            "--rotate", value}),
                  taken ? 0 : 2)
            << value;
        EXPECT_EQ(std::filesystem::exists(out), taken) << value;
    }
}

}  // namespace

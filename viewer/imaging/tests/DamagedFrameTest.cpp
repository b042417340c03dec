// A compressed frame whose stream is cut short: the frame still shows what decoded (a JPEG 2000
// stream decodes whole or not at all), it is noted as damaged with the codec's reason, the file
// keeps its Pixel Data as it came, and the decoding tool fails naming the frame. A frame in a form
// no decoder covers is not damaged: it is not tried, and the file says which form.
#include "platform/testing/TestSupport.h"
#include "viewer/imaging/MCDicomFile.h"
#include "viewer/imaging/codecs/tests/CodecFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace tavren::imaging {
namespace {

namespace fs = std::filesystem;

struct DamageCase {
    const char* name;
    std::vector<std::string> compress;  // the reference tool's command, input and output appended
    bool jpegEnd;                       // the cut stream gets an EOI marker, as a truncated file's often has
    bool partial;                       // the rows before the cut decode
};

// Compresses MR_small with the reference tool and cuts the first frame's stream in half.
fs::path MakeDamaged(const DamageCase& c, const fs::path& dir, std::vector<std::uint8_t>* sound)
{
    const fs::path source = test::PydicomTestFile("MR_small.dcm");
    if (source.empty())
        return {};
    const fs::path compressed = dir / (std::string(c.name) + "-sound.dcm");
    std::vector<std::string> args = c.compress;
    args.push_back(source.string());
    args.push_back(compressed.string());
    if (test::RunProgram(args) != 0)
        return {};
    MCDicomFile whole;
    if (!whole.OpenDirect(compressed.string(), true) || !whole.GetFrame(0) || !whole.GetFrameDamage(0).empty())
        return {};
    const MCBitmap* frame = whole.GetFrame(0);
    sound->assign(frame->GetBits(), frame->GetBits() + std::size_t(frame->GetWidth()) * frame->GetHeight() * 2);

    MCDicom ds;
    if (!ds.OpenDirect(compressed.string()))
        return {};
    auto* pixels = static_cast<dicom::MCFrameDataTag*>(const_cast<dicom::MCDicomTag*>(ds.FindTag(0x7FE0, 0x0010)));
    if (!pixels || pixels->GetChildCount() < 2)
        return {};
    dicom::MCDicomTag* item = pixels->GetChild(1);
    std::vector<std::uint8_t> bytes = item->value;
    bytes.resize(bytes.size() / 2);
    if (c.jpegEnd) {
        bytes.push_back(0xFF);
        bytes.push_back(0xD9);
    }
    if (bytes.size() % 2)
        bytes.push_back(0);
    item->SetValueBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    const fs::path damaged = dir / (std::string(c.name) + "-damaged.dcm");
    return ds.SaveFile(damaged.string()) ? damaged : fs::path();
}

TEST(DamagedFrames, ShowWhatDecodedSayWhyAndKeepTheirStream)
{
    const DamageCase cases[] = {
        {"jpeg-lossless", {"dcmcjpeg", "+e1"}, true, true},
        {"rle", {"dcmcrle"}, false, true},
        {"jpeg2000", {"gdcmconv", "--j2k"}, false, false},
    };
    const test::TempDir dir;
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> sound;
        const fs::path damaged = MakeDamaged(c, dir.path(), &sound);
        if (damaged.empty())
            TAVREN_MISSING_TOOL() << "pydicom's test files or the reference tools are not installed";

        MCDicomFile file;
        ASSERT_TRUE(file.OpenDirect(damaged.string(), true));
        const MCBitmap* frame = file.GetFrame(0);
        const std::string damage = file.GetFrameDamage(0);
        EXPECT_FALSE(damage.empty());
        EXPECT_TRUE(file.HasDamagedFrames());
        // The stream stays as it came, so a save does not write what was made of it.
        EXPECT_NE(file.dicom.FindTag(0x7FE0, 0x0010), nullptr);
        if (c.partial) {
            // The frame exists, and the rows before the cut are the sound frame's.
            ASSERT_TRUE(frame && frame->GetBlock());
            const std::size_t row = std::size_t(frame->GetWidth()) * 2;
            EXPECT_TRUE(std::equal(sound.begin(), sound.begin() + row, frame->GetBits()));
        }

        std::string out;
        fs::remove(dir.path() / "frame-0001.raw");
        const int status = test::RunProgram(
            {"/bin/sh", "-c",
             "\"$0\" decode \"$1\" \"$2\" 2>&1", TAVREN_BINARY_DIR "/bin/zvtool", damaged.string(), dir.path().string()},
            &out);
        EXPECT_EQ(status, 1) << out;
        EXPECT_NE(out.find("frame 1 of " + damaged.string()), std::string::npos) << out;
        EXPECT_NE(out.find(damage), std::string::npos) << out;
        if (c.partial) {
            EXPECT_TRUE(fs::exists(dir.path() / "frame-0001.raw")) << "what decoded is still written";
        }

        const fs::path sibling = dir.path() / (std::string(c.name) + "-sound.dcm");
        EXPECT_EQ(test::RunProgram({TAVREN_BINARY_DIR "/bin/zvtool", "decode", sibling.string(), dir.path().string()}), 0);
    }
}

TEST(DamagedFrames, FormsNoDecoderCoversAreNotDamagedAndSayWhich)
{
    const struct {
        const char* file;
        const char* reason;  // empty: decoded
    } cases[] = {
        {"MR_small_jpeg_ls_lossless.dcm", "JPEG-LS Lossless frames are not decoded"},
        {"rtdose_1frame.dcm", "samples of 32 bits are not decoded"},
        {"SC_rgb_rle_32bit.dcm", "samples of 32 bits are not decoded"},
        {"liver_1frame.dcm", ""},
        {"SC_rgb_rle_16bit.dcm", ""},
        {"GDCMJ2K_TextGBR.dcm", ""},
    };
    const test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path path = test::PydicomTestFile(c.file);
        if (path.empty())
            TAVREN_MISSING_TOOL() << "pydicom's test files are not installed";
        for (const bool atOpen : {true, false}) {
            MCDicomFile file;
            ASSERT_TRUE(atOpen ? file.OpenDirect(path.string(), true) : file.OpenOnDemand(path.string(), true));
            const MCBitmap* frame = file.GetFrame(0);
            EXPECT_EQ(file.GetUndecodedReason(), c.reason);
            EXPECT_EQ(frame && frame->GetBlock(), std::string(c.reason).empty());
            EXPECT_FALSE(file.HasDamagedFrames()) << file.GetFrameDamage(0);
        }
        std::string out;
        const int status =
            test::RunProgram({"/bin/sh", "-c", "\"$0\" render \"$1\" \"$2\" 2>&1", TAVREN_BINARY_DIR "/bin/zvtool",
                              path.string(), (dir.path() / "frame.png").string()},
                             &out);
        EXPECT_EQ(status, std::string(c.reason).empty() ? 0 : 1) << out;
        EXPECT_NE(out.find(c.reason), std::string::npos) << out;
    }
}

// A native frame that no pixels can be made of, or only some, says why: to the pane and the log,
// as damage, and to the tool that was asked to show it.
TEST(DamagedFrames, ANativeFrameWithoutItsPixelsSaysWhy)
{
    const fs::path source = test::PydicomTestFile("MR_small.dcm");
    if (source.empty())
        TAVREN_MISSING_TOOL() << "pydicom's test files are not installed";
    const test::TempDir dir;
    const struct {
        const char* name;
        const char* change;  // Python on the data set `d`
        const char* reason;
        bool shown;  // what there is shows, the rest black
    } cases[] = {
        {"three-samples", "d.SamplesPerPixel = 3", "shorter than 64 rows of 64 pixels of 3 samples need", false},
        {"no-pixels", "del d.PixelData", "the file holds no Pixel Data", false},
        {"wider", "d.Columns = 2 * d.Columns", "is shorter than 64 rows of 128 pixels need", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / (std::string(c.name) + ".dcm");
        ASSERT_EQ(test::RunProgram({TAVREN_TEST_PYTHON, "-c",
                                    std::string("import pydicom,sys; d = pydicom.dcmread(sys.argv[1]); ") + c.change +
                                        "; d.save_as(sys.argv[2])",
                                    source.string(), path.string()}),
                  0);
        for (const bool atOpen : {true, false}) {
            MCDicomFile file;
            ASSERT_TRUE(atOpen ? file.OpenDirect(path.string(), true) : file.OpenOnDemand(path.string(), true));
            const MCBitmap* frame = file.GetFrame(0);
            EXPECT_EQ(frame && frame->GetBlock(), c.shown);
            EXPECT_NE(file.GetFrameDamage(0).find(c.reason), std::string::npos) << file.GetFrameDamage(0);
        }
        std::string out;
        const int status =
            test::RunProgram({"/bin/sh", "-c", "\"$0\" render \"$1\" \"$2\" 2>&1", TAVREN_BINARY_DIR "/bin/zvtool",
                              path.string(), (dir.path() / "frame.png").string()},
                             &out);
        EXPECT_EQ(status, 1) << out;
        EXPECT_NE(out.find(c.shown ? "is damaged: " : "cannot be shown: "), std::string::npos) << out;
        EXPECT_NE(out.find(c.reason), std::string::npos) << out;
    }
}

// Streams whose damage the decoders repair or do not see: bytes turned over inside a JPEG scan
// (the library warns and decodes on; a lossless scan decodes on into other samples), a fragment missing from a file of one fragment a frame (the
// ones after it would each show the next frame's picture), an RLE segment that runs on past its
// frame. Each frame whose picture is not surely its own is refused with the reason, and a render
// of it writes nothing, leaving a picture already there as it was.
TEST(DamagedFrames, RepairedOrShiftedStreamsAreRefusedNotDrawn)
{
    const test::TempDir dir;
    const std::string script = TAVREN_SOURCE_DIR "/viewer/imaging/tests/damage_frames.py";
    const auto run = [&](std::vector<std::string> args) { return test::RunProgram(args) == 0; };
    const fs::path grey8 = dir / "grey8.dcm", grey12 = dir / "grey12.dcm";
    if (!run({TAVREN_TEST_PYTHON, script, "native", "8", grey8.string()}) ||
        !run({TAVREN_TEST_PYTHON, script, "native", "12", grey12.string()}) ||
        !run({"dcmcjpeg", "+eb", grey8.string(), (dir / "baseline.dcm").string()}) ||
        !run({"dcmcjpeg", "+ee", grey12.string(), (dir / "extended.dcm").string()}) ||
        !run({"dcmcrle", grey12.string(), (dir / "rle.dcm").string()}) ||
        !run({"dcmcjpeg", "+e1", grey8.string(), (dir / "lossless.dcm").string()}))
        TAVREN_MISSING_TOOL() << "pydicom and numpy, or the reference tools, are not installed";
    const struct {
        const char* source;
        const char* damage;
        int frame;           // from 1
        const char* reason;  // in the frame's damage and the render's message
    } cases[] = {
        {"baseline", "flip", 1, "the JPEG stream is damaged: Corrupt JPEG data"},
        {"extended", "flip", 1, "the JPEG stream is damaged: Corrupt JPEG data"},
        {"baseline", "drop", 2, "missing or cannot be read"},
        {"baseline", "drop", 3, "missing or cannot be read"},
        {"rle", "drop", 3, "missing or cannot be read"},
        {"rle", "overrun", 1, "RLE segment 2 decodes to 4224 bytes, more than its 4096"},
        {"lossless", "invert", 2, "scan data cut short"},
        {"lossless", "zero", 2, "left over after the last sample"},
    };
    for (const auto& c : cases) {
        const std::string name = std::string(c.source) + "-" + c.damage;
        SCOPED_TRACE(name + " frame " + std::to_string(c.frame));
        const fs::path damaged = dir / (name + ".dcm");
        ASSERT_TRUE(run({TAVREN_TEST_PYTHON, script, c.damage, (dir / (std::string(c.source) + ".dcm")).string(),
                         damaged.string()}));
        for (const bool atOpen : {true, false}) {
            MCDicomFile file;
            ASSERT_TRUE(atOpen ? file.OpenDirect(damaged.string(), true) : file.OpenOnDemand(damaged.string(), true));
            const std::uint32_t index = static_cast<std::uint32_t>(c.frame - 1);
            file.GetFrame(index);
            EXPECT_NE(file.GetFrameDamage(index).find(c.reason), std::string::npos) << file.GetFrameDamage(index);
        }
        const fs::path picture = dir / "kept.png";
        {
            std::ofstream kept(picture, std::ios::binary | std::ios::trunc);
            kept << "an earlier picture";
        }
        std::string out;
        const int status = test::RunProgram({"/bin/sh", "-c", "\"$0\" render \"$1\" \"$2\" --frame $3 2>&1",
                                             TAVREN_BINARY_DIR "/bin/zvtool", damaged.string(), picture.string(),
                                             std::to_string(c.frame)},
                                            &out);
        EXPECT_EQ(status, 1) << out;
        EXPECT_NE(out.find(c.reason), std::string::npos) << out;
        std::ifstream kept(picture, std::ios::binary);
        const std::string left((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
        EXPECT_EQ(left, "an earlier picture");
    }
}

// 1-bit frames keep their form through an edit and a save: bits packed eight to a byte.
TEST(DamagedFrames, OneBitFramesAreSavedAsBits)
{
    const fs::path source = test::PydicomTestFile("liver_1frame.dcm");
    if (source.empty())
        TAVREN_MISSING_TOOL() << "pydicom's test files are not installed";
    const test::TempDir dir;
    MCDicomFile file;
    ASSERT_TRUE(file.OpenDirect(source.string(), true));
    MCBitmap* frame = file.GetFrame(0);
    ASSERT_TRUE(frame && frame->GetBlock());
    auto flipped = std::make_unique<MCBitmap>(*frame);
    ASSERT_TRUE(flipped->FlipVertical());
    const std::vector<std::uint8_t> expected(flipped->GetBits(),
                                             flipped->GetBits() + std::size_t(flipped->GetRowBytes()) * 512);
    file.StoreFrame(0, flipped.release());
    const fs::path saved = dir.path() / "flipped.dcm";
    ASSERT_TRUE(file.SaveAs(saved.string()));

    MCDicomFile again;
    ASSERT_TRUE(again.OpenDirect(saved.string(), true));
    EXPECT_EQ(again.dicom.bitsAllocated, 1);
    const MCBitmap* read = again.GetFrame(0);
    ASSERT_TRUE(read && read->GetBlock());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), read->GetBits()));
    EXPECT_LT(fs::file_size(saved), fs::file_size(source) + 4096) << "the pixels stay one bit each";
}

}  // namespace
}  // namespace tavren::imaging

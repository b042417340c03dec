// Decoding of a 100-frame 512 x 512 16-bit RLE file through the image file
// object; the file is written once into the temporary folder so that dcmdrle
// can be timed on the same bytes (its path is printed).

#include "viewer/imaging/MCDicomFile.h"
#include "platform/rle/RleCodec.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using tavren::imaging::MCDicom;
using tavren::imaging::MCDicomFile;
namespace dicom = tavren::dicom;

// MakeRleFile writes the frame count and the matrix size into the header as literals (100, 512),
// so these constants and those literals must change together.
constexpr int kFrames = 100;
constexpr int kSize = 512;

void SetText(MCDicom& ds, std::uint16_t group, std::uint16_t element, const char* text)
{
    dicom::MCDicomTag el;
    el.ConstructFromText(group, element, text, "");
    ds.SetTag(&el);
}

void SetUS(MCDicom& ds, std::uint16_t element, std::uint16_t value)
{
    dicom::MCDicomTag el(0x0028, element);
    el.SetUInt16Value(&value);
    ds.SetTag(&el);
}

std::string MakeRleFile()
{
    const std::string path = (std::filesystem::temp_directory_path() / "tavren-bench-rle-100x512-v2.dcm").string();
    // A file already there is taken as it is, without a look inside. After a change to the tags or
    // the frames below, the new content is written only under a new name or once the old file is
    // gone.
    if (std::filesystem::exists(path))
        return path;
    MCDicom ds;
    SetText(ds, 0x0002, 0x0010, "1.2.840.10008.1.2.5");
    SetText(ds, 0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.4");
    SetText(ds, 0x0008, 0x0018, "1.2.826.0.1.3680043.9.7433.1.1");
    SetText(ds, 0x0008, 0x0060, "MR");
    SetUS(ds, 0x0002, 1);
    SetText(ds, 0x0028, 0x0004, "MONOCHROME2");
    SetText(ds, 0x0028, 0x0008, "100");
    SetUS(ds, 0x0010, 512);
    SetUS(ds, 0x0011, 512);
    SetUS(ds, 0x0100, 16);
    SetUS(ds, 0x0101, 12);
    SetUS(ds, 0x0102, 11);
    SetUS(ds, 0x0103, 0);
    auto pixels = std::make_unique<dicom::MCFrameDataTag>(0x7FE0, 0x0010);
    pixels->SetOwnVR("OB");
    pixels->longLength = dicom::kUndefinedLength;
    // Encapsulated pixel data starts with an item for the offset table. It is left empty here,
    // which the standard allows, and the frames follow as one item each.
    pixels->AddItem(std::make_unique<dicom::MCDicomTag>(0xFFFE, 0xE000));
    std::vector<std::uint16_t> frame(kSize * kSize);
    for (int f = 0; f < kFrames; ++f) {
        // A body-like disc with texture on a flat background.
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                // The disc has a radius of 200 around (256, 256), and its edge is outside: at
                // (256, 56) the sum is 40000, which is not below 40000, so the sample is 0.
                // Inside, values run from 1000 to 1899 and fit the 12 bits stored.
                const int dx = x - 256, dy = y - 256;
                frame[y * kSize + x] = dx * dx + dy * dy < 200 * 200
                                           ? static_cast<std::uint16_t>(1000 + (x * 7 + y * 3 + f) % 900)
                                           : 0;
            }
        std::vector<std::uint8_t> fragment = tavren::rle::RleEncodeFrame(
            reinterpret_cast<const std::uint8_t*>(frame.data()), kSize, kSize, 1, 2, false);
        auto item = std::make_unique<dicom::MCDicomTag>(0xFFFE, 0xE000);
        item->SetValueBytes(fragment.data(), static_cast<std::uint32_t>(fragment.size()));
        pixels->AddItem(std::move(item));
    }
    // The data set takes over the element here, so all the fragments have to be added before this
    // line; the pointer is empty afterwards.
    ds.AttachTag(std::move(pixels));
    ds.SaveFile(path);
    return path;
}

void DecodeRle100Frames(benchmark::State& state)
{
    const std::string path = MakeRleFile();
    std::fprintf(stderr, "RLE file: %s\n", path.c_str());
    for (auto _ : state) {
        // A new file object each time keeps frames decoded in one iteration from serving the next,
        // so opening the file is part of the time measured.
        MCDicomFile file;
        if (!file.OpenDirect(path, true) || !file.GetFrame(kFrames - 1)) {
            state.SkipWithError("the RLE file did not decode");
            break;
        }
        benchmark::DoNotOptimize(file.GetFrame(0));
    }
    // One iteration counts as all 100 frames, which makes the rate frames per second.
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(DecodeRle100Frames)->Unit(benchmark::kMillisecond);

}  // namespace

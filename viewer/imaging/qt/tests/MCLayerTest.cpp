/*
 * Checks how a layer gets its bitmap, either decoded from a file on the first GetBitmap call or
 * handed in by the caller, and how it turns that into a display image. The layer keeps its own
 * window values, with the centre at index 0 and the width at index 4, and passes them on to the
 * bitmap's header. Display images are built from those values, while the source bitmap keeps its
 * pixel format.
 */
#include "viewer/imaging/MCDicomFile.h"
#include "viewer/imaging/MCDisplayWindow.h"
#include "viewer/imaging/qt/MCLayer.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavren::imaging {
namespace {

const std::string kMr = "/usr/lib/python3/dist-packages/pydicom/data/test_files/MR_small.dcm";

TEST(MCLayer, OnDemandFrameTakesTheLayersWindowAndColourMap)
{
    if (!std::filesystem::exists(kMr))
        TAVREN_MISSING_TOOL() << "pydicom's sample files are not installed";
    MCDicomFile file;
    ASSERT_TRUE(file.OpenOnDemand(kMr, true));
    std::unique_ptr<MCLayer> layer(MCLayer::CreateFromFile(&file, 0));
    EXPECT_FALSE(layer->invertedDisplay);
    MCBitmap* bitmap = layer->GetBitmap();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(file.frames[0], nullptr);  // the layer took it over
    // These are the layer's default window values, put into the frame's header when it is decoded.
    EXPECT_EQ(bitmap->GetHeader().windowCenter, 128);
    EXPECT_EQ(bitmap->GetHeader().windowWidth, 256);
    EXPECT_EQ(bitmap->GetColorMap(), 7);
    EXPECT_EQ(layer->GetBitmap(), bitmap);

    MCLayer::WindowValues w = MCLayer::kDefaultWindow;
    w[0] = 600;
    w[4] = 1600;
    layer->SetWindowLevel(w);
    EXPECT_EQ(bitmap->GetHeader().windowCenter, 600);
    EXPECT_EQ(bitmap->GetHeader().windowWidth, 1600);
    EXPECT_TRUE(layer->GetDisplayBitmap());
    EXPECT_EQ(layer->displayBitmap.width(), 64);

    // Released, the frame is decoded again with the layer's window.
    layer->ReleaseDecodedBitmap();
    // The frame pointer taken earlier is not used past the release; the checks go through the
    // layer instead.
    EXPECT_EQ(layer->bitmap, nullptr);
    ASSERT_NE(layer->GetBitmap(), nullptr);
    EXPECT_EQ(layer->bitmap->GetHeader().windowCenter, 600);
}

TEST(MCLayer, MonochromeOneIsInvertedBeforeDecoding)
{
    // The data set holds one element and no pixels, so the inversion flag has to come from that
    // element alone when the layer is created.
    MCDicomFile file;
    dicom::MCDicomTag el(0x0028, 0x0004);
    el.SetValueBytes("MONOCHROME1 ", 12);
    file.dicom.SetTag(&el);
    std::unique_ptr<MCLayer> layer(MCLayer::CreateFromFile(&file, 0));
    EXPECT_TRUE(layer->invertedDisplay);
    EXPECT_EQ(layer->GetBitmap(), nullptr);  // nothing to decode: stays empty
    EXPECT_FALSE(layer->GetDisplayBitmap());
}

TEST(MCLayer, GivenBitmapStaysAliveAndPaletteGoesThroughCopy)
{
    std::vector<std::uint8_t> pixels = {0, 1, 2, 3};
    auto bitmap = std::make_unique<MCBitmap>(MCBitmap::CreateFromPixels(pixels.data(), 8, 2, 2, false, 128, 256));
    std::uint8_t palette[1024] = {};
    // A palette entry takes four bytes with red first, so entry 1 starts at byte 4.
    palette[4 * 1] = 255;  // entry 1 red
    ASSERT_TRUE(bitmap->SetPalette(palette));
    {
        MCLayer layer(nullptr, bitmap.get(), false);
        EXPECT_EQ(layer.GetBitmap(), bitmap.get());
        ASSERT_TRUE(layer.GetDisplayBitmap());
        EXPECT_EQ(qRed(layer.displayBitmap.pixel(1, 0)), 255);  // own colour, not windowed
        EXPECT_EQ(qGreen(layer.displayBitmap.pixel(1, 0)), 0);
        EXPECT_EQ(bitmap->GetHeader().bitsPerPixel, 8);
    }
    EXPECT_NE(bitmap->GetBlock(), nullptr);  // the layer did not free it
}

// A colour frame is shown as stored while the layer's window is the frame's own, through the
// window once it differs, and as stored again when the window goes back.
TEST(MCLayer, ColourFollowsAWindowMovedOffTheFramesOwn)
{
    const std::vector<std::uint8_t> rgb = {100, 20, 255, 100, 20, 255};
    std::uint8_t palette[1024] = {};
    palette[4] = 100, palette[5] = 20, palette[6] = 255;  // entry 1
    const std::vector<std::uint8_t> indices = {1, 1};
    MCBitmap entries = MCBitmap::CreateFromPixels(indices.data(), 8, 2, 1, false, 128, 256);
    ASSERT_TRUE(entries.SetPalette(palette));
    std::vector<std::pair<const char*, MCBitmap>> frames;
    frames.emplace_back("24 bits", MCBitmap::CreateFromPixels(rgb.data(), 24, 2, 1, false, 128, 256));
    frames.emplace_back("palette entries", std::move(entries));
    for (auto& [what, frame] : frames) {
        SCOPED_TRACE(what);
        MCLayer layer(nullptr, &frame, false);
        // Clears the display image first, so that it is built again from the current window. The 0
        // returned on failure cannot pass for a colour, because qRgb sets the alpha byte to 255.
        const auto shown = [&] {
            layer.displayBitmap = QImage();
            return layer.GetDisplayBitmap() ? layer.displayBitmap.pixel(1, 0) : 0u;
        };
        // The frames were created with centre 128 and width 256, the same as the layer's defaults.
        EXPECT_FALSE(layer.WindowChanged());
        EXPECT_EQ(shown(), qRgb(100, 20, 255));
        MCLayer::WindowValues w = MCLayer::kDefaultWindow;
        w[0] = 110;
        w[4] = 100;
        layer.SetWindowLevel(w);
        EXPECT_TRUE(layer.WindowChanged());
        // Each channel goes through the window by itself. Centre 110 and width 100 span roughly 60
        // to 160, so green 20 falls to 0, blue 255 stays at 255 and red 100 lands on the ramp.
        EXPECT_EQ(shown(), qRgb(MCDisplayWindow::Of(110, 100).Ramp(100), 0, 255));
        layer.SetWindowLevel(MCLayer::kDefaultWindow);
        EXPECT_EQ(shown(), qRgb(100, 20, 255));
        EXPECT_EQ(frame.GetHeader().bitsPerPixel, what == std::string("24 bits") ? 24 : 8);
    }
}

}  // namespace
}  // namespace tavren::imaging
